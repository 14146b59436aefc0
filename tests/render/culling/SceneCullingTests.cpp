// Scene culling split into jobs against a brute-force culler over a table of
// scenes, on no scheduler and on 1, 3 and 7 workers, with and without an
// occlusion service; and the compaction of chunk outputs.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/services/ServiceSlots.h"
#include "core/threads/JobScheduler.h"
#include "render/culling/CullingResults.h"
#include "render/culling/SceneCulling.h"
#include "render/culling/CullingScenes.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

std::vector<int32_t> visibleOf(const VisibleList& list) { return std::vector<int32_t>(list.indices, list.indices + list.count); }

// Shared by the plain and the occlusion tests. The parameter is the worker count, and 0 runs
// without a scheduler. TearDown also empties the occlusion slot, because tests register a service
// that is a local variable and is gone by then; the next test must not find its address there.
struct WorkerTest : ::testing::TestWithParam<int32_t> {
    void SetUp() override {
        if (GetParam() > 0) createJobScheduler(nullptr, "Culling Test", GetParam());
    }
    void TearDown() override {
        setOcclusionService(nullptr);
        if (GetParam() > 0) destroyJobScheduler();
    }
    uint32_t workers() const { return static_cast<uint32_t>(GetParam()); }
};

// One row of the scene table. counts is indexed by list, and holes and the counts are handed on to
// CullingScene::fill. mask, layerMode and callback end up in the culling parameters, where the
// reference culler reads the same values.
struct SceneCase {
    const char* name;
    int32_t counts[kCullingListCount];
    bool holes;
    uint32_t mask;
    int32_t layerMode;
    bool callback;
};

const SceneCase kScenes[] = {
    {"one small dynamic list", {0, 100, 0, 0, 0}, false, 0xFFFFFFFFu, kLayerDistanceNone, false},
    {"every list but the static one, masks and detail levels", {0, 5000, 300, 17, 700}, true, 0xB5u,
     kLayerDistanceNone, false},
    {"layer distances as far planes", {0, 3000, 0, 40, 0}, true, 0xFFFFFFFFu, kLayerDistancePlanes, false},
    {"layer distances from the viewer", {0, 3000, 260, 0, 0}, true, 0xFFu, kLayerDistanceRadial, false},
    {"a callback that drops entries", {0, 2000, 0, 0, 10}, true, 0xFFFFFFFFu, kLayerDistanceNone, true},
    {"nothing to cull", {0, 0, 0, 0, 0}, false, 0xFFFFFFFFu, kLayerDistanceNone, false},
};

// Each list gets its own seed, 100 plus its index, so lists of equal length still hold different
// entries and a mix-up between lists would show. The inputs are bound after the filling, once the
// lists have their final contents.
void buildScene(CullingScene& scene, const SceneCase& c) {
    scene.setFrustum();
    scene.setDetailLevels();
    for (int32_t i = 0; i < kCullingListCount; ++i) scene.fill(i, c.counts[i], 100u + static_cast<uint32_t>(i), c.holes);
    scene.bindInputs();
    CullingParameters& p = scene.parameters;
    p.cullingMask = c.mask;
    p.layerDistanceMode = c.layerMode;
    // As far planes the distances grow with the layer, so layer 2 gets 50. Otherwise layers 0, 3,
    // 6 and so on get 0 and the rest 30 + 10 * layer, so layer 1 gets 40 and zero and nonzero
    // distances are mixed in one scene.
    for (int32_t layer = 0; layer < kCullingLayerCount; ++layer) {
        p.layerCullDistances[layer] = c.layerMode == kLayerDistancePlanes ? 20.0f + 15.0f * static_cast<float>(layer)
                                      : layer % 3 == 0                   ? 0.0f
                                                                         : 30.0f + 10.0f * static_cast<float>(layer);
    }
    if (c.callback) p.customCullCallback = &dropThreeModSeven;
}

using SceneCullingTest = WorkerTest;

TEST_P(SceneCullingTest, EveryVisibleListEqualsTheBruteForceCuller) {
    // Runs the whole table twice, since a small scene would otherwise be culled on the calling
    // thread and its job path would go untested. The limits object has to live until the wait at
    // the end of the loop body.
    for (const bool onWorkers : {false, true}) {
        for (const SceneCase& c : kScenes) {
            SCOPED_TRACE(std::string(c.name) + (onWorkers ? ", every scene on the workers" : ", small scenes inline"));
            ScopedInlineLimits limits(onWorkers);
            CullingScene scene;
            buildScene(scene, c);
            CullingResults results;
            scene.startResults(results, true);
            scheduleSceneCulling(results);
            waitForCullingJobs(results);
            for (int32_t i = 0; i < kCullingListCount; ++i) {
                SCOPED_TRACE("list " + std::to_string(i));
                // Whole vectors are compared, so the order counts as well as the contents: however
                // a list is split into chunks, its indices must come out in the order of the
                // serial culler.
                EXPECT_EQ(visibleOf(results.visible[i]), referenceCull(scene.parameters, scene.lists[i], c.callback));
                // Short lists are left out, since few or none of their entries may survive. For
                // 5000 entries the count must lie between 1 and 2499, which rules out a culler and
                // a reference that agree by keeping or dropping everything.
                if (c.counts[i] >= 1000) {
                    // The scene is no trivial one: the frustum keeps some and drops most.
                    EXPECT_GT(results.visible[i].count, 0);
                    EXPECT_LT(results.visible[i].count, c.counts[i] / 2);
                }
            }
            results.release();
        }
    }
}

TEST_P(SceneCullingTest, EmptyListsScheduleNothingAndASmallSceneRunsOnTheCallingThread) {
    struct Case {
        const char* name;
        int32_t counts[kCullingListCount];
        bool onWorkers;
        bool jobsExpected;
    };
    // The small scenes hold 320 entries in two lists. The last case holds kCullingInlineLimit + 1
    // over two lists, just past the limit, and must use jobs although the limits are not lowered.
    const Case cases[] = {
        {"nothing to cull, even with every scene sent to the workers", {0, 0, 0, 0, 0}, true, false},
        {"a small scene", {0, 300, 0, 20, 0}, false, false},
        {"a small scene sent to the workers", {0, 300, 0, 20, 0}, true, true},
        {"a scene past the limit", {0, kCullingInlineLimit, 0, 1, 0}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedInlineLimits limits(c.onWorkers);
        CullingScene scene;
        scene.setFrustum();
        scene.setDetailLevels();
        for (int32_t i = 0; i < kCullingListCount; ++i) {
            scene.fill(i, c.counts[i], 40u + static_cast<uint32_t>(i), true);
        }
        scene.bindInputs();
        scene.parameters.cullingMask = 0xFFFFFFFFu;
        CullingResults results;
        scene.startResults(results, true);
        scheduleSceneCulling(results);
        // Read straight after the scheduling, before the bucketing and the wait can change the
        // fence. A null group means that the culling has already run on this thread.
        const bool jobs = results.cullingFence.group != nullptr;
        scheduleVisibleRendererBuckets(results);
        // Without workers there is no scheduler to take a job, so even the scenes sent to the
        // workers run here.
        EXPECT_EQ(jobs, c.jobsExpected && workers() > 0);
        EXPECT_EQ(results.bucketingFence.group != nullptr, c.jobsExpected && workers() > 0)
            << "the bucketing follows: no jobs when the culling ran here";
        waitForCullingJobs(results);
        for (int32_t i = 0; i < kCullingListCount; ++i) {
            EXPECT_EQ(visibleOf(results.visible[i]), referenceCull(scene.parameters, scene.lists[i], false));
        }
        results.release();
    }
}

TEST_P(SceneCullingTest, ChunksFollowTheWorkerCountAndTheOcclusionList) {
    // The least of 16, twice the workers plus 2, and the list's length in blocks of 256 rounded
    // up, here 20. So 1, 3 and 7 workers give 4, 8 and 16 chunks, and no scheduler gives 1.
    const int32_t expected = workers() == 0 ? 1 : std::min<int32_t>({16, 2 * GetParam() + 2, (5000 + 255) / 256});
    EXPECT_EQ(cullingChunkCount(5000, false), expected);
    EXPECT_EQ(cullingChunkCount(200, false), 1) << "below 256 entries one chunk";
    EXPECT_EQ(cullingChunkCount(5000, true), 1) << "the occlusion list is one chunk";
    EXPECT_EQ(cullingChunkCount(0, false), 0);
}

// An occlusion service whose merge writes a chosen static list and whose box
// test drops every index that is a multiple of five.
struct FakeOcclusion final : OcclusionServiceInterface {
    struct Context {
        int32_t* buffer;
    };
    int32_t getStaticRendererCount(uintptr_t) override { return staticCount; }
    // The context doubles as its own data, since none of the fake's methods looks inside it.
    void* getContextData(void* context) override { return context; }
    void* createQueryContext(uintptr_t, int32_t* buffer, int32_t) override {
        ++liveContexts;
        return new Context{buffer};
    }
    void releaseQueryContext(void* context, bool, int32_t) override {
        --liveContexts;
        delete static_cast<Context*>(context);
    }
    // A nonzero result reports that the part failed. Parts may run on several workers at once,
    // which is why the counters written here are atomic.
    int32_t runQueryPart(void*, const void*, int32_t, int32_t part, int32_t count) override {
        partCount = count;
        ++partsRun;
        return part == failingPart ? 1 : 0;
    }
    // Overwrites the static list from its start. The capacity check limits how many indices are
    // written but not their values, so an index outside the input list gets through and is left
    // for the culling to drop.
    void mergeQueryResults(void* lists, uintptr_t, void* const*, int32_t count) override {
        mergedParts = count;
        VisibleList& list = static_cast<VisibleList*>(lists)[kCullingStaticList];
        list.count = 0;
        for (int32_t index : merged) {
            if (list.count < list.capacity) list.indices[list.count++] = index;
        }
    }
    // Compacts in place. kept does not pass i, so no index is overwritten before it has been read:
    // 3, 5, 7, 10 becomes 3, 7 with a count of 2.
    void keepVisibleIndices(const void*, const void*, int32_t* indices, int32_t& count) override {
        int32_t kept = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (indices[i] % 5 != 0) indices[kept++] = indices[i];
        }
        count = kept;
    }

    int32_t staticCount = 0;
    // Part numbers start at 0, so -1 lets every part succeed.
    int32_t failingPart = -1;
    std::vector<int32_t> merged;
    std::atomic<int32_t> liveContexts{0};
    std::atomic<int32_t> partsRun{0};
    std::atomic<int32_t> partCount{0};
    int32_t mergedParts = 0;
};

using OcclusionCullingTest = WorkerTest;

// Keeps the scene next to the results made from it, because the results take their inputs from the
// scene and are still compared with it after runWithOcclusion returns.
struct OcclusionRun {
    CullingScene scene;
    CullingResults results;
};

// Sets up both lists, registers the service and runs one full frame up to the wait. It appends to
// service.merged, so a service should be used for one run only. Releasing the results is left to
// the caller, which inspects them first.
void runWithOcclusion(OcclusionRun& run, FakeOcclusion& service, int32_t singleJob) {
    CullingScene& scene = run.scene;
    scene.setFrustum();
    scene.setDetailLevels();
    scene.fill(kCullingStaticList, 1000, 7, true);
    scene.fill(kCullingDynamicList, 1500, 8, true);
    scene.bindInputs();
    scene.parameters.cullingMask = 0xFFFFFFFFu;
    scene.parameters.singleOcclusionJob = singleJob;
    service.staticCount = 1000;
    // The merge will offer the 500 even indices from 0 to 998, so an odd index in the final static
    // list could not have come from the query.
    for (int32_t i = 0; i < 1000; i += 2) service.merged.push_back(i);
    service.merged.push_back(4000);  // outside the static list: dropped
    setOcclusionService(&service);

    CullingResults& results = run.results;
    results.init();
    results.parameters = scene.parameters;
    // Any nonzero value will do as a handle, since the fake ignores it. It is set on the results'
    // copy, and scene.parameters stays as the reference culler needs it.
    results.parameters.occlusionHandle = 0x1000;
    prepareOcclusionVisibleList(results, results.parameters.occlusionHandle);
    allocateCameraVisibleLists(results, results.parameters.inputs);
    // Must come before the scene culling, which refines the static list that the query's merge
    // writes and thins the dynamic list through the service.
    scheduleOcclusionQuery(results);
    scheduleSceneCulling(results);
    waitForCullingJobs(results);
}

TEST_P(OcclusionCullingTest, TheQueryWritesTheStaticListAndTheBoxTestThinsTheOthers) {
    for (int32_t single : {0, 1}) {
        SCOPED_TRACE(single != 0 ? "single-job word set" : "single-job word clear");
        FakeOcclusion service;
        OcclusionRun run;
        runWithOcclusion(run, service, single);
        // The query is split into 6 parts only from 3 workers on and with the word clear. No
        // scheduler, 1 worker or the word set gives a single part.
        const int32_t parts = workers() >= 3 && single == 0 ? 6 : 1;
        EXPECT_EQ(service.partCount.load(), parts);
        EXPECT_EQ(service.partsRun.load(), parts);
        EXPECT_EQ(service.mergedParts, parts);
        EXPECT_EQ(run.results.useOcclusion, 1);

        // The merged list refined by the mask, detail levels and layer distance, not by the planes.
        CullingParameters everything = run.scene.parameters;
        everything.planeCount = 0;
        std::vector<int32_t> expectedStatic;
        const std::vector<int32_t> passing = referenceCull(everything, run.scene.lists[kCullingStaticList], false);
        for (int32_t index : passing) {
            // Keeps the even indices that also pass the reference without planes. The stray 4000
            // cannot be expected here, since the reference yields only indices of the 1000 static
            // entries.
            if (index % 2 == 0) expectedStatic.push_back(index);
        }
        EXPECT_EQ(visibleOf(run.results.visible[kCullingStaticList]), expectedStatic);

        std::vector<int32_t> expectedDynamic;
        for (int32_t index : referenceCull(run.scene.parameters, run.scene.lists[kCullingDynamicList], false)) {
            if (index % 5 != 0) expectedDynamic.push_back(index);
        }
        EXPECT_EQ(visibleOf(run.results.visible[kCullingDynamicList]), expectedDynamic);
        run.results.release();
        // Checked after the release, because the results hold the query contexts until then.
        EXPECT_EQ(service.liveContexts.load(), 0) << "every query context is released";
    }
}

TEST_P(OcclusionCullingTest, AFailingPartFallsBackToThePlanesForThatFrame) {
    FakeOcclusion service;
    // The failing part has to be one that runs: part 4 exists when the query has 6 parts, and with
    // fewer workers part 0 is the only one.
    service.failingPart = workers() >= 3 ? 4 : 0;
    OcclusionRun run;
    runWithOcclusion(run, service, 0);
    EXPECT_EQ(run.results.useOcclusion, 0);
    EXPECT_EQ(service.mergedParts, 0) << "nothing is merged";
    for (int32_t list : {kCullingStaticList, kCullingDynamicList}) {
        SCOPED_TRACE("list " + std::to_string(list));
        // Both lists are compared with the plain reference. The static list is culled from its
        // inputs with the planes, and multiples of five stay in the dynamic one, so the box test
        // must be skipped as well.
        EXPECT_EQ(visibleOf(run.results.visible[list]), referenceCull(run.scene.parameters, run.scene.lists[list], false));
    }
    run.results.release();
    EXPECT_EQ(service.liveContexts.load(), 0);
}

TEST_P(OcclusionCullingTest, WithoutAServiceTheHandleIsIgnored) {
    CullingScene scene;
    scene.buildOneList(kCullingDynamicList, 600, 3, false);
    CullingResults results;
    scene.startResults(results, false);
    // With no service registered a nonzero handle creates no context, and the calls below can
    // still be made in their usual order without a check by the caller.
    prepareOcclusionVisibleList(results, 0x1000);
    EXPECT_EQ(results.occlusionContext, nullptr);
    EXPECT_EQ(results.useOcclusion, 0);
    allocateCameraVisibleLists(results, results.parameters.inputs);
    scheduleOcclusionQuery(results);
    scheduleSceneCulling(results);
    waitForCullingJobs(results);
    EXPECT_EQ(results.visible[kCullingStaticList].count, 0) << "list 0 is empty without data and makes no job";
    EXPECT_EQ(visibleOf(results.visible[kCullingDynamicList]),
              referenceCull(scene.parameters, scene.lists[kCullingDynamicList], false));
    results.release();
}

INSTANTIATE_TEST_SUITE_P(Workers, SceneCullingTest, ::testing::Values(0, 1, 3, 7));
INSTANTIATE_TEST_SUITE_P(Workers, OcclusionCullingTest, ::testing::Values(0, 1, 3, 7));

TEST(CullingCompaction, LaterChunksFollowTheFirstInChunkOrder) {
    struct Case {
        const char* name;
        std::vector<JobChunk> chunks;  // start, survivors
        std::vector<int32_t> expected;
    };
    // Chunk k's survivors are 100 k + 0, 1, ... at the chunk's start.
    const Case cases[] = {
        {"three chunks", {{0, 2, 3}, {4, 1, 3}, {8, 3, 3}}, {0, 1, 100, 200, 201, 202}},
        {"an empty middle chunk", {{0, 1, 3}, {4, 0, 3}, {8, 2, 3}}, {0, 200, 201}},
        {"an empty first chunk", {{0, 0, 2}, {4, 4, 2}}, {100, 101, 102, 103}},
        {"one full chunk", {{0, 4, 1}}, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t buffer[12];
        // The fill value marks the unused slots between chunks, so an index copied from a gap
        // shows up as -1 in the comparison.
        for (int32_t& value : buffer) value = -1;
        for (size_t k = 0; k < c.chunks.size(); ++k) {
            // In the first case chunk 1 starts at 4 with one survivor, so 100 lies in slot 4.
            // Compaction has to move it to slot 2, right behind the two survivors of chunk 0.
            for (int32_t n = 0; n < c.chunks[k].size; ++n) buffer[c.chunks[k].start + n] = 100 * static_cast<int32_t>(k) + n;
        }
        // The count starts at 0, so compaction has to store the total in the list as well as
        // return it; both are checked.
        VisibleList list{buffer, 0, 12};
        EXPECT_EQ(compactChunkVisibleLists(c.chunks.data(), static_cast<int32_t>(c.chunks.size()), list),
                  static_cast<int32_t>(c.expected.size()));
        EXPECT_EQ(visibleOf(list), c.expected);
    }
}

TEST(CullingLists, CountNonEmptyListsCountsListsWithEntries) {
    CullingInputList lists[kCullingListCount] = {};
    EXPECT_EQ(countNonEmptyLists(lists), 0);
    lists[1].count = 4;
    lists[4].count = 1;
    EXPECT_EQ(countNonEmptyLists(lists), 2);
}

TEST(CullingLists, AnInputListLargerThanItsVisibleListIsReportedAndLeftEmpty) {
    CullingScene scene;
    scene.buildOneList(kCullingDynamicList, 50, 1, false);
    CullingResults results;
    scene.startResults(results, false);
    // Replaces the storage with room for 10, while the input holds 50 entries. The list must come
    // out empty and not cut off at 10, so that a partial result is not taken for a full one.
    results.visible[kCullingDynamicList].allocate(10);
    // Created before the scheduling, so that the report is caught whenever it is made between
    // there and the end of the wait.
    ReportCapture capture;
    scheduleSceneCulling(results);
    waitForCullingJobs(results);
    EXPECT_TRUE(capture.contains("more drawables than its visible list has room for"));
    EXPECT_EQ(results.visible[kCullingDynamicList].count, 0);
    results.release();
}

}  // namespace
}  // namespace engine::test
