/*
 * Checks the conversion of 32-bit floats to 16-bit halves through HalfValue, and the lookup tables
 * that go with it. Chosen values pin down rounding, sign and NaN handling, another test watches
 * the processor's overflow flag, and a sweep takes the finite half patterns through
 * halfToFloatTable and back. Results are compared as raw bits where float comparison would hide a
 * difference, as with NaNs and negative zero.
 */
#include "gfx/textures/images/HalfValue.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>

namespace engine {
namespace {

// Copies the bytes, because reading an integer through a float pointer would break the aliasing
// rules.
float fromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

TEST(HalfValue, RoundsToNearestWithTiesAwayFromZero) {
    struct Case {
        float value;
        uint16_t expected;
    };
    const Case cases[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},
        {65519.0f, 0x7BFF},                    // just below the rounding point of the largest half
        {std::ldexp(1.0f, -24), 0x0001},       // smallest subnormal
        {std::ldexp(1.0f, -25), 0x0001},       // a tie rounds up
        {std::ldexp(1.0f, -26), 0x0000},       // underflows
        {-std::ldexp(1.0f, -26), 0x0000},      // the sign is not kept
        {-0.0f, 0x0000},
        {0.0f, 0x0000},
        {1.0f + std::ldexp(1.0f, -11), 0x3C01},  // half a step above 1.0 rounds up
        {1.0f + std::ldexp(1.0f, -12), 0x3C00},
        {std::nextafter(2.0f, 0.0f), 0x4000},  // a value just below 2^k carries into the exponent
        {std::ldexp(1.0f, -14), 0x0400},       // smallest normal
        {std::ldexp(1023.5f, -24), 0x0400},    // the largest subnormal's tie carries into the normals
        {-std::ldexp(1.0f, -24), 0x8001},
        {std::numeric_limits<float>::infinity(), 0x7C00},
        {-std::numeric_limits<float>::infinity(), 0xFC00},
        {fromBits(0x7F800001), 0x7C00},        // a NaN whose top ten fraction bits are zero
        {fromBits(0x7F800000 | (1u << 22)), 0x7E00},
        {fromBits(0xFFC00000), 0xFE00},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HalfValue(c.value).bits, c.expected) << std::hex << bitsOf(c.value);
        // Both zeros compare equal to 0.0f, so they are checked through the constructor alone;
        // NaNs compare unequal and do reach convert.
        if (c.value != 0.0f) {
            EXPECT_EQ(HalfValue::convert(bitsOf(c.value)), c.expected) << std::hex << bitsOf(c.value);
        }
    }
}

TEST(HalfValue, OverflowRaisesTheProcessorFlag) {
    // 65520 lies halfway between 65504, the largest finite half, and 65536, so it is the smallest
    // value that rounds away to infinity.
    const float values[] = {65520.0f, 1e6f, -70000.0f};
    for (float value : values) {
        // The flags are sticky: one left by an earlier conversion would satisfy the check below.
        std::feclearexcept(FE_ALL_EXCEPT);
        const uint16_t half = HalfValue(value).bits;
        EXPECT_TRUE(std::fetestexcept(FE_OVERFLOW)) << value;
        // The mask drops the sign, so -70000 may give 0xFC00.
        EXPECT_EQ(half & 0x7FFF, 0x7C00) << value;
    }
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(HalfValue(65504.0f).bits, 0x7BFF);
    EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW));
}

TEST(HalfValue, EveryFiniteHalfSurvivesTheRoundTrip) {
    for (uint32_t h = 0; h < 0x10000; ++h) {
        if (((h >> 10) & 0x1F) == 0x1F) continue;  // infinities and NaNs
        // Negative zero is the one finite pattern that does not come back, since its sign is
        // dropped.
        const uint16_t expected = h == 0x8000 ? 0x0000 : static_cast<uint16_t>(h);
        const float value = fromBits(halfToFloatTable[h]);
        ASSERT_EQ(HalfValue(value).bits, expected) << std::hex << h;
    }
}

TEST(HalfValue, TablesHoldTheirEntries) {
    EXPECT_EQ(fromBits(halfToFloatTable[0x0001]), std::ldexp(1.0f, -24));
    EXPECT_EQ(fromBits(halfToFloatTable[0x7C00]), std::numeric_limits<float>::infinity());
    EXPECT_EQ(halfToFloatTable[0x8000], 0x80000000u);  // -0.0
    EXPECT_EQ(fromBits(halfToFloatTable[0x3C00]), 1.0f);
    EXPECT_EQ(halfToFloatTable[0x7E00], 0x7FC00000u);
    for (uint32_t h = 0; h < 0x10000; h += 97) {
        EXPECT_EQ(halfToFloatTable[h], halfBitsToFloatBits(static_cast<uint16_t>(h))) << h;
    }
    for (uint32_t i = 0; i < 512; ++i) {
        const uint32_t exponent = i & 0xFF;
        // Index bits 0 to 7 are the float exponent and bit 8 is the sign: i = 127 gives (127 -
        // 112) << 10 = 0x3C00, and i = 383 gives 0xBC00.
        const uint16_t expected = exponent >= 113 && exponent <= 141
                                      ? static_cast<uint16_t>(((exponent - 112) << 10) | ((i >> 8) << 15))
                                      : 0;
        EXPECT_EQ(halfExponentTable[i], expected) << i;
    }
    // Built before any code runs: constant-initialised.
    static_assert(initHalfTables().toFloat[0x3C00] == 0x3F800000u);
}

}  // namespace
}  // namespace engine
