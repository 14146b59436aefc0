/*
 * Runs the worker pool and the commands posted to the update thread, and checks step counts,
 * thread ids and library blocks left over. The pool tests hand over one work item per thread, and
 * a step callback logs how often and on which thread that item ran. The command tests find their
 * targets by id in an update thread built in either of its two modes. In the synchronous mode the
 * effect is there once the post returns; in the asynchronous mode results may be read only after a
 * flush.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <vector>

#include "core/sync/ThreadIdentity.h"
#include "gi/library/GILibrary.h"
#include "gi/workers/GICommands.h"
#include "gi/workers/GIWorkerPool.h"

namespace engine::gi {
namespace {

// One item's record, filled by logStep on whichever thread runs the item. A thread value of 0
// stands for "no step yet", so the scheme relies on real thread ids being nonzero.
struct StepLog {
    std::atomic<int32_t> steps{0};
    std::atomic<uint32_t> thread{0};
    std::atomic<bool> otherThread{false};
};

void logStep(void* argument) {
    auto* log = static_cast<StepLog*>(argument);
    uint32_t self = currentThreadId();
    uint32_t expected = 0;
    // The first step swaps 0 for its own id. On later steps the exchange fails and loads the
    // stored id into expected, so only a step from a different thread sets otherThread.
    if (!log->thread.compare_exchange_strong(expected, self) && expected != self) log->otherThread = true;
    log->steps.fetch_add(1);
}

class StopAfter final : public GICancel {
public:
    explicit StopAfter(int32_t answersBeforeStop) : left_(answersBeforeStop) {}
    // fetch_sub returns the value from before the decrement: StopAfter(2) answers false, false,
    // then true, and StopAfter(0) answers true at once.
    bool shouldStop() override { return left_.fetch_sub(1) <= 0; }

private:
    std::atomic<int32_t> left_;
};

struct Batch {
    // The vectors get their final size here because the items hold raw pointers into contexts and
    // logs. StepLog holds atomics and cannot be moved, so logs could not be resized later anyway.
    explicit Batch(int32_t threads, int32_t steps) : contexts(threads), logs(threads), items(threads) {
        for (int32_t i = 0; i < threads; ++i) {
            contexts[i].step = &logStep;
            contexts[i].steps = steps;
            items[i].context = &contexts[i];
            items[i].argument = &logs[i];
        }
    }
    std::vector<GIWorkContext> contexts;
    std::vector<StepLog> logs;
    std::vector<GIWorkItem> items;
};

TEST(GIWorkerPool, OneThreadRunsEveryBatchAndTheCallReturnsAfterItIsDone) {
    GIWorkerPool pool(1);
    ASSERT_TRUE(pool.start());
    uint32_t worker = 0;
    for (int32_t round = 0; round < 50; ++round) {
        // The step count cycles through 3, 4, 5 and 6, so a count left over from the previous
        // round would not match.
        Batch batch(1, 3 + round % 4);
        pool.runParallel(batch.items.data());
        // Every step happened before runParallel returned.
        EXPECT_EQ(batch.logs[0].steps.load(), 3 + round % 4);
        // The run counts the context's steps down to 0, which uses the context up; each round
        // therefore builds a new Batch.
        EXPECT_EQ(batch.contexts[0].steps, 0);
        EXPECT_FALSE(batch.logs[0].otherThread.load());
        EXPECT_NE(batch.logs[0].thread.load(), currentThreadId());
        if (round == 0) worker = batch.logs[0].thread.load();
        EXPECT_EQ(batch.logs[0].thread.load(), worker);
    }
    pool.shutdown();
}

TEST(GIWorkerPool, EachItemRunsOnItsOwnThreadAndTheBatchesRepeat) {
    for (int32_t threads : {2, 4, 8}) {
        GIWorkerPool pool(threads);
        ASSERT_TRUE(pool.start());
        ASSERT_TRUE(pool.start());  // a restart replaces the threads
        for (int32_t round = 0; round < 20; ++round) {
            Batch batch(threads, 5);
            pool.runParallel(batch.items.data());
            std::set<uint32_t> seen;
            for (int32_t i = 0; i < threads; ++i) {
                EXPECT_EQ(batch.logs[i].steps.load(), 5);
                EXPECT_FALSE(batch.logs[i].otherThread.load());
                seen.insert(batch.logs[i].thread.load());
            }
            // The set drops duplicates, so its size reaches the thread count only if no two items
            // shared a thread: four items on three threads would give 3.
            EXPECT_EQ(seen.size(), static_cast<size_t>(threads));
        }
    }
}

TEST(GIWorkerPool, StoppingWakesWaitingThreadsWhichEndWithoutWork) {
    GIWorkerPool pool(3);
    ASSERT_TRUE(pool.start());
    Batch batch(3, 2);
    pool.runParallel(batch.items.data());
    pool.shutdown();  // the threads wait for work; shutdown returns only after joining them
    for (StepLog& log : batch.logs) EXPECT_EQ(log.steps.load(), 2);
    pool.shutdown();  // a second stop has nothing to do
}

// Drives giWorkerThreadMain with a hand-made slot and no pool, so that the stop and the leftover
// item are both in place before the thread is woken.
TEST(GIWorkerPool, AWorkerWokenToStopEndsWithoutRunningItsItem) {
    Batch batch(1, 4);
    GIWorkerSlot slot;
    Thread thread;
    slot.thread = &thread;
    ASSERT_TRUE(thread.start(&giWorkerThreadMain, &slot, 0));
    slot.item = &batch.items[0];  // left behind, as if handed out at the moment of the stop
    // The stop request has to come before the signal; a thread woken first might see no stop and
    // run the item.
    thread.requestStop();
    slot.start.signal(1);
    EXPECT_TRUE(thread.join(false));
    EXPECT_EQ(batch.logs[0].steps.load(), 0);
    EXPECT_FALSE(slot.done.tryWait());
}

TEST(GIWorkerPool, ACancelInterfaceEndsTheWorkAfterTheCurrentStep) {
    struct Case {
        int32_t answersBeforeStop;
        int32_t steps;
        int32_t expectSteps;
        bool expectFinished;
    };
    // A step runs before the cancel interface is asked. {0, 10} thus runs 1 step, {2, 10} hears
    // false, false, true and runs 3, and {0, 1} still counts as finished because no step was left
    // to cancel.
    const Case cases[] = {{0, 10, 1, false}, {2, 10, 3, false}, {20, 10, 10, true}, {0, 1, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answersBeforeStop);
        Batch inlineBatch(1, c.steps);
        StopAfter cancel(c.answersBeforeStop);
        inlineBatch.items[0].cancel = &cancel;
        GIWorkerPool pool(1);
        // The pool has not been started yet: runInline does the work on the calling thread, as the
        // thread id check confirms.
        EXPECT_EQ(pool.runInline(inlineBatch.items[0]), c.expectFinished);
        EXPECT_EQ(inlineBatch.logs[0].steps.load(), c.expectSteps);
        EXPECT_EQ(inlineBatch.logs[0].thread.load(), currentThreadId());

        ASSERT_TRUE(pool.start());
        // The inline run used up both the context's steps and the answers in cancel, so the pooled
        // run needs new ones.
        Batch pooled(1, c.steps);
        StopAfter pooledCancel(c.answersBeforeStop);
        pooled.items[0].cancel = &pooledCancel;
        pool.runParallel(pooled.items.data());
        EXPECT_EQ(pooled.logs[0].steps.load(), c.expectSteps);
    }
}

// Registers a system with id 7 and a probe set with id 9. The update thread is given pointers to
// these members, so a Tables must stay alive and in place while commands run.
struct Tables {
    GISystem system;
    GIProbeSet probeSet;
    explicit Tables(GIUpdateThread& thread) {
        system.id.words64[0] = 7;
        probeSet.id.words64[0] = 9;
        thread.addSystem(&system);
        thread.addProbeSet(&probeSet);
    }
};

TEST(GIQueuedCommands, ASynchronousUpdateThreadRunsEachCommandInsideThePost) {
    GIUpdateThread thread(false);
    ASSERT_FALSE(thread.isAsynchronous());
    Tables tables(thread);
    int64_t liveBefore = giLibraryLiveBlocks();

    // -1 marks a result nobody has written. requestFullUpdate returns a running count, so the
    // first call gives 1.
    int32_t result = -1;
    GISystemCallCommand call(tables.system.id, &GISystem::requestFullUpdate, &result);
    EXPECT_TRUE(giPostToUpdateThread(thread, call));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(thread.lastRunnerThreadId(), 0u);  // never went through the queue

    int dummy[2];
    GISetSystemInputCommand input(tables.system.id, &GISystem::setInput, &dummy[0], &dummy[1]);
    giPostToUpdateThread(thread, input);
    const uintptr_t words[6] = {0, 0, reinterpret_cast<uintptr_t>(&dummy[0]), reinterpret_cast<uintptr_t>(&dummy[1]),
                                0, 1};
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(tables.system.inputWords[i], words[i]) << i;

    GIBindEnvironmentCommand bind(tables.probeSet.id, 11, 12);
    giPostToUpdateThread(thread, bind);
    EXPECT_EQ(tables.probeSet.environmentId[0], 11);
    EXPECT_EQ(tables.probeSet.environmentId[1], 12);

    // The environment flag is set only when either half of the id changes.
    struct Step {
        int64_t low, high;
        bool flagged;
    };
    // Order matters, since each step is compared with the id the one before it stored: {0, 5}
    // changes the high half, its repeat changes nothing, and {3, 5} changes only the low half.
    const Step steps[] = {{0, 0, false}, {0, 5, true}, {0, 5, false}, {3, 5, true}};
    for (const Step& step : steps) {
        // Without this reset the flag raised by the second step would still be set at the third,
        // which expects it clear.
        tables.system.flags = 0;
        GISystemEnvironmentCommand environment(tables.system.id, step.low, step.high);
        giPostToUpdateThread(thread, environment);
        EXPECT_EQ((tables.system.flags & GISystem::kEnvironmentChangedFlag) != 0, step.flagged);
        EXPECT_EQ(tables.system.environmentId[1], step.high);
    }

    uint8_t spot[96];
    for (int32_t i = 0; i < 96; ++i) spot[i] = static_cast<uint8_t>(i);
    Hash128 light;
    light.words64[0] = 0x51;
    GISpotLightCommand spotCommand(spot, light, 1, 0, 40, -2);
    giPostToUpdateThread(thread, spotCommand);
    const GILightRecord* record = thread.findLight(light);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->descriptorSize, 96);
    EXPECT_EQ(record->descriptor[95], 95);
    EXPECT_EQ(record->first, 40);
    EXPECT_EQ(record->second, -2);
    EXPECT_EQ(record->firstByte, 1);
    // The same light id reuses the record: the size drops from 96 to 64, and the first byte is 1
    // because the source starts at spot + 1.
    GILightCommand pointCommand(spot + 1, light, 0, 1, 3, 4);
    giPostToUpdateThread(thread, pointCommand);
    EXPECT_EQ(thread.findLight(light)->descriptorSize, 64);
    EXPECT_EQ(thread.findLight(light)->descriptor[0], 1);

    // A target that is not live: nothing happens.
    Hash128 unknown;
    unknown.words64[0] = 8;
    result = -1;
    GISystemCallCommand missing(unknown, &GISystem::requestFullUpdate, &result);
    giPostToUpdateThread(thread, missing);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(giLibraryLiveBlocks(), liveBefore);
}

TEST(GIQueuedCommands, AnAsynchronousUpdateThreadRunsThemInOrderOnItsThread) {
    GIUpdateThread thread(true);
    ASSERT_TRUE(thread.isAsynchronous());
    Tables tables(thread);
    int64_t liveBefore = giLibraryLiveBlocks();
    // Sized up front because the queued commands point at its elements; growing the vector could
    // move them while the update thread writes.
    std::vector<int32_t> results(200, -1);
    for (int32_t i = 0; i < 200; ++i) {
        GISystemCallCommand call(tables.system.id, &GISystem::requestFullUpdate, &results[i]);
        ASSERT_TRUE(giPostToUpdateThread(thread, call));
        if (i == 100) {
            GISystemEnvironmentCommand environment(tables.system.id, 1, 2);
            giPostToUpdateThread(thread, environment);
        }
    }
    thread.flush();
    // The count starts at 1, so results[i] is i + 1 only if the calls ran in posting order. The
    // environment command posted after call 100 does not advance it.
    for (int32_t i = 0; i < 200; ++i) ASSERT_EQ(results[i], i + 1) << "out of order";
    EXPECT_EQ(tables.system.environmentId[1], 2);
    EXPECT_NE(thread.lastRunnerThreadId(), currentThreadId());
    EXPECT_EQ(giLibraryLiveBlocks(), liveBefore);  // every queued copy was freed
}

}  // namespace
}  // namespace engine::gi
