#include <optional>

#include <new>

#include "core/containers/DynamicArray.h"
#include "core/memory/Memory.h"
#include "core/threads/JobChunks.h"
#include "core/threads/JobScheduler.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RenderNode.h"
#include "objects/model/RefCountedData.h"

// A queue's release of its nodes: each node's release callback, then its
// references. Large queues are walked by jobs; what those give up is gathered
// in held batches and applied by the calling thread, so objects whose last
// reference a node held are still destroyed there.

namespace engine {

namespace {

// How many nodes ahead the walk asks for their lines.
constexpr int32_t kReleaseLookAhead = 8;
constexpr int32_t kReleaseChunkMinimum = 256;
constexpr int32_t kMostWorkerReleaseCallbacks = 8;
constexpr int32_t kMostReleaseChunks = 16;

// Registered at start-up, read by the jobs afterwards.
RenderNodeReleaseCallback gWorkerCallbacks[kMostWorkerReleaseCallbacks] = {};
int32_t gWorkerCallbackCount = 0;

bool releasableOnWorker(RenderNodeReleaseCallback callback) {
    if (callback == nullptr) return true;
    for (int32_t i = 0; i < gWorkerCallbackCount; ++i)
        if (gWorkerCallbacks[i] == callback) return true;
    return false;
}

// The nodes and their records were written by the workers that built them
// and read by the draws: the lines the release reads are asked for a few nodes
// ahead, so that the transfers overlap instead of each stalling the walk.
// Nothing of a node is written: the queue discards its nodes afterwards.
void prefetchForRelease(const RenderNode* all, int32_t i, int32_t end) {
    if (i + kReleaseLookAhead < end) {
        const RenderNode& ahead = all[i + kReleaseLookAhead];
        __builtin_prefetch(&ahead.renderData.propertyOverrides);
        __builtin_prefetch(&ahead.materials);
        __builtin_prefetch(&ahead.materialCount);
        __builtin_prefetch(&ahead.releaseCallback);
    }
    if (i + kReleaseLookAhead / 2 < end) {
        const RenderNode& near = all[i + kReleaseLookAhead / 2];
        if (near.drawData != nullptr) __builtin_prefetch(near.drawData);
        if (near.materials != nullptr) __builtin_prefetch(near.materials);
    }
}

void releaseNode(RenderNode* all, int32_t i) {
    if (all[i].releaseCallback != nullptr) all[i].releaseCallback(all, i);
    releaseDiscardedNodeReferences(all[i]);
}

struct ParallelRelease {
    RenderNode* nodes = nullptr;
    JobChunk chunks[kMostReleaseChunks] = {};
    std::optional<RetainBatch> gathered[kMostReleaseChunks];
    // Nodes whose callback may do more than give up references, in order.
    std::optional<DynamicArray<int32_t>> left[kMostReleaseChunks];
};

void releaseChunk(void* data, uint32_t index) {
    ParallelRelease& release = *static_cast<ParallelRelease*>(data);
    const JobChunk& chunk = release.chunks[index];
    RetainBatch& gathered = *release.gathered[index];
    DynamicArray<int32_t>& left = *release.left[index];
    RenderNode* all = release.nodes;
    const int32_t end = chunk.start + chunk.size;
    gathered.attach();
    for (int32_t i = chunk.start; i < end; ++i) {
        prefetchForRelease(all, i, end);
        if (!releasableOnWorker(all[i].releaseCallback)) {
            left.push_back(i);
            continue;
        }
        releaseNode(all, i);
    }
    gathered.detach();
}

}  // namespace

void registerWorkerReleaseCallback(RenderNodeReleaseCallback callback) {
    if (callback == nullptr || releasableOnWorker(callback) || gWorkerCallbackCount == kMostWorkerReleaseCallbacks)
        return;
    gWorkerCallbacks[gWorkerCallbackCount++] = callback;
}

void clearWorkerReleaseCallbacks() {
    for (RenderNodeReleaseCallback& callback : gWorkerCallbacks) callback = nullptr;
    gWorkerCallbackCount = 0;
}

struct QueueNodeRelease {
    ParallelRelease release;
    int32_t chunkCount = 0;
    JobFence fence;
};

QueueNodeRelease* startQueueNodeRelease(RenderNode* all, int32_t count) {
    const int32_t chunkCount = count >= kParallelReleaseMinimum ? parallelForChunkCount(count, kReleaseChunkMinimum) : 1;
    if (chunkCount <= 1) return nullptr;
    void* memory = memAllocate(sizeof(QueueNodeRelease), alignof(QueueNodeRelease), kMemFrame, 0, ENGINE_MEM_SITE);
    if (memory == nullptr) return nullptr;
    auto* started = new (memory) QueueNodeRelease();
    ParallelRelease& release = started->release;
    release.nodes = all;
    started->chunkCount = splitParallelForRange(release.chunks, count, kReleaseChunkMinimum);
    for (int32_t i = 0; i < started->chunkCount; ++i) {
        release.gathered[i].emplace(RetainBatch::kHeld);
        release.left[i].emplace(kMemFrame);
    }
    scheduleJobForEach(started->fence, &releaseChunk, &release, static_cast<uint32_t>(started->chunkCount));
    return started;
}

void finishQueueNodeRelease(QueueNodeRelease* started) {
    if (started == nullptr) return;
    waitForJobAndClear(started->fence);
    ParallelRelease& release = started->release;
    {
        RetainBatch references;
        for (int32_t i = 0; i < started->chunkCount; ++i) {
            release.gathered[i]->flush();
            const DynamicArray<int32_t>& left = *release.left[i];
            for (int32_t k = 0; k < left.size(); ++k) releaseNode(release.nodes, left[k]);
        }
    }
    started->~QueueNodeRelease();
    memFree(started, kMemFrame);
}

void releaseQueueNodes(RenderNode* all, int32_t count) {
    // The short queues' walk is not a call away: it runs every frame.
    QueueNodeRelease* started = count >= kParallelReleaseMinimum ? startQueueNodeRelease(all, count) : nullptr;
    if (started != nullptr) {
        finishQueueNodeRelease(started);
        return;
    }
    // The nodes mostly share a few meshes and materials: each count is
    // written once.
    RetainBatch references;
    for (int32_t i = 0; i < count; ++i) {
        prefetchForRelease(all, i, count);
        releaseNode(all, i);
    }
}

}  // namespace engine
