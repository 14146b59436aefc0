// The worker heap's per-thread pages: a thread's mid-sized blocks come from
// pages of its own; blocks freed elsewhere go back to their owner, and pages
// left by an ended thread go back once their blocks are freed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "core/memory/MediumBlockPages.h"
#include "core/memory/PoolHeapAllocator.h"
#include "core/memory/StepThread.h"
#include "core/sync/ThreadIdentity.h"

namespace engine {
namespace {

using test::StepThread;

constexpr uint32_t kMegabyte = 1024 * 1024;

class ThreadPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        recordMainThread();
        heap_.useThreadCaches(true);
        ASSERT_TRUE(heap_.useThreadPages(true));
    }
    PoolHeapAllocator heap_{kMegabyte, 1024, true, nullptr, "worker heap"};
};

uint32_t classSize(size_t size) {
    return MediumBlockPages::classBlockSize(MediumBlockPages::classIndexForSize(size));
}

// Mid-sized requests on a worker come from its pages, counted at their
// class's size; larger ones and the main thread's take the regions as before.
TEST_F(ThreadPagesTest, AWorkersMidSizedBlocksComeFromItsPages) {
    StepThread worker;
    worker.step([&] {
        void* block = heap_.allocate(1000, 16);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(heap_.usableSize(block), classSize(1000));
        EXPECT_TRUE(heap_.owns(block));
        EXPECT_EQ(heap_.usedBytes(), classSize(1000));
        EXPECT_EQ(heap_.allocationCount(), 1);
        EXPECT_EQ(heap_.regionCount(), 0);
        EXPECT_EQ(heap_.threadPageRegionCount(), 1);
        EXPECT_TRUE(heap_.freeThreadCached(block));
        EXPECT_EQ(heap_.usedBytes(), 0u);
        EXPECT_EQ(heap_.threadCachedBlockCount(), 0);
        // The page keeps it for the next request of its class.
        EXPECT_EQ(heap_.allocate(990, 16), block);
        EXPECT_TRUE(heap_.tryDeallocate(block));

        void* large = heap_.allocate(5000, 16);
        EXPECT_EQ(heap_.regionCount(), 1);
        EXPECT_TRUE(heap_.tryDeallocate(large));
        EXPECT_EQ(heap_.threadCachedBlockCount(), 1);
    });
    void* mainBlock = heap_.allocate(1000, 16);
    EXPECT_EQ(heap_.threadPageRegionCount(), 1);
    EXPECT_EQ(heap_.regionCount(), 2);  // a small-request region beside the worker's large one
    EXPECT_TRUE(heap_.tryDeallocate(mainBlock));
    EXPECT_EQ(heap_.usedBytes(), 0u);
}

// Freed on another thread (worker or main), a block leaves the figures at
// once for the freeing thread, and its owner takes it back for its next
// request of the class.
TEST_F(ThreadPagesTest, ABlockFreedOnAnotherThreadGoesBackToItsOwner) {
    struct Case {
        const char* name;
        bool freeOnMain;
    };
    for (const Case& test : {Case{"another worker", false}, Case{"the main thread", true}}) {
        SCOPED_TRACE(test.name);
        StepThread owner;
        StepThread other;
        std::vector<void*> blocks;
        owner.step([&] {
            for (int i = 0; i < 3; ++i) blocks.push_back(heap_.allocate(2000, 16));
        });
        const uint32_t three = 3 * classSize(2000);
        EXPECT_EQ(heap_.usedBytes(), three);
        auto freeOne = [&](void* block) {
            EXPECT_TRUE(heap_.tryDeallocate(block));
            return heap_.usedBytes();
        };
        if (test.freeOnMain) {
            EXPECT_EQ(freeOne(blocks[0]), three - classSize(2000));
        } else {
            EXPECT_EQ(other.step([&] { return freeOne(blocks[0]); }), three - classSize(2000));
        }
        EXPECT_EQ(heap_.allocationCount(), 2);
        owner.step([&] {
            EXPECT_EQ(heap_.allocate(2000, 16), blocks[0]);
            EXPECT_EQ(heap_.allocationCount(), 3);
            for (void* block : blocks) EXPECT_TRUE(heap_.tryDeallocate(block));
        });
        EXPECT_EQ(heap_.usedBytes(), 0u);
        EXPECT_EQ(heap_.allocationCount(), 0);
        owner.step([&] { heap_.onThreadExit(); });
    }
}

// Many blocks freed on the main thread, in two rounds with a drain between
// (the second round's blocks then point past blocks the owner has already
// taken back), all go back to the owner, and its live blocks keep their bytes.
TEST_F(ThreadPagesTest, ManyBlocksFreedOnAnotherThreadAllGoBackAndLeaveTheirNeighboursAlone) {
    for (size_t size : {size_t(16), size_t(2000)}) {
        SCOPED_TRACE(size);
        constexpr int kBlocks = 96;
        StepThread owner;
        std::vector<void*> blocks;
        owner.step([&] {
            for (int i = 0; i < kBlocks; ++i) {
                blocks.push_back(heap_.allocate(size, 16));
                std::memset(blocks.back(), 0x40 + i % 64, size);
            }
        });
        std::set<void*> freed;
        auto freeRound = [&](int first) {
            for (int i = first; i < kBlocks; i += 4) {
                EXPECT_TRUE(heap_.tryDeallocate(blocks[size_t(i)]));
                freed.insert(blocks[size_t(i)]);
            }
        };
        freeRound(0);
        freeRound(2);
        owner.step([&] {
            // The first request takes back every block returned so far.
            void* again = heap_.allocate(size, 16);
            EXPECT_EQ(freed.count(again), 1u);
            EXPECT_TRUE(heap_.tryDeallocate(again));
            for (int i = 1; i < kBlocks; i += 2) {
                const auto* bytes = static_cast<const uint8_t*>(blocks[size_t(i)]);
                for (size_t at = 0; at < size; ++at) ASSERT_EQ(bytes[at], 0x40 + i % 64) << i << " at " << at;
            }
        });
        freeRound(1);
        freeRound(3);
        EXPECT_EQ(heap_.usedBytes(), 0u);
        EXPECT_EQ(heap_.allocationCount(), 0);
        owner.step([&] {
            std::set<void*> reused;
            for (int i = 0; i < kBlocks; ++i) reused.insert(heap_.allocate(size, 16));
            EXPECT_EQ(reused, freed) << "every returned block serves its owner again";
            for (void* block : reused) EXPECT_TRUE(heap_.tryDeallocate(block));
            heap_.onThreadExit();
        });
    }
}

// A thread that ends with live blocks leaves its pages to the heap: the
// blocks stay readable and freeable anywhere, and the pages go back at the
// frame maintenance after the last of them is freed.
TEST_F(ThreadPagesTest, PagesLeftByAnEndedThreadGoBackOnceTheirBlocksAreFreed) {
    std::vector<void*> blocks;
    std::thread([&] {
        for (uint32_t size = 100; size <= 4000; size += 300) {
            void* block = heap_.allocate(size, 16);
            std::memset(block, int(size & 0xFF), size);
            blocks.push_back(block);
        }
    }).join();
    const uint32_t reserved = heap_.reservedBytes();
    EXPECT_GT(reserved, 0u);
    EXPECT_EQ(heap_.allocationCount(), int32_t(blocks.size()));
    heap_.frameMaintenance(false);
    EXPECT_EQ(heap_.reservedBytes(), reserved);  // still in use

    StepThread other;
    other.step([&] {
        for (size_t i = 0; i + 1 < blocks.size(); ++i) {
            EXPECT_EQ(static_cast<unsigned char*>(blocks[i])[0], (100 + 300 * i) & 0xFF);
            EXPECT_TRUE(heap_.tryDeallocate(blocks[i]));
        }
    });
    EXPECT_EQ(heap_.allocationCount(), 1);
    heap_.frameMaintenance(false);
    EXPECT_EQ(heap_.threadPageRegionCount(), 1);
    EXPECT_TRUE(heap_.tryDeallocate(blocks.back()));
    EXPECT_EQ(heap_.usedBytes(), 0u);
    heap_.frameMaintenance(false);
    EXPECT_EQ(heap_.threadPageRegionCount(), 0);
    EXPECT_EQ(heap_.reservedBytes(), 0u);
}

// The peak with one thread counts its pages and its regions together, read
// on that thread or elsewhere.
TEST_F(ThreadPagesTest, ThePeakCountsPagesAndRegionsTogether) {
    StepThread worker;
    uint32_t peak = 0;
    worker.step([&] {
        void* large = heap_.allocate(6000, 16);
        void* a = heap_.allocate(3000, 16);
        void* b = heap_.allocate(3000, 16);
        peak = heap_.usableSize(large) + 2 * classSize(3000);
        EXPECT_EQ(heap_.peakUsedBytes(), peak);
        heap_.tryDeallocate(large);
        heap_.tryDeallocate(a);
        // Taken back from the cache and the page: one block short of the peak.
        void* large2 = heap_.allocate(6000, 16);
        EXPECT_EQ(heap_.peakUsedBytes(), peak);
        void* a2 = heap_.allocate(3000, 16);
        void* c = heap_.allocate(100, 16);
        peak += classSize(100);
        EXPECT_EQ(heap_.peakUsedBytes(), peak);
        for (void* block : {large2, a2, b, c}) heap_.tryDeallocate(block);
    });
    EXPECT_EQ(heap_.peakUsedBytes(), peak);
    EXPECT_EQ(heap_.usedBytes(), 0u);
}

// Resized within its class a block stays; to another class, or past the
// pages' sizes, it moves with its bytes.
TEST_F(ThreadPagesTest, AResizedBlockStaysInItsClassAndMovesOtherwise) {
    StepThread worker;
    worker.step([&] {
        char* block = static_cast<char*>(heap_.allocate(1000, 16));
        std::memset(block, 0x5A, 1000);
        EXPECT_EQ(heap_.reallocate(block, classSize(1000), 16), block);
        for (size_t size : {size_t(3000), size_t(20000)}) {
            SCOPED_TRACE(size);
            char* moved = static_cast<char*>(heap_.reallocate(block, size, 16));
            ASSERT_NE(moved, nullptr);
            EXPECT_NE(moved, block);
            EXPECT_EQ(moved[0], 0x5A);
            EXPECT_EQ(moved[39], 0x5A);
            EXPECT_EQ(heap_.allocationCount(), 1);
            block = moved;
        }
        EXPECT_TRUE(heap_.tryDeallocate(block));
        EXPECT_EQ(heap_.usedBytes(), 0u);
    });
}

// Waves of short-lived threads take blocks, free their own and each other's,
// and end with blocks still out, while the main thread runs the frame
// maintenance over and over: every block comes back, the figures reach zero
// and every page region goes back.
TEST_F(ThreadPagesTest, ThreadsEndingWithBlocksOutUnderMaintenanceLeaveTheHeapEmpty) {
    std::mutex handOffLock;
    std::vector<void*> handOff;
    std::atomic<int> running{0};
    auto work = [&](uint32_t seed) {
        std::mt19937 random(seed);
        std::vector<void*> live;
        for (int i = 0; i < 3000; ++i) {
            const uint32_t choice = random() % 8;
            if (choice < 4 || live.empty()) {
                const size_t size = 16 + random() % 4081;
                void* block = heap_.allocate(size, 16);
                ASSERT_NE(block, nullptr);
                static_cast<unsigned char*>(block)[size - 1] = uint8_t(seed);
                live.push_back(block);
            } else if (choice < 6) {
                const size_t index = random() % live.size();
                EXPECT_TRUE(heap_.tryDeallocate(live[index]));
                live[index] = live.back();
                live.pop_back();
            } else {
                std::lock_guard<std::mutex> lock(handOffLock);
                handOff.push_back(live.back());
                live.pop_back();
                if (handOff.size() > 64) {
                    EXPECT_TRUE(heap_.tryDeallocate(handOff.front()));
                    handOff.erase(handOff.begin());
                }
            }
        }
        // Half of what is left stays out past the thread's end.
        std::lock_guard<std::mutex> lock(handOffLock);
        for (size_t i = 0; i < live.size(); ++i) {
            if (i % 2 == 0) handOff.push_back(live[i]);
            else EXPECT_TRUE(heap_.tryDeallocate(live[i]));
        }
    };
    std::vector<std::thread> threads;
    for (int wave = 0; wave < 3; ++wave) {
        for (int t = 0; t < 4; ++t) {
            running.fetch_add(1);
            threads.emplace_back([&, seed = uint32_t(wave * 4 + t + 1)] {
                // The count drops however the work ends, so that the loop below ends too.
                work(seed);
                running.fetch_sub(1);
            });
        }
        while (running.load() > 0) heap_.frameMaintenance(false);
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_GT(heap_.allocationCount(), 0);
    for (void* block : handOff) EXPECT_TRUE(heap_.tryDeallocate(block));
    EXPECT_EQ(heap_.usedBytes(), 0u);
    EXPECT_EQ(heap_.allocationCount(), 0);
    heap_.frameMaintenance(false);
    EXPECT_EQ(heap_.threadPageRegionCount(), 0);
    EXPECT_EQ(heap_.reservedBytes(), 0u);
    EXPECT_TRUE(heap_.validate());
}

}  // namespace
}  // namespace engine
