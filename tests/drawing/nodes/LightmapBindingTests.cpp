/*
 * Tests how a node's lightmap indices become bound textures and shader keywords.
 * bindLightmapsForNode picks entries from a LightmapTextureSet, writes them into the device's
 * builtin texture table and updates the lightmap bits of the caller's keyword mask. The tests read
 * that table back through lightmapSlotTableEntry, which maps slot ids to table entries. Entries
 * are filled with a marker beforehand, so one left alone differs from one bound to an empty
 * texture.
 */
#include "drawing/nodes/LightmapBinding.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/log/Report.h"
#include "drawing/nodes/RendererDrawInfo.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "support/RecordingDevice.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

constexpr uint32_t kAllLightmapKeywords = kKeywordStaticLightmap | kKeywordLightmapDirectional |
                                          kKeywordLightmapDirectionalWithNormal | kKeywordRealtimeLightmap;

class LightmapBindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The name registry exists before the device and is destroyed after it; TearDown keeps the
        // reverse order.
        createPropertyNameRegistry();
        device_ = std::make_unique<RecordingDevice>();
        markEntries();
    }
    // Every entry holds a marker, so an entry that was not bound shows.
    void markEntries() {
        for (BuiltinTextureSlot& slot : device_->builtinValues().textures) slot.textureId = kUntouched;
    }
    void TearDown() override {
        device_.reset();
        destroyPropertyNameRegistry();
    }
    // The id has to be one that maps to an entry: unknown ids give -1, which would index before
    // the table.
    const BuiltinTextureSlot& slot(uint32_t slotId) const {
        return device_->builtinValues().textures[lightmapSlotTableEntry(slotId)];
    }
    TextureId bound(uint32_t slotId) const { return slot(slotId).textureId; }

    // Differs from the texture ids below and from 0, which is what an index past its table binds.
    static constexpr TextureId kUntouched = 999;
    std::unique_ptr<RecordingDevice> device_;
    // The ids tell where a texture came from: 21 and 22 are the pair at static index 1, and 31 to
    // 33 belong to the one realtime entry.
    const StaticLightmapPair pairs_[2] = {{11, 12}, {21, 22}};
    const RealtimeLightmapEntry realtime_[1] = {{31, 32, 33}};
};

TEST_F(LightmapBindingTest, EachSlotIdReachesItsOwnEntryAboveTheCameraTextures) {
    const uint32_t ids[] = {kLightmapSlotStatic, kLightmapSlotStaticDirection, kLightmapSlotRealtime,
                            kLightmapSlotRealtimeDirection, kLightmapSlotRealtimeNormal};
    std::vector<int32_t> entries;
    for (uint32_t id : ids) {
        const int32_t entry = lightmapSlotTableEntry(id);
        // An assertion, because a negative entry would make the later comparisons meaningless.
        ASSERT_GE(entry, 0) << std::hex << id;
        EXPECT_LT(entry, kBuiltinTextureCount);
        // Two ids sharing an entry would overwrite each other's texture when both kinds of
        // lightmap are bound.
        for (int32_t other : entries) EXPECT_NE(entry, other);
        entries.push_back(entry);
    }
    EXPECT_EQ(entries[0], kBuiltinTextureLightmap);
    EXPECT_EQ(entries[2], kBuiltinTextureDynamicLightmap);
    // The G-buffer and depth entries stay where shaders find them by name.
    for (int32_t entry : entries) {
        EXPECT_NE(entry, kBuiltinTextureGBuffer3);
        EXPECT_NE(entry, kBuiltinTextureCameraDepthTexture);
        EXPECT_NE(entry, kBuiltinTextureCameraDepthNormalsTexture);
        EXPECT_NE(entry, kBuiltinTextureCameraMotionVectors);
    }
    // Ids that name no lightmap texture give -1, including one whose low bits match a kind of slot
    // but whose upper bits don't mark a texture.
    EXPECT_EQ(lightmapSlotTableEntry(0xC0000009u), -1);
    EXPECT_EQ(lightmapSlotTableEntry(0xC000000Fu), -1);
    EXPECT_EQ(lightmapSlotTableEntry(0x4000000Au), -1) << "a vector id";
}

TEST_F(LightmapBindingTest, KeywordsAndTexturesFollowTheModesAndIndices) {
    struct Case {
        const char* name;
        int32_t lightmapMode;
        int32_t directionalMode;
        uint16_t staticIndex;
        uint16_t realtimeIndex;
        uint32_t keywordsBefore;
        uint32_t keywordsAfter;
        // What the five slots hold afterwards (kUntouched: not bound).
        TextureId slots[5];
    };
    const TextureId u = kUntouched;
    // Static lightmaps bind both textures of a pair whatever the directional mode; realtime ones
    // bind one, two or three for modes 0, 1 and 2. The bits set beforehand are often the wrong
    // ones, so a case also shows that stale bits are cleared. In "both", static index 1 gives 21
    // and 22, realtime index 0 gives 31 and 32, and the normal slot stays unbound because the mode
    // is 1.
    const Case cases[] = {
        {"no lightmap clears the static and directional bits", 0, 1, kNoLightmap, kNoLightmap, kAllLightmapKeywords,
         0, {u, u, u, u, u}},
        {"the placeholder index is no lightmap either", 0, 2, kNoLightmapBound, kNoLightmap, kAllLightmapKeywords, 0,
         {u, u, u, u, u}},
        {"static, not directional", 0, 0, 1, kNoLightmap, kKeywordLightmapDirectional, kKeywordStaticLightmap,
         {21, 22, u, u, u}},
        {"static, directional", 0, 1, 0, kNoLightmap, kKeywordLightmapDirectionalWithNormal,
         kKeywordStaticLightmap | kKeywordLightmapDirectional, {11, 12, u, u, u}},
        {"static, directional with normals", 0, 2, 0, kNoLightmap, 0,
         kKeywordStaticLightmap | kKeywordLightmapDirectionalWithNormal, {11, 12, u, u, u}},
        {"lightmap mode 2 draws no directional bits", 2, 2, 0, kNoLightmap, kKeywordLightmapDirectional,
         kKeywordStaticLightmap, {11, 12, u, u, u}},
        {"a static index past the table binds empty textures", 0, 0, 7, kNoLightmap, 0, kKeywordStaticLightmap,
         {0, 0, u, u, u}},
        {"realtime only, directional mode 0: one texture", 0, 0, kNoLightmap, 0, kKeywordStaticLightmap,
         kKeywordRealtimeLightmap, {u, u, 31, u, u}},
        {"realtime, mode 1: two textures", 0, 1, kNoLightmapBound, 0, 0,
         kKeywordRealtimeLightmap | kKeywordLightmapDirectional, {u, u, 31, 32, u}},
        {"realtime, mode 2: three textures", 0, 2, kNoLightmap, 0, 0,
         kKeywordRealtimeLightmap | kKeywordLightmapDirectionalWithNormal, {u, u, 31, 32, 33}},
        {"a realtime index past the table binds empty textures", 0, 2, kNoLightmap, 3, 0,
         kKeywordRealtimeLightmap | kKeywordLightmapDirectionalWithNormal, {u, u, 0, 0, 0}},
        {"both", 0, 1, 1, 0, kKeywordLightmapDirectionalWithNormal, kAllLightmapKeywords &
         ~kKeywordLightmapDirectionalWithNormal, {21, 22, 31, 32, u}},
        {"keywords outside the lightmap bits stay", 0, 0, kNoLightmap, kNoLightmap, 0x3u | kKeywordStaticLightmap,
         0x3u, {u, u, u, u, u}},
    };
    const uint32_t ids[] = {kLightmapSlotStatic, kLightmapSlotStaticDirection, kLightmapSlotRealtime,
                            kLightmapSlotRealtimeDirection, kLightmapSlotRealtimeNormal};
    for (const Case& c : cases) {
        // Marks the table again, or textures from the previous case would look bound by this one.
        markEntries();
        LightmapTextureSet set;
        set.lightmapMode = c.lightmapMode;
        set.directionalMode = c.directionalMode;
        set.staticPairs = pairs_;
        set.staticCount = 2;
        set.realtimeEntries = realtime_;
        set.realtimeCount = 1;
        uint32_t keywords = c.keywordsBefore;
        ReportCapture capture;
        bindLightmapsForNode(set, c.staticIndex, c.realtimeIndex, &keywords);
        EXPECT_EQ(keywords, c.keywordsAfter) << c.name;
        for (int32_t i = 0; i < 5; ++i) {
            EXPECT_EQ(bound(ids[i]), c.slots[i]) << c.name << ", slot " << i;
            // Entries bound to an empty texture must still say 2D; untouched ones have no promised
            // dimension.
            if (c.slots[i] != kUntouched) {
                EXPECT_EQ(slot(ids[i]).dimensionKind, kTextureDimension2D) << c.name;
            }
        }
        // An index past its table is handled quietly, without a report.
        EXPECT_EQ(capture.count(), 0u) << c.name;
    }
}

TEST_F(LightmapBindingTest, ABuiltinBindingOfAnotherDimensionIsReportedAndStillBound) {
    struct Case {
        int32_t expected;
        TextureId texture;
        int32_t dimension;
        bool reports;
    };
    // Only a real texture of the wrong dimension is reported. An expectation of "any" accepts a 3D
    // texture, and texture 0 with dimension 0 passes where 2D is expected.
    const Case cases[] = {
        {kTextureDimension2D, 5, kTextureDimensionCube, true},
        {kTextureDimension2D, 5, kTextureDimension2D, false},
        {kTextureDimensionAny, 5, kTextureDimension3D, false},
        {kTextureDimension2D, 0, 0, false},
    };
    const int32_t entry = lightmapSlotTableEntry(kLightmapSlotRealtimeDirection);
    for (const Case& c : cases) {
        // Forgets which one-time reports were already made, so an earlier one can't silence the
        // report expected here.
        clearReportOnce();
        ReportCapture capture;
        bindBuiltinTexture(entry, c.texture, c.dimension, c.expected);
        const BuiltinTextureSlot& held = device_->builtinValues().textures[entry];
        // The mismatched texture is bound as given, with its own dimension rather than the
        // expected one; the report doesn't stop the binding.
        EXPECT_EQ(held.textureId, c.texture);
        EXPECT_EQ(held.dimensionKind, c.dimension);
        EXPECT_EQ(held.auxiliary, 0);
        EXPECT_EQ(capture.count() != 0, c.reports) << c.dimension << " for " << c.expected;
        if (c.reports) {
            EXPECT_TRUE(capture.contains("cube") && capture.contains("2D"));
            EXPECT_TRUE(capture.contains(builtinTextureName(entry))) << "names the property";
        }
    }
    // No device: nothing to bind, nothing breaks.
    device_.reset();
    bindBuiltinTexture(entry, 5, kTextureDimension2D, kTextureDimension2D);
    uint32_t keywords = 0;
    LightmapTextureSet set;
    bindLightmapsForNode(set, 0, 0, &keywords);
    // The keywords follow from the indices alone: both are valid numbers, so both bits are set,
    // although the set has no tables and there is no device. No directional bit appears with the
    // set's default modes.
    EXPECT_EQ(keywords, kKeywordStaticLightmap | kKeywordRealtimeLightmap);
}

}  // namespace
}  // namespace engine::test
