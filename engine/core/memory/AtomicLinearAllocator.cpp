#include "core/memory/AtomicLinearAllocator.h"

#include <new>

#include "core/log/Report.h"
#include "core/memory/GlobalAllocator.h"
#include "core/memory/SystemAllocation.h"

namespace engine {
namespace {

constexpr int32_t kMaxBlockIndex = 256;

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
        maxBlockCount_ = 0;  // everything goes to kMemDefault
        return;
    }
    for (int32_t i = 0; i < maxBlockCount_; ++i) new (&blocks_[i]) BlockEntry{nullptr, {0}};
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

bool AtomicLinearAllocator::resetBlock(int32_t index) {
    // From "no live allocation" only: a thread that read this block as current
    // before it was given up may still add to it. A plain store would wipe its
    // live increment, and its undo would then drive the count below zero.
    std::atomic<uint64_t>& state = blocks_[index].state;
    // Sequentially consistent, as the free's decrement and its look at the
    // current block: a free and a give-up never both miss each other.
    uint64_t seen = state.load(std::memory_order_seq_cst);
    while (liveOf(seen) == 0) {
        if (state.compare_exchange_weak(seen, 0, std::memory_order_acq_rel, std::memory_order_acquire)) return true;
    }
    return false;
}

bool AtomicLinearAllocator::acquireBlock() {
    int32_t count = blockCount_.load(std::memory_order_acquire);
    int32_t current = currentBlock_.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count; ++i) {
        if (i != current && resetBlock(i)) {
            currentBlock_.store(i, std::memory_order_release);
            return true;
        }
    }
    if (count >= maxBlockCount_) return false;
    char* base = static_cast<char*>(systemAllocate(blockSize_));
    if (!base) return false;
    blocks_[count].base = base;
    blocks_[count].state.store(0, std::memory_order_relaxed);
    blockCount_.store(count + 1, std::memory_order_release);
    currentBlock_.store(count, std::memory_order_release);
    return true;
}

void AtomicLinearAllocator::reviveBlock(int32_t index) {
    MutexLock lock(&lock_);
    if (currentBlock_.load(std::memory_order_acquire) < 0 && resetBlock(index)) {
        currentBlock_.store(index, std::memory_order_release);
    }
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

void* AtomicLinearAllocator::allocateSlow(size_t size, size_t alignment) {
    uint64_t need = chunkNeed(size, alignment);
    if (need == kNoChunk) return nullptr;
    if (need < blockSize_) {
        for (;;) {
            int32_t current = currentBlock_.load(std::memory_order_acquire);
            if (current < 0) break;
            BlockEntry& entry = blocks_[current];
            uint64_t old = entry.state.fetch_add(need | kOneLive, std::memory_order_acq_rel);
            if (usedOf(old) + need <= blockSize_) return place(entry.base + usedOf(old), size, alignment, uint32_t(current));
            entry.state.fetch_sub(kOneLive, std::memory_order_acq_rel);
            MutexLock lock(&lock_);
            if (currentBlock_.load(std::memory_order_acquire) == current && !acquireBlock() &&
                currentBlock_.compare_exchange_strong(current, -1, std::memory_order_seq_cst)) {
                // A block whose last free ran between the scan and the give-up
                // still saw a current block and left itself for the next scan;
                // without this second look no free would ever revive it and
                // every request would go to kMemDefault from now on.
                if (!acquireBlock()) break;
            }
        }
    }
    char* chunk = static_cast<char*>(allocateFallback(size_t(need)));
    if (!chunk) return nullptr;
    return place(chunk, size, alignment, kFallbackBit);
}

void AtomicLinearAllocator::reportBadFree() {
    reportError("Memory: per-frame block freed twice or not from the per-frame allocator", 0, __FILE__, __LINE__,
                kReportError, 0);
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
    return moveToNewBlock(pointer, header->size, size, alignment);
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
        uint64_t state = blocks_[i].state.load(std::memory_order_relaxed);
        if (liveOf(state) == 0) continue;
        // Under contention the used figure may overshoot the block.
        uint64_t used = usedOf(state);
        total += used < blockSize_ ? uint32_t(used) : blockSize_;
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
            if (liveOf(blocks_[i].state.load(std::memory_order_acquire)) > 0) {
                reportError("Memory: per-frame allocations are still alive at final release", 0, __FILE__, __LINE__,
                            kReportWarning, 0);
                break;
            }
        }
    }
}

}  // namespace engine
