// The glow source's stored form in both byte orders and through the
// converting read, its entry's lifetime in the glow manager, and the glow
// camera layer's registration.

#include <gtest/gtest.h>

#include <cstring>

#include "lighting/effects/GlowManager.h"
#include "lighting/effects/GlowSourceComponent.h"
#include "lighting/lights/LightTestHelpers.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/model/ClassIds.h"
#include "objects/serialize/SchemaTestHelpers.h"

namespace engine::test {
namespace {

// Sources built here hang on a real node with a transform and entity but have not been set up. A
// test calls finishSetup itself, so it can look at the state before and after the source gets its
// glow entry.
class GlowSourceTest : public LightFixture {
protected:
    GlowSourceComponent* makeSource(const char* name, Vector3 position = {0, 0, 0}) {
        TransformComponent* transform = node(name);
        build(transform);
        transform->setLocalPosition(position);
        // make gives the bare component and resetToDefaults fills in the grey colour and default
        // size the first test reads. The interest bits are refreshed after the component is
        // attached, since they have to take the new component into account.
        auto* source = make<GlowSourceComponent>(*GlowSourceComponent::staticDescriptor());
        source->resetToDefaults();
        transform->getEntity()->addComponentRaw(source);
        transform->getEntity()->refreshInterestBits();
        return source;
    }
    GlowManager& glows() { return *getGlowManager(); }
};

// Red sits in the lowest byte and alpha in the highest, so word(10, 20, 30, 40) is 0x281E140A.
uint32_t word(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

TEST_F(GlowSourceTest, TheSourceStoresItsColourAsOneWordThenItsSize) {
    GlowSourceComponent* fresh = makeSource("fresh");
    EXPECT_EQ(fresh->color(), ColorRGBA32(128, 128, 128, 255));
    EXPECT_EQ(fresh->size(), kGlowDefaultSize);
    EXPECT_EQ(fresh->glowId(), 0);

    // A swapped stream holds the colour as a big-endian number: read raw, then swapped.
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        // One enabled byte padded to four, four bytes of colour and four of size make the 12
        // bytes. The enabled byte is 0, the opposite of a fresh component's state, so a read that
        // skipped it would show.
        const std::vector<uint8_t> bytes =
            ByteBuilder(swapped).u8(0).align().u32(word(10, 20, 30, 40)).f32(2.5f).bytes;
        ASSERT_EQ(bytes.size(), 12u);
        if (swapped) {
            EXPECT_EQ(bytes[4], 40) << "alpha first in a big-endian file";
        }
        auto* read = make<GlowSourceComponent>(*GlowSourceComponent::staticDescriptor());
        readStreamed(read, bytes, kArchiveMemoryCopy, swapped);
        EXPECT_FALSE(read->isEnabled());
        EXPECT_EQ(read->color(), ColorRGBA32(10, 20, 30, 40));
        EXPECT_EQ(read->size(), 2.5f);
        EXPECT_EQ(read->glowId(), 0) << "the id is not stored";
        // writeStreamed takes no byte order, so the round trip is compared for the native bytes
        // alone.
        if (!swapped) {
            EXPECT_EQ(writeStreamed(read, kArchiveMemoryCopy), bytes);
        }
    }
}

TEST_F(GlowSourceTest, TheColourRecordIsVersionTwoWithOneHiddenWordAndConvertsByName) {
    GlowSourceComponent* source = makeSource("source");
    source->setColor(ColorRGBA32(1, 2, 3, 4));
    source->setSize(6.0f);
    StoredObject stored;
    {
        SchemaTreeBuilder builder(0, &stored.tree, source, int32_t(sizeof(GlowSourceComponent)));
        transferSchemaAsRoot(source, builder);
    }
    bool found = false;
    // The tree is a flat list in which a record's first member comes straight after the record, so
    // node i + 1 is the word inside the colour. The bound is asserted before that node is touched.
    for (int32_t i = 0; i < stored.tree.nodes.size(); ++i) {
        SchemaTreeIterator at{&stored.tree, i};
        if (std::strcmp(at.fieldName(), "color") != 0) continue;
        found = true;
        EXPECT_STREQ(at.typeName(), "PackedColour");
        EXPECT_EQ(stored.tree.nodes[i].version, 2);
        ASSERT_LT(i + 1, stored.tree.nodes.size());
        SchemaTreeIterator member{&stored.tree, i + 1};
        EXPECT_STREQ(member.fieldName(), "rgba");
        EXPECT_EQ(stored.tree.nodes[i + 1].byteSize, 4);
        EXPECT_EQ(stored.tree.nodes[i + 1].metaFlags, 1u);
    }
    // A tree without a field called "color" would pass through the loop with no check made; the
    // flag turns that into a failure.
    EXPECT_TRUE(found);
    writeObjectToBuffer(source, &stored.bytes, 0);
    // The target starts with the default colour and size, so 1, 2, 3, 4 and 6 can only have come
    // through the conversion.
    GlowSourceComponent* read = makeSource("read");
    convertObject(stored, read);
    EXPECT_EQ(read->color(), ColorRGBA32(1, 2, 3, 4));
    EXPECT_EQ(read->size(), 6.0f);
}

TEST_F(GlowSourceTest, ARunningSourceOwnsAnEntryItRewritesAfterActivityAndMoves) {
    GlowSourceComponent* source = makeSource("source", {1, 2, 3});
    source->getEntity()->setLayer(5);
    source->setColor(ColorRGBA32(200, 100, 50, 255));
    source->setSize(4.0f);
    EXPECT_EQ(glows().entries().size(), 0) << "no entry before it runs";

    source->finishSetup(0);
    ASSERT_TRUE(source->running());
    ASSERT_EQ(source->glowId(), 1) << "the first id of an empty manager";
    const GlowEntry* entry = glows().findEntry(1);
    ASSERT_NE(entry, nullptr);
    EXPECT_FLOAT_EQ(entry->position.y, 2.0f);
    EXPECT_EQ(entry->color, word(200, 100, 50, 255));
    EXPECT_EQ(entry->size, 4.0f);
    // Layer 5 becomes a mask with one bit set, 1 << 5 = 32.
    EXPECT_EQ(entry->layerMask, 1u << 5);

    source->getEntity()->getTransform()->setLocalPosition({4, 5, 6});
    EXPECT_FLOAT_EQ(glows().findEntry(1)->position.y, 5.0f) << "a move pushes";

    // Set-up with activation bit 0 does not push; without it, it does.
    source->setSize(9.0f);
    // The entry still holds 4 after this call, which also shows that setSize by itself leaves the
    // entry alone. The new 9 arrives with the next finishSetup(0).
    source->finishSetup(1);
    EXPECT_EQ(glows().findEntry(1)->size, 4.0f);
    source->finishSetup(0);
    EXPECT_EQ(glows().findEntry(1)->size, 9.0f);

    GlowSourceComponent* second = makeSource("second");
    second->finishSetup(0);
    EXPECT_EQ(second->glowId(), 2);
    // Disabling gives the entry back and zeroes the id, while the entry of the second source
    // stays. The second is then disabled too, because numbering restarts at 1 only once the
    // manager is empty.
    source->setEnabled(0);
    EXPECT_EQ(source->glowId(), 0);
    EXPECT_EQ(glows().findEntry(1), nullptr);
    ASSERT_EQ(glows().entries().size(), 1);
    second->setEnabled(0);
    source->setEnabled(1);
    EXPECT_EQ(source->glowId(), 1) << "after the last entry went, ids start again";
}

TEST_F(GlowSourceTest, TheCameraLayerIsAStoredClassWithoutFields) {
    const ClassDescriptor* type = findClassById(kClassIdGlowCameraLayer);
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(type->isDerivedFrom(*ToggleableComponent::staticDescriptor()));
    EXPECT_EQ(findClassById(kClassIdGlowSourceComponent), GlowSourceComponent::staticDescriptor());
    auto* layer = make<GlowCameraLayer>(*GlowCameraLayer::staticDescriptor());
    // The layer adds nothing to its base: the record is the enabled byte and its padding, four
    // bytes in total. It is written straight after make, so a new layer is already enabled.
    EXPECT_EQ(writeStreamed(layer, kArchiveMemoryCopy), ByteBuilder().u8(1).align().bytes);
}

}  // namespace
}  // namespace engine::test
