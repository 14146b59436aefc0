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
        // The next allocation starts looking at the last one's end rounded up
        // to 16; the limit is the block's end rounded down to 16. That top
        // passes the limit only when the last allocation grew into the
        // block's last, unaligned bytes, and then by less than 16, so at
        // alignment 16 the room above the limit's next 16 bytes never wraps
        // and one comparison tells whether the header and the size fit.
        // Without a block, limit and top are both 0 and nothing fits.
        const uint64_t state = state_.load(std::memory_order_relaxed);
        const uint64_t top = (endOf(state) + 15) & ~uint64_t(15);
        if (alignment == 16 && size <= SIZE_MAX - 2 * kHeaderRoom) {
            if (size + 2 * kHeaderRoom <= limit_ + kHeaderRoom - top) [[likely]] {
                return push(state, uint32_t(top) + uint32_t(kHeaderRoom), size);
            }
            return nullptr;
        }
        const uintptr_t start = reinterpret_cast<uintptr_t>(block_);
        const uintptr_t place = alignUp(start + uintptr_t(top), alignment);
        const uintptr_t limit = start + limit_;
        const uintptr_t headerRoom = alignUp(sizeof(Header), alignment);
        if (place > limit) return nullptr;
        // The header and the size must fit the rest of the block: compared
        // against the rest rounded down to the alignment, so that no sum with
        // the size can wrap.
        const uintptr_t room = (limit - place) & ~(uintptr_t(alignment) - 1);
        if (headerRoom > room || size > room - headerRoom) return nullptr;
        return push(state, uint32_t(place + headerRoom - start), size);
    }
    void* reallocate(void* block, size_t size, size_t alignment) override;
    void deallocate(void* block) override { tryDeallocate(block); }
    // Always true: blocks outside the scratch block go to the fallback. The
    // last allocation is always live: its free puts back the state its
    // header kept, and its size is the distance from its start to its end.
    // Every other pointer takes the out-of-line path.
    bool tryDeallocate(void* pointer) override {
        const uint64_t state = state_.load(std::memory_order_relaxed);
        const uint32_t last = lastOf(state);
        if (uintptr_t(static_cast<char*>(pointer) - block_) != last || !last) [[unlikely]] {
            return freeBelowTop(pointer);
        }
        // GCC 12 at -O2, seeing an allocation inlined as an array, takes the
        // header in front of it for a read before the array.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
        const uint64_t below = static_cast<Header*>(pointer)[-1].previousState;
#pragma GCC diagnostic pop
        if (!below) {
            // The block is empty: nothing of it is live, so the state and the
            // figures are zero, written as such rather than carried over.
            state_.store(0, std::memory_order_relaxed);
            live_.store(0, std::memory_order_relaxed);
            return true;
        }
        const uint32_t size = endOf(state) - last;
        // Space of allocations freed out of order comes back once everything above them is gone.
        if (below & kPreviousFreed) [[unlikely]] {
            return popFreedBelow(below, size);
        }
        state_.store(below, std::memory_order_relaxed);
        subtractLive(size);
        return true;
    }
    bool owns(const void* block) const override;
    uint32_t usableSize(const void* block) const override;
    uint32_t usedBytes() const override { return uint32_t(live_.load(std::memory_order_relaxed)); }
    int32_t allocationCount() const override { return int32_t(live_.load(std::memory_order_relaxed) >> 32); }
    // One header per live allocation.
    uint32_t overheadBytes() const override { return uint32_t(allocationCount()) * uint32_t(sizeof(Header)); }
    void frameMaintenance(bool final) override;
    // Gives the system back the whole pages above the last allocation (they
    // stay reserved; the next use touches them anew). Owning thread only;
    // for after a load, whose buffers reached further into the block than
    // the frames do. Returns the bytes given back.
    size_t discardFreePages();

    // Changes the capacity now when nothing is allocated, else at the first
    // frame maintenance that finds the block empty.
    void requestCapacity(uint32_t size);
    uint32_t capacity() const { return capacity_; }
    uint32_t requestedCapacity() const { return requestedCapacity_; }
    MemoryLabel fallbackLabel() const { return fallbackLabel_; }
    // The most recent live allocation, null when the block is empty.
    const void* lastAllocation() const {
        const uint32_t last = lastOf(state_.load(std::memory_order_relaxed));
        return last ? block_ + last : nullptr;
    }
    // Headers read so far by everything but the pushes and pops of the last
    // allocation: each free, resize or size question below the last reads
    // two, and a pop reads one more per block freed out of order below it.
    uint64_t headerReadsOffTheTop() const { return headerReads_; }

private:
    // Directly in front of each allocation: the allocator's state from
    // before it, which its pop puts back, and where the allocation pushed
    // while it was the last one starts. The allocations form a chain
    // through these states, each naming the one below and where it ends;
    // an allocation freed out of order is marked in the header of the one
    // just above it. `above` is stale while the allocation is the last one
    // (nothing is pushed on it yet, or that was popped) and valid whenever
    // it is below the last: the allocation directly above it is always the
    // one pushed while it was the last.
    struct Header {
        uint64_t previousState;
        uint32_t above;
        uint32_t unused;
    };
    // In a kept state: the allocation it names as last was freed out of order.
    static constexpr uint64_t kPreviousFreed = 1;

    // What a header takes in front of an allocation at alignment 16.
    static constexpr uintptr_t kHeaderRoom = 16;
    static_assert(sizeof(Header) == kHeaderRoom);

    // The state: where the last allocation starts (low 32 bits; 0 when the
    // block is empty, as no allocation starts at the block's start) and
    // where it ends (high 32 bits), both from the block's start. Offsets
    // are multiples of 16, so the low bits of a kept state are free for
    // kPreviousFreed. The block's capacity is a uint32, so both fit.
    // The allocator's own state never carries kPreviousFreed; a kept one is
    // read with the bit cleared.
    static uint32_t lastOf(uint64_t state) { return uint32_t(state); }
    static uint32_t endOf(uint64_t state) { return uint32_t(state >> 32); }
    static uint64_t stateOf(uint32_t last, uint64_t end) { return last | (end << 32); }

    static uintptr_t alignUp(uintptr_t value, uintptr_t alignment) {
        return (value + alignment - 1) & ~(alignment - 1);
    }
    Header* headerAt(uint32_t offset) const { return reinterpret_cast<Header*>(block_ + offset) - 1; }
    // Places an allocation of `size` bytes at `offset`, which has room for
    // it and its header, and makes it the last one; `state` is the one before.
    void* push(uint64_t state, uint32_t offset, size_t size) {
        // The block's address is read once: the header stores below could
        // alias the member, and would make the compiler read it again.
        char* const block = block_;
        char* allocation = block + offset;
        reinterpret_cast<Header*>(allocation)[-1].previousState = state;
        // The one below, if any, learns where its upper neighbour starts.
        const uint32_t below = lastOf(state);
        if (below) [[likely]] reinterpret_cast<Header*>(block + below)[-1].above = offset;
        state_.store(stateOf(offset, uint64_t(offset) + size), std::memory_order_relaxed);
        addLive(size);
        // Never null (the block exists and the offset is at least 16): the
        // callers' test of the result then folds away.
        if (!allocation) __builtin_unreachable();
        return allocation;
    }
    AllocatorBase* fallback() const;
    void* allocateFromFallback(size_t size, size_t alignment);
    bool freeOutsideBlock(void* pointer);
    // A free that is not of the last allocation: null, outside the block, freed twice, or out of order.
    bool freeBelowTop(void* pointer);
    // The last allocation (of `size` bytes) is gone and the one below it,
    // named by `below`, was freed earlier.
    bool popFreedBelow(uint64_t below, uint32_t size);
    // The header of the live allocation just above the one at `offset`, null
    // when that one is the last or is no live allocation; `*freed` tells
    // whether it was freed out of order. Reads at most two headers.
    Header* headerAbove(uint32_t offset, bool* freed) const;
    // The size of the allocation at `offset`, a live one below the last, whose upper neighbour's header is `above`.
    static uint32_t sizeBelow(const Header* above, uint32_t offset) {
        return endOf(above->previousState) - offset;
    }

    // The live allocations (high 32 bits) and their bytes (low 32 bits) in
    // one word, so that an allocation or a free changes both with one
    // addition. The bytes never carry into the count: they stay below the
    // capacity, a uint32.
    static constexpr uint64_t kOneLive = uint64_t(1) << 32;
    void addLive(size_t size) {
        const uint64_t live = live_.load(std::memory_order_relaxed) + kOneLive + size;
        live_.store(live, std::memory_order_relaxed);
        raisePeak(uint32_t(live));
    }
    void subtractLive(size_t size) {
        live_.store(live_.load(std::memory_order_relaxed) - kOneLive - size, std::memory_order_relaxed);
    }
    bool insideBlock(const void* pointer) const {
        const char* p = static_cast<const char*>(pointer);
        return block_ && p >= block_ && p < block_ + capacity_;
    }
    void resizeBlock(uint32_t size);

    char* block_ = nullptr;
    // capacity_ rounded down to 16.
    uint32_t limit_ = 0;
    uint32_t capacity_ = 0;
    uint32_t requestedCapacity_ = 0;
    MemoryLabel fallbackLabel_;
    // Written only by the owning thread; atomic for lastAllocation on other
    // threads (the tests' look from outside) and for the statistics readers.
    std::atomic<uint64_t> state_{0};
    std::atomic<uint64_t> live_{0};
    // Headers read by the paths off the last allocation: frees and resizes
    // below it, usableSize below it, and pops over blocks freed out of order.
    mutable uint64_t headerReads_ = 0;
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
    // the inline kMemScratch entry points: one thread-local load. Null when
    // the process's sets are not built (or torn down, or forwarded to the
    // system heap) and when the thread has no scratch allocator there; the
    // routed path then answers. A thread that uses another manager's
    // registry meanwhile keeps it.
    static ThreadScratchAllocator* processThreadAllocator() {
        return tProcessScratch.scratch.load(std::memory_order_relaxed);
    }
    // Called by the process's manager when it builds its registry (and with
    // null when it tears it down, which clears every thread's word); other
    // managers never call it. Threads given a scratch allocator before the
    // registry became the process's take the routed path.
    static void setProcessRegistry(const ThreadLocalAllocatorRegistry* registry);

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

    // The calling thread's scratch allocator under the process's registry.
    // Written by the thread itself, and cleared by the thread that tears the
    // process's registry down, which finds every thread's word in a list
    // (under the process's scratch lock); a thread leaves the list when it ends.
    struct ProcessScratch {
        std::atomic<ThreadScratchAllocator*> scratch;
        ProcessScratch* next;
        ProcessScratch* previous;
        bool listed;
        bool exiting;
    };
    static constinit thread_local ProcessScratch tProcessScratch;
    static constinit inline ProcessScratch* processScratchList_ = nullptr;
    friend struct ProcessScratchGuard;
    // Under the process's scratch lock.
    static void publishProcessScratch(ThreadScratchAllocator* scratch);

    ThreadScratchAllocator* lookUpCurrentThreadAllocator() const;

    platform::TlsKey key_ = 0;
    bool haveKey_ = false;
    mutable Mutex slotLock_;
    ThreadScratchAllocator* slots_[kSlotCount] = {};
    GlobalAllocator* manager_;
};

}  // namespace engine
