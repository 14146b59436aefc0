// The chunked light culling against a serial reference, with 0, 1, 3 and 7 workers.

#include "lighting/lights/LightCullingJob.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <vector>

#include "core/services/ServiceSlots.h"
#include "core/threads/JobScheduler.h"
#include "lighting/lights/LightConstants.h"
#include "lighting/lights/LightSharedData.h"

namespace engine::test {
namespace {

// The parameter is the number of workers. With 0 no scheduler is created at all, and the job must
// still finish with the same results; for that reason TearDown destroys a scheduler only if SetUp
// made one.
struct LightCullingJobTest : ::testing::TestWithParam<int32_t> {
    void SetUp() override {
        if (GetParam() > 0) createJobScheduler(nullptr, "Light Culling Test", GetParam());
    }
    void TearDown() override {
        if (GetParam() > 0) destroyJobScheduler();
    }
};

// A box-shaped view in front of the camera.
const Plane kBoxView[] = {{{1, 0, 0}, 20}, {{-1, 0, 0}, 20}, {{0, 1, 0}, 20},
                          {{0, -1, 0}, 20}, {{0, 0, -1}, -0.3f}, {{0, 0, 1}, 30}};

// The planes keep x and y within 20 and z between -30 and -0.3, so the camera looks down the
// negative z axis. The near plane is the fifth of them, since -z - 0.3 >= 0 means z <= -0.3. Only
// the first eye's matrix is filled in, so a stereo test must add the second itself.
LightCullingCamera boxViewCamera() {
    LightCullingCamera camera;
    camera.planes = kBoxView;
    camera.planeCount = 6;
    camera.nearPlane = kBoxView[4];
    camera.viewProjection[0].setPerspective(60.0f, 1.0f, 0.3f, 100.0f);
    return camera;
}

TEST_P(LightCullingJobTest, ChunksAgreeWithTheSerialReference) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> where(-40.0f, 40.0f);
    std::uniform_real_distribution<float> size(0.5f, 10.0f);
    LocalLightInput local(kMemDefault);
    std::vector<LightSharedData*> owned;
    for (int i = 0; i < 300; ++i) {
        LightSharedData* d = LightSharedData::create(kMemDefault);
        d->resetToDefaults();
        d->lightType = i % 3 == 0 ? kLightSpot : kLightPoint;
        d->range = size(random);
        d->localToWorld.setIdentity();
        d->localToWorld.m[12] = where(random);
        d->localToWorld.m[13] = where(random);
        // The negative absolute value puts each light on the camera's side of z = 0, so enough of
        // them fall into the view.
        d->localToWorld.m[14] = -std::abs(where(random));
        // Must follow the edits above, as the derived values are computed from the type, range and
        // matrix.
        d->updateDerived();
        owned.push_back(d);
        local.lights.push_back(d);
        local.spheres.push_back(Sphere{d->getPosition(), d->range});
        local.shadowFlags.push_back(0);
    }
    const Plane* planes = kBoxView;
    LightCullingCamera camera = boxViewCamera();
    camera.viewProjection[1] = camera.viewProjection[0];
    // Shifts the second eye sideways, so that rectangles stored under the wrong eye would not
    // match.
    camera.viewProjection[1].m[12] = 0.2f;
    camera.eyeCount = 2;

    LightCullOutput reference(kMemDefault);
    cullLocalLightChunk(local.spheres.data(), 0, local.spheres.size(), planes, 6, reference);

    LightCullingJob job(kMemDefault);
    // The second round reuses the job. Results left from the first would double the lists, so
    // start has to reset them.
    for (int round = 0; round < 2; ++round) {
        job.start(local, camera);
        job.waitForLightCulling();
        ASSERT_EQ(job.visible.size(), reference.visible.size());
        ASSERT_EQ(job.nearby.size(), reference.nearby.size());
        for (int32_t i = 0; i < job.visible.size(); ++i) {
            const int32_t light = job.visible[i];
            EXPECT_EQ(light, reference.visible[i]);
            for (int eye = 0; eye < 2; ++eye) {
                LightScreenRect want;
                const bool has = computeLightScreenRect(*local.lights[light], camera.nearPlane,
                                                        camera.viewProjection[eye], &want);
                // Masks and rectangles are indexed by light and not by place in the visible list.
                // Light 7 has its second eye in bit 1 of eyeMasks[7] and in rects[15].
                EXPECT_EQ((job.eyeMasks[light] >> eye) & 1, has ? 1 : 0);
                EXPECT_EQ(job.rects[2 * light + eye].width, want.width);
                EXPECT_EQ(job.rects[2 * light + eye].x, want.x);
            }
        }
        for (int32_t i = 0; i < job.nearby.size(); ++i) {
            EXPECT_EQ(job.nearby[i], reference.nearby[i]);
            // The job stores fades by light index, while the chunk's output keeps them in step
            // with its nearby list.
            EXPECT_EQ(job.fades[job.nearby[i]], reference.fades[i]);
        }
    }
    // Guards the loops above: with too few visible or near lights they would pass without checking
    // much.
    EXPECT_GT(reference.visible.size(), 16);
    EXPECT_GT(reference.nearby.size(), 0);
    for (LightSharedData* d : owned) d->releaseReference();
}

// Waiting must return even though start had nothing to schedule, and the camera here has no planes
// or matrices set.
TEST_P(LightCullingJobTest, NoLightsNoJob) {
    LocalLightInput local(kMemDefault);
    LightCullingCamera camera;
    LightCullingJob job(kMemDefault);
    job.start(local, camera);
    job.waitForLightCulling();
    EXPECT_EQ(job.visible.size(), 0);
    EXPECT_EQ(job.nearby.size(), 0);
}

// Hides the odd lights of each chunk it is handed and counts the visits.
struct HidingOcclusion final : OcclusionServiceInterface {
    // Atomic, because chunks may run on several workers at once. The array has room for 64 lights
    // and the test uses 40.
    std::atomic<int32_t> visits[64] = {};
    void cullLights(void* lightJob, int32_t first, int32_t end) override {
        LightCullingJob& job = *static_cast<LightCullingJob*>(lightJob);
        for (int32_t i = first; i < end; ++i) {
            visits[i].fetch_add(1);
            // The job's input has to stay readable while the chunks run, so the caller must keep
            // local alive until the wait is over.
            EXPECT_EQ(job.input().spheres[i].radius, 2.0f);
            if (i % 2 == 1) job.eyeMasks[i] = 0;
        }
    }
};

TEST_P(LightCullingJobTest, OcclusionServiceClearsEyeMasksOfHiddenLights) {
    LocalLightInput local(kMemDefault);
    std::vector<LightSharedData*> owned;
    for (int i = 0; i < 40; ++i) {
        LightSharedData* d = LightSharedData::create(kMemDefault);
        d->resetToDefaults();
        d->range = 2.0f;
        d->localToWorld.setIdentity();
        // Ten units ahead with a range of 2, each light lies fully inside the box, so only the
        // service can take its eye away.
        d->localToWorld.m[14] = -10.0f;
        d->updateDerived();
        owned.push_back(d);
        local.lights.push_back(d);
        local.spheres.push_back(Sphere{d->getPosition(), d->range});
        local.shadowFlags.push_back(0);
    }
    const LightCullingCamera camera = boxViewCamera();
    HidingOcclusion occlusion;
    // Set before start and cleared only after the wait, because the chunks call the service while
    // the job is running.
    setOcclusionService(&occlusion);
    LightCullingJob job(kMemDefault);
    job.start(local, camera);
    job.waitForLightCulling();
    setOcclusionService(nullptr);

    // Every light is in view; the hidden ones keep their place but no eye.
    ASSERT_EQ(job.visible.size(), 40);
    for (int32_t i = 0; i < 40; ++i) {
        // Exactly one visit per light means that the chunks cover the range without gaps or
        // overlap.
        EXPECT_EQ(occlusion.visits[i].load(), 1) << i;
        EXPECT_EQ(job.eyeMasks[i], i % 2 == 1 ? 0 : 1) << i;
    }
    for (LightSharedData* d : owned) d->releaseReference();
}

INSTANTIATE_TEST_SUITE_P(Workers, LightCullingJobTest, ::testing::Values(0, 1, 3, 7));

}  // namespace
}  // namespace engine::test
