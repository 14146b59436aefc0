/*
 * Blocks and wakes threads in two ways. Semaphore keeps its count in an atomic that take() lowers
 * without a system call, and goes to the futex only when the count is zero or a sleeper must be
 * woken. AutoResetEvent guards one flag with a pthread mutex and condition. Timed waits in both
 * turn their timeout into one absolute monotonic deadline, so repeated wakeups do not lengthen the
 * wait.
 */
#include "platform/Semaphore.h"

#include <pthread.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace platform {
namespace {

static_assert(sizeof(pthread_mutex_t) <= 48 && sizeof(pthread_cond_t) <= 48, "AutoResetEvent storage too small");

// The carry keeps tv_nsec below one second, as the kernel requires. At 10.7 s, 1500 ms gives 11 s
// and 1200000000 ns, which becomes 12 s and 200000000 ns.
timespec deadlineAfter(uint32_t milliseconds) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    now.tv_sec += milliseconds / 1000;
    now.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (now.tv_nsec >= 1000000000L) {
        now.tv_sec += 1;
        now.tv_nsec -= 1000000000L;
    }
    return now;
}

pthread_mutex_t* nativeMutex(unsigned char* storage) { return reinterpret_cast<pthread_mutex_t*>(storage); }
pthread_cond_t* nativeCondition(unsigned char* storage) { return reinterpret_cast<pthread_cond_t*>(storage); }

}  // namespace

Semaphore::Semaphore(uint32_t initialCount) : count_(static_cast<int32_t>(initialCount)) {}
Semaphore::~Semaphore() = default;

bool Semaphore::take() {
    int32_t current = count_.load(std::memory_order_relaxed);
    while (current > 0) {
        // A failed exchange reloads current, so the loop tests the fresh count and never takes it
        // below zero.
        if (count_.compare_exchange_weak(current, current - 1, std::memory_order_acquire, std::memory_order_relaxed)) {
            return true;
        }
    }
    return false;
}

// Sleeps while the count is zero; returns false when the deadline (absolute,
// monotonic; null for none) passed. The caller retries take() either way.
bool Semaphore::sleepUntilSignalled(const void* deadline) {
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    bool timedOut = false;
    // The count is read after announcing the sleeper, so a signal that raised it
    // before then is seen here, and one that comes later sees the sleeper.
    if (count_.load(std::memory_order_seq_cst) <= 0) {
        // The kernel sleeps only if the count is still 0, so a signal between the load and this
        // call makes it return at once, which is not a timeout. The bitset form is used because it
        // takes an absolute deadline.
        long result = syscall(SYS_futex, reinterpret_cast<int32_t*>(&count_), FUTEX_WAIT_BITSET_PRIVATE, 0,
                              static_cast<const timespec*>(deadline), nullptr, FUTEX_BITSET_MATCH_ANY);
        timedOut = result != 0 && errno == ETIMEDOUT;
    }
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
    return !timedOut;
}

void Semaphore::signal(uint32_t count) {
    if (count == 0) return;
    count_.fetch_add(static_cast<int32_t>(count), std::memory_order_seq_cst);
    int32_t sleeping = sleepers_.load(std::memory_order_seq_cst);
    if (sleeping > 0) {
        // With one sleeper, signal(3) wakes one thread; with five sleepers it wakes three.
        int32_t wake = sleeping < static_cast<int32_t>(count) ? sleeping : static_cast<int32_t>(count);
        syscall(SYS_futex, reinterpret_cast<int32_t*>(&count_), FUTEX_WAKE_PRIVATE, wake, nullptr, nullptr, 0);
    }
}

void Semaphore::wait() {
    while (!take()) sleepUntilSignalled(nullptr);
}

bool Semaphore::waitFor(uint32_t milliseconds) {
    timespec deadline = deadlineAfter(milliseconds);
    for (;;) {
        if (take()) return true;
        // The last take() catches a count raised just as the deadline passed.
        if (!sleepUntilSignalled(&deadline)) return take();
    }
}

bool Semaphore::tryWait() { return take(); }

AutoResetEvent::AutoResetEvent() {
    pthread_mutex_init(nativeMutex(mutex_), nullptr);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    // This must be the clock deadlineAfter reads, or the timed wait would compare unrelated times.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(nativeCondition(condition_), &attributes);
    pthread_condattr_destroy(&attributes);
}

AutoResetEvent::~AutoResetEvent() {
    pthread_cond_destroy(nativeCondition(condition_));
    pthread_mutex_destroy(nativeMutex(mutex_));
}

void AutoResetEvent::set() {
    pthread_mutex_lock(nativeMutex(mutex_));
    signalled_ = true;
    pthread_cond_signal(nativeCondition(condition_));
    pthread_mutex_unlock(nativeMutex(mutex_));
}

void AutoResetEvent::wait() {
    pthread_mutex_lock(nativeMutex(mutex_));
    while (!signalled_) pthread_cond_wait(nativeCondition(condition_), nativeMutex(mutex_));
    // Clearing the flag under the mutex lets one set() release one waiter; several set() calls
    // before a wait count as one.
    signalled_ = false;
    pthread_mutex_unlock(nativeMutex(mutex_));
}

bool AutoResetEvent::waitFor(uint32_t milliseconds) {
    timespec deadline = deadlineAfter(milliseconds);
    pthread_mutex_lock(nativeMutex(mutex_));
    while (!signalled_) {
        if (pthread_cond_timedwait(nativeCondition(condition_), nativeMutex(mutex_), &deadline) == ETIMEDOUT) break;
    }
    // The flag decides the result, not the timeout, so a set() that arrives together with the
    // deadline still counts.
    bool taken = signalled_;
    signalled_ = false;
    pthread_mutex_unlock(nativeMutex(mutex_));
    return taken;
}

}  // namespace platform
