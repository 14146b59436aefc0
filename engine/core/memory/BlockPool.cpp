/*
 * Hands out aligned blocks and keeps them on a lock-free list threaded through the blocks
 * themselves, which lets one call free them all. An atomic counter enforces the block limit before
 * memory is requested. The buffer at the end draws its blocks from such a pool and never frees
 * them, so its pointers last only until the pool releases.
 */
#include "core/memory/BlockPool.h"

#include <cstdio>

#include "core/log/Report.h"
#include "core/memory/Memory.h"

namespace engine {
namespace {

constexpr uint32_t kBlockAlignment = 128;
constexpr uint64_t kPoolLimitBytes = 268435456;

}  // namespace

void* BlockPool::allocateBlock(uint32_t size) {
    int32_t index = blockCount_.fetch_add(1, std::memory_order_acq_rel);
    if (index >= kMaxBlocks) {
        char text[160];
        std::snprintf(text, sizeof(text), "Memory: block pool '%s' is full (%d blocks, limit %.1f MB)",
                      name_ ? name_ : "?", kMaxBlocks, double(kPoolLimitBytes) / (1024.0 * 1024.0));
        reportError(text, 0, __FILE__, __LINE__, kReportScriptError, 0);
        return nullptr;
    }
    void* memory = memAllocate(size_t(size) + kBlockAlignment, kBlockAlignment, label_, 0, ENGINE_MEM_SITE);
    if (memory == nullptr) return nullptr;
    auto* link = static_cast<BlockLink*>(memory);
    link->next = newest_.load(std::memory_order_relaxed);
    // A failed exchange stores the current head into link->next, so the empty loop body is enough
    // to retry. The release order publishes the link to the acquiring exchange in releaseAll.
    while (!newest_.compare_exchange_weak(link->next, link, std::memory_order_release, std::memory_order_relaxed)) {
    }
    return static_cast<char*>(memory) + kBlockAlignment;
}

void BlockPool::releaseAll() {
    BlockLink* link = newest_.exchange(nullptr, std::memory_order_acquire);
    while (link != nullptr) {
        // Read before the free, because the link lives inside the block being freed.
        BlockLink* next = link->next;
        memFree(link, label_);
        link = next;
    }
    blockCount_.store(0, std::memory_order_release);
}

void BlockPool::swap(BlockPool& other) {
    BlockLink* newest = newest_.load(std::memory_order_acquire);
    const int32_t count = blockCount_.load(std::memory_order_acquire);
    newest_.store(other.newest_.load(std::memory_order_acquire), std::memory_order_release);
    blockCount_.store(other.blockCount_.load(std::memory_order_acquire), std::memory_order_release);
    other.newest_.store(newest, std::memory_order_release);
    other.blockCount_.store(count, std::memory_order_release);
}

void GrowableBlockBuffer::init(BlockPool* pool) {
    pool_ = pool;
    beginBlock(kDefaultBlockSize);
}

void GrowableBlockBuffer::beginBlock(uint32_t size) {
    block_ = pool_ ? static_cast<char*>(pool_->allocateBlock(size)) : nullptr;
    position_ = 0;
    // Capacity 0 after a failure sends the next non-empty reserve() back here to try again.
    capacity_ = block_ ? size : 0;
}

}  // namespace engine
