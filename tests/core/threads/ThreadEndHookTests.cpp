// The engine's per-thread caches give their contents back when a thread ends,
// and arming that clean-up registers no C++ thread-exit destructor: the C
// library allocates for such a registration and ends the process when it
// cannot, as happens when memory is short and an out-of-memory report is the
// first thing a thread does. The C library's registration entry is wrapped
// here to count the registrations.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/memory/AtomicLinearAllocator.h"
#include "core/memory/GlobalAllocator.h"
#include "core/memory/Memory.h"
#include "core/memory/PoolHeapAllocator.h"
#include "core/memory/SizeClassAllocator.h"
#include "core/memory/TestManager.h"
#include "core/memory/ThreadScratchAllocator.h"
#include "core/sync/ThreadIdentity.h"
#include "core/threads/JobScheduler.h"
#include "JobSchedulerTestSupport.h"

namespace {

std::atomic<int> gExitRegistrations{0};

}  // namespace

extern "C" int __cxa_thread_atexit_impl(void (*destructor)(void*), void* object, void* dso) {
    gExitRegistrations.fetch_add(1);
    using Register = int (*)(void (*)(void*), void*, void*);
    static const auto next = reinterpret_cast<Register>(dlsym(RTLD_NEXT, "__cxa_thread_atexit_impl"));
    return next(destructor, object, dso);
}

namespace engine {
namespace {

// The registrations made while `body` runs on a thread of its own, to its end.
template <typename Body>
int registrationsOnAFreshThread(Body body) {
    const int before = gExitRegistrations.load();
    std::thread thread(body);
    thread.join();
    return gExitRegistrations.load() - before;
}

TEST(ThreadEndHooks, ACountedRegistrationIsSeenSoTheCountsBelowMeanSomething) {
    const int registrations = registrationsOnAFreshThread([] {
        thread_local std::string held;
        held.assign(64, 'x');
    });
    EXPECT_EQ(registrations, 1);
}

TEST(ThreadEndHooks, TheSizeClassCacheIsDrainedAtTheThreadsEndWithoutARegistration) {
    SizeClassAllocator sizeClasses("test", 16, 8, 4 * 1024 * 1024, 1);
    std::vector<void*> blocks;
    const int registrations = registrationsOnAFreshThread([&] {
        for (int i = 0; i < 8; ++i) blocks.push_back(sizeClasses.allocate(64, 16));
        for (void* block : blocks) sizeClasses.deallocate(block);
        EXPECT_GT(sizeClasses.cachedBlocks(3), 0);
    });
    EXPECT_EQ(registrations, 0);
    EXPECT_EQ(sizeClasses.cachedBlocks(3), 0);
    EXPECT_EQ(sizeClasses.usedBytes(), 0u);
}

TEST(ThreadEndHooks, TheFrameAllocatorsThreadCountsFoldAtTheThreadsEndWithoutARegistration) {
    if (mainThreadId() == 0) recordMainThread();
    test::TestManager manager;
    manager->createAllocators();
    AtomicLinearAllocator frame(4096, 2, "frame", manager.get());
    const int registrations = registrationsOnAFreshThread([&] {
        void* block = frame.allocate(100, 16);
        frame.deallocate(block);
    });
    EXPECT_EQ(registrations, 0);
    EXPECT_EQ(frame.usedBytes(), 0u);
    EXPECT_EQ(frame.liveInGeneration(0), 0);
}

TEST(ThreadEndHooks, ThePoolHeapsThreadCachesAreGivenBackAtTheThreadsEndWithoutARegistration) {
    if (mainThreadId() == 0) recordMainThread();
    PoolHeapAllocator heap(1024 * 1024, 1024, true, nullptr, "worker heap");
    heap.useThreadCaches(true);
    const int registrations = registrationsOnAFreshThread([&] {
        std::vector<void*> blocks;
        for (uint32_t size = 200; size <= 4000; size += 200) blocks.push_back(heap.allocate(size, 16));
        for (void* block : blocks) heap.tryDeallocate(block);
        EXPECT_EQ(heap.threadCachedBlockCount(), int32_t(blocks.size()));
    });
    EXPECT_EQ(registrations, 0);
    EXPECT_EQ(heap.usedBytes(), 0u);
    EXPECT_EQ(heap.allocationCount(), 0);
}

TEST(ThreadEndHooks, AThreadsScratchWordLeavesTheProcessListAtItsEndWithoutARegistration) {
    initMainThreadMemory();
    bool served = false;
    const int registrations = registrationsOnAFreshThread([&] {
        GlobalAllocator& manager = GlobalAllocator::instance();
        manager.installThreadScratchAllocator(64 * 1024);
        void* block = memAllocate(512, 16, kMemScratch, 0, ENGINE_MEM_SITE);
        served = block != nullptr;
        memFree(block, kMemScratch);
    });
    EXPECT_TRUE(served);
    EXPECT_EQ(registrations, 0);
}

TEST(ThreadEndHooks, JobRecordCachesOfSchedulingThreadsAndWorkersRegisterNothing) {
    test::startUpProcess();
    const int before = gExitRegistrations.load();
    createJobScheduler(nullptr, "Test Worker", test::kTestWorkers);
    std::atomic<int> runs{0};
    const int registrations = registrationsOnAFreshThread([&] {
        for (int round = 0; round < 64; ++round) {
            std::vector<JobFence> fences(16);
            for (JobFence& fence : fences) scheduleJob(fence, &test::increment, &runs);
            for (JobFence& fence : fences) waitForJobAndClear(fence);
        }
    });
    destroyJobScheduler();
    EXPECT_EQ(runs.load(), 64 * 16);
    EXPECT_EQ(registrations, 0);
    // The workers' own ends, once the scheduler is gone, register nothing either.
    EXPECT_EQ(gExitRegistrations.load() - before, 0);
}

}  // namespace
}  // namespace engine
