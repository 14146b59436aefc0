/*
 * Takes single stack nodes straight from the allocator and gives them back under the same label,
 * with no pooling.
 */
#include "core/threads/LockFreeNode.h"

#include "core/memory/Memory.h"

namespace engine {

LockFreeNode* LockFreeNode::create() {
    void* block = memAllocate(sizeof(LockFreeNode), alignof(LockFreeNode), kMemJobs, 0, ENGINE_MEM_SITE);
    if (!block) return nullptr;
    auto* node = static_cast<LockFreeNode*>(block);
    // No constructor runs on the block, so both words are set here.
    node->next = nullptr;
    node->value = nullptr;
    return node;
}

void LockFreeNode::destroy(LockFreeNode* node) {
    if (node) memFree(node, kMemJobs);
}

}  // namespace engine
