/*
 * Splits an index range into near-equal chunks for parallel loops and packs runs of items into
 * batches of limited capacity. The chunk functions share one rule, a rounded-up chunk size, so a
 * chunk's place follows from its index alone. Chunks can then be consumed from the back by
 * shrinking their sizes while their starts stay put. The packer carries its current batch and fill
 * level from one call to the next, so a later run continues in a partly filled batch.
 */
#include "core/threads/JobChunks.h"

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/threads/JobScheduler.h"

namespace engine {
namespace {

// Without overflow for values up to the largest int32_t.
int32_t ceilDivide(int32_t value, int32_t divisor) { return value / divisor + (value % divisor != 0 ? 1 : 0); }

// Makes room for one more element, with capacities going 1, 2, 4, 8. On failure the array keeps
// its old data and capacity.
template <typename Array>
bool growByDoubling(Array& array) {
    if (array.size < array.capacity) return true;
    int32_t capacity = array.capacity > 0 ? array.capacity * 2 : 1;
    void* grown = memReallocate(array.data, sizeof(*array.data) * size_t(capacity), 16, kMemJobs, 0, ENGINE_MEM_SITE);
    if (!grown) return false;
    array.data = static_cast<decltype(array.data)>(grown);
    array.capacity = capacity;
    return true;
}

}  // namespace

JobRange parallelJobRange(int32_t count, int32_t jobCount, int32_t jobIndex) {
    if (count <= 0) return JobRange{0, 0};
    if (jobCount < 1) jobCount = 1;
    if (jobIndex < 0 || jobIndex >= jobCount) return JobRange{count, 0};
    // 64-bit, because the rounded-up size times a late job index can pass the int32_t range.
    int64_t size = ceilDivide(count, jobCount);
    int64_t start = size * jobIndex;
    // With 5 items over 4 jobs the size is 2 and the starts are 0, 2, 4 and 6, so job 3 gets {5,
    // 0}.
    if (start >= count) return JobRange{count, 0};
    int64_t left = count - start;
    return JobRange{static_cast<int32_t>(start), static_cast<int32_t>(left < size ? left : size)};
}

int32_t splitRangeIntoChunks(JobChunk* out, int32_t count, int32_t chunkCount) {
    if (count <= 0) return 0;
    if (chunkCount < 1) chunkCount = 1;
    // Counts only non-empty chunks: 5 items over 4 chunks have size 2, which makes 3.
    int32_t made = ceilDivide(count, ceilDivide(count, chunkCount));
    for (int32_t i = 0; i < made; ++i) {
        JobRange range = parallelJobRange(count, chunkCount, i);
        out[i] = JobChunk{range.start, range.count, made};
    }
    return made;
}

int32_t parallelForChunkCount(int32_t count, int32_t minimumPerChunk, uint32_t workers) {
    if (workers == 0) return 1;
    if (minimumPerChunk < 1) minimumPerChunk = 1;
    int64_t limit = 2 * int64_t(workers) + 2;
    // This cap is what keeps splitParallelForRange within its 16 output entries; it applies from 8
    // workers up.
    if (limit > 16) limit = 16;
    int64_t wanted = count > 0 ? ceilDivide(count, minimumPerChunk) : 0;
    return static_cast<int32_t>(wanted < limit ? wanted : limit);
}

int32_t parallelForChunkCount(int32_t count, int32_t minimumPerChunk) {
    return parallelForChunkCount(count, minimumPerChunk, getWorkerThreadCount());
}

int32_t splitParallelForRange(JobChunk* out, int32_t count, int32_t minimumPerChunk) {
    return splitRangeIntoChunks(out, count, parallelForChunkCount(count, minimumPerChunk));
}

int32_t chunkRangesEnd(const JobChunk* chunks, int32_t n) {
    for (int32_t i = n - 1; i >= 0; --i) {
        if (chunks[i].size > 0) return chunks[i].start + chunks[i].size;
    }
    return 0;
}

int32_t takeLastFromChunkRanges(JobChunk* chunks, int32_t n, int32_t floor) {
    for (int32_t i = n - 1; i > floor; --i) {
        if (chunks[i].size > 0) {
            // Shrinking first makes start + size the index just removed: {6, 4} becomes {6, 3} and
            // yields 9.
            --chunks[i].size;
            return chunks[i].start + chunks[i].size;
        }
    }
    return -1;
}

void packIntoBatches(JobPackResult& result, JobBatchPacker& packer, int32_t count, JobPackSegments& segments,
                     JobPackOwners& owners) {
    result.first = segments.size;
    int32_t added = 0;
    if (packer.batchCapacity < 1 && count > 0) {
        reportError("A batch packer needs a batch capacity above 0; nothing is packed", 0, __FILE__, __LINE__,
                    kReportError, 0);
        count = 0;
    }
    int32_t offset = 0;
    while (offset < count) {
        // A full batch is left only when another item needs room. With capacity 4, 3 used and 6
        // items, the segments are {0, 1}, {1, 4} and {5, 1}, over three batches.
        if (packer.usedInBatch >= packer.batchCapacity) {
            if (packer.currentBatch + 1 >= packer.batchCount) {
                reportError("A batch packer ran out of batches; the remaining items are not packed", 0, __FILE__,
                            __LINE__, kReportError, 0);
                break;
            }
            ++packer.currentBatch;
            packer.batches[packer.currentBatch].firstSegment = segments.size;
            packer.batches[packer.currentBatch].segmentCount = 0;
            packer.usedInBatch = 0;
        }
        int32_t room = packer.batchCapacity - packer.usedInBatch;
        int32_t n = count - offset < room ? count - offset : room;
        // Both arrays grow before either is written, so segment i and owner i stay paired when an
        // allocation fails.
        if (!growByDoubling(segments) || !growByDoubling(owners)) break;
        segments.data[segments.size].start = offset;
        segments.data[segments.size].count = n;
        ++segments.size;
        owners.data[owners.size++] = packer.ownerId;
        ++packer.batches[packer.currentBatch].segmentCount;
        packer.usedInBatch += n;
        offset += n;
        ++added;
    }
    // Advances even when nothing was packed, so ids follow the calls.
    ++packer.ownerId;
    result.count = added;
}

void releasePackArrays(JobPackSegments& segments, JobPackOwners& owners) {
    memFree(segments.data, kMemJobs);
    memFree(owners.data, kMemJobs);
    segments = JobPackSegments();
    owners = JobPackOwners();
}

}  // namespace engine
