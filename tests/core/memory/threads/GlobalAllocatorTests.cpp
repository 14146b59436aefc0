// The manager's worker heaps with the threads' caches in front of them: the
// engine's thread-exit path and frame maintenance give the caches back, and a
// manager that dies with caches bound leaves its threads sound.
#include "core/memory/GlobalAllocator.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/memory/Memory.h"
#include "core/memory/TestManager.h"
#include "core/memory/StepThread.h"
#include "core/sync/ThreadIdentity.h"

namespace engine {
namespace {

using test::TestManager;
using test::StepThread;

TEST(GlobalAllocatorThreads, AWorkersCacheGoesBackAtThreadExitAndFrameMaintenance) {
    recordMainThread();
    auto manager = std::make_unique<TestManager>();
    (*manager)->createAllocators();
    GlobalAllocator& memory = **manager;
    AllocatorBase* general = memory.allocatorForLabel(kMemDefault);
    const uint32_t reservedBefore = general->reservedBytes();
    StepThread worker;
    void* block = nullptr;
    worker.step([&] {
        block = memory.allocate(1000, 16, kMemDefault, 0, ENGINE_MEM_SITE);
        memory.deallocate(block, kMemDefault);
        // The worker's next request of the bin takes its own freed block.
        EXPECT_EQ(memory.allocate(1000, 16, kMemDefault, 0, ENGINE_MEM_SITE), block);
        memory.deallocate(block, kMemDefault);
        EXPECT_EQ(general->usedBytes(), 0u);
    });
    EXPECT_EQ(general->usedBytes(), 0u);
    EXPECT_EQ(general->allocationCount(), 0);
    EXPECT_GT(general->reservedBytes(), reservedBefore);  // the cached block keeps its region
    // The engine's end of the thread gives the cache back; the region stays
    // until the frame's maintenance.
    worker.step([&] { memory.shutdown(); });
    memory.frameMaintenance(false);
    EXPECT_EQ(general->reservedBytes(), reservedBefore);

    // Frame maintenance asks, and the worker's next request gives the cache back.
    worker.step([&] {
        void* again = memory.allocate(3000, 16, kMemDefault, 0, ENGINE_MEM_SITE);
        memory.deallocate(again, kMemDefault);
    });
    EXPECT_GT(general->reservedBytes(), reservedBefore);
    memory.frameMaintenance(false);
    worker.step([&] { memory.deallocate(memory.allocate(100000, 16, kMemDefault, 0, ENGINE_MEM_SITE), kMemDefault); });
    memory.frameMaintenance(false);
    EXPECT_EQ(general->reservedBytes(), reservedBefore);

    // A manager that dies while the worker's cache is bound to its heap.
    worker.step([&] { memory.deallocate(memory.allocate(2000, 16, kMemDefault, 0, ENGINE_MEM_SITE), kMemDefault); });
    manager.reset();
    TestManager next;
    next->createAllocators();
    worker.step([&] {
        void* fresh = next->allocate(2000, 16, kMemDefault, 0, ENGINE_MEM_SITE);
        next->deallocate(fresh, kMemDefault);
        EXPECT_EQ(next->allocatorForLabel(kMemDefault)->usedBytes(), 0u);
    });
}

}  // namespace
}  // namespace engine
