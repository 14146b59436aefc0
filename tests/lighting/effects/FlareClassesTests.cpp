// The flare asset's reset and stored form, and the flare source's defaults,
// stored form and entry lifetime against a recording flare manager.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "lighting/effects/FlareAsset.h"
#include "lighting/StoredLayerMask.h"
#include "lighting/effects/FlareManager.h"
#include "lighting/effects/FlareSourceComponent.h"
#include "lighting/lights/LightTestHelpers.h"
#include "math/Quaternion.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/serialize/SchemaTestHelpers.h"

namespace engine::test {
namespace {

class FlareClassesTest : public LightFixture {
protected:
    // The position is set before the component is added, and the source comes back not yet
    // running: a test calls finishSetup(0) when it wants a flare entry.
    FlareSourceComponent* makeSource(const char* name, Vector3 position = {0, 0, 0}) {
        TransformComponent* transform = node(name);
        build(transform);
        transform->setLocalPosition(position);
        auto* source = make<FlareSourceComponent>(*FlareSourceComponent::staticDescriptor());
        source->resetToDefaults();
        transform->getEntity()->addComponentRaw(source);
        transform->getEntity()->refreshInterestBits();
        return source;
    }
    FlareAsset* makeAsset() {
        auto* asset = make<FlareAsset>(*FlareAsset::staticDescriptor());
        asset->resetToDefaults();
        return asset;
    }
};

// Writes one element as 4 + 4 + 4 + 16 + 4 = 32 bytes. The flag bytes are, in order,
// useSourceColor, rotate, scaleWithBrightness and fadeWithBrightness.
ByteBuilder& element(ByteBuilder& b, uint32_t image, float axis, float size, const float color[4], uint8_t flags[4]) {
    b.u32(image).f32(axis).f32(size);
    for (int i = 0; i < 4; ++i) b.f32(color[i]);
    for (int i = 0; i < 4; ++i) b.u8(flags[i]);
    return b;
}

TEST_F(FlareClassesTest, AResetAssetHasOneElementAtTheFlare) {
    // Making the object and resetting it are separate steps: the default element comes from
    // resetToDefaults, not from construction.
    auto* fresh = make<FlareAsset>(*FlareAsset::staticDescriptor());
    EXPECT_EQ(fresh->elements().size(), 0) << "made with no elements";
    EXPECT_EQ(fresh->getTexture(), nullptr);
    FlareAsset* asset = makeAsset();
    ASSERT_EQ(asset->elements().size(), 1);
    const FlareElement& e = asset->elements()[0];
    EXPECT_EQ(e.imageIndex, 0u);
    EXPECT_EQ(e.axisPosition, 0.0f);
    EXPECT_EQ(e.size, kFlareDefaultElementSize);
    EXPECT_EQ(e.color.r + e.color.g + e.color.b, 3.0f);
    EXPECT_EQ(e.color.a, 0.0f);
    EXPECT_TRUE(e.useSourceColor);
    EXPECT_FALSE(e.rotate);
    EXPECT_TRUE(e.scaleWithBrightness);
    EXPECT_TRUE(e.fadeWithBrightness);
    EXPECT_TRUE(asset->useFog());
    EXPECT_EQ(asset->textureLayout(), 0);
}

TEST_F(FlareClassesTest, TheAssetStoresItsTextureLayoutElementsAndFogFlag) {
    FlatTexture* texture = makeTexture<FlatTexture>(4, 4);
    FlareAsset* asset = makeAsset();
    asset->setName("sun");
    asset->setTexture(texture);
    asset->setTextureLayout(3);
    asset->setUseFog(false);
    // Built directly rather than by a reset, this element has useSourceColor and
    // scaleWithBrightness off, which is why secondFlags holds 0 in those places.
    FlareElement second;
    second.imageIndex = 2;
    second.axisPosition = 1.5f;
    second.size = 4.0f;
    second.color = ColorRGBAf(0.5f, 0.25f, 1.0f, 0.75f);
    second.rotate = true;
    second.fadeWithBrightness = true;
    asset->elements().push_back(second);

    const float white[4] = {1, 1, 1, 0};
    const float tinted[4] = {0.5f, 0.25f, 1.0f, 0.75f};
    uint8_t firstFlags[4] = {1, 0, 1, 1};
    uint8_t secondFlags[4] = {0, 1, 0, 1};
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        ByteBuilder b(swapped);
        // The name is a 4-byte length plus three letters padded to 4, and the texture reference
        // takes 12 bytes. The layout 3 and the element count 2 make 8, two elements make 64, and
        // the fog byte is padded to 4, for 96 in total.
        b.text("sun").align().u32(uint32_t(texture->getInstanceId())).u64(0).u32(3).u32(2);
        element(b, 0, 0.0f, kFlareDefaultElementSize, white, firstFlags);
        element(b, 2, 1.5f, 4.0f, tinted, secondFlags);
        b.u8(0).align();
        EXPECT_EQ(b.bytes.size(), 4u + 4 + 12 + 8 + 64 + 4) << "32 bytes per element";
        if (!swapped) {
            EXPECT_EQ(writeStreamed(asset, kArchiveMemoryCopy), b.bytes);
        }
        auto* read = make<FlareAsset>(*FlareAsset::staticDescriptor());
        readStreamed(read, b.bytes, kArchiveMemoryCopy, swapped);
        EXPECT_STREQ(read->getName(), "sun");
        // The stored id belongs to a live texture, so the reference resolves to that same object.
        EXPECT_EQ(read->getTexture(), texture);
        EXPECT_EQ(read->textureLayout(), 3);
        EXPECT_FALSE(read->useFog());
        ASSERT_EQ(read->elements().size(), 2);
        EXPECT_EQ(std::memcmp(&read->elements()[1], &asset->elements()[1], sizeof(FlareElement)), 0);
    }
}

TEST_F(FlareClassesTest, TheSourceStoresItsFieldsInOrderWithTheLayerMaskRecord) {
    FlareSourceComponent* source = makeSource("source");
    EXPECT_EQ(source->color().r + source->color().g + source->color().b, 3.0f);
    EXPECT_EQ(source->color().a, 0.0f);
    EXPECT_EQ(source->brightness(), 1.0f);
    EXPECT_EQ(source->fadeSpeed(), kFlareDefaultFadeSpeed);
    // The default mask 6 has bits 1 and 2 set, so those two layers do not block a flare.
    EXPECT_EQ(source->ignoreLayers(), 6u);
    EXPECT_FALSE(source->directional());
    // -1 means that the source holds no entry in a flare manager.
    EXPECT_EQ(source->flareHandle(), -1);

    FlareAsset* asset = makeAsset();
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        // The order is the enabled byte, the flare reference, four colour floats, brightness 2,
        // fade speed 7, the ignore mask and the directional byte. Each value differs from its
        // default, so a field that was skipped or read out of place shows up below.
        const std::vector<uint8_t> bytes = ByteBuilder(swapped)
                                               .u8(0)
                                               .align()
                                               .u32(uint32_t(asset->getInstanceId()))
                                               .u64(0)
                                               .f32(0.5f).f32(0.25f).f32(1.0f).f32(0.75f)
                                               .f32(2.0f)
                                               .f32(7.0f)
                                               .u32(0x90u)
                                               .u8(1)
                                               .align()
                                               .bytes;
        auto* read = make<FlareSourceComponent>(*FlareSourceComponent::staticDescriptor());
        readStreamed(read, bytes, kArchiveMemoryCopy, swapped);
        EXPECT_FALSE(read->isEnabled());
        EXPECT_EQ(read->getFlare(), asset);
        EXPECT_EQ(read->color().b, 1.0f);
        EXPECT_EQ(read->brightness(), 2.0f);
        EXPECT_EQ(read->fadeSpeed(), 7.0f);
        EXPECT_EQ(read->ignoreLayers(), 0x90u);
        EXPECT_TRUE(read->directional());
        EXPECT_EQ(read->flareHandle(), -1) << "the handle is not stored";
        if (!swapped) {
            EXPECT_EQ(writeStreamed(read, kArchiveMemoryCopy), bytes);
        }
    }

    StoredObject stored;
    // The byte comparison cannot show type names, versions or flags, so the same transfer is run
    // again into a schema tree that records them.
    SchemaTreeBuilder builder(0, &stored.tree, source, int32_t(sizeof(FlareSourceComponent)));
    transferSchemaAsRoot(source, builder);
    bool found = false;
    for (int32_t i = 0; i < stored.tree.nodes.size(); ++i) {
        SchemaTreeIterator at{&stored.tree, i};
        // The other nodes are passed over; found makes the test fail if the field is missing,
        // since the checks in the loop would then never run.
        if (std::strcmp(at.fieldName(), "ignoreLayers") != 0) continue;
        found = true;
        EXPECT_STREQ(at.typeName(), "BitMask32");
        EXPECT_EQ(stored.tree.nodes[i].version, 2);
        // The node list is flat, and the node right after the mask is the one that must carry the
        // layer mask flags. The bound is asserted first because the next line indexes with it.
        ASSERT_LT(i + 1, stored.tree.nodes.size());
        EXPECT_EQ(stored.tree.nodes[i + 1].metaFlags, kStoredLayerMaskMeta);
    }
    EXPECT_TRUE(found);
}

TEST_F(FlareClassesTest, ARunningSourceOwnsAnEntryItRewritesOnEveryChange) {
    FlareAsset* asset = makeAsset();
    FlareSourceComponent* source = makeSource("source", {1, 2, 3});
    // Layer, flare and colour are set while the source is stopped. They reach the manager together
    // once finishSetup(0) creates the entry.
    source->getEntity()->setLayer(5);
    source->setFlare(asset);
    source->setColor(ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f));
    EXPECT_TRUE(flares.entries.empty()) << "no entry before it runs";

    source->finishSetup(0);
    ASSERT_TRUE(source->running());
    ASSERT_EQ(source->flareHandle(), 0);
    const RecordingFlares::Entry& entry = flares.entries[0];
    EXPECT_TRUE(entry.used);
    EXPECT_EQ(entry.asset, asset->getInstanceId());
    EXPECT_FLOAT_EQ(entry.where.y, 2.0f);
    // The entry holds the layer as a bit, so layer 5 becomes 1 << 5 = 32.
    EXPECT_EQ(entry.layerBit, 1u << 5);
    EXPECT_EQ(entry.ignoreMask, 6u);
    EXPECT_FALSE(entry.directional);

    // The source is told of the move through its entity and rewrites the same entry, so y goes
    // from 2 to 5 without a call on the source itself.
    source->getEntity()->getTransform()->setLocalPosition({4, 5, 6});
    EXPECT_FLOAT_EQ(flares.entries[0].where.y, 5.0f) << "a move pushes";
    source->setColor(ColorRGBAf(0.25f, 0, 0, 1));
    EXPECT_FLOAT_EQ(flares.entries[0].color.r, 0.25f) << "a setter pushes";

    // A directional source pushes its forward axis; set-up with bit 0 does not push.
    source->getEntity()->getTransform()->setLocalRotation(axisAngleToQuaternion({0, 1, 0}, float(M_PI) * 0.5f));
    // Unlike setColor, setDirectional changes only the source's own field. The entry still reads
    // false until finishSetup(0) pushes again.
    source->setDirectional(true);
    source->finishSetup(1);
    EXPECT_FALSE(flares.entries[0].directional);
    source->finishSetup(0);
    EXPECT_TRUE(flares.entries[0].directional);
    // A quarter turn about y carries the forward axis from +z to +x, so the entry holds the
    // direction (1, 0, 0) and no longer the position (4, 5, 6). The tolerance covers rounding in
    // the rotation.
    EXPECT_NEAR(flares.entries[0].where.x, 1.0f, 1e-5f);
    EXPECT_NEAR(flares.entries[0].where.z, 0.0f, 1e-5f);

    // Disabling gives the entry back and resets the handle to -1. The slot stays in the list,
    // marked unused, so its size is still 1 after the setter below.
    source->setEnabled(0);
    EXPECT_EQ(source->flareHandle(), -1);
    EXPECT_FALSE(flares.entries[0].used);
    source->setBrightness(3.0f);
    EXPECT_EQ(flares.entries.size(), 1u) << "no entry while stopped";
}

TEST_F(FlareClassesTest, WithoutAnInstalledManagerSourcesUseTheProcessManager) {
    // With the installed manager taken away before the source starts, the source has to find the
    // process-wide one on its own.
    installFlareManager(nullptr);
    FlareSourceComponent* source = makeSource("source", {0, 1, 0});
    source->finishSetup(0);
    FlareManager* manager = findFlareManager();
    ASSERT_NE(manager, nullptr) << "made with the flare classes";
    ASSERT_GE(source->flareHandle(), 0);
    // The handle is copied because disabling the source resets its own to -1, and the slot still
    // has to be looked up afterwards.
    const int32_t handle = source->flareHandle();
    const FlareEntry& entry = manager->entries()[handle];
    EXPECT_TRUE(entry.used);
    EXPECT_FLOAT_EQ(entry.position.y, 1.0f);
    EXPECT_EQ(entry.fadeSpeed, kFlareDefaultFadeSpeed);
    EXPECT_EQ(entry.brightness, 1.0f);
    source->setEnabled(0);
    EXPECT_FALSE(manager->entries()[handle].used);
}

}  // namespace
}  // namespace engine::test
