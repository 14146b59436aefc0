/*
 * Pins down the conversions between gamma and linear values, the table-driven version of one of
 * them, and the helpers that round and clamp floats. Hand-picked inputs cover segment borders,
 * out-of-range values and NaN with exact expectations. The fast curve is instead compared with
 * linearToGamma over a whole range of floats, so linearToGamma is the reference and its own tests
 * have to hold before that comparison means much.
 */
#include "math/ColorSpace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace engine {
namespace {

TEST(ColorSpaceTest, TheCurvesMeetAtOneAndKeepTheirSegments) {
    EXPECT_EQ(gammaToLinear(1.0f), 1.0f);
    EXPECT_EQ(linearToGamma(1.0f), 1.0f);
    EXPECT_EQ(gammaToLinear(0.0f), 0.0f);
    EXPECT_EQ(linearToGamma(0.0f), 0.0f);
    // Negative input: the linear segment for one, zero for the other.
    EXPECT_EQ(gammaToLinear(-0.2f), -0.2f / 12.92f);
    EXPECT_EQ(linearToGamma(-0.2f), 0.0f);
    // The thresholds: each curve's own, in its own input space.
    EXPECT_EQ(gammaToLinear(0.04045f), 0.04045f / 12.92f);
    EXPECT_EQ(linearToGamma(0.003f), 0.003f * 12.92f);
    // Above 1 the plain exponent, not the segment formula.
    EXPECT_FLOAT_EQ(gammaToLinear(2.0f), std::pow(2.0f, 2.2f));
    EXPECT_FLOAT_EQ(linearToGamma(2.0f), std::pow(2.0f, 1.0f / 2.2f));
    EXPECT_NEAR(gammaToLinear(0.5f), 0.214041f, 1e-6f);
    EXPECT_TRUE(std::isnan(gammaToLinear(std::numeric_limits<float>::quiet_NaN())));
}

// The table-driven curve against the library-power one: every float of the
// power segment (from the linear threshold up to 1) to within one step, and
// the other segments and special values the same.
TEST(ColorSpaceTest, TheFastCurveFollowsThePowerCurveOverEveryInput) {
    // Compares representations, not values: 0.0f == -0.0f is true, but their bits differ. memcpy
    // is the well-defined way to read a float's bits.
    const auto bitsOf = [](float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof(bits));
        return bits;
    };
    // Both borders of the power segment appear with their nearest neighbours, so a comparison that
    // is off by one float picks the wrong branch and shows up here.
    const float special[] = {-1.0f,
                             -0.0f,
                             0.0f,
                             std::numeric_limits<float>::denorm_min(),
                             0.0031308f,
                             std::nextafter(0.0031308f, 1.0f),
                             std::nextafter(1.0f, 0.0f),
                             1.0f,
                             std::nextafter(1.0f, 2.0f),
                             3.5f,
                             std::numeric_limits<float>::infinity()};
    for (float v : special) EXPECT_EQ(bitsOf(linearToGammaFast(v)), bitsOf(linearToGamma(v))) << v;
    // NaN has many bit patterns, so only its being NaN is checked.
    EXPECT_TRUE(std::isnan(linearToGammaFast(std::numeric_limits<float>::quiet_NaN())));

    int64_t differing = 0;
    int64_t beyondOneStep = 0;
    float worst = 0.0f;
    // Positive floats sort in the same order as their bit patterns, so adding one to the integer
    // steps to the next float. The loop makes about 70 million passes.
    for (uint32_t bits = bitsOf(0.0031308f); bits <= bitsOf(1.0f); ++bits) {
        float x;
        std::memcpy(&x, &bits, sizeof(x));
        const uint32_t want = bitsOf(linearToGamma(x));
        const uint32_t got = bitsOf(linearToGammaFast(x));
        if (want == got) continue;
        ++differing;
        // Unsigned arithmetic folds both directions into one test: a difference of -1, 0 or 1
        // becomes 0, 1 or 2, while got = want + 2 wraps to 0xFFFFFFFF and counts as too far.
        if (want - got + 1u > 2u) {
            if (beyondOneStep++ == 0) worst = x;
        }
    }
    EXPECT_EQ(beyondOneStep, 0) << "first at " << worst;
    // Few inputs may round the other way; none did when this was written.
    EXPECT_LT(differing, 100);
}

TEST(ColorSpaceTest, TheCurvesInvertEachOtherBetweenZeroAndOne) {
    for (int i = 0; i <= 100; ++i) {
        const float x = static_cast<float>(i) / 100.0f;
        EXPECT_NEAR(linearToGamma(gammaToLinear(x)), x, 2e-6f) << x;
    }
}

TEST(ColorSpaceTest, RoundingsFollowTheirOwnRules) {
    // byte scales by 255 and clamps: 0.5 gives 127.5, so 128, and 0.499 gives 127.2, so 127.
    // halfUp adds a half and truncates towards zero: -1.2 becomes -0.7, then 0. rounded differs
    // from it on negatives: -1.5 gives -2 but -0.5 gives 0.
    struct Case {
        float value;
        int32_t byte;
        int32_t rounded;
        int32_t halfUp;
    };
    const Case cases[] = {
        {-1.0f, 0, -1, 0},  {0.5f, 128, 1, 1},    {1.5f, 255, 2, 2},  {2.5f, 255, 3, 3},
        {-0.5f, 0, 0, 0},   {-1.5f, 0, -2, -1},   {-1.2f, 0, -1, 0},  {-0.7f, 0, -1, 0},
        {0.0f, 0, 0, 0},    {1.0f, 255, 1, 1},    {0.499f, 127, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(floatToByteRounded(c.value), c.byte) << c.value;
        EXPECT_EQ(roundFloatToInt(c.value), c.rounded) << c.value;
        EXPECT_EQ(roundHalfUpNonNegative(c.value), c.halfUp) << c.value;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(floatToByteRounded(nan), 0);
    EXPECT_EQ(roundFloatToInt(nan), 0);
    // Values beyond the int32 range saturate; a bare cast of them would be undefined behaviour.
    EXPECT_EQ(roundFloatToInt(1e20f), INT32_MAX);
    EXPECT_EQ(roundHalfUpNonNegative(-1e20f), INT32_MIN);
}

TEST(ColorSpaceTest, TheUnitClampKeepsValuesInside) {
    const float values[] = {-0.5f, 0.25f, 1.5f};
    const float expected[] = {0.0f, 0.25f, 1.0f};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(clampUnitFloat(&values[i]), expected[i]);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN passes through the clamp, unlike the roundings above, which turn it into 0.
    EXPECT_TRUE(std::isnan(clampUnitFloat(&nan)));
}

}  // namespace
}  // namespace engine
