#pragma once
// Operating-system threads. Only the core's Thread wrapper calls these; other
// subsystems start their threads through it.

#include <cstdint>

namespace platform {

using ThreadEntry = uint32_t (*)(void* argument);

struct ThreadHandle {
    void* native = nullptr;  // owned by the platform until joinThread
    // The platform's record of the thread lives here, so that starting a
    // thread allocates nothing; the handle stays in place until the join.
    alignas(void*) unsigned char storage[4 * sizeof(void*)];
};

// Starts `entry(argument)` with the given stack size (0 = system default) and
// returns without waiting for it to run: on success fills the handle and
// returns true; on failure leaves it empty and returns false. `outThreadId`
// receives 0 either way: the new thread learns its own id (currentThreadId).
bool createThread(ThreadEntry entry, void* argument, uint32_t stackSize, ThreadHandle* outHandle,
                  uint32_t* outThreadId);

// Waits without time-out for the thread to end, releases the handle and empties it.
// Returns the thread's exit code (0 when the handle was empty).
uint32_t joinThread(ThreadHandle* handle);

// The calling thread's kernel id (as listed in /proc/self/task).
uint32_t currentThreadId();

// Sets the scheduling priority of a thread, -2 (lowest) to 2 (highest).
// Returns false when the system refused (raising priority needs privileges).
bool setThreadPriority(uint32_t threadId, int osPriority);

// Names the thread for debuggers and process listings; the system keeps 15 bytes.
bool setThreadName(uint32_t threadId, const char* name);

// Reads back the name that setThreadName gave (empty on failure).
bool getThreadName(uint32_t threadId, char* buffer, uint32_t capacity);

// Sleeps for whole milliseconds; 0 yields the rest of the time slice. A signal
// delivered to the thread ends the sleep early.
void sleepMilliseconds(uint32_t milliseconds);

// Gives up the rest of the time slice.
void yieldThread();

// The processor's spin-wait hint, for busy loops.
inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Number of processors this process may run on, as it was at the first call
// (made at start-up).
uint32_t processorCount();

}  // namespace platform
