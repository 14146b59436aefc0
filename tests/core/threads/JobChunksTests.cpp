/*
 * Checks the arithmetic that divides work among jobs. Ranges are cut into chunks of one size,
 * rounded up, either all at once or for a single job index, and the number of chunks for a
 * parallel loop follows from the item count and the workers. Further tests take items from the
 * back of chunk ranges and pack item counts into batches of limited room. The functions run
 * directly on local arrays, so no job is started.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "core/threads/JobChunks.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

// The chunk size is the count divided by the chunks, rounded up, and the last chunk takes what is
// left. For 10 in 4 the size is 3, giving 3, 3, 3 and 1. For 9 in 4 it is also 3, so three chunks
// use up the items. A chunk count of 0 is treated as 1.
TEST(JobChunksTest, RangesSplitIntoEvenChunks) {
    const struct {
        int32_t count, chunks;
        std::vector<std::pair<int32_t, int32_t>> expected;
    } cases[] = {
        {10, 4, {{0, 3}, {3, 3}, {6, 3}, {9, 1}}},
        {10, 3, {{0, 4}, {4, 4}, {8, 2}}},
        {5, 8, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {16, 4, {{0, 4}, {4, 4}, {8, 4}, {12, 4}}},
        {9, 4, {{0, 3}, {3, 3}, {6, 3}}},  // fewer chunks than asked when the size rounds up
        {0, 4, {}},
        {7, 0, {{0, 7}}},
    };
    for (const auto& c : cases) {
        JobChunk chunks[16];
        int32_t made = splitRangeIntoChunks(chunks, c.count, c.chunks);
        // Stops on a wrong count because the loop reads the expected list up to that number.
        ASSERT_EQ(made, static_cast<int32_t>(c.expected.size())) << c.count << " in " << c.chunks;
        for (int32_t i = 0; i < made; ++i) {
            EXPECT_EQ(chunks[i].start, c.expected[i].first);
            EXPECT_EQ(chunks[i].size, c.expected[i].second);
            // Each chunk carries the number of chunks made, not the number asked for: 3 and not 4
            // when 9 items are split in 4.
            EXPECT_EQ(chunks[i].chunkCount, made);
        }
    }
}

TEST(JobChunksTest, JobRangesFillTheJobsInOrder) {
    // In the INT_MAX row the size is 1073741824, so job 1 starts there and gets the remaining
    // 1073741823. Rounding up by adding jobs - 1 to the count first would overflow int32_t.
    const struct {
        int32_t count, jobs, index;
        JobRange expected;
    } cases[] = {
        {10, 4, 0, {0, 3}}, {10, 4, 3, {9, 1}}, {10, 3, 2, {8, 2}},
        {9, 4, 3, {9, 0}},      // the size rounds up: the last job is left without items
        {10, 4, 4, {10, 0}},    // an index past the jobs
        {10, 4, -1, {10, 0}},
        {7, 0, 0, {0, 7}},      // a job count below 1 counts as 1
        {0, 4, 0, {0, 0}},
        {INT_MAX, 2, 1, {INT_MAX / 2 + 1, INT_MAX / 2}},  // no overflow at the top of the range
    };
    for (const auto& c : cases) {
        JobRange range = parallelJobRange(c.count, c.jobs, c.index);
        EXPECT_EQ(range.start, c.expected.start) << c.count << " over " << c.jobs << ", job " << c.index;
        EXPECT_EQ(range.count, c.expected.count) << c.count << " over " << c.jobs << ", job " << c.index;
    }
    // Every item belongs to exactly one job, for the chunk counts parallel loops use.
    for (int32_t count : {1, 15, 16, 17, 100, 1000}) {
        for (int32_t jobs = 1; jobs <= 16; ++jobs) {
            int32_t next = 0;
            for (int32_t i = 0; i < jobs; ++i) {
                JobRange range = parallelJobRange(count, jobs, i);
                if (range.count == 0) continue;
                // Each range must start where the one before it ended, which rules out gaps and
                // overlaps. Together with the final check that the end equals the count, no item
                // is lost or given out twice.
                EXPECT_EQ(range.start, next) << count << " over " << jobs;
                next = range.start + range.count;
            }
            EXPECT_EQ(next, count) << count << " over " << jobs;
        }
    }
}

TEST(JobChunksTest, ParallelForChunkCountsStayWithinTheLimit) {
    // The result is the smallest of count / minimum, 2 * workers + 2 and 16. For 1000, 10 and 3
    // workers these are 100, 8 and 16, so 8. Without workers the work stays in one chunk, though
    // 20 / 10 would allow two, and no items give no chunks.
    const struct {
        int32_t count, minimum;
        uint32_t workers;
        int32_t chunks;
    } cases[] = {{1000, 10, 3, 8}, {1000, 10, 10, 16}, {20, 10, 3, 2}, {20, 10, 0, 1}, {1, 1, 127, 1},
                 {1000000, 1, 1, 4}, {0, 10, 4, 0}, {50, 0, 4, 10}};
    for (const auto& c : cases) {
        EXPECT_EQ(parallelForChunkCount(c.count, c.minimum, c.workers), c.chunks)
            << c.count << "/" << c.minimum << " with " << c.workers << " workers";
    }
    // With over a million items and a minimum of 1, the item count does not limit the result. The
    // worker term reaches 16 at 7 workers, and from there the fixed cap holds.
    for (uint32_t workers = 1; workers <= 40; ++workers) {
        int32_t limit = std::min<int32_t>(16, 2 * static_cast<int32_t>(workers) + 2);
        EXPECT_LE(parallelForChunkCount(1 << 20, 1, workers), limit);
    }
}

TEST(JobChunksTest, ChunkRangeEndsAndStealingFromTheBack) {
    JobChunk chunks[4] = {{0, 3, 4}, {3, 3, 4}, {6, 0, 4}, {9, 0, 4}};
    // The end comes from the last chunk that has items: chunk 1 ends at 3 + 3 = 6. The empty
    // chunks behind it do not count, even with a start of 9.
    EXPECT_EQ(chunkRangesEnd(chunks, 4), 6);
    // Taking an item returns its index and shortens the chunk it came from, so three calls give 5,
    // 4 and 3 and empty chunk 1. Chunks up to the floor index are left alone, so the next call
    // gives -1 while chunk 0 still has three items.
    EXPECT_EQ(takeLastFromChunkRanges(chunks, 4, 0), 5);
    EXPECT_EQ(chunks[1].size, 2);
    EXPECT_EQ(takeLastFromChunkRanges(chunks, 4, 0), 4);
    EXPECT_EQ(takeLastFromChunkRanges(chunks, 4, 0), 3);
    EXPECT_EQ(takeLastFromChunkRanges(chunks, 4, 0), -1) << "chunk 0 is the floor's own";
    EXPECT_EQ(chunkRangesEnd(chunks, 4), 3);
    JobChunk empty[2] = {{0, 0, 2}, {5, 0, 2}};
    EXPECT_EQ(chunkRangesEnd(empty, 2), 0);
}

// A request fills the room left in the current batch before it opens the next, and each piece
// becomes one segment. With 8 places per batch, 5 items leave 3, so the following 12 are cut into
// 3, 8 and 1.
TEST(JobChunksTest, PackingFillsBatchesAndNumbersOwners) {
    JobPackBatch batches[4] = {};
    JobBatchPacker packer;
    packer.batches = batches;
    packer.batchCapacity = 8;
    packer.batchCount = 4;
    JobPackSegments segments;
    JobPackOwners owners;
    JobPackResult first{}, second{};
    packIntoBatches(first, packer, 5, segments, owners);   // batch 0: 5
    packIntoBatches(second, packer, 12, segments, owners); // batch 0: +3, batch 1: 8, batch 2: 1
    // This is an index into the segments, not a batch number: the second request starts at segment
    // 1, although that segment still lies in batch 0.
    EXPECT_EQ(first.first, 0);
    EXPECT_EQ(first.count, 1);
    EXPECT_EQ(second.first, 1);
    EXPECT_EQ(second.count, 3);
    ASSERT_EQ(segments.size, 4);
    // Starts count from the beginning of each request, so the second one runs 0, 3, 11 and does
    // not go on from the 5 items before it.
    const int32_t expected[4][2] = {{0, 5}, {0, 3}, {3, 8}, {11, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(segments.data[i].start, expected[i][0]);
        EXPECT_EQ(segments.data[i].count, expected[i][1]);
    }
    // There is one owner entry per segment, and pieces of one request share its number. The
    // packer's own counter is then at 2, ready for the next request.
    EXPECT_EQ(owners.data[0], 0);
    EXPECT_EQ(owners.data[3], 1);
    EXPECT_EQ(packer.ownerId, 2);
    EXPECT_EQ(batches[0].segmentCount, 2);
    // Batch 0 holds segments 0 and 1, so batch 1 begins at segment 2.
    EXPECT_EQ(batches[1].firstSegment, 2);
    EXPECT_EQ(batches[2].firstSegment, 3);
    EXPECT_EQ(batches[2].segmentCount, 1);

    test::ReportCapture capture;
    JobPackResult third{};
    // 7 + 8 = 15 of the 40 items find room. The call reports the shortage and still keeps the two
    // segments it could place.
    packIntoBatches(third, packer, 40, segments, owners);
    EXPECT_TRUE(capture.contains("ran out of batches"));
    EXPECT_EQ(third.count, 2) << "batch 2 takes 7 more, batch 3 takes 8, the rest has no room";
    // The same two arrays grew through all three calls, so they are released once, after the last
    // check that reads them.
    releasePackArrays(segments, owners);
}

}  // namespace
}  // namespace engine
