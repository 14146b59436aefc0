/*
 * Checks the four-component vector a shader uses to decode a texture, for bound textures and for
 * empty slots. Both tests compare with constants or hand-built formulas, so a changed rule for one
 * kind fails in its own row.
 */
#include "gfx/device/properties/TextureDecodeVectors.h"

#include <gtest/gtest.h>

#include <cmath>

#include "math/ColorSpace.h"

namespace engine {
namespace {

TEST(TextureDecodeVectorsTest, EachKindDecodesByItsRule) {
    const float linearRange = static_cast<float>(std::pow(5.0, static_cast<double>(kDecodeRangeExponent)));
    struct Case {
        int32_t kind;
        int32_t linearEncoding;
        int32_t colorSpace;
        float intensity;
        Vector4 expected;
    };
    // The order of scaling and gamma conversion differs by kind. Kind 7 doubles first, so 0.75
    // becomes 1.5 and then gammaToLinear(1.5); kind 5 converts 0.5 first and then multiplies by
    // the range. Kinds 4, 3 and -4 ignore the intensity of 0.3.
    const Case cases[] = {
        {0, 0, 0, 0.5f, {0.5f, 1, 0, 0}},
        {0, 0, 1, 0.5f, {gammaToLinear(0.5f), 1, 0, 0}},
        {1, 0, 0, 0.75f, {1.5f, 1, 0, 0}},
        {7, 1, 1, 0.75f, {gammaToLinear(1.5f), 1, 0, 0}},
        {2, 0, 0, 0.5f, {0.5f * kDecodeRange, 1, 0, 1}},
        {5, 0, 1, 0.5f, {gammaToLinear(0.5f) * kDecodeRange, 1, 0, 1}},
        {2, 1, 1, 0.5f, {linearRange * gammaToLinear(0.5f), kDecodeLinearSecond, 0, 1}},
        {4, 0, 0, 0.3f, {2, 1, kDecodeSwizzleThird, 0}},
        {3, 0, 0, 0.3f, {1, 1, 0, 0}},
        {-4, 1, 1, 0.3f, {1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        const Vector4 v = textureDecodeVector(c.kind, c.linearEncoding, c.colorSpace, c.intensity);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(v[i], c.expected[i]) << "kind " << c.kind << " component " << i;
    }
}

TEST(TextureDecodeVectorsTest, UnboundSlotsDecodeWithTheDefaults) {
    EXPECT_EQ(defaultDecodeVector(0, false), kDefaultDecodeVector);
    EXPECT_EQ(defaultDecodeVector(3, true), Vector4(1, 1, 0, 0));
    // An empty slot of kind 1 gives 2, the doubling rule applied to an intensity of 1.
    EXPECT_EQ(defaultDecodeVector(1, false), Vector4(2, 1, 0, 0));
    EXPECT_EQ(defaultDecodeVector(7, true), Vector4(gammaToLinear(2.0f), 1, 0, 0));
    EXPECT_EQ(defaultDecodeVector(2, false), Vector4(kDecodeGammaDefaultFirst, 1, 0, 1));
    EXPECT_FLOAT_EQ(defaultDecodeVector(5, true).x, std::pow(kDecodeRange, kDecodeRangeExponent));
    EXPECT_EQ(defaultDecodeVector(4, false), Vector4(2, 1, kDecodeSwizzleThird, 0));
}

}  // namespace
}  // namespace engine
