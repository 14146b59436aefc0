/*
 * Runs calls away from their poster: postToWorkers hands them to a pool of worker threads, and
 * queueMainThreadCall collects them until runPending is called. One mutex guards the pool pointer
 * and the pending list. getDeferredCallQueue makes the shared queue and starts its workers on
 * first use; while the workers are stopped, new calls are reported and dropped.
 */
#include "loading/DeferredCallQueue.h"

#include <new>

#include "core/log/Report.h"
#include "core/threads/JobScheduler.h"
#include "platform/Thread.h"

namespace engine {

namespace {

constexpr const char* kWorkerName = "Background Worker";

DeferredCallQueue* gDeferredCallQueue = nullptr;

void reportDropped() {
    reportOnce("A deferred call was posted while the background workers are not running; it is dropped",
               kReportError, 0);
}

}  // namespace

DeferredCallQueue::~DeferredCallQueue() { stopWorkers(); }

bool DeferredCallQueue::startWorkers() {
    MutexLock lock(&mutex_);
    // A second start changes nothing and returns false; after stopWorkers the queue can be started
    // again.
    if (running_.load(std::memory_order_acquire)) return false;
    void* block = memAllocate(sizeof(JobScheduler), alignof(JobScheduler), kMemBackgroundWorkers, 0, ENGINE_MEM_SITE);
    pool_ = new (block) JobScheduler(static_cast<int32_t>(platform::processorCount()), kWorkerScratchSize, -1, 0,
                                     nullptr, kWorkerName);
    running_.store(true, std::memory_order_release);
    return true;
}

void DeferredCallQueue::stopWorkers() {
    JobScheduler* pool = nullptr;
    {
        MutexLock lock(&mutex_);
        pool = pool_;
        // Cleared under the mutex, so later posts find no pool and a second stop has nothing left
        // to destroy.
        pool_ = nullptr;
        running_.store(false, std::memory_order_release);
    }
    // Outside the mutex: a call still running may post (and be dropped) meanwhile.
    if (pool == nullptr) return;
    pool->destroy();
    pool->~JobScheduler();
    memFree(pool, kMemBackgroundWorkers);
}

uint32_t DeferredCallQueue::workerCount() {
    MutexLock lock(&mutex_);
    return pool_ != nullptr ? pool_->workerCount() : 0;
}

MemoryLabel DeferredCallQueue::pendingCallsLabel() {
    MutexLock lock(&mutex_);
    return calls_.label();
}

void DeferredCallQueue::postToWorkers(DeferredCallFunction function, void* argument) {
    if (function == nullptr) return;
    MutexLock lock(&mutex_);
    if (pool_ == nullptr) {
        reportDropped();
        return;
    }
    // Submitted while the mutex is held, so that stopWorkers can't take the pool away between the
    // check and this call.
    pool_->submitJob(function, argument);
}

void DeferredCallQueue::queueMainThreadCall(DeferredCallFunction function, void* argument) {
    if (function == nullptr) return;
    MutexLock lock(&mutex_);
    if (!running_.load(std::memory_order_acquire)) {
        reportDropped();
        return;
    }
    calls_.push_back(MainThreadCall{function, argument});
}

void DeferredCallQueue::runPending() {
    if (!isRunning()) return;
    DynamicArray<MainThreadCall> taken(kMemBackgroundWorkers);
    {
        MutexLock lock(&mutex_);
        // The list is swapped out and run without the mutex, since a call may queue another one.
        // That one lands in the emptied list and waits for the next runPending.
        taken.swap(calls_);
    }
    for (const MainThreadCall& call : taken) call.function(call.argument);
}

// Unlike getDeferredCallQueue, this never creates the queue and returns null when there is none.
DeferredCallQueue* findDeferredCallQueue() { return gDeferredCallQueue; }

DeferredCallQueue* getDeferredCallQueue() {
    if (gDeferredCallQueue == nullptr) {
        void* block =
            memAllocate(sizeof(DeferredCallQueue), alignof(DeferredCallQueue), kMemBackgroundWorkers, 0, ENGINE_MEM_SITE);
        gDeferredCallQueue = new (block) DeferredCallQueue();
        gDeferredCallQueue->startWorkers();
    }
    return gDeferredCallQueue;
}

void destroyDeferredCallQueue() {
    if (gDeferredCallQueue == nullptr) return;
    // The destructor stops the workers first; main-thread calls still pending are not run.
    gDeferredCallQueue->~DeferredCallQueue();
    memFree(gDeferredCallQueue, kMemBackgroundWorkers);
    gDeferredCallQueue = nullptr;
}

}  // namespace engine
