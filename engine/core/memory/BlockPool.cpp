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
    void* block = memAllocate(size, kBlockAlignment, label_, 0, ENGINE_MEM_SITE);
    blocks_[index] = block;
    return block;
}

void BlockPool::releaseAll() {
    int32_t count = blockCount_.load(std::memory_order_acquire);
    if (count > kMaxBlocks) count = kMaxBlocks;
    for (int32_t i = 0; i < count; ++i) {
        memFree(blocks_[i], label_);
        blocks_[i] = nullptr;
    }
    blockCount_.store(0, std::memory_order_release);
}

void GrowableBlockBuffer::init(BlockPool* pool) {
    pool_ = pool;
    beginBlock(kDefaultBlockSize);
}

void GrowableBlockBuffer::beginBlock(uint32_t size) {
    block_ = pool_ ? static_cast<char*>(pool_->allocateBlock(size)) : nullptr;
    position_ = 0;
    capacity_ = block_ ? size : 0;
}

}  // namespace engine
