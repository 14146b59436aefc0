#pragma once
// The front allocator of an allocator set: small requests go to the shared
// size-class allocator, the rest to the main thread's heap (on the main
// thread) or to the worker heap (on every other thread).
//
// Threads: any thread. The main-thread heap takes no lock on its allocation
// path, so other threads never free into it directly: they queue such blocks
// in the deferred-free list, which the main thread drains before its next heap
// allocation and at frame maintenance. The worker heap is always locked.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/memory/AllocatorBase.h"
#include "core/sync/LockFreeStack.h"

namespace engine {

class PoolHeapAllocator;
class SizeClassAllocator;

class ThreadSplitAllocator final : public AllocatorBase {
public:
    // `sizeClasses` and `workerHeap` may be null; the heaps outlive this allocator.
    ThreadSplitAllocator(const char* name, SizeClassAllocator* sizeClasses, PoolHeapAllocator* mainHeap,
                         PoolHeapAllocator* workerHeap);
    ~ThreadSplitAllocator() override;

    void* allocate(size_t size, size_t alignment) override;
    void* reallocate(void* block, size_t size, size_t alignment) override;
    void deallocate(void* block) override;
    // True when the block was freed or queued for the main thread.
    bool tryDeallocate(void* block) override;
    bool owns(const void* block) const override;
    uint32_t usableSize(const void* block) const override;
    bool validate() override;
    uint32_t usedBytes() const override;
    uint32_t reservedBytes() const override;
    uint32_t overheadBytes() const override;
    void onThreadExit() override;
    void frameMaintenance(bool final) override;

    // Blocks queued by other threads and not yet freed (for statistics and tests).
    int32_t deferredCount() const;

private:
    struct DeferredFreeList;

    PoolHeapAllocator* heapForCallingThread(bool mainThread) const;
    bool queueDeferredFree(void* block);
    void flushDeferred();

    // Blocks queued while neither the list nor its array could be had: each
    // block's first word links it to the next. Drained with the list.
    LockFreeStack overflow_;
    SizeClassAllocator* sizeClasses_;
    PoolHeapAllocator* mainHeap_;
    PoolHeapAllocator* workerHeap_;
    std::atomic<DeferredFreeList*> deferred_{nullptr};
};

}  // namespace engine
