#include "core/memory/AtomicLinearAllocator.h"

#include <bit>
#include <cstring>
#include <new>

#include "core/log/Report.h"
#include "core/memory/GlobalAllocator.h"
#include "core/memory/SystemAllocation.h"

namespace engine {
namespace {

constexpr int32_t kMaxBlockIndex = 256;
constexpr uint32_t kTagMask = 0x0FFFFFFF;

}  // namespace

AtomicLinearAllocator::AtomicLinearAllocator(uint32_t blockSize, int32_t maxBlockCount, const char* name,
                                             GlobalAllocator* manager)
    : AllocatorBase(name),
      blockSize_(blockSize),
      maxBlockCount_(maxBlockCount < kMaxBlockIndex ? maxBlockCount : kMaxBlockIndex),
      manager_(manager) {
    if (maxBlockCount_ < 0) maxBlockCount_ = 0;
    blocks_ = static_cast<BlockEntry*>(systemAllocate(sizeof(BlockEntry) * size_t(maxBlockCount_ ? maxBlockCount_ : 1)));
    if (!blocks_) {
        maxBlockCount_ = 0;  // everything goes to label 3
        return;
    }
    for (int32_t i = 0; i < maxBlockCount_; ++i) new (&blocks_[i]) BlockEntry{nullptr, {0}, {0}};
    MutexLock lock(&lock_);
    acquireBlock();
}

AtomicLinearAllocator::~AtomicLinearAllocator() {
    {
        MutexLock lock(&lock_);
        int32_t count = blockCount_.load(std::memory_order_acquire);
        for (int32_t i = 0; i < count; ++i) systemFree(blocks_[i].base, blockSize_);
        if (blocks_) systemFree(blocks_, sizeof(BlockEntry) * size_t(maxBlockCount_ ? maxBlockCount_ : 1));
        blocks_ = nullptr;
        blockCount_.store(0, std::memory_order_release);
    }
    lock_.destroy();
}

AllocatorBase* AtomicLinearAllocator::fallbackAllocator() const {
    return (manager_ ? manager_ : &GlobalAllocator::instance())->allocatorForLabel(kMemDefault);
}

bool AtomicLinearAllocator::acquireBlock() {
    int32_t count = blockCount_.load(std::memory_order_acquire);
    int32_t current = currentBlock_.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count; ++i) {
        if (i != current && blocks_[i].live.load(std::memory_order_acquire) == 0) {
            blocks_[i].used.store(0, std::memory_order_release);
            currentBlock_.store(i, std::memory_order_release);
            return true;
        }
    }
    if (count >= maxBlockCount_) return false;
    char* base = static_cast<char*>(systemAllocate(blockSize_));
    if (!base) return false;
    blocks_[count].base = base;
    blocks_[count].used.store(0, std::memory_order_relaxed);
    blocks_[count].live.store(0, std::memory_order_relaxed);
    blockCount_.store(count + 1, std::memory_order_release);
    currentBlock_.store(count, std::memory_order_release);
    return true;
}

void* AtomicLinearAllocator::allocateFallback(size_t need) {
    fallbackLive_.fetch_add(1, std::memory_order_acq_rel);
    void* chunk = manager_ ? manager_->allocate(need, 16, kMemDefault, 0, __FILE__, __LINE__)
                           : GlobalAllocator::instance().allocate(need, 16, kMemDefault, 0, __FILE__, __LINE__);
    if (!chunk) fallbackLive_.fetch_sub(1, std::memory_order_acq_rel);
    return chunk;
}

void AtomicLinearAllocator::freeFallback(void* chunk) {
    if (manager_) manager_->deallocate(chunk, kMemDefault);
    else GlobalAllocator::instance().deallocate(chunk, kMemDefault);
    fallbackLive_.fetch_sub(1, std::memory_order_acq_rel);
}

void* AtomicLinearAllocator::allocate(size_t size, size_t alignment) {
    alignment = alignment <= 16 ? 16 : std::bit_ceil(alignment);
    uint64_t need = uint64_t(size) + alignment + 11;
    char* chunk = nullptr;
    int32_t index = -1;
    if (need < blockSize_) {
        for (;;) {
            int32_t current = currentBlock_.load(std::memory_order_acquire);
            if (current < 0) break;
            BlockEntry& entry = blocks_[current];
            entry.live.fetch_add(1, std::memory_order_acq_rel);
            int32_t old = entry.used.fetch_add(int32_t(need), std::memory_order_acq_rel);
            if (uint64_t(old) + need <= blockSize_) {
                chunk = entry.base + old;
                index = current;
                break;
            }
            entry.live.fetch_sub(1, std::memory_order_acq_rel);
            MutexLock lock(&lock_);
            if (currentBlock_.load(std::memory_order_acquire) == current && !acquireBlock() &&
                currentBlock_.compare_exchange_strong(current, -1, std::memory_order_acq_rel)) {
                break;
            }
        }
    }
    if (!chunk) {
        chunk = static_cast<char*>(allocateFallback(size_t(need)));
        if (!chunk) return nullptr;
    }
    char* allocation =
        reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(chunk) + 11 + alignment) & ~(uintptr_t(alignment) - 1));
    Header* header = reinterpret_cast<Header*>(allocation) - 1;
    int32_t generation = generation_.load(std::memory_order_relaxed);
    header->size = uint32_t(size);
    header->placement = (uint32_t(allocation - chunk) << 9) | (index < 0 ? kFallbackBit : uint32_t(index));
    header->tag = (uint32_t(generation) << 28) | kLiveTag;
    liveByGeneration_[generation].fetch_add(1, std::memory_order_acq_rel);
    return allocation;
}

void AtomicLinearAllocator::deallocate(void* pointer) {
    if (!pointer) return;
    Header* header = static_cast<Header*>(pointer) - 1;
    if ((header->tag & kTagMask) != kLiveTag) {
        reportError("Memory: per-frame block freed twice or not from the per-frame allocator", 0, __FILE__, __LINE__,
                    kReportError, 0);
        return;
    }
    uint32_t generation = header->tag >> 28;
    header->tag = (generation << 28) | kFreedTag;
    // Blocks already written off as stale were taken out of their generation's
    // count; their late free must not push it below zero, where it would
    // cancel out the next leak of that generation.
    std::atomic<int32_t>& live = liveByGeneration_[generation & 3];
    int32_t count = live.load(std::memory_order_relaxed);
    while (count > 0 && !live.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
    }
    uint32_t placement = header->placement;
    if (placement & kFallbackBit) {
        freeFallback(static_cast<char*>(pointer) - (placement >> 9));
        return;
    }
    int32_t index = int32_t(placement & 0xFF);
    if (blocks_[index].live.fetch_sub(1, std::memory_order_acq_rel) == 1 &&
        currentBlock_.load(std::memory_order_acquire) < 0) {
        MutexLock lock(&lock_);
        if (currentBlock_.load(std::memory_order_acquire) < 0 && blocks_[index].live.load(std::memory_order_acquire) == 0) {
            blocks_[index].used.store(0, std::memory_order_release);
            currentBlock_.store(index, std::memory_order_release);
        }
    }
}

bool AtomicLinearAllocator::tryDeallocate(void* pointer) {
    deallocate(pointer);
    return true;
}

void* AtomicLinearAllocator::reallocate(void* pointer, size_t size, size_t alignment) {
    if (!pointer) return allocate(size, alignment);
    Header* header = static_cast<Header*>(pointer) - 1;
    if ((header->tag & kTagMask) != kLiveTag) {
        reportError("Memory: per-frame block resized after it was freed", 0, __FILE__, __LINE__, kReportError, 0);
        return nullptr;
    }
    if (size == 0) {
        deallocate(pointer);
        return nullptr;
    }
    size_t powerAlignment = alignment <= 16 ? 16 : std::bit_ceil(alignment);
    if (header->size >= size && (reinterpret_cast<uintptr_t>(pointer) & (powerAlignment - 1)) == 0) return pointer;
    void* moved = allocate(size, alignment);
    if (!moved) return nullptr;
    std::memcpy(moved, pointer, header->size < size ? header->size : size);
    deallocate(pointer);
    return moved;
}

bool AtomicLinearAllocator::owns(const void* pointer) const {
    const char* p = static_cast<const char*>(pointer);
    int32_t count = blockCount_.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count; ++i) {
        if (p >= blocks_[i].base && p < blocks_[i].base + blockSize_) return true;
    }
    if (fallbackLive_.load(std::memory_order_acquire) > 0) {
        AllocatorBase* fallback = fallbackAllocator();
        return fallback && fallback->owns(pointer);
    }
    return false;
}

uint32_t AtomicLinearAllocator::usableSize(const void* pointer) const {
    return static_cast<const Header*>(pointer)[-1].size;
}

uint32_t AtomicLinearAllocator::usedBytes() const {
    uint32_t total = 0;
    int32_t count = blockCount_.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count; ++i) {
        if (blocks_[i].live.load(std::memory_order_relaxed) <= 0) continue;
        // Under contention the used figure may overshoot the block.
        uint32_t used = uint32_t(blocks_[i].used.load(std::memory_order_relaxed));
        total += used < blockSize_ ? used : blockSize_;
    }
    return total;
}

uint32_t AtomicLinearAllocator::reservedBytes() const {
    return uint32_t(blockCount_.load(std::memory_order_acquire)) * blockSize_;
}

void AtomicLinearAllocator::frameMaintenance(bool final) {
    int32_t next = (generation_.load(std::memory_order_relaxed) + 1) & 3;
    int32_t stale = liveByGeneration_[next].exchange(0, std::memory_order_acq_rel);
    if (stale > 0) {
        reportError("Memory: per-frame allocations are still alive four frames later", 0, __FILE__, __LINE__,
                    kReportWarning, 0, stale);
    }
    generation_.store(next, std::memory_order_relaxed);
    if (final) {
        int32_t count = blockCount_.load(std::memory_order_acquire);
        for (int32_t i = 0; i < count; ++i) {
            if (blocks_[i].live.load(std::memory_order_acquire) > 0) {
                reportError("Memory: per-frame allocations are still alive at final release", 0, __FILE__, __LINE__,
                            kReportWarning, 0);
                break;
            }
        }
    }
}

}  // namespace engine
