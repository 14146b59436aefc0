#pragma once
// The engine's lock: recursive, and it spins 200 times before the thread sleeps.

#include <new>

#include "platform/Mutex.h"

namespace engine {

class Mutex {
public:
    Mutex() { init(); }
    ~Mutex() { destroy(); }
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void init() { lock_ = new (storage_) platform::RecursiveMutex(kSpinCount); }
    void destroy() {
        if (lock_) lock_->~RecursiveMutex();
        lock_ = nullptr;
    }

    void lock() { lock_->lock(); }
    void unlock() { lock_->unlock(); }
    // True when the lock was taken without waiting.
    bool tryLock() { return lock_->tryLock(); }

private:
    static constexpr unsigned kSpinCount = 200;
    alignas(platform::RecursiveMutex) unsigned char storage_[sizeof(platform::RecursiveMutex)];
    platform::RecursiveMutex* lock_ = nullptr;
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
