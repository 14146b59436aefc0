// The stages around the culling: bucketing for the will-render lists, the
// hub's notifications, the render-node data, the release under running jobs,
// and the empty culling-group registry.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/log/CallbackHub.h"
#include "core/threads/JobScheduler.h"
#include "lighting/probes/ProbeVolumeRegistry.h"
#include "render/culling/CullingGroups.h"
#include "render/culling/CullingResults.h"
#include "render/culling/SceneCulling.h"
#include "render/culling/CullingScenes.h"

namespace engine::test {
namespace {

// Results are checked after the culling itself: recording callbacks are registered with the hub,
// culled or hand-filled visible lists go through bucketing and notification, and what the
// callbacks saw is compared with lists worked out on the spot. Further tests follow the
// render-node package made from the same results, with its reference count, early caster fills and
// copied probe records, and then the release. The ResultsTest cases run both without a job
// scheduler and with three workers. The hub and the registries are shared by the process, so a
// test undoes its own registrations.
struct KindCall {
    std::vector<RendererDrawInfo*> drawInfos;
    CameraView* camera = nullptr;
    bool identityView = false;
    int32_t calls = 0;
};
// The renderer-list callback takes no user pointer, so its record has to be global. It is reset in
// SetUp and again for each round that counts calls.
KindCall gKindCall;

// The pointers are copied out, so the test can compare them after the notifying call has returned.
// A null view is recorded as not identity.
void recordKind(RendererDrawInfo** drawInfos, int32_t count, CameraView* camera, const Matrix4x4* view) {
    gKindCall.drawInfos.assign(drawInfos, drawInfos + count);
    gKindCall.camera = camera;
    gKindCall.identityView = view != nullptr && view->isIdentity(0.0f);
    ++gKindCall.calls;
}

struct FinishedCall {
    int32_t visibleCounts[kCullingListCount] = {};
    int32_t inputCounts[kCullingListCount] = {};
    // The counts start at -1 so that a callback reporting 0 entries can be told from one that
    // never ran.
    int32_t staticCount = -1;
    int32_t dynamicCount = -1;
    int32_t calls = 0;
};

// The user pointer is the FinishedCall given at registration. Only counts are copied, so the
// record stays readable after the results are released.
void recordFinished(void* user, const void* lists, const VisibleEntryLists* entries) {
    FinishedCall& call = *static_cast<FinishedCall*>(user);
    const CullingFinishedLists& finished = *static_cast<const CullingFinishedLists*>(lists);
    for (int32_t i = 0; i < kCullingListCount; ++i) {
        call.visibleCounts[i] = finished.visible[i].count;
        call.inputCounts[i] = finished.inputs[i].count;
    }
    call.staticCount = entries->staticCount;
    call.dynamicCount = entries->dynamicCount;
    ++call.calls;
}

// The parameter is the number of workers; 0 means no scheduler is created at all, and TearDown has
// to check the same condition to match SetUp.
struct ResultsTest : ::testing::TestWithParam<int32_t> {
    void SetUp() override {
        gKindCall = KindCall{};
        if (GetParam() > 0) createJobScheduler(nullptr, "Culling Results Test", GetParam());
    }
    void TearDown() override {
        if (GetParam() > 0) destroyJobScheduler();
        releaseRendererRegistry();
    }
};

TEST_P(ResultsTest, BucketsKeepTheListOrderForTheWillRenderAndPerKindLists) {
    // 1,200 visible entries, listed back to front: the chunks of at least 500
    // (three at most) hand on the drawables in the visible list's order.
    constexpr int32_t kCount = 1200;
    EXPECT_EQ(parallelForChunkCount(kCount, kBucketMinimumChunk), GetParam() > 0 ? 3 : 1);
    // The registry entries keep raw pointers to the drawables while this vector is still growing,
    // so each drawable needs its own allocation; stored by value, they would move.
    std::vector<std::unique_ptr<RendererDrawInfo>> drawInfos;
    std::vector<RegistryEntry> nodes(kCount);
    std::vector<AABB> bounds(kCount);
    for (int32_t i = 0; i < kCount; ++i) {
        const int32_t kind = i % 3 == 0 ? kRendererKindDeformableMesh : kRendererKindRigidMesh;
        drawInfos.push_back(std::make_unique<RendererDrawInfo>(kind));
        nodes[i].drawInfo = drawInfos.back().get();
        // The two patterns overlap on purpose: 400 entries are deformable, 300 want the
        // will-render call, and the 100 multiples of 12 have to appear in both results.
        if (i % 4 == 0) nodes[i].flags = kRegistryEntryWantsWillRender;
    }
    CallbackHub& hub = getCallbackHub();
    // The rigid kind gets no listener, so its list has to stay empty even though 800 rigid entries
    // are visible.
    hub.rendererList(kRendererKindDeformableMesh).add(&recordKind);
    FinishedCall finished;
    hub.cullingSetup().add(nullptr, &recordFinished, &finished);

    for (const bool onWorkers : {false, true}) {
        SCOPED_TRACE(onWorkers ? "on the workers" : "with the engine's limits");
        // Limits of 0 push even small work to the jobs; the destructor restores the engine's
        // values at the end of each round.
        ScopedInlineLimits limits(onWorkers);
        gKindCall = KindCall{};
        CullingResults results;
        results.init();
        results.parameters.inputs[kCullingDynamicList] = CullingInputList{bounds.data(), nodes.data(), kCount};
        VisibleList& list = results.visible[kCullingDynamicList];
        list.allocate(kCount);
        // The list is filled by hand, without culling, as 1199 down to 0. Its order then differs
        // from the registry's, and chunks joined in the wrong order would show up.
        for (int32_t i = 0; i < kCount; ++i) list.indices[i] = kCount - 1 - i;
        list.count = kCount;
        scheduleVisibleRendererBuckets(results);
        notifyVisibleRenderers(results, results.willRender, results.perKind, nullptr);

        // Walking down like the visible list, the will-render list starts with 1196 and the
        // deformable list with 1197.
        std::vector<RendererDrawInfo*> expectedWillRender, expectedKind;
        for (int32_t i = kCount - 1; i >= 0; --i) {
            if (i % 4 == 0) expectedWillRender.push_back(drawInfos[i].get());
            if (i % 3 == 0) expectedKind.push_back(drawInfos[i].get());
        }
        EXPECT_EQ(std::vector<RendererDrawInfo*>(results.willRender.begin(), results.willRender.end()),
                  expectedWillRender);
        EXPECT_EQ(gKindCall.calls, 1) << "only kinds whose list has entries are collected and called";
        EXPECT_EQ(gKindCall.drawInfos, expectedKind);
        EXPECT_EQ(gKindCall.camera, nullptr);
        EXPECT_TRUE(gKindCall.identityView) << "no camera: the identity view";
        EXPECT_TRUE(results.perKind[kRendererKindRigidMesh].empty());
        EXPECT_EQ(finished.calls, 1);
        EXPECT_EQ(finished.visibleCounts[kCullingDynamicList], kCount);
        EXPECT_EQ(finished.inputCounts[kCullingDynamicList], kCount);
        EXPECT_EQ(finished.dynamicCount, kCount);
        EXPECT_EQ(finished.staticCount, 0);
        // The record is reset in place because the hub still holds its address for the second
        // round.
        finished = FinishedCall{};
        results.release();
    }

    // The hub outlives this test while the finished record is a local, so both registrations have
    // to go, using the same function and user pointer they were added with.
    hub.rendererList(kRendererKindDeformableMesh).remove(&recordKind);
    hub.cullingSetup().remove(&recordFinished, &finished);
}

TEST_P(ResultsTest, RunSceneCullingNotifiesTheCulledListsAndSharesOneNodePackage) {
    CullingScene scene;
    scene.setFrustum();
    scene.fill(kCullingDynamicList, 2000, 5, false);
    scene.fill(kCullingTransientList, 30, 6, false);
    // This comes after the fills: the inputs hold raw pointers into the vectors, which move when
    // they grow.
    scene.bindInputs();
    scene.parameters.cullingMask = 0xFFFFFFFFu;
    FinishedCall finished;
    getCallbackHub().cullingSetup().add(nullptr, &recordFinished, &finished);

    CullingResults results;
    scene.startResults(results, true);
    runSceneCulling(results.parameters, nullptr, results);
    // The brute-force culler gives the expected number of survivors; its callback stage is off
    // because the scene sets no callback.
    const std::vector<int32_t> expected = referenceCull(scene.parameters, scene.lists[kCullingDynamicList], false);
    EXPECT_EQ(finished.calls, 1);
    EXPECT_EQ(finished.visibleCounts[kCullingDynamicList], static_cast<int32_t>(expected.size()));
    EXPECT_EQ(finished.inputCounts[kCullingTransientList], 30);

    RenderNodeData* data = getRenderNodeData(results);
    ASSERT_NE(data, nullptr);
    // The first request builds the package and the second must return it without adding a
    // reference, so the count of 1 belongs to the results.
    EXPECT_EQ(getRenderNodeData(results), data) << "asked twice: one package";
    EXPECT_EQ(data->referenceCount(), 1);
    EXPECT_EQ(data->queue.nodeCount(),
              results.visible[kCullingDynamicList].count + results.visible[kCullingTransientList].count);
    // This raises the count to 2. The release of the results takes it back to 1, and the explicit
    // release below drops the last reference.
    data->retain();
    results.release();
    EXPECT_EQ(data->referenceCount(), 1) << "the results drop their reference; a holder keeps the package";
    data->release(kMemFrame);
    getCallbackHub().cullingSetup().remove(&recordFinished, &finished);
}

// With the camera entry's leave, the render-node data starts the caster
// queues of the directional lights (the only ones every frame's first shadow
// map asks for); the records keep them until a shadow map takes them or
// the results are released. A short caster list is left to its shadow map.
TEST_P(ResultsTest, TheNodePackageStartsTheDirectionalLightsCasterFills) {
    CullingScene scene;
    scene.setFrustum();
    // All entries of the scene share this one drawable, so setting the flag here turns the whole
    // list into shadow casters.
    scene.drawInfo.renderData.renderFlags |= 1u << kRenderFlagShadowCasterShift;
    scene.fill(kCullingDynamicList, 6000, 5, false);
    scene.bindInputs();
    scene.parameters.cullingMask = 0xFFFFFFFFu;
    struct Case {
        const char* name;
        bool allowed;
        int32_t lightTypes[2];
        // Each light casts from every stride-th drawable the camera sees.
        int32_t strides[2];
        bool expectFill[2];
    };
    // Type, permission and size each decide one case. With 1500 drawables seen, a stride of 1
    // lists 1500 casters and starts a fill, while a stride of 2 lists 750 and leaves the light to
    // its shadow map.
    const Case cases[] = {
        {"a sun and a spot light", true, {kCasterLightSun, kCasterLightSpot}, {1, 1}, {true, false}},
        {"not allowed by the camera", false, {kCasterLightSun, kCasterLightSun}, {1, 1}, {false, false}},
        {"two suns", true, {kCasterLightSun, kCasterLightSun}, {1, 1}, {true, true}},
        {"a sun with fewer than 1024 casters", true, {kCasterLightSun, kCasterLightSun}, {2, 1}, {false, true}},
    };
    for (const Case& c : cases) {
        CullingResults results;
        scene.startResults(results, true);
        runSceneCulling(results.parameters, nullptr, results);
        const VisibleList& seen = results.visible[kCullingDynamicList];
        // The whole list passes the early-fill threshold of 1024 casters, every other one does not.
        ASSERT_GE(seen.count, 1024) << c.name;
        ASSERT_LT(seen.count, 2048) << c.name;
        for (int32_t l = 0; l < 2; ++l) {
            LightCasterRecord record;
            record.lightIndex = l;
            record.light.type = c.lightTypes[l];
            // The lists are sized from the scene's inputs, so the unchecked writes below have room
            // for every index seen.
            allocateVisibleLists(record.visible, results.parameters.inputs);
            VisibleList& casters = record.visible[kCullingDynamicList];
            for (int32_t i = 0; i < seen.count; i += c.strides[l]) casters.indices[casters.count++] = seen.indices[i];
            results.casterRecords.push_back(record);
        }
        // The permission and the records have to be in place before the package is requested,
        // since that request is what starts the fills.
        results.earlyStartsAllowed = c.allowed ? 1 : 0;
        ASSERT_NE(getRenderNodeData(results), nullptr) << c.name;
        for (int32_t l = 0; l < 2; ++l) {
            EarlyCasterFill* fill = results.casterRecords[l].earlyFill;
            EXPECT_EQ(fill != nullptr, c.expectFill[l]) << c.name << " light " << l;
            if (fill == nullptr) continue;
            // The job fills the queue, so it has to be finished before the node count is read.
            // Clearing the handle afterwards leaves the record with no reference to a completed
            // job.
            EXPECT_TRUE(finishRenderJob(fill->job)) << c.name;
            fill->job = nullptr;
            // The division rounds up to match the loop that picked the casters: 1501 entries at a
            // stride of 2 would give 751.
            EXPECT_EQ(fill->queue.nodeCount(), (seen.count + c.strides[l] - 1) / c.strides[l]) << c.name << " light " << l;
        }
        results.release();
    }
}

TEST_P(ResultsTest, TheNodePackageKeepsTheFramesProbeVolumeRecords) {
    CullingScene scene;
    scene.setFrustum();
    scene.fill(kCullingDynamicList, 50, 5, false);
    scene.bindInputs();
    scene.parameters.cullingMask = 0xFFFFFFFFu;
    {
        // Without a volume list the package holds no records.
        CullingResults results;
        // This part has to run before the probe volume registry is created, as it covers the case
        // where there is no list to copy.
        scene.startResults(results, true);
        runSceneCulling(results.parameters, nullptr, results);
        EXPECT_TRUE(getRenderNodeData(results)->probeVolumes.empty());
        results.release();
    }
    createProbeVolumeRegistry();
    // This is a reference to the registry's live array, so the changes made after the package is
    // built reach the very records it was built from.
    DynamicArray<ProbeVolumeRenderRecord>& listed = getProbeLightingVolumeList()->records();
    for (int32_t i = 0; i < 3; ++i) {
        ProbeVolumeRenderRecord record;
        record.gpuTextureId = static_cast<TextureId>(100 + i);
        record.samplingCentre = Vector3(static_cast<float>(i), 0.0f, 0.0f);
        listed.push_back(record);
    }
    CullingResults results;
    scene.startResults(results, true);
    runSceneCulling(results.parameters, nullptr, results);
    RenderNodeData* data = getRenderNodeData(results);
    // The list's records are rewritten next frame: the package keeps its own copy.
    listed[0].gpuTextureId = 7;
    listed.clear();
    // The size is asserted, not just expected, because the loop below indexes three records.
    ASSERT_EQ(data->probeVolumes.size(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(data->probeVolumes[i].gpuTextureId, static_cast<TextureId>(100 + i)) << "in list order";
        EXPECT_EQ(data->probeVolumes[i].samplingCentre.x, static_cast<float>(i));
    }
    results.release();
    destroyProbeVolumeRegistry();
}

TEST_P(ResultsTest, ReleaseWaitsForJobsStillRunning) {
    CullingScene scene;
    scene.buildOneList(kCullingDynamicList, 20000, 9, true);
    // The timing of jobs against the release varies from run to run, so the schedule and release
    // are repeated with fresh results.
    for (int round = 0; round < 4; ++round) {
        CullingResults results;
        scene.startResults(results, true);
        scheduleSceneCulling(results);
        scheduleVisibleRendererBuckets(results);
        // Nothing waits for the jobs before this call. They still use the lists of these results,
        // so the release has to finish them before it frees the memory; the null indices show that
        // it was freed.
        results.release();
        EXPECT_EQ(results.visible[kCullingDynamicList].indices, nullptr);
    }
}

// Each ResultsTest case runs twice, with 0 workers and with 3.
INSTANTIATE_TEST_SUITE_P(Workers, ResultsTest, ::testing::Values(0, 3));

TEST(CullingParameters, TheCameraPartCopiesUpToTheInputLists) {
    CullingParameters source;
    source.cullingMask = 0x55u;
    source.layerDistanceMode = kLayerDistanceRadial;
    source.layerCullDistances[4] = 12.0f;
    source.viewerPosition = Vector3(1, 2, 3);
    source.inputs[1].count = 9;
    source.customCullCallback = &dropThreeModSeven;
    CullingParameters camera;
    // The camera part stops before the inputs, so the count of 9 and the callback set above must
    // not arrive, while the mask, distances and viewer position do.
    CullingParameters::copyCameraPart(camera, source);
    EXPECT_EQ(camera.cullingMask, 0x55u);
    EXPECT_EQ(camera.layerCullDistances[4], 12.0f);
    EXPECT_EQ(camera.viewerPosition.z, 3.0f);
    EXPECT_EQ(camera.inputs[1].count, 0) << "the inputs are not the camera's part";
    EXPECT_EQ(camera.customCullCallback, nullptr);
    CullingParameters all;
    CullingParameters::copy(all, source);
    EXPECT_EQ(all.inputs[1].count, 9);
    // Clearing the inputs also drops the callback, but leaves camera settings such as the mask
    // untouched.
    all.clearInputs();
    EXPECT_EQ(all.inputs[1].count, 0);
    EXPECT_EQ(all.customCullCallback, nullptr);
    EXPECT_EQ(all.cullingMask, 0x55u);
}

TEST(CullingGroupRegistry, MadeOnceAndWithoutGroupsProcessingDoesNothing) {
    // The registry is global, so this expects that no earlier test has left one behind.
    EXPECT_EQ(getCullingGroupRegistry(), nullptr);
    CullingGroupRegistry* registry = createCullingGroupRegistry();
    ASSERT_NE(registry, nullptr);
    // A second create returns the existing registry, so one destroy is enough to remove it.
    EXPECT_EQ(createCullingGroupRegistry(), registry);
    CullingResults results;
    results.init();
    processCullingGroups(registry, results.parameters, 7, results, JobFence());
    // A null registry has to be accepted just like an empty one, and neither call may add a
    // visible entry.
    processCullingGroups(nullptr, results.parameters, 7, results, JobFence());
    EXPECT_EQ(results.visible[0].count, 0);
    destroyCullingGroupRegistry();
    EXPECT_EQ(getCullingGroupRegistry(), nullptr);
    // Destroying again with no registry present has to do nothing.
    destroyCullingGroupRegistry();
}

}  // namespace
}  // namespace engine::test
