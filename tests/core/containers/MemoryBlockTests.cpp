/*
 * Checks how a growable block picks its new capacity, keeps its bytes when it grows, and hands its
 * settings to a copy. Each check compares capacities as differences or sums with the growth step,
 * so the expected numbers follow from the constructor arguments.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "core/containers/MemoryBlock.h"

namespace engine {
namespace {

TEST(GrowableMemoryBlockTest, GrowsByAtLeastTheStep) {
    struct Case {
        size_t from, to, expectedAdded;
    };
    // The added room is the larger of the step and `to - from`: 10 to 12 needs 2 bytes and gets
    // 4096, while 0 to 10000 gets 10000. A target below the start still adds one step.
    const Case cases[] = {{10, 12, 4096}, {0, 10000, 10000}, {100, 4196, 4096}, {12, 10, 4096}};
    for (const Case& c : cases) {
        GrowableMemoryBlock block(kMemDefault, 64, 4096);
        const size_t before = block.capacity();
        uint8_t* data = block.grow(c.from, c.to);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(block.capacity() - before, c.expectedAdded) << c.from << " -> " << c.to;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 64, 0u);
    }
}

TEST(GrowableMemoryBlockTest, GrowKeepsContentAndCopyTakesUsedBytes) {
    GrowableMemoryBlock block(kMemDefault, 16, 32);
    std::memcpy(block.data(), "0123456789abcdef", 16);
    block.setUsedSize(16);
    block.grow(16, 20);
    EXPECT_EQ(block.capacity(), 48u);
    EXPECT_EQ(std::memcmp(block.data(), "0123456789abcdef", 16), 0);

    GrowableMemoryBlock copy(kMemString, 0, 1);
    // The copy takes over label, capacity and step from its source, replacing its own kMemString
    // and 1; capacity is 16 + 32 = 48.
    copy.copy(block);
    EXPECT_EQ(copy.label(), kMemDefault);
    EXPECT_EQ(copy.capacity(), 48u);
    EXPECT_EQ(copy.usedSize(), 16u);
    EXPECT_EQ(copy.growStep(), 32u);
    EXPECT_NE(copy.data(), block.data());
    EXPECT_EQ(std::memcmp(copy.data(), "0123456789abcdef", 16), 0);

    copy.release();
    EXPECT_EQ(copy.data(), nullptr);
    copy.release();  // twice is harmless
}

}  // namespace
}  // namespace engine
