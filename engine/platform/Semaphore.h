#pragma once
// Counting semaphore and auto-reset event. Waits repeat when a signal interrupts them.

#include <atomic>
#include <cstdint>

namespace platform {

// The count and the number of sleepers live in user space: a signal with nobody
// asleep, and a wait that finds the count positive, make no system call, and
// signal(n) wakes up to n sleepers with one call.
class Semaphore {
public:
    explicit Semaphore(uint32_t initialCount = 0);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void signal(uint32_t count = 1);
    void wait();
    // Waits at most `milliseconds`; true when the count was taken.
    bool waitFor(uint32_t milliseconds);
    bool tryWait();

private:
    bool take();
    bool sleepUntilSignalled(const void* deadline);

    std::atomic<int32_t> count_;
    std::atomic<int32_t> sleepers_{0};
};

// Set wakes one waiter (or the next one to wait) and then resets itself.
class AutoResetEvent {
public:
    AutoResetEvent();
    ~AutoResetEvent();
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    void set();
    void wait();
    bool waitFor(uint32_t milliseconds);

private:
    alignas(8) unsigned char mutex_[48];
    alignas(8) unsigned char condition_[48];
    bool signalled_ = false;
};

}  // namespace platform
