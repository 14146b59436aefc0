/*
 * Camera culling moves in two stages that share the byte useOcclusion: the optional query settles
 * it, then the culling chunks read it to choose their test. The query's fence is the dependency of
 * the culling jobs, so that byte and the static visible list are final before a chunk looks at
 * them. Each chunk writes survivors into its own part of the list's index array, and the
 * completion then turns those parts into one dense run. Small scenes take the same chunk and
 * completion functions on the calling thread, with a job record on the stack.
 */
#include "render/culling/SceneCulling.h"

#include <cstring>
#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/services/ServiceSlots.h"
#include "render/culling/CullingTests.h"

namespace engine {

namespace {

// The pointers are borrowed from the CullingResults that scheduled the job, so those results must
// stay in place until the culling fence is done.
struct CullingJob {
    const CullingParameters* parameters = nullptr;
    const void* contextData = nullptr;
    const CullingInputList* input = nullptr;
    const uint8_t* useOcclusion = nullptr;
    int32_t listIndex = 0;
    VisibleList* visible = nullptr;
    // After a chunk has run, its size is the number of its survivors.
    JobChunk chunks[kCullingMaxChunks] = {};
    int32_t chunkCount = 0;
    // List 0 scheduled while the occlusion query runs: one chunk, answered by the query.
    bool occlusionList = false;
};

// Each part writes its own entry of results, so parts share no byte while they run; the completion
// folds the entries into useOcclusion.
struct OcclusionQueryJob {
    const CullingParameters* parameters = nullptr;
    OcclusionServiceInterface* service = nullptr;
    uintptr_t handle = 0;
    int32_t partCount = 0;
    // Entry 0 is the context owned by the results; the entries after it are created for this query
    // and released by its completion.
    void* contexts[kOcclusionQueryParts] = {};
    uint8_t results[kOcclusionQueryParts] = {};
    VisibleList* visible = nullptr;
    uint8_t* useOcclusion = nullptr;
};

// Needs a settled byte, so call it only once the query has finished. If a part failed, this is
// false and the list's single chunk runs the plane test over the whole input.
bool occlusionAnswersList(const CullingJob& job) { return job.occlusionList && *job.useOcclusion != 0; }

// The chunk's size is the length of its input range on entry and its survivor count on return, so
// a chunk can be run only once per split.
void runCullingChunk(void* data, uint32_t chunkIndex) {
    CullingJob& job = *static_cast<CullingJob*>(data);
    JobChunk& chunk = job.chunks[chunkIndex];
    if (occlusionAnswersList(job)) {
        // The survivors are already in the visible list, written by the query, and
        // completeCullingJob doesn't read the chunks on that path.
        chunk.size = 0;
        return;
    }
    const CullingParameters& parameters = *job.parameters;
    const CullingInputList& input = *job.input;
    // Output starts at the chunk's own start in the shared array. Survivors can't outnumber the
    // range, so chunks running side by side never write into each other's part and need no lock.
    IndexList out{job.visible->indices + chunk.start, 0};
    selectNodesInPlanes(parameters, input.nodes, input.bounds, chunk.start, chunk.start + chunk.size, out);
    // A box the planes keep may still be hidden behind the occlusion data.
    if (*job.useOcclusion != 0) runOcclusionTest(input.bounds, out, job.contextData);
    filterByLayerDistance(parameters, input.nodes, input.bounds, out);
    // The callback comes last and sees just what the built-in tests kept; an empty list doesn't
    // reach it. Chunks may call it from several workers at once.
    if (parameters.customCullCallback != nullptr && out.count > 0) {
        const int32_t before = out.count;
        parameters.customCullCallback(input.nodes, input.bounds, out, parameters.userData);
        // A callback may only shorten its list.
        if (out.count < 0) out.count = 0;
        // A larger count would claim entries in the next chunk's part: 12 reported for a list of
        // 10 is cut back to 10.
        if (out.count > before) out.count = before;
    }
    chunk.size = out.count;
}

void completeCullingJob(CullingJob* job) {
    VisibleList& visible = *job->visible;
    if (occlusionAnswersList(*job)) {
        // The query wrote the list; entries outside the input list are dropped.
        const int32_t inputCount = job->input->count;
        int32_t kept = 0;
        // The count comes from the service, so it is limited to the capacity before the entries
        // are read.
        const int32_t count = visible.count < visible.capacity ? visible.count : visible.capacity;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t index = visible.indices[i];
            // Each entry is written first and kept only if the count then advances. With 5 inputs,
            // {4, -1, 9, 2} becomes {4, 2}: -1 and 9 land in slot 1 and are overwritten. The write
            // position never passes the read position.
            visible.indices[kept] = index;
            kept += index >= 0 && index < inputCount ? 1 : 0;
        }
        IndexList list{visible.indices, kept};
        refineVisibleList(*job->parameters, job->input->nodes, job->input->bounds, list);
        visible.count = list.count;
    } else {
        compactChunkVisibleLists(job->chunks, job->chunkCount, visible);
    }
}

// Completion for records from allocateCullingRecord. The inline path calls completeCullingJob
// directly, because its record is on the stack and must not be freed.
void finishCullingJob(void* data) {
    CullingJob* job = static_cast<CullingJob*>(data);
    completeCullingJob(job);
    freeCullingRecord(job);
}

void runOcclusionQueryPart(void* data, uint32_t part) {
    OcclusionQueryJob& job = *static_cast<OcclusionQueryJob*>(data);
    const int32_t failed = job.service->runQueryPart(job.contexts[part], job.parameters,
                                                     job.parameters->occlusionArgument, static_cast<int32_t>(part),
                                                     job.partCount);
    job.results[part] = failed != 0 ? 1 : 0;
}

// Runs after the parts, so it can read their results and clear the shared byte without a lock.
void finishOcclusionQuery(void* data) {
    OcclusionQueryJob* job = static_cast<OcclusionQueryJob*>(data);
    for (int32_t i = 0; i < job->partCount; ++i) {
        if (job->results[i] != 0) *job->useOcclusion = 0;
    }
    if (*job->useOcclusion != 0) {
        job->service->mergeQueryResults(job->visible, job->handle, job->contexts, job->partCount);
    } else {
        // An empty static input gets no culling job, and scheduleSceneCulling leaves its count to
        // the query, so the count has to be cleared here.
        job->visible[kCullingStaticList].count = 0;
    }
    // Starts at 1 because context 0 belongs to the results and is still needed by the culling
    // chunks and the shadow casters.
    for (int32_t i = 1; i < job->partCount; ++i) job->service->releaseQueryContext(job->contexts[i], true, kMemFrame);
    freeCullingRecord(job);
}

}  // namespace

void runCullingForEach(JobFence& holder, bool combined, JobForEachFunction function, void* data, int32_t count,
                       JobFence dependency, JobCompletionFunction completion) {
    if (!jobSchedulerExists()) {
        for (int32_t i = 0; i < count; ++i) function(data, static_cast<uint32_t>(i));
        // The completion may free data, so nothing may touch it after this call. The dependency is
        // not waited for here: without a scheduler, earlier work has already run.
        completion(data);
        return;
    }
    if (combined) {
        addJobForEachToCombinedFence(holder, function, data, static_cast<uint32_t>(count), dependency, completion);
    } else {
        scheduleJobForEachWithDependency(holder, function, data, static_cast<uint32_t>(count), dependency, completion);
    }
}

CullingInlineLimits& cullingInlineLimits() {
    static CullingInlineLimits limits;
    return limits;
}

int32_t countNonEmptyLists(const CullingInputList* lists) {
    int32_t count = 0;
    for (int32_t i = 0; i < kCullingListCount; ++i) count += lists[i].count > 0 ? 1 : 0;
    return count;
}

// Expects chunk 0 to start at index 0 and starts to ascend. With starts 0, 256, 512 and survivors
// 100, 0, 50, the last 50 entries move from 512 to 100 and the count becomes 150.
int32_t compactChunkVisibleLists(const JobChunk* chunks, int32_t chunkCount, VisibleList& list) {
    if (chunkCount <= 0) {
        list.count = 0;
        return 0;
    }
    int32_t total = chunks[0].size;
    for (int32_t k = 1; k < chunkCount; ++k) {
        const int32_t survivors = chunks[k].size;
        if (survivors > 0 && chunks[k].start != total) {
            // Source and target can overlap, for example 100 entries moving from 256 to 200, which
            // memcpy would not allow.
            std::memmove(list.indices + total, list.indices + chunks[k].start, sizeof(int32_t) * survivors);
        }
        total += survivors;
    }
    list.count = total;
    return total;
}

int32_t cullingChunkCount(int32_t count, bool occlusionList) {
    if (count <= 0) return 0;
    if (occlusionList) return 1;
    return parallelForChunkCount(count, kCullingMinimumChunk);
}

// Calling this twice is harmless: the first call that schedules sets occlusionQueried, and later
// calls return.
void scheduleOcclusionQuery(CullingResults& results) {
    // Once the query is scheduled its jobs own the byte: read it only before.
    if (results.occlusionQueried != 0 || results.useOcclusion == 0) return;
    CullingParameters& parameters = results.parameters;
    OcclusionServiceInterface* service = getOcclusionService();
    if (service == nullptr || parameters.occlusionHandle == 0 || results.occlusionContext == nullptr) {
        // Clearing the byte sends the chunks to the plane test alone.
        results.useOcclusion = 0;
        return;
    }
    const bool single = getWorkerThreadCount() < kOcclusionQueryMinimumWorkers || parameters.singleOcclusionJob != 0;
    results.occlusionQueried = 1;
    OcclusionQueryJob* job = allocateCullingRecord<OcclusionQueryJob>();
    job->parameters = &parameters;
    job->service = service;
    job->handle = parameters.occlusionHandle;
    job->visible = results.visible;
    job->useOcclusion = &results.useOcclusion;
    job->contexts[0] = results.occlusionContext;
    job->partCount = 1;
    if (!single) {
        for (int32_t i = 1; i < kOcclusionQueryParts; ++i) {
            job->contexts[i] = service->createQueryContext(parameters.occlusionHandle, nullptr, kMemFrame);
            // If the context for part 4 can't be created, partCount is 4; contexts 1 to 3 are then
            // released and the query runs as one part on context 0.
            if (job->contexts[i] == nullptr) break;
            job->partCount = i + 1;
        }
        // A query is split into all its parts or none.
        if (job->partCount != kOcclusionQueryParts) {
            for (int32_t i = 1; i < job->partCount; ++i) service->releaseQueryContext(job->contexts[i], true, kMemFrame);
            job->partCount = 1;
        }
    }
    runCullingForEach(results.occlusionFence, false, &runOcclusionQueryPart, job, job->partCount, JobFence(),
               &finishOcclusionQuery);
}

void scheduleSceneCulling(CullingResults& results) {
    CullingParameters& parameters = results.parameters;
    parameters.visibleLists = results.visible;
    if (results.occlusionQueried == 0 && results.useOcclusion != 0) scheduleOcclusionQuery(results);
    // Decided by what was scheduled: the query may be clearing its byte meanwhile,
    // and it writes the static visible list.
    const bool occlusionOn = results.occlusionQueried != 0;
    const int32_t listCount = countNonEmptyLists(parameters.inputs);
    if (listCount == 0) {
        // With a query scheduled, the static list is left out, since its count is the query's to
        // write.
        for (int32_t i = occlusionOn ? kCullingDynamicList : kCullingStaticList; i < kCullingListCount; ++i) {
            results.visible[i].count = 0;
        }
        return;
    }
    OcclusionServiceInterface* service = getOcclusionService();
    const void* contextData =
        occlusionOn && service != nullptr ? service->getContextData(results.occlusionContext) : nullptr;
    // A small scene costs less culled here than handed to the workers. Only
    // when no query is running: the chunks read what it leaves behind.
    int32_t inputTotal = 0;
    for (const CullingInputList& input : parameters.inputs) inputTotal += input.count > 0 ? input.count : 0;
    const bool queryRunning = results.occlusionFence.group != nullptr;
    // A total equal to the limit still runs here. A running query forces the scheduled path,
    // because the inline path waits for no fence.
    const bool scheduled = jobSchedulerExists() && (inputTotal > cullingInlineLimits().culling || queryRunning);
    if (scheduled) beginCombinedFence(results.cullingFence, static_cast<uint32_t>(listCount));
    for (int32_t i = 0; i < kCullingListCount; ++i) {
        const CullingInputList& input = parameters.inputs[i];
        VisibleList& visible = results.visible[i];
        if (input.count <= 0) {
            if (i != kCullingStaticList || !occlusionOn) visible.count = 0;
            continue;
        }
        // Chunks write at their input offsets, so the list needs room for the whole input, not
        // just for the survivors. A list that fails this ends up empty and the others go on.
        if (visible.capacity < input.count || visible.indices == nullptr) {
            reportError("A culling input list holds more drawables than its visible list has room for; it is not culled",
                        0, __FILE__, __LINE__, kReportError, 0);
            visible.count = 0;
            continue;
        }
        CullingJob inlineJob;
        CullingJob* job = scheduled ? allocateCullingRecord<CullingJob>() : &inlineJob;
        job->parameters = &parameters;
        job->contextData = contextData;
        job->input = &input;
        job->useOcclusion = &results.useOcclusion;
        job->listIndex = i;
        job->visible = &visible;
        job->occlusionList = i == kCullingStaticList && occlusionOn;
        if (job->occlusionList) {
            // The chunk spans the whole input although the query normally answers it, so the
            // fallback has its full range ready.
            job->chunks[0] = JobChunk{0, input.count, 1};
            job->chunkCount = 1;
        } else {
            job->chunkCount = splitParallelForRange(job->chunks, input.count, kCullingMinimumChunk);
        }
        if (!scheduled) {
            // The same chunks in order: the callback sees the ranges it would on the workers.
            for (int32_t k = 0; k < job->chunkCount; ++k) runCullingChunk(job, static_cast<uint32_t>(k));
            completeCullingJob(job);
            continue;
        }
        runCullingForEach(results.cullingFence, true, &runCullingChunk, job, job->chunkCount, results.occlusionFence,
                   &finishCullingJob);
    }
    if (scheduled) endCombinedFence(results.cullingFence);
}

}  // namespace engine
