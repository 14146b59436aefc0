#pragma once
// Per-frame temporary memory (label 2): lock-free bump allocation in large
// blocks. A block is reused once all its allocations are freed. Allocations
// carry a generation tag so that frees of foreign or already freed pointers
// are caught, and allocations that live four frames or longer are reported.
//
// Threads: allocate and free from any thread; the common path is two atomic
// additions, the lock only serialises switching blocks. frameMaintenance runs
// on the main thread. Requests that do not fit a block, or that arrive when
// every block is busy, go to label 3.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/memory/AllocatorBase.h"
#include "core/threads/Mutex.h"

namespace engine {

class GlobalAllocator;

class AtomicLinearAllocator final : public AllocatorBase {
public:
    static constexpr uint32_t kLiveTag = 0x0D06F00D;
    static constexpr uint32_t kFreedTag = 0x0DCDCDCD;

    // `manager` serves the label-3 fallback; null means the process's manager.
    AtomicLinearAllocator(uint32_t blockSize, int32_t maxBlockCount, const char* name,
                          GlobalAllocator* manager = nullptr);
    ~AtomicLinearAllocator() override;

    void* allocate(size_t size, size_t alignment) override;
    void* reallocate(void* block, size_t size, size_t alignment) override;
    // A pointer without a live tag (freed twice, or not ours) is reported and left.
    void deallocate(void* block) override;
    bool tryDeallocate(void* block) override;
    bool owns(const void* block) const override;
    uint32_t usableSize(const void* block) const override;
    uint32_t usedBytes() const override;
    uint32_t reservedBytes() const override;
    void frameMaintenance(bool final) override;

    int32_t generation() const { return generation_.load(std::memory_order_relaxed); }
    int32_t blockCount() const { return blockCount_.load(std::memory_order_acquire); }
    int32_t liveInGeneration(int32_t generation) const {
        return liveByGeneration_[generation & 3].load(std::memory_order_relaxed);
    }
    int32_t fallbackLiveCount() const { return fallbackLive_.load(std::memory_order_relaxed); }

private:
    struct BlockEntry {
        char* base;
        std::atomic<int32_t> used;
        std::atomic<int32_t> live;
    };
    struct Header {
        uint32_t size;
        uint32_t placement;  // offset << 9 | fallback bit 0x100 | block index
        uint32_t tag;
    };
    static constexpr uint32_t kFallbackBit = 0x100;

    bool acquireBlock();
    void* allocateFallback(size_t need);
    void freeFallback(void* chunk);
    AllocatorBase* fallbackAllocator() const;

    BlockEntry* blocks_ = nullptr;
    std::atomic<int32_t> currentBlock_{-1};
    std::atomic<int32_t> blockCount_{0};
    std::atomic<int32_t> fallbackLive_{0};
    uint32_t blockSize_;
    int32_t maxBlockCount_;
    Mutex lock_;
    std::atomic<int32_t> generation_{0};
    std::atomic<int32_t> liveByGeneration_[4] = {};
    GlobalAllocator* manager_;
};

}  // namespace engine
