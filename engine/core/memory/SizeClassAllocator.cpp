#include "core/memory/SizeClassAllocator.h"

#include <bit>
#include <new>

#include "core/memory/Memory.h"
#include "core/memory/SystemAllocation.h"

namespace engine {

namespace {

constexpr uintptr_t kPageMask = SizeClassAllocator::kPageSize - 1;
constexpr uint32_t kRegionIndexMask = 0xFF;
constexpr int32_t kMaxRegionIndex = 256;

char* alignUp(char* pointer, uintptr_t alignment) {
    return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(pointer) + alignment - 1) & ~(alignment - 1));
}

}  // namespace

SizeClassAllocator::SizeClassAllocator(const char* name, uint32_t granularity, uint32_t classCount,
                                       uint32_t regionSize, int32_t maxRegions)
    : AllocatorBase(name),
      granularity_(granularity),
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

void* SizeClassAllocator::allocateAfterGrowth(SizeClass* sizeClass) {
    void* block;
    while (!(block = sizeClass->freeList.pop())) {
        if (!sizeClass->canGrow.load(std::memory_order_acquire)) return nullptr;
        int32_t pages = sizeClass->pageCount.load(std::memory_order_acquire);
        MutexLock lock(&sizeClass->lock);
        // Another thread may have cut a page while this one waited.
        if (sizeClass->pageCount.load(std::memory_order_acquire) == pages && !takePage(sizeClass)) return nullptr;
    }
    return block;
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
    char* first = page + 16;
    char* last = first;
    for (char* block = first + sizeClass->blockStride; block + sizeClass->blockStride <= page + kPageSize;
         block += sizeClass->blockStride) {
        setNext(last, block);
        last = block;
    }
    setNext(last, nullptr);
    sizeClass->freeList.pushChain(first, last);
}

bool SizeClassAllocator::addRegion() {
    int32_t count = regionCount_.load(std::memory_order_acquire);
    if (count >= maxRegions_) return false;
    char* start = static_cast<char*>(systemAllocate(regionSize_));
    if (!start) return false;
    regions_[count] = {start, start + regionSize_, alignUp(start, kPageSize)};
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

uint32_t SizeClassAllocator::usedBytes() const {
    uint32_t total = 0;
    for (uint32_t i = 0; i < classCount_; ++i) {
        if (classes_[i]) total += uint32_t(classes_[i]->liveBlocks.load(std::memory_order_relaxed)) * classes_[i]->blockSize;
    }
    return total;
}

uint32_t SizeClassAllocator::peakUsedBytes() const {
    uint32_t total = 0;
    for (uint32_t i = 0; i < classCount_; ++i) {
        if (classes_[i]) {
            total += uint32_t(classes_[i]->peakLiveBlocks.load(std::memory_order_relaxed)) * classes_[i]->blockSize;
        }
    }
    return total;
}

uint32_t SizeClassAllocator::reservedBytes() const {
    return uint32_t(regionCount_.load(std::memory_order_acquire)) * regionSize_;
}

}  // namespace engine
