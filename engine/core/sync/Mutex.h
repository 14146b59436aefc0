#pragma once
// The engine's lock: recursive (the owning thread may lock it again), and a
// thread that finds it taken spins up to 200 times before it sleeps in the kernel
// (a thread that finds others already asleep on it joins them at once).
//
// Threads: any. The lock is one word: free, held, or held with sleepers. An
// uncontended lock and unlock cost one atomic read-modify-write each; waiting
// threads spin on a plain read with a bounded number of pauses between looks,
// so they do not pull the word away from the holder, and only an unlock that
// finds sleepers wakes one (the word's wait and notify sleep in the kernel
// without a system call on the uncontended path). The owner and the recursion
// depth are kept beside the word, so a re-lock by the owner is a plain increment.
//
// init() and destroy() hold no system resource; destroy() must not be called
// while the lock is held or waited on.

#include <atomic>
#include <cstdint>
#include <new>

#include "platform/Thread.h"

namespace engine {

class Mutex {
public:
    Mutex() { init(); }
    ~Mutex() { destroy(); }
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void init() {
        state_.store(kFree, std::memory_order_relaxed);
        owner_.store(0, std::memory_order_relaxed);
        depth_ = 0;
    }
    void destroy() {}

    void lock() {
        uint32_t self = platform::currentThreadId();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return;
        }
        uint32_t expected = kFree;
        if (!state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed)) {
            lockContended();
        }
        takeOwnership(self);
    }

    void unlock() {
        if (--depth_ != 0) return;
        owner_.store(0, std::memory_order_relaxed);
        if (state_.exchange(kFree, std::memory_order_release) == kHeldWithSleepers) state_.notify_one();
    }

    // True when the lock was taken without waiting.
    bool tryLock() {
        uint32_t self = platform::currentThreadId();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return true;
        }
        uint32_t expected = kFree;
        if (!state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed)) {
            return false;
        }
        takeOwnership(self);
        return true;
    }

private:
    static constexpr unsigned kSpinCount = 200;
    static constexpr unsigned kMaxPausesPerLook = 16;

    enum : uint32_t {
        kFree = 0,
        kHeld = 1,
        kHeldWithSleepers = 2,  // the unlock must wake a sleeper
    };

    void lockContended() {
        // Each look at the word pulls its cache line away from the holder, so the
        // pauses between looks grow; the spin still ends after kSpinCount pauses.
        unsigned pauses = 1;
        for (unsigned spun = 0; spun < kSpinCount;) {
            for (unsigned i = 0; i < pauses; ++i) platform::spinPause();
            spun += pauses;
            if (pauses < kMaxPausesPerLook) pauses *= 2;
            uint32_t seen = state_.load(std::memory_order_relaxed);
            // Others already sleep on it: the lock is saturated, not briefly held, and a
            // spinner would only take it from the sleeper that is being woken.
            if (seen == kHeldWithSleepers) break;
            uint32_t expected = kFree;
            if (seen == kFree && state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                                                std::memory_order_relaxed)) {
                return;
            }
        }
        // From here on the word says "sleepers" whenever this thread may be asleep,
        // so the holder's unlock wakes it. A thread that takes the lock this way
        // leaves that mark, which at worst costs one needless wake.
        while (state_.exchange(kHeldWithSleepers, std::memory_order_acquire) != kFree) {
            state_.wait(kHeldWithSleepers, std::memory_order_relaxed);
        }
    }

    void takeOwnership(uint32_t self) {
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
    }

    std::atomic<uint32_t> state_{kFree};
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

// A lock for the whole life of the process, one per Tag type: built on first
// use in static storage and never destroyed, so that threads ending during
// process exit still find it, and on a cache line of its own, so that taking
// it never pulls away the words the linker puts beside it (which may be read
// on every allocation).
template <typename Tag>
Mutex& processLock() {
    alignas(64) static unsigned char storage[(sizeof(Mutex) + 63) / 64 * 64];
    static Mutex* lock = new (storage) Mutex();
    return *lock;
}

}  // namespace engine
