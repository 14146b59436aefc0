#pragma once
// The engine's lock: recursive (the owning thread may lock it again), and a
// thread that finds it taken spins up to 200 times before it sleeps in the kernel.
//
// Threads: any. The owner and the recursion depth are kept here, so that a
// re-lock by the owner costs no system call and waiting threads spin on a plain
// read instead of hammering the lock with exchanges. The system lock underneath
// is taken once per outermost lock.

#include <atomic>
#include <cstdint>
#include <new>

#include "platform/Mutex.h"
#include "platform/Thread.h"

namespace engine {

class Mutex {
public:
    Mutex() { init(); }
    ~Mutex() { destroy(); }
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void init() {
        lock_ = new (storage_) platform::RecursiveMutex(0);  // the spinning happens in lock()
        owner_.store(0, std::memory_order_relaxed);
        depth_ = 0;
    }
    void destroy() {
        if (lock_) lock_->~RecursiveMutex();
        lock_ = nullptr;
    }

    void lock() {
        uint32_t self = platform::currentThreadId();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return;
        }
        // Each look at the lock pulls its cache line away from the holder, so the
        // pauses between looks grow; the spin still ends after kSpinCount pauses.
        unsigned pauses = 1;
        for (unsigned spun = 0; spun < kSpinCount; spun += pauses, pauses = pauses < 16 ? pauses * 2 : 16) {
            if (owner_.load(std::memory_order_relaxed) == 0 && lock_->tryLock()) return takeOwnership(self);
            for (unsigned i = 0; i < pauses; ++i) platform::spinPause();
        }
        lock_->lock();
        takeOwnership(self);
    }

    void unlock() {
        if (--depth_ != 0) return;
        owner_.store(0, std::memory_order_relaxed);
        lock_->unlock();
    }

    // True when the lock was taken without waiting.
    bool tryLock() {
        uint32_t self = platform::currentThreadId();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return true;
        }
        if (!lock_->tryLock()) return false;
        takeOwnership(self);
        return true;
    }

private:
    static constexpr unsigned kSpinCount = 200;

    void takeOwnership(uint32_t self) {
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
    }

    alignas(platform::RecursiveMutex) unsigned char storage_[sizeof(platform::RecursiveMutex)];
    platform::RecursiveMutex* lock_ = nullptr;
    // The holder's thread id, 0 when free. Only the holder writes it; others read
    // it as a hint, and a thread can only ever see its own id here while it holds the lock.
    std::atomic<uint32_t> owner_{0};
    uint32_t depth_ = 0;  // touched only by the holder
};

// Holds a Mutex for the lifetime of the scope.
class MutexLock {
public:
    explicit MutexLock(Mutex* mutex) : mutex_(mutex) { mutex_->lock(); }
    ~MutexLock() { mutex_->unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex* mutex_;
};

}  // namespace engine
