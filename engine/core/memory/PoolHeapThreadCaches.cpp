#include "core/memory/PoolHeapAllocator.h"

#include <new>

#include "core/memory/SystemAllocation.h"
#include "core/memory/internal/CallingThread.h"
#include "core/memory/internal/PoolHeapShared.h"
#include "core/sync/ThreadIdentity.h"
#include "platform/Tls.h"

// The threads' caches of a heap: binding a thread, taking and freeing blocks
// without the lock, trimming and giving a cache back, and the statistics that
// leave out what the caches hold.

namespace engine {
namespace {

using poolheap::kLimit32;
using poolheap::threadCacheLock;

// The size bits of a live block's TLSF header, read without the heap's lock.
// The caller owns the block, so they hold still; the flag bits of the same
// word change when a neighbour is freed or taken under the lock. The word is
// read whole, once, and only its size bits are used, so the thread sanitizer
// is told to leave the read alone.
__attribute__((no_sanitize_thread)) size_t liveBlockSize(const void* block) {
    const volatile uintptr_t* header =
        reinterpret_cast<const volatile uintptr_t*>(static_cast<const char*>(block) - tlsf::kBlockHeaderSize);
    return size_t(header[1] & ~uintptr_t(tlsf::kAlignment - 1));
}

}  // namespace

constinit thread_local PoolHeapAllocator::ThreadCache* PoolHeapAllocator::tThreadCaches[kThreadCacheSlots] = {};

namespace {

// Set once the thread's caches are gone: its late frees take the lock.
constinit thread_local bool tThreadCachesEnded = false;

}  // namespace

// Gives back and frees the thread's caches when the thread ends, whoever
// started it. Armed by the thread's first binding; a key's destructor, since a
// thread_local object with a destructor registers itself on first use, which
// ends the process when memory is short. It does not run for the thread that
// ends the process.
struct ThreadCacheRelease {
    static void atThreadEnd(void*) {
        MutexLock lock(&threadCacheLock());
        for (PoolHeapAllocator::ThreadCache*& cache : PoolHeapAllocator::tThreadCaches) {
            if (!cache) continue;
            if (PoolHeapAllocator* heap = cache->heap.load(std::memory_order_relaxed)) heap->unbindLocked(*cache);
            cache->~ThreadCache();
            systemFree(cache, sizeof(PoolHeapAllocator::ThreadCache));
            cache = nullptr;
        }
        tThreadCachesEnded = true;
    }
    // `caches`: the calling thread's, which the key's value only needs to be non-null.
    static void arm(void* caches) {
        static const platform::ThreadEndKey key(&atThreadEnd);
        key.arm(caches);
    }
};

bool PoolHeapAllocator::findRegionUnlocked(const void* block, bool* small) const {
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    // A change in progress or made meanwhile: read again, a few times at most.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const uint32_t version = boundsVersion_.load(std::memory_order_acquire);
        if (version & 1) continue;
        const RegionBounds* table = bounds_.load(std::memory_order_acquire);
        int32_t count = boundsCount_.load(std::memory_order_acquire);
        // The count may belong to a later table than the one read.
        if (count > boundsCapacityOf(table)) count = boundsCapacityOf(table);
        int found = -1;
        const int32_t at = lastBoundsAtOrBelow(table, count, address);
        if (at >= 0 && address - table[at].start.load(std::memory_order_acquire) <
                           table[at].size.load(std::memory_order_acquire)) {
            found = table[at].small.load(std::memory_order_acquire) ? 1 : 0;
        }
        if (boundsVersion_.load(std::memory_order_relaxed) != version) continue;
        if (found < 0) return false;
        *small = found != 0;
        return true;
    }
    return false;
}

PoolHeapAllocator::ThreadCache* PoolHeapAllocator::bindCallingThread() {
    if (tThreadCachesEnded || callingThreadIsMain()) return nullptr;
    ThreadCacheRelease::arm(&tThreadCaches);
    MutexLock lock(&threadCacheLock());
    ThreadCache** slot = nullptr;
    for (ThreadCache*& each : tThreadCaches) {
        if (!each || !each->heap.load(std::memory_order_relaxed)) {
            slot = &each;
            break;
        }
    }
    if (!slot) return nullptr;  // bound to as many heaps as it may be: this one takes the lock
    // A slot's record left by a heap the thread no longer uses starts over.
    void* memory = *slot;
    if (memory) (*slot)->~ThreadCache();
    else if (!(memory = systemAllocate(sizeof(ThreadCache)))) return nullptr;
    *slot = new (memory) ThreadCache();
    ThreadCache& cache = **slot;
    cache.epoch = flushEpoch_.load(std::memory_order_relaxed);
    cache.next = threadCaches_;
    if (threadCaches_) threadCaches_->previous = &cache;
    threadCaches_ = &cache;
    cache.heap.store(this, std::memory_order_relaxed);
    return &cache;
}

void* PoolHeapAllocator::takeThreadCached(size_t size) {
    ThreadCache* cache = callingThreadCache();
    if (!cache) return nullptr;
    if (cache->epoch != flushEpoch_.load(std::memory_order_relaxed)) {
        returnThreadCache(*cache);
        if (cache->pages) releaseStaleThreadPages(*cache->pages);
        return nullptr;
    }
    const uint32_t rounded = uint32_t(searchSize((uint64_t(size) + 15) & ~uint64_t(15)));
    void* block = popBin(cache->bins[rounded < threshold_ ? 0 : 1], rounded);
    if (!block) return nullptr;
    const uint32_t bytes = cache->cachedBytes.load(std::memory_order_relaxed) - uint32_t(static_cast<size_t*>(block)[1]);
    cache->cachedBytes.store(bytes, std::memory_order_relaxed);
    cache->cachedBlocks.store(cache->cachedBlocks.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    if (bytes < cache->lowBytes) cache->lowBytes = bytes;
    return block;
}

bool PoolHeapAllocator::freeIntoThreadCache(void* block) {
    bool small;
    if (!findRegionUnlocked(block, &small)) return false;
    const size_t size = liveBlockSize(block);
    const uint32_t bin = binOfBlock(size);
    if (bin >= kThreadBins) return false;
    ThreadCache* cache = callingThreadCache();
    if (!cache && !(cache = bindCallingThread())) return false;
    if (cache->epoch != flushEpoch_.load(std::memory_order_relaxed)) {
        returnThreadCache(*cache);
        if (cache->pages) releaseStaleThreadPages(*cache->pages);
    }
    ThreadBins& bins = cache->bins[small ? 0 : 1];
    if (bins.counts[bin] >= kBinCapacities[bin] ||
        cache->cachedBytes.load(std::memory_order_relaxed) + size > kThreadCacheBytes) {
        trimThreadCache(*cache, bins, bin);
    }
    if (!pushBin(bins, block, size)) return false;
    cache->cachedBytes.store(cache->cachedBytes.load(std::memory_order_relaxed) + uint32_t(size),
                             std::memory_order_relaxed);
    cache->cachedBlocks.store(cache->cachedBlocks.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return true;
}

void PoolHeapAllocator::trimThreadCache(ThreadCache& cache, ThreadBins& bins, uint32_t bin) {
    MutexLock lock(&lock_);
    notePeakLocked(&cache);
    int32_t blocks = cache.cachedBlocks.load(std::memory_order_relaxed);
    uint32_t bytes = cache.cachedBytes.load(std::memory_order_relaxed);
    bytes -= freeBinBlocks(bins, bin, (bins.counts[bin] + 1) / 2, true, &blocks);
    if (bytes + kMaxThreadCachedBlock > kThreadCacheBytes) {
        for (ThreadBins& each : cache.bins) {
            for (uint32_t other = 0; other < kThreadBins; ++other) {
                bytes -= freeBinBlocks(each, other, (each.counts[other] + 1) / 2, true, &blocks);
            }
        }
    }
    cache.cachedBlocks.store(blocks, std::memory_order_relaxed);
    cache.cachedBytes.store(bytes, std::memory_order_relaxed);
    notePeakLocked(&cache);
}

void PoolHeapAllocator::returnThreadCache(ThreadCache& cache) {
    MutexLock lock(&lock_);
    returnThreadCacheLocked(cache);
}

PoolHeapAllocator::ThreadCache* PoolHeapAllocator::lockedCallingThreadCache() {
    if (!threadCachesOn_) return nullptr;
    ThreadCache* mine = callingThreadCache();
    if (mine && mine->epoch != flushEpoch_.load(std::memory_order_relaxed)) returnThreadCacheLocked(*mine);
    notePeakLocked(mine);
    return mine;
}

void PoolHeapAllocator::returnThreadCacheLocked(ThreadCache& cache) {
    notePeakLocked(&cache);
    int32_t blocks = cache.cachedBlocks.load(std::memory_order_relaxed);
    uint32_t bytes = cache.cachedBytes.load(std::memory_order_relaxed);
    if (blocks) {
        for (ThreadBins& each : cache.bins) {
            for (uint32_t bin = 0; bin < kThreadBins; ++bin) {
                bytes -= freeBinBlocks(each, bin, each.counts[bin], true, &blocks);
            }
        }
    }
    cache.cachedBlocks.store(blocks, std::memory_order_relaxed);
    cache.cachedBytes.store(bytes, std::memory_order_relaxed);
    notePeakLocked(&cache);
    cache.epoch = flushEpoch_.load(std::memory_order_relaxed);
}

void PoolHeapAllocator::unbindLocked(ThreadCache& cache) {
    returnThreadCache(cache);
    {
        MutexLock lock(&lock_);
        publishedCachedBytes_.store(publishedCachedBytes_.load(std::memory_order_relaxed) - cache.publishedBytes,
                                    std::memory_order_relaxed);
        cache.publishedBytes = 0;
    }
    if (cache.pages) {
        abandonThreadPages(cache.pages);
        cache.pages = nullptr;
    }
    if (cache.previous) cache.previous->next = cache.next;
    else threadCaches_ = cache.next;
    if (cache.next) cache.next->previous = cache.previous;
    cache.next = cache.previous = nullptr;
    cache.heap.store(nullptr, std::memory_order_relaxed);
}

void PoolHeapAllocator::raiseThreadPeak(int64_t used) const {
    if (used <= 0) return;
    const uint32_t value = used > int64_t(kLimit32) ? uint32_t(kLimit32) : uint32_t(used);
    uint32_t peak = threadPeak_.load(std::memory_order_relaxed);
    while (value > peak && !threadPeak_.compare_exchange_weak(peak, value, std::memory_order_relaxed)) {
    }
}

void PoolHeapAllocator::notePeakLocked(ThreadCache* mine) {
    if (!threadCachesOn_) return;
    const uint32_t cached = mine ? mine->cachedBytes.load(std::memory_order_relaxed) : 0;
    uint32_t low = 0;
    if (mine) {
        if (mine->pages) notePagesPeak(*mine->pages, mine);
        publishedCachedBytes_.store(publishedCachedBytes_.load(std::memory_order_relaxed) + cached - mine->publishedBytes,
                                    std::memory_order_relaxed);
        mine->publishedBytes = cached;
        low = mine->lowBytes < cached ? mine->lowBytes : cached;
        mine->lowBytes = cached;
    }
    // Every cache's blocks are still counted by the heap's own figures; the
    // threads' pages are not.
    const int64_t others = int64_t(publishedCachedBytes_.load(std::memory_order_relaxed)) - int64_t(cached);
    raiseThreadPeak(int64_t(AllocatorBase::usedBytes()) - others - int64_t(low) +
                    int64_t(publishedPageBytes_.load(std::memory_order_relaxed)));
}

int32_t PoolHeapAllocator::threadCachedBlockCount() const {
    const ThreadCache* cache = callingThreadCache();
    return cache ? cache->cachedBlocks.load(std::memory_order_relaxed) : 0;
}

uint32_t PoolHeapAllocator::threadCachedBytes() const {
    const ThreadCache* cache = callingThreadCache();
    return cache ? cache->cachedBytes.load(std::memory_order_relaxed) : 0;
}

uint32_t PoolHeapAllocator::usedBytes() const {
    if (!threadCachesOn_) return AllocatorBase::usedBytes();
    MutexLock lock(&threadCacheLock());
    int64_t used = AllocatorBase::usedBytes();
    for (const ThreadCache* cache = threadCaches_; cache; cache = cache->next) {
        used -= cache->cachedBytes.load(std::memory_order_relaxed);
    }
    for (const ThreadPages* pages = threadPages_; pages; pages = pages->next) {
        used += int64_t(pages->usedBytes.load(std::memory_order_relaxed)) -
                int64_t(pages->returnedBytes.load(std::memory_order_relaxed));
    }
    // The calling thread's own swing since its last publish, for the peak.
    if (ThreadCache* mine = callingThreadCache()) {
        const uint32_t cached = mine->cachedBytes.load(std::memory_order_relaxed);
        if (mine->lowBytes < cached) raiseThreadPeak(used + (cached - mine->lowBytes));
        mine->lowBytes = cached;
    }
    raiseThreadPeak(used);
    return used > 0 ? uint32_t(used) : 0;
}

uint32_t PoolHeapAllocator::peakUsedBytes() const {
    if (!threadCachesOn_) return AllocatorBase::peakUsedBytes();
    usedBytes();
    return threadPeak_.load(std::memory_order_relaxed);
}

int32_t PoolHeapAllocator::allocationCount() const {
    if (!threadCachesOn_) return AllocatorBase::allocationCount();
    MutexLock lock(&threadCacheLock());
    int32_t count = AllocatorBase::allocationCount();
    for (const ThreadCache* cache = threadCaches_; cache; cache = cache->next) {
        count -= cache->cachedBlocks.load(std::memory_order_relaxed);
    }
    for (const ThreadPages* pages = threadPages_; pages; pages = pages->next) {
        count += pages->blocks.load(std::memory_order_relaxed) - pages->returnedBlocks.load(std::memory_order_relaxed);
    }
    return count;
}

void PoolHeapAllocator::onThreadExit() {
    if (!threadCachesOn_) return;
    MutexLock lock(&threadCacheLock());
    if (ThreadCache* mine = callingThreadCache()) unbindLocked(*mine);
}

}  // namespace engine
