#pragma once
// Engine threads. Every thread of the engine runs through a Thread so that each
// one starts and ends the same way: it installs its scratch allocator, takes its
// priority class, announces its name to debuggers, runs its function and lets the
// allocators drop its per-thread state when the function has returned.
//
// Threads: a Thread is configured, started, stopped and joined by one owner
// thread. The running and stop-request flags may be read from any thread; the
// function polls the stop request, the owner polls the running flag.
// Ownership: the name text is not copied and must outlive the thread. Owners join
// a started thread before destroying it (a destructor that finds it unjoined
// reports the slip and joins).

#include <atomic>
#include <cstdint>

#include "core/sync/ThreadIdentity.h"
#include "platform/Thread.h"

namespace engine {

// Engine priority classes; 3 is not used. Anything else is stored but runs at
// normal priority.
enum ThreadPriority : int32_t {
    kThreadPriorityLowest = 0,       // system priority -2
    kThreadPriorityBelowNormal = 1,  // system priority -1
    kThreadPriorityNormal = 2,       // system priority 0, the default
    kThreadPriorityHigh = 4,         // system priority 2
};

// The thread's body: receives the user data, returns the thread's exit code.
using ThreadFunction = uint32_t (*)(void* userData);

class Thread {
public:
    static constexpr uint32_t kDefaultScratchAllocatorSize = 0x10000;

    Thread();
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Configuration, before start.
    void setName(const char* name) { name_ = name; }
    const char* name() const { return name_; }
    void setScratchAllocatorSize(uint32_t bytes) { scratchAllocatorSize_ = bytes; }
    uint32_t scratchAllocatorSize() const { return scratchAllocatorSize_; }

    // Runs function(userData) on a new thread with the given stack size (0 = the
    // system default). The affinity mask is accepted and not applied here.
    // Returns false, with an error report, when the system cannot create the
    // thread or the previous run has not been joined; the thread is then not
    // marked running.
    bool start(ThreadFunction function, void* userData, uint32_t stackSize = 0, uint32_t affinityMask = 0);
    // Makes, on the calling thread, the records the next start() makes for the
    // new thread: for a thread that another thread starts later, so that its
    // start allocates nothing at the moment that thread is scheduled.
    void prepareStart();

    // Asks the function to return; it decides when.
    void requestStop();
    bool isStopRequested() const { return stopRequested_.load(std::memory_order_seq_cst); }
    // True from start until the function has returned (or until join).
    bool isRunning() const { return running_.load(std::memory_order_seq_cst); }

    // Stores the class; a running thread takes it at once, a thread that has not
    // started takes it when it starts. The same class again does nothing.
    void setPriority(ThreadPriority priority);
    ThreadPriority priority() const { return static_cast<ThreadPriority>(priority_.load(std::memory_order_relaxed)); }
    // Sets the system priority of the thread from its class. When the system
    // refuses (raising priority needs privileges), the thread keeps its current
    // priority and the class stays stored; a warning is reported once per process.
    void applyPriority();

    // Waits for the function to return and releases the system thread. With
    // requestStop, a running thread is first asked to stop. A join from the
    // thread itself is refused with an error report and changes nothing; the
    // result is false then and true otherwise. Joining an idle thread returns at once.
    bool join(bool requestStop);

    // The system id of the thread, 0 before the first start.
    uint32_t threadId() const { return threadId_.load(std::memory_order_acquire); }

private:
    static uint32_t threadEntryTrampoline(void* argument);
    void waitForExit();

    platform::ThreadHandle handle_;
    std::atomic<uint32_t> threadId_{0};
    void* userData_ = nullptr;
    ThreadFunction function_ = nullptr;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<int32_t> priority_{kThreadPriorityNormal};
    uint32_t scratchAllocatorSize_ = kDefaultScratchAllocatorSize;
    // Made by prepareStart() or start() for the new thread's scratch
    // allocator, taken by the thread.
    void* scratchRecord_ = nullptr;
    const char* name_ = nullptr;
};

// Called on the ending thread after its running flag was cleared and its
// allocator state dropped, with the function's result. Null (the default) calls
// nothing. Set it during start-up, before threads start.
using ThreadFinishedHook = void (*)(Thread* thread, uint32_t result);
void setThreadFinishedHook(ThreadFinishedHook hook);

// The system calls a Thread makes, replaceable so that tests can watch them or
// make them fail. Null (or a null member) restores the platform's functions.
// Set only while no Thread is being started.
struct ThreadSystemCalls {
    bool (*createThread)(platform::ThreadEntry entry, void* argument, uint32_t stackSize,
                         platform::ThreadHandle* outHandle, uint32_t* outThreadId) = nullptr;
    bool (*setThreadPriority)(uint32_t threadId, int systemPriority) = nullptr;
};
void setThreadSystemCalls(const ThreadSystemCalls* calls);

// The system priority (-2..2) that a class maps to.
int systemPriorityForClass(int32_t priorityClass);

// Sleeps for `seconds` truncated to whole milliseconds; a signal delivered to the
// thread ends the sleep early. 0 (and anything below a millisecond) gives up the
// rest of the time slice.
void sleepFor(double seconds);
// The whole milliseconds sleepFor waits: truncated toward zero, negative and
// not-a-number give 0, very long durations saturate.
uint32_t sleepDurationMilliseconds(double seconds);

// Names the thread for debuggers and process listings (the system keeps the
// first 15 bytes). A null name does nothing.
void setThreadDebugName(uint32_t threadId, const char* name);

}  // namespace engine
