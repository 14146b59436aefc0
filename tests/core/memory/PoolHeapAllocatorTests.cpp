#include "core/memory/PoolHeapAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <random>
#include <vector>

#include "core/log/Log.h"
#include "core/memory/SystemAllocation.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

constexpr uint32_t kMegabyte = 1024 * 1024;

// Makes the system refuse requests above a size while alive.
class SystemLimit {
public:
    explicit SystemLimit(size_t largest) {
        sLargest = largest;
        setSystemAllocationFilter([](size_t size) { return size <= sLargest; });
    }
    ~SystemLimit() { setSystemAllocationFilter(nullptr); }

private:
    static inline size_t sLargest = 0;
};

TEST(PoolHeapAllocator, RequestsBeyondAQuarterRegionBecomeLargeBlocksUnlessTheNewestRegionHasRoom) {
    PoolHeapAllocator heap(4 * kMegabyte, 0, true, nullptr, "test");
    void* small = heap.allocate(1000, 16);  // opens the first region
    ASSERT_EQ(heap.regionCount(), 1);
    void* fits = heap.allocate(kMegabyte, 16);  // the newest region has room
    EXPECT_EQ(heap.regionCount(), 1);
    EXPECT_EQ(heap.reservedBytes(), 4 * kMegabyte);
    void* large = heap.allocate(3 * kMegabyte, 16);  // no room left, not below a quarter: a large block
    EXPECT_EQ(heap.regionCount(), 1);
    EXPECT_EQ(heap.reservedBytes(), 7 * kMegabyte);
    void* whole = heap.allocate(4 * kMegabyte, 16);  // never in a region
    EXPECT_EQ(heap.reservedBytes(), 11 * kMegabyte);
    EXPECT_EQ(heap.usableSize(whole), 4 * kMegabyte);
    EXPECT_EQ(heap.allocationCount(), 4);
    for (void* block : {small, fits, large, whole}) EXPECT_TRUE(heap.tryDeallocate(block));
    EXPECT_EQ(heap.regionCount(), 0);
    EXPECT_EQ(heap.reservedBytes(), 0u);
    EXPECT_EQ(heap.usedBytes(), 0u);
    EXPECT_EQ(heap.overheadBytes(), 0u);
    EXPECT_EQ(heap.allocationCount(), 0);
}

TEST(PoolHeapAllocator, LargeBlocksAreAlignedAndReportTheirRequestedSize) {
    PoolHeapAllocator heap(kMegabyte, 0, true, nullptr, "test");
    for (size_t alignment : {16, 64, 4096}) {
        char* block = static_cast<char*>(heap.allocate(2 * kMegabyte + 5, alignment));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
        EXPECT_EQ(heap.usableSize(block), 2 * kMegabyte + 5);
        // The header word: requested size << 1 with the pad flag.
        EXPECT_EQ(reinterpret_cast<uint32_t*>(block)[-1], ((2 * kMegabyte + 5) << 1) | 1);
        EXPECT_GE(reinterpret_cast<uint32_t*>(block)[-2], 12u);
        EXPECT_EQ(heap.overheadBytes(), alignment + 3);
        std::memset(block, 1, 2 * kMegabyte + 5);
        EXPECT_TRUE(heap.owns(block));
        EXPECT_TRUE(heap.tryDeallocate(block));
        EXPECT_FALSE(heap.owns(block));
    }
    EXPECT_EQ(heap.reservedBytes(), 0u);
}

TEST(PoolHeapAllocator, SmallAndLargeRequestsLiveInSeparateRegions) {
    PoolHeapAllocator heap(kMegabyte, 1024, false, nullptr, "test");
    void* small = heap.allocate(100, 16);
    void* large = heap.allocate(2000, 16);
    EXPECT_EQ(heap.regionCount(), 2);
    EXPECT_TRUE(heap.tryDeallocate(small));
    EXPECT_EQ(heap.regionCount(), 1);  // its region went back at once
    EXPECT_EQ(heap.reservedBytes(), kMegabyte);
    EXPECT_TRUE(heap.tryDeallocate(large));
    EXPECT_EQ(heap.reservedBytes(), 0u);
}

// A region kept by one live block gives the pages of its freed blocks back:
// the figures and the live block stay, and the freed room serves again.
TEST(PoolHeapAllocator, DiscardingFreePagesKeepsTheRegionsAndTheirFigures) {
    for (const bool alwaysLock : {false, true}) {
        SCOPED_TRACE(alwaysLock ? "locked" : "main thread's");
        PoolHeapAllocator heap(kMegabyte, 0, alwaysLock, nullptr, "test");
        auto* kept = static_cast<unsigned char*>(heap.allocate(100, 16));
        void* passing = heap.allocate(kMegabyte / 2, 16);
        ASSERT_TRUE(kept && passing);
        std::memset(kept, 0x5A, 100);
        std::memset(passing, 0xA5, kMegabyte / 2);
        EXPECT_TRUE(heap.tryDeallocate(passing));
        const uint32_t used = heap.usedBytes();
        const uint32_t reserved = heap.reservedBytes();
        EXPECT_GE(heap.discardFreePages(), size_t(kMegabyte / 2));
        EXPECT_EQ(heap.usedBytes(), used);
        EXPECT_EQ(heap.reservedBytes(), reserved);
        EXPECT_EQ(heap.regionCount(), 1);
        EXPECT_TRUE(heap.validate());
        EXPECT_TRUE(std::all_of(kept, kept + 100, [](unsigned char b) { return b == 0x5A; }));
        void* again = heap.allocate(kMegabyte / 2, 16);
        ASSERT_NE(again, nullptr);
        std::memset(again, 0x3C, kMegabyte / 2);
        EXPECT_TRUE(heap.tryDeallocate(again));
        EXPECT_TRUE(heap.tryDeallocate(kept));
        EXPECT_EQ(heap.discardFreePages(), 0u) << "no region is left";
    }
}

TEST(PoolHeapAllocator, AKeptEmptyRegionIsReusedAndReleasedAtFrameMaintenance) {
    for (bool alwaysLock : {true, false}) {
        PoolHeapAllocator heap(kMegabyte, 1024, alwaysLock, nullptr, "test");
        heap.keepOneEmptyRegion(true);
        void* small = heap.allocate(100, 16);
        void* large = heap.allocate(2000, 16);
        ASSERT_EQ(heap.regionCount(), 2);
        EXPECT_TRUE(heap.tryDeallocate(small));  // kept: the first region to run empty
        EXPECT_EQ(heap.regionCount(), 2);
        EXPECT_EQ(heap.reservedBytes(), 2 * kMegabyte);
        EXPECT_TRUE(heap.tryDeallocate(large));  // one empty region is kept, not two
        EXPECT_EQ(heap.regionCount(), 1);
        EXPECT_EQ(heap.reservedBytes(), kMegabyte);
        EXPECT_EQ(heap.usedBytes(), 0u);
        EXPECT_EQ(heap.allocationCount(), 0);

        // Reused without a new region; while it holds a block it is no longer
        // the kept one, so its next emptying keeps it again.
        for (int pair = 0; pair < 3; ++pair) {
            void* again = heap.allocate(100, 16);
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(heap.regionCount(), 1);
            EXPECT_TRUE(heap.tryDeallocate(again));
            EXPECT_EQ(heap.reservedBytes(), kMegabyte);
        }
        EXPECT_TRUE(heap.validate());

        heap.frameMaintenance(false);
        EXPECT_EQ(heap.regionCount(), 0);
        EXPECT_EQ(heap.reservedBytes(), 0u);

        // A region in use is never released by the maintenance.
        void* live = heap.allocate(100, 16);
        heap.frameMaintenance(false);
        EXPECT_EQ(heap.regionCount(), 1);
        EXPECT_TRUE(heap.owns(live));
        EXPECT_TRUE(heap.tryDeallocate(live));
        heap.frameMaintenance(true);
        EXPECT_EQ(heap.reservedBytes(), 0u);
    }
}

TEST(PoolHeapAllocator, RefusedRegionsAreHalvedDownToTwiceTheRequest) {
    PoolHeapAllocator heap(4 * kMegabyte, 0, true, nullptr, "test");
    {
        SystemLimit limit(kMegabyte);  // 4 MB and 2 MB refused
        void* block = heap.allocate(100000, 16);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(heap.reservedBytes(), kMegabyte);
        EXPECT_TRUE(heap.tryDeallocate(block));
    }
    {
        // 4, 2 and 1 MB refused, and 512 KB is not above twice 300,000: a large block.
        SystemLimit limit(512 * 1024);
        void* block = heap.allocate(300000, 16);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(heap.regionCount(), 0);
        EXPECT_EQ(heap.usableSize(block), 300000u);
        EXPECT_TRUE(heap.tryDeallocate(block));
    }
}

TEST(PoolHeapAllocator, LargeBlockRetriesGiveUpAfterFiveAttempts) {
    PoolHeapAllocator heap(kMegabyte, 0, true, nullptr, "test");
    heap.setRetryDelayUnit(0);
    test::ReportCapture capture;
    static std::vector<std::string> lines;
    lines.clear();
    PrintHook quiet = setPrintHook([](int32_t, const char* format, va_list arguments) {
        char line[256];
        std::vsnprintf(line, sizeof(line), format, arguments);
        lines.emplace_back(line);
        return false;
    });
    {
        SystemLimit limit(0);
        EXPECT_EQ(heap.allocate(8 * kMegabyte, 16), nullptr);
    }
    setPrintHook(quiet);
    ASSERT_EQ(lines.size(), 5u);
    for (const std::string& line : lines) EXPECT_EQ(line.back(), '\n') << line;  // each a line of its own
    EXPECT_NE(lines[3].find("attempt 4"), std::string::npos);
    EXPECT_NE(lines[4].find("giving up"), std::string::npos);
    EXPECT_EQ(heap.allocationCount(), 0);
    EXPECT_EQ(heap.reservedBytes(), 0u);
}

// With the default delay unit a refused block costs its waits once, not
// seconds: a start-up under a memory limit meets many such blocks.
TEST(PoolHeapAllocator, ARefusedLargeBlockGivesUpWithinAFractionOfASecond) {
    PoolHeapAllocator heap(kMegabyte, 0, true, nullptr, "test");
    test::ReportCapture capture;
    PrintHook quiet = setPrintHook([](int32_t, const char*, va_list) { return false; });
    const auto start = std::chrono::steady_clock::now();
    {
        SystemLimit limit(0);
        EXPECT_EQ(heap.allocate(8 * kMegabyte, 16), nullptr);
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    setPrintHook(quiet);
    // The sleeps themselves are 40 ms; the rest is room for a loaded machine.
    EXPECT_LT(waited, std::chrono::milliseconds(500));
}

// Called directly, past the manager's size check: sizes near the top of a
// 64-bit size_t once wrapped the rounding and the large-block sum.
TEST(PoolHeapAllocator, RequestsNearTheTopOfSizeTAreRefused) {
    PoolHeapAllocator heap(kMegabyte, 0, true, nullptr, "test");
    heap.setRetryDelayUnit(0);
    test::ReportCapture capture;
    for (size_t size : {SIZE_MAX, SIZE_MAX - 15, SIZE_MAX - 65551, SIZE_MAX / 2 + 1}) {
        EXPECT_EQ(heap.allocate(size, 16), nullptr) << size;
    }
    char* block = static_cast<char*>(heap.allocate(100, 16));
    ASSERT_NE(block, nullptr);
    std::memset(block, 7, 100);
    EXPECT_EQ(heap.reallocate(block, SIZE_MAX, 16), nullptr);
    EXPECT_EQ(heap.reallocate(block, SIZE_MAX - 15, 16), nullptr);
    EXPECT_EQ(block[99], 7);
    EXPECT_TRUE(heap.tryDeallocate(block));
    EXPECT_EQ(heap.allocationCount(), 0);
    EXPECT_EQ(heap.reservedBytes(), 0u);
}

// Freed region blocks wait by size bin in front of TLSF and serve the next
// request of their bin; the statistics count them as freed, and frame
// maintenance gives them back (and with them the region).
TEST(PoolHeapAllocator, TheFrontCacheServesFreedBlocksOfTheSameBinUntilFrameMaintenance) {
    PoolHeapAllocator heap(kMegabyte, 1024, false, nullptr, "test");
    heap.useFrontCache(true);
    void* a = heap.allocate(1000, 16);
    const uint32_t blockSize = heap.usableSize(a);
    EXPECT_TRUE(heap.tryDeallocate(a));
    EXPECT_EQ(heap.cachedBlockCount(), 1);
    EXPECT_EQ(heap.allocationCount(), 0);
    EXPECT_EQ(heap.usedBytes(), 0u);
    EXPECT_EQ(heap.reservedBytes(), kMegabyte);  // the cached block keeps its region
    // A larger request of another bin, or one aligned beyond 16, goes past the cache.
    void* larger = heap.allocate(blockSize + 1, 16);
    void* aligned = heap.allocate(1000, 64);
    EXPECT_NE(larger, a);
    EXPECT_NE(aligned, a);
    EXPECT_EQ(heap.cachedBlockCount(), 1);
    // A request of its bin gets it back, counted again.
    void* again = heap.allocate(1000, 16);
    EXPECT_EQ(again, a);
    EXPECT_EQ(heap.cachedBlockCount(), 0);
    EXPECT_EQ(heap.allocationCount(), 3);
    EXPECT_EQ(heap.usedBytes(), blockSize + heap.usableSize(larger) + heap.usableSize(aligned));
    for (void* block : {again, larger, aligned}) EXPECT_TRUE(heap.tryDeallocate(block));
    EXPECT_EQ(heap.usedBytes(), 0u);
    EXPECT_GT(heap.cachedBlockCount(), 0);
    heap.frameMaintenance(false);
    EXPECT_EQ(heap.cachedBlockCount(), 0);
    EXPECT_EQ(heap.reservedBytes(), 0u);
    EXPECT_TRUE(heap.validate());
}

// Every request the cache takes finds the block freed by the same request:
// each search size has a bin of its own size.
TEST(PoolHeapAllocator, TheFrontCacheGivesEveryCachedSizeItsOwnFreedBlockBack) {
    PoolHeapAllocator heap(kMegabyte, 1024, false, nullptr, "test");
    heap.useFrontCache(true);
    for (size_t size = 8; size <= PoolHeapAllocator::kMaxCachedBlock; size += 8) {
        void* block = heap.allocate(size, 16);
        heap.tryDeallocate(block);
        void* again = heap.allocate(size, 16);
        EXPECT_EQ(again, block) << size;
        heap.tryDeallocate(again);
    }
    heap.flushCache();
    EXPECT_EQ(heap.reservedBytes(), 0u);
}

// Small-request and large-request regions stay apart through the cache, and
// a bin holds only so much.
TEST(PoolHeapAllocator, TheFrontCacheKeepsRegionListsApartAndBinsBounded) {
    PoolHeapAllocator heap(kMegabyte, 1024, false, nullptr, "test");
    heap.useFrontCache(true);
    void* small = heap.allocate(1008, 16);  // rounded below the threshold
    ASSERT_LT(heap.usableSize(small), 1040u);
    heap.tryDeallocate(small);
    void* large = heap.allocate(1024, 16);  // at the threshold: the large-request list
    EXPECT_NE(large, small);
    heap.tryDeallocate(large);
    std::vector<void*> many;
    for (int i = 0; i < 100; ++i) many.push_back(heap.allocate(4000, 16));
    for (void* block : many) heap.tryDeallocate(block);
    EXPECT_LT(heap.cachedBlockCount(), 100);
    heap.flushCache();
    EXPECT_EQ(heap.cachedBlockCount(), 0);
    EXPECT_EQ(heap.reservedBytes(), 0u);
    EXPECT_TRUE(heap.validate());
}

TEST(PoolHeapAllocator, ReallocationKeepsContentsAcrossRegionsAndLargeBlocks) {
    PoolHeapAllocator heap(kMegabyte, 0, true, nullptr, "test");
    char* block = static_cast<char*>(heap.allocate(100, 16));
    for (int i = 0; i < 100; ++i) block[i] = char(i);
    block = static_cast<char*>(heap.reallocate(block, 5000, 16));
    ASSERT_NE(block, nullptr);
    block = static_cast<char*>(heap.reallocate(block, 3 * kMegabyte, 16));  // into a large block
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(heap.usableSize(block), 3 * kMegabyte);
    block = static_cast<char*>(heap.reallocate(block, 64, 64));  // back into a region
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], char(i)) << i;
    EXPECT_EQ(heap.allocationCount(), 1);
    EXPECT_EQ(heap.reallocate(block, 0, 16), nullptr);
    EXPECT_EQ(heap.allocationCount(), 0);
    EXPECT_EQ(heap.usedBytes(), 0u);
    EXPECT_EQ(heap.reservedBytes(), 0u);

    int local = 0;
    EXPECT_EQ(heap.reallocate(&local, 10, 16), nullptr);  // not ours: left alone
    EXPECT_FALSE(heap.tryDeallocate(&local));
}

// A large block resized to another large size is resized by the system; its
// header, its record and the statistics end as a move would leave them.
TEST(PoolHeapAllocator, LargeBlocksResizedBetweenLargeSizesCountAsMoved) {
    struct Case {
        uint32_t from;
        uint32_t to;
        size_t alignment;
        bool large;  // the result is a large block
    };
    const Case cases[] = {
        {2 * kMegabyte + 5, 5 * kMegabyte + 3, 16, true},  // grows
        {5 * kMegabyte, 2 * kMegabyte + 1, 16, true},      // shrinks
        {kMegabyte, kMegabyte, 16, true},                  // the smallest size that is always a large block
        {3 * kMegabyte, 4 * kMegabyte, 64, true},          // aligned beyond 16: moved
        {3 * kMegabyte, 100 * 1024, 16, false},            // small enough for a region: moved into one
    };
    for (bool alwaysLock : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) + (alwaysLock ? " locked" : ""));
            PoolHeapAllocator heap(kMegabyte, 0, alwaysLock, nullptr, "test");
            char* block = static_cast<char*>(heap.allocate(c.from, c.alignment));
            ASSERT_NE(block, nullptr);
            for (uint32_t i = 0; i < c.from; i += 4093) block[i] = char(i / 4093);
            const uint32_t peakBefore = heap.peakUsedBytes();
            char* resized = static_cast<char*>(heap.reallocate(block, c.to, c.alignment));
            ASSERT_NE(resized, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(resized) % c.alignment, 0u);
            for (uint32_t i = 0; i < std::min(c.from, c.to); i += 4093) ASSERT_EQ(resized[i], char(i / 4093)) << i;
            std::memset(resized, 3, c.to);  // every byte of the new size is ours
            EXPECT_TRUE(heap.owns(resized));
            EXPECT_EQ(heap.allocationCount(), 1);
            // The new block was counted before the old one was freed.
            EXPECT_GE(heap.peakUsedBytes(), peakBefore + heap.usableSize(resized));
            if (c.large) {
                EXPECT_EQ(heap.usableSize(resized), c.to);
                EXPECT_EQ(reinterpret_cast<uint32_t*>(resized)[-1], (c.to << 1) | 1);
                EXPECT_EQ(heap.usedBytes(), c.to);
                EXPECT_EQ(heap.overheadBytes(), c.alignment + 3);
                EXPECT_EQ(heap.reservedBytes(), c.to);
            }
            EXPECT_TRUE(heap.tryDeallocate(resized));
            EXPECT_EQ(heap.allocationCount(), 0);
            EXPECT_EQ(heap.usedBytes(), 0u);
            EXPECT_EQ(heap.overheadBytes(), 0u);
            EXPECT_EQ(heap.reservedBytes(), 0u);
        }
    }
}

TEST(PoolHeapAllocator, RandomWorkloadKeepsStatisticsAndRegionsSound) {
    PoolHeapAllocator heap(256 * 1024, 1024, true, nullptr, "test");
    std::mt19937 random(99);
    std::vector<std::pair<char*, size_t>> live;
    for (int step = 0; step < 4000; ++step) {
        if (live.empty() || random() % 3 != 0) {
            size_t size = 1 + random() % (random() % 16 == 0 ? 100000 : 2000);
            char* block = static_cast<char*>(heap.allocate(size, random() % 4 == 0 ? 64 : 16));
            ASSERT_NE(block, nullptr);
            block[0] = block[size - 1] = char(size);
            live.emplace_back(block, size);
        } else {
            size_t index = random() % live.size();
            auto [block, size] = live[index];
            ASSERT_EQ(block[0], char(size));
            ASSERT_EQ(block[size - 1], char(size));
            ASSERT_TRUE(heap.tryDeallocate(block));
            live[index] = live.back();
            live.pop_back();
        }
    }
    EXPECT_TRUE(heap.validate());
    EXPECT_EQ(heap.allocationCount(), int32_t(live.size()));
    uint64_t usable = 0;
    for (auto& entry : live) usable += heap.usableSize(entry.first);
    EXPECT_EQ(heap.usedBytes(), usable);
    EXPECT_GE(heap.peakUsedBytes(), heap.usedBytes());
    for (auto& entry : live) ASSERT_TRUE(heap.tryDeallocate(entry.first));
    EXPECT_EQ(heap.usedBytes(), 0u);
    EXPECT_EQ(heap.reservedBytes(), 0u);
    EXPECT_EQ(heap.regionCount(), 0);
}

TEST(PoolHeapAllocator, ValidateReportsADamagedRegion) {
    PoolHeapAllocator heap(kMegabyte, 0, true, nullptr, "test");
    char* a = static_cast<char*>(heap.allocate(64, 16));
    char* b = static_cast<char*>(heap.allocate(64, 16));
    test::ReportCapture capture;
    EXPECT_TRUE(heap.validate());
    EXPECT_EQ(capture.count(), 0u);
    uintptr_t saved = reinterpret_cast<uintptr_t*>(b)[-1];
    std::memset(a, 0xFF, 64 + 16);  // an overrun through b's header
    EXPECT_TRUE(heap.validate());
    EXPECT_TRUE(capture.contains("damaged"));
    std::memset(a + 64, 0, 16);
    reinterpret_cast<uintptr_t*>(b)[-1] = saved;
    reinterpret_cast<char**>(b)[-2] = a - 16;
    EXPECT_TRUE(heap.tryDeallocate(a));
    EXPECT_TRUE(heap.tryDeallocate(b));
}

}  // namespace
}  // namespace engine
