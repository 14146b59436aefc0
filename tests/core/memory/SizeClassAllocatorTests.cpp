#include "core/memory/SizeClassAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace engine {
namespace {

constexpr uint32_t kRegion = 4 * 1024 * 1024;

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

    int local = 0;
    EXPECT_FALSE(sizeClasses.owns(&local));
    EXPECT_FALSE(sizeClasses.tryDeallocate(&local));
    EXPECT_EQ(sizeClasses.usableSize(&local), 0u);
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

TEST(SizeClassAllocator, FourMegabyteRegionYields254Pages) {
    SizeClassAllocator sizeClasses("test", 128, 1, kRegion, 1);
    int blocks = 0;
    while (sizeClasses.allocate(128, 16)) ++blocks;
    EXPECT_EQ(sizeClasses.pageCount(0), 254);
    EXPECT_EQ(blocks, 254 * ((16384 - 16) / 128));
}

}  // namespace
}  // namespace engine
