/*
 * These tests cover a queue with two routes: calls posted to worker threads, and calls held until
 * runPending drains them. The last test uses the shared queue, the others each build their own.
 * The callbacks capture nothing, so they report through gCalls or through function-local statics.
 * gCalls carries over between tests, so each test that reads it zeroes it first.
 */
#include "loading/DeferredCallQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/log/Report.h"
#include "platform/Thread.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

std::atomic<int32_t> gCalls{0};
void countCall(void*) { gCalls.fetch_add(1); }

// The pointer value itself is the number to add and is never dereferenced.
void addArgument(void* argument) { gCalls.fetch_add(static_cast<int32_t>(reinterpret_cast<intptr_t>(argument))); }

// Spins without a time limit, so a lost call shows up as a hang. It also returns when the count is
// exceeded, which is why callers check the exact value afterwards.
void waitForCalls(int32_t count) {
    while (gCalls.load() < count) std::this_thread::yield();
}

TEST(DeferredCallQueue, WhileNotRunningEveryOperationDoesNothingAndADroppedCallIsReportedOnce) {
    clearReportOnce();
    gCalls = 0;
    DeferredCallQueue queue;
    ReportCapture capture;
    queue.postToWorkers(&countCall, nullptr);
    queue.queueMainThreadCall(&countCall, nullptr);
    queue.postToWorkers(&countCall, nullptr);
    queue.runPending();
    EXPECT_EQ(gCalls.load(), 0);
    // Three calls have been dropped by now, two for workers and one for the main thread, yet they
    // share one report.
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_TRUE(capture.contains("not running"));
    EXPECT_EQ(queue.workerCount(), 0u);

    // After a stop it is the same again.
    ASSERT_TRUE(queue.startWorkers());
    // Queued while running but not drained before the stop, so the later runPending must not run
    // it.
    queue.queueMainThreadCall(&countCall, nullptr);
    queue.stopWorkers();
    queue.runPending();
    queue.postToWorkers(&countCall, nullptr);
    EXPECT_EQ(gCalls.load(), 0);
}

TEST(DeferredCallQueue, StartsOnceWithOneWorkerPerProcessor) {
    DeferredCallQueue queue;
    EXPECT_FALSE(queue.isRunning());
    EXPECT_TRUE(queue.startWorkers());
    EXPECT_FALSE(queue.startWorkers());
    EXPECT_TRUE(queue.isRunning());
    EXPECT_EQ(queue.workerCount(), platform::processorCount());
    queue.stopWorkers();
    EXPECT_FALSE(queue.isRunning());
}

TEST(DeferredCallQueue, CallsPostedFromManyThreadsAllRunOnTheWorkers) {
    gCalls = 0;
    DeferredCallQueue queue;
    ASSERT_TRUE(queue.startWorkers());
    constexpr int32_t kThreads = 8;
    constexpr int32_t kPerThread = 500;
    std::vector<std::thread> posters;
    for (int32_t t = 0; t < kThreads; ++t) {
        posters.emplace_back([&] {
            for (int32_t i = 0; i < kPerThread; ++i) queue.postToWorkers(&addArgument, reinterpret_cast<void*>(intptr_t{1}));
        });
    }
    // Joining only proves that all 8 * 500 = 4000 calls were posted; workers may still be running
    // them, hence the wait.
    for (std::thread& poster : posters) poster.join();
    waitForCalls(kThreads * kPerThread);
    EXPECT_EQ(gCalls.load(), kThreads * kPerThread);
    queue.stopWorkers();
}

struct Drain {
    DeferredCallQueue* queue;
    std::vector<int32_t> order;
};

TEST(DeferredCallQueue, MainThreadCallsFromManyThreadsRunAtTheNextDrainAndCallsQueuedMeanwhileWait) {
    DeferredCallQueue queue;
    ASSERT_TRUE(queue.startWorkers());
    EXPECT_EQ(queue.pendingCallsLabel(), kMemSmallArray);
    std::atomic<int32_t> ran{0};
    // Assigned separately from its declaration because a static initializer runs once, and a
    // repeated run would keep a pointer to a dead local.
    static std::atomic<int32_t>* counter;
    counter = &ran;
    constexpr int32_t kThreads = 8;
    constexpr int32_t kPerThread = 300;
    std::vector<std::thread> posters;
    for (int32_t t = 0; t < kThreads; ++t) {
        posters.emplace_back([&] {
            for (int32_t i = 0; i < kPerThread; ++i) {
                queue.queueMainThreadCall([](void*) { counter->fetch_add(1); }, nullptr);
            }
        });
    }
    for (std::thread& poster : posters) poster.join();
    EXPECT_EQ(ran.load(), 0);
    queue.runPending();
    EXPECT_EQ(ran.load(), kThreads * kPerThread);
    EXPECT_EQ(queue.pendingCallsLabel(), kMemBackgroundWorkers);

    // A call that queues another: the second waits for the next drain, and order is kept.
    static Drain drain;
    // Reassigning clears the order left by an earlier run in the same process.
    drain = Drain{&queue, {}};
    queue.queueMainThreadCall(
        [](void*) {
            drain.order.push_back(1);
            drain.queue->queueMainThreadCall([](void*) { drain.order.push_back(3); }, nullptr);
        },
        nullptr);
    queue.queueMainThreadCall([](void*) { drain.order.push_back(2); }, nullptr);
    queue.runPending();
    // Call 1 queues 3 during the drain, but 3 stays behind until the second runPending.
    EXPECT_EQ(drain.order, (std::vector<int32_t>{1, 2}));
    queue.runPending();
    EXPECT_EQ(drain.order, (std::vector<int32_t>{1, 2, 3}));
    queue.stopWorkers();
}

TEST(DeferredCallQueue, TheSharedQueueIsCreatedRunning) {
    gCalls = 0;
    DeferredCallQueue* queue = getDeferredCallQueue();
    EXPECT_TRUE(queue->isRunning());
    EXPECT_EQ(getDeferredCallQueue(), queue);
    queue->postToWorkers(&countCall, nullptr);
    // Waiting first keeps the count independent of what destruction does with unfinished calls.
    waitForCalls(1);
    destroyDeferredCallQueue();
    EXPECT_EQ(gCalls.load(), 1);
}

}  // namespace
}  // namespace engine::test
