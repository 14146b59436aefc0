/*
 * Checks a recursive mutex, its scope guard and its wake-ups. The owner may lock again at will, so
 * exclusion shows only from another thread; onOtherThread therefore runs a tryLock probe on a
 * fresh engine thread and brings back the answer. The contention tests share a struct on the
 * test's stack with their workers and join them before it goes out of scope.
 */
#include "core/sync/Mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "core/threads/Thread.h"

namespace {

using engine::Mutex;
using engine::MutexLock;
using engine::Thread;

// Runs `probe` on an engine thread and returns its answer.
template <typename Probe>
bool onOtherThread(Probe probe) {
    // The thread function gets one untyped pointer and captures nothing, so this struct carries
    // the probe in and the answer out.
    struct Call {
        Probe* probe;
        bool answer = false;
    } call{&probe};
    Thread thread;
    EXPECT_TRUE(thread.start(
        [](void* raw) -> uint32_t {
            auto* c = static_cast<Call*>(raw);
            c->answer = (*c->probe)();
            return 0;
        },
        &call));
    // The join must precede the read of answer, a plain bool, and keeps call alive while the
    // thread uses it.
    thread.join(false);
    return call.answer;
}

TEST(Mutex, IsRecursiveForItsOwnerAndExclusiveForOthers) {
    Mutex mutex;
    auto otherTakes = [&mutex] {
        if (!mutex.tryLock()) return false;
        // A probe that gets the mutex gives it back on its own thread, so probing leaves the state
        // as it was.
        mutex.unlock();
        return true;
    };
    mutex.lock();
    mutex.lock();
    EXPECT_TRUE(mutex.tryLock());
    // The owner now holds three levels. Two unlocks leave one, and the third frees the mutex for
    // others.
    EXPECT_FALSE(onOtherThread(otherTakes));
    mutex.unlock();
    mutex.unlock();
    EXPECT_FALSE(onOtherThread(otherTakes)) << "still held once";
    mutex.unlock();
    EXPECT_TRUE(onOtherThread(otherTakes));
}

TEST(Mutex, ScopeGuardReleasesOnExit) {
    Mutex mutex;
    auto otherTakes = [&mutex] {
        if (!mutex.tryLock()) return false;
        mutex.unlock();
        return true;
    };
    {
        MutexLock guard(&mutex);
        EXPECT_FALSE(onOtherThread(otherTakes));
    }
    EXPECT_TRUE(onOtherThread(otherTakes));
}

TEST(Mutex, CanBeDestroyedAndInitialisedAgain) {
    Mutex mutex;
    mutex.destroy();
    // After destroy, init has to run before the next lock.
    mutex.init();
    mutex.lock();
    EXPECT_TRUE(mutex.tryLock());
    mutex.unlock();
    mutex.unlock();
}

TEST(Mutex, KeepsACountExactUnderContention) {
    constexpr int kThreads = 8;
    constexpr int kIncrements = 20000;
    struct Shared {
        Mutex mutex;
        // Holds early threads back until all eight have been started, so that they really compete.
        std::atomic<bool> go{false};
        int64_t counter = 0;  // plain on purpose: only the mutex protects it
        // Number of threads inside the guarded section. A value other than 1 right after the
        // increment means two got in together.
        int inside = 0;
        bool overlapped = false;
    } shared;
    std::vector<Thread> threads(kThreads);
    for (Thread& thread : threads) {
        ASSERT_TRUE(thread.start(
            [](void* raw) -> uint32_t {
                auto* s = static_cast<Shared*>(raw);
                while (!s->go.load()) engine::sleepFor(0.0);
                for (int i = 0; i < kIncrements; ++i) {
                    MutexLock guard(&s->mutex);
                    if (++s->inside != 1) s->overlapped = true;
                    if (i % 64 == 0) {
                        MutexLock again(&s->mutex);  // recursion under contention
                        ++s->counter;
                    } else {
                        ++s->counter;
                    }
                    --s->inside;
                }
                return 0;
            },
            &shared));
    }
    shared.go = true;
    for (Thread& thread : threads) thread.join(false);
    // 8 * 20000 = 160000; a lost update would leave less.
    EXPECT_EQ(shared.counter, int64_t{kThreads} * kIncrements);
    EXPECT_FALSE(shared.overlapped);
}

// Waiters held long past their spin go to sleep; the unlock must wake every one
// of them in turn (a lost wake-up hangs this test).
TEST(Mutex, WakesEveryWaiterThatWentToSleep) {
    constexpr int kWaiters = 4;
    struct Shared {
        Mutex mutex;
        std::atomic<int> arrived{0};
        int entered = 0;  // plain on purpose: only the mutex protects it
    } shared;
    shared.mutex.lock();
    std::vector<Thread> threads(kWaiters);
    for (Thread& thread : threads) {
        ASSERT_TRUE(thread.start(
            [](void* raw) -> uint32_t {
                auto* s = static_cast<Shared*>(raw);
                // Raised before locking, so it says that a waiter is about to lock, not that it
                // sleeps. The pause after the arrival loop covers that gap.
                ++s->arrived;
                MutexLock guard(&s->mutex);
                ++s->entered;
                return 0;
            },
            &shared));
    }
    while (shared.arrived.load() < kWaiters) engine::sleepFor(0.0);
    engine::sleepFor(0.02);  // far longer than any spin
    EXPECT_FALSE(onOtherThread([&shared] {
        if (!shared.mutex.tryLock()) return false;
        shared.mutex.unlock();
        return true;
    }));
    // Reading the plain field is fine here because this thread still holds the mutex.
    EXPECT_EQ(shared.entered, 0);
    shared.mutex.unlock();
    for (Thread& thread : threads) thread.join(false);
    EXPECT_EQ(shared.entered, kWaiters);
    // Shows that the last waiter's guard left the mutex free.
    EXPECT_TRUE(shared.mutex.tryLock());
    shared.mutex.unlock();
}

}  // namespace
