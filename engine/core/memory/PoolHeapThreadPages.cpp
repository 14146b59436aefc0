#include <new>

#include "core/memory/PoolHeapAllocator.h"
#include "core/memory/SystemAllocation.h"
#include "core/memory/internal/PoolHeapShared.h"

// The threads' own pages of a heap: a thread's mid-sized requests are served
// by pages only it touches, so that threads never meet on the heap's lock for
// them. Blocks freed by another thread go back to their owner through a
// lock-free list; the table of every thread's regions finds the owner.

namespace engine {
namespace {

using poolheap::kLimit32;
using poolheap::threadCacheLock;

// A returned block's second word (every block has 16 bytes at least) holds a
// hint: a block the same thread returned to the same pages a few returns
// earlier, most likely that far further down the owner's list. The owner's
// walk of the list asks for the hinted line ahead of reaching it, so the
// transfers of the lines the freeing thread wrote overlap instead of coming one
// after the other. A hint is only ever prefetched, never read through: one made
// stale by a drain in between costs a useless fetch and nothing else.
constexpr uint32_t kReturnHintDistance = 8;

struct ReturnHints {
    const void* owner = nullptr;
    uint32_t count = 0;
    void* recent[kReturnHintDistance] = {};
};

constinit thread_local ReturnHints tReturnHints;

void writeReturnHint(const void* owner, void* block) {
    ReturnHints& hints = tReturnHints;
    if (hints.owner != owner) {
        hints.owner = owner;
        hints.count = 0;
    }
    void*& slot = hints.recent[hints.count % kReturnHintDistance];
    static_cast<void**>(block)[1] = hints.count >= kReturnHintDistance ? slot : nullptr;
    slot = block;
    ++hints.count;
}

void* returnHintOf(const void* block) { return static_cast<void* const*>(block)[1]; }

}  // namespace

bool PoolHeapAllocator::useThreadPages(bool use) {
    if (!use || !threadCachesOn_) {
        threadPagesOn_ = false;
        return !use;
    }
    if (!pageRegions_) {
        void* memory = systemAllocate(sizeof(PageRegionEntry) * kPageRegionEntries);
        if (!memory) return false;
        pageRegions_ = static_cast<PageRegionEntry*>(memory);
        for (int32_t i = 0; i < kPageRegionEntries; ++i) new (&pageRegions_[i]) PageRegionEntry{};
    }
    threadPagesOn_ = true;
    return true;
}

PoolHeapAllocator::ThreadPages* PoolHeapAllocator::makeThreadPages() {
    void* memory = systemAllocate(sizeof(ThreadPages));
    if (!memory) return nullptr;
    ThreadPages* pages = new (memory) ThreadPages(this);
    pages->pages.setRegionWatcher({pageRegionAdded, pageRegionRemoved, pages});
    pages->epoch = flushEpoch_.load(std::memory_order_relaxed);
    MutexLock lock(&threadCacheLock());
    pages->next = threadPages_;
    threadPages_ = pages;
    return pages;
}

bool PoolHeapAllocator::pageRegionAdded(void* context, const char* start, uint32_t size, const void* headers) {
    ThreadPages* pages = static_cast<ThreadPages*>(context);
    PoolHeapAllocator& heap = *pages->heap;
    MutexLock lock(&heap.lock_);
    const int32_t count = heap.pageRegionCount_.load(std::memory_order_relaxed);
    int32_t at = 0;
    while (at < count && heap.pageRegions_[at].start.load(std::memory_order_relaxed) != 0) ++at;
    if (at == kPageRegionEntries) return false;
    PageRegionEntry& entry = heap.pageRegions_[at];
    // Odd while it changes. A reader that sees any word written here also
    // sees the odd version when it reads the version again (the words are
    // released, and read with acquire).
    const uint32_t version = entry.version.fetch_add(1, std::memory_order_acq_rel);
    entry.size.store(size, std::memory_order_release);
    entry.headers.store(headers, std::memory_order_release);
    entry.owner.store(pages, std::memory_order_release);
    entry.start.store(reinterpret_cast<uintptr_t>(start), std::memory_order_release);
    entry.version.store(version + 2, std::memory_order_release);
    if (at == count) heap.pageRegionCount_.store(count + 1, std::memory_order_release);
    return true;
}

void PoolHeapAllocator::pageRegionRemoved(void* context, const char* start) {
    PoolHeapAllocator& heap = *static_cast<ThreadPages*>(context)->heap;
    MutexLock lock(&heap.lock_);
    const int32_t count = heap.pageRegionCount_.load(std::memory_order_relaxed);
    for (int32_t at = 0; at < count; ++at) {
        PageRegionEntry& entry = heap.pageRegions_[at];
        if (entry.start.load(std::memory_order_relaxed) != reinterpret_cast<uintptr_t>(start)) continue;
        const uint32_t version = entry.version.fetch_add(1, std::memory_order_acq_rel);
        entry.start.store(0, std::memory_order_release);
        entry.size.store(0, std::memory_order_release);
        entry.headers.store(nullptr, std::memory_order_release);
        entry.owner.store(nullptr, std::memory_order_release);
        entry.version.store(version + 2, std::memory_order_release);
        return;
    }
}

PoolHeapAllocator::ThreadPages* PoolHeapAllocator::findThreadPages(const void* block, uint32_t* size) const {
    if (!pageRegions_) return nullptr;
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    const int32_t count = pageRegionCount_.load(std::memory_order_acquire);
    for (int32_t at = 0; at < count; ++at) {
        const PageRegionEntry& entry = pageRegions_[at];
        // A live block's region stays in the table while the block lives, so
        // a change seen here is of another region: read again until whole.
        for (;;) {
            const uint32_t version = entry.version.load(std::memory_order_acquire);
            if (version & 1) {
                spinPause();
                continue;
            }
            const uintptr_t start = entry.start.load(std::memory_order_acquire);
            const uintptr_t bytes = entry.size.load(std::memory_order_acquire);
            const void* headers = entry.headers.load(std::memory_order_acquire);
            ThreadPages* owner = entry.owner.load(std::memory_order_acquire);
            if (entry.version.load(std::memory_order_relaxed) != version) continue;
            if (start == 0 || address - start >= bytes) break;
            *size = MediumBlockPages::blockSizeAt(reinterpret_cast<const char*>(start), headers, block);
            return *size ? owner : nullptr;
        }
    }
    return nullptr;
}

void* PoolHeapAllocator::allocateThreadPaged(size_t size) {
    ThreadCache* cache = callingThreadCache();
    if (!cache && !(cache = bindCallingThread())) return nullptr;
    ThreadPages* pages = cache->pages;
    if (!pages && !(pages = cache->pages = makeThreadPages())) return nullptr;
    if (pages->returnedBlocks.load(std::memory_order_relaxed) != 0) drainReturnedBlocks(*pages);
    if (pages->epoch != flushEpoch_.load(std::memory_order_relaxed)) releaseStaleThreadPages(*pages);
    uint32_t used = pages->usedBytes.load(std::memory_order_relaxed);
    void* block = pages->pages.allocateCounted(size, [&used](uint32_t blockSize) { used += blockSize; });
    if (!block) return nullptr;
    pages->usedBytes.store(used, std::memory_order_relaxed);
    pages->blocks.store(pages->blocks.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (used > pages->peakMark) notePagesPeak(*pages, cache);
    return block;
}

void PoolHeapAllocator::releaseStaleThreadPages(ThreadPages& pages) {
    pages.epoch = flushEpoch_.load(std::memory_order_relaxed);
    drainReturnedBlocks(pages);
    pages.pages.releaseSpare();
}

void PoolHeapAllocator::releaseStaleThreadPages() {
    ThreadCache* cache = callingThreadCache();
    ThreadPages* pages = cache ? cache->pages : nullptr;
    if (pages && pages->epoch != flushEpoch_.load(std::memory_order_relaxed)) releaseStaleThreadPages(*pages);
}

bool PoolHeapAllocator::freeIntoOwnThreadPages(void* block) {
    ThreadCache* cache = callingThreadCache();
    ThreadPages* pages = cache ? cache->pages : nullptr;
    if (!pages) return false;
    uint32_t freed = 0;
    if (!pages->pages.releaseCounted(block, [&freed](uint32_t blockSize) { freed = blockSize; })) return false;
    pages->usedBytes.store(pages->usedBytes.load(std::memory_order_relaxed) - freed, std::memory_order_relaxed);
    pages->blocks.store(pages->blocks.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    return true;
}

bool PoolHeapAllocator::freeIntoOtherThreadPages(void* block) {
    uint32_t size;
    ThreadPages* owner = findThreadPages(block, &size);
    if (!owner) return false;
    // The figures first: the owner lowers them only for blocks it has taken off the list.
    owner->returnedBytes.fetch_add(size, std::memory_order_relaxed);
    owner->returnedBlocks.fetch_add(1, std::memory_order_relaxed);
    writeReturnHint(owner, block);
    owner->returned.push(block);
    return true;
}

void PoolHeapAllocator::drainReturnedBlocks(ThreadPages& pages) {
    void* block = pages.returned.popAll();
    if (!block) return;
    uint32_t bytes = 0;
    int32_t blocks = 0;
    while (block) {
        // The link first: the free writes the page's list into the same word.
        void* next = getNext(block);
        if (void* ahead = returnHintOf(block)) __builtin_prefetch(ahead, 1, 3);
        pages.pages.releaseCounted(block, [&bytes](uint32_t blockSize) { bytes += blockSize; });
        ++blocks;
        block = next;
    }
    pages.usedBytes.store(pages.usedBytes.load(std::memory_order_relaxed) - bytes, std::memory_order_relaxed);
    pages.blocks.store(pages.blocks.load(std::memory_order_relaxed) - blocks, std::memory_order_relaxed);
    pages.returnedBytes.fetch_sub(bytes, std::memory_order_relaxed);
    pages.returnedBlocks.fetch_sub(blocks, std::memory_order_relaxed);
}

void PoolHeapAllocator::notePagesPeak(ThreadPages& pages, ThreadCache* cache) {
    const uint32_t used = pages.usedBytes.load(std::memory_order_relaxed);
    const uint32_t pagesOut = publishedPageBytes_.fetch_add(used - pages.publishedBytes, std::memory_order_relaxed) +
                              (used - pages.publishedBytes);
    pages.publishedBytes = used;
    // The heap's own figures count every cache's blocks as used: the other
    // caches as they last published, the caller's as it stands.
    const uint32_t cached = cache ? cache->cachedBytes.load(std::memory_order_relaxed) : 0;
    const uint32_t minePublished = cache ? cache->publishedBytes : 0;
    const int64_t others = int64_t(publishedCachedBytes_.load(std::memory_order_relaxed)) - int64_t(minePublished);
    const int64_t heapUsed = int64_t(AllocatorBase::usedBytes()) - others - int64_t(cached) + int64_t(pagesOut);
    raiseThreadPeak(heapUsed);
    const int64_t room = int64_t(threadPeak_.load(std::memory_order_relaxed)) - heapUsed;
    const int64_t mark = int64_t(used) + (room > 0 ? room : 0);
    pages.peakMark = mark > int64_t(kLimit32) ? uint32_t(kLimit32) : uint32_t(mark);
}

void PoolHeapAllocator::publishPagesLocked(ThreadPages& pages) {
    const uint32_t used = pages.usedBytes.load(std::memory_order_relaxed);
    publishedPageBytes_.fetch_add(used - pages.publishedBytes, std::memory_order_relaxed);
    pages.publishedBytes = used;
}

void PoolHeapAllocator::destroyThreadPages(ThreadPages* pages) {
    for (ThreadPages** link = &threadPages_; *link; link = &(*link)->next) {
        if (*link != pages) continue;
        *link = pages->next;
        break;
    }
    publishedPageBytes_.fetch_sub(pages->publishedBytes, std::memory_order_relaxed);
    pages->~ThreadPages();
    systemFree(pages, sizeof(ThreadPages));
}

void PoolHeapAllocator::abandonThreadPages(ThreadPages* pages) {
    drainReturnedBlocks(*pages);
    publishPagesLocked(*pages);
    pages->pages.releaseSpare();
    if (pages->pages.pagesInUse() == 0 && pages->returnedBlocks.load(std::memory_order_relaxed) == 0) {
        destroyThreadPages(pages);
        return;
    }
    pages->abandoned = true;
}

uint32_t PoolHeapAllocator::threadPagesReservedBytes() const {
    MutexLock lock(&threadCacheLock());
    uint32_t bytes = 0;
    for (const ThreadPages* pages = threadPages_; pages; pages = pages->next) bytes += pages->pages.reservedBytes();
    return bytes;
}

int32_t PoolHeapAllocator::threadPageRegionCount() const {
    MutexLock lock(&threadCacheLock());
    int32_t count = 0;
    for (const ThreadPages* pages = threadPages_; pages; pages = pages->next) count += pages->pages.regionCount();
    return count;
}

}  // namespace engine
