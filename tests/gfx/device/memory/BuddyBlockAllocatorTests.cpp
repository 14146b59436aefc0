/*
 * Exercises a buddy allocator that deals in handles, each an offset with a level field above it,
 * and touches no memory behind them. The single-threaded tests pin down how sizes map to levels,
 * how splits and merges change the free counts, and what happens to requests it can't serve. The
 * threaded tests race releases and allocations, then rely on the same final check: once everything
 * is released, only the top blocks may be free.
 */
#include "gfx/device/memory/BuddyBlockAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// True when the allocator is back to its first state: only the top blocks free.
void expectOnlyTopBlocksFree(const BuddyBlockAllocator& a) {
    // A free block below the top level would mean that a pair of buddies was left unmerged.
    for (int32_t level = 0; level + 1 < a.levelCount(); ++level) EXPECT_EQ(a.freeCount(level), 0) << level;
    const int32_t top = a.levelCount() - 1;
    EXPECT_EQ(a.freeCount(top), static_cast<int32_t>(a.topBlockCount()));
    for (uint32_t i = 0; i < a.topBlockCount(); ++i) EXPECT_TRUE(a.isFree(top, i)) << i;
}

TEST(BuddyBlockAllocatorTest, SplitsOnTheWayDownAndMergesBackToTheTopBlocks) {
    // Doubling from 256 to 65536 takes eight steps, hence nine levels with the top one at index 8.
    BuddyBlockAllocator a(kMemDefault, 256, 65536, 4);
    EXPECT_EQ(a.levelCount(), 9);
    expectOnlyTopBlocksFree(a);

    uint32_t first = 0;
    uint32_t second = 0;
    // 300 bytes round up to a 512 block on level 1. The handle is offset 0 with the value 2 in the
    // field above the 26 offset bits. The second handle differs only by 0x200, so it is the other
    // half of the same 1024 block.
    EXPECT_EQ(a.allocate(&first, 300), 0x08000000u);
    EXPECT_EQ(first, 0x08000000u);
    EXPECT_EQ(a.blockSize(first), 512u);
    EXPECT_EQ(a.allocate(&second, 300), 0x08000200u);
    // The split left one free block on every level from 1024 to 32768, and three top blocks.
    for (int32_t level = 2; level < 8; ++level) EXPECT_EQ(a.freeCount(level), 1) << level;
    EXPECT_EQ(a.freeCount(8), 3);

    // The buddy is still in use, so this block stays free on level 1. Releasing the second one
    // then merges all the way up to 65536.
    a.release(first);
    EXPECT_EQ(a.freeCount(1), 1);
    a.release(second);
    expectOnlyTopBlocksFree(a);
}

TEST(BuddyBlockAllocatorTest, SizesPickTheirLevelAndTooLargeOrForeignHandlesAreRefused) {
    BuddyBlockAllocator a(kMemDefault, 256, 65536, 4);
    struct Case {
        uint32_t size;
        uint32_t blockSize;
    };
    // Size 0 still gets the smallest block, and 257 moves up to the next size. The largest size
    // checks that rounding up doesn't wrap round to a small block.
    for (const Case& c : {Case{0, 256}, Case{1, 256}, Case{256, 256}, Case{257, 512}, Case{65536, 65536},
                          Case{65537, 0}, Case{0xFFFFFFFFu, 0}}) {
        // A preset value, so the invalid handle found after a failure must have been written by
        // the call.
        uint32_t handle = 12345;
        a.allocate(&handle, c.size);
        EXPECT_EQ(a.blockSize(handle), c.blockSize) << c.size;
        if (c.blockSize == 0) {
            EXPECT_EQ(handle, kInvalidBuddyHandle);
        }
        // Also runs for the invalid handles, which release has to ignore.
        a.release(handle);
    }
    a.release(0x3FFFFFFu);  // no level field: ignored
    expectOnlyTopBlocksFree(a);

    // Four top blocks of 65536: a fifth allocation of that size fails.
    uint32_t handles[5];
    for (uint32_t& h : handles) a.allocate(&h, 65536);
    EXPECT_EQ(handles[4], kInvalidBuddyHandle);
    // Sorted because the order in which top blocks are handed out isn't part of the contract
    // tested here.
    std::vector<uint32_t> offsets;
    for (int i = 0; i < 4; ++i) offsets.push_back(handles[i] & kBuddyOffsetMask);
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(offsets, (std::vector<uint32_t>{0, 65536, 131072, 196608}));
}

TEST(BuddyBlockAllocatorTest, ARangePast64MiBIsReportedAndTheTopCountReducedToFit) {
    // Has to exist before the allocator, since the error is reported while the allocator is
    // constructed.
    ReportCapture capture;
    // 128 MiB asked for, while the offsets reach only 64 MiB, so four of the eight top blocks
    // remain.
    BuddyBlockAllocator a(kMemDefault, 4096, 1u << 24, 8);  // 8 x 16 MiB
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_EQ(a.topBlockCount(), 4u);
    uint32_t handles[4];
    for (uint32_t& h : handles) EXPECT_NE(a.allocate(&h, 1u << 24), kInvalidBuddyHandle);
    uint32_t more = 0;
    EXPECT_EQ(a.allocate(&more, 1u << 24), kInvalidBuddyHandle);
    // Adding in 64 bits keeps the sum from wrapping, and the + 1 turns "less than" into "at most":
    // the last block may end exactly at the limit.
    for (uint32_t h : handles) EXPECT_LT(static_cast<uint64_t>(h & kBuddyOffsetMask) + (1u << 24), kBuddyMaxRangeBytes + 1);
}

TEST(BuddyBlockAllocatorTest, TwoThreadsFreeingABuddyPairLeaveExactlyOneFreeParent) {
    for (int round = 0; round < 200; ++round) {
        // A single top block of 1024, so the two 256 blocks are halves of the same 512 and must
        // merge twice to restore the first state.
        BuddyBlockAllocator a(kMemDefault, 256, 1024, 1);
        uint32_t left = 0;
        uint32_t right = 0;
        a.allocate(&left, 256);
        a.allocate(&right, 256);
        // Buddies differ only in the offset bit of their own size.
        ASSERT_EQ((left ^ right) & kBuddyOffsetMask, 256u);
        std::atomic<int> ready{0};
        auto free = [&](uint32_t handle) {
            ready.fetch_add(1);
            // Holds each thread until both have arrived, so the two releases overlap. Each might
            // then see the other block as still in use and skip the merge, or both might merge the
            // same parent.
            while (ready.load() < 2) {
            }
            a.release(handle);
        };
        std::thread one(free, left);
        std::thread two(free, right);
        one.join();
        two.join();
        expectOnlyTopBlocksFree(a);
    }
}

TEST(BuddyBlockAllocatorTest, ThreadsAllocatingAndFreeingNeverShareABlockAndMergeBackFully) {
    for (int32_t threadCount : {8, 15}) {
        BuddyBlockAllocator a(kMemDefault, 256, 1u << 20, 2);
        std::atomic<int32_t> overlaps{0};
        // Two top blocks of 1 MiB give 8192 flags. A flag is 1 while some thread holds that unit.
        std::vector<std::atomic<uint8_t>> units((2u << 20) >> 8);  // one flag per 256-byte unit
        std::vector<std::thread> threads;
        for (int32_t t = 0; t < threadCount; ++t) {
            threads.emplace_back([&, t] {
                // A fixed seed per thread repeats its sequence of random numbers, though not how
                // the threads interleave.
                std::mt19937 random(static_cast<uint32_t>(t * 7919 + threadCount));
                std::vector<uint32_t> held;
                for (int step = 0; step < 3000; ++step) {
                    // Holds at most eight blocks and otherwise releases the newest. When it holds
                    // none and the draw is even, the step does nothing.
                    if (held.size() < 8 && (random() & 1)) {
                        uint32_t h = 0;
                        a.allocate(&h, 1u + random() % 20000);
                        // Failure is expected under load: 15 threads with eight blocks of up to
                        // 32768 bytes could ask for 3.75 MiB out of 2.
                        if (h == kInvalidBuddyHandle) continue;
                        const uint32_t first = (h & kBuddyOffsetMask) >> 8, count = a.blockSize(h) >> 8;
                        for (uint32_t u = first; u < first + count; ++u) {
                            // The exchange marks the unit and returns its old flag in one step, so
                            // two holders of the same unit can't both miss the overlap.
                            if (units[u].exchange(1) != 0) overlaps.fetch_add(1);
                        }
                        held.push_back(h);
                    } else if (!held.empty()) {
                        const uint32_t h = held.back();
                        held.pop_back();
                        const uint32_t first = (h & kBuddyOffsetMask) >> 8, count = a.blockSize(h) >> 8;
                        // Flags are cleared before the release, because afterwards another thread
                        // may get the same block and set them.
                        for (uint32_t u = first; u < first + count; ++u) units[u].store(0);
                        a.release(h);
                    }
                }
                // Blocks still held at the end have to go back too, or the final check would find
                // them missing.
                for (uint32_t h : held) {
                    const uint32_t first = (h & kBuddyOffsetMask) >> 8, count = a.blockSize(h) >> 8;
                    for (uint32_t u = first; u < first + count; ++u) units[u].store(0);
                    a.release(h);
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(overlaps.load(), 0) << threadCount;
        expectOnlyTopBlocksFree(a);
    }
}

}  // namespace
}  // namespace engine::test
