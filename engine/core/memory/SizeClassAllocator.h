#pragma once
// Small blocks (up to 128 bytes by default) from 16 KB pages cut into equal
// blocks, with one lock-free free list per size class.
//
// Threads: any thread may allocate and free; the common path takes no lock.
// Growth takes the class lock, adding a region the growth lock. Pages are
// never returned before the destructor, so free-list nodes stay readable.
// A block's class is read from the header word of its 16 KB page, so blocks
// carry no header. Regions come from the system; the allocator stops growing
// (and answers null) once its regions are used up.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/memory/AllocatorBase.h"
#include "core/threads/LockFreeStack.h"
#include "core/threads/Mutex.h"

namespace engine {

class SizeClassAllocator : public AllocatorBase {
public:
    static constexpr uint32_t kPageSize = 16384;

    SizeClassAllocator(const char* name, uint32_t granularity, uint32_t classCount, uint32_t regionSize,
                       int32_t maxRegions);
    ~SizeClassAllocator() override;

    // Null when size exceeds the largest block, alignment exceeds 16, or the
    // class is out of pages and regions.
    void* allocate(size_t size, size_t alignment) override;
    void* reallocate(void* block, size_t size, size_t alignment) override;
    void deallocate(void* block) override;
    bool tryDeallocate(void* block) override;
    bool owns(const void* block) const override;
    uint32_t usableSize(const void* block) const override;
    uint32_t usedBytes() const override;
    uint32_t reservedBytes() const override;
    uint32_t peakUsedBytes() const override;

    uint32_t largestBlockSize() const { return largestBlockSize_; }
    // True when the request goes to this allocator rather than past it.
    bool servesRequest(size_t size, size_t alignment) const {
        return size <= largestBlockSize_ && alignment <= 16;
    }
    // The class index a request of `size` bytes uses.
    uint32_t classIndexForSize(size_t size) const { return size ? uint32_t((size - 1) >> shift_) : 0; }
    // Pages cut for a class so far (for statistics and tests).
    int32_t pageCount(uint32_t classIndex) const;
    int32_t regionCount() const { return regionCount_.load(std::memory_order_acquire); }

private:
    struct SizeClass;
    struct Region {
        char* start;
        char* end;
        char* firstPage;
    };

    bool takePage(SizeClass* sizeClass);
    void cutPage(SizeClass* sizeClass, char* page);
    bool addRegion();
    SizeClass* classOfBlock(const void* block) const;

    uint32_t granularity_;
    uint32_t shift_;
    uint32_t largestBlockSize_;
    uint32_t regionSize_;
    Region* regions_ = nullptr;
    std::atomic<int32_t> regionCount_{0};
    // Low 8 bits: the region being cut; the rest: offset of its next page.
    std::atomic<uint32_t> pageCursor_{0};
    int32_t maxRegions_;
    SizeClass** classes_ = nullptr;
    uint32_t classCount_;
    Mutex growthLock_;
};

}  // namespace engine
