/*
 * Checks conversion between 32-bit floats and 16-bit halves in both directions. A reference
 * decoder built on ldexp supplies expected values that do not come from the conversion tables, so
 * a table error can't hide by affecting both sides of a comparison. The tests go from chosen
 * values, through a sweep over the whole 16-bit range, to NaN payloads and the table entries where
 * the ranges change. Infinities and NaNs are checked as bit patterns, because a NaN never equals
 * itself as a float.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "math/HalfFloat.h"

namespace engine {
namespace {

float fromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Exact value of a half, decoded independently of the tables.
float halfToFloatReference(uint16_t half) {
    // For 0x3C00 the exponent field is 15 and the mantissa 0, so the result is 0x400 * 2^(15-25) =
    // 1024/1024 = 1.
    int exponent = (half >> 10) & 0x1F;
    int mantissa = half & 0x3FF;
    // A zero exponent field means a subnormal: no implicit leading bit, and units of 2^-24. An
    // exponent field of 31 has no case here and would decode to a finite number, so callers must
    // sort out infinities and NaNs first.
    float magnitude = exponent == 0 ? std::ldexp(float(mantissa), -24)
                                    : std::ldexp(float(mantissa | 0x400), exponent - 25);
    return (half & 0x8000) ? -magnitude : magnitude;
}

TEST(HalfFloat, KnownValues) {
    struct Case {
        float value;
        uint16_t expected;
    };
    const Case cases[] = {
        {1.0f, 0x3C00},        {65504.0f, 0x7BFF},          {65536.0f, 0x7C00},       {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.0f, -25), 0x0000}, {-2.0f, 0xC000},   {0.5f, 0x3800},           {0.0f, 0x0000},
        {-0.0f, 0x8000},       {std::ldexp(1.0f, -15), 0x0200}, {std::ldexp(1.0f, -14), 0x0400},
        {65519.0f, 0x7BFF},  // truncates, no rounding
        {1e10f, 0x7C00},       {-1e10f, 0xFC00},
        {std::numeric_limits<float>::infinity(), 0x7C00}, {-std::numeric_limits<float>::infinity(), 0xFC00},
        {std::numeric_limits<float>::denorm_min(), 0x0000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(floatToHalf(c.value), c.expected) << c.value;
    }
}

TEST(HalfFloat, EveryFiniteHalfValueConvertsBackToItself) {
    // The counter is wider than a half because a uint16_t would wrap from 0xFFFF to 0 and the loop
    // would never end.
    for (uint32_t h = 0; h < 0x10000; ++h) {
        if (((h >> 10) & 0x1F) == 0x1F) {
            continue;  // infinities and NaNs
        }
        uint16_t half = static_cast<uint16_t>(h);
        ASSERT_EQ(floatToHalf(halfToFloatReference(half)), half) << std::hex << h;
    }
}

TEST(HalfFloat, HalfToFloatIsExactForEveryHalf) {
    for (uint32_t h = 0; h < 0x10000; ++h) {
        const uint16_t half = static_cast<uint16_t>(h);
        const uint32_t bits = halfBitsToFloatBits(half);
        if (((h >> 10) & 0x1F) == 0x1F) {
            // Infinity or NaN: all-ones exponent, the sign and the ten fraction bits on top.
            ASSERT_EQ(bits, ((h & 0x8000u) << 16) | 0x7F800000u | ((h & 0x3FFu) << 13)) << std::hex << h;
            continue;
        }
        ASSERT_EQ(halfToFloat(half), halfToFloatReference(half)) << std::hex << h;
        // The float comparison above treats -0 and +0 as equal, so the sign needs this check on
        // the bits.
        ASSERT_EQ(bits >> 31, h >> 15) << std::hex << h;  // the sign of zero is kept too
    }
    // These two are evaluated at compile time, so halfBitsToFloatBits must stay constexpr. In
    // 0x33800000 the exponent field is 103, and 103 - 127 = -24.
    static_assert(halfBitsToFloatBits(0x0001) == 0x33800000u);  // 2^-24
    static_assert(halfBitsToFloatBits(0x03FF) == 0x387FC000u);  // the largest subnormal
}

// Going from 23 fraction bits to 10 drops the low 13. A NaN whose payload lies wholly in those
// bits would be left with a zero fraction, which is the encoding of infinity, so the conversion
// has to keep some fraction bit set.
TEST(HalfFloat, NaNsStayNaN) {
    struct Case {
        uint32_t floatBits;
        const char* what;
    };
    const Case cases[] = {
        {0x7F800001, "payload only in the lowest bit"},
        {0x7F801FFF, "payload only in the low 13 bits"},
        {0xFF800001, "negative, low payload"},
        {0x7FC00000, "quiet NaN"},
        {0x7F802000, "lowest bit that survives the shift"},
    };
    for (const Case& c : cases) {
        uint16_t half = floatToHalf(fromBits(c.floatBits));
        EXPECT_EQ(half & 0x7C00, 0x7C00) << c.what;
        EXPECT_NE(half & 0x03FF, 0) << c.what;
        EXPECT_EQ(half & 0x8000, (c.floatBits >> 16) & 0x8000) << c.what;
    }
    // A payload that survives the shift is kept as it is.
    EXPECT_EQ(floatToHalf(fromBits(0x7FC00000)), 0x7E00);
    EXPECT_EQ(floatToHalf(fromBits(0x7F802000)), 0x7C01);
}

TEST(HalfFloat, TableRanges) {
    HalfFloatTables tables = buildHalfFloatTables();
    struct Case {
        int exponent;
        uint16_t base;
        uint8_t shift;
    };
    // The index is the biased float exponent. 127 is 1.0 and gives 0x3C00, 113 is 2^-14 and gives
    // the first normal half, and 103 is 2^-24 and gives the smallest subnormal. A shift of 24
    // pushes out the whole 23-bit fraction, for zeros and overflow alike, while 255 keeps shift 13
    // so that NaN payloads get through.
    const Case cases[] = {
        {0, 0, 24},        {102, 0, 24},         {103, 0x0001, 23},  {112, 0x0200, 14},
        {113, 0x0400, 13}, {127, 0x3C00, 13},    {142, 0x7800, 13},  {143, 0x7C00, 24},
        {254, 0x7C00, 24}, {255, 0x7C00, 13},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tables.base[c.exponent], c.base) << c.exponent;
        EXPECT_EQ(tables.shift[c.exponent], c.shift) << c.exponent;
        EXPECT_EQ(gHalfFloatTables.base[c.exponent], c.base) << c.exponent;
    }
}

}  // namespace
}  // namespace engine
