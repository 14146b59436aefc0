/*
 * Checks LockFreeQueue from one thread and then under contention. An element's payload leaves the
 * queue in the node before its own, so the tests judge payloads and node addresses separately.
 * Popped nodes belong to the taker: most tests collect them and free them at the end, while the
 * node left inside as dummy goes with the queue's destroy. The stress tests run producers and
 * consumers over one queue, join them all, and only then compare the shared tallies.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/memory/Memory.h"
#include "core/threads/LockFreeQueue.h"

namespace engine {
namespace {

// Queue nodes come from the heap: the queue frees whichever node is its dummy at destroy.
LockFreeQueueNode* newNode(uintptr_t value) {
    // The payload words are multiples of one value, so newNode(3) holds 3, 6 and 9 and a test can
    // tell whether the later words moved along with the first. The label kMemJobs must match the
    // one given to memFree.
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
    // The caller links the inside of a chain before pushing it; pushChain is only told the first
    // and last node.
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
    // Four pops gave the original dummy, a, b and c, so one node freed here was not made by
    // newNode.
    for (LockFreeQueueNode* node : returned) memFree(node, kMemJobs);
    LockFreeQueue::destroy(queue);  // frees d, the dummy now
}

TEST(LockFreeQueueTest, PopSeveralTakesTheOldestInOrderUpToTheMost) {
    LockFreeQueue* queue = LockFreeQueue::create();
    ASSERT_NE(queue, nullptr);
    // Four slots beyond the limit, so that a request above kMostPopped still stays within the
    // array.
    LockFreeQueueNode* out[LockFreeQueue::kMostPopped + 4];
    EXPECT_EQ(queue->popSeveral(out, 4), 0u);
    std::vector<LockFreeQueueNode*> pushed;
    for (uintptr_t value = 1; value <= 5; ++value) {
        pushed.push_back(newNode(value));
        queue->push(pushed.back());
    }
    ASSERT_EQ(queue->popSeveral(out, 3), 3u);
    std::vector<LockFreeQueueNode*> returned(out, out + 3);
    // As with pop, each element comes back in the node before its own: the original dummy first.
    EXPECT_EQ(returned[1], pushed[0]);
    EXPECT_EQ(returned[2], pushed[1]);
    for (uintptr_t k = 0; k < 3; ++k) {
        EXPECT_EQ(out[k]->payload[0], k + 1);
        EXPECT_EQ(out[k]->payload[1], (k + 1) * 2);
        EXPECT_EQ(out[k]->payload[2], (k + 1) * 3);
    }
    ASSERT_EQ(queue->popSeveral(out, LockFreeQueue::kMostPopped + 4), 2u) << "fewer left than asked for";
    EXPECT_EQ(out[0]->payload[0], 4u);
    EXPECT_EQ(out[1]->payload[0], 5u);
    // Five elements are out by now: returned holds the original dummy and pushed[0] to pushed[3],
    // while pushed[4] has become the dummy.
    returned.insert(returned.end(), out, out + 2);
    EXPECT_EQ(queue->popSeveral(out, 4), 0u);
    EXPECT_TRUE(queue->isEmpty());

    // More than one pop takes comes out in two.
    std::vector<LockFreeQueueNode*> many;
    for (uintptr_t value = 0; value < LockFreeQueue::kMostPopped + 3; ++value) {
        many.push_back(newNode(value));
        queue->push(many.back());
    }
    // Both the request and the kMostPopped + 3 elements waiting exceed the limit, so it is the
    // limit that decides the count here.
    ASSERT_EQ(queue->popSeveral(out, LockFreeQueue::kMostPopped + 4), LockFreeQueue::kMostPopped);
    for (uint32_t k = 0; k < LockFreeQueue::kMostPopped; ++k) EXPECT_EQ(out[k]->payload[0], k);
    returned.insert(returned.end(), out, out + LockFreeQueue::kMostPopped);
    ASSERT_EQ(queue->popSeveral(out, LockFreeQueue::kMostPopped), 3u);
    // The second take holds the values kMostPopped, kMostPopped + 1 and kMostPopped + 2, so the
    // order carries on across the two calls.
    EXPECT_EQ(out[2]->payload[0], LockFreeQueue::kMostPopped + 2);
    returned.insert(returned.end(), out, out + 3);
    for (LockFreeQueueNode* node : returned) memFree(node, kMemJobs);
    LockFreeQueue::destroy(queue);
}

// Consumers pop one element at a time, or several with different most counts.
void expectProducerOrderKeptAndNothingLost(bool popSeveral) {
    constexpr int kProducers = 4;
    constexpr int kConsumers = 3;
    constexpr int kPerProducer = 5000;
    LockFreeQueue* queue = LockFreeQueue::create();
    std::vector<LockFreeQueueNode*> nodes;
    // All 20000 nodes exist before a thread starts, and the vector is not resized afterwards, so
    // the producers can index it without a lock.
    for (int i = 0; i < kProducers * kPerProducer; ++i) nodes.push_back(newNode(0));

    std::atomic<int> consumed{0};
    std::atomic<int> outOfOrder{0};
    std::atomic<uint64_t> sum{0};
    // One list for each consumer, sized before the threads start, so each appends to its own
    // without locking.
    std::vector<std::vector<LockFreeQueueNode*>> returned(kConsumers);
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                // Producers work on separate slices: producer 2 has nodes 10000 to 14999.
                LockFreeQueueNode* node = nodes[p * kPerProducer + i];
                // The payload must be complete before the push, because a consumer may read it as
                // soon as the node is linked.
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
            // Starting at -1 lets index 0 pass the check for increasing order.
            for (int& value : last) value = -1;
            LockFreeQueueNode* taken[16];
            // Consumers 0, 1 and 2 ask for at most 1, 6 and 11 elements, all within the 16 slots
            // of taken.
            const uint32_t most = 1 + 5 * static_cast<uint32_t>(c);
            // The shared count ends the loop, not an empty pop: the queue can be empty for a
            // moment while producers are still pushing.
            while (consumed.load() < kProducers * kPerProducer) {
                uint32_t count = 0;
                if (popSeveral) {
                    count = queue->popSeveral(taken, most);
                } else if ((taken[0] = queue->pop())) {
                    count = 1;
                }
                if (count == 0) {
                    spinPause();
                    continue;
                }
                for (uint32_t k = 0; k < count; ++k) {
                    LockFreeQueueNode* node = taken[k];
                    int producer = static_cast<int>(node->payload[0]);
                    int index = static_cast<int>(node->payload[1]);
                    // Equality counts as a failure too, so an element seen twice in a row by one
                    // consumer is caught. Gaps are normal, as other consumers take the elements
                    // between.
                    if (index <= last[producer]) outOfOrder.fetch_add(1);
                    last[producer] = index;
                    sum.fetch_add(static_cast<uint64_t>(index));
                    returned[c].push_back(node);
                    consumed.fetch_add(1);
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(outOfOrder.load(), 0);
    // Each producer's indices 0 to 4999 add up to 12497500, so four producers give 49990000; a
    // lost or repeated element would normally shift this.
    EXPECT_EQ(sum.load(), uint64_t(kProducers) * kPerProducer * (kPerProducer - 1) / 2);
    EXPECT_TRUE(queue->isEmpty());
    size_t count = 0;
    for (auto& list : returned) {
        count += list.size();
        // Freed only after the join, when no consumer can still be reading an old head.
        for (LockFreeQueueNode* node : list) memFree(node, kMemJobs);
    }
    EXPECT_EQ(count, nodes.size());
    LockFreeQueue::destroy(queue);
}

TEST(LockFreeQueueStress, ManyProducersKeepTheirOrderAndLoseNothing) { expectProducerOrderKeptAndNothingLost(false); }

TEST(LockFreeQueueStress, ConsumersTakingSeveralKeepTheOrderAndLoseNothing) {
    expectProducerOrderKeptAndNothingLost(true);
}

// A consumer reuses what it takes at once, its first word becoming its own
// data (as a job node's function does), and puts it back. Another consumer
// still walking from an older head must not follow that word.
TEST(LockFreeQueueStress, NodesReusedAtOnceByTheirTakerAreNeverFollowed) {
    constexpr int kElements = 48;
    constexpr int kConsumers = 4;
    constexpr int kTakesEach = 20000;
    LockFreeQueue* queue = LockFreeQueue::create();
    for (int i = 0; i < kElements; ++i) queue->push(newNode(1));
    // A non-null address that is no node of the queue; following it would most likely crash the
    // test.
    auto* const poison = reinterpret_cast<LockFreeQueueNode*>(uintptr_t{0x10});

    std::atomic<uint64_t> taken{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < kConsumers; ++c) {
        threads.emplace_back([&, c] {
            LockFreeQueueNode* nodes[LockFreeQueue::kMostPopped];
            // Consumer 0 takes single elements while the others take up to the limit, so short and
            // long walks from the head overlap.
            const uint32_t most = c == 0 ? 1 : LockFreeQueue::kMostPopped;
            for (int takes = 0; takes < kTakesEach;) {
                const uint32_t count = queue->popSeveral(nodes, most);
                for (uint32_t k = 0; k < count; ++k) {
                    // The link is overwritten before the node goes back, so push has to set it
                    // anew rather than rely on what the caller left there.
                    nodes[k]->next = poison;
                    taken.fetch_add(nodes[k]->payload[0], std::memory_order_relaxed);
                    queue->push(nodes[k]);
                }
                // Only takes that got something count, so each consumer finishes exactly
                // kTakesEach successful ones.
                takes += count != 0 ? 1 : 0;
                if (count == 0) spinPause();
            }
        });
    }
    for (auto& thread : threads) thread.join();

    // Each successful take adds at least one payload of 1, hence at least 4 * 20000 = 80000 in
    // total.
    EXPECT_GE(taken.load(), uint64_t(kConsumers) * kTakesEach);
    int left = 0;
    while (LockFreeQueueNode* node = queue->pop()) {
        EXPECT_EQ(node->payload[0], 1u);
        memFree(node, kMemJobs);
        ++left;
    }
    EXPECT_EQ(left, kElements) << "every element is still there once, whatever nodes carry it";
    EXPECT_TRUE(queue->isEmpty());
    LockFreeQueue::destroy(queue);
}

}  // namespace
}  // namespace engine
