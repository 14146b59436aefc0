// The worker heap's per-thread caches: what threads other than the main
// thread free waits in their own cache and serves their next requests.
#include "core/memory/PoolHeapAllocator.h"

#include <gtest/gtest.h>

#include <mutex>
#include <new>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "core/memory/StepThread.h"
#include "core/sync/ThreadIdentity.h"

namespace engine {
namespace {

using test::StepThread;

constexpr uint32_t kMegabyte = 1024 * 1024;

// A worker heap as the manager's sets build it, with the test's thread as the
// main thread so that the workers' frees go to their caches.
void tradeBlocksAmongThreads(bool threadPages);

class ThreadCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        recordMainThread();
        heap_.useThreadCaches(true);
    }
    PoolHeapAllocator heap_{kMegabyte, 1024, true, nullptr, "worker heap"};
};

// More regions than the heap's record holds bounds for: the table moves to
// one of its own and keeps every region, so that a worker's frees in any of
// them reach its cache without the lock, and regions given back leave it in
// order (addresses come in any order from the system).
TEST(PoolHeapRegionTable, EveryRegionOfAManyRegionHeapIsFoundWithoutTheLock) {
    recordMainThread();
    constexpr uint32_t kRegion = 65536;
    PoolHeapAllocator heap(kRegion, 0, true, nullptr, "many regions");
    heap.useThreadCaches(true);
    StepThread worker;
    worker.step([&] {
        // About three 16,000-byte blocks fit in a region.
        std::vector<void*> blocks;
        while (heap.regionCount() < 3 * 32) blocks.push_back(heap.allocate(16000, 16));
        for (void* block : blocks) ASSERT_TRUE(heap.owns(block));
        // One block of every region, newest first, goes to the cache; the bin
        // keeps a few and gives the others back, which frees regions meanwhile.
        std::set<void*> freed;
        for (size_t i = blocks.size(); i-- > 0;) {
            if (i % 3 != 0) continue;
            ASSERT_TRUE(heap.freeThreadCached(blocks[i])) << i;
            freed.insert(blocks[i]);
        }
        for (void* block : blocks) {
            if (freed.count(block) != 0) continue;
            EXPECT_TRUE(heap.owns(block));
            EXPECT_TRUE(heap.tryDeallocate(block));
        }
        EXPECT_EQ(heap.allocationCount(), 0);
        heap.onThreadExit();
        EXPECT_LE(heap.regionCount(), 1);
        // And grown again from there, the table still finds the new regions.
        void* again = heap.allocate(16000, 16);
        EXPECT_TRUE(heap.freeThreadCached(again));
        heap.onThreadExit();
    });
}

TEST_F(ThreadCacheTest, AWorkersFreedBlocksServeItsNextRequestsOfTheBin) {
    StepThread worker;
    void* first = nullptr;
    uint32_t blockSize = 0;
    worker.step([&] {
        first = heap_.allocate(1000, 16);
        blockSize = heap_.usableSize(first);
        EXPECT_TRUE(heap_.tryDeallocate(first));
        EXPECT_EQ(heap_.threadCachedBlockCount(), 1);
        EXPECT_EQ(heap_.threadCachedBytes(), blockSize);
        // A cached block is free to the statistics, still the heap's to owns and usableSize.
        EXPECT_EQ(heap_.usedBytes(), 0u);
        EXPECT_EQ(heap_.allocationCount(), 0);
        EXPECT_TRUE(heap_.owns(first));
        EXPECT_EQ(heap_.usableSize(first), blockSize);
        EXPECT_EQ(heap_.reservedBytes(), kMegabyte);
        // Another bin, or an alignment beyond 16, goes past the cache.
        void* larger = heap_.allocate(blockSize + 1, 16);
        void* aligned = heap_.allocate(1000, 64);
        EXPECT_NE(larger, first);
        EXPECT_NE(aligned, first);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 64, 0u);
        EXPECT_EQ(heap_.threadCachedBlockCount(), 1);
        void* again = heap_.allocate(1000, 16);
        EXPECT_EQ(again, first);
        EXPECT_EQ(heap_.threadCachedBlockCount(), 0);
        EXPECT_EQ(heap_.allocationCount(), 3);
        EXPECT_EQ(heap_.usedBytes(), blockSize + heap_.usableSize(larger) + heap_.usableSize(aligned));
        for (void* block : {larger, aligned}) EXPECT_TRUE(heap_.tryDeallocate(block));
    });
    // Every size the cache keeps gets its own freed block back.
    worker.step([&] {
        for (size_t size = 8; size <= PoolHeapAllocator::kMaxThreadCachedBlock; size += 8) {
            void* block = heap_.allocate(size, 16);
            heap_.tryDeallocate(block);
            void* again = heap_.allocate(size, 16);
            EXPECT_EQ(again, block) << size;
            heap_.tryDeallocate(again);
        }
        void* beyond = heap_.allocate(PoolHeapAllocator::kMaxThreadCachedBlock + 1, 16);
        const int32_t cached = heap_.threadCachedBlockCount();
        heap_.tryDeallocate(beyond);
        EXPECT_EQ(heap_.threadCachedBlockCount(), cached);
    });
    // Read on the main thread, the figures see through the worker's cache.
    EXPECT_EQ(heap_.usedBytes(), blockSize);
    EXPECT_EQ(heap_.allocationCount(), 1);
    // The main thread's frees take the lock, as before.
    void* mainBlock = heap_.allocate(1000, 16);
    EXPECT_TRUE(heap_.tryDeallocate(mainBlock));
    EXPECT_EQ(heap_.threadCachedBlockCount(), 0);
    worker.step([&] { EXPECT_TRUE(heap_.tryDeallocate(first)); });
    EXPECT_EQ(heap_.usedBytes(), 0u);
    EXPECT_TRUE(heap_.validate());
}

// The peak is exact with one thread, including what the thread took from its
// cache without the lock, read on that thread or (once it read) elsewhere.
TEST_F(ThreadCacheTest, StatisticsStayExactThroughTheCacheAndItsReturn) {
    StepThread worker;
    uint32_t peak = 0;
    worker.step([&] {
        void* a = heap_.allocate(2000, 16);
        void* b = heap_.allocate(2000, 16);
        const uint32_t twoBlocks = heap_.usableSize(a) + heap_.usableSize(b);
        heap_.tryDeallocate(a);
        heap_.tryDeallocate(b);
        EXPECT_EQ(heap_.peakUsedBytes(), twoBlocks);
        // Taken under the lock while two blocks wait: not a new peak.
        void* c = heap_.allocate(3000, 16);
        EXPECT_EQ(heap_.peakUsedBytes(), twoBlocks);
        // Both taken back from the cache: all three live at once.
        void* a2 = heap_.allocate(2000, 16);
        void* b2 = heap_.allocate(2000, 16);
        EXPECT_EQ(heap_.threadCachedBlockCount(), 0);
        heap_.tryDeallocate(c);
        peak = twoBlocks + heap_.usableSize(c);
        EXPECT_EQ(heap_.peakUsedBytes(), peak);
        EXPECT_EQ(heap_.usedBytes(), twoBlocks);
        EXPECT_EQ(heap_.allocationCount(), 2);
        heap_.tryDeallocate(a2);
        heap_.tryDeallocate(b2);
        EXPECT_EQ(heap_.usedBytes(), 0u);
        EXPECT_EQ(heap_.threadCachedBlockCount(), 3);
    });
    EXPECT_EQ(heap_.usedBytes(), 0u);
    EXPECT_EQ(heap_.allocationCount(), 0);
    EXPECT_EQ(heap_.peakUsedBytes(), peak);
    worker.step([&] {
        heap_.onThreadExit();
        EXPECT_EQ(heap_.threadCachedBlockCount(), 0);
    });
    EXPECT_EQ(heap_.usedBytes(), 0u);
    EXPECT_EQ(heap_.allocationCount(), 0);
    EXPECT_EQ(heap_.peakUsedBytes(), peak);
    EXPECT_EQ(heap_.reservedBytes(), 0u);
}

// A full bin gives half of itself back under one lock; a cache that holds
// too much gives half of every bin back.
TEST_F(ThreadCacheTest, AFullBinGivesHalfBackAndACacheStaysBounded) {
    StepThread worker;
    worker.step([&] {
        std::vector<void*> blocks;
        for (int i = 0; i < 40; ++i) blocks.push_back(heap_.allocate(4000, 16));
        std::vector<int32_t> counts;
        for (void* block : blocks) {
            heap_.tryDeallocate(block);
            counts.push_back(heap_.threadCachedBlockCount());
        }
        // Filled one at a time up to the bin's capacity ...
        size_t full = 0;
        while (full + 1 < counts.size() && counts[full + 1] == counts[full] + 1) ++full;
        const int32_t capacity = counts[full];
        ASSERT_GE(capacity, 4);
        ASSERT_LT(full + 1, counts.size());
        // ... then half of it (rounded up) went back before the free was taken.
        EXPECT_EQ(counts[full + 1], capacity - (capacity + 1) / 2 + 1);
        for (int32_t count : counts) EXPECT_LE(count, capacity);
        EXPECT_EQ(heap_.usedBytes(), 0u);

        // Many bins: the cache never holds more than its bound.
        std::vector<void*> mixed;
        for (uint32_t size = 1040; size <= PoolHeapAllocator::kMaxCachedBlock; size += 64) {
            for (int i = 0; i < 32; ++i) mixed.push_back(heap_.allocate(size, 16));
        }
        uint32_t freedBytes = 0;
        for (void* block : mixed) freedBytes += heap_.usableSize(block);
        ASSERT_GT(freedBytes, PoolHeapAllocator::kThreadCacheBytes);
        for (void* block : mixed) {
            heap_.tryDeallocate(block);
            EXPECT_LE(heap_.threadCachedBytes(), PoolHeapAllocator::kThreadCacheBytes);
        }
        EXPECT_EQ(heap_.usedBytes(), 0u);
        EXPECT_EQ(heap_.allocationCount(), 0);
    });
    EXPECT_TRUE(heap_.validate());
}

// A thread that ends gives its cache back, and with it the regions.
TEST_F(ThreadCacheTest, ThreadEndAndFrameMaintenanceReturnEveryBlock) {
    std::thread([&] {
        std::vector<void*> blocks;
        for (uint32_t size = 200; size <= 4000; size += 200) blocks.push_back(heap_.allocate(size, 16));
        for (void* block : blocks) heap_.tryDeallocate(block);
        EXPECT_EQ(heap_.threadCachedBlockCount(), int32_t(blocks.size()));
    }).join();
    EXPECT_EQ(heap_.usedBytes(), 0u);
    EXPECT_EQ(heap_.allocationCount(), 0);
    EXPECT_EQ(heap_.reservedBytes(), 0u);
    EXPECT_EQ(heap_.regionCount(), 0);

    // Frame maintenance asks; the worker gives its cache back at its next
    // operation on the heap, cached size or not.
    heap_.keepOneEmptyRegion(true);
    StepThread worker;
    worker.step([&] {
        std::vector<void*> blocks;
        for (int i = 0; i < 10; ++i) blocks.push_back(heap_.allocate(3000, 16));
        for (void* block : blocks) heap_.tryDeallocate(block);
    });
    heap_.frameMaintenance(false);
    EXPECT_EQ(heap_.reservedBytes(), kMegabyte);  // the cached blocks still hold the region
    worker.step([&] {
        void* big = heap_.allocate(100000, 16);
        EXPECT_EQ(heap_.threadCachedBlockCount(), 0);
        EXPECT_EQ(heap_.allocationCount(), 1);
        heap_.tryDeallocate(big);
    });
    EXPECT_EQ(heap_.regionCount(), 1);  // kept empty until the next maintenance
    heap_.frameMaintenance(false);
    EXPECT_EQ(heap_.reservedBytes(), 0u);
    EXPECT_EQ(heap_.usedBytes(), 0u);
    EXPECT_TRUE(heap_.validate());
}

// A block taken on one worker and freed on another lands in the freeing
// thread's cache, and serves that thread.
TEST_F(ThreadCacheTest, ABlockFreedOnAnotherWorkerJoinsThatWorkersCache) {
    StepThread taker;
    StepThread freer;
    std::vector<void*> blocks;
    taker.step([&] {
        for (int i = 0; i < 3; ++i) blocks.push_back(heap_.allocate(1500, 16));
    });
    freer.step([&] {
        for (void* block : blocks) EXPECT_TRUE(heap_.tryDeallocate(block));
        EXPECT_EQ(heap_.threadCachedBlockCount(), 3);
    });
    taker.step([&] { EXPECT_EQ(heap_.threadCachedBlockCount(), 0); });
    EXPECT_EQ(heap_.usedBytes(), 0u);
    freer.step([&] {
        void* again = heap_.allocate(1500, 16);
        EXPECT_TRUE(std::set<void*>(blocks.begin(), blocks.end()).count(again));
        heap_.tryDeallocate(again);
    });
}

// A heap that dies with caches bound takes their blocks with its regions; a
// heap built in its place starts with empty caches.
TEST_F(ThreadCacheTest, AHeapDestroyedWithCachesBoundLeavesTheThreadsSound) {
    alignas(PoolHeapAllocator) unsigned char storage[sizeof(PoolHeapAllocator)];
    auto build = [&] {
        PoolHeapAllocator* heap = new (storage) PoolHeapAllocator(kMegabyte, 1024, true, nullptr, "short-lived");
        heap->useThreadCaches(true);
        return heap;
    };
    PoolHeapAllocator* heap = build();
    StepThread worker;
    worker.step([&] {
        for (int i = 0; i < 4; ++i) heap->tryDeallocate(heap->allocate(700 + 300 * size_t(i), 16));
        EXPECT_EQ(heap->threadCachedBlockCount(), 4);
    });
    heap->~PoolHeapAllocator();
    heap = build();  // the same address
    worker.step([&] {
        EXPECT_EQ(heap->threadCachedBlockCount(), 0);
        void* block = heap->allocate(1000, 16);
        heap->tryDeallocate(block);
        EXPECT_EQ(heap->threadCachedBlockCount(), 1);
        EXPECT_EQ(heap->usedBytes(), 0u);
    });
    heap->~PoolHeapAllocator();
    // The worker ends after the heap: its cache is already unbound.
}

// Threads take, free and pass blocks among each other while regions come and
// go; every block ends up back in TLSF (or its pages, with the threads' own
// pages) with the figures at zero.
TEST_F(ThreadCacheTest, ManyThreadsTradingBlocksLeaveTheHeapEmpty) {
    for (bool threadPages : {false, true}) {
        SCOPED_TRACE(threadPages ? "with the threads' pages" : "caches only");
        tradeBlocksAmongThreads(threadPages);
    }
}

void tradeBlocksAmongThreads(bool threadPages) {
    PoolHeapAllocator heap(256 * 1024, 1024, true, nullptr, "shared");
    heap.useThreadCaches(true);
    ASSERT_TRUE(heap.useThreadPages(threadPages));
    constexpr int kThreads = 6;
    std::mutex handOffLock;
    std::vector<void*> handOff;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(uint32_t(t) * 7919u + 1u);
            std::vector<void*> live;
            for (int i = 0; i < 4000; ++i) {
                const uint32_t choice = random() % 8;
                if (choice < 4 || live.empty()) {
                    const size_t size = 16 + random() % 6000;
                    void* block = heap.allocate(size, choice == 0 ? 64 : 16);
                    ASSERT_NE(block, nullptr);
                    static_cast<unsigned char*>(block)[size - 1] = uint8_t(t);
                    live.push_back(block);
                } else if (choice < 7) {
                    const size_t index = random() % live.size();
                    heap.tryDeallocate(live[index]);
                    live[index] = live.back();
                    live.pop_back();
                } else {
                    std::lock_guard<std::mutex> lock(handOffLock);
                    handOff.push_back(live.back());
                    live.pop_back();
                    if (handOff.size() > 8) {
                        heap.tryDeallocate(handOff.front());
                        handOff.erase(handOff.begin());
                    }
                }
            }
            for (void* block : live) heap.tryDeallocate(block);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (void* block : handOff) heap.tryDeallocate(block);
    EXPECT_EQ(heap.usedBytes(), 0u);
    EXPECT_EQ(heap.allocationCount(), 0);
    // Pages left by the ended threads go back at the maintenance.
    heap.frameMaintenance(false);
    EXPECT_EQ(heap.reservedBytes(), 0u);
    EXPECT_TRUE(heap.validate());
}

}  // namespace
}  // namespace engine
