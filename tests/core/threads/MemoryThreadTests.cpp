// Allocators used from several threads: cross-thread frees into the main
// thread's heap, the lock-free size classes and the per-frame allocator.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "core/memory/AtomicLinearAllocator.h"
#include "core/memory/GlobalAllocator.h"
#include "core/memory/Memory.h"
#include "core/memory/PoolHeapAllocator.h"
#include "core/memory/SizeClassAllocator.h"
#include "core/memory/SystemAllocation.h"
#include "core/memory/TestManager.h"
#include "core/memory/ThreadScratchAllocator.h"
#include "core/memory/ThreadSplitAllocator.h"
#include "core/sync/ThreadIdentity.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

constexpr uint32_t kMegabyte = 1024 * 1024;

class CrossThreadFreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test thread stands in for the main thread.
        if (mainThreadId() == 0) recordMainThread();
        ASSERT_TRUE(isMainThread());
    }
    PoolHeapAllocator mainHeap_{kMegabyte, 1024, false, nullptr, "main"};
    PoolHeapAllocator workerHeap_{kMegabyte, 1024, true, nullptr, "worker"};
    ThreadSplitAllocator split_{"split", nullptr, &mainHeap_, &workerHeap_};
};

TEST_F(CrossThreadFreeTest, WorkerFreesOfMainHeapBlocksWaitForTheMainThread) {
    std::vector<void*> blocks;
    for (int i = 0; i < 300; ++i) blocks.push_back(split_.allocate(200 + i, 16));
    EXPECT_EQ(mainHeap_.allocationCount(), 300);
    std::thread worker([&] {
        for (void* block : blocks) EXPECT_TRUE(split_.tryDeallocate(block));
        // Worker blocks go to the worker heap and are freed at once, from any thread.
        void* own = split_.allocate(500, 16);
        EXPECT_TRUE(workerHeap_.owns(own));
        EXPECT_TRUE(split_.tryDeallocate(own));
    });
    worker.join();
    EXPECT_EQ(mainHeap_.allocationCount(), 300);  // queued, still allocated
    EXPECT_EQ(split_.deferredCount(), 300);
    EXPECT_EQ(workerHeap_.allocationCount(), 1);  // the queue's array
    void* next = split_.allocate(300, 16);  // the next main-thread heap allocation drains the queue
    EXPECT_EQ(mainHeap_.allocationCount(), 1);
    EXPECT_EQ(split_.deferredCount(), 0);
    split_.tryDeallocate(next);
    split_.frameMaintenance(true);
    EXPECT_EQ(workerHeap_.allocationCount(), 0);
    EXPECT_EQ(mainHeap_.usedBytes(), 0u);
}

TEST_F(CrossThreadFreeTest, FrameMaintenanceDrainsTheQueueAndMainThreadFreesWorkerBlocksAtOnce) {
    void* mainBlock = split_.allocate(2000, 16);
    void* workerBlock = nullptr;
    std::thread worker([&] {
        split_.tryDeallocate(mainBlock);
        workerBlock = split_.allocate(2000, 16);
    });
    worker.join();
    EXPECT_EQ(mainHeap_.allocationCount(), 1);
    split_.frameMaintenance(false);
    EXPECT_EQ(mainHeap_.allocationCount(), 0);
    EXPECT_TRUE(split_.tryDeallocate(workerBlock));  // the worker heap is locked: freed at once
    split_.frameMaintenance(true);
    EXPECT_EQ(workerHeap_.allocationCount(), 0);
}

TEST_F(CrossThreadFreeTest, AFreeIsNotLostWhenTheQueueCannotBeAllocated) {
    std::vector<void*> blocks;
    for (int i = 0; i < 4; ++i) blocks.push_back(split_.allocate(100, 16));
    workerHeap_.setRetryDelayUnit(0);
    std::thread worker([&] {
        // The system refuses everything: the worker heap has no region for the
        // queue's array (and in sanitizer builds the record cannot be had either).
        setSystemAllocationFilter([](size_t) { return false; });
        for (void* block : blocks) EXPECT_TRUE(split_.tryDeallocate(block));
        setSystemAllocationFilter(nullptr);
    });
    worker.join();
    EXPECT_EQ(split_.deferredCount(), 4);
    split_.frameMaintenance(false);
    EXPECT_EQ(split_.deferredCount(), 0);
    EXPECT_EQ(mainHeap_.allocationCount(), 0);
    EXPECT_EQ(mainHeap_.reservedBytes(), 0u);
    split_.frameMaintenance(true);
}

TEST_F(CrossThreadFreeTest, BlocksOfNobodyAreNotQueued) {
    alignas(16) static unsigned char foreign[64];
    bool freed = true;
    std::thread worker([&] { freed = split_.tryDeallocate(foreign); });
    worker.join();
    EXPECT_FALSE(freed);  // the manager then searches for the owner
    EXPECT_EQ(split_.deferredCount(), 0);
}

// Page blocks of the main heap freed by workers while the main thread keeps
// cutting pages and regions: every free waits in the queue, none is lost, and
// the drained pages go back.
TEST_F(CrossThreadFreeTest, WorkerFreesIntoTheMainHeapsPagesWaitWhileTheMainThreadGrowsThem) {
    ASSERT_TRUE(mainHeap_.usePages());
    constexpr int kThreads = 4;
    constexpr int kBlocks = 4000;
    std::vector<void*> blocks;
    for (int i = 0; i < kBlocks; ++i) {
        void* block = split_.allocate(129 + (i * 977) % 3968, 16);
        ASSERT_TRUE(mainHeap_.pages()->contains(block));
        blocks.push_back(block);
    }
    std::atomic<bool> allQueued{true};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = t; i < kBlocks; i += kThreads) {
                if (!split_.tryDeallocate(blocks[i])) allQueued = false;
            }
        });
    }
    // Meanwhile the main thread's own blocks take more pages and regions,
    // without draining the queue (the heap directly, not the front).
    std::vector<void*> own;
    for (int i = 0; i < kBlocks; ++i) own.push_back(mainHeap_.allocate(4096 - (i * 131) % 3900, 16));
    for (void* block : own) EXPECT_TRUE(mainHeap_.tryDeallocate(block));
    for (std::thread& worker : workers) worker.join();
    EXPECT_TRUE(allQueued);
    EXPECT_EQ(split_.deferredCount(), kBlocks);
    EXPECT_EQ(mainHeap_.allocationCount(), kBlocks);
    void* next = split_.allocate(1000, 16);  // drains the queue first
    EXPECT_EQ(split_.deferredCount(), 0);
    EXPECT_EQ(mainHeap_.allocationCount(), 1);
    split_.tryDeallocate(next);
    split_.frameMaintenance(true);
    EXPECT_EQ(mainHeap_.usedBytes(), 0u);
    EXPECT_EQ(mainHeap_.pages()->pagesInUse(), 0);
    EXPECT_EQ(mainHeap_.pages()->regionCount(), 0);
}

TEST(SizeClassThreads, ConcurrentAllocationAndFreeKeepBlocksDistinctAndCountsExact) {
    SizeClassAllocator sizeClasses("shared", 16, 8, 4 * kMegabyte, 1);
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            void* held[16];
            for (int round = 0; round < kRounds; ++round) {
                for (int i = 0; i < 16; ++i) {
                    size_t size = 1 + (t * 16 + i * 7 + round) % 128;
                    held[i] = sizeClasses.allocate(size, 16);
                    if (!held[i]) failed = true;
                    else std::memset(held[i], t, size);
                }
                for (int i = 0; i < 16; ++i) {
                    if (held[i] && *static_cast<unsigned char*>(held[i]) != t) failed = true;
                    sizeClasses.deallocate(held[i]);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(failed.load());
    EXPECT_EQ(sizeClasses.usedBytes(), 0u);
    EXPECT_LE(sizeClasses.peakUsedBytes(), uint32_t(kThreads * 16 * 128));
}

// Blocks cross threads through the shared lists: one thread's frees fill its
// cache and flush half of it at a time, another's allocations refill from
// there. Threads that end (without the engine's exit path) drain their caches
// through the thread-local destructor, so later waves reuse those blocks
// instead of cutting pages, and the counts come out exact.
TEST(SizeClassThreads, CachesPassBlocksBetweenThreadsAndDrainWhenThreadsEnd) {
    SizeClassAllocator sizeClasses("shared", 16, 8, 4 * kMegabyte, 1);
    constexpr int kThreads = 6;
    constexpr int kBlocks = 300;
    std::atomic<bool> failed{false};
    int32_t pagesAfterFirstWave = 0;
    for (int wave = 0; wave < 4; ++wave) {
        std::vector<void*> handed[kThreads];
        std::vector<std::thread> producers;
        for (int t = 0; t < kThreads; ++t) {
            producers.emplace_back([&, t] {
                for (int i = 0; i < kBlocks; ++i) {
                    void* block = sizeClasses.allocate(64, 16);
                    if (!block) failed = true;
                    else std::memset(block, t, 64);
                    handed[t].push_back(block);
                }
            });
        }
        for (std::thread& thread : producers) thread.join();
        EXPECT_EQ(sizeClasses.usedBytes(), uint32_t(kThreads * kBlocks * 64));
        std::vector<std::thread> consumers;
        for (int t = 0; t < kThreads; ++t) {
            // Each frees another thread's blocks.
            consumers.emplace_back([&, t] {
                for (void* block : handed[(t + 1) % kThreads]) {
                    if (*static_cast<unsigned char*>(block) != (t + 1) % kThreads) failed = true;
                    sizeClasses.deallocate(block);
                }
            });
        }
        for (std::thread& thread : consumers) thread.join();
        EXPECT_EQ(sizeClasses.usedBytes(), 0u);
        if (wave == 0) pagesAfterFirstWave = sizeClasses.pageCount(3);
    }
    EXPECT_FALSE(failed.load());
    EXPECT_EQ(sizeClasses.pageCount(3), pagesAfterFirstWave);
    EXPECT_GE(sizeClasses.peakUsedBytes(), uint32_t(kThreads * kBlocks * 64));
}

// Tiny blocks, so that threads keep finding the current block full while
// others empty and reset blocks. An allocation racing a reset must neither be
// wiped from the block's live count (its undo would wrap the count, and the
// block would never be reused) nor share memory with another.
TEST(PerFrameThreads, BlockSwitchingUnderContentionKeepsBlocksDistinctAndCountsExact) {
    // The kMemDefault fallback must give the other threads the locked worker heap.
    if (mainThreadId() == 0) recordMainThread();
    test::TestManager manager;
    manager->createAllocators();
    AtomicLinearAllocator frame(4096, 2, "frame", manager.get());
    constexpr int kThreads = 6;
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 400; ++round) {
                unsigned char* held[4];
                for (int i = 0; i < 4; ++i) {
                    size_t size = 100 + size_t(i) * 80;
                    held[i] = static_cast<unsigned char*>(frame.allocate(size, 16));
                    std::memset(held[i], t * 4 + i, size);
                }
                for (int i = 0; i < 4; ++i) {
                    size_t size = 100 + size_t(i) * 80;
                    for (size_t j = 0; j < size; j += 13) {
                        if (held[i][j] != t * 4 + i) overlapped = true;
                    }
                    if (held[i][size - 1] != t * 4 + i) overlapped = true;
                    frame.deallocate(held[i]);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(overlapped.load());
    EXPECT_EQ(frame.usedBytes(), 0u);
    EXPECT_EQ(frame.liveInGeneration(0), 0);
    EXPECT_EQ(frame.fallbackLiveCount(), 0);
    EXPECT_LE(frame.blockCount(), 2);
    // Both blocks are reusable again: one short-lived allocation after another
    // runs through four blocks' worth without ever needing kMemDefault.
    bool wentToFallback = false;
    for (int i = 0; i < 4 * (4096 / 300); ++i) {
        void* block = frame.allocate(300, 16);
        wentToFallback |= frame.fallbackLiveCount() != 0;
        frame.deallocate(block);
    }
    EXPECT_FALSE(wentToFallback);
    test::ReportCapture capture;
    frame.frameMaintenance(true);
    EXPECT_EQ(capture.count(), 0u);
}

// Each thread bumps in its own chunk and counts its own allocations and
// frees; the counts meet at frame maintenance, block reuse and usedBytes.
// Blocks allocated on threads that have ended and freed on another keep every
// count exact, and a leak left by an ended thread is still reported.
TEST(PerFrameThreads, CountsOfEndedThreadsAndCrossThreadFreesStayExact) {
    if (mainThreadId() == 0) recordMainThread();
    test::TestManager manager;
    manager->createAllocators();
    AtomicLinearAllocator frame(64 * 1024, 4, "frame", manager.get());
    constexpr int kThreads = 4;
    constexpr int kBlocks = 200;
    std::vector<void*> made[kThreads];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kBlocks; ++i) made[t].push_back(frame.allocate(48 + size_t(i % 5) * 16, 16));
        });
    }
    for (std::thread& thread : threads) thread.join();
    threads.clear();
    EXPECT_EQ(frame.liveInGeneration(0), kThreads * kBlocks);
    EXPECT_GT(frame.usedBytes(), 0u);
    void* leak = made[0].back();
    made[0].pop_back();
    for (int t = 0; t < kThreads; ++t) {
        // Freed by a thread that did not allocate them.
        threads.emplace_back([&, t] {
            for (void* block : made[(t + 1) % kThreads]) frame.deallocate(block);
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(frame.liveInGeneration(0), 1);
    test::ReportCapture capture;
    for (int i = 0; i < 4; ++i) frame.frameMaintenance(false);
    EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), 1u);
    EXPECT_EQ(frame.liveInGeneration(0), 0);  // written off
    frame.deallocate(leak);
    EXPECT_EQ(frame.usedBytes(), 0u);
    EXPECT_EQ(frame.fallbackLiveCount(), 0);
    capture.clear();
    frame.frameMaintenance(true);
    EXPECT_EQ(capture.count(), 0u);
}

TEST(ScratchThreads, EachThreadHasItsOwnScratchAllocator) {
    if (mainThreadId() == 0) recordMainThread();
    test::TestManager manager;
    manager->createAllocators();
    std::vector<std::thread> threads;
    std::atomic<int> served{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            manager->installThreadScratchAllocator(64 * 1024);
            ThreadScratchAllocator* mine = manager->registry()->currentThreadAllocator();
            void* a = manager->allocate(1000, 16, kMemScratch, 0, ENGINE_MEM_SITE);
            if (mine && mine->lastAllocation() == a && mine->fallbackLabel() == kMemDefault) ++served;
            manager->deallocate(a, kMemScratch);
            manager->shutdown();  // the thread's end: its scratch allocator goes
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(served.load(), 4);
    EXPECT_EQ(manager->registry()->reservedBytes(), 0u);
    EXPECT_TRUE(manager->isReady());
}

}  // namespace
}  // namespace engine
