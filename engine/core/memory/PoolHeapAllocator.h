#pragma once
// The engine's general-purpose heap: system regions carved by a TLSF instance
// each, small and large requests kept in separate regions, very large requests
// served as single system blocks. A region goes back to the system as soon as
// its last block is freed.
//
// Threads: with alwaysLock every operation is serialised on the heap's lock,
// except what the threads' own caches and pages serve (see useThreadCaches
// and useThreadPages). Without it
// the heap belongs to the main thread: only the main thread allocates and
// frees (other threads queue their frees, see ThreadSplitAllocator); changes
// of the region and large-block lists are still made under the lock, and
// owns/usableSize lock when called from another thread.
// Failure: null, after the retries for large blocks; rounding overflow is
// reported. The caller reports out of memory.

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/memory/AllocatorBase.h"
#include "core/memory/MediumBlockPages.h"
#include "core/memory/tlsf/Tlsf.h"
#include "core/sync/Mutex.h"

namespace engine {

class SizeClassAllocator;

class PoolHeapAllocator final : public AllocatorBase {
public:
    PoolHeapAllocator(uint32_t regionSize, uint32_t threshold, bool alwaysLock, SizeClassAllocator* sizeClasses,
                      const char* name);
    ~PoolHeapAllocator() override;

    void* allocate(size_t size, size_t alignment) override;
    void* reallocate(void* block, size_t size, size_t alignment) override;
    void deallocate(void* block) override;
    bool tryDeallocate(void* block) override;
    bool owns(const void* block) const override;
    uint32_t usableSize(const void* block) const override;
    // Runs the TLSF check over every region; a damaged region is reported.
    bool validate() override;
    // Returns the kept empty region (see keepOneEmptyRegion) to the system.
    void frameMaintenance(bool final) override;
    // The regions and the pages' regions, the threads' pages included.
    uint32_t reservedBytes() const override {
        return AllocatorBase::reservedBytes() + (pages_ ? pages_->reservedBytes() : 0) +
               (threadPagesOn_ ? threadPagesReservedBytes() : 0);
    }

    // With true, the region that loses its last block stays with the heap
    // (still counted as reserved) while no other empty region is kept, so a
    // heap that allocates and frees one block at a time does not take and
    // return a system region on every pair. frameMaintenance and the
    // destructor release it. Off by default; the manager's sets turn it on.
    // Same threading as allocate.
    void keepOneEmptyRegion(bool keep) { keepsEmptyRegion_ = keep; }

    // With true, freed region blocks of up to kMaxCachedBlock bytes wait in a
    // front cache by size bin, ahead of TLSF, and are handed out again to
    // requests of their bin; frameMaintenance and flushCache give them back.
    // Statistics count a cached block as freed. Only for a heap without
    // alwaysLock (the cache belongs to the heap's one thread). Off by default;
    // the manager's sets turn it on for their main-thread heaps.
    void useFrontCache(bool use) { frontCacheOn_ = use && !alwaysLock_; }
    // Frees every cached block to TLSF. Same threading as allocate.
    void flushCache();
    // With true, every thread but the main thread keeps the region blocks of up
    // to kMaxThreadCachedBlock bytes it frees in a cache of its own, by size
    // bin, and takes them again for its requests of their bin
    // without the lock; a miss takes the lock as before. A full bin gives half
    // back under one lock, and a cache past kThreadCacheBytes half of every
    // bin. A cache goes back whole when its thread ends (onThreadExit or the
    // thread's own end), at its thread's next operation on the heap after
    // frameMaintenance, and goes with the regions when the heap dies. A block freed on another thread
    // than the one that took it lands in the freeing thread's cache.
    // Statistics: usedBytes and allocationCount leave out the blocks the
    // caches hold (the threads' figures summed when read); the peak is exact
    // with one thread, and with several it takes the other threads' caches as
    // they stood at their last locked operation. Only for a heap with
    // alwaysLock, before other threads use it.
    void useThreadCaches(bool use) { threadCachesOn_ = use && alwaysLock_; }
    // The calling thread's cache alone, for a request at alignment 16 and a
    // free: null or false when it has no block or no room, the caches are
    // off, or the block is not in one of the regions; the caller then takes
    // allocate or tryDeallocate. Any thread.
    void* allocateThreadCached(size_t size) {
        if (threadPagesOn_ && size - 1 < MediumBlockPages::kLargestBlock) return allocateThreadPaged(size);
        return threadCachesOn_ && size - 1 < kMaxThreadCachedBlock ? takeThreadCached(size) : nullptr;
    }
    bool freeThreadCached(void* block) {
        if (threadPagesOn_ && freeIntoOwnThreadPages(block)) return true;
        if (threadCachesOn_ && freeIntoThreadCache(block)) return true;
        return threadPagesOn_ && freeIntoOtherThreadPages(block);
    }
    // With true (on a heap with thread caches, before other threads use it),
    // every thread but the main thread takes its requests of up to
    // MediumBlockPages::kLargestBlock bytes at alignment 16 from pages of its
    // own (see MediumBlockPages), without any lock; the thread caches keep the
    // larger blocks. A block freed by another thread waits in its owner's
    // list of returned blocks, which the owner takes back at its next request;
    // the freeing thread's figures count it as freed at once. A thread that
    // ends leaves its pages to the heap; their blocks may still be freed from
    // any thread, and frameMaintenance gives back what has emptied. A block
    // counts its class's size. False when the table of the pages' regions
    // cannot be had (the thread caches then serve as before).
    bool useThreadPages(bool use);
    // Regions the threads' pages hold, summed (for tests).
    int32_t threadPageRegionCount() const;
    // Blocks and bytes the calling thread's cache holds for this heap (for tests).
    int32_t threadCachedBlockCount() const;
    uint32_t threadCachedBytes() const;
    // What one thread's cache may hold of one heap: enough that a mix of sizes
    // up to 4 KB finds most of its bins filled.
    static constexpr uint32_t kThreadCacheBytes = 1024 * 1024;
    uint32_t usedBytes() const override;
    uint32_t peakUsedBytes() const override;
    int32_t allocationCount() const override;
    // Gives the calling thread's cache back and unbinds it.
    void onThreadExit() override;
    // From now on, requests of up to MediumBlockPages::kLargestBlock bytes at
    // alignment 16 are served from pages of one block size each (see
    // MediumBlockPages), whose frees read only the page's header; TLSF keeps
    // what the pages cannot take. A block counts its class's size in the
    // statistics. Only for a heap without alwaysLock, before other threads
    // use the heap; false when the pages' record cannot be had (TLSF then
    // serves everything). The manager's sets turn them on for their
    // main-thread heaps.
    bool usePages();
    // The pages, once made (for tests).
    const MediumBlockPages* pages() const { return pages_; }
    // The front cache alone, for a request at alignment 16 that skips the
    // size classes: null when the cache is off or has no block for it, and
    // the caller then takes allocate. Same threading as allocate.
    void* allocateCached(size_t size) {
        if (pages_ && size <= MediumBlockPages::kLargestBlock) {
            if (void* block = pages_->allocateCounted(size, [this](uint32_t blockSize) { recordAllocation(blockSize); })) {
                return block;
            }
        }
        if (!frontCacheOn_ || size > kMaxCachedBlock) return nullptr;
        return takeCached(searchSize(uint32_t((size + 15) & ~size_t(15))), 16);
    }
    // tryDeallocate for a block the caller knows is not one of the size classes'.
    bool tryDeallocateOwn(void* block);
    // The pages' share of it: false when the block is not one of theirs. Same
    // threading as allocate.
    bool freeIntoPages(void* block) {
        return pages_ && pages_->releaseCounted(block, [this](uint32_t size) { recordDeallocation(size); });
    }
    // Blocks waiting in the front cache (for tests).
    int32_t cachedBlockCount() const { return cachedBlocks_; }
    static constexpr uint32_t kMaxCachedBlock = 4096;
    // The largest block a thread's cache keeps (see useThreadCaches).
    static constexpr uint32_t kMaxThreadCachedBlock = 16384;

    // The size a request is searched with: raised to the alignment, then to
    // 1/32 of its leading power of two. False when that passes 32 bits.
    static bool roundRequest(size_t size, size_t alignment, uint32_t* rounded);
    // The second step alone, for a size already raised to the alignment that
    // cannot pass 32 bits.
    static constexpr uint64_t searchSize(uint64_t value) {
        if (value <= 32) return value;
        const uint64_t granule = uint64_t(1) << (std::bit_width(value) - 1 - 5);
        return (value + granule - 1) & ~(granule - 1);
    }

    // The unit of the growing sleeps between large-block retries: the n-th
    // retry waits n units. The four retries of one block wait 10 units in all,
    // so the default keeps a refused block under 50 ms: a process the system
    // gives too little memory stops at once rather than after seconds of sleeps.
    static constexpr uint32_t kDefaultRetryDelayMilliseconds = 4;
    void setRetryDelayUnit(uint32_t milliseconds) { retryDelayMilliseconds_ = milliseconds; }
    // Gives the system back the pages of the regions' free blocks of at least
    // kDiscardableFreeBlock bytes (see tlsf::discardFreePages) and those of
    // the mid-sized blocks' empty pages: a region that held a load's passing
    // data keeps its range, but not the memory. Blocks and statistics stay as
    // they are. Same threading as allocate. Returns the bytes given back.
    size_t discardFreePages();
    static constexpr size_t kDiscardableFreeBlock = 64 * 1024;
    uint32_t regionSize() const { return regionSize_; }
    int32_t regionCount() const;

private:
    struct RegionLink {
        RegionLink* next;
        RegionLink* previous;
    };
    struct Region : RegionLink {
        tlsf::Control* tlsf;
        char* start;
        uint32_t size;
        int32_t liveBlocks;
        bool small;  // in the small-request list
    };

    // The regions' bounds side by side, so that finding a block's region
    // reads one short array instead of walking the records.
    // Written under the lock inside a change of boundsVersion_, so that the
    // threads' caches can find a block's region without the lock.
    struct RegionBounds {
        std::atomic<uintptr_t> start;
        std::atomic<uintptr_t> size;  // one unsigned comparison of the offset tests both ends
        std::atomic<bool> small;      // the region is in the small-request list
        Region* region;
    };
    // The table, sorted by start, lives in the heap's record up to
    // kInlineBounds regions and then in one table of kBoundsCapacity from the
    // system, made once and kept until the heap dies (a reader without the
    // lock may still read the first).
    static constexpr int32_t kInlineBounds = 32;
    static constexpr int32_t kBoundsCapacity = 4096;
    // Bins of the caches, per region list: 16-byte steps up to 1 KB, then 32
    // steps per power of two (32 bytes apart up to 2 KB, 64 up to 4 KB, ...),
    // so that every search size (see searchSize) is a step. A block lies in
    // the bin of the largest step not above its size; a request takes the bin
    // of the smallest step not below it, so every block of its bin fits. The
    // front cache has the bins up to kMaxCachedBlock, the threads' caches
    // those up to kMaxThreadCachedBlock.
    static constexpr uint32_t kFineBins = 64;
    static constexpr uint32_t kBins = kFineBins + 32 * uint32_t(std::bit_width(kMaxCachedBlock / 1024) - 1);
    static constexpr uint32_t kThreadBins =
        kFineBins + 32 * uint32_t(std::bit_width(kMaxThreadCachedBlock / 1024) - 1);
    static constexpr uint32_t binOfBlock(size_t size) {
        if (size <= 1024) return uint32_t(size / 16) - 1;
        const uint32_t log = uint32_t(std::bit_width(size)) - 1;
        return kFineBins - 1 + 32 * (log - 10) + uint32_t((size - (size_t(1) << log)) >> (log - 5));
    }
    static constexpr uint32_t binLowerBound(uint32_t bin) {
        if (bin < kFineBins) return (bin + 1) * 16;
        const uint32_t steps = bin - (kFineBins - 1);
        const uint32_t log = 10 + steps / 32;
        return (1u << log) + (steps % 32) * (1u << (log - 5));
    }
    static constexpr uint32_t binOfRequest(uint32_t rounded) {
        const uint32_t bin = binOfBlock(rounded);
        return binLowerBound(bin) < rounded ? bin + 1 : bin;
    }
    // Cached blocks a bin may hold: about 32 KB worth, 4 to 32 blocks.
    static constexpr int32_t binCapacity(uint32_t bin) {
        uint32_t blocks = 32768 / binLowerBound(bin);
        return blocks < 4 ? 4 : blocks > 32 ? 32 : int32_t(blocks);
    }
    // binCapacity of every bin, for the free path (which would otherwise divide).
    static const std::array<uint8_t, kThreadBins> kBinCapacities;
    template <uint32_t N>
    struct Bins {
        static constexpr uint32_t kCount = N;
        void* heads[N];
        int32_t counts[N];
    };
    using FrontCache = Bins<kBins>;
    using ThreadBins = Bins<kThreadBins>;
    // A thread's cache of this heap's blocks; defined with the heap's code.
    struct ThreadCache;
    friend struct ThreadCacheRelease;
    static constexpr int32_t kThreadCacheSlots = 8;
    // The calling thread's caches, one per heap it frees into (up to the slots).
    static constinit thread_local ThreadCache* tThreadCaches[kThreadCacheSlots];
    struct LargeBlock {
        LargeBlock* next;
        char* systemBlock;
        char* user;
        uint32_t systemSize;
        uint32_t requestedSize;
    };

    Region* findRegion(const void* block) const;
    LargeBlock* findLargeBlock(const void* block, LargeBlock** previous) const;
    void* allocateFromRegions(RegionLink* list, size_t size, size_t alignment, uint32_t rounded);
    void* allocateLargeBlock(size_t size, size_t alignment);
    // A large block resized by the system in place (or its pages moved) when
    // the new size makes a large block too; null leaves it to be moved.
    void* resizeLargeBlock(LargeBlock* large, size_t size, size_t alignment);
    void releaseRegion(Region* region);
    void addBounds(Region* region);
    void removeBounds(Region* region);
    // The front cache's side of allocate and free: null or false when it has
    // nothing or no room.
    // A cached block holds the next block of its bin in its first word and its
    // own size in the second (beside the link, so that taking it reads one line).
    void* takeCached(uint32_t rounded, size_t alignment) {
        if (alignment > 16) return nullptr;
        void* block = popBin(rounded < threshold_ ? smallCache_ : largeCache_, rounded);
        if (!block) return nullptr;
        --cachedBlocks_;
        recordAllocation(uint32_t(static_cast<size_t*>(block)[1]));
        return block;
    }
    // A block of the request's bin (alignment 16), or null.
    template <typename B>
    static void* popBin(B& cache, uint32_t rounded) {
        const uint32_t bin = binOfRequest(rounded);
        if (bin >= B::kCount) return nullptr;
        void* block = cache.heads[bin];
        if (!block) return nullptr;
        cache.heads[bin] = static_cast<void**>(block)[0];
        --cache.counts[bin];
        return block;
    }
    // False when the block's bin is full or past the cached sizes.
    template <typename B>
    static bool pushBin(B& cache, void* block, size_t size);
    bool putCached(Region* region, void* block, size_t size);
    // Frees up to `blocks` blocks from the top of a bin to TLSF, taking them
    // out of the statistics first when `counted`; answers their bytes and
    // lowers *freed by their number. Under the lock.
    template <typename B>
    uint32_t freeBinBlocks(B& cache, uint32_t bin, int32_t blocks, bool counted, int32_t* freed);

    // The threads' caches. Binding and unbinding take the process-wide cache
    // lock and then, for the blocks, the heap's lock; the owner alone touches
    // a cache's bins.
    inline ThreadCache* callingThreadCache() const;
    ThreadCache* bindCallingThread();
    void* takeThreadCached(size_t size);
    bool freeIntoThreadCache(void* block);
    // A bin of `cache` is full or the cache holds too much: half of the bin,
    // and past kThreadCacheBytes half of every bin, goes back. Takes the lock.
    void trimThreadCache(ThreadCache& cache, ThreadBins& bins, uint32_t bin);
    // Every block of the cache goes back. Takes the lock; the second holds it.
    void returnThreadCache(ThreadCache& cache);
    void returnThreadCacheLocked(ThreadCache& cache);
    // For a locked operation: the calling thread's cache (null when none),
    // given back first when frameMaintenance asked since its last use, with
    // its figures published for the peak.
    ThreadCache* lockedCallingThreadCache();
    // Under the cache lock: the cache goes back and leaves this heap.
    void unbindLocked(ThreadCache& cache);
    // The threads' own pages (see useThreadPages); defined with the caches.
    struct ThreadPages;
    // One region of a thread's pages, for finding a block's owner from any
    // thread: written under the lock, read without it, its version odd while
    // it changes. A free entry has start 0.
    struct PageRegionEntry {
        std::atomic<uint32_t> version;
        std::atomic<uintptr_t> start;
        std::atomic<uintptr_t> size;
        std::atomic<const void*> headers;
        std::atomic<ThreadPages*> owner;
    };
    static constexpr int32_t kPageRegionEntries = 1024;
    void* allocateThreadPaged(size_t size);
    bool freeIntoOwnThreadPages(void* block);
    bool freeIntoOtherThreadPages(void* block);
    // The pages holding a live block and its size, from any thread; null when
    // no thread's pages hold it.
    ThreadPages* findThreadPages(const void* block, uint32_t* size) const;
    ThreadPages* makeThreadPages();
    // Takes back the blocks other threads returned. The pages' owner, or the
    // cache lock for pages without one.
    static void drainReturnedBlocks(ThreadPages& pages);
    // Under the cache lock, for pages without an owner: their figure published.
    void publishPagesLocked(ThreadPages& pages);
    // Under the cache lock: pages without live blocks go back whole.
    void destroyThreadPages(ThreadPages* pages);
    // Under the cache lock, on the owner: the thread leaves its pages to the heap.
    void abandonThreadPages(ThreadPages* pages);
    uint32_t threadPagesReservedBytes() const;
    // On the owner, once frameMaintenance asked since its pages' last use:
    // their kept empty pages go back. The second finds the calling thread's
    // pages; neither may run under the heap's lock.
    void releaseStaleThreadPages(ThreadPages& pages);
    void releaseStaleThreadPages();
    static bool pageRegionAdded(void* context, const char* start, uint32_t size, const void* headers);
    static void pageRegionRemoved(void* context, const char* start);
    // Publishes the pages' figure and raises the peak with the heap as the
    // calling thread sees it; sets the mark past which its next request raises again.
    void notePagesPeak(ThreadPages& pages, ThreadCache* cache);
    // Publishes the calling thread's cached bytes and raises the peak with
    // the most the thread can have had out since its last publish. Under the lock.
    void notePeakLocked(ThreadCache* mine);
    void raiseThreadPeak(int64_t used) const;
    // The region of a block without the lock: false when no region holds it
    // or the table does not say (the locked path then answers).
    bool findRegionUnlocked(const void* block, bool* small) const;
    void beginBoundsChange();
    void endBoundsChange();
    static void setBounds(RegionBounds* table, int32_t index, Region* region);
    // Inserts the region in start order into a table of `count` entries.
    static void insertBounds(RegionBounds* table, int32_t count, Region* region);
    int32_t boundsCapacityOf(const RegionBounds* table) const {
        return table == inlineBounds_ ? kInlineBounds : kBoundsCapacity;
    }
    // The index of the entry whose start is the last at or below `address`, or -1.
    static int32_t lastBoundsAtOrBelow(const RegionBounds* table, int32_t count, uintptr_t address);
    void freeRegionBlock(Region* region, void* block);
    // Counts a block taken from `region`; a kept empty region is no longer empty then.
    void noteBlockTaken(Region* region) {
        if (region->liveBlocks++ == 0 && region == emptyRegion_) emptyRegion_ = nullptr;
    }
    bool locksForReaders() const;

    static void unlink(RegionLink* link);
    static void append(RegionLink* list, RegionLink* link);

    SizeClassAllocator* sizeClasses_;
    uint32_t threshold_;
    RegionLink smallRegions_;
    RegionLink largeRegions_;
    mutable Mutex lock_;
    bool alwaysLock_;
    uint32_t regionSize_;
    LargeBlock* largeBlocks_ = nullptr;
    uint32_t retryDelayMilliseconds_ = kDefaultRetryDelayMilliseconds;
    bool keepsEmptyRegion_ = false;
    Region* emptyRegion_ = nullptr;  // the kept region without blocks, if any
    RegionBounds inlineBounds_[kInlineBounds];
    std::atomic<RegionBounds*> bounds_{inlineBounds_};
    std::atomic<int32_t> boundsCount_{0};  // past capacity, finding a region walks the lists
    int32_t regionsTotal_ = 0;             // regions of both lists
    std::atomic<uint32_t> boundsVersion_{0};  // odd while the table changes
    bool frontCacheOn_ = false;
    bool threadCachesOn_ = false;
    // Raised by frameMaintenance: a cache that saw an older one goes back on its next use.
    std::atomic<uint32_t> flushEpoch_{0};
    // The bound caches, under the cache lock.
    ThreadCache* threadCaches_ = nullptr;
    // The bytes the caches held at their last publish, summed. Changed under
    // the lock; the pages' peak reads it without.
    std::atomic<uint32_t> publishedCachedBytes_{0};
    bool threadPagesOn_ = false;
    // The table of the threads' pages' regions, from the system, kept until the heap dies.
    PageRegionEntry* pageRegions_ = nullptr;
    std::atomic<int32_t> pageRegionCount_{0};  // entries ever used
    // Every thread's pages, its own and those left by ended threads; under the cache lock.
    ThreadPages* threadPages_ = nullptr;
    // The bytes the threads' pages had out at their last publish, summed.
    std::atomic<uint32_t> publishedPageBytes_{0};
    mutable std::atomic<uint32_t> threadPeak_{0};
    int32_t cachedBlocks_ = 0;
    FrontCache smallCache_ = {};
    FrontCache largeCache_ = {};
    MediumBlockPages* pages_ = nullptr;
};

}  // namespace engine
