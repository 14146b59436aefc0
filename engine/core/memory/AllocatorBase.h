#pragma once
// The interface of every allocator behind the memory manager.
//
// An allocator serves blocks of 16-byte aligned memory and keeps five counters
// for the statistics. Thread safety is each allocator's own; the contract of
// every class says which threads may call it. Statistics are read without a
// lock and may lag behind allocations running on other threads.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace engine {

class AllocatorBase {
public:
    explicit AllocatorBase(const char* name);
    virtual ~AllocatorBase();
    AllocatorBase(const AllocatorBase&) = delete;
    AllocatorBase& operator=(const AllocatorBase&) = delete;

    // Null when the request cannot be served. `alignment` is a power of two or
    // a multiple of 16, as the manager normalises it.
    virtual void* allocate(size_t size, size_t alignment) = 0;
    // Null when the block cannot be resized; the old block then stays valid.
    virtual void* reallocate(void* block, size_t size, size_t alignment) = 0;
    // The caller knows this allocator owns the block.
    virtual void deallocate(void* block) = 0;
    // Frees the block when this allocator owns it and answers true; else false.
    virtual bool tryDeallocate(void* block);
    virtual bool owns(const void* block) const = 0;
    // Bytes the block can hold; 0 when this allocator does not know it.
    virtual uint32_t usableSize(const void* block) const = 0;
    // Checks internal consistency; the manager asks owners only of allocators
    // that answer true.
    virtual bool validate() { return true; }

    virtual uint32_t usedBytes() const { return usedBytes_.load(std::memory_order_relaxed); }
    virtual uint32_t reservedBytes() const { return reservedBytes_.load(std::memory_order_relaxed); }
    virtual uint32_t peakUsedBytes() const { return peakUsedBytes_.load(std::memory_order_relaxed); }
    virtual uint32_t overheadBytes() const { return overheadBytes_.load(std::memory_order_relaxed); }

    // Only the thread scratch registry implements it.
    virtual void setCurrentThreadAllocator(AllocatorBase* allocator);
    // Called for every listed allocator when any engine thread ends, on that thread.
    virtual void onThreadExit() {}
    // Once per frame with false, once at final release with true.
    virtual void frameMaintenance(bool final);

    const char* name() const { return name_; }
    int32_t id() const { return id_; }
    virtual int32_t allocationCount() const { return allocationCount_.load(std::memory_order_relaxed); }

protected:
    // The tail of every reallocation that cannot stay in place: a new block
    // from `target` (this allocator when null), the smaller of `oldSize` and
    // `size` copied, and the old block freed through this allocator's
    // deallocate. Null when the new block cannot be had; the old block then
    // stays valid.
    void* moveToNewBlock(void* block, size_t oldSize, size_t size, size_t alignment,
                         AllocatorBase* target = nullptr);

    // Every allocator serialises its own updates (its lock or its single owner
    // thread), so the counters change by relaxed load and store: plain moves on
    // the hot paths. Only readers on other threads need the atomics. Inline
    // because they sit on every allocation and free.
    void recordAllocation(uint32_t size, uint32_t overhead) {
        recordAllocation(size);
        addTo(overheadBytes_, overhead);
    }
    void recordDeallocation(uint32_t size, uint32_t overhead) {
        recordDeallocation(size);
        addTo(overheadBytes_, 0u - overhead);
    }
    // For allocators that derive their overhead from the allocation count.
    void recordAllocation(uint32_t size) {
        uint32_t used = usedBytes_.load(std::memory_order_relaxed) + size;
        usedBytes_.store(used, std::memory_order_relaxed);
        allocationCount_.store(allocationCount_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        raisePeak(used);
    }
    void recordDeallocation(uint32_t size) {
        addTo(usedBytes_, 0u - size);
        allocationCount_.store(allocationCount_.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    }
    // For an allocator that knows none of its blocks is live (overhead aside).
    void recordNothingLive() {
        usedBytes_.store(0, std::memory_order_relaxed);
        allocationCount_.store(0, std::memory_order_relaxed);
    }
    // Moves a live block's figures from `oldSize` to `newSize` (the count stays).
    void recordResize(uint32_t oldSize, uint32_t newSize) {
        uint32_t used = usedBytes_.load(std::memory_order_relaxed) + (newSize - oldSize);
        usedBytes_.store(used, std::memory_order_relaxed);
        raisePeak(used);
    }
    void addReserved(uint32_t bytes) { addTo(reservedBytes_, bytes); }
    void subtractReserved(uint32_t bytes) { addTo(reservedBytes_, 0u - bytes); }
    void setReserved(uint32_t bytes) { reservedBytes_.store(bytes, std::memory_order_relaxed); }
    void addOverhead(uint32_t bytes) { addTo(overheadBytes_, bytes); }
    void subtractOverhead(uint32_t bytes) { addTo(overheadBytes_, 0u - bytes); }
    void raisePeak(uint32_t used) {
        if (used > peakUsedBytes_.load(std::memory_order_relaxed)) peakUsedBytes_.store(used, std::memory_order_relaxed);
    }

private:
    static void addTo(std::atomic<uint32_t>& counter, uint32_t amount) {
        counter.store(counter.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
    }

    const char* name_;
    int32_t id_;
    // Atomic so that statistics may be read from any thread.
    std::atomic<int32_t> allocationCount_{0};
    std::atomic<uint32_t> usedBytes_{0};
    std::atomic<uint32_t> reservedBytes_{0};
    std::atomic<uint32_t> peakUsedBytes_{0};
    std::atomic<uint32_t> overheadBytes_{0};
};

}  // namespace engine
