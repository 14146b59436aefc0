/*
 * Checks the small helpers that prepare layer, light and per-draw data for a render pass, each on
 * hand-made input whose expected result can be worked out on paper. The layer tests chain two
 * steps: a map gives layers stencil channels, then a light's excluded layers are turned into bits
 * through that map. The property test depends on its order, since one table goes from pending
 * entries to committed ones and back to empty. The other tests build their inputs afresh and share
 * nothing.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "drawing/nodes/RenderNode.h"
#include "math/ColorSpace.h"
#include "render/paths/RenderPassHelpers.h"

namespace engine::test {
namespace {

TEST(LayerChannelMap, LowestFourSetBitsGetChannelsThreeDownToZero) {
    LayerChannelMap map;
    // Six bits are set but there are only four channels. Layers 1, 4, 5 and 9 take 3, 2, 1 and 0,
    // while 20 and 31 still count in setBitCount and keep -1.
    map.build((1u << 1) | (1u << 4) | (1u << 5) | (1u << 9) | (1u << 20) | (1u << 31));
    EXPECT_EQ(map.setBitCount, 6);
    EXPECT_EQ(map.channels[1], 3);
    EXPECT_EQ(map.channels[4], 2);
    EXPECT_EQ(map.channels[5], 1);
    EXPECT_EQ(map.channels[9], 0);
    EXPECT_EQ(map.channels[20], -1);
    EXPECT_EQ(map.channels[31], -1);
    EXPECT_EQ(map.channels[0], -1);

    // A rebuild forgets the previous channels.
    map.build(1u << 7);
    EXPECT_EQ(map.setBitCount, 1);
    EXPECT_EQ(map.channels[7], 3);
    EXPECT_EQ(map.channels[1], -1);
}

TEST(LightLayers, ExcludedLayersAndTheirStencilBits) {
    const uint32_t none[] = {0u, 0u};
    EXPECT_EQ(layersExcludedByAnyLight(none, 2), 0u);
    EXPECT_EQ(layersExcludedByAnyLight(nullptr, 0), 0u);
    // Each nonzero mask adds its clear bits: 0xFFFFFFFE leaves out layer 0 and 0xFFFFFFF7 layer 3,
    // giving 0x1 | 0x8 = 0x9. The zero mask adds nothing, although its complement would be every
    // layer.
    const uint32_t masks[] = {0xFFFFFFFEu, 0u, 0xFFFFFFF7u};
    EXPECT_EQ(layersExcludedByAnyLight(masks, 3), 0x9u);

    LayerChannelMap map;
    map.build(0x9u | (1u << 12));  // layers 0, 3 and 12: channels 3, 2, 1
    EXPECT_EQ(excludedLayersToStencilBits(0xFFFFFFFFu, map), 0u);
    EXPECT_EQ(excludedLayersToStencilBits(0xFFFFFFFEu, map), 1u << 3);
    // Layers 3, 12 and 5 are excluded. The first two become bits 2 and 1, their channels; layer 5
    // has no channel in the map and drops out.
    EXPECT_EQ(excludedLayersToStencilBits(~((1u << 3) | (1u << 12) | (1u << 5)), map), (1u << 2) | (1u << 1));
}

TEST(NodeDrawArgs, FlagsCarrySubShaderMirrorAndFadeSign) {
    struct Case {
        uint16_t subShader;
        uint32_t transformFlags;
        float fade;
        uint32_t flags;
        int32_t sign;
    };
    // The sub-shader keeps its low 15 bits, so 0xFFFF becomes 0x7FFF. Transform flag 4 mirrors, 3
    // does not. A nonzero fade sets bit 16 and a negative one also bit 17, hence 3u << 16 for
    // -0.25; negative zero counts as no fade.
    const Case cases[] = {
        {3, 0, 0.0f, 3, 0},
        {0xFFFF, 0, 0.0f, 0x7FFF, 0},
        {1, 4, 0.0f, 1 | kDrawArgsMirrored, 0},
        {1, 3, 0.5f, 1 | (1u << 16), 1},
        {2, 4, -0.25f, 2 | kDrawArgsMirrored | (3u << 16), -1},
        {0, 0, -0.0f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fade);
        RenderNode node;
        node.renderData.transformTypeFlags = c.transformFlags;
        node.renderData.lightmapIndexWord = 0x00020001u;
        node.lodFade = c.fade;
        RenderQueueEntry entry;
        entry.subShader = c.subShader;
        NodeDrawArgs args;
        args.init(node, entry);
        EXPECT_EQ(args.flags, c.flags);
        EXPECT_EQ(args.fadeSign(), c.sign);
        EXPECT_EQ(args.lightmapIndexWord, 0x00020001u);
        EXPECT_EQ(args.material, nullptr);  // no material entries
    }
}

TEST(SixWordKeys, AnyWordDiffers) {
    const uintptr_t a[6] = {1, 2, 3, 4, 5, 6};
    for (int32_t i = 0; i < 6; ++i) {
        uintptr_t b[6] = {1, 2, 3, 4, 5, 6};
        // The result is true for a difference, not for equality.
        EXPECT_FALSE(compareSixWords(a, b));
        b[i] ^= 0x80000000u;
        EXPECT_TRUE(compareSixWords(a, b)) << i;
    }
}

Vector4 pendingValue(const DrawPropertyTable& table, int32_t index) {
    Vector4 value;
    // The offset word also carries flags such as the colour mark, so they are masked off before it
    // is used as an offset.
    std::memcpy(&value, table.valueData.data() + (table.pending[index].offsetWord & kOffsetWordOffsetMask),
                sizeof(value));
    return value;
}

TEST(PassVectorProperty, AppendsOnceThenWritesInPlaceConvertingColours) {
    DrawPropertyTable table(kMemScratch);
    const Vector4 color(0.5f, 0.25f, 1.0f, 0.5f);
    setPassVectorProperty(table, 17, color, kPassVectorColor);
    ASSERT_EQ(table.pending.size(), 1);
    EXPECT_EQ(table.pending[0].kind, kPropertyVector);
    EXPECT_NE(table.pending[0].offsetWord & kOffsetWordColor, 0u);
    const Vector4 stored = pendingValue(table, 0);
    EXPECT_FLOAT_EQ(stored.x, gammaToLinear(0.5f));
    EXPECT_FLOAT_EQ(stored.y, gammaToLinear(0.25f));
    EXPECT_FLOAT_EQ(stored.w, 0.5f);  // alpha is never converted

    // Merged into the table, the id is found and written in place; the entry
    // keeps its colour mark, so a plain write still converts.
    table.commitPendingEntries(table.pending);
    ASSERT_EQ(table.kindEnd(kPropertyVector) - table.kindBegin(kPropertyVector), 1);
    setPassVectorProperty(table, 17, Vector4(0.5f, 0.5f, 0.5f, 0.5f), 0);
    EXPECT_TRUE(table.pending.empty());
    const int32_t position = table.findEntry(kPropertyVector, 17);
    Vector4 inPlace;
    std::memcpy(&inPlace, table.valueAt(position), sizeof(inPlace));
    EXPECT_FLOAT_EQ(inPlace.x, gammaToLinear(0.5f));

    // Plain vectors are stored unchanged; bit 1 appends without the lookup.
    setPassVectorProperty(table, 18, Vector4(0.5f, 0.5f, 0.5f, 0.5f), 0);
    // Id 17 is already committed, yet this adds a second entry for it. The colour mark belongs to
    // the entry, not the id, so the new one is unmarked.
    setPassVectorProperty(table, 17, Vector4(2.0f, 0.0f, 0.0f, 0.0f), kPassVectorAppend);
    ASSERT_EQ(table.pending.size(), 2);
    EXPECT_FLOAT_EQ(pendingValue(table, 0).x, 0.5f);
    EXPECT_EQ(table.pending[1].nameId, 17);
    EXPECT_EQ(table.pending[1].offsetWord & kOffsetWordColor, 0u);

    table.clearKeepingStorage();
    EXPECT_TRUE(table.empty());
}

TEST(EntryRange, AssignCopiesTheRange) {
    RenderQueueEntry source[4];
    for (uint32_t i = 0; i < 4; ++i) source[i].nodeIndex = i * 10;
    DynamicArray<RenderQueueEntry> array(kMemScratch);
    array.resize(9);
    // The end is exclusive: elements 1 and 2 replace all nine old ones.
    assignEntryRange(array, source + 1, source + 3);
    ASSERT_EQ(array.size(), 2);
    EXPECT_EQ(array[0].nodeIndex, 10u);
    EXPECT_EQ(array[1].nodeIndex, 20u);
    assignEntryRange(array, source, source);
    EXPECT_TRUE(array.empty());
}

}  // namespace
}  // namespace engine::test
