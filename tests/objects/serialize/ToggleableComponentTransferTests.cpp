/*
 * Pins down the bytes of a component's owner and enabled flag: the full form with the owner
 * reference, and the kArchiveMemoryCopy form, which holds the flag and its padding alone.
 */
#include <gtest/gtest.h>

#include "objects/model/EntityTestHelpers.h"
#include "objects/serialize/EntityTransferTestHelpers.h"

namespace engine::test {
namespace {

class ToggleableComponentTransferTest : public EntityFixture {};

TEST_F(ToggleableComponentTransferTest, TheOwnerThenEnabledAsOneByteAlignedToFour) {
    GameEntity* entity = makeEntity("owner");
    auto* toggle = make<TestToggle>(gTestToggleDescriptor);
    entity->addComponentRaw(toggle);
    toggle->updateActiveState(0);
    ASSERT_TRUE(toggle->running());
    // Detaching first lets enabled become 0 while the component still counts as running, so the
    // write below happens with the two states apart. The expected form is 12 bytes of reference,
    // the flag and three bytes of padding, with no place for running.
    toggle->setEntity(nullptr);
    toggle->setEnabled(0);  // no transition without an entity
    toggle->setEntity(entity);
    const InstanceId id = entity->getInstanceId();
    EXPECT_EQ(writeStreamed(toggle, 0), ByteBuilder().u32(uint32_t(id)).u64(0).u8(0).align().bytes)
        << "running is never stored";
    toggle->setEnabled(1);
    EXPECT_EQ(writeStreamed(toggle, kArchiveMemoryCopy), (std::vector<uint8_t>{1, 0, 0, 0}));

    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        auto* read = make<TestToggle>(gTestToggleDescriptor);
        readStreamed(read, ByteBuilder(swapped).u32(uint32_t(id)).u64(0).u8(0).align().bytes, 0, swapped);
        EXPECT_EQ(read->getEntity(), entity);
        EXPECT_FALSE(read->isEnabled());
        EXPECT_FALSE(read->running());
        auto* copy = make<TestToggle>(gTestToggleDescriptor);
        // A one-byte flag has no byte order, so the same four bytes serve both passes.
        readStreamed(copy, {0, 0xaa, 0xbb, 0xcc}, kArchiveMemoryCopy, swapped);
        EXPECT_FALSE(copy->isEnabled()) << "the padding is skipped";
    }
}

}  // namespace
}  // namespace engine::test
