#include <gtest/gtest.h>

#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/EntityTransferTestHelpers.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/transform/TransformTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Reads bytes whose stored count the window cannot hold: the stream fails, so
// the ordinary helper's checks do not apply. Returns the number of error reports.
size_t readRefusingCount(ReflectedObject* object, const std::vector<uint8_t>& bytes) {
    DynamicArray<uint8_t> array = toByteArray(bytes);
    ByteArrayPageSource source(&array);
    ArchiveReader reader(0, object->getMemoryLabel());
    reader.stream.attach(&source, 0, static_cast<uint32_t>(bytes.size()));
    test::ReportCapture capture;
    object->transferRead(reader);
    reader.stream.detach();
    return capture.countWithSeverity(kSeverityError);
}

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

class TransformComponentTransferTest : public TransformFixture {};

TEST_F(TransformComponentTransferTest, RotationPositionScaleThenChildrenAndParent) {
    TransformComponent* parent = node("parent");
    TransformComponent* t = node("t", parent);
    TransformComponent* child = node("child", t);
    build(parent);
    t->setLocalPositionRotationScale({1, 2, 3}, {0, 0, 1, 0}, {4, 5, 6});
    const uint32_t owner = static_cast<uint32_t>(t->getEntity()->getInstanceId());
    auto expected = [&](bool big, bool links) {
        ByteBuilder b(big);
        b.u32(owner).u64(0).f32(0).f32(0).f32(1).f32(0).f32(1).f32(2).f32(3).f32(4).f32(5).f32(6);
        if (links) b.u32(1).u32(static_cast<uint32_t>(child->getInstanceId())).u64(0).u32(static_cast<uint32_t>(parent->getInstanceId())).u64(0);
        return b.bytes;
    };
    EXPECT_EQ(writeStreamed(t, 0), expected(false, true));
    EXPECT_EQ(t->storedPosition, (Vector3{1, 2, 3})) << "a write syncs the stored values first";
    std::vector<uint8_t> copy = expected(false, false);
    copy.erase(copy.begin(), copy.begin() + 12);
    EXPECT_EQ(writeStreamed(t, kArchiveMemoryCopy), copy);

    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        auto* read = make<TransformComponent>(*TransformComponent::staticDescriptor());
        readStreamed(read, expected(swapped, true), 0, swapped);
        EXPECT_EQ(read->storedRotation, (Quaternion{0, 0, 1, 0}));
        EXPECT_EQ(read->storedScale, (Vector3{4, 5, 6}));
        ASSERT_EQ(read->childCount(), 1);
        EXPECT_EQ(read->childAt(0), child);
        EXPECT_EQ(read->getParent(), parent);
        EXPECT_EQ(read->hierarchy(), nullptr) << "reads fill the stored fields only";
    }
}

TEST_F(TransformComponentTransferTest, AChildCountTheBytesCannotHoldReadsNoChildren) {
    auto* read = make<TransformComponent>(*TransformComponent::staticDescriptor());
    EXPECT_EQ(readRefusingCount(read, ByteBuilder().u32(0).u64(0).zeros(40).u32(0x7fffffff).zeros(12).bytes), 1u);
    EXPECT_EQ(read->childCount(), 0);
}

TEST_F(TransformComponentTransferTest, TheRemapPushesChildrenAndParentFlags) {
    TransformComponent* parent = node("parent");
    TransformComponent* t = node("t", parent);
    node("child", t);
    struct Record : ReferenceFunctor {
        std::vector<uint32_t> flags;
        InstanceId operator()(InstanceId id, uint32_t f) override {
            flags.push_back(f);
            return id;
        }
    } functor;
    ReferenceRemapper remapper(0, false);
    remapper.functor = &functor;
    t->transferRemap(remapper);
    EXPECT_EQ(functor.flags, (std::vector<uint32_t>{0x41, 0x41, 0x01}));
}

}  // namespace
}  // namespace engine::test
