// The inline label-1 entry points against the process's manager: they serve
// what the routed path would serve, and step aside whenever the calling
// thread's scratch allocator cannot take the request. In sanitizer builds the
// process forwards every label to the system heap; the checks of scratch
// internals are skipped there, the rest still run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

#include "core/memory/AtomicLinearAllocator.h"
#include "core/memory/GlobalAllocator.h"
#include "core/memory/Memory.h"
#include "core/memory/TestManager.h"
#include "core/memory/ThreadScratchAllocator.h"
#include "core/threads/Thread.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

class InlineScratch : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initMainThreadMemory(); }

    static bool forwarded() { return GlobalAllocator::instance().forwardsToSystem(); }
    static ThreadScratchAllocator* scratch() {
        ThreadLocalAllocatorRegistry* registry = GlobalAllocator::instance().registry();
        return registry ? registry->currentThreadAllocator() : nullptr;
    }
    static bool ownedByLabel3(const void* block) {
        return GlobalAllocator::instance().allocatorForLabel(kMemDefault)->owns(block);
    }
};

TEST_F(InlineScratch, ServesFromTheCallingThreadsBlockAndPopsInReverse) {
    struct Case {
        size_t size;
        size_t alignment;
    };
    // Size 0, a small alignment, the plain case, and an alignment the inline
    // path leaves to the routed one: all come from the same block.
    const Case cases[] = {{0, 0}, {1, 4}, {256, 16}, {100, 64}, {4000, 16}};
    ThreadScratchAllocator* own = scratch();
    ASSERT_EQ(own == nullptr, forwarded());
    const uint32_t usedBefore = own ? own->usedBytes() : 0;
    const int32_t countBefore = own ? own->allocationCount() : 0;
    void* blocks[std::size(cases)];
    uint32_t expectedUsed = usedBefore;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        blocks[i] = memAllocate(c.size, c.alignment, kMemScratch, 0, ENGINE_MEM_SITE);
        ASSERT_NE(blocks[i], nullptr) << i;
        size_t alignment = c.alignment > 16 ? c.alignment : 16;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[i]) % alignment, 0u) << i;
        std::memset(blocks[i], 0x5A, c.size ? c.size : 1);
        if (!own) continue;
        expectedUsed += uint32_t(c.size ? c.size : 1);
        EXPECT_EQ(own->lastAllocation(), blocks[i]) << i;
        EXPECT_EQ(own->usedBytes(), expectedUsed) << i;
        EXPECT_EQ(own->allocationCount(), countBefore + int32_t(i) + 1) << i;
    }
    // Out of order first: the second-to-last is only marked until the last goes.
    memFree(blocks[3], kMemScratch);
    if (own) {
        EXPECT_EQ(own->lastAllocation(), blocks[4]);
    }
    memFree(blocks[4], kMemScratch);
    if (own) {
        EXPECT_EQ(own->lastAllocation(), blocks[2]);
    }
    for (int i = 2; i >= 0; --i) memFree(blocks[i], kMemScratch);
    if (own) {
        EXPECT_EQ(own->usedBytes(), usedBefore);
        EXPECT_EQ(own->allocationCount(), countBefore);
        EXPECT_EQ(own->lastAllocation(), nullptr);
    }
}

TEST_F(InlineScratch, ARequestThatDoesNotFitGoesToTheFallbackAndIsFreedThere) {
    if (forwarded()) GTEST_SKIP() << "the process's heap is forwarded to the system";
    ThreadScratchAllocator* own = scratch();
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(own->fallbackLabel(), kMemFrame);  // the main thread's
    auto* frame = static_cast<AtomicLinearAllocator*>(GlobalAllocator::instance().allocatorForLabel(kMemFrame));
    const int32_t frameLive = frame->liveInGeneration(frame->generation());

    void* filler = memAllocate(own->capacity() - 4096, 16, kMemScratch, 0, ENGINE_MEM_SITE);
    ASSERT_EQ(own->lastAllocation(), filler);
    const uint32_t usedWithFiller = own->usedBytes();
    void* spilled = memAllocate(8192, 16, kMemScratch, 0, ENGINE_MEM_SITE);
    ASSERT_NE(spilled, nullptr);
    EXPECT_EQ(own->lastAllocation(), filler);
    EXPECT_EQ(own->usedBytes(), usedWithFiller);
    EXPECT_EQ(frame->liveInGeneration(frame->generation()), frameLive + 1);
    std::memset(spilled, 1, 8192);

    memFree(spilled, kMemScratch);
    EXPECT_EQ(frame->liveInGeneration(frame->generation()), frameLive);
    EXPECT_EQ(own->lastAllocation(), filler);
    memFree(filler, kMemScratch);
    EXPECT_EQ(own->lastAllocation(), nullptr);
}

TEST_F(InlineScratch, AThreadWithoutAScratchAllocatorIsServedByLabel3) {
    void* block = nullptr;
    bool hadScratch = true;
    bool owned = false;
    std::thread worker([&] {
        hadScratch = ThreadLocalAllocatorRegistry::processThreadAllocator() != nullptr;
        block = memAllocate(256, 16, kMemScratch, 0, ENGINE_MEM_SITE);
        if (block) std::memset(block, 2, 256);
        owned = forwarded() || ownedByLabel3(block);
        memFree(block, kMemScratch);
    });
    worker.join();
    EXPECT_FALSE(hadScratch);
    EXPECT_NE(block, nullptr);
    EXPECT_TRUE(owned);
}

TEST_F(InlineScratch, AfterTheThreadsScratchAllocatorIsRemovedRequestsGoToLabel3) {
    bool servedByScratch = false;
    bool clearedAtExit = false;
    bool laterOwnedByLabel3 = false;
    std::thread worker([&] {
        GlobalAllocator& manager = GlobalAllocator::instance();
        manager.installThreadScratchAllocator(64 * 1024);
        ThreadScratchAllocator* own = scratch();
        void* first = memAllocate(512, 16, kMemScratch, 0, ENGINE_MEM_SITE);
        servedByScratch = forwarded() || (own && own->lastAllocation() == first);
        memFree(first, kMemScratch);
        manager.shutdown();  // the end of an engine thread
        clearedAtExit = ThreadLocalAllocatorRegistry::processThreadAllocator() == nullptr && !scratch();
        void* later = memAllocate(512, 16, kMemScratch, 0, ENGINE_MEM_SITE);
        laterOwnedByLabel3 = later && (forwarded() || ownedByLabel3(later));
        memFree(later, kMemScratch);
    });
    worker.join();
    EXPECT_TRUE(servedByScratch);
    EXPECT_TRUE(clearedAtExit);
    EXPECT_TRUE(laterOwnedByLabel3);
}

// A thread that last asked another manager's registry (tests, tools with a
// manager of their own) must still get the process's scratch block.
TEST_F(InlineScratch, AnotherManagersRegistryDoesNotCaptureTheProcesssLabel1) {
    if (forwarded()) GTEST_SKIP() << "the process's heap is forwarded to the system";
    test::ReportCapture capture;  // its registry is the second one: an expected report
    test::TestManager other;
    other->installThreadScratchAllocator(64 * 1024);
    ThreadScratchAllocator* foreign = other->registry()->currentThreadAllocator();
    ASSERT_NE(foreign, nullptr);
    ThreadScratchAllocator* own = scratch();
    void* block = memAllocate(128, 16, kMemScratch, 0, ENGINE_MEM_SITE);
    EXPECT_EQ(own->lastAllocation(), block);
    EXPECT_EQ(foreign->lastAllocation(), nullptr);
    (void)other->registry()->currentThreadAllocator();
    memFree(block, kMemScratch);
    EXPECT_EQ(own->lastAllocation(), nullptr);
    EXPECT_EQ(foreign->allocationCount(), 0);
    EXPECT_TRUE(capture.contains("second thread scratch registry"));
}

// A thread that is first scheduled long after its start (a loaded machine)
// must not allocate its records then: a figure the starting thread measures
// across a call in the meantime would count them as its own. The system's
// thread here holds the new thread back until the test lets it go.
struct HeldBackStart {
    static inline std::atomic<bool> go{false};
    static inline std::atomic<bool> ran{false};
    static inline std::atomic<bool> done{false};
    static inline platform::ThreadEntry entry = nullptr;
    static inline void* argument = nullptr;

    static uint32_t heldEntry(void*) {
        while (!go.load()) std::this_thread::yield();
        return entry(argument);
    }
    static bool create(platform::ThreadEntry realEntry, void* realArgument, uint32_t stackSize,
                       platform::ThreadHandle* handle, uint32_t* id) {
        entry = realEntry;
        argument = realArgument;
        return platform::createThread(&heldEntry, nullptr, stackSize, handle, id);
    }
    static uint32_t body(void*) {
        ran = true;
        while (!done.load()) std::this_thread::yield();  // its end frees the record
        return 0;
    }
};

TEST_F(InlineScratch, AStartingThreadAllocatesNothingWhenItIsFirstScheduled) {
    ThreadSystemCalls calls;
    calls.createThread = &HeldBackStart::create;
    setThreadSystemCalls(&calls);
    Thread thread;
    ASSERT_TRUE(thread.start(&HeldBackStart::body, nullptr));
    const uint32_t usedAfterStart = GlobalAllocator::instance().totalUsedBytes();
    HeldBackStart::go = true;
    while (!HeldBackStart::ran.load()) std::this_thread::yield();
    // The thread is inside its function, its scratch allocator installed.
    EXPECT_EQ(GlobalAllocator::instance().totalUsedBytes(), usedAfterStart);
    HeldBackStart::done = true;
    thread.join(false);
    setThreadSystemCalls(nullptr);
}

}  // namespace
}  // namespace engine
