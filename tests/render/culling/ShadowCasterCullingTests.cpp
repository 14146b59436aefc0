// Shadow-caster culling against a one-entry-at-a-time reference, on no
// scheduler and on 3 workers; cascade masks against their definition.

#include <gtest/gtest.h>

#include <atomic>

#include <algorithm>
#include <vector>

#include "core/log/CallbackHub.h"
#include "core/threads/JobScheduler.h"
#include "core/services/ServiceSlots.h"
#include "render/culling/CullingResults.h"
#include "render/culling/ShadowCasterCulling.h"
#include "render/culling/CullingScenes.h"

namespace engine::test {
namespace {

// The parameter is the worker count. At 0 no scheduler exists, so the schedule calls have to
// finish their work without one; SetUp and TearDown test the same condition so that creation and
// destruction stay paired.
struct CasterWorkerTest : ::testing::TestWithParam<int32_t> {
    void SetUp() override {
        if (GetParam() > 0) createJobScheduler(nullptr, "Caster Test", GetParam());
    }
    void TearDown() override {
        if (GetParam() > 0) destroyJobScheduler();
    }
};

// The scene's camera as the shadow passes see it, its shadow range ending at the far plane.
void fillRenderState(const CullingScene& scene, CameraRenderState& state) {
    Matrix4x4 projection;
    projection.setPerspective(60.0f, 1.5f, 0.3f, 200.0f);
    state.cullingMatrix = scene.parameters.cullingMatrix;
    // The inverse comes from the scene's culling matrix, and planes, position and mask are copied
    // as well. The scene's frustum and culling mask must therefore be final before this call,
    // since later changes to them do not reach the state.
    Matrix4x4::invert(scene.parameters.cullingMatrix, state.inverseCullingViewProjection);
    for (int i = 0; i < 6; ++i) state.shadowPlanes[i] = scene.parameters.planes[i];
    state.position = scene.parameters.viewerPosition;
    state.projectionNear = 0.3f;
    state.projectionFar = 200.0f;
    state.nearClip = 0.3f;
    state.shadowDistance = 200.0f;
    state.cullingMask = scene.parameters.cullingMask;
    state.fieldOfView = 60.0f;
}

// Owns everything one culling run reads or fills. The results keep a pointer to the state beside
// them, so an instance must stay where it was built; copying it would leave the copy's results
// pointing at the first one's state.
struct CasterScene {
    CullingScene scene;
    CameraRenderState state;
    CullingResults results;

    explicit CasterScene(uint32_t cameraMask) {
        scene.drawInfo.renderData.renderFlags |= 1u << kRenderFlagShadowCasterShift;
        scene.setFrustum();
        scene.setDetailLevels();
        // Lists 1 and 3 span several 4096-entry chunks.
        const int32_t counts[kCullingListCount] = {0, 13000, 300, 9000, 0};
        // At 4096 entries per chunk, 13000 entries make three full chunks and one of 712, and 9000
        // make two full chunks and one of 808. The 300 entries fit in one chunk, and the two empty
        // lists cover the zero-count case.
        for (int32_t i = 0; i < kCullingListCount; ++i) scene.fill(i, counts[i], 40u + i, true);
        scene.bindInputs();
        scene.parameters.cullingMask = cameraMask;
        scene.parameters.renderingPath = 1;
        fillRenderState(scene, state);
        results.init();
        // This is a copy, taken once inputs, mask and path are set. A test that edits
        // scene.parameters afterwards changes what it passes to the schedule calls, not what the
        // results hold.
        results.parameters = scene.parameters;
        results.renderState = &state;
    }
    ~CasterScene() {
        // The state is a member of this object, not something the results own, so they let go of
        // it before they are released.
        results.renderState = nullptr;
        results.release();
    }
};

// Starts from the entries that pass the record's own parameters, then drops those that fail the
// light's tests, keeping list order. The planes come from the record itself, so this checks how
// entries are tested against them, not whether the planes are right. Call it after the light has
// been scheduled and its fence waited for.
std::vector<int32_t> referenceCasters(const CasterScene& s, const LightCasterRecord& record, int32_t list) {
    const CullingParameters& p = record.parameters;
    const CasterCullParameters caster = casterCullParametersFor(record.light, p, s.state, record.light.type == kCasterLightSun);
    std::vector<int32_t> out;
    for (int32_t i : referenceCull(p, s.scene.lists[list], false)) {
        const RegistryEntry& node = s.scene.lists[list].nodes[i];
        const AABB& box = s.scene.lists[list].bounds[i];
        // The shift binds tighter than the second &, so this reads bit node.layer of the combined
        // mask. With a light mask of 0x35 and a full camera mask, layers 0, 2, 4 and 5 pass while
        // 1 and 3 are dropped.
        if (((record.light.cullingMask & s.state.cullingMask) >> node.layer & 1u) == 0) continue;
        // Only point lights have a sphere to test; the sun helper leaves boundingSphere unset.
        if (record.light.type == kCasterLightPoint && !sphereIntersectsAABB(box, record.light.boundingSphere)) continue;
        if (!casterPassesLayerDistance(node, caster, box)) continue;
        out.push_back(i);
    }
    return out;
}

// The bounding sphere holds its own copy of the position, so a test that moves the light must set
// the sphere again or the casters are still tested around the old place.
CasterLight pointLight(uint32_t mask) {
    CasterLight light;
    light.type = kCasterLightPoint;
    light.cullingMask = mask;
    light.position = {10.0f, 30.0f, -40.0f};
    light.range = 60.0f;
    light.boundingSphere = {light.position, 60.0f};
    return light;
}

CasterLight sun(uint32_t mask) {
    CasterLight light;
    light.type = kCasterLightSun;
    light.cullingMask = mask;
    // The direction is the way the light travels, downwards here, and is normalized because the
    // three components are not of unit length.
    light.direction = normalize(Vector3{0.3f, -0.8f, 0.5f});
    return light;
}

TEST_P(CasterWorkerTest, LocalLightsKeepTheCastersTheReferenceKeepsInListOrder) {
    CasterScene s(0xFFFFFFFFu);
    LightCasterRecord records[2];
    records[0].light = pointLight(0xFFFFFFFFu);
    records[1].light = pointLight(0x0Fu);
    records[1].light.position = {-50.0f, 5.0f, -100.0f};
    records[1].light.boundingSphere = {records[1].light.position, 40.0f};
    // The two numbers are the first record and the one past the last, so both lights go out in one
    // call, each with its own fence.
    scheduleLocalLightCasterCulling(records, 0, 2, s.scene.parameters, s.results);
    for (LightCasterRecord& record : records) {
        // The visible lists may still be being written until the fence is done, so nothing in the
        // record is read before this wait.
        waitForJobAndClear(record.fence);
        for (int32_t list = 0; list < kCullingListCount; ++list) {
            const std::vector<int32_t> expected = referenceCasters(s, record, list);
            const VisibleList& visible = record.visible[list];
            // Comparing whole vectors catches a wrong order or a duplicate as well as a missing
            // caster, which matters where several chunks are joined into one list.
            EXPECT_EQ(std::vector<int32_t>(visible.indices, visible.indices + visible.count), expected) << list;
        }
        // Without this, a culler and a reference that both keep nothing would agree and pass.
        EXPECT_GT(record.visible[1].count, 0);
        // The indices are read through the record, so it is released only after the last
        // comparison.
        releaseLightCasterRecord(record);
    }
}

TEST_P(CasterWorkerTest, DirectionalLightsTestTheirPlanesAndTheMask) {
    CasterScene s(0xFFFFFFFFu);
    LightCasterRecord record;
    record.light = sun(0x35u);
    scheduleDirectionalCasterCulling(&record, 1, s.scene.parameters, s.results);
    waitForJobAndClear(record.fence);
    EXPECT_GT(record.parameters.planeCount, 0);
    // The culling parameters store the direction towards the light, the opposite of the light's
    // own: a sun travelling down gives a positive y here.
    EXPECT_FLOAT_EQ(record.parameters.lightDirection.y, -record.light.direction.y);
    int32_t total = 0;
    for (int32_t list = 0; list < kCullingListCount; ++list) {
        const VisibleList& visible = record.visible[list];
        EXPECT_EQ(std::vector<int32_t>(visible.indices, visible.indices + visible.count), referenceCasters(s, record, list))
            << list;
        total += visible.count;
    }
    EXPECT_GT(total, 0);
    releaseLightCasterRecord(record);
}

// Keeps the even entries of every caster chunk and records the caster tests.
struct EvenCasterService : OcclusionServiceInterface {
    // The address serves only as a token: the test later checks that this same pointer comes back
    // in the caster test and in the release.
    void* createLightContext() override { return &lightContext; }
    // Counts only a release that hands back the light's token; the camera's context arriving here
    // would leave the count unchanged.
    void releaseLightContext(void* context) override { released += context == &lightContext ? 1 : 0; }
    // Packs the kept candidates at the front of the output and returns how many there are. Parity
    // is taken from the entry index, not its place in the chunk: candidates 4, 7, 10 give 4, 10
    // and a return of 2. It touches no member, so chunks may run on several workers at once.
    int32_t cullCasterChunk(void*, OcclusionCasterChunk& chunk, int32_t) override {
        int32_t kept = 0;
        for (int32_t i = 0; i < chunk.count; ++i) {
            if (chunk.candidates[i] % 2 == 0) chunk.output[kept++] = chunk.candidates[i];
        }
        return kept;
    }
    void testShadowCasters(void* context, void* camera, const void*, const float* direction, const float*,
                           const float*, int32_t) override {
        ++tests;
        testedContext = context;
        cameraContext = camera;
        // Copies the three floats, so the later check does not depend on the caller's array still
        // being there.
        testedDirection = {direction[0], direction[1], direction[2]};
    }
    int32_t lightContext = 0;
    std::atomic<int32_t> tests{0};
    int32_t released = 0;
    void* testedContext = nullptr;
    void* cameraContext = nullptr;
    Vector3 testedDirection;
};

TEST_P(CasterWorkerTest, DirectionalLightsWithOcclusionAskTheServiceFirst) {
    EvenCasterService service;
    // The service slot is global, so the previous one is kept and put back at the end; the inner
    // scope makes the scene go away while the test service is still installed.
    OcclusionServiceInterface* previous = getOcclusionService();
    setOcclusionService(&service);
    {
        CasterScene s(0xFFFFFFFFu);
        int32_t cameraContext = 0;
        s.results.occlusionContext = &cameraContext;
        s.results.occlusionQueried = 1;
        s.results.useOcclusion = 1;
        LightCasterRecord record;
        record.light = sun(0xFFFFFFFFu);
        scheduleDirectionalCasterCulling(&record, 1, s.scene.parameters, s.results);
        waitForJobAndClear(record.fence);
        // One light must give exactly one caster test, however many chunks its lists are split
        // into.
        EXPECT_EQ(service.tests.load(), 1);
        EXPECT_EQ(service.testedContext, &service.lightContext);
        EXPECT_EQ(service.cameraContext, &cameraContext);
        // The service gets the direction as the light travels, not the negated one that the
        // culling parameters hold.
        EXPECT_FLOAT_EQ(service.testedDirection.y, record.light.direction.y);
        int32_t total = 0;
        for (int32_t list = 0; list < kCullingListCount; ++list) {
            const VisibleList& visible = record.visible[list];
            // Odd indices exist in the filled lists, so finding only even ones shows that the
            // chunks went through the service's filter.
            for (int32_t i = 0; i < visible.count; ++i) EXPECT_EQ(visible.indices[i] % 2, 0) << list;
            total += visible.count;
        }
        EXPECT_GT(total, 0);
        releaseLightCasterRecord(record);
        EXPECT_EQ(service.released, 1) << "the light's context goes back as a light context";
        // The context is a local declared after the scene and so is gone before the scene's
        // destructor releases the results; clearing the pointer keeps that release from seeing it.
        s.results.occlusionContext = nullptr;
    }
    setOcclusionService(previous);
}

TEST_P(CasterWorkerTest, DisjointLightAndCameraMasksGiveNoCasters) {
    CasterScene s(0x0Fu);
    LightCasterRecord records[2];
    records[0].light = sun(0xF0u);
    records[1].light = pointLight(0xF0u);
    scheduleDirectionalCasterCulling(records, 1, s.scene.parameters, s.results);
    // The range 1 to 2 takes only the second record; the directional call above took the first by
    // count. The masks 0xF0 and 0x0F share no bit, so no layer can pass for either light.
    scheduleLocalLightCasterCulling(records, 1, 2, s.scene.parameters, s.results);
    for (LightCasterRecord& record : records) {
        waitForJobAndClear(record.fence);
        for (const VisibleList& visible : record.visible) EXPECT_EQ(visible.count, 0);
        releaseLightCasterRecord(record);
    }
}

TEST_P(CasterWorkerTest, RenderingPathZeroCullsNoDirectionalCasters) {
    CasterScene s(0xFFFFFFFFu);
    // Set after construction, so only the parameters passed to the call say 0; the results' copy
    // still holds 1.
    s.scene.parameters.renderingPath = 0;
    LightCasterRecord record;
    record.light = sun(0xFFFFFFFFu);
    scheduleDirectionalCasterCulling(&record, 1, s.scene.parameters, s.results);
    waitForJobAndClear(record.fence);
    // A null pointer, stricter than a zero count: no index list was given to the record. Waiting
    // on its fence and releasing it must still work.
    for (const VisibleList& visible : record.visible) EXPECT_EQ(visible.indices, nullptr);
    releaseLightCasterRecord(record);
}

TEST(SpotCasterTest, TheSpotFrustumLiesInFrontOfTheLight) {
    CameraRenderState state;
    state.cullingMask = ~0u;
    CullingParameters parameters;
    CasterLight light;
    light.type = kCasterLightSpot;
    light.range = 20.0f;
    // A cotangent of 1 is an angle of 45 degrees.
    light.spotCotangent = 1.0f;
    // At (0, 10, 0) shining down: light +z is world -y.
    Matrix4x4 lightToWorld;
    lightToWorld.setIdentity();
    lightToWorld.m[5] = 0.0f;
    lightToWorld.m[6] = 1.0f;
    lightToWorld.m[9] = -1.0f;
    lightToWorld.m[10] = 0.0f;
    lightToWorld.m[13] = 10.0f;
    // In light space the box at y = 2 lies at z = 8, inside the range of 20, and the box at y = 18
    // lies at z = -8, behind the light. Both sit on the axis at equal distance, so only the side
    // of the light tells them apart.
    Matrix4x4::invert(lightToWorld, light.worldToLight);
    const CasterCullParameters caster = casterCullParametersFor(light, parameters, state, false);
    const AABB below{{0.0f, 2.0f, 0.0f}, {0.5f, 0.5f, 0.5f}};
    const AABB above{{0.0f, 18.0f, 0.0f}, {0.5f, 0.5f, 0.5f}};
    EXPECT_TRUE(intersectAABBFrustum(below, caster.lightPlanes));
    EXPECT_FALSE(intersectAABBFrustum(above, caster.lightPlanes));
}

// Global indices number the boxes as if the lists from the dynamic one on were laid end to end.
// The dynamic list's 3 boxes take 0 to 2, so entry 1 of the transient list becomes 3 + 1 = 4. The
// static list takes no numbers.
TEST(CasterCandidates, GlobalIndicesOfListsOneToFourAndEveryBox) {
    const AABB boxes1[3] = {{{1, 0, 0}, {1, 1, 1}}, {{2, 0, 0}, {1, 1, 1}}, {{3, 0, 0}, {1, 1, 1}}};
    const AABB boxes3[2] = {{{7, 0, 0}, {0.5f, 0.5f, 0.5f}}, {{8, 0, 0}, {1, 2, 3}}};
    CullingInputList inputs[kCullingListCount];
    inputs[kCullingStaticList] = {boxes1, nullptr, 3};  // never gathered
    inputs[kCullingDynamicList] = {boxes1, nullptr, 3};
    inputs[kCullingCameraTransientList] = {boxes3, nullptr, 2};
    int32_t visible1[] = {0, 2};
    int32_t visible3[] = {1};
    VisibleList visible[kCullingListCount];
    visible[kCullingDynamicList].indices = visible1;
    visible[kCullingDynamicList].count = 2;
    visible[kCullingCameraTransientList].indices = visible3;
    visible[kCullingCameraTransientList].count = 1;
    int32_t indices[8] = {};
    CornerBox corners[8] = {};
    ASSERT_EQ(gatherCasterCandidates(visible, inputs, indices, corners), 3);
    EXPECT_EQ(indices[0], 0);
    EXPECT_EQ(indices[1], 2);
    EXPECT_EQ(indices[2], 4);
    EXPECT_EQ(corners[4].min.y, -2.0f);
    EXPECT_EQ(corners[4].max.z, 3.0f);
    // Box 3 is the transient list's entry 0, which is not visible, yet its corners are written
    // too: 7 - 0.5 = 6.5.
    EXPECT_EQ(corners[3].min.x, 6.5f);
    // The index pointers lead to arrays on the stack, so the lists drop them before they are
    // destroyed.
    for (VisibleList& list : visible) list.indices = nullptr;
}

struct NotifiedAfter {
    const CullingResults* results = nullptr;
    bool bucketingDone = false;
    bool castersDone = false;
    int32_t calls = 0;
};

// A handler that touches drawables asks for the readers' end first.
void recordWhatIsDone(void* user, const void*, const VisibleEntryLists* entries) {
    NotifiedAfter& seen = *static_cast<NotifiedAfter*>(user);
    // A failed assertion only returns from this handler; calls then stays 0 and the test fails on
    // its count.
    ASSERT_NE(entries->waitForReaders, nullptr);
    entries->waitForReaders(entries->readersUser);
    seen.bucketingDone = isJobComplete(seen.results->bucketingFence);
    // Starts true and is lowered by any unfinished record, so an empty record list would also read
    // as done; the test puts one record in.
    seen.castersDone = true;
    for (const LightCasterRecord& record : seen.results->casterRecords)
        seen.castersDone &= isJobComplete(record.fence);
    ++seen.calls;
}

// The culling-finished handlers mark the drawables they see and send them
// messages: the wait they are handed ends the bucketing and the lights'
// caster jobs, which read the drawables.
TEST_P(CasterWorkerTest, TheCullingFinishedHandlersRunAfterTheJobsThatReadTheDrawables) {
    CasterScene s(0xFFFFFFFFu);
    LightCasterRecord record;
    record.light = sun(0xFFFFFFFFu);
    // The vector holds a copy, and that copy is what gets scheduled and read. Nothing may be added
    // to the vector while the job runs, as growing it would move the record.
    s.results.casterRecords.push_back(record);
    allocateCameraVisibleLists(s.results, s.results.parameters.inputs);
    scheduleSceneCulling(s.results);
    scheduleVisibleRendererBuckets(s.results);
    scheduleDirectionalCasterCulling(s.results.casterRecords.data(), 1, s.scene.parameters, s.results);
    NotifiedAfter seen;
    seen.results = &s.results;
    getCallbackHub().cullingSetup().add(nullptr, &recordWhatIsDone, &seen);
    notifyVisibleRenderers(s.results, s.results.willRender, s.results.perKind, nullptr);
    // The hub outlives this test while seen is on its stack, so the handler has to be removed
    // before returning.
    getCallbackHub().cullingSetup().remove(&recordWhatIsDone, &seen);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_TRUE(seen.bucketingDone);
    EXPECT_TRUE(seen.castersDone);
    EXPECT_GT(s.results.casterRecords[0].visible[kCullingDynamicList].count, 0);
}

INSTANTIATE_TEST_SUITE_P(Workers, CasterWorkerTest, ::testing::Values(0, 3));

TEST(CascadeCasterMasks, SpheresAcrossTheLightAndCascadePlanes) {
    CullingScene scene;
    scene.setFrustum();
    scene.parameters.cullingMask = ~0u;
    CameraRenderState state;
    fillRenderState(scene, state);
    // Sun straight down: light space x, y are world x, z.
    Matrix4x4 worldToLight;
    worldToLight.setIdentity();
    worldToLight.m[5] = 0.0f;
    worldToLight.m[9] = 1.0f;
    worldToLight.m[6] = -1.0f;
    worldToLight.m[10] = 0.0f;
    const Vector3 down{0, -1, 0};
    CascadeCasterRange cascades[2];
    cascades[0] = {{0, 0, -10}, 12.0f, 0.3f, 20.0f, true};
    cascades[1] = {{0, 0, -100}, 90.0f, 20.0f, 200.0f, true};
    const AABB boxes[] = {
        {{0, 0, -10}, {1, 1, 1}},    // near: both spheres, inside the first slice
        {{0, 50, -120}, {1, 1, 1}},  // far and high up: only the far cascade
        {{300, 0, -10}, {1, 1, 1}},  // far off to the side: neither
    };
    const AABB* pointers[] = {&boxes[0], &boxes[1], &boxes[2]};
    uint32_t masks[3] = {};
    // Bit c of a mask stands for cascade c. Across the light, box 1 is 110 from the first centre,
    // well past radius 12, but 20 from the second, within 90, giving 2. Box 2 is 300 off to the
    // side and misses both.
    computeCascadeCasterMasks(pointers, masks, 3, cascades, 2, worldToLight, down, state, true);
    // Only the first cascade's bit is checked: the box's centre is exactly 90 from the second
    // sphere's centre, right on its radius.
    EXPECT_EQ(masks[0] & 1u, 1u);
    EXPECT_EQ(masks[1], 2u);
    EXPECT_EQ(masks[2], 0u);

    // One cascade: only the sphere test, which measures across the light (height does not count).
    const AABB high{{0, 500, -10}, {1, 1, 1}};
    const AABB* one[] = {&high};
    uint32_t single = 0;
    computeCascadeCasterMasks(one, &single, 1, cascades, 1, worldToLight, down, state, true);
    EXPECT_EQ(single, 1u);

    // A positional light with one cascade returns at once.
    uint32_t untouched = 77;
    computeCascadeCasterMasks(one, &untouched, 1, cascades, 1, worldToLight, down, state, false);
    // The odd starting value shows that the mask is not written at all, not even cleared.
    EXPECT_EQ(untouched, 77u);
}

}  // namespace
}  // namespace engine::test
