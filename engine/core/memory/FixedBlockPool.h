#pragma once
// Blocks of one size from large chunks, with a free list threaded through the
// free blocks; chunks are released only by clear() or the destructor.
// Long-lived pools register in the process-wide pool list and are destroyed
// together at final release.
//
// Threads: no lock; a pool is used by one thread at a time (its owner's lock
// covers it). The pool list changes only at start-up and shut-down on the main
// thread. Failure: null, with an error report.

#include <cstddef>
#include <cstdint>

#include "core/memory/MemoryLabel.h"

namespace engine {

class FixedBlockPool {
public:
    // Smallest block: room for the free-list link.
    static constexpr uint32_t kMinimumBlockSize = sizeof(void*);
    static constexpr uint32_t kChunkGranularity = 4096;
    // The cache-line step of prefetchFreeBlocks.
    static constexpr uint32_t kPrefetchLineBytes = 64;

    // `flag` and `name` are accepted and not kept. `label` serves the chunk
    // array and the chunks. No chunk is allocated yet.
    FixedBlockPool(int32_t flag, const char* name, uint32_t blockSize, uint32_t chunkSize, MemoryLabel label,
                   uint32_t alignment);
    ~FixedBlockPool();
    FixedBlockPool(const FixedBlockPool&) = delete;
    FixedBlockPool& operator=(const FixedBlockPool&) = delete;

    void* allocate(size_t size);
    void* allocateBlock() { return allocate(blockSize_); }
    // Null is ignored.
    void release(void* block);
    void clear();
    // Fetches the blocks the next `count` allocations hand out (fewer when
    // the free list is shorter) for writing, whole: for callers that fill
    // every block they take. Each block's link is read to find the one after.
    void prefetchFreeBlocks(int32_t count) const {
        const void* block = freeList_;
        for (int32_t i = 0; i < count && block != nullptr; ++i) {
            const auto* bytes = static_cast<const char*>(block);
            for (uint32_t offset = 0; offset < blockSize_; offset += kPrefetchLineBytes) {
                __builtin_prefetch(bytes + offset, 1);
            }
            block = i + 1 < count ? *static_cast<void* const*>(block) : nullptr;
        }
    }

    uint32_t blockSize() const { return blockSize_; }
    uint32_t chunkSize() const { return chunkSize_; }
    uint32_t blocksPerChunk() const { return blocksPerChunk_; }
    int32_t chunkCount() const { return chunkCount_; }

private:
    bool addChunk();

    uint32_t blockSize_;
    uint32_t chunkSize_;
    uint32_t blocksPerChunk_;
    void** chunks_ = nullptr;
    int32_t chunkCount_ = 0;
    int32_t chunkCapacity_ = 0;
    void* freeList_ = nullptr;
    bool canGrow_ = true;
    uint32_t chunkAlignment_;
    MemoryLabel chunkLabel_;
};

// Appends `pool` (allocated under kMemPoolList) to the pool list.
void registerFixedBlockPool(FixedBlockPool* pool);
// Clears, destroys and frees (kMemPoolList) every registered pool, then the list.
void destroyAllFixedBlockPools();

}  // namespace engine
