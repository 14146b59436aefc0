// A camera's lights for one cull: the light set's records and counts and the
// shadow-caster records by light, quality level and rendering path.

#include "render/culling/CameraLights.h"
#include "render/culling/CullingResults.h"

#include <gtest/gtest.h>

#include "app/settings/QualitySettings.h"
#include "core/memory/GlobalAllocator.h"
#include "core/threads/JobScheduler.h"
#include "lighting/lights/ActiveLightList.h"
#include "lighting/lights/LightConstants.h"
#include "lighting/lights/LightSharedData.h"
#include "lighting/lights/LightTestHelpers.h"
#include "objects/model/GlobalManagerTable.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Runs prepareCameraLights over running lights and checks the light set and the shadow caster
// records it fills, then checks assignLightCasterRecords alone on a hand-built set. The fixture
// installs a quality manager as a global manager, fills the culling parameters and points the
// results at its own render state; the tests add lights and read both lists. The lists refer to
// each other: a light's passIndex is the position of its caster record, or -1, and the record's
// lightIndex leads back to the light. A second fixture repeats the work with a job scheduler
// running, to check that the culling reports nothing.
struct CameraLightsTest : LightFixture {
    QualityLevelManager* quality = nullptr;
    CullingResults results;
    CameraRenderState state;

    void SetUp() override {
        LightFixture::SetUp();
        quality = make<QualityLevelManager>(*QualityLevelManager::staticDescriptor());
        quality->resetToDefaults();
        setGlobalManager(kQualityLevelManagerSlot, quality);
        results.init();
        // A camera at the origin looking down -z, near 0.3, far 100.
        const Plane planes[] = {{{0.7071f, 0, -0.7071f}, 0}, {{-0.7071f, 0, -0.7071f}, 0},
                                {{0, 0.7071f, -0.7071f}, 0}, {{0, -0.7071f, -0.7071f}, 0},
                                {{0, 0, -1}, -0.3f},         {{0, 0, 1}, 100}};
        CullingCameraInfo camera;
        // A point is inside a plane when dot(normal, point) + distance is not negative. At z = -10
        // the near plane gives 10 - 0.3 and the far plane -10 + 100, so both keep it. The side
        // normals lie at 45 degrees, which agrees with the 90 degree, aspect 1 projection set
        // next.
        initCullingParameters(results.parameters, camera, ~0u, planes, 6);
        state.viewProjection.setPerspective(90.0f, 1.0f, 0.3f, 100.0f);
        state.shadowDistance = 50.0f;
        results.renderState = &state;
    }
    void TearDown() override {
        results.renderState = nullptr;  // ours, not the frame's
        results.release();
        // The slot is emptied before the base fixture tears down, so the global table does not
        // keep a pointer to this test's manager.
        setGlobalManager(kQualityLevelManagerSlot, nullptr);
        LightFixture::TearDown();
    }

    // The range of 5 is set for each type, directional lights included. A shadowType of 0 means
    // the light has no shadows and must not get a caster record.
    LightComponent* light(const char* name, int32_t type, Vector3 at, int32_t shadowType) {
        LightComponent* l = makeRunningLight(name, at);
        l->setLightType(type);
        l->setRange(5.0f);
        l->setShadowType(shadowType);
        return l;
    }
};

TEST_F(CameraLightsTest, NoLightsAndNoCallbacksClearTheFlagsOnly) {
    // Both flags start at 1, so reading 0 afterwards proves that the call wrote them even with no
    // light to process.
    results.lights.hasMainLight = 1;
    results.lights.anyShadowedDirectional = 1;
    prepareCameraLights(results.parameters, results);
    EXPECT_EQ(results.lights.hasMainLight, 0);
    EXPECT_EQ(results.lights.anyShadowedDirectional, 0);
    EXPECT_EQ(results.lights.lights.size(), 0);
    EXPECT_EQ(results.casterRecords.size(), 0);
}

TEST_F(CameraLightsTest, CasterRecordsByQualityAndPath) {
    light("sun", kLightDirectional, {0, 0, 0}, 1);
    light("fill", kLightDirectional, {0, 0, 0}, 0);
    light("spot", kLightSpot, {0, 0, -10}, 1);
    light("point", kLightPoint, {2, 0, -12}, 2);
    struct Case {
        int32_t shadowMode;
        int32_t path;
        int32_t records;
    };
    // Shadow mode 1 gives the spot and the point light records on paths 1 and 2 but not on path 0.
    // With shadow mode 0 they get none on path 1 either. The shadowed sun keeps its record in all
    // four cases.
    for (const Case c : {Case{1, 1, 3}, Case{1, 2, 3}, Case{1, 0, 1}, Case{0, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << "shadows " << c.shadowMode << " path " << c.path);
        quality->setShadowMode(c.shadowMode);
        // The lights stay the same between cases, so both lists are emptied to make the counts
        // below belong to one case.
        results.lights.clear();
        results.casterRecords.clear();
        results.parameters.renderingPath = c.path;
        prepareCameraLights(results.parameters, results);
        const ActiveLightSet& set = results.lights;
        ASSERT_EQ(set.lights.size(), 4);
        EXPECT_EQ(set.directionalCount, 2);
        EXPECT_EQ(set.onScreenSpotCount, 1);
        EXPECT_EQ(set.onScreenPointCount, 1);
        ASSERT_EQ(results.casterRecords.size(), c.records);
        // The shadowed sun is the main light and gets the first record.
        EXPECT_EQ(set.lights[0].passIndex, 0);
        EXPECT_EQ(results.casterRecords[0].lightIndex, 0);
        EXPECT_EQ(set.lights[1].passIndex, -1) << "no shadow type";
        if (c.records == 3) {
            // The fill light at index 1 has no record, so the two numberings drift apart:
            // passIndex runs 0, -1, 1, 2 over the lights, while lightIndex runs 0, 2, 3 over the
            // records.
            EXPECT_EQ(set.lights[2].passIndex, 1);
            EXPECT_EQ(set.lights[3].passIndex, 2);
            EXPECT_EQ(results.casterRecords[1].lightIndex, 2);
            EXPECT_EQ(results.casterRecords[2].lightIndex, 3);
        } else {
            EXPECT_EQ(set.lights[2].passIndex, -1);
            EXPECT_EQ(set.lights[3].passIndex, -1);
        }
    }
}

TEST_F(CameraLightsTest, CasterRecordsCarryTheirLightsAndAreCulled) {
    light("sun", kLightDirectional, {0, 0, 0}, 1);
    light("spot", kLightSpot, {0, 0, -10}, 1);
    quality->setShadowMode(1);
    results.parameters.renderingPath = 1;
    prepareCameraLights(results.parameters, results);
    ASSERT_EQ(results.casterRecords.size(), 2);
    // Each record has a fence of its own, and all of them are waited for before the culling
    // parameters are read.
    for (LightCasterRecord& record : results.casterRecords) waitForJobAndClear(record.fence);
    const LightCasterRecord& sun = results.casterRecords[0];
    const LightCasterRecord& spot = results.casterRecords[1];
    EXPECT_EQ(sun.light.type, kCasterLightSun);
    EXPECT_EQ(spot.light.type, kCasterLightSpot);
    EXPECT_FLOAT_EQ(spot.light.position.z, -10.0f);
    EXPECT_FLOAT_EQ(spot.light.range, 5.0f);
    EXPECT_EQ(spot.light.cullingMask, results.lights.lights[spot.lightIndex].cullingMask);
    // Both were set up for culling: the sun's parameters carry its negated
    // direction, the spot's its own caster planes.
    EXPECT_FLOAT_EQ(sun.light.direction.z, 1.0f);
    EXPECT_FLOAT_EQ(sun.parameters.lightDirection.z, -1.0f);
    EXPECT_GT(spot.parameters.planeCount, 0);
}

// On the engine's own allocators, as the player runs, with workers that cull
// the local lights: each thread's scratch memory is its own, so what the
// workers allocate for the cull must not come back to the main thread's.
struct CameraLightsOnWorkersTest : CameraLightsTest {
    // Runs once for the suite. The check keeps the main thread's memory from being set up a second
    // time when something earlier in the process has done it.
    static void SetUpTestSuite() {
        if (!GlobalAllocator::instance().isReady()) initMainThreadMemory();
    }
    void SetUp() override {
        CameraLightsTest::SetUp();
        createJobScheduler(nullptr, "Camera Lights Test", 3);
    }
    void TearDown() override {
        // The scheduler goes first, the reverse of SetUp, so that no worker is left when the base
        // fixture releases the results.
        destroyJobScheduler();
        CameraLightsTest::TearDown();
    }
};

TEST_F(CameraLightsOnWorkersTest, LocalLightsCulledOnWorkersAreFreedWithoutAReport) {
    // Four chunks of point lights in front of the camera.
    constexpr int32_t kLights = 4 * 16;
    // The 64 lights form an 8 x 8 grid with x and y from -4 to 3 at depth 20. The view reaches 20
    // units to each side there, so even with their range of 5 all of them are on screen and the
    // expected count is exact.
    for (int32_t i = 0; i < kLights; ++i) {
        light("point", kLightPoint, {static_cast<float>(i % 8) - 4.0f, static_cast<float>(i / 8) - 4.0f, -20.0f}, 0);
    }
    // The capture starts after the lights are made, so only reports from the 50 frames count.
    ReportCapture capture;
    for (int32_t frame = 0; frame < 50; ++frame) {
        results.lights.clear();
        results.casterRecords.clear();
        prepareCameraLights(results.parameters, results);
        ASSERT_EQ(results.lights.onScreenPointCount, kLights) << "frame " << frame;
    }
    EXPECT_EQ(capture.count(), 0u) << (capture.count() > 0 ? capture.records()[0].message : std::string());
}

TEST(LightCasterRecords, OnlyVisibleShadowCastersWithAShadowTypeGetOne) {
    struct Case {
        uint8_t visible;
        uint8_t casts;
        int32_t shadowType;
        bool record;
    };
    // Two shadow types that qualify, then one row for each condition that fails on its own: not
    // visible, not casting, no shadow type.
    const Case cases[] = {{1, 1, 1, true}, {1, 1, 2, true}, {0, 1, 1, false}, {1, 0, 1, false}, {1, 1, 0, false}};
    ActiveLightSet set(kMemDefault);
    for (const Case& c : cases) {
        LightSharedData* d = LightSharedData::create(kMemDefault);
        d->resetToDefaults();
        d->shadowSettings.shadowType = c.shadowType;
        ActiveLight& r = set.appendRecord();
        r = ActiveLight{};
        r.light = d;
        r.isVisible = c.visible;
        r.castsShadows = c.casts;
        // 77 is neither a valid record index here nor the -1 for no record, so it shows whether
        // the call touched this light.
        r.passIndex = 77;
    }
    DynamicArray<LightCasterRecord> records(kMemDefault);
    records.emplace_back().lightIndex = 9;  // an earlier light's record stays first
    // The first argument is the start of the light range and the last its end, exclusive. Lights 1
    // to 4 are handled and light 0 keeps its 77 although it would qualify. The second call has an
    // empty range and must change nothing.
    assignLightCasterRecords(1, records, set, 5);
    assignLightCasterRecords(0, records, set, 0);
    EXPECT_EQ(set.lights[0].passIndex, 77) << "before the range";
    ASSERT_EQ(records.size(), 2);
    // One record was already in the list, so the new one lands at index 1 and passIndex counts
    // from the start of the whole list.
    EXPECT_EQ(set.lights[1].passIndex, 1);
    EXPECT_EQ(records[1].lightIndex, 1);
    EXPECT_EQ(records[1].visible[0].count, 0);
    for (int32_t i = 2; i < 5; ++i) EXPECT_EQ(set.lights[i].passIndex, -1) << i;
}

}  // namespace
}  // namespace engine::test
