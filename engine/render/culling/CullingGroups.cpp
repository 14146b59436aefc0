#include "render/culling/CullingGroups.h"

#include <new>

#include "core/memory/Memory.h"
#include "core/services/ServiceSlots.h"
#include "core/threads/JobChunks.h"
#include "render/culling/CullingGroup.h"
#include "render/culling/CullingResults.h"
#include "render/culling/CullingTypes.h"

namespace engine {

namespace {

CullingGroupRegistry* gCullingGroupRegistry = nullptr;

}  // namespace

CullingGroupRegistry* createCullingGroupRegistry() {
    if (gCullingGroupRegistry == nullptr) {
        void* memory = memAllocate(sizeof(CullingGroupRegistry), alignof(CullingGroupRegistry), kMemManagers, 0,
                                   ENGINE_MEM_SITE);
        gCullingGroupRegistry = new (memory) CullingGroupRegistry();
    }
    return gCullingGroupRegistry;
}

void destroyCullingGroupRegistry() {
    if (gCullingGroupRegistry == nullptr) return;
    gCullingGroupRegistry->~CullingGroupRegistry();
    memFree(gCullingGroupRegistry, kMemManagers);
    gCullingGroupRegistry = nullptr;
}

CullingGroupRegistry* getCullingGroupRegistry() { return gCullingGroupRegistry; }

namespace {

// One culling run: the camera's planes and occlusion context, and the ranges.
struct CullingGroupJob {
    const CullingParameters* parameters;
    const void* occlusionContext;
    CullingGroupRange* ranges;
};

void cullingGroupJob(void* data, uint32_t index) {
    const CullingGroupJob& job = *static_cast<const CullingGroupJob*>(data);
    cullGroupRange(job.ranges[index], *job.parameters, job.occlusionContext);
}

constexpr int32_t kMinimumSpheresPerJob = 256;

}  // namespace

void processCullingGroups(CullingGroupRegistry* registry, const CullingParameters& parameters, InstanceId cameraId,
                          CullingResults& results, JobFence dependency) {
    if (registry == nullptr || registry->groups.empty()) return;
    const int32_t groupCount = registry->groups.size();
    int64_t total = 0;
    for (CullingGroup* group : registry->groups) total += group->sphereCount();
    // Ranges never cross a group; each holds at least the minimum unless its group has fewer.
    const int32_t chunks = parallelForChunkCount(int32_t(total > INT32_MAX ? INT32_MAX : total),
                                                 kMinimumSpheresPerJob);
    int64_t perRange = chunks > 0 ? (total + chunks - 1) / chunks : total;
    if (perRange < kMinimumSpheresPerJob) perRange = kMinimumSpheresPerJob;
    int64_t rangeCount = 0;
    for (CullingGroup* group : registry->groups) rangeCount += (group->sphereCount() + perRange - 1) / perRange;

    OcclusionServiceInterface* service = getOcclusionService();
    const void* occlusionContext = results.useOcclusion != 0 && results.occlusionContext != nullptr &&
                                           service != nullptr
                                       ? service->getContextData(results.occlusionContext)
                                       : nullptr;
    if (rangeCount > 0) {
        auto* ranges = static_cast<CullingGroupRange*>(memAllocate(
            size_t(rangeCount) * sizeof(CullingGroupRange), alignof(CullingGroupRange), kMemFrame, 0, ENGINE_MEM_SITE));
        int32_t filled = 0;
        for (int32_t g = 0; g < groupCount; ++g) {
            CullingGroup& group = *registry->groups[g];
            if (group.sphereCount() == 0 || group.spheres() == nullptr) continue;
            CullingGroupRange base{};
            base.spheres = group.spheres();
            base.states = group.currentStates();
            base.mode = group.cullMode();
            if (group.targetCamera() != cameraId) base.mode &= ~kCullingGroupTestVisibility;
            if ((base.mode & kCullingGroupTestBands) != 0) {
                base.referencePoint = group.getReferencePoint();
                base.thresholds = group.bandThresholds();
                base.bandCount = group.bandCount();
                base.clampToLastBand = !group.lastBandUnbounded();
            }
            for (int64_t first = 0; first < group.sphereCount(); first += perRange) {
                CullingGroupRange& range = ranges[filled++];
                range = base;
                range.first = int32_t(first);
                range.end = int32_t(first + perRange < group.sphereCount() ? first + perRange : group.sphereCount());
            }
        }
        CullingGroupJob job{&parameters, occlusionContext, ranges};
        JobFence fence{};
        if (filled > 0 && !jobSchedulerExists()) {
            waitForJob(dependency);
            for (int32_t i = 0; i < filled; ++i) cullingGroupJob(&job, uint32_t(i));
        } else if (filled > 0) {
            scheduleJobForEachWithDependency(fence, cullingGroupJob, &job, uint32_t(filled), dependency);
            waitForJobAndClear(fence);
        }
        memFree(ranges, kMemFrame);
    }
    // Events go out on this thread once every range is done; a handler may
    // disable or destroy groups, so the registry is read again each step.
    for (int32_t g = 0; g < registry->groups.size(); ++g) {
        CullingGroup* group = registry->groups[g];
        if (group->targetCamera() != cameraId) continue;
        group->sendVisibleChanges();
        if (g < registry->groups.size() && registry->groups[g] == group) group->sendOtherChanges();
    }
}

}  // namespace engine
