#include "loading/PreloadQueue.h"

#include <new>

#include "core/log/CallbackHub.h"
#include "core/log/Report.h"
#include "core/memory/GlobalAllocator.h"
#include "loading/AsyncOperation.h"
#include "loading/GeneratedMaterialManager.h"
#include "loading/LoadingClock.h"
#include "loading/PendingUploadQueries.h"
#include "objects/model/ScriptRuntimeServices.h"

namespace engine {

namespace {

constexpr const char* kLoadingThreadName = "Loading";
// The longest pause between two steps while the main thread waits for the
// loading thread; the thread's signal ends it sooner.
constexpr uint32_t kWaitStepMilliseconds = 1;
// The callback hub's list fired by the loading thread after every wake-up.
constexpr uint32_t kLoadingThreadWakeList = 4;

PreloadQueue* gPreloadQueue = nullptr;

}  // namespace

PreloadQueue::PreloadQueue() {
    thread_.setName(kLoadingThreadName);
    thread_.setPriority(kThreadPriorityBelowNormal);
}

PreloadQueue::~PreloadQueue() { stop(); }

void PreloadQueue::enqueue(AsyncOperation* operation) {
    if (operation == nullptr) return;
    {
        MutexLock lock(&mutex_);
        operation->retain();
        queued_.push_back(operation);
        queuedCount_.store(queued_.size(), std::memory_order_release);
    }
    workSemaphore_.signal(1);
}

bool PreloadQueue::hasWork() {
    MutexLock lock(&mutex_);
    return !queued_.empty() || !started_.empty();
}

int32_t PreloadQueue::startedCount() {
    MutexLock lock(&mutex_);
    return started_.size();
}

int32_t PreloadQueue::selectHighestPriority() const {
    int32_t best = 0;
    int32_t bestPriority = queued_[0]->getPriority();
    for (int32_t i = 1; i < queued_.size(); ++i) {
        int32_t priority = queued_[i]->getPriority();
        if (priority > bestPriority) {
            best = i;
            bestPriority = priority;
        }
    }
    return best;
}

AsyncOperation* PreloadQueue::takeNextOperation() {
    MutexLock lock(&mutex_);
    if (queued_.empty()) return nullptr;
    int32_t index = selectHighestPriority();
    AsyncOperation* operation = queued_[index];
    queued_.erase(queued_.begin() + index);
    queuedCount_.store(queued_.size(), std::memory_order_release);
    started_.push_back(operation);
    return operation;
}

void PreloadQueue::removeFrontStarted() {
    MutexLock lock(&mutex_);
    if (!started_.empty()) started_.erase(started_.begin());
}

uint32_t PreloadQueue::loadingThreadMain(void* queue) {
    static_cast<PreloadQueue*>(queue)->runLoadingThread();
    return 0;
}

void PreloadQueue::runLoadingThread() {
    ScriptRuntimeServices* scripts = getScriptRuntimeServices();
    const bool attached = scripts != nullptr && scriptDomain_ != nullptr;
    if (attached) scripts->attachScriptThread(scriptDomain_);
    scriptDomain_ = nullptr;

    for (;;) {
        workSemaphore_.wait();
        getCallbackHub().list(kLoadingThreadWakeList).invokeAllWithoutArgs();
        if (thread_.isStopRequested()) break;
        if (AsyncOperation* operation = takeNextOperation()) {
            operation->startTicks_ = loadingTicks();
            operation->executeOnLoadingThread();
            operation->backgroundTicks_ = loadingTicks() - operation->startTicks_;
            // Asked before state 1: from then on the main thread may complete and free the operation.
            const bool early = operation->allowsNextOperationEarly();
            operation->setState(kAsyncOperationBackgroundDone);
            progressEvent_.set();
            if (!early) completionEvent_.wait();
        }
        GlobalAllocator::instance().threadScratchMaintenance();
    }

    if (attached) scripts->detachScriptThread();
    progressEvent_.set();
}

void PreloadQueue::startLoadingThread() {
    ScriptRuntimeServices* scripts = getScriptRuntimeServices();
    scriptDomain_ = scripts != nullptr ? scripts->getScriptDomain() : nullptr;
    thread_.setScratchAllocatorSize(kLoadingThreadScratchSize);
    if (thread_.start(&PreloadQueue::loadingThreadMain, this, kLoadingThreadStackSize)) return;
    // The system gave no thread (the thread has reported why). Asking again
    // every step would only repeat that; the loads run on this thread instead.
    scriptDomain_ = nullptr;
    loadsOnCallingThread_ = true;
    reportError("Loads run on the main thread: the loading thread could not be started", 0, __FILE__, __LINE__,
                kReportWarning, 0);
}

void PreloadQueue::runBackgroundPartHere() {
    {
        MutexLock lock(&mutex_);
        // One at a time, as on the loading thread: the front completes first.
        if (!started_.empty()) return;
    }
    AsyncOperation* operation = takeNextOperation();
    if (operation == nullptr) return;
    operation->startTicks_ = loadingTicks();
    operation->executeOnLoadingThread();
    operation->backgroundTicks_ = loadingTicks() - operation->startTicks_;
    operation->setState(kAsyncOperationBackgroundDone);
}

bool PreloadQueue::update(int32_t mode, int32_t budgetMilliseconds) {
    const bool synchronous = (mode & kPreloadNoThreadSynchronous) != 0;
    if (!synchronous && !thread_.isRunning() && queuedCount_.load(std::memory_order_acquire) > 0) {
        if (!loadsOnCallingThread_) startLoadingThread();
        if (loadsOnCallingThread_) runBackgroundPartHere();
    }
    if (PendingUploadQueries* uploads = getPendingUploadQueries()) uploads->applyUploadSettings();
    if (GeneratedMaterialManager* materials = getGeneratedMaterialManager()) {
        if (materials->hasPendingWork()) materials->update(synchronous);
    }

    AsyncOperation* operation = nullptr;
    {
        MutexLock lock(&mutex_);
        if (started_.empty()) return false;
        operation = started_[0];
    }
    // Read before the step, so that nothing completes in the step in which its background part still ran.
    const bool backgroundDone = operation->getState() == kAsyncOperationBackgroundDone;

    const int64_t integrationStart = loadingTicks();
    const bool integrated = operation->integrateStep(budgetMilliseconds);
    operation->integrationTicks_ += loadingTicks() - integrationStart;
    if (!integrated || !backgroundDone) return false;
    const bool forced = (mode & (kPreloadNoThreadSynchronous | kPreloadForceCompletion)) != 0;
    if (!forced && !operation->isReadyToComplete()) return false;

    const int64_t completionStart = loadingTicks();
    removeFrontStarted();
    operation->completeOnMainThread();
    if (!operation->allowsNextOperationEarly() && thread_.isRunning()) completionEvent_.set();
    const int64_t completionTicks = loadingTicks() - completionStart;

    operation->reportTimings(loadingTicksToSeconds(operation->backgroundTicks_),
                             loadingTicksToSeconds(completionTicks),
                             loadingTicksToSeconds(operation->integrationTicks_),
                             loadingTicksToSeconds(loadingTicks() - operation->startTicks_));
    operation->setState(kAsyncOperationComplete);
    operation->completionCallback().invoke();
    operation->release();
    return true;
}

void PreloadQueue::completeAll() {
    if (!hasWork()) return;
    const ThreadPriority saved = thread_.priority();
    thread_.setPriority(kThreadPriorityHigh);
    // A step that completes nothing is followed at once by another while the
    // front operation's background part is done (its integration may take a
    // few steps); otherwise, and after a second step without progress (an
    // upload still running), the main thread steps the uploads and waits for
    // the loading thread's next signal, one pause at most.
    bool retried = false;
    while (hasWork()) {
        if (update(kPreloadCompleteAllMode, kPreloadUnlimitedBudget)) {
            retried = false;
            continue;
        }
        if (!retried && frontBackgroundDone()) {
            retried = true;
            continue;
        }
        retried = false;
        // The front operation may wait for a texture upload, which only this
        // thread's device moves on.
        if (PendingUploadQueries* uploads = getPendingUploadQueries()) uploads->stepUploads();
        progressEvent_.waitFor(kWaitStepMilliseconds);
    }
    thread_.setPriority(saved);
}

bool PreloadQueue::frontBackgroundDone() {
    MutexLock lock(&mutex_);
    return !started_.empty() && started_[0] != nullptr &&
           started_[0]->getState() == kAsyncOperationBackgroundDone;
}

int32_t PreloadQueue::budgetForPriority(int32_t priority) {
    switch (priority) {
        case kThreadPriorityLowest: return 2;
        case kThreadPriorityBelowNormal: return 4;
        case kThreadPriorityNormal: return 10;
        case kThreadPriorityHigh: return 50;
        default: return 4;
    }
}

void PreloadQueue::integrateWithinBudget() {
    bool immediate = false;
    {
        MutexLock lock(&mutex_);
        // Every operation is asked, even after one said yes.
        for (AsyncOperation* operation : queued_) immediate = operation->requiresImmediateCompletion() || immediate;
        for (AsyncOperation* operation : started_) immediate = operation->requiresImmediateCompletion() || immediate;
    }
    if (immediate) {
        completeAll();
        return;
    }
    const int32_t budget = budgetForPriority(thread_.priority());
    const int64_t start = loadingTicks();
    int32_t remaining = budget;
    while (update(0, remaining)) {
        remaining = budget - static_cast<int32_t>(loadingMillisecondsSince(start));
        if (remaining < 1) break;
    }
}

void PreloadQueue::stop() {
    thread_.requestStop();
    workSemaphore_.signal(1);
    // While the thread runs, what it still finishes is completed here.
    for (;;) {
        if (!thread_.isRunning()) {
            MutexLock lock(&mutex_);
            if (started_.empty() || started_[0] == nullptr) break;
        }
        if (!update(kPreloadStopMode, kPreloadUnlimitedBudget)) progressEvent_.waitFor(kWaitStepMilliseconds);
    }
    thread_.join(false);
    // The semaphore stays as it is: another thread may be signalling it in
    // enqueue right now. Wake-ups of operations released below only make a
    // later loading thread find the queue empty once.

    MutexLock lock(&mutex_);
    for (AsyncOperation* operation : queued_) {
        operation->completionCallback().cancel();
        operation->release();
    }
    queued_ = DynamicArray<AsyncOperation*>(kMemSmallArray);
    queuedCount_.store(0, std::memory_order_release);
    scriptDomain_ = nullptr;
    // A later update asks the system for a loading thread once more.
    loadsOnCallingThread_ = false;
}

PreloadQueue* findPreloadQueue() { return gPreloadQueue; }

PreloadQueue* getPreloadQueue() {
    if (gPreloadQueue == nullptr) {
        void* block = memAllocate(sizeof(PreloadQueue), alignof(PreloadQueue), kMemFiles, 0, ENGINE_MEM_SITE);
        gPreloadQueue = new (block) PreloadQueue();
    }
    return gPreloadQueue;
}

void stopPreloadQueue() {
    if (gPreloadQueue != nullptr) gPreloadQueue->stop();
}

void destroyPreloadQueue() {
    if (gPreloadQueue == nullptr) return;
    PreloadQueue* queue = gPreloadQueue;
    queue->stop();
    queue->~PreloadQueue();
    memFree(queue, kMemFiles);
    gPreloadQueue = nullptr;
}

}  // namespace engine
