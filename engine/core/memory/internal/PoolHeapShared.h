#pragma once
// What the pool heap's sources share: the scoped lock, the cache lock, the
// 32-bit limits, the thread cache record and the layout of the cache bins.
// Private to PoolHeapAllocator.cpp and PoolHeapThreadCaches.cpp.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/memory/MediumBlockPages.h"
#include "core/memory/PoolHeapAllocator.h"
#include "core/sync/LockFreeStack.h"
#include "core/sync/Mutex.h"

namespace engine::poolheap {

inline constexpr uint64_t kLimit32 = 0xFFFFFFFFull;

// Each below 4 GB, so that sums of the two (and a few bytes) cannot wrap 64 bits.
inline bool fitsIn32Bits(size_t size, size_t alignment) { return uint64_t(size) <= kLimit32 && uint64_t(alignment) <= kLimit32; }

// Takes the heap lock for a scope when asked to; release() ends it early.
class OptionalLock {
public:
    OptionalLock(Mutex& mutex, bool take) : mutex_(take ? &mutex : nullptr) {
        if (mutex_) mutex_->lock();
    }
    ~OptionalLock() { release(); }
    OptionalLock(const OptionalLock&) = delete;
    OptionalLock& operator=(const OptionalLock&) = delete;
    void release() {
        if (mutex_) mutex_->unlock();
        mutex_ = nullptr;
    }

private:
    Mutex* mutex_;
};

// Guards binding, unbinding and reading the threads' caches of every heap,
// and a dying heap's detaching of them; taken before a heap's lock.
struct ThreadCacheLock;
inline Mutex& threadCacheLock() { return processLock<ThreadCacheLock>(); }

}  // namespace engine::poolheap

namespace engine {

// A thread's cache of one heap's blocks, from the system. The owner thread
// alone touches the bins and the low mark; the counts are read by statistics
// (under the cache lock); publishedBytes changes under the heap's lock.
struct PoolHeapAllocator::ThreadCache {
    // Null while unbound: the heap died or the thread left it.
    std::atomic<PoolHeapAllocator*> heap{nullptr};
    ThreadCache* next = nullptr;
    ThreadCache* previous = nullptr;
    uint32_t epoch = 0;
    std::atomic<uint32_t> cachedBytes{0};
    std::atomic<int32_t> cachedBlocks{0};
    // The fewest bytes held since the last publish: the most the thread had out.
    uint32_t lowBytes = 0;
    uint32_t publishedBytes = 0;
    // The thread's own pages, made at its first paged request.
    ThreadPages* pages = nullptr;
    ThreadBins bins[2] = {};  // small-request regions, large-request regions
};

// A thread's pages of one heap, from the system. The owner alone allocates
// and frees in them and writes usedBytes and blocks; once it ends (owner
// null) the cache lock stands in for it. Other threads push the blocks they
// free on `returned` after adding them to the returned figures, which the
// owner lowers when it takes them back; the live figures are the difference.
struct PoolHeapAllocator::ThreadPages {
    explicit ThreadPages(PoolHeapAllocator* heap) : heap(heap), pages(&regionLock, kFirstRegionSize) {}
    // Smaller than the main heap's first region: a worker that takes a few
    // blocks holds one megabyte, below the kernel's large pages.
    static constexpr uint32_t kFirstRegionSize = 1024 * 1024;
    // The regions' bounds change under this lock (the owner's own: nobody
    // else reads the pages' table).
    Mutex regionLock;
    PoolHeapAllocator* heap;
    MediumBlockPages pages;
    // Null once the thread has ended. Under the cache lock.
    bool abandoned = false;
    ThreadPages* next = nullptr;  // the heap's list, under the cache lock
    uint32_t epoch = 0;
    // Bytes out at the last publish, and the figure past which the next
    // request raises the peak. The owner's.
    uint32_t publishedBytes = 0;
    uint32_t peakMark = 0;
    std::atomic<uint32_t> usedBytes{0};
    std::atomic<int32_t> blocks{0};
    alignas(64) std::atomic<uint32_t> returnedBytes{0};
    std::atomic<int32_t> returnedBlocks{0};
    LockFreeStack returned;
};

inline PoolHeapAllocator::ThreadCache* PoolHeapAllocator::callingThreadCache() const {
    for (ThreadCache* cache : tThreadCaches) {
        if (cache && cache->heap.load(std::memory_order_relaxed) == this) return cache;
    }
    return nullptr;
}

constexpr std::array<uint8_t, PoolHeapAllocator::kThreadBins> PoolHeapAllocator::kBinCapacities = [] {
    std::array<uint8_t, kThreadBins> capacities{};
    for (uint32_t bin = 0; bin < kThreadBins; ++bin) capacities[bin] = uint8_t(binCapacity(bin));
    // Every search size is the lowest size of its bin, so that a block freed
    // by a request serves the same request again.
    for (uint32_t size = 16; size <= kMaxThreadCachedBlock; size += 16) {
        const uint32_t rounded = uint32_t(searchSize(size));
        if (binLowerBound(binOfRequest(rounded)) != rounded || binOfBlock(rounded) != binOfRequest(rounded)) {
            throw "a search size between two bins";
        }
    }
    return capacities;
}();

// The layout popBin and takeCached read.
template <typename B>
bool PoolHeapAllocator::pushBin(B& cache, void* block, size_t size) {
    const uint32_t bin = binOfBlock(size);
    if (bin >= B::kCount || cache.counts[bin] >= kBinCapacities[bin]) return false;
    static_cast<void**>(block)[0] = cache.heads[bin];
    static_cast<size_t*>(block)[1] = size;
    cache.heads[bin] = block;
    ++cache.counts[bin];
    return true;
}

template <typename B>
uint32_t PoolHeapAllocator::freeBinBlocks(B& cache, uint32_t bin, int32_t blocks, bool counted,
                                          int32_t* freed) {
    uint32_t bytes = 0;
    void* block = cache.heads[bin];
    for (; block && blocks > 0; --blocks) {
        void* next = static_cast<void**>(block)[0];
        const size_t size = static_cast<size_t*>(block)[1];
        if (counted) recordDeallocation(uint32_t(size));
        bytes += uint32_t(size);
        --cache.counts[bin];
        --*freed;
        freeRegionBlock(findRegion(block), block);
        block = next;
    }
    cache.heads[bin] = block;
    return bytes;
}

}  // namespace engine
