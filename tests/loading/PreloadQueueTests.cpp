/*
 * Checks a queue that runs the background part of operations on a loading thread and then
 * integrates and completes them on the thread that calls update. Scripted operations write events
 * to a log, and their started, proceed and finished gates let a test fix the order in which the
 * two threads act. The first argument of update is the mode and the second a time budget in
 * milliseconds; the result tells whether an operation was completed. Each test owns one reference
 * to its operations and the queue holds another while they are listed. Times come from a fake
 * clock that the operations advance.
 */
#include "loading/PreloadQueue.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/log/CallbackHub.h"
#include "loading/LoadingTestHelpers.h"
#include "objects/model/ScriptRuntimeServices.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using PreloadQueueTest = LoadingFixture;

// Picks the events that end in the suffix and returns them without it: "a complete" with "
// complete" gives "a". The suffix carries the leading space. The length test has to come first,
// since the subtraction would wrap for an event shorter than the suffix.
std::vector<std::string> only(const std::vector<std::string>& events, const char* suffix) {
    std::vector<std::string> out;
    for (const std::string& e : events) {
        if (e.size() >= std::strlen(suffix) && e.compare(e.size() - std::strlen(suffix), std::string::npos, suffix) == 0) {
            out.push_back(e.substr(0, e.size() - std::strlen(suffix)));
        }
    }
    return out;
}

TEST_F(PreloadQueueTest, TheLoadingThreadStartsAtTheFirstUpdateWithoutModeBitZero) {
    PreloadQueue* queue = getPreloadQueue();
    EXPECT_EQ(queue->priority(), kThreadPriorityBelowNormal);
    // A step with nothing listed does nothing and starts nothing.
    EXPECT_FALSE(queue->update(0, 10));
    EXPECT_FALSE(queue->isLoadingThreadRunning());

    ScriptedOperation* op = makeOperation("a");
    queue->enqueue(op);
    // One reference belongs to the test and one was added by the queue.
    EXPECT_EQ(op->referenceCount(), 2);
    EXPECT_FALSE(queue->isLoadingThreadRunning());  // never at enqueue
    EXPECT_FALSE(queue->update(kPreloadStopMode, 10));
    EXPECT_FALSE(queue->isLoadingThreadRunning());  // never from mode 1
    EXPECT_TRUE(queue->hasWork());

    updateUntilCompleted(queue);
    EXPECT_TRUE(queue->isLoadingThreadRunning());
    EXPECT_EQ(op->getState(), kAsyncOperationComplete);
    EXPECT_TRUE(op->isDone());
    EXPECT_EQ(op->referenceCount(), 1);  // the queue's reference is gone
    EXPECT_FALSE(queue->hasWork());
    op->release();
}

// Takes the place of the platform's thread creation. False reports a failed start, and neither the
// handle nor the thread id is written.
bool refuseThreadCreation(platform::ThreadEntry, void*, uint32_t, platform::ThreadHandle*, uint32_t*) {
    return false;
}

TEST_F(PreloadQueueTest, WithoutALoadingThreadLoadsRunOnTheCallingThreadAndTheStartIsNotRetried) {
    ThreadSystemCalls refusing;
    refusing.createThread = &refuseThreadCreation;
    // Installed before any update, because the first one would start the thread. The table is a
    // local object, so it is taken out again before the test ends.
    setThreadSystemCalls(&refusing);
    ReportCapture capture;
    PreloadQueue* queue = getPreloadQueue();
    ScriptedOperation* first = makeOperation("a");
    ScriptedOperation* second = makeOperation("b");
    queue->enqueue(first);
    queue->enqueue(second);
    queue->completeAll();
    setThreadSystemCalls(nullptr);
    EXPECT_FALSE(queue->isLoadingThreadRunning());
    EXPECT_EQ(first->getState(), kAsyncOperationComplete);
    EXPECT_EQ(second->getState(), kAsyncOperationComplete);
    EXPECT_EQ(only(log.events(), " complete"), (std::vector<std::string>{"a", "b"}));
    const std::vector<std::string> messages = capture.messages();
    // Two operations give the queue more than one occasion to try the start, so a single message
    // shows that the failure is remembered.
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.find("could not be created") != std::string::npos; }),
              1)
        << "one failed start, never a retry loop";
    EXPECT_TRUE(capture.contains("Loads run on the main thread"));
    first->release();
    second->release();
}

TEST_F(PreloadQueueTest, ALaterOperationStartsFirstOnlyWithAStrictlyLargerPriority) {
    // The queue picks the largest priority and, among equals, the one listed first. For {3, 7, 7,
    // 2} that is p1, then p2 with the same 7, then p0 and p3.
    const struct {
        const char* label;
        std::vector<int32_t> priorities;
        std::vector<std::string> startOrder;
    } cases[] = {
        {"equal priorities keep queue order", {0, 0, 0}, {"p0", "p1", "p2"}},
        {"larger first", {0, 5, 1}, {"p1", "p2", "p0"}},
        {"first of the largest", {3, 7, 7, 2}, {"p1", "p2", "p0", "p3"}},
        {"negative", {-1, -2, -1}, {"p0", "p2", "p1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        log.clear();
        PreloadQueue* queue = getPreloadQueue();
        std::vector<ScriptedOperation*> ops;
        for (size_t i = 0; i < c.priorities.size(); ++i) {
            static const char* names[] = {"p0", "p1", "p2", "p3"};
            ops.push_back(makeOperation(names[i]));
            ops.back()->setPriority(c.priorities[i]);
            // The thread does not start at enqueue, so the whole list is in place before the first
            // choice is made. With a running thread p0 could start before the others were listed.
            queue->enqueue(ops.back());
        }
        queue->completeAll();
        EXPECT_EQ(only(log.events(), " background"), c.startOrder);
        // Completion follows the start order.
        EXPECT_EQ(only(log.events(), " complete"), c.startOrder);
        for (ScriptedOperation* op : ops) op->release();
        // A new queue for each case, so the next one again begins without a loading thread.
        destroyPreloadQueue();
    }
}

TEST_F(PreloadQueueTest, AFinishedOperationThatIsNotReadyHoldsBackLaterOnesUntilAModeForcesIt) {
    for (int32_t forcingMode : {kPreloadStopMode, kPreloadCompleteAllMode}) {
        SCOPED_TRACE(forcingMode);
        log.clear();
        PreloadQueue* queue = getPreloadQueue();
        ScriptedOperation* first = makeOperation("first");
        ScriptedOperation* second = makeOperation("second");
        // The background part still runs to its end, but the operation then reports that it may
        // not be completed yet.
        first->ready = false;
        queue->enqueue(first);
        queue->enqueue(second);
        EXPECT_FALSE(queue->update(0, 10));  // starts the thread
        // The gate is opened by the operation itself, and the state may change slightly later, so
        // the state is awaited separately. Both operations have then finished their background
        // part, and the three steps that follow can be held back only by the first not being
        // ready.
        second->finished.wait();
        while (second->getState() != kAsyncOperationBackgroundDone) std::this_thread::yield();
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(queue->update(0, 10));
        EXPECT_EQ(first->getState(), kAsyncOperationBackgroundDone);
        EXPECT_EQ(second->getState(), kAsyncOperationBackgroundDone);
        // At most one completion per step, in start order.
        EXPECT_TRUE(queue->update(forcingMode, 10));
        EXPECT_EQ(first->getState(), kAsyncOperationComplete);
        EXPECT_EQ(second->getState(), kAsyncOperationBackgroundDone);
        EXPECT_TRUE(queue->update(0, 10));
        EXPECT_EQ(only(log.events(), " complete"), (std::vector<std::string>{"first", "second"}));
        first->release();
        second->release();
        destroyPreloadQueue();
    }
}

TEST_F(PreloadQueueTest, NothingCompletesInTheStepInWhichItsBackgroundPartStillRan) {
    PreloadQueue* queue = getPreloadQueue();
    ScriptedOperation* op = makeOperation("a");
    // With the gate closed the background part starts but cannot end, so the first step is certain
    // to find it unfinished.
    op->proceed.close();
    queue->enqueue(op);
    EXPECT_FALSE(queue->update(0, 10));
    op->started.wait();
    // The background part ends while the integration step runs.
    op->duringIntegration = [op] {
        op->proceed.open();
        while (op->getState() != kAsyncOperationBackgroundDone) std::this_thread::yield();
    };
    // The state is already background done when this step returns, yet it completes nothing.
    // Whether completion is allowed must therefore be settled from the state before integration,
    // and the next step completes the operation.
    EXPECT_FALSE(queue->update(0, 10));
    op->duringIntegration = nullptr;
    EXPECT_EQ(op->getState(), kAsyncOperationBackgroundDone);
    EXPECT_TRUE(queue->update(0, 10));
    op->release();
}

TEST_F(PreloadQueueTest, AnOperationThatDoesNotAllowTheNextEarlyHoldsTheLoadingThreadUntilItsCompletion) {
    PreloadQueue* queue = getPreloadQueue();
    ScriptedOperation* first = makeOperation("first");
    ScriptedOperation* second = makeOperation("second");
    first->early = false;
    // Starts as true, so the test also fails if the completion hook is never called.
    bool secondStartedBeforeCompletion = true;
    // Runs inside the completion of the first operation, the last moment at which the second must
    // not have started. Its gate would be open if the loading thread had gone on early.
    first->onComplete = [&] { secondStartedBeforeCompletion = second->started.isOpen(); };
    queue->enqueue(first);
    queue->enqueue(second);
    updateUntilCompleted(queue);
    EXPECT_FALSE(secondStartedBeforeCompletion);
    updateUntilCompleted(queue);
    EXPECT_TRUE(second->isDone());
    first->release();
    second->release();
}

TEST_F(PreloadQueueTest, TimingsGoOutAsBackgroundCompletionIntegrationAndTotalSeconds) {
    PreloadQueue* queue = getPreloadQueue();
    ScriptedOperation* op = makeOperation("a");
    op->backgroundMilliseconds = 3000;
    op->completionMilliseconds = 1000;
    // Keeps the operation in integration after its background part has ended, so that integration
    // time adds up over two steps.
    op->integrated = false;
    // The clock is shared: the background part may advance it only once the first
    // step (which starts the loading thread) has taken its integration time.
    op->proceed.close();
    queue->enqueue(op);
    EXPECT_FALSE(queue->update(0, 10));
    op->proceed.open();
    op->finished.wait();
    while (op->getState() != kAsyncOperationBackgroundDone) std::this_thread::yield();
    op->integrationMilliseconds = 500;
    EXPECT_FALSE(queue->update(0, 10));  // 0.5 s of integration, not done yet
    op->integrated = true;
    EXPECT_TRUE(queue->update(0, 10));  // 0.5 s more, then 1 s of completion
    // Background is 3 s, completion 1 s, integration 0.5 + 0.5 = 1 s and the total 5 s. The clock
    // is advanced by the operations alone, so the time the test spends waiting does not count.
    ASSERT_EQ(op->timings.size(), 4u);
    EXPECT_FLOAT_EQ(op->timings[0], 3.0f);
    EXPECT_FLOAT_EQ(op->timings[1], 1.0f);
    EXPECT_FLOAT_EQ(op->timings[2], 1.0f);
    EXPECT_FLOAT_EQ(op->timings[3], 3.0f + 1.0f + 1.0f);
    op->release();
}

struct CallbackRecord {
    std::vector<std::string> calls;
};

// The user value is the address of the record, carried as an integer, so the record has to outlive
// the operation's completion.
void recordCallback(ReflectedObject* target, uintptr_t user) {
    reinterpret_cast<CallbackRecord*>(user)->calls.push_back("callback " + std::to_string(target->getInstanceId()));
}

void recordCleanup(uintptr_t user) { reinterpret_cast<CallbackRecord*>(user)->calls.push_back("cleanup"); }

TEST_F(PreloadQueueTest, TheCallbackRunsOnlyWhenItsTargetResolvesAndTheCleanupAlways) {
    ReflectedObject* target = createObjectOfClass(&gTestPlainAssetDescriptor, 0, kMemObjectCreation,
                                                  kCreateRegisterLocked);
    const InstanceId liveId = target->getInstanceId();
    const struct {
        const char* label;
        InstanceId target;
        std::vector<std::string> calls;
    } cases[] = {
        {"live target", liveId, {"callback " + std::to_string(liveId), "cleanup"}},
        {"gone target", -1000, {"cleanup"}},
        {"no target", 0, {"cleanup"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CallbackRecord record;
        ScriptedOperation* op = makeOperation("a");
        // The target is bound by instance id and not by pointer, so it can be gone by the time the
        // operation completes. Then the callback is skipped, but the cleanup still runs and can
        // free what the user value refers to.
        op->completionCallback().bind(&recordCallback, c.target, reinterpret_cast<uintptr_t>(&record), &recordCleanup);
        op->onComplete = [&] { record.calls.push_back("state " + std::to_string(op->getState())); };
        getPreloadQueue()->enqueue(op);
        updateUntilCompleted(getPreloadQueue());
        // The operation's own completion hook comes first and already sees state 1. The callback
        // and then the cleanup follow it.
        std::vector<std::string> expected{"state 1"};
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(record.calls, expected);
        EXPECT_FALSE(op->completionCallback().isArmed());
        EXPECT_EQ(op->referenceCount(), 1);
        op->release();
    }
    destroyObject(target);
}

TEST_F(PreloadQueueTest, CompleteAllRaisesTheLoadingThreadAndRestoresItsPriority) {
    PreloadQueue* queue = getPreloadQueue();
    // Differs from the default, below normal, so a restore to the default instead of the previous
    // value would show.
    queue->setPriority(kThreadPriorityNormal);
    queue->completeAll();  // idle: returns at once
    EXPECT_EQ(queue->priority(), kThreadPriorityNormal);
    EXPECT_FALSE(queue->isLoadingThreadRunning());

    ScriptedOperation* a = makeOperation("a");
    ScriptedOperation* b = makeOperation("b");
    queue->enqueue(a);
    queue->enqueue(b);
    queue->completeAll();
    EXPECT_TRUE(a->isDone());
    EXPECT_TRUE(b->isDone());
    // The value was recorded on the loading thread while the operation ran, so it shows the raised
    // priority that is already gone again when completeAll returns.
    EXPECT_EQ(a->loadingThreadPriority.load(), kThreadPriorityHigh);
    EXPECT_EQ(queue->priority(), kThreadPriorityNormal);
    EXPECT_FALSE(queue->hasWork());
    a->release();
    b->release();
}

TEST_F(PreloadQueueTest, StopDiscardsOperationsThatNeverStartedAndCompletesStartedOnes) {
    PreloadQueue* queue = getPreloadQueue();
    CallbackRecord never;
    ScriptedOperation* queued = makeOperation("queued");
    queued->completionCallback().bind(&recordCallback, -1000, reinterpret_cast<uintptr_t>(&never), &recordCleanup);
    queue->enqueue(queued);
    // No step has run, so there is no thread to end. The operation is dropped without being
    // completed: its cleanup runs, its state stays waiting and the queue gives its reference back.
    queue->stop();  // the thread never ran
    EXPECT_EQ(never.calls, (std::vector<std::string>{"cleanup"}));
    EXPECT_EQ(queued->getState(), kAsyncOperationWaiting);
    EXPECT_EQ(queued->referenceCount(), 1);
    EXPECT_FALSE(queue->hasWork());

    // An operation still running when stop begins is completed while the thread lives.
    ScriptedOperation* running = makeOperation("running");
    running->proceed.close();
    ScriptedOperation* behind = makeOperation("behind");
    queue->enqueue(running);
    queue->enqueue(behind);
    EXPECT_FALSE(queue->update(0, 10));
    running->started.wait();
    // Stop's own steps let the background part finish, once the stop is requested.
    running->duringIntegration = [running] { running->proceed.open(); };
    queue->stop();
    EXPECT_TRUE(running->isDone());
    EXPECT_FALSE(running->completionCallback().isArmed());
    EXPECT_FALSE(queue->isLoadingThreadRunning());
    // The one never started was discarded; a later update starts a new thread for new work.
    EXPECT_EQ(behind->getState(), kAsyncOperationWaiting);
    EXPECT_EQ(behind->referenceCount(), 1);
    ScriptedOperation* later = makeOperation("later");
    queue->enqueue(later);
    updateUntilCompleted(queue);
    EXPECT_TRUE(later->isDone());
    // Neither "queued" nor "behind" ever ran a background part, and the queue took up new work
    // after the stop.
    EXPECT_EQ(only(log.events(), " background"), (std::vector<std::string>{"running", "later"}));
    queued->release();
    running->release();
    behind->release();
    later->release();
}

// Atomic, because the loading thread counts while the test thread reads.
std::atomic<int32_t> gWakeups{0};
void countWakeup() { gWakeups.fetch_add(1); }

TEST_F(PreloadQueueTest, TheLoadingThreadFiresTheWakeListAfterEveryWakeUp) {
    // Added before the first update, so the loading thread finds the callback at its first
    // wake-up. The hub is shared, so the callback is removed at the end and does not count for
    // other tests.
    getCallbackHub().list(4).add(&countWakeup);
    gWakeups = 0;
    PreloadQueue* queue = getPreloadQueue();
    ScriptedOperation* ops[3] = {makeOperation("a"), makeOperation("b"), makeOperation("c")};
    for (ScriptedOperation* op : ops) queue->enqueue(op);
    queue->completeAll();
    // Three listed operations give three wake-ups, one for each. The stop wakes the thread once
    // more so that it can end, which makes four.
    EXPECT_EQ(gWakeups.load(), 3);
    queue->stop();
    EXPECT_EQ(gWakeups.load(), 4);  // the stop's wake-up
    getCallbackHub().list(4).remove(&countWakeup);
    for (ScriptedOperation* op : ops) op->release();
}

class RecordingScripts : public ScriptRuntimeServices {
public:
    int32_t newScriptHandle(ScriptObject*) override { return -1; }
    void freeScriptHandle(int32_t) override {}
    void detachScriptObject(ScriptObject*, int32_t) override {}
    // A marker value that is logged as a number, 0x40 being 64, and not dereferenced here.
    ScriptDomain* getScriptDomain() override { return reinterpret_cast<ScriptDomain*>(0x40); }
    void attachScriptThread(ScriptDomain* domain) override {
        log.add("attach " + std::to_string(reinterpret_cast<uintptr_t>(domain)) +
                (std::this_thread::get_id() == mainThread ? " main" : " other"));
    }
    void detachScriptThread() override {
        log.add(std::string("detach") + (std::this_thread::get_id() == mainThread ? " main" : " other"));
    }
    EventLog log;
    // Set when the object is constructed, so it has to be created on the test's own thread for "
    // main" and " other" to be right.
    std::thread::id mainThread = std::this_thread::get_id();
};

TEST_F(PreloadQueueTest, TheLoadingThreadAttachesToTheScriptDomainRecordedAtItsStart) {
    RecordingScripts scripts;
    // Installed before the first update, since the script domain is read when the loading thread
    // starts.
    installScriptRuntimeServices(&scripts);
    PreloadQueue* queue = getPreloadQueue();
    ScriptedOperation* op = makeOperation("a");
    queue->enqueue(op);
    updateUntilCompleted(queue);
    // The detach is logged as the thread ends, so the events are compared after the stop. The
    // services are taken out before the local object goes out of scope.
    queue->stop();
    EXPECT_EQ(scripts.log.events(), (std::vector<std::string>{"attach 64 other", "detach other"}));
    installScriptRuntimeServices(nullptr);
    op->release();
}

TEST_F(PreloadQueueTest, ImmediateCompletionOfAnyListedOperationCompletesEverything) {
    PreloadQueue* queue = getPreloadQueue();
    ScriptedOperation* ops[3] = {makeOperation("a"), makeOperation("b"), makeOperation("c")};
    ops[0]->integrated = false;  // would never finish within budgets
    ops[2]->immediate = true;    // still queued when asked
    for (ScriptedOperation* op : ops) queue->enqueue(op);
    // The hook runs only if an integration step really reaches the operation. One call then has to
    // go beyond its budget and finish all three, because the last one asks for immediate
    // completion.
    ops[0]->duringIntegration = [&] { ops[0]->integrated = true; };  // the forced steps finish it
    queue->integrateWithinBudget();
    for (ScriptedOperation* op : ops) EXPECT_TRUE(op->isDone());
    for (ScriptedOperation* op : ops) op->release();
}

TEST_F(PreloadQueueTest, TheBudgetFollowsTheLoadingPriority) {
    const struct {
        // Priorities 0, 2 and 4 have budgets of their own, and the values 1, 3 and 7 share 4 ms.
        int32_t priority;
        int32_t budget;
    } cases[] = {{0, 2}, {1, 4}, {2, 10}, {3, 4}, {4, 50}, {7, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.priority);
        EXPECT_EQ(PreloadQueue::budgetForPriority(c.priority), c.budget);
        PreloadQueue* queue = getPreloadQueue();
        queue->setPriority(static_cast<ThreadPriority>(c.priority));
        ScriptedOperation* op = makeOperation("a");
        op->integrated = false;
        queue->enqueue(op);
        while (op->budgets.empty()) queue->integrateWithinBudget();
        EXPECT_EQ(op->budgets.front(), c.budget);
        // The operation is still listed, so the queue keeps it alive after this release. It is
        // marked integrated beforehand and not touched afterwards.
        op->integrated = true;
        op->release();
        destroyPreloadQueue();
    }
}

TEST_F(PreloadQueueTest, SeveralOperationsCompleteInOneFrameEachGivenWhatIsLeft) {
    PreloadQueue* queue = getPreloadQueue();
    queue->setPriority(kThreadPriorityNormal);  // 10 ms
    std::vector<ScriptedOperation*> ops;
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        ops.push_back(makeOperation(name));
        ops.back()->completionMilliseconds = 3.5;
        // Holds back completion while the background parts finish, so that all five are ready when
        // the measured frame begins.
        ops.back()->integrated = false;
        queue->enqueue(ops.back());
    }
    // Start the thread and let every background part finish first.
    EXPECT_FALSE(queue->update(0, 0));
    for (ScriptedOperation* op : ops) op->finished.wait();
    while (ops.back()->getState() != kAsyncOperationBackgroundDone) std::this_thread::yield();
    for (ScriptedOperation* op : ops) op->integrated = true;
    // The frame is measured from zero. Each completion adds 3.5 ms, and whole milliseconds are
    // subtracted: 3.5 counts as 3, 7.0 as 7 and 10.5 as 10.
    FakeClock::now() = 0;
    // 10 ms: a gets 10, b gets 10 - 3 = 7, c gets 10 - 7 = 3; 10 - 10 = 0 < 1 ends the frame.
    queue->integrateWithinBudget();
    EXPECT_EQ(only(log.events(), " complete"), (std::vector<std::string>{"a", "b", "c"}));
    // The last recorded budget is the one from the measured frame, as earlier steps may have
    // recorded others. This is read before completeAll, which finishes d and e.
    EXPECT_EQ(ops[0]->budgets.back(), 10);
    EXPECT_EQ(ops[1]->budgets.back(), 7);
    EXPECT_EQ(ops[2]->budgets.back(), 3);
    queue->completeAll();
    for (ScriptedOperation* op : ops) op->release();
}

}  // namespace
}  // namespace engine::test
