/*
 * Supplies the constants that turn the bits of a 16-byte block into subsets, endpoints and blend
 * weights. The tables are tied together by position: a shape number selects the same row in a
 * partition table and its anchor table, and a BC7 mode number is its row in the mode table. For
 * BC6H the mode field first goes through a lookup, where field 7 gives row 11 and -1 must be
 * rejected before indexing, and that row's segments then say where each header bit belongs.
 * Reordering one table without its partners breaks decoding.
 */
#pragma once
// Tables of the published BC6H and BC7 block formats: interpolation weights,
// the partition shapes for two and three subsets with their anchor pixels, the
// BC7 mode table, and the BC6H modes with their header bit layouts.
// Private to the block decoder and its tests.

#include <cstdint>

namespace engine::blocks {

// Weights (over 64) of 2-, 3- and 4-bit indices.
inline constexpr uint8_t kWeights2[4] = {0, 21, 43, 64};
// Entry i is i x 64 / 7 rounded to nearest, and entries mirrored around the middle add up to 64.
// Swapping the endpoints and inverting the indices therefore gives the same blend.
inline constexpr uint8_t kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
// The same rule with steps of 64 / 15: entry 2 is 8.53, stored as 9, and its mirror, entry 13, is
// 55.
inline constexpr uint8_t kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

// Every count other than 2 or 3 gets the 4-bit table, including 0, so a mode without secondary
// indices must be recognised before calling this. The returned pointer carries no length; an index
// has to stay below 1 << bits.
constexpr const uint8_t* weightsForBits(int bits) {
    return bits == 2 ? kWeights2 : bits == 3 ? kWeights3 : kWeights4;
}

// Two subsets: bit i is the subset of pixel i (pixels row by row).
inline constexpr uint16_t kPartitions2[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8,
    0xFF00, 0xFFF0, 0xF000, 0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE, 0x088C, 0x3110,
    0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C, 0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696,
    0xA55A, 0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660, 0x0272, 0x04E4, 0x4E40, 0x2720,
    0xC936, 0x936C, 0x39C6, 0x639C, 0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22,
};

// Three subsets, one digit per pixel.
inline constexpr const char* kPartitions3Text[64] = {
    "0011001102212222", "0001001122112221", "0000200122112211", "0222002200110111", "0000000011221122",
    "0011001100220022", "0022002211111111", "0011001122112211", "0000000011112222", "0000111111112222",
    "0000111122222222", "0012001200120012", "0112011201120112", "0122012201220122", "0011011211221222",
    "0011200122002220", "0001001101121122", "0111001120012200", "0000112211221122", "0022002200221111",
    "0111011102220222", "0001000122212221", "0000001101220122", "0000110022102210", "0122012200110000",
    "0012001211222222", "0110122112210110", "0000011012211221", "0022110211020022", "0110011020022222",
    "0011012201220011", "0000200022112221", "0000000211221222", "0222002200120011", "0011001200220222",
    "0120012001200120", "0000111122220000", "0120120120120120", "0120201212010120", "0011220011220011",
    "0011112222000011", "0101010122222222", "0000000021212121", "0022112200221122", "0022001100220011",
    "0220122102201221", "0101222222220101", "0000212121212121", "0101010101012222", "0222011102220111",
    "0002111200021112", "0000211221122112", "0222011101110222", "0002111211120002", "0110011001102222",
    "0000000021122112", "0110011022222222", "0022001100110022", "0022112211220022", "0000000000002112",
    "0002000100020001", "0222122202221222", "0101222222222222", "0111201122012220",
};

// Wraps the array because a function cannot return a bare array, and the table is filled by a
// constexpr function.
struct Partitions3 {
    uint32_t shapes[64];  // two bits per pixel
};

// Packs each 16-digit string into one word, so the subset of pixel i is (shapes[p] >> (2 * i)) &
// 3. Shape 0, with rows 0011, 0011, 0221 and 2222, becomes 0xAA685050: the first row is the lowest
// byte, 0x50, and the last the highest, 0xAA.
constexpr Partitions3 buildPartitions3() {
    Partitions3 table{};
    for (int p = 0; p < 64; ++p) {
        uint32_t packed = 0;
        // The cast keeps the shift unsigned, as the digit of pixel 15 lands in bits 30 and 31.
        for (int i = 0; i < 16; ++i) packed |= static_cast<uint32_t>(kPartitions3Text[p][i] - '0') << (2 * i);
        table.shapes[p] = packed;
    }
    return table;
}

// A BC7 mode with 4 partition bits reaches only the first 16 shapes; one with 6 bits reaches all
// 64.
inline constexpr Partitions3 kPartitions3 = buildPartitions3();

// Anchor pixel of the second subset of each two-subset shape.
inline constexpr uint8_t kAnchor2[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 2,  8, 2,  2, 8, 8,  15, 2, 8, 2, 2,
    8,  8,  2,  2,  15, 15, 6,  8,  2,  8,  15, 15, 2,  8,  2,  2,  2,  15, 15, 6, 6, 2, 6,  8,  15, 15, 2, 2,
    15, 15, 15, 15, 15, 2,  2,  15,
};

// Anchor pixels of the second and third subsets of each three-subset shape.
inline constexpr uint8_t kAnchor3Second[64] = {
    3, 3,  15, 15, 8, 3,  15, 15, 8,  8, 6,  6,  6,  5,  3,  3,  3,  3,  8,  15, 3,  3,
    6, 10, 5,  8,  8, 6,  8,  5,  15, 15, 8, 15, 3,  5,  6,  10, 8,  15, 15, 3,  15, 5,
    15, 15, 15, 15, 3, 15, 5,  5,  5,  8,  5,  10, 5,  10, 8,  13, 15, 12, 3,  3,
};
// An anchor pixel's index is stored with one bit less, its top bit being 0 by definition, and
// pixel 0 is the anchor of the first subset. A wrong entry here shifts every index read after that
// pixel. Each anchor has to lie in its own subset: shape 0 uses pixel 3, digit 1, and pixel 15,
// digit 2.
inline constexpr uint8_t kAnchor3Third[64] = {
    15, 8,  8,  3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,  15, 8,  15, 3,  15, 8,
    15, 8,  3,  15, 6,  10, 15, 15, 10, 8,  15, 3,  15, 10, 10, 8,  9,  10, 6,  15, 8,  15,
    3,  6,  6,  8,  15, 3,  15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8,
};

// BC7 modes 0-7.
struct Bc7Mode {
    uint8_t subsets;
    // 0 in the single-subset modes, where there is no shape to read.
    uint8_t partitionBits;
    // Non-zero only in modes 4 and 5, where the value read selects the colour channel to swap with
    // alpha after blending, 0 meaning none.
    uint8_t rotationBits;
    // Set only for mode 4, whose two index sets differ in width; the bit tells which set drives
    // colour and which alpha.
    uint8_t indexSelectionBits;
    // Stored bits per channel before any p-bit, which is appended as the lowest bit: mode 6 has 7
    // + 1 = 8.
    uint8_t colorBits;
    // 0 in modes 0-3, which store no alpha and decode as opaque.
    uint8_t alphaBits;
    // At most one of this and sharedPBits is set in a mode.
    uint8_t endpointPBits;  // one p-bit per endpoint
    uint8_t sharedPBits;    // one p-bit per subset
    uint8_t indexBits;
    // Non-zero only in modes 4 and 5, which index colour and alpha separately.
    uint8_t secondaryIndexBits;
};

// Each row must account for all 128 bits. Mode 0 has 1 mode bit, 4 shape bits, 6 endpoints x 3
// channels x 4 bits = 72, 6 p-bits, and 16 x 3 index bits less 3 for the anchors = 45, which adds
// up to 128.
inline constexpr Bc7Mode kBc7Modes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

// BC6H header fields: the shape number and the red, green and blue values of
// endpoints w, x (region 0) and y, z (region 1).
enum Bc6hField : uint8_t {
    // After the shape, the order is red, green, blue for each endpoint in turn, so a field is 1 +
    // 3 x endpoint + channel: green of y is 1 + 6 + 1 = 8.
    kBc6hShape, kBc6hRW, kBc6hGW, kBc6hBW, kBc6hRX, kBc6hGX, kBc6hBX,
    kBc6hRY, kBc6hGY, kBc6hBY, kBc6hRZ, kBc6hGZ, kBc6hBZ, kBc6hNoField,
};
// Equals kBc6hNoField, so that value is one past the end of a fields array and must not be used to
// index it.
constexpr int kBc6hFieldCount = 13;

// A run of header bits: `count` bits of `field` from bit `first` up, stored
// lowest bit first, or highest first when `reversed`.
struct Bc6hSegment {
    // A field may be spread over several segments: the first mode stores bit 4 of kBc6hGY at the
    // start and bits 0-3 later. Its pieces have to be combined into a value that began at 0.
    uint8_t field;
    uint8_t first;
    uint8_t count;
    // With first 10 and count 2, a reversed run delivers bit 11 and then bit 10.
    bool reversed = false;
};

// Describes one header layout. The mode bits plus all segment counts come to 82 with two regions
// and 65 with one, leaving 16 x 3 - 2 = 46 or 16 x 4 - 1 = 63 index bits in the 128-bit block.
struct Bc6hMode {
    // When true, endpoints x, y and z are signed differences from w and need sign extension before
    // being added to it. When false they are full values, and deltaBits equals endpointBits.
    bool transformed;
    bool twoRegions;
    uint8_t endpointBits;
    // Widths for red, green and blue in that order; the third mode, for example, has 5 bits for
    // red and 4 for the others.
    uint8_t deltaBits[3];
    uint8_t modeBits;  // 2 or 5
    // Reading must stop here: unused slots are zero-filled, and field 0 is kBc6hShape, not
    // kBc6hNoField.
    uint8_t segmentCount;
    Bc6hSegment segments[32];
};

// The 14 modes in the order of the published mode numbers 1-14.
inline constexpr Bc6hMode kBc6hModes[14] = {
    {true, true, 10, {5, 5, 5}, 2, 20,
     {{kBc6hGY, 4, 1}, {kBc6hBY, 4, 1}, {kBc6hBZ, 4, 1}, {kBc6hRW, 0, 10}, {kBc6hGW, 0, 10}, {kBc6hBW, 0, 10},
      {kBc6hRX, 0, 5}, {kBc6hGZ, 4, 1}, {kBc6hGY, 0, 4}, {kBc6hGX, 0, 5}, {kBc6hBZ, 0, 1}, {kBc6hGZ, 0, 4},
      {kBc6hBX, 0, 5}, {kBc6hBZ, 1, 1}, {kBc6hBY, 0, 4}, {kBc6hRY, 0, 5}, {kBc6hBZ, 2, 1}, {kBc6hRZ, 0, 5},
      {kBc6hBZ, 3, 1}, {kBc6hShape, 0, 5}}},
    {true, true, 7, {6, 6, 6}, 2, 24,
     {{kBc6hGY, 5, 1}, {kBc6hGZ, 4, 1}, {kBc6hGZ, 5, 1}, {kBc6hRW, 0, 7}, {kBc6hBZ, 0, 1}, {kBc6hBZ, 1, 1},
      {kBc6hBY, 4, 1}, {kBc6hGW, 0, 7}, {kBc6hBY, 5, 1}, {kBc6hBZ, 2, 1}, {kBc6hGY, 4, 1}, {kBc6hBW, 0, 7},
      {kBc6hBZ, 3, 1}, {kBc6hBZ, 5, 1}, {kBc6hBZ, 4, 1}, {kBc6hRX, 0, 6}, {kBc6hGY, 0, 4}, {kBc6hGX, 0, 6},
      {kBc6hGZ, 0, 4}, {kBc6hBX, 0, 6}, {kBc6hBY, 0, 4}, {kBc6hRY, 0, 6}, {kBc6hRZ, 0, 6}, {kBc6hShape, 0, 5}}},
    {true, true, 11, {5, 4, 4}, 5, 19,
     {{kBc6hRW, 0, 10}, {kBc6hGW, 0, 10}, {kBc6hBW, 0, 10}, {kBc6hRX, 0, 5}, {kBc6hRW, 10, 1}, {kBc6hGY, 0, 4},
      {kBc6hGX, 0, 4}, {kBc6hGW, 10, 1}, {kBc6hBZ, 0, 1}, {kBc6hGZ, 0, 4}, {kBc6hBX, 0, 4}, {kBc6hBW, 10, 1},
      {kBc6hBZ, 1, 1}, {kBc6hBY, 0, 4}, {kBc6hRY, 0, 5}, {kBc6hBZ, 2, 1}, {kBc6hRZ, 0, 5}, {kBc6hBZ, 3, 1},
      {kBc6hShape, 0, 5}}},
    {true, true, 11, {4, 5, 4}, 5, 21,
     {{kBc6hRW, 0, 10}, {kBc6hGW, 0, 10}, {kBc6hBW, 0, 10}, {kBc6hRX, 0, 4}, {kBc6hRW, 10, 1}, {kBc6hGZ, 4, 1},
      {kBc6hGY, 0, 4}, {kBc6hGX, 0, 5}, {kBc6hGW, 10, 1}, {kBc6hGZ, 0, 4}, {kBc6hBX, 0, 4}, {kBc6hBW, 10, 1},
      {kBc6hBZ, 1, 1}, {kBc6hBY, 0, 4}, {kBc6hRY, 0, 4}, {kBc6hBZ, 0, 1}, {kBc6hBZ, 2, 1}, {kBc6hRZ, 0, 4},
      {kBc6hGY, 4, 1}, {kBc6hBZ, 3, 1}, {kBc6hShape, 0, 5}}},
    {true, true, 11, {4, 4, 5}, 5, 21,
     {{kBc6hRW, 0, 10}, {kBc6hGW, 0, 10}, {kBc6hBW, 0, 10}, {kBc6hRX, 0, 4}, {kBc6hRW, 10, 1}, {kBc6hBY, 4, 1},
      {kBc6hGY, 0, 4}, {kBc6hGX, 0, 4}, {kBc6hGW, 10, 1}, {kBc6hBZ, 0, 1}, {kBc6hGZ, 0, 4}, {kBc6hBX, 0, 5},
      {kBc6hBW, 10, 1}, {kBc6hBY, 0, 4}, {kBc6hRY, 0, 4}, {kBc6hBZ, 1, 1}, {kBc6hBZ, 2, 1}, {kBc6hRZ, 0, 4},
      {kBc6hBZ, 4, 1}, {kBc6hBZ, 3, 1}, {kBc6hShape, 0, 5}}},
    {true, true, 9, {5, 5, 5}, 5, 20,
     {{kBc6hRW, 0, 9}, {kBc6hBY, 4, 1}, {kBc6hGW, 0, 9}, {kBc6hGY, 4, 1}, {kBc6hBW, 0, 9}, {kBc6hBZ, 4, 1},
      {kBc6hRX, 0, 5}, {kBc6hGZ, 4, 1}, {kBc6hGY, 0, 4}, {kBc6hGX, 0, 5}, {kBc6hBZ, 0, 1}, {kBc6hGZ, 0, 4},
      {kBc6hBX, 0, 5}, {kBc6hBZ, 1, 1}, {kBc6hBY, 0, 4}, {kBc6hRY, 0, 5}, {kBc6hBZ, 2, 1}, {kBc6hRZ, 0, 5},
      {kBc6hBZ, 3, 1}, {kBc6hShape, 0, 5}}},
    {true, true, 8, {6, 5, 5}, 5, 20,
     {{kBc6hRW, 0, 8}, {kBc6hGZ, 4, 1}, {kBc6hBY, 4, 1}, {kBc6hGW, 0, 8}, {kBc6hBZ, 2, 1}, {kBc6hGY, 4, 1},
      {kBc6hBW, 0, 8}, {kBc6hBZ, 3, 1}, {kBc6hBZ, 4, 1}, {kBc6hRX, 0, 6}, {kBc6hGY, 0, 4}, {kBc6hGX, 0, 5},
      {kBc6hBZ, 0, 1}, {kBc6hGZ, 0, 4}, {kBc6hBX, 0, 5}, {kBc6hBZ, 1, 1}, {kBc6hBY, 0, 4}, {kBc6hRY, 0, 6},
      {kBc6hRZ, 0, 6}, {kBc6hShape, 0, 5}}},
    {true, true, 8, {5, 6, 5}, 5, 22,
     {{kBc6hRW, 0, 8}, {kBc6hBZ, 0, 1}, {kBc6hBY, 4, 1}, {kBc6hGW, 0, 8}, {kBc6hGY, 5, 1}, {kBc6hGY, 4, 1},
      {kBc6hBW, 0, 8}, {kBc6hGZ, 5, 1}, {kBc6hBZ, 4, 1}, {kBc6hRX, 0, 5}, {kBc6hGZ, 4, 1}, {kBc6hGY, 0, 4},
      {kBc6hGX, 0, 6}, {kBc6hGZ, 0, 4}, {kBc6hBX, 0, 5}, {kBc6hBZ, 1, 1}, {kBc6hBY, 0, 4}, {kBc6hRY, 0, 5},
      {kBc6hBZ, 2, 1}, {kBc6hRZ, 0, 5}, {kBc6hBZ, 3, 1}, {kBc6hShape, 0, 5}}},
    {true, true, 8, {5, 5, 6}, 5, 22,
     {{kBc6hRW, 0, 8}, {kBc6hBZ, 1, 1}, {kBc6hBY, 4, 1}, {kBc6hGW, 0, 8}, {kBc6hBY, 5, 1}, {kBc6hGY, 4, 1},
      {kBc6hBW, 0, 8}, {kBc6hBZ, 5, 1}, {kBc6hBZ, 4, 1}, {kBc6hRX, 0, 5}, {kBc6hGZ, 4, 1}, {kBc6hGY, 0, 4},
      {kBc6hGX, 0, 5}, {kBc6hBZ, 0, 1}, {kBc6hGZ, 0, 4}, {kBc6hBX, 0, 6}, {kBc6hBY, 0, 4}, {kBc6hRY, 0, 5},
      {kBc6hBZ, 2, 1}, {kBc6hRZ, 0, 5}, {kBc6hBZ, 3, 1}, {kBc6hShape, 0, 5}}},
    {false, true, 6, {6, 6, 6}, 5, 24,
     {{kBc6hRW, 0, 6}, {kBc6hGZ, 4, 1}, {kBc6hBZ, 0, 1}, {kBc6hBZ, 1, 1}, {kBc6hBY, 4, 1}, {kBc6hGW, 0, 6},
      {kBc6hGY, 5, 1}, {kBc6hBY, 5, 1}, {kBc6hBZ, 2, 1}, {kBc6hGY, 4, 1}, {kBc6hBW, 0, 6}, {kBc6hGZ, 5, 1},
      {kBc6hBZ, 3, 1}, {kBc6hBZ, 5, 1}, {kBc6hBZ, 4, 1}, {kBc6hRX, 0, 6}, {kBc6hGY, 0, 4}, {kBc6hGX, 0, 6},
      {kBc6hGZ, 0, 4}, {kBc6hBX, 0, 6}, {kBc6hBY, 0, 4}, {kBc6hRY, 0, 6}, {kBc6hRZ, 0, 6}, {kBc6hShape, 0, 5}}},
    {false, false, 10, {10, 10, 10}, 5, 6,
     {{kBc6hRW, 0, 10}, {kBc6hGW, 0, 10}, {kBc6hBW, 0, 10}, {kBc6hRX, 0, 10}, {kBc6hGX, 0, 10}, {kBc6hBX, 0, 10}}},
    {true, false, 11, {9, 9, 9}, 5, 9,
     {{kBc6hRW, 0, 10}, {kBc6hGW, 0, 10}, {kBc6hBW, 0, 10}, {kBc6hRX, 0, 9}, {kBc6hRW, 10, 1}, {kBc6hGX, 0, 9},
      {kBc6hGW, 10, 1}, {kBc6hBX, 0, 9}, {kBc6hBW, 10, 1}}},
    {true, false, 12, {8, 8, 8}, 5, 9,
     {{kBc6hRW, 0, 10}, {kBc6hGW, 0, 10}, {kBc6hBW, 0, 10}, {kBc6hRX, 0, 8}, {kBc6hRW, 10, 2, true},
      {kBc6hGX, 0, 8}, {kBc6hGW, 10, 2, true}, {kBc6hBX, 0, 8}, {kBc6hBW, 10, 2, true}}},
    {true, false, 16, {4, 4, 4}, 5, 9,
     {{kBc6hRW, 0, 10}, {kBc6hGW, 0, 10}, {kBc6hBW, 0, 10}, {kBc6hRX, 0, 4}, {kBc6hRW, 10, 6, true},
      {kBc6hGX, 0, 4}, {kBc6hGW, 10, 6, true}, {kBc6hBX, 0, 4}, {kBc6hBW, 10, 6, true}}},
};

// The mode field (2 bits, or 5 when the first two are 2 or 3) to an index into
// kBc6hModes; -1 for the reserved values.
inline constexpr int8_t kBc6hModeOfField[32] = {
    0,  1, 2,  10, -1, -1, 3,  11, -1, -1, 4,  12, -1, -1, 5,  13,
    -1, -1, 6, -1, -1, -1, 7, -1, -1, -1, 8, -1, -1, -1, 9, -1,
};

}  // namespace engine::blocks
