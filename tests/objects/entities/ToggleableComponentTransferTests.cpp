/*
 * Checks how a toggleable component is stored: as streamed bytes, as a schema tree, and through a
 * converting read that matches the two. A normal stream holds the owner reference and then the
 * enabled byte, padded to four, while a memory copy holds the padded byte alone. Running is left
 * out of both, so a component that has just been read is not running.
 */
#include <gtest/gtest.h>

#include "objects/entities/EntityTestHelpers.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/serialize/SchemaTestHelpers.h"

namespace engine::test {
namespace {

class ToggleableComponentTransferTest : public EntityFixture {};

TEST_F(ToggleableComponentTransferTest, TheOwnerThenEnabledAsOneByteAlignedToFour) {
    GameEntity* entity = makeEntity("owner");
    auto* toggle = make<TestToggle>(gTestToggleDescriptor);
    entity->addComponentRaw(toggle);
    toggle->updateActiveState(0);
    ASSERT_TRUE(toggle->running());
    // Disabling while detached leaves running true and enabled false. The zero byte expected below
    // can then come only from the enabled flag, not from running.
    toggle->setEntity(nullptr);
    toggle->setEnabled(0);  // no transition without an entity
    toggle->setEntity(entity);
    const InstanceId id = entity->getInstanceId();
    // The owner takes 4 + 8 bytes and the flag 1, so 13 bytes are padded to 16.
    EXPECT_EQ(writeStreamed(toggle, 0), ByteBuilder().u32(uint32_t(id)).u64(0).u8(0).align().bytes)
        << "running is never stored";
    toggle->setEnabled(1);
    EXPECT_EQ(writeStreamed(toggle, kArchiveMemoryCopy), (std::vector<uint8_t>{1, 0, 0, 0}));

    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        // A new toggle starts out enabled, so reading a zero byte has to change it for the checks
        // to pass.
        auto* read = make<TestToggle>(gTestToggleDescriptor);
        readStreamed(read, ByteBuilder(swapped).u32(uint32_t(id)).u64(0).u8(0).align().bytes, 0, swapped);
        EXPECT_EQ(read->getEntity(), entity);
        EXPECT_FALSE(read->isEnabled());
        EXPECT_FALSE(read->running());
        auto* copy = make<TestToggle>(gTestToggleDescriptor);
        // A single byte has no byte order, so the same input serves both passes. The nonzero
        // padding would show up as enabled if more than the first byte were read as the flag.
        readStreamed(copy, {0, 0xaa, 0xbb, 0xcc}, kArchiveMemoryCopy, swapped);
        EXPECT_FALSE(copy->isEnabled()) << "the padding is skipped";
    }
}

TEST_F(ToggleableComponentTransferTest, TheSchemaHoldsEnabledAsOneByteWithTheAlignmentMark) {
    GameEntity* entity = makeEntity("owner");
    auto* toggle = make<TestToggle>(gTestToggleDescriptor);
    entity->addComponentRaw(toggle);
    SchemaTree tree(kMemSchema);
    generateSchemaForObject(toggle, &tree, 0);
    SchemaTreeIterator owner = tree.root().firstChild();
    SchemaTreeIterator enabled = owner.lastSibling();
    // The owner's next sibling is also the last one, which proves there are exactly two fields.
    EXPECT_EQ(owner.nextSibling().index, enabled.index) << "owner, then enabled, nothing else";
    EXPECT_EQ(texts(enabled), std::string("enabled:") + primitiveSchemaType<uint8_t>());
    // The size counts the byte itself; the three padding bytes are not part of it.
    EXPECT_EQ(enabled.node().byteSize, 1);
    EXPECT_EQ(enabled.node().metaFlags, 0x101u | 0x4000u);
    EXPECT_STREQ(owner.fieldName(), "entity");
}

TEST_F(ToggleableComponentTransferTest, AConvertingReadOfTheSchemaMatchesTheStreamedRead) {
    GameEntity* entity = makeEntity("owner");
    auto* toggle = make<TestToggle>(gTestToggleDescriptor);
    entity->addComponentRaw(toggle);
    for (uint8_t enabled : {0, 1}) {
        SCOPED_TRACE(int(enabled));
        toggle->setEnabled(enabled);
        StoredObject stored;
        generateSchemaForObject(toggle, &stored.tree, 0);
        stored.bytes = toByteArray(writeStreamed(toggle, 0));
        auto* read = make<TestToggle>(gTestToggleDescriptor);
        // Starts from the opposite value, so a read that skipped the field would fail: for a
        // stored 0 the flag begins as 1.
        read->setEnabled(1 - enabled);
        // Fields are found by name: the read stops after the byte, before the padding.
        EXPECT_EQ(convertObject(stored, read), 13u);
        EXPECT_EQ(read->getEntity(), entity);
        EXPECT_EQ(read->isEnabled(), enabled != 0);
        EXPECT_FALSE(read->running());
    }
}

}  // namespace
}  // namespace engine::test
