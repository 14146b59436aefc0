// The inline main-heap entry points against the process's manager: on the
// main thread, blocks above the size classes of the labels that use them are
// freed into the main heap's pages and handed out from them with one call;
// frees queued by other threads are still drained before the main thread's
// next heap block, and other threads keep their own heap, with a cache of
// their own in front of it.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "core/memory/GlobalAllocator.h"
#include "core/memory/Memory.h"
#include "core/memory/PoolHeapAllocator.h"
#include "core/memory/ThreadSplitAllocator.h"

namespace engine {
namespace {

// The set kMemDefault routes to.
constexpr int32_t kGeneralSet = 0;

class InlineMainHeap : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!GlobalAllocator::instance().isReady()) initMainThreadMemory();
    }
    static bool forwarded() { return GlobalAllocator::instance().forwardsToSystem(); }
    static PoolHeapAllocator* mainHeap() { return GlobalAllocator::instance().mainThreadHeap(kGeneralSet); }
    static PoolHeapAllocator* workerHeap() { return GlobalAllocator::instance().workerHeap(kGeneralSet); }
};

TEST_F(InlineMainHeap, FrontsAreSetForTheLabelsThatUseTheSizeClassesOnly) {
    if (forwarded()) {
        EXPECT_EQ(ThreadSplitAllocator::processFront(kMemDefault), nullptr);
        return;
    }
    EXPECT_EQ(ThreadSplitAllocator::processFront(kMemDefault),
              GlobalAllocator::instance().allocatorForLabel(kMemDefault));
    for (MemoryLabel label : {kMemScratch, kMemFrame, kMemJobs, MemoryLabel(200), MemoryLabel(-1)}) {
        EXPECT_EQ(ThreadSplitAllocator::processFront(label), nullptr) << label;
    }
}

// Blocks above the size classes up to 4 KB come from the main heap's pages;
// a freed one is the next handed out of its class, figures included.
TEST_F(InlineMainHeap, AFreedBlockGoesBackToItsPageAndComesBackWithItsFigures) {
    if (forwarded()) GTEST_SKIP() << "the process's heap is forwarded to the system";
    PoolHeapAllocator* heap = mainHeap();
    ASSERT_NE(heap->pages(), nullptr);
    for (size_t size : {129, 1000, 4096}) {
        void* block = memAllocate(size, 16, kMemDefault, 0, ENGINE_MEM_SITE);
        ASSERT_NE(block, nullptr) << size;
        EXPECT_TRUE(heap->owns(block)) << size;
        EXPECT_TRUE(heap->pages()->contains(block)) << size;
        EXPECT_GE(heap->usableSize(block), size);
        std::memset(block, 0x3C, size);
        const uint32_t used = heap->usedBytes();
        const uint32_t blockSize = heap->usableSize(block);
        memFree(block, kMemDefault);
        EXPECT_EQ(heap->usedBytes(), used - blockSize) << size;
        EXPECT_EQ(memAllocate(size, 16, kMemDefault, 0, ENGINE_MEM_SITE), block) << size;  // last in, first out
        EXPECT_EQ(heap->usedBytes(), used) << size;
        memFree(block, kMemDefault);
    }
}

// Past the pages: a larger block and a wider alignment still come from TLSF.
TEST_F(InlineMainHeap, LargerBlocksAndWiderAlignmentsBypassThePages) {
    if (forwarded()) GTEST_SKIP() << "the process's heap is forwarded to the system";
    PoolHeapAllocator* heap = mainHeap();
    struct Case {
        size_t size;
        size_t alignment;
    };
    for (Case c : {Case{4097, 16}, Case{20000, 16}, Case{1000, 64}, Case{200, 256}}) {
        void* block = memAllocate(c.size, c.alignment, kMemDefault, 0, ENGINE_MEM_SITE);
        ASSERT_NE(block, nullptr) << c.size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.alignment, 0u) << c.size;
        EXPECT_TRUE(heap->owns(block)) << c.size;
        EXPECT_FALSE(heap->pages()->contains(block)) << c.size;
        memFree(block, kMemDefault);
    }
}

// A block another thread freed waits in the deferred list; the main thread's
// next heap block must not come from the cache past it.
TEST_F(InlineMainHeap, FreesQueuedByOtherThreadsAreDrainedBeforeTheNextBlock) {
    if (forwarded()) GTEST_SKIP() << "the process's heap is forwarded to the system";
    auto* front = static_cast<ThreadSplitAllocator*>(GlobalAllocator::instance().allocatorForLabel(kMemDefault));
    void* cachedBlock = memAllocate(2000, 16, kMemDefault, 0, ENGINE_MEM_SITE);
    void* queued = memAllocate(2000, 16, kMemDefault, 0, ENGINE_MEM_SITE);
    memFree(cachedBlock, kMemDefault);
    std::thread([queued] { memFree(queued, kMemDefault); }).join();
    EXPECT_EQ(front->deferredCount(), 1);
    void* next = memAllocate(2000, 16, kMemDefault, 0, ENGINE_MEM_SITE);
    EXPECT_EQ(front->deferredCount(), 0);
    EXPECT_TRUE(mainHeap()->owns(next));
    memFree(next, kMemDefault);
}

TEST_F(InlineMainHeap, OtherThreadsAllocateAndFreeInTheWorkerHeap) {
    if (forwarded()) GTEST_SKIP() << "the process's heap is forwarded to the system";
    const int32_t cached = mainHeap()->cachedBlockCount();
    std::vector<bool> inWorkerHeap;
    std::thread([&] {
        for (size_t size : {200, 3000}) {
            void* block = memAllocate(size, 16, kMemDefault, 0, ENGINE_MEM_SITE);
            inWorkerHeap.push_back(workerHeap()->owns(block));
            memFree(block, kMemDefault);
        }
    }).join();
    EXPECT_EQ(inWorkerHeap, std::vector<bool>({true, true}));
    EXPECT_EQ(mainHeap()->cachedBlockCount(), cached);
}

// Another thread's frees of those labels wait in its own pages (mid-sized
// blocks) or its cache of the worker heap (larger ones), and the inline and
// the routed paths both take them again.
TEST_F(InlineMainHeap, OtherThreadsTakeTheirFreedBlocksBackFromTheirCache) {
    if (forwarded()) GTEST_SKIP() << "the process's heap is forwarded to the system";
    struct Case {
        size_t size;
        int32_t cachedAfterFree;
    };
    for (const Case& test : {Case{1000, 0}, Case{5000, 1}}) {
        SCOPED_TRACE(test.size);
        const uint32_t usedBefore = workerHeap()->usedBytes();
        std::thread([&] {
            void* block = memAllocate(test.size, 16, kMemDefault, 0, ENGINE_MEM_SITE);
            memFree(block, kMemDefault);
            EXPECT_EQ(workerHeap()->threadCachedBlockCount(), test.cachedAfterFree);
            EXPECT_EQ(memAllocate(test.size, 16, kMemDefault, 0, ENGINE_MEM_SITE), block);
            memFreeRouted(block, kMemDefault);
            EXPECT_EQ(workerHeap()->threadCachedBlockCount(), test.cachedAfterFree);
            EXPECT_EQ(memAllocateRouted(test.size, 16, kMemDefault, 0, ENGINE_MEM_SITE), block);
            EXPECT_EQ(workerHeap()->usedBytes(), usedBefore + workerHeap()->usableSize(block));
            memFree(block, kMemDefault);
        }).join();
        // The thread's end gave its cache and its pages back.
        EXPECT_EQ(workerHeap()->usedBytes(), usedBefore);
    }
}

}  // namespace
}  // namespace engine
