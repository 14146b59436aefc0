#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include "core/memory/AtomicLinearAllocator.h"
#include "core/memory/GlobalAllocator.h"
#include "core/threads/JobScheduler.h"
#include "core/threads/JobSchedulerTestSupport.h"
#include "core/threads/Thread.h"
#include "core/sync/ThreadIdentity.h"
#include "core/threads/internal/JobRecordPool.h"
#include "core/threads/internal/JobRecords.h"
#include "platform/Thread.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

using test::Gate;
using test::HeldWorkers;
using test::increment;
using test::JobSchedulerTest;
using test::kTestWorkers;
using test::sleepMs;
using test::startUpProcess;

TEST_F(JobSchedulerTest, FenceCompletesByTheGenerationRule) {
    struct Case {
        uint32_t groupGeneration;
        uint32_t fenceGeneration;
        bool complete;
    };
    const Case cases[] = {
        {10, 12, false},  // submitted
        {11, 12, false},  // started
        {12, 12, true},   // completed
        {14, 12, true},   // recycled and submitted again
        {15, 12, true},   // recycled and started again
        {0xFFFFFFFEu, 0, false},  // the generation wraps like the counter
        {0xFFFFFFFFu, 0, false},
        {0, 0, true},
    };
    JobGroup* group = scheduler().allocateJobGroup(0, nullptr, 0);
    for (const Case& c : cases) {
        group->state.store(nullptr, c.groupGeneration);
        EXPECT_EQ(isJobComplete(JobFence(group, c.fenceGeneration)), c.complete)
            << "group at " << c.groupGeneration << ", fence " << c.fenceGeneration;
    }
    group->state.store(nullptr, 0);
    scheduler().submitGroup(group, 0);  // nothing to run: the record goes back
    EXPECT_TRUE(isJobComplete(JobFence()));
    EXPECT_TRUE(isJobComplete(scheduler().defaultFence())) << "depending on the default group is depending on nothing";
}

TEST_F(JobSchedulerTest, GenerationsAdvanceByTwoAndRecycledGroupsCountAsComplete) {
    Gate gate;
    JobFence running;
    scheduleJob(running, &Gate::hold, &gate);
    ASSERT_NE(running.group, nullptr);
    while (gate.entered.load() == 0) std::this_thread::yield();
    EXPECT_EQ(running.group->state.read().count, running.generation - 1) << "started = fence - 1";
    EXPECT_FALSE(isJobComplete(running));
    gate.open = true;
    waitForJob(running);
    EXPECT_TRUE(isJobComplete(running));

    // A record is recycled by the thread that drops its last reference and
    // handed out again by that thread first. Hold every worker, so that this
    // thread runs a group itself, then submits again.
    HeldWorkers held;
    std::atomic<int> count{0};
    JobFence old;
    scheduleJob(old, &increment, &count);
    ASSERT_TRUE(helpWithOneJob());
    ASSERT_TRUE(isJobComplete(old));
    JobFence again;
    scheduleJob(again, &increment, &count);
    ASSERT_EQ(again.group, old.group) << "the group just recycled here is the next one handed out here";
    EXPECT_EQ(again.generation, old.generation + 2);
    EXPECT_TRUE(isJobComplete(old)) << "an old fence of a reused group is complete";
    EXPECT_FALSE(isJobComplete(again));
    waitForJobAndClear(again);
    EXPECT_EQ(again.group, nullptr);
    EXPECT_EQ(count.load(), 2);
}

// Whether this thread's cache of spare job nodes holds `job`.
bool jobCacheHolds(const JobNode* job) {
    for (const RecordList<JobNode>& list : tRecords.jobs.lists) {
        for (const JobNode* node = list.head; node; node = nodeAfter(node)) {
            if (node == job) return true;
        }
    }
    return false;
}

uint32_t cachedJobNodes() {
    uint32_t count = 0;
    for (const RecordList<JobNode>& list : tRecords.jobs.lists) count += list.count;
    return count;
}

template <typename Record>
uint32_t cachedRecords(const RecordShelf<Record>& shelf) {
    uint32_t count = 0;
    for (const RecordList<Record>& list : shelf.lists) {
        uint32_t walked = 0;
        for (const Record* node = list.head; node; node = nodeAfter(node)) ++walked;
        EXPECT_EQ(walked, list.count) << "a chain's count matches its links";
        count += list.count;
    }
    return count;
}

TEST_F(JobSchedulerTest, AThreadKeepsAFewSpareRecordsAndHandsTheRestOnForReuse) {
    // Every record this thread finishes comes back to it; past its small
    // cache they go to the shared lists, where the next round finds them
    // instead of allocating more.
    HeldWorkers held;
    std::atomic<int> count{0};
    constexpr int32_t kItems = 300;
    std::vector<JobListItem> items(kItems, JobListItem{&increment, &count});
    std::vector<JobFence> singles(kItems);
    // A few dozen spare records a thread at most: with one worker per
    // processor, more would pile up on the workers while the submitting
    // thread allocates new ones.
    constexpr uint32_t bound = 32;
    static_assert(kRecordLists * kRecordCacheLimit <= bound);
    uint32_t usedAfterFirstRound = 0;
    for (int32_t round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        JobFence list;
        scheduleJobList(list, items.data(), kItems);
        for (JobFence& single : singles) scheduleJob(single, &increment, &count);
        while (helpWithOneJob()) {
        }
        ASSERT_TRUE(isJobComplete(list));
        for (JobFence& single : singles) ASSERT_TRUE(isJobComplete(single));
        EXPECT_LE(cachedRecords(tRecords.jobs), bound);
        EXPECT_LE(cachedRecords(tRecords.groups), bound);
        EXPECT_GT(cachedRecords(tRecords.jobs) + cachedRecords(tRecords.groups), 0u) << "a few stay for the next takes";
        const uint32_t used = GlobalAllocator::instance().totalUsedBytes();
        if (round == 0) {
            usedAfterFirstRound = used;
        } else {
            EXPECT_LE(used, usedAfterFirstRound) << "later rounds reuse the records of the first";
        }
    }
    EXPECT_EQ(count.load(), 3 * 2 * kItems);
}

TEST_F(JobSchedulerTest, OneJobAndForEachGroupsRunTheJobInTheirRecordAndNeverFreeIt) {
    HeldWorkers held;
    std::atomic<int> count{0};
    // Spare nodes in this thread's cache: a list run here gives its nodes back here.
    JobListItem items[8];
    for (JobListItem& item : items) item = {&increment, &count};
    JobFence list;
    scheduleJobList(list, items, 8);
    while (helpWithOneJob()) {
    }
    ASSERT_TRUE(isJobComplete(list));
    const uint32_t spare = cachedJobNodes();
    ASSERT_GT(spare, 0u);

    JobFence single;
    scheduleJob(single, &increment, &count);
    JobGroup* group = single.group;
    EXPECT_EQ(group->lastJob, &group->ownJob);
    EXPECT_EQ(group->state.read().top, &group->ownJob);
    EXPECT_EQ(cachedJobNodes(), spare) << "a one-job group takes no job node";
    ASSERT_TRUE(helpWithOneJob());
    ASSERT_TRUE(isJobComplete(single));
    EXPECT_FALSE(jobCacheHolds(&group->ownJob)) << "the record's own job is not a spare node";

    // A for-each job that splits its range finishes before the others: its
    // record stays in use until the last piece, and its job is not freed either.
    struct Runs {
        std::atomic<int> each{0};
        std::atomic<int> completions{0};
    } runs;
    JobFence forEach;
    scheduleJobForEach(forEach, [](void* data, uint32_t) { static_cast<Runs*>(data)->each.fetch_add(1); }, &runs,
                       64, [](void* data) { static_cast<Runs*>(data)->completions.fetch_add(1); });
    group = forEach.group;
    EXPECT_EQ(group->lastJob, &group->ownJob);
    while (helpWithOneJob()) {
    }
    ASSERT_TRUE(isJobComplete(forEach));
    EXPECT_EQ(runs.each.load(), 64);
    EXPECT_EQ(runs.completions.load(), 1);
    EXPECT_FALSE(jobCacheHolds(&group->ownJob));
    EXPECT_EQ(count.load(), 9);
}

TEST_F(JobSchedulerTest, SchedulingOnAnOpenFenceWaitsForItsJobFirst) {
    struct State {
        Gate gate;
        std::atomic<bool> firstDone{false};
        std::atomic<bool> firstDoneWhenSecondRan{false};
    } state;
    JobFence fence;
    scheduleJob(fence, [](void* data) {
        auto* s = static_cast<State*>(data);
        Gate::hold(&s->gate);
        s->firstDone = true;
    }, &state);
    std::thread opener([&] {
        sleepMs(20);
        state.gate.open = true;
    });
    scheduleJob(fence, [](void* data) {
        auto* s = static_cast<State*>(data);
        s->firstDoneWhenSecondRan = s->firstDone.load();
    }, &state);
    EXPECT_TRUE(state.firstDone.load()) << "the second schedule returned before the first job finished";
    waitForJobAndClear(fence);
    EXPECT_TRUE(state.firstDoneWhenSecondRan.load());
    opener.join();

    // An empty job list does nothing at all, not even clear the fence.
    JobFence kept = scheduler().defaultFence();
    scheduleJobListWithDependency(kept, nullptr, 0, JobFence(), 0);
    EXPECT_EQ(kept.group, scheduler().defaultFence().group);
}

TEST_F(JobSchedulerTest, ForEachCompletionRunsOnceAfterTheLastIterationOnAnIterationThread) {
    constexpr uint32_t kIterations = 10;
    struct State {
        std::atomic<int> iterations{0};
        std::atomic<uint32_t> iterationThreads[kIterations] = {};
        std::atomic<int> completions{0};
        std::atomic<int> iterationsAtCompletion{0};
        std::atomic<bool> completionOnIterationThread{false};
        std::atomic<bool> completionFinished{false};
        std::atomic<uint32_t> indexMask{0};
    };
    for (int round = 0; round < 10; ++round) {
        State state;
        JobFence fence;
        scheduleJobForEach(fence, [](void* data, uint32_t index) {
            auto* s = static_cast<State*>(data);
            s->iterationThreads[index] = currentThreadId();
            s->indexMask.fetch_or(1u << index);
            s->iterations.fetch_add(1);
        }, &state, kIterations, [](void* data) {
            auto* s = static_cast<State*>(data);
            s->iterationsAtCompletion = s->iterations.load();
            // The thread that counts the last iteration off runs the completion; which
            // iteration that is depends on timing, so any iteration's thread qualifies.
            for (const auto& thread : s->iterationThreads) {
                if (thread.load() == currentThreadId()) s->completionOnIterationThread = true;
            }
            s->completions.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            s->completionFinished = true;
        });
        waitForJobAndClear(fence);
        ASSERT_TRUE(state.completionFinished.load()) << "the fence completed before the completion returned";
        EXPECT_EQ(state.completions.load(), 1);
        EXPECT_EQ(state.iterationsAtCompletion.load(), int(kIterations));
        EXPECT_TRUE(state.completionOnIterationThread.load());
        EXPECT_EQ(state.indexMask.load(), 0x3FFu);
    }
}

TEST_F(JobSchedulerTest, LongGroupsOfRecycledRecordsRunEveryIndexAndItemOnce) {
    // Long groups take their records from the shared free lists in whole
    // batches; the records were recycled by other threads (here also by a
    // second instance whose threads flush larger batches when they end), so
    // the takes cross batch edges, leftovers and partial batches.
    struct Tally {
        std::vector<std::atomic<int>> runs;
        std::atomic<int> completions{0};
        explicit Tally(uint32_t count) : runs(count) {}
    };
    const uint32_t kSizes[] = {1, 31, 32, 33, 64, 65, 97, 1000, 4099};
    for (int round = 0; round < 3; ++round) {
        if (round == 1) {
            JobScheduler background(3, 0x8000, -1, 2, nullptr, "Background");
            std::atomic<int> count{0};
            JobFence fence = background.submitForEach([](void* data, uint32_t) { increment(data); }, &count, 3000,
                                                      nullptr);
            background.waitForFence(fence);
            ASSERT_EQ(count.load(), 3000);
        }
        for (uint32_t size : kSizes) {
            Tally forEach(size);
            JobFence fence;
            scheduleJobForEach(fence, [](void* data, uint32_t index) {
                static_cast<Tally*>(data)->runs[index].fetch_add(1);
            }, &forEach, size, [](void* data) { static_cast<Tally*>(data)->completions.fetch_add(1); });

            Tally list(size);
            std::vector<JobListItem> items(size);
            for (uint32_t i = 0; i < size; ++i) {
                items[i] = {[](void* data) { static_cast<std::atomic<int>*>(data)->fetch_add(1); }, &list.runs[i]};
            }
            JobFence listFence;
            scheduleJobList(listFence, items.data(), size);
            waitForJobAndClear(fence);
            waitForJobAndClear(listFence);

            EXPECT_EQ(forEach.completions.load(), 1) << "size " << size;
            uint32_t wrong = 0;
            for (uint32_t i = 0; i < size; ++i) {
                if (forEach.runs[i].load() != 1 || list.runs[i].load() != 1) ++wrong;
            }
            EXPECT_EQ(wrong, 0u) << "size " << size << ", round " << round;
        }
    }
    EXPECT_EQ(scheduler().pendingJobs(), 0);
}

TEST_F(JobSchedulerTest, MainThreadJobsRunOnlyInTheMainThreadStep) {
    struct State {
        std::atomic<int> runs{0};
        std::atomic<uint32_t> thread{0};
        std::atomic<bool> dependentSawMain{false};
        JobFence mainFence;
    } state;
    // Scheduled from a worker.
    JobFence scheduler;
    scheduleJob(scheduler, [](void* data) {
        auto* s = static_cast<State*>(data);
        scheduleJobOnMainThread(s->mainFence, [](void* inner) {
            auto* st = static_cast<State*>(inner);
            st->thread = currentThreadId();
            st->runs.fetch_add(1);
        }, s);
    }, &state);
    waitForJobAndClear(scheduler);
    ASSERT_NE(state.mainFence.group, nullptr);

    // A group that depends on it must not pull it onto a worker.
    JobFence dependent;
    scheduleJobWithDependency(dependent, [](void* data) {
        auto* s = static_cast<State*>(data);
        s->dependentSawMain = s->runs.load() == 1;
    }, &state, state.mainFence);
    sleepMs(20);
    EXPECT_EQ(state.runs.load(), 0);
    EXPECT_FALSE(isJobComplete(state.mainFence));
    EXPECT_FALSE(isJobComplete(dependent));

    runMainThreadJobsStep();
    EXPECT_EQ(state.runs.load(), 1);
    EXPECT_EQ(state.thread.load(), currentThreadId());
    EXPECT_TRUE(isJobComplete(state.mainFence));
    waitForJob(dependent);
    EXPECT_TRUE(state.dependentSawMain.load());

    // One group per step; a main-thread wait runs them itself.
    std::atomic<int> count{0};
    JobFence first, second;
    scheduleJobOnMainThread(first, &increment, &count);
    scheduleJobOnMainThread(second, &increment, &count);
    runMainThreadJobsStep();
    EXPECT_EQ(count.load(), 1);
    waitForJob(second);
    EXPECT_EQ(count.load(), 2);
    runMainThreadJobsStep();
    EXPECT_EQ(count.load(), 2);
}

TEST_F(JobSchedulerTest, BatchesSubmitAtTheirKickThreshold) {
    std::atomic<int> count{0};
    {
        JobBatch batch(0, 3);
        JobFence fences[3];
        batch.addJob(fences[0], &increment, &count);
        batch.addJob(fences[1], &increment, &count);
        sleepMs(10);
        EXPECT_EQ(count.load(), 0) << "two jobs stay below the threshold";
        batch.addJob(fences[2], &increment, &count);
        for (auto& fence : fences) waitForJob(fence);
        EXPECT_EQ(count.load(), 3);
    }
    {
        JobBatch batch(0, -1);
        JobFence fences[5];
        for (auto& fence : fences) batch.addJob(fence, &increment, &count);
        sleepMs(10);
        EXPECT_EQ(count.load(), 3) << "threshold -1 waits for an explicit kick";
        batch.kick();
        for (auto& fence : fences) waitForJob(fence);
        EXPECT_EQ(count.load(), 8);
    }
    {
        // A dependency inside the batch, and a batch that is never kicked explicitly.
        JobFence first, second;
        {
            JobBatch batch(kJobNoDefaultDependency, -2);
            batch.addJob(first, &increment, &count);
            batch.addJob(second, &increment, &count, first);
        }
        waitForJob(second);
        EXPECT_TRUE(isJobComplete(first));
        EXPECT_EQ(count.load(), 10);
    }
}

TEST_F(JobSchedulerTest, ManySmallGroupsRunOnceWhetherTakenInBatchesOrStolenInHalves) {
    // Workers take batched groups several at a time from the group queue and
    // steal half of a deque at once; what they took moves on to their own
    // deques, where others steal it again. Every job still runs exactly once.
    constexpr uint32_t kJobs = 20000;
    std::vector<std::atomic<int>> runs(2 * kJobs);
    std::vector<JobFence> fences(2 * kJobs);
    for (int round = 0; round < 2; ++round) {
        {
            JobBatch batch(0, 64);
            for (uint32_t i = 0; i < kJobs; ++i) batch.addJob(fences[i], &increment, &runs[i]);
        }
        for (uint32_t i = kJobs; i < 2 * kJobs; ++i) scheduleJob(fences[i], &increment, &runs[i]);
        for (auto& fence : fences) waitForJobAndClear(fence);
        uint32_t wrong = 0;
        for (auto& count : runs) wrong += count.load() != round + 1;
        EXPECT_EQ(wrong, 0u) << "round " << round;
    }
    EXPECT_EQ(scheduler().pendingJobs(), 0);
}

TEST_F(JobSchedulerTest, ForEachRangesRunEveryIndexOnceWhileThievesSplitThem) {
    // A for-each group is one job for all its indices; whoever runs it splits
    // off upper halves, which other threads steal and split again. Submitted
    // from the main thread (its deque), from a worker (the worker's deque),
    // from a thread without a deque (the queue), behind an open dependency,
    // and taken over by the waiter: every index runs once, the completion once
    // after all of them, and nothing stays pending.
    struct Tally {
        std::vector<std::atomic<int>> runs;
        std::atomic<int> completions{0};
        std::atomic<int> ranBeforeCompletion{0};
        std::atomic<int> lateRuns{0};
        explicit Tally(uint32_t count) : runs(count) {}
        static void run(void* data, uint32_t index) {
            auto* tally = static_cast<Tally*>(data);
            if (tally->completions.load() != 0) tally->lateRuns.fetch_add(1);
            // Uneven work, so that some threads fall behind and are stolen from.
            if (index % 61 == 0) std::this_thread::yield();
            tally->runs[index].fetch_add(1);
            tally->ranBeforeCompletion.fetch_add(1);
        }
        static void complete(void* data) {
            auto* tally = static_cast<Tally*>(data);
            if (static_cast<size_t>(tally->ranBeforeCompletion.load()) != tally->runs.size()) {
                tally->lateRuns.fetch_add(1);
            }
            tally->completions.fetch_add(1);
        }
        void check(const char* how) {
            uint32_t wrong = 0;
            for (auto& count : runs) wrong += count.load() != 1;
            EXPECT_EQ(wrong, 0u) << how << ", size " << runs.size();
            EXPECT_EQ(completions.load(), 1) << how << ", size " << runs.size();
            EXPECT_EQ(lateRuns.load(), 0) << how << ", size " << runs.size();
        }
    };
    enum class From { MainThread, Worker, OtherThread, BehindDependency, TakenOverByWaiter };
    const From kFroms[] = {From::MainThread, From::Worker, From::OtherThread, From::BehindDependency,
                           From::TakenOverByWaiter};
    const uint32_t kSizes[] = {1, 2, 3, 17, 160, 1000, 100003};
    for (From from : kFroms) {
        for (uint32_t size : kSizes) {
            Tally tally(size);
            JobFence fence;
            auto submit = [&fence, &tally, size](JobFence dependency) {
                scheduleJobForEachWithDependency(fence, &Tally::run, &tally, size, dependency, &Tally::complete);
            };
            if (from == From::MainThread) {
                submit(JobFence());
                waitForJobAndClear(fence);
            } else if (from == From::Worker) {
                struct Outer {
                    decltype(submit)* submitIt;
                    JobFence* fence;
                } outer{&submit, &fence};
                JobFence outerFence;
                scheduleJob(outerFence, [](void* data) {
                    auto* o = static_cast<Outer*>(data);
                    (*o->submitIt)(JobFence());
                    // Waits on the worker, helping with its own pieces.
                    waitForJob(*o->fence);
                }, &outer);
                waitForJobAndClear(outerFence);
                EXPECT_TRUE(isJobComplete(fence));
            } else if (from == From::OtherThread) {
                std::thread other([&] {
                    submit(JobFence());
                    while (!isJobComplete(fence)) std::this_thread::yield();
                });
                other.join();
            } else if (from == From::BehindDependency) {
                Gate gate;
                JobFence held;
                scheduleJob(held, &Gate::hold, &gate);
                submit(held);
                EXPECT_EQ(tally.ranBeforeCompletion.load(), 0);
                gate.open = true;
                waitForJobAndClear(fence);
                waitForJobAndClear(held);
            } else {
                // The group waits in this thread's deque while the workers are
                // held; the wait starts it here and the workers steal from it.
                HeldWorkers held;
                submit(JobFence());
                std::thread release([&held] {
                    sleepMs(1);
                    held.gate.open = true;
                });
                waitForJobAndClear(fence);
                release.join();
            }
            tally.check(from == From::MainThread    ? "main thread"
                        : from == From::Worker      ? "worker"
                        : from == From::OtherThread ? "other thread"
                        : from == From::BehindDependency ? "behind a dependency"
                                                         : "taken over");
        }
    }
    EXPECT_EQ(scheduler().pendingJobs(), 0);
}

TEST_F(JobSchedulerTest, MainThreadForEachRunsEveryIndexOnTheMainThread) {
    // A main-thread group is not split: all its indices stay on the main thread.
    struct Record {
        std::vector<std::atomic<uint32_t>> threads;
        explicit Record(uint32_t count) : threads(count) {}
    } record(1000);
    JobFence fence;
    scheduleJobForEach(fence, [](void* data, uint32_t index) {
        static_cast<Record*>(data)->threads[index] = currentThreadId();
    }, &record, 1000, nullptr, kJobModeMainThread);
    runMainThreadJobsStep();
    EXPECT_TRUE(isJobComplete(fence));
    uint32_t elsewhere = 0;
    for (auto& thread : record.threads) elsewhere += thread.load() != currentThreadId();
    EXPECT_EQ(elsewhere, 0u);
    EXPECT_EQ(scheduler().pendingJobs(), 0);
}

TEST_F(JobSchedulerTest, CombinedFenceCompletesAfterEveryGroup) {
    std::atomic<int> counts[3] = {};
    JobFence holder;
    beginCombinedFence(holder, 3);
    for (auto& count : counts) {
        addJobForEachToCombinedFence(holder, [](void* data, uint32_t) { increment(data); }, &count, 100, JobFence());
    }
    endCombinedFence(holder);
    ASSERT_NE(holder.group, nullptr);
    waitForJobAndClear(holder);
    for (auto& count : counts) EXPECT_EQ(count.load(), 100);

    // Past its capacity a group is reported and finished at once, never lost.
    test::ReportCapture capture;
    std::atomic<int> extra{0};
    beginCombinedFence(holder, 1);
    addJobForEachToCombinedFence(holder, [](void* data, uint32_t) { increment(data); }, &extra, 10, JobFence());
    addJobForEachToCombinedFence(holder, [](void* data, uint32_t) { increment(data); }, &extra, 10, JobFence());
    EXPECT_TRUE(capture.contains("combined fence is full"));
    endCombinedFence(holder);
    waitForJobAndClear(holder);
    EXPECT_EQ(extra.load(), 20);

    // An empty combined fence is an ordinary fence with no dependency.
    beginCombinedFence(holder, 2);
    endCombinedFence(holder);
    waitForJobAndClear(holder);
}

std::atomic<int> gThreadCreations{0};

bool refuseTheFirstThread(platform::ThreadEntry entry, void* argument, uint32_t stackSize,
                          platform::ThreadHandle* handle, uint32_t* threadId) {
    if (gThreadCreations.fetch_add(1) == 0) return false;
    return platform::createThread(entry, argument, stackSize, handle, threadId);
}

TEST(JobSchedulerStart, WithoutItsFirstWorkerTheOthersStillStartAndRunTheJobs) {
    startUpProcess();
    engine::test::ReportCapture capture;
    ThreadSystemCalls refusing;
    refusing.createThread = &refuseTheFirstThread;
    setThreadSystemCalls(&refusing);
    gThreadCreations = 0;
    createJobScheduler(nullptr, "Test Worker", 3);
    // The first worker, which starts the others, was refused: the creator
    // started them itself before it returned.
    setThreadSystemCalls(nullptr);
    EXPECT_EQ(gThreadCreations.load(), 3);
    EXPECT_TRUE(capture.contains("could not be created"));
    std::atomic<int> count{0};
    std::vector<JobFence> fences(100);
    for (JobFence& fence : fences) scheduleJob(fence, &increment, &count);
    for (JobFence& fence : fences) waitForJobAndClear(fence);
    EXPECT_EQ(count.load(), 100);
    destroyJobScheduler();
}

TEST_F(JobSchedulerTest, MainThreadSleepsAndWakesForWorkerJobs) {
    // The main thread runs out of jobs to help with and sleeps until the worker finishes.
    std::atomic<int> count{0};
    for (int round = 0; round < 200; ++round) {
        JobFence fence;
        scheduleJob(fence, [](void* data) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            increment(data);
        }, &count);
        waitForJobAndClear(fence);
        ASSERT_EQ(count.load(), round + 1);
    }
}

TEST_F(JobSchedulerTest, WorkersAsleepAreAllWokenForWorkThatNeedsThemAll) {
    // Jobs that only finish once every worker runs one: a wake-up lost on the
    // way (the first sleeper is woken, each woken one wakes the next) hangs here.
    // The submitting thread only watches, so the workers must do it all.
    struct Rendezvous {
        std::atomic<int> entered{0};
        static void meet(Rendezvous* r) {
            r->entered.fetch_add(1);
            while (r->entered.load() < kTestWorkers) std::this_thread::yield();
        }
    };
    for (int round = 0; round < 20; ++round) {
        sleepMs(2);  // long enough for the workers to go to sleep
        Rendezvous forEach;
        JobFence group;
        scheduleJobForEach(group, [](void* data, uint32_t) { Rendezvous::meet(static_cast<Rendezvous*>(data)); },
                           &forEach, kTestWorkers);
        while (!isJobComplete(group)) std::this_thread::yield();

        sleepMs(2);
        Rendezvous singles;
        std::vector<JobFence> fences(kTestWorkers);
        for (auto& fence : fences) {
            scheduleJob(fence, [](void* data) { Rendezvous::meet(static_cast<Rendezvous*>(data)); }, &singles);
        }
        for (auto& fence : fences) {
            while (!isJobComplete(fence)) std::this_thread::yield();
        }
    }
}

TEST_F(JobSchedulerTest, IdleWorkersTakeNoProcessorTimeAfterTheirShortLook) {
    // Ranges split for every worker wake them all at once; when the work is
    // gone, the wake-ups still owed go back and the workers sleep. The process
    // (whose only other thread here sleeps) then uses next to no processor time.
    auto processorSeconds = [] {
        timespec used{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
        return double(used.tv_sec) + double(used.tv_nsec) * 1e-9;
    };
    std::atomic<int> count{0};
    for (int round = 0; round < 50; ++round) {
        sleepMs(1);
        JobFence fence;
        scheduleJobForEach(fence, [](void* data, uint32_t) { increment(data); }, &count, 64 * kTestWorkers);
        waitForJobAndClear(fence);
    }
    EXPECT_EQ(count.load(), 50 * 64 * kTestWorkers);
    sleepMs(20);  // far longer than any look for work before sleeping
    const double before = processorSeconds();
    sleepMs(200);
    EXPECT_LT(processorSeconds() - before, 0.02) << "idle workers kept running";
    EXPECT_EQ(scheduler().pendingJobs(), 0);
}

TEST_F(JobSchedulerTest, WorkersSleepWhileThePendingJobsWaitForAnOpenDependency) {
    // Jobs parked behind a dependency count as pending but nobody can take
    // them: idle workers must sleep meanwhile (not yield in a loop), and be
    // woken when the dependency completes, with the submitter only watching.
    auto processorSeconds = [] {
        timespec used{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
        return double(used.tv_sec) + double(used.tv_nsec) * 1e-9;
    };
    struct Holder {
        std::atomic<bool> started{false};
        std::atomic<bool> release{false};
        // Holds its worker without taking processor time.
        static void run(void* data) {
            auto* holder = static_cast<Holder*>(data);
            holder->started = true;
            while (!holder->release.load()) sleepMs(1);
        }
    };
    enum class Blocker { MainThreadJob, WorkerJob };
    struct Case {
        const char* name;
        Blocker blocker;
        int32_t sleepersExpected;
    };
    const Case cases[] = {
        {"behind a main-thread job", Blocker::MainThreadJob, kTestWorkers},
        {"behind a job one worker runs", Blocker::WorkerJob, kTestWorkers - 1},
    };
    constexpr uint32_t kDependents = 16 * kTestWorkers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> count{0};
        Holder holder;
        JobFence blocker;
        if (c.blocker == Blocker::MainThreadJob) {
            scheduleJobOnMainThread(blocker, &increment, &count);
        } else {
            scheduleJob(blocker, &Holder::run, &holder);
            while (!holder.started.load()) std::this_thread::yield();
        }
        JobFence range;
        scheduleJobForEachWithDependency(range, [](void* data, uint32_t) { increment(data); }, &count, kDependents,
                                         blocker);
        std::vector<JobListItem> items(kDependents, JobListItem{&increment, &count});
        JobFence list;
        scheduleJobListWithDependency(list, items.data(), kDependents, blocker);
        ASSERT_GE(scheduler().pendingJobs(), kTestWorkers);

        sleepMs(20);  // far longer than any look for work before sleeping
        const double before = processorSeconds();
        sleepMs(200);
        EXPECT_LT(processorSeconds() - before, 0.02) << "idle workers kept running";
        EXPECT_EQ(scheduler().sleepingWorkers(), c.sleepersExpected);
        EXPECT_EQ(count.load(), 0);

        if (c.blocker == Blocker::MainThreadJob) {
            runMainThreadJobsStep();
        } else {
            holder.release = true;
        }
        while (!isJobComplete(range) || !isJobComplete(list)) std::this_thread::yield();
        const int expected = int(2 * kDependents) + (c.blocker == Blocker::MainThreadJob ? 1 : 0);
        EXPECT_EQ(count.load(), expected);
        waitForJobAndClear(blocker);
        EXPECT_EQ(scheduler().pendingJobs(), 0);
    }
}

TEST_F(JobSchedulerTest, SleepingWorkersHoldNoPerFrameChunk) {
    // A worker's per-frame allocations come from a chunk it holds in the
    // current block, and a held chunk keeps its block from being reused:
    // workers asleep must hold none, or each one keeps a block reserved.
    static AtomicLinearAllocator* frame = nullptr;
    AtomicLinearAllocator allocator(1024 * 1024, 8, "test");
    frame = &allocator;
    frame->deallocate(frame->allocate(64, 16));
    const int32_t heldByOthers = frame->heldChunkCount();
    // Every worker allocates while all of them are held, so each claims a chunk.
    struct Held {
        std::atomic<int32_t> arrived{0};
        static void run(void* data) {
            auto* held = static_cast<Held*>(data);
            frame->deallocate(frame->allocate(64, 16));
            held->arrived.fetch_add(1);
            while (held->arrived.load() < kTestWorkers) std::this_thread::yield();
        }
    } held;
    std::vector<JobFence> fences(kTestWorkers);
    for (JobFence& fence : fences) scheduleJob(fence, &Held::run, &held);
    for (JobFence& fence : fences) waitForJobAndClear(fence);
    EXPECT_EQ(held.arrived.load(), kTestWorkers);
    for (int wait = 0; wait < 200 && scheduler().sleepingWorkers() < kTestWorkers; ++wait) sleepMs(1);
    ASSERT_EQ(scheduler().sleepingWorkers(), kTestWorkers);
    EXPECT_EQ(frame->heldChunkCount(), heldByOthers);
    frame = nullptr;
}

TEST_F(JobSchedulerTest, SubmissionsWhileWorkersFallAsleepAreNeverLost) {
    // Each job follows a pause that lands somewhere between the workers' last
    // job and their sleep (they look for work for a few tens of microseconds,
    // most of them not at all). The submitter only watches, so a wake-up lost
    // to a worker falling asleep as the job appears hangs here: from the main
    // thread the job sits in its own deque, from another thread in the queue.
    std::atomic<int> count{0};
    constexpr int kRounds = 1500;
    auto submitRounds = [&count] {
        for (int round = 0; round < kRounds; ++round) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(round % 97);
            while (std::chrono::steady_clock::now() < until) {
            }
            JobFence fence;
            scheduleJob(fence, &increment, &count);
            while (!isJobComplete(fence)) std::this_thread::yield();
        }
    };
    submitRounds();
    std::thread other(submitRounds);
    other.join();
    EXPECT_EQ(count.load(), 2 * kRounds);
    EXPECT_EQ(scheduler().pendingJobs(), 0);
}

TEST_F(JobSchedulerTest, GroupsStolenAloneRunOnceAndOthersAreTakenAfterTheThiefPauses) {
    // Groups submitted one at a time, a few microseconds apart, are stolen
    // alone, and a thief that stole one alone pauses before it looks again.
    // The submitter here never helps: every group must still be run, once, by
    // a worker, whether it came while the thieves paused, looked or slept.
    constexpr uint32_t kGroups = 3000;
    std::vector<std::atomic<int>> runs(kGroups);
    std::vector<JobFence> fences(kGroups);
    for (uint32_t i = 0; i < kGroups; ++i) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(i % 23);
        while (std::chrono::steady_clock::now() < until) {
        }
        scheduleJob(fences[i], &increment, &runs[i]);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    uint32_t open = kGroups;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        open = 0;
        for (auto& fence : fences) open += !isJobComplete(fence);
        if (open > 0) std::this_thread::yield();
    }
    ASSERT_EQ(open, 0u) << "groups left to a submitter that does not help";
    uint32_t wrong = 0;
    for (auto& count : runs) wrong += count.load() != 1;
    EXPECT_EQ(wrong, 0u);
    for (auto& fence : fences) waitForJobAndClear(fence);
    EXPECT_EQ(scheduler().pendingJobs(), 0);
}

TEST_F(JobSchedulerTest, HelpingRunsQueuedWorkOnTheCallingThread) {
    HeldWorkers held;
    std::atomic<int> count{0};
    JobFence fence;
    scheduleJob(fence, &increment, &count);
    EXPECT_TRUE(helpWithOneJob());
    EXPECT_EQ(count.load(), 1);
    EXPECT_TRUE(isJobComplete(fence));
    EXPECT_FALSE(helpWithOneJob());
}

// A scheduler of `requested` workers runs a for-each of 300 and shuts down.
void runForEachOnANewScheduler(int32_t requested, uint32_t expectedWorkers) {
    createJobScheduler(nullptr, "Many", requested);
    EXPECT_EQ(getWorkerThreadCount(), expectedWorkers);
    std::atomic<int> count{0};
    JobFence fence;
    scheduleJobForEach(fence, [](void* data, uint32_t) { increment(data); }, &count, 300);
    waitForJob(fence);
    EXPECT_EQ(count.load(), 300);
    destroyJobScheduler();
    EXPECT_FALSE(jobSchedulerExists());
    EXPECT_EQ(getWorkerThreadCount(), 0u);
}

TEST(JobSchedulerLifecycle, WorkerCountsAreClamped) {
    const struct {
        int32_t requested;
        uint32_t processors;
        uint32_t workers;
    } cases[] = {{-1, 1, 1}, {-1, 16, 15}, {500, 16, 128}, {0, 16, 1}, {-7, 16, 1}, {128, 4, 128}, {3, 64, 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(clampWorkerCount(c.requested, c.processors), c.workers)
            << c.requested << " on " << c.processors << " processors";
    }
    startUpProcess();
    runForEachOnANewScheduler(500, 128);
}

// Many workers asleep at shutdown: every one of them must come out, however
// the wake-ups of the last work were still on their way. A worker left asleep
// hangs the join.
TEST(JobSchedulerLifecycle, ShutdownWakesEveryWorkerOfAFullScheduler) {
    startUpProcess();
    for (int round = 0; round < 40 && !testing::Test::HasFailure(); ++round) runForEachOnANewScheduler(128, 128);
}

TEST(JobSchedulerLifecycle, SecondInstanceSharesTheRecordsAndShutsDownFirst) {
    startUpProcess();
    createJobScheduler(nullptr, "Main Pool", 2);
    void* block = nullptr;
    {
        JobScheduler background(3, 0x8000, -1, 2, &block, "Background");
        background.setWorkerPriority(kThreadPriorityLowest);
        std::atomic<int> count{0};
        JobFence a = background.submitJob(&increment, &count);
        JobFence b = background.submitForEach([](void* data, uint32_t) { increment(data); }, &count, 20, nullptr, a);
        background.waitForFence(b);
        EXPECT_EQ(count.load(), 21);
        EXPECT_EQ(background.tag(), &block);
        JobFence c;
        scheduleJob(c, &increment, &count);
        waitForJob(c);
        EXPECT_EQ(count.load(), 22);
    }
    // The global scheduler still works on the shared free lists.
    std::atomic<int> count{0};
    JobFence fence;
    scheduleJobForEach(fence, [](void* data, uint32_t) { increment(data); }, &count, 50);
    waitForJob(fence);
    EXPECT_EQ(count.load(), 50);
    destroyJobScheduler();
}

TEST(JobSchedulerLifecycle, WithoutASchedulerJobsRunAtOnceAndAreReported) {
    ASSERT_FALSE(jobSchedulerExists());
    test::ReportCapture capture;
    clearReportOnce();
    std::atomic<int> count{0};
    JobFence fence;
    scheduleJob(fence, &increment, &count);
    scheduleJobForEach(fence, [](void* data, uint32_t) { increment(data); }, &count, 3,
                       [](void* data) { increment(data); });
    EXPECT_EQ(count.load(), 5);
    EXPECT_TRUE(isJobComplete(fence));
    EXPECT_TRUE(capture.contains("no job scheduler exists"));
}

}  // namespace
}  // namespace engine
