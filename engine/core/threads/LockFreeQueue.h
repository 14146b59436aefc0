#pragma once
// An intrusive lock-free first-in first-out queue of four-word nodes.
//
// The queue always holds one dummy node: the head points at it and the
// elements are its successors. A pop copies the successor's payload into the
// old dummy and returns that: the node a pop hands back is not the node that
// was pushed but an earlier one now carrying the element's payload. The caller
// owns the returned node; the pushed node stays in the queue as the new dummy.
//
// Threads: any number of producers (one tail exchange each) and consumers
// (a double-word exchange of the head {dummy, change count}). Between a
// producer's tail exchange and its link of the previous node the element is
// not yet visible, and a consumer then finds the queue empty. Nodes must stay
// readable while the queue is in use (recycle them, as for LockFreeStack).

#include <cstdint>

#include "core/sync/LockFreeStack.h"

namespace engine {

struct LockFreeQueueNode {
    LockFreeQueueNode* next;
    uintptr_t payload[3];
};

class LockFreeQueue {
public:
    // A queue with its dummy node, both under memory label 10; null when memory is exhausted.
    static LockFreeQueue* create();
    // Frees the dummy node and the record; elements still queued belong to the owner.
    static void destroy(LockFreeQueue* queue);

    void push(LockFreeQueueNode* node);
    // Appends a chain already linked from `first` to `last`.
    void pushChain(LockFreeQueueNode* first, LockFreeQueueNode* last);
    // The node now carrying the oldest element's payload, or null when empty.
    LockFreeQueueNode* pop();
    // Up to `most` (at most kMostPopped) of the oldest elements with one head
    // exchange, oldest first, in nodes carrying their payloads as pop() hands
    // them back; their number, 0 when empty. `out` holds `most` pointers.
    uint32_t popSeveral(LockFreeQueueNode** out, uint32_t most);
    static constexpr uint32_t kMostPopped = 16;
    bool isEmpty() const;

private:
    LockFreeQueue() = default;
    ~LockFreeQueue() = default;

    // Consumers exchange the head and producers the tail: separate cache lines,
    // so that a push does not slow down the pops and the reverse.
    alignas(64) LockFreeStack head_;                  // {dummy node, change count}
    alignas(64) LockFreeQueueNode* tail_ = nullptr;   // exchanged atomically by producers
};

static_assert(sizeof(LockFreeQueueNode) == 4 * sizeof(void*));

}  // namespace engine
