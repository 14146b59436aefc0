/*
 * Checks how arguments, results and exceptions cross between script code and native thunks. The
 * tests share one pattern: fill a ProbeRecord on the stack, bind a wrapper to it, call a fixture
 * method by name, then compare the record, the returned object and the exception. Wrappers bound
 * to null cover the case where the engine object is gone. The process-wide environment must have
 * started the runtime first, and the FindPart test also relies on a static result that it resets
 * before each call.
 */
#include "script/bindings/InternalCallConventions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "BindingTestRuntime.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/ScriptStringArg.h"

namespace engine::test {
namespace {

// No exception gives an empty name, so a comparison with an expected class name fails cleanly
// instead of reading through null.
std::string exceptionClassName(ScriptObject* exception) {
    return exception != nullptr ? getScriptClassName(getScriptObjectClass(exception)) : "";
}

TEST(BindingStartupTest, TheTableRegistersTheTestModuleAndTheStartupListRunsOnce) {
    // The environment's start-up registered the module: a call reaches its thunk.
    ProbeRecord record;
    ScriptObject* probe = newProbe(&record);
    void* arguments[] = {probe};
    ScriptObject* exception = nullptr;
    callBindingFixture("Touch", arguments, &exception);
    EXPECT_EQ(exception, nullptr);
    EXPECT_EQ(record.calls, 1);
    // The count is kept for the whole process, so 1 also shows that nothing has run the start-up
    // list a second time.
    EXPECT_EQ(bindingStartupListRuns(), 1);
    EXPECT_NE(BindingRegistrationTable[kBindingModuleCount - 1], nullptr) << "the runtime's own calls";
}

struct BoolCase {
    const char* method;
    int32_t word;
    bool expected;
};

// For example, 0x100 is non-zero as a word but its low byte is 0, so it must arrive as false,
// while 0x80 must arrive as true although its lowest bit is clear.
TEST(InternalCallConventionsTest, OnlyTheLowByteOfABoolWordCounts) {
    const BoolCase cases[] = {
        {"TakeBoolWord", 0x100, false}, {"TakeBoolWord", 0x101, true}, {"TakeBoolWord", 0x7fffff00, false},
        {"TakeBoolWord", 0x80, true},   {"TakeBool", 1, true},         {"TakeBool", 0, false},
    };
    for (const BoolCase& c : cases) {
        ProbeRecord record;
        // Starts at the opposite of the expected value, so a thunk that never ran can't pass.
        record.lastBool = !c.expected;
        ScriptObject* probe = newProbe(&record);
        int32_t word = c.word;
        bool flag = c.word != 0;
        // The runtime's invoke takes value types by address and objects as the pointer itself.
        // TakeBool therefore gets the address of a real one-byte bool, and TakeBoolWord that of
        // the 32-bit word.
        void* arguments[] = {probe, std::string(c.method) == "TakeBool" ? static_cast<void*>(&flag) : &word};
        ScriptObject* exception = nullptr;
        callBindingFixture(c.method, arguments, &exception);
        EXPECT_EQ(exception, nullptr);
        EXPECT_EQ(record.lastBool, c.expected) << c.method << " " << std::hex << c.word;
    }
}

TEST(InternalCallConventionsTest, AStringReachesTheEngineCutAtItsFirstNul) {
    const struct {
        std::u16string units;
        const char* expected;
    } cases[] = {
        {u"before\0after", "before"},
        {u"\0leading", ""},
        {u"plain", "plain"},
        {u"caf\u00e9", "caf\xc3\xa9"},
    };
    for (const auto& c : cases) {
        ProbeRecord record;
        ScriptObject* probe = newProbe(&record);
        ScriptString* exact = nullptr;
        {
            std::string utf8;
            for (char16_t unit : c.units) {
                if (unit < 0x80) {
                    utf8.push_back(char(unit));
                } else {
                    // Two bytes are enough for units up to 0x7ff, which covers these cases. For
                    // 0xe9, the shift gives 3 and the low six bits 0x29, so the bytes are 0xc3 and
                    // 0xa9.
                    utf8.push_back(char(0xc0 | (unit >> 6)));
                    utf8.push_back(char(0x80 | (unit & 0x3f)));
                }
            }
            exact = bindingApi().newStringWithLength(getScriptDomain(), utf8.data(), uint32_t(utf8.size()));
        }
        // Script strings count UTF-16 units, not bytes: the accented case has 4 units made from 5
        // bytes.
        ASSERT_EQ(getScriptStringLength(exact), int32_t(c.units.size()));
        void* arguments[] = {probe, exact};
        ScriptObject* exception = nullptr;
        callBindingFixture("TakeName", arguments, &exception);
        EXPECT_EQ(exception, nullptr);
        EXPECT_STREQ(record.lastName.c_str(), c.expected);
        // The text comparison stops at the first NUL, so the size is checked too; it would show
        // characters stored behind the terminator.
        EXPECT_EQ(record.lastName.size(), std::char_traits<char>::length(c.expected));
    }
}

// No script call is needed here: the argument class is built directly on null and must report the
// null while still converting to an empty string.
TEST(InternalCallConventionsTest, ANullStringArgumentIsEmpty) {
    const ScriptStringArg none(nullptr);
    EXPECT_TRUE(none.isNull());
    EXPECT_EQ(none.length(), 0);
    EXPECT_EQ(none.chars(), nullptr);
    EXPECT_STREQ(none.asStdString().c_str(), "");
}

TEST(InternalCallConventionsTest, BoolResultsAndValueResultsCrossAsTheScriptExpects) {
    ProbeRecord record;
    record.marked = true;
    record.position[0] = 0.5f;
    record.position[1] = 1.5f;
    record.position[2] = 2.0f;
    ScriptObject* probe = newProbe(&record);
    void* arguments[] = {probe};
    ScriptObject* exception = nullptr;
    ScriptObject* marked = callBindingFixture("IsMarked", arguments, &exception);
    ASSERT_NE(marked, nullptr);
    // The result comes back as a boxed object, with the value directly after the object header.
    // The byte must be exactly 1, not just non-zero.
    EXPECT_EQ(*(reinterpret_cast<const uint8_t*>(marked) + kScriptObjectHeaderSize), 1);
    ScriptObject* sum = callBindingFixture("SumPosition", arguments, &exception);
    ASSERT_NE(sum, nullptr);
    float value = 0;
    std::memcpy(&value, reinterpret_cast<const char*>(sum) + kScriptObjectHeaderSize, sizeof value);
    // 0.5 + 1.5 + 2.0 gives 4, while the record's default position of 1, 2, 3 would give 6, so the
    // sum proves that the values set above were read.
    EXPECT_FLOAT_EQ(value, 4.0f);
}

// Every instance call on a wrapper whose engine object is gone raises the
// null-reference exception, and no engine code runs.
TEST(InternalCallConventionsTest, ACallOnAWrapperWhoseObjectIsGoneRaisesWithoutEngineCode) {
    // Methods with one parameter read just the first element of the argument array, so the same
    // two-element array serves all six.
    const char* const methods[] = {"Touch", "TakeBoolWord", "TakeName", "IsMarked", "SumPosition", "FindPart"};
    for (const char* method : methods) {
        ScriptObject* gone = newProbe(nullptr);
        int32_t word = 1;
        ScriptString* name = newScriptStringUtf8("name");
        void* second = std::string(method) == "TakeName" ? static_cast<void*>(name) : &word;
        void* arguments[] = {gone, second};
        ScriptObject* exception = nullptr;
        ScriptObject* result = callBindingFixture(method, arguments, &exception);
        if (std::string(method) == "FindPart") {
            // The fixture catches the exception and says what it saw.
            EXPECT_EQ(exception, nullptr);
            EXPECT_STREQ(convertScriptStringToUtf8(reinterpret_cast<ScriptString*>(result)).c_str(), "raised");
        } else {
            EXPECT_EQ(exceptionClassName(exception), "NullReferenceException") << method;
        }
    }
}

TEST(InternalCallConventionsTest, TheResultSlotIsNullBeforeARaiseAndHoldsTheResultOtherwise) {
    ScriptObject* gone = newProbe(nullptr);
    void* goneArguments[] = {gone};
    ScriptObject* exception = nullptr;
    resetLastFindPartResult();
    callBindingFixture("FindPart", goneArguments, &exception);
    // The reset left a non-null marker, so null here shows that the thunk did return to its
    // caller, with an empty slot, and wasn't skipped.
    EXPECT_EQ(lastFindPartResult(), nullptr);

    ProbeRecord record;
    ScriptObject* probe = newProbe(&record);
    void* arguments[] = {probe};
    resetLastFindPartResult();
    ScriptObject* seen = callBindingFixture("FindPart", arguments, &exception);
    EXPECT_EQ(exception, nullptr);
    EXPECT_STREQ(convertScriptStringToUtf8(reinterpret_cast<ScriptString*>(seen)).c_str(), "Probe");
    EXPECT_NE(lastFindPartResult(), nullptr);
    EXPECT_EQ(record.calls, 1);
}

}  // namespace
}  // namespace engine::test
