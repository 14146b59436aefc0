// The local records of a camera's light set: their order and counts, fade-only
// records, the depth flags and the shadow and bake rules.

#include "lighting/lights/LocalLightRecords.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/log/CallbackHub.h"
#include "lighting/lights/LightConstants.h"
#include "lighting/lights/LightSharedData.h"

namespace engine::test {
namespace {

// Input for the culling job together with the lights behind it. The lights, spheres and
// shadowFlags of local run in parallel, so add() pushes to all three; owned holds the creation
// references in call order, which is why the tests name a light by its index there.
struct Scene {
    LocalLightInput local{kMemDefault};
    std::vector<LightSharedData*> owned;

    LightSharedData* add(int32_t type, Vector3 at, float range, float forwardZ = -1.0f) {
        LightSharedData* d = LightSharedData::create(kMemDefault);
        d->resetToDefaults();
        d->lightType = type;
        d->range = range;
        d->spotAngle = 40.0f;
        d->localToWorld.setIdentity();
        d->localToWorld.m[10] = forwardZ;
        d->localToWorld.m[12] = at.x;
        d->localToWorld.m[13] = at.y;
        d->localToWorld.m[14] = at.z;
        // Has to follow the type, angle, range and matrix set above and come before the radius
        // below, which reads spotSecant.
        d->updateDerived();
        owned.push_back(d);
        float radius = range * (type == kLightSpot ? d->spotSecant : 1.0f);
        local.lights.push_back(d);
        local.spheres.push_back(Sphere{at, radius});
        local.shadowFlags.push_back(0);
        return d;
    }
    ~Scene() {
        for (LightSharedData* d : owned) d->releaseReference();
    }
};

struct CallbackLog {
    std::vector<std::pair<int32_t, int32_t>> calls;  // type, count
};
CallbackLog* gLog = nullptr;
// Gets no pointer to the log from its caller, so it goes through gLog, which must be set for as
// long as the callback is registered.
void recordCallback(const LightCameraInfo*, void*, ActiveLightSet*, int32_t* count, int32_t type) {
    gLog->calls.emplace_back(type, *count);
}

TEST(LocalLightRecordsTest, OnScreenSpotsThenPointsThenTheRestInTheSameTypeOrder) {
    Scene scene;
    // A plane keeps the points where normal dot p plus distance is not negative: x and y within
    // 20, z from -0.3 to -100. Light 2 at x = -23 lies 3 outside, 1 more than its radius. Light 3
    // at x = -22 lies 2 outside with a radius of at least 3, so its sphere still passes.
    const Plane planes[] = {{{1, 0, 0}, 20}, {{-1, 0, 0}, 20}, {{0, 1, 0}, 20},
                            {{0, -1, 0}, 20}, {{0, 0, -1}, -0.3f}, {{0, 0, 1}, 100}};
    scene.add(kLightPoint, {0, 0, -10}, 2);    // 0 on-screen point
    scene.add(kLightSpot, {0, 0, -5}, 4);      // 1 on-screen spot
    scene.add(kLightPoint, {-23, 0, -10}, 2);  // 2 in the fade band (3 outside, radius 2)
    scene.add(kLightSpot, {-22, 0, -10}, 3);   // 3 visible, yet off the viewport: eye mask 0
    scene.add(kLightPoint, {-80, 0, -10}, 2);  // 4 dropped
    LightCullingCamera camera;
    camera.planes = planes;
    camera.planeCount = 6;
    camera.nearPlane = planes[4];
    // The view is far narrower than the side planes: 40 degrees give a half width of about 3.6 at
    // z = -10, so light 3 passes the planes and still has no rectangle.
    camera.viewProjection[0].setPerspective(40.0f, 1.0f, 0.3f, 100.0f);
    LightCullingJob job(kMemDefault);
    job.start(scene.local, camera);
    job.waitForLightCulling();

    LightCameraInfo info;
    info.cameraPlane = Plane{{0, 0, -1}, 0};
    info.farDistance = 100.0f;
    info.farClip = 100.0f;
    CallbackLog log;
    gLog = &log;
    getCallbackHub().lightEvents().add(&recordCallback);
    ActiveLightSet set(kMemDefault);
    buildLocalLightRecords(scene.local, job, info, nullptr, set);
    // Removed before gLog is cleared, because the callback dereferences it without a check.
    getCallbackHub().lightEvents().remove(&recordCallback);
    gLog = nullptr;

    ASSERT_EQ(set.lights.size(), 4);
    EXPECT_EQ(set.lights[0].light, scene.owned[1]);
    EXPECT_EQ(set.lights[1].light, scene.owned[0]);
    EXPECT_EQ(set.lights[2].light, scene.owned[3]);
    EXPECT_EQ(set.lights[3].light, scene.owned[2]);
    EXPECT_EQ(set.onScreenSpotCount, 1);
    EXPECT_EQ(set.onScreenPointCount, 1);
    EXPECT_EQ(set.offScreenSpotCount, 1);
    EXPECT_EQ(set.offScreenPointCount, 1);
    // Four records give two calls, spots first, each with a count of 1 and not the 2 records that
    // the set holds of each type.
    EXPECT_EQ(log.calls, (std::vector<std::pair<int32_t, int32_t>>{{kLightSpot, 1}, {kLightPoint, 1}}));

    EXPECT_EQ(set.lights[0].isVisible, 1);
    EXPECT_GT(set.lights[0].screenRects[0].width, 0.0f);
    EXPECT_EQ(set.lights[2].isVisible, 0);
    EXPECT_EQ(set.lights[2].isFadeOnly, 1);
    EXPECT_EQ(set.lights[2].fade, 1.0f);  // visible without a rectangle
    EXPECT_EQ(set.lights[2].screenRects[0].width, 0.0f);
    EXPECT_GT(set.lights[3].fade, 0.0f);
    EXPECT_LT(set.lights[3].fade, 1.0f);
    // One reference is the scene's and one the record's; clear() gives back the record's.
    EXPECT_EQ(scene.owned[1]->referenceCount(), 2);
    set.clear();
    EXPECT_EQ(scene.owned[1]->referenceCount(), 1);
}

TEST(LocalLightRecordsTest, DepthShadowAndBakeRules) {
    Scene scene;
    // Depth is -z here, and a sphere spans its depth plus or minus its radius. This one covers -1
    // to 3 and crosses the near clip at 0.3; far covers 97 to 101 and crosses 100; baked covers 48
    // to 52 and crosses neither.
    LightSharedData* near = scene.add(kLightPoint, {0, 0, -1}, 2);
    LightSharedData* far = scene.add(kLightPoint, {0, 0, -99}, 2);
    LightSharedData* farSpot = scene.add(kLightSpot, {0, 0, -150}, 3, 1.0f);
    LightSharedData* baked = scene.add(kLightPoint, {0, 0, -50}, 2);
    baked->bakeIndex = 0;
    baked->bakeMode = kLightBakeRealtime;
    LightCameraInfo info;
    info.cameraPlane = Plane{{0, 0, -1}, 0};
    info.nearClip = 0.3f;
    info.farClip = 100.0f;
    info.farDistance = 100.0f;
    info.shadowDistance = 40.0f;
    info.shadowsOn = true;
    const LightScreenRect full[2] = {{0, 0, 1, 1}, {0, 0, 1, 1}};
    struct Case {
        LightSharedData* light;
        int index;
        uint8_t nearPlane, farPlane, shadows, visible;
    };
    const Case cases[] = {
        {near, 0, 1, 0, 1, 1},
        {far, 1, 0, 1, 0, 1},
        {farSpot, 2, 0, 1, 0, 0},  // starts beyond the far distance
        {baked, 3, 0, 0, 0, 0},    // baked for realtime use, without shadows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        ActiveLight record;
        fillLocalLightRecord(record, c.light, scene.local.spheres[c.index], true, full, 1.0f, info);
        EXPECT_EQ(record.crossesNearPlane, c.nearPlane);
        EXPECT_EQ(record.crossesFarPlane, c.farPlane);
        EXPECT_EQ(record.castsShadows, c.shadows);
        EXPECT_EQ(record.isVisible, c.visible);
        // Full rectangles go in for all the cases, so a width of 0 shows that an invisible record
        // does not take them over.
        EXPECT_EQ(record.screenRects[0].width, c.visible ? 1.0f : 0.0f);
        // The record holds its own reference and belongs to no set whose clear() would return it.
        record.light->releaseReference();
    }
    // A shadow-culling sphere the light does not reach takes its shadows away.
    info.hasShadowCullingSphere = true;
    // The centres are 29 apart and the radii add up to 7, so the spheres do not meet. The same
    // light cast shadows in the table above.
    info.shadowCullingSphere = Sphere{{0, 0, -30}, 5};
    ActiveLight record;
    fillLocalLightRecord(record, near, scene.local.spheres[0], true, full, 1.0f, info);
    EXPECT_EQ(record.castsShadows, 0);
    record.light->releaseReference();
}

}  // namespace
}  // namespace engine::test
