// Which lights matter to a camera, and which directional light is the main one.

#include "lighting/lights/ActiveLightList.h"

#include <gtest/gtest.h>

#include <vector>

#include "LightTestHelpers.h"
#include "lighting/lights/LightConstants.h"

namespace engine::test {
namespace {

using ActiveLightListTest = LightFixture;

// Checks light selection at two levels: bare LightSharedData records go to the functions that rank
// one light or judge it for a camera, and running LightComponents go through the list queries.
// This helper makes a directional record and adds it to the owned list; the caller must release
// each one when done. The result of selectMainLight is an index into the array it was given, so
// the tables name the expected light by position, with -1 for none.
LightSharedData* record(std::vector<LightSharedData*>& owned, ColorRGBAf color, float intensity, int32_t shadowType = 0,
                        int32_t renderMode = 0) {
    LightSharedData* d = LightSharedData::create(kMemDefault);
    d->resetToDefaults();
    d->lightType = kLightDirectional;
    d->color = color;
    d->intensity = intensity;
    d->shadowSettings.shadowType = shadowType;
    d->renderMode = renderMode;
    owned.push_back(d);
    return d;
}

TEST_F(ActiveLightListTest, TheMainLightIsTheBrightestAndTiesKeepTheEarlier) {
    const ColorRGBAf white(1, 1, 1, 1);
    const ColorRGBAf red(1, 0, 0, 1);
    const ColorRGBAf green(0, 1, 0, 1);
    struct Light {
        ColorRGBAf color;
        float intensity;
        int32_t shadowType;
        int32_t renderMode;
    };
    struct Case {
        const char* name;
        std::vector<Light> lights;
        int32_t want;
    };
    // Each light is colour, intensity, shadow type, render mode. A shadowed light of intensity 1
    // beats an unshadowed one of 4, so the preference for shadows has to outweigh a factor of
    // four. A lone black light still wins, so zero brightness must count as better than no light.
    // In the last case the lights at 3 and 4 tie at intensity 3 and the earlier is kept.
    const Case cases[] = {
        {"none", {}, -1},
        {"equal: the first", {{white, 1, 0, 0}, {white, 1, 0, 0}}, 0},
        {"brighter later", {{white, 1, 0, 0}, {white, 1.5f, 0, 0}}, 1},
        {"green weighs more than red", {{red, 1, 0, 0}, {green, 1, 0, 0}}, 1},
        {"shadowed wins over equal", {{white, 1, 0, 0}, {white, 1, 1, 0}}, 1},
        {"shadowed wins over brighter", {{white, 4, 0, 0}, {white, 1, 2, 0}}, 1},
        {"render mode 2 never", {{white, 8, 0, 2}, {white, 1, 0, 0}}, 1},
        {"only render mode 2", {{white, 1, 0, 2}}, -1},
        {"black still wins alone", {{ColorRGBAf(0, 0, 0, 1), 1, 0, 0}}, 0},
        {"five, the brightest fourth",
         {{white, 1, 0, 0}, {white, 2, 0, 0}, {white, 1, 0, 0}, {white, 3, 0, 0}, {white, 3, 0, 0}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LightSharedData*> owned;
        std::vector<const LightSharedData*> lights;
        // Keeps the order of the table, so that the returned index can be compared with the
        // expected one.
        for (const Light& l : c.lights) lights.push_back(record(owned, l.color, l.intensity, l.shadowType, l.renderMode));
        EXPECT_EQ(selectMainLight(lights.data(), int32_t(lights.size())), c.want);
        for (LightSharedData* d : owned) d->releaseReference();
    }
}

TEST_F(ActiveLightListTest, BrightnessIsRoundedToFloatAfterEachStep) {
    std::vector<LightSharedData*> owned;
    LightSharedData* d = record(owned, ColorRGBAf(0.3f, 0.7f, 0.9f, 1), 1.7f);
    // Worked out wholly in double from the decimal values, as an independent check within a
    // tolerance.
    const double weighted = 0.7 * kLightLuminanceGreen + 0.3 * kLightLuminanceRed + 0.9 * kLightLuminanceBlue;
    // The weighted sum is formed in double and rounded to float, then multiplied by the intensity
    // in double and rounded again. The comparison is exact, so leaving out a rounding or adding
    // the terms in another order can change the last bit and fail.
    const float want = float(double(float(double(0.7f) * kLightLuminanceGreen + double(0.3f) * kLightLuminanceRed +
                                          double(0.9f) * kLightLuminanceBlue)) *
                             double(1.7f));
    EXPECT_EQ(computeLightBrightness(*d), want);
    EXPECT_NEAR(computeLightBrightness(*d), weighted * 1.7, 1e-5);
    // A shadow type other than zero scales the finished brightness by the preference factor.
    d->shadowSettings.shadowType = 1;
    EXPECT_EQ(computeLightBrightness(*d), want * kShadowedLightPreference);
    d->releaseReference();
}

TEST_F(ActiveLightListTest, RelevanceForACamera) {
    struct Case {
        const char* name;
        int32_t type;
        int32_t bakeIndex;
        int32_t bakeMode;
        uint32_t lightMask;
        uint32_t cameraMask;
        float intensity;
        float range;
        float spotAngle;
        bool want;
    };
    // The rows vary the first one. A bake index of -1 means not baked, and index 0 already counts
    // as baked; of the baked rows only mode 1 stays relevant. Masks 0x0f and 0xf0 share no bit,
    // while 0x1f and 0xf0 share 0x10. Zero range rules out a point light and zero angle a spot,
    // but a directional light needs neither.
    const Case cases[] = {
        {"point", kLightPoint, -1, 4, ~0u, ~0u, 1, 10, 30, true},
        {"area never", kLightArea, -1, 4, ~0u, ~0u, 1, 10, 30, false},
        {"baked, mode 4", kLightPoint, 0, 4, ~0u, ~0u, 1, 10, 30, false},
        {"baked, mode 2", kLightPoint, 3, 2, ~0u, ~0u, 1, 10, 30, false},
        {"baked, mode 1", kLightPoint, 0, 1, ~0u, ~0u, 1, 10, 30, true},
        {"masks apart", kLightPoint, -1, 4, 0x0f, 0xf0, 1, 10, 30, false},
        {"masks share a bit", kLightPoint, -1, 4, 0x1f, 0xf0, 1, 10, 30, true},
        {"too dim", kLightPoint, -1, 4, ~0u, ~0u, kMinLightIntensity * 0.5f, 10, 30, false},
        {"point without range", kLightPoint, -1, 4, ~0u, ~0u, 1, 0, 30, false},
        {"spot without angle", kLightSpot, -1, 4, ~0u, ~0u, 1, 10, 0, false},
        {"spot", kLightSpot, -1, 4, ~0u, ~0u, 1, 10, 30, true},
        {"directional without range", kLightDirectional, -1, 4, ~0u, ~0u, 1, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LightSharedData* d = LightSharedData::create(kMemDefault);
        d->resetToDefaults();
        d->lightType = c.type;
        d->bakeIndex = c.bakeIndex;
        d->bakeMode = c.bakeMode;
        d->cullingMask = c.lightMask;
        d->intensity = c.intensity;
        d->range = c.range;
        d->spotAngle = c.spotAngle;
        EXPECT_EQ(isLightRelevantForCamera(*d, c.cameraMask), c.want);
        d->releaseReference();
    }
}

TEST_F(ActiveLightListTest, TheBrightestDirectionalLightOfTheList) {
    EXPECT_EQ(findBrightestDirectionalLight(false), nullptr);
    LightComponent* point = makeRunningLight("point");
    // Far brighter than the others, so that picking it would show the type being ignored.
    point->setIntensity(8.0f);
    LightComponent* first = makeRunningLight("first");
    first->setLightType(kLightDirectional);
    LightComponent* second = makeRunningLight("second");
    second->setLightType(kLightDirectional);
    // Both still have the same intensity, so the earlier light wins.
    EXPECT_EQ(findBrightestDirectionalLight(false), first);
    second->setIntensity(2.0f);
    // Takes a copy of its own before writing, so that the mask cannot change for another light
    // sharing the data.
    second->makeSharedDataUnique()->cullingMask = 0;
    // With false the empty culling mask does not matter and the brighter light wins; with true a
    // light that lights no layer is passed over.
    EXPECT_EQ(findBrightestDirectionalLight(false), second);
    EXPECT_EQ(findBrightestDirectionalLight(true), first);

    // Asks for layer 3: the second light's mask is empty, so only the first is left.
    const DynamicArray<LightComponent*> directional = getLightsOfType(kLightDirectional, 3);
    ASSERT_EQ(directional.size(), 1);
    EXPECT_EQ(directional[0], first);
    EXPECT_EQ(getLightsOfType(kLightPoint, 0).size(), 1);
    // Layer 40 lies beyond the 32 bits of a culling mask; the answer is an empty list, not a layer
    // wrapped round to 8.
    EXPECT_EQ(getLightsOfType(kLightPoint, 40).size(), 0);
}

}  // namespace
}  // namespace engine::test
