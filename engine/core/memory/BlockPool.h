#pragma once
// Large blocks that are all freed together, and a writer that fills such
// blocks with variable-sized data (per-frame render queues, thrown away whole).
//
// Threads: BlockPool::allocateBlock may run on several threads at once; each
// call takes its own index. releaseAll must not overlap it.
// GrowableBlockBuffer is a single-thread object.

#include <atomic>
#include <cstdint>

#include "core/memory/MemoryLabel.h"
#include "core/memory/PrefetchForWrite.h"

namespace engine {

class BlockPool {
public:
    static constexpr int32_t kMaxBlocks = 8192;

    // `name` is not copied; it names the pool in its error report.
    BlockPool(const char* name, MemoryLabel label) : label_(label), name_(name) {}
    ~BlockPool() { releaseAll(); }
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // A 128-byte aligned block; null (reported) once the pool holds its
    // maximum, until releaseAll.
    void* allocateBlock(uint32_t size);
    void releaseAll();
    // Exchanges the blocks of two pools of one label; neither may be
    // allocating from at the time.
    void swap(BlockPool& other);
    int32_t blockCount() const { return blockCount_.load(std::memory_order_acquire); }

private:
    // Each block carries the link to the one taken before it in the 128 bytes
    // in front of what the caller gets, so the pool holds no table of its
    // blocks: pools are made per camera and per shadow map in per-frame
    // memory, and most take a handful of blocks.
    struct BlockLink {
        BlockLink* next;
    };

    MemoryLabel label_;
    const char* name_;
    std::atomic<BlockLink*> newest_{nullptr};
    std::atomic<int32_t> blockCount_{0};
};

class GrowableBlockBuffer {
public:
    static constexpr uint32_t kDefaultBlockSize = 32768;
    // How far past a reservation the next lines are asked for.
    static constexpr uint32_t kWriteAhead = 256;

    GrowableBlockBuffer() = default;
    explicit GrowableBlockBuffer(BlockPool* pool) { init(pool); }

    // Takes a first block of 32 KB from the pool.
    void init(BlockPool* pool);
    // Starts a new block of exactly `size` bytes; the previous one stays with the pool.
    void beginBlock(uint32_t size);
    // `bytes` of room at the write position, in a new block when the current
    // one is full. Null when the pool could not give a block.
    // The block was mostly written last by another thread: the line a few
    // reservations ahead is asked for, for writing, so that the writes into
    // the next ones do not wait for each transfer in turn.
    void* reserve(uint32_t bytes) {
        if (uint64_t(position_) + bytes > capacity_) beginBlock(bytes > kDefaultBlockSize ? bytes : kDefaultBlockSize);
        if (!block_) return nullptr;
        char* place = block_ + position_;
        position_ += bytes;
        if (uint64_t(position_) + kWriteAhead < capacity_) prefetchForWrite(block_ + position_ + kWriteAhead);
        return place;
    }

    char* currentBlock() const { return block_; }
    uint32_t position() const { return position_; }
    uint32_t capacity() const { return capacity_; }

private:
    char* block_ = nullptr;
    uint32_t position_ = 0;
    uint32_t capacity_ = 0;
    BlockPool* pool_ = nullptr;
};

}  // namespace engine
