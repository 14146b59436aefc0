/*
 * Builds script calls argument by argument, makes them, and compares the results with what the
 * fixture class Calls returns. A call gets a method, then arguments and perhaps a target; check
 * judges whether these fit, invokeChecked makes the call only if they do, and invoke goes ahead
 * without that judgement. Exceptions come back through an out pointer, and log reports are caught
 * by ReportCapture or by a hook that fills the shared completed list.
 */
#include "script/runtime/ScriptCall.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ScriptTestRuntime.h"
#include "core/log/Log.h"
#include "script/runtime/ScriptExceptions.h"
#include "script/runtime/ScriptMethodLookup.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Script strings are script objects too, so the call's result can be cast to a string and
// converted.
std::string text(ScriptObject* string) {
    return convertScriptStringToUtf8(reinterpret_cast<ScriptString*>(string)).c_str();
}

// Passed to the script by address, so its three floats must be laid out like the script's own
// vector value.
struct Vector3Data {
    float x, y, z;
};

TEST(ScriptCallTest, EveryArgumentKindArrives) {
    ScriptObject* derived = newScriptObject(fixtureClass("Derived"));
    ScriptObject* unchecked = reinterpret_cast<ScriptObject*>(newScriptStringUtf8("boxed-free"));
    Vector3Data vector{1.5f, 2.5f, 3.5f};
    int32_t out = 0;
    ScriptCall call(fixtureMethod("Calls", "Describe"));
    // The add methods tested here return the argument's position, counted from 0: the bool is 0,
    // the int takes 1 and the float gets 2. The string method returns the new script string
    // instead.
    EXPECT_EQ(call.addBoolArg(true), 0);
    call.addIntArg(-21);
    EXPECT_EQ(call.addFloatArg(0.25f), 2);
    EXPECT_NE(call.addStringArg("h\xC3\xA9llo"), nullptr);
    EXPECT_EQ(call.addObjectArg(derived), 4);
    call.addPointerArg(&vector);
    call.addUncheckedObjectArg(unchecked);
    call.addEnumArg(7);
    // Two to the power of 40 is 1099511627776, too large for 32 bits, so a shortened argument
    // would show in the text.
    call.addInt64Arg(int64_t(1) << 40);
    call.addNativeIntArg(intptr_t(-5));
    // The eleventh argument carries nothing in. It is missing from the described text and shows
    // only through the -42 the script writes back.
    call.addOutArg(&out);
    EXPECT_EQ(call.argCount(), 11);
    ASSERT_TRUE(call.check());
    ScriptObject* exception = nullptr;
    const std::string described = text(call.invokeChecked(&exception));
    EXPECT_EQ(exception, nullptr);
    EXPECT_EQ(described, "True -21 0.25 h\xC3\xA9llo 1 1.5,2.5,3.5 boxed-free Third 1099511627776 -5");
    EXPECT_EQ(out, -42);
}

TEST(ScriptCallTest, AScriptStringArgumentIsPassedAsItIs) {
    ScriptCall call(fixtureMethod("Calls", "Fail"));
    ScriptString* message = newScriptStringUtf8("passed through");
    call.addScriptStringArg(message);
    // The exception is expected here, so it is kept out of the log.
    call.setLogExceptions(false);
    ScriptObject* exception = nullptr;
    call.invoke(&exception);
    ASSERT_NE(exception, nullptr);
}

TEST(ScriptCallTest, AThirteenthArgumentIsRefusedAndTheCallIsNotMade) {
    ScriptCall call(fixtureMethod("Calls", "Twelve"));
    for (int32_t i = 0; i < ScriptCall::kMaxArguments; ++i) call.addIntArg(1);
    ASSERT_TRUE(call.check());
    ReportCapture capture;
    // All twelve places are taken. The argument is reported and dropped, yet the call remembers
    // the refusal: argCount stays at 12 and check now fails.
    call.addIntArg(13);
    EXPECT_TRUE(capture.contains("at most 12 arguments"));
    EXPECT_EQ(call.argCount(), ScriptCall::kMaxArguments);
    EXPECT_FALSE(call.check());
    ScriptObject* exception = nullptr;
    EXPECT_EQ(call.invokeChecked(&exception), nullptr);
    // Nothing was invoked, so there is no exception either.
    EXPECT_EQ(exception, nullptr);
    // Clears the remembered refusal together with the arguments; otherwise the next twelve could
    // not be used.
    call.clearArgs();
    for (int32_t i = 0; i < ScriptCall::kMaxArguments; ++i) call.addIntArg(i);
    // The numbers 0 to 11 add up to 66, so each argument must have arrived.
    EXPECT_EQ(unboxInt(call.invokeChecked(&exception)), 66);
}

TEST(ScriptCallTest, ClampingDropsTheArgumentsPastTheParameters) {
    ScriptCall call(fixtureMethod("Calls", "One"));
    call.addIntArg(9);
    call.addIntArg(8);
    call.addIntArg(7);
    EXPECT_FALSE(call.check());
    // One takes a single parameter. The first argument, 9, is kept, 8 and 7 are dropped, and the
    // return value is the number left.
    EXPECT_EQ(call.clampToMethod(), 1);
    EXPECT_EQ(call.argCount(), 1);
    ScriptObject* exception = nullptr;
    EXPECT_EQ(unboxInt(call.invokeChecked(&exception)), 9);
}

TEST(ScriptCallTest, TheFourCheckCases) {
    ScriptObject* calls = newScriptObjectConstructed(fixtureClass("Calls"), nullptr);
    struct Case {
        const char* name;
        ScriptMethodRef method;
        ScriptObject* target;
        ScriptObject* argument;
        bool passes;
        const char* report;  // null: none
    };
    const Case cases[] = {
        {"an object of an unrelated class", fixtureMethod("Calls", "TakeBase"), nullptr,
         newScriptObject(fixtureClass("Unrelated")), false, nullptr},
        {"a subclass of the parameter's class", fixtureMethod("Calls", "TakeBase"), nullptr,
         newScriptObject(fixtureClass("MoreDerived")), true, nullptr},
        {"no method", ScriptMethodRef{}, nullptr, nullptr, false, "no method"},
        {"an instance method without target", fixtureMethod("Calls", "Instance"), nullptr, nullptr, false,
         "needs an object"},
        {"a static method with a target", fixtureMethod("Calls", "Static"), calls, nullptr, false,
         "was given an object"},
    };
    // The wrong class fails silently, while a missing method, a missing target and an unwanted
    // target each leave a report. A subclass passes.
    for (const Case& c : cases) {
        ScriptCall call(c.method);
        call.setTarget(c.target);
        call.setContext(55);
        if (c.argument != nullptr) call.addObjectArg(c.argument);
        // Made after the call is put together, so it holds only what check itself reports.
        ReportCapture capture;
        EXPECT_EQ(call.check(), c.passes) << c.name;
        if (c.report != nullptr) {
            EXPECT_TRUE(capture.contains(c.report)) << c.name;
        } else {
            EXPECT_EQ(capture.count(), 0u) << c.name;
        }
    }
}

TEST(ScriptCallTest, ANullTargetFallsBackToTheFallbackTarget) {
    ScriptObject* calls = newScriptObjectConstructed(fixtureClass("Calls"), nullptr);
    ScriptCall call(fixtureMethod("Calls", "Instance"));
    // No target is set, so the instance method runs on this object.
    call.setFallbackTarget(calls);
    ScriptObject* exception = nullptr;
    EXPECT_EQ(unboxInt(call.invokeChecked(&exception)), 7);
    int32_t payload = 0;
    // The returned word holds the value itself, not a pointer to it, so its bytes are copied out
    // and the word is never followed.
    void* word = call.invokeUnboxed(&exception);
    std::memcpy(&payload, &word, sizeof payload);
    EXPECT_EQ(payload, 7);
    ScriptCall yes(fixtureMethod("Calls", "Yes"));
    EXPECT_TRUE(yes.invokeBool());
}

struct Completed {
    uint32_t typeFlags;
    int32_t instanceId;
};
// Kept outside the test because the hook's lambda captures nothing and needs a place to write to.
std::vector<Completed> completed;

TEST(ScriptCallTest, AnExceptionGivesNullStaysInTheOutWordAndIsLoggedOnlyWithTheFlag) {
    for (const bool logFlag : {true, false}) {
        completed.clear();
        ReportCapture quiet;
        ReportCompleteHook previous = setReportCompleteHook(
            [](const char*, int32_t, const char*, int32_t, uint32_t flags, int32_t id, int32_t, int32_t) {
                completed.push_back({flags, id});
            });
        ScriptCall call(fixtureMethod("Calls", "Fail"));
        call.addStringArg("thrown on purpose");
        // Marks this call's reports, so the count below can pass over reports from elsewhere.
        call.setContext(808);
        call.setLogExceptions(logFlag);
        ScriptObject* exception = nullptr;
        EXPECT_EQ(call.invoke(&exception), nullptr);
        // Put back before the first ASSERT, which could leave the test with the hook still in
        // place.
        setReportCompleteHook(previous);
        ASSERT_NE(exception, nullptr);
        // The exception reaches the caller with logging on or off; the flag decides only about the
        // log.
        EXPECT_STREQ(getScriptClassName(getScriptObjectClass(exception)), "InvalidOperationException");
        size_t logged = 0;
        for (const Completed& entry : completed)
            logged += entry.typeFlags == kReportScriptException && entry.instanceId == 808 ? 1 : 0;
        EXPECT_EQ(logged, logFlag ? 1u : 0u);
    }
}

TEST(ScriptCallTest, AnUncheckedCallWithoutAMethodCallsNothing) {
    ScriptCall call;
    call.addIntArg(1);
    // A made-up pointer that is never followed. It shows that invoke sets the out word to null
    // itself, even when it calls nothing.
    ScriptObject* exception = reinterpret_cast<ScriptObject*>(1);
    EXPECT_EQ(call.invoke(&exception), nullptr);
    EXPECT_EQ(exception, nullptr);
}

TEST(ScriptCallTest, CallsByNameAndStatic) {
    ScriptObject* calls = newScriptObjectConstructed(fixtureClass("Calls"), nullptr);
    ScriptCall byName;
    // Takes the method from the object's class and the object as target, so no setTarget is
    // needed.
    byName.initByName(calls, "Instance");
    ScriptObject* exception = nullptr;
    EXPECT_EQ(unboxInt(byName.invokeChecked(&exception)), 7);
    ScriptCall byTexts;
    byTexts.initStatic("ScriptTests", "ScriptTests", "Calls", "Static");
    EXPECT_EQ(unboxInt(byTexts.invokeChecked(&exception)), 5);
    ScriptCall missing;
    // An unknown assembly leaves the call without a method instead of failing at once.
    missing.initStatic("NoSuchAssembly", "ScriptTests", "Calls", "Static");
    EXPECT_TRUE(missing.method().empty());
}

}  // namespace
}  // namespace engine::test
