/*
 * Hands out reference-counted listener nodes from one global fixed-block pool, created before the
 * first allocation and destroyed after the last release. The pool's mutex guards the blocks and
 * the live count, while the reference counts are atomic and need no lock.
 */
#include <new>

#include "core/memory/FixedBlockPool.h"
#include "core/sync/Mutex.h"
#include "objects/model/ObjectEventListener.h"

namespace engine {

namespace {

struct ListenerPool {
    FixedBlockPool blocks{0, "ObjectEventListenerPool", sizeof(ObjectEventListener), kObjectEventListenerChunkSize,
                          kMemPoolList, alignof(ObjectEventListener)};
    Mutex lock;
    int32_t liveCount = 0;
};

ListenerPool* gListenerPool = nullptr;

}  // namespace

void createObjectEventListenerPool() {
    if (gListenerPool != nullptr) return;
    void* block = memAllocate(sizeof(ListenerPool), alignof(ListenerPool), kMemPoolList, 0, ENGINE_MEM_SITE);
    // Built in place in labelled memory, so destruction calls the destructor itself and frees with
    // the same label.
    if (block != nullptr) gListenerPool = new (block) ListenerPool();
}

void destroyObjectEventListenerPool() {
    if (gListenerPool == nullptr) return;
    gListenerPool->~ListenerPool();
    memFree(gListenerPool, kMemPoolList);
    gListenerPool = nullptr;
}

ObjectEventListener* allocateObjectEventListener() {
    if (gListenerPool == nullptr) return nullptr;
    MutexLock hold(&gListenerPool->lock);
    void* block = gListenerPool->blocks.allocateBlock();
    if (block == nullptr) return nullptr;
    ++gListenerPool->liveCount;
    // The node starts with one reference, which belongs to the caller.
    return new (block) ObjectEventListener{nullptr, nullptr, nullptr, {1}};
}

void releaseObjectEventListener(ObjectEventListener* node) {
    // fetch_sub gives the value before the decrement: 2 means another holder remains, 1 means this
    // was the last reference. Only that last release takes the lock.
    if (node->referenceCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    node->~ObjectEventListener();
    MutexLock hold(&gListenerPool->lock);
    gListenerPool->blocks.release(node);
    --gListenerPool->liveCount;
}

int32_t liveObjectEventListenerCount() {
    if (gListenerPool == nullptr) return 0;
    MutexLock hold(&gListenerPool->lock);
    return gListenerPool->liveCount;
}

}  // namespace engine
