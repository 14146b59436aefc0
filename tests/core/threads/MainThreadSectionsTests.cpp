/*
 * Checks which timed sections of code are added to the main thread's totals. A table of cases
 * varies the switch, the thread, the section and the nesting; each case sleeps under scoped
 * timers, and the section's total is then read back. Totals and switch are shared by the whole
 * process, so each case resets and sets them before it runs.
 */
#include "core/threads/MainThreadSections.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/sync/ThreadIdentity.h"

namespace {

using namespace engine;

// Both constants state the same 3 ms, one for the sleep and one for the comparison, and must
// change together.
constexpr auto kPause = std::chrono::milliseconds(3);
constexpr double kPauseSeconds = 0.003;

enum class Nesting { alone, insideDrawJob, insideItself };

struct SectionCase {
    const char* name;
    bool on;
    bool onOtherThread;
    MainThreadSection section;
    Nesting nesting;
    bool counted;
};

void runSection(const SectionCase& c) {
    auto body = [&] {
        if (c.nesting == Nesting::alone) {
            const MainThreadSectionTimer timer(c.section);
            std::this_thread::sleep_for(kPause);
            return;
        }
        // The outer timer is destroyed last, so its time covers the inner one's.
        const MainThreadSectionTimer outer(c.nesting == Nesting::insideItself ? c.section : kSectionForwardDrawJob);
        const MainThreadSectionTimer inner(c.section);
        std::this_thread::sleep_for(kPause);
    };
    if (c.onOtherThread) {
        std::thread other(body);
        other.join();
    } else {
        body();
    }
}

TEST(MainThreadSectionsTest, CountsOnlyWhatTheSwitchAndTheThreadAllow) {
    if (mainThreadId() == 0) recordMainThread();
    ASSERT_TRUE(isMainThread());
    const SectionCase cases[] = {
        {"switched off", false, false, kSectionShadowCasterDraws, Nesting::alone, false},
        {"on the main thread", true, false, kSectionShadowCasterDraws, Nesting::alone, true},
        {"on another thread", true, true, kSectionShadowCasterDraws, Nesting::alone, false},
        {"a nested-only section alone", true, false, kSectionGeometryJobWaits, Nesting::alone, false},
        {"a nested-only section inside a draw job", true, false, kSectionGeometryJobWaits, Nesting::insideDrawJob,
         true},
        {"a section inside itself", true, false, kSectionDepthReplacementDraws, Nesting::insideItself, true},
    };
    for (const SectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetMainThreadSectionTimes();
        setMainThreadSectionTimes(c.on);
        runSection(c);
        // Switched off again before the total is read, which also leaves no timing on for later
        // tests.
        setMainThreadSectionTimes(false);
        const double seconds = mainThreadSectionSeconds(c.section);
        if (!c.counted) {
            EXPECT_EQ(seconds, 0.0);
            continue;
        }
        EXPECT_GE(seconds, kPauseSeconds);
        // Entered again inside itself, the pause is counted once.
        if (c.nesting == Nesting::insideItself) {
            // One count of the pause gives about 0.003 s; counting both timers would give at least
            // 0.006 s.
            EXPECT_LT(seconds, 2 * kPauseSeconds);
        }
        if (c.nesting == Nesting::insideDrawJob) {
            EXPECT_GE(mainThreadSectionSeconds(kSectionForwardDrawJob), seconds);
        }
    }
}

TEST(MainThreadSectionsTest, NamesComeFromTheTable) {
    EXPECT_STREQ(mainThreadSectionName(kSectionForwardDrawJob), "forward_draw_job");
    EXPECT_STREQ(mainThreadSectionName(kSectionGeometryJobWaits), "geometry_job_waits");
    // The section count is one past the last valid section and must yield an empty name and zero
    // seconds.
    EXPECT_STREQ(mainThreadSectionName(kMainThreadSectionCount), "");
    EXPECT_EQ(mainThreadSectionSeconds(kMainThreadSectionCount), 0.0);
}

}  // namespace
