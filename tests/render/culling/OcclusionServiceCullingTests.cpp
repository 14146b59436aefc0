// Scene culling through the engine's own occlusion service on loaded data: the
// conservative query core gives every static index, so the static visible list
// is the static list refined without the planes, and the box test keeps every
// dynamic entry the planes keep, on no scheduler and on 1, 3 and 7 workers.

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "core/services/ServiceSlots.h"
#include "core/threads/JobScheduler.h"
#include "drawing/occlusion/OcclusionService.h"
#include "occlusion/OcclusionDataWriter.h"
#include "render/culling/CullingResults.h"
#include "render/culling/CullingScenes.h"
#include "render/culling/SceneCulling.h"

namespace engine::test {
namespace {

// The service is installed after the scheduler and removed before it, so the scheduler exists for
// the whole time the service is in place.
struct OcclusionServiceCulling : ::testing::TestWithParam<int32_t> {
    void SetUp() override {
        if (GetParam() > 0) createJobScheduler(nullptr, "Occlusion Culling Test", GetParam());
        installOcclusionService();
    }
    void TearDown() override {
        removeOcclusionService();
        if (GetParam() > 0) destroyJobScheduler();
    }
};

std::vector<int32_t> visibleOf(const VisibleList& list) {
    return std::vector<int32_t>(list.indices, list.indices + list.count);
}

TEST_P(OcclusionServiceCulling, TheStaticListIsRefinedWithoutThePlanesAndTheOthersKeepThePlanes) {
    OcclusionDataDescription data;
    data.staticTable.resize(1000);
    // The table maps each static entry to itself, 0 to 999, matching the 1000 static entries
    // filled in below.
    std::iota(data.staticTable.begin(), data.staticTable.end(), 0);
    data.cellCount = 16;
    const std::vector<uint8_t> bytes = writeOcclusionData(data);
    OcclusionServiceInterface* service = getOcclusionService();
    const uintptr_t handle = service->loadData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_NE(handle, 0u);
    for (int32_t single : {0, 1}) {
        CullingScene scene;
        scene.setFrustum();
        scene.setDetailLevels();
        scene.fill(kCullingStaticList, 1000, 11, true);
        scene.fill(kCullingDynamicList, 1500, 12, true);
        scene.bindInputs();
        scene.parameters.cullingMask = 0xFFFFFFFFu;
        scene.parameters.singleOcclusionJob = single;
        CullingResults results;
        results.init();
        results.parameters = scene.parameters;
        // The handle goes into the results' copy only, so scene.parameters stays usable for the
        // reference culler.
        results.parameters.occlusionHandle = handle;
        // The order of the calls matters: the context is prepared first, then the visible lists
        // get their storage, then the query is scheduled, and last the culling that refines the
        // query's output.
        prepareOcclusionVisibleList(results, handle);
        ASSERT_NE(results.occlusionContext, nullptr);
        allocateCameraVisibleLists(results, results.parameters.inputs);
        scheduleOcclusionQuery(results);
        scheduleSceneCulling(results);
        waitForCullingJobs(results);
        EXPECT_EQ(results.useOcclusion, 1);

        CullingParameters withoutPlanes = scene.parameters;
        // The planes are dropped for the static list only. The dynamic list below is compared with
        // the planes in force.
        withoutPlanes.planeCount = 0;
        EXPECT_EQ(visibleOf(results.visible[kCullingStaticList]),
                  referenceCull(withoutPlanes, scene.lists[kCullingStaticList], false));
        EXPECT_EQ(visibleOf(results.visible[kCullingDynamicList]),
                  referenceCull(scene.parameters, scene.lists[kCullingDynamicList], false));
        results.release();
    }
    // Comes after both results have been released, since they hold query contexts made for this
    // data.
    service->releaseData(handle);
}

INSTANTIATE_TEST_SUITE_P(Workers, OcclusionServiceCulling, ::testing::Values(0, 1, 3, 7));

}  // namespace
}  // namespace engine::test
