/*
 * Checks a spin lock that keeps its whole state in one word: zero when free, the number of
 * readers, or a writer mark. The first test reads that word directly, the second holds a reader
 * back behind a writer, and the third mixes readers and writers over plain data. Each ends by
 * expecting zero, so an unbalanced unlock shows up.
 */
#include "core/sync/ReaderWriterSpinLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using engine::ReaderWriterSpinLock;
using engine::SpinReadLockScope;
using engine::SpinWriteLockScope;

TEST(ReaderWriterSpinLock, WordCountsReadersAndMarksTheWriter) {
    ReaderWriterSpinLock lock;
    EXPECT_EQ(lock.wordForTesting(), 0);
    lock.lockRead();
    lock.lockRead();
    EXPECT_EQ(lock.wordForTesting(), 2);
    EXPECT_FALSE(lock.tryLockWrite());
    lock.unlockRead();
    lock.unlockRead();
    EXPECT_EQ(lock.wordForTesting(), 0);
    {
        SpinWriteLockScope write(lock);
        EXPECT_EQ(lock.wordForTesting(), ReaderWriterSpinLock::kWriterHeld);
        EXPECT_FALSE(lock.tryLockWrite());
    }
    EXPECT_EQ(lock.wordForTesting(), 0);
}

TEST(ReaderWriterSpinLock, ReaderWaitsUntilTheWriterLeaves) {
    ReaderWriterSpinLock lock;
    // Taken before the reader thread exists, so the reader is sure to find a writer.
    lock.lockWrite();
    std::atomic<bool> readerIn{false};
    std::thread reader([&] {
        SpinReadLockScope read(lock);
        readerIn.store(true);
    });
    // The yields give the reader time to slip in wrongly; a working lock passes whatever the
    // scheduling.
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();
    EXPECT_FALSE(readerIn.load());
    lock.unlockWrite();
    reader.join();
    EXPECT_TRUE(readerIn.load());
    EXPECT_EQ(lock.wordForTesting(), 0);
}

// Writers bump two plain counters that readers must always see equal.
TEST(ReaderWriterSpinLock, WritersExcludeReadersAndEachOther) {
    ReaderWriterSpinLock lock;
    int64_t first = 0;
    int64_t second = 0;
    std::atomic<int> tornReads{0};
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                SpinWriteLockScope write(lock);
                // Between the two increments first is one ahead of second, which a wrongly
                // admitted reader would see.
                ++first;
                ++second;
            }
        });
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                SpinReadLockScope read(lock);
                if (first != second) tornReads.fetch_add(1);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(tornReads.load(), 0);
    // Three writers of 2000 rounds give 6000 if no increment is lost.
    EXPECT_EQ(first, 3 * kRounds);
    EXPECT_EQ(lock.wordForTesting(), 0);
}

}  // namespace
