#pragma once
// Per-thread scratch memory (label 1): one block used like a stack for
// short-lived buffers that are freed roughly in reverse order, and the
// registry that finds the calling thread's scratch allocator.
//
// Threads: a ThreadScratchAllocator is used only by its own thread. The
// registry reaches it through thread-local storage, so label 1 takes no lock;
// only registration in the registry's slot table is locked.
// Failure: a request that does not fit goes silently to the fallback label's
// allocator (2 on the main thread, 3 elsewhere); it reports nothing itself.

#include <cstddef>
#include <cstdint>

#include "core/memory/AllocatorBase.h"
#include "core/memory/MemoryLabel.h"
#include "core/threads/Mutex.h"
#include "platform/Tls.h"

namespace engine {

class GlobalAllocator;

class ThreadScratchAllocator : public AllocatorBase {
public:
    // `manager` resolves the fallback label; null means the process's manager.
    ThreadScratchAllocator(uint32_t capacity, MemoryLabel fallbackLabel, const char* name,
                           GlobalAllocator* manager = nullptr);
    ~ThreadScratchAllocator() override;

    void* allocate(size_t size, size_t alignment) override;
    void* reallocate(void* block, size_t size, size_t alignment) override;
    void deallocate(void* block) override { tryDeallocate(block); }
    // Always true: blocks outside the scratch block go to the fallback.
    bool tryDeallocate(void* block) override;
    bool owns(const void* block) const override;
    uint32_t usableSize(const void* block) const override;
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
    struct Header;
    AllocatorBase* fallback() const;
    bool insideBlock(const void* pointer) const;
    char* endOfLast() const;
    void resizeBlock(uint32_t size);

    char* block_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t requestedCapacity_ = 0;
    MemoryLabel fallbackLabel_;
    char* last_ = nullptr;
    GlobalAllocator* manager_;
};

class ThreadLocalAllocatorRegistry : public AllocatorBase {
public:
    static constexpr int kSlotCount = 128;

    // Reports an error when another registry exists; this one still works.
    explicit ThreadLocalAllocatorRegistry(const char* name, GlobalAllocator* manager = nullptr);
    ~ThreadLocalAllocatorRegistry() override;

    // Makes `allocator` (a ThreadScratchAllocator) the calling thread's and
    // records it for the statistics; the registry then owns it.
    void setCurrentThreadAllocator(AllocatorBase* allocator) override;
    // Destroys and frees (label 12) the calling thread's scratch allocator.
    void onThreadExit() override;
    // Runs the calling thread's scratch maintenance.
    void frameMaintenance(bool final) override;

    ThreadScratchAllocator* currentThreadAllocator() const;
    bool hasCurrentThreadAllocator() const { return currentThreadAllocator() != nullptr; }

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
    platform::TlsKey key_ = 0;
    bool haveKey_ = false;
    mutable Mutex slotLock_;
    ThreadScratchAllocator* slots_[kSlotCount] = {};
    GlobalAllocator* manager_;
};

}  // namespace engine
