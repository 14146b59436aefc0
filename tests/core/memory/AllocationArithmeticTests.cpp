// The rounding rules that decide which allocator serves a request and how big
// the block is.
#include <gtest/gtest.h>

#include "core/memory/FixedBlockPool.h"
#include "core/memory/GlobalAllocator.h"
#include "core/memory/PoolHeapAllocator.h"
#include "core/memory/SizeClassAllocator.h"

namespace engine {
namespace {

TEST(AllocationArithmetic, AlignmentIsRoundedUpToAMultipleOf16) {
    // The rule is the next multiple of 16, not the next power of two: 17 and 24 both give 32,
    // while 48 stays 48.
    const struct {
        size_t requested, expected;
    } cases[] = {{0, 16}, {1, 16}, {4, 16}, {16, 16}, {17, 32}, {24, 32}, {48, 48}, {64, 64}, {4096, 4096}};
    for (const auto& c : cases) EXPECT_EQ(GlobalAllocator::normaliseAlignment(c.requested), c.expected) << c.requested;
}

TEST(AllocationArithmetic, OversizedRequestsLeaveLessThan64KBelow4GB) {
    // The limit is on size plus alignment plus 65,536, which may reach 0xFFFFFFFF but not pass it.
    // With alignment 16 this size lands exactly on it, and one byte more is refused.
    const size_t largest = 0xFFFFFFFFull - 65536 - 16;  // 2^32 - 65,553
    EXPECT_FALSE(GlobalAllocator::isOversized(largest, 16));
    EXPECT_TRUE(GlobalAllocator::isOversized(largest + 1, 16));
    EXPECT_TRUE(GlobalAllocator::isOversized(size_t(1) << 40, 16));
    EXPECT_FALSE(GlobalAllocator::isOversized(1, 16));
    // No sum of size and alignment may wrap: near the top of size_t both are refused.
    const struct {
        // SIZE_MAX - 65551 is the smallest size whose sum with 16 and 65,536 wraps, to exactly 0;
        // SIZE_MAX - 65552 gives SIZE_MAX without wrapping. The last pair has size 0, so its
        // alignment alone takes the sum to 2^32.
        size_t size, alignment;
    } wrapping[] = {{SIZE_MAX, 16}, {SIZE_MAX - 15, 16}, {SIZE_MAX - 65551, 16}, {SIZE_MAX - 65552, 16},
                    {16, SIZE_MAX}, {16, SIZE_MAX - 65551}, {0xFFFFFFFFu, 0}, {0, 0xFFFFFFFFu - 65535}};
    for (const auto& c : wrapping) EXPECT_TRUE(GlobalAllocator::isOversized(c.size, c.alignment)) << c.size;
    EXPECT_FALSE(GlobalAllocator::isOversized(0, 0xFFFFFFFFu - 65536));
    // An alignment too large to round up stays too large instead of wrapping to 0.
    EXPECT_EQ(GlobalAllocator::normaliseAlignment(SIZE_MAX), SIZE_MAX);
    EXPECT_TRUE(GlobalAllocator::isOversized(1, GlobalAllocator::normaliseAlignment(SIZE_MAX - 7)));
}

TEST(AllocationArithmetic, SizeClassesOf16ByteSteps) {
    SizeClassAllocator sizeClasses("test", 16, 8, 4 * 1024 * 1024, 1);
    // Class n takes sizes up to 16 * (n + 1): 17 bytes go to class 1 and 128 to class 7, the last
    // of the eight. Size 0 shares class 0 with 1 to 16.
    const struct {
        size_t size;
        uint32_t classIndex;
    } cases[] = {{0, 0}, {1, 0}, {16, 0}, {17, 1}, {32, 1}, {33, 2}, {128, 7}};
    for (const auto& c : cases) EXPECT_EQ(sizeClasses.classIndexForSize(c.size), c.classIndex) << c.size;

    EXPECT_TRUE(sizeClasses.servesRequest(128, 16));
    EXPECT_FALSE(sizeClasses.servesRequest(129, 16));
    EXPECT_FALSE(sizeClasses.servesRequest(16, 32));
    EXPECT_EQ(sizeClasses.allocate(129, 16), nullptr);
    EXPECT_EQ(sizeClasses.allocate(8, 32), nullptr);
}

TEST(AllocationArithmetic, PoolHeapSearchRounding) {
    // Small sizes go up to a multiple of the alignment, larger ones to a step of 1/32 of the power
    // of two below them. For 5000 that step is 4096 / 32 = 128, giving 5120; for 65537 it is 2048,
    // giving 67584.
    const struct {
        size_t size, alignment;
        uint32_t rounded;
    } cases[] = {
        {1, 16, 16},       {32, 16, 32},      {40, 16, 48},       {1000, 16, 1008},
        {5000, 16, 5120},  {100, 64, 128},    {33, 16, 48},       {65537, 16, 67584},
    };
    for (const auto& c : cases) {
        uint32_t rounded = 0;
        ASSERT_TRUE(PoolHeapAllocator::roundRequest(c.size, c.alignment, &rounded)) << c.size;
        EXPECT_EQ(rounded, c.rounded) << c.size;
    }
    uint32_t rounded = 0;
    EXPECT_FALSE(PoolHeapAllocator::roundRequest(0xFFFFFFF0u, 16, &rounded));  // the 1/32 step passes 32 bits
    EXPECT_FALSE(PoolHeapAllocator::roundRequest(size_t(1) << 33, 16, &rounded));
    EXPECT_FALSE(PoolHeapAllocator::roundRequest(SIZE_MAX, 16, &rounded));  // once wrapped to 0
    EXPECT_FALSE(PoolHeapAllocator::roundRequest(SIZE_MAX - 14, 16, &rounded));
    EXPECT_FALSE(PoolHeapAllocator::roundRequest(16, SIZE_MAX / 2 + 1, &rounded));
}

TEST(AllocationArithmetic, FixedPoolChunking) {
    // Chunks grow to a multiple of 4096 that holds at least one block: 5000 becomes 8192, where
    // 8192 / 24 leaves 341 whole blocks, and 10000-byte blocks need 12288. A 1-byte block is
    // counted at the size of a pointer.
    const struct {
        uint32_t blockSize, chunkSize;
        uint32_t expectedChunk, expectedBlocks;
    } cases[] = {{24, 5000, 8192, 341}, {64, 4096, 4096, 64}, {1, 100, 4096, 4096 / sizeof(void*)},
                 {10000, 4096, 12288, 1}};
    for (const auto& c : cases) {
        FixedBlockPool pool(0, "test", c.blockSize, c.chunkSize, kMemDefault, 16);
        EXPECT_EQ(pool.chunkSize(), c.expectedChunk) << c.blockSize;
        EXPECT_EQ(pool.blocksPerChunk(), c.expectedBlocks) << c.blockSize;
    }
}

}  // namespace
}  // namespace engine
