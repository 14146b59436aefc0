// A camera's light records: classification of the running lights, the
// directional records with the main light first, and the culling of local
// lights into visible, fading and dropped.

#include "lighting/lights/ActiveLightSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "LightTestHelpers.h"
#include "lighting/lights/LightConstants.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using ActiveLightSetTest = LightFixture;

TEST_F(ActiveLightSetTest, NoLightsLeaveTheSetEmptyWithItsFlagsCleared) {
    ActiveLightSet set(kMemDefault);
    set.hasMainLight = 1;
    set.anyShadowedDirectional = 1;
    DynamicArray<LightSharedData*> directional(kMemDefault);
    LocalLightInput local(kMemDefault);
    classifyActiveLights(~0u, directional, local);
    addDirectionalLightRecords(directional.data(), directional.size(), set);
    EXPECT_EQ(set.hasMainLight, 0);
    EXPECT_EQ(set.anyShadowedDirectional, 0);
    EXPECT_EQ(set.lights.size(), 0);
    EXPECT_EQ(set.directionalCount, 0);
}

TEST_F(ActiveLightSetTest, ClassificationSortsRelevantLightsAndTheMainLightComesFirst) {
    LightComponent* dim = makeRunningLight("dim");
    dim->setLightType(kLightDirectional);
    dim->setIntensity(0.5f);
    LightComponent* spot = makeRunningLight("spot", {0, 0, 5});
    spot->setLightType(kLightSpot);
    spot->setSpotAngle(90.0f);
    LightComponent* area = makeRunningLight("area");
    area->setLightType(kLightArea);
    LightComponent* bright = makeRunningLight("bright");
    bright->setLightType(kLightDirectional);
    bright->setShadowType(1);
    LightComponent* point = makeRunningLight("point", {3, 0, 0});
    LightComponent* hidden = makeRunningLight("hidden");
    hidden->makeSharedDataUnique()->cullingMask = 0x2;

    DynamicArray<LightSharedData*> directional(kMemDefault);
    LocalLightInput local(kMemDefault);
    classifyActiveLights(0x1, directional, local);
    ASSERT_EQ(directional.size(), 2);
    EXPECT_EQ(directional[0], dim->sharedDataPointer());
    ASSERT_EQ(local.lights.size(), 2);
    EXPECT_EQ(local.lights[0], spot->sharedDataPointer());
    EXPECT_EQ(local.lights[1], point->sharedDataPointer());
    EXPECT_NEAR(local.spheres[0].radius, kLightDefaultRange * std::sqrt(2.0f), 1e-4f);
    EXPECT_FLOAT_EQ(local.spheres[0].center.z, 5.0f);
    EXPECT_FLOAT_EQ(local.spheres[1].radius, kLightDefaultRange);
    EXPECT_EQ(local.shadowFlags[0], 0);

    ActiveLightSet set(kMemDefault);
    addDirectionalLightRecords(directional.data(), directional.size(), set);
    ASSERT_EQ(set.lights.size(), 2);
    EXPECT_EQ(set.hasMainLight, 1);
    EXPECT_EQ(set.anyShadowedDirectional, 1);
    EXPECT_EQ(set.directionalCount, 2);
    const ActiveLight& main = set.lights[0];
    EXPECT_EQ(main.light, bright->sharedDataPointer());
    EXPECT_EQ(main.isVisible, 1);
    EXPECT_EQ(main.passIndex, -1);
    EXPECT_TRUE(std::isinf(main.boundsExtents.x));
    EXPECT_EQ(main.screenRects[1].width, 1.0f);
    EXPECT_EQ(set.lights[1].light, dim->sharedDataPointer());

    // The records hold the lights' data: an edit afterwards leaves them as they were.
    EXPECT_EQ(bright->sharedData().referenceCount(), 2);
    bright->setIntensity(0.1f);
    EXPECT_EQ(set.lights[0].light->intensity, 1.0f);
    EXPECT_EQ(set.lights[0].light->referenceCount(), 1);
    set.clear();
    EXPECT_EQ(dim->sharedData().referenceCount(), 1);
}

TEST_F(ActiveLightSetTest, BakeStates) {
    struct Case {
        int32_t type, bakeIndex, bakeMode, want;
    };
    const Case cases[] = {{kLightArea, -1, 4, 2}, {kLightPoint, -1, 1, 0}, {kLightPoint, 0, 1, 1},
                          {kLightSpot, 2, 4, 2},  {kLightSpot, 2, 2, 2}};
    for (const Case& c : cases) {
        LightSharedData* d = LightSharedData::create(kMemDefault);
        d->lightType = c.type;
        d->bakeIndex = c.bakeIndex;
        d->bakeMode = c.bakeMode;
        EXPECT_EQ(computeLightBakeState(*d), c.want) << c.type << " " << c.bakeIndex << " " << c.bakeMode;
        d->releaseReference();
    }
}

TEST_F(ActiveLightSetTest, LocalLightsAreVisibleFadingOrDropped) {
    // The half-space x >= 0.
    const Plane planes[] = {{{1, 0, 0}, 0}};
    struct Case {
        const char* name;
        float x;
        float radius;
        int visible;  // 1 visible, 0 near, -1 dropped
        float fade;
    };
    const Case cases[] = {
        {"inside", 5.0f, 1.0f, 1, 1.0f},
        {"touching from outside", -0.5f, 1.0f, 1, 1.0f},
        {"at its radius", -1.0f, 1.0f, 0, 1.0f},
        {"in the fade band", -1.5f, 1.0f, 0, 0.5f},
        {"at twice its radius", -2.0f, 1.0f, -1, 0.0f},
        {"far outside", -10.0f, 1.0f, -1, 0.0f},
    };
    std::vector<Sphere> spheres;
    for (const Case& c : cases) spheres.push_back(Sphere{{c.x, 0, 0}, c.radius});
    LightCullOutput out(kMemDefault);
    cullLocalLightChunk(spheres.data(), 0, int32_t(spheres.size()), planes, 1, out);
    int32_t nearAt = 0;
    for (int32_t i = 0; i < int32_t(std::size(cases)); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const bool isVisible = std::find(out.visible.begin(), out.visible.end(), i) != out.visible.end();
        const int32_t* n = std::find(out.nearby.begin(), out.nearby.end(), i);
        EXPECT_EQ(isVisible, c.visible == 1);
        EXPECT_EQ(n != out.nearby.end(), c.visible == 0);
        if (c.visible == 0) {
            EXPECT_FLOAT_EQ(out.fades[nearAt], c.fade);
            ++nearAt;
        }
    }
}

}  // namespace
}  // namespace engine::test
