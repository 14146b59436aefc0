#pragma once
// Scene culling of one camera: each non-empty input list becomes one culling
// job whose chunks (at least 256 entries, at most 16) run the tests of
// CullingTests.h and write their survivors into the list's visible index
// array from their own start; the job's completion closes the gaps, keeping
// the first chunk in place and appending the others in chunk order. With
// occlusion data the static list is answered by the occlusion service in a
// query of one or six parts that runs first; a failing part makes that frame
// fall back to the plane test.
//
// Threads: scheduled on the main thread; chunks, query parts and completions
// run on the job workers (at once on the calling thread without a scheduler,
// and for a scene within the inline limits while no query runs).
// Memory: the job records use kMemFrame and are freed by their completions.

#include <cstdint>
#include <new>

#include "core/memory/Memory.h"
#include "core/threads/JobChunks.h"
#include "core/threads/JobScheduler.h"
#include "render/culling/CullingTypes.h"

namespace engine {

// Query parts with at least this many workers.
constexpr int32_t kOcclusionQueryParts = 6;
constexpr uint32_t kOcclusionQueryMinimumWorkers = 3;

// The job records of culling: kMemFrame, freed by their completions.
template <typename T>
T* allocateCullingRecord() {
    void* memory = memAllocate(sizeof(T), alignof(T), kMemFrame, 0, ENGINE_MEM_SITE);
    return new (memory) T();
}
template <typename T>
void freeCullingRecord(T* record) {
    record->~T();
    memFree(record, kMemFrame);
}
// Schedules count chunks and the completion into the fence (a combined one
// when `combined`) after the dependency; without a scheduler runs them here, in order.
void runCullingForEach(JobFence& holder, bool combined, JobForEachFunction function, void* data, int32_t count,
                       JobFence dependency, JobCompletionFunction completion);

// Scenes up to these sizes are culled (input drawables) and bucketed (visible
// entries) on the calling thread. Main thread, between culls; tests lower them
// to 0 to run every scene on the workers.
struct CullingInlineLimits {
    int32_t culling = kCullingInlineLimit;
    int32_t bucketing = kBucketInlineLimit;
};
CullingInlineLimits& cullingInlineLimits();

int32_t countNonEmptyLists(const CullingInputList* lists);
// Moves each later chunk's survivors (its start, its chunkCount survivors)
// behind the first chunk's; the list's count becomes the total, also returned.
int32_t compactChunkVisibleLists(const JobChunk* chunks, int32_t chunkCount, VisibleList& list);
// The number of chunks the culling of one input list gets.
int32_t cullingChunkCount(int32_t count, bool occlusionList);

// Starts the occlusion query when the results use occlusion: n parts into the
// results' occlusion fence, each running one part of the service's query.
void scheduleOcclusionQuery(CullingResults& results);
// Creates and kicks the culling jobs into the results' culling fence, after the
// occlusion fence.
void scheduleSceneCulling(CullingResults& results);

}  // namespace engine
