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
    LockFreeQueueNode* node = nullptr;
    return popSeveral(&node, 1) ? node : nullptr;
}

uint32_t LockFreeQueue::popSeveral(LockFreeQueueNode** out, uint32_t most) {
    if (most > kMostPopped) most = kMostPopped;
    LockFreeStack::Snapshot head = head_.read();
    LockFreeQueueNode* nodes[kMostPopped + 1];
    uintptr_t payloads[kMostPopped][3];
    for (;;) {
        // Another consumer may take these successors first and recycle them;
        // then the copies are stale and the exchange below fails on the change count.
        nodes[0] = static_cast<LockFreeQueueNode*>(head.top);
        uint32_t count = 0;
        while (count < most) {
            LockFreeQueueNode* successor = loadNext(nodes[count]);
            if (!successor) break;
            for (int i = 0; i < 3; ++i) {
                payloads[count][i] = reinterpret_cast<uintptr_t>(readStaleNext(&successor->payload[i]));
            }
            nodes[++count] = successor;
        }
        if (count == 0) return 0;
        // The last one taken stays as the new dummy; each node before it gets its successor's payload.
        if (head_.compareExchange(head, nodes[count], head.count + 1)) {
            for (uint32_t k = 0; k < count; ++k) {
                for (int i = 0; i < 3; ++i) __atomic_store_n(&nodes[k]->payload[i], payloads[k][i], __ATOMIC_RELAXED);
                out[k] = nodes[k];
            }
            return count;
        }
    }
}

bool LockFreeQueue::isEmpty() const {
    return loadNext(static_cast<const LockFreeQueueNode*>(head_.read().top)) == nullptr;
}

}  // namespace engine
