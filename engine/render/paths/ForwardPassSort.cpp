#include "render/paths/ForwardRenderPath.h"

// The sort of a forward pass's draw records, run here or as a job: the
// merge of the sorted runs the walk's chunks left, or a sort of the draws,
// and the bookkeeping of those runs.

#include <cstring>
#include <new>

#include "core/memory/Memory.h"
#include "core/threads/JobScheduler.h"
#include "render/paths/ForwardDrawSort.h"

namespace engine {

// The runs' records in order into the draws, where the walk left them in
// the runs.
void joinDrawRuns(ForwardRenderPass& pass) {
    if (!pass.drawsInRuns) return;
    pass.drawsInRuns = false;
    for (int32_t c = 0; c < pass.drawRuns.size(); ++c) {
        const ForwardSortRun& run = pass.drawRuns[c];
        if (run.count > 0)
            std::memcpy(static_cast<void*>(pass.draws.data() + run.first), pass.drawRunRecords[c].data(),
                        sizeof(ForwardDrawRecord) * static_cast<size_t>(run.count));
    }
}

void releaseDrawRuns(ForwardRenderPass& pass) {
    joinDrawRuns(pass);
    for (int32_t c = 0; c < pass.drawRuns.size(); ++c) {
        pass.drawRunRecords[c] = DynamicArray<ForwardDrawRecord>();
        pass.drawRunKeys[c] = DynamicArray<uint64_t>();
    }
    pass.drawRuns.clear();
}

// Adds the shaders' ids to the sort keys of the entries of `count` records
// (each entry's records next to each other).
void addShaderIds(ForwardRenderPass& pass, const ForwardDrawRecord* records, int32_t count) {
    uint64_t* keys = pass.entrySortKeys.data();
    int32_t last = -1;
    for (int32_t i = 0; i < count; ++i) {
        if (records[i].entryIndex == last) continue;
        last = records[i].entryIndex;
        addForwardEntrySortShader(pass.entries[last], pass.opaque, keys + static_cast<size_t>(last) * kForwardEntrySortWords);
    }
}

namespace {

// The walk's keys serve a sort of the flag they were packed with.
bool entrySortKeysServe(const ForwardRenderPass& pass, uint8_t distanceFlag) {
    return pass.entrySortKeys.size() == pass.entries.size() * kForwardEntrySortWords &&
           pass.entrySortBucketFlag == distanceFlag;
}

// The shaders' ids the join left out of the sort keys, added before a sort
// that reads the keys.
void addPendingShaderIds(ForwardRenderPass& pass) {
    for (int32_t r = 0; r < pass.shaderIdRangeCount; ++r)
        addShaderIds(pass, pass.draws.data() + pass.shaderIdRanges[r].first, pass.shaderIdRanges[r].count);
    pass.shaderIdRangeCount = 0;
}

// Whether the runs the walk's chunks sorted serve the sort, merged into
// the draws.
bool drawRunsServe(const ForwardRenderPass& pass, bool distanceFlag) {
    const int32_t runCount = pass.drawRuns.size();
    if (runCount < 2 || pass.draws.size() < kForwardSplitSortMinimum || !entrySortKeysServe(pass, distanceFlag ? 1 : 0))
        return false;
    const ForwardSortRun& last = pass.drawRuns[runCount - 1];
    return last.first + last.count == pass.draws.size();
}

// The draws' merge on the job workers from the runs, which hold their
// records, started; null where it does not serve (the draws are then as
// they were).
ForwardRunMerge* startDrawRunMerge(ForwardRenderPass& pass, bool distanceFlag) {
    if (!drawRunsServe(pass, distanceFlag)) return nullptr;
    return startForwardRunMerge(pass.drawRuns.data(), pass.drawRuns.size(), pass.opaque, pass.draws.data());
}

struct SortJobRecord {
    int32_t first = 0;
    int32_t end = 0;
    int32_t count = 0;
    ForwardRenderPass* pass = nullptr;
    uint8_t distanceFlag = 0;
    // The merge may be left running for the draws to follow (finishForwardSort).
    uint8_t mergeMayRun = 0;
    int32_t reserved = 0;
};

void sortForwardRecordsJob(void* data, bool opaque) {
    SortJobRecord* record = static_cast<SortJobRecord*>(data);
    ForwardRenderPass& pass = *record->pass;
    const ForwardRecordOrder order{pass.entries.data(), pass.inputs.nodes, record->distanceFlag};
    const bool packed = entrySortKeysServe(pass, record->distanceFlag);
    // The chunks' sorted runs are merged where they serve; used or not, they
    // are done with once the merge is.
    if (ForwardRunMerge* merge = startDrawRunMerge(pass, record->distanceFlag != 0)) {
        pass.drawsInRuns = false;
        if (record->mergeMayRun != 0) {
            pass.sortMerge = merge;
            memFree(record, kMemFrame);
            return;
        }
        finishForwardRunMerge(merge);
    } else {
        joinDrawRuns(pass);
        addPendingShaderIds(pass);
        sortForwardDrawRecords(pass.draws.data() + record->first, record->end - record->first, order, opaque,
                               packed ? pass.entrySortKeys.data() : nullptr);
    }
    releaseDrawRuns(pass);
    memFree(record, kMemFrame);
}

void sortForwardOpaqueJob(void* data) { sortForwardRecordsJob(data, true); }
void sortForwardTransparentJob(void* data) { sortForwardRecordsJob(data, false); }

SortJobRecord* makeSortRecord(ForwardRenderPass& pass, bool distanceFlag) {
    void* memory = memAllocate(sizeof(SortJobRecord), alignof(SortJobRecord), kMemFrame, 0, __FILE__, __LINE__);
    SortJobRecord* record = new (memory) SortJobRecord;
    record->first = 0;
    record->end = pass.draws.size();
    record->count = pass.draws.size();
    record->pass = &pass;
    record->distanceFlag = distanceFlag ? 1 : 0;
    return record;
}

}  // namespace

namespace {

// The sort on the calling thread; `mergeMayRun`: a merge of the walk's runs
// is left running for the draws to follow (finishForwardSort).
void sortForwardDrawsHere(ForwardRenderPass& pass, bool distanceFlag, bool mergeMayRun) {
    SortJobRecord* record = makeSortRecord(pass, distanceFlag);
    record->mergeMayRun = mergeMayRun ? 1 : 0;
    if (pass.opaque)
        sortForwardOpaqueJob(record);
    else
        sortForwardTransparentJob(record);
}

}  // namespace

void sortForwardDraws(ForwardRenderPass& pass, bool distanceFlag) { sortForwardDrawsHere(pass, distanceFlag, false); }

void finishForwardSort(ForwardRenderPass& pass) {
    if (pass.sortMerge == nullptr) return;
    finishForwardRunMerge(pass.sortMerge);
    pass.sortMerge = nullptr;
    releaseDrawRuns(pass);
}

void scheduleForwardSort(ForwardRenderPass& pass, bool distanceFlag, JobFence& fence) {
    // Fewer than two draws are in order already: no job to start and wait for.
    if (pass.draws.size() < 2) return;
    // The job sorts while this thread renders the shadows. With none to
    // render the draws wait for it at once, and the sort runs here instead:
    // this thread joined the draw records and holds their lines, which a
    // worker fetches one by one (GRID 100 on 8 workers: the draws waited
    // about 115 us for a sort this thread does in 75).
    // A merge of the walk's runs is left running: the pass's set-up and
    // its draws, range by range, follow it (finishForwardSort).
    if (!jobSchedulerExists() || !forwardPassRendersShadows(pass)) {
        sortForwardDrawsHere(pass, distanceFlag, true);
        return;
    }
    scheduleJob(fence, pass.opaque ? sortForwardOpaqueJob : sortForwardTransparentJob,
                makeSortRecord(pass, distanceFlag));
}

}  // namespace engine
