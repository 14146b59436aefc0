#include "core/memory/SizeClassAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "core/memory/MemoryLabel.h"

namespace engine {
namespace {

constexpr uint32_t kRegion = 4 * 1024 * 1024;

// Makes `allocator` the process's size classes for kMemDefault alone, and
// puts back what was there before.
class ProcessSizeClasses {
public:
    explicit ProcessSizeClasses(SizeClassAllocator* allocator) : previous_(SizeClassAllocator::processAllocator()) {
        for (int32_t label = 0; label < 128; ++label) {
            previousLabels_[label] = SizeClassAllocator::processServesLabel(label);
        }
        publish(allocator);
    }
    ~ProcessSizeClasses() { SizeClassAllocator::setProcessAllocator(previous_, previousLabels_); }
    static void publish(SizeClassAllocator* allocator) {
        bool labels[128] = {};
        labels[kMemDefault] = true;
        SizeClassAllocator::setProcessAllocator(allocator, labels);
    }

private:
    SizeClassAllocator* previous_;
    bool previousLabels_[128];
};

// Runs `body` on a thread of its own, whose cache is bound to nothing yet.
template <typename Body>
void onFreshThread(Body body) {
    std::thread thread(body);
    thread.join();
}

TEST(SizeClassAllocator, BlocksComeFromTheirClassAndCarryNoHeader) {
    SizeClassAllocator sizeClasses("test", 16, 8, kRegion, 1);
    std::vector<void*> blocks;
    for (size_t size : {1, 16, 17, 128}) {
        void* block = sizeClasses.allocate(size, 16);
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        EXPECT_EQ(sizeClasses.usableSize(block), (sizeClasses.classIndexForSize(size) + 1) * 16) << size;
        EXPECT_TRUE(sizeClasses.owns(block));
        blocks.push_back(block);
    }
    // Used bytes count whole blocks, not the requested sizes.
    EXPECT_EQ(sizeClasses.usedBytes(), 16u + 16u + 32u + 128u);
    EXPECT_EQ(sizeClasses.reservedBytes(), kRegion);
    for (void* block : blocks) EXPECT_TRUE(sizeClasses.tryDeallocate(block));
    EXPECT_EQ(sizeClasses.usedBytes(), 0u);
    EXPECT_EQ(sizeClasses.peakUsedBytes(), 16u + 16u + 32u + 128u);

    alignas(16) unsigned char foreign[64] = {};
    EXPECT_FALSE(sizeClasses.owns(foreign));
    EXPECT_FALSE(sizeClasses.tryDeallocate(foreign));
    EXPECT_EQ(sizeClasses.usableSize(foreign), 0u);
}

TEST(SizeClassAllocator, FreedBlocksAreReusedAndPagesAreCutOnce) {
    SizeClassAllocator sizeClasses("test", 16, 8, kRegion, 1);
    // A page holds (16384 - 16) / 48 blocks of class 2 (stride 48).
    const int perPage = (16384 - 16) / 48;
    std::set<void*> seen;
    std::vector<void*> blocks;
    for (int i = 0; i < perPage; ++i) {
        void* block = sizeClasses.allocate(48, 16);
        ASSERT_TRUE(seen.insert(block).second);
        blocks.push_back(block);
    }
    EXPECT_EQ(sizeClasses.pageCount(2), 1);
    void* another = sizeClasses.allocate(48, 16);
    EXPECT_EQ(sizeClasses.pageCount(2), 2);
    sizeClasses.deallocate(blocks.back());
    EXPECT_EQ(sizeClasses.allocate(40, 16), blocks.back());  // last in, first out
    sizeClasses.deallocate(another);
    for (void* block : blocks) sizeClasses.deallocate(block);
    EXPECT_EQ(sizeClasses.usedBytes(), 0u);
}

// Every free of a page reads its header word; blocks on that cache line come
// last, so that a block in use there is rare.
TEST(SizeClassAllocator, AFreshPageHandsOutTheBlocksOnItsHeaderLineLast) {
    struct Case {
        size_t size;
        size_t onHeaderLine;  // blocks starting below byte 64 of the page
    };
    for (Case c : {Case{16, 3}, Case{32, 2}, Case{48, 1}, Case{128, 1}}) {
        SizeClassAllocator sizeClasses("test", 16, 8, kRegion, 1);
        const size_t perPage = (16384 - 16) / c.size;
        std::vector<uintptr_t> offsets;
        for (size_t i = 0; i < perPage; ++i) {
            void* block = sizeClasses.allocate(c.size, 16);
            ASSERT_NE(block, nullptr);
            offsets.push_back(reinterpret_cast<uintptr_t>(block) & (SizeClassAllocator::kPageSize - 1));
        }
        EXPECT_EQ(sizeClasses.pageCount(uint32_t(c.size / 16 - 1)), 1) << c.size;
        std::set<uintptr_t> distinct(offsets.begin(), offsets.end());
        EXPECT_EQ(distinct.size(), perPage) << c.size;
        for (size_t i = 0; i < perPage; ++i) {
            EXPECT_EQ((offsets[i] - 16) % c.size, 0u) << c.size;
            EXPECT_EQ(offsets[i] < 64, i >= perPage - c.onHeaderLine) << c.size << " block " << i;
        }
        sizeClasses.onThreadExit();
    }
}

TEST(SizeClassAllocator, ReallocationStaysInItsClassOrMovesWithItsBytes) {
    SizeClassAllocator sizeClasses("test", 16, 8, kRegion, 1);
    char* block = static_cast<char*>(sizeClasses.allocate(24, 16));
    std::memset(block, 0x3C, 32);
    EXPECT_EQ(sizeClasses.reallocate(block, 30, 16), block);
    char* moved = static_cast<char*>(sizeClasses.reallocate(block, 40, 16));
    ASSERT_NE(moved, block);
    EXPECT_EQ(sizeClasses.usableSize(moved), 48u);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(moved[i], 0x3C) << i;
    EXPECT_EQ(sizeClasses.usedBytes(), 48u);
    EXPECT_EQ(sizeClasses.reallocate(moved, 200, 16), nullptr);  // beyond the classes: the old block stays
    EXPECT_EQ(moved[0], 0x3C);
    EXPECT_EQ(sizeClasses.reallocate(moved, 0, 16), nullptr);
    EXPECT_EQ(sizeClasses.usedBytes(), 0u);
}

TEST(SizeClassAllocator, ExhaustedRegionsStopGrowthAndKeepReservedBytes) {
    // A 64 KB region gives 2 pages (the first aligned page is never handed out).
    const uint32_t region = 64 * 1024;
    SizeClassAllocator sizeClasses("test", 16, 8, region, 1);
    std::vector<void*> blocks;
    while (void* block = sizeClasses.allocate(128, 16)) blocks.push_back(block);
    EXPECT_GE(sizeClasses.pageCount(7), 1);
    EXPECT_LE(sizeClasses.pageCount(7), 2);
    EXPECT_EQ(sizeClasses.reservedBytes(), region);
    EXPECT_EQ(sizeClasses.regionCount(), 1);
    // Other classes still use pages that exist, then stop too.
    EXPECT_EQ(sizeClasses.allocate(128, 16), nullptr);
    for (void* block : blocks) sizeClasses.deallocate(block);
    // A freed block is served again even after growth stopped.
    EXPECT_NE(sizeClasses.allocate(128, 16), nullptr);
}

// The calling thread's cache takes frees up to its capacity; the next free
// moves half of it to the shared list in one push, and an empty cache takes
// half a cache back in one pop. The statistics see through the cache.
TEST(SizeClassAllocator, TheThreadsCacheFillsAndEmptiesHalfAtATime) {
    SizeClassAllocator sizeClasses("test", 16, 8, kRegion, 1);
    constexpr int32_t kCapacity = SizeClassAllocator::kCacheCapacity;
    constexpr int32_t kBatch = SizeClassAllocator::kCacheBatch;
    std::vector<void*> blocks;
    for (int i = 0; i < kCapacity + 1; ++i) blocks.push_back(sizeClasses.allocate(64, 16));
    // Three refills of half a cache each, all but what is left handed out.
    EXPECT_EQ(sizeClasses.cachedBlocks(3), 3 * kBatch - (kCapacity + 1));
    EXPECT_EQ(sizeClasses.usedBytes(), uint32_t(kCapacity + 1) * 64);
    for (int i = 0; i < kCapacity + 1; ++i) {
        sizeClasses.deallocate(blocks[size_t(i)]);
        int32_t cached = sizeClasses.cachedBlocks(3);
        EXPECT_GE(cached, 1) << i;
        EXPECT_LE(cached, kCapacity) << i;
    }
    EXPECT_EQ(sizeClasses.usedBytes(), 0u);
    // The cache filled, moved half out and filled again.
    EXPECT_EQ(sizeClasses.cachedBlocks(3), kCapacity);
    // Blocks come back last in, first out: the cache before the shared list.
    void* last = blocks.back();
    EXPECT_EQ(sizeClasses.allocate(64, 16), last);
    EXPECT_EQ(sizeClasses.peakUsedBytes(), uint32_t(kCapacity + 1) * 64);
    sizeClasses.deallocate(last);
    // Draining gives every cached block back to the shared list.
    sizeClasses.onThreadExit();
    EXPECT_EQ(sizeClasses.cachedBlocks(3), 0);
    EXPECT_EQ(sizeClasses.usedBytes(), 0u);
    std::set<void*> again;
    for (int i = 0; i < kCapacity + 1; ++i) EXPECT_TRUE(again.insert(sizeClasses.allocate(64, 16)).second);
    for (void* block : again) sizeClasses.deallocate(block);
    EXPECT_EQ(sizeClasses.pageCount(3), 1);
}

// Blocks freed on one thread and taken by another go through the shared lists
// in chains: whatever the smallest class, the blocks still out keep every byte,
// and each freed block is handed out again once.
TEST(SizeClassAllocator, ChainsPassedBetweenThreadsLeaveTheBlocksStillOutAlone) {
    for (uint32_t granularity : {8u, 16u}) {
        SCOPED_TRACE(granularity);
        SizeClassAllocator sizeClasses("test", granularity, 8, kRegion, 1);
        constexpr int kBlocks = 8 * SizeClassAllocator::kCacheCapacity;
        std::vector<void*> blocks;
        for (int i = 0; i < kBlocks; ++i) {
            blocks.push_back(sizeClasses.allocate(granularity, 8));
            std::memset(blocks.back(), 0x40 + i % 64, granularity);
        }
        std::set<void*> freed;
        onFreshThread([&] {
            for (int i = 0; i < kBlocks; i += 2) {
                sizeClasses.deallocate(blocks[size_t(i)]);
                freed.insert(blocks[size_t(i)]);
            }
            sizeClasses.onThreadExit();
        });
        std::set<void*> again;
        onFreshThread([&] {
            for (size_t i = 0; i < freed.size(); ++i) again.insert(sizeClasses.allocate(granularity, 8));
            for (int i = 1; i < kBlocks; i += 2) {
                const auto* bytes = static_cast<const uint8_t*>(blocks[size_t(i)]);
                for (uint32_t at = 0; at < granularity; ++at) ASSERT_EQ(bytes[at], 0x40 + i % 64) << i << " at " << at;
            }
            for (void* block : again) sizeClasses.deallocate(block);
            sizeClasses.onThreadExit();
        });
        EXPECT_EQ(again, freed);
        for (int i = 1; i < kBlocks; i += 2) sizeClasses.deallocate(blocks[size_t(i)]);
        sizeClasses.onThreadExit();
        EXPECT_EQ(sizeClasses.usedBytes(), 0u);
    }
}

// With one thread the peak is exact even when it never reached a refill or
// flush: the cache keeps its low mark until the next read.
TEST(SizeClassAllocator, PeakIsExactOnOneThread) {
    SizeClassAllocator sizeClasses("test", 16, 8, kRegion, 1);
    void* warm = sizeClasses.allocate(16, 16);
    sizeClasses.deallocate(warm);
    EXPECT_EQ(sizeClasses.peakUsedBytes(), 16u);
    void* held[5];
    for (void*& block : held) block = sizeClasses.allocate(16, 16);
    for (void* block : held) sizeClasses.deallocate(block);
    void* one = sizeClasses.allocate(32, 16);
    sizeClasses.deallocate(one);
    EXPECT_EQ(sizeClasses.usedBytes(), 0u);
    EXPECT_EQ(sizeClasses.peakUsedBytes(), 5u * 16 + 32);
}

// A second allocator on the same thread takes the shared lists (the cache
// stays with the first); once the first is gone, the cache binds anew.
TEST(SizeClassAllocator, TheCacheServesOneAllocatorAtATime) {
    auto first = std::make_unique<SizeClassAllocator>("first", 16, 8, kRegion, 1);
    SizeClassAllocator second("second", 16, 8, kRegion, 1);
    void* a = first->allocate(16, 16);
    first->deallocate(a);
    EXPECT_EQ(first->cachedBlocks(0), SizeClassAllocator::kCacheBatch);
    void* b = second.allocate(16, 16);
    second.deallocate(b);
    EXPECT_EQ(second.cachedBlocks(0), 0);
    EXPECT_EQ(second.usedBytes(), 0u);
    EXPECT_EQ(second.allocate(16, 16), b);  // the shared list, last in first out
    first.reset();
    void* c = second.allocate(16, 16);
    second.deallocate(c);
    EXPECT_GT(second.cachedBlocks(0), 0);
    second.deallocate(b);
    EXPECT_EQ(second.usedBytes(), 0u);
    second.onThreadExit();
}

TEST(SizeClassAllocator, FourMegabyteRegionYields254Pages) {
    SizeClassAllocator sizeClasses("test", 128, 1, kRegion, 1);
    int blocks = 0;
    while (sizeClasses.allocate(128, 16)) ++blocks;
    EXPECT_EQ(sizeClasses.pageCount(0), 254);
    EXPECT_EQ(blocks, 254 * ((16384 - 16) / 128));
}

// The inline entry points take the calling thread's cache only while it is
// bound to the process's size classes, whether it was bound before or after
// they were published, and only for the labels they serve.
TEST(SizeClassAllocator, TheInlinePathsServeABoundCacheOfTheProcessAllocator) {
    onFreshThread([] {
        SizeClassAllocator sizeClasses("test", 16, 8, kRegion, 1);
        void* warm = sizeClasses.allocate(16, 16);  // binds the thread's cache before the publish
        sizeClasses.deallocate(warm);
        EXPECT_EQ(SizeClassAllocator::allocateProcessCached(16, kMemDefault), nullptr);
        {
            ProcessSizeClasses published(&sizeClasses);
            const int32_t cached = sizeClasses.cachedBlocks(0);
            void* block = SizeClassAllocator::allocateProcessCached(16, kMemDefault);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(block, warm);  // last in, first out
            EXPECT_EQ(sizeClasses.cachedBlocks(0), cached - 1);
            EXPECT_EQ(sizeClasses.usedBytes(), 16u);
            EXPECT_EQ(SizeClassAllocator::allocateProcessCached(16, kMemString), nullptr);
            EXPECT_FALSE(SizeClassAllocator::deallocateProcessCached(block, kMemString));
            alignas(16) unsigned char foreign[32] = {};
            EXPECT_FALSE(SizeClassAllocator::deallocateProcessCached(foreign, kMemDefault));
            EXPECT_FALSE(SizeClassAllocator::deallocateProcessCached(nullptr, kMemDefault));
            EXPECT_TRUE(SizeClassAllocator::deallocateProcessCached(block, kMemDefault));
            EXPECT_EQ(sizeClasses.cachedBlocks(0), cached);
            EXPECT_EQ(sizeClasses.usedBytes(), 0u);
            EXPECT_EQ(sizeClasses.peakUsedBytes(), 16u);

            // A block of another class goes back to its own class's cache.
            void* larger = sizeClasses.allocate(100, 16);
            const int32_t class6 = sizeClasses.cachedBlocks(6);
            EXPECT_TRUE(SizeClassAllocator::deallocateProcessCached(larger, kMemDefault));
            EXPECT_EQ(sizeClasses.cachedBlocks(6), class6 + 1);
            EXPECT_EQ(SizeClassAllocator::allocateProcessCached(97, kMemDefault), larger);
            sizeClasses.deallocate(larger);
        }
        // Withdrawn: the cache stays bound, the inline paths are off.
        EXPECT_EQ(SizeClassAllocator::allocateProcessCached(16, kMemDefault), nullptr);
        void* block = sizeClasses.allocate(16, 16);
        EXPECT_FALSE(SizeClassAllocator::deallocateProcessCached(block, kMemDefault));
        sizeClasses.deallocate(block);
        sizeClasses.onThreadExit();
    });
}

// A cache bound after the publish serves the inline paths too, until the
// thread's cache is drained.
TEST(SizeClassAllocator, ACacheBoundAfterThePublishServesTheInlinePathsUntilItIsDrained) {
    onFreshThread([] {
        SizeClassAllocator sizeClasses("test", 16, 8, kRegion, 1);
        ProcessSizeClasses published(&sizeClasses);
        EXPECT_EQ(SizeClassAllocator::allocateProcessCached(64, kMemDefault), nullptr);
        void* block = sizeClasses.allocate(64, 16);
        EXPECT_TRUE(SizeClassAllocator::deallocateProcessCached(block, kMemDefault));
        EXPECT_EQ(SizeClassAllocator::allocateProcessCached(64, kMemDefault), block);
        EXPECT_TRUE(SizeClassAllocator::deallocateProcessCached(block, kMemDefault));
        sizeClasses.onThreadExit();
        EXPECT_EQ(sizeClasses.cachedBlocks(3), 0);
        EXPECT_EQ(SizeClassAllocator::allocateProcessCached(64, kMemDefault), nullptr);
        EXPECT_EQ(sizeClasses.usedBytes(), 0u);
    });
}

// The inline paths find a class's cache from the block size alone, so they
// stay off for classes finer than the cache holds, and a class past the
// allocator's largest block (no cache, never filled) hands out nothing.
TEST(SizeClassAllocator, TheInlinePathsStayOffWhereTheCacheCannotHoldTheClass) {
    onFreshThread([] {
        SizeClassAllocator fine("fine", 4, 32, kRegion, 1);
        ProcessSizeClasses published(&fine);
        void* block = fine.allocate(16, 16);
        ASSERT_NE(block, nullptr);
        EXPECT_FALSE(SizeClassAllocator::deallocateProcessCached(block, kMemDefault));
        fine.deallocate(block);
        EXPECT_EQ(SizeClassAllocator::allocateProcessCached(16, kMemDefault), nullptr);
        fine.onThreadExit();
    });
    onFreshThread([] {
        SizeClassAllocator small("small", 16, 4, kRegion, 1);
        ProcessSizeClasses published(&small);
        void* block = small.allocate(64, 16);
        small.deallocate(block);
        EXPECT_EQ(SizeClassAllocator::allocateProcessCached(64, kMemDefault), block);
        EXPECT_EQ(SizeClassAllocator::allocateProcessCached(100, kMemDefault), nullptr);
        EXPECT_EQ(SizeClassAllocator::allocateProcessCached(128, kMemDefault), nullptr);
        EXPECT_TRUE(SizeClassAllocator::deallocateProcessCached(block, kMemDefault));
        small.onThreadExit();
    });
}

}  // namespace
}  // namespace engine
