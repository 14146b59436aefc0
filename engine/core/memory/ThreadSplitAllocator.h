#pragma once
// The front allocator of an allocator set: small requests go to the shared
// size-class allocator, the rest to the main thread's heap (on the main
// thread) or to the worker heap (on every other thread).
//
// Threads: any thread. The main-thread heap takes no lock on its allocation
// path, so other threads never free into it directly: they queue such blocks
// in the deferred-free list, which the main thread drains before its next heap
// allocation and at frame maintenance. The worker heap is always locked; the
// other threads' pages and caches in front of it (see
// PoolHeapAllocator::useThreadPages and useThreadCaches) serve without the lock.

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

    // The heaps' share of allocate and tryDeallocate for the inline entry
    // points, without the manager's routing: on the main thread a block from
    // the main heap's front cache and a free into the main heap, on other
    // threads the calling thread's cache of the worker heap. Null or false
    // when other threads' frees wait to be drained (main thread), the request
    // belongs to the size classes, the cache has no block or no room for it,
    // or the heap does not hold the block; the caller then takes the routed
    // path, which answers exactly as before.
    void* allocateFromThreadHeap(size_t size);
    bool freeIntoThreadHeap(void* block);

    // The process manager's front for a built-in label, for the inline entry
    // points: null while the process's sets are not built (or torn down, or
    // forwarded to the system heap) and for labels without such a front.
    static ThreadSplitAllocator* processFront(int32_t label) {
        return uint32_t(label) < kProcessLabels ? processFronts_[label].load(std::memory_order_acquire) : nullptr;
    }
    // Called by the process's manager when it builds its sets (and with null
    // when it tears them down); other managers never call it.
    static void setProcessFronts(ThreadSplitAllocator* const* fronts);

private:
    friend void* memAllocateFromThreadHeap(size_t size, int32_t label);
    friend bool memFreeIntoThreadHeap(void* pointer, int32_t label);
    struct DeferredFreeList;
    static constexpr uint32_t kProcessLabels = 128;

    // Raised by every queued free, cleared by the drain: one load tells the
    // main thread's hot paths whether other threads' frees wait.
    bool hasDeferredFrees() const { return deferredPending_.load(std::memory_order_acquire); }

    // allocateFromThreadHeap and freeIntoThreadHeap once the caller is known to
    // be the main thread.
    inline void* allocateOnMainThread(size_t size);
    inline bool freeOnMainThread(void* block);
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
    std::atomic<bool> deferredPending_{false};

    static constinit inline std::atomic<ThreadSplitAllocator*> processFronts_[kProcessLabels] = {};
};

}  // namespace engine
