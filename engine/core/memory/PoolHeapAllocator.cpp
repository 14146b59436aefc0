/*
 * Serves allocate, reallocate and free by trying several sources in turn: the size classes, the
 * fixed-size pages, the calling thread's cache, the front cache, the TLSF regions, and last a
 * system block for the request alone. A free asks its way through the same kinds of holder until
 * one recognises the pointer. Regions sit in two circular lists, split by request size, and also
 * in a table sorted by address; both must change together under the heap lock. Where both locks
 * are needed, the process-wide cache lock is taken before the heap lock.
 */
#include "core/memory/PoolHeapAllocator.h"

#include <bit>
#include <cstring>
#include <new>

#include "core/log/Report.h"
#include "core/memory/SizeClassAllocator.h"
#include "core/memory/SystemAllocation.h"
#include "core/memory/internal/PoolHeapShared.h"
#include "core/sync/ThreadIdentity.h"
#include "platform/SystemMemory.h"
#include "platform/Thread.h"

// The heap: its regions and their bounds table, the large blocks, the front
// cache, and the locked paths of allocate, free and reallocate. The threads'
// caches are in PoolHeapThreadCaches.cpp.

namespace engine {
namespace {

using poolheap::fitsIn32Bits;
using poolheap::kLimit32;
using poolheap::OptionalLock;
using poolheap::threadCacheLock;

// Five attempts mean four waits: 1 + 2 + 3 + 4 = 10 units, or 40 ms at the default unit of 4. A
// sixth attempt would make it 60 ms and fail the assertion below.
constexpr int kLargeBlockAttempts = 5;
// The retries after the first attempt wait 1, 2, ... units.
static_assert(PoolHeapAllocator::kDefaultRetryDelayMilliseconds * (kLargeBlockAttempts - 1) * kLargeBlockAttempts / 2 < 50,
              "the retries of one refused block wait under 50 ms in all");

}  // namespace

PoolHeapAllocator::PoolHeapAllocator(uint32_t regionSize, uint32_t threshold, bool alwaysLock,
                                     SizeClassAllocator* sizeClasses, const char* name)
    : AllocatorBase(name),
      sizeClasses_(sizeClasses),
      threshold_(threshold),
      alwaysLock_(alwaysLock),
      regionSize_(regionSize) {
    // The list heads are sentinels of circular lists. An empty list points at itself, so linking
    // and unlinking need no null checks, and the loops end when they are back at the head.
    smallRegions_.next = smallRegions_.previous = &smallRegions_;
    largeRegions_.next = largeRegions_.previous = &largeRegions_;
}

PoolHeapAllocator::~PoolHeapAllocator() {
    if (threadCachesOn_) {
        // The blocks in the caches go with the regions.
        MutexLock lock(&threadCacheLock());
        // The caches outlive the heap, since they belong to threads, so each is detached here
        // rather than freed. Clearing heap and pages first means no cache still points at the
        // thread pages destroyed next.
        for (ThreadCache* cache = threadCaches_; cache; cache = cache->next) {
            cache->heap.store(nullptr, std::memory_order_relaxed);
            cache->pages = nullptr;
            cache->cachedBytes.store(0, std::memory_order_relaxed);
            cache->cachedBlocks.store(0, std::memory_order_relaxed);
        }
        threadCaches_ = nullptr;
        // The threads' pages go with the heap, their blocks with them.
        for (ThreadPages* pages = threadPages_; pages;) {
            ThreadPages* next = pages->next;
            pages->~ThreadPages();
            systemFree(pages, sizeof(ThreadPages));
            pages = next;
        }
        threadPages_ = nullptr;
    }
    if (pageRegions_) systemFree(pageRegions_, sizeof(PageRegionEntry) * kPageRegionEntries);
    // The pages were given the address of lock_ when they were made, so they must be gone before
    // lock_ is destroyed at the end.
    if (pages_) {
        pages_->~MediumBlockPages();
        systemFree(pages_, sizeof(MediumBlockPages));
    }
    {
        MutexLock lock(&lock_);
        for (RegionLink* list : {&smallRegions_, &largeRegions_}) {
            while (list->next != list) {
                Region* region = static_cast<Region*>(list->next);
                // The region leaves its list before removeBounds runs, because removeBounds may
                // rebuild the table from the lists and would otherwise put the dying region back
                // in.
                unlink(region);
                removeBounds(region);
                region->tlsf = nullptr;
                emptyRegion_ = nullptr;
                systemFree(region->start, region->size);
                systemFree(region, sizeof(Region));
            }
        }
    }
    RegionBounds* table = bounds_.load(std::memory_order_relaxed);
    // The first table is a member of the heap and must not be passed to systemFree; only the grown
    // one came from the system.
    if (table != inlineBounds_) systemFree(table, sizeof(RegionBounds) * kBoundsCapacity);
    lock_.destroy();
}

void PoolHeapAllocator::unlink(RegionLink* link) {
    link->previous->next = link->next;
    link->next->previous = link->previous;
    // Pointing the link at itself leaves it as a valid empty ring, with no stale neighbours.
    link->next = link->previous = link;
}

// Adds at the tail, the place allocateFromRegions reads as the newest region and tries first.
void PoolHeapAllocator::append(RegionLink* list, RegionLink* link) {
    link->previous = list->previous;
    link->next = list;
    list->previous->next = link;
    list->previous = link;
}

// The table's version is odd while it changes. Its words are written with
// release and read with acquire, so that a reader that sees any word of a
// change also sees the version it made odd when it reads the version again.
void PoolHeapAllocator::beginBoundsChange() { boundsVersion_.fetch_add(1, std::memory_order_relaxed); }

void PoolHeapAllocator::endBoundsChange() {
    // A load and a store suffice in place of an atomic increment, since table changes are made by
    // one thread at a time. The release store makes the version even again only after the new
    // entries are visible.
    boundsVersion_.store(boundsVersion_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void PoolHeapAllocator::setBounds(RegionBounds* table, int32_t index, Region* region) {
    table[index].start.store(reinterpret_cast<uintptr_t>(region->start), std::memory_order_release);
    table[index].size.store(region->size, std::memory_order_release);
    table[index].small.store(region->small, std::memory_order_release);
    table[index].region = region;
}

// One step of an insertion sort: entries with a higher start move up a place until the gap fits.
// With starts 10, 30, 40 and a new 20, 40 goes to index 3, 30 to index 2 and 20 to index 1. The
// table must have room for count + 1 entries.
void PoolHeapAllocator::insertBounds(RegionBounds* table, int32_t count, Region* region) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(region->start);
    int32_t at = count;
    for (; at > 0 && table[at - 1].start.load(std::memory_order_relaxed) > start; --at) {
        setBounds(table, at, table[at - 1].region);
    }
    setBounds(table, at, region);
}

// A binary search for the first start above the address, less one. With starts 100, 200, 300 and
// address 250, low ends at 2 and the answer is 1; address 50 gives -1. The entry found is only a
// candidate: the caller still has to compare the address with its size.
int32_t PoolHeapAllocator::lastBoundsAtOrBelow(const RegionBounds* table, int32_t count, uintptr_t address) {
    int32_t low = 0;
    int32_t high = count;
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (table[middle].start.load(std::memory_order_acquire) <= address) low = middle + 1;
        else high = middle;
    }
    return low - 1;
}

void PoolHeapAllocator::addBounds(Region* region) {
    ++regionsTotal_;
    const int32_t count = boundsCount_.load(std::memory_order_relaxed);
    // Once a region has been left out, the table stays incomplete and later regions are left out
    // too. regionsTotal_ then differs from boundsCount_, which tells findRegion to walk the lists
    // after a miss; removeBounds restores the table when it can.
    if (count + 1 != regionsTotal_) return;
    RegionBounds* table = bounds_.load(std::memory_order_relaxed);
    RegionBounds* grown = nullptr;
    if (count == boundsCapacityOf(table)) {
        // The large table is the last step of growth. When it is full, or the system refuses it,
        // the region is still usable and is merely found through the lists.
        if (table != inlineBounds_) return;
        void* memory = systemAllocate(sizeof(RegionBounds) * kBoundsCapacity);
        if (!memory) return;
        grown = static_cast<RegionBounds*>(memory);
        // The entries hold atomics, so they are constructed in the raw memory before anything is
        // stored in them.
        for (int32_t i = 0; i < kBoundsCapacity; ++i) new (&grown[i]) RegionBounds{};
        // The copy is filled before the version turns odd. Readers still use the old table, which
        // does not change meanwhile, so they are disturbed only for the switch and the insertion.
        for (int32_t i = 0; i < count; ++i) setBounds(grown, i, table[i].region);
    }
    beginBoundsChange();
    if (grown) {
        bounds_.store(grown, std::memory_order_release);
        table = grown;
    }
    insertBounds(table, count, region);
    boundsCount_.store(count + 1, std::memory_order_release);
    endBoundsChange();
}

// Needs a region that is already out of its list but whose record is still intact, since its start
// is the search key.
void PoolHeapAllocator::removeBounds(Region* region) {
    --regionsTotal_;
    RegionBounds* table = bounds_.load(std::memory_order_relaxed);
    beginBoundsChange();
    int32_t count = boundsCount_.load(std::memory_order_relaxed);
    const int32_t at = lastBoundsAtOrBelow(table, count, reinterpret_cast<uintptr_t>(region->start));
    // The region may never have entered the table, in which case the search lands on a neighbour
    // or on -1 and nothing is shifted out.
    if (at >= 0 && table[at].region == region) {
        --count;
        for (int32_t i = at; i < count; ++i) setBounds(table, i, table[i + 1].region);
        boundsCount_.store(count, std::memory_order_release);
    }
    // Past the capacity the table stops covering every region; start over
    // once it can again.
    if (count != regionsTotal_ && regionsTotal_ <= boundsCapacityOf(table)) {
        // For example, with 33 regions and a table stuck at 32 entries, removing a listed region
        // leaves 31 entries for 32 regions. That fits again, so the table is refilled from both
        // lists, and insertBounds sorts the regions as they arrive.
        count = 0;
        for (RegionLink* list : {&smallRegions_, &largeRegions_}) {
            for (RegionLink* link = list->next; link != list; link = link->next) {
                insertBounds(table, count++, static_cast<Region*>(link));
            }
        }
        boundsCount_.store(count, std::memory_order_release);
    }
    endBoundsChange();
}

// Rounds twice, first to the alignment and then to the search step. A request of 1100 bytes at
// alignment 16 becomes 1104; its leading power of two is 1024, so the step is 32 and the result
// 1120. On false, *rounded is left unwritten.
bool PoolHeapAllocator::roundRequest(size_t size, size_t alignment, uint32_t* rounded) {
    // Checked before any sum, so that sizes near the top of a 64-bit size_t cannot wrap.
    if (!fitsIn32Bits(size, alignment)) return false;
    // The allocators' alignments are powers of two: a mask then, not a division.
    uint64_t value = (alignment & (alignment - 1)) == 0 ? (uint64_t(size) + alignment - 1) & ~(uint64_t(alignment) - 1)
                                                        : (uint64_t(size) + alignment - 1) / alignment * alignment;
    if (value > kLimit32) return false;
    value = searchSize(value);
    // The second rounding can pass the limit even when the first stayed within it, so both results
    // are tested before the value is narrowed.
    if (value > kLimit32) return false;
    *rounded = uint32_t(value);
    return true;
}

// Without alwaysLock only the main thread changes the lists and the table, so it can read them
// without the lock; another thread could meet a change halfway.
bool PoolHeapAllocator::locksForReaders() const { return alwaysLock_ || !isMainThread(); }

int32_t PoolHeapAllocator::regionCount() const {
    OptionalLock lock(lock_, locksForReaders());
    int32_t count = 0;
    for (const RegionLink* list : {&smallRegions_, &largeRegions_}) {
        for (const RegionLink* link = list->next; link != list; link = link->next) ++count;
    }
    return count;
}

PoolHeapAllocator::Region* PoolHeapAllocator::findRegion(const void* block) const {
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    // Relaxed reads are enough because the caller either holds the lock or is the one thread that
    // changes the table. findRegionUnlocked is the variant for readers without that guarantee.
    const RegionBounds* table = bounds_.load(std::memory_order_relaxed);
    const int32_t count = boundsCount_.load(std::memory_order_relaxed);
    const int32_t at = lastBoundsAtOrBelow(table, count, address);
    // The subtraction is unsigned and the start is known to be at or below the address, so this
    // one comparison checks the upper end of the region.
    if (at >= 0 && address - table[at].start.load(std::memory_order_relaxed) <
                       table[at].size.load(std::memory_order_relaxed)) {
        return table[at].region;
    }
    const char* pointer = static_cast<const char*>(block);
    // When the table covers every region, a miss in it is final. Otherwise the region may be one
    // that was left out, and only the lists can tell.
    if (regionsTotal_ == count) return nullptr;
    for (const RegionLink* list : {&smallRegions_, &largeRegions_}) {
        for (RegionLink* link = list->next; link != list; link = link->next) {
            Region* region = static_cast<Region*>(link);
            if (pointer >= region->start && pointer < region->start + region->size) return region;
        }
    }
    return nullptr;
}

PoolHeapAllocator::LargeBlock* PoolHeapAllocator::findLargeBlock(const void* block, LargeBlock** previous) const {
    LargeBlock* before = nullptr;
    for (LargeBlock* large = largeBlocks_; large; before = large, large = large->next) {
        // Matches only the exact pointer handed out, not an address inside the block. *previous is
        // written only on a hit, and is null when the block heads the list, so the caller then has
        // to move largeBlocks_ itself.
        if (large->user == block) {
            if (previous) *previous = before;
            return large;
        }
    }
    return nullptr;
}

void* PoolHeapAllocator::allocateFromRegions(RegionLink* list, size_t size, size_t alignment, uint32_t rounded) {
    void* block = nullptr;
    Region* newest = list->previous != list ? static_cast<Region*>(list->previous) : nullptr;
    if (size < regionSize_ && newest) block = tlsf::allocateAligned(newest->tlsf, alignment, rounded);
    // A request of a quarter region or more gets one try, in the newest region, and then goes to
    // allocateLargeBlock. With 1 MB regions, a 300 KB request neither searches the older regions
    // nor creates a new one.
    if (block || size >= regionSize_ / 4) {
        if (block) noteBlockTaken(newest);
        return block;
    }

    for (RegionLink* link = list->next; link != list; link = link->next) {
        Region* region = static_cast<Region*>(link);
        if (region == newest) continue;  // tried above
        block = tlsf::allocateAligned(region->tlsf, alignment, rounded);
        if (block) {
            // A region that had room after a miss is tried first next time.
            OptionalLock listLock(lock_, !alwaysLock_);
            // Relinking inside the walk is possible only because the function returns right after
            // it; continuing from the moved link would end the walk early.
            unlink(region);
            append(list, region);
            noteBlockTaken(region);
            return block;
        }
    }

    // A region must hold the control record and the request at its alignment;
    // below that, halving further is pointless and the request becomes a large block.
    uint64_t smallest = uint64_t(tlsf::instanceOverhead()) + rounded + alignment + tlsf::kMinimumBlockSize * 2;
    // Each refusal by the system halves the region, as long as it stays over twice the request.
    // With 1 MB regions and a 100 KB request, the sizes tried are 1 MB, 512 KB and 256 KB; 128 KB
    // is not tried.
    for (uint64_t n = regionSize_; n > 2 * uint64_t(size) && n >= smallest; n /= 2) {
        char* start = static_cast<char*>(systemAllocate(size_t(n)));
        if (!start) continue;
        Region* region = static_cast<Region*>(systemAllocate(sizeof(Region)));
        tlsf::Control* control = region ? tlsf::create(start, size_t(n)) : nullptr;
        // Without a region record or a TLSF instance, a smaller region is not tried: both
        // allocations are undone and the caller falls back to a large block.
        if (!control) {
            systemFree(region, sizeof(Region));
            systemFree(start, size_t(n));
            return nullptr;
        }
        region->tlsf = control;
        region->start = start;
        region->size = uint32_t(n);
        region->liveBlocks = 0;
        region->small = list == &smallRegions_;
        addReserved(uint32_t(n));
        {
            // With alwaysLock the caller already holds the lock, so it is taken here only without
            // it. The scope ends before releaseRegion may run below, as that takes the lock by the
            // same rule.
            OptionalLock listLock(lock_, !alwaysLock_);
            append(list, region);
            addBounds(region);
        }
        block = tlsf::allocateAligned(control, alignment, rounded);
        if (block) noteBlockTaken(region);
        else releaseRegion(region);
        return block;
    }
    return nullptr;
}

// Must be entered without the heap lock, which it takes itself to link the record and must not
// hold while it sleeps. The list record is a separate system allocation, so failure of either one
// counts as a failed attempt.
void* PoolHeapAllocator::allocateLargeBlock(size_t size, size_t alignment) {
    if (!fitsIn32Bits(size, alignment)) return nullptr;
    // Room for the 4-byte header and the largest possible pad, alignment - 1 bytes: together
    // alignment + 3.
    uint64_t systemSize = uint64_t(size) + alignment + 3;
    if (systemSize > kLimit32) return nullptr;
    for (int attempt = 1; attempt <= kLargeBlockAttempts; ++attempt) {
        char* system = static_cast<char*>(systemAllocate(size_t(systemSize)));
        LargeBlock* record = system ? static_cast<LargeBlock*>(systemAllocate(sizeof(LargeBlock))) : nullptr;
        if (record) {
            // The pad puts the byte after the header on the alignment. At alignment 16, a system
            // address that is a multiple of 16 gives 15 - 3 = 12, so the user pointer is 16 bytes
            // in; an address 12 past a multiple gives no pad.
            uintptr_t pad = alignment - 1 - ((reinterpret_cast<uintptr_t>(system) + 3) & (alignment - 1));
            char* user = system + pad + 4;
            std::memset(system, 0xAA, pad);
            // The word before the user pointer holds the size shifted left by one, with the low
            // bit telling whether a pad precedes it. If so, the word before that holds the pad's
            // length.
            reinterpret_cast<uint32_t*>(user)[-1] = (uint32_t(size) << 1) | (pad != 0 ? 1u : 0u);
            if (pad) reinterpret_cast<uint32_t*>(user)[-2] = uint32_t(pad);
            record->systemBlock = system;
            record->user = user;
            record->systemSize = uint32_t(systemSize);
            record->requestedSize = uint32_t(size);
            {
                OptionalLock listLock(lock_, true);
                record->next = largeBlocks_;
                largeBlocks_ = record;
                addReserved(uint32_t(size));
                // The block counts as its requested size, with header and pad room as overhead.
                // tryDeallocateOwn takes out the same two figures from the record, so they must be
                // stored unchanged.
                recordAllocation(uint32_t(size), uint32_t(systemSize - size));
                if (threadCachesOn_) notePeakLocked(callingThreadCache());
            }
            return user;
        }
        // Reached also when only the record was refused; the large block goes back before the wait
        // instead of being held through it.
        systemFree(system, size_t(systemSize));
        if (attempt < kLargeBlockAttempts) {
            logMessagef("Memory: system refused a block of %zu bytes (attempt %d), retrying\n", size, attempt);
            // Called without the heap lock, so other threads keep using the heap while this one waits.
            platform::sleepMilliseconds(uint32_t(attempt) * retryDelayMilliseconds_);
        } else {
            logMessagef("Memory: system refused a block of %zu bytes, giving up\n", size);
        }
    }
    return nullptr;
}

void* PoolHeapAllocator::resizeLargeBlock(LargeBlock* large, size_t size, size_t alignment) {
    // Only where a fresh block of the new size would be a large block too, so
    // the block ends where moving it would have put it.
    uint32_t rounded;
    // From regionSize_ upwards allocateFromRegions returns null at once, so such a size would
    // surely become a large block. Null from here makes reallocate move the contents instead.
    if (alignment != 16 || size < regionSize_ || !roundRequest(size, alignment, &rounded)) return nullptr;
    if (!fitsIn32Bits(size, alignment)) return nullptr;
    const uint64_t systemSize = uint64_t(size) + alignment + 3;
    if (systemSize > kLimit32) return nullptr;
    // Recovered from the old addresses before the system call, since the system may move the block
    // and the contents then lie at this offset from the new start.
    const uint32_t oldPad = uint32_t(large->user - 4 - large->systemBlock);
    char* system = static_cast<char*>(systemReallocate(large->systemBlock, size_t(systemSize), large->systemSize));
    if (!system) return nullptr;  // the block stays; moving it retries
    const uint32_t pad =
        uint32_t(alignment - 1 - ((reinterpret_cast<uintptr_t>(system) + 3) & (alignment - 1)));
    char* user = system + pad + 4;
    // A moved block can need another pad, and the contents then shift within it. The ranges can
    // overlap, hence memmove. After a shrink the old offset is still inside the block, as the pad
    // is at most 15 and the size leaves room for 19 extra bytes.
    if (pad != oldPad) {
        std::memmove(user, system + oldPad + 4, size < large->requestedSize ? size : large->requestedSize);
        std::memset(system, 0xAA, pad);
    }
    // Written after the move, because the new header may lie where the contents were before it.
    reinterpret_cast<uint32_t*>(user)[-1] = (uint32_t(size) << 1) | (pad != 0 ? 1u : 0u);
    if (pad) reinterpret_cast<uint32_t*>(user)[-2] = pad;
    OptionalLock listLock(lock_, true);
    // The statistics move as a new block's allocation followed by the old one's free.
    addReserved(uint32_t(size));
    recordAllocation(uint32_t(size), uint32_t(systemSize - size));
    if (threadCachesOn_) notePeakLocked(callingThreadCache());
    recordDeallocation(large->requestedSize, large->systemSize - large->requestedSize);
    subtractReserved(large->requestedSize);
    large->systemBlock = system;
    large->user = user;
    large->systemSize = uint32_t(systemSize);
    large->requestedSize = uint32_t(size);
    return user;
}

void* PoolHeapAllocator::allocate(size_t size, size_t alignment) {
    if (sizeClasses_ && sizeClasses_->servesRequest(size, alignment)) {
        if (void* block = sizeClasses_->allocate(size, alignment)) return block;
    }
    if (pages_ && alignment <= 16 && size <= MediumBlockPages::kLargestBlock) {
        // The page code reports the block's class size through the callback, so the statistics
        // count that and not the requested size.
        if (void* block = pages_->allocateCounted(size, [this](uint32_t blockSize) { recordAllocation(blockSize); })) {
            return block;
        }
    }
    if (alignment < 16) alignment = 16;
    // The masks used further on need a power of two, so an alignment of 24 is served as 32.
    alignment = std::bit_ceil(alignment);
    if (alignment == 16) {
        if (void* cached = allocateThreadCached(size)) return cached;
    }
    // Runs before the lock is taken, because giving back stale pages must not happen under the
    // heap's lock.
    if (threadPagesOn_) releaseStaleThreadPages();
    OptionalLock lock(lock_, alwaysLock_);
    uint32_t rounded;
    if (!roundRequest(size, alignment, &rounded)) {
        // Released first, so a report that itself came to use this heap would not find the lock
        // held by its own thread.
        lock.release();
        reportError("Memory: heap request too large to round to its search size", 0, __FILE__, __LINE__,
                    kReportScriptError, 0);
        return nullptr;
    }
    // The front cache is on only for heaps without alwaysLock, so the lock above is not held in
    // this branch.
    if (frontCacheOn_) {
        if (void* cached = takeCached(rounded, alignment)) return cached;
    }
    // A cache made stale by frameMaintenance goes back to TLSF here, before the search, so that
    // its blocks can serve this request.
    ThreadCache* mine = lockedCallingThreadCache();
    // The list is chosen by the rounded size, the same value takeCached compares with the
    // threshold, so cached blocks and regions are split alike.
    RegionLink* list = rounded < threshold_ ? &smallRegions_ : &largeRegions_;
    void* block = allocateFromRegions(list, size, alignment, rounded);
    if (block) {
        recordAllocation(uint32_t(tlsf::blockSize(block)));
        notePeakLocked(mine);
        return block;
    }
    // The large-block path may sleep between attempts and takes the lock itself.
    lock.release();
    return allocateLargeBlock(size, alignment);
}

bool PoolHeapAllocator::usePages() {
    // Pages are refused on a locking heap, because allocate and freeIntoPages use them before any
    // lock is taken.
    if (alwaysLock_) return false;
    if (pages_) return true;
    void* memory = systemAllocate(sizeof(MediumBlockPages));
    if (!memory) return false;
    pages_ = new (memory) MediumBlockPages(&lock_);
    return true;
}

// For a region without live blocks that is still in its list. On a heap with alwaysLock the caller
// holds the lock. The record is freed last, as its size is still needed for the reserved figure.
void PoolHeapAllocator::releaseRegion(Region* region) {
    {
        OptionalLock listLock(lock_, !alwaysLock_);
        unlink(region);
        removeBounds(region);
    }
    region->tlsf = nullptr;
    systemFree(region->start, region->size);
    subtractReserved(region->size);
    systemFree(region, sizeof(Region));
}

void PoolHeapAllocator::deallocate(void* block) { tryDeallocate(block); }

// The block's figures have left the statistics already.
void PoolHeapAllocator::freeRegionBlock(Region* region, void* block) {
    // The region may be gone when this returns, so callers must not touch it afterwards. A kept
    // empty region remains listed and can serve the next request; a second one that empties is
    // released.
    --region->liveBlocks;
    tlsf::free(region->tlsf, block);
    if (region->liveBlocks == 0) {
        if (keepsEmptyRegion_ && !emptyRegion_) emptyRegion_ = region;
        else releaseRegion(region);
    }
}

bool PoolHeapAllocator::putCached(Region* region, void* block, size_t size) {
    // The cache is chosen by the region's list and not by the block's size. The block still counts
    // in the region's liveBlocks, so a region cannot be released while one of its blocks waits
    // here.
    if (!pushBin(region->small ? smallCache_ : largeCache_, block, size)) return false;
    ++cachedBlocks_;
    return true;
}

void PoolHeapAllocator::flushCache() {
    if (!cachedBlocks_) return;
    OptionalLock lock(lock_, alwaysLock_);
    for (FrontCache* cache : {&smallCache_, &largeCache_}) {
        // Passes false for counted, because these blocks left the statistics when they entered the
        // cache.
        for (uint32_t bin = 0; bin < kBins; ++bin) freeBinBlocks(*cache, bin, cache->counts[bin], false, &cachedBlocks_);
    }
}

size_t PoolHeapAllocator::discardFreePages() {
    OptionalLock lock(lock_, alwaysLock_);
    size_t discarded = 0;
    // Empty pages of the mid-sized blocks first become spare, then give their memory back.
    if (pages_) {
        pages_->releaseSpare();
        discarded += pages_->discardSparePages();
    }
    for (RegionLink* list : {&smallRegions_, &largeRegions_}) {
        for (RegionLink* link = list->next; link != list; link = link->next) {
            const Region* region = static_cast<const Region*>(link);
            if (region->tlsf == nullptr) continue;
            discarded += tlsf::discardFreePages(region->tlsf, kDiscardableFreeBlock, platform::pageSize(),
                                                &platform::discardPages);
        }
    }
    return discarded;
}

void PoolHeapAllocator::frameMaintenance(bool) {
    // Runs first because the freed blocks may empty a region, which can then be the kept one that
    // the end of this function releases.
    flushCache();
    if (threadCachesOn_) {
        // Every thread's cache goes back at its next use; the caller's now.
        flushEpoch_.fetch_add(1, std::memory_order_relaxed);
        if (ThreadCache* mine = callingThreadCache()) returnThreadCache(*mine);
    }
    if (pages_) pages_->releaseSpare();
    if (threadPagesOn_) {
        // Pages left by ended threads: what other threads returned is taken
        // back, and pages without a live block go back whole.
        MutexLock cacheLock(&threadCacheLock());
        for (ThreadPages* pages = threadPages_; pages;) {
            // Read in advance, since destroyThreadPages may free the current record.
            ThreadPages* next = pages->next;
            if (pages->abandoned) {
                // Returned blocks keep their pages in use until they are drained, so this comes
                // before the spare pages are released and the emptiness test is made.
                drainReturnedBlocks(*pages);
                publishPagesLocked(*pages);
                pages->pages.releaseSpare();
                if (pages->pages.pagesInUse() == 0 && pages->returnedBlocks.load(std::memory_order_relaxed) == 0) {
                    destroyThreadPages(pages);
                }
            }
            pages = next;
        }
    }
    OptionalLock lock(lock_, alwaysLock_);
    Region* region = emptyRegion_;
    // Cleared before the release, so that it cannot point at a freed record.
    emptyRegion_ = nullptr;
    if (region && region->liveBlocks == 0) releaseRegion(region);
}

bool PoolHeapAllocator::tryDeallocate(void* block) {
    // Freeing null succeeds without doing anything; false is kept for a pointer that no part of
    // the heap recognises.
    if (!block) return true;
    if (sizeClasses_ && sizeClasses_->tryDeallocate(block)) return true;
    return tryDeallocateOwn(block);
}

bool PoolHeapAllocator::tryDeallocateOwn(void* block) {
    if (!block) return true;
    if (freeIntoPages(block)) return true;
    if (freeThreadCached(block)) return true;
    if (threadPagesOn_) releaseStaleThreadPages();
    OptionalLock lock(lock_, alwaysLock_);
    // Called for its effect alone: a stale cache of this thread goes back now that the lock is
    // held.
    lockedCallingThreadCache();
    if (Region* region = findRegion(block)) {
        // The size is read and counted out first, because after the next line the block may hold
        // cache links or its region may be gone.
        size_t size = tlsf::blockSize(block);
        recordDeallocation(uint32_t(size));
        if (!frontCacheOn_ || !putCached(region, block, size)) freeRegionBlock(region, block);
        return true;
    }
    LargeBlock* previous = nullptr;
    if (LargeBlock* large = findLargeBlock(block, &previous)) {
        {
            OptionalLock listLock(lock_, !alwaysLock_);
            (previous ? previous->next : largeBlocks_) = large->next;
            recordDeallocation(large->requestedSize, large->systemSize - large->requestedSize);
            subtractReserved(large->requestedSize);
        }
        // The record is already off the list, so the system call needs no list protection on a
        // heap without alwaysLock.
        systemFree(large->systemBlock, large->systemSize);
        systemFree(large, sizeof(LargeBlock));
        return true;
    }
    return false;
}

void* PoolHeapAllocator::reallocate(void* block, size_t size, size_t alignment) {
    if (!block) return allocate(size, alignment);
    if (size == 0) {
        tryDeallocate(block);
        return nullptr;
    }
    if (sizeClasses_ && sizeClasses_->owns(block)) {
        return sizeClasses_->reallocateForFront(*this, block, size, alignment);
    }
    uint32_t pagedSize;
    if (threadPagesOn_ && findThreadPages(block, &pagedSize)) {
        // Stays while the request keeps the block's class.
        if (alignment <= 16 && size <= MediumBlockPages::kLargestBlock &&
            MediumBlockPages::classBlockSize(MediumBlockPages::classIndexForSize(size)) == pagedSize) {
            return block;
        }
        return moveToNewBlock(block, pagedSize, size, alignment);
    }
    if (pages_ && pages_->contains(block)) {
        const uint32_t blockSize = pages_->blockSizeOf(block);
        // Stays while the request keeps the block's class.
        if (alignment <= 16 && size <= MediumBlockPages::kLargestBlock &&
            MediumBlockPages::classBlockSize(MediumBlockPages::classIndexForSize(size)) == blockSize) {
            return block;
        }
        return moveToNewBlock(block, blockSize, size, alignment);
    }
    if (alignment < 16) alignment = 16;
    alignment = std::bit_ceil(alignment);

    size_t oldSize;
    {
        OptionalLock lock(lock_, alwaysLock_);
        lockedCallingThreadCache();
        if (Region* region = findRegion(block)) {
            // Rounds to the alignment only, without the search step: 100 bytes at 16 become 112.
            // An oversized request becomes kLimit32 + 1, which skips the TLSF resize and leaves
            // the move to meet the failure in allocate.
            uint64_t wanted = fitsIn32Bits(size, alignment) ? (uint64_t(size) + alignment - 1) / alignment * alignment
                                                            : kLimit32 + 1;
            oldSize = tlsf::blockSize(block);
            void* resized = wanted <= kLimit32 ? tlsf::reallocateAligned(region->tlsf, block, alignment, size_t(wanted))
                                               : nullptr;
            if (resized) {
                recordResize(uint32_t(oldSize), uint32_t(tlsf::blockSize(resized)));
                if (threadCachesOn_) notePeakLocked(callingThreadCache());
                return resized;
            }
        } else if (LargeBlock* large = findLargeBlock(block, nullptr)) {
            oldSize = large->requestedSize;
            if (void* resized = resizeLargeBlock(large, size, alignment)) return resized;
        } else {
            return nullptr;  // not a block of this heap; it is left as it is
        }
    }
    // Moving takes the lock again inside allocate and tryDeallocate, so that
    // the large-block retries never wait while this thread holds the lock.
    return moveToNewBlock(block, oldSize, size, alignment);
}

bool PoolHeapAllocator::owns(const void* block) const {
    if (sizeClasses_ && sizeClasses_->owns(block)) return true;
    uint32_t pagedSize;
    if (threadPagesOn_ && findThreadPages(block, &pagedSize)) return true;
    OptionalLock lock(lock_, locksForReaders());
    // Inside a region any address counts as owned, whereas a large block is recognised only by its
    // user pointer.
    return (pages_ && pages_->contains(block)) || findRegion(block) || findLargeBlock(block, nullptr);
}

uint32_t PoolHeapAllocator::usableSize(const void* block) const {
    if (sizeClasses_) {
        if (uint32_t size = sizeClasses_->usableSize(block)) return size;
    }
    uint32_t pagedSize;
    if (threadPagesOn_ && findThreadPages(block, &pagedSize)) return pagedSize;
    OptionalLock lock(lock_, locksForReaders());
    if (pages_ && pages_->contains(block)) return pages_->blockSizeOf(block);
    // The size comes from the block's own TLSF header, so the pointer must be the start of a block
    // and not just an address in the region.
    if (findRegion(block)) return uint32_t(tlsf::blockSize(block));
    // The record holds the full requested size; the header word keeps only 31 bits of it.
    LargeBlock* large = findLargeBlock(block, nullptr);
    return large ? large->requestedSize : 0;
}

namespace {

// Lets validate walk a region's blocks for the traversal alone.
void visitNothing(void*, size_t, bool, void*) {}

}  // namespace

bool PoolHeapAllocator::validate() {
    int damaged = 0;
    {
        // Takes the lock whatever alwaysLock_ says, so the lists cannot change during the check.
        MutexLock lock(&lock_);
        for (RegionLink* list : {&smallRegions_, &largeRegions_}) {
            for (RegionLink* link = list->next; link != list; link = link->next) {
                Region* region = static_cast<Region*>(link);
                if (tlsf::check(region->tlsf) != 0) {
                    ++damaged;
                    continue;  // walking a damaged chain could leave the region
                }
                tlsf::walk(region->tlsf, visitNothing, nullptr);
            }
        }
    }
    // Reported once with the number of damaged regions, after the lock has been released.
    if (damaged) {
        reportError("Memory: heap consistency check found damaged regions", 0, __FILE__, __LINE__, kReportError, 0,
                    damaged);
    }
    return true;
}

}  // namespace engine
