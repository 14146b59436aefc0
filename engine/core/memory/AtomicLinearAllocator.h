#pragma once
// Per-frame temporary memory (kMemFrame): lock-free bump allocation in large
// blocks. A block is reused once all its allocations are freed. Allocations
// carry a generation tag so that frees of foreign or already freed pointers
// are caught, and allocations that live four frames or longer are reported.
//
// Threads: allocate and free from any thread. The common path is one atomic
// addition on the current block's state word (used bytes and live count
// together) and one on the generation's live count, each way; the lock only
// serialises switching blocks. frameMaintenance runs on the main thread.
// Requests that do not fit a block, or that arrive when every block is busy,
// go to kMemDefault.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/memory/AllocatorBase.h"
#include "core/sync/Mutex.h"

namespace engine {

class GlobalAllocator;

class AtomicLinearAllocator final : public AllocatorBase {
public:
    static constexpr uint32_t kLiveTag = 0x0D06F00D;
    static constexpr uint32_t kFreedTag = 0x0DCDCDCD;

    // `manager` serves the kMemDefault fallback; null means the process's manager.
    AtomicLinearAllocator(uint32_t blockSize, int32_t maxBlockCount, const char* name,
                          GlobalAllocator* manager = nullptr);
    ~AtomicLinearAllocator() override;

    // Inline: the manager's kMemFrame path and memAllocate/memFree call the
    // concrete class, so the bump and the common free land in their code;
    // block switching and the kMemDefault fallback are out of line.
    void* allocate(size_t size, size_t alignment) override {
        alignment = alignment <= 16 ? 16 : std::bit_ceil(alignment);
        if (void* allocation = bump(size, alignment)) return allocation;
        return allocateSlow(size, alignment);
    }
    // One try on the current block: null when there is none, when the request
    // is not below the block size or when the block has no room; the caller
    // then takes the full path. `alignment` is a power of two, at least 16.
    void* bump(size_t size, size_t alignment) {
        uint64_t need = chunkNeed(size, alignment);
        if (need >= blockSize_) return nullptr;
        int32_t current = currentBlock_.load(std::memory_order_acquire);
        if (current < 0) return nullptr;
        BlockEntry& entry = blocks_[current];
        uint64_t old = entry.state.fetch_add(need | kOneLive, std::memory_order_acq_rel);
        uint64_t oldUsed = old & kUsedMask;
        if (oldUsed + need > blockSize_) {
            // The overshoot stays: the block counts as full until it is reset.
            entry.state.fetch_sub(kOneLive, std::memory_order_acq_rel);
            return nullptr;
        }
        return place(entry.base + oldUsed, size, alignment, uint32_t(current));
    }
    void* reallocate(void* block, size_t size, size_t alignment) override;
    // A pointer without a live tag (freed twice, or not ours) is reported and left.
    void deallocate(void* pointer) override {
        if (!pointer) return;
        Header* header = static_cast<Header*>(pointer) - 1;
        uint32_t tag = header->tag;
        if ((tag & kTagMask) != kLiveTag) return reportBadFree();
        uint32_t generation = tag >> 28;
        header->tag = (generation << 28) | kFreedTag;
        releaseFromGeneration(generation);
        uint32_t placement = header->placement;
        if (placement & kFallbackBit) return freeFallback(static_cast<char*>(pointer) - (placement >> 9));
        int32_t index = int32_t(placement & 0xFF);
        // Sequentially consistent with the give-up in allocateSlow: either this
        // free sees no current block and revives its own, or the give-up's
        // second scan sees this block empty (plain moves on x86).
        uint64_t old = blocks_[index].state.fetch_sub(kOneLive, std::memory_order_seq_cst);
        if ((old >> kLiveShift) == 1 && currentBlock_.load(std::memory_order_seq_cst) < 0) reviveBlock(index);
    }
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

    // The process manager's per-frame allocator, for the inline kMemFrame entry
    // points: null while the process's sets are not built (or torn down, or
    // forwarded to the system heap); the routed path then answers.
    static AtomicLinearAllocator* processAllocator() { return processAllocator_.load(std::memory_order_acquire); }
    // Called by the process's manager when it builds its sets (and with null
    // when it tears them down); other managers never call it.
    static void setProcessAllocator(AtomicLinearAllocator* allocator) {
        processAllocator_.store(allocator, std::memory_order_release);
    }

private:
    // A block's used bytes (low 36 bits) and live allocations (high 28 bits)
    // in one word, so that one atomic addition claims room and counts the
    // allocation. 36 bits hold the block size plus the overshoot of every
    // racing thread; 28 bits hold a live count beyond what any block of at
    // most 4 GB can carry (every allocation takes at least 27 bytes).
    static constexpr unsigned kLiveShift = 36;
    static constexpr uint64_t kUsedMask = (uint64_t(1) << kLiveShift) - 1;
    static constexpr uint64_t kOneLive = uint64_t(1) << kLiveShift;
    struct BlockEntry {
        char* base;
        std::atomic<uint64_t> state;
    };
    struct Header {
        uint32_t size;
        uint32_t placement;  // offset << 9 | fallback bit 0x100 | block index
        uint32_t tag;
    };
    static_assert(sizeof(Header) == 12);
    static constexpr uint32_t kFallbackBit = 0x100;
    static constexpr uint32_t kTagMask = 0x0FFFFFFF;
    // Room for the header in front of the aligned allocation.
    static constexpr uint64_t kHeaderSlack = sizeof(Header) - 1;

    // The chunk a request takes: its size, its alignment and the header's
    // room. Above 4 GB (where the sum could wrap) it is kNoChunk, which no
    // block and no fallback serves.
    static constexpr uint64_t kNoChunk = ~uint64_t(0);
    static uint64_t chunkNeed(size_t size, size_t alignment) {
        if (uint64_t(size) > 0xFFFFFFFFull || uint64_t(alignment) > 0xFFFFFFFFull) return kNoChunk;
        return uint64_t(size) + alignment + kHeaderSlack;
    }
    static uint64_t liveOf(uint64_t state) { return state >> kLiveShift; }
    static uint64_t usedOf(uint64_t state) { return state & kUsedMask; }

    // The first aligned address at least 12 bytes into the chunk, with its header.
    void* place(char* chunk, size_t size, size_t alignment, uint32_t blockBits) {
        char* allocation = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(chunk) + kHeaderSlack + alignment) &
                                                   ~(uintptr_t(alignment) - 1));
        Header* header = reinterpret_cast<Header*>(allocation) - 1;
        int32_t generation = generation_.load(std::memory_order_relaxed);
        header->size = uint32_t(size);
        header->placement = (uint32_t(allocation - chunk) << 9) | blockBits;
        header->tag = (uint32_t(generation) << 28) | kLiveTag;
        liveByGeneration_[generation].fetch_add(1, std::memory_order_acq_rel);
        return allocation;
    }
    // Blocks already written off as stale were taken out of their generation's
    // count; their late free must not push it below zero, where it would
    // cancel out the next leak of that generation.
    void releaseFromGeneration(uint32_t generation) {
        std::atomic<int32_t>& live = liveByGeneration_[generation & 3];
        int32_t count = live.load(std::memory_order_relaxed);
        while (count > 0 && !live.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
        }
    }

    void* allocateSlow(size_t size, size_t alignment);
    bool acquireBlock();
    // Empties a block whose live count is zero; false when an allocation raced in.
    bool resetBlock(int32_t index);
    void reviveBlock(int32_t index);
    void reportBadFree();
    void* allocateFallback(size_t need);
    void freeFallback(void* chunk);
    AllocatorBase* fallbackAllocator() const;

    static constinit inline std::atomic<AtomicLinearAllocator*> processAllocator_{nullptr};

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
