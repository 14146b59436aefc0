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
#include "core/memory/StepThread.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

using test::StepThread;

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

// Makes a test's allocator the process's per-frame allocator and puts the
// previous one back.
class ProcessFrame {
public:
    explicit ProcessFrame(AtomicLinearAllocator* allocator) : previous_(AtomicLinearAllocator::processAllocator()) {
        AtomicLinearAllocator::setProcessAllocator(allocator);
    }
    ~ProcessFrame() { AtomicLinearAllocator::setProcessAllocator(previous_); }

private:
    AtomicLinearAllocator* previous_;
};

// The inline path reads one thread-local word for its allocator: it must
// name the process's allocator only while the thread's counts are bound to
// it, whatever the process's allocator becomes meanwhile.
TEST_F(InlineFrame, TheThreadsWordNamesTheProcesssAllocatorOnlyWhileItsCountsAreBoundToIt) {
    if (forwarded()) GTEST_SKIP() << "the process's heap is forwarded to the system";
    AtomicLinearAllocator other(1024 * 1024, 4, "Test frame");
    AtomicLinearAllocator* process = frame();
    StepThread worker;
    auto word = [&worker] { return worker.step([] { return AtomicLinearAllocator::boundProcessAllocator(); }); };
    // Counts not bound yet: the routed path answers and binds them.
    EXPECT_EQ(word(), nullptr);
    void* first = worker.step([] { return memAllocate(64, 16, kMemFrame, 0, ENGINE_MEM_SITE); });
    EXPECT_TRUE(process->owns(first));
    EXPECT_EQ(word(), process);
    {
        // Another allocator becomes the process's: the worker's word is
        // cleared, and its requests go the routed way, to its manager's.
        ProcessFrame replaced(&other);
        EXPECT_EQ(word(), nullptr);
        void* second = worker.step([] { return memAllocate(64, 16, kMemFrame, 0, ENGINE_MEM_SITE); });
        EXPECT_TRUE(process->owns(second));
        EXPECT_FALSE(other.owns(second));
        EXPECT_EQ(word(), nullptr);
        worker.step([second] { memFree(second, kMemFrame); });
    }
    // Back again: the threads bound to it have their word set once more.
    EXPECT_EQ(word(), process);
    {
        ProcessFrame none(nullptr);
        EXPECT_EQ(word(), nullptr);
    }
    EXPECT_EQ(word(), process);
    worker.step([first] { memFree(first, kMemFrame); });
    // Letting the counts go clears the word; the next request binds them again.
    worker.step([process] { process->onThreadExit(); });
    EXPECT_EQ(word(), nullptr);
    void* third = worker.step([] { return memAllocate(64, 16, kMemFrame, 0, ENGINE_MEM_SITE); });
    EXPECT_EQ(word(), process);
    worker.step([third] { memFree(third, kMemFrame); });
    worker.step([process] { process->onThreadExit(); });
}

TEST_F(InlineFrame, CountsBoundToAnAllocatorThatIsNotTheProcesssLeaveTheWordClear) {
    AtomicLinearAllocator other(1024 * 1024, 4, "Test frame");
    StepThread worker;
    void* block = worker.step([&other] { return other.allocate(64, 16); });
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(other.owns(block));
    EXPECT_EQ(worker.step([] { return AtomicLinearAllocator::boundProcessAllocator(); }), nullptr);
    worker.step([&other, block] { other.deallocate(block); });
    worker.step([&other] { other.onThreadExit(); });
}

// A process allocator that dies clears the words of the threads bound to it
// and is no longer the process's, so nothing reaches it afterwards.
TEST_F(InlineFrame, AProcessAllocatorThatDiesClearsItsThreadsWords) {
    AtomicLinearAllocator* process = AtomicLinearAllocator::processAllocator();
    StepThread worker;
    {
        auto* dying = new AtomicLinearAllocator(1024 * 1024, 4, "Test frame");
        ProcessFrame replaced(dying);
        void* block = worker.step([dying] { return dying->allocate(64, 16); });
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(worker.step([] { return AtomicLinearAllocator::boundProcessAllocator(); }), dying);
        worker.step([dying, block] { dying->deallocate(block); });
        delete dying;
        EXPECT_EQ(worker.step([] { return AtomicLinearAllocator::boundProcessAllocator(); }), nullptr);
        EXPECT_EQ(AtomicLinearAllocator::processAllocator(), nullptr);
    }
    EXPECT_EQ(AtomicLinearAllocator::processAllocator(), process);
    EXPECT_EQ(worker.step([] { return AtomicLinearAllocator::boundProcessAllocator(); }), nullptr);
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
