#include "core/threads/Thread.h"

#include <cmath>
#include <cstdio>

#include "core/log/Report.h"
#include "core/memory/GlobalAllocator.h"

namespace engine {
namespace {

std::atomic<ThreadFinishedHook> gThreadFinishedHook{nullptr};
std::atomic<decltype(ThreadSystemCalls::createThread)> gCreateFunction{nullptr};
std::atomic<decltype(ThreadSystemCalls::setThreadPriority)> gPriorityFunction{nullptr};
std::atomic<bool> gPriorityRefusalReported{false};

const char* displayName(const char* name) { return name ? name : "(unnamed)"; }

bool callPriorityFunction(uint32_t threadId, int systemPriority) {
    auto function = gPriorityFunction.load(std::memory_order_acquire);
    return function ? function(threadId, systemPriority) : platform::setThreadPriority(threadId, systemPriority);
}

bool callCreateFunction(platform::ThreadEntry entry, void* argument, uint32_t stackSize,
                        platform::ThreadHandle* outHandle, uint32_t* outThreadId) {
    auto function = gCreateFunction.load(std::memory_order_acquire);
    return function ? function(entry, argument, stackSize, outHandle, outThreadId)
                    : platform::createThread(entry, argument, stackSize, outHandle, outThreadId);
}

}  // namespace

void setThreadFinishedHook(ThreadFinishedHook hook) { gThreadFinishedHook.store(hook, std::memory_order_release); }

void setThreadSystemCalls(const ThreadSystemCalls* calls) {
    gCreateFunction.store(calls ? calls->createThread : nullptr, std::memory_order_release);
    gPriorityFunction.store(calls ? calls->setThreadPriority : nullptr, std::memory_order_release);
}

int systemPriorityForClass(int32_t priorityClass) {
    switch (priorityClass) {
        case kThreadPriorityLowest: return -2;
        case kThreadPriorityBelowNormal: return -1;
        case kThreadPriorityHigh: return 2;
        default: return 0;
    }
}

Thread::Thread() = default;

Thread::~Thread() {
    if (handle_.native || isRunning()) {
        // Destroying a live thread would leave its trampoline on freed memory.
        char text[160];
        std::snprintf(text, sizeof text, "Thread '%s' was destroyed without being joined; joining it now",
                      displayName(name_));
        reportError(text, 0, __FILE__, __LINE__, kReportError, 0);
        join(true);
    }
    // Prepared for a start that never came.
    if (scratchRecord_) GlobalAllocator::instance().releaseThreadScratchRecord(scratchRecord_);
}

bool Thread::start(ThreadFunction function, void* userData, uint32_t stackSize, uint32_t /*affinityMask*/) {
    if (handle_.native) {
        char text[160];
        std::snprintf(text, sizeof text, "Thread '%s' cannot start: its previous run has not been joined",
                      displayName(name_));
        reportError(text, 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    function_ = function;
    userData_ = userData;
    stopRequested_.store(false, std::memory_order_seq_cst);
    running_.store(true, std::memory_order_seq_cst);

    uint32_t id = 0;
    // The new thread publishes its own id; the creator does not wait for it.
    threadId_.store(0, std::memory_order_seq_cst);
    // The thread's own records are made here, so that a starting thread
    // allocates nothing at the moment it happens to be scheduled.
    prepareStart();
    if (!callCreateFunction(&Thread::threadEntryTrampoline, this, stackSize, &handle_, &id)) {
        GlobalAllocator::instance().releaseThreadScratchRecord(scratchRecord_);
        scratchRecord_ = nullptr;
        // Nothing runs: a running flag left set would make owners wait for a function that never returns.
        running_.store(false, std::memory_order_seq_cst);
        char text[160];
        std::snprintf(text, sizeof text, "Thread '%s' could not be created by the system (stack size %u)",
                      displayName(name_), stackSize);
        reportError(text, 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    // A creation function that knows the id (a test's) gives it; the same id
    // the thread stores for itself.
    if (id != 0) threadId_.store(id, std::memory_order_release);
    return true;
}

void Thread::prepareStart() {
    if (!scratchRecord_) scratchRecord_ = GlobalAllocator::instance().reserveThreadScratchRecord();
}

void Thread::requestStop() { stopRequested_.store(true, std::memory_order_seq_cst); }

void Thread::setPriority(ThreadPriority priority) {
    if (priority == priority_.load(std::memory_order_relaxed)) return;
    if (priority != kThreadPriorityLowest && priority != kThreadPriorityBelowNormal &&
        priority != kThreadPriorityNormal && priority != kThreadPriorityHigh) {
        char text[160];
        std::snprintf(text, sizeof text, "Thread '%s': priority class %d is not defined; it runs at normal priority",
                      displayName(name_), static_cast<int>(priority));
        reportError(text, 0, __FILE__, __LINE__, kReportWarning, 0);
    }
    // The handle is not looked at: the thread itself may call this before its creator
    // has stored the handle. Until the thread has published its id, applyPriority does
    // nothing and the trampoline applies the stored class instead; both sides order
    // their store before their load, so one of them always sees the other's.
    priority_.store(priority, std::memory_order_seq_cst);
    if (isRunning()) applyPriority();
}

void Thread::applyPriority() {
    uint32_t id = threadId_.load(std::memory_order_seq_cst);
    if (id == 0) return;
    int32_t priorityClass = priority_.load(std::memory_order_seq_cst);
    if (callPriorityFunction(id, systemPriorityForClass(priorityClass))) return;
    if (!gPriorityRefusalReported.exchange(true)) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "Thread '%s': the system refused priority class %d (raising priority needs privileges); "
                      "threads keep their current priority",
                      displayName(name_), static_cast<int>(priorityClass));
        // Every start by a user without the privilege meets this: a log line
        // once per process, not a warning.
        reportError(text, 0, __FILE__, __LINE__, kReportMessage | kReportNoStackTrace, 0);
    }
}

bool Thread::join(bool requestStop) {
    uint32_t id = threadId();
    if (id != 0 && id == currentThreadId() && isRunning()) {
        char text[160];
        std::snprintf(text, sizeof text, "Thread '%s' tried to join itself; the join is ignored", displayName(name_));
        reportError(text, 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    if (requestStop && isRunning()) stopRequested_.store(true, std::memory_order_seq_cst);
    waitForExit();
    running_.store(false, std::memory_order_seq_cst);
    return true;
}

void Thread::waitForExit() {
    if (handle_.native) platform::joinThread(&handle_);
}

uint32_t Thread::threadEntryTrampoline(void* argument) {
    auto* self = static_cast<Thread*>(argument);
    // Only the thread knows its id: the creator does not wait to learn it.
    uint32_t id = platform::currentThreadId();
    self->threadId_.store(id, std::memory_order_seq_cst);

    void* record = self->scratchRecord_;
    self->scratchRecord_ = nullptr;
    GlobalAllocator::instance().installThreadScratchAllocator(self->scratchAllocatorSize_, record);
    if (self->priority_.load(std::memory_order_seq_cst) != kThreadPriorityNormal) self->applyPriority();
    setThreadDebugName(id, self->name_);

    uint32_t result = self->function_(self->userData_);

    self->running_.store(false, std::memory_order_seq_cst);
    GlobalAllocator::instance().shutdown();
    if (ThreadFinishedHook hook = gThreadFinishedHook.load(std::memory_order_acquire)) hook(self, result);
    return result;
}

uint32_t sleepDurationMilliseconds(double seconds) {
    double milliseconds = std::trunc(seconds * 1000.0);
    if (!(milliseconds > 0.0)) return 0;  // also catches not-a-number
    if (milliseconds >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(milliseconds);
}

void sleepFor(double seconds) { platform::sleepMilliseconds(sleepDurationMilliseconds(seconds)); }

void setThreadDebugName(uint32_t threadId, const char* name) {
    if (!name) return;
    platform::setThreadName(threadId, name);
}

}  // namespace engine
