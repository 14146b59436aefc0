/*
 * Checks LockFreeStack and LockFreeQueue, first step by step on one thread and then with many
 * threads at once. The stack tests follow the pair of top and change count through each operation,
 * using nodes that the tests own. The queue tests use heap nodes, because a pop hands over a
 * different node from the one that brought the element in. Each stress test joins its threads
 * before it reads the tallies and empties or destroys the container.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/memory/Memory.h"
#include "core/threads/LockFreeQueue.h"
#include "core/threads/LockFreeStack.h"

namespace engine {
namespace {

// The stack handles nodes as plain pointers and keeps its link in the node itself; next must stay
// the first member, since the tests read through it the links the stack wrote.
struct Node {
    Node* next = nullptr;
    std::atomic<int> inUse{0};
    int value = 0;
};

struct StackFixture : ::testing::Test {
    void SetUp() override {
        stack = LockFreeStack::create();
        ASSERT_NE(stack, nullptr);
        // Each value equals the node's index, so a walk over the links can be compared with a list
        // of numbers.
        for (int i = 0; i < 4; ++i) nodes[i].value = i;
    }
    void TearDown() override { LockFreeStack::destroy(stack); }
    LockFreeStack* stack = nullptr;
    Node nodes[4];
};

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
    // Two pushes and two successful pops make 4; the pop that found nothing added no change.
    EXPECT_EQ(stack->read().count, 4u);
    EXPECT_TRUE(stack->isEmpty());
}

TEST_F(StackFixture, ChainsGoOnAndComeOffWhole) {
    stack->push(&nodes[3]);
    setNext(&nodes[0], &nodes[1]);
    setNext(&nodes[1], &nodes[2]);
    // The caller set the links 0 to 1 and 1 to 2; the push itself ties the last node to the old
    // top, nodes[3].
    stack->pushChain(&nodes[0], &nodes[2]);
    EXPECT_EQ(getNext(&nodes[2]), &nodes[3]);

    void* all = stack->popAll();
    EXPECT_EQ(all, &nodes[0]);
    EXPECT_TRUE(stack->isEmpty());
    std::vector<int> order;
    // popAll leaves the links between the nodes alone, so the detached list can be walked from the
    // old top to null.
    for (Node* n = static_cast<Node*>(all); n; n = n->next) order.push_back(n->value);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(StackFixture, ConditionalOperationsFailWithoutSideEffects) {
    // Sets top and count directly, giving the conditional calls below a known state of nodes[0]
    // and 7.
    stack->store(&nodes[0], 7);
    setNext(&nodes[0], nullptr);

    // A stale view: wrong count, then wrong top.
    EXPECT_EQ(stack->takeIfUnchanged(&nodes[0], 6), nullptr);
    EXPECT_EQ(stack->takeIfUnchanged(&nodes[1], 7), nullptr);
    EXPECT_EQ(stack->read().top, &nodes[0]);
    EXPECT_EQ(stack->read().count, 7u);

    setNext(&nodes[1], &nodes[2]);
    // The stack stands at count 7, so a push that expects 8 must be refused.
    EXPECT_FALSE(stack->pushChainIfCount(&nodes[1], &nodes[2], 8));
    EXPECT_EQ(getNext(&nodes[2]), nullptr) << "a refused chain keeps its links";
    EXPECT_EQ(stack->read().top, &nodes[0]);

    EXPECT_TRUE(stack->pushChainIfCount(&nodes[1], &nodes[2], 7));
    EXPECT_EQ(stack->read().top, &nodes[1]);
    EXPECT_EQ(stack->read().count, 7u) << "a conditional push keeps the count";
    EXPECT_EQ(getNext(&nodes[2]), &nodes[0]);

    EXPECT_EQ(stack->takeIfUnchanged(&nodes[1], 7), &nodes[1]);
    // The take removed the whole list, not just its top: nodes[1], nodes[2] and nodes[0] all came
    // off, for a single step of the count from 7 to 8.
    EXPECT_EQ(stack->read().top, nullptr);
    EXPECT_EQ(stack->read().count, 8u);
    // A successful take of an empty list also answers null.
    EXPECT_EQ(stack->takeIfUnchanged(nullptr, 8), nullptr);
    EXPECT_EQ(stack->read().count, 9u);

    stack->push(&nodes[3]);
    // The push made the count 10; the exchange detaches the list, returns its old top and puts 42
    // in place of the count.
    EXPECT_EQ(stack->exchangeForCount(42), &nodes[3]);
    EXPECT_EQ(stack->read().top, nullptr);
    EXPECT_EQ(stack->read().count, 42u);
}

// Threads keep popping and pushing back the same few nodes, so a node can return to the top with a
// different successor while another pop is under way. Going by the address alone, that pop would
// install an outdated successor; a count that changes with each push and pop tells the two states
// apart.
TEST(LockFreeStackStress, RecycledNodesAreNeverHandedOutTwice) {
    constexpr int kThreads = 6;
    constexpr int kNodes = 64;
    constexpr int kRounds = 20000;
    LockFreeStack* stack = LockFreeStack::create();
    // The atomic member makes Node neither copyable nor movable, so the vector is built at its
    // full size and must not grow.
    std::vector<Node> nodes(kNodes);
    for (auto& node : nodes) stack->push(&node);

    std::atomic<int> duplicates{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            Node* held[4];
            for (int round = 0; round < kRounds; ++round) {
                int taken = 0;
                for (int k = 0; k < 1 + round % 4; ++k) {
                    auto* node = static_cast<Node*>(stack->pop());
                    // At most 6 * 4 = 24 of the 64 nodes are held at a time, so the stack should
                    // not run empty here.
                    if (!node) break;
                    // exchange returns the earlier flag; a 1 means that another holder already has
                    // this node.
                    if (node->inUse.exchange(1) != 0) duplicates.fetch_add(1);
                    held[taken++] = node;
                }
                while (taken > 0) {
                    Node* node = held[--taken];
                    // The flag is cleared before the push: once the node is back on the stack,
                    // another thread may pop it and would count a leftover 1 as a duplicate.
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
    EXPECT_EQ(count, kNodes);
    LockFreeStack::destroy(stack);
}

// Queue nodes come from the heap: the queue frees whichever node is its dummy at destroy.
LockFreeQueueNode* newNode(uintptr_t value) {
    // The three payload words derive from one value, so newNode(4) holds 4, 8 and 12.
    auto* node = static_cast<LockFreeQueueNode*>(memAllocate(sizeof(LockFreeQueueNode), 16, kMemJobs, 0, ENGINE_MEM_SITE));
    *node = LockFreeQueueNode{nullptr, {value, value * 2, value * 3}};
    return node;
}

TEST(LockFreeQueueTest, PopsInPushOrderAndReturnsEarlierNodes) {
    LockFreeQueue* queue = LockFreeQueue::create();
    ASSERT_NE(queue, nullptr);
    EXPECT_TRUE(queue->isEmpty());
    EXPECT_EQ(queue->pop(), nullptr);

    LockFreeQueueNode* a = newNode(1);
    LockFreeQueueNode* b = newNode(2);
    LockFreeQueueNode* c = newNode(3);
    LockFreeQueueNode* d = newNode(4);
    queue->push(a);
    // The link inside the chain has to be in place before pushChain publishes both nodes.
    b->next = c;
    queue->pushChain(b, c);
    queue->push(d);
    EXPECT_FALSE(queue->isEmpty());

    std::vector<LockFreeQueueNode*> returned;
    for (uintptr_t expected = 1; expected <= 4; ++expected) {
        LockFreeQueueNode* node = queue->pop();
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->payload[0], expected);
        EXPECT_EQ(node->payload[2], expected * 3);
        returned.push_back(node);
    }
    EXPECT_EQ(queue->pop(), nullptr);
    EXPECT_TRUE(queue->isEmpty());
    // A pop hands back the node before the element's: first the original dummy, then a, b, c.
    EXPECT_EQ(returned[1], a);
    EXPECT_EQ(returned[2], b);
    EXPECT_EQ(returned[3], c);
    // Includes the original dummy at returned[0], which the test must free like the others
    // although newNode did not make it.
    for (LockFreeQueueNode* node : returned) memFree(node, kMemJobs);
    LockFreeQueue::destroy(queue);  // frees d, the dummy now
}

TEST(LockFreeQueueStress, ManyProducersKeepTheirOrderAndLoseNothing) {
    constexpr int kProducers = 4;
    constexpr int kConsumers = 3;
    constexpr int kPerProducer = 5000;
    LockFreeQueue* queue = LockFreeQueue::create();
    std::vector<LockFreeQueueNode*> nodes;
    for (int i = 0; i < kProducers * kPerProducer; ++i) nodes.push_back(newNode(0));

    std::atomic<int> consumed{0};
    std::atomic<int> outOfOrder{0};
    std::atomic<uint64_t> sum{0};
    std::vector<std::vector<LockFreeQueueNode*>> returned(kConsumers);
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                LockFreeQueueNode* node = nodes[p * kPerProducer + i];
                // Written before the push, which makes the node visible to consumers.
                node->payload[0] = static_cast<uintptr_t>(p);
                node->payload[1] = static_cast<uintptr_t>(i);
                queue->push(node);
            }
        });
    }
    for (int c = 0; c < kConsumers; ++c) {
        threads.emplace_back([&, c] {
            // Each consumer sees every producer's elements in increasing order.
            int last[kProducers];
            for (int& value : last) value = -1;
            // An empty pop does not mean the work is done, so consumers go on until all 20000
            // elements are counted.
            while (consumed.load() < kProducers * kPerProducer) {
                LockFreeQueueNode* node = queue->pop();
                if (!node) {
                    spinPause();
                    continue;
                }
                int producer = static_cast<int>(node->payload[0]);
                int index = static_cast<int>(node->payload[1]);
                // The indices one consumer sees from one producer may skip, as in 3, 7, 8, but
                // must not repeat or go back.
                if (index <= last[producer]) outOfOrder.fetch_add(1);
                last[producer] = index;
                sum.fetch_add(static_cast<uint64_t>(index));
                returned[c].push_back(node);
                consumed.fetch_add(1);
            }
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(outOfOrder.load(), 0);
    EXPECT_EQ(sum.load(), uint64_t(kProducers) * kPerProducer * (kPerProducer - 1) / 2);
    EXPECT_TRUE(queue->isEmpty());
    size_t count = 0;
    for (auto& list : returned) {
        count += list.size();
        for (LockFreeQueueNode* node : list) memFree(node, kMemJobs);
    }
    // One node comes back for each element: the original dummy is among them, and the last dummy
    // stays for destroy.
    EXPECT_EQ(count, nodes.size());
    LockFreeQueue::destroy(queue);
}

}  // namespace
}  // namespace engine
