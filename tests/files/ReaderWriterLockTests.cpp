/*
 * Checks a reader-writer lock through its single state word and through the order in which threads
 * get in. The first test pins down the counters with one thread, the second drives a writer and
 * two readers into their waits one step at a time, and the third lets eight threads contend. The
 * staged test moves on only once the word shows that the other threads have queued.
 */
#include "files/ReaderWriterLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace engine {
namespace {

// A writer adds this both while it waits and while it holds the lock. Active readers count from
// bit 0, waiting readers from bit 11 and writers from bit 22.
constexpr int32_t kOneWriter = 1 << 22;
constexpr int32_t kOneWaitingReader = 1 << 11;

// Spins (yielding) until the lock word shows the expected value; the states the
// tests wait for are reached by other threads entering their waits.
void waitForState(const ReaderWriterLock& lock, int32_t expected) {
    // The deadline turns a state that is never reached into a failed check that prints the actual
    // word, instead of an endless spin.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (lock.stateForTesting() != expected && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_EQ(lock.stateForTesting(), expected);
}

TEST(ReaderWriterLock, CountersSitInTheirFieldsAndReturnToZero) {
    ReaderWriterLock lock;
    lock.lockRead();
    lock.lockRead();
    EXPECT_EQ(lock.stateForTesting(), 2);
    lock.unlockRead();
    lock.unlockRead();
    EXPECT_EQ(lock.stateForTesting(), 0);
    lock.lockWrite();
    EXPECT_EQ(lock.stateForTesting(), kOneWriter);
    lock.unlockWrite();
    EXPECT_EQ(lock.stateForTesting(), 0);
}

TEST(ReaderWriterLock, ReadersQueueBehindAnAnnouncedWriterAndAreAdmittedTogether) {
    ReaderWriterLock lock;
    std::atomic<int> order{0};
    // A plain int is enough: the test reads it only after joining the writer, and the join orders
    // the write before the read.
    int writerTurn = 0;
    std::atomic<int> readersIn{0};

    lock.lockRead();
    std::thread writer([&] {
        lock.lockWrite();
        writerTurn = ++order;
        lock.unlockWrite();
    });
    waitForState(lock, 1 | kOneWriter);

    // Two readers arrive while a reader still holds the lock: they wait, because a writer is announced.
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i) {
        readers.emplace_back([&] {
            lock.lockRead();
            EXPECT_GT(order.load(), 0) << "a reader went in before the waiting writer";
            readersIn.fetch_add(1);
            lock.unlockRead();
        });
    }
    // One active reader, one writer and two waiting readers: 1 + 4194304 + 2 * 2048 = 4198401.
    waitForState(lock, 1 | kOneWriter | 2 * kOneWaitingReader);
    EXPECT_EQ(readersIn.load(), 0);

    lock.unlockRead();
    writer.join();
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(writerTurn, 1);
    EXPECT_EQ(readersIn.load(), 2);
    EXPECT_EQ(lock.stateForTesting(), 0);
}

TEST(ReaderWriterLock, WritersExcludeEveryoneUnderContention) {
    ReaderWriterLock lock;
    // Two counters changed together under the write hold; readers must never see them differ.
    int64_t first = 0;
    int64_t second = 0;
    std::atomic<bool> torn{false};
    constexpr int kThreads = 8;
    constexpr int kRounds = 3000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // The offset t staggers the threads, so they do not all write in the same round.
                if ((i + t) % 4 == 0) {
                    WriteLockScope hold(lock);
                    ++first;
                    ++second;
                } else {
                    ReadLockScope hold(lock);
                    if (first != second) torn.store(true);
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_FALSE(torn.load());
    EXPECT_EQ(first, second);
    // 3000 is a multiple of 4, so each thread writes exactly 750 times whatever its offset, and 8
    // threads give 6000. A smaller total would mean lost increments.
    EXPECT_EQ(first, static_cast<int64_t>(kThreads) * kRounds / 4);
    EXPECT_EQ(lock.stateForTesting(), 0);
}

}  // namespace
}  // namespace engine
