// The reporter under several threads at once. This folder runs under the thread
// sanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/log/LogChildBodies.h"
#include "core/log/Log.h"
#include "core/log/CallbackHub.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

// Atomic because the callbacks run on whichever thread reports, several at once.
std::atomic<int> gHubCalls{0};
std::atomic<int> gListenerCalls{0};
std::atomic<int> gCompleteCalls{0};

void countHub(const char*, const char* stackText, int32_t, bool) {
    // Counts just the reports that come without stack text, so an unexpected stack trace makes the
    // total fall short.
    if (stackText[0] == '\0') ++gHubCalls;
}

void countAndReportAgain(int32_t, const char*, va_list) {
    ++gListenerCalls;
    // Dropped: this thread is already dispatching a report.
    reportError("nested report", 0, "", 0, kReportError, 0);
}

TEST(ReportThreads, ManyThreadsReportAtOnce) {
    constexpr int kThreads = 8;
    constexpr int kReportsPerThread = 200;
    test::ReportCapture capture;
    // The counters are globals and keep their values when the tests are repeated in one process.
    gHubCalls = 0;
    gListenerCalls = 0;
    gCompleteCalls = 0;
    getCallbackHub().logEntry().add(&countHub);
    LogListenerNode* node = addLogListener(&countAndReportAgain);
    // The unary plus turns the captureless lambda into a plain function pointer.
    setReportCompleteHook(+[](const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, int32_t) {
        ++gCompleteCalls;
    });

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kReportsPerThread; ++i) {
                // The severities rotate with i: 0 is an error, 1 a warning, 2 a message, 3 an
                // error again.
                uint32_t flags = (i % 3 == 0) ? kReportError : (i % 3 == 1) ? kReportWarning : kReportMessage;
                reportError("worker report", t, "worker.cpp", i, flags, t);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    // The callbacks are process-wide. They are removed after the join, when no worker can still be
    // inside one, and before later tests report anything.
    setReportCompleteHook(nullptr);
    removeLogListener(node);
    getCallbackHub().logEntry().remove(&countHub);

    constexpr int kTotal = kThreads * kReportsPerThread;
    // Exactly 8 * 200 = 1600. A nested report that got through would raise the counts, and a
    // worker's report dropped because another thread was dispatching would lower them.
    EXPECT_EQ(gHubCalls.load(), kTotal);
    EXPECT_EQ(gListenerCalls.load(), kTotal);
    EXPECT_EQ(gCompleteCalls.load(), kTotal);
    EXPECT_EQ(capture.count(), static_cast<size_t>(kTotal));
    EXPECT_FALSE(capture.contains("nested report"));
    // For i from 0 to 199, the multiples of 3 are 0 to 198, which makes 67 errors per thread.
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), static_cast<size_t>(kThreads * 67));
}

TEST(ReportThreads, ReportOnceFromManyThreadsReportsEachTripleOnce) {
    constexpr int kThreads = 8;
    constexpr int kTriples = 64;
    test::ReportCapture capture;
    // Triples remembered from earlier tests would otherwise be suppressed here and lower the
    // count.
    clearReportOnce();
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&go] {
            while (!go.load()) std::this_thread::yield();
            // Every thread raises every triple, so the set sees each one from all threads at once.
            for (int round = 0; round < 4; ++round) {
                for (int i = 0; i < kTriples; ++i) {
                    char text[32];
                    std::snprintf(text, sizeof text, "once %d", i % 16);
                    // Text and last argument together make 64 distinct triples: 16 texts times the
                    // values 0 to 3. For example, i = 17 gives "once 1" with 1, which differs from
                    // i = 1 by the number alone.
                    reportOnce(text, kReportWarning, i / 16);
                }
            }
        });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();
    // 8 threads times 4 rounds times 64 triples are 2048 calls, of which 64 may report.
    EXPECT_EQ(capture.count(), static_cast<size_t>(kTriples));
    clearReportOnce();
}

TEST(ReportThreads, NativeStacksFromSeveralThreads) {
    test::ReportCapture capture;
    // Static, so that the lambda can use it without a capture and still convert to a function
    // pointer.
    static std::atomic<int> sWithStack{0};
    sWithStack = 0;
    auto countStacks = +[](const char*, const char* stackText, int32_t, bool) {
        if (stackText[0] != '\0') ++sWithStack;
    };
    getCallbackHub().logEntry().add(countStacks);
    // Set before the threads start and put back after they are joined, so the mode never changes
    // while a worker reports.
    setSeverityMode(kSeverityWarning, kStackTraceNative);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 20; ++i) reportError("stack please", 0, "", 0, kReportWarning, 0);
        });
    }
    for (std::thread& thread : threads) thread.join();
    setSeverityMode(kSeverityWarning, kStackTraceNone);
    getCallbackHub().logEntry().remove(countStacks);
    EXPECT_EQ(sWithStack.load(), 80);
}

// The shell request reads the log path while another thread replaces it (as a
// failed first-line redirection on a worker drops it).
int shellOpenWhilePathChangesBody() {
    platform::SavedStdStreams saved;
    // The returned value becomes the child's exit code, so a failed redirection fails the test.
    if (!platform::redirectStdStreamsToFile("/dev/null", &saved)) return 1;  // the shell requests are noisy
    std::atomic<bool> stop{false};
    std::thread changer([&stop] {
        // Each pass swaps between a long and a short path, so the reader below meets changes of
        // length as well as of text.
        for (int i = 0; !stop.load(); ++i) {
            setLogPath(i % 2 ? "/tmp/engine-log-path-that-is-long-enough-for-the-heap.log" : "/tmp/engine-b.log");
        }
    });
    for (int i = 0; i < 200; ++i) openLogFileWithShell();
    // The changer loops until it sees this flag, so it must be set before the join.
    stop = true;
    changer.join();
    // The streams are put back in reverse order, the redirection to /dev/null being the first made
    // and the last undone.
    restoreStdStreams();
    platform::restoreStdStreams(&saved);
    return 0;
}

TEST(ReportThreads, ShellRequestWhileThePathChanges) {
    // A normal exit, so that a race found by the thread sanitizer fails the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The body runs in a child process, so its redirected streams and changed log path do not
    // reach the other tests.
    EXPECT_EXIT(std::exit(shellOpenWhilePathChangesBody()), ::testing::ExitedWithCode(0), "");
}

TEST(ReportThreads, FirstLinesFromTwoThreadsRedirectOnce) {
    ENGINE_EXPECT_CHILD_SUCCEEDS(test::concurrentFirstLineRedirectBody);
}

}  // namespace
}  // namespace engine
