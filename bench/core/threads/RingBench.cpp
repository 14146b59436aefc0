// Messages per second through the lock-free message ring beside a mutex-guarded
// deque: 1, 2 or 4 producer threads, the benchmark thread as the one consumer.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/memory/GlobalAllocator.h"
#include "core/threads/LockFreeRing.h"
#include "platform/Thread.h"

namespace {

using namespace engine;

constexpr int kPerProducer = 50000;

struct Message {
    uint32_t words[4];
};

void BM_Messages_LockFreeRing(benchmark::State& state) {
    const int kProducers = static_cast<int>(state.range(0));
    GlobalAllocator::instance();
    LockFreeRing ring(1 << 16);
    for (auto _ : state) {
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p) {
            producers.emplace_back([&ring, p, kPerProducer = kPerProducer] {
                for (int i = 0; i < kPerProducer; ++i) {
                    Message message{{uint32_t(p), uint32_t(i), 0, 0}};
                    void* slot;
                    while ((slot = ring.reserve(sizeof message)) == nullptr) platform::spinPause();
                    ring.commit(slot, &message, 0, sizeof message);
                }
            });
        }
        Message out;
        int received = 0;
        while (received < kProducers * kPerProducer) {
            if (ring.read(&out)) {
                ++received;
            } else {
                platform::spinPause();
            }
        }
        for (auto& thread : producers) thread.join();
    }
    state.SetItemsProcessed(state.iterations() * kProducers * kPerProducer);
}

// The same work the same way under one mutex: a queue bounded to as many
// messages as the ring holds (a length word and 16 bytes each, 4 bytes kept
// free), producers retrying while it is full, and the consumer taking one
// message per read and copying it out.
void BM_Messages_MutexDeque(benchmark::State& state) {
    const int kProducers = static_cast<int>(state.range(0));
    constexpr size_t kCapacity = ((1u << 16) - 4) / (sizeof(uint32_t) + sizeof(Message));
    std::mutex mutex;
    std::deque<Message> queue;
    for (auto _ : state) {
        std::vector<std::thread> producers;
        for (int p = 0; p < kProducers; ++p) {
            producers.emplace_back([&, p] {
                for (int i = 0; i < kPerProducer; ++i) {
                    const Message message{{uint32_t(p), uint32_t(i), 0, 0}};
                    for (;;) {
                        {
                            std::lock_guard<std::mutex> lock(mutex);
                            if (queue.size() < kCapacity) {
                                queue.push_back(message);
                                break;
                            }
                        }
                        platform::spinPause();
                    }
                }
            });
        }
        Message out;
        int received = 0;
        while (received < kProducers * kPerProducer) {
            bool taken = false;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (!queue.empty()) {
                    std::memcpy(&out, &queue.front(), sizeof out);
                    queue.pop_front();
                    taken = true;
                }
            }
            if (taken) {
                ++received;
                benchmark::DoNotOptimize(out);
            } else {
                platform::spinPause();
            }
        }
        for (auto& thread : producers) thread.join();
    }
    state.SetItemsProcessed(state.iterations() * kProducers * kPerProducer);
}

BENCHMARK(BM_Messages_LockFreeRing)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Messages_MutexDeque)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
