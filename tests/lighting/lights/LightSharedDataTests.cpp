// The shared light record: its defaults, the repairs of validate (silent
// except for a spot cookie that is not square) and the derived terms.

#include "lighting/lights/LightSharedData.h"

#include <gtest/gtest.h>

#include <cmath>

#include "LightTestHelpers.h"
#include "lighting/lights/LightConstants.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using LightSharedDataTest = LightFixture;

TEST_F(LightSharedDataTest, ResetGivesAWhitePointLightOfTheDefaultShape) {
    LightComponent* light = makeLight();
    const LightSharedData& d = light->sharedData();
    EXPECT_EQ(d.lightType, kLightPoint);
    EXPECT_EQ(d.color.r, 1.0f);
    EXPECT_EQ(d.color.a, 1.0f);
    EXPECT_EQ(d.intensity, 1.0f);
    EXPECT_EQ(d.range, kLightDefaultRange);
    EXPECT_EQ(d.cookieSize, kLightDefaultRange);
    EXPECT_EQ(d.spotAngle, kLightDefaultSpotAngle);
    EXPECT_EQ(d.bakeMode, kLightBakeMixed);
    EXPECT_EQ(d.bakeIndex, -1);
    EXPECT_EQ(d.cullingMask, 0xffffffffu);
    EXPECT_EQ(d.renderMode, 0);
    EXPECT_EQ(d.shadowSettings.shadowType, 0);
    EXPECT_EQ(d.shadowSettings.resolution, -1);
    EXPECT_EQ(d.shadowSettings.customResolution, -1);
    EXPECT_EQ(d.shadowSettings.strength, 1.0f);
    EXPECT_EQ(d.referenceCount(), 1);
    // The light was reset but never set up, so it holds no flare entry and no glow; -1 and 0 are
    // the values that stand for none.
    EXPECT_EQ(light->flareHandle(), -1);
    EXPECT_EQ(light->glowId(), 0);
    EXPECT_EQ(light->scale(), 1.0f);
}

// Which texture a case assigns: none, a flat 64 x 64, a flat 256 x 128, or a cubemap with 32 x 32
// faces.
enum class Cookie { None, Square, Wide, Cube };

// Each case writes raw values straight into the record, past the setters, and then lets
// checkConsistency repair them.
TEST_F(LightSharedDataTest, ValidationRepairsEachFieldAndDropsCookiesThatDoNotSuitTheType) {
    struct Case {
        const char* name;
        int32_t type;
        Cookie cookie;
        int32_t bakeMode;
        float spotAngle;
        float strength;
        float range;
        int32_t wantType;
        // False in the cases without a cookie too, where the id is 0 before and after.
        bool keepsCookie;
        int32_t wantBakeMode;
        float wantSpotAngle;
        float wantStrength;
        float wantRange;
        size_t reports;
    };
    // Unless a case is about the field, it holds a value that validation leaves alone, so a
    // changed neighbour shows up as a failure. Bake modes 0, 3 and 9 come back as 4, while 2 and 4
    // stay. Numbers out of range go to the nearest limit: type 7 becomes 3, strength -1 becomes 0,
    // and range -5 becomes 0.
    const Case cases[] = {
        {"point keeps a cube", kLightPoint, Cookie::Cube, 4, 30, 1, 10, kLightPoint, true, 4, 30, 1, 10, 0},
        {"point drops a flat one", kLightPoint, Cookie::Square, 4, 30, 1, 10, kLightPoint, false, 4, 30, 1, 10, 0},
        {"spot drops a cube", kLightSpot, Cookie::Cube, 4, 30, 1, 10, kLightSpot, false, 4, 30, 1, 10, 0},
        {"spot keeps a square", kLightSpot, Cookie::Square, 4, 30, 1, 10, kLightSpot, true, 4, 30, 1, 10, 0},
        {"spot reports 256 x 128", kLightSpot, Cookie::Wide, 4, 30, 1, 10, kLightSpot, false, 4, 30, 1, 10, 1},
        {"directional keeps a wide one", kLightDirectional, Cookie::Wide, 4, 30, 1, 10, kLightDirectional, true, 4,
         30, 1, 10, 0},
        {"type above 3", 7, Cookie::None, 4, 30, 1, 10, 3, false, 4, 30, 1, 10, 0},
        {"type below 0", -2, Cookie::None, 4, 30, 1, 10, 0, false, 4, 30, 1, 10, 0},
        {"bake mode 3", kLightPoint, Cookie::None, 3, 30, 1, 10, kLightPoint, false, 4, 30, 1, 10, 0},
        {"bake mode 0", kLightPoint, Cookie::None, 0, 30, 1, 10, kLightPoint, false, 4, 30, 1, 10, 0},
        {"bake mode 2 stays", kLightPoint, Cookie::None, 2, 30, 1, 10, kLightPoint, false, 2, 30, 1, 10, 0},
        {"bake mode 1 | 8", kLightPoint, Cookie::None, 9, 30, 1, 10, kLightPoint, false, 4, 30, 1, 10, 0},
        {"spot angle 0.5", kLightSpot, Cookie::None, 4, 0.5f, 1, 10, kLightSpot, false, 4, 1, 1, 10, 0},
        {"spot angle 500", kLightSpot, Cookie::None, 4, 500, 1, 10, kLightSpot, false, 4, kLightMaxSpotAngle, 1, 10,
         0},
        {"strength above 1", kLightPoint, Cookie::None, 4, 30, 3, 10, kLightPoint, false, 4, 30, 1, 10, 0},
        {"strength below 0", kLightPoint, Cookie::None, 4, 30, -1, 10, kLightPoint, false, 4, 30, 0, 10, 0},
        {"negative range", kLightPoint, Cookie::None, 4, 30, 1, -5, kLightPoint, false, 4, 30, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LightComponent* light = makeLight(c.name);
        light->finishSetup(0);
        InstanceId cookie = 0;
        if (c.cookie == Cookie::Square) cookie = makeTexture<FlatTexture>(64, 64)->getInstanceId();
        if (c.cookie == Cookie::Wide) cookie = makeTexture<FlatTexture>(256, 128)->getInstanceId();
        if (c.cookie == Cookie::Cube) cookie = makeTexture<CubemapTexture>(32, 32)->getInstanceId();
        // The writes need a record that belongs to this light alone, or they would show in any
        // light sharing it. The reference is kept across checkConsistency, so the repairs are
        // expected in this same record and not in a new copy.
        LightSharedData& d = *light->makeSharedDataUnique();
        d.lightType = c.type;
        d.cookieTexture.instanceId = cookie;
        d.bakeMode = c.bakeMode;
        d.spotAngle = c.spotAngle;
        d.shadowSettings.strength = c.strength;
        d.range = c.range;
        // The capture starts after the setup and the raw writes, so that the count covers
        // checkConsistency alone.
        ReportCapture capture;
        light->checkConsistency();
        EXPECT_EQ(d.lightType, c.wantType);
        EXPECT_EQ(d.cookieTexture.instanceId, c.keepsCookie ? cookie : 0);
        EXPECT_EQ(d.bakeMode, c.wantBakeMode);
        EXPECT_EQ(d.spotAngle, c.wantSpotAngle);
        EXPECT_EQ(d.shadowSettings.strength, c.wantStrength);
        EXPECT_EQ(d.range, c.wantRange);
        // Checked for every case, so a repair that starts to report fails here even when the
        // repaired value is right.
        EXPECT_EQ(capture.count(), c.reports);
        if (c.reports != 0) {
            EXPECT_TRUE(capture.contains("256 x 128"));
        }
    }
}

TEST_F(LightSharedDataTest, TheCookieReportNamesTheLight) {
    LightComponent* light = makeLight("spot");
    light->finishSetup(0);
    // The type has to be set before the cookie: a point light drops a flat texture without a
    // report, so nothing would be captured.
    light->setLightType(kLightSpot);
    ReportCapture capture;
    // Here the setter itself must validate; checkConsistency is not called by the test.
    light->setCookieTexture(makeTexture<FlatTexture>(256, 128));
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_EQ(light->sharedData().ownerInstanceId, light->getInstanceId());
    EXPECT_EQ(light->sharedData().cookieTexture.instanceId, 0);
    // The flag has to be cleared together with the id, or the record would claim a cookie it no
    // longer holds.
    EXPECT_EQ(light->sharedData().hasCookie, 0);
}

TEST_F(LightSharedDataTest, DerivedTermsFollowTheSettings) {
    LightComponent* light = makeRunningLight("l", {1, 2, 3});
    light->setColor(ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f));
    light->setIntensity(2.0f);
    // Bound once and read again after setSpotAngle below, so the setter has to update this record
    // in place.
    const LightSharedData& d = light->sharedData();
    // Colour times intensity: 0.5 x 2 = 1 in each colour channel. Alpha is scaled as well, 1 x 2 =
    // 2.
    EXPECT_FLOAT_EQ(d.linearColor.r, 1.0f);
    EXPECT_FLOAT_EQ(d.linearColor.g, 1.0f);
    EXPECT_FLOAT_EQ(d.linearColor.b, 1.0f);
    EXPECT_FLOAT_EQ(d.linearColor.a, 2.0f);

    light->setSpotAngle(60.0f);
    // The terms use half the full angle: for 60 degrees, cot 30 is the square root of 3, about
    // 1.732, and sec 30 is 2 over that root, about 1.155.
    EXPECT_NEAR(d.spotCotangent, std::sqrt(3.0f), 1e-5f);
    EXPECT_NEAR(d.spotSecant, 2.0f / std::sqrt(3.0f), 1e-5f);

    // The GPU record of a point light at (1, 2, 3).
    EXPECT_EQ(d.gpuRecord.type, kLightPoint);
    EXPECT_FLOAT_EQ(d.gpuRecord.position.x, 1.0f);
    EXPECT_FLOAT_EQ(d.gpuRecord.position.z, 3.0f);
    EXPECT_FLOAT_EQ(d.gpuRecord.position.w, 1.0f);
    EXPECT_FLOAT_EQ(d.gpuRecord.range, kLightDefaultRange);
    // Attenuation falls with the square of the range, so doubling the range quarters it.
    EXPECT_FLOAT_EQ(d.gpuRecord.attenuation, kLightAttenuationFactor / (kLightDefaultRange * kLightDefaultRange));
    // A point light gets -1 here although its spotAngle was just set to 60; the setting stays in
    // the shared record without reaching the GPU record.
    EXPECT_FLOAT_EQ(d.gpuRecord.spotAngle, -1.0f);
    EXPECT_FLOAT_EQ(d.gpuRecord.color.x, 1.0f);  // gamma colour space: 0.5 x 2
}

TEST_F(LightSharedDataTest, AreaRangeFollowsTheLargerSideAndIsZeroBelowTheIntensityFloor) {
    // Of the sides 2 and 4 only the larger enters the product.
    EXPECT_FLOAT_EQ(computeAreaLightRange(1.0f, {2.0f, 4.0f}),
                    std::sqrt(1.0f / kLightAreaIntensityFloor - 1.0f) * 4.0f * kLightAreaSizeFactor);
    // At the floor the term under the root is 1 - 1 = 0. Below it, and for a negative intensity,
    // the term is negative and the root would be NaN. A NaN intensity fails every ordered
    // comparison, so it is listed to catch a guard that only asks whether the value is at or below
    // the floor.
    for (float intensity : {0.0f, kLightAreaIntensityFloor * 0.5f, kLightAreaIntensityFloor, -1.0f, NAN}) {
        const float range = computeAreaLightRange(intensity, {1.0f, 1.0f});
        EXPECT_EQ(range, 0.0f) << intensity;
    }
    LightComponent* light = makeRunningLight();
    light->setLightType(kLightArea);
    // For an area light getRange answers the derived range and not the range setting, and the GPU
    // record has to agree with it.
    EXPECT_EQ(light->getRange(), light->sharedData().areaRange);
    EXPECT_EQ(light->sharedData().gpuRecord.range, light->sharedData().areaRange);
}

}  // namespace
}  // namespace engine::test
