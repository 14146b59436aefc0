#pragma once
// The job scheduler tests' fixture: a scheduler of kTestWorkers workers made
// after what process start-up does, and jobs that hold workers in place.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/memory/GlobalAllocator.h"
#include "core/sync/ThreadIdentity.h"
#include "core/threads/JobScheduler.h"

namespace engine::test {

constexpr int32_t kTestWorkers = 4;

// What process start-up does before any other engine thread exists.
inline void startUpProcess() {
    GlobalAllocator::instance();
    recordMainThread();
}

struct JobSchedulerTest : ::testing::Test {
    void SetUp() override {
        startUpProcess();
        createJobScheduler(nullptr, "Test Worker", kTestWorkers);
        ASSERT_TRUE(jobSchedulerExists());
    }
    void TearDown() override { destroyJobScheduler(); }
    JobScheduler& scheduler() { return *getJobScheduler(); }
};

inline void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A job that holds its worker until the gate opens.
struct Gate {
    std::atomic<bool> open{false};
    std::atomic<int> entered{0};
    static void hold(void* data) {
        auto* gate = static_cast<Gate*>(data);
        gate->entered.fetch_add(1);
        while (!gate->open.load()) std::this_thread::yield();
    }
};

inline void increment(void* data) { static_cast<std::atomic<int>*>(data)->fetch_add(1); }

// Every worker of the test scheduler held in a job, so that only the test's
// own thread runs what it submits, until release() or the end of the scope.
struct HeldWorkers {
    Gate gate;
    std::vector<JobFence> holders;
    HeldWorkers() : holders(kTestWorkers) {
        for (auto& holder : holders) scheduleJob(holder, &Gate::hold, &gate);
        while (gate.entered.load() < kTestWorkers) std::this_thread::yield();
    }
    ~HeldWorkers() { release(); }
    void release() {
        gate.open = true;
        for (auto& holder : holders) waitForJobAndClear(holder);
    }
};

}  // namespace engine::test
