#pragma once
// A two-word node for LockFreeStack: {next, value}. create() hands out a zeroed
// node under memory label 10; destroy() frees it. Nodes popped from a stack
// must stay allocated while other threads may still pop that stack (a pop
// reads the top's next word before its exchange): destroy them only once the
// stack is out of use. Any thread.

namespace engine {

struct LockFreeNode {
    LockFreeNode* next;
    void* value;

    // A zeroed node; null (after the allocator's out-of-memory report) when memory is exhausted.
    static LockFreeNode* create();
    // Frees a node made by create(); null is ignored.
    static void destroy(LockFreeNode* node);
};

static_assert(sizeof(LockFreeNode) == 2 * sizeof(void*), "a node is two words");

}  // namespace engine
