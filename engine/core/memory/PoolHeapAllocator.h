#pragma once
// The engine's general-purpose heap: system regions carved by a TLSF instance
// each, small and large requests kept in separate regions, very large requests
// served as single system blocks. A region goes back to the system as soon as
// its last block is freed.
//
// Threads: with alwaysLock every operation is serialised on the heap's lock.
// Without it the heap belongs to the main thread: only the main thread
// allocates and frees (other threads queue their frees, see
// ThreadSplitAllocator); changes of the region and large-block lists are still
// made under the lock, and owns/usableSize lock when called from another thread.
// Failure: null, after the retries for large blocks; rounding overflow is
// reported. The caller reports out of memory.

#include <cstddef>
#include <cstdint>

#include "core/memory/AllocatorBase.h"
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

    // With true, the region that loses its last block stays with the heap
    // (still counted as reserved) while no other empty region is kept, so a
    // heap that allocates and frees one block at a time does not take and
    // return a system region on every pair. frameMaintenance and the
    // destructor release it. Off by default; the manager's sets turn it on.
    // Same threading as allocate.
    void keepOneEmptyRegion(bool keep) { keepsEmptyRegion_ = keep; }

    // The size a request is searched with: raised to the alignment, then to
    // 1/32 of its leading power of two. False when that passes 32 bits.
    static bool roundRequest(size_t size, size_t alignment, uint32_t* rounded);

    // The unit of the growing sleeps between large-block retries (1 s by default).
    void setRetryDelayUnit(uint32_t milliseconds) { retryDelayMilliseconds_ = milliseconds; }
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
    };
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
    void releaseRegion(Region* region);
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
    uint32_t retryDelayMilliseconds_ = 1000;
    bool keepsEmptyRegion_ = false;
    Region* emptyRegion_ = nullptr;  // the kept region without blocks, if any
};

}  // namespace engine
