// The inline small-block entry points against the process's manager: labels
// whose front sends small requests to the shared size classes pop and push
// the calling thread's cache, and give the same blocks the routed path gives.
// In sanitizer builds the process forwards every label to the system heap:
// the inline path is then off, which is checked too.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "core/memory/GlobalAllocator.h"
#include "core/memory/Memory.h"
#include "core/memory/SizeClassAllocator.h"

namespace engine {
namespace {

class InlineSmallBlock : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!GlobalAllocator::instance().isReady()) initMainThreadMemory();
    }
    static bool forwarded() { return GlobalAllocator::instance().forwardsToSystem(); }
};

TEST_F(InlineSmallBlock, OnlyLabelsWhoseFrontUsesTheSizeClassesTakeTheInlinePath) {
    if (forwarded()) {
        EXPECT_EQ(SizeClassAllocator::processAllocator(), nullptr);
        return;
    }
    EXPECT_EQ(SizeClassAllocator::processAllocator(), GlobalAllocator::instance().sharedSizeClasses());
    const struct {
        MemoryLabel label;
        bool served;
    } cases[] = {{kMemUnspecified, true}, {kMemDefault, true}, {kMemNewDelete, true}, {kMemSerialization, true},
                 {kMemSchema, true},     {kMemCallStack, true}, {kMemScratch, false}, {kMemFrame, false},
                 {kMemJobs, false},      {kMemGraphicsWorker24, false}, {200, false}, {-1, false}};
    for (const auto& c : cases) EXPECT_EQ(SizeClassAllocator::processServesLabel(c.label), c.served) << c.label;
}

TEST_F(InlineSmallBlock, SmallBlocksComeFromTheThreadsCacheAndGoBackThere) {
    if (forwarded()) GTEST_SKIP() << "the process's heap is forwarded to the system";
    SizeClassAllocator* small = GlobalAllocator::instance().sharedSizeClasses();
    std::vector<void*> blocks;
    for (size_t size : {1, 16, 17, 64, 128}) {
        void* block = memAllocate(size, 16, kMemDefault, 0, ENGINE_MEM_SITE);
        ASSERT_NE(block, nullptr) << size;
        EXPECT_TRUE(small->owns(block)) << size;
        EXPECT_EQ(small->usableSize(block), (small->classIndexForSize(size) + 1) * 16) << size;
        std::memset(block, 0x2D, size);
        blocks.push_back(block);
    }
    // 129 bytes and an alignment of 32 go past the size classes.
    void* larger = memAllocate(129, 16, kMemDefault, 0, ENGINE_MEM_SITE);
    void* aligned = memAllocate(64, 32, kMemDefault, 0, ENGINE_MEM_SITE);
    EXPECT_FALSE(small->owns(larger));
    EXPECT_FALSE(small->owns(aligned));
    memFree(larger, kMemDefault);
    memFree(aligned, kMemDefault);

    const int32_t cachedBefore = small->cachedBlocks(3);
    void* last = blocks.back();  // 128 bytes: class 7
    blocks.pop_back();
    const int32_t class7Before = small->cachedBlocks(7);
    memFree(last, kMemString);  // any label whose front uses the size classes frees it there
    EXPECT_EQ(small->cachedBlocks(7), class7Before + 1);
    EXPECT_EQ(memAllocate(120, 16, kMemNewDelete, 0, ENGINE_MEM_SITE), last);  // last in, first out
    memFree(last, kMemNewDelete);
    for (void* block : blocks) memFree(block, kMemDefault);
    EXPECT_GE(small->cachedBlocks(3), cachedBefore);
}

// A thread that never calls the engine's exit path still gives its cached
// blocks back when it ends, and the counts come out even.
TEST_F(InlineSmallBlock, AThreadsCacheIsDrainedWhenItEnds) {
    if (forwarded()) GTEST_SKIP() << "the process's heap is forwarded to the system";
    SizeClassAllocator* small = GlobalAllocator::instance().sharedSizeClasses();
    const uint32_t usedBefore = small->usedBytes();
    std::vector<void*> made;
    std::thread maker([&] {
        for (int i = 0; i < 100; ++i) made.push_back(memAllocate(48, 16, kMemDefault, 0, ENGINE_MEM_SITE));
        for (int i = 0; i < 50; ++i) memFree(made[size_t(i)], kMemDefault);
    });
    maker.join();
    EXPECT_EQ(small->usedBytes(), usedBefore + 50 * 48);
    for (size_t i = 50; i < made.size(); ++i) memFree(made[i], kMemDefault);
    EXPECT_EQ(small->usedBytes(), usedBefore);
}

}  // namespace
}  // namespace engine
