#include "objects/entities/MessageDispatchTable.h"

#include <gtest/gtest.h>

#include <cstring>

#include "objects/entities/EntityTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class MessageDispatchTableTest : public EntityFixture {
protected:
    MessageDescriptor descriptor(const char* name, uint32_t flags = 0, int32_t word = 0,
                                 const ClassDescriptor* argument = nullptr) {
        return MessageDescriptor{name, word, 77, argument, flags, kNoArgumentClass};
    }
};

void noHandler(ReflectedObject*, int32_t, MessageArgument&) {}
void otherHandler(ReflectedObject*, int32_t, MessageArgument&) {}

TEST_F(MessageDispatchTableTest, TheBuiltinListHoldsSeventyOneMessagesWithTheSharedOnesInPlace) {
    const MessageDescriptorList& list = getBuiltinMessageList();
    ASSERT_EQ(list.size(), size_t(kBuiltinMessageCount));
    std::vector<const MessageDescriptor*> ordered(list.begin(), list.end());
    const std::pair<int, const MessageDescriptor*> fixed[] = {
        {14, &messages::TransformChangedMessage},  {15, &messages::BeforeParentChangeMessage},
        {16, &messages::ParentChangedMessage},     {17, &messages::ChildrenChangedMessage},
        {24, &messages::LayerTagChangedMessage},   {26, &messages::ComponentAddedMessage},
        {27, &messages::ComponentRemovedMessage},  {58, &messages::RectSubtreeMessage},
        {65, &messages::RectChangedMessage},
    };
    for (const auto& [position, message] : fixed) EXPECT_EQ(ordered[position], message) << position;

    const MessageDispatchTable& table = getMessageDispatchTable();
    EXPECT_EQ(table.numberedMessageCount(), kBuiltinMessageCount);
    // Ids are the byte order of the names: dense and sorted.
    for (int32_t id = 0; id + 1 < table.numberedMessageCount(); ++id) {
        EXPECT_LT(std::strcmp(table.messageName(id), table.messageName(id + 1)), 0);
    }
    for (const MessageDescriptor* message : list) {
        EXPECT_EQ(table.messageIdForName(message->name), message->id);
        EXPECT_EQ(table.copyMessageDescriptor(message->id).flags, message->flags);
    }
    EXPECT_EQ(table.messageArgumentClass(messages::TransformChangedMessage.id),
              primitiveTypeDescriptor(kPrimitiveInt));
    EXPECT_EQ(table.messageArgumentClass(messages::ComponentRemovedMessage.id), EntityComponent::staticDescriptor());
    EXPECT_EQ(table.messageArgumentClass(messages::MeshDataChangedMessage.id), nullptr)
        << "the mesh class is not registered here";
}

TEST_F(MessageDispatchTableTest, IdsFollowTheByteOrderOfNames) {
    MessageDescriptor b = descriptor("b"), a = descriptor("a"), c = descriptor("c"), upper = descriptor("B"),
                      high = descriptor("\xe9");
    MessageDescriptorList list{&b, &a, &c, &upper, &high};
    MessageDispatchTable table;
    table.initialize(getTypeRegistry(), ReflectedObject::staticDescriptor(), list);
    // 'B' (0x42) sorts before lower case, 0xe9 after everything.
    EXPECT_EQ(std::vector<int32_t>({b.id, a.id, c.id, upper.id, high.id}), std::vector<int32_t>({2, 1, 3, 0, 4}));
    EXPECT_STREQ(table.messageName(1), "a");
    EXPECT_EQ(table.copyMessageDescriptor(2).id, 2);
}

TEST_F(MessageDispatchTableTest, DescriptorsOfOneNameShareAnIdAndEachDifferenceIsOneError) {
    struct Case {
        const char* name;
        MessageDescriptor second;
        size_t errors;
    };
    const ClassDescriptor* intType = primitiveTypeDescriptor(kPrimitiveInt);
    const Case cases[] = {
        {"equal", descriptor("m", 1, 2, intType), 0},
        {"argument class", descriptor("m", 1, 2, nullptr), 1},
        {"word", descriptor("m", 1, 3, intType), 1},
        {"flags", descriptor("m", 0, 2, intType), 1},
        {"all three", descriptor("m", 0, 9, nullptr), 3},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        MessageDescriptor first = descriptor("m", 1, 2, intType);
        MessageDescriptor other = descriptor("n");
        MessageDescriptorList list{&first, &c.second, &other};
        MessageDispatchTable table;
        test::ReportCapture capture;
        table.initialize(getTypeRegistry(), ReflectedObject::staticDescriptor(), list);
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), c.errors);
        EXPECT_EQ(table.numberedMessageCount(), 2);
        EXPECT_EQ(first.id, 0);
        EXPECT_EQ(c.second.id, 0);
        const MessageDescriptor kept = table.copyMessageDescriptor(0);
        EXPECT_EQ(kept.flags, 1u) << "the first one's fields";
        EXPECT_EQ(kept.word, 2);
        EXPECT_EQ(kept.argumentClass, intType);
    }
}

TEST_F(MessageDispatchTableTest, LeftOutDescriptorsTakeAnIdOnlyFromANumberedName) {
    MessageDescriptor numbered = descriptor("shared");
    MessageDescriptor leftOutShared = descriptor("shared", kMessageLeftOut);
    MessageDescriptor leftOutAlone = descriptor("alone", kMessageLeftOut);
    MessageDescriptorList list{&leftOutAlone, &numbered, &leftOutShared};
    MessageDispatchTable table;
    table.initialize(getTypeRegistry(), ReflectedObject::staticDescriptor(), list);
    EXPECT_EQ(table.numberedMessageCount(), 1);
    EXPECT_EQ(leftOutShared.id, numbered.id);
    EXPECT_EQ(leftOutAlone.id, 77) << "keeps its stored id";
    EXPECT_EQ(table.messageIdForName("alone"), -1);
}

TEST_F(MessageDispatchTableTest, AddingHandlersGrowsTheRecords) {
    MessageDispatchTable table;
    MessageDescriptor messagesById[6] = {descriptor("m0"), descriptor("m1"), descriptor("m2"),
                                         descriptor("m3"), descriptor("m4"), descriptor("m5")};
    MessageDescriptorList list;
    for (MessageDescriptor& m : messagesById) list.push_back(&m);
    table.initialize(getTypeRegistry(), ReflectedObject::staticDescriptor(), list);
    const int32_t highest = ReflectedObject::staticDescriptor()->descendantCount - 1;

    table.addHandler(gTestRecorderDescriptor, messagesById[5], &noHandler, nullptr);
    const ClassMessageHandlers* record = table.handlersOfClass(uint32_t(gTestRecorderDescriptor.classIndex));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->handlers.size(), 6);
    for (int32_t m = 0; m < 5; ++m) EXPECT_EQ(record->handlers[m], nullptr) << m;
    EXPECT_EQ(record->handlers[5], &noHandler);
    EXPECT_EQ(table.handlersOfClass(uint32_t(highest + 1)), nullptr) << "grown to the highest class index";
    EXPECT_NE(table.handlersOfClass(uint32_t(highest)), nullptr);

    // A class index past the tree (a primitive's) grows the records to it.
    const ClassDescriptor* primitive = primitiveTypeDescriptor(kPrimitiveColor);
    table.addHandler(*primitive, messagesById[0], &noHandler, nullptr);
    EXPECT_NE(table.handlersOfClass(uint32_t(primitive->classIndex)), nullptr);
    EXPECT_EQ(table.handlersOfClass(uint32_t(primitive->classIndex + 1)), nullptr);

    // A later handler for the same pair replaces the earlier one.
    table.addHandler(gTestRecorderDescriptor, messagesById[5], &otherHandler, nullptr);
    record = table.handlersOfClass(uint32_t(gTestRecorderDescriptor.classIndex));
    EXPECT_EQ(record->handlers[5], &otherHandler);
}

TEST_F(MessageDispatchTableTest, BuildingInheritsFromTheNearestAncestorAndCountsCatchAllsForFlagBitZero) {
    const MessageDispatchTable& table = getMessageDispatchTable();
    const uint32_t base = uint32_t(gTestHandlerDescriptor.classIndex);
    const uint32_t derived = uint32_t(gTestDerivedHandlerDescriptor.classIndex);
    const uint32_t catchAll = uint32_t(gTestCatchAllDescriptor.classIndex);
    const int32_t layerTag = messages::LayerTagChangedMessage.id;
    const int32_t removed = messages::ComponentRemovedMessage.id;
    const int32_t parentChanged = messages::ParentChangedMessage.id;
    EXPECT_EQ(table.messageCount(), uint32_t(kBuiltinMessageCount));
    EXPECT_EQ(table.handlerBits().size(), table.messageCount() * table.classCount());

    EXPECT_EQ(table.handlerFor(layerTag, derived), &onDerivedLayerTagChanged) << "its own handler wins";
    EXPECT_EQ(table.handlerFor(removed, derived), &onComponentRemoved) << "inherited from its base";
    EXPECT_TRUE(table.classHandles(removed, derived));
    EXPECT_TRUE(table.classHandles(layerTag, base));
    EXPECT_FALSE(table.classHandles(parentChanged, base));
    EXPECT_TRUE(table.classHandles(parentChanged, catchAll)) << "flag bit 0 reaches the catch-all";
    EXPECT_FALSE(table.classHandles(layerTag, catchAll)) << "no flag bit 0";
}

// A class whose catch-all was set on its base inherits it with the base's filter.
TEST_F(MessageDispatchTableTest, TheCatchAllIsInheritedWithItsFilter) {
    MessageDispatchTable& table = getMessageDispatchTable();
    table.setCatchAllHandler(gTestHandlerDescriptor, &onCatchAll, &catchAllFilter);
    table.build();
    const ClassMessageHandlers* record = table.handlersOfClass(uint32_t(gTestDerivedHandlerDescriptor.classIndex));
    EXPECT_EQ(record->catchAllHandler, &onCatchAll);
    EXPECT_EQ(record->catchAllFilter, &catchAllFilter);
    EXPECT_TRUE(table.classHandles(messages::ParentChangedMessage.id,
                                   uint32_t(gTestDerivedHandlerDescriptor.classIndex)));
}

TEST_F(MessageDispatchTableTest, AHandlerExpectingAnotherArgumentClassIsOneErrorAndNotDispatched) {
    MessageDispatchTable& table = getMessageDispatchTable();
    table.addHandler(gTestRecorderDescriptor, messages::TransformChangedMessage, &noHandler,
                     primitiveTypeDescriptor(kPrimitiveFloat));
    table.addHandler(gTestRecorderDescriptor, messages::LayerTagChangedMessage, &noHandler,
                     primitiveTypeDescriptor(kPrimitiveInt));
    test::ReportCapture capture;
    table.build();
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 2u);
    EXPECT_TRUE(capture.contains("TransformChangedMessage"));
    EXPECT_TRUE(capture.contains("(none)")) << "a message without argument class is named as such";
    const uint32_t recorder = uint32_t(gTestRecorderDescriptor.classIndex);
    EXPECT_FALSE(table.classHandles(messages::TransformChangedMessage.id, recorder));
    EXPECT_FALSE(table.classHandles(messages::LayerTagChangedMessage.id, recorder));
}

TEST_F(MessageDispatchTableTest, BitsOutsideTheTableCountAsClear) {
    // No handler at all: no records, an empty bitset.
    MessageDispatchTable table;
    MessageDescriptor only = descriptor("only");
    MessageDescriptorList list{&only};
    table.initialize(getTypeRegistry(), ReflectedObject::staticDescriptor(), list);
    table.build();
    EXPECT_EQ(table.classCount(), 0u);
    EXPECT_FALSE(table.classHandles(0, 0));
    EXPECT_FALSE(table.classHandles(0, 5));

    // A left-out descriptor that kept a stored id outside the table, sent to an entity.
    MessageDescriptor stray = descriptor("stray", kMessageLeftOut);
    stray.id = 100000;
    GameEntity* entity = makeEntity("e");
    entity->addComponentRaw(make<TestCatchAll>(gTestCatchAllDescriptor));
    MessageArgument none = MessageArgument::none();
    sendMessageToComponents(*entity, stray, none);
    stray.id = -3;
    sendMessageToComponents(*entity, stray, none);
    EXPECT_FALSE(entityHandlesMessage(*entity, stray));
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(MessageDispatchTableTest, ClearingEmptiesEverything) {
    MessageDispatchTable& table = getMessageDispatchTable();
    table.clear();
    EXPECT_EQ(table.classCount(), 0u);
    EXPECT_EQ(table.messageCount(), 0u);
    EXPECT_EQ(table.numberedMessageCount(), 0);
    EXPECT_EQ(table.messageIdForName("LayerTagChangedMessage"), -1);
    EXPECT_EQ(table.handlerBits().size(), 0u);
}

}  // namespace
}  // namespace engine::test
