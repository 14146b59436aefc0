/*
 * Decodes small hand-built compressed blocks and compares the pixels with listed values. The DXT,
 * BC4, BC5 and BC7 tests go through decodeOne, which calls the public image decoder for a single
 * 4x4 block; the BC6H tests mostly call the block decoder itself, to see the half floats before
 * any conversion to bytes. Blocks come from the packers here or from the BlockWriter and buildBc7
 * fixtures. Other tests check the partition, anchor and mode tables directly, since a wrong width
 * or anchor there shifts the fields that follow. The last ones cover partial images and refused
 * formats.
 */
#include "gfx/textures/images/BlockDecoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/textures/images/BlockFixtures.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/internal/BlockDecoders.h"
#include "math/HalfFloat.h"

namespace engine {
namespace {

using test::Block;
using test::BlockWriter;
using test::Bc7Fields;

// The defaulted comparison and the stream operator below let EXPECT_EQ compare whole pixels and
// print them on failure.
struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgba& c) {
    // Without the int casts the stream would print the bytes as characters.
    return out << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

// Red sits in the lowest byte and alpha in the highest, so 0xFF0000FF unpacks to (255, 0, 0, 255).
Rgba unpack(uint32_t pixel) {
    return {uint8_t(pixel), uint8_t(pixel >> 8), uint8_t(pixel >> 16), uint8_t(pixel >> 24)};
}

// One block decoded into a 4x4 image of format 4.
std::array<Rgba, 16> decodeOne(int32_t format, const uint8_t* block) {
    uint32_t pixels[16];
    // A pixel the decoder never writes stays at 238 in all four channels and so fails the
    // comparisons, including those that expect zero.
    std::memset(pixels, 0xEE, sizeof(pixels));
    // EXPECT rather than ASSERT, because a fatal assertion returns no value and cannot be used in
    // a function that must return one.
    EXPECT_TRUE(decodeBlockCompressedImage(format, kTexFormatRGBA32, 4, 4, block, 4, 4, pixels));
    std::array<Rgba, 16> out;
    for (int i = 0; i < 16; ++i) out[i] = unpack(pixels[i]);
    return out;
}

// A colour block: two 5:6:5 words, then the 2-bit indices of pixels 0-15.
std::array<uint8_t, 8> colorBlock(uint16_t c0, uint16_t c1, uint32_t indices) {
    // Both words and the indices are stored lowest byte first: 0xF800 becomes 0x00, 0xF8. Pixel 0
    // takes the lowest two index bits.
    return {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8),
            uint8_t(indices), uint8_t(indices >> 8), uint8_t(indices >> 16), uint8_t(indices >> 24)};
}

// Pixel i takes index i % 4.
constexpr uint32_t kIndexRamp = 0xE4E4E4E4u;

TEST(Dxt1Decoding, FourAndThreeColourPalettes) {
    // Red 31 / green 0 / blue 0 against blue 31: (255,0,0) and (0,0,255).
    const auto four = colorBlock(0xF800, 0x001F, kIndexRamp);
    // 0xF800 is greater than 0x001F as a plain 16-bit number, and that order alone selects the
    // four-colour palette. The ramp byte 0xE4 is binary 11 10 01 00, so pixels 0 to 3 show palette
    // entries 0 to 3 in order.
    const auto pixels = decodeOne(kTexFormatDXT1, four.data());
    EXPECT_EQ(pixels[0], (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixels[1], (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixels[2], (Rgba{170, 0, 85, 255}));  // (2 c0 + c1) / 3
    EXPECT_EQ(pixels[3], (Rgba{85, 0, 170, 255}));
    // 0x0841 expands to (8, 8, 8): the low bits repeat the top ones.
    const auto expanded = colorBlock(0x0841, 0x0000, 0);
    // Red and blue hold 1 in five bits: 1 << 3 | 1 >> 2 = 8. Green holds 2 in six bits: 2 << 2 | 2
    // >> 4 = 8.
    EXPECT_EQ(decodeOne(kTexFormatDXT1, expanded.data())[5], (Rgba{8, 8, 8, 255}));

    // colour 0 <= colour 1: entry 2 is the mean, entry 3 transparent black.
    const auto three = colorBlock(0x001F, 0xF800, kIndexRamp);
    const auto mean = decodeOne(kTexFormatDXT1, three.data());
    // The mean truncates: (255 + 0) / 2 = 127.
    EXPECT_EQ(mean[2], (Rgba{127, 0, 127, 255}));
    EXPECT_EQ(mean[3], (Rgba{0, 0, 0, 0}));
    // Equal colours fall on the three-colour side, because only a strictly greater colour 0 gives
    // four colours. Their mean is the colour itself, and entry 3 stays transparent.
    const auto equal = colorBlock(0x7BEF, 0x7BEF, kIndexRamp);
    const auto same = decodeOne(kTexFormatDXT1, equal.data());
    EXPECT_EQ(same[2], same[0]);
    EXPECT_EQ(same[3], (Rgba{0, 0, 0, 0}));
}

TEST(Dxt3Decoding, AlphaNibblesTimesSeventeenOverTheColourBlock) {
    uint8_t block[16];
    // Copied as a whole, the number puts its lowest nibble first in memory on a little-endian
    // machine, which is where pixel 0 has its alpha. Nibble 15 becomes 15 * 17 = 255, so the full
    // byte range is reached.
    const uint64_t alphas = 0xFEDCBA9876543210ull;  // pixel i has alpha nibble i
    std::memcpy(block, &alphas, 8);
    const auto colors = colorBlock(0x001F, 0xF800, kIndexRamp);  // three-colour palette kept
    std::memcpy(block + 8, colors.data(), 8);
    const auto pixels = decodeOne(kTexFormatDXT3, block);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(pixels[i].a, 17 * i) << i;
    // The alpha comes from the nibble, 3 * 17 = 51, and replaces the transparent alpha that entry
    // 3 has in DXT1.
    EXPECT_EQ(pixels[3], (Rgba{0, 0, 0, 51}));  // index 3 of the three-colour palette keeps its colour 0
    EXPECT_EQ(pixels[1], (Rgba{255, 0, 0, 17}));
}

TEST(EightValueBlocks, PalettesForBothOrders) {
    uint8_t values[8];
    // A first value above the second gives six steps between them, in sevenths and rounded to
    // nearest: (6 * 255 + 0) / 7 = 218.6 gives 219, and 255 / 7 = 36.4 gives 36.
    blocks::eightValuePalette(255, 0, values);
    EXPECT_EQ(values[2], 219);
    EXPECT_EQ(values[7], 36);
    const uint8_t descending[8] = {255, 0, 219, 182, 146, 109, 73, 36};
    EXPECT_EQ(std::memcmp(values, descending, 8), 0);
    // With the first value not above the second there are four steps in fifths, 255 / 5 = 51
    // apart, and the last two entries are the constants 0 and 255.
    blocks::eightValuePalette(0, 255, values);
    const uint8_t ascending[8] = {0, 255, 51, 102, 153, 204, 0, 255};
    EXPECT_EQ(std::memcmp(values, ascending, 8), 0);
}

// An eight-value block with A, B and pixel i taking index i % 8.
std::array<uint8_t, 8> eightValueBlock(uint8_t a, uint8_t b) {
    std::array<uint8_t, 8> block{a, b};
    uint64_t indices = 0;
    // Three bits per pixel, pixel 0 lowest, make 48 bits, which fill the six bytes after the two
    // end values. Pixel 2 has its index at bits 6-8.
    for (int i = 0; i < 16; ++i) indices |= uint64_t(i % 8) << (3 * i);
    for (int i = 0; i < 6; ++i) block[2 + i] = uint8_t(indices >> (8 * i));
    return block;
}

TEST(Dxt5Decoding, InterpolatedAlphaOverTheThreeColourRule) {
    uint8_t block[16];
    const auto alpha = eightValueBlock(255, 0);
    std::memcpy(block, alpha.data(), 8);
    // The colour order that means three colours in DXT1 means the same here, so colour index 3 is
    // black and its alpha is taken from the alpha block.
    const auto colors = colorBlock(0x001F, 0xF800, kIndexRamp);  // colour 0 < colour 1
    std::memcpy(block + 8, colors.data(), 8);
    const auto pixels = decodeOne(kTexFormatDXT5, block);
    EXPECT_EQ(pixels[0], (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(pixels[2], (Rgba{127, 0, 127, 219}));
    EXPECT_EQ(pixels[3], (Rgba{0, 0, 0, 182}));  // black under its own alpha
    // Pixel 7 combines two index streams: colour index 7 % 4 = 3 is black, alpha index 7 is the
    // last palette entry, 36.
    EXPECT_EQ(pixels[7], (Rgba{0, 0, 0, 36}));
}

TEST(Bc45Decoding, ChannelsTheyDoNotCarryAreZero) {
    const auto red = eightValueBlock(0, 255);
    const auto bc4 = decodeOne(kTexFormatBC4, red.data());
    // Alpha is zero as well, not opaque: BC4 fills in red alone. Index 2 of the ascending palette
    // (0, 255) is 51.
    EXPECT_EQ(bc4[2], (Rgba{51, 0, 0, 0}));
    EXPECT_EQ(bc4[7], (Rgba{255, 0, 0, 0}));
    // Index 6 is the constant 0 and index 7 the constant 255 in the ascending order, so these two
    // pixels do not depend on the interpolation.
    EXPECT_EQ(bc4[6], (Rgba{0, 0, 0, 0}));

    uint8_t block[16];
    std::memcpy(block, red.data(), 8);
    const auto green = eightValueBlock(255, 0);
    std::memcpy(block + 8, green.data(), 8);
    const auto bc5 = decodeOne(kTexFormatBC5, block);
    EXPECT_EQ(bc5[2], (Rgba{51, 219, 0, 0}));
    // Pixel 9 wraps to index 9 % 8 = 1, the second end value of each half: 255 for red, 0 for
    // green.
    EXPECT_EQ(bc5[9], (Rgba{255, 0, 0, 0}));
    for (const Rgba& p : bc5) EXPECT_EQ(p.b | p.a, 0);
}

// Expected pixels of one hand-built BC7 block, worked out from the format's definition.
struct Bc7Case {
    const char* name;
    Bc7Fields fields;
    // Pixel numbers with their colours. Pixels left out are not checked, and a listed pixel that
    // was given no index shows the first endpoint of its subset.
    std::vector<std::pair<int, Rgba>> expected;
};

// Endpoints are listed subset by subset, two for each, as the raw field values before p-bits and
// expansion. An endpoint with three values leaves alpha at 0, for the modes that store none.
Bc7Fields fields(int mode, uint32_t partition, std::initializer_list<std::array<uint32_t, 4>> endpoints,
                 std::initializer_list<uint32_t> pBits, std::initializer_list<std::pair<int, uint8_t>> primary,
                 std::initializer_list<std::pair<int, uint8_t>> secondary = {}, uint32_t rotation = 0,
                 uint32_t indexSelection = 0) {
    Bc7Fields f;
    f.mode = mode;
    f.partition = partition;
    f.rotation = rotation;
    f.indexSelection = indexSelection;
    int e = 0;
    // The copy length is the row size of f.endpoints, so a row there must not be larger than the
    // four values of one endpoint.
    for (const auto& endpoint : endpoints) std::memcpy(f.endpoints[e++], endpoint.data(), sizeof(f.endpoints[0]));
    int p = 0;
    for (uint32_t bit : pBits) f.pBits[p++] = bit;
    for (auto [pixel, index] : primary) f.primary[pixel] = index;
    for (auto [pixel, index] : secondary) f.secondary[pixel] = index;
    return f;
}

TEST(Bc7Decoding, HandBuiltBlocksOfEveryMode) {
    // Worked example, mode 6, pixel 1: the p-bit is appended below the seven stored bits, so red
    // 10 with p-bit 1 becomes 21 and red 100 with p-bit 0 becomes 200. Index 1 has weight 4 of 64,
    // and (60 * 21 + 4 * 200 + 32) / 64 = 32.
    const Bc7Case cases[] = {
        {"mode 0: three subsets, a p-bit per endpoint",
         fields(0, 5, {{0, 0, 0}, {15, 15, 15}, {15, 0, 0}, {0, 0, 15}, {8, 4, 2}, {1, 2, 3}}, {0, 1, 1, 0, 1, 0},
                {{0, 3}, {1, 7}, {2, 5}, {3, 1}, {10, 4}, {15, 2}}),
         {{0, {108, 108, 108, 255}}, {1, {255, 255, 255, 255}}, {2, {72, 2, 180, 255}}, {3, {219, 7, 42, 255}},
          {4, {0, 0, 0, 255}}, {6, {255, 8, 8, 255}}, {10, {68, 50, 46, 255}}, {14, {140, 74, 41, 255}},
          {15, {105, 62, 43, 255}}}},
        {"mode 1: two subsets, a shared p-bit per subset",
         fields(1, 13, {{63, 0, 10}, {0, 63, 20}, {32, 32, 32}, {1, 2, 3}}, {1, 0},
                {{0, 2}, {7, 7}, {8, 5}, {15, 3}}),
         {{0, {184, 73, 53, 255}}, {7, {2, 255, 82, 255}}, {8, {39, 42, 45, 255}}, {15, {76, 78, 80, 255}},
          {9, {129, 129, 129, 255}}}},
        {"mode 2: three subsets, no p-bits",
         fields(2, 0, {{31, 0, 0}, {0, 31, 0}, {0, 0, 31}, {31, 31, 31}, {16, 8, 4}, {0, 0, 0}}, {},
                {{0, 1}, {2, 2}, {3, 1}, {9, 3}, {15, 1}}),
         {{0, {171, 84, 0, 255}}, {2, {171, 171, 255, 255}}, {3, {84, 84, 255, 255}}, {9, {0, 0, 0, 255}},
          {15, {89, 44, 22, 255}}, {12, {132, 66, 33, 255}}}},
        {"mode 3: two subsets, seven-bit colours",
         fields(3, 1, {{127, 0, 64}, {0, 127, 1}, {10, 20, 30}, {100, 110, 120}}, {1, 0, 1, 0},
                {{0, 1}, {1, 2}, {3, 3}, {15, 1}}),
         {{0, {171, 84, 87, 255}}, {1, {84, 171, 44, 255}}, {3, {200, 220, 240, 255}}, {15, {80, 100, 120, 255}},
          {7, {21, 41, 61, 255}}}},
        {"mode 4: separate alpha indices",
         fields(4, 0, {{31, 0, 10, 63}, {0, 31, 20, 0}}, {}, {{0, 1}, {5, 2}}, {{0, 3}, {5, 7}}),
         {{0, {171, 84, 109, 147}}, {5, {84, 171, 138, 0}}, {1, {255, 0, 82, 255}}}},
        {"mode 4: index selection swaps the roles, rotation 1 swaps alpha and red",
         fields(4, 0, {{31, 0, 10, 63}, {0, 31, 20, 0}}, {}, {{0, 1}, {5, 2}}, {{0, 3}, {5, 7}}, 1, 1),
         {{0, {171, 108, 117, 147}}, {5, {84, 255, 165, 0}}, {1, {255, 0, 82, 255}}}},
        {"mode 5: eight-bit alpha, rotation 3 swaps alpha and blue",
         fields(5, 0, {{127, 64, 0, 200}, {0, 64, 127, 10}}, {}, {{0, 1}, {1, 3}}, {{0, 0}, {1, 2}}, 3),
         {{0, {171, 129, 200, 84}}, {1, {0, 129, 72, 255}}}},
        {"mode 6: one subset, four-bit indices",
         fields(6, 0, {{10, 0, 127, 127}, {100, 127, 0, 127}}, {1, 0},
                {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10},
                 {11, 11}, {12, 12}, {13, 13}, {14, 14}, {15, 15}}),
         {{0, {21, 1, 255, 255}}, {1, {32, 17, 239, 255}}, {7, {105, 120, 135, 255}}, {15, {200, 254, 0, 254}}}},
        {"mode 7: two subsets with alpha",
         fields(7, 0, {{31, 0, 0, 31}, {0, 31, 0, 0}, {16, 16, 16, 16}, {0, 0, 0, 31}}, {1, 0, 1, 0},
                {{0, 1}, {2, 2}, {15, 1}}),
         {{0, {171, 85, 3, 171}}, {1, {255, 4, 4, 255}}, {2, {44, 44, 44, 213}}, {15, {90, 90, 90, 172}}}},
    };
    for (const Bc7Case& c : cases) {
        // The two mode 4 cases share their fields and differ in the selector and rotation. For
        // pixel 0 red runs from 255 to 0: the two-bit index 1 has weight 21 and gives 171, the
        // three-bit index 3 has weight 27 and gives 147. With the roles swapped red takes 147 and
        // alpha 171, and the rotation then exchanges them, so red and alpha end up as in the plain
        // case while green changes from 84 to 108.
        const Block block = test::buildBc7(c.fields);
        const auto pixels = decodeOne(kTexFormatBC7, block.data());
        for (auto [pixel, rgba] : c.expected) EXPECT_EQ(pixels[pixel], rgba) << c.name << ", pixel " << pixel;
    }
}

TEST(Bc7Decoding, FillColoursOfMalformedBlocks) {
    const Block zeros{};
    // The mode is the number of zero bits before the first set one, so a first byte of 0 names no
    // mode. The result is transparent black, unlike BC6H, whose reserved modes give opaque black.
    for (const Rgba& p : decodeOne(kTexFormatBC7, zeros.data())) EXPECT_EQ(p, (Rgba{0, 0, 0, 0}));
    Block noMode{};
    // The rest of the block is all ones, so that a zero pixel can only come from the missing mode
    // bit and not from empty fields.
    noMode.fill(0xFF);
    noMode[0] = 0;  // no mode bit among the first eight
    for (const Rgba& p : decodeOne(kTexFormatBC7, noMode.data())) EXPECT_EQ(p, (Rgba{0, 0, 0, 0}));
    // Every mode's fields end exactly at bit 128.
    for (int mode = 0; mode < 8; ++mode) {
        const blocks::Bc7Mode& m = blocks::kBc7Modes[mode];
        const int endpoints = 2 * m.subsets;
        // A mode has one p-bit per endpoint, one per subset, or none.
        const int pBits = m.endpointPBits ? endpoints : m.sharedPBits ? m.subsets : 0;
        // Each subset's anchor pixel stores one index bit less, hence the subtraction of the
        // subset count; a secondary index set has a single anchor. Mode 6 adds up as 7 mode bits +
        // 56 endpoint bits + 2 p-bits + 63 index bits = 128.
        const int bits = mode + 1 + m.partitionBits + m.rotationBits + m.indexSelectionBits +
                         endpoints * (3 * m.colorBits + m.alphaBits) + pBits + 16 * m.indexBits - m.subsets +
                         (m.secondaryIndexBits ? 16 * m.secondaryIndexBits - 1 : 0);
        EXPECT_EQ(bits, 128) << mode;
    }
}

TEST(BlockBitReader, AReadPastBit128OverrunsAndGivesZero) {
    Block ones;
    ones.fill(0xFF);
    blocks::BlockBitReader reader(ones.data());
    EXPECT_EQ(reader.read(7), 0x7Fu);
    // skipTo takes a position counted from the start of the block, not a distance from the current
    // one.
    reader.skipTo(60);
    // Bits 60-67 take four bits from each 64-bit half of the block.
    EXPECT_EQ(reader.read(8), 0xFFu);  // across the two words
    reader.skipTo(120);
    EXPECT_EQ(reader.read(8), 0xFFu);
    // Reading up to bit 128 exactly is still allowed; the flag is set by the first bit beyond it.
    EXPECT_FALSE(reader.overrun());
    // The block is all ones, so this 0 is the value given for an overrun and not data.
    EXPECT_EQ(reader.read(1), 0u);
    EXPECT_TRUE(reader.overrun());
}

TEST(BlockPartitions, AnchorsLieInTheirSubsets) {
    for (int p = 0; p < 64; ++p) {
        // Bit i is the subset of pixel i. Pixel 0 belongs to subset 0 in every shape, which makes
        // it the fixed anchor there; the tables hold the anchors of the other subsets.
        EXPECT_EQ(blocks::kPartitions2[p] & 1, 0) << p;
        EXPECT_TRUE((blocks::kPartitions2[p] >> blocks::kAnchor2[p]) & 1) << p;
        // Three-subset shapes use two bits per pixel, so pixel i is found at bit 2 * i.
        const uint32_t shape = blocks::kPartitions3.shapes[p];
        EXPECT_EQ(shape & 3, 0u) << p;
        EXPECT_EQ((shape >> (2 * blocks::kAnchor3Second[p])) & 3, 1u) << p;
        EXPECT_EQ((shape >> (2 * blocks::kAnchor3Third[p])) & 3, 2u) << p;
        // Two bits could also hold 3, which would name a fourth subset.
        for (int i = 0; i < 16; ++i) EXPECT_LE((shape >> (2 * i)) & 3, 2u) << p;
    }
    // Spot checks against the published shapes.
    EXPECT_EQ(blocks::kPartitions2[0], 0xCCCC);
    // 0xFF00 puts pixels 8-15, the lower two rows, in subset 1. The mode 1 cases for BC7 and BC6H
    // both use this shape.
    EXPECT_EQ(blocks::kPartitions2[13], 0xFF00);
    EXPECT_STREQ(blocks::kPartitions3Text[0], "0011001102212222");
    EXPECT_STREQ(blocks::kPartitions3Text[63], "0111201122012220");
}

TEST(Bc6hLayouts, EveryModeCoversItsFieldsOnceAndEndsWhereIndicesStart) {
    for (int m = 0; m < 14; ++m) {
        const blocks::Bc6hMode& mode = blocks::kBc6hModes[m];
        uint32_t seen[blocks::kBc6hFieldCount] = {};
        int bits = mode.modeBits;
        for (int s = 0; s < mode.segmentCount; ++s) {
            const blocks::Bc6hSegment& segment = mode.segments[s];
            ASSERT_LT(segment.field, blocks::kBc6hFieldCount) << m;
            // The bits of the field that this segment carries: first 4 and count 1 give 0x10.
            const uint32_t mask = ((1u << segment.count) - 1u) << segment.first;
            // A bit placed twice shows up here and a bit never placed in the width checks below,
            // so together they prove that each field is covered exactly once.
            EXPECT_EQ(seen[segment.field] & mask, 0u) << "mode " << m << " segment " << s;
            seen[segment.field] |= mask;
            bits += segment.count;
        }
        // The rest of the block must just fit the indices: 128 - 82 = 46 = 16 * 3 - 2 anchors, and
        // 128 - 65 = 63 = 16 * 4 - 1 anchor.
        EXPECT_EQ(bits, mode.twoRegions ? 82 : 65) << m;
        // Shifting a 32-bit value by 32 is undefined, so that width is handled apart. Width 0
        // gives an empty mask, which is what absent endpoints must have.
        const auto full = [](int width) { return width >= 32 ? ~0u : (1u << width) - 1u; };
        EXPECT_EQ(seen[blocks::kBc6hShape], mode.twoRegions ? 0x1Fu : 0u) << m;
        const int endpointCount = mode.twoRegions ? 4 : 2;
        for (int e = 0; e < 4; ++e) {
            for (int c = 0; c < 3; ++c) {
                // The first endpoint always has the full width. The others have it only in modes
                // without a transform; in the rest they are deltas, whose width may differ by
                // channel. One-region modes have no endpoints 2 and 3.
                const int width = e >= endpointCount ? 0 : e == 0 || !mode.transformed ? mode.endpointBits
                                                                                         : mode.deltaBits[c];
                // The sum relies on the field numbers running red, green, blue within an endpoint,
                // and endpoint after endpoint from kBc6hRW.
                EXPECT_EQ(seen[blocks::kBc6hRW + 3 * e + c], full(width)) << "mode " << m << " endpoint " << e;
            }
        }
    }
    // The mode field: 0 and 1 in two bits, the others in five; four reserved values.
    int reserved = 0;
    for (int field = 0; field < 32; ++field) {
        // When the low two bits are 0 or 1 the mode ends there and the upper three belong to other
        // fields. Values such as 4, 5 or 8 only repeat modes 0 and 1, so they are passed over.
        if ((field & 3) < 2 && field > 1) continue;
        reserved += blocks::kBc6hModeOfField[field] < 0;
    }
    EXPECT_EQ(reserved, 4);
}

using Halves = std::array<uint16_t, 3>;

// Leaves out the fourth half, which is checked separately as 0x3C00, the half float 1.0.
Halves rgbOf(const uint16_t (&pixels)[16][4], int i) { return {pixels[i][0], pixels[i][1], pixels[i][2]}; }

TEST(Bc6hDecoding, HandPlacedHeaders) {
    uint16_t pixels[16][4];
    {
        // Mode 11: one region, ten-bit endpoints stored as they are.
        BlockWriter w;
        w.put(3, 5).put(0, 10).put(512, 10).put(1023, 10).put(1023, 10).put(512, 10).put(0, 10);
        // Pixel 0 is the anchor and has three index bits; pixels 1 and 2 have four. The indices
        // are 0, 15 and 8.
        w.put(0, 3).put(15, 4).put(8, 4);
        blocks::decodeBc6hBlock(w.bytes().data(), pixels);
        // Ten-bit 512 widens to ((512 << 16) + 0x8000) >> 10 = 32800, and the final scaling 32800
        // * 31 / 64 = 15887 is 0x3E0F. The top value 1023 widens to 0xFFFF and ends as 0x7BFF, the
        // largest finite half.
        EXPECT_EQ(rgbOf(pixels, 0), (Halves{0x0000, 0x3E0F, 0x7BFF}));
        EXPECT_EQ(rgbOf(pixels, 1), (Halves{0x7BFF, 0x3E0F, 0x0000}));
        EXPECT_EQ(rgbOf(pixels, 2), (Halves{0x41DF, 0x3E0F, 0x3A20}));
        EXPECT_EQ(pixels[2][3], 0x3C00);
    }
    {
        // Mode 14: sixteen-bit base endpoint whose top six bits are stored highest bit first.
        BlockWriter w;
        // The low ten bits of all three bases are zero, so the bases rest entirely on the reversed
        // top bits below. Taken in the wrong order, red would not come out as 0xC400.
        w.put(15, 5).put(0xC400 & 0x3FF, 10).put(0x0400 & 0x3FF, 10).put(0x8000 & 0x3FF, 10);
        w.put(0x7, 4).put(0b100011, 6);  // red delta +7; red bits 15..10 = 1,1,0,0,0,1
        w.put(0x8, 4).put(0b100000, 6);  // green delta -8; green bit 10
        w.put(0xF, 4).put(0b000001, 6);  // blue delta -1; blue bit 15
        w.put(0, 3).put(15, 4).put(0, 4).put(0, 4).put(0, 4).put(5, 4);
        ASSERT_EQ(w.position(), 65 + 3 + 5 * 4);
        blocks::decodeBc6hBlock(w.bytes().data(), pixels);
        // Sixteen-bit endpoints are not widened, only scaled: 0xC400 * 31 / 64 = 0x5EF0. Pixel 1
        // has index 15 and shows base plus delta, 0xC407, as 0x5EF3.
        EXPECT_EQ(rgbOf(pixels, 0), (Halves{0x5EF0, 0x01F0, 0x3E00}));
        EXPECT_EQ(rgbOf(pixels, 1), (Halves{0x5EF3, 0x01EC, 0x3DFF}));
        EXPECT_EQ(rgbOf(pixels, 5), (Halves{0x5EF0, 0x01EE, 0x3E00}));
    }
    {
        // Mode 1: two regions (shape 13: the lower eight pixels, anchor 15) with five-bit deltas.
        BlockWriter w;
        const uint32_t gy = 0x11, by = 0x03, bz = 0x15, rx = 5, gx = 0x1F, bx = 0x10, ry = 0x0A, rz = 0x1E, gz = 1;
        // The deltas are scattered: the top bits of gy, by and bz come straight after the mode,
        // and bz is spread over five places. Values with bit 4 set are negative, so gx 0x1F is -1
        // and bx 0x10 is -16.
        w.put(0, 2).put(gy >> 4, 1).put(by >> 4, 1).put(bz >> 4, 1);
        w.put(100, 10).put(200, 10).put(300, 10);
        w.put(rx, 5).put(gz >> 4, 1).put(gy, 4).put(gx, 5).put(bz, 1).put(gz, 4).put(bx, 5).put(bz >> 1, 1);
        w.put(by, 4).put(ry, 5).put(bz >> 2, 1).put(rz, 5).put(bz >> 3, 1).put(13, 5);
        // Bit 82 is where the indices of a two-region mode start; a missed or doubled field bit is
        // caught here.
        ASSERT_EQ(w.position(), 82);
        // Pixels 0 and 15 are the anchors, so their indices must fit in two bits. Pixels 7 and 8
        // lie on either side of the border between the regions.
        uint8_t indices[16] = {3, 0, 0, 0, 0, 0, 0, 7, 4, 0, 0, 0, 0, 0, 0, 2};
        for (int i = 0; i < 16; ++i) w.put(indices[i], i == 0 || i == 15 ? 2 : 3);
        blocks::decodeBc6hBlock(w.bytes().data(), pixels);
        EXPECT_EQ(rgbOf(pixels, 0), (Halves{0x0C6C, 0x183A, 0x2392}));
        EXPECT_EQ(rgbOf(pixels, 7), (Halves{0x0CC6, 0x1828, 0x2273}));
        // Region 1 interpolates between y and z, and both are deltas from the one base w: red 100
        // + 10 = 110 and 100 - 2 = 98.
        EXPECT_EQ(rgbOf(pixels, 8), (Halves{0x0C8A, 0x1795, 0x23C5}));
        EXPECT_EQ(rgbOf(pixels, 15), (Halves{0x0CF8, 0x1702, 0x2446}));
    }
}

// Places field values through a mode's layout.
Block buildBc6h(int modeIndex, const uint32_t fieldValues[blocks::kBc6hFieldCount], const uint8_t indices[16]) {
    const blocks::Bc6hMode& mode = blocks::kBc6hModes[modeIndex];
    // Searches the table backwards from mode index to stored mode field. modeIndex must occur in
    // the table, since nothing else ends the loop.
    int modeField = 0;
    while (blocks::kBc6hModeOfField[modeField] != modeIndex) ++modeField;
    BlockWriter w;
    w.put(static_cast<uint32_t>(modeField), mode.modeBits);
    for (int s = 0; s < mode.segmentCount; ++s) {
        const blocks::Bc6hSegment& segment = mode.segments[s];
        uint32_t value = (fieldValues[segment.field] >> segment.first) & ((1u << segment.count) - 1u);
        if (segment.reversed) {  // highest bit first
            uint32_t reversed = 0;
            // For six bits, 0b110001 becomes 0b100011, the same red bits that the mode 14 block
            // above writes by hand.
            for (int i = 0; i < segment.count; ++i) reversed |= ((value >> i) & 1u) << (segment.count - 1 - i);
            value = reversed;
        }
        w.put(value, segment.count);
    }
    // One bit per anchor pixel: pixel 0 always, and for two regions the anchor of the shape. Shape
    // 3 has its second anchor at pixel 15 and gives 0x8001.
    const uint32_t anchors = mode.twoRegions ? 1u | (1u << blocks::kAnchor2[fieldValues[blocks::kBc6hShape]]) : 1u;
    // An anchor index is one bit shorter, so the caller must pass a value that fits: at most 3 for
    // two regions, at most 7 for one.
    for (int i = 0; i < 16; ++i) w.put(indices[i], (mode.twoRegions ? 3 : 4) - int((anchors >> i) & 1));
    return w.bytes();
}

TEST(Bc6hDecoding, EveryModeThroughItsLayout) {
    // Base (3, 5, 7); transformed modes store deltas x (2, -2, 1), y (1, -1, 2) and
    // z (-4, 3, -1), whose red wraps round the endpoint width.
    struct Case {
        int mode;
        std::vector<Halves> expected;  // w, x and (two regions) y, z
    };
    // First entry: base red 3 in ten bits widens to 224, and 224 * 31 / 64 = 108 = 0x006C. Red of
    // z is 3 - 4 = -1, which wraps to all ones and gives 0x7BFF. Mode index 9 stores plain
    // endpoints with red 0 there, hence its 0x0000.
    const Case cases[] = {
        {0, {{0x006C, 0x00AA, 0x00E8}, {0x00AA, 0x006C, 0x0107}, {0x008B, 0x008B, 0x0126}, {0x7BFF, 0x0107, 0x00C9}}},
        {1, {{0x0364, 0x0554, 0x0744}, {0x0554, 0x0364, 0x083C}, {0x045C, 0x045C, 0x0934}, {0x7BFF, 0x083C, 0x064C}}},
        {2, {{0x0036, 0x0055, 0x0074}, {0x0055, 0x0036, 0x0083}, {0x0045, 0x0045, 0x0093}, {0x7BFF, 0x0083, 0x0064}}},
        {3, {{0x0036, 0x0055, 0x0074}, {0x0055, 0x0036, 0x0083}, {0x0045, 0x0045, 0x0093}, {0x7BFF, 0x0083, 0x0064}}},
        {4, {{0x0036, 0x0055, 0x0074}, {0x0055, 0x0036, 0x0083}, {0x0045, 0x0045, 0x0093}, {0x7BFF, 0x0083, 0x0064}}},
        {5, {{0x00D9, 0x0155, 0x01D1}, {0x0155, 0x00D9, 0x020F}, {0x0117, 0x0117, 0x024D}, {0x7BFF, 0x020F, 0x0193}}},
        {6, {{0x01B2, 0x02AA, 0x03A2}, {0x02AA, 0x01B2, 0x041E}, {0x022E, 0x022E, 0x049A}, {0x7BFF, 0x041E, 0x0326}}},
        {7, {{0x01B2, 0x02AA, 0x03A2}, {0x02AA, 0x01B2, 0x041E}, {0x022E, 0x022E, 0x049A}, {0x7BFF, 0x041E, 0x0326}}},
        {8, {{0x01B2, 0x02AA, 0x03A2}, {0x02AA, 0x01B2, 0x041E}, {0x022E, 0x022E, 0x049A}, {0x7BFF, 0x041E, 0x0326}}},
        {9, {{0x06C8, 0x0AA8, 0x0E88}, {0x0AA8, 0x06C8, 0x1078}, {0x08B8, 0x08B8, 0x1268}, {0x0000, 0x1078, 0x0C98}}},
        {10, {{0x006C, 0x00AA, 0x00E8}, {0x3C9B, 0x006C, 0x7927}}},
        {11, {{0x0036, 0x0055, 0x0074}, {0x0055, 0x0036, 0x0083}}},
        {12, {{0x001B, 0x002A, 0x003A}, {0x002A, 0x001B, 0x0041}}},
        {13, {{0x0001, 0x0002, 0x0003}, {0x0002, 0x0001, 0x0003}}},
    };
    for (const Case& c : cases) {
        const blocks::Bc6hMode& mode = blocks::kBc6hModes[c.mode];
        uint32_t values[blocks::kBc6hFieldCount] = {};
        const int32_t base[3] = {3, 5, 7};
        const int32_t deltas[3][3] = {{2, -2, 1}, {1, -1, 2}, {-4, 3, -1}};
        // The sums of base and deltas, for modes that store endpoints directly, so both kinds
        // share most expected values. Red of the last one is 0 because a stored endpoint has
        // nothing to wrap.
        const uint32_t absolute[3][3] = {{5, 3, 8}, {4, 4, 9}, {0, 8, 6}};
        for (int ch = 0; ch < 3; ++ch) {
            values[blocks::kBc6hRW + ch] = static_cast<uint32_t>(base[ch]);
            for (int e = 0; e < 3; ++e) {
                const uint32_t width = mode.transformed ? mode.deltaBits[ch] : mode.endpointBits;
                const uint32_t stored = mode.transformed ? static_cast<uint32_t>(deltas[e][ch]) : absolute[e][ch];
                // Cuts a negative delta to its two's complement in the field width: -4 in five
                // bits is 0x1C.
                values[blocks::kBc6hRX + 3 * e + ch] = stored & ((1u << width) - 1u);
            }
        }
        // This is mode index 10 alone. Its large values reach the upper endpoint bits, which the
        // small ones leave at zero.
        if (!mode.twoRegions && !mode.transformed) {
            values[blocks::kBc6hRX] = 500;
            values[blocks::kBc6hBX] = 1000;
        }
        uint8_t indices[16] = {};
        if (mode.twoRegions) {
            values[blocks::kBc6hShape] = 3;  // region 1: pixels 3, 6, 7, 10, 11, 13, 14, 15; anchor 15
            // The highest index has full weight, so the pixel shows the second endpoint unmixed,
            // as index 0 shows the first. Pixel 15 cannot serve for z: as an anchor it holds two
            // bits and never reaches 7, so it shows y with index 0.
            indices[1] = 7;  // x
            indices[3] = 7;  // z
        } else {
            indices[15] = 15;  // x
        }
        const Block block = buildBc6h(c.mode, values, indices);
        uint16_t pixels[16][4];
        blocks::decodeBc6hBlock(block.data(), pixels);
        EXPECT_EQ(rgbOf(pixels, 0), c.expected[0]) << "mode index " << c.mode << " w";
        EXPECT_EQ(rgbOf(pixels, mode.twoRegions ? 1 : 15), c.expected[1]) << "mode index " << c.mode << " x";
        if (mode.twoRegions) {
            EXPECT_EQ(rgbOf(pixels, 15), c.expected[2]) << "mode index " << c.mode << " y";
            EXPECT_EQ(rgbOf(pixels, 3), c.expected[3]) << "mode index " << c.mode << " z";
        }
        EXPECT_EQ(pixels[7][3], 0x3C00);
    }
}

TEST(Bc6hDecoding, ReservedModesAndBitsNamingNoFieldGiveOpaqueBlack) {
    uint16_t pixels[16][4];
    for (uint32_t field : {19u, 23u, 27u, 31u}) {
        Block block;
        // The payload is not zero, so the black pixels must come from the rejected mode.
        block.fill(0x5A);
        // Replaces only the low five bits, the mode field, and keeps the three payload bits above
        // them.
        block[0] = static_cast<uint8_t>((block[0] & ~0x1F) | field);
        blocks::decodeBc6hBlock(block.data(), pixels);
        for (const auto& p : pixels) EXPECT_EQ((Halves{p[0], p[1], p[2]}), (Halves{0, 0, 0})) << field;
        EXPECT_EQ(pixels[0][3], 0x3C00);
        EXPECT_EQ(decodeOne(kTexFormatBC6H, block.data())[9], (Rgba{0, 0, 0, 255})) << field;
    }
    // A layout with a gap: its bits must be clear.
    const blocks::Bc6hSegment gapped[] = {{blocks::kBc6hRW, 0, 4}, {blocks::kBc6hNoField, 0, 2}, {blocks::kBc6hGW, 0, 4}};
    uint32_t fields[blocks::kBc6hFieldCount];
    BlockWriter clear;
    // Five mode bits, then the first field, the two gap bits and the second field, in the order of
    // the layout.
    clear.put(0, 5).put(0xA, 4).put(0, 2).put(0x5, 4);
    ASSERT_TRUE(blocks::readBc6hHeader(clear.bytes().data(), 5, gapped, 3, fields));
    EXPECT_EQ(fields[blocks::kBc6hRW], 0xAu);
    EXPECT_EQ(fields[blocks::kBc6hGW], 0x5u);
    BlockWriter set;
    // The same header with one gap bit set, which makes the read fail.
    set.put(0, 5).put(0xA, 4).put(2, 2).put(0x5, 4);
    EXPECT_FALSE(blocks::readBc6hHeader(set.bytes().data(), 5, gapped, 3, fields));
}

TEST(Bc6hDecoding, DestinationFormats) {
    BlockWriter w;  // mode 11 again: (0, 0.5-ish, 65504) and back
    w.put(3, 5).put(0, 10).put(512, 10).put(1023, 10).put(1023, 10).put(512, 10).put(0, 10);
    w.put(0, 3).put(15, 4).put(8, 4);
    const uint8_t* block = w.bytes().data();

    uint16_t halves[16 * 4];
    ASSERT_TRUE(decodeBlockCompressedImage(kTexFormatBC6H, kTexFormatRGBAHalf, 4, 4, block, 4, 4, halves));
    // Four halves per pixel, so 4 * 2 + 0 is red of pixel 2. This format gets the block decoder's
    // halves unchanged.
    EXPECT_EQ(halves[4 * 2 + 0], 0x41DF);
    EXPECT_EQ(halves[4 * 2 + 3], 0x3C00);
    EXPECT_EQ(halves[4 * 1 + 0], 0x7BFF);

    float floats[16 * 4];
    ASSERT_TRUE(decodeBlockCompressedImage(kTexFormatBC6H, kTexFormatRGBAFloat, 4, 4, block, 4, 4, floats));
    // 0x7BFF is 65504 as a float; nothing is clamped to 1 on this path, unlike the byte path
    // below.
    EXPECT_EQ(floats[4 * 1 + 0], 65504.0f);
    EXPECT_EQ(floats[4 * 2 + 1], halfToFloat(0x3E0F));
    EXPECT_EQ(floats[4 * 2 + 3], 1.0f);

    const auto bytes = decodeOne(kTexFormatBC6H, block);
    // 0x3E0F is 1.51...: clamped to 1. 0x3A20 is 0.7656...: 195.2 truncates to 195.
    EXPECT_EQ(bytes[2], (Rgba{255, 255, 195, 255}));
    EXPECT_EQ(bytes[0], (Rgba{0, 255, 255, 255}));
}

TEST(BlockDecoding, TheEpsilonBringsEveryByteBack) {
    // Multiplying by 1 / 255 and back can land just below b, and the conversion truncates, so a
    // small added epsilon is needed to return the same byte.
    for (int b = 0; b < 256; ++b) EXPECT_EQ(blocks::decodedFloatToByte(static_cast<float>(b) * (1.0f / 255.0f)), b);
    EXPECT_EQ(blocks::decodedFloatToByte(-1.0f), 0);
    EXPECT_EQ(blocks::decodedFloatToByte(7.0f), 255);
    // NaN has a fixed result too, 0, like negative input.
    EXPECT_EQ(blocks::decodedFloatToByte(std::numeric_limits<float>::quiet_NaN()), 0);
    // 0.5 * 255 = 127.5 gives 127: the epsilon does not turn truncation into rounding.
    EXPECT_EQ(blocks::decodedFloatToByte(0.5f), 127);
}

TEST(BlockDecoding, WholeBlocksCoverPartialImages) {
    // 5x3 pixels: 2x1 blocks, written over 8 columns and 4 rows of a 10-pixel pitch.
    const auto first = colorBlock(0xF800, 0xF800, 0);
    // Equal colours select the three-colour palette, but index 0 is still the opaque colour
    // itself.
    const auto second = colorBlock(0x001F, 0x001F, 0);
    uint8_t source[16];
    std::memcpy(source, first.data(), 8);
    std::memcpy(source + 8, second.data(), 8);
    // The two columns and two rows beyond the whole blocks act as guards. A destination needs room
    // for whole blocks, here 8x4, even though the image is 5x3.
    std::vector<uint32_t> image(10 * 6, 0xDEADBEEF);
    ASSERT_TRUE(decodeBlockCompressedImage(kTexFormatDXT1, kTexFormatRGBA32, 5, 3, source, 10, 3, image.data()));
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 10; ++x) {
            // The lowest byte is red, so 0xFF0000FF is the first block's red and 0xFFFF0000 the
            // second block's blue.
            const uint32_t expected = y >= 4 || x >= 8 ? 0xDEADBEEF : x < 4 ? 0xFF0000FF : 0xFFFF0000;
            EXPECT_EQ(image[y * 10 + x], expected) << x << ", " << y;
        }
    }
    EXPECT_TRUE(decodeBlockCompressedImageSized(kTexFormatDXT1, 0, 5, 3, 7, source, 10, 3, image.data()));
}

TEST(BlockDecoding, OtherFormatsAreRefusedUntouched) {
    uint8_t source[16] = {1, 2, 3};
    uint32_t image[16];
    for (int32_t format : {0, 4, 28, 29, 30, 36, 48, 60, -1, 1000}) {
        // Refilled for each format, so that a single write by any refused call shows up.
        std::memset(image, 0xAB, sizeof(image));
        EXPECT_FALSE(decodeBlockCompressedImage(format, kTexFormatRGBA32, 4, 4, source, 4, 4, image)) << format;
        for (uint32_t p : image) EXPECT_EQ(p, 0xABABABABu);
    }
}

}  // namespace
}  // namespace engine
