#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "StepThread.h"
#include "TestManager.h"
#include "core/memory/AtomicLinearAllocator.h"
#include "core/memory/PoolHeapAllocator.h"
#include "core/memory/SizeClassAllocator.h"
#include "core/memory/SystemAllocation.h"
#include "core/memory/ThreadScratchAllocator.h"
#include "core/memory/ThreadSplitAllocator.h"
#include "core/sync/ThreadIdentity.h"
#include "platform/SystemMemory.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

constexpr uint32_t kMegabyte = 1024 * 1024;

using ScratchTest = test::ManagerTest;

TEST_F(ScratchTest, FreesOutOfOrderAreReclaimedWithTheAllocationAbove) {
    ThreadScratchAllocator scratch(64 * 1024, kMemDefault, "test", manager_.get());
    void* a = scratch.allocate(100, 16);
    void* b = scratch.allocate(200, 16);
    void* c = scratch.allocate(300, 64);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 64, 0u);
    EXPECT_EQ(scratch.allocationCount(), 3);
    EXPECT_EQ(scratch.usedBytes(), 600u);
    EXPECT_TRUE(scratch.tryDeallocate(b));
    EXPECT_EQ(scratch.lastAllocation(), c);
    EXPECT_TRUE(scratch.tryDeallocate(c));
    EXPECT_EQ(scratch.lastAllocation(), a);  // b's space came back with c's
    void* again = scratch.allocate(200, 16);
    EXPECT_EQ(again, b);
    scratch.tryDeallocate(again);
    scratch.tryDeallocate(a);
    EXPECT_EQ(scratch.lastAllocation(), nullptr);
    EXPECT_EQ(scratch.usedBytes(), 0u);
    EXPECT_EQ(scratch.overheadBytes(), 0u);
    EXPECT_EQ(scratch.allocate(10, 16), a);  // the block is empty again
}

TEST_F(ScratchTest, RequestsThatDoNotFitGoToTheFallbackLabel) {
    ThreadScratchAllocator scratch(4096, kMemDefault, "test", manager_.get());
    AllocatorBase* general = manager_->frontAllocator(0);
    int32_t before = general->allocationCount() + manager_->mainThreadHeap(0)->allocationCount();
    void* big = scratch.allocate(8192, 16);
    ASSERT_NE(big, nullptr);
    EXPECT_FALSE(scratch.owns(big) && scratch.lastAllocation() == big);
    EXPECT_EQ(manager_->mainThreadHeap(0)->allocationCount(), before + 1);
    EXPECT_EQ(scratch.usableSize(big), manager_->mainThreadHeap(0)->usableSize(big));
    EXPECT_TRUE(scratch.tryDeallocate(big));
    EXPECT_EQ(manager_->mainThreadHeap(0)->allocationCount(), before);
}

TEST_F(ScratchTest, ReallocationGrowsTheLastAllocationInPlace) {
    ThreadScratchAllocator scratch(64 * 1024, kMemDefault, "test", manager_.get());
    char* a = static_cast<char*>(scratch.allocate(100, 16));
    std::memset(a, 7, 100);
    EXPECT_EQ(scratch.reallocate(a, 1000, 16), a);
    EXPECT_EQ(scratch.usedBytes(), 1000u);
    char* b = static_cast<char*>(scratch.allocate(10, 16));
    char* moved = static_cast<char*>(scratch.reallocate(a, 2000, 16));  // a is no longer last
    ASSERT_NE(moved, a);
    EXPECT_EQ(moved[99], 7);
    EXPECT_EQ(scratch.reallocate(moved, 50, 16), moved);  // shrinking stays
    scratch.tryDeallocate(moved);
    scratch.tryDeallocate(b);
    EXPECT_EQ(scratch.lastAllocation(), nullptr);
}

TEST_F(ScratchTest, CapacityChangesWaitUntilTheBlockIsEmpty) {
    ThreadScratchAllocator scratch(64 * 1024, kMemDefault, "test", manager_.get());
    void* a = scratch.allocate(16, 16);
    scratch.requestCapacity(128 * 1024);
    EXPECT_EQ(scratch.capacity(), 64u * 1024);
    scratch.frameMaintenance(false);
    EXPECT_EQ(scratch.capacity(), 64u * 1024);
    scratch.tryDeallocate(a);
    scratch.frameMaintenance(false);
    EXPECT_EQ(scratch.capacity(), 128u * 1024);
    EXPECT_EQ(scratch.reservedBytes(), 128u * 1024);
    scratch.requestCapacity(32 * 1024);  // nothing live: at once
    EXPECT_EQ(scratch.capacity(), 32u * 1024);
}

TEST_F(ScratchTest, ADoubleFreeIsReportedAndDoesNotCorruptTheCounters) {
    ThreadScratchAllocator scratch(64 * 1024, kMemDefault, "test", manager_.get());
    void* a = scratch.allocate(16, 16);
    void* b = scratch.allocate(16, 16);
    scratch.tryDeallocate(a);
    test::ReportCapture capture;
    scratch.tryDeallocate(a);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_EQ(scratch.allocationCount(), 1);
    scratch.tryDeallocate(b);
    EXPECT_EQ(scratch.allocationCount(), 0);
    EXPECT_EQ(scratch.usedBytes(), 0u);
}

// Pointers into the block that name no live allocation: the block's own
// start (where the bottom allocation's kept state points), the inside of a
// live allocation, and a block already popped. Each is reported once and
// leaves the stack and its figures as they were.
TEST_F(ScratchTest, FreesOfPointersThatNameNoLiveAllocationAreReportedAndLeaveTheStack) {
    const struct {
        const char* name;
        ptrdiff_t fromFirst;  // bytes from the first allocation
    } cases[] = {{"the block's start", -16}, {"inside a live block", 8}, {"a popped block", 2 * 112}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ThreadScratchAllocator scratch(64 * 1024, kMemDefault, "test", manager_.get());
        char* first = static_cast<char*>(scratch.allocate(96, 16));
        char* second = static_cast<char*>(scratch.allocate(96, 16));
        scratch.tryDeallocate(scratch.allocate(96, 16));
        scratch.tryDeallocate(scratch.allocate(96, 16));
        {
            test::ReportCapture capture;
            scratch.tryDeallocate(first + c.fromFirst);
            EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
        }
        EXPECT_EQ(scratch.allocationCount(), 2);
        EXPECT_EQ(scratch.usedBytes(), 192u);
        EXPECT_EQ(scratch.lastAllocation(), second);
        scratch.tryDeallocate(second);
        scratch.tryDeallocate(first);
        EXPECT_EQ(scratch.lastAllocation(), nullptr);
        EXPECT_EQ(scratch.usedBytes(), 0u);
        EXPECT_EQ(scratch.allocate(96, 16), first);
    }
}

// Called directly, past the manager's size check: a size near the top of a
// 64-bit size_t once wrapped the room check into a small request, and the
// block was handed out in a space far too small for it.
TEST_F(ScratchTest, RequestsNearTheTopOfSizeTDoNotFitTheBlock) {
    ThreadScratchAllocator scratch(64 * 1024, kMemDefault, "test", manager_.get());
    for (size_t size : {SIZE_MAX, SIZE_MAX - 7, SIZE_MAX - 23, SIZE_MAX - 64 * 1024}) {
        EXPECT_EQ(scratch.bump(size, 16), nullptr) << size;
        EXPECT_EQ(scratch.bump(size, 64), nullptr) << size;
    }
    EXPECT_EQ(scratch.lastAllocation(), nullptr);
    EXPECT_EQ(scratch.usedBytes(), 0u);
    // The largest request that fits still does: the header and the size fill the block.
    void* whole = scratch.bump(64 * 1024 - 16, 16);
    EXPECT_NE(whole, nullptr);
    EXPECT_EQ(scratch.bump(1, 16), nullptr);
    scratch.tryDeallocate(whole);
}

// At alignment 16 the room check is one comparison against what is left of
// the block (rounded down to 16) after the header: the largest request that
// fits does, wherever the top stands, and one byte more does not.
TEST_F(ScratchTest, TheLargestRequestThatFitsDoesAndOneByteMoreDoesNot) {
    const struct {
        uint32_t capacity;
        size_t first;
    } cases[] = {
        {4096, 1}, {4096, 16}, {4096, 100}, {4096, 4096 - 16 - 48}, {4096, 4096 - 16 - 32}, {4100, 1}, {4100, 4064},
    };
    for (const auto& c : cases) {
        ThreadScratchAllocator scratch(c.capacity, kMemDefault, "test", manager_.get());
        char* first = static_cast<char*>(scratch.bump(c.first, 16));
        ASSERT_NE(first, nullptr) << c.capacity << " " << c.first;
        const uintptr_t block = reinterpret_cast<uintptr_t>(first) - 16;
        const uintptr_t top = (reinterpret_cast<uintptr_t>(first) + c.first + 15) & ~uintptr_t(15);
        const size_t largest = size_t(block + (c.capacity & ~15u) - top - 16);
        EXPECT_EQ(scratch.bump(largest + 1, 16), nullptr) << c.capacity << " " << c.first;
        EXPECT_EQ(scratch.lastAllocation(), first);
        void* last = scratch.bump(largest, 16);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(last), top + 16) << c.capacity << " " << c.first;
        EXPECT_EQ(scratch.usedBytes(), uint32_t(c.first + largest));
        EXPECT_EQ(scratch.bump(0, 16), nullptr) << c.capacity << " " << c.first;
        scratch.tryDeallocate(last);
        scratch.tryDeallocate(first);
        EXPECT_EQ(scratch.allocationCount(), 0);
    }
}

// A capacity that is not a multiple of 16: the last allocation may grow into
// the block's last bytes, after which nothing more fits until it is popped.
TEST_F(ScratchTest, GrowingIntoTheBlocksUnalignedEndLeavesNoRoomUntilThePop) {
    ThreadScratchAllocator scratch(4100, kMemDefault, "test", manager_.get());
    char* a = static_cast<char*>(scratch.allocate(16, 16));
    EXPECT_EQ(scratch.reallocate(a, 4083, 16), a);  // ends one byte before the block's end
    EXPECT_EQ(scratch.usedBytes(), 4083u);
    EXPECT_EQ(scratch.bump(1, 16), nullptr);
    void* outside = scratch.allocate(1, 16);
    ASSERT_NE(outside, nullptr);
    EXPECT_NE(scratch.lastAllocation(), outside);
    scratch.tryDeallocate(outside);
    scratch.tryDeallocate(a);
    EXPECT_EQ(scratch.allocationCount(), 0);
    // The largest request that fits the rounded-down end starts where a did.
    EXPECT_EQ(scratch.bump(4096 - 16 + 1, 16), nullptr);
    EXPECT_EQ(scratch.bump(4096 - 16, 16), a);
    scratch.tryDeallocate(a);
}

// The pop takes the top back to the popped allocation's own header while
// nothing below it is freed and everything sits where the allocation before
// it ended; otherwise it finds the top from the headers below. Each case
// leaves the stack uneven in one way and pops; the next allocation must land
// where the headers say, and the figures must be exact.
TEST_F(ScratchTest, PopsOfAnUnevenStackFindTheTopFromTheHeadersBelow) {
    struct Blocks {
        char* a;  // 100 bytes
        char* b;  // 200 bytes
        char* c;  // 300 bytes
        char* d;  // 50 bytes, at the case's alignment
    };
    struct Case {
        const char* name;
        size_t alignmentOfD;
        // Frees and resizes; answers the allocation expected last.
        char* (*unsettle)(ThreadScratchAllocator&, const Blocks&);
        uint32_t used;
        int32_t count;
    };
    const Case cases[] = {
        {"c freed out of order", 16,
         [](ThreadScratchAllocator& s, const Blocks& x) {
             s.tryDeallocate(x.c);
             s.tryDeallocate(x.d);
             return x.b;
         },
         300, 2},
        {"b and c freed out of order", 16,
         [](ThreadScratchAllocator& s, const Blocks& x) {
             s.tryDeallocate(x.c);
             s.tryDeallocate(x.b);
             s.tryDeallocate(x.d);
             return x.a;
         },
         100, 1},
        {"b shrunk in place under c", 16,
         [](ThreadScratchAllocator& s, const Blocks& x) {
             EXPECT_EQ(s.reallocate(x.b, 40, 16), x.b);
             s.tryDeallocate(x.d);
             s.tryDeallocate(x.c);
             return x.b;
         },
         140, 2},
        {"d over-aligned", 256,
         [](ThreadScratchAllocator& s, const Blocks& x) {
             s.tryDeallocate(x.d);
             return x.c;
         },
         600, 3},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ThreadScratchAllocator scratch(64 * 1024, kMemDefault, "test", manager_.get());
        Blocks x;
        x.a = static_cast<char*>(scratch.allocate(100, 16));
        x.b = static_cast<char*>(scratch.allocate(200, 16));
        x.c = static_cast<char*>(scratch.allocate(300, 16));
        x.d = static_cast<char*>(scratch.allocate(50, test.alignmentOfD));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(x.d) % test.alignmentOfD, 0u);
        EXPECT_EQ(scratch.peakUsedBytes(), 650u);
        char* last = test.unsettle(scratch, x);
        EXPECT_EQ(scratch.lastAllocation(), last);
        EXPECT_EQ(scratch.usedBytes(), test.used);
        EXPECT_EQ(scratch.allocationCount(), test.count);
        EXPECT_EQ(scratch.overheadBytes(), uint32_t(test.count) * 16u);
        EXPECT_EQ(scratch.peakUsedBytes(), 650u);
        // Just past the last allocation's end, as in a stack that never had the others.
        const size_t lastSize = scratch.usableSize(last);
        char* next = static_cast<char*>(scratch.allocate(8, 16));
        EXPECT_EQ(next, last + ((lastSize + 15) & ~size_t(15)) + 16);
        while (scratch.lastAllocation()) scratch.tryDeallocate(const_cast<void*>(scratch.lastAllocation()));
        EXPECT_EQ(scratch.usedBytes(), 0u);
        EXPECT_EQ(scratch.allocationCount(), 0);
        EXPECT_EQ(scratch.overheadBytes(), 0u);
        // Empty, the stack is even again: the plain pops give the same places.
        EXPECT_EQ(scratch.allocate(100, 16), x.a);
        EXPECT_EQ(scratch.allocate(200, 16), x.b);
        scratch.tryDeallocate(x.b);
        EXPECT_EQ(scratch.allocate(300, 16), x.b);
        EXPECT_EQ(scratch.usedBytes(), 400u);
        EXPECT_EQ(scratch.peakUsedBytes(), 650u);
    }
}

// The live figures are the difference of what was allocated and what was
// freed; the peak is the highest live byte count, raised by growth in place too.
TEST_F(ScratchTest, TheFiguresAndThePeakAreExactOnTheOwningThread) {
    ThreadScratchAllocator scratch(64 * 1024, kMemDefault, "test", manager_.get());
    char* a = static_cast<char*>(scratch.allocate(100, 16));
    char* b = static_cast<char*>(scratch.allocate(200, 16));
    EXPECT_EQ(scratch.peakUsedBytes(), 300u);
    scratch.tryDeallocate(b);
    scratch.tryDeallocate(a);
    EXPECT_EQ(scratch.peakUsedBytes(), 300u);
    // Many rounds: the sums grow past anything live, the difference stays exact.
    for (int i = 0; i < 1000; ++i) {
        void* x = scratch.allocate(250, 16);
        void* y = scratch.allocate(20, 16);
        scratch.tryDeallocate(x);  // out of order
        EXPECT_EQ(scratch.usedBytes(), 20u);
        scratch.tryDeallocate(y);
    }
    EXPECT_EQ(scratch.usedBytes(), 0u);
    EXPECT_EQ(scratch.allocationCount(), 0);
    EXPECT_EQ(scratch.peakUsedBytes(), 300u);
    a = static_cast<char*>(scratch.allocate(100, 16));
    EXPECT_EQ(scratch.reallocate(a, 1000, 16), a);
    EXPECT_EQ(scratch.peakUsedBytes(), 1000u);
    EXPECT_EQ(scratch.reallocate(a, 10, 16), a);
    EXPECT_EQ(scratch.usedBytes(), 10u);
    EXPECT_EQ(scratch.allocationCount(), 1);
    EXPECT_EQ(scratch.peakUsedBytes(), 1000u);
    scratch.tryDeallocate(a);
    EXPECT_EQ(scratch.usedBytes(), 0u);
}

// A long, fixed sequence of allocations, frees at the top and below it,
// double frees, resizes in place and size questions, checked after every
// step against a plain list of the live blocks: the figures, the peak, the
// last allocation, each block's size and where the next allocation lands
// (just past the last live block) must all agree.
TEST_F(ScratchTest, AMixOfPopsAndFreesBelowTheTopMatchesAListOfTheLiveBlocks) {
    ThreadScratchAllocator scratch(16 * 1024, kMemDefault, "test", manager_.get());
    struct Live {
        char* block;
        size_t size;
    };
    std::vector<Live> live;  // in address order
    uint32_t peak = 0;
    uint32_t random = 12345;
    auto next = [&random](uint32_t range) {
        random = random * 1664525u + 1013904223u;
        return (random >> 8) % range;
    };
    char* base = static_cast<char*>(scratch.allocate(1, 16)) - 16;
    scratch.tryDeallocate(base + 16);
    test::ReportCapture capture;
    size_t expectedErrors = 0;
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE(step);
        const uint32_t action = next(10);
        if (action < 4 || live.empty()) {
            const size_t size = 1 + next(300);
            char* expected = live.empty() ? base + 16
                                          : live.back().block + ((live.back().size + 15) & ~size_t(15)) + 16;
            char* block = static_cast<char*>(scratch.bump(size, 16));
            if (expected + size > base + 16 * 1024) {
                EXPECT_EQ(block, nullptr);
            } else {
                ASSERT_EQ(block, expected);
                live.push_back({block, size});
            }
        } else if (action < 6) {
            scratch.tryDeallocate(live.back().block);
            live.pop_back();
        } else if (action < 8) {
            const size_t index = next(uint32_t(live.size()));
            scratch.tryDeallocate(live[index].block);
            live.erase(live.begin() + std::ptrdiff_t(index));
        } else if (action == 8) {
            // Resized in place: the last one either way, one below the top only smaller.
            const size_t index = next(uint32_t(live.size()));
            Live& block = live[index];
            const bool isLast = index + 1 == live.size();
            if (!isLast && block.size == 1) continue;
            const size_t size = isLast ? 1 + next(400) : 1 + next(uint32_t(block.size - 1));
            if (size == block.size || (isLast && block.block + size > base + 16 * 1024 - 16)) continue;
            ASSERT_EQ(scratch.reallocate(block.block, size, 16), block.block);
            block.size = size;
        } else {
            // Freed twice: once below the top, once after its pop.
            char* x = static_cast<char*>(scratch.bump(32, 16));
            char* y = x ? static_cast<char*>(scratch.bump(32, 16)) : nullptr;
            if (!y) {
                scratch.tryDeallocate(x);
                continue;
            }
            uint32_t used = 64;  // both live for a moment
            for (const Live& block : live) used += uint32_t(block.size);
            peak = std::max(peak, used);
            scratch.tryDeallocate(x);
            scratch.tryDeallocate(x);
            scratch.tryDeallocate(y);
            scratch.tryDeallocate(y);
            expectedErrors += 2;
        }
        uint32_t used = 0;
        for (const Live& block : live) used += uint32_t(block.size);
        peak = std::max(peak, used);
        ASSERT_EQ(scratch.usedBytes(), used);
        ASSERT_EQ(scratch.allocationCount(), int32_t(live.size()));
        ASSERT_EQ(scratch.overheadBytes(), uint32_t(live.size()) * 16u);
        ASSERT_EQ(scratch.peakUsedBytes(), peak);
        ASSERT_EQ(scratch.lastAllocation(), live.empty() ? nullptr : live.back().block);
        if (!live.empty()) {
            const Live& block = live[next(uint32_t(live.size()))];
            ASSERT_EQ(scratch.usableSize(block.block), block.size);
            ASSERT_TRUE(scratch.owns(block.block));
        }
        ASSERT_EQ(capture.countWithSeverity(kSeverityError), expectedErrors);
    }
    while (!live.empty()) {
        scratch.tryDeallocate(live.back().block);
        live.pop_back();
    }
    EXPECT_EQ(scratch.usedBytes(), 0u);
    EXPECT_EQ(scratch.lastAllocation(), nullptr);
    EXPECT_EQ(scratch.allocate(1, 16), base + 16);
}

// A deep stack freed from the bottom up, in a shuffled order and from the
// top down: every free below the last allocation finds its block in a
// fixed number of header reads (once it walked down from the last one, so
// freeing 20,000 blocks from the bottom read some 200 million headers), and
// the figures stay exact throughout.
TEST_F(ScratchTest, DiscardingFreePagesGivesBackThePagesAboveTheLastAllocationOnly) {
    const size_t page = platform::pageSize();
    constexpr uint32_t kCapacity = 256 * 1024;
    struct Case {
        const char* name;
        uint32_t liveBytes;   // kept below the discard, 0 for an empty block
        uint32_t freedAbove;  // allocated and freed before the discard
    };
    const Case cases[] = {
        {"empty block", 0, 200 * 1024},
        {"live bytes on the first page", 100, 200 * 1024},
        {"live bytes across pages", 70 * 1024, 100 * 1024},
        {"live bytes up to the last page", kCapacity - 4096, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThreadScratchAllocator scratch(kCapacity, kMemDefault, "test", manager_.get());
        char* live = c.liveBytes ? static_cast<char*>(scratch.allocate(c.liveBytes, 16)) : nullptr;
        if (live) std::memset(live, 0x5A, c.liveBytes);
        if (c.freedAbove) {
            char* passing = static_cast<char*>(scratch.allocate(c.freedAbove, 16));
            ASSERT_TRUE(scratch.owns(passing));
            std::memset(passing, 0x33, c.freedAbove);
            scratch.tryDeallocate(passing);
        }
        const uintptr_t start = reinterpret_cast<uintptr_t>(scratch.lastAllocation()) + c.liveBytes;
        const uintptr_t blockStart = live ? reinterpret_cast<uintptr_t>(live) - 16 : 0;
        const size_t discarded = scratch.discardFreePages();
        EXPECT_EQ(discarded % page, 0u);
        if (live) {
            // Whole pages past the live bytes, to the block's last whole page.
            const uintptr_t first = (start + page - 1) & ~(page - 1);
            const uintptr_t end = (blockStart + kCapacity) & ~(page - 1);
            EXPECT_EQ(discarded, end > first ? end - first : 0);
            EXPECT_EQ(std::count(live, live + c.liveBytes, char(0x5A)), std::ptrdiff_t(c.liveBytes));
            EXPECT_EQ(scratch.usedBytes(), c.liveBytes);
        } else {
            EXPECT_GE(discarded, kCapacity - 2 * page);
            EXPECT_LE(discarded, size_t(kCapacity));
        }
        // The discarded room serves again, zeroed or not, at the same place.
        const uint32_t room = c.freedAbove ? c.freedAbove : 1000;
        if (c.liveBytes + room + 64 <= kCapacity) {
            char* again = static_cast<char*>(scratch.allocate(room, 16));
            ASSERT_NE(again, nullptr);
            EXPECT_TRUE(scratch.owns(again));
            std::memset(again, 1, room);
            EXPECT_EQ(std::count(again, again + room, char(1)), std::ptrdiff_t(room));
            scratch.tryDeallocate(again);
        }
        if (live) scratch.tryDeallocate(live);
        EXPECT_EQ(scratch.usedBytes(), 0u);
    }
    // A scratch allocator whose block the system refused has nothing to give back.
    setSystemAllocationFilter([](size_t) { return false; });
    ThreadScratchAllocator refused(kCapacity, kMemDefault, "test", manager_.get());
    setSystemAllocationFilter(nullptr);
    EXPECT_EQ(refused.capacity(), 0u);
    EXPECT_EQ(refused.discardFreePages(), 0u);
}

TEST_F(ScratchTest, FreesOfADeepStackInAnyOrderReadAFixedNumberOfHeadersEach) {
    constexpr int kBlocks = 20000;
    enum Order { kBottomUp, kShuffled, kTopDown };
    const struct {
        const char* name;
        Order order;
    } cases[] = {{"bottom up", kBottomUp}, {"shuffled", kShuffled}, {"top down", kTopDown}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ThreadScratchAllocator scratch(2 * kMegabyte, kMemDefault, "test", manager_.get());
        std::vector<char*> blocks(kBlocks);
        std::vector<size_t> sizes(kBlocks);
        uint64_t used = 0;
        for (int i = 0; i < kBlocks; ++i) {
            sizes[size_t(i)] = 1 + size_t(i) * 37 % 48;
            blocks[size_t(i)] = static_cast<char*>(scratch.allocate(sizes[size_t(i)], 16));
            ASSERT_NE(blocks[size_t(i)], nullptr);
            used += sizes[size_t(i)];
        }
        ASSERT_EQ(scratch.usedBytes(), used);
        std::vector<int> order(kBlocks);
        for (int i = 0; i < kBlocks; ++i) order[size_t(i)] = c.order == kTopDown ? kBlocks - 1 - i : i;
        if (c.order == kShuffled) {
            uint32_t random = 777;
            for (size_t i = order.size() - 1; i > 0; --i) {
                random = random * 1664525u + 1013904223u;
                std::swap(order[i], order[(random >> 8) % (i + 1)]);
            }
        }
        std::vector<bool> freed(kBlocks, false);
        test::ReportCapture capture;
        uint64_t questions = 0;
        for (int step = 0; step < kBlocks; ++step) {
            const size_t index = size_t(order[size_t(step)]);
            if (step % 1000 == 500) {
                // A block still live below the top: its size, and a shrink in place.
                size_t probe = index;
                while (probe + 1 < size_t(kBlocks) && freed[probe]) ++probe;
                if (!freed[probe] && probe + 1 < size_t(kBlocks) && sizes[probe] > 1 &&
                    blocks[probe] != scratch.lastAllocation()) {
                    ASSERT_EQ(scratch.usableSize(blocks[probe]), sizes[probe]);
                    ASSERT_EQ(scratch.reallocate(blocks[probe], sizes[probe] - 1, 16), blocks[probe]);
                    ASSERT_EQ(scratch.usableSize(blocks[probe]), sizes[probe] - 1);
                    sizes[probe] -= 1;
                    used -= 1;
                    questions += 3;
                }
            }
            scratch.tryDeallocate(blocks[index]);
            freed[index] = true;
            used -= sizes[index];
            ASSERT_EQ(scratch.usedBytes(), used);
            ASSERT_EQ(scratch.allocationCount(), kBlocks - 1 - step);
        }
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 0u);
        EXPECT_EQ(scratch.overheadBytes(), 0u);
        EXPECT_EQ(scratch.lastAllocation(), nullptr);
        EXPECT_EQ(scratch.allocate(1, 16), blocks[0]);
        // Two reads per free, resize or size question below the top, one per
        // block popped after its free out of order; none on the LIFO path.
        if (c.order == kTopDown) {
            EXPECT_EQ(scratch.headerReadsOffTheTop(), 2 * questions);
        } else {
            EXPECT_LE(scratch.headerReadsOffTheTop(), 3u * kBlocks + 2 * questions);
        }
    }
}

using FrameTest = test::ManagerTest;

TEST_F(FrameTest, RequestsNearTheTopOfSizeTAreNotServed) {
    AtomicLinearAllocator frame(64 * 1024, 4, "test", manager_.get());
    for (size_t size : {SIZE_MAX, SIZE_MAX - 26, SIZE_MAX - 64 * 1024, SIZE_MAX / 2 + 1}) {
        EXPECT_EQ(frame.allocate(size, 16), nullptr) << size;
    }
    EXPECT_EQ(frame.fallbackLiveCount(), 0);
    EXPECT_EQ(frame.liveInGeneration(frame.generation()), 0);
    // The next block does not land inside a refused one.
    void* a = frame.allocate(64, 16);
    void* b = frame.allocate(64, 16);
    EXPECT_GE(static_cast<char*>(b) - static_cast<char*>(a), 64);
    frame.deallocate(b);
    frame.deallocate(a);
}

TEST_F(FrameTest, BumpsWithinABlockAndReusesItWhenEmpty) {
    AtomicLinearAllocator frame(64 * 1024, 4, "test", manager_.get());
    char* a = static_cast<char*>(frame.allocate(100, 16));
    char* b = static_cast<char*>(frame.allocate(100, 64));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 64, 0u);
    EXPECT_GT(b, a);
    EXPECT_EQ(frame.usableSize(a), 100u);
    EXPECT_TRUE(frame.owns(a));
    EXPECT_EQ(frame.blockCount(), 1);
    // Fill the block: the next request takes a second block.
    std::vector<void*> fill;
    for (int i = 0; i < 70; ++i) fill.push_back(frame.allocate(1000, 16));
    EXPECT_EQ(frame.blockCount(), 2);
    EXPECT_EQ(frame.reservedBytes(), 2u * 64 * 1024);
    frame.deallocate(a);
    frame.deallocate(b);
    for (void* block : fill) frame.deallocate(block);
    EXPECT_EQ(frame.usedBytes(), 0u);
    EXPECT_EQ(frame.liveInGeneration(0), 0);
}

// A thread that has freed everything it allocated in its chunk starts the
// chunk over; anything still live in it keeps the chunk where it is.
TEST_F(FrameTest, AChunkStartsOverOnceItsThreadFreedEverythingInIt) {
    AtomicLinearAllocator frame(64 * 1024, 4, "test", manager_.get());
    void* a = frame.allocate(100, 16);
    void* b = frame.allocate(100, 16);
    frame.deallocate(b);
    void* c = frame.allocate(100, 16);
    EXPECT_GT(c, b);  // a is still live: no start over
    frame.deallocate(c);
    frame.deallocate(a);
    void* d = frame.allocate(100, 16);
    EXPECT_EQ(d, a);
    test::ReportCapture capture;
    frame.deallocate(d);
    frame.deallocate(d);  // still caught: nothing was allocated over it
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_EQ(frame.usedBytes(), 0u);
    EXPECT_EQ(frame.liveInGeneration(0), 0);
}

// Allocations a thread makes in its chunk count in the chunk until it lets the
// chunk go; the block's figures add them in, with what other threads freed.
TEST_F(FrameTest, AllocationsInAThreadsChunkCountWithFreesFromOtherThreads) {
    AtomicLinearAllocator frame(64 * 1024, 4, "test", manager_.get());
    void* a = frame.allocate(100, 16);
    void* b = frame.allocate(100, 16);
    EXPECT_GT(frame.usedBytes(), 0u);
    std::thread([&] { frame.deallocate(a); }).join();
    EXPECT_GT(frame.usedBytes(), 0u);  // b is still live
    EXPECT_EQ(frame.liveInGeneration(frame.generation()), 1);
    frame.deallocate(b);
    EXPECT_EQ(frame.usedBytes(), 0u);
    EXPECT_EQ(frame.liveInGeneration(frame.generation()), 0);
    // Filling the block lets the chunk go: the block is reused once empty, not before.
    std::vector<void*> fill;
    for (int i = 0; i < 70; ++i) fill.push_back(frame.allocate(1000, 16));
    EXPECT_EQ(frame.blockCount(), 2);
    void* kept = fill.front();
    for (size_t i = 1; i < fill.size(); ++i) frame.deallocate(fill[i]);
    for (int i = 0; i < 70; ++i) fill[size_t(i)] = frame.allocate(1000, 16);
    for (void* block : fill) EXPECT_FALSE(block == kept);
    frame.deallocate(kept);
    for (void* block : fill) frame.deallocate(block);
    EXPECT_EQ(frame.usedBytes(), 0u);
}

// A thread that frees more of a generation than it allocated holds a
// negative count of it; its chunk's own count must stay as it is, so that the
// chunk starts over only once the thread's allocations in it are all gone.
TEST_F(FrameTest, FreeingOtherThreadsAllocationsLeavesTheChunkCountAlone) {
    AtomicLinearAllocator frame(64 * 1024, 4, "test", manager_.get());
    test::StepThread worker;
    char* kept = static_cast<char*>(frame.allocate(100, 16));
    char* freed = static_cast<char*>(frame.allocate(100, 16));
    std::vector<void*> others = worker.step([&] {
        return std::vector<void*>{frame.allocate(100, 16), frame.allocate(100, 16), frame.allocate(100, 16)};
    });
    for (void* block : others) frame.deallocate(block);
    EXPECT_EQ(frame.liveInGeneration(frame.generation()), 2);
    frame.deallocate(freed);
    char* next = static_cast<char*>(frame.allocate(100, 16));
    EXPECT_GT(next, freed);  // kept is live: no start over
    EXPECT_EQ(frame.liveInGeneration(frame.generation()), 2);
    frame.deallocate(next);
    frame.deallocate(kept);
    EXPECT_EQ(frame.allocate(100, 16), kept);  // all gone: the chunk starts over
    frame.deallocate(kept);
    EXPECT_EQ(frame.liveInGeneration(frame.generation()), 0);
    EXPECT_EQ(frame.usedBytes(), 0u);
}

// A thread keeps its chunk, and with it its block, until it needs another:
// threads that went idle one after the other while different blocks were
// current each keep one block from being reused, and the allocator reserves a
// new block for every one of them. A thread that lets its chunk go before it
// idles keeps nothing: the blocks are reused and stay three (the one
// filled last and the one after it stay busy until the next switch).
TEST_F(FrameTest, IdleThreadsKeepNoBlockOnceTheyLetTheirChunkGo) {
    constexpr int kIdleThreads = 6;
    struct Case {
        const char* name;
        bool letGo;
        int32_t blocksAfter;
        int32_t heldAfter;
    };
    const Case cases[] = {
        {"chunks kept", false, kIdleThreads + 2, kIdleThreads + 1},
        {"chunks let go", true, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AtomicLinearAllocator frame(64 * 1024, 32, "test", manager_.get());
        std::vector<std::unique_ptr<test::StepThread>> threads;
        for (int t = 0; t < kIdleThreads; ++t) {
            threads.push_back(std::make_unique<test::StepThread>());
            // The thread allocates and frees one block's worth and goes idle.
            threads.back()->step([&] {
                frame.deallocate(frame.allocate(100, 16));
                if (c.letGo) AtomicLinearAllocator::releaseCallingThreadChunk();
            });
            // The threads at work fill the current block: another becomes current.
            std::vector<void*> fill;
            for (int i = 0; i < 70; ++i) fill.push_back(frame.allocate(1000, 16));
            for (void* block : fill) frame.deallocate(block);
        }
        EXPECT_EQ(frame.blockCount(), c.blocksAfter);
        EXPECT_EQ(frame.heldChunkCount(), c.heldAfter);
        EXPECT_EQ(frame.usedBytes(), 0u);
        // A thread that let its chunk go allocates again as before.
        threads.front()->step([&] {
            void* again = frame.allocate(100, 16);
            EXPECT_NE(again, nullptr);
            frame.deallocate(again);
        });
        EXPECT_EQ(frame.liveInGeneration(frame.generation()), 0);
    }
}

TEST_F(FrameTest, RequestsOfABlockOrMoreAreServedByLabel3) {
    AtomicLinearAllocator frame(kMegabyte, 4, "test", manager_.get());
    AllocatorBase* heap = manager_->mainThreadHeap(0);
    int32_t before = heap->allocationCount();
    void* big = frame.allocate(kMegabyte, 16);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(heap->allocationCount(), before + 1);
    EXPECT_EQ(frame.fallbackLiveCount(), 1);
    frame.deallocate(big);
    EXPECT_EQ(heap->allocationCount(), before);
    EXPECT_EQ(frame.fallbackLiveCount(), 0);
}

TEST_F(FrameTest, WhenEveryBlockIsBusyRequestsGoToLabel3) {
    AtomicLinearAllocator frame(16 * 1024, 1, "test", manager_.get());
    void* first = frame.allocate(10000, 16);
    void* second = frame.allocate(10000, 16);  // does not fit; no other block may be taken
    EXPECT_EQ(frame.fallbackLiveCount(), 1);
    frame.deallocate(first);  // the only block is free again and becomes current
    void* third = frame.allocate(10000, 16);
    EXPECT_EQ(frame.fallbackLiveCount(), 1);
    EXPECT_TRUE(frame.owns(third));
    frame.deallocate(second);
    frame.deallocate(third);
    EXPECT_EQ(frame.fallbackLiveCount(), 0);
}

TEST_F(FrameTest, DoubleFreesAndForeignPointersAreReportedAndLeft) {
    AtomicLinearAllocator frame(64 * 1024, 4, "test", manager_.get());
    void* a = frame.allocate(32, 16);
    frame.deallocate(a);
    test::ReportCapture capture;
    frame.deallocate(a);
    alignas(16) unsigned char foreign[64] = {};
    frame.deallocate(foreign + 16);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 2u);
    EXPECT_EQ(frame.liveInGeneration(0), 0);
}

// The tag word in front of each allocation carries the generation in its top
// four bits, with the live mark until the free and the freed mark after it.
TEST_F(FrameTest, TheTagWordKeepsTheGenerationThroughTheFree) {
    AtomicLinearAllocator frame(64 * 1024, 4, "test", manager_.get());
    for (uint32_t generation = 0; generation < 4; ++generation) {
        ASSERT_EQ(frame.generation(), int32_t(generation));
        void* block = frame.allocate(48, 16);
        ASSERT_NE(block, nullptr);
        const uint32_t* tag = static_cast<const uint32_t*>(block) - 1;
        EXPECT_EQ(*tag, generation << 28 | AtomicLinearAllocator::kLiveTag) << generation;
        frame.deallocate(block);
        EXPECT_EQ(*tag, generation << 28 | AtomicLinearAllocator::kFreedTag) << generation;
        EXPECT_EQ(frame.liveInGeneration(int32_t(generation)), 0);
        frame.frameMaintenance(false);
    }
}

TEST_F(FrameTest, AllocationsAliveFourFramesLaterAreReportedOnceAndLaterLeaksStillShow) {
    AtomicLinearAllocator frame(64 * 1024, 4, "test", manager_.get());
    test::ReportCapture capture;
    void* stale = frame.allocate(32, 16);
    for (int i = 0; i < 3; ++i) frame.frameMaintenance(false);
    EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), 0u);
    frame.frameMaintenance(false);  // the fourth
    EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), 1u);
    EXPECT_EQ(frame.generation(), 0);

    // The stale block is freed late, in a frame of its generation.
    frame.deallocate(stale);
    EXPECT_GE(frame.liveInGeneration(0), 0);
    // A new leak in the same generation must still be seen four frames on.
    void* leak = frame.allocate(32, 16);
    capture.clear();
    for (int i = 0; i < 4; ++i) frame.frameMaintenance(false);
    EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), 1u);
    frame.deallocate(leak);

    capture.clear();
    void* atExit = frame.allocate(32, 16);
    frame.frameMaintenance(true);
    EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), 1u);
    frame.deallocate(atExit);
}

// Frame after frame of the same requests, each freed before the frame ends:
// every frame starts at the beginning of the first block nothing lives in,
// so the frames keep using the same blocks (and pages). What lives on, or a
// chunk another thread holds, keeps its block out of the restart.
TEST_F(FrameTest, EachFrameStartsAtTheBeginningOfTheFirstFreeBlock) {
    struct Case {
        const char* name;
        bool keepOne;        // an allocation of the first frame lives on
        bool otherHoldsOne;  // another thread holds a chunk in the first block
        bool restartsInFirst;
    };
    const Case cases[] = {
        {"all freed", false, false, true},
        {"one kept", true, false, false},
        {"chunk held elsewhere", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AtomicLinearAllocator frame(64 * 1024, 8, "test", manager_.get());
        test::StepThread other;
        char* first = static_cast<char*>(frame.allocate(1000, 16));
        if (c.otherHoldsOne) other.step([&] { frame.deallocate(frame.allocate(100, 16)); });
        // More than a block: the frame ends in the second one.
        std::vector<void*> fill;
        for (int i = 0; i < 70; ++i) fill.push_back(frame.allocate(1000, 16));
        ASSERT_EQ(frame.blockCount(), 2);
        for (void* block : fill) frame.deallocate(block);
        if (!c.keepOne) frame.deallocate(first);
        char* restartedAt = nullptr;
        for (int f = 0; f < 6; ++f) {
            frame.frameMaintenance(false);
            char* start = static_cast<char*>(frame.allocate(1000, 16));
            if (f == 0) restartedAt = start;
            EXPECT_EQ(start, restartedAt) << f;  // the same place every frame
            fill.clear();
            for (int i = 0; i < 70; ++i) fill.push_back(frame.allocate(1000, 16));
            for (void* block : fill) frame.deallocate(block);
            frame.deallocate(start);
        }
        if (c.restartsInFirst) {
            EXPECT_EQ(restartedAt, first);
        } else {
            EXPECT_TRUE(restartedAt < first || restartedAt >= first + 64 * 1024);
        }
        // Two blocks serve every frame, or three where one is taken.
        EXPECT_EQ(frame.blockCount(), c.restartsInFirst ? 2 : 3);
        if (c.keepOne) frame.deallocate(first);
        if (c.otherHoldsOne) other.step([] { AtomicLinearAllocator::releaseCallingThreadChunk(); });
        EXPECT_EQ(frame.usedBytes(), 0u);
        EXPECT_EQ(frame.liveInGeneration(frame.generation()), 0);
    }
}

// The pages of blocks nothing lives in and no chunk holds go back; a block
// with a live allocation keeps its pages and the allocation its bytes, and
// the allocator serves requests as before.
TEST_F(FrameTest, DiscardingFreePagesSkipsBlocksInUse) {
    const size_t page = platform::pageSize();
    constexpr uint32_t kBlock = 64 * 1024;
    for (bool keepOne : {false, true}) {
        SCOPED_TRACE(keepOne);
        AtomicLinearAllocator frame(kBlock, 4, "test", manager_.get());
        char* kept = static_cast<char*>(frame.allocate(1000, 16));
        std::memset(kept, 0x5A, 1000);
        std::vector<void*> fill;
        for (int i = 0; i < 70; ++i) fill.push_back(frame.allocate(1000, 16));
        ASSERT_EQ(frame.blockCount(), 2);
        for (void* block : fill) frame.deallocate(block);
        if (!keepOne) frame.deallocate(kept);
        const size_t discarded = frame.discardFreePages();
        // Each discarded block gives back its whole pages.
        const size_t blocks = keepOne ? 1 : 2;
        EXPECT_GE(discarded, blocks * (kBlock - 2 * page));
        EXPECT_LE(discarded, blocks * kBlock);
        if (keepOne) {
            EXPECT_EQ(std::count(kept, kept + 1000, char(0x5A)), 1000);
            frame.deallocate(kept);
        }
        void* again = frame.allocate(1000, 16);
        ASSERT_NE(again, nullptr);
        EXPECT_TRUE(frame.owns(again));
        std::memset(again, 1, 1000);
        frame.deallocate(again);
        EXPECT_EQ(frame.blockCount(), 2);
        EXPECT_EQ(frame.usedBytes(), 0u);
    }
}

TEST_F(FrameTest, ReallocationKeepsTheBlockWhenItIsLargeEnough) {
    AtomicLinearAllocator frame(64 * 1024, 4, "test", manager_.get());
    char* a = static_cast<char*>(frame.allocate(100, 16));
    std::memset(a, 9, 100);
    EXPECT_EQ(frame.reallocate(a, 50, 16), a);
    char* moved = static_cast<char*>(frame.reallocate(a, 500, 16));
    ASSERT_NE(moved, a);
    EXPECT_EQ(moved[99], 9);
    test::ReportCapture capture;
    EXPECT_EQ(frame.reallocate(a, 600, 16), nullptr);  // a was freed by the move
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    frame.deallocate(moved);
}

TEST_F(FrameTest, ThreadSplitRoutesSmallRequestsToSizeClassesAndTheRestToTheHeap) {
    ThreadSplitAllocator* split = static_cast<ThreadSplitAllocator*>(manager_->frontAllocator(0));
    SizeClassAllocator* sizeClasses = manager_->sharedSizeClasses();
    void* small = split->allocate(128, 16);
    EXPECT_TRUE(sizeClasses->owns(small));
    void* aligned = split->allocate(16, 32);
    EXPECT_FALSE(sizeClasses->owns(aligned));
    void* medium = split->allocate(129, 16);
    EXPECT_TRUE(manager_->mainThreadHeap(0)->owns(medium));
    EXPECT_EQ(split->usableSize(small), 128u);
    EXPECT_EQ(split->usableSize(medium), manager_->mainThreadHeap(0)->usableSize(medium));
    // A size-class block that grows past the classes moves to the heap.
    void* grown = split->reallocate(small, 400, 16);
    EXPECT_TRUE(manager_->mainThreadHeap(0)->owns(grown));
    for (void* block : {grown, aligned, medium}) EXPECT_TRUE(split->tryDeallocate(block));
    EXPECT_EQ(split->usedBytes(), 0u);
    EXPECT_EQ(sizeClasses->usedBytes(), 0u);
}

}  // namespace
}  // namespace engine
