#include "core/threads/LockFreeQueue.h"

#include <new>

#include "core/memory/Memory.h"

namespace engine {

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
        // Another consumer may take these nodes first and recycle them, their
        // first word then being the new owner's data. A `next` read is only a
        // successor while the head has not moved since the walk began (no node
        // of the walk has been handed back yet), so the head is checked before
        // each successor is followed; the payload copies are proven current by
        // the exchange below.
        nodes[0] = static_cast<LockFreeQueueNode*>(head.top);
        uint32_t count = 0;
        bool moved = false;
        while (count < most) {
            auto* successor = static_cast<LockFreeQueueNode*>(readStaleNextAcquire(nodes[count]));
            const LockFreeStack::Snapshot now = head_.read();
            if (now.top != head.top || now.count != head.count) {
                head = now;
                moved = true;
                break;
            }
            if (!successor) break;
            for (int i = 0; i < 3; ++i) {
                payloads[count][i] = reinterpret_cast<uintptr_t>(readStaleNext(&successor->payload[i]));
            }
            nodes[++count] = successor;
        }
        if (moved) continue;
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
    // As in a pop, the dummy may have been handed back and reused since the
    // head was read; a head that moved meant an element was there a moment
    // ago, so the queue is then reported as not empty.
    const LockFreeStack::Snapshot head = head_.read();
    const void* next = readStaleNextAcquire(head.top);
    const LockFreeStack::Snapshot now = head_.read();
    return next == nullptr && now.top == head.top && now.count == head.count;
}

}  // namespace engine
