#pragma once
// Splitting index ranges into chunks for parallel loops, and packing items into
// fixed-size batches. Pure functions over caller-owned arrays; any thread. The
// chunk arrays are owned by one thread (nothing here is atomic).

#include <cstdint>

namespace engine {

struct JobChunk {
    int32_t start;
    int32_t size;
    int32_t chunkCount;
};

// One job's share of `count` items split over `jobCount` jobs: the ranges of
// ceil(count / jobCount) items fill the jobs in order, so trailing jobs may get
// an empty range {count, 0} (as may an index outside 0..jobCount-1). A job count
// below 1 counts as 1. Job i's range is chunk i of splitRangeIntoChunks.
struct JobRange {
    int32_t start;
    int32_t count;
};
JobRange parallelJobRange(int32_t count, int32_t jobCount, int32_t jobIndex);

// Splits [0, count) into at most `chunkCount` chunks of ceil(count / chunkCount)
// (the last one takes the rest); returns the number made. `out` holds chunkCount
// entries. A count of 0 makes none; a chunk count below 1 counts as 1.
int32_t splitRangeIntoChunks(JobChunk* out, int32_t count, int32_t chunkCount);
// min(16, 2 x workers + 2, ceil(count / minimumPerChunk)); 1 without workers.
// The first form uses the global scheduler's worker count. A minimum below 1 counts as 1.
int32_t parallelForChunkCount(int32_t count, int32_t minimumPerChunk);
int32_t parallelForChunkCount(int32_t count, int32_t minimumPerChunk, uint32_t workers);
// splitRangeIntoChunks with parallelForChunkCount chunks; `out` holds 16 entries.
int32_t splitParallelForRange(JobChunk* out, int32_t count, int32_t minimumPerChunk);
// start + size of the last non-empty chunk; 0 when all are empty.
int32_t chunkRangesEnd(const JobChunk* chunks, int32_t n);
// The last index of the last non-empty chunk above `floor` (which shrinks by
// one), or -1 when every chunk from n - 1 down to floor + 1 is empty.
int32_t takeLastFromChunkRanges(JobChunk* chunks, int32_t n, int32_t floor);

// Packing a run of `count` items into batches of at most `batchCapacity` items.
struct JobPackBatch {
    int32_t firstSegment;
    int32_t segmentCount;
    int32_t unused;
};
struct JobPackSegment {
    int32_t start;  // offset within its run
    int32_t count;
    int32_t unused;
};
// Growable arrays (label 10) that packIntoBatches appends to; free with releasePackArrays.
struct JobPackSegments {
    JobPackSegment* data = nullptr;
    int32_t size = 0;
    int32_t capacity = 0;
};
struct JobPackOwners {
    int32_t* data = nullptr;
    int32_t size = 0;
    int32_t capacity = 0;
};
struct JobBatchPacker {
    int32_t currentBatch = 0;
    int32_t usedInBatch = 0;
    int32_t ownerId = 0;
    JobPackBatch* batches = nullptr;  // caller's array of batchCount entries; batches[0] set up by the caller
    int32_t batchCapacity = 0;
    int32_t batchCount = 0;
};
struct JobPackResult {
    int32_t first;
    int32_t count;
};

// Appends the run's segments and owner ids; afterwards the owner id is one higher.
// Running out of batches (or a capacity below 1) is reported; the items not
// placed then get no segment.
void packIntoBatches(JobPackResult& result, JobBatchPacker& packer, int32_t count, JobPackSegments& segments,
                     JobPackOwners& owners);
void releasePackArrays(JobPackSegments& segments, JobPackOwners& owners);

}  // namespace engine
