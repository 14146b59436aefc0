#include "core/memory/MediumBlockPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/memory/PoolHeapAllocator.h"
#include "core/memory/SystemAllocation.h"
#include "core/sync/Mutex.h"

namespace engine {
namespace {

using Pages = MediumBlockPages;

uintptr_t pageOf(const void* block) { return reinterpret_cast<uintptr_t>(block) & ~uintptr_t(Pages::kPageSize - 1); }

class MediumBlockPagesTest : public ::testing::Test {
protected:
    ~MediumBlockPagesTest() override { lock_.destroy(); }
    // Fills exactly one page of the class of `size`, which must have no page
    // with room; every block holds its index in every byte.
    std::vector<void*> fillPage(size_t size) {
        std::vector<void*> blocks;
        void* first = pages_.allocate(size);
        if (!first) return blocks;
        const uint32_t blockSize = pages_.blockSizeOf(first);
        const size_t capacity = (Pages::kPageSize - (reinterpret_cast<uintptr_t>(first) - pageOf(first))) / blockSize;
        blocks.push_back(first);
        while (blocks.size() < capacity) blocks.push_back(pages_.allocate(size));
        for (size_t i = 0; i < blocks.size(); ++i) std::memset(blocks[i], int(i & 0xFF), size);
        return blocks;
    }
    // Answers the sizes the frees gave back.
    size_t releaseAll(const std::vector<void*>& blocks) {
        size_t total = 0;
        for (void* block : blocks) total += pages_.release(block);
        return total;
    }
    Mutex lock_;
    Pages pages_{&lock_};
};

TEST_F(MediumBlockPagesTest, BlocksOfAPageAreDistinctAlignedAndKeepTheHeaderApart) {
    for (size_t size : {16, 200, 1000, 4096}) {
        std::vector<void*> blocks = fillPage(size);
        const uint32_t blockSize = Pages::classBlockSize(Pages::classIndexForSize(size));
        ASSERT_GE(blocks.size(), 15u) << size;
        for (size_t i = 0; i < blocks.size(); ++i) {
            ASSERT_NE(blocks[i], nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[i]) % 16, 0u);
            EXPECT_EQ(pageOf(blocks[i]), pageOf(blocks[0])) << size;
            EXPECT_TRUE(pages_.contains(blocks[i]));
            EXPECT_EQ(pages_.blockSizeOf(blocks[i]), blockSize);
        }
        std::vector<void*> sorted = blocks;
        std::sort(sorted.begin(), sorted.end());
        for (size_t i = 1; i < sorted.size(); ++i) {
            EXPECT_GE(static_cast<char*>(sorted[i]) - static_cast<char*>(sorted[i - 1]), ptrdiff_t(blockSize));
        }
        // The blocks end inside the page, and every one kept its contents.
        EXPECT_LE(reinterpret_cast<uintptr_t>(sorted.back()) + blockSize, pageOf(blocks[0]) + Pages::kPageSize);
        for (size_t i = 0; i < blocks.size(); ++i) {
            const unsigned char* bytes = static_cast<unsigned char*>(blocks[i]);
            EXPECT_TRUE(std::all_of(bytes, bytes + size, [&](unsigned char b) { return b == (i & 0xFF); })) << size;
        }
        // The bytes in front of the first block and foreign addresses are not blocks.
        if (reinterpret_cast<uintptr_t>(sorted[0]) != pageOf(sorted[0])) {
            EXPECT_FALSE(pages_.contains(reinterpret_cast<void*>(pageOf(blocks[0]))));
            EXPECT_FALSE(pages_.contains(static_cast<char*>(sorted[0]) - 16));
            EXPECT_EQ(pages_.blockSizeOf(static_cast<char*>(sorted[0]) - 16), 0u);
        }
        EXPECT_FALSE(pages_.contains(&blocks));
        EXPECT_FALSE(pages_.contains(nullptr));
        EXPECT_EQ(pages_.blockSizeOf(&blocks), 0u);
        for (void* block : blocks) EXPECT_EQ(pages_.release(block), blockSize);
    }
}

// The class table against the classes' sizes: every request takes the
// smallest class that holds it.
TEST(MediumBlockPagesClasses, EveryRequestTakesTheSmallestClassThatHoldsIt) {
    for (size_t size = 1; size <= Pages::kLargestBlock; ++size) {
        const uint32_t index = Pages::classIndexForSize(size);
        ASSERT_LT(index, Pages::kClassCount) << size;
        EXPECT_GE(Pages::classBlockSize(index), size) << size;
        if (index > 0) {
            EXPECT_LT(Pages::classBlockSize(index - 1), size) << size;
        }
    }
    EXPECT_EQ(Pages::classIndexForSize(0), 0u);
    EXPECT_EQ(Pages::classBlockSize(Pages::kClassCount - 1), Pages::kLargestBlock);
}

// Headers at one offset would share cache sets: neighbouring pages put them apart.
TEST_F(MediumBlockPagesTest, NeighbouringPagesStartTheirBlocksAtDifferentOffsets) {
    std::vector<uintptr_t> offsets;
    std::vector<std::vector<void*>> pages;
    for (int i = 0; i < 8; ++i) {
        pages.push_back(fillPage(4096));
        offsets.push_back(reinterpret_cast<uintptr_t>(pages.back()[0]) - pageOf(pages.back()[0]));
    }
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(std::unique(offsets.begin(), offsets.end()) - offsets.begin(), 8);
    for (const std::vector<void*>& blocks : pages) releaseAll(blocks);
}

TEST_F(MediumBlockPagesTest, AFreedBlockIsTheNextOfItsPageAndAFilledPageServesAgainAfterTheOthers) {
    std::vector<void*> full = fillPage(1000);
    ASSERT_EQ(pages_.pagesInUse(), 1);
    pages_.release(full[3]);
    EXPECT_EQ(pages_.allocate(1000), full[3]);
    void* fresh = pages_.allocate(1000);  // the first page is full again
    EXPECT_NE(pageOf(fresh), pageOf(full[0]));
    EXPECT_EQ(pages_.pagesInUse(), 2);
    // The page that filled waits at the end of the list and gathers frees
    // there, while the fresh page serves until it is used up.
    pages_.release(full[5]);
    pages_.release(full[7]);
    std::vector<void*> rest{fresh};
    while (pageOf(rest.back()) == pageOf(fresh)) rest.push_back(pages_.allocate(1000));
    EXPECT_GT(rest.size(), 50u);
    EXPECT_EQ(rest.back(), full[7]);
    EXPECT_EQ(pages_.allocate(1000), full[5]);
    EXPECT_EQ(pages_.pagesInUse(), 2);
    rest.pop_back();
    releaseAll(rest);
    releaseAll(full);
}

TEST_F(MediumBlockPagesTest, AnEmptiedPageIsGivenBackAndServesAnotherClass) {
    std::vector<void*> first = fillPage(2000);
    std::vector<void*> second = fillPage(2000);
    ASSERT_EQ(pages_.pagesInUse(), 2);
    ASSERT_NE(pageOf(first[0]), pageOf(second[0]));
    const uint32_t reserved = pages_.reservedBytes();
    pages_.release(second.back());
    second.pop_back();
    EXPECT_EQ(releaseAll(first), first.size() * 2048);  // the last one as well, which empties the page
    EXPECT_EQ(pages_.pagesInUse(), 1);
    EXPECT_FALSE(pages_.contains(first[0]));
    // The spare page is the next one cut, for any class.
    void* other = pages_.allocate(300);
    EXPECT_EQ(pageOf(other), pageOf(first[0]));
    EXPECT_EQ(pages_.blockSizeOf(other), 320u);
    EXPECT_EQ(pages_.reservedBytes(), reserved);
    // A class's only page with room stays with it when emptied, until releaseSpare.
    pages_.release(other);
    releaseAll(second);
    EXPECT_EQ(pages_.pagesInUse(), 2);
    EXPECT_EQ(pages_.regionCount(), 1);
    pages_.releaseSpare();
    EXPECT_EQ(pages_.pagesInUse(), 0);
    EXPECT_EQ(pages_.regionCount(), 0);
    EXPECT_EQ(pages_.reservedBytes(), 0u);
}

// After a load the spare pages give their memory back: a page in use keeps
// its blocks' bytes, and a spare page serves again, its memory fresh.
TEST_F(MediumBlockPagesTest, DiscardingSparePagesLeavesPagesInUseAlone) {
    std::vector<void*> first = fillPage(2000);
    std::vector<void*> second = fillPage(2000);
    ASSERT_EQ(pages_.pagesInUse(), 2);
    for (void* block : first) std::memset(block, 0xA5, 2000);
    pages_.release(second.back());
    second.pop_back();
    releaseAll(first);  // the first page becomes spare; the second keeps room
    ASSERT_EQ(pages_.pagesInUse(), 1);
    EXPECT_EQ(pages_.discardSparePages(), size_t(Pages::kPageSize));
    for (size_t i = 0; i < second.size(); ++i) {
        const auto* bytes = static_cast<const unsigned char*>(second[i]);
        ASSERT_EQ(std::count(bytes, bytes + 2000, static_cast<unsigned char>(i & 0xFF)), 2000) << i;
    }
    auto* again = static_cast<unsigned char*>(pages_.allocate(300));
    ASSERT_EQ(pageOf(again), pageOf(first[0]));
    EXPECT_EQ(std::count(again, again + 300, 0), 300);  // not the 0xA5 written before
    std::memset(again, 1, 300);
    pages_.release(again);
    releaseAll(second);
    pages_.releaseSpare();
    EXPECT_EQ(pages_.discardSparePages(), 0u);  // no region left, no spare page
    EXPECT_EQ(pages_.regionCount(), 0);
}

TEST_F(MediumBlockPagesTest, RegionsGrowByDoublingAndARefusedRegionAnswersNull) {
    const size_t held = systemBytesHeld();
    std::vector<std::vector<void*>> pages;
    for (int i = 0; i < 64; ++i) pages.push_back(fillPage(4096));  // the first region's pages
    EXPECT_EQ(pages_.regionCount(), 1);
    EXPECT_EQ(pages_.reservedBytes(), Pages::kFirstRegionSize);
    for (int i = 0; i < 128; ++i) pages.push_back(fillPage(4096));  // the second's, twice as many
    EXPECT_EQ(pages_.regionCount(), 2);
    EXPECT_EQ(pages_.reservedBytes(), 3 * Pages::kFirstRegionSize);
    setSystemAllocationFilter([](size_t size) { return size < Pages::kFirstRegionSize; });
    EXPECT_EQ(pages_.allocate(4096), nullptr);
    setSystemAllocationFilter(nullptr);
    EXPECT_EQ(pages_.regionCount(), 2);
    for (const std::vector<void*>& blocks : pages) releaseAll(blocks);
    pages_.releaseSpare();
    EXPECT_EQ(pages_.regionCount(), 0);
    EXPECT_EQ(systemBytesHeld(), held);
}

// Every page's header is found from its blocks through its region's header
// array: across regions, for the first and the last block of a page, and a
// page's region starts on the large-page boundary.
TEST_F(MediumBlockPagesTest, EveryPageOfEveryRegionFindsItsOwnHeader) {
    std::vector<std::vector<void*>> pages;
    const uint32_t firstRegionPages = Pages::kFirstRegionSize / Pages::kPageSize;
    for (uint32_t i = 0; i < firstRegionPages + 3; ++i) pages.push_back(fillPage(i % 2 ? 1000 : 3072));
    ASSERT_EQ(pages_.regionCount(), 2);
    // The first page cut from each region is the region's start.
    EXPECT_EQ(pageOf(pages[0][0]) % Pages::kRegionAlignment, 0u);
    EXPECT_EQ(pageOf(pages[firstRegionPages][0]) % Pages::kRegionAlignment, 0u);
    for (size_t i = 0; i < pages.size(); ++i) {
        const uint32_t blockSize = i % 2 ? 1024 : 3072;
        for (void* block : {pages[i].front(), pages[i].back()}) {
            ASSERT_TRUE(pages_.contains(block)) << i;
            EXPECT_EQ(pages_.blockSizeOf(block), blockSize) << i;
            // An address inside the block finds the same page.
            EXPECT_EQ(pages_.blockSizeOf(static_cast<char*>(block) + blockSize - 1), blockSize) << i;
        }
    }
    // Freeing one block of every page puts each page back in its class's list,
    // and the block is the next one handed out there.
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages_.release(pages[i][1]), i % 2 ? 1024u : 3072u);
        EXPECT_EQ(pages_.allocate(i % 2 ? 1000 : 3000), pages[i][1]) << i;
    }
    for (const std::vector<void*>& blocks : pages) releaseAll(blocks);
    // A freed page's blocks, and addresses that were never blocks, free nothing.
    // Big enough for a free-list link: the compiler sees the store of the
    // path that is not taken and warns about a smaller object.
    alignas(16) unsigned char probe[64] = {};
    EXPECT_EQ(pages_.release(probe), 0u);
    pages_.releaseSpare();
    EXPECT_EQ(pages_.regionCount(), 0);
}

// The heap in front of which the pages sit: what they take and what goes past them.
TEST(PoolHeapAllocatorPages, RequestsUpTo4KBAtAlignment16ComeFromThePagesTheRestFromTlsf) {
    PoolHeapAllocator heap(4 * 1024 * 1024, 1024, false, nullptr, "test");
    ASSERT_TRUE(heap.usePages());
    struct Case {
        size_t size;
        size_t alignment;
        bool paged;
    };
    for (Case c : {Case{1, 16, true}, Case{129, 16, true}, Case{4096, 16, true}, Case{4097, 16, false},
                   Case{100000, 16, false}, Case{1000, 32, false}, Case{64, 4096, false}}) {
        void* block = heap.allocate(c.size, c.alignment);
        ASSERT_NE(block, nullptr) << c.size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.alignment, 0u) << c.size;
        EXPECT_EQ(heap.pages()->contains(block), c.paged) << c.size << " " << c.alignment;
        EXPECT_TRUE(heap.owns(block));
        EXPECT_GE(heap.usableSize(block), c.size);
        EXPECT_EQ(heap.usedBytes(), heap.usableSize(block)) << c.size;
        EXPECT_EQ(heap.allocationCount(), 1);
        EXPECT_TRUE(heap.tryDeallocate(block));
        EXPECT_EQ(heap.usedBytes(), 0u) << c.size;
        EXPECT_EQ(heap.allocationCount(), 0);
    }
    // Emptied TLSF regions went back at once; the pages' region waits for maintenance.
    EXPECT_EQ(heap.reservedBytes(), heap.pages()->reservedBytes());
    EXPECT_EQ(heap.pages()->regionCount(), 1);
    heap.frameMaintenance(false);
    EXPECT_EQ(heap.pages()->regionCount(), 0);
    EXPECT_EQ(heap.reservedBytes(), 0u);
    // A heap that always locks keeps TLSF alone.
    PoolHeapAllocator locked(4 * 1024 * 1024, 1024, true, nullptr, "locked");
    EXPECT_FALSE(locked.usePages());
    EXPECT_EQ(locked.pages(), nullptr);
}

TEST(PoolHeapAllocatorPages, ReallocationStaysInItsClassAndMovesWithItsContents) {
    PoolHeapAllocator heap(4 * 1024 * 1024, 1024, false, nullptr, "test");
    ASSERT_TRUE(heap.usePages());
    char* block = static_cast<char*>(heap.allocate(1000, 16));
    for (int i = 0; i < 1000; ++i) block[i] = char(i * 7);
    EXPECT_EQ(heap.reallocate(block, 1020, 16), block);  // same 1024-byte class
    char* grown = static_cast<char*>(heap.reallocate(block, 3000, 16));
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(heap.pages()->contains(grown));
    char* shrunk = static_cast<char*>(heap.reallocate(grown, 200, 16));  // a smaller class
    ASSERT_NE(shrunk, nullptr);
    EXPECT_NE(pageOf(shrunk), pageOf(grown));
    EXPECT_EQ(heap.usedBytes(), 208u);
    char* large = static_cast<char*>(heap.reallocate(shrunk, 10000, 16));  // past the pages
    ASSERT_NE(large, nullptr);
    EXPECT_FALSE(heap.pages()->contains(large));
    for (int i = 0; i < 200; ++i) ASSERT_EQ(large[i], char(i * 7)) << i;
    EXPECT_EQ(heap.allocationCount(), 1);
    shrunk = large;
    heap.deallocate(shrunk);
    EXPECT_EQ(heap.usedBytes(), 0u);
}

}  // namespace
}  // namespace engine
