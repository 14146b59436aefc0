#pragma once
// Small blocks (up to 128 bytes by default) from 16 KB pages cut into equal
// blocks, with one lock-free free list per size class, and in front of it a
// cache per thread and class that takes plain loads and stores.
//
// Threads: any thread may allocate and free. A thread's first request binds
// its cache to this allocator (one cache per thread, bound to one allocator at
// a time; requests to another allocator take the shared lists directly). The
// cache is refilled from, and flushed to, the shared list half at a time with
// one chain pop or push, and drained when the thread ends: engine threads
// through onThreadExit, every thread through a thread-local destructor. A
// cache bound to the process's allocator also carries the labels that
// allocator serves, its class shift and its first region, so that the inline
// entry points decide from the calling thread's own words alone. Growth
// takes the class lock, adding a region the growth lock. Pages are never
// returned before the destructor, so free-list nodes stay readable.
// A block's class is read from the header word of its 16 KB page, so blocks
// carry no header. Regions come from the system; the allocator stops growing
// (and answers null) once its regions are used up.
//
// Statistics: each thread keeps its share of the live counts with its cache
// and adds it to the class's shared count at every refill and flush, and when
// it reads the statistics; a read sums the shared counts and every bound
// cache's share. Peaks are raised at those points with the most the thread
// had out since its last one: exact with one thread. With several, a raise
// sees the other threads' shares as they last published them, so a peak is
// mostly a lower bound: it can miss what their caches handed out since, and
// can pass the true peak only by what the raising thread's cache had out
// (both at most one cache, kCacheCapacity blocks, per class and thread).

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/memory/AllocatorBase.h"
#include "core/sync/LockFreeStack.h"
#include "core/sync/Mutex.h"

namespace engine {

class SizeClassAllocator final : public AllocatorBase {
public:
    static constexpr uint32_t kPageSize = 16384;
    // Classes with a per-thread cache; classes beyond use the shared lists only.
    static constexpr uint32_t kMaxCachedClasses = 16;
    // Blocks a thread's cache holds per class, and what one refill or flush moves.
    static constexpr int32_t kCacheCapacity = 32;
    static constexpr int32_t kCacheBatch = kCacheCapacity / 2;
    // The largest block the inline entry points take from the process's allocator.
    static constexpr uint32_t kInlineBlockSize = 128;

    SizeClassAllocator(const char* name, uint32_t granularity, uint32_t classCount, uint32_t regionSize,
                       int32_t maxRegions);
    ~SizeClassAllocator() override;

    // Null when size exceeds the largest block, alignment exceeds 16, or the
    // class is out of pages and regions. Inline: the front allocators call
    // the concrete class, so the cache pop lands in their code.
    void* allocate(size_t size, size_t alignment) override {
        if (size > largestBlockSize_ || alignment > 16) return nullptr;
        if (void* block = allocateCached(size)) return block;
        return allocateSlow(classIndexForSize(size));
    }
    // The calling thread's cache alone: null when the thread's cache is not
    // bound to this allocator, the class has none, or it is empty; the caller
    // then takes allocate. `size` is at most the largest block.
    void* allocateCached(size_t size) {
        ThreadCache& cache = tCache;
        uint32_t index = classIndexForSize(size);
        if (cache.owner.load(std::memory_order_relaxed) != this || index >= cachedClassCount_) return nullptr;
        return popCached(cache.classes[index]);
    }
    // The inline entry points' pop and push: the calling thread's cache when
    // it is bound to the process's allocator and that serves `label` (one
    // thread-local word says both), for blocks up to kInlineBlockSize bytes.
    // Null or false leaves the request to the routed path. `size` is 1 to
    // kInlineBlockSize.
    static void* allocateProcessCached(size_t size, int32_t label) {
        ThreadCache& cache = tCache;
        if (!cacheServesLabel(cache, label)) return nullptr;
        return popCached(cache.classes[(size - 1) >> cache.shift]);
    }
    static bool deallocateProcessCached(void* block, int32_t label) {
        ThreadCache& cache = tCache;
        if (!cacheServesLabel(cache, label)) return false;
        // The bounds first: a larger block of the same labels then needs no
        // further read.
        if (uintptr_t(block) - cache.firstRegionStart >= cache.firstRegionSize) return false;
        uint32_t index = (pageHeaderOf(block) - 1) >> cache.shift;
        // A header of 0 (no page cut there) wraps past every class.
        if (index >= kMaxCachedClasses) return false;
        return pushCached(cache.classes[index], block);
    }
    void* reallocate(void* block, size_t size, size_t alignment) override;
    void deallocate(void* block) override {
        if (!deallocateCached(block)) deallocateSlow(block);
    }
    // Into the calling thread's cache when it is bound here and the block is
    // in the first region: true then. False leaves the block to deallocate.
    bool deallocateCached(void* block) {
        const char* pointer = static_cast<const char*>(block);
        // The bounds first: a larger block of the same labels then needs no
        // thread-local read.
        if (pointer < firstRegionStart_ || pointer >= firstRegionEnd_) return false;
        ThreadCache& cache = tCache;
        if (cache.owner.load(std::memory_order_relaxed) != this) return false;
        uint32_t index = classIndexOfBlock(block);
        if (index >= cachedClassCount_) return false;
        return pushCached(cache.classes[index], block);
    }
    bool tryDeallocate(void* block) override {
        if (!owns(block)) return false;
        deallocate(block);
        return true;
    }
    bool owns(const void* block) const override {
        const char* pointer = static_cast<const char*>(block);
        if (pointer >= firstRegionStart_ && pointer < firstRegionEnd_) return true;
        int32_t count = regionCount_.load(std::memory_order_acquire);
        for (int32_t i = 1; i < count; ++i) {
            if (pointer >= regions_[i].start && pointer < regions_[i].end) return true;
        }
        return false;
    }
    uint32_t usableSize(const void* block) const override;
    uint32_t usedBytes() const override;
    uint32_t reservedBytes() const override;
    uint32_t peakUsedBytes() const override;
    // Drains the calling thread's cache into the shared lists and unbinds it.
    void onThreadExit() override;

    uint32_t largestBlockSize() const { return largestBlockSize_; }
    // True when the request goes to this allocator rather than past it.
    bool servesRequest(size_t size, size_t alignment) const {
        return size <= largestBlockSize_ && alignment <= 16;
    }
    // Resizes one of this allocator's blocks for a front allocator that also serves
    // larger requests: in place while a class still fits, else the block moves to
    // what `front` allocates. Null when that fails; the old block then stays.
    void* reallocateForFront(AllocatorBase& front, void* block, size_t size, size_t alignment) {
        if (servesRequest(size, alignment)) {
            if (void* resized = reallocate(block, size, alignment)) return resized;
        }
        return moveToNewBlock(block, usableSize(block), size, alignment, &front);
    }
    // The class index a request of `size` bytes uses.
    uint32_t classIndexForSize(size_t size) const { return size ? uint32_t((size - 1) >> shift_) : 0; }
    // Pages cut for a class so far (for statistics and tests).
    int32_t pageCount(uint32_t classIndex) const;
    int32_t regionCount() const { return regionCount_.load(std::memory_order_acquire); }
    // Blocks the calling thread's cache holds for a class (0 when it is not bound here).
    int32_t cachedBlocks(uint32_t classIndex) const;

    // The process manager's shared size classes and the labels whose front
    // allocator sends small requests to them, for the inline entry points:
    // null and none while the process's sets are not built (or torn down, or
    // forwarded to the system heap); the routed path then answers.
    static SizeClassAllocator* processAllocator() { return processAllocator_.load(std::memory_order_acquire); }
    static bool processServesLabel(int32_t label) {
        return uint32_t(label) < 128 &&
               (processLabels_[uint32_t(label) >> 6].load(std::memory_order_relaxed) >> (uint32_t(label) & 63)) & 1;
    }
    // Called by the process's manager when it builds its sets (and with null
    // when it tears them down); other managers never call it.
    static void setProcessAllocator(SizeClassAllocator* allocator, const bool* servesLabel);

private:
    // One cache line per class, so that threads working on different classes
    // do not pull each other's free-list heads and counters. The head and the
    // counters of one class share the line: every operation touches both.
    struct alignas(64) SizeClass {
        LockFreeStack freeList;
        // Live blocks, less what the threads' caches have handed out since
        // their last refill or flush (their shares are added there).
        std::atomic<int32_t> liveBlocks{0};
        std::atomic<int32_t> pageCount{0};
        std::atomic<int32_t> peakLiveBlocks{0};
        std::atomic<int32_t> canGrow{1};
        uint32_t blockSize = 0;
        uint32_t blockStride = 0;
        Mutex lock;
    };
    struct Region {
        char* start;
        char* end;
        char* firstPage;
    };
    // A thread's blocks of one class, linked through their first words. Only
    // the thread touches the list; the count is read by statistics.
    struct ClassCache {
        void* head;
        std::atomic<int32_t> count;
        // The lowest count since the last refill or flush, for the peak.
        int32_t low;
    };
    static_assert(sizeof(ClassCache) == sizeof(void*) + 2 * sizeof(int32_t), "a class's cache is indexed by shifts");
    // The calling thread's cache. Bound and unbound under the cache lock;
    // owner and processLabels are also cleared by a dying allocator and
    // processLabels set by the process's manager (under that lock).
    struct ThreadCache {
        // The labels the process's allocator serves while the cache is bound
        // to it (and that allocator's classes fit the cache); zero otherwise.
        std::atomic<uint64_t> processLabels[2];
        // The bound allocator's class shift and first region, set at binding.
        uint32_t shift;
        uintptr_t firstRegionStart;
        uintptr_t firstRegionSize;
        // A class without a cache here holds no blocks and counts as full.
        ClassCache classes[kMaxCachedClasses];
        std::atomic<SizeClassAllocator*> owner;
        ThreadCache* next;
        ThreadCache* previous;
        bool exiting;
        // The count right after the last refill or flush, per class: the
        // thread's share of the live blocks is published - count.
        std::atomic<int32_t> published[kMaxCachedClasses];
    };
    static constinit thread_local ThreadCache tCache;
    static constinit inline std::atomic<SizeClassAllocator*> processAllocator_{nullptr};
    static constinit inline std::atomic<uint64_t> processLabels_[2] = {};
    friend struct ThreadCacheGuard;

    static bool cacheServesLabel(const ThreadCache& cache, int32_t label) {
        return uint32_t(label) < 128 &&
               (cache.processLabels[uint32_t(label) >> 6].load(std::memory_order_relaxed) >> (uint32_t(label) & 63)) &
                   1;
    }
    // The cache's top block, or null when it is empty.
    static void* popCached(ClassCache& entry) {
        void* block = entry.head;
        if (!block) return nullptr;
        entry.head = linkOf(block);
        int32_t count = entry.count.load(std::memory_order_relaxed) - 1;
        entry.count.store(count, std::memory_order_relaxed);
        if (count < entry.low) entry.low = count;
        return block;
    }
    // False when the cache is full.
    static bool pushCached(ClassCache& entry, void* block) {
        int32_t count = entry.count.load(std::memory_order_relaxed);
        if (count >= kCacheCapacity) return false;
        setLink(block, entry.head);
        entry.head = block;
        entry.count.store(count + 1, std::memory_order_relaxed);
        return true;
    }
    static uint32_t pageHeaderOf(const void* block) {
        return *reinterpret_cast<const uint32_t*>(reinterpret_cast<uintptr_t>(block) & ~uintptr_t(kPageSize - 1));
    }
    static void* linkOf(void* block) { return __atomic_load_n(static_cast<void**>(block), __ATOMIC_RELAXED); }
    static void setLink(void* block, void* next) { __atomic_store_n(static_cast<void**>(block), next, __ATOMIC_RELAXED); }

    void* allocateSlow(uint32_t index);
    void deallocateSlow(void* block);
    // Shared-list paths for a thread whose cache is elsewhere.
    void* allocateShared(SizeClass* sizeClass);
    void deallocateShared(SizeClass* sizeClass, void* block);
    bool bindCallingThread();
    void refill(ThreadCache& cache, uint32_t index);
    void flush(ThreadCache& cache, uint32_t index, int32_t blocks);
    // Points the calling thread's cache at this allocator's layout and labels (under the cache lock).
    void setCacheLabels(ThreadCache& cache) const;
    // Adds the thread's share to the class's live count and raises the peak
    // with the most the thread had out since its last publish.
    void publish(ThreadCache& cache, uint32_t index) const;
    // Publishes the calling thread's shares when its cache is bound here (reads).
    void publishCallingThread() const;
    // Pops up to `wanted` blocks with one exchange; their count in `taken`.
    void* popChain(SizeClass* sizeClass, int32_t wanted, int32_t* taken);
    bool insideRegions(const void* pointer) const;
    static void drainCallingThread();
    void raisePeakLive(SizeClass* sizeClass, int32_t live) const;
    // Live blocks of a class: the shared count and every bound cache's share.
    // Under the cache lock.
    int32_t liveBlocksOf(uint32_t index) const;

    // The free list was empty: grows the class (under its lock) and pops again.
    void* allocateAfterGrowth(SizeClass* sizeClass);
    // Cuts a page for the class unless another thread just did; false when
    // the class can no longer grow.
    bool growClass(SizeClass* sizeClass);
    bool takePage(SizeClass* sizeClass);
    void cutPage(SizeClass* sizeClass, char* page);
    bool addRegion();
    uint32_t classIndexOfBlock(const void* block) const {
        uint32_t blockSize = pageHeaderOf(block);
        return blockSize ? (blockSize - 1) >> shift_ : 0;
    }

    uint32_t shift_;
    uint32_t largestBlockSize_;
    uint32_t regionSize_;
    // The first region's bounds, for the ownership test of the hot paths.
    const char* firstRegionStart_ = nullptr;
    const char* firstRegionEnd_ = nullptr;
    uint32_t cachedClassCount_ = 0;
    Region* regions_ = nullptr;
    std::atomic<int32_t> regionCount_{0};
    // Low 8 bits: the region being cut; the rest: offset of its next page.
    std::atomic<uint32_t> pageCursor_{0};
    int32_t maxRegions_;
    SizeClass** classes_ = nullptr;
    uint32_t classCount_;
    Mutex growthLock_;
    // The threads' caches bound to this allocator, under the cache lock.
    ThreadCache* caches_ = nullptr;
};

}  // namespace engine
