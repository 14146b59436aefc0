/*
 * Runs a TLSF allocator inside a one-megabyte buffer and compares what it hands out with what its
 * own bookkeeping says. The fixture creates the instance and records the free bytes of the
 * untouched pool. Tests then allocate, free and resize, and look at the result in two ways: walk,
 * which calls countBlock per block to fill a WalkTotals, and check, which returns zero for a
 * consistent instance. Once a test has freed everything, a single block or the recorded free
 * figure shows that nothing was lost. The page-discarding test also collects ranges in a global,
 * which has to be cleared before each use.
 */
#include "core/memory/tlsf/Tlsf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace engine::tlsf {
namespace {

// Sums gathered over one walk. Both flags of order start in the state that suits an empty walk:
// ordered is true and last is null until a first block is seen.
struct WalkTotals {
    size_t blocks = 0;
    size_t usedBlocks = 0;
    size_t payloadBytes = 0;
    size_t freeBytes = 0;
    bool ordered = true;
    const char* last = nullptr;
};

// Callback for walk; user must point to a WalkTotals. size is the payload alone, without the
// header, so payloadBytes grows by less than the pool space the block occupies.
void countBlock(void* block, size_t size, bool used, void* user) {
    WalkTotals* totals = static_cast<WalkTotals*>(user);
    ++totals->blocks;
    totals->payloadBytes += size;
    if (used) {
        ++totals->usedBlocks;
    } else {
        totals->freeBytes += size;
    }
    // Addresses must rise strictly, so a block reported twice also clears ordered. The first block
    // has no predecessor and is skipped by the null test.
    if (totals->last && static_cast<char*>(block) <= totals->last) totals->ordered = false;
    totals->last = static_cast<char*>(block);
}

class TlsfTest : public ::testing::Test {
protected:
    static constexpr size_t kRangeBytes = 1 << 20;

    // A fatal failure here keeps the test body from running, so tests may use control_ without
    // testing it for null.
    void SetUp() override {
        memory_.resize(kRangeBytes / 16 + 1);
        control_ = create(memory_.data(), kRangeBytes);
        ASSERT_NE(control_, nullptr);
        WalkTotals totals = walkTotals();
        // Baseline for leak checks: the same figure must return after every block is freed,
        // because merged neighbours give their headers back to the payload.
        freshFreeBytes_ = totals.freeBytes;
    }

    WalkTotals walkTotals() const {
        WalkTotals totals;
        walk(control_, countBlock, &totals);
        return totals;
    }

    // 16-byte aligned backing store for the instance.
    struct alignas(16) Granule {
        unsigned char bytes[16];
    };
    std::vector<Granule> memory_;
    Control* control_ = nullptr;
    size_t freshFreeBytes_ = 0;
};

TEST_F(TlsfTest, FreshInstanceIsOneFreeBlockCoveringThePool) {
    WalkTotals totals = walkTotals();
    EXPECT_EQ(totals.blocks, 1u);
    EXPECT_EQ(totals.usedBlocks, 0u);
    // instanceOverhead has to account for everything in the range that is not the first block's
    // payload.
    EXPECT_EQ(totals.freeBytes, kRangeBytes - instanceOverhead());
    EXPECT_EQ(check(control_), 0);
}

TEST(TlsfCreate, RefusesRangesThatCannotHoldABlock) {
    alignas(16) static unsigned char small[64];
    EXPECT_EQ(create(small, sizeof(small)), nullptr);
    EXPECT_EQ(create(nullptr, 1 << 20), nullptr);
    // The spare bytes leave room to move up to 15 bytes forward and still pass a range that is
    // large enough, so that only the alignment can cause the refusal.
    std::vector<unsigned char> misaligned(controlSize() + 4096);
    unsigned char* odd = misaligned.data();
    while ((reinterpret_cast<uintptr_t>(odd) & 15) != 8) ++odd;
    EXPECT_EQ(create(odd, controlSize() + 1024), nullptr);
}

TEST_F(TlsfTest, BlockSizesAreWholeGranulesAtLeastTheRequest) {
    struct Case {
        size_t request;
        size_t expected;
    };
    // Requests round up to a multiple of 16, with 16 as the floor even for zero. For example 17
    // becomes 32, and 1000 becomes 63 * 16 = 1008.
    const Case cases[] = {{0, 16}, {1, 16}, {16, 16}, {17, 32}, {100, 112}, {1000, 1008}, {5000, 5008}};
    for (const Case& c : cases) {
        void* block = allocate(control_, c.request);
        ASSERT_NE(block, nullptr) << c.request;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << c.request;
        EXPECT_EQ(blockSize(block), c.expected) << c.request;
        free(control_, block);
    }
    EXPECT_EQ(check(control_), 0);
    EXPECT_EQ(walkTotals().freeBytes, freshFreeBytes_);
}

TEST_F(TlsfTest, AlignedAllocationHonoursEveryPowerOfTwo) {
    std::vector<void*> blocks;
    for (size_t alignment = 16; alignment <= 8192; alignment *= 2) {
        for (size_t size : {size_t(1), size_t(48), size_t(3000)}) {
            // A small block in between shifts the next candidate off alignment.
            blocks.push_back(allocate(control_, 24));
            void* block = allocateAligned(control_, alignment, size);
            ASSERT_NE(block, nullptr) << alignment << " " << size;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u) << alignment << " " << size;
            EXPECT_GE(blockSize(block), size);
            std::memset(block, 0x5A, size);
            blocks.push_back(block);
            ASSERT_EQ(check(control_), 0) << alignment << " " << size;
        }
    }
    // Alignment can leave gaps in front of blocks. They must merge back as well, or the walk below
    // would find more than one block.
    for (void* block : blocks) free(control_, block);
    EXPECT_EQ(check(control_), 0);
    EXPECT_EQ(walkTotals().blocks, 1u);
    EXPECT_EQ(walkTotals().freeBytes, freshFreeBytes_);
}

TEST_F(TlsfTest, ExhaustionGivesNullAndLeavesTheInstanceSound) {
    // The control record and a header take part of the range, so a request for the whole range
    // cannot fit. The next one exceeds the range about a million times over.
    EXPECT_EQ(allocate(control_, kRangeBytes), nullptr);
    EXPECT_EQ(allocate(control_, size_t(1) << 40), nullptr);
    std::vector<void*> blocks;
    while (void* block = allocate(control_, 4000)) blocks.push_back(block);
    // Each block costs 4000 bytes plus a 16-byte header, so at most 1048576 / 4016 = 261 fit; 200
    // leaves room for the control record.
    EXPECT_GT(blocks.size(), 200u);
    EXPECT_EQ(check(control_), 0);
    for (void* block : blocks) free(control_, block);
    EXPECT_EQ(walkTotals().blocks, 1u);
    EXPECT_EQ(check(control_), 0);
}

TEST_F(TlsfTest, FreeingMergesWithBothNeighbours) {
    void* a = allocate(control_, 64);
    void* b = allocate(control_, 64);
    void* c = allocate(control_, 64);
    // Without this used block, c would merge with the free rest of the pool when freed, and the
    // counts below would differ.
    void* guard = allocate(control_, 64);
    free(control_, a);
    free(control_, c);
    EXPECT_EQ(walkTotals().blocks, 5u);  // a, b, c, guard and the rest
    free(control_, b);
    WalkTotals totals = walkTotals();
    EXPECT_EQ(totals.blocks, 3u);  // merged a+b+c, guard, the rest
    EXPECT_EQ(check(control_), 0);
    // The merged hole holds three payloads and the two headers it absorbed: 3 * 64 + 2 * 16 = 224
    // bytes, exactly this request.
    void* merged = allocate(control_, 64 * 3 + 32);
    EXPECT_EQ(merged, a);  // the merged hole is the best fit
    free(control_, merged);
    free(control_, guard);
    EXPECT_EQ(walkTotals().blocks, 1u);
}

TEST_F(TlsfTest, ReallocationGrowsInPlaceWhenTheNeighbourIsFreeAndMovesOtherwise) {
    void* block = allocate(control_, 100);
    std::memset(block, 0x11, 100);
    void* grown = reallocateAligned(control_, block, 16, 2000);
    EXPECT_EQ(grown, block);  // nothing after it yet
    EXPECT_GE(blockSize(grown), 2000u);

    // Sits directly behind the grown block, so the next growth cannot extend in place and has to
    // copy.
    void* blocker = allocate(control_, 32);
    void* moved = reallocateAligned(control_, grown, 16, 8000);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, grown);
    // Only the first 100 bytes were ever written; the rest of the 2000 has no defined content to
    // compare.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(static_cast<unsigned char*>(moved)[i], 0x11) << i;

    void* shrunk = reallocateAligned(control_, moved, 16, 40);
    EXPECT_EQ(shrunk, moved);
    EXPECT_EQ(blockSize(shrunk), 48u);

    void* realigned = reallocateAligned(control_, shrunk, 4096, 40);
    ASSERT_NE(realigned, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(realigned) % 4096, 0u);
    EXPECT_EQ(static_cast<unsigned char*>(realigned)[39], 0x11);

    EXPECT_EQ(reallocateAligned(control_, realigned, 16, kRangeBytes), nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(realigned)[0], 0x11);  // the old block survives a refusal
    // Size zero frees the block and returns null. The final count of one block depends on it, as
    // realigned is not freed anywhere else.
    EXPECT_EQ(reallocateAligned(control_, realigned, 16, 0), nullptr);
    free(control_, blocker);
    EXPECT_EQ(check(control_), 0);
    EXPECT_EQ(walkTotals().blocks, 1u);
}

TEST_F(TlsfTest, RandomWorkloadKeepsInvariantsAndContents) {
    struct Live {
        unsigned char* block;
        size_t size;
        unsigned char pattern;
    };
    // The fixed seed makes a failing step repeatable.
    std::mt19937 random(1234);
    std::vector<Live> live;
    const size_t alignments[] = {16, 16, 16, 32, 64, 256};
    for (int step = 0; step < 6000; ++step) {
        uint32_t action = random() % 10;
        // Of ten actions, 0 to 4 allocate, 5 to 7 free and 8 to 9 resize. With nothing live it
        // always allocates, which also keeps the modulo by live.size() below from dividing by
        // zero.
        if (action < 5 || live.empty()) {
            size_t size = 1 + random() % (random() % 8 == 0 ? 20000 : 300);
            size_t alignment = alignments[random() % 6];
            unsigned char* block = static_cast<unsigned char*>(allocateAligned(control_, alignment, size));
            if (!block) continue;
            ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
            unsigned char pattern = static_cast<unsigned char>(step);
            std::memset(block, pattern, size);
            live.push_back({block, size, pattern});
        } else if (action < 8) {
            size_t index = random() % live.size();
            Live& victim = live[index];
            for (size_t i = 0; i < victim.size; i += 7) ASSERT_EQ(victim.block[i], victim.pattern);
            free(control_, victim.block);
            // The last entry fills the gap, so removal needs no shifting; order in live does not
            // matter.
            live[index] = live.back();
            live.pop_back();
        } else {
            Live& target = live[random() % live.size()];
            size_t size = 1 + random() % 6000;
            unsigned char* block = static_cast<unsigned char*>(reallocateAligned(control_, target.block, 16, size));
            // A refused resize leaves the old block valid, so its entry stays as it is.
            if (!block) continue;
            // Only the smaller of the two sizes is preserved. Growing 300 to 5000 checks the first
            // 300 bytes, then the fill below covers all 5000 for later checks.
            size_t kept = size < target.size ? size : target.size;
            for (size_t i = 0; i < kept; i += 5) ASSERT_EQ(block[i], target.pattern);
            std::memset(block, target.pattern, size);
            target.block = block;
            target.size = size;
        }
        if (step % 97 == 0) {
            ASSERT_EQ(check(control_), 0) << "step " << step;
        }
    }
    // Splitting turns payload into a header without changing the sum. If F bytes are free at
    // first, cutting off one block leaves payloads of F - 16 and two headers: F - 16 + 32 = F +
    // 16.
    WalkTotals totals = walkTotals();
    EXPECT_EQ(totals.usedBlocks, live.size());
    EXPECT_TRUE(totals.ordered);
    // Every byte of the pool is a header or a payload.
    EXPECT_EQ(totals.payloadBytes + 16 * totals.blocks, freshFreeBytes_ + 16);
    for (const Live& entry : live) free(control_, entry.block);
    EXPECT_EQ(check(control_), 0);
    EXPECT_EQ(walkTotals().blocks, 1u);
    EXPECT_EQ(walkTotals().freeBytes, freshFreeBytes_);
}

TEST_F(TlsfTest, CheckFindsACorruptedHeader) {
    void* a = allocate(control_, 64);
    void* b = allocate(control_, 64);
    ASSERT_EQ(check(control_), 0);
    // Overwrite b's size word as a buffer overrun from a would.
    reinterpret_cast<uintptr_t*>(b)[-1] = 0x40 | 1;
    EXPECT_GT(check(control_), 0);
    // 64 is b's intact size word. Putting it back satisfies check again, so the earlier complaint
    // came from that word alone.
    reinterpret_cast<uintptr_t*>(b)[-1] = 64;
    EXPECT_EQ(check(control_), 0);
    EXPECT_TRUE(contains(control_, a));
    EXPECT_FALSE(contains(control_, memory_.data()));  // the control record is not pool
}

constexpr size_t kPage = 4096;

// Serves both for ranges handed to the discard callback and for the free spans they must lie in.
struct DiscardedRange {
    uintptr_t start;
    size_t bytes;
};
// Global because the discard callback receives no user pointer.
std::vector<DiscardedRange> gDiscarded;

// What the system does to discarded pages: they read as zero afterwards.
void zeroAndRecord(void* start, size_t bytes) {
    gDiscarded.push_back({reinterpret_cast<uintptr_t>(start), bytes});
    std::memset(start, 0, bytes);
}

struct FreeSpans {
    std::vector<DiscardedRange> spans;  // each free block's payload past its list links
};

// The first 16 payload bytes of a free block hold its list links and must survive a discard. A
// 16-byte block therefore yields an empty span.
void collectFreeSpan(void* block, size_t size, bool used, void* user) {
    if (!used) static_cast<FreeSpans*>(user)->spans.push_back({reinterpret_cast<uintptr_t>(block) + 16, size - 16});
}

// A free block between two used ones hands over its whole pages past its
// list links and before the next header, when it is at least the minimum;
// nothing else is handed over, and the instance, its neighbours' contents and
// a later allocation of the same size are sound.
TEST_F(TlsfTest, DiscardingFreePagesKeepsTheInstanceAndItsNeighbours) {
    struct Case {
        const char* name;
        size_t freedBytes;
        size_t minimum;
        bool discards;
    };
    const Case cases[] = {
        {"a large free block", 200 * 1024, 64 * 1024, true},
        {"a free block below the minimum", 32 * 1024, 64 * 1024, false},
        {"a free block inside one page", 2000, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* before = allocate(control_, 64);
        void* freed = allocate(control_, c.freedBytes);
        // Keeps the freed block apart from the rest of the pool, so its size stays what the case
        // asks for.
        void* after = allocate(control_, 64);
        ASSERT_TRUE(before && freed && after);
        std::memset(before, 0xA5, 64);
        std::memset(freed, 0x5A, c.freedBytes);
        std::memset(after, 0xC3, 64);
        free(control_, freed);
        // Spans are taken after the free and before the discard, so they describe the blocks that
        // the discard sees. From here the local name hides the function free, hence the qualified
        // calls below.
        FreeSpans free;
        walk(control_, collectFreeSpan, &free);
        gDiscarded.clear();
        const size_t handed = discardFreePages(control_, c.minimum, kPage, zeroAndRecord);
        EXPECT_EQ(check(control_), 0);
        size_t total = 0;
        size_t inFreed = 0;
        for (const DiscardedRange& range : gDiscarded) {
            total += range.bytes;
            EXPECT_EQ(range.start % kPage, 0u);
            EXPECT_EQ(range.bytes % kPage, 0u);
            bool inside = false;
            for (const DiscardedRange& span : free.spans) {
                inside |= range.start >= span.start && range.start + range.bytes <= span.start + span.bytes;
            }
            EXPECT_TRUE(inside) << "only free payloads past their list links are handed over";
            const uintptr_t freedStart = reinterpret_cast<uintptr_t>(freed);
            // The large free rest of the pool may be discarded too, even where the case expects
            // nothing, so pages from the freed block are counted separately.
            if (range.start >= freedStart && range.start < freedStart + c.freedBytes) inFreed += range.bytes;
        }
        EXPECT_EQ(handed, total);
        if (c.discards) {
            // Up to a page can be lost at each end, since only whole pages count: 204800 - 8192 =
            // 196608 bytes must be exceeded.
            EXPECT_GT(inFreed, c.freedBytes - 2 * kPage);
        } else {
            EXPECT_EQ(inFreed, 0u);
        }
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(static_cast<unsigned char*>(before)[i], 0xA5);
            ASSERT_EQ(static_cast<unsigned char*>(after)[i], 0xC3);
        }
        void* again = allocate(control_, c.freedBytes);
        ASSERT_NE(again, nullptr);
        std::memset(again, 0x3C, c.freedBytes);
        EXPECT_EQ(check(control_), 0);
        tlsf::free(control_, again);
        tlsf::free(control_, after);
        tlsf::free(control_, before);
        // Each case has to return the pool to its fresh state, because the next one uses the same
        // instance.
        EXPECT_EQ(walkTotals().freeBytes, freshFreeBytes_);
    }
}

}  // namespace
}  // namespace engine::tlsf
