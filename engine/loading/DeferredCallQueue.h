#pragma once
// The deferred-call queue: a pool of background workers (one per processor)
// that runs calls posted from any thread, and a list of calls that any thread
// hands to the main thread, which the frame drains once.
//
// While the queue is not running (before startWorkers, after stopWorkers)
// every operation does nothing; a call posted or queued then is dropped and
// reported once, since its poster may be waiting for it.
// Threads: post and queue from any thread; runPending on the main thread;
// start and stop on the main thread at start-up and shut-down. Drained calls
// run without the mutex, and calls queued meanwhile wait for the next drain.
// Memory: the pool and the call lists under the background-workers label
// (the first list under the small-array label).

#include <atomic>
#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/sync/Mutex.h"

namespace engine {

class JobScheduler;

using DeferredCallFunction = void (*)(void* argument);

class DeferredCallQueue {
public:
    // 32 KB per worker; the scheduler gives it to each worker's scratch allocator.
    static constexpr uint32_t kWorkerScratchSize = 0x8000;

    DeferredCallQueue() = default;
    // Stops the workers first.
    ~DeferredCallQueue();
    DeferredCallQueue(const DeferredCallQueue&) = delete;
    DeferredCallQueue& operator=(const DeferredCallQueue&) = delete;

    // Creates and starts the pool; false when it is running already.
    bool startWorkers();
    // Shuts the pool down (calls that never started are dropped) and clears running.
    void stopWorkers();
    bool isRunning() const { return running_.load(std::memory_order_acquire); }

    // Runs function(argument) on a worker.
    void postToWorkers(DeferredCallFunction function, void* argument);
    // Appends function(argument) to the main-thread calls.
    void queueMainThreadCall(DeferredCallFunction function, void* argument);
    // Main thread: runs every call queued so far, in order.
    void runPending();

    uint32_t workerCount();
    // The memory label of the main-thread call list's storage.
    MemoryLabel pendingCallsLabel();

private:
    struct MainThreadCall {
        DeferredCallFunction function;
        void* argument;
    };

    JobScheduler* pool_ = nullptr;  // under the mutex
    DynamicArray<MainThreadCall> calls_{kMemSmallArray};
    Mutex mutex_;
    std::atomic<bool> running_{false};
};

// The queue, created on first use with its workers started.
DeferredCallQueue* getDeferredCallQueue();
// The queue when it has been created, else null (creates nothing: any thread).
DeferredCallQueue* findDeferredCallQueue();
// Stops the workers, frees the lists and the queue.
void destroyDeferredCallQueue();

}  // namespace engine
