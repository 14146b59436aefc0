#include "core/memory/SizeClassAllocator.h"

#include <bit>
#include <new>

#include "core/memory/Memory.h"
#include "core/memory/SystemAllocation.h"
#include "platform/Tls.h"

namespace engine {

namespace {

constexpr uintptr_t kPageMask = SizeClassAllocator::kPageSize - 1;
constexpr uint32_t kRegionIndexMask = 0xFF;
constexpr int32_t kMaxRegionIndex = 256;
// The cache line that holds a page's header word.
constexpr uint32_t kHeaderLine = 64;
// A chain pushed by a flush is walked link by link by the thread that pops it,
// each block's line last written on the flushing thread: a hint in the second
// word of a block, to the block this many links further, lets the walk fetch
// that far ahead (see flush and popChain). Every block's stride is a multiple
// of 16, so even the smallest class's second word is the block's own.
constexpr int32_t kChainHintDistance = 4;

char* alignUp(char* pointer, uintptr_t alignment) {
    return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(pointer) + alignment - 1) & ~(alignment - 1));
}

// Guards binding, unbinding and reading the threads' caches, and a dying
// allocator's detaching of them.
struct CacheLock;
Mutex& cacheLock() { return processLock<CacheLock>(); }

}  // namespace

constinit thread_local SizeClassAllocator::ThreadCache SizeClassAllocator::tCache = {};

// Drains the thread's cache when the thread ends, whoever started it (a key's
// destructor: a thread_local object with a destructor registers itself on
// first use, which ends the process when memory is short, as it is when an
// out-of-memory report first binds a thread). Armed when the thread first
// binds its cache; afterwards the thread's late frees take the shared lists.
// It does not run for the thread that ends the process.
struct ThreadCacheGuard {
    static void atThreadEnd(void*) {
        SizeClassAllocator::drainCallingThread();
        SizeClassAllocator::tCache.exiting = true;
    }
    // `cache`: the calling thread's, which the key's value only needs to be non-null.
    static void arm(void* cache) {
        static const platform::ThreadEndKey key(&atThreadEnd);
        key.arm(cache);
    }
};

void SizeClassAllocator::setProcessAllocator(SizeClassAllocator* allocator, const bool* servesLabel) {
    uint64_t words[2] = {0, 0};
    for (uint32_t label = 0; allocator && servesLabel && label < 128; ++label) {
        if (servesLabel[label]) words[label >> 6] |= uint64_t(1) << (label & 63);
    }
    MutexLock lock(&cacheLock());
    SizeClassAllocator* previous = processAllocator_.load(std::memory_order_relaxed);
    processLabels_[0].store(words[0], std::memory_order_relaxed);
    processLabels_[1].store(words[1], std::memory_order_relaxed);
    processAllocator_.store(allocator, std::memory_order_release);
    // Caches bound before the change take the inline paths only from now on,
    // and those of the previous allocator no longer.
    if (previous && previous != allocator) {
        for (ThreadCache* cache = previous->caches_; cache; cache = cache->next) previous->setCacheLabels(*cache);
    }
    if (allocator) {
        for (ThreadCache* cache = allocator->caches_; cache; cache = cache->next) allocator->setCacheLabels(*cache);
    }
}

void SizeClassAllocator::setCacheLabels(ThreadCache& cache) const {
    // The inline paths index the cache with the class of any block up to
    // kInlineBlockSize bytes, so they stay off for finer classes.
    bool inlineFits = ((kInlineBlockSize - 1) >> shift_) < kMaxCachedClasses;
    bool process = processAllocator_.load(std::memory_order_relaxed) == this &&
                   cache.owner.load(std::memory_order_relaxed) == this && inlineFits;
    for (uint32_t i = 0; i < 2; ++i) {
        cache.processLabels[i].store(process ? processLabels_[i].load(std::memory_order_relaxed) : 0,
                                     std::memory_order_relaxed);
    }
}

SizeClassAllocator::SizeClassAllocator(const char* name, uint32_t granularity, uint32_t classCount,
                                       uint32_t regionSize, int32_t maxRegions)
    : AllocatorBase(name),
      shift_(uint32_t(std::bit_width(granularity) - 1)),
      largestBlockSize_(granularity * classCount),
      regionSize_(regionSize),
      maxRegions_(maxRegions < kMaxRegionIndex ? maxRegions : kMaxRegionIndex),
      classCount_(classCount) {
    classes_ = static_cast<SizeClass**>(
        memAllocate(sizeof(SizeClass*) * classCount, 16, kMemSmallArray, 0, ENGINE_MEM_SITE));
    if (!classes_) {
        // Without its class table the allocator refuses every request and the
        // thread-split front serves them from its heaps.
        classCount_ = 0;
        largestBlockSize_ = 0;
        return;
    }
    for (uint32_t i = 0; i < classCount; ++i) {
        void* memory = memAllocate(sizeof(SizeClass), alignof(SizeClass), kMemBookkeeping, 0, ENGINE_MEM_SITE);
        SizeClass* sizeClass = memory ? new (memory) SizeClass() : nullptr;
        if (sizeClass) {
            sizeClass->blockSize = granularity * (i + 1);
            sizeClass->blockStride = (sizeClass->blockSize + 15) & ~15u;
        }
        classes_[i] = sizeClass;
    }
    cachedClassCount_ = classCount < kMaxCachedClasses ? classCount : kMaxCachedClasses;
    regions_ = static_cast<Region*>(
        memAllocate(sizeof(Region) * size_t(maxRegions_ > 0 ? maxRegions_ : 1), 16, kMemBookkeeping, 0,
                    ENGINE_MEM_SITE));
    if (!regions_ || !addRegion()) {
        for (uint32_t i = 0; i < classCount_; ++i) {
            if (classes_[i]) classes_[i]->canGrow.store(0, std::memory_order_relaxed);
        }
    }
}

SizeClassAllocator::~SizeClassAllocator() {
    {
        // The blocks in the caches go with the regions.
        MutexLock lock(&cacheLock());
        for (ThreadCache* cache = caches_; cache; cache = cache->next) {
            cache->owner.store(nullptr, std::memory_order_relaxed);
            // Unbound, so the inline paths turn away from it.
            setCacheLabels(*cache);
            for (uint32_t i = 0; i < kMaxCachedClasses; ++i) {
                cache->classes[i].count.store(0, std::memory_order_relaxed);
                cache->published[i].store(0, std::memory_order_relaxed);
            }
        }
        caches_ = nullptr;
    }
    for (uint32_t i = 0; i < classCount_; ++i) {
        if (!classes_[i]) continue;
        classes_[i]->~SizeClass();
        memFree(classes_[i], kMemBookkeeping);
    }
    int32_t count = regionCount_.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count; ++i) systemFree(regions_[i].start, regionSize_);
    memFree(regions_, kMemBookkeeping);
    memFree(classes_, kMemSmallArray);
}

bool SizeClassAllocator::growClass(SizeClass* sizeClass) {
    if (!sizeClass->canGrow.load(std::memory_order_acquire)) return false;
    int32_t pages = sizeClass->pageCount.load(std::memory_order_acquire);
    MutexLock lock(&sizeClass->lock);
    // Another thread may have cut a page while this one waited.
    return sizeClass->pageCount.load(std::memory_order_acquire) != pages || takePage(sizeClass);
}

void* SizeClassAllocator::allocateAfterGrowth(SizeClass* sizeClass) {
    void* block;
    while (!(block = sizeClass->freeList.pop())) {
        if (!growClass(sizeClass)) return nullptr;
    }
    return block;
}

void* SizeClassAllocator::allocateShared(SizeClass* sizeClass) {
    void* block = sizeClass->freeList.pop();
    if (!block && !(block = allocateAfterGrowth(sizeClass))) return nullptr;
    int32_t live = sizeClass->liveBlocks.fetch_add(1, std::memory_order_relaxed) + 1;
    raisePeakLive(sizeClass, live);
    return block;
}

void SizeClassAllocator::deallocateShared(SizeClass* sizeClass, void* block) {
    sizeClass->freeList.push(block);
    sizeClass->liveBlocks.fetch_sub(1, std::memory_order_relaxed);
}

void SizeClassAllocator::raisePeakLive(SizeClass* sizeClass, int32_t live) const {
    int32_t peak = sizeClass->peakLiveBlocks.load(std::memory_order_relaxed);
    while (live > peak && !sizeClass->peakLiveBlocks.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}

bool SizeClassAllocator::bindCallingThread() {
    ThreadCache& cache = tCache;
    if (cache.exiting || cache.owner.load(std::memory_order_relaxed)) return false;
    ThreadCacheGuard::arm(&cache);
    MutexLock lock(&cacheLock());
    for (uint32_t i = 0; i < kMaxCachedClasses; ++i) {
        ClassCache& entry = cache.classes[i];
        // A class without a cache counts as full, so that no free lands there.
        int32_t count = i < cachedClassCount_ ? 0 : kCacheCapacity;
        entry.head = nullptr;
        entry.count.store(count, std::memory_order_relaxed);
        entry.low = count;
        cache.published[i].store(count, std::memory_order_relaxed);
    }
    cache.shift = shift_;
    cache.firstRegionStart = reinterpret_cast<uintptr_t>(firstRegionStart_);
    cache.firstRegionSize = uintptr_t(firstRegionEnd_ - firstRegionStart_);
    cache.previous = nullptr;
    cache.next = caches_;
    if (caches_) caches_->previous = &cache;
    caches_ = &cache;
    cache.owner.store(this, std::memory_order_relaxed);
    setCacheLabels(cache);
    return true;
}

void* SizeClassAllocator::allocateSlow(uint32_t index) {
    SizeClass* sizeClass = classes_[index];
    if (!sizeClass) return nullptr;
    ThreadCache& cache = tCache;
    if (index >= cachedClassCount_ || (cache.owner.load(std::memory_order_relaxed) != this && !bindCallingThread())) {
        return allocateShared(sizeClass);
    }
    ClassCache& entry = cache.classes[index];
    if (!entry.head) refill(cache, index);
    return popCached(entry);
}

void SizeClassAllocator::deallocateSlow(void* block) {
    uint32_t index = classIndexOfBlock(block);
    SizeClass* sizeClass = classes_[index];
    ThreadCache& cache = tCache;
    if (index >= cachedClassCount_ || (cache.owner.load(std::memory_order_relaxed) != this && !bindCallingThread())) {
        deallocateShared(sizeClass, block);
        return;
    }
    ClassCache& entry = cache.classes[index];
    if (entry.count.load(std::memory_order_relaxed) >= kCacheCapacity) flush(cache, index, kCacheBatch);
    pushCached(entry, block);
}

void SizeClassAllocator::publish(ThreadCache& cache, uint32_t index) const {
    ClassCache& entry = cache.classes[index];
    SizeClass* sizeClass = classes_[index];
    int32_t count = entry.count.load(std::memory_order_relaxed);
    int32_t published = cache.published[index].load(std::memory_order_relaxed);
    int32_t share = published - count;
    int32_t base = share ? sizeClass->liveBlocks.fetch_add(share, std::memory_order_relaxed)
                         : sizeClass->liveBlocks.load(std::memory_order_relaxed);
    // The most this thread had out since the last publish, on top of the rest.
    raisePeakLive(sizeClass, base + (published - entry.low));
    cache.published[index].store(count, std::memory_order_relaxed);
    entry.low = count;
}

void SizeClassAllocator::refill(ThreadCache& cache, uint32_t index) {
    SizeClass* sizeClass = classes_[index];
    publish(cache, index);
    int32_t taken = 0;
    void* chain;
    while (!(chain = popChain(sizeClass, kCacheBatch, &taken))) {
        if (!growClass(sizeClass)) return;
    }
    ClassCache& entry = cache.classes[index];
    entry.head = chain;
    entry.count.store(taken, std::memory_order_relaxed);
    cache.published[index].store(taken, std::memory_order_relaxed);
    entry.low = taken;
}

void SizeClassAllocator::flush(ThreadCache& cache, uint32_t index, int32_t blocks) {
    SizeClass* sizeClass = classes_[index];
    publish(cache, index);
    ClassCache& entry = cache.classes[index];
    void* first = entry.head;
    if (!first || blocks <= 0) return;
    void* last = first;
    int32_t moved = 1;
    // Each block carries a hint to the block a few links further, for the
    // walk of the thread that takes the chain next.
    void* behind[kChainHintDistance] = {first};
    for (void* next = linkOf(last); moved < blocks && next; next = linkOf(last)) {
        void*& slot = behind[moved % kChainHintDistance];
        if (slot) static_cast<void**>(slot)[1] = next;
        slot = next;
        last = next;
        ++moved;
    }
    // The last few have no block that far down the chain.
    for (void* block : behind) {
        if (block) static_cast<void**>(block)[1] = nullptr;
    }
    entry.head = linkOf(last);
    sizeClass->freeList.pushChain(first, last);
    int32_t count = entry.count.load(std::memory_order_relaxed) - moved;
    entry.count.store(count, std::memory_order_relaxed);
    cache.published[index].store(count, std::memory_order_relaxed);
    entry.low = count;
}

bool SizeClassAllocator::insideRegions(const void* pointer) const {
    const char* p = static_cast<const char*>(pointer);
    int32_t count = regionCount_.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count; ++i) {
        if (p >= regions_[i].start && p + sizeof(void*) <= regions_[i].end) return true;
    }
    return false;
}

void* SizeClassAllocator::popChain(SizeClass* sizeClass, int32_t wanted, int32_t* taken) {
    LockFreeStack& stack = sizeClass->freeList;
    LockFreeStack::Snapshot head = stack.read();
    for (;;) {
        if (!head.top) return nullptr;
        // The nodes may be popped and reused by other threads while they are
        // walked: their words then hold anything, which the region test keeps
        // from being followed outside memory that stays readable, and the
        // exchange fails because the head's count moved.
        void* last = head.top;
        int32_t count = 1;
        void* next = readStaleNext(last);
        while (count < wanted && next && insideRegions(next)) {
            // A hint is only prefetched: a stale one (a block pushed without
            // one, or reused meanwhile) costs a useless fetch.
            __builtin_prefetch(readStaleNext(static_cast<void**>(last) + 1));
            last = next;
            next = readStaleNext(last);
            ++count;
        }
        if (stack.compareExchange(head, next, head.count + 1)) {
            setLink(last, nullptr);
            *taken = count;
            return head.top;
        }
    }
}

void SizeClassAllocator::onThreadExit() {
    MutexLock lock(&cacheLock());
    ThreadCache& cache = tCache;
    if (cache.owner.load(std::memory_order_relaxed) != this) return;
    for (uint32_t i = 0; i < cachedClassCount_; ++i) {
        if (!classes_[i]) continue;
        flush(cache, i, cache.classes[i].count.load(std::memory_order_relaxed));
    }
    if (cache.previous) cache.previous->next = cache.next;
    else caches_ = cache.next;
    if (cache.next) cache.next->previous = cache.previous;
    cache.owner.store(nullptr, std::memory_order_relaxed);
    setCacheLabels(cache);
}

void SizeClassAllocator::drainCallingThread() {
    MutexLock lock(&cacheLock());
    if (SizeClassAllocator* owner = tCache.owner.load(std::memory_order_relaxed)) owner->onThreadExit();
}

int32_t SizeClassAllocator::liveBlocksOf(uint32_t index) const {
    int32_t live = classes_[index]->liveBlocks.load(std::memory_order_relaxed);
    if (index < cachedClassCount_) {
        for (const ThreadCache* cache = caches_; cache; cache = cache->next) {
            live += cache->published[index].load(std::memory_order_relaxed) -
                    cache->classes[index].count.load(std::memory_order_relaxed);
        }
    }
    return live;
}

int32_t SizeClassAllocator::cachedBlocks(uint32_t classIndex) const {
    if (tCache.owner.load(std::memory_order_relaxed) != this || classIndex >= cachedClassCount_) return 0;
    return tCache.classes[classIndex].count.load(std::memory_order_relaxed);
}

bool SizeClassAllocator::takePage(SizeClass* sizeClass) {
    uint32_t old = pageCursor_.fetch_add(kPageSize, std::memory_order_acq_rel);
    if (uint64_t(old) + kPageSize < regionSize_) {
        const Region& region = regions_[old & kRegionIndexMask];
        cutPage(sizeClass, region.firstPage + (old & ~kRegionIndexMask));
        return true;
    }
    MutexLock lock(&growthLock_);
    if ((pageCursor_.load(std::memory_order_acquire) & kRegionIndexMask) == (old & kRegionIndexMask) &&
        !addRegion()) {
        int32_t expected = 1;
        sizeClass->canGrow.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
        return false;
    }
    // The caller pops again and takes its page from the new region.
    return true;
}

void SizeClassAllocator::cutPage(SizeClass* sizeClass, char* page) {
    sizeClass->pageCount.fetch_add(1, std::memory_order_acq_rel);
    *reinterpret_cast<uint32_t*>(page) = sizeClass->blockSize;
    const uint32_t stride = sizeClass->blockStride;
    char* const end = page + kPageSize;
    char* const first = page + 16;
    // The blocks that share the header word's cache line are handed out last:
    // every free of the page reads that line, and a block in use there (its
    // link written at each free) would pull it away from the other threads.
    char* apart = first;
    while (apart < page + kHeaderLine) apart += stride;
    if (apart + stride > end) apart = first;
    char* last = apart;
    for (char* block = apart + stride; block + stride <= end; block += stride) {
        setNext(last, block);
        last = block;
    }
    for (char* block = first; block < apart; block += stride) {
        setNext(last, block);
        last = block;
    }
    setNext(last, nullptr);
    sizeClass->freeList.pushChain(apart, last);
}

bool SizeClassAllocator::addRegion() {
    int32_t count = regionCount_.load(std::memory_order_acquire);
    if (count >= maxRegions_) return false;
    char* start = static_cast<char*>(systemAllocate(regionSize_));
    if (!start) return false;
    regions_[count] = {start, start + regionSize_, alignUp(start, kPageSize)};
    if (count == 0) {
        firstRegionStart_ = start;
        firstRegionEnd_ = start + regionSize_;
    }
    pageCursor_.store(uint32_t(count) | kPageSize, std::memory_order_release);
    regionCount_.store(count + 1, std::memory_order_release);
    return true;
}

uint32_t SizeClassAllocator::usableSize(const void* block) const {
    if (!owns(block)) return 0;
    return *reinterpret_cast<const uint32_t*>(reinterpret_cast<uintptr_t>(block) & ~kPageMask);
}

void* SizeClassAllocator::reallocate(void* block, size_t size, size_t alignment) {
    if (!block) return allocate(size, alignment);
    if (size == 0) {
        deallocate(block);
        return nullptr;
    }
    uint32_t oldSize = usableSize(block);
    if (oldSize >= size && alignment <= 16) return block;
    return moveToNewBlock(block, oldSize, size, alignment);
}

int32_t SizeClassAllocator::pageCount(uint32_t classIndex) const {
    if (classIndex >= classCount_ || !classes_[classIndex]) return 0;
    return classes_[classIndex]->pageCount.load(std::memory_order_acquire);
}

void SizeClassAllocator::publishCallingThread() const {
    if (tCache.owner.load(std::memory_order_relaxed) != this) return;
    for (uint32_t i = 0; i < cachedClassCount_; ++i) {
        if (classes_[i]) publish(tCache, i);
    }
}

uint32_t SizeClassAllocator::usedBytes() const {
    MutexLock lock(&cacheLock());
    publishCallingThread();
    uint32_t total = 0;
    for (uint32_t i = 0; i < classCount_; ++i) {
        if (!classes_[i]) continue;
        int32_t live = liveBlocksOf(i);
        raisePeakLive(classes_[i], live);
        total += uint32_t(live > 0 ? live : 0) * classes_[i]->blockSize;
    }
    return total;
}

uint32_t SizeClassAllocator::peakUsedBytes() const {
    MutexLock lock(&cacheLock());
    publishCallingThread();
    uint32_t total = 0;
    for (uint32_t i = 0; i < classCount_; ++i) {
        if (!classes_[i]) continue;
        raisePeakLive(classes_[i], liveBlocksOf(i));
        total += uint32_t(classes_[i]->peakLiveBlocks.load(std::memory_order_relaxed)) * classes_[i]->blockSize;
    }
    return total;
}

uint32_t SizeClassAllocator::reservedBytes() const {
    return uint32_t(regionCount_.load(std::memory_order_acquire)) * regionSize_;
}

}  // namespace engine
