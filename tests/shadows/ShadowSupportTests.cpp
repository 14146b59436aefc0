/*
 * Checks the shadow set-up arithmetic and choices against hand-worked values: cascade splits, map
 * sizes and formats, shader keyword bits, cascade and caster vectors, and the near plane. Inputs
 * are device limits, capability flags and keyword contexts built by hand, so expected results
 * don't depend on the machine's GPU. Size and keyword checks run from tables that build fresh
 * state for each row. The format test instead switches capabilities on one after another in a
 * shared object, so its statements depend on their order.
 */
#include <gtest/gtest.h>

#include "gfx/device/GpuCaps.h"
#include "gfx/device/ShaderPassContext.h"
#include "shadows/ShadowSupport.h"

namespace engine {
namespace {

TEST(CascadeSplits, FourCascadesFollowTheQualityWords) {
    float fractions[5] = {};
    float distances[5] = {};
    const float four[3] = {0.1f, 0.25f, 0.5f};
    // Each inner split is near + fraction * (far - near): with 0.5 and 100 the span is 99.5, so
    // 0.1 gives 0.5 + 9.95 = 10.45 and 0.5 gives 50.25.
    computeCascadeSplits(fractions, 4, 0.5f, 100.0f, distances, 0.33f, four);
    const float expected[5] = {0.5f, 10.45f, 25.375f, 50.25f, 100.0f};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(distances[i], expected[i], 1e-4f) << i;
    // The ends are compared exactly, since they are the fixed fractions 0 and 1 and not results of
    // rounding arithmetic.
    EXPECT_EQ(fractions[0], 0.0f);
    EXPECT_EQ(fractions[4], 1.0f);
}

TEST(CascadeSplits, TwoCascadesUseTheirWordAndOtherCountsOnlyTheEnds) {
    // Filled with 9, which no expectation uses, so an entry the function fails to write shows up.
    float fractions[5] = {9, 9, 9, 9, 9};
    float distances[5] = {9, 9, 9, 9, 9};
    const float four[3] = {0.1f, 0.25f, 0.5f};
    // Two cascades take the single fraction 0.3 and not the array: 1 + 0.3 * 10 = 4.
    computeCascadeSplits(fractions, 2, 1.0f, 11.0f, distances, 0.3f, four);
    EXPECT_NEAR(distances[1], 4.0f, 1e-5f);
    EXPECT_EQ(distances[2], 11.0f);
    // Three cascades have no fractions of their own, so only the first and last entries are
    // checked; the inner ones are left open.
    computeCascadeSplits(fractions, 3, 1.0f, 11.0f, distances, 0.3f, four);
    EXPECT_EQ(distances[0], 1.0f);
    EXPECT_EQ(distances[3], 11.0f);
    EXPECT_EQ(fractions[3], 1.0f);
}

TEST(ShadowMapSize, TableOfLightsSizesAndLimits) {
    struct Case {
        const char* what;
        int32_t type;
        float coverage;
        int32_t shift;
        // -1 means no custom size, so the size comes from coverage; a positive value replaces
        // that.
        int32_t custom;
        float memory;
        int32_t expected;
    };
    // A shift of 3 divides by eight: 2048 becomes 256. Custom 700 rounds up to the power of two
    // 1024, and the spot row shows that the shift doesn't apply to it. With 256 of video memory
    // the computed sizes halve, 4096 to 2048, and the point light's custom size is held to 512.
    // Tiny coverage or a large shift stops at a minimum of 16, or 32 for directional lights, while
    // area lights ignore the custom size and give 128.
    const Case cases[] = {
        {"spot 30% at shift 0, big device", kShadowLightSpot, 0.3f, 0, -1, 1024.0f, 2048},
        {"spot 30%, small device", kShadowLightSpot, 0.3f, 0, -1, 256.0f, 1024},
        {"spot shifted by 3", kShadowLightSpot, 0.3f, 3, -1, 1024.0f, 256},
        {"spot custom 700", kShadowLightSpot, 0.3f, 3, 700, 1024.0f, 1024},
        {"directional custom 700", kShadowLightDirectional, 1.0f, 0, 700, 1024.0f, 1024},
        {"point custom 700, big", kShadowLightPoint, 1.0f, 0, 700, 1024.0f, 1024},
        {"point custom 700, small limit", kShadowLightPoint, 1.0f, 0, 700, 256.0f, 512},
        {"area always 128", kShadowLightArea, 1.0f, 0, 700, 1024.0f, 128},
        {"spot tiny coverage -> minimum", kShadowLightSpot, 0.0001f, 3, -1, 1024.0f, 16},
        {"directional heavy shift -> minimum", kShadowLightDirectional, 1.0f, 20, -1, 1024.0f, 32},
        {"point tiny -> minimum", kShadowLightPoint, 0.0f, 0, -1, 1024.0f, 16},
        {"directional full view", kShadowLightDirectional, 1.0f, 0, -1, 1024.0f, 4096},
        {"directional small device", kShadowLightDirectional, 1.0f, 0, -1, 256.0f, 2048},
    };
    for (const Case& c : cases) {
        ShadowSizeLimits limits;
        limits.pixelWidth = 1920.0f;
        limits.pixelHeight = 1080.0f;
        limits.videoMemory = c.memory;
        // Larger than every expected size, so the device maximum never decides a row here.
        limits.maxTextureSize = 8192;
        limits.maxCubemapSize = 8192;
        EXPECT_EQ(computeShadowMapSize(limits, c.type, c.coverage, c.coverage, c.shift, c.custom), c.expected) << c.what;
    }
}

TEST(ShadowMapSize, TheDeviceMaximumLimitsEveryKind) {
    // Ample memory leaves the last two values, texture limit 512 and cubemap limit 256, to decide;
    // the point light answers to the cubemap one.
    ShadowSizeLimits limits{1920.0f, 1080.0f, 4096.0f, 512, 256};
    EXPECT_EQ(computeShadowMapSize(limits, kShadowLightSpot, 1.0f, 1.0f, 0, -1), 512);
    EXPECT_EQ(computeShadowMapSize(limits, kShadowLightDirectional, 1.0f, 1.0f, 0, -1), 512);
    EXPECT_EQ(computeShadowMapSize(limits, kShadowLightPoint, 1.0f, 1.0f, 0, -1), 256);
}

TEST(ShadowMapFormat, PointLightsNeedTheirCapabilityOthersTakeComparisonOrDepth) {
    GpuCaps caps;
    bool cube = false;
    // Start from nothing supported, so each later result comes from a flag set in this test.
    for (bool& supported : caps.renderTextureFormatSupported) supported = false;
    caps.supportsCubeRenderTextures = false;
    EXPECT_EQ(chooseShadowMapFormat(caps, kShadowLightPoint, cube), kShadowFormatNone);
    caps.supportsCubeRenderTextures = true;
    EXPECT_EQ(chooseShadowMapFormat(caps, kShadowLightPoint, cube), kShadowFormatNone);
    // Formats are enabled from least to most preferred and stay enabled, so each new result proves
    // that the newcomer outranks the earlier ones.
    caps.renderTextureFormatSupported[kShadowFormatHalfAlternative] = true;
    EXPECT_EQ(chooseShadowMapFormat(caps, kShadowLightPoint, cube), kShadowFormatHalfAlternative);
    caps.renderTextureFormatSupported[kShadowFormatHalf] = true;
    EXPECT_EQ(chooseShadowMapFormat(caps, kShadowLightPoint, cube), kShadowFormatHalf);
    caps.renderTextureFormatSupported[kShadowFormatFloat] = true;
    EXPECT_EQ(chooseShadowMapFormat(caps, kShadowLightPoint, cube), kShadowFormatFloat);
    EXPECT_TRUE(cube);
    // With this flag only the colour format will do: the float formats are still supported, yet
    // the choice is none until colour is enabled too.
    caps.cubeShadowsInColorFormat = true;
    EXPECT_EQ(chooseShadowMapFormat(caps, kShadowLightPoint, cube), kShadowFormatNone);
    caps.renderTextureFormatSupported[kShadowFormatColor] = true;
    EXPECT_EQ(chooseShadowMapFormat(caps, kShadowLightPoint, cube), kShadowFormatColor);

    caps.supportsNativeShadowMaps = true;
    EXPECT_EQ(chooseShadowMapFormat(caps, kShadowLightSpot, cube), kShadowFormatComparison);
    // `cube` is an output of each call, and a spot light's map must report false.
    EXPECT_FALSE(cube);
    caps.supportsNativeShadowMaps = false;
    EXPECT_EQ(chooseShadowMapFormat(caps, kShadowLightDirectional, cube), kShadowFormatDepth);
}

TEST(ShadowKeywords, BitsFollowTypeShadowKindAndScreenShadows) {
    struct Case {
        int32_t lightType, shadowType, screenType;
        bool variant, soft;
        bool bit5, bit6, bit7, bit8, bit9;
    };
    // Bit 5 marks spot lights, and directional ones without screen shadows; bit 6 directional with
    // them; bit 7 point lights. Bit 8 needs both shadow type 2 and `soft`, so losing either clears
    // it. Bit 9 appears in the row with `variant` set.
    const Case cases[] = {
        {kShadowLightSpot, 2, 1, false, true, true, false, false, true, false},
        {kShadowLightSpot, 2, 1, false, false, true, false, false, false, false},
        {kShadowLightSpot, 1, 1, false, true, true, false, false, false, false},
        {kShadowLightDirectional, 1, 1, true, true, false, true, false, false, true},
        {kShadowLightDirectional, 0, 1, false, true, true, false, false, false, false},
        {kShadowLightDirectional, 2, 0, false, true, true, false, false, true, false},
        {kShadowLightPoint, 2, 1, false, true, false, false, true, true, false},
    };
    for (const Case& c : cases) {
        ShaderPassContext context;
        // Keywords left on as if by an earlier light: the call must switch off those that don't
        // fit this one, yet keep the unrelated bit 4.
        context.keywords.enable(kKeywordShadowsScreen);
        context.keywords.enable(kKeywordShadowsPoint);
        context.keywords.enable(4);
        setLightKeywordBits(context, c.lightType, c.shadowType, c.screenType, c.variant, c.soft);
        EXPECT_EQ(context.keywords.isEnabled(5), c.bit5);
        EXPECT_EQ(context.keywords.isEnabled(6), c.bit6);
        EXPECT_EQ(context.keywords.isEnabled(7), c.bit7);
        EXPECT_EQ(context.keywords.isEnabled(8), c.bit8);
        EXPECT_EQ(context.keywords.isEnabled(9), c.bit9);
        EXPECT_TRUE(context.keywords.isEnabled(4));
    }
    ShaderPassContext context;
    for (int bit = 3; bit <= 12; ++bit) context.keywords.enable(bit);
    clearPassStateBits(context);
    // Only bits 5 to 10 are cleared; 3, 4, 11 and 12 on either side must survive.
    for (int bit = 3; bit <= 12; ++bit) EXPECT_EQ(context.keywords.isEnabled(bit), bit < 5 || bit > 10) << bit;
}

TEST(CascadeValues, SplitsSpheresAndScalesFromTheMatrices) {
    Matrix4x4 matrices[4];
    const float axis[4] = {2.0f, 1.0f, 0.5f, 0.25f};
    for (int i = 0; i < 4; ++i) {
        matrices[i].setIdentity();
        // `get` returns a reference, so this writes the x scale into the identity matrix.
        matrices[i].get(0, 0) = axis[i];
    }
    const float splits[5] = {0.5f, 10.0f, 20.0f, 40.0f, 100.0f};
    Vector4 spheres[4];
    // The w values are 1, 2, 5 and 10. They already count as squared radii: the third is expected
    // back as 5, not 25.
    for (int i = 0; i < 4; ++i) spheres[i] = {float(i), 0.0f, 0.0f, float(i * i + 1)};
    CascadeShadowValues values;
    computeCascadeShadowValues(matrices, 4, splits, spheres, values);
    // Near splits are entries 0 to 3 and far splits entries 1 to 4, so each cascade starts where
    // the one before ends.
    EXPECT_EQ(values.nearSplits.x, 0.5f);
    EXPECT_EQ(values.nearSplits.w, 40.0f);
    EXPECT_EQ(values.farSplits.x, 10.0f);
    EXPECT_EQ(values.farSplits.w, 100.0f);
    EXPECT_EQ(values.radiiSquared.z, 5.0f);
    EXPECT_EQ(values.scales.x, 1.0f);
    // Scales are relative to the first cascade: 2 / 1 = 2 for the second and 2 / 0.25 = 8 for the
    // fourth.
    EXPECT_NEAR(values.scales.y, 2.0f, 1e-4f);
    EXPECT_NEAR(values.scales.w, 8.0f, 1e-3f);
    EXPECT_FALSE(values.singleCascade);
    computeCascadeShadowValues(matrices, 1, splits, spheres, values);
    EXPECT_TRUE(values.singleCascade);
}

TEST(ShadowCasterLight, VectorsByLightType) {
    const Vector3 position{1, 2, 3};
    const Vector3 direction{0, -1, 0};
    ShadowCasterLightValues point = computeShadowCasterLightValues(kShadowLightPoint, position, direction, 4.0f, 0.1f, true);
    EXPECT_TRUE(point.hasPositionAndRange);
    // The w component holds the reciprocal of the range, 1 / 4.
    EXPECT_EQ(point.positionAndRange.w, 0.25f);
    EXPECT_EQ(point.casterLight.w, 1.0f);
    EXPECT_FLOAT_EQ(point.bias.x, 0.2f);
    ShadowCasterLightValues sun = computeShadowCasterLightValues(kShadowLightDirectional, position, direction, 4.0f, 0.1f, true);
    EXPECT_FALSE(sun.hasBias);
    // A directional light stores its direction with w = 0; point and spot lights store their
    // position with w = 1.
    EXPECT_EQ(sun.casterLight.y, -1.0f);
    EXPECT_EQ(sun.casterLight.w, 0.0f);
    ShadowCasterLightValues spot = computeShadowCasterLightValues(kShadowLightSpot, position, direction, 4.0f, 0.1f, false);
    EXPECT_EQ(spot.casterLight.z, 3.0f);
    EXPECT_EQ(spot.casterLight.w, 1.0f);
}

TEST(ShadowNearPlane, ScaledRangeUntilTheThreshold) {
    // Short ranges scale the near plane with the range; at 1000 the fixed distance takes over.
    EXPECT_FLOAT_EQ(getMinShadowNearPlane(10.0f), 10.0f * kShadowNearPlaneFactor);
    EXPECT_FLOAT_EQ(getMinShadowNearPlane(1000.0f), kShadowNearPlaneFixed);
}

}  // namespace
}  // namespace engine
