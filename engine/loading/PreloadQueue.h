#pragma once
// The preload queue: every background operation goes through it, and one
// loading thread, started on demand, runs their background parts one at a
// time, highest priority first (equal priorities in queue order). The main
// thread integrates and completes them strictly in the order the loading thread
// started them, at most one completion per update.
//
// Threads: enqueue and hasWork from any thread; everything else on the main
// thread. The mutex guards both lists and is never held while an operation's
// virtual operations run, except for the immediate-completion question of
// integrateWithinBudget. The queue holds one reference to every listed operation.
// Memory: the lists under the small-array label, the queue under the files label.

#include <atomic>
#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/sync/Mutex.h"
#include "core/threads/Thread.h"
#include "platform/Semaphore.h"

namespace engine {

class AsyncOperation;
class ScriptDomain;

// update() mode bits.
constexpr int32_t kPreloadNoThreadSynchronous = 1;  // do not start the thread; synchronous steps; force completion
constexpr int32_t kPreloadForceCompletion = 2;
constexpr int32_t kPreloadStopMode = kPreloadNoThreadSynchronous;
constexpr int32_t kPreloadCompleteAllMode = kPreloadForceCompletion;
constexpr int32_t kPreloadUnlimitedBudget = 0x7fffffff;

class PreloadQueue {
public:
    static constexpr uint32_t kLoadingThreadStackSize = 0x20000;
    static constexpr uint32_t kLoadingThreadScratchSize = 0x40000;

    PreloadQueue();
    // Stops the queue first.
    ~PreloadQueue();
    PreloadQueue(const PreloadQueue&) = delete;
    PreloadQueue& operator=(const PreloadQueue&) = delete;

    // Takes a reference, appends the operation and wakes the loading thread once.
    void enqueue(AsyncOperation* operation);

    // One main-thread step; completes at most one operation and returns true
    // when it did. Starts the loading thread when work is queued, unless the mode
    // has bit 0. A finished operation completes when it is ready or the mode
    // forces it (bit 0 or 1); otherwise it stays first and later ones wait behind it.
    bool update(int32_t mode, int32_t budgetMilliseconds);
    // Finishes every queued and started operation, the loading thread raised to
    // the high priority meanwhile. Returns at once on an idle queue.
    void completeAll();
    // The frame's step: every operation at once when one requires immediate
    // completion, else as many completions as the priority's budget allows.
    void integrateWithinBudget();
    bool hasWork();

    // The loading thread's priority; it also selects the integration budget.
    void setPriority(ThreadPriority priority) { thread_.setPriority(priority); }
    void setLoadingThreadPriority(ThreadPriority priority) { setPriority(priority); }
    ThreadPriority priority() const { return thread_.priority(); }
    // Milliseconds per frame for a loading priority: 0 gives 2, 1 gives 4, 2 gives 10, 4 gives 50, others 4.
    static int32_t budgetForPriority(int32_t priority);

    // Completes what the thread still finishes, joins it, discards the
    // operations that never started (their cleanup runs, their callback does
    // not) and leaves the queue usable again: a later update starts a new thread.
    void stop();

    bool isLoadingThreadRunning() const { return thread_.isRunning(); }
    int32_t queuedCount() const { return queuedCount_.load(std::memory_order_acquire); }
    int32_t startedCount();

private:
    static uint32_t loadingThreadMain(void* queue);
    void runLoadingThread();
    AsyncOperation* takeNextOperation();
    int32_t selectHighestPriority() const;
    void removeFrontStarted();
    // Starts the loading thread; when the system gives none, every later load
    // runs on the thread that steps the queue.
    void startLoadingThread();
    // The first started operation's background part is done.
    bool frontBackgroundDone();
    // The next queued operation's background part, on the calling thread.
    void runBackgroundPartHere();

    Thread thread_;
    bool loadsOnCallingThread_ = false;
    platform::Semaphore workSemaphore_{0};
    platform::AutoResetEvent completionEvent_;
    // Set by the loading thread when an operation's background part is done
    // and when the thread ends: what the main thread's waits wait for.
    platform::AutoResetEvent progressEvent_;
    Mutex mutex_;
    DynamicArray<AsyncOperation*> queued_{kMemSmallArray};
    DynamicArray<AsyncOperation*> started_{kMemSmallArray};
    // The queued list's length, kept under the mutex and read without it.
    std::atomic<int32_t> queuedCount_{0};
    // Recorded when the thread starts; the thread attaches to it and clears it.
    ScriptDomain* scriptDomain_ = nullptr;
};

// The queue, created on first use.
PreloadQueue* getPreloadQueue();
// The queue when it exists; null before the first use (nothing is created).
PreloadQueue* findPreloadQueue();
// Stops the queue when it exists.
void stopPreloadQueue();
// Stops and frees the queue; the next getPreloadQueue creates a new one.
void destroyPreloadQueue();

}  // namespace engine
