/*
 * Carries one camera's cull from its inputs to lists the renderer can draw. runSceneCulling copies
 * the parameters, starts the culling, sorts the visible drawables into a will-render list and
 * per-kind lists, prepares the lights when shadows are wanted and then runs the callbacks;
 * getRenderNodeData builds the camera's queue from the same visible lists. CullingResults holds
 * the state between these steps, and its fences tell which parts jobs may still be writing: the
 * visible counts are settled after cullingFence, the sorted lists after bucketingFence. release
 * waits for the jobs before it frees what they use.
 */
#include "render/culling/CullingResults.h"

#include <cstring>
#include <new>

#include "core/log/CallbackHub.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/services/ServiceSlots.h"
#include "core/threads/JobChunks.h"
#include "drawing/nodes/CameraView.h"
#include "drawing/nodes/RendererDrawInfo.h"
#include "lighting/probes/ProbeVolumeRegistry.h"
#include "objects/entities/EntityComponent.h"
#include "objects/entities/MessageDescriptor.h"
#include "objects/model/ObjectRegistry.h"
#include "render/culling/CameraLights.h"
#include "render/culling/ObjectLightLists.h"
#include "render/culling/SceneCulling.h"

namespace engine {

namespace {

// One chunk table per visible list; chunk k of list i writes the entries it
// keeps into kept[i] from its own start and leaves their number in its size.
struct VisibleBucketJob {
    CullingResults* results = nullptr;
    JobChunk chunks[kCullingListCount][kCullingMaxChunks] = {};
    // Chunks really in use, which can be fewer than the slots laid out in firstIteration.
    int32_t chunkCounts[kCullingListCount] = {};
    // Allocated in prepareBuckets and freed in mergeBucketLists; null for a list with nothing
    // visible.
    int32_t* kept[kCullingListCount] = {};
    int32_t baseOffsets[kCullingListCount] = {};
    // 1 for a renderer kind that has callbacks in the hub, so drawables of the other kinds are not
    // gathered per kind.
    uint8_t kindFlags[kCullingRendererKinds] = {};
    // First iteration of each list's chunk slots; the last entry is their total.
    uint32_t firstIteration[kCullingListCount + 1] = {};
};

inline int32_t rendererKindOf(const RendererDrawInfo* drawInfo) { return drawInfo->renderData.rendererKind(); }

// The offsets, the kind flags and each list's chunks, after the culling.
void prepareBuckets(void* data) {
    VisibleBucketJob& job = *static_cast<VisibleBucketJob*>(data);
    CullingResults& results = *job.results;
    int32_t offset = 0;
    for (int32_t i = 0; i < kCullingListCount; ++i) {
        job.baseOffsets[i] = offset;
        const VisibleList& list = results.visible[i];
        offset += list.count;
        job.chunkCounts[i] = 0;
        if (list.count <= 0) continue;
        // Room for each visible entry, since all of them may be wanted. Chunks can then write at
        // their own start without knowing what the others keep.
        job.kept[i] = static_cast<int32_t*>(
            memAllocate(sizeof(int32_t) * static_cast<size_t>(list.count), alignof(int32_t), kMemFrame, 0, ENGINE_MEM_SITE));
        job.chunkCounts[i] = splitParallelForRange(job.chunks[i], list.count, kBucketMinimumChunk);
    }
}

void runBucketChunk(void* data, uint32_t iteration) {
    VisibleBucketJob& job = *static_cast<VisibleBucketJob*>(data);
    // Finds the list that owns this iteration. If the first list has 3 slots and the second 2,
    // firstIteration begins 0, 3, 5, so iteration 4 is chunk 1 of list 1. A list without slots has
    // the same first iteration as its successor and is stepped over.
    int32_t listIndex = 0;
    while (listIndex + 1 < kCullingListCount && iteration >= job.firstIteration[listIndex + 1]) ++listIndex;
    const int32_t chunkIndex = static_cast<int32_t>(iteration - job.firstIteration[listIndex]);
    // Slots may have been laid out from a list's room before its count was known. When fewer
    // entries turn out visible, the slots past the real chunks have nothing to do.
    if (chunkIndex >= job.chunkCounts[listIndex]) return;
    JobChunk& chunk = job.chunks[listIndex][chunkIndex];
    const CullingResults& results = *job.results;
    const VisibleList& list = results.visible[listIndex];
    const RegistryEntry* nodes = results.parameters.inputs[listIndex].nodes;
    int32_t* out = job.kept[listIndex] + chunk.start;
    int32_t kept = 0;
    for (int32_t i = chunk.start; i < chunk.start + chunk.size; ++i) {
        const int32_t index = list.indices[i];
        const RegistryEntry& node = nodes[index];
        // Entries without draw info are dropped here, which lets the merge read the kept entries'
        // draw info without testing it again.
        if (node.drawInfo == nullptr) continue;
        const int32_t kind = rendererKindOf(node.drawInfo);
        const bool wanted = (node.flags & kRegistryEntryWantsWillRender) != 0 ||
                            (kind < kCullingRendererKinds && job.kindFlags[kind] != 0);
        if (wanted) out[kept++] = index;
    }
    // From here on size no longer gives the range to read, so a chunk can be run only once after
    // prepareBuckets.
    chunk.size = kept;
}

// Runs on one thread after all chunks, because it appends to the shared result arrays. It goes by
// list, then chunk, then entry, so the result keeps the order of the visible lists no matter which
// chunk finished first. A drawable can land in both willRender and its kind's list.
void mergeBucketLists(VisibleBucketJob* job) {
    CullingResults& results = *job->results;
    for (int32_t i = 0; i < kCullingListCount; ++i) {
        const RegistryEntry* nodes = results.parameters.inputs[i].nodes;
        for (int32_t k = 0; k < job->chunkCounts[i]; ++k) {
            const JobChunk& chunk = job->chunks[i][k];
            const int32_t* kept = job->kept[i] + chunk.start;
            for (int32_t n = 0; n < chunk.size; ++n) {
                const RegistryEntry& node = nodes[kept[n]];
                RendererDrawInfo* drawInfo = node.drawInfo;
                if ((node.flags & kRegistryEntryWantsWillRender) != 0) results.willRender.push_back(drawInfo);
                const int32_t kind = rendererKindOf(drawInfo);
                if (kind < kCullingRendererKinds && job->kindFlags[kind] != 0) results.perKind[kind].push_back(drawInfo);
            }
        }
        if (job->kept[i] != nullptr) memFree(job->kept[i], kMemFrame);
    }
}

// The last step of the scheduled form, which owns the job block and frees it here. The inline form
// keeps its job on the stack and therefore calls mergeBucketLists directly.
void mergeBuckets(void* data) {
    VisibleBucketJob* job = static_cast<VisibleBucketJob*>(data);
    mergeBucketLists(job);
    job->~VisibleBucketJob();
    memFree(job, kMemFrame);
}

// Lays out the chunk slots: list i gets as many as `bounds[i]` entries can split into.
void layOutBucketIterations(VisibleBucketJob& job, const int32_t* bounds) {
    uint32_t iteration = 0;
    for (int32_t i = 0; i < kCullingListCount; ++i) {
        job.firstIteration[i] = iteration;
        iteration += static_cast<uint32_t>(bounds[i] > 0 ? parallelForChunkCount(bounds[i], kBucketMinimumChunk) : 0);
    }
    job.firstIteration[kCullingListCount] = iteration;
}

template <typename T>
void releaseArray(DynamicArray<T>& array) {
    array.clear();
    array.shrinkToSize();
}

}  // namespace

// ---- Visible lists and parameters ----

void VisibleList::allocateIndices(int32_t newCapacity) {
    // Sets the room but not the count, and does not free an earlier array.
    indices = static_cast<int32_t*>(memAllocate(sizeof(int32_t) * static_cast<size_t>(newCapacity), alignof(int32_t),
                                                kMemFrame, 0, ENGINE_MEM_SITE));
    capacity = newCapacity;
}

// The label must match the one in allocateIndices. Only the pointer is reset here; the count and
// capacity keep their values.
void VisibleList::freeIndices() {
    memFree(indices, kMemFrame);
    indices = nullptr;
}

// Takes over the view: camera, planes with their block form, mask, layer distances, light
// direction and matrices. The destination keeps its own inputs, custom callback and detail levels,
// so one set of inputs can be culled for another view.
void CullingParameters::copyCameraPart(CullingParameters& destination, const CullingParameters& source) {
    destination.camera = source.camera;
    std::memcpy(destination.planes, source.planes, sizeof(planes));
    destination.planeCount = source.planeCount;
    destination.cullingMask = source.cullingMask;
    std::memcpy(destination.layerCullDistances, source.layerCullDistances, sizeof(layerCullDistances));
    destination.layerDistanceMode = source.layerDistanceMode;
    destination.lightDirection = source.lightDirection;
    std::memcpy(destination.planeBlocks, source.planeBlocks, sizeof(planeBlocks));
    destination.cullingMatrix = source.cullingMatrix;
    destination.viewerPosition = source.viewerPosition;
    destination.matrices[0] = source.matrices[0];
    destination.matrices[1] = source.matrices[1];
}

void CullingParameters::copy(CullingParameters& destination, const CullingParameters& source) { destination = source; }

// Leaves the camera part alone, so the same view can be given new inputs.
void CullingParameters::clearInputs() {
    for (CullingInputList& list : inputs) list = CullingInputList{};
    customCullCallback = nullptr;
    userData = nullptr;
}

// Keeps planes and planeBlocks in step, so planes should be changed through here. Given 12 planes,
// it reports the excess and keeps the first ten; a negative count is taken as 0.
void CullingParameters::setCullingPlanes(const Plane* source, int32_t count) {
    if (count > kCullingMaxPlanes) {
        reportError("Culling was given more planes than it tests; the planes past the tenth are left out", 0,
                    __FILE__, __LINE__, kReportError, 0);
        count = kCullingMaxPlanes;
    }
    if (count < 0) count = 0;
    for (int32_t i = 0; i < count; ++i) planes[i] = source[i];
    planeCount = count;
    // Zeroed first so that no block keeps values from an earlier, longer set of planes.
    std::memset(planeBlocks, 0, sizeof(planeBlocks));
    if (count > 0) planesToBlocks(planes, count, planeBlocks);
}

// A list can never show more entries than its input holds, so this room is enough for any outcome
// of the cull.
void allocateVisibleLists(VisibleList* lists, const CullingInputList* inputs) {
    for (int32_t i = 0; i < kCullingListCount; ++i) lists[i].allocate(inputs[i].count);
}

// Must run before allocateCameraVisibleLists, which looks at occlusionContext to decide whether
// the static list still needs room. The list is allocated before the context is created because
// the context is handed its index array. Without a handle, a service or a context, useOcclusion
// stays 0 and the cull goes on without occlusion.
void prepareOcclusionVisibleList(CullingResults& results, uintptr_t occlusionHandle) {
    results.occlusionContext = nullptr;
    results.useOcclusion = 0;
    OcclusionServiceInterface* service = getOcclusionService();
    if (occlusionHandle == 0 || service == nullptr) return;
    VisibleList& list = results.visible[kCullingStaticList];
    list.allocate(service->getStaticRendererCount(occlusionHandle));
    results.occlusionContext = service->createQueryContext(occlusionHandle, list.indices, kMemFrame);
    results.useOcclusion = results.occlusionContext != nullptr ? 1 : 0;
}

// With an occlusion context the static list already has room, sized by the service's own renderer
// count, and the context holds that array. Allocating it again here would part the two, so the
// loop starts at the dynamic list.
void allocateCameraVisibleLists(CullingResults& results, const CullingInputList* inputs) {
    const int32_t first = results.occlusionContext != nullptr ? kCullingDynamicList : kCullingStaticList;
    for (int32_t i = first; i < kCullingListCount; ++i) results.visible[i].allocate(inputs[i].count);
}

// Sets only the view, the mask and the layer distance mode; inputs and other fields stay as the
// caller left them.
void initCullingParameters(CullingParameters& parameters, const CullingCameraInfo& camera, uint32_t cullingMask,
                           const Plane* planes, int32_t planeCount) {
    parameters.camera = camera;
    parameters.setCullingPlanes(planes, planeCount);
    parameters.cullingMask = cullingMask;
    parameters.layerDistanceMode = kLayerDistanceNone;
}

// ---- Results ----

void CullingResults::init() {
    occlusionFence = JobFence();
    cullingFence = JobFence();
    bucketingFence = JobFence();
    casterGatherFence = JobFence();
    for (VisibleList& list : visible) list = VisibleList{};
    useOcclusion = 0;
    occlusionQueried = 0;
    occlusionContext = nullptr;
    willRender.clear();
    for (DynamicArray<RendererDrawInfo*>& list : perKind) list.clear();
    parameters = CullingParameters{};
    // Pointers such as this one and renderNodeData are dropped without being freed, so results
    // that still own something must go through release first.
    renderState = nullptr;
    lights.clear();
    casterRecords.clear();
    renderNodeData = nullptr;
    casterTarget = -1;
    detailLevelSets.clear();
    detailLevelData = DetailLevelData{};
    transientEntries.clear();
    transientBounds.clear();
    queuedEntries.clear();
    queuedBounds.clear();
    culled = 0;
    earlyStartsAllowed = 0;
}

// The wait comes first because running jobs may still write into the arrays freed below. Owned
// pointers are nulled as they go.
void CullingResults::release() {
    waitForCullingJobs(*this);
    if (renderNodeData != nullptr) {
        renderNodeData->release(kMemFrame);
        renderNodeData = nullptr;
    }
    // Released before the visible lists are freed, since the context was created with the static
    // list's index array. If the service has gone by now, only the pointer is dropped.
    if (occlusionContext != nullptr) {
        if (OcclusionServiceInterface* service = getOcclusionService()) {
            service->releaseQueryContext(occlusionContext, false, kMemFrame);
        }
        occlusionContext = nullptr;
    }
    for (VisibleList& list : visible) list.free();
    destroyRenderState();
    for (LightCasterRecord& record : casterRecords) releaseLightCasterRecord(record);
    casterRecords.clear();
    casterCandidates.clear();
    casterCandidateBoxes.clear();
    casterCandidateCount = 0;
    lights.clear();
    releaseArray(willRender);
    for (DynamicArray<RendererDrawInfo*>& list : perKind) releaseArray(list);
    releaseArray(transientEntries);
    releaseArray(transientBounds);
    releaseArray(queuedEntries);
    releaseArray(queuedBounds);
    // Cleared before the detail level data and sets below are emptied, so the parameters keep no
    // pointer to them.
    parameters.detailLevels = nullptr;
    detailLevelData = DetailLevelData{};
    detailLevelSets.clear();
    detailLevelSets.shrinkToSize();
    useOcclusion = 0;
    occlusionQueried = 0;
}

// The state is built inside the results object's own room, so it lives no longer than the results
// and an earlier state has to be destroyed first.
CameraRenderState* CullingResults::makeRenderState() {
    destroyRenderState();
    renderState = new (renderStateRoom) CameraRenderState();
    return renderState;
}

void CullingResults::destroyRenderState() {
    if (renderState == nullptr) return;
    renderState->~CameraRenderState();
    // A state in the object's own room was never allocated and gets only its destructor; one
    // placed elsewhere came from frame memory and is freed too.
    if (static_cast<void*>(renderState) != static_cast<void*>(renderStateRoom)) memFree(renderState, kMemFrame);
    renderState = nullptr;
}

void waitForCullingJobs(CullingResults& results) {
    // The culling and bucketing jobs write into the lists that release frees.
    waitForJob(results.occlusionFence);
    waitForJob(results.cullingFence);
    waitForJob(results.bucketingFence);
    waitForJob(results.casterGatherFence);
    for (const LightCasterRecord& record : results.casterRecords) waitForJob(record.fence);
}

// Works in three steps: prepareBuckets splits the lists, runBucketChunk filters the chunks and
// mergeBucketLists appends the result. The number of iterations must be fixed at scheduling time,
// so while the cull is running it comes from the lists' room. With room for 5000 entries and 100
// visible, slots for 5000 are scheduled and those beyond the split of 100 return at once.
void scheduleVisibleRendererBuckets(CullingResults& results) {
    // With the culling done (it ran here, or there was none) the counts are
    // known: nothing visible needs no bucketing, a few entries are bucketed here.
    const bool countsKnown = results.cullingFence.group == nullptr;
    int32_t bounds[kCullingListCount] = {};
    int32_t total = 0;
    // A list never holds more than its room. While the culling jobs run they
    // write the counts: only the room may be read then.
    if (countsKnown) {
        for (int32_t i = 0; i < kCullingListCount; ++i) bounds[i] = results.visible[i].count;
    } else {
        for (int32_t i = 0; i < kCullingListCount; ++i) bounds[i] = results.visible[i].capacity;
    }
    for (int32_t& bound : bounds) {
        if (bound < 0) bound = 0;
        total += bound;
    }
    if (total == 0) return;
    // The limit applies only to known counts; while the cull runs, total is just an upper bound
    // and says little about the work.
    const bool inlined = !jobSchedulerExists() || (countsKnown && total <= cullingInlineLimits().bucketing);
    VisibleBucketJob inlineJob;
    VisibleBucketJob* job = &inlineJob;
    if (!inlined) {
        void* memory = memAllocate(sizeof(VisibleBucketJob), alignof(VisibleBucketJob), kMemFrame, 0, ENGINE_MEM_SITE);
        job = new (memory) VisibleBucketJob();
    }
    job->results = &results;
    CallbackHub& hub = getCallbackHub();
    // Read on this thread before anything is scheduled, so the jobs need not touch the hub.
    for (int32_t kind = 0; kind < kCullingRendererKinds; ++kind) {
        job->kindFlags[kind] = hub.rendererList(static_cast<uint32_t>(kind)).size() > 0 ? 1 : 0;
    }
    layOutBucketIterations(*job, bounds);
    const uint32_t iterations = job->firstIteration[kCullingListCount];
    if (inlined) {
        prepareBuckets(job);
        for (uint32_t i = 0; i < iterations; ++i) runBucketChunk(job, i);
        mergeBucketLists(job);
        return;
    }
    // No cull to wait for: the split is done here and only the chunks and the merge become jobs.
    if (countsKnown) {
        prepareBuckets(job);
        scheduleJobForEach(results.bucketingFence, &runBucketChunk, job, iterations, &mergeBuckets);
        return;
    }
    // The counts are not final yet, so the split itself becomes a job behind cullingFence and the
    // chunks wait for it in turn.
    JobFence prepared;
    scheduleJobWithDependency(prepared, &prepareBuckets, job, results.cullingFence);
    scheduleJobForEachWithDependency(results.bucketingFence, &runBucketChunk, job, iterations, prepared,
                                     &mergeBuckets);
}

namespace {

// What a will-render handler may destroy: the owners of the listed drawables,
// taken by id before the first message. A listed drawable whose owner has
// left the registry by the time its turn comes is skipped, and the per-kind
// lists drop it before their callbacks see it.
struct ListedOwner {
    EntityComponent* owner;
    InstanceId id;
};

// Adds an entry for a drawable without an owner too, so entries stay at the same positions as the
// drawables they belong to.
void takeListedOwners(const DynamicArray<RendererDrawInfo*>& list, DynamicArray<ListedOwner>& out) {
    for (RendererDrawInfo* drawInfo : list) {
        EntityComponent* owner = drawInfo->ownerComponent();
        out.push_back(ListedOwner{owner, owner != nullptr ? owner->getInstanceId() : InstanceId{0}});
    }
}

// A drawable without an owner has nothing to look up and counts as listed. Otherwise the id taken
// earlier must still lead to a live object.
bool isStillListed(const ListedOwner& listed) {
    return listed.owner == nullptr || refindLiveObject(listed.id, listed.owner) != nullptr;
}

// Takes an untyped pointer because it is also handed to the culling set-up callbacks. The
// occlusion and culling fences are not covered; notifyVisibleRenderers has waited for them before
// this can be called.
void waitForDrawableReaders(void* resultsPointer) {
    CullingResults& results = *static_cast<CullingResults*>(resultsPointer);
    waitForJob(results.bucketingFence);
    for (const LightCasterRecord& record : results.casterRecords) waitForJob(record.fence);
}

// owners holds the will-render owners first and then those of each kind in order. With 3
// will-render drawables and 2 of kind 0, entries 0 to 2 get messages and entries 3 and 4 belong to
// kind 0. willRender itself is not shortened afterwards, only the per-kind lists are.
void sendWillRenderMessages(DynamicArray<RendererDrawInfo*>& willRender, DynamicArray<RendererDrawInfo*>* perKind) {
    DynamicArray<ListedOwner> owners(kMemFrame);
    takeListedOwners(willRender, owners);
    const int32_t messageOwners = owners.size();
    for (int32_t kind = 0; kind < kCullingRendererKinds; ++kind) takeListedOwners(perKind[kind], owners);
    const uint32_t unregistered = objectUnregistrationCount();
    RendererRegistry* registry = getRendererRegistry();
    registry->beginIteration();
    for (int32_t i = 0; i < messageOwners; ++i) {
        EntityComponent* owner = owners[i].owner;
        if (owner == nullptr) continue;
        // The counter spares the lookup as long as no object has been unregistered since the
        // owners were taken. The check must come before the owner is used, as an earlier handler
        // may have destroyed it.
        if (objectUnregistrationCount() != unregistered && !isStillListed(owners[i])) continue;
        MessageArgument argument = MessageArgument::none();
        owner->sendMessageToEntity(messages::WillRenderObjectMessage, argument);
    }
    registry->endIteration();
    if (objectUnregistrationCount() == unregistered) return;
    int32_t next = messageOwners;
    for (int32_t kind = 0; kind < kCullingRendererKinds; ++kind) {
        DynamicArray<RendererDrawInfo*>& list = perKind[kind];
        int32_t kept = 0;
        // next moves on for dropped drawables as well, which keeps it in step with owners across
        // all kinds. The survivors are packed to the front in their old order.
        for (int32_t i = 0; i < list.size(); ++i, ++next) {
            if (isStillListed(owners[next])) list[kept++] = list[i];
        }
        list.resize(kept);
    }
}

}  // namespace

// Runs the handlers in a fixed order: culling set-up, will-render messages, then the callbacks of
// each kind. The messages come before the per-kind callbacks because they may destroy drawables,
// which are then taken out of the per-kind lists.
void notifyVisibleRenderers(CullingResults& results, DynamicArray<RendererDrawInfo*>& willRender,
                            DynamicArray<RendererDrawInfo*>* perKind, CameraView* camera) {
    waitForJob(results.occlusionFence);
    waitForJob(results.cullingFence);
    const CullingFinishedLists finished{results.visible, results.parameters.inputs};
    // The handlers below mark drawables and send them messages, whose
    // scripts may change anything: the bucketing and the lights' caster
    // jobs, which read the drawables, end before the first of them does.
    VisibleEntryLists entries{results.visible[kCullingStaticList].indices,
                              results.visible[kCullingStaticList].count,
                              results.visible[kCullingDynamicList].indices,
                              results.visible[kCullingDynamicList].count};
    // Lets a set-up callback end the jobs that read drawables before it changes one, so a frame
    // whose callbacks change nothing need not wait here.
    entries.waitForReaders = &waitForDrawableReaders;
    entries.readersUser = &results;
    CallbackHub& hub = getCallbackHub();
    hub.cullingSetup().invokeAll<const void*, const VisibleEntryLists*>(&finished, &entries);
    // The merge appends to willRender and the per-kind lists, so not even their emptiness may be
    // tested before this.
    waitForJob(results.bucketingFence);

    if (!willRender.empty()) {
        waitForDrawableReaders(&results);
        sendWillRenderMessages(willRender, perKind);
    }
    // Taken once, before the first list's callbacks run: nothing for a cull
    // whose per-kind lists are empty or have no callbacks.
    Matrix4x4 identity;
    const Matrix4x4* worldToCamera = nullptr;
    for (int32_t kind = 0; kind < kCullingRendererKinds; ++kind) {
        DynamicArray<RendererDrawInfo*>& list = perKind[kind];
        // The callbacks are looked up again, since handlers that ran in the meantime may have
        // changed them after the kind flags were taken.
        if (list.empty() || hub.rendererList(static_cast<uint32_t>(kind)).size() == 0) continue;
        waitForDrawableReaders(&results);
        if (worldToCamera == nullptr) {
            identity.setIdentity();
            worldToCamera = camera != nullptr ? &camera->getWorldToCameraMatrix() : &identity;
        }
        hub.rendererList(static_cast<uint32_t>(kind))
            .invokeAll<RendererDrawInfo**, int32_t, CameraView*, const Matrix4x4*>(list.data(), list.size(), camera,
                                                                                  worldToCamera);
    }
}

// The order matters: bucketing looks at cullingFence to see whether the counts are final, so it
// follows the culling, and the handlers come last because they may change the drawables the
// earlier steps read.
void runSceneCulling(CullingParameters& parameters, CameraView* camera, CullingResults& results) {
    // The caller may pass the results' own parameters, which need no copy. The later steps read
    // only the copy in results.
    if (&parameters != &results.parameters) CullingParameters::copy(results.parameters, parameters);
    scheduleSceneCulling(results);
    scheduleVisibleRendererBuckets(results);
    if (results.parameters.shadowsWanted != 0) {
        // The light-set-up callbacks may read the per-kind lists.
        if (getCallbackHub().lightEvents().size() > 0) waitForJob(results.bucketingFence);
        prepareCameraLights(results.parameters, results);
    }
    notifyVisibleRenderers(results, results.willRender, results.perKind, camera);
}

// ---- Render-node data ----

RenderNodeData::RenderNodeData() = default;

// The light list job was given references to this object's queue and lights, so it has to end
// before they are cleared and destroyed.
RenderNodeData::~RenderNodeData() {
    waitForJob(lightLists.fence);
    queue.clear();
    secondQueue.clear();
}

// Copies the records, so the render data does not depend on the volume list afterwards. Without a
// volume list the array is left empty.
void copyProbeVolumeRecords(RenderNodeData& data) {
    data.probeVolumes.clear();
    const ProbeLightingVolumeList* volumes = getProbeLightingVolumeList();
    if (volumes == nullptr) return;
    const DynamicArray<ProbeVolumeRenderRecord>& records = volumes->records();
    data.probeVolumes.reserve(records.size());
    for (const ProbeVolumeRenderRecord& record : records) data.probeVolumes.push_back(record);
}

namespace {

// A short caster list is filled by the shadow map itself: filled early it
// would only hold its queue in the frame's memory beside the camera's
// queues, for a fill that takes the map little time.
constexpr int32_t kEarlyCasterFillMinimum = 1024;

// The caster jobs write these counts, so record.fence must be done before this is called.
int32_t casterCount(const LightCasterRecord& record) {
    int32_t count = 0;
    for (const VisibleList& list : record.visible) count += list.count;
    return count;
}

// The directional lights' caster queues, started once the camera's own
// queue is complete: its deferred entries, which may bring drawables up to
// date on this thread, are done, and the camera entry vouched that nothing
// else touches a drawable before the shadow maps take these fills.
void startEarlyCasterFills(CullingResults& results) {
    for (const LightCasterRecord& record : results.casterRecords) {
        if (record.light.type != kCasterLightSun || record.earlyFill != nullptr) continue;
        waitForJob(record.fence);
        // A sun with 1023 casters is left to its shadow map; one with 1024 gets an early fill.
        if (casterCount(record) < kEarlyCasterFillMinimum) continue;
        // Null when the fill could not be started, which leaves the record as if no early fill had
        // been tried.
        record.earlyFill = startEarlyCasterFill(results.parameters.inputs, record.visible, results.parameters.detailLevels);
    }
}

}  // namespace

// The fill owns the queue its job writes to, so both share one block. The caller gets either a
// fill with a job or null, and passes a fill to releaseEarlyCasterFill to give it up.
EarlyCasterFill* startEarlyCasterFill(const RenderInputList* inputs, const VisibleList* visible,
                                      const DetailLevelData* detailLevels) {
    RenderVisibleList lists[kCullingListCount];
    for (int32_t i = 0; i < kCullingListCount; ++i) lists[i] = visible[i].asRenderList();
    void* memory = memAllocate(sizeof(EarlyCasterFill), alignof(EarlyCasterFill), kMemFrame, 0, ENGINE_MEM_SITE);
    if (memory == nullptr) return nullptr;
    auto* fill = new (memory) EarlyCasterFill();
    fill->job = createRenderJob(fill->queue, inputs, lists, detailLevels, kRenderPassShadowCasters);
    if (fill->job != nullptr) return fill;
    releaseEarlyCasterFill(fill);
    return nullptr;
}

void releaseEarlyCasterFill(EarlyCasterFill* fill) {
    if (fill == nullptr) return;
    // The job is abandoned before the fill is destroyed, because it writes into the fill's queue.
    abandonRenderJob(fill->job);
    fill->~EarlyCasterFill();
    memFree(fill, kMemFrame);
}

// Built on the first call and returned unchanged by later ones. It needs only the visible lists,
// so it waits for the culling but not for the bucketing.
RenderNodeData* getRenderNodeData(CullingResults& results) {
    if (results.renderNodeData != nullptr) return results.renderNodeData;
    waitForJob(results.occlusionFence);
    waitForJob(results.cullingFence);
    void* memory = memAllocate(sizeof(RenderNodeData), alignof(RenderNodeData), kMemFrame, 0, ENGINE_MEM_SITE);
    RenderNodeData* data = new (memory) RenderNodeData();
    RenderVisibleList visible[kCullingListCount];
    for (int32_t i = 0; i < kCullingListCount; ++i) visible[i] = results.visible[i].asRenderList();
    RenderJob* job = createRenderJob(data->queue, results.parameters.inputs, visible, results.parameters.detailLevels,
                                     kRenderPassAddProjectors | kRenderPassAddProbeData);
    // Completes the queue on this thread; both the light list job and the early caster fills below
    // count on that.
    finishRenderJob(job);
    data->lights.assign(results.lights);
    copyProbeVolumeRecords(*data);
    // The job gets references into data, so data must stay at its address until lightLists.fence
    // is done.
    startObjectLightListJob(results.parameters.renderingPath, data->queue, data->lights, data->lightLists);
    if (results.earlyStartsAllowed != 0) startEarlyCasterFills(results);
    results.renderNodeData = data;
    return data;
}

}  // namespace engine
