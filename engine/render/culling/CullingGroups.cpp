/*
 * Cuts the spheres of the registered groups into ranges for each camera's cull, has the ranges
 * tested on jobs and hands the gathered changes to the scripts. processCullingGroups fills one
 * flat array of range records on the calling thread; each job iteration then works on its own
 * record and on the states and event slots it points at. After the wait the calling thread joins
 * each target group's events from its ranges and sends them. The range records and the event room
 * stay in frame memory until the last send.
 */
#include "render/culling/CullingGroups.h"

#include <cstring>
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
        // Built in place in memory from the engine's allocator, which is why the destroy function
        // calls the destructor by hand and then frees with the same label.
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

// A group that targets the camera: its ranges and where their events go.
struct TargetGroup {
    CullingGroup* group;
    int32_t firstRange;
    int32_t rangeCount;
};

constexpr int32_t kMinimumSpheresPerJob = 256;

// Compares addresses and never reads through group, so it can be asked about a group that a
// handler has already destroyed.
bool stillRegistered(const CullingGroupRegistry& registry, const CullingGroup* group) {
    for (const CullingGroup* g : registry.groups) {
        if (g == group) return true;
    }
    return false;
}

// The ranges' events of one pass, in range order, as one call.
void sendGathered(const CullingGroup& group, const CullingGroupRange* ranges, int32_t count, bool visiblePass) {
    int32_t total = 0;
    for (int32_t r = 0; r < count; ++r) total += visiblePass ? ranges[r].visibleEvents : ranges[r].otherEvents;
    DynamicArray<CullingSphereEvent> events(kMemScratch);
    events.resizeUnfilled(total, kMemScratch);
    int32_t at = 0;
    for (int32_t r = 0; r < count; ++r) {
        const CullingGroupRange& range = ranges[r];
        const int32_t n = visiblePass ? range.visibleEvents : range.otherEvents;
        // Within a range's room the visible events come first, so the others start after them:
        // with 3 visible and 2 other changes, the others are entries 3 and 4.
        const CullingSphereEvent* from = range.events + (visiblePass ? 0 : range.visibleEvents);
        if (n > 0) std::memcpy(events.data() + at, from, size_t(n) * sizeof(CullingSphereEvent));
        at += n;
    }
    // A total of 0 does not return early, so a target group without changes, or without spheres,
    // still gets this pass's call.
    group.sendEvents(events.data(), total);
}

}  // namespace

void processCullingGroups(CullingGroupRegistry* registry, const CullingParameters& parameters, InstanceId cameraId,
                          CullingResults& results, JobFence dependency) {
    if (registry == nullptr || registry->groups.empty()) return;
    const int32_t groupCount = registry->groups.size();
    // Summed in 64 bits, since several groups together can hold more spheres than an int32_t
    // counts; the chunk question below gets a capped value.
    int64_t total = 0;
    int64_t targetSpheres = 0;
    for (CullingGroup* group : registry->groups) {
        total += group->sphereCount();
        if (group->targetCamera() == cameraId) targetSpheres += group->sphereCount();
    }
    // Ranges never cross a group; each holds at least the minimum unless its group has fewer.
    const int32_t chunks = parallelForChunkCount(int32_t(total > INT32_MAX ? INT32_MAX : total),
                                                 kMinimumSpheresPerJob);
    // Rounded up, then raised to the minimum. With 1000 spheres and 4 chunks the division gives
    // 250, which becomes 256; a group of 600 spheres then takes three ranges of 256, 256 and 88.
    int64_t perRange = chunks > 0 ? (total + chunks - 1) / chunks : total;
    if (perRange < kMinimumSpheresPerJob) perRange = kMinimumSpheresPerJob;
    int64_t rangeCount = 0;
    // Also counts groups whose sphere pointer is null, which the loop below skips, so this is an
    // upper bound; filled ends as the number of ranges in use.
    for (CullingGroup* group : registry->groups) rangeCount += (group->sphereCount() + perRange - 1) / perRange;

    OcclusionServiceInterface* service = getOcclusionService();
    const void* occlusionContext = results.useOcclusion != 0 && results.occlusionContext != nullptr &&
                                           service != nullptr
                                       ? service->getContextData(results.occlusionContext)
                                       : nullptr;
    // One event slot per sphere of the groups that target the camera, a
    // range's slots at its spheres' positions.
    CullingGroupRange* ranges = nullptr;
    CullingSphereEvent* eventRoom = nullptr;
    DynamicArray<TargetGroup> targets(kMemScratch);
    if (rangeCount > 0) {
        ranges = static_cast<CullingGroupRange*>(memAllocate(
            size_t(rangeCount) * sizeof(CullingGroupRange), alignof(CullingGroupRange), kMemFrame, 0, ENGINE_MEM_SITE));
    }
    if (targetSpheres > 0) {
        eventRoom = static_cast<CullingSphereEvent*>(memAllocate(size_t(targetSpheres) * sizeof(CullingSphereEvent),
                                                                 alignof(CullingSphereEvent), kMemFrame, 0,
                                                                 ENGINE_MEM_SITE));
    }
    int32_t filled = 0;
    int64_t eventsUsed = 0;
    for (int32_t g = 0; g < groupCount; ++g) {
        CullingGroup& group = *registry->groups[g];
        const bool target = group.targetCamera() == cameraId;
        // Noted before the empty check, so a target group without spheres is still in the list,
        // with a range count of 0.
        if (target) targets.push_back(TargetGroup{&group, filled, 0});
        if (group.sphereCount() == 0 || group.spheres() == nullptr) continue;
        // Value-initialised: the event counts start at 0, and reported and events stay null for a
        // group that does not target this camera.
        CullingGroupRange base{};
        base.spheres = group.spheres();
        base.states = group.currentStates();
        base.mode = group.cullMode();
        // Another camera's cull must not decide what the target camera sees, so at most the band
        // test is left.
        if (!target) base.mode &= ~kCullingGroupTestVisibility;
        if ((base.mode & kCullingGroupTestBands) != 0) {
            base.referencePoint = group.getReferencePoint();
            base.thresholds = group.bandThresholds();
            base.bandCount = group.bandCount();
            base.clampToLastBand = !group.lastBandUnbounded();
        }
        if (target) base.reported = group.reportedStates();
        for (int64_t first = 0; first < group.sphereCount(); first += perRange) {
            CullingGroupRange& range = ranges[filled++];
            range = base;
            range.first = int32_t(first);
            range.end = int32_t(first + perRange < group.sphereCount() ? first + perRange : group.sphereCount());
            // eventsUsed is where this group's slots begin. After an earlier target group of 600
            // spheres, the range that starts at sphere 256 writes from slot 856. Ranges cover
            // separate spheres, so their slots do not overlap.
            if (target) range.events = eventRoom + eventsUsed + first;
        }
        if (target) {
            targets[targets.size() - 1].rangeCount = filled - targets[targets.size() - 1].firstRange;
            eventsUsed += group.sphereCount();
        }
    }
    // The iterations share this record through a pointer to the stack, so the function must not
    // return before the wait below.
    CullingGroupJob job{&parameters, occlusionContext, ranges};
    if (filled > 0 && !jobSchedulerExists()) {
        waitForJob(dependency);
        for (int32_t i = 0; i < filled; ++i) cullingGroupJob(&job, uint32_t(i));
    } else if (filled > 0) {
        JobFence fence{};
        scheduleJobForEachWithDependency(fence, cullingGroupJob, &job, uint32_t(filled), dependency);
        waitForJobAndClear(fence);
    }
    // Events go out on this thread once every range is done, group by group
    // in registry order: the visible changes, then the others. A handler may
    // disable or destroy groups; a group no longer registered gets no more.
    for (const TargetGroup& target : targets) {
        if (!stillRegistered(*registry, target.group)) continue;
        sendGathered(*target.group, ranges + target.firstRange, target.rangeCount, true);
        if (!stillRegistered(*registry, target.group)) continue;
        sendGathered(*target.group, ranges + target.firstRange, target.rangeCount, false);
    }
    if (eventRoom != nullptr) memFree(eventRoom, kMemFrame);
    if (ranges != nullptr) memFree(ranges, kMemFrame);
}

}  // namespace engine
