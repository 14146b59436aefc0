// Coroutines of a script component on fixture game scripts, driven frame by
// frame on a scripted clock: what each yielded value waits for, coroutines
// waiting for coroutines, stopping, operations and HTTP requests.

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <vector>
#include <cstring>
#include <string>
#include <thread>

#include "ScriptManagerTestSupport.h"
#include "loading/AsyncOperation.h"
#include "net/HttpRequest.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/ScheduledCallManager.h"
#include "objects/model/EngineClock.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptCall.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptComponent.h"
#include "script/runtime/ScriptCoroutine.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptMethodLookup.h"
#include "support/LoopbackHttpServer.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Runs script coroutines step by step by firing the scheduled-call passes by hand against a clock
// that moves only when a test moves it. Script methods write words to a log, and the tests drain
// that log after a pass to see what ran in it. The fixture builds a call manager, an entity and a
// bound script component for each test and puts the clock and the manager where the runtime finds
// them. Values for the scripts, such as a delay, a mode or an object to yield, go through static
// script methods and must be set before the coroutine starts. Record counts and the manager's call
// list show whether anything was left behind.
class ScriptedClock final : public EngineClock {
public:
    // All three times return the same field, so frame time and fixed-step time never drift apart
    // in these tests.
    double currentTime() const override { return time; }
    double frameTime() const override { return time; }
    double fixedStepTime() const override { return time; }
    // Kept apart from the time, so a frame can pass while the time stands still. The zero-second
    // case relies on this.
    int32_t frameCount() const override { return frames; }

    double time = 0.0;
    int32_t frames = 0;
};

// Lives at namespace scope because the engine is given its address. SetUp resets it by assignment,
// which keeps that address the same.
ScriptedClock gClock;
// The native function called by scripts gets nothing but a name, so it finds the component here.
// Null outside SetUp and TearDown, which turns the call into a no-op.
ScriptComponent* gOwner = nullptr;

// Lets a script stop coroutines from inside its own step. The converted string is a temporary that
// lives until the call returns, so passing its c_str() is valid.
void stopByNameFromScript(ScriptString* name) {
    if (gOwner != nullptr) stopCoroutineByName(*gOwner, convertScriptStringToUtf8(name).c_str());
}

// An operation with no work of its own: the test sets its state and fires its completion callback,
// which puts the moment of completion under the test's control.
class TestOperation final : public AsyncOperation {
public:
    explicit TestOperation(MemoryLabel label) : AsyncOperation(label) {}
};

ScriptMethodRef runnerStatic(const char* name) {
    return findScriptMethodSilent("Game.dll", "CoroutineFixtures", "Runner", name);
}

class ScriptCoroutineTest : public ScriptManagerTest {
protected:
    void SetUp() override {
        ScriptManagerTest::SetUp();
        // A skip in the base leaves the pointers null. TearDown still runs after that, which is
        // why it checks them.
        if (IsSkipped()) return;
        // The fixture object is new for each test, but this flag is static, so the internal call
        // is registered once per process.
        static bool registered = false;
        if (!registered) {
            scriptApi().addInternalCall("CoroutineFixtures.Native::StopByName",
                                        reinterpret_cast<const void*>(&stopByNameFromScript));
            registered = true;
        }
        // A fresh manager per test means that a call list found empty at the end speaks for this
        // test alone.
        calls = static_cast<ScheduledCallManager*>(createObjectOfClass(ScheduledCallManager::staticDescriptor(), 0,
                                                                       kMemObjectCreation, kCreateRegisterLocked));
        setGlobalManager(kScheduledCallManagerSlot, calls);
        gClock = ScriptedClock();
        installEngineClock(&gClock);
        // The typed null ends the list of component names.
        entity = createEntityWithComponents("Coroutines", "TransformComponent", "ScriptComponent",
                                            static_cast<const char*>(nullptr));
        script = static_cast<ScriptComponent*>(entity->queryComponent(*ScriptComponent::staticDescriptor()));
        runner = findScriptClassByName("Game.dll", "CoroutineFixtures", "Runner");
        ASSERT_TRUE(script->setScriptClass(runner, nullptr));
        gOwner = script;
        // Throws away whatever was logged during setup, so that the first expectation of a test
        // starts from an empty log.
        drain();
    }

    void TearDown() override {
        // Null after a skipped setup, or when the test destroyed the entity itself and cleared the
        // pointer.
        if (entity != nullptr) {
            destroyEntityHierarchy(entity);
            EXPECT_EQ(countCoroutines(*script), 0);
        }
        gOwner = nullptr;
        // Goes after the entity, since stopping the component's coroutines takes their calls out
        // of this manager.
        if (calls != nullptr) destroyObject(calls);
        installEngineClock(nullptr);
        // The request hook is global state; clearing it keeps one test's HTTP setup from reaching
        // the next.
        setCoroutineRequestWait(nullptr);
    }

    // Returns the logged words joined by spaces and leaves the log empty, so a second drain
    // without new steps gives "". A script exception yields a marker that matches no expected log,
    // which makes the comparison fail visibly.
    std::string drain() {
        ScriptCall call(findScriptMethodSilent("Game.dll", "CoroutineFixtures", "Log", "Drain"));
        ScriptObject* exception = nullptr;
        auto* text = reinterpret_cast<ScriptString*>(call.invoke(&exception));
        return exception == nullptr ? std::string(convertScriptStringToUtf8(text).c_str()) : "<exception>";
    }

    // Calls the method and hands back its raw result. For a coroutine method that is an enumerator
    // which has not been started, so a test can choose how to start it.
    ScriptObject* callRunner(const char* name) {
        ScriptCall call;
        call.initWithTarget(script->scriptInstance(), findScriptMethod(runner, name, 0, kScriptMethodInstanceOnly));
        ScriptObject* exception = nullptr;
        ScriptObject* result = call.invoke(&exception);
        EXPECT_EQ(exception, nullptr) << name;
        return result;
    }

    // Calls the method and starts its enumerator, which runs to its first wait before this
    // returns. Null means that nothing is pending afterwards: the coroutine may have finished,
    // been stopped or been refused its wait. The method goes along with the result so that the
    // coroutine can later be stopped by name.
    ScriptCoroutine* start(const char* name) {
        const ScriptMethodRef method = findScriptMethod(runner, name, 0, kScriptMethodInstanceOnly);
        ScriptCall call;
        call.initWithTarget(script->scriptInstance(), method);
        ScriptObject* exception = nullptr;
        ScriptObject* result = call.invoke(&exception);
        return startCoroutineFromResult(*script, method, result);
    }

    // Stores the object that the script method WaitHanded yields. It stays stored, so several
    // starts in a row can wait on the same object.
    void hand(ScriptObject* value) {
        ScriptCall call(runnerStatic("Hand"));
        call.addObjectArg(value);
        ScriptObject* exception = nullptr;
        call.invoke(&exception);
    }
    void setDelay(float delay) {
        ScriptCall call(runnerStatic("SetDelay"));
        call.addFloatArg(delay);
        ScriptObject* exception = nullptr;
        call.invoke(&exception);
    }
    void setMode(int32_t mode) {
        ScriptCall call(runnerStatic("SetMode"));
        call.addIntArg(mode);
        ScriptObject* exception = nullptr;
        call.invoke(&exception);
    }

    // The optional HTTP request class of the class-handle cache: the fixtures' stand-in.
    void installRequestClass() {
        // Writes the cache slot directly, so that the runtime takes the fixture class for the
        // engine's request class.
        getScriptClassCache()->words[kScriptCacheHttpRequestClass] =
            reinterpret_cast<uintptr_t>(findScriptClassByName("Game.dll", "CoroutineFixtures", "RequestStandIn"));
    }

    // An object of an engine-assembly class whose first field holds `native`.
    ScriptObject* engineObjectHolding(int32_t cacheIndex, void* native) {
        ScriptObject* object = newScriptObject(getScriptClassCache()->classAt(cacheIndex));
        // The first field begins right after the object header. Only the pointer is copied: no
        // reference is taken, and it may be null.
        std::memcpy(reinterpret_cast<char*>(object) + kScriptObjectHeaderSize, &native, sizeof native);
        return object;
    }

    // The frame's update pass, after the clock moved on by `seconds`.
    void nextFrame(double seconds = 0.25) {
        // The clock moves before the pass, so a call that comes due at the new time or in the new
        // frame runs in this very pass.
        ++gClock.frames;
        gClock.time += seconds;
        calls->runDueCalls(kCallFrame);
    }
    // Runs the update pass again without touching the clock. Whatever must wait for the next frame
    // has to stay silent here.
    void sameFrameUpdate() { calls->runDueCalls(kCallFrame); }
    // A coroutine yielding the handed value goes on at the next frame's update, not in this frame.
    void expectHandedValueWaitsOneFrame() {
        // An assertion that fails in a helper leaves only the helper, and the calling test goes
        // on.
        ASSERT_NE(start("WaitHanded"), nullptr);
        EXPECT_EQ(drain(), "wait");
        sameFrameUpdate();
        EXPECT_EQ(drain(), "");
        nextFrame();
        EXPECT_EQ(drain(), "done");
    }
    // Neither this pass nor the end-of-frame pass moves the clock, so what runs in them is due to
    // the pass and not to elapsed time.
    void fixedStep() { calls->runDueCalls(kCallFixedStep); }
    void endOfFrame() { calls->runDueCalls(kCallEndOfFrame); }

    ScheduledCallManager* calls = nullptr;
    GameEntity* entity = nullptr;
    ScriptComponent* script = nullptr;
    ScriptClass* runner = nullptr;
};

enum class Phase { SameFrameUpdate, NextFrame, FixedStep, EndOfFrame };

// One pass to fire and the log expected right after it. An empty log states that the coroutine
// must not go on in that pass.
struct Step {
    Phase phase;
    double seconds;   // the clock's advance for NextFrame
    const char* log;  // what the coroutine logged in that phase
};

TEST_F(ScriptCoroutineTest, EachYieldedValueWaitsForItsPhase) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* method;
        float delay;
        const char* startLog;
        // The clock runs on from case to case. The null case uses three frames of 0.25, so the 1.5
        // second wait starts at 0.75 and is due at 2.25: the passes at 1.75 and 2.24 stay silent,
        // the one at 2.26 resumes. With a delay of 0 the frame advances by 0.0 seconds and the
        // coroutine still goes on, so the frame count alone ends that wait.
        std::vector<Step> steps;
        const char* report;  // null: none expected
    } cases[] = {
        {"NullYields", 0.0f, "a",
         {{Phase::SameFrameUpdate, 0, ""},
          {Phase::EndOfFrame, 0, ""},
          {Phase::NextFrame, 0.25, "b"},
          {Phase::SameFrameUpdate, 0, ""},
          {Phase::NextFrame, 0.25, "c"},
          {Phase::NextFrame, 0.25, ""}},
         nullptr},
        {"Seconds", 1.5f, "start",
         {{Phase::NextFrame, 1.0, ""}, {Phase::NextFrame, 0.49, ""}, {Phase::NextFrame, 0.02, "after"}}, nullptr},
        {"Seconds", 0.0f, "start", {{Phase::SameFrameUpdate, 0, ""}, {Phase::NextFrame, 0.0, "after"}}, nullptr},
        // A NaN deadline would never come due: reported, and the wait is 0.
        {"Seconds", nan, "start", {{Phase::SameFrameUpdate, 0, ""}, {Phase::NextFrame, 0.01, "after"}},
         "not a number"},
        {"FixedStep", 0.0f, "start",
         {{Phase::SameFrameUpdate, 0, ""}, {Phase::EndOfFrame, 0, ""}, {Phase::FixedStep, 0, "fixed"}}, nullptr},
        {"EndOfFrame", 0.0f, "start",
         {{Phase::SameFrameUpdate, 0, ""}, {Phase::FixedStep, 0, ""}, {Phase::EndOfFrame, 0, "end"}}, nullptr},
        {"OtherObject", 0.0f, "start", {{Phase::SameFrameUpdate, 0, ""}, {Phase::NextFrame, 0.25, "after"}}, nullptr},
        {"OuterOfInstant", 0.0f, "outer instant",
         {{Phase::SameFrameUpdate, 0, ""}, {Phase::NextFrame, 0.25, "outer-after"}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.delay));
        setDelay(c.delay);
        // Opened before the start, because the report about a bad delay may come as soon as the
        // value is yielded.
        ReportCapture capture;
        ScriptCoroutine* coroutine = start(c.method);
        EXPECT_NE(coroutine, nullptr);
        EXPECT_EQ(drain(), c.startLog);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            switch (step.phase) {
                case Phase::SameFrameUpdate: sameFrameUpdate(); break;
                case Phase::NextFrame: nextFrame(step.seconds); break;
                case Phase::FixedStep: fixedStep(); break;
                case Phase::EndOfFrame: endOfFrame(); break;
            }
            EXPECT_EQ(drain(), step.log) << "step " << i;
        }
        // The cases share one component, so a coroutine left over here would falsify the logs of
        // the next case.
        EXPECT_EQ(countCoroutines(*script), 0) << "finished and freed";
        if (c.report != nullptr) {
            EXPECT_TRUE(capture.contains(c.report));
        } else {
            EXPECT_EQ(capture.countWithSeverity(kSeverityError), 0u);
        }
    }
}

TEST_F(ScriptCoroutineTest, AFinishedCoroutineResumesItsWaiterInTheSameCall) {
    ScriptCoroutine* outer = start("Outer");
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(drain(), "outer inner");
    // The outer coroutine still counts while it waits for the inner one.
    EXPECT_EQ(countCoroutines(*script), 2);
    sameFrameUpdate();
    EXPECT_EQ(drain(), "");
    nextFrame();
    // Both words come from a single pass: the end of the inner coroutine continues the outer one
    // directly, with no further frame between them.
    EXPECT_EQ(drain(), "inner-done outer-after");
    EXPECT_EQ(countCoroutines(*script), 0);
}

TEST_F(ScriptCoroutineTest, TwoWaitingOnOneThirdTheSecondIsReportedAndNeverContinues) {
    // Started the way a script does it, which gives a script object that can be yielded and that
    // keeps the record readable after the end.
    ScriptObject* third = startCoroutineForScript(*script, callRunner("Third"));
    ASSERT_NE(third, nullptr);
    ScriptCoroutine* record = coroutineOfScriptObject(third);
    EXPECT_EQ(drain(), "third");
    hand(third);
    EXPECT_NE(start("WaitA"), nullptr);
    {
        ReportCapture capture;
        // The log below contains B, so the coroutine did run up to its yield. It was dropped
        // there, because the third already had A as its waiter.
        EXPECT_EQ(start("WaitB"), nullptr) << "nothing continues it";
        EXPECT_TRUE(capture.contains("one coroutine only"));
    }
    EXPECT_EQ(drain(), "A B");
    nextFrame();
    EXPECT_EQ(drain(), "third-done A-after");
    // Two more frames give a wrongly scheduled B the chance to show itself.
    nextFrame();
    nextFrame();
    EXPECT_EQ(drain(), "");
    EXPECT_EQ(countCoroutines(*script), 0);

    // Yielding a coroutine that already finished goes on at once.
    EXPECT_EQ(record->finished, 1);
    // Null because the coroutine ran to its end inside the start: there was nothing left to wait
    // for.
    EXPECT_EQ(start("WaitA"), nullptr);
    EXPECT_EQ(drain(), "A A-after");
    // Gives up the hold of the script object, so the record must not be touched after this.
    ScriptCoroutine::releaseFromScript(record);
}

TEST_F(ScriptCoroutineTest, StoppingDuringItsOwnMoveNextFreesIt) {
    // The stop comes while the coroutine's own step is still running, so the record has to outlive
    // that step and be freed before start returns.
    EXPECT_EQ(start("StopsItself"), nullptr);
    EXPECT_EQ(drain(), "before");
    EXPECT_EQ(countCoroutines(*script), 0);
    nextFrame();
    EXPECT_EQ(drain(), "");

    // From a scheduled continuation.
    ASSERT_NE(start("StopsItselfLater"), nullptr);
    nextFrame();
    EXPECT_EQ(drain(), "first second");
    EXPECT_EQ(countCoroutines(*script), 0);
    // Beyond the freed record, no scheduled call may remain that would later reach for it.
    EXPECT_TRUE(calls->calls().empty());
    nextFrame();
    EXPECT_EQ(drain(), "");

    // By the first step of the coroutine it yields, which finishes at once.
    {
        ReportCapture capture;
        // Here the nested coroutine stops its parent while the parent is still in the middle of
        // yielding it. The parent must then neither be scheduled nor continued when the nested one
        // ends.
        EXPECT_EQ(start("StopsParent"), nullptr);
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 0u) << "a stop is no error";
    }
    EXPECT_EQ(drain(), "parent nested");
    EXPECT_EQ(countCoroutines(*script), 0);
    EXPECT_TRUE(calls->calls().empty());
    nextFrame();
    EXPECT_EQ(drain(), "");
}

TEST_F(ScriptCoroutineTest, StopByNameStopsAllOnTheSchedulerAndTheOldestWaitingElsewhere) {
    // The mode is read when the coroutine starts. With 0 it waits on the scheduler, with 1 it
    // waits for a nested coroutine.
    setMode(0);
    start("Named");
    start("Named");
    setMode(1);
    start("Named");  // waits on a nested coroutine: the oldest waiting elsewhere
    start("Named");
    EXPECT_EQ(drain(), "named0 named0 named1 named1");
    EXPECT_EQ(countCoroutines(*script), 6) << "four named and two nested";
    // Takes both mode 0 coroutines and the older of the two in mode 1, so 6 becomes 3. A nested
    // coroutine does not end with the one that waits for it.
    stopCoroutineByName(*script, "Named");
    EXPECT_EQ(countCoroutines(*script), 3) << "the newest named1 and the two nested are left";
    // A name that matches no coroutine changes nothing.
    stopCoroutineByName(*script, "Other");
    EXPECT_EQ(countCoroutines(*script), 3);
    nextFrame();
    EXPECT_EQ(drain(), "");
    // The remaining mode 1 coroutine is now the oldest one waiting elsewhere, so a second stop by
    // the same name takes it and 3 becomes 2.
    stopCoroutineByName(*script, "Named");
    EXPECT_EQ(countCoroutines(*script), 2) << "the nested coroutines run on";
    stopAllCoroutines(*script);
    EXPECT_EQ(countCoroutines(*script), 0);
    EXPECT_TRUE(calls->calls().empty());
}

TEST_F(ScriptCoroutineTest, StopByEnumeratorAndByRecord) {
    ScriptObject* enumerator = callRunner("Forever");
    ScriptCoroutine* first = nullptr;
    // The enumerator is started without a method, so this coroutine is found again by the
    // enumerator object itself.
    ASSERT_TRUE(startCoroutineFromEnumerator(*script, enumerator, ScriptMethodRef{}, &first));
    ScriptCoroutine* second = start("YieldsNull");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(countCoroutines(*script), 2);
    stopCoroutine(*script, enumerator);
    EXPECT_EQ(countCoroutines(*script), 1);
    // Stops by the record pointer, which is valid here because the coroutine is still pending.
    stopCoroutineRecord(*script, second);
    EXPECT_EQ(countCoroutines(*script), 0);
    EXPECT_TRUE(calls->calls().empty());
}

TEST_F(ScriptCoroutineTest, AThrowingCoroutineIsLoggedAndNotRescheduled) {
    ASSERT_NE(start("Throws"), nullptr);
    EXPECT_EQ(drain(), "t");
    // Opened after the start, so the report it finds must come from the pass in which the script
    // throws.
    ReportCapture capture;
    nextFrame();
    EXPECT_TRUE(capture.contains("thrown by the coroutine"));
    EXPECT_EQ(countCoroutines(*script), 0);
    EXPECT_TRUE(calls->calls().empty());
}

TEST_F(ScriptCoroutineTest, OnlyEnumeratorResultsBecomeCoroutines) {
    const ScriptMethodRef method = findScriptMethod(runner, "NotAnEnumerator", 0, kScriptMethodInstanceOnly);
    // A method may return something other than an enumerator. Starting from its result then just
    // gives null, while the direct start below needs an enumerator, reports the mistake and
    // returns false.
    EXPECT_EQ(startCoroutineFromResult(*script, method, callRunner("NotAnEnumerator")), nullptr);
    ReportCapture capture;
    ScriptCoroutine* out = nullptr;
    EXPECT_FALSE(startCoroutineFromEnumerator(*script, callRunner("NotAnEnumerator"), ScriptMethodRef{}, &out));
    EXPECT_TRUE(capture.contains("needs an enumerator"));
    EXPECT_EQ(countCoroutines(*script), 0);
}

TEST_F(ScriptCoroutineTest, AnOperationResumesItsCoroutineOnCompletion) {
    TestOperation* operation = createAsyncOperation<TestOperation>(kMemScratch);
    hand(engineObjectHolding(kScriptCacheAsyncOperationClass, operation));
    ASSERT_NE(start("WaitHanded"), nullptr);
    EXPECT_EQ(drain(), "wait");
    EXPECT_TRUE(operation->completionCallback().isArmed());
    // One reference belongs to the test from creation, the other to the wait, which keeps the
    // operation alive until its callback has run or is cancelled.
    EXPECT_EQ(operation->referenceCount(), 2) << "the wait holds it";
    nextFrame();
    nextFrame();
    EXPECT_EQ(drain(), "");
    // The state is set before the callback fires, so the resumed script sees a finished operation.
    // The log that follows comes from inside invoke(), without a frame pass.
    operation->setState(kAsyncOperationComplete);
    operation->completionCallback().invoke();
    EXPECT_EQ(drain(), "done");
    EXPECT_EQ(operation->referenceCount(), 1);
    EXPECT_EQ(countCoroutines(*script), 0);

    // Done already: the next frame. Armed by someone else: reported, the next frame.
    expectHandedValueWaitsOneFrame();
    // Set back to waiting, because a completed operation would take the next-frame path before its
    // callback mattered.
    operation->setState(kAsyncOperationWaiting);
    // Occupies the single completion callback with one that does nothing, so the coroutine cannot
    // arm its own.
    operation->completionCallback().bind([](ReflectedObject*, uintptr_t) {}, 0, 0, nullptr);
    {
        ReportCapture capture;
        ASSERT_NE(start("WaitHanded"), nullptr);
        EXPECT_TRUE(capture.contains("already waits"));
    }
    nextFrame();
    // The log was not drained after the start, so it holds the word from before the wait as well
    // as the one after it.
    EXPECT_EQ(drain(), "wait done");
    // Frees the callback again, so that the next coroutine can arm it.
    operation->completionCallback().cancel();

    // Stopped while it waits: the callback is disarmed and the operation let go.
    ASSERT_NE(start("WaitHanded"), nullptr);
    EXPECT_EQ(operation->referenceCount(), 2);
    stopAllCoroutines(*script);
    EXPECT_FALSE(operation->completionCallback().isArmed());
    EXPECT_EQ(operation->referenceCount(), 1);
    EXPECT_EQ(countCoroutines(*script), 0);
    // Drops the test's own reference, the last one after the stopped wait let go of its own.
    operation->release();
}

TEST_F(ScriptCoroutineTest, AnHttpWaitResumesWhenTheLoopbackRequestCompletes) {
    LoopbackHttpServer server;
    server.route("/slow", HttpRoute(200, "OK", std::vector<uint8_t>(4096, 'x'), true, "", 1024, 30));
    // The runtime waits for requests through this hook; without it a request object is treated as
    // an ordinary yielded value.
    setCoroutineRequestWait(&net::HttpRequest::setCompletionCallback);
    installRequestClass();
    net::HttpRequest* request =
        net::createHttpRequest(server.url("/slow").c_str(), nullptr, -1, {}, false, 0, 0, 0);
    hand(engineObjectHolding(kScriptCacheHttpRequestClass, request));
    ASSERT_NE(start("WaitHanded"), nullptr);
    EXPECT_EQ(drain(), "wait");
    std::string log;
    // Starts as true and is overwritten in the iteration that sees the script resume, so it
    // records the request's state right after that resume.
    bool doneAtResume = true;
    // A real-time limit ends the loop if the request never completes. The scripted clock cannot
    // serve here, as it advances with every pass however fast the loop runs.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (log.empty() && std::chrono::steady_clock::now() < end) {
        // The request completes on its transfer thread, possibly during the
        // frame: a frame that began with the request still running may resume
        // the script, but only once the request has finished.
        nextFrame(0.02);
        log = drain();
        if (!log.empty()) doneAtResume = request->isDone();
        // Gives the transfer thread real time to work between two passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(log, "done");
    EXPECT_TRUE(doneAtResume);
    EXPECT_TRUE(request->isDone());
    // Matches the 4096 bytes of the route's body, so the script resumed after the whole response
    // had arrived.
    EXPECT_EQ(request->size(), 4096u);
    EXPECT_EQ(countCoroutines(*script), 0);
    request->release();
}

TEST_F(ScriptCoroutineTest, AnHttpObjectWithoutARequestResumesNextFrame) {
    struct Case {
        bool hook;
        // Each case leaves out one half of what a request wait needs: first the native request,
        // then the hook. Both fall back to waiting one frame.
        bool native;
    } cases[] = {{true, false}, {false, true}};
    // The request is never started, so it never completes. If a coroutine really waited for it,
    // the next-frame expectation would fail.
    net::HttpRequest* request = net::HttpRequest::createUnstarted("http://127.0.0.1:1/never");
    installRequestClass();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hook) + " " + std::to_string(c.native));
        setCoroutineRequestWait(c.hook ? &net::HttpRequest::setCompletionCallback : nullptr);
        hand(engineObjectHolding(kScriptCacheHttpRequestClass, c.native ? request : nullptr));
        expectHandedValueWaitsOneFrame();
        EXPECT_EQ(countCoroutines(*script), 0);
    }
    request->release();
}

TEST_F(ScriptCoroutineTest, WithoutTheOptionalHttpClassARequestObjectIsAnyOtherObject) {
    // As with an engine assembly without the class.
    getScriptClassCache()->words[kScriptCacheHttpRequestClass] = 0;
    setCoroutineRequestWait(&net::HttpRequest::setCompletionCallback);
    net::HttpRequest* request = net::HttpRequest::createUnstarted("http://127.0.0.1:1/never");
    // Built from the class found by name, since the helper above takes its class from the cache
    // slot that was just cleared.
    ScriptObject* object = newScriptObject(findScriptClassByName("Game.dll", "CoroutineFixtures", "RequestStandIn"));
    std::memcpy(reinterpret_cast<char*>(object) + kScriptObjectHeaderSize, &request, sizeof request);
    hand(object);
    expectHandedValueWaitsOneFrame();
    // The test's own reference is the one that remains, so no wait is holding the request.
    EXPECT_EQ(request->referenceCount(), 1) << "not waited for";
    request->release();
}

TEST_F(ScriptCoroutineTest, DestroyingTheComponentStopsItsCoroutines) {
    start("YieldsNull");
    start("Outer");
    // One for the null yield, and two for the outer coroutine with its inner one.
    EXPECT_EQ(countCoroutines(*script), 3);
    drain();
    destroyEntityHierarchy(entity);
    // Tells TearDown that the entity is already gone, so it is not destroyed twice.
    entity = nullptr;
    EXPECT_EQ(countCoroutines(*script), 0);
    EXPECT_TRUE(calls->calls().empty());
    nextFrame();
    EXPECT_EQ(drain(), "");
}

// A boxed 32-bit integer, as a script hands one over.
ScriptObject* boxedInt(int32_t value) {
    ScriptObject* boxed = newScriptObject(getScriptManager()->commonClasses().int32Class);
    // The value of a boxed integer lies directly behind the object header.
    std::memcpy(reinterpret_cast<char*>(boxed) + kScriptObjectHeaderSize, &value, sizeof value);
    return boxed;
}

TEST_F(ScriptCoroutineTest, StartingByNameCallsTheMethodAndStartsItsEnumerator) {
    struct Case {
        const char* name;
        bool withArgument;
        const char* report;  // empty: no error
        // Whether a record comes back. Null alone is no failure: a method that finishes at once or
        // returns no enumerator gives null without an error, and the report column tells these
        // cases from the real mistakes.
        bool pending;
        const char* atStart;
        const char* nextFrame;
    } cases[] = {
        {"ByName", false, "", true, "byname", "byname-after"},
        {"ByNameWith", true, "", true, "with2", "with-after"},
        {"Instant", false, "", false, "instant", ""},
        {"NotAnEnumerator", false, "", false, "", ""},
        {"Missing", false, "has no such method", false, "", ""},
        {nullptr, false, "has no such method", false, "", ""},
        {"ByNameWith", false, "takes 1 parameters", false, "", ""},
        {"ByName", true, "takes 0 parameters", false, "", ""},
        {"ThrowsWhenCalled", false, "thrown when called", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name != nullptr ? c.name : "(null)") + (c.withArgument ? " with" : ""));
        ReportCapture capture;
        // The argument is a boxed 2, which the script puts into its log as "with2". A null
        // argument means a call without parameters, so it fails for a method that takes one.
        ScriptCoroutine* coroutine = script->startCoroutineByName(c.name, c.withArgument ? boxedInt(2) : nullptr);
        EXPECT_EQ(coroutine != nullptr, c.pending);
        EXPECT_EQ(drain(), c.atStart);
        // The text is read here, so a case without a report needs an empty string and not a null,
        // unlike the table of phases.
        if (*c.report != '\0') {
            EXPECT_TRUE(capture.contains(c.report));
        } else {
            EXPECT_EQ(capture.countWithSeverity(kSeverityError), 0u);
        }
        EXPECT_EQ(countCoroutines(*script), c.pending ? 1 : 0);
        // Runs for the failed cases too, to show that they scheduled nothing.
        nextFrame();
        EXPECT_EQ(drain(), c.nextFrame);
        EXPECT_EQ(countCoroutines(*script), 0);
    }
}

TEST_F(ScriptCoroutineTest, CoroutinesStartedByNameStopByThatName) {
    ASSERT_NE(script->startCoroutineByName("ByName", nullptr), nullptr);
    ASSERT_NE(script->startCoroutineByName("ByNameWith", boxedInt(1)), nullptr);
    ASSERT_NE(script->startCoroutineByName("ByName", nullptr), nullptr);
    EXPECT_EQ(drain(), "byname with1 byname");
    // Two of the three records carry this name. The third comes from a different method and must
    // go on undisturbed.
    stopCoroutineByName(*script, "ByName");
    EXPECT_EQ(countCoroutines(*script), 1) << "both of that name waited on the scheduler";
    nextFrame();
    EXPECT_EQ(drain(), "with-after");
}

TEST_F(ScriptCoroutineTest, StartingByNameForAScriptHandsOverAHeldRecord) {
    ScriptObject* held = script->startCoroutineByNameForScript("ByName", nullptr);
    ASSERT_NE(held, nullptr);
    ScriptCoroutine* coroutine = coroutineOfScriptObject(held);
    ASSERT_NE(coroutine, nullptr);
    // The hold is what keeps the record after the coroutine's end: the component no longer counts
    // it, yet its finished flag can still be read until the release.
    EXPECT_EQ(coroutine->heldByScript, 1);
    EXPECT_TRUE(ScriptCoroutine::startedByMethod(coroutine, "ByName"));
    nextFrame();
    EXPECT_EQ(drain(), "byname byname-after");
    EXPECT_EQ(countCoroutines(*script), 0);
    EXPECT_EQ(coroutine->finished, 1) << "kept for the script object";
    ScriptCoroutine::releaseFromScript(coroutine);
    // No record outlives this start, so there is no object to hand over and nothing to release.
    EXPECT_EQ(script->startCoroutineByNameForScript("Instant", nullptr), nullptr) << "finished at once";
    EXPECT_EQ(drain(), "instant");
}

// Where a coroutine by name may not start. A restricted class's own request
// is honoured: restriction keeps the engine's calls out, not the script's.
TEST_F(ScriptCoroutineTest, StartingByNameNeedsAnActiveEntityAndABoundScript) {
    enum class Host { Inactive, NoEntity, Unbound, Restricted };
    struct Case {
        Host host;
        const char* report;
        bool pending;
        const char* atStart;
    } cases[] = {
        {Host::Inactive, "is not active", false, ""},
        {Host::NoEntity, "is not active", false, ""},
        {Host::Unbound, "no such method", false, ""},
        {Host::Restricted, "", true, "restricted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.host));
        GameEntity* other = nullptr;
        ScriptComponent* host = script;
        // This case uses the fixture's own entity, so it must be made active again at the end of
        // the round for the cases that follow.
        if (c.host == Host::Inactive) entity->setActive(false);
        if (c.host == Host::NoEntity) {
            // A component without an entity counts as not active and gets the same report as one
            // on an inactive entity.
            host = static_cast<ScriptComponent*>(createObjectOfClass(ScriptComponent::staticDescriptor(), 0,
                                                                     kMemObjectCreation, kCreateRegisterLocked));
        }
        // Both cases need an active entity of their own. The unbound one simply never gets a
        // script class.
        if (c.host == Host::Unbound || c.host == Host::Restricted) {
            other = createEntityWithComponents("Other", "TransformComponent", "ScriptComponent",
                                               static_cast<const char*>(nullptr));
            host = static_cast<ScriptComponent*>(other->queryComponent(*ScriptComponent::staticDescriptor()));
            if (c.host == Host::Restricted) {
                ASSERT_TRUE(host->setScriptClass(
                    findScriptClassByName("Game.dll", "CoroutineFixtures", "RestrictedRunner"), nullptr));
            }
        }
        // Opened once the host is ready, so that reports from building it do not count against the
        // case.
        ReportCapture capture;
        EXPECT_EQ(host->startCoroutineByName("ByName", nullptr) != nullptr, c.pending);
        EXPECT_EQ(drain(), c.atStart);
        if (*c.report != '\0') {
            EXPECT_TRUE(capture.contains(c.report));
        } else {
            EXPECT_EQ(capture.countWithSeverity(kSeverityError), 0u);
        }
        // The entry point for scripts must agree with the native one on whether the coroutine
        // starts.
        ScriptObject* held = host->startCoroutineByNameForScript("ByName", nullptr);
        EXPECT_EQ(held != nullptr, c.pending);
        // Releases the hold but does not stop the coroutine. Its host is destroyed right after,
        // which ends it.
        if (held != nullptr) ScriptCoroutine::releaseFromScript(coroutineOfScriptObject(held));
        drain();
        if (other != nullptr) destroyEntityHierarchy(other);
        if (c.host == Host::NoEntity) destroyObject(host);
        if (c.host == Host::Inactive) entity->setActive(true);
        EXPECT_EQ(countCoroutines(*script), 0);
    }
    // The count in the loop covers the fixture's component alone. The empty call list also covers
    // the other hosts, whose coroutines had to end with them.
    EXPECT_TRUE(calls->calls().empty());
}

}  // namespace
}  // namespace engine::test
