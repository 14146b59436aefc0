/*
 * Carves chunks into equal blocks and serves them from a free list whose links occupy the first
 * bytes of the free blocks. An allocation pops the head and adds a chunk only when the list is
 * empty; a release pushes the block back. Chunk addresses are kept in a growing array so that
 * clear() can free them. A separate process-wide list owns registered pools and destroys them
 * together.
 */
#include "core/memory/FixedBlockPool.h"

#include <cstdio>
#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"

namespace engine {
namespace {

struct PoolList {
    FixedBlockPool** pools;
    int32_t count;
    int32_t capacity;
};
// The list is placed in a fixed 16-byte allocation below, so it must not outgrow that.
static_assert(sizeof(PoolList) <= 16);

PoolList* gPoolList = nullptr;

}  // namespace

FixedBlockPool::FixedBlockPool(int32_t, const char*, uint32_t blockSize, uint32_t chunkSize, MemoryLabel label,
                               uint32_t alignment)
    : chunkAlignment_(alignment), chunkLabel_(label) {
    blockSize_ = blockSize < kMinimumBlockSize ? kMinimumBlockSize : blockSize;
    // A chunk holds at least one block.
    uint32_t wanted = chunkSize < blockSize_ ? blockSize_ : chunkSize;
    // Rounds up to whole granules: a wanted size of 5000 gives (5000 + 4095) / 4096 * 4096 = 8192.
    // With 1000-byte blocks such a chunk holds 8, and the last 192 bytes stay unused.
    chunkSize_ = (wanted + kChunkGranularity - 1) / kChunkGranularity * kChunkGranularity;
    blocksPerChunk_ = chunkSize_ / blockSize_;
}

FixedBlockPool::~FixedBlockPool() { clear(); }

bool FixedBlockPool::addChunk() {
    // The array grows before the chunk is allocated, so a new chunk always has a slot through
    // which clear() can find it.
    if (chunkCount_ == chunkCapacity_) {
        int32_t capacity = chunkCapacity_ ? chunkCapacity_ * 2 : 1;
        void* grown = memReallocate(chunks_, sizeof(void*) * size_t(capacity), 16, chunkLabel_, 0, ENGINE_MEM_SITE);
        if (!grown) return false;
        chunks_ = static_cast<void**>(grown);
        chunkCapacity_ = capacity;
    }
    char* chunk = static_cast<char*>(memAllocate(chunkSize_, chunkAlignment_, chunkLabel_, 0, ENGINE_MEM_SITE));
    if (!chunk) return false;
    chunks_[chunkCount_++] = chunk;
    // Links each block to its neighbour and the last one to the old list, so a fresh chunk is
    // handed out in ascending address order.
    for (uint32_t i = 0; i + 1 < blocksPerChunk_; ++i) {
        *reinterpret_cast<void**>(chunk + size_t(i) * blockSize_) = chunk + size_t(i + 1) * blockSize_;
    }
    *reinterpret_cast<void**>(chunk + size_t(blocksPerChunk_ - 1) * blockSize_) = freeList_;
    freeList_ = chunk;
    return true;
}

void* FixedBlockPool::allocate(size_t size) {
    if (size > blockSize_) {
        char text[128];
        std::snprintf(text, sizeof(text), "Memory: fixed-block pool asked for %zu bytes; its blocks hold %u", size,
                      blockSize_);
        reportError(text, 0, __FILE__, __LINE__, kReportError, 0);
        return nullptr;
    }
    if (!freeList_ && canGrow_ && !addChunk()) {
        reportError("Memory: fixed-block pool could not add a chunk", 0, __FILE__, __LINE__, kReportError, 0);
        return nullptr;
    }
    void* block = freeList_;
    // The link must be read now, since the caller will overwrite it with its own data.
    if (block) freeList_ = *static_cast<void**>(block);
    return block;
}

void FixedBlockPool::release(void* block) {
    // The block must come from this pool and be released once, because it goes straight onto the
    // list and the next allocate() returns it.
    if (!block) return;
    *static_cast<void**>(block) = freeList_;
    freeList_ = block;
}

// Invalidates all blocks handed out so far. The pool itself stays usable, since the null free list
// makes the next allocate() add a chunk.
void FixedBlockPool::clear() {
    for (int32_t i = 0; i < chunkCount_; ++i) memFree(chunks_[i], chunkLabel_);
    memFree(chunks_, chunkLabel_);
    chunks_ = nullptr;
    chunkCount_ = chunkCapacity_ = 0;
    freeList_ = nullptr;
}

void registerFixedBlockPool(FixedBlockPool* pool) {
    if (!pool) return;
    if (!gPoolList) {
        void* memory = memAllocate(16, 16, kMemPoolList, 0, ENGINE_MEM_SITE);
        if (!memory) return;
        gPoolList = new (memory) PoolList{nullptr, 0, 0};
    }
    if (gPoolList->count == gPoolList->capacity) {
        int32_t capacity = gPoolList->capacity ? gPoolList->capacity * 2 : 8;
        void* grown = memReallocate(gPoolList->pools, sizeof(FixedBlockPool*) * size_t(capacity), 16, kMemPoolList, 0,
                                    ENGINE_MEM_SITE);
        if (!grown) {
            reportError("Memory: could not register a fixed-block pool", 0, __FILE__, __LINE__, kReportError, 0);
            return;
        }
        gPoolList->pools = static_cast<FixedBlockPool**>(grown);
        gPoolList->capacity = capacity;
    }
    gPoolList->pools[gPoolList->count++] = pool;
}

void destroyAllFixedBlockPools() {
    if (!gPoolList) return;
    for (int32_t i = 0; i < gPoolList->count; ++i) {
        FixedBlockPool* pool = gPoolList->pools[i];
        // The destructor is called by hand because the pool's memory goes back through memFree; it
        // frees the chunks while the pool's fields still exist.
        pool->~FixedBlockPool();
        memFree(pool, kMemPoolList);
    }
    memFree(gPoolList->pools, kMemPoolList);
    memFree(gPoolList, kMemPoolList);
    // Null makes a repeated call return at once and lets a later registration start a new list.
    gPoolList = nullptr;
}

}  // namespace engine
