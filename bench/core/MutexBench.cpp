// The engine mutex beside the standard library's locks: one thread locking
// alone (first in a process that never had a second thread, where the C
// library may skip its atomic operations, then again after a second thread has
// existed, which is the case in the engine), and 2, 4 and 8 threads taking
// turns on one lock around a tiny critical section.
#include <benchmark/benchmark.h>

#include <mutex>
#include <thread>

#include "core/sync/Mutex.h"

namespace {

struct EngineLock {
    engine::Mutex mutex;
    void lock() { mutex.lock(); }
    void unlock() { mutex.unlock(); }
};

struct StdLock {
    std::mutex mutex;
    void lock() { mutex.lock(); }
    void unlock() { mutex.unlock(); }
};

struct StdRecursiveLock {
    std::recursive_mutex mutex;
    void lock() { mutex.lock(); }
    void unlock() { mutex.unlock(); }
};

template <typename Lock>
void lockUncontended(benchmark::State& state) {
    Lock lock;
    int64_t counter = 0;
    for (auto _ : state) {
        lock.lock();
        ++counter;
        lock.unlock();
    }
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations());
}

// The same once a second thread has existed: the process counts as multi-threaded from then on.
template <typename Lock>
void lockUncontendedAfterThread(benchmark::State& state) {
    static const bool threadSeen = [] {
        std::thread([] {}).join();
        return true;
    }();
    benchmark::DoNotOptimize(threadSeen);
    lockUncontended<Lock>(state);
}

// One lock and one counter shared by every benchmark thread.
template <typename Lock>
struct Shared {
    static inline Lock lock;
    static inline int64_t counter = 0;
};

template <typename Lock>
void lockContended(benchmark::State& state) {
    for (auto _ : state) {
        Shared<Lock>::lock.lock();
        ++Shared<Lock>::counter;
        Shared<Lock>::lock.unlock();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(lockUncontended<EngineLock>)->Name("Mutex/uncontended/engine");
BENCHMARK(lockUncontended<StdLock>)->Name("Mutex/uncontended/std::mutex");
BENCHMARK(lockUncontended<StdRecursiveLock>)->Name("Mutex/uncontended/std::recursive_mutex");
BENCHMARK(lockUncontendedAfterThread<EngineLock>)->Name("Mutex/uncontended-after-thread/engine");
BENCHMARK(lockUncontendedAfterThread<StdLock>)->Name("Mutex/uncontended-after-thread/std::mutex");
BENCHMARK(lockUncontendedAfterThread<StdRecursiveLock>)->Name("Mutex/uncontended-after-thread/std::recursive_mutex");
BENCHMARK(lockContended<EngineLock>)->Name("Mutex/contended/engine")->Threads(2)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(lockContended<StdLock>)->Name("Mutex/contended/std::mutex")->Threads(2)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(lockContended<StdRecursiveLock>)
    ->Name("Mutex/contended/std::recursive_mutex")
    ->Threads(2)
    ->Threads(4)
    ->Threads(8)
    ->UseRealTime();

}  // namespace
