// 4-byte ids from a producer thread to the benchmark thread: the loaded-data
// ring (free-running, so that chunks chain and are freed, and paced to stay
// within one chunk of the consumer) beside a hand-written fixed single-producer single-consumer ring (the
// upper bound: no chunks, no padding, no shared byte count) and the core's
// lock-free queue of nodes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/memory/GlobalAllocator.h"
#include "core/memory/Memory.h"
#include "core/threads/LockFreeQueue.h"
#include "files/LoadedDataRing.h"
#include "platform/Thread.h"

namespace {

using namespace engine;

constexpr uint32_t kIds = 200000;

// 1024 ids in a power-of-two array; each side keeps its own index and reads the other's.
class HandRing {
public:
    bool push(uint32_t id) {
        uint32_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - cachedHead_ == kSize) {
            cachedHead_ = head_.load(std::memory_order_acquire);
            if (tail - cachedHead_ == kSize) return false;
        }
        slots_[tail & (kSize - 1)] = id;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }
    bool pop(uint32_t* id) {
        uint32_t head = head_.load(std::memory_order_relaxed);
        if (head == cachedTail_) {
            cachedTail_ = tail_.load(std::memory_order_acquire);
            if (head == cachedTail_) return false;
        }
        *id = slots_[head & (kSize - 1)];
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

private:
    static constexpr uint32_t kSize = 1024;
    uint32_t slots_[kSize];
    alignas(64) std::atomic<uint32_t> head_{0};
    uint32_t cachedTail_ = 0;
    alignas(64) std::atomic<uint32_t> tail_{0};
    uint32_t cachedHead_ = 0;
};

// The benchmark thread's side: every id of one round, summed.
uint64_t consumeIds(LoadedDataRing& ring) {
    uint64_t sum = 0;
    for (uint32_t received = 0; received < kIds;) {
        if (const void* entry = ring.peek4()) {
            sum += *static_cast<const uint32_t*>(entry);
            ring.consume4();
            ++received;
        } else {
            platform::spinPause();
        }
    }
    return sum;
}

void BM_Ids_LoadedDataRing(benchmark::State& state) {
    GlobalAllocator::instance();
    LoadedDataRing ring(4096, kMemSerialization);
    uint64_t sum = 0;
    for (auto _ : state) {
        std::thread producer([&ring] {
            for (uint32_t i = 0; i < kIds; ++i) ring.push4(&i);
        });
        sum += consumeIds(ring);
        producer.join();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kIds);
}

// The producer stays within one chunk of the consumer, as the hand ring's
// producer stays within its 1024 slots: the ring then reuses one chunk. The
// producer looks at the consumer's progress only when its last view says the
// chunk is full, as the hand ring does.
void BM_Ids_LoadedDataRing_Paced(benchmark::State& state) {
    GlobalAllocator::instance();
    LoadedDataRing ring(4096, kMemSerialization);
    constexpr uint32_t kWindow = 4096 / 4;
    uint64_t sum = 0;
    for (auto _ : state) {
        std::thread producer([&ring] {
            uint32_t consumedSeen = 0;
            for (uint32_t i = 0; i < kIds; ++i) {
                while (i - consumedSeen >= kWindow) {
                    consumedSeen = i - ring.usedBytes() / 4;
                    if (i - consumedSeen >= kWindow) platform::spinPause();
                }
                ring.push4(&i);
            }
        });
        sum += consumeIds(ring);
        producer.join();
    }
    benchmark::DoNotOptimize(sum);
    state.counters["chunks_at_end"] = ring.totalCapacity() / 4096.0;
    state.SetItemsProcessed(state.iterations() * kIds);
}

void BM_Ids_HandRing(benchmark::State& state) {
    auto* ring = new HandRing();
    uint64_t sum = 0;
    for (auto _ : state) {
        std::thread producer([ring] {
            for (uint32_t i = 0; i < kIds; ++i) {
                while (!ring->push(i)) platform::spinPause();
            }
        });
        uint32_t id;
        for (uint32_t received = 0; received < kIds;) {
            if (ring->pop(&id)) {
                sum += id;
                ++received;
            } else {
                platform::spinPause();
            }
        }
        producer.join();
    }
    benchmark::DoNotOptimize(sum);
    delete ring;
    state.SetItemsProcessed(state.iterations() * kIds);
}

void BM_Ids_LockFreeQueue(benchmark::State& state) {
    GlobalAllocator::instance();
    LockFreeQueue* queue = LockFreeQueue::create();
    // Nodes are handed back by the pops; the next round pushes those again.
    std::vector<LockFreeQueueNode*> freeNodes(kIds);
    // Allocated as the queue allocates its own dummy, since the two trade places.
    for (auto& node : freeNodes) {
        node = static_cast<LockFreeQueueNode*>(memAllocate(sizeof(LockFreeQueueNode), 16, kMemJobs, 0, ENGINE_MEM_SITE));
    }
    std::vector<LockFreeQueueNode*> returned;
    returned.reserve(kIds);
    uint64_t sum = 0;
    for (auto _ : state) {
        std::thread producer([&] {
            for (uint32_t i = 0; i < kIds; ++i) {
                LockFreeQueueNode* node = freeNodes[i];
                node->payload[0] = i;
                queue->push(node);
            }
        });
        for (uint32_t received = 0; received < kIds;) {
            if (LockFreeQueueNode* node = queue->pop()) {
                sum += node->payload[0];
                returned.push_back(node);
                ++received;
            } else {
                platform::spinPause();
            }
        }
        producer.join();
        freeNodes.swap(returned);
        returned.clear();
    }
    benchmark::DoNotOptimize(sum);
    // One node is the queue's dummy now; the queue frees it, we free the rest.
    for (LockFreeQueueNode* node : freeNodes) memFree(node, kMemJobs);
    LockFreeQueue::destroy(queue);
    state.SetItemsProcessed(state.iterations() * kIds);
}

BENCHMARK(BM_Ids_LoadedDataRing)->UseRealTime();
BENCHMARK(BM_Ids_LoadedDataRing_Paced)->UseRealTime();
BENCHMARK(BM_Ids_HandRing)->UseRealTime();
BENCHMARK(BM_Ids_LockFreeQueue)->UseRealTime();

}  // namespace
