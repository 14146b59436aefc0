/*
 * Checks that a created node has null pointers even if its memory held a pattern before, and that
 * nodes pass through a stack and come back with their values intact.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/memory/Memory.h"
#include "core/sync/LockFreeStack.h"
#include "core/threads/LockFreeNode.h"

namespace engine {
namespace {

TEST(LockFreeNodeTest, NodesComeZeroedAndServeAStack) {
    // A freed block filled with a pattern is likely handed out again: create must clear it.
    void* dirty = memAllocate(sizeof(LockFreeNode), alignof(LockFreeNode), kMemJobs, 0, ENGINE_MEM_SITE);
    std::memset(dirty, 0xA5, sizeof(LockFreeNode));
    memFree(dirty, kMemJobs);

    LockFreeStack stack;
    std::vector<LockFreeNode*> nodes;
    for (int i = 0; i < 8; ++i) {
        LockFreeNode* node = LockFreeNode::create();
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->next, nullptr);
        EXPECT_EQ(node->value, nullptr);
        node->value = &nodes;
        nodes.push_back(node);
        stack.push(node);
    }
    // Node 7 was pushed last and must come off first, so i counts down from 7 to 0 in step with
    // the pops.
    for (int i = 7; i >= 0; --i) {
        auto* node = static_cast<LockFreeNode*>(stack.pop());
        ASSERT_EQ(node, nodes[i]) << "last in, first out";
        EXPECT_EQ(node->value, &nodes);
        LockFreeNode::destroy(node);
    }
    EXPECT_TRUE(stack.isEmpty());
    LockFreeNode::destroy(nullptr);
}

}  // namespace
}  // namespace engine
