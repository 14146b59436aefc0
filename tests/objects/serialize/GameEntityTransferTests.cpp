/*
 * Checks how a GameEntity is written, read back in both byte orders and has its component
 * references remapped. The entityBytes helper spells out the stored form by hand, and the same
 * bytes serve as the expected output of a write and as the input of a read. Component ids refer to
 * live objects made by the fixture, so a read can find them again.
 */
#include <gtest/gtest.h>

#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/EntityTransferTestHelpers.h"
#include "objects/serialize/ReferenceRemapper.h"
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
        // Each list entry takes 12 bytes: the 32-bit instance id and then 64 zero bits.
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
    // The true passed to node gives the entity a second component after its transform, so the list
    // has two entries of different classes.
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
        // The stored bytes hold no class index, so the read has to take it from the component that
        // the id leads to.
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
    // A count of 1000 would need 12000 bytes, but a single 12-byte entry follows it. The count is
    // refused as a whole, and not even that entry is kept.
    EXPECT_EQ(readRefusingCount(read, ByteBuilder().u32(1000).u32(0).u64(0).bytes), 1u);
    EXPECT_EQ(read->componentCount(), 0);
}

TEST_F(GameEntityTransferTest, TheRemapVisitsEveryComponentAndRefreshesItsClass) {
    TransformComponent* t = node("a", nullptr, true);
    GameEntity* entity = t->getEntity();
    TransformComponent* other = node("b");
    // Swaps one chosen id for another and passes the rest through, noting the flags of each call
    // so that the visits can be counted.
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
    // The entry held a listener and now holds a transform; without the refresh, its cached class
    // index would still name the old class.
    EXPECT_EQ(entity->componentEntryAt(1).classIndex, static_cast<int32_t>(other->getClassIndex()));
}

}  // namespace
}  // namespace engine::test
