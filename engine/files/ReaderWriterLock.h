#pragma once
// Reader/writer lock for registries that many threads read and few change (the
// mount table, the path registry, the class registry). Any number of readers
// hold it together, a writer holds it alone. The bookkeeping is one 32-bit word
// changed only by compare-and-swap; a thread that has to wait sleeps on one of
// two semaphores instead of spinning.
//
// Embedded by value in its owner. Not recursive: a thread must not take it again,
// for reading or writing, while it holds it. There is no upgrade: release the read
// hold, then take the write hold (what was read may have changed in between).
// A reader arriving while a writer holds or waits for the lock queues behind it;
// the writer's release admits every queued reader at once.
// Limits: 1023 holding readers, 1023 waiting readers, 511 writers (holding plus
// waiting); callers stay below them.

#include <atomic>
#include <cstdint>

#include "platform/Semaphore.h"

namespace engine {

class ReaderWriterLock {
public:
    ReaderWriterLock() = default;
    ReaderWriterLock(const ReaderWriterLock&) = delete;
    ReaderWriterLock& operator=(const ReaderWriterLock&) = delete;

    void lockRead();
    void unlockRead();
    void lockWrite();
    void unlockWrite();

    // The lock word, for tests and diagnostics: bits 0-10 holding readers,
    // 11-21 waiting readers, 22-31 writers.
    int32_t stateForTesting() const { return state_.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> state_{0};
    platform::Semaphore readerSemaphore_{0};
    platform::Semaphore writerSemaphore_{0};
};

// Holds a lock for reading or writing for one scope.
class ReadLockScope {
public:
    explicit ReadLockScope(ReaderWriterLock& lock) : lock_(lock) { lock_.lockRead(); }
    ~ReadLockScope() { lock_.unlockRead(); }
    ReadLockScope(const ReadLockScope&) = delete;
    ReadLockScope& operator=(const ReadLockScope&) = delete;

private:
    ReaderWriterLock& lock_;
};

class WriteLockScope {
public:
    explicit WriteLockScope(ReaderWriterLock& lock) : lock_(lock) { lock_.lockWrite(); }
    ~WriteLockScope() { lock_.unlockWrite(); }
    WriteLockScope(const WriteLockScope&) = delete;
    WriteLockScope& operator=(const WriteLockScope&) = delete;

private:
    ReaderWriterLock& lock_;
};

}  // namespace engine
