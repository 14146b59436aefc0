/*
 * Drives the scheduler of delayed and repeating calls with a clock that the tests set by hand.
 * Calls are scheduled against an object id, then a pass over one flag mask runs those that are
 * due. Callbacks and cleanups write to a shared event log, so the tests compare both what ran and
 * in which order. Later tests change the schedule from inside a running callback, refuse bad
 * times, cancel calls and clear the whole table.
 */
#include "objects/entities/ScheduledCallManager.h"

#include <gtest/gtest.h>

#include <limits>

#include "objects/entities/EntityTestHelpers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using Events = std::vector<std::string>;

// Logs its user value and returns 0, the result after which a single call run by a pass gets no
// cleanup.
int32_t logCall(ReflectedObject*, uintptr_t value) {
    logEvent("call " + std::to_string(value));
    return 0;
}
// Returns 1, the result that makes a pass run the cleanup of a single call. It is also a second
// distinct callback address for the cancel tests, although its log text is the same as that of
// logCall.
int32_t logCallReturningOne(ReflectedObject*, uintptr_t value) {
    logEvent("call " + std::to_string(value));
    return 1;
}
void logCleanup(uintptr_t value) { logEvent("cleanup " + std::to_string(value)); }

class ScheduledCallManagerTest : public EntityFixture {
protected:
    void SetUp() override {
        EntityFixture::SetUp();
        manager = make<ScheduledCallManager>(*ScheduledCallManager::staticDescriptor());
        setGlobalManager(kScheduledCallManagerSlot, manager);
        target = make<TestRecorder>(gTestRecorderDescriptor);
    }

    // Calls name their target by id, not by pointer, so a call can outlive its target and the pass
    // can notice that the object is gone.
    InstanceId targetId() const { return target->getInstanceId(); }

    ScheduledCallManager* manager = nullptr;
    TestRecorder* target = nullptr;
};

TEST_F(ScheduledCallManagerTest, TheManagerIsTheGlobalSlotsAndItsNodesComeFromTheirPool) {
    EXPECT_EQ(getScheduledCallManager(), manager);
    // The arguments are callback, target id, delay, user value, repeat rate, cleanup and flags. A
    // rate of 0 makes a single call. Scheduling comes before the pool checks so that the pool has
    // a chunk to count.
    manager->schedule(&logCall, targetId(), 1.0f, 1, 0.0f, nullptr, kCallFrame);
    FixedBlockPool* pool = scheduledCallNodePool(0);
    EXPECT_EQ(pool->chunkSize(), 32u * 1024u);
    EXPECT_GE(pool->chunkCount(), 1);
    EXPECT_GE(pool->blockSize(), sizeof(ScheduledCall));
}

TEST_F(ScheduledCallManagerTest, TheTimeBaseFollowsBitsZeroAndOne) {
    // Three different times show which base was chosen. With a delay of 0.5, fixed-step time gives
    // 7 + 0.5 = 7.5, frame time 10.5, and current time 100.5 when neither bit is set. Frame 40
    // makes the next-frame limit 41; -1 means no frame limit.
    clock.current = 100.0;
    clock.frame = 10.0;
    clock.fixed = 7.0;
    clock.frames = 40;
    struct Row {
        uint32_t flags;
        double due;
        int32_t notBeforeFrame;
    };
    const Row rows[] = {
        {kCallFixedStep, 7.5, -1},
        {kCallFrame, 10.5, -1},
        {kCallFixedStep | kCallFrame, 7.5, -1},
        {kCallEarly, 100.5, -1},
        {kCallFrame | kCallNextFrame, 10.5, 41},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flags);
        // Drops the previous row's call, so that begin() is the one just scheduled.
        manager->clearAll();
        manager->schedule(&logCall, targetId(), 0.5f, 0, 0.0f, nullptr, row.flags);
        ASSERT_EQ(manager->calls().size(), 1u);
        const ScheduledCall& call = manager->calls().begin()->second;
        EXPECT_EQ(call.dueTime, row.due);
        // The table is keyed by due time, so the key and the call's own field must agree.
        EXPECT_EQ(manager->calls().begin()->first, row.due);
        EXPECT_EQ(call.notBeforeFrame, row.notBeforeFrame);
        EXPECT_FALSE(call.repeats);
    }
    // Frame time smaller than the fixed-step time: the smaller wins for both bits.
    clock.frame = 3.0;
    manager->clearAll();
    manager->schedule(&logCall, targetId(), 0.0f, 0, 0.0f, nullptr, kCallFixedStep | kCallFrame);
    EXPECT_EQ(manager->calls().begin()->first, 3.0);
}

TEST_F(ScheduledCallManagerTest, PassesRunDueCallsOfTheirMaskInScheduleOrder) {
    // Calls 1, 2 and 3 share the due time 1.0, so their order comes from the order of scheduling.
    // Call 5 is scheduled last but is due first, at 0.5.
    manager->schedule(&logCall, targetId(), 1.0f, 1, 0.0f, nullptr, kCallFrame);
    manager->schedule(&logCall, targetId(), 1.0f, 2, 0.0f, nullptr, kCallFixedStep);
    manager->schedule(&logCall, targetId(), 1.0f, 3, 0.0f, nullptr, kCallFrame);
    manager->schedule(&logCall, targetId(), 2.0f, 4, 0.0f, nullptr, kCallFrame);
    manager->schedule(&logCall, targetId(), 0.5f, 5, 0.0f, nullptr, kCallFrame);
    clock.current = 0.9;
    manager->runDueCalls(kCallFrame);
    EXPECT_EQ(takeEvents(), (Events{"call 5"}));
    // A due time equal to the current time counts as due, so calls 1 and 3 run at exactly 1.0.
    clock.current = 1.0;
    manager->runDueCalls(kCallFrame);
    // The fixed-step call stays; the later frame call still runs; 4 is not due.
    EXPECT_EQ(takeEvents(), (Events{"call 1", "call 3"}));
    EXPECT_EQ(manager->calls().size(), 2u);
    manager->runDueCalls(kCallFixedStep);
    EXPECT_EQ(takeEvents(), (Events{"call 2"}));
}

TEST_F(ScheduledCallManagerTest, ACallScheduledDuringAPassWaitsForTheNextMatchingPass) {
    // Statics can be used in the lambda without a capture, and a lambda without captures still
    // converts to a plain function pointer. They are set again below on each run of the test.
    static ScheduledCallManager* scheduler = nullptr;
    static InstanceId id = 0;
    scheduler = manager;
    id = targetId();
    manager->schedule(
        [](ReflectedObject*, uintptr_t) -> int32_t {
            logEvent("outer");
            // With a delay of 0 this call is already due while the pass is running, yet the pass
            // must leave it alone. Otherwise a callback that schedules itself could keep one pass
            // going forever.
            scheduler->schedule(&logCall, id, 0.0f, 9, 0.0f, nullptr, kCallFrame);
            return 0;
        },
        targetId(), 0.0f, 0, 0.0f, nullptr, kCallFrame);
    manager->runDueCalls(kCallFrame);
    EXPECT_EQ(takeEvents(), (Events{"outer"}));
    // A pass with another mask must neither run the new call nor use it up; the frame pass after
    // it still finds it.
    manager->runDueCalls(kCallFixedStep);
    EXPECT_TRUE(takeEvents().empty());
    manager->runDueCalls(kCallFrame);
    EXPECT_EQ(takeEvents(), (Events{"call 9"}));
}

TEST_F(ScheduledCallManagerTest, NextFrameCallsWaitForTheNextFrame) {
    clock.frames = 5;
    manager->schedule(&logCall, targetId(), 0.0f, 1, 0.0f, nullptr, kCallFrame | kCallNextFrame);
    // The call is due by time, but it was scheduled in frame 5 and may not run before frame 6. Two
    // passes in frame 5 show that the frame counter decides, not the number of passes.
    manager->runDueCalls(kCallFrame);
    manager->runDueCalls(kCallFrame);
    EXPECT_TRUE(takeEvents().empty());
    clock.frames = 6;
    manager->runDueCalls(kCallFrame);
    EXPECT_EQ(takeEvents(), (Events{"call 1"}));
}

TEST_F(ScheduledCallManagerTest, SingleCallsCleanUpOnlyWhenTheCallbackReturnsOne) {
    manager->schedule(&logCallReturningOne, targetId(), 0.0f, 1, 0.0f, &logCleanup, kCallFrame);
    manager->schedule(&logCall, targetId(), 0.0f, 2, 0.0f, &logCleanup, kCallFrame);
    manager->runDueCalls(kCallFrame);
    // The cleanup follows its own callback directly, before the next call runs. Call 2 returned 0,
    // so its cleanup is skipped, yet both calls leave the table.
    EXPECT_EQ(takeEvents(), (Events{"call 1", "cleanup 1", "call 2"}));
    EXPECT_TRUE(manager->calls().empty());
}

TEST_F(ScheduledCallManagerTest, ADeadTargetOnlyCleansUp) {
    manager->schedule(&logCall, targetId(), 0.0f, 1, 0.0f, &logCleanup, kCallFrame);
    manager->schedule(&logCall, targetId(), 0.0f, 2, 0.0f, &logCleanup, kCallFixedStep);
    // Id 0 stands for no object here and is treated like a target that has died: the callback is
    // skipped and the cleanup runs.
    manager->schedule(&logCall, 0, 0.0f, 3, 0.0f, &logCleanup, kCallFrame);
    destroyObject(target);
    manager->runDueCalls(kCallFrame);
    EXPECT_EQ(takeEvents(), (Events{"cleanup 1", "cleanup 3"}));
    EXPECT_EQ(manager->calls().size(), 1u) << "a call of another mask stays, dead target or not";
}

TEST_F(ScheduledCallManagerTest, RepeatingCallsAreReinsertedBeforeTheirCallback) {
    static ScheduledCallManager* scheduler = nullptr;
    scheduler = manager;
    clock.frames = 1;
    manager->schedule(
        [](ReflectedObject*, uintptr_t) -> int32_t {
            // The repeat is the only call in the table, so begin() is its reinserted copy. It is
            // due at 1.0 + 0.5 = 1.5 and, as this pass runs in frame 2, not before frame 3.
            const ScheduledCall& next = scheduler->calls().begin()->second;
            logEvent("repeat, next due " + std::to_string(next.dueTime) + " frame " +
                     std::to_string(next.notBeforeFrame));
            return 1;
        },
        targetId(), 1.0f, 0, 0.5f, &logCleanup, kCallFrame | kCallNextFrame);
    // Scheduling in frame 1 set the limit to frame 2, so both the frame and the time must move
    // before the first run.
    clock.frames = 2;
    clock.current = 1.0;
    manager->runDueCalls(kCallFrame);
    EXPECT_EQ(takeEvents(), (Events{"repeat, next due 1.500000 frame 3"})) << "no cleanup for a repeat";
    ASSERT_EQ(manager->calls().size(), 1u);
    EXPECT_TRUE(manager->calls().begin()->second.repeats);
    clock.frames = 3;
    clock.current = 10.0;
    // The copy keeps its pass number, so it is visited again while due: 1.5, 2.0, ... up to 10.
    manager->runDueCalls(kCallFrame);
    EXPECT_EQ(takeEvents().size(), 1u) << "bit 3 holds the copies to the next frame";
}

TEST_F(ScheduledCallManagerTest, ARepeatDueAgainRunsAgainInThePassOnlyWhenItSortsAfterTheCursor) {
    // Only the current time moves. Due times start from the frame time, still 0, so a delay of 2.0
    // means due at 2.0.
    clock.current = 2.5;
    // 1 at 0 re-sorts at 1.0, before the cursor (2 at 2.0): it waits; 2 runs.
    manager->schedule(&logCall, targetId(), 0.0f, 1, 1.0f, nullptr, kCallFrame);
    manager->schedule(&logCall, targetId(), 2.0f, 2, 0.0f, nullptr, kCallFrame);
    manager->runDueCalls(kCallFrame);
    EXPECT_EQ(takeEvents(), (Events{"call 1", "call 2"}));
    manager->clearAll();

    // 1 at 1.0 re-sorts at 2.0, after the cursor (2 at 1.5): visited again; 3.0 is not due.
    manager->schedule(&logCall, targetId(), 1.0f, 1, 1.0f, nullptr, kCallFrame);
    manager->schedule(&logCall, targetId(), 1.5f, 2, 0.0f, nullptr, kCallFrame);
    manager->runDueCalls(kCallFrame);
    EXPECT_EQ(takeEvents(), (Events{"call 1", "call 2", "call 1"}));
    EXPECT_EQ(manager->calls().begin()->first, 3.0);
}

TEST_F(ScheduledCallManagerTest, ARepeatWhoseDueTimeCannotAdvanceRunsOncePerPass) {
    // At 1e9 seconds a rate of 1e-9 is below the time's precision.
    clock.current = 1.0e9;
    // The frame time must be large as well, because it is the base of the due time for kCallFrame.
    // Doubles near 1e9 are about 1.2e-7 apart, so adding 1e-9 gives the same number again.
    clock.frame = 1.0e9;
    manager->schedule(&logCall, targetId(), 0.0f, 7, 1.0e-9f, nullptr, kCallFrame);
    manager->schedule(&logCall, targetId(), 0.0f, 8, 0.0f, nullptr, kCallFrame);
    manager->runDueCalls(kCallFrame);
    // The copy of 7 keeps the due time it had and is still due, but it must not run twice, or the
    // pass would never end. The next pass runs it again, while the single call 8 is gone.
    EXPECT_EQ(takeEvents(), (Events{"call 7", "call 8"}));
    manager->runDueCalls(kCallFrame);
    EXPECT_EQ(takeEvents(), (Events{"call 7"}));
    ASSERT_EQ(manager->calls().size(), 1u);
}

TEST_F(ScheduledCallManagerTest, DelaysAndRatesThatAreNotFiniteAreRefusedWithAReport) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float delay;
        float rate;
    };
    // The first three cases have a bad delay, the last two a bad rate with a valid delay. NaN
    // compares false with every number, so it could not hold a place among sorted due times.
    for (const Case& c : {Case{nan, 0.0f}, Case{inf, 0.0f}, Case{-inf, 1.0f}, Case{0.0f, nan}, Case{0.0f, inf}}) {
        SCOPED_TRACE(testing::Message() << c.delay << " " << c.rate);
        ReportCapture capture;
        manager->schedule(&logCall, targetId(), c.delay, 3, c.rate, &logCleanup, kCallFrame);
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
        EXPECT_TRUE(manager->calls().empty());
        EXPECT_EQ(takeEvents(), (Events{"cleanup 3"})) << "what the user value holds is released";
    }
}

TEST_F(ScheduledCallManagerTest, CancellingTheCallAtTheCursorKeepsThePassGoing) {
    static ScheduledCallManager* scheduler = nullptr;
    static InstanceId id = 0;
    scheduler = manager;
    id = targetId();
    manager->schedule(
        [](ReflectedObject*, uintptr_t) -> int32_t {
            // A null predicate accepts every user value, so this removes call 1, the entry the
            // pass would visit next. The pass must step on to call 2 without touching the removed
            // entry.
            scheduler->cancel(id, &logCallReturningOne, nullptr, nullptr);
            return 0;
        },
        targetId(), 0.0f, 0, 0.0f, nullptr, kCallFrame);
    manager->schedule(&logCallReturningOne, targetId(), 0.0f, 1, 0.0f, &logCleanup, kCallFrame);
    manager->schedule(&logCall, targetId(), 0.0f, 2, 0.0f, nullptr, kCallFrame);
    manager->runDueCalls(kCallFrame);
    EXPECT_EQ(takeEvents(), (Events{"cleanup 1", "call 2"}));
}

TEST_F(ScheduledCallManagerTest, CancelMatchesObjectCallbackAndPredicate) {
    const auto even = [](uintptr_t value, void*) { return value % 2 == 0; };
    for (uintptr_t value = 1; value <= 4; ++value) {
        manager->schedule(&logCall, targetId(), 5.0f, value, 0.0f, &logCleanup, kCallFrame);
    }
    // Call 5 differs from the first four only in its object id, and call 6 only in its callback.
    // Each shows that a cancel needs both parts to match.
    manager->schedule(&logCall, 12345, 5.0f, 5, 0.0f, &logCleanup, kCallFrame);
    manager->schedule(&logCallReturningOne, targetId(), 5.0f, 6, 0.0f, &logCleanup, kCallFrame);
    EXPECT_TRUE(manager->isPending(targetId(), &logCall, even, nullptr));
    manager->cancel(targetId(), &logCall, even, nullptr);
    // Cancelling runs the cleanup but not the callback, and no return value is involved.
    EXPECT_EQ(takeEvents(), (Events{"cleanup 2", "cleanup 4"}));
    EXPECT_FALSE(manager->isPending(targetId(), &logCall, even, nullptr));
    manager->cancel(targetId(), &logCall, nullptr, nullptr);
    EXPECT_EQ(takeEvents(), (Events{"cleanup 1", "cleanup 3"}));
    // Calls with logCall on this target are already gone, so only call 6 is left to match. Call 5
    // stays because its object id differs.
    manager->cancelEither(targetId(), &logCall, &logCallReturningOne);
    EXPECT_EQ(takeEvents(), (Events{"cleanup 6"}));
    EXPECT_TRUE(manager->isPending(12345, &logCall, nullptr, nullptr));
}

TEST_F(ScheduledCallManagerTest, ClearingRunsLiveRunAtClearCallbacksThenEveryCleanupOnce) {
    TestRecorder* other = make<TestRecorder>(gTestRecorderDescriptor);
    const InstanceId otherId = other->getInstanceId();
    manager->schedule(&logCall, targetId(), 3.0f, 1, 0.0f, &logCleanup, kCallFrame | kCallRunAtClear);
    manager->schedule(&logCall, otherId, 1.0f, 2, 0.0f, &logCleanup, kCallFrame | kCallRunAtClear);
    manager->schedule(&logCall, targetId(), 2.0f, 3, 0.0f, &logCleanup, kCallFrame);
    // Has no time-base bit and no cleanup: the run-at-clear bit alone is enough for the callback
    // to run.
    manager->schedule(&logCall, targetId(), 4.0f, 4, 0.0f, nullptr, kCallRunAtClear);
    destroyObject(other);
    manager->clearAll();
    // Clearing goes by due time, whether or not a call is due yet. Call 2 at 1.0 has a dead target
    // and call 3 at 2.0 lacks the bit, so both only clean up. Call 1 at 3.0 runs and then cleans
    // up although logCall returns 0, unlike in a pass. Call 4 comes last.
    EXPECT_EQ(takeEvents(), (Events{"cleanup 2", "cleanup 3", "call 1", "cleanup 1", "call 4"}));
    EXPECT_TRUE(manager->calls().empty());
}

TEST_F(ScheduledCallManagerTest, PreparingForDestructionClearsAndLeavesTheTable) {
    manager->schedule(&logCall, targetId(), 3.0f, 1, 0.0f, &logCleanup, kCallFrame);
    // Destroying the manager gives up the user values still held and empties the global slot. The
    // fixture's manager pointer must not be used after this.
    destroyObject(manager);
    EXPECT_EQ(takeEvents(), (Events{"cleanup 1"}));
    EXPECT_EQ(getScheduledCallManager(), nullptr);
}

}  // namespace
}  // namespace engine::test
