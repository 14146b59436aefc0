// Packed bit vectors against hand-written bytes: integer, float and
// quaternion forms, their bit counts and codes, and reads of vectors whose
// bytes are shorter than their values need.

#include "gfx/meshes/PackedBitVector.h"

#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <vector>

namespace engine::test {
namespace {

// Copies into a std::vector so that a whole packed array can be compared with a literal in one
// EXPECT_EQ, its length included.
std::vector<uint8_t> bytesOf(const DynamicArray<uint8_t>& bytes) {
    return std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size());
}

// Puts four bytes together with the lowest address as the least significant, whatever the byte
// order of the host. All of at to at + 3 must lie inside the array.
uint32_t wordAt(const DynamicArray<uint8_t>& bytes, int32_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

TEST(PackedBitVector, IntegersTakeTheBitLengthOfTheLargestLeastSignificantBitFirst) {
    struct Case {
        std::vector<uint32_t> values;
        uint8_t bits;
        std::vector<uint8_t> bytes;
    };
    // Values follow each other without padding, low bits first. For 5, 1, 7 in 3 bits: 5 | 1 << 3
    // | 7 << 6 = 461 = 0x1CD, stored as CD 01. With 9 bits, 0x1FF | 0x100 << 9 = 0x201FF, so the
    // second value straddles bytes 1 and 2. When every value is 0 the width is 0 and no byte is
    // stored.
    const Case cases[] = {
        {{5, 1, 7}, 3, {0xCD, 0x01}},
        {{0, 0, 0}, 0, {}},
        {{1, 0, 1, 1, 0, 0, 0, 0, 1}, 1, {0x0D, 0x01}},
        {{0xFFFFFFFFu, 1}, 32, {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}},
        {{0x1FF, 0x100}, 9, {0xFF, 0x01, 0x02}},
    };
    for (const Case& c : cases) {
        PackedIntBits vector;
        PackedBitVector::packUInt32(vector, c.values.data(), static_cast<uint32_t>(c.values.size()));
        EXPECT_EQ(vector.bitsPerValue, c.bits);
        EXPECT_EQ(vector.valueCount, c.values.size());
        EXPECT_EQ(bytesOf(vector.packedBytes), c.bytes);
        // The filler matters for the all-zero row: with no bytes to read, the unpack must still
        // write three zeros over it.
        std::vector<uint32_t> back(c.values.size(), 0xAAAAAAAAu);
        PackedBitVector::unpackInt32(vector, back.data());
        EXPECT_EQ(back, c.values);
    }
    // 65535 needs all 16 bits, so the 16-bit forms are tried at their full width.
    const uint16_t small[4] = {65535, 0, 300, 7};
    PackedIntBits vector;
    PackedBitVector::packUInt16(vector, small, 4);
    EXPECT_EQ(vector.bitsPerValue, 16);
    uint16_t back[4] = {};
    PackedBitVector::unpackInt16(vector, back);
    EXPECT_EQ(std::vector<uint16_t>(back, back + 4), std::vector<uint16_t>(small, small + 4));
}

TEST(PackedBitVector, FloatsQuantiseBetweenTheirMinimumAndMaximum) {
    const float values[5] = {2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
    PackedFloatBits vector;
    // One float per item, 4 bytes apart, 5 items, 8 bits. A code is (v - min) / range * 255,
    // rounded: 3 gives 63.75 and is stored as 64, 4 gives 127.5 and is stored as 128, 5 gives
    // 191.25 and is stored as 191.
    PackedBitVector::packFloats(vector, values, 1, 4, 5, 8, false);
    EXPECT_EQ(vector.bitsPerValue, 8);
    EXPECT_EQ(vector.minValue, 2.0f);
    EXPECT_EQ(vector.valueRange, 4.0f);
    EXPECT_EQ(bytesOf(vector.packedBytes), (std::vector<uint8_t>{0, 64, 128, 191, 255}));
    float back[5];
    // A start of 0 with a count of -1 reads every stored value.
    PackedBitVector::unpackFloats(vector, back, 1, 4, 0, -1);
    EXPECT_EQ(back[0], 2.0f);
    EXPECT_EQ(back[4], 6.0f);
    // The ends of the range come back exactly, while a value between them may be off by part of a
    // step; the tolerance is one whole step, 4 / 255.
    EXPECT_NEAR(back[2], 4.0f, 4.0f / 255);

    // With the last argument true the width follows the base 2 logarithm of the range: log2(4) = 2
    // makes 8 into 10, and log2(0.25) = -2 makes it 6 below.
    PackedBitVector::packFloats(vector, values, 1, 4, 5, 8, true);
    EXPECT_EQ(vector.bitsPerValue, 10) << "a range of 4 adds 2 bits";
    const float narrow[2] = {0.5f, 0.75f};
    PackedBitVector::packFloats(vector, narrow, 2, 8, 1, 8, true);
    EXPECT_EQ(vector.bitsPerValue, 6) << "a range of 0.25 takes 2 bits away";

    const float equal[3] = {1.5f, 1.5f, 1.5f};
    // A range of 0 overrides the 12 bits asked for: the minimum alone describes every value, so
    // nothing is stored per value.
    PackedBitVector::packFloats(vector, equal, 1, 4, 3, 12, true);
    EXPECT_EQ(vector.bitsPerValue, 0);
    EXPECT_TRUE(vector.packedBytes.empty());
    float flat[3] = {};
    PackedBitVector::unpackFloats(vector, flat, 1, 4, 0, -1);
    EXPECT_EQ(flat[2], 1.5f) << "equal values unpack exactly";

    // 32 bits: the largest code is 2^32 - 1, not a wrap to 0.
    const float wide[2] = {0.0f, 1.0f};
    // The 40 bits asked for are limited to 32. The second value is the maximum, so bytes 4 to 7
    // hold its code.
    PackedBitVector::packFloats(vector, wide, 1, 4, 2, 40, false);
    EXPECT_EQ(vector.bitsPerValue, 32);
    EXPECT_EQ(wordAt(vector.packedBytes, 4), 0xFFFFFFFFu);

    // An infinite range (an infinite value, or extremes whose difference
    // overflows) asks for every bit rather than an undefined count.
    const float huge[2] = {-3.0e38f, std::numeric_limits<float>::infinity()};
    PackedBitVector::packFloats(vector, huge, 1, 4, 2, 8, true);
    EXPECT_EQ(vector.bitsPerValue, 32);
    const float extremes[2] = {-3.0e38f, 3.0e38f};
    PackedBitVector::packFloats(vector, extremes, 1, 4, 2, 8, true);
    EXPECT_EQ(vector.bitsPerValue, 32);
}

TEST(PackedBitVector, FloatItemsAreStridedAndReadFromAnyValue) {
    // Items of three floats spaced 16 bytes apart.
    const float items[8] = {0, 1, 2, -1, 3, 4, 5, -1};
    PackedFloatBits vector;
    // Two items of three floats give six values, 0 to 5. Had the -1 after each item been read, the
    // minimum would be -1.
    PackedBitVector::packFloats(vector, items, 3, 16, 2, 16, false);
    EXPECT_EQ(vector.valueCount, 6u);
    EXPECT_EQ(vector.minValue, 0.0f) << "the padding between items is not packed";
    float out[6] = {9, 9, 9, 9, 9, 9};
    // The start counts single values, not items: reading three from value 3 yields 3, 4 and 5. A
    // stride of 8 bytes puts them in out[0], out[2] and out[4], and the three untouched nines add
    // up to 27.
    PackedBitVector::unpackFloats(vector, out, 1, 8, 3, 3);
    EXPECT_NEAR(out[0], 3.0f, 1e-3f);
    EXPECT_NEAR(out[2], 4.0f, 1e-3f);
    EXPECT_NEAR(out[4], 5.0f, 1e-3f);
    EXPECT_EQ(out[1] + out[3] + out[5], 27.0f) << "only the items' own floats are written";
    PackedBitVector::unpackFloats(vector, out, 1, 0, 0, -1);
    EXPECT_EQ(out[1], 9.0f) << "a stride of 0 writes nothing";
}

TEST(PackedBitVector, QuaternionsDropTheirLargestComponent) {
    struct Case {
        float q[4];
        uint32_t header;
    };
    // The low two bits of the header are the index of the dropped component and bit 2 is set when
    // it was negative: -0.8 at index 1 gives 1 | 4 = 5. When all four are equal the first is
    // dropped.
    const Case cases[] = {{{0, 0, 0, 1}, 3}, {{0, 0, 0, -1}, 7}, {{0.5f, 0.5f, 0.5f, 0.5f}, 0}, {{0, -0.8f, 0.6f, 0}, 5}};
    for (const Case& c : cases) {
        PackedRotationBits vector;
        PackedBitVector::packQuaternions(vector, c.q, 1);
        ASSERT_EQ(vector.packedBytes.size(), 4);
        EXPECT_EQ(wordAt(vector.packedBytes, 0) & 7u, c.header);
        float back[4];
        PackedBitVector::unpackQuaternions(vector, back);
        // Compared with q itself and not with -q, so the sign kept in the header has to be applied
        // to the rebuilt component.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i], c.q[i], 5e-3f);
    }
    // (0.5, 0.5, 0.5, 0.5): x dropped, y in 9 bits, z and w in 10.
    const float q[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    PackedRotationBits vector;
    PackedBitVector::packQuaternions(vector, q, 1);
    // A kept component maps from [-1, 1] onto its codes: 0.5 becomes 0.75 of the range, 0.75 * 511
    // = 383.25 in 9 bits and 0.75 * 1023 = 767.25 in 10. The fields start at bits 3, 12 and 22,
    // and 3 + 9 + 10 + 10 fills the 32 bits.
    EXPECT_EQ(wordAt(vector.packedBytes, 0), 0u | (383u << 3) | (767u << 12) | (767u << 22));
}

TEST(PackedBitVector, ReadsStayInsideTheirBytes) {
    // Stored counts that promise more than the bytes hold read the rest as 0
    // and never a NaN.
    PackedIntBits ints;
    // Five values of 40 bits would take 25 bytes where 3 are held, and 40 is also wider than the
    // 32-bit output.
    ints.valueCount = 5;
    ints.bitsPerValue = 40;
    ints.packedBytes.resizeZeroed(3, kMemDefault);
    ints.packedBytes[0] = 0xFF;
    uint32_t values[5];
    PackedBitVector::unpackInt32(ints, values);
    EXPECT_EQ(values[0], 0xFFu);
    EXPECT_EQ(values[4], 0u);

    PackedRotationBits rotations;
    rotations.valueCount = 2;
    rotations.packedBytes.resizeZeroed(4, kMemDefault);
    // Header 0 and all kept codes at their largest: their squares pass 1.
    const uint32_t word = (1023u << 3) | (1023u << 12) | (1023u << 22);
    for (int i = 0; i < 4; ++i) rotations.packedBytes[i] = static_cast<uint8_t>(word >> (8 * i));
    float out[8];
    // Two rotations are promised but the bytes hold one, so the second is read wholly past the
    // end.
    PackedBitVector::unpackQuaternions(rotations, out);
    EXPECT_EQ(out[0], 0.0f);
    for (float v : out) EXPECT_FALSE(std::isnan(v));
}

}  // namespace
}  // namespace engine::test
