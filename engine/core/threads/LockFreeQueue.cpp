#include "core/threads/LockFreeQueue.h"

#include <new>

#include "core/memory/Memory.h"

namespace engine {
namespace {

LockFreeQueueNode* loadNext(const LockFreeQueueNode* node) { return __atomic_load_n(&node->next, __ATOMIC_ACQUIRE); }

}  // namespace

LockFreeQueue* LockFreeQueue::create() {
    void* record = memAllocate(sizeof(LockFreeQueue), alignof(LockFreeQueue), kMemJobs, kAllocQuiet, ENGINE_MEM_SITE);
    if (!record) return nullptr;
    auto* dummy = static_cast<LockFreeQueueNode*>(
        memAllocate(sizeof(LockFreeQueueNode), 16, kMemJobs, kAllocQuiet, ENGINE_MEM_SITE));
    if (!dummy) {
        memFree(record, kMemJobs);
        return nullptr;
    }
    *dummy = LockFreeQueueNode{nullptr, {0, 0, 0}};
    auto* queue = new (record) LockFreeQueue();
    queue->head_.store(dummy, 0);
    queue->tail_ = dummy;
    return queue;
}

void LockFreeQueue::destroy(LockFreeQueue* queue) {
    if (!queue) return;
    memFree(queue->head_.read().top, kMemJobs);
    queue->~LockFreeQueue();
    memFree(queue, kMemJobs);
}

void LockFreeQueue::push(LockFreeQueueNode* node) { pushChain(node, node); }

void LockFreeQueue::pushChain(LockFreeQueueNode* first, LockFreeQueueNode* last) {
    __atomic_store_n(&last->next, nullptr, __ATOMIC_RELAXED);
    LockFreeQueueNode* previous = __atomic_exchange_n(&tail_, last, __ATOMIC_ACQ_REL);
    // Publishes the chain (and its payload) to consumers.
    __atomic_store_n(&previous->next, first, __ATOMIC_RELEASE);
}

LockFreeQueueNode* LockFreeQueue::pop() {
    LockFreeStack::Snapshot head = head_.read();
    for (;;) {
        auto* dummy = static_cast<LockFreeQueueNode*>(head.top);
        LockFreeQueueNode* successor = loadNext(dummy);
        if (!successor) return nullptr;
        // Another consumer may take the successor first and recycle it; then the
        // copy is stale and the exchange below fails on the change count.
        uintptr_t payload[3];
        for (int i = 0; i < 3; ++i) payload[i] = reinterpret_cast<uintptr_t>(readStaleNext(&successor->payload[i]));
        if (head_.compareExchange(head, successor, head.count + 1)) {
            for (int i = 0; i < 3; ++i) __atomic_store_n(&dummy->payload[i], payload[i], __ATOMIC_RELAXED);
            return dummy;
        }
    }
}

bool LockFreeQueue::isEmpty() const {
    return loadNext(static_cast<const LockFreeQueueNode*>(head_.read().top)) == nullptr;
}

}  // namespace engine
