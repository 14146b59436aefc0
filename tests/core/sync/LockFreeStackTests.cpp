/*
 * Exercises an intrusive stack whose head pairs a top pointer with a count. The single-threaded
 * tests build a head in caller-supplied memory, then follow the pair through plain pushes and
 * pops, whole chains and conditional operations. Elements belong to the tests: the stack links
 * them in place, so they must outlive their stay on it. The stress test has six threads recycle
 * the same 64 nodes and looks for one that two threads hold at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "core/sync/LockFreeStack.h"

namespace engine {
namespace {

// The stack stores its link inside the element itself. The chain test reads through next what push
// and setNext wrote, so next has to stay the first member.
struct Node {
    Node* next = nullptr;
    // Used by the stress test: 1 while a thread holds the node, 0 while it lies on the stack.
    std::atomic<int> inUse{0};
    int value = 0;
};

// The head lives in the fixture's own bytes, so there is nothing to free after a test. Each node's
// value equals its index, which lets a test check order by value.
struct StackFixture : ::testing::Test {
    void SetUp() override {
        stack = LockFreeStack::create(&memory);
        ASSERT_NE(stack, nullptr);
        for (int i = 0; i < 4; ++i) nodes[i].value = i;
    }
    alignas(LockFreeStack) unsigned char memory[sizeof(LockFreeStack)];
    LockFreeStack* stack = nullptr;
    Node nodes[4];
};

TEST(LockFreeStackCreate, PlacesAnEmptyHeadInTheCallersMemory) {
    alignas(LockFreeStack) unsigned char memory[sizeof(LockFreeStack)];
    // Filling the bytes first proves that create sets both top and count, instead of finding
    // memory that happened to be zero.
    std::memset(memory, 0xA5, sizeof(memory));
    LockFreeStack* stack = LockFreeStack::create(memory);
    ASSERT_EQ(static_cast<void*>(stack), static_cast<void*>(memory));
    EXPECT_TRUE(stack->isEmpty());
    EXPECT_EQ(stack->read().top, nullptr);
    EXPECT_EQ(stack->read().count, 0u);
    EXPECT_EQ(LockFreeStack::create(nullptr), nullptr) << "a failed allocation passed in gives no head";
}

TEST_F(StackFixture, PushPopIsLastInFirstOutAndCountsEveryChange) {
    EXPECT_TRUE(stack->isEmpty());
    EXPECT_EQ(stack->pop(), nullptr);
    EXPECT_EQ(stack->popAll(), nullptr);
    EXPECT_EQ(stack->read().count, 0u) << "empty pops must not change the count";

    stack->push(&nodes[0]);
    stack->push(&nodes[1]);
    EXPECT_EQ(stack->read().count, 2u);
    EXPECT_EQ(stack->read().top, &nodes[1]);
    EXPECT_EQ(stack->pop(), &nodes[1]);
    EXPECT_EQ(stack->pop(), &nodes[0]);
    EXPECT_EQ(stack->pop(), nullptr);
    // Two pushes and two successful pops add one each, 2 + 2 = 4; the pop that found nothing adds
    // none.
    EXPECT_EQ(stack->read().count, 4u);
    EXPECT_TRUE(stack->isEmpty());
}

TEST_F(StackFixture, ChainsGoOnAndComeOffWhole) {
    stack->push(&nodes[3]);
    setNext(&nodes[0], &nodes[1]);
    setNext(&nodes[1], &nodes[2]);
    // The chain is given by its first and last node. Just the last node's link is rewritten, to
    // the old top, giving 0, 1, 2, 3.
    stack->pushChain(&nodes[0], &nodes[2]);
    EXPECT_EQ(getNext(&nodes[2]), &nodes[3]);

    void* all = stack->popAll();
    EXPECT_EQ(all, &nodes[0]);
    EXPECT_TRUE(stack->isEmpty());
    std::vector<int> order;
    for (Node* n = static_cast<Node*>(all); n; n = n->next) order.push_back(n->value);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(StackFixture, ConditionalOperationsFailWithoutSideEffects) {
    stack->store(&nodes[0], 7);
    setNext(&nodes[0], nullptr);

    // A stale view: wrong count, then wrong top.
    EXPECT_EQ(stack->takeIfUnchanged(&nodes[0], 6), nullptr);
    // Here the count matches but the top does not; both must match for a take to succeed.
    EXPECT_EQ(stack->takeIfUnchanged(&nodes[1], 7), nullptr);
    EXPECT_EQ(stack->read().top, &nodes[0]);
    EXPECT_EQ(stack->read().count, 7u);

    setNext(&nodes[1], &nodes[2]);
    EXPECT_FALSE(stack->pushChainIfCount(&nodes[1], &nodes[2], 8));
    EXPECT_EQ(getNext(&nodes[2]), nullptr) << "a refused chain keeps its links";
    EXPECT_EQ(stack->read().top, &nodes[0]);

    EXPECT_TRUE(stack->pushChainIfCount(&nodes[1], &nodes[2], 7));
    EXPECT_EQ(stack->read().top, &nodes[1]);
    EXPECT_EQ(stack->read().count, 7u) << "a conditional push keeps the count";
    EXPECT_EQ(getNext(&nodes[2]), &nodes[0]);

    // A take detaches the whole list: nodes 2 and 0 hung below node 1, yet top is null afterwards
    // and the count moves from 7 to 8.
    EXPECT_EQ(stack->takeIfUnchanged(&nodes[1], 7), &nodes[1]);
    EXPECT_EQ(stack->read().top, nullptr);
    EXPECT_EQ(stack->read().count, 8u);
    // A successful take of an empty list also answers null.
    EXPECT_EQ(stack->takeIfUnchanged(nullptr, 8), nullptr);
    // Null comes back from a refused take and from an empty one, so the step from 8 to 9 is what
    // shows success.
    EXPECT_EQ(stack->read().count, 9u);

    stack->push(&nodes[3]);
    // The given count replaces the old one, which the push had raised to 10, instead of being
    // added to it.
    EXPECT_EQ(stack->exchangeForCount(42), &nodes[3]);
    EXPECT_EQ(stack->read().top, nullptr);
    EXPECT_EQ(stack->read().count, 42u);
}

TEST(LockFreeStackStress, RecycledNodesAreNeverHandedOutTwice) {
    constexpr int kThreads = 6;
    constexpr int kNodes = 64;
    constexpr int kRounds = 20000;
    LockFreeStack head;
    LockFreeStack* stack = &head;
    std::vector<Node> nodes(kNodes);
    for (auto& node : nodes) stack->push(&node);

    std::atomic<int> duplicates{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            Node* held[4];
            for (int round = 0; round < kRounds; ++round) {
                int taken = 0;
                // A round takes one to four nodes, so at most 6 * 4 = 24 of the 64 are out at
                // once.
                for (int k = 0; k < 1 + round % 4; ++k) {
                    auto* node = static_cast<Node*>(stack->pop());
                    if (!node) break;
                    // An old value of 1 means another thread still holds this node.
                    if (node->inUse.exchange(1) != 0) duplicates.fetch_add(1);
                    held[taken++] = node;
                }
                while (taken > 0) {
                    Node* node = held[--taken];
                    // The mark must be cleared before the push. Once pushed, the node may be
                    // popped and marked by another thread, and a late clear would wipe out that
                    // mark.
                    node->inUse.store(0);
                    stack->push(node);
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(duplicates.load(), 0);
    int count = 0;
    while (stack->pop()) ++count;
    // Counting after the joins shows that no node was lost.
    EXPECT_EQ(count, kNodes);
}

}  // namespace
}  // namespace engine
