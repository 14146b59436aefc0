// The gradient noise's properties over a grid of points: zero at integers,
// mirrored at both axes, period 256, smooth between integers, bounded, and
// defined for inputs that are huge or not numbers.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "wind/GradientNoise.h"

namespace engine::test {
namespace {

TEST(GradientNoise, ZeroAtEveryPairOfIntegers) {
    for (int y = -3; y <= 260; y += 7) {
        for (int x = -3; x <= 260; x += 5) {
            EXPECT_EQ(gradientNoise2D(static_cast<float>(x), static_cast<float>(y)), 0.0f) << x << "," << y;
        }
    }
}

TEST(GradientNoise, MirroredAtBothAxes) {
    for (float y = 0.1f; y < 20.0f; y += 1.37f) {
        for (float x = 0.05f; x < 20.0f; x += 0.91f) {
            const float f = gradientNoise2D(x, y);
            EXPECT_EQ(gradientNoise2D(-x, y), f);
            EXPECT_EQ(gradientNoise2D(x, -y), f);
            EXPECT_EQ(gradientNoise2D(-x, -y), f);
        }
    }
}

TEST(GradientNoise, RepeatsEvery256Units) {
    int differing = 0;
    for (float y = 0.125f; y < 8.0f; y += 0.75f) {
        for (float x = 0.375f; x < 8.0f; x += 0.5f) {
            const float f = gradientNoise2D(x, y);
            // Fractions of an eighth stay exact after adding 256.
            EXPECT_EQ(gradientNoise2D(x + 256.0f, y), f);
            EXPECT_EQ(gradientNoise2D(x, y + 256.0f), f);
            EXPECT_EQ(gradientNoise2D(x + 512.0f, y + 256.0f), f);
            if (gradientNoise2D(x + 1.0f, y) != f) ++differing;
        }
    }
    EXPECT_GT(differing, 0) << "not periodic with period 1";
}

TEST(GradientNoise, SmoothBetweenIntegersAndBounded) {
    float largest = 0.0f;
    const float h = 1.0f / 1024.0f;
    for (float y = 0.0f; y < 6.0f; y += 0.2f) {
        for (float x = 0.0f; x < 6.0f; x += h) {
            const float step = std::fabs(gradientNoise2D(x + h, y) - gradientNoise2D(x, y));
            ASSERT_LT(step, 0.01f) << "a jump at " << x << "," << y;
            largest = std::fmax(largest, std::fabs(gradientNoise2D(x, y)));
        }
    }
    EXPECT_LE(largest, 1.0f);
    EXPECT_GT(largest, 0.2f) << "the noise varies";

    // Across a cell edge the slope does not jump: the fade's flat ends.
    const float e = 1.0f / 256.0f;
    for (float y : {0.3f, 2.7f, 5.5f}) {
        for (float x : {1.0f, 3.0f, 4.0f}) {
            const float left = gradientNoise2D(x, y) - gradientNoise2D(x - e, y);
            const float right = gradientNoise2D(x + e, y) - gradientNoise2D(x, y);
            EXPECT_NEAR(left, right, 1e-3f) << x << "," << y;
        }
    }
}

TEST(GradientNoise, HugeAndNotANumberInputsGiveDefinedValues) {
    const float cases[] = {3.0e9f, 1.0e30f, std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN(), 16777216.0f};
    for (float x : cases) {
        const float f = gradientNoise2D(x, 0.5f);
        EXPECT_FALSE(std::isnan(f)) << x;
        EXPECT_LE(std::fabs(f), 1.0f) << x;
    }
}

}  // namespace
}  // namespace engine::test
