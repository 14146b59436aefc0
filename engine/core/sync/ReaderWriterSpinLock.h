#pragma once
// The reader/writer spin lock on one word, for registries that are read on hot
// paths and written rarely (property names, keywords, tags, program creation,
// the surface-to-texture table). The word is 0 when free, the number of
// readers while read, and kWriterHeld while a writer holds it.
//
// A reader adds one by compare-and-swap unless a writer holds the word; a writer
// swaps 0 for kWriterHeld. Both pause and retry while they cannot; nothing
// sleeps, so hold it only for a few instructions. Not recursive, no upgrade, no
// fairness: a steady stream of readers can keep a writer waiting.
//
// Threads: any. The word is embedded by value in its owner (constexpr-constructible,
// so a static lock is ready before any dynamic initialiser runs).

#include <atomic>
#include <cstdint>

#include "platform/Thread.h"

namespace engine {

class ReaderWriterSpinLock {
public:
    static constexpr int32_t kWriterHeld = -15;

    constexpr ReaderWriterSpinLock() = default;
    ReaderWriterSpinLock(const ReaderWriterSpinLock&) = delete;
    ReaderWriterSpinLock& operator=(const ReaderWriterSpinLock&) = delete;

    void lockRead() {
        int32_t seen = word_.load(std::memory_order_relaxed);
        for (;;) {
            if (seen == kWriterHeld) {
                platform::spinPause();
                seen = word_.load(std::memory_order_relaxed);
                continue;
            }
            if (word_.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
                return;
            }
        }
    }

    void unlockRead() { word_.fetch_sub(1, std::memory_order_release); }

    void lockWrite() {
        for (;;) {
            int32_t expected = 0;
            if (word_.compare_exchange_weak(expected, kWriterHeld, std::memory_order_acquire,
                                            std::memory_order_relaxed)) {
                return;
            }
            platform::spinPause();
        }
    }

    // True when the write hold was taken at once.
    bool tryLockWrite() {
        int32_t expected = 0;
        return word_.compare_exchange_strong(expected, kWriterHeld, std::memory_order_acquire,
                                             std::memory_order_relaxed);
    }

    void unlockWrite() { word_.store(0, std::memory_order_release); }

    // The word, for tests and diagnostics.
    int32_t wordForTesting() const { return word_.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> word_{0};
};

class SpinReadLockScope {
public:
    explicit SpinReadLockScope(ReaderWriterSpinLock& lock) : lock_(lock) { lock_.lockRead(); }
    ~SpinReadLockScope() { lock_.unlockRead(); }
    SpinReadLockScope(const SpinReadLockScope&) = delete;
    SpinReadLockScope& operator=(const SpinReadLockScope&) = delete;

private:
    ReaderWriterSpinLock& lock_;
};

class SpinWriteLockScope {
public:
    explicit SpinWriteLockScope(ReaderWriterSpinLock& lock) : lock_(lock) { lock_.lockWrite(); }
    ~SpinWriteLockScope() { lock_.unlockWrite(); }
    SpinWriteLockScope(const SpinWriteLockScope&) = delete;
    SpinWriteLockScope& operator=(const SpinWriteLockScope&) = delete;

private:
    ReaderWriterSpinLock& lock_;
};

}  // namespace engine
