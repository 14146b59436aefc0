#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/sync/ThreadIdentity.h"
#include "core/threads/JobScheduler.h"
#include "core/threads/JobSchedulerTestSupport.h"
#include "core/threads/internal/JobRecords.h"

// Groups with dependencies: chains in every mode, queued dependents waiting in
// their dependency, many dependents of one group, and submitters racing.
namespace engine {
namespace {

using test::Gate;
using test::HeldWorkers;
using test::increment;
using test::JobSchedulerTest;

TEST_F(JobSchedulerTest, DependencyChainsRunInOrderInEveryMode) {
    constexpr int kLength = 64;
    struct State {
        std::atomic<int> next{0};
        std::atomic<int> outOfOrder{0};
    } state;
    struct Link {
        State* state;
        int position;
    } links[kLength];
    // Immediate, queued and main-thread-free for-each links alternate.
    JobFence previous;
    std::vector<JobFence> fences;
    for (int i = 0; i < kLength; ++i) {
        links[i] = {&state, i};
        JobFence fence;
        auto body = [](void* data) {
            auto* link = static_cast<Link*>(data);
            if (link->state->next.load() != link->position) link->state->outOfOrder.fetch_add(1);
            link->state->next.fetch_add(1);
        };
        if (i % 3 == 2) {
            scheduleJobForEachWithDependency(fence, [](void* data, uint32_t) {
                auto* link = static_cast<Link*>(data);
                if (link->state->next.load() != link->position) link->state->outOfOrder.fetch_add(1);
            }, &links[i], 3, previous, [](void* data) { static_cast<Link*>(data)->state->next.fetch_add(1); });
        } else {
            scheduleJobWithDependency(fence, body, &links[i], previous, i % 3 == 0 ? kJobModeImmediate : 0);
        }
        fences.push_back(fence);
        previous = fence;
    }
    waitForJob(previous);
    EXPECT_EQ(state.next.load(), kLength);
    EXPECT_EQ(state.outOfOrder.load(), 0);
    for (const JobFence& fence : fences) EXPECT_TRUE(isJobComplete(fence));
}

TEST_F(JobSchedulerTest, DependentGroupTakesOverAQueuedDependency) {
    // Every worker is held, so the dependency stays queued and nobody but this thread runs jobs.
    HeldWorkers held;

    struct State {
        std::atomic<int> order{0};
        int dependencyAt = -1, dependentAt = -1;
        uint32_t dependencyThread = 0;
    } state;
    JobFence dependency;
    scheduleJob(dependency, [](void* data) {
        auto* s = static_cast<State*>(data);
        s->dependencyAt = s->order.fetch_add(1);
        s->dependencyThread = currentThreadId();
    }, &state);
    EXPECT_EQ(dependency.group->state.read().count, dependency.generation - 2) << "still queued";

    JobFence dependent;
    scheduleJobWithDependency(dependent, [](void* data) {
        auto* s = static_cast<State*>(data);
        s->dependentAt = s->order.fetch_add(1);
    }, &state, dependency, kJobModeImmediate);
    // The immediate group took the queued group's jobs and started it.
    EXPECT_EQ(dependency.group->state.read().count, dependency.generation - 1);
    EXPECT_EQ(state.order.load(), 0);

    waitForJob(dependent);
    EXPECT_EQ(state.dependencyAt, 0);
    EXPECT_EQ(state.dependentAt, 1);
    EXPECT_EQ(state.dependencyThread, currentThreadId()) << "the waiting thread helped";
    EXPECT_TRUE(isJobComplete(dependency));
}

// How a dependent group is made in the tests below: one job, a list of three
// or a for-each of five with a completion. Each records the order its group
// finished in (the for-each in its completion) and counts every run.
struct OrderLog {
    std::atomic<int> next{0};
    std::atomic<int> runs{0};
};

struct Link {
    OrderLog* log = nullptr;
    int expectedRuns = 1;
    int finishedAt = -1;
    uint32_t thread = 0;
    std::atomic<int> runs{0};
    std::atomic<int> completions{0};
    // The job that brings the link's runs to their number finishes the link.
    static void run(void* data) {
        auto* link = static_cast<Link*>(data);
        link->log->runs.fetch_add(1);
        if (link->runs.fetch_add(1) + 1 != link->expectedRuns) return;
        link->thread = currentThreadId();
        link->finishedAt = link->log->next.fetch_add(1);
    }
};

enum class LinkKind { kOneJob, kList, kForEach };

// The jobs each kind runs: the runs counted per link.
int runsOf(LinkKind kind) { return kind == LinkKind::kOneJob ? 1 : kind == LinkKind::kList ? 3 : 5; }

JobFence scheduleLink(LinkKind kind, Link& link, JobFence dependency) {
    link.expectedRuns = runsOf(kind);
    JobFence fence;
    switch (kind) {
        case LinkKind::kOneJob:
            scheduleJobWithDependency(fence, &Link::run, &link, dependency);
            break;
        case LinkKind::kList: {
            const JobListItem items[3] = {{&Link::run, &link}, {&Link::run, &link}, {&Link::run, &link}};
            scheduleJobListWithDependency(fence, items, 3, dependency);
            break;
        }
        case LinkKind::kForEach:
            scheduleJobForEachWithDependency(fence, [](void* data, uint32_t) { Link::run(data); }, &link, 5,
                                             dependency, [](void* data) {
                static_cast<Link*>(data)->completions.fetch_add(1);
            });
            break;
    }
    return fence;
}

// A job that a worker has entered and holds until the gate opens, and the
// links of the groups that are to wait for it.
struct HeldStart {
    Gate gate;
    JobFence fence;
    OrderLog log;
    std::vector<Link> links;
    explicit HeldStart(int linkCount) : links(linkCount) {
        scheduleJob(fence, &Gate::hold, &gate);
        while (gate.entered.load() == 0) std::this_thread::yield();
        for (Link& link : links) link.log = &log;
    }
};

TEST_F(JobSchedulerTest, QueuedDependentsWaitInTheirDependencyAndItsCompletionStartsThem) {
    // Every worker is held: only this thread runs jobs, so a dependent that
    // waits in its dependency must be reached through the wait on the chain's
    // end, and one that started early or twice shows in the order.
    const LinkKind kinds[] = {LinkKind::kOneJob, LinkKind::kList, LinkKind::kForEach};
    for (LinkKind dependencyKind : kinds) {
        for (LinkKind dependentKind : kinds) {
            HeldWorkers held;
            OrderLog log;
            constexpr int kLength = 6;
            Link links[kLength];
            JobFence fences[kLength];
            for (int i = 0; i < kLength; ++i) {
                links[i].log = &log;
                fences[i] = scheduleLink(i == 0 ? dependencyKind : dependentKind, links[i],
                                         i > 0 ? fences[i - 1] : JobFence());
            }
            const auto where = ::testing::Message() << "dependency kind " << int(dependencyKind) << ", dependents "
                                                    << int(dependentKind);
            for (int i = 1; i < kLength; ++i) {
                // Started, not queued: they wait in their dependency for its completion.
                EXPECT_EQ(fences[i].group->state.read().count, fences[i].generation - 1) << where << ", link " << i;
                EXPECT_FALSE(isJobComplete(fences[i])) << where;
            }
            EXPECT_EQ(log.runs.load(), 0) << where;
            waitForJob(fences[kLength - 1]);
            int expectedRuns = 0;
            for (int i = 0; i < kLength; ++i) {
                const LinkKind kind = i == 0 ? dependencyKind : dependentKind;
                EXPECT_EQ(links[i].finishedAt, i) << where << ", link " << i;
                EXPECT_EQ(links[i].runs.load(), runsOf(kind)) << where << ", link " << i;
                EXPECT_EQ(links[i].completions.load(), kind == LinkKind::kForEach ? 1 : 0) << where;
                EXPECT_TRUE(isJobComplete(fences[i])) << where;
                expectedRuns += runsOf(kind);
            }
            EXPECT_EQ(log.runs.load(), expectedRuns) << where;
            EXPECT_EQ(scheduler().pendingJobs(), 0) << where;
        }
    }
}

TEST_F(JobSchedulerTest, ACompletingGroupRunsTheChainWaitingOnItOnItsOwnThread) {
    // The chain's first group holds a worker until the whole chain waits on
    // it; from then on each completion starts the next link on the same
    // thread, with no other thread's help. Over the rounds the records that
    // worker recycled come back to this thread through the shared free list.
    constexpr int kLength = 64;
    for (int round = 0; round < 20; ++round) {
        HeldStart start(kLength);
        std::vector<Link>& links = start.links;
        JobFence previous = start.fence;
        std::vector<JobFence> fences;
        for (Link& link : links) {
            previous = scheduleLink(LinkKind::kOneJob, link, previous);
            fences.push_back(previous);
        }
        EXPECT_EQ(start.log.runs.load(), 0) << "round " << round;
        start.gate.open = true;
        // Watch without helping, so that only the chain's own thread can run it.
        while (!isJobComplete(previous)) std::this_thread::yield();
        ASSERT_TRUE(isJobComplete(start.fence));
        for (int i = 0; i < kLength; ++i) {
            EXPECT_EQ(links[i].finishedAt, i) << "round " << round << ", link " << i;
            EXPECT_EQ(links[i].runs.load(), 1);
            EXPECT_EQ(links[i].thread, links[0].thread) << "round " << round << ", link " << i;
            EXPECT_TRUE(isJobComplete(fences[i]));
        }
        EXPECT_NE(links[0].thread, currentThreadId());
    }
    EXPECT_EQ(scheduler().pendingJobs(), 0);
}

TEST_F(JobSchedulerTest, ManyDependentsOfOneGroupRunOnceEachAfterIt) {
    constexpr int kDependents = 150;
    for (int round = 0; round < 5; ++round) {
        HeldStart start(kDependents);
        std::vector<JobFence> fences;
        int expectedRuns = 0;
        for (int i = 0; i < kDependents; ++i) {
            const auto kind = static_cast<LinkKind>(i % 3);
            fences.push_back(scheduleLink(kind, start.links[i], start.fence));
            expectedRuns += runsOf(kind);
        }
        EXPECT_EQ(start.log.runs.load(), 0) << "nothing runs before the dependency completes";
        start.gate.open = true;
        for (const JobFence& fence : fences) waitForJob(fence);
        EXPECT_EQ(start.log.runs.load(), expectedRuns) << "round " << round;
        EXPECT_EQ(start.log.next.load(), kDependents);
        for (int i = 0; i < kDependents; ++i) {
            const auto kind = static_cast<LinkKind>(i % 3);
            EXPECT_EQ(start.links[i].runs.load(), runsOf(kind)) << "round " << round << ", dependent " << i;
            EXPECT_EQ(start.links[i].completions.load(), kind == LinkKind::kForEach ? 1 : 0);
            EXPECT_TRUE(isJobComplete(fences[i]));
        }
    }
    EXPECT_EQ(scheduler().pendingJobs(), 0);
}

TEST_F(JobSchedulerTest, ADependencyThatCompletedBeforeTheDependentIsNeverWaitedFor) {
    // Its record may already carry a new group that has not run: the old
    // fence is complete, and the dependent must neither wait in the new group
    // nor start it.
    HeldWorkers held;
    std::atomic<int> count{0};
    JobFence done;
    scheduleJob(done, &increment, &count);
    ASSERT_TRUE(helpWithOneJob());
    ASSERT_TRUE(isJobComplete(done));

    std::atomic<int> reuses{0};
    JobFence reuse;
    scheduleJob(reuse, &increment, &reuses);
    ASSERT_EQ(reuse.group, done.group) << "the record just recycled here is handed out here first";

    for (int32_t mode : {kJobModeQueued, kJobModeImmediate}) {
        JobFence dependent;
        scheduleJobWithDependency(dependent, &increment, &count, done, mode);
        waitForJob(dependent);
        EXPECT_EQ(reuses.load(), 0) << "mode " << mode << ": the record's new group ran first";
    }
    EXPECT_EQ(count.load(), 3);
    EXPECT_FALSE(isJobComplete(reuse));
    held.release();
    waitForJob(reuse);
    EXPECT_EQ(reuses.load(), 1);
}


TEST_F(JobSchedulerTest, StressOfDependentGroupsFromManySubmitters) {
    constexpr int kSubmitters = 4;
    constexpr int kChains = 25;
    constexpr int kChainLength = 20;
    std::atomic<int> executed{0};
    std::atomic<int> outOfOrder{0};
    struct Step {
        std::atomic<int>* executed;
        std::atomic<int>* outOfOrder;
        std::atomic<int> done{0};
        Step* previous = nullptr;
    };
    auto submitter = [&](int seed) {
        std::vector<Step> steps(kChains * kChainLength);
        std::vector<JobFence> ends;
        for (int c = 0; c < kChains; ++c) {
            JobFence previous;
            for (int i = 0; i < kChainLength; ++i) {
                Step& step = steps[c * kChainLength + i];
                step.executed = &executed;
                step.outOfOrder = &outOfOrder;
                step.previous = i > 0 ? &steps[c * kChainLength + i - 1] : nullptr;
                JobFence fence;
                int kind = (seed + c + i) % 3;
                if (kind == 2) {
                    scheduleJobForEachWithDependency(fence, [](void* data, uint32_t) {
                        auto* s = static_cast<Step*>(data);
                        if (s->previous && s->previous->done.load() == 0) s->outOfOrder->fetch_add(1);
                        s->executed->fetch_add(1);
                    }, &step, 4, previous, [](void* data) { static_cast<Step*>(data)->done = 1; });
                } else {
                    scheduleJobWithDependency(fence, [](void* data) {
                        auto* s = static_cast<Step*>(data);
                        if (s->previous && s->previous->done.load() == 0) s->outOfOrder->fetch_add(1);
                        s->executed->fetch_add(4);
                        s->done = 1;
                    }, &step, previous, kind);
                }
                previous = fence;
            }
            ends.push_back(previous);
            // Now and then wait in the middle, so waits and submissions interleave.
            if (c % 5 == 4) waitForJob(ends[c - 2]);
        }
        for (const JobFence& end : ends) waitForJob(end);
        for (const Step& step : steps) {
            if (!step.done.load()) outOfOrder.fetch_add(1000);
        }
    };
    std::vector<std::thread> threads;
    for (int s = 1; s < kSubmitters; ++s) threads.emplace_back(submitter, s);
    submitter(0);  // the main thread takes part and may sleep in its waits
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(outOfOrder.load(), 0);
    EXPECT_EQ(executed.load(), kSubmitters * kChains * kChainLength * 4);
}


}  // namespace
}  // namespace engine
