// The application calls through fixture scripts: build indexes, the command
// line, authorizations, the log's forwarding to a script handler, stack-trace
// modes, the crash test, addresses handed to the desktop and the calls of a
// set of methods on a target.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "core/log/Report.h"
#include "core/services/CommandLine.h"
#include "script/bindings/ApplicationBindings.h"

namespace engine::test {
namespace {

// Drives script fixture methods by class and method name and compares the text, bool or integer
// that comes back with a fixed answer. Value arguments travel as addresses of locals and strings
// go through text(). Some tests also change state that belongs to the process, such as the command
// line and the address opener, and set it back in their last lines. Where messages matter, a
// LogRecorder is made just before the call under test, so its entries belong to that call alone.
class ApplicationBindingsTest : public SceneListTest {};

// The valid range is 0 up to, but not including, the number of build paths. With the two paths the
// fixture starts with, 0 and 1 pass while -1, 2 and -100 fail.
TEST_F(ApplicationBindingsTest, ABuildIndexIsValidInsideTheBuildList) {
    const struct {
        int32_t index;
        const char* answer;
    } cases[] = {{-1, "0.0 False"}, {0, "1.0 True"}, {1, "1.0 True"}, {2, "0.0 False"}, {-100, "0.0 False"}};
    for (const auto& c : cases) {
        // The case is const and the argument list takes a plain address, so the index is copied
        // into a local first.
        int32_t index = c.index;
        EXPECT_EQ(callFixture("App", "BuildIndex", {&index}), c.answer) << c.index;
    }
    // Index 0 was valid a moment ago; with the list emptied even the lowest index must fail.
    build.paths.clear();
    int32_t zero = 0;
    EXPECT_EQ(callFixture("App", "BuildIndex", {&zero}), "0.0 False") << "an empty build list";
}

// A word counts as an option by its leading dash, and the next word is its value unless that word
// has a dash too. So -Level, followed by -fast, has an empty value, -NAME takes "value", and
// "value" itself is no option. Look-ups give the name without the dash, in either case.
TEST_F(ApplicationBindingsTest, CommandLineOptionsIgnoreCaseAndAnOptionBeforeAnotherHasNoValue) {
    // Static storage keeps the array valid however long the command line holds on to the pointer.
    static const char* const arguments[] = {"player", "-Level", "-fast", "-NAME", "value", "more"};
    setCommandLine(6, arguments);
    const struct {
        const char* name;
        bool present;
        const char* value;
    } cases[] = {
        {"level", true, "''"}, {"LEVEL", true, "''"}, {"fast", true, "''"},
        {"name", true, "'value'"}, {"absent", false, "''"}, {"value", false, "''"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(boolFixture("App", "HasOption", {text(c.name)}), c.present) << c.name;
        EXPECT_EQ(callFixture("App", "OptionValue", {text(c.name)}), c.value) << c.name;
    }
    // Leaves only the program name behind, so tests that run later in this process see none of
    // these options.
    static const char* const none[] = {"player"};
    setCommandLine(1, none);
}

// Follows one request from pending to granted, with a second request made in between; the steps
// depend on each other's state and cannot be reordered.
TEST_F(ApplicationBindingsTest, AuthorizationsOfMaskZeroAreHeldAndASecondPendingRequestIsReportedAndComplete) {
    int32_t zero = 0;
    int32_t camera = 4;
    int32_t microphone = 8;
    // A mask of zero asks for nothing, so it counts as held before anything has been granted.
    EXPECT_TRUE(boolFixture("App", "HasAuthorization", {&zero}));
    EXPECT_FALSE(boolFixture("App", "HasAuthorization", {&camera}));
    callFixture("App", "ForgetRequests");
    EXPECT_EQ(callFixture("App", "Request", {&camera}), "pending");
    EXPECT_EQ(intFixture("App", "RequestedMask", {}), 4);
    // Made after the first request, so the single entry expected below can only come from the
    // second one.
    LogRecorder log;
    EXPECT_EQ(callFixture("App", "Request", {&microphone}), "done") << "the second request's wait ends at once";
    EXPECT_EQ(log.entries().size(), 1u) << "and it is reported";
    // The mask is still 4, neither replaced by 8 nor merged with it to 12.
    EXPECT_EQ(intFixture("App", "RequestedMask", {}), 4) << "the pending request stays";
    bool granted = true;
    // Finishing grants what was pending, which is the camera mask; the microphone request was
    // never queued, so its mask stays refused below.
    callFixture("App", "Finish", {&granted});
    EXPECT_EQ(callFixture("App", "FirstRequest"), "done");
    EXPECT_TRUE(boolFixture("App", "HasAuthorization", {&camera}));
    EXPECT_FALSE(boolFixture("App", "HasAuthorization", {&microphone}));
    EXPECT_EQ(callFixture("App", "Request", {&camera}), "done") << "already granted";
}

TEST_F(ApplicationBindingsTest, ForwardingTwiceAddsTheHookOnceAndTheHandlerGetsEachMessage) {
    bool on = true;
    // Switched on twice on purpose: were the hook added a second time, the handler would receive
    // the message below twice.
    callFixture("App", "ForwardRaw", {&on});
    callFixture("App", "ForwardRaw", {&on});
    callFixture("App", "Forward", {&on});
    LogRecorder quiet;
    callFixture("App", "Log", {text("forwarded line")});
    const std::string received = callFixture("App", "Received");
    EXPECT_EQ(received.rfind("forwarded line|text|", 0), 0u) << received;
    // Entries in the received text are parted by semicolons, so a text without one holds a single
    // call.
    EXPECT_EQ(received.find(';'), std::string::npos) << "one hook, one call: " << received;
    EXPECT_EQ(received.substr(received.size() - 5), "|True") << received;
    bool off = false;
    callFixture("App", "Forward", {&off});
    callFixture("App", "Log", {text("not forwarded")});
    // Empty means two things here: the new message was not forwarded, and the earlier one is not
    // handed out again.
    EXPECT_EQ(callFixture("App", "Received"), "");
}

TEST_F(ApplicationBindingsTest, DeviceKindsStackTraceModesAndStubsGiveTheirFixedAnswers) {
    EXPECT_EQ(callFixture("App", "DeviceKinds"), "False 2");
    EXPECT_EQ(callFixture("App", "Stubs"), "0 0 0 0 0 1 ''");
    int32_t severity = 2;
    int32_t mode = 1;
    callFixture("App", "SetStackTraceMode", {&severity, &mode});
    EXPECT_EQ(callFixture("App", "StackTraceModes", {&severity}), "1");
    // Severities outside the range are ignored when set and read as 0. Mode 1 is written first, so
    // an answer of 0 shows that the write had no effect.
    for (int32_t outside : {6, -1, 1000}) {
        int32_t value = outside;
        callFixture("App", "SetStackTraceMode", {&value, &mode});
        EXPECT_EQ(callFixture("App", "StackTraceModes", {&value}), "0") << outside;
    }
}

TEST_F(ApplicationBindingsTest, TheCrashTestOfKindOneReportsOnceAndOfKindThreeDoesNothing) {
    LogRecorder log;
    int32_t three = 3;
    callFixture("App", "ForceCrash", {&three});
    EXPECT_TRUE(log.entries().empty());
    int32_t one = 1;
    callFixture("App", "ForceCrash", {&one});
    // The size is asserted before the first entry is read. Only the out-of-memory bit is compared,
    // so the entry may carry other flags as well.
    const std::vector<LoggedEntry> entries = log.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].typeFlags & kReportOutOfMemory, kReportOutOfMemory);
}

// The opener is a plain function pointer and cannot capture anything, so the addresses it is given
// are gathered in a global that each case clears.
std::vector<std::string> gOpened;
// Stands in for the desktop's opener and answers true, as if the opening had worked, so that
// nothing is launched while the tests run.
bool recordOpening(const char* address) {
    gOpened.emplace_back(address);
    return true;
}

// Only web, mail and file addresses reach the desktop's opener, as its one argument; nothing runs a shell.
TEST_F(ApplicationBindingsTest, OnlyWebMailAndFileAddressesAreHandedToTheOpenerAsTheirOneArgument) {
    setAddressOpener(&recordOpening);
    const struct {
        const char* address;
        bool opened;
    } cases[] = {
        {"https://example.org/a b?c=$(id)", true}, {"HTTP://Example.org", true}, {"mailto:someone@example.org", true},
        {"file:///tmp/notes.txt", true},           {"ftp://example.org", false}, {"javascript:alert(1)", false},
        {"; rm -rf ~", false},                     {"https://", false},          {"", false},
        {"xdg-open https://example.org", false},
    };
    for (const auto& c : cases) {
        gOpened.clear();
        LogRecorder log;
        callFixture("App", "OpenAddress", {text(c.address)});
        if (c.opened) {
            ASSERT_EQ(gOpened.size(), 1u) << c.address;
            // The address must arrive unchanged, with its spaces, capitals and $(id) intact,
            // because it is passed as one argument and not as a command line.
            EXPECT_EQ(gOpened[0], c.address);
            EXPECT_TRUE(log.entries().empty()) << c.address;
        } else {
            EXPECT_TRUE(gOpened.empty()) << c.address;
            EXPECT_EQ(log.matching("is not opened").size(), 1u) << c.address;
        }
    }
    setAddressOpener(nullptr);
}

// Each result lists the calls that were made, one "name arguments;" per call, or else the
// exception raised. A null target and a base class method end quietly, while handles or arguments
// that do not fit raise an ArgumentException naming the first thing wrong. A null given for an
// Int32 parameter fails the same type check as a value of another type.
TEST_F(ApplicationBindingsTest, MethodsAreCalledOnTheirTargetOnlyWhenTheHandleTheMethodsAndTheArgumentsFit) {
    const struct {
        const char* which;
        const char* result;
    } cases[] = {
        {"both", "touch 5 five;again 5 five;"},
        {"an exception goes on", "touch 5 five;"},
        {"a base class method", ""},
        {"null target", "ok"},
        {"no argument array", "none;"},
        {"another class's method", "ArgumentException: Method 1 to call is not a method of the target's class CallTarget"},
        {"a made-up handle", "ArgumentException: Method 0 to call is not a method of the target's class CallTarget"},
        {"a freed handle", "ArgumentException: The methods to call are not a live array of method handles"},
        {"not a method array", "ArgumentException: The methods to call are not a live array of method handles"},
        {"too few arguments", "ArgumentException: Method Touch takes 2 arguments, and 1 were given"},
        {"a count that fits one method only", "ArgumentException: Method NoArguments takes 0 arguments, and 2 were given"},
        {"a wrong argument type", "ArgumentException: Argument 0 of method Touch is not a Int32"},
        {"a null value argument", "ArgumentException: Argument 0 of method Touch is not a Int32"},
    };
    for (const auto& c : cases) {
        LogRecorder log;
        EXPECT_EQ(callFixture("Invocations", "Case", {text(c.which)}), c.result) << c.which;
        // An exception thrown by a called method is logged and not passed on to the caller, so
        // that one case expects a log entry and a normal result; the others must log no such line.
        EXPECT_EQ(log.matching("failing call 5").size(), std::string(c.which) == "an exception goes on" ? 1u : 0u)
            << c.which;
    }
}

}  // namespace
}  // namespace engine::test
