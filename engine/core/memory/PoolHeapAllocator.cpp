#include "core/memory/PoolHeapAllocator.h"

#include <bit>
#include <cstring>
#include <new>

#include "core/log/Report.h"
#include "core/memory/SizeClassAllocator.h"
#include "core/memory/SystemAllocation.h"
#include "core/memory/internal/CallingThread.h"
#include "core/sync/ThreadIdentity.h"
#include "platform/Thread.h"

namespace engine {
namespace {

constexpr int kLargeBlockAttempts = 5;
constexpr uint64_t kLimit32 = 0xFFFFFFFFull;

// Each below 4 GB, so that sums of the two (and a few bytes) cannot wrap 64 bits.
bool fitsIn32Bits(size_t size, size_t alignment) { return uint64_t(size) <= kLimit32 && uint64_t(alignment) <= kLimit32; }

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
Mutex& threadCacheLock() { return processLock<ThreadCacheLock>(); }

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
    ThreadBins bins[2] = {};  // small-request regions, large-request regions
};

constinit thread_local PoolHeapAllocator::ThreadCache* PoolHeapAllocator::tThreadCaches[kThreadCacheSlots] = {};

inline PoolHeapAllocator::ThreadCache* PoolHeapAllocator::callingThreadCache() const {
    for (ThreadCache* cache : tThreadCaches) {
        if (cache && cache->heap.load(std::memory_order_relaxed) == this) return cache;
    }
    return nullptr;
}

namespace {

// Set once the thread's caches are gone: its late frees take the lock.
constinit thread_local bool tThreadCachesEnded = false;

}  // namespace

// Gives back and frees the thread's caches when the thread ends, whoever
// started it. Armed by the thread's first binding.
struct ThreadCacheRelease {
    bool armed = false;
    ~ThreadCacheRelease() {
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
};

namespace {

thread_local ThreadCacheRelease tThreadCacheRelease;

}  // namespace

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

PoolHeapAllocator::PoolHeapAllocator(uint32_t regionSize, uint32_t threshold, bool alwaysLock,
                                     SizeClassAllocator* sizeClasses, const char* name)
    : AllocatorBase(name),
      sizeClasses_(sizeClasses),
      threshold_(threshold),
      alwaysLock_(alwaysLock),
      regionSize_(regionSize) {
    smallRegions_.next = smallRegions_.previous = &smallRegions_;
    largeRegions_.next = largeRegions_.previous = &largeRegions_;
}

PoolHeapAllocator::~PoolHeapAllocator() {
    if (threadCachesOn_) {
        // The blocks in the caches go with the regions.
        MutexLock lock(&threadCacheLock());
        for (ThreadCache* cache = threadCaches_; cache; cache = cache->next) {
            cache->heap.store(nullptr, std::memory_order_relaxed);
            cache->cachedBytes.store(0, std::memory_order_relaxed);
            cache->cachedBlocks.store(0, std::memory_order_relaxed);
        }
        threadCaches_ = nullptr;
    }
    if (pages_) {
        pages_->~MediumBlockPages();
        systemFree(pages_, sizeof(MediumBlockPages));
    }
    {
        MutexLock lock(&lock_);
        for (RegionLink* list : {&smallRegions_, &largeRegions_}) {
            while (list->next != list) {
                Region* region = static_cast<Region*>(list->next);
                unlink(region);
                removeBounds(region);
                region->tlsf = nullptr;
                emptyRegion_ = nullptr;
                systemFree(region->start, region->size);
                systemFree(region, sizeof(Region));
            }
        }
    }
    lock_.destroy();
}

void PoolHeapAllocator::unlink(RegionLink* link) {
    link->previous->next = link->next;
    link->next->previous = link->previous;
    link->next = link->previous = link;
}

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
    boundsVersion_.store(boundsVersion_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void PoolHeapAllocator::setBounds(int32_t index, Region* region) {
    bounds_[index].start.store(reinterpret_cast<uintptr_t>(region->start), std::memory_order_release);
    bounds_[index].size.store(region->size, std::memory_order_release);
    bounds_[index].small.store(region->small, std::memory_order_release);
    bounds_[index].region = region;
}

void PoolHeapAllocator::addBounds(Region* region) {
    ++regionsTotal_;
    const int32_t count = boundsCount_.load(std::memory_order_relaxed);
    if (count < kBoundsCapacity && count + 1 == regionsTotal_) {
        beginBoundsChange();
        setBounds(count, region);
        boundsCount_.store(count + 1, std::memory_order_release);
        endBoundsChange();
    }
}

void PoolHeapAllocator::removeBounds(Region* region) {
    --regionsTotal_;
    beginBoundsChange();
    int32_t count = boundsCount_.load(std::memory_order_relaxed);
    for (int32_t i = 0; i < count; ++i) {
        if (bounds_[i].region == region) {
            --count;
            if (i != count) setBounds(i, bounds_[count].region);
            boundsCount_.store(count, std::memory_order_release);
            break;
        }
    }
    // Past the capacity the table stops covering every region; start over
    // once it can again.
    if (count != regionsTotal_ && regionsTotal_ <= kBoundsCapacity) {
        count = 0;
        for (RegionLink* list : {&smallRegions_, &largeRegions_}) {
            for (RegionLink* link = list->next; link != list; link = link->next) {
                setBounds(count++, static_cast<Region*>(link));
            }
        }
        boundsCount_.store(count, std::memory_order_release);
    }
    endBoundsChange();
}

bool PoolHeapAllocator::findRegionUnlocked(const void* block, bool* small) const {
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    // A change in progress or made meanwhile: read again, a few times at most.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const uint32_t version = boundsVersion_.load(std::memory_order_acquire);
        if (version & 1) continue;
        const int32_t count = boundsCount_.load(std::memory_order_acquire);
        int found = -1;
        for (int32_t i = 0; i < count; ++i) {
            if (address - bounds_[i].start.load(std::memory_order_acquire) <
                bounds_[i].size.load(std::memory_order_acquire)) {
                found = bounds_[i].small.load(std::memory_order_acquire) ? 1 : 0;
                break;
            }
        }
        if (boundsVersion_.load(std::memory_order_relaxed) != version) continue;
        if (found < 0) return false;
        *small = found != 0;
        return true;
    }
    return false;
}

bool PoolHeapAllocator::roundRequest(size_t size, size_t alignment, uint32_t* rounded) {
    // Checked before any sum, so that sizes near the top of a 64-bit size_t cannot wrap.
    if (!fitsIn32Bits(size, alignment)) return false;
    // The allocators' alignments are powers of two: a mask then, not a division.
    uint64_t value = (alignment & (alignment - 1)) == 0 ? (uint64_t(size) + alignment - 1) & ~(uint64_t(alignment) - 1)
                                                        : (uint64_t(size) + alignment - 1) / alignment * alignment;
    if (value > kLimit32) return false;
    value = searchSize(value);
    if (value > kLimit32) return false;
    *rounded = uint32_t(value);
    return true;
}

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
    const int32_t count = boundsCount_.load(std::memory_order_relaxed);
    for (int32_t i = 0; i < count; ++i) {
        const uintptr_t size = bounds_[i].size.load(std::memory_order_relaxed);
        if (address - bounds_[i].start.load(std::memory_order_relaxed) < size) return bounds_[i].region;
    }
    const char* pointer = static_cast<const char*>(block);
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
            unlink(region);
            append(list, region);
            noteBlockTaken(region);
            return block;
        }
    }

    // A region must hold the control record and the request at its alignment;
    // below that, halving further is pointless and the request becomes a large block.
    uint64_t smallest = uint64_t(tlsf::instanceOverhead()) + rounded + alignment + tlsf::kMinimumBlockSize * 2;
    for (uint64_t n = regionSize_; n > 2 * uint64_t(size) && n >= smallest; n /= 2) {
        char* start = static_cast<char*>(systemAllocate(size_t(n)));
        if (!start) continue;
        Region* region = static_cast<Region*>(systemAllocate(sizeof(Region)));
        tlsf::Control* control = region ? tlsf::create(start, size_t(n)) : nullptr;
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

void* PoolHeapAllocator::allocateLargeBlock(size_t size, size_t alignment) {
    if (!fitsIn32Bits(size, alignment)) return nullptr;
    uint64_t systemSize = uint64_t(size) + alignment + 3;
    if (systemSize > kLimit32) return nullptr;
    for (int attempt = 1; attempt <= kLargeBlockAttempts; ++attempt) {
        char* system = static_cast<char*>(systemAllocate(size_t(systemSize)));
        LargeBlock* record = system ? static_cast<LargeBlock*>(systemAllocate(sizeof(LargeBlock))) : nullptr;
        if (record) {
            uintptr_t pad = alignment - 1 - ((reinterpret_cast<uintptr_t>(system) + 3) & (alignment - 1));
            char* user = system + pad + 4;
            std::memset(system, 0xAA, pad);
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
                recordAllocation(uint32_t(size), uint32_t(systemSize - size));
                if (threadCachesOn_) notePeakLocked(callingThreadCache());
            }
            return user;
        }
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

void* PoolHeapAllocator::allocate(size_t size, size_t alignment) {
    if (sizeClasses_ && sizeClasses_->servesRequest(size, alignment)) {
        if (void* block = sizeClasses_->allocate(size, alignment)) return block;
    }
    if (pages_ && alignment <= 16 && size <= MediumBlockPages::kLargestBlock) {
        if (void* block = pages_->allocateCounted(size, [this](uint32_t blockSize) { recordAllocation(blockSize); })) {
            return block;
        }
    }
    if (alignment < 16) alignment = 16;
    alignment = std::bit_ceil(alignment);
    if (alignment == 16) {
        if (void* cached = allocateThreadCached(size)) return cached;
    }
    OptionalLock lock(lock_, alwaysLock_);
    uint32_t rounded;
    if (!roundRequest(size, alignment, &rounded)) {
        lock.release();
        reportError("Memory: heap request too large to round to its search size", 0, __FILE__, __LINE__,
                    kReportScriptError, 0);
        return nullptr;
    }
    if (frontCacheOn_) {
        if (void* cached = takeCached(rounded, alignment)) return cached;
    }
    ThreadCache* mine = lockedCallingThreadCache();
    RegionLink* list = rounded < threshold_ ? &smallRegions_ : &largeRegions_;
    void* block = allocateFromRegions(list, size, alignment, rounded);
    if (block) {
        recordAllocation(uint32_t(tlsf::blockSize(block)));
        notePeakLocked(mine);
        return block;
    }
    lock.release();
    return allocateLargeBlock(size, alignment);
}

bool PoolHeapAllocator::usePages() {
    if (alwaysLock_) return false;
    if (pages_) return true;
    void* memory = systemAllocate(sizeof(MediumBlockPages));
    if (!memory) return false;
    pages_ = new (memory) MediumBlockPages(&lock_);
    return true;
}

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
    --region->liveBlocks;
    tlsf::free(region->tlsf, block);
    if (region->liveBlocks == 0) {
        if (keepsEmptyRegion_ && !emptyRegion_) emptyRegion_ = region;
        else releaseRegion(region);
    }
}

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

bool PoolHeapAllocator::putCached(Region* region, void* block, size_t size) {
    if (!pushBin(region->small ? smallCache_ : largeCache_, block, size)) return false;
    ++cachedBlocks_;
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

void PoolHeapAllocator::flushCache() {
    if (!cachedBlocks_) return;
    OptionalLock lock(lock_, alwaysLock_);
    for (FrontCache* cache : {&smallCache_, &largeCache_}) {
        for (uint32_t bin = 0; bin < kBins; ++bin) freeBinBlocks(*cache, bin, cache->counts[bin], false, &cachedBlocks_);
    }
}

void PoolHeapAllocator::frameMaintenance(bool) {
    flushCache();
    if (threadCachesOn_) {
        // Every thread's cache goes back at its next use; the caller's now.
        flushEpoch_.fetch_add(1, std::memory_order_relaxed);
        if (ThreadCache* mine = callingThreadCache()) returnThreadCache(*mine);
    }
    if (pages_) pages_->releaseSpare();
    OptionalLock lock(lock_, alwaysLock_);
    Region* region = emptyRegion_;
    emptyRegion_ = nullptr;
    if (region && region->liveBlocks == 0) releaseRegion(region);
}

bool PoolHeapAllocator::tryDeallocate(void* block) {
    if (!block) return true;
    if (sizeClasses_ && sizeClasses_->tryDeallocate(block)) return true;
    return tryDeallocateOwn(block);
}

bool PoolHeapAllocator::tryDeallocateOwn(void* block) {
    if (!block) return true;
    if (freeIntoPages(block)) return true;
    if (freeThreadCached(block)) return true;
    OptionalLock lock(lock_, alwaysLock_);
    lockedCallingThreadCache();
    if (Region* region = findRegion(block)) {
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
    OptionalLock lock(lock_, locksForReaders());
    return (pages_ && pages_->contains(block)) || findRegion(block) || findLargeBlock(block, nullptr);
}

uint32_t PoolHeapAllocator::usableSize(const void* block) const {
    if (sizeClasses_) {
        if (uint32_t size = sizeClasses_->usableSize(block)) return size;
    }
    OptionalLock lock(lock_, locksForReaders());
    if (pages_ && pages_->contains(block)) return pages_->blockSizeOf(block);
    if (findRegion(block)) return uint32_t(tlsf::blockSize(block));
    // The record holds the full requested size; the header word keeps only 31 bits of it.
    LargeBlock* large = findLargeBlock(block, nullptr);
    return large ? large->requestedSize : 0;
}

PoolHeapAllocator::ThreadCache* PoolHeapAllocator::bindCallingThread() {
    if (tThreadCachesEnded || callingThreadIsMain()) return nullptr;
    tThreadCacheRelease.armed = true;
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
    if (cache->epoch != flushEpoch_.load(std::memory_order_relaxed)) returnThreadCache(*cache);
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
        publishedCachedBytes_ -= cache.publishedBytes;
        cache.publishedBytes = 0;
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
        publishedCachedBytes_ += cached - mine->publishedBytes;
        mine->publishedBytes = cached;
        low = mine->lowBytes < cached ? mine->lowBytes : cached;
        mine->lowBytes = cached;
    }
    // Every cache's blocks are still counted by the heap's own figures.
    const int64_t others = int64_t(publishedCachedBytes_) - int64_t(cached);
    raiseThreadPeak(int64_t(AllocatorBase::usedBytes()) - others - int64_t(low));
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
    return count;
}

void PoolHeapAllocator::onThreadExit() {
    if (!threadCachesOn_) return;
    MutexLock lock(&threadCacheLock());
    if (ThreadCache* mine = callingThreadCache()) unbindLocked(*mine);
}

namespace {

void visitNothing(void*, size_t, bool, void*) {}

}  // namespace

bool PoolHeapAllocator::validate() {
    int damaged = 0;
    {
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
    if (damaged) {
        reportError("Memory: heap consistency check found damaged regions", 0, __FILE__, __LINE__, kReportError, 0,
                    damaged);
    }
    return true;
}

}  // namespace engine
