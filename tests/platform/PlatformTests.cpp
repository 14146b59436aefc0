#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/Clock.h"
#include "platform/Environment.h"
#include "platform/File.h"
#include "platform/Mutex.h"
#include "platform/Semaphore.h"
#include "platform/Thread.h"

namespace {

struct ThreadProbe {
    std::atomic<uint32_t> seenId{0};
};

uint32_t recordOwnId(void* argument) {
    static_cast<ThreadProbe*>(argument)->seenId = platform::currentThreadId();
    return 42;
}

TEST(PlatformThread, ReportsItsIdBeforeRunningAndReturnsExitCode) {
    ThreadProbe probe;
    platform::ThreadHandle handle;
    uint32_t id = 0;
    ASSERT_TRUE(platform::createThread(&recordOwnId, &probe, 0, &handle, &id));
    EXPECT_NE(id, 0u);
    EXPECT_EQ(platform::joinThread(&handle), 42u);
    EXPECT_EQ(probe.seenId.load(), id);
    EXPECT_EQ(handle.native, nullptr);
    EXPECT_EQ(platform::joinThread(&handle), 0u);
}

TEST(PlatformThread, NamesAreVisibleInTheTaskList) {
    ASSERT_TRUE(platform::setThreadName(platform::currentThreadId(), "a-very-long-thread-name"));
    char name[32];
    ASSERT_TRUE(platform::getThreadName(platform::currentThreadId(), name, sizeof name));
    EXPECT_STREQ(name, "a-very-long-thr");
}

TEST(PlatformMutex, IsRecursiveAndTryLockFailsAcrossThreads) {
    platform::RecursiveMutex mutex;
    mutex.lock();
    EXPECT_TRUE(mutex.tryLock());
    struct Shared {
        platform::RecursiveMutex* mutex;
        std::atomic<bool> taken{true};
    } shared{&mutex};
    platform::ThreadHandle handle;
    ASSERT_TRUE(platform::createThread(
        [](void* raw) -> uint32_t {
            auto* s = static_cast<Shared*>(raw);
            bool got = s->mutex->tryLock();
            if (got) s->mutex->unlock();
            s->taken = got;
            return 0;
        },
        &shared, 0, &handle, nullptr));
    platform::joinThread(&handle);
    EXPECT_FALSE(shared.taken.load());
    mutex.unlock();
    mutex.unlock();
}

TEST(PlatformSemaphore, CountsAndTimesOut) {
    platform::Semaphore semaphore(1);
    EXPECT_TRUE(semaphore.tryWait());
    EXPECT_FALSE(semaphore.tryWait());
    EXPECT_FALSE(semaphore.waitFor(1));
    semaphore.signal(2);
    EXPECT_TRUE(semaphore.waitFor(1));
    EXPECT_TRUE(semaphore.tryWait());
}

TEST(PlatformEvent, ResetsAfterWakingOneWaiter) {
    platform::AutoResetEvent event;
    event.set();
    EXPECT_TRUE(event.waitFor(1));
    EXPECT_FALSE(event.waitFor(1));
}

TEST(PlatformClock, IsMonotonic) {
    int64_t first = platform::performanceCounter();
    platform::sleepMilliseconds(2);
    EXPECT_GE(platform::performanceCounter() - first, platform::performanceFrequency() / 1000);
}

TEST(PlatformFile, WritesReadsAndCreatesFolders) {
    std::string folder = platform::temporaryFolder() + "/engine-platform-test-" +
                         std::to_string(platform::currentThreadId()) + "/a/b";
    ASSERT_TRUE(platform::createFolders(folder.c_str()));
    std::string path = folder + "/file.bin";
    platform::FileHandle file;
    ASSERT_TRUE(platform::openFile(path.c_str(), platform::FileMode::write, &file));
    EXPECT_EQ(platform::writeFile(file, "hello", 5), 5);
    platform::closeFile(&file);
    ASSERT_TRUE(platform::openFile(path.c_str(), platform::FileMode::read, &file));
    EXPECT_EQ(platform::fileSize(file), 5);
    char buffer[8] = {};
    EXPECT_EQ(platform::readFileAt(file, 1, buffer, 8), 4);
    EXPECT_STREQ(buffer, "ello");
    platform::closeFile(&file);
    EXPECT_TRUE(platform::deleteFile(path.c_str()));
    EXPECT_FALSE(platform::fileExists(path.c_str()));
}

}  // namespace
