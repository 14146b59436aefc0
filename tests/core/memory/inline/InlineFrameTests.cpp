// The inline label-2 entry points against the process's manager: the bump on
// the per-frame allocator's current block and its common free must give what
// the routed path gives, keep the generation counts, and leave switching,
// oversized requests and bad frees to the full path. In sanitizer builds the
// process forwards every label to the system heap: the inline path is then
// off, which is checked too.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/memory/AtomicLinearAllocator.h"
#include "core/memory/GlobalAllocator.h"
#include "core/memory/Memory.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

class InlineFrame : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!GlobalAllocator::instance().isReady()) initMainThreadMemory();
    }
    static bool forwarded() { return GlobalAllocator::instance().forwardsToSystem(); }
    static AtomicLinearAllocator* frame() {
        return forwarded() ? nullptr
                           : static_cast<AtomicLinearAllocator*>(GlobalAllocator::instance().allocatorForLabel(kMemFrame));
    }
};

TEST_F(InlineFrame, TheInlinePathServesTheProcesssPerFrameAllocatorOnly) {
    EXPECT_EQ(AtomicLinearAllocator::processAllocator(), frame());
}

TEST_F(InlineFrame, AllocationsComeFromTheCurrentBlockWithTheirGenerationCounted) {
    if (forwarded()) GTEST_SKIP() << "the process's heap is forwarded to the system";
    AtomicLinearAllocator* own = frame();
    struct Case {
        size_t size;
        size_t alignment;
    };
    // Size 0 and an alignment above 16 take the routed path, the rest the
    // inline bump: all land in the per-frame blocks with a live tag.
    const Case cases[] = {{0, 0}, {1, 4}, {256, 16}, {100, 64}, {4000, 16}};
    const int32_t generation = own->generation();
    const int32_t liveBefore = own->liveInGeneration(generation);
    const int32_t fallbackBefore = own->fallbackLiveCount();
    std::vector<void*> blocks;
    for (const Case& c : cases) {
        void* block = memAllocate(c.size, c.alignment, kMemFrame, 0, ENGINE_MEM_SITE);
        ASSERT_NE(block, nullptr) << c.size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % (c.alignment > 16 ? c.alignment : 16), 0u) << c.size;
        EXPECT_TRUE(own->owns(block)) << c.size;
        EXPECT_EQ(own->usableSize(block), uint32_t(c.size ? c.size : 1)) << c.size;
        std::memset(block, 0x3C, c.size ? c.size : 1);
        blocks.push_back(block);
    }
    EXPECT_EQ(own->liveInGeneration(generation), liveBefore + int32_t(std::size(cases)));
    EXPECT_EQ(own->fallbackLiveCount(), fallbackBefore);
    for (void* block : blocks) memFree(block, kMemFrame);
    EXPECT_EQ(own->liveInGeneration(generation), liveBefore);
}

// With the process's sets built (and in sanitizer builds, forwarded): a size
// near the top of a 64-bit size_t once wrapped the size check, and kMemFrame
// handed out a block that the next one overlapped.
TEST_F(InlineFrame, RequestsNearTheTopOfSizeTAreRefusedWithOneReportUnderEveryLabel) {
    for (MemoryLabel label : {kMemScratch, kMemFrame, kMemDefault, kMemNewDelete, kMemSerialization}) {
        test::ReportCapture capture;
        EXPECT_EQ(memAllocate(SIZE_MAX, 16, label, 0, ENGINE_MEM_SITE), nullptr) << label;
        EXPECT_EQ(memAllocate(SIZE_MAX - 15, 16, label, 0, ENGINE_MEM_SITE), nullptr) << label;
        EXPECT_EQ(capture.count(), 2u) << label;
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 2u) << label;
        char* block = static_cast<char*>(memAllocate(64, 16, label, 0, ENGINE_MEM_SITE));
        ASSERT_NE(block, nullptr) << label;
        std::memset(block, 0x6B, 64);
        capture.clear();
        EXPECT_EQ(memReallocate(block, SIZE_MAX, 16, label, 0, ENGINE_MEM_SITE), nullptr) << label;
        EXPECT_EQ(capture.count(), 1u) << label;
        EXPECT_EQ(block[63], 0x6B) << label;
        memFree(block, label);
    }
}

TEST_F(InlineFrame, ARequestOfABlockOrMoreIsServedByLabel3AndFreedThere) {
    if (forwarded()) GTEST_SKIP() << "the process's heap is forwarded to the system";
    AtomicLinearAllocator* own = frame();
    const int32_t fallbackBefore = own->fallbackLiveCount();
    void* big = memAllocate(1024 * 1024, 16, kMemFrame, 0, ENGINE_MEM_SITE);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(own->fallbackLiveCount(), fallbackBefore + 1);
    std::memset(big, 7, 1024 * 1024);
    memFree(big, kMemFrame);
    EXPECT_EQ(own->fallbackLiveCount(), fallbackBefore);
}

TEST_F(InlineFrame, FillingBlocksThroughTheEntryPointsSwitchesAndReusesThem) {
    if (forwarded()) GTEST_SKIP() << "the process's heap is forwarded to the system";
    AtomicLinearAllocator* own = frame();
    const int32_t fallbackBefore = own->fallbackLiveCount();
    // Three blocks' worth: the bump fails at each block end and the full path switches.
    std::vector<void*> blocks;
    for (int i = 0; i < 3 * 1024; ++i) {
        void* block = memAllocate(1000, 16, kMemFrame, 0, ENGINE_MEM_SITE);
        ASSERT_NE(block, nullptr);
        blocks.push_back(block);
    }
    const int32_t blockCount = own->blockCount();
    EXPECT_GE(blockCount, 3);
    EXPECT_EQ(own->fallbackLiveCount(), fallbackBefore);
    for (void* block : blocks) memFree(block, kMemFrame);
    // Emptied blocks come back: the same amount again needs no new block.
    blocks.clear();
    for (int i = 0; i < 3 * 1024; ++i) blocks.push_back(memAllocate(1000, 16, kMemFrame, 0, ENGINE_MEM_SITE));
    EXPECT_EQ(own->blockCount(), blockCount);
    for (void* block : blocks) memFree(block, kMemFrame);
}

TEST_F(InlineFrame, ASecondFreeIsReportedAndLeavesTheCountsAlone) {
    if (forwarded()) GTEST_SKIP() << "a second free of a system block is not something to try";
    AtomicLinearAllocator* own = frame();
    void* block = memAllocate(64, 16, kMemFrame, 0, ENGINE_MEM_SITE);
    const int32_t generation = own->generation();
    memFree(block, kMemFrame);
    const int32_t live = own->liveInGeneration(generation);
    test::ReportCapture capture;
    memFree(block, kMemFrame);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_TRUE(capture.contains("freed twice"));
    EXPECT_EQ(own->liveInGeneration(generation), live);
}

}  // namespace
}  // namespace engine
