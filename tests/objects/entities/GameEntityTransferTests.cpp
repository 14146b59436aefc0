#include <gtest/gtest.h>

#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/serialize/SchemaTestHelpers.h"
#include "objects/transform/TransformTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class GameEntityTransferTest : public TransformFixture {
protected:
    static std::vector<uint8_t> entityBytes(bool big, const std::vector<InstanceId>& components, int32_t layer,
                                            const char* name, uint16_t tag, uint8_t active) {
        ByteBuilder b(big);
        b.u32(static_cast<uint32_t>(components.size()));
        for (InstanceId id : components) b.u32(static_cast<uint32_t>(id)).u64(0);
        b.u32(static_cast<uint32_t>(layer)).text(name).align().u16(tag).u8(active);
        return b.bytes;
    }
};

TEST_F(GameEntityTransferTest, TheStoredFormIsListLayerNameTagActive) {
    TransformComponent* t = node("hero", nullptr, true);
    GameEntity* entity = t->getEntity();
    entity->setLayer(5);
    entity->setTag(0x1234);
    const std::vector<InstanceId> ids = {t->getInstanceId(), entity->componentAt(1)->getInstanceId()};
    EXPECT_EQ(writeStreamed(entity, 0), entityBytes(false, ids, 5, "hero", 0x1234, 1));
    EXPECT_EQ(writeStreamed(entity, kArchiveMemoryCopy),
              ByteBuilder().u32(5).text("hero").align().u16(0x1234).u8(1).bytes)
        << "in-memory copies leave the list out";

    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        auto* read = make<GameEntity>(*GameEntity::staticDescriptor());
        readStreamed(read, entityBytes(swapped, ids, 7, "villain", 3, 0), 0, swapped);
        ASSERT_EQ(read->componentCount(), 2);
        EXPECT_EQ(read->componentAt(0), t);
        EXPECT_EQ(read->componentEntryAt(0).classIndex, static_cast<int32_t>(t->getClassIndex()));
        EXPECT_EQ(read->componentEntryAt(1).classIndex, static_cast<int32_t>(gTestTransformListenerDescriptor.classIndex));
        EXPECT_EQ(read->getLayer(), 7);
        EXPECT_STREQ(read->getName(), "villain");
        EXPECT_EQ(read->getTag(), 3);
        EXPECT_FALSE(read->isActive());
    }
}

TEST_F(GameEntityTransferTest, ACountTheBytesCannotHoldReadsAnEmptyList) {
    auto* read = make<GameEntity>(*GameEntity::staticDescriptor());
    EXPECT_EQ(readRefusingCount(read, ByteBuilder().u32(1000).u32(0).u64(0).bytes), 1u);
    EXPECT_EQ(read->componentCount(), 0);
}

TEST_F(GameEntityTransferTest, TheRemapVisitsEveryComponentAndRefreshesItsClass) {
    TransformComponent* t = node("a", nullptr, true);
    GameEntity* entity = t->getEntity();
    TransformComponent* other = node("b");
    struct Swap : ReferenceFunctor {
        InstanceId from = 0, to = 0;
        std::vector<uint32_t> flags;
        InstanceId operator()(InstanceId id, uint32_t f) override {
            flags.push_back(f);
            return id == from ? to : id;
        }
    } functor;
    functor.from = entity->componentAt(1)->getInstanceId();
    functor.to = other->getInstanceId();
    ReferenceRemapper remapper(0, true);
    remapper.functor = &functor;
    entity->transferRemap(remapper);
    EXPECT_EQ(functor.flags, (std::vector<uint32_t>{0x41, 0x41}));
    EXPECT_EQ(entity->componentAt(1), other);
    EXPECT_EQ(entity->componentEntryAt(1).classIndex, static_cast<int32_t>(other->getClassIndex()));
}


// The entity's stored list before version 5: pairs {unused int, reference}.
StoredObject storeVersion4(const std::vector<InstanceId>& components, int32_t layer, const char* name, uint16_t tag,
                           uint8_t active) {
    StoredObject stored;
    struct Fields {
        DynamicArray<int32_t> list = DynamicArray<int32_t>(kMemDefault);
        int32_t layer = 0;
        InternedString name;
        uint16_t tag = 0;
        uint8_t active = 0;
    } fields;
    SchemaTreeBuilder builder(0, &stored.tree, &fields, static_cast<int32_t>(sizeof(fields)));
    builder.beginNode(kSchemaRootName, "GameEntity", &fields, 0);
    builder.setVersion(4);
    schemaBeginContainer(builder, "components", kSchemaVectorType, &fields.list, 0x41);
    builder.beginNode(kSchemaElementName, kSchemaPairType, nullptr, 0);
    schemaField(builder, kSchemaFirstName, int32_t{0}, 0);
    schemaField(builder, kSchemaSecondName, ObjectReference{}, 0);
    builder.endNode();
    schemaEndContainer(builder);
    schemaField(builder, "layer", fields.layer, 0);
    schemaField(builder, kSchemaNameField, fields.name, 0);
    builder.beginNode("tag", primitiveSchemaType<uint16_t>(), &fields.tag, 0);
    builder.setByteSize(2);
    builder.endNode();
    schemaField(builder, "active", fields.active, 0);
    builder.endNode();

    ByteBuilder b;
    b.u32(static_cast<uint32_t>(components.size()));
    for (InstanceId id : components) b.u32(77).u32(static_cast<uint32_t>(id)).u64(0);
    b.u32(static_cast<uint32_t>(layer)).text(name).align().u16(tag).u8(active);
    stored.bytes = toByteArray(b.bytes);
    return stored;
}

TEST_F(GameEntityTransferTest, TheOlderPairListReadsIntoTheSameEntity) {
    TransformComponent* t = node("hero", nullptr, true);
    GameEntity* entity = t->getEntity();
    entity->setLayer(3);
    entity->setTag(9);
    StoredObject current;
    generateSchemaForObject(entity, &current.tree, 0);
    current.bytes = toByteArray(writeStreamed(entity, 0));
    EXPECT_EQ(current.tree.root().node().version, 5);

    const std::vector<InstanceId> ids = {t->getInstanceId(), entity->componentAt(1)->getInstanceId(), 123456};
    StoredObject older = storeVersion4(ids, 3, "hero", 9, 1);
    for (StoredObject* stored : {&current, &older}) {
        auto* read = make<GameEntity>(*GameEntity::staticDescriptor());
        EXPECT_EQ(convertObject(*stored, read), stored->bytes.size());
        ASSERT_EQ(read->componentCount(), 2) << "a pair that names nothing is dropped";
        EXPECT_EQ(read->componentAt(0), t);
        EXPECT_EQ(read->componentEntryAt(1).classIndex, static_cast<int32_t>(gTestTransformListenerDescriptor.classIndex));
        EXPECT_EQ(read->getLayer(), 3);
        EXPECT_STREQ(read->getName(), "hero");
        EXPECT_EQ(read->getTag(), 9);
        EXPECT_TRUE(read->isActive());
    }
}

TEST_F(GameEntityTransferTest, StoredEntitiesOfVersionThreeOrOlderReadActiveWhenPersistent) {
    for (bool persistent : {false, true}) {
        StoredObject older = storeVersion4({}, 0, "e", 0, 0);
        older.tree.root().node().version = 3;
        auto* read = make<GameEntity>(*GameEntity::staticDescriptor());
        read->setPersistent(persistent);
        convertObject(older, read);
        EXPECT_EQ(read->isActive(), persistent);
    }
}

}  // namespace
}  // namespace engine::test
