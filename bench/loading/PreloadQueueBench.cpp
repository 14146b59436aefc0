// The time from enqueueing an operation to the start of its background part on
// the (sleeping) loading thread, beside the same hand-off through a mutex and a
// condition variable to a worker thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/memory/GlobalAllocator.h"
#include "core/services/HighResolutionClock.h"
#include "loading/AsyncOperation.h"
#include "loading/PreloadQueue.h"
#include "platform/Thread.h"

namespace {

using namespace engine;

// Measures how long a worker thread takes to start on work handed to it, by having the worker
// store its clock reading in a shared atomic. StampOperation does this on the loading thread; the
// second benchmark does it on a plain thread fed through a deque. The benchmark thread resets the
// atomic to zero, lets the worker fall asleep, hands over the work and spins in waitForStamp until
// the value changes. Each iteration reports that difference itself, which leaves the sleep and the
// clean-up out of the result.
class StampOperation : public AsyncOperation {
public:
    StampOperation(MemoryLabel label, std::atomic<int64_t>* startedAt) : AsyncOperation(label), startedAt_(startedAt) {}
    void executeOnLoadingThread() override { startedAt_->store(getHighResolutionTicks(), std::memory_order_release); }

private:
    std::atomic<int64_t>* startedAt_;
};

void waitForStamp(const std::atomic<int64_t>& stamp) {
    while (stamp.load(std::memory_order_acquire) == 0) platform::spinPause();
}

void BM_EnqueueToBackgroundStart_PreloadQueue(benchmark::State& state) {
    GlobalAllocator::instance();
    PreloadQueue* queue = getPreloadQueue();
    // The loading thread's own priority (1), and the worker's default (2) for the like-for-like hand-off.
    queue->setPriority(static_cast<ThreadPriority>(state.range(0)));
    std::atomic<int64_t> startedAt{0};
    // Start the loading thread once.
    auto* warm = createAsyncOperation<StampOperation>(kMemFiles, &startedAt);
    queue->enqueue(warm);
    queue->completeAll();
    warm->release();
    for (auto _ : state) {
        auto* operation = createAsyncOperation<StampOperation>(kMemFiles, &startedAt);
        // Must come before the enqueue: a stamp left from the warm-up or the previous iteration
        // would end waitForStamp at once and give a time earlier than the hand-off.
        startedAt.store(0);
        // Let the loading thread go back to sleep.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        const int64_t enqueued = getHighResolutionTicks();
        queue->enqueue(operation);
        waitForStamp(startedAt);
        // Manual time is given in seconds, hence the division of nanoseconds by 1e9.
        state.SetIterationTime(static_cast<double>(ticksToNanoseconds(startedAt.load() - enqueued)) / 1e9);
        while (!queue->update(kPreloadCompleteAllMode, kPreloadUnlimitedBudget)) platform::spinPause();
        // The stamp shows only that the background part has begun, so the release waits until
        // update has reported the queue finished.
        operation->release();
    }
    destroyPreloadQueue();
}

void BM_EnqueueToBackgroundStart_MutexConditionVariable(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::atomic<int64_t>*> work;
    bool stop = false;
    std::thread worker([&] {
        for (;;) {
            std::atomic<int64_t>* item;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // The predicate covers spurious wake-ups as well as a notification sent before the
                // worker began to wait.
                wake.wait(lock, [&] { return stop || !work.empty(); });
                // Stopping takes precedence over queued work, but nothing is left by then, as each
                // iteration waits for its own stamp.
                if (stop) return;
                item = work.front();
                work.pop_front();
            }
            item->store(getHighResolutionTicks(), std::memory_order_release);
        }
    });
    std::atomic<int64_t> startedAt{0};
    for (auto _ : state) {
        startedAt.store(0);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        const int64_t enqueued = getHighResolutionTicks();
        {
            std::lock_guard<std::mutex> lock(mutex);
            work.push_back(&startedAt);
        }
        // Notifies after the lock is released, so the woken worker does not run straight into a
        // mutex still held here.
        wake.notify_one();
        waitForStamp(startedAt);
        state.SetIterationTime(static_cast<double>(ticksToNanoseconds(startedAt.load() - enqueued)) / 1e9);
    }
    {
        // Setting stop under the mutex keeps the worker from missing it between testing the
        // predicate and going to sleep; join would then never return.
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    wake.notify_one();
    worker.join();
}

BENCHMARK(BM_EnqueueToBackgroundStart_PreloadQueue)
    ->ArgName("priority")
    ->Arg(kThreadPriorityBelowNormal)
    ->Arg(kThreadPriorityNormal)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnqueueToBackgroundStart_MutexConditionVariable)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
