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
#include "core/sync/LockFreeStack.h"
#include "core/sync/Mutex.h"

namespace engine {

class SizeClassAllocator final : public AllocatorBase {
public:
    static constexpr uint32_t kPageSize = 16384;

    SizeClassAllocator(const char* name, uint32_t granularity, uint32_t classCount, uint32_t regionSize,
                       int32_t maxRegions);
    ~SizeClassAllocator() override;

    // Null when size exceeds the largest block, alignment exceeds 16, or the
    // class is out of pages and regions. Inline: the front allocators call
    // the concrete class, so the pop and the counters land in their code.
    void* allocate(size_t size, size_t alignment) override {
        if (size > largestBlockSize_ || alignment > 16) return nullptr;
        SizeClass* sizeClass = classes_[classIndexForSize(size)];
        if (!sizeClass) return nullptr;
        void* block = sizeClass->freeList.pop();
        if (!block) {
            block = allocateAfterGrowth(sizeClass);
            if (!block) return nullptr;
        }
        int32_t live = sizeClass->liveBlocks.fetch_add(1, std::memory_order_relaxed) + 1;
        int32_t peak = sizeClass->peakLiveBlocks.load(std::memory_order_relaxed);
        while (live > peak &&
               !sizeClass->peakLiveBlocks.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
        }
        return block;
    }
    void* reallocate(void* block, size_t size, size_t alignment) override;
    void deallocate(void* block) override {
        SizeClass* sizeClass = classOfBlock(block);
        sizeClass->freeList.push(block);
        sizeClass->liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    }
    bool tryDeallocate(void* block) override {
        if (!owns(block)) return false;
        deallocate(block);
        return true;
    }
    bool owns(const void* block) const override {
        const char* pointer = static_cast<const char*>(block);
        int32_t count = regionCount_.load(std::memory_order_acquire);
        for (int32_t i = 0; i < count; ++i) {
            if (pointer >= regions_[i].start && pointer < regions_[i].end) return true;
        }
        return false;
    }
    uint32_t usableSize(const void* block) const override;
    uint32_t usedBytes() const override;
    uint32_t reservedBytes() const override;
    uint32_t peakUsedBytes() const override;

    uint32_t largestBlockSize() const { return largestBlockSize_; }
    // True when the request goes to this allocator rather than past it.
    bool servesRequest(size_t size, size_t alignment) const {
        return size <= largestBlockSize_ && alignment <= 16;
    }
    // Resizes one of this allocator's blocks for a front allocator that also serves
    // larger requests: in place while a class still fits, else the block moves to
    // what `front` allocates. Null when that fails; the old block then stays.
    void* reallocateForFront(AllocatorBase& front, void* block, size_t size, size_t alignment) {
        if (servesRequest(size, alignment)) {
            if (void* resized = reallocate(block, size, alignment)) return resized;
        }
        return moveToNewBlock(block, usableSize(block), size, alignment, &front);
    }
    // The class index a request of `size` bytes uses.
    uint32_t classIndexForSize(size_t size) const { return size ? uint32_t((size - 1) >> shift_) : 0; }
    // Pages cut for a class so far (for statistics and tests).
    int32_t pageCount(uint32_t classIndex) const;
    int32_t regionCount() const { return regionCount_.load(std::memory_order_acquire); }

private:
    // One cache line per class, so that threads working on different classes
    // do not pull each other's free-list heads and counters. The head and the
    // counters of one class share the line: every operation touches both.
    struct alignas(64) SizeClass {
        LockFreeStack freeList;
        std::atomic<int32_t> liveBlocks{0};
        std::atomic<int32_t> pageCount{0};
        std::atomic<int32_t> peakLiveBlocks{0};
        std::atomic<int32_t> canGrow{1};
        uint32_t blockSize = 0;
        uint32_t blockStride = 0;
        Mutex lock;
    };
    struct Region {
        char* start;
        char* end;
        char* firstPage;
    };

    // The free list was empty: grows the class (under its lock) and pops again.
    void* allocateAfterGrowth(SizeClass* sizeClass);
    bool takePage(SizeClass* sizeClass);
    void cutPage(SizeClass* sizeClass, char* page);
    bool addRegion();
    SizeClass* classOfBlock(const void* block) const {
        uintptr_t page = reinterpret_cast<uintptr_t>(block) & ~uintptr_t(kPageSize - 1);
        uint32_t blockSize = *reinterpret_cast<const uint32_t*>(page);
        return classes_[blockSize ? (blockSize - 1) >> shift_ : 0];
    }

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
