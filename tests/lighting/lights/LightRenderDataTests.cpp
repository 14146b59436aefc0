/*
 * Checks the values that lights hand to shaders: attenuation, matrices, kind keywords, vertex
 * light vectors, ambient colour and scissor rectangles. Most tests build a light record directly,
 * let updateDerived compute its colour and GPU record, pass it to the function under test and read
 * the result back from a NullDevice. Positions are written in view space, so the device's view
 * matrix must be set before the lights. The builtin textures and the environment settings are
 * reached through global state, so their tests depend on a fixture and on the order of setup.
 */
#include "lighting/lights/LightRenderData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app/settings/SettingsAccess.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/TextureImageData.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "lighting/environment/SceneEnvironmentSettings.h"
#include "lighting/lights/ActiveLightSet.h"
#include "lighting/lights/LightSharedData.h"
#include "math/ColorSpace.h"
#include "math/SphericalHarmonics.h"
#include "objects/model/GlobalManagerTable.h"
#include "LightTestHelpers.h"

namespace engine {
namespace {

constexpr float kK = kLightAttenuationFactor;

// A light record without a component, holding one reference that the destructor gives back. It
// must not be copied, since a copy would release the same reference again.
struct SharedLight {
    LightSharedData* data = LightSharedData::create(kMemDefault);
    SharedLight(int32_t type, Vector3 position, float range, float spotAngle = 30.0f) {
        // The defaults come first, because they would overwrite the fields set below.
        data->resetToDefaults();
        data->lightType = type;
        data->range = range;
        data->spotAngle = spotAngle;
        data->color = ColorRGBAf(1.0f, 0.5f, 0.25f, 1.0f);
        data->localToWorld.setIdentity();
        data->localToWorld.m[12] = position.x;
        data->localToWorld.m[13] = position.y;
        data->localToWorld.m[14] = position.z;
        data->worldToLocal.setIdentity();
        // The inverse of a pure translation is its negative. Both matrices are filled by hand, as
        // there is no transform to supply them.
        data->worldToLocal.m[12] = -position.x;
        data->worldToLocal.m[13] = -position.y;
        data->worldToLocal.m[14] = -position.z;
        // Must come last: it computes linearColor and gpuRecord from the fields above. A test that
        // edits a field afterwards and reads the GPU record has to call it again.
        data->updateDerived();
    }
    ~SharedLight() { data->releaseReference(); }
};

// Points into the device's own storage, so the values seen through it change with the next call
// that sets lights.
const float* vectorAt(NullDevice& device, int32_t index) { return device.builtinValues().vectors[index]; }

// The curve is 1 / (1 + kK * u) up to the fade start, then the same value times a ramp that falls
// in a straight line to 0 at u = 1. Beyond 1 it stays at 0 and does not turn negative. The bounds
// test further down uses the same form with u as squared distance over squared range, so distance
// 1 at range 2 is u = 0.25.
TEST(LightAttenuationTest, CurveFadesToZeroAtTheRange) {
    struct Case {
        float u;
        float expected;
    };
    const float t = kLightAttenuationFadeStart;
    const Case cases[] = {
        {0.0f, 1.0f},
        {0.5f, 1.0f / (1.0f + kK * 0.5f)},
        {t, 1.0f / (1.0f + kK * t)},  // the fade band starts without a step
        {0.9f, (1.0f - (0.9f - t) / kLightAttenuationFadeWidth) / (1.0f + kK * 0.9f)},
        {1.0f, 0.0f},
        {1.5f, 0.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(computeLightAttenuation(c.u), c.expected, 1e-6f) << "u " << c.u;
    // Continuous and falling over the whole range.
    float previous = computeLightAttenuation(0.0f);
    for (int32_t i = 1; i <= 1000; ++i) {
        const float value = computeLightAttenuation(static_cast<float>(i) / 1000.0f);
        EXPECT_LE(value, previous);
        // The limit on each step of a thousandth would catch a jump where the ramp begins, which
        // the falling check alone lets through.
        EXPECT_LT(previous - value, 0.03f) << "step at " << i;
        previous = value;
    }
}

struct AttenuationTextureTest : test::LightFixture {
    void TearDown() override {
        // The builtin textures are global, so they are dropped before the base fixture takes down
        // what they were made with.
        resetBuiltinTexturesForTests();
        test::LightFixture::TearDown();
    }
};

TEST_F(AttenuationTextureTest, TheLightingClassesFillTheBuiltinTextureWithTheCurve) {
    // Clears textures that an earlier test may have left, so that the create call below really
    // fills a new one.
    resetBuiltinTexturesForTests();
    createBuiltinTextures();
    auto* texture = static_cast<FlatTexture*>(getBuiltinAttenuationTexture());
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(texture->imageData(), nullptr);
    const uint8_t* texels = texture->imageData()->mipData(0, 0);
    const int32_t width = texture->getDataWidth();
    for (int32_t x : {0, width / 4, width / 2, width * 7 / 8, width - 1}) {
        // Texel x stands for x / width and not x / (width - 1). The last texel is therefore just
        // short of u = 1, and the curve's zero lies one step past the end of the row.
        const float value = computeLightAttenuation(static_cast<float>(x) / static_cast<float>(width));
        if (texture->getFormat() == kTexFormatR16) {
            uint16_t texel;
            // The texels are plain bytes, so the 16-bit value is copied out instead of being read
            // through a cast pointer. Adding 0.5 before the cast rounds to nearest: 0.5 * 255 +
            // 0.5 = 128.
            std::memcpy(&texel, texels + 2 * x, 2);
            EXPECT_EQ(texel, static_cast<uint16_t>(value * 65535.0f + 0.5f)) << x;
        } else {
            EXPECT_EQ(texels[x], static_cast<uint8_t>(value * 255.0f + 0.5f)) << x;
        }
    }
}

TEST(AreaLightRangeTest, BelowTheIntensityFloorTheRangeIsZero) {
    struct Case {
        float intensity;
        bool positive;
    };
    // An intensity equal to the floor still gives zero, so the range begins strictly above it.
    const Case cases[] = {{0.0f, false}, {kLightAreaIntensityFloor, false}, {0.005f, false}, {1.0f, true}, {8.0f, true}};
    for (const Case& c : cases) {
        const float range = computeAreaLightRange(c.intensity, Vector2(2.0f, 1.0f));
        // NaN > 0 is false as well, so without this check a NaN range would pass for the expected
        // zero.
        EXPECT_FALSE(std::isnan(range)) << c.intensity;
        EXPECT_EQ(range > 0.0f, c.positive) << c.intensity;
    }
    SharedLight area(kLightArea, {0, 0, 0}, 5.0f);
    area.data->intensity = 0.0f;
    // The intensity was changed after the constructor, so the derived values are computed again.
    // The GPU record then holds 0 and not the range of 5 given above: an area light's reach comes
    // from its intensity and size.
    area.data->updateDerived();
    EXPECT_EQ(area.data->gpuRecord.range, 0.0f);
    EXPECT_EQ(area.data->gpuRecord.type, kLightArea);
}

TEST(LightKindKeywordTest, OneBitPerTypeAndCookie) {
    struct Case {
        int32_t type;
        uint8_t cookie;
        uint32_t bits;
    };
    // A cookie changes the bit for directional and point lights but not for a spot. An area light
    // has no bit, so its result is an empty kind mask.
    const Case cases[] = {
        {kLightSpot, 0, kLightKindSpot},
        {kLightSpot, 1, kLightKindSpot},
        {kLightDirectional, 0, kLightKindDirectional},
        {kLightDirectional, 1, kLightKindDirectionalCookie},
        {kLightPoint, 0, kLightKindPoint},
        {kLightPoint, 1, kLightKindPointCookie},
        {kLightArea, 0, 0},
    };
    for (const Case& c : cases) {
        SharedLight light(c.type, {0, 0, 0}, 5.0f);
        light.data->hasCookie = c.cookie;
        ShaderPassContext context;
        // Starting with every bit set shows both halves of the job: old kind bits are cleared, and
        // bits outside the mask are left alone.
        context.keywords.words[0] = 0xFFFFFFFFu;
        setLightKindKeyword(*light.data, context);
        EXPECT_EQ(context.keywords.words[0] & kLightKindMask, c.bits) << c.type << " " << int(c.cookie);
        EXPECT_EQ(context.keywords.words[0] & ~kLightKindMask, ~kLightKindMask) << "other bits stay";
    }
}

TEST(LightMatrixTest, PointAndSpotMapTheRangeToUnitSpace) {
    SharedLight point(kLightPoint, {1, 2, 3}, 4.0f);
    Matrix4x4 m;
    point.data->computeMatrix(m);
    // The light is at x = 1 with range 4, so the point at x = 5 maps to (5 - 1) / 4 = 1, the edge
    // of unit space.
    const Vector3 edge = m.multiplyPoint3(Vector3(5, 2, 3));
    EXPECT_NEAR(edge.x, 1.0f, 1e-6f);
    EXPECT_NEAR(edge.y, 0.0f, 1e-6f);

    SharedLight spot(kLightSpot, {0, 0, 0}, 10.0f, 90.0f);
    spot.data->computeMatrix(m);
    // At the cone's edge (45 degrees) x / w is 1 / the factor.
    const Vector4 p = m.multiplyVector4(Vector4(5, 0, 5, 1));
    // The point has x = z = 5, which is the 45 degree edge of a 90 degree spot. After the divide
    // by w the edge lies at the inverse of the factor and not at 1.
    EXPECT_NEAR(p.x / p.w, 1.0f / kSpotLightMatrixFactor, 1e-5f);

    // A directional light without a cookie and an area light leave it alone.
    for (int32_t type : {kLightDirectional, kLightArea}) {
        SharedLight other(type, {0, 0, 0}, 1.0f);
        Matrix4x4 untouched;
        untouched.setZero();
        other.data->computeMatrix(untouched);
        // A tolerance of zero makes any nonzero value written to the matrix show.
        EXPECT_TRUE(Matrix4x4::approximatelyEqual(untouched, Matrix4x4().setZero(), 0.0f)) << type;
    }
}

// The identity view makes view space equal to world space, so expected positions are simply the
// lights' own until a test sets another view.
struct VertexLightFixture : ::testing::Test {
    NullDevice device{0};
    ShaderPassContext context;
    VertexLightFixture() {
        Matrix4x4 view;
        view.setIdentity();
        device.setViewMatrix(&view);
    }
};

TEST_F(VertexLightFixture, NineLightsSetOnlyEightAndFewerClearTheRest) {
    SharedLight point(kLightPoint, {1, 2, 3}, 4.0f);
    ActiveLight record;
    record.light = point.data;
    // The fade scales red, green and blue. Alpha stays 1, as the loop below checks.
    record.fade = 0.5f;
    const ActiveLight* nine[9];
    // The loop variable is a reference to each pointer in the array, so all nine slots end up
    // pointing at the one record.
    for (const ActiveLight*& p : nine) p = &record;
    setVertexLightsFromActiveLights(nine, 9, context, device);
    EXPECT_EQ(vectorAt(device, kBuiltinVectorVertexLightCount)[0], 8.0f);
    for (int32_t i = 0; i < 8; ++i) {
        // Slots are addressed as the first id plus i, so the ids of the eight colours must be
        // consecutive, and those of the positions likewise.
        EXPECT_FLOAT_EQ(vectorAt(device, kBuiltinVectorLightColor0 + i)[0], point.data->gpuRecord.color.x * 0.5f);
        EXPECT_EQ(vectorAt(device, kBuiltinVectorLightColor0 + i)[3], 1.0f);
        EXPECT_EQ(vectorAt(device, kBuiltinVectorLightPosition0 + i)[2], 3.0f);
    }

    // The device still holds eight lights from the call above. Slots 3 to 7 must be overwritten,
    // or a shader that reads all eight would go on adding the old lights.
    setVertexLightsFromActiveLights(nine, 3, context, device);
    const float* count = vectorAt(device, kBuiltinVectorVertexLightCount);
    EXPECT_EQ(count[0], 3.0f);
    EXPECT_EQ(count[1], 0.0f);
    EXPECT_EQ(count[2], 1.0f);
    EXPECT_EQ(count[3], 0.0f);
    for (int32_t i = 3; i < 8; ++i) {
        const float* colour = vectorAt(device, kBuiltinVectorLightColor0 + i);
        const float* position = vectorAt(device, kBuiltinVectorLightPosition0 + i);
        EXPECT_EQ(colour[0] + colour[1] + colour[2] + colour[3], 0.0f) << i;
        EXPECT_EQ(position[0], 0.0f);
        // An unused slot holds the vector (0, 0, 1) with w = 0, the form of a direction, so that
        // it has a length other than zero even though its colour is black.
        EXPECT_EQ(position[2], 1.0f);
        EXPECT_EQ(position[3], 0.0f);
    }
    EXPECT_EQ(context.keywords.words[0] & kLightKindMask, kLightKindPoint);
}

// One light of each type goes through a view that moves by -10 in z. Positions take the
// translation and get w = 1, while directions are only rotated and get w = 0. The spot at (1, 0,
// 0) thus becomes (1, 0, -10, 1).
TEST_F(VertexLightFixture, EntriesByTypeInViewSpace) {
    Matrix4x4 view;
    view.setTranslate(Vector3(0, 0, -10));
    device.setViewMatrix(&view);
    SharedLight spot(kLightSpot, {1, 0, 0}, 5.0f, 60.0f);
    SharedLight directional(kLightDirectional, {0, 0, 0}, 5.0f);
    SharedLight point(kLightPoint, {0, 2, 0}, 3.0f);
    const LightGpuRecord records[3] = {spot.data->gpuRecord, directional.data->gpuRecord, point.data->gpuRecord};
    setVertexLights(3, records, context, device);

    const float* p0 = vectorAt(device, kBuiltinVectorLightPosition0);
    EXPECT_EQ(p0[0], 1.0f);
    EXPECT_EQ(p0[2], -10.0f);
    EXPECT_EQ(p0[3], 1.0f);
    const float* d0 = vectorAt(device, kBuiltinVectorLightSpotDirection0);
    EXPECT_EQ(d0[2], -1.0f);  // the negated forward axis
    const float* a0 = vectorAt(device, kBuiltinVectorLightAttenuation0);
    const float cosOuter = std::cos(degreesToRadians(60.0f) * 0.5f);
    const float cosInner = std::cos(degreesToRadians(60.0f) * kVertexSpotInnerFraction);
    // The first two values describe the cone. With a as the cosine to the axis, (a - x) * y is 0
    // at the outer edge, here 30 degrees, and 1 at the inner edge. The last two hold the
    // attenuation factor over the squared range and the squared range itself: kK / 25 and 25 for
    // range 5.
    EXPECT_FLOAT_EQ(a0[0], cosOuter);
    EXPECT_FLOAT_EQ(a0[1], 1.0f / (cosInner - cosOuter));
    EXPECT_FLOAT_EQ(a0[2], kK / 25.0f);
    EXPECT_FLOAT_EQ(a0[3], 25.0f);

    const float* p1 = vectorAt(device, kBuiltinVectorLightPosition1);
    EXPECT_EQ(p1[2], -1.0f);  // -(V x forward): the translation does not move a direction
    EXPECT_EQ(p1[3], 0.0f);
    const float* a2 = vectorAt(device, kBuiltinVectorLightAttenuation2);
    // For a light without a cone the same formula gives a + 1, which is at least 1 for any cosine
    // from 0 up, so a clamp to 1 leaves the light at full strength.
    EXPECT_EQ(a2[0], -1.0f);
    EXPECT_EQ(a2[1], 1.0f);
    EXPECT_FLOAT_EQ(a2[3], 9.0f);
    const float* d2 = vectorAt(device, kBuiltinVectorLightSpotDirection2);
    EXPECT_EQ(d2[2], 1.0f);
    // With a spot and a point in the same call, the kind bit is the spot's alone.
    EXPECT_EQ(context.keywords.words[0] & kLightKindMask, kLightKindSpot);

    // Only directional lights: no local kind bit.
    setVertexLights(1, &records[1], context, device);
    // The context still carried the spot bit from the call before, so this also shows that old
    // kind bits are cleared.
    EXPECT_EQ(context.keywords.words[0] & kLightKindMask, 0u);
}

TEST_F(VertexLightFixture, EqualSpotCosinesGiveScaleOne) {
    LightGpuRecord record;
    record.type = kLightSpot;
    // An angle whose half and inner fraction give the same cosine in float.
    record.spotAngle = 1e-3f;
    record.range = 2.0f;
    setVertexLights(1, &record, context, device);
    const float* a = vectorAt(device, kBuiltinVectorLightAttenuation0);
    // Both cosines round to 1, so 1 / (inner - outer) would divide by zero and put an infinity
    // into the shader's cone formula. The scale is 1 in that case.
    EXPECT_EQ(a[1], 1.0f);
    EXPECT_FALSE(std::isinf(a[1]));
}

TEST(LightColorAtBoundsTest, AttenuatesByDistanceAndBoxSize) {
    SharedLight point(kLightPoint, {0, 0, 0}, 2.0f);
    const ColorRGBAf base = point.data->linearColor;
    struct Case {
        Vector3 center, extent;
        float factor;
    };
    // In the first row the squared distance is 1 and the squared range 4, so the factor is 1 / (kK
    // / 4 + 1). In the second the box sits on the light, and its squared extent 4 + 4 + 4 = 12
    // takes the place of the distance of 0. As 12 is more than the squared range, the result is
    // also scaled by 4 / 12.
    const Case cases[] = {
        {{1, 0, 0}, {0.1f, 0.1f, 0.1f}, 1.0f / (1.0f * kK / 4.0f + 1.0f)},
        // A box larger than the light's reach: the box's size counts, scaled by r^2 / e^2.
        {{0, 0, 0}, {2, 2, 2}, 1.0f / (12.0f * kK / 4.0f + 1.0f) * (4.0f / 12.0f)},
    };
    for (const Case& c : cases) {
        const ColorRGBAf got = lightColorAtBounds(*point.data, AABB{c.center, c.extent});
        EXPECT_NEAR(got.r, base.r * c.factor, 1e-6f);
        // Alpha is attenuated like the other channels here, unlike in the vertex light colours.
        EXPECT_NEAR(got.a, base.a * c.factor, 1e-6f);
    }
    // Dividing by a squared range of zero would give 0 / 0 for a box at the light, so this input
    // has to end in black.
    point.data->range = 0.0f;
    const ColorRGBAf none = lightColorAtBounds(*point.data, AABB{{0, 0, 0}, {0, 0, 0}});
    EXPECT_EQ(none.r, 0.0f);
    EXPECT_FALSE(std::isnan(none.g));

    SphericalHarmonicsL2 sh;
    // The range is put back so that the light contributes. With the object exactly on the light,
    // the direction between them has no length, and normalising it must not spread NaN through the
    // coefficients.
    point.data->range = 2.0f;
    addLightToSphericalHarmonics(AABB{{0, 0, 0}, {0, 0, 0}}, *point.data, sh, 1.0f);  // object on the light
    for (float v : sh.coefficients) EXPECT_FALSE(std::isnan(v));
}

// Vertex lighting from components adds the live scene's ambient term.
class VertexAmbientTest : public test::EnvironmentFixture {
protected:
    ShaderPassContext context;
};

TEST_F(VertexAmbientTest, TheLiveSettingsAmbientGoesToTheDeviceInTheActiveSpace) {
    LightComponent* light = makeRunningLight("point", {1, 2, 3});
    // The null entry has to be skipped and must not take up a slot: the count below is 1 and not
    // 2.
    const LightComponent* lights[] = {nullptr, light};
    float* ambient = device->builtinValues().vectors[kBuiltinVectorAmbientColor];
    // No ambient colour used in this test produces 7, so a 7 that is still there means nothing was
    // written.
    const float marker[4] = {7.0f, 7.0f, 7.0f, 7.0f};

    // Without live settings the device keeps its value; the light still lands.
    std::memcpy(ambient, marker, sizeof(marker));
    setVertexLightsFromComponents(lights, 2, context, *device);
    EXPECT_EQ(ambient[0], 7.0f);
    EXPECT_EQ(ambient[3], 7.0f);
    EXPECT_EQ(device->builtinValues().vectors[kBuiltinVectorVertexLightCount][0], 1.0f);

    auto* settings = make<SceneEnvironmentSettings>(*SceneEnvironmentSettings::staticDescriptor());
    settings->resetToDefaults();
    setGlobalManager(kSceneEnvironmentSettingsSlot, settings);
    settings->setAmbientSkyColour(ColorRGBAf(0.5f, 0.25f, 1.0f, 0.8f));
    for (int32_t space : {0, 1}) {
        SCOPED_TRACE(space);
        colourSpace.colorSpace = space;
        // The colour is converted first and halved afterwards. In linear space the reverse order
        // would give another result, because the conversion is not proportional.
        auto dev = [space](float v) { return space == 1 ? gammaToLinear(v) : v; };
        // The marker is restored in each round, so a value left from the previous colour space
        // cannot satisfy the checks.
        std::memcpy(ambient, marker, sizeof(marker));
        setVertexLightsFromComponents(lights, 2, context, *device);
        EXPECT_FLOAT_EQ(ambient[0], dev(0.5f) * 0.5f);
        EXPECT_FLOAT_EQ(ambient[1], dev(0.25f) * 0.5f);
        EXPECT_FLOAT_EQ(ambient[2], dev(1.0f) * 0.5f);
        // 0.8 * 0.5 = 0.4 in both spaces.
        EXPECT_FLOAT_EQ(ambient[3], 0.4f);  // alpha is never converted
    }
}

// The light's rectangles in viewport pixels: the current eye's on one
// target, both eyes' halves on a single-target stereo device.
TEST(LightScissorTest, RectanglesPerEyeAndStereoMode) {
    ActiveLight light;
    // Rectangles are fractions of the viewport as x, y, width and height. In the viewport at (10,
    // 20) of 200 by 100 pixels this one starts at 10 + 0.25 * 200 = 60 and 20 + 0.5 * 100 = 70 and
    // measures 100 by 25. With viewportIsOffset the origin is not added, which gives (50, 50).
    light.screenRects[0] = LightScreenRect{0.25f, 0.5f, 0.5f, 0.25f};
    light.screenRects[1] = LightScreenRect{0.0f, 0.0f, 0.5f, 1.0f};
    const int32_t viewport[4] = {10, 20, 200, 100};
    struct Case {
        const char* name;
        uint8_t stereoLight;
        int32_t eye;
        bool viewportIsOffset;
        int32_t expected[4];
    };
    const Case cases[] = {
        {"eye 0", 1, 0, false, {60, 70, 100, 25}},
        {"eye 1 of a stereo light", 1, 1, false, {10, 20, 100, 100}},
        {"eye 1 of a mono light takes eye 0", 0, 1, false, {60, 70, 100, 25}},
        {"offset viewport", 1, 0, true, {50, 50, 100, 25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh device for each case, so an enabled scissor can only come from this call.
        NullDevice device(0);
        light.isStereo = c.stereoLight;
        setLightScissorRect(light, c.eye, viewport, c.viewportIsOffset, device);
        int32_t got[4];
        device.getScissorRect(got);
        EXPECT_TRUE(device.isScissorEnabled());
        for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(got[i], c.expected[i]) << i;
    }

    // Single target: each eye in its half of the 200-pixel-wide viewport.
    NullDevice device(0);
    device.setStereoRenderingMode(kStereoModeSingleTarget);
    // The light must be stereo for the right half to use the second rectangle.
    light.isStereo = 1;
    setLightScissorRect(light, 0, viewport, false, device);
    // Each eye's half is 100 pixels wide. The left starts at 10 + 0.25 * 100 = 35 and is 50 wide;
    // the right starts at 10 + 100 + 0 = 110 and is also 50 wide.
    const int32_t left[4] = {35, 70, 50, 25};
    const int32_t right[4] = {110, 20, 50, 100};
    // The smallest rectangle around both: x from 35 to 160 is 125 wide, and y from 20 to 120 is
    // 100 high.
    const int32_t both[4] = {35, 20, 125, 100};
    int32_t got[4];
    device.getScissorRect(got);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(device.stereoScissorRect(0)[i], left[i]) << i;
        EXPECT_EQ(device.stereoScissorRect(1)[i], right[i]) << i;
        EXPECT_EQ(got[i], both[i]) << i;  // what a device without per-eye scissors keeps
    }
}

}  // namespace
}  // namespace engine
