/*
 * Exercises the thread wrapper against real Linux threads, with single system calls swapped out
 * where a test needs a failure or a call count. Tests that inspect a live thread start
 * HeldThread::run, spin until its started flag is set, look at the thread through the wrapper or
 * through /proc, then release it or join with a stop request. The fixture resets the shared static
 * recorder before a test and restores the system calls after it. The plain tests at the end check
 * the pure conversions from seconds to milliseconds and from priority class to system priority.
 */
#include "core/threads/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>

#include "core/log/Report.h"
#include "support/ReportCapture.h"

namespace {

using engine::Thread;

// The kernel keeps this directory only while the thread exists, so callers read it between the
// start and the join.
std::string taskFile(uint32_t threadId, const char* file) {
    return "/proc/self/task/" + std::to_string(threadId) + "/" + file;
}

// The kernel ends the name with a newline, which getline drops. If the file cannot be opened the
// result is an empty string, not an error.
std::string readComm(uint32_t threadId) {
    std::ifstream in(taskFile(threadId, "comm"));
    std::string name;
    std::getline(in, name);
    return name;
}

// The nice value, field 19 of the task's stat line (counted after the command in parentheses).
int readNice(uint32_t threadId) {
    std::ifstream in(taskFile(threadId, "stat"));
    std::string line;
    std::getline(in, line);
    // The command may itself hold spaces and parentheses, so the search runs from the end for the
    // last one. Skipping two characters, the parenthesis and the space, puts the stream at field
    // 3.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    // Counting starts at 3 because fields 1 and 2 are already cut off. The loop reads 17 words and
    // overwrites the same string, so what remains is field 19.
    for (int i = 3; i <= 19; ++i) fields >> field;
    return std::stoi(field);
}

// There is no timeout: a flag that is never set hangs the test. That is why callers first assert
// that the start succeeded.
void waitUntil(const std::atomic<bool>& flag) {
    while (!flag.load()) std::this_thread::yield();
}

// A thread body that holds until released, so the test can look at the live thread.
struct HeldThread {
    // Must be set before the start, because run reads it without a null check.
    Thread* thread = nullptr;
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<uint32_t> seenId{0};
    std::atomic<bool> sawStopRequest{false};

    // The id is stored before started is raised, so a test that has waited for started can rely on
    // seenId. The loop ends on either a release or a stop request, and sawStopRequest records
    // afterwards whether a stop was requested.
    static uint32_t run(void* raw) {
        auto* self = static_cast<HeldThread*>(raw);
        self->seenId = engine::currentThreadId();
        self->started = true;
        while (!self->release.load() && !self->thread->isStopRequested()) std::this_thread::yield();
        self->sawStopRequest = self->thread->isStopRequested();
        return 7;
    }
};

// Counts priority changes without touching the system.
struct PriorityRecorder {
    // These are static because record is a static function with no object to write to. They
    // outlive a test, so SetUp puts them back.
    static inline std::atomic<int> calls{0};
    // 99 is no priority these tests expect, so a leftover 99 shows that no call arrived.
    static inline std::atomic<int> lastPriority{99};
    static inline std::atomic<bool> refuse{false};
    static bool record(uint32_t, int systemPriority) {
        // Counted before the answer is chosen, so refused calls count as well.
        ++calls;
        lastPriority = systemPriority;
        return !refuse.load();
    }
};

// What the finished hook saw.
struct Seen {
    static inline std::atomic<Thread*> thread{nullptr};
    static inline std::atomic<uint32_t> result{0};
    // Starts as true, so the final check for false passes only if the hook really ran and wrote
    // it.
    static inline std::atomic<bool> runningInHook{true};
};

class ThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        PriorityRecorder::calls = 0;
        PriorityRecorder::lastPriority = 99;
        PriorityRecorder::refuse = false;
    }
    // Null puts the real system calls back. Doing it here also covers a test that a failed
    // assertion ended early.
    void TearDown() override { engine::setThreadSystemCalls(nullptr); }

    // Only the priority call is replaced; threads are still really created, and their bodies run.
    void recordPriorityCalls() {
        engine::ThreadSystemCalls calls;
        calls.setThreadPriority = &PriorityRecorder::record;
        engine::setThreadSystemCalls(&calls);
    }
};

TEST_F(ThreadTest, RunsTheFunctionAndClearsRunningWhenItReturns) {
    Thread thread;
    HeldThread body;
    body.thread = &thread;
    EXPECT_FALSE(thread.isRunning());
    ASSERT_TRUE(thread.start(&HeldThread::run, &body));
    waitUntil(body.started);
    EXPECT_TRUE(thread.isRunning());
    EXPECT_EQ(thread.threadId(), body.seenId.load());
    EXPECT_NE(thread.threadId(), engine::currentThreadId());

    body.release = true;
    while (thread.isRunning()) std::this_thread::yield();  // cleared by the thread itself
    // A thread that has already finished by itself must still be joined, and that join succeeds.
    EXPECT_TRUE(thread.join(false));
    EXPECT_FALSE(thread.isRunning());
}

TEST_F(ThreadTest, CanBeStartedAgainAfterJoinButNotBefore) {
    engine::test::ReportCapture capture;
    Thread thread;
    thread.setName("restarted");
    // The first run ends with a stop request, which stays set after the join. Only the second run
    // can therefore show that a start clears it.
    for (int run = 0; run < 2; ++run) {
        HeldThread body;
        body.thread = &thread;
        ASSERT_TRUE(thread.start(&HeldThread::run, &body)) << "run " << run;
        waitUntil(body.started);
        EXPECT_FALSE(thread.isStopRequested()) << "start clears the previous stop request";
        if (run == 0) {
            // The refused start must leave this second body untouched, while the first body keeps
            // running until the join below.
            HeldThread other;
            other.thread = &thread;
            EXPECT_FALSE(thread.start(&HeldThread::run, &other));
            EXPECT_TRUE(capture.contains("restarted"));
            EXPECT_FALSE(other.started.load());
        }
        EXPECT_TRUE(thread.join(true));
    }
}

TEST_F(ThreadTest, JoinWithStopRequestSetsTheFlagBeforeWaiting) {
    Thread thread;
    HeldThread body;
    body.thread = &thread;
    ASSERT_TRUE(thread.start(&HeldThread::run, &body));
    waitUntil(body.started);
    // The body only ends on a stop request here, so the join returns only if it set the flag first.
    EXPECT_TRUE(thread.join(true));
    EXPECT_TRUE(body.sawStopRequest.load());
    // The join leaves the request set; only the next start clears it.
    EXPECT_TRUE(thread.isStopRequested());
}

TEST_F(ThreadTest, JoinWithoutStopRequestLeavesTheFlagClear) {
    Thread thread;
    HeldThread body;
    body.thread = &thread;
    ASSERT_TRUE(thread.start(&HeldThread::run, &body));
    waitUntil(body.started);
    // The join blocks this thread, so another one has to release the body. The short sleep makes
    // it likely that the join is already waiting, but the result does not depend on it.
    std::thread releaser([&body] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        body.release = true;
    });
    EXPECT_TRUE(thread.join(false));
    releaser.join();
    EXPECT_FALSE(body.sawStopRequest.load());
    EXPECT_FALSE(thread.isStopRequested());
}

TEST_F(ThreadTest, JoinFromTheThreadItselfIsRefusedWithAReportNamingIt) {
    engine::test::ReportCapture capture;
    // Each flag starts at the opposite of the expected value, so a body that never ran would fail
    // all three checks.
    struct SelfJoin {
        Thread* thread;
        std::atomic<bool> joined{true};
        std::atomic<bool> runningAfter{false};
        std::atomic<bool> stopAfter{true};
    };
    Thread thread;
    thread.setName("self-joiner");
    SelfJoin body{&thread};
    ASSERT_TRUE(thread.start(
        [](void* raw) -> uint32_t {
            auto* self = static_cast<SelfJoin*>(raw);
            // Waiting for itself would never end, so the join has to return false. It must also
            // refuse before setting the stop flag, which stopAfter checks.
            self->joined = self->thread->join(true);
            self->runningAfter = self->thread->isRunning();
            self->stopAfter = self->thread->isStopRequested();
            return 0;
        },
        &body));
    // The join from the creating thread still works after the refused one, and it guarantees that
    // the body has finished writing its flags.
    EXPECT_TRUE(thread.join(false));
    EXPECT_FALSE(body.joined.load());
    EXPECT_TRUE(body.runningAfter.load()) << "a refused join changes nothing";
    EXPECT_FALSE(body.stopAfter.load());
    EXPECT_EQ(capture.countWithSeverity(engine::kSeverityError), 1u);
    EXPECT_TRUE(capture.contains("self-joiner"));
}

TEST_F(ThreadTest, AFailedStartIsReportedAndNotLeftRunning) {
    engine::test::ReportCapture capture;
    engine::ThreadSystemCalls calls;
    calls.createThread = [](platform::ThreadEntry, void*, uint32_t, platform::ThreadHandle* handle,
                            uint32_t* id) {
        handle->native = nullptr;
        *id = 0;
        return false;
    };
    engine::setThreadSystemCalls(&calls);
    Thread thread;
    thread.setName("never-started");
    std::atomic<bool> ran{false};
    EXPECT_FALSE(thread.start(
        [](void* raw) -> uint32_t {
            *static_cast<std::atomic<bool>*>(raw) = true;
            return 0;
        },
        &ran));
    EXPECT_FALSE(thread.isRunning());
    EXPECT_TRUE(capture.contains("never-started"));
    EXPECT_TRUE(thread.join(true)) << "joining a thread that never started returns at once";
    EXPECT_FALSE(ran.load());

    // With the real calls back, the same object must start normally, which shows that the failure
    // left no state behind to block it.
    engine::setThreadSystemCalls(nullptr);
    EXPECT_TRUE(thread.start(
        [](void* raw) -> uint32_t {
            *static_cast<std::atomic<bool>*>(raw) = true;
            return 0;
        },
        &ran));
    thread.join(false);
    EXPECT_TRUE(ran.load());
}

TEST_F(ThreadTest, AnnouncesItsNameInTheTaskList) {
    struct Case {
        const char* name;
        const char* expected;  // null: the inherited name stays
    };
    // A new Linux thread takes over the name of the thread that creates it, so this is what an
    // unnamed one should show.
    const std::string inherited = readComm(engine::currentThreadId());
    // Linux keeps at most 15 characters of a thread name. The 13 of the first case fit, while the
    // second is cut after "a-name-longer-t".
    const Case cases[] = {
        {"file-requests", "file-requests"},
        {"a-name-longer-than-fifteen", "a-name-longer-t"},
        {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        Thread thread;
        thread.setName(c.name);
        HeldThread body;
        body.thread = &thread;
        ASSERT_TRUE(thread.start(&HeldThread::run, &body));
        waitUntil(body.started);
        EXPECT_EQ(readComm(thread.threadId()), c.expected ? c.expected : inherited) << (c.name ? c.name : "null");
        thread.join(true);
    }
}

TEST_F(ThreadTest, DebugNameWithNullNameChangesNothing) {
    const std::string before = readComm(engine::currentThreadId());
    engine::setThreadDebugName(engine::currentThreadId(), nullptr);
    EXPECT_EQ(readComm(engine::currentThreadId()), before);
}

TEST_F(ThreadTest, LowerPriorityClassesReachTheSystem) {
    struct Case {
        engine::ThreadPriority priority;
        int nice;  // what the platform maps the system priority to
    };
    // Lowest becomes system priority -2 and then nice 10; below normal becomes -1 and then nice 5.
    // Raising the nice value needs no privileges, so the real system can be used here.
    const Case cases[] = {{engine::kThreadPriorityLowest, 10}, {engine::kThreadPriorityBelowNormal, 5}};
    const int mainNice = readNice(engine::currentThreadId());
    for (const Case& c : cases) {
        Thread thread;
        thread.setPriority(c.priority);
        EXPECT_EQ(thread.priority(), c.priority);
        HeldThread body;
        body.thread = &thread;
        ASSERT_TRUE(thread.start(&HeldThread::run, &body));
        waitUntil(body.started);
        EXPECT_EQ(readNice(thread.threadId()), c.nice) << "class " << c.priority;
        thread.join(true);
    }
    // Linux keeps a nice value per thread, so lowering the started threads must leave their
    // creator alone.
    EXPECT_EQ(readNice(engine::currentThreadId()), mainNice);
}

TEST_F(ThreadTest, SetPriorityOnARunningThreadAppliesAtOnce) {
    Thread thread;
    HeldThread body;
    body.thread = &thread;
    ASSERT_TRUE(thread.start(&HeldThread::run, &body));
    waitUntil(body.started);
    EXPECT_EQ(readNice(thread.threadId()), readNice(engine::currentThreadId()));
    thread.setPriority(engine::kThreadPriorityBelowNormal);
    EXPECT_EQ(readNice(thread.threadId()), 5);
    thread.join(true);
}

TEST_F(ThreadTest, NormalClassNeverCallsTheSystemAndTheSameClassDoesNothing) {
    recordPriorityCalls();
    {
        Thread thread;
        thread.setPriority(engine::kThreadPriorityNormal);
        HeldThread body;
        body.thread = &thread;
        ASSERT_TRUE(thread.start(&HeldThread::run, &body));
        waitUntil(body.started);
        thread.setPriority(engine::kThreadPriorityNormal);
        thread.join(true);
        EXPECT_EQ(PriorityRecorder::calls.load(), 0);
    }
    {
        Thread thread;
        thread.setPriority(engine::kThreadPriorityLowest);
        EXPECT_EQ(PriorityRecorder::calls.load(), 0) << "before start the class is only stored";
        HeldThread body;
        body.thread = &thread;
        ASSERT_TRUE(thread.start(&HeldThread::run, &body));
        waitUntil(body.started);
        // The stored class is applied once by the start.
        EXPECT_EQ(PriorityRecorder::calls.load(), 1);
        EXPECT_EQ(PriorityRecorder::lastPriority.load(), -2);
        thread.setPriority(engine::kThreadPriorityLowest);
        // Setting the class it already has makes no second call, so the count moves again only
        // with the change to high.
        EXPECT_EQ(PriorityRecorder::calls.load(), 1);
        thread.setPriority(engine::kThreadPriorityHigh);
        EXPECT_EQ(PriorityRecorder::calls.load(), 2);
        EXPECT_EQ(PriorityRecorder::lastPriority.load(), 2);
        thread.join(true);
    }
}

// The body changes its own class first thing, usually before its creator has
// returned from the system call that started it.
TEST_F(ThreadTest, SetPriorityFromTheThreadItselfIsApplied) {
    recordPriorityCalls();
    // Repeated because the order of the body's call and the creator's return from the start varies
    // from run to run.
    constexpr int kRuns = 20;
    for (int run = 0; run < kRuns; ++run) {
        Thread thread;
        ASSERT_TRUE(thread.start(
            [](void* raw) -> uint32_t {
                static_cast<Thread*>(raw)->setPriority(engine::kThreadPriorityLowest);
                return 0;
            },
            &thread));
        thread.join(false);
        EXPECT_EQ(thread.priority(), engine::kThreadPriorityLowest);
    }
    EXPECT_EQ(PriorityRecorder::calls.load(), kRuns) << "every run applies its class exactly once";
    EXPECT_EQ(PriorityRecorder::lastPriority.load(), -2);
}

TEST_F(ThreadTest, RefusedHighPriorityKeepsTheClassAndSaysSoAtMostOnceWithoutAWarning) {
    engine::test::ReportCapture capture;
    recordPriorityCalls();
    PriorityRecorder::refuse = true;
    for (int run = 0; run < 2; ++run) {
        Thread thread;
        thread.setName("high-priority");
        thread.setPriority(engine::kThreadPriorityHigh);
        HeldThread body;
        body.thread = &thread;
        ASSERT_TRUE(thread.start(&HeldThread::run, &body));
        waitUntil(body.started);
        // The class remains what was asked for, even though the system refused it.
        EXPECT_EQ(thread.priority(), engine::kThreadPriorityHigh);
        thread.join(true);
        EXPECT_EQ(body.seenId.load(), thread.threadId());
    }
    // One attempt per start: an earlier refusal does not stop the next thread from trying.
    EXPECT_EQ(PriorityRecorder::calls.load(), 2);
    EXPECT_EQ(capture.countWithSeverity(engine::kSeverityError), 0u);
    EXPECT_EQ(capture.countWithSeverity(engine::kSeverityWarning), 0u) << "every unprivileged start meets this";
    // Both runs are refused, so a message for each would make the count 2 and fail.
    EXPECT_LE(capture.count(), 1u);
}

TEST_F(ThreadTest, HighPriorityOnTheRealSystemRaisesOrDegrades) {
    engine::test::ReportCapture capture;
    Thread thread;
    thread.setPriority(engine::kThreadPriorityHigh);
    HeldThread body;
    body.thread = &thread;
    ASSERT_TRUE(thread.start(&HeldThread::run, &body));
    waitUntil(body.started);
    int nice = readNice(thread.threadId());
    // With privileges the system gives the highest mapped priority; without, the thread keeps the inherited one.
    EXPECT_TRUE(nice == -10 || nice == readNice(engine::currentThreadId())) << nice;
    EXPECT_EQ(thread.priority(), engine::kThreadPriorityHigh);
    thread.join(true);
    EXPECT_EQ(capture.countWithSeverity(engine::kSeverityError), 0u);
}

TEST_F(ThreadTest, FinishedHookSeesTheResultAfterRunningWasCleared) {
    engine::setThreadFinishedHook([](Thread* thread, uint32_t result) {
        Seen::thread = thread;
        Seen::result = result;
        Seen::runningInHook = thread->isRunning();
    });
    Thread thread;
    ASSERT_TRUE(thread.start([](void*) -> uint32_t { return 1234; }, nullptr));
    // The join must return only after the hook has finished, since the values it stored are read
    // next. A cleared running flag would not prove that, because the flag is cleared before the
    // hook runs.
    thread.join(false);
    // Removed only after the join, so that the hook is not taken away before the thread reaches
    // it, and later tests do not trigger it.
    engine::setThreadFinishedHook(nullptr);
    EXPECT_EQ(Seen::thread.load(), &thread);
    EXPECT_EQ(Seen::result.load(), 1234u);
    EXPECT_FALSE(Seen::runningInHook.load());
}

TEST_F(ThreadTest, DestroyingAnUnjoinedThreadReportsAndJoins) {
    engine::test::ReportCapture capture;
    // Declared outside the inner scope because the thread still uses it while the destructor of
    // Thread waits. Nothing releases the body, so it can end only through a stop request made by
    // that destructor.
    HeldThread body;
    {
        Thread thread;
        thread.setName("forgotten");
        body.thread = &thread;
        ASSERT_TRUE(thread.start(&HeldThread::run, &body));
        waitUntil(body.started);
    }
    EXPECT_TRUE(body.sawStopRequest.load());
    EXPECT_TRUE(capture.contains("forgotten"));
}

TEST(SleepFor, TruncatesToWholeMilliseconds) {
    struct Case {
        double seconds;
        uint32_t milliseconds;
    };
    // 0.0015 seconds is 1.5 milliseconds and gives 1. Negative values and NaN give 0. 1e10 seconds
    // is 1e13 milliseconds, beyond 32 bits, so it stops at the largest value, as infinity does.
    const Case cases[] = {
        {0.0, 0},          {0.0009, 0},        {0.0015, 1},        {0.002, 2},
        {1.0, 1000},       {2.5, 2500},        {-1.0, 0},          {std::numeric_limits<double>::quiet_NaN(), 0},
        {1e10, 0xFFFFFFFFu}, {std::numeric_limits<double>::infinity(), 0xFFFFFFFFu},
    };
    for (const Case& c : cases) EXPECT_EQ(engine::sleepDurationMilliseconds(c.seconds), c.milliseconds) << c.seconds;
}

TEST(SleepFor, SleepsAtLeastTheTruncatedDuration) {
    auto before = std::chrono::steady_clock::now();
    engine::sleepFor(0.0015);
    // The bound is 1 millisecond, not 1.5, because the fraction is dropped before sleeping.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1));
    engine::sleepFor(0.0);  // only yields
}

TEST(ThreadPriorityMapping, FollowsTheClassTable) {
    EXPECT_EQ(engine::systemPriorityForClass(0), -2);
    EXPECT_EQ(engine::systemPriorityForClass(1), -1);
    EXPECT_EQ(engine::systemPriorityForClass(2), 0);
    EXPECT_EQ(engine::systemPriorityForClass(4), 2);
    // Class 3 gives 0, the same as class 2, so the mapping is not simply the class minus 2,
    // although the other four values would fit that.
    EXPECT_EQ(engine::systemPriorityForClass(3), 0);
}

}  // namespace
