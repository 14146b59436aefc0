#pragma once
// Per-thread scratch memory (kMemScratch): one block used like a stack for
// short-lived buffers that are freed roughly in reverse order, and the
// registry that finds the calling thread's scratch allocator.
//
// Threads: a ThreadScratchAllocator is used only by its own thread. The
// registry reaches it through thread-local storage, so kMemScratch takes no lock;
// only registration in the registry's slot table is locked.
// Failure: a request that does not fit goes silently to the fallback label's
// allocator (kMemFrame on the main thread, kMemDefault elsewhere); it reports nothing itself.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/memory/AllocatorBase.h"
#include "core/memory/MemoryLabel.h"
#include "core/sync/Mutex.h"
#include "platform/Tls.h"

namespace engine {

class GlobalAllocator;

// On a cache line of its own: it is written on every allocation and free, and
// the scratch allocators of other threads sit next to it.
class alignas(64) ThreadScratchAllocator final : public AllocatorBase {
public:
    // `manager` resolves the fallback label; null means the process's manager.
    ThreadScratchAllocator(uint32_t capacity, MemoryLabel fallbackLabel, const char* name,
                           GlobalAllocator* manager = nullptr);
    ~ThreadScratchAllocator() override;

    // Inline: the manager's kMemScratch path and memAllocate call the concrete
    // class, so the bump and the pop land in their code; everything else is
    // out of line.
    void* allocate(size_t size, size_t alignment) override {
        alignment = alignment <= 16 ? 16 : std::bit_ceil(alignment);
        if (void* allocation = bump(size, alignment)) return allocation;
        return allocateFromFallback(size, alignment);
    }
    // The bump alone: null when the block has no room, and the caller decides
    // where the request goes instead. `alignment` is a power of two, at least 16.
    void* bump(size_t size, size_t alignment) {
        // Without a block, top and end are both null and nothing fits.
        uintptr_t place = alignUp(reinterpret_cast<uintptr_t>(top_), alignment);
        uintptr_t end = reinterpret_cast<uintptr_t>(end_);
        uintptr_t headerRoom = alignUp(sizeof(Header), alignment);
        if (place >= end) return nullptr;
        // The header and the size rounded up to the alignment must fit the
        // rest of the block: compared against the rest rounded down, so that
        // no sum with the size can wrap.
        uintptr_t room = (end - place) & ~(uintptr_t(alignment) - 1);
        if (headerRoom > room || size > room - headerRoom) return nullptr;
        char* allocation = reinterpret_cast<char*>(place + headerRoom);
        Header* header = reinterpret_cast<Header*>(allocation) - 1;
        header->previous = last_;
        header->sizeAndFreed = uintptr_t(size) << 1;
        recordAllocation(uint32_t(size));
        last_ = allocation;
        top_ = allocation + size;
        return allocation;
    }
    void* reallocate(void* block, size_t size, size_t alignment) override;
    void deallocate(void* block) override { tryDeallocate(block); }
    // Always true: blocks outside the scratch block go to the fallback.
    bool tryDeallocate(void* pointer) override {
        if (!pointer) return true;
        if (!insideBlock(pointer)) return freeOutsideBlock(pointer);
        Header* header = static_cast<Header*>(pointer) - 1;
        const uintptr_t sizeAndFreed = header->sizeAndFreed;
        if (sizeAndFreed & 1) return reportDoubleFree();
        header->sizeAndFreed = sizeAndFreed | 1;
        if (pointer == last_) {
            // Space of allocations freed out of order comes back once everything above them is gone.
            char* top = header->previous;
            uintptr_t below = 0;
            while (top && ((below = reinterpret_cast<Header*>(top)[-1].sizeAndFreed) & 1)) {
                top = reinterpret_cast<Header*>(top)[-1].previous;
            }
            last_ = top;
            if (!top) {
                // The block is empty: nothing of it is live, so the figures
                // are zero, written as such rather than counted down (which
                // would chain every pair onto the one before).
                top_ = block_;
                recordNothingLive();
                return true;
            }
            top_ = top + (below >> 1);
        }
        recordDeallocation(uint32_t(sizeAndFreed >> 1));
        return true;
    }
    bool owns(const void* block) const override;
    uint32_t usableSize(const void* block) const override;
    // One header per live allocation.
    uint32_t overheadBytes() const override { return uint32_t(allocationCount()) * uint32_t(sizeof(Header)); }
    void frameMaintenance(bool final) override;

    // Changes the capacity now when nothing is allocated, else at the first
    // frame maintenance that finds the block empty.
    void requestCapacity(uint32_t size);
    uint32_t capacity() const { return capacity_; }
    uint32_t requestedCapacity() const { return requestedCapacity_; }
    MemoryLabel fallbackLabel() const { return fallbackLabel_; }
    // The most recent live allocation, null when the block is empty.
    const void* lastAllocation() const { return last_; }

private:
    // Directly in front of each allocation: the allocation before it and its
    // size with the freed bit.
    struct Header {
        char* previous;
        uintptr_t sizeAndFreed;
    };

    static uintptr_t alignUp(uintptr_t value, uintptr_t alignment) {
        return (value + alignment - 1) & ~(alignment - 1);
    }
    AllocatorBase* fallback() const;
    void* allocateFromFallback(size_t size, size_t alignment);
    bool freeOutsideBlock(void* pointer);
    bool reportDoubleFree();
    bool insideBlock(const void* pointer) const {
        const char* p = static_cast<const char*>(pointer);
        return block_ && p >= block_ && p < block_ + capacity_;
    }
    void resizeBlock(uint32_t size);

    char* block_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t requestedCapacity_ = 0;
    MemoryLabel fallbackLabel_;
    char* last_ = nullptr;
    // The end of the last allocation: where the next one starts looking.
    char* top_ = nullptr;
    // block_ + capacity_.
    char* end_ = nullptr;
    GlobalAllocator* manager_;
};

class ThreadLocalAllocatorRegistry final : public AllocatorBase {
public:
    static constexpr int kSlotCount = 128;

    // Reports an error when another registry exists; this one still works.
    explicit ThreadLocalAllocatorRegistry(const char* name, GlobalAllocator* manager = nullptr);
    ~ThreadLocalAllocatorRegistry() override;

    // Makes `allocator` (a ThreadScratchAllocator) the calling thread's and
    // records it for the statistics; the registry then owns it.
    void setCurrentThreadAllocator(AllocatorBase* allocator) override;
    // Destroys and frees (kMemInfrastructure) the calling thread's scratch allocator.
    void onThreadExit() override;
    // Runs the calling thread's scratch maintenance.
    void frameMaintenance(bool final) override;

    // One thread-local load when this registry was the last one the thread
    // used (always, outside tests that build several managers).
    ThreadScratchAllocator* currentThreadAllocator() const {
        const CurrentScratch& cached = tCurrentScratch;
        return cached.registryId == id() ? cached.scratch : lookUpCurrentThreadAllocator();
    }
    bool hasCurrentThreadAllocator() const { return currentThreadAllocator() != nullptr; }

    // The calling thread's scratch allocator under the process's manager, for
    // the inline kMemScratch entry points: one thread-local and one global load.
    // Null when the process's sets are not built (or torn down, or forwarded
    // to the system heap), when the thread has no scratch allocator, and when
    // the thread last asked another registry; the routed path then answers.
    static ThreadScratchAllocator* processThreadAllocator() {
        const CurrentScratch& cached = tCurrentScratch;
        return cached.registryId == processRegistryId_.load(std::memory_order_relaxed) ? cached.scratch : nullptr;
    }
    // Called by the process's manager when it builds its registry (and with
    // null when it tears it down); other managers never call it.
    static void setProcessRegistry(const ThreadLocalAllocatorRegistry* registry) {
        processRegistryId_.store(registry ? registry->id() : 0, std::memory_order_relaxed);
    }

    void* allocate(size_t size, size_t alignment) override;
    void* reallocate(void* block, size_t size, size_t alignment) override;
    void deallocate(void* block) override { tryDeallocate(block); }
    bool tryDeallocate(void* block) override;
    bool owns(const void* block) const override;
    uint32_t usableSize(const void* block) const override;
    uint32_t usedBytes() const override;
    uint32_t reservedBytes() const override;
    uint32_t overheadBytes() const override;

private:
    // The calling thread's scratch allocator for the registry with this id.
    // Allocator ids are never reused, so a destroyed registry's entry can never
    // match a new registry, even one built at the same address. Changed only by
    // the thread itself (setCurrentThreadAllocator, onThreadExit, the lookup).
    struct CurrentScratch {
        int32_t registryId;
        ThreadScratchAllocator* scratch;
    };
    static constinit thread_local CurrentScratch tCurrentScratch;
    // Allocator ids start at 1, so 0 matches no registry.
    static constinit inline std::atomic<int32_t> processRegistryId_{0};

    ThreadScratchAllocator* lookUpCurrentThreadAllocator() const;

    platform::TlsKey key_ = 0;
    bool haveKey_ = false;
    mutable Mutex slotLock_;
    ThreadScratchAllocator* slots_[kSlotCount] = {};
    GlobalAllocator* manager_;
};

}  // namespace engine
