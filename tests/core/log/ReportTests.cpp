/*
 * Drives reports through reportError, reportOnce and dispatchLogEntry and checks what comes out at
 * each receiver: the print hook, the callback hub, the log listeners and the report-complete hook.
 * The ReportPipeline fixture installs recorders for three of these and keeps what they saw in
 * static vectors under one lock. Its tests change severity modes or install a decoration hook,
 * report, and compare the records. The tests after it cover the mode table, the once-only set, the
 * hub's sink, the file listener and listener removal during reports, silencing output with a
 * ReportCapture where they report. Hooks and modes are global, so each test has to put back what
 * it changed.
 */
#include "core/log/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/log/CallbackHub.h"
#include "core/sync/ThreadIdentity.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

struct ConsoleLine {
    int32_t level;
    std::string text;
};

// Holds copies of the texts, so a test can compare them after the callback has returned and its
// pointers may no longer be valid.
struct HubCall {
    std::string message;
    std::string stackText;
    int32_t severity;
    bool isMainThread;
};

// The arguments of the report-complete hook in their order, which recordComplete relies on for its
// brace initialisation.
struct CompleteCall {
    std::string fullText;
    int32_t code;
    std::string file;
    int32_t line;
    uint32_t typeFlags;
    int32_t instanceId;
    int32_t extra1;
    int32_t extra2;
};

// Formats in two passes: one with no buffer to measure, one to write. Each pass needs its own
// va_copy, because vsnprintf leaves the list it was given unusable for a second read.
std::string formatArguments(const char* format, va_list arguments) {
    va_list copy;
    va_copy(copy, arguments);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A negative length means the format failed, and gives an empty text instead of a huge size
    // after the cast.
    std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
    va_copy(copy, arguments);
    // The size includes the terminator, which falls on the string's own closing zero; without the
    // + 1 the last character would be cut off.
    std::vsnprintf(text.data(), text.size() + 1, format, copy);
    va_end(copy);
    return text;
}

// Records the console lines, the hub's log-entry calls and the report-complete
// calls of one test, and puts every global back afterwards.
class ReportPipeline : public ::testing::Test {
protected:
    // Static because the recorders are plain function pointers with no object to write to. The
    // lock is needed since a test may report from a worker thread.
    static inline std::mutex sMutex;
    static inline std::vector<ConsoleLine> sConsole;
    static inline std::vector<HubCall> sHub;
    static inline std::vector<CompleteCall> sComplete;

    static bool recordConsole(int32_t level, const char* format, va_list arguments) {
        std::lock_guard<std::mutex> lock(sMutex);
        sConsole.push_back({level, formatArguments(format, arguments)});
        return false;
    }
    static void recordHub(const char* message, const char* stackText, int32_t severity, bool isMain) {
        std::lock_guard<std::mutex> lock(sMutex);
        sHub.push_back({message, stackText, severity, isMain});
    }
    static void recordComplete(const char* fullText, int32_t code, const char* file, int32_t line, uint32_t flags,
                               int32_t instanceId, int32_t extra1, int32_t extra2) {
        std::lock_guard<std::mutex> lock(sMutex);
        sComplete.push_back({fullText, code, file, line, flags, instanceId, extra1, extra2});
    }

    // The records are static and survive from one test to the next, so they are emptied before the
    // recorders go in. Mode none for each severity gives the tests a common start: no stack and,
    // unless the flags ask otherwise, the short form.
    void SetUp() override {
        sConsole.clear();
        sHub.clear();
        sComplete.clear();
        previousPrint_ = setPrintHook(&recordConsole);
        getCallbackHub().logEntry().add(&recordHub);
        setReportCompleteHook(&recordComplete);
        setAllSeverityModes(kStackTraceNone);
    }
    // Also removes the decoration hook, which SetUp does not install but single tests do. Since it
    // runs after a failed ASSERT too, those tests need no cleanup of their own for it.
    void TearDown() override {
        setPrintHook(previousPrint_);
        getCallbackHub().logEntry().remove(&recordHub);
        setReportCompleteHook(nullptr);
        setReportHook(nullptr);
        setAllSeverityModes(kStackTraceNone);
    }

    // Returns a copy made under the lock, so the caller can go through it while reports may still
    // arrive.
    std::vector<ConsoleLine> console() {
        std::lock_guard<std::mutex> lock(sMutex);
        return sConsole;
    }

private:
    PrintHook previousPrint_ = nullptr;
};

struct FlagCase {
    uint32_t flags;
    ReportSeverity severity;
    int32_t consoleLevel;
};

// Severity and console level are derived separately from the same bits. 0x4 alone is a message at
// level 3; 0x44 is an error but stays at level 3. 0x202 takes its severity from the assert bit 0x2
// and its level from the warning bit 0x200. Where kinds are mixed, fatal wins over error, as in
// 0x20001.
const FlagCase kFlagCases[] = {
    {0x1, kSeverityError, 0},        {0x11, kSeverityError, 0},      {0x8011, kSeverityError, 0},
    {0x40001, kSeverityError, 0},    {0x44, kSeverityError, 3},      {0x804, kSeverityError, 3},
    {0x2000, kSeverityError, 0},     {0x100000, kSeverityError, 0},  {0x200, kSeverityWarning, 2},
    {0x80, kSeverityWarning, 2},     {0x1000, kSeverityWarning, 0},  {0x4, kSeverityMessage, 3},
    {0x400, kSeverityMessage, 3},    {0x0, kSeverityMessage, 0},     {0x4000, kSeverityMessage, 0},
    {0x20001, kSeverityFatal, 0},    {0x20000, kSeverityFatal, 0},   {0x200002, kSeverityAssert, 1},
    {0x2, kSeverityAssert, 1},       {0x200000, kSeverityAssert, 1}, {0x202, kSeverityAssert, 2},
};

TEST_F(ReportPipeline, FlagsSelectSeverityAndConsoleLevelThroughTheWholePipeline) {
    for (const FlagCase& c : kFlagCases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
        EXPECT_EQ(severityFromFlags(c.flags), c.severity);
        EXPECT_EQ(consoleLevelFromFlags(c.flags), c.consoleLevel);

        // Emptied for each case, so that the size checks prove one delivery per report and index 0
        // belongs to the current flags.
        sConsole.clear();
        sHub.clear();
        reportError("flag case", 0, "f.cpp", 1, c.flags, 0);
        ASSERT_EQ(sHub.size(), 1u);
        EXPECT_EQ(sHub[0].severity, c.severity);
        ASSERT_EQ(sConsole.size(), 1u);
        EXPECT_EQ(sConsole[0].level, c.consoleLevel);
    }
}

struct FormCase {
    const char* name;
    const char* message;
    int32_t code;
    uint32_t flags;
    const char* expected;
};

// The short form is the message and a line feed. The long form adds the code, if not zero, and the
// location. A message that itself has a line feed gets two line feeds where a single-line one gets
// one, both before the location and after it.
const FormCase kFormCases[] = {
    {"plain error is short", "Boom", 0, kReportError, "Boom\n"},
    {"short form ignores the code", "Boom", 9, kReportError, "Boom\n"},
    {"flag 0x100 forces the long form", "Boom", 0, kReportError | 0x100, "Boom\n(at f.cpp:12)\n"},
    {"warnings carry 0x200 and print long", "Careful", 0, kReportWarning, "Careful\n(at f.cpp:12)\n"},
    {"code text in the long form", "Boom", 5, kReportError | 0x100, "Boom\n[code 5] (at f.cpp:12)\n"},
    {"line feed swaps the separators", "Line1\nLine2", 0, kReportWarning, "Line1\nLine2\n\n(at f.cpp:12)\n\n"},
    {"CR LF becomes the separator", "A\r\nB", 0, kReportWarning, "A\nB\n\n(at f.cpp:12)\n\n"},
};

TEST_F(ReportPipeline, ConsoleShowsTheShortOrTheLongForm) {
    for (const FormCase& c : kFormCases) {
        SCOPED_TRACE(c.name);
        sConsole.clear();
        reportError(c.message, c.code, "f.cpp", 12, c.flags, 0);
        ASSERT_EQ(sConsole.size(), 1u);
        EXPECT_EQ(sConsole[0].text, c.expected);
    }
}

TEST_F(ReportPipeline, NonZeroModeSelectsTheLongFormEvenWithoutDecoration) {
    setSeverityMode(kSeverityMessage, kStackTraceFromHook);  // no decoration hook installed
    reportError("note", 0, "n.cpp", 3, kReportMessage, 0);
    ASSERT_EQ(sConsole.size(), 1u);
    EXPECT_EQ(sConsole[0].text, "note\n(at n.cpp:3)\n");
    // The mode asks for a stack, but with no hook to supply one the hub gets an empty text, not a
    // missing call.
    EXPECT_EQ(sHub.at(0).stackText, "");
}

TEST_F(ReportPipeline, HubListenersAndCompleteHookSeeEveryReport) {
    // Makes the test's thread count as the main one; the hub's flag for the worker's report below
    // is compared against this.
    recordMainThread();
    static int32_t sUserData = 42;
    static std::vector<std::string> sListened;
    static void* sSeenUserData = nullptr;
    // Static locals keep their content when the test is repeated in one process, so they start by
    // being emptied.
    sListened.clear();
    auto first = +[](int32_t severity, const char* format, va_list arguments) {
        sListened.push_back("first " + std::to_string(severity) + " " + formatArguments(format, arguments));
    };
    auto second = +[](int32_t, const char* format, va_list arguments) {
        sListened.push_back("second " + formatArguments(format, arguments));
    };
    auto withUserData = +[](void* userData, const char*, const char*, int32_t, bool) { sSeenUserData = userData; };
    LogListenerNode* a = addLogListener(first);
    LogListenerNode* b = addLogListener(second);
    getCallbackHub().logEntry().add(nullptr, withUserData, &sUserData);

    reportError("broken asset", 17, "asset.cpp", 88, kReportWarning, 1234, 5, 6);
    // Joined before the listeners are removed, so the worker's report has reached them all by then
    // and the order of the records is fixed.
    std::thread([] { reportError("from a worker", 0, "w.cpp", 1, kReportMessage, 0); }).join();

    removeLogListener(a);
    removeLogListener(b);
    // This registration is identified by function and user data together, so removal passes the
    // same pair.
    getCallbackHub().logEntry().remove(withUserData, &sUserData);
    reportError("after removal", 0, "", 0, kReportError, 0);

    // Two listeners times two reports; the third report came after their removal. For each report
    // the listeners run in the order they were added, and their text carries a non-zero code.
    ASSERT_EQ(sListened.size(), 4u);
    EXPECT_EQ(sListened[0], "first 2 broken asset (code 17)\n");
    EXPECT_EQ(sListened[1], "second broken asset (code 17)\n");
    EXPECT_EQ(sListened[2], "first 3 from a worker\n");
    EXPECT_EQ(sListened[3], "second from a worker\n");
    EXPECT_EQ(sSeenUserData, &sUserData);

    ASSERT_EQ(sHub.size(), 3u);
    EXPECT_EQ(sHub[0].message, "broken asset");
    EXPECT_EQ(sHub[0].severity, kSeverityWarning);
    EXPECT_TRUE(sHub[0].isMainThread);
    EXPECT_FALSE(sHub[1].isMainThread);

    // The hub and the complete hook also saw the report made after the removal, hence three.
    ASSERT_EQ(sComplete.size(), 3u);
    const CompleteCall& done = sComplete[0];
    // Unlike the listeners' text, the full text leaves the code out; the hook gets it as a
    // separate argument.
    EXPECT_EQ(done.fullText, "broken asset\n");
    EXPECT_EQ(done.code, 17);
    EXPECT_EQ(done.file, "asset.cpp");
    EXPECT_EQ(done.line, 88);
    EXPECT_EQ(done.typeFlags, kReportWarning);
    EXPECT_EQ(done.instanceId, 1234);
    EXPECT_EQ(done.extra1, 5);
    EXPECT_EQ(done.extra2, 6);
}

TEST_F(ReportPipeline, NativeStackModeDecoratesBothTextsUnlessSuppressed) {
    setSeverityMode(kSeverityError, kStackTraceNative);
    // The first report takes a native stack because of the mode; the second has the same mode but
    // a flag that forbids the stack. Comparing them separates what the mode decides from what the
    // flag decides.
    reportError("with stack", 0, "s.cpp", 4, kReportError, 0);
    reportError("without stack", 0, "s.cpp", 5, kReportError | kReportNoStackTrace, 0);

    ASSERT_EQ(sHub.size(), 2u);
    const std::string& stack = sHub[0].stackText;
    EXPECT_NE(stack.find("0x"), std::string::npos) << stack;
    EXPECT_NE(stack.find('\n'), std::string::npos);
    ASSERT_EQ(sConsole.size(), 2u);
    // The console text is the same stack, placed after the message.
    EXPECT_EQ(sConsole[0].text.rfind("with stack\n" + stack, 0), 0u) << sConsole[0].text;
    // An exact match, where the console check above is a prefix match: the full text has no
    // location after the stack.
    EXPECT_EQ(sComplete.at(0).fullText, "with stack\n" + stack);

    EXPECT_EQ(sHub[1].stackText, "");
    EXPECT_EQ(sComplete.at(1).fullText, "without stack\n");
    // The severity's mode still asks for the long form.
    EXPECT_EQ(sConsole[1].text, "without stack\n(at s.cpp:5)\n");
}

TEST_F(ReportPipeline, DecorationHookFillsTextsAndMayReplaceTheLocation) {
    setSeverityMode(kSeverityWarning, kStackTraceFromHook);
    // The hook gets the texts and the location by reference or pointer, so it can give the hub and
    // the console different stacks and move the report to a script line.
    setReportHook(+[](const char* message, StdString& stack, StdString& consoleText, int32_t, StdString& file,
                      int32_t* line, uint32_t, int32_t) {
        stack = "script stack for ";
        stack += message;
        consoleText = "script frames";
        file = "Player.script";
        *line = 77;
    });
    reportError("script warning", 0, "native.cpp", 1, kReportWarning, 0);

    ASSERT_EQ(sHub.size(), 1u);
    EXPECT_EQ(sHub[0].stackText, "script stack for script warning");
    ASSERT_EQ(sConsole.size(), 1u);
    // The location follows "script frames" directly because the hook's text has no line feed at
    // its end; nothing is put between the two.
    EXPECT_EQ(sConsole[0].text, "script warning\nscript frames(at Player.script:77)\n");
    ASSERT_EQ(sComplete.size(), 1u);
    EXPECT_EQ(sComplete[0].file, "Player.script");
    // The replaced location reaches the complete hook as well, not just the console text.
    EXPECT_EQ(sComplete[0].line, 77);
}

TEST_F(ReportPipeline, AReportWhoseDecorationRunsOutOfMemoryStillGoesOutPlain) {
    // The out-of-memory report is made when memory is short: building its
    // decorated texts may fail too, and the report must not be lost nor throw.
    setSeverityMode(kSeverityError, kStackTraceFromHook);
    // Throws from the decoration step, before any receiver has been called, as a failed allocation
    // there would.
    setReportHook(+[](const char*, StdString&, StdString&, int32_t, StdString&, int32_t*, uint32_t, int32_t) {
        throw std::bad_alloc();
    });
    // The exception must be caught inside reportError and the report sent once without decoration.
    // The console text is then the short form, although the severity's mode would normally select
    // the long one.
    EXPECT_NO_THROW(reportError("out of memory here", 3, "m.cpp", 9, kReportOutOfMemory, 0));
    ASSERT_EQ(sHub.size(), 1u) << "handed to every receiver exactly once";
    EXPECT_EQ(sHub[0].message, "out of memory here");
    EXPECT_EQ(sHub[0].stackText, "");
    ASSERT_EQ(sConsole.size(), 1u);
    EXPECT_EQ(sConsole[0].text, "out of memory here\n");
    ASSERT_EQ(sComplete.size(), 1u);
    EXPECT_EQ(sComplete[0].code, 3);
    EXPECT_EQ(sComplete[0].typeFlags, kReportOutOfMemory);

    // A failed decoration must not leave this thread marked as still reporting, or the next report
    // would be dropped as nested.
    setReportHook(nullptr);
    reportError("memory is back", 0, "m.cpp", 10, kReportError, 0);
    EXPECT_EQ(sHub.size(), 2u) << "the next report is dispatched as usual";
}

TEST_F(ReportPipeline, ReportsRaisedWhileReportingAreDroppedOnThatThread) {
    static int sListenerCalls = 0;
    static int sHookCalls = 0;
    sListenerCalls = 0;
    sHookCalls = 0;
    // Three receivers report again from inside a report: this listener, the decoration hook and
    // the complete hook. If nested reports were let through, each would call the same receivers
    // again without end.
    LogListenerNode* node = addLogListener(+[](int32_t, const char*, va_list) {
        ++sListenerCalls;
        reportError("from the listener", 0, "", 0, kReportError, 0);
    });
    setSeverityMode(kSeverityError, kStackTraceFromHook);
    setReportHook(+[](const char*, StdString&, StdString&, int32_t, StdString&, int32_t*, uint32_t, int32_t) {
        ++sHookCalls;
        reportError("from the decoration hook", 0, "", 0, kReportError, 0);
    });
    setReportCompleteHook(+[](const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, int32_t) {
        reportError("from the complete hook", 0, "", 0, kReportError, 0);
    });

    // One call enters the pipeline, so each receiver counts one and the hub sees "outer" alone.
    reportError("outer", 0, "", 0, kReportError, 0);
    removeLogListener(node);

    EXPECT_EQ(sListenerCalls, 1);
    EXPECT_EQ(sHookCalls, 1);
    ASSERT_EQ(sHub.size(), 1u);
    EXPECT_EQ(sHub[0].message, "outer");

    // The flag is cleared afterwards: the next report goes through.
    setReportHook(nullptr);
    reportError("next", 0, "", 0, kReportError, 0);
    // The complete hook is still installed and reports once more during "next"; that one is
    // dropped too, so the count is 2 and not 3.
    EXPECT_EQ(sHub.size(), 2u);
}

TEST_F(ReportPipeline, DispatchLogEntryTakesPreDecoratedEntries) {
    // The entry brings its stack and console texts with it, so nothing has to be collected here.
    // The full text is the message, a line feed and the stack as given, with no line feed added at
    // the end.
    LogEntry entry{"managed exception", "at Game.Update()", "at Game.Update()", 0, "Game.script", 10,
                   kReportScriptError, 0, 0, 0};
    dispatchLogEntry(entry);
    ASSERT_EQ(sHub.size(), 1u);
    EXPECT_EQ(sHub[0].stackText, "at Game.Update()");
    EXPECT_EQ(sComplete.at(0).fullText, "managed exception\nat Game.Update()");
    // Mode 0 and no 0x300 bit: short form.
    EXPECT_EQ(console().at(0).text, "managed exception\n");
}

TEST_F(ReportPipeline, NullTextsAreTreatedAsEmpty) {
    reportError(nullptr, 0, nullptr, 0, kReportWarning, 0);
    ASSERT_EQ(sHub.size(), 1u);
    EXPECT_EQ(sHub[0].message, "");
    EXPECT_EQ(console().at(0).text, "\n(at :0)\n");
}

TEST(ReportSeverityModes, TableHoldsSixEntriesAndIgnoresOthers) {
    // Fills the table with a mode other than none, so that the none read for 6 and -1 below comes
    // from the range check and not from a stored value.
    setAllSeverityModes(kStackTraceFromHook);
    for (int32_t s = 0; s < kSeverityModeCount; ++s) EXPECT_EQ(getSeverityMode(s), kStackTraceFromHook);
    setSeverityMode(5, kStackTraceNative);
    EXPECT_EQ(getSeverityMode(5), kStackTraceNative);
    // Writes outside 0 to 5 are ignored; reads outside it give mode none.
    setSeverityMode(6, kStackTraceNative);
    setSeverityMode(-1, kStackTraceNative);
    EXPECT_EQ(getSeverityMode(6), kStackTraceNone);
    EXPECT_EQ(getSeverityMode(-1), kStackTraceNone);
    // The table is global, so later tests must find it back at none.
    setAllSeverityModes(kStackTraceNone);
    EXPECT_EQ(getSeverityMode(5), kStackTraceNone);
}

TEST(ReportOnce, EachTripleIsReportedOnce) {
    test::ReportCapture capture;
    // The set belongs to the whole process, and an earlier test may have filled it. Without this
    // the first report here could be taken for a repeat.
    clearReportOnce();
    reportOnce("texture too large", kReportWarning, 10);
    reportOnce("texture too large", kReportWarning, 10);
    EXPECT_EQ(capture.count(), 1u);

    // A report counts as a repeat if text, flags and object all match. Each of the next three
    // differs from the first in one of them, so the count goes from 1 to 4.
    reportOnce("texture too large", kReportWarning, 11);  // another object
    reportOnce("texture too large", kReportError, 10);    // another kind
    reportOnce("texture too big", kReportWarning, 10);    // another text
    EXPECT_EQ(capture.count(), 4u);

    // The set keeps its own copy of the text.
    std::string temporary = "built at run time";
    reportOnce(temporary.c_str(), kReportWarning, 0);
    // Overwrites the caller's buffer. A set that kept the pointer would now hold other text, and
    // the literal below would be reported as new, making 6 instead of 5.
    temporary = "something else entirely";
    reportOnce("built at run time", kReportWarning, 0);
    EXPECT_EQ(capture.count(), 5u);

    clearReportOnce();
    // After the clear the first triple is new again. Of the six reports one was an error, which
    // leaves five warnings.
    reportOnce("texture too large", kReportWarning, 10);
    EXPECT_EQ(capture.count(), 6u);
    EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), 5u);
}

TEST(ReportOnce, AListenerMayCallReportOnceItself) {
    // The set's lock is not held while the report is dispatched: a listener that
    // reports once more (dropped, as this thread is dispatching) must not wait for it.
    test::ReportCapture capture;
    clearReportOnce();
    LogListenerNode* node = addLogListener(+[](int32_t, const char*, va_list) {
        reportOnce("from the listener", kReportWarning, 0);
    });
    // The listener calls reportOnce on this same thread during the dispatch. If the set's lock
    // were still held, that call would wait for itself and the test would hang.
    reportOnce("outer", kReportWarning, 0);
    removeLogListener(node);
    EXPECT_EQ(capture.count(), 1u);
    // The listener's triple was seen by the set although its report was dropped.
    reportOnce("from the listener", kReportWarning, 0);
    EXPECT_EQ(capture.count(), 1u);
    clearReportOnce();
}

TEST(LogEntrySink, TheHubFillsTheReportersSlot) {
    test::ReportCapture quiet;
    // Called for its effect: the first use puts the hub's forwarder into the slot. It must come
    // before setLogEntrySink, which returns the earlier occupant that the test checks and puts
    // back.
    getCallbackHub();
    static std::vector<std::string> sSunk;
    sSunk.clear();
    LogEntrySink hubSink = setLogEntrySink(+[](const char* message, const char*, int32_t severity, bool) {
        sSunk.push_back(std::string(message) + " " + std::to_string(severity));
    });
    EXPECT_NE(hubSink, nullptr) << "asking for the hub installs its forwarder";
    reportError("into the slot", 0, "", 0, kReportWarning, 0);
    setLogEntrySink(hubSink);
    reportError("back to the hub", 0, "", 0, kReportWarning, 0);
    // The slot holds one receiver at a time, so the second report, made after the hub's sink was
    // put back, is missing here.
    ASSERT_EQ(sSunk.size(), 1u);
    EXPECT_EQ(sSunk[0], "into the slot 2");
}

TEST(RuntimeNoticeHook, IsCalledOnlyWhenInstalled) {
    static int32_t sSeen = 0;
    invokeRuntimeNoticeHook(3);  // nothing installed: nothing happens
    // The setter returns the previous hook; null confirms that none was installed when the call
    // above was made.
    EXPECT_EQ(setRuntimeNoticeHook(+[](int32_t value) { sSeen = value; }), nullptr);
    invokeRuntimeNoticeHook(7);
    EXPECT_EQ(sSeen, 7);
    setRuntimeNoticeHook(nullptr);
    // With the hook removed the value is dropped, so sSeen keeps the 7 from before.
    invokeRuntimeNoticeHook(9);
    EXPECT_EQ(sSeen, 7);
}

TEST(LogFileListener, WritesEachReportToItsStream) {
    test::ReportCapture quiet;
    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    LogListenerNode* node = addLogFileListener(stream);
    reportError("disk full", 28, "", 0, kReportError, 0);
    reportError("retrying", 0, "", 0, kReportMessage, 0);
    // The listener writes to `stream`, so it has to go before fclose; the report after it shows
    // that removal takes effect at once.
    removeLogListener(node);
    reportError("not written", 0, "", 0, kReportMessage, 0);

    std::rewind(stream);
    char buffer[256] = {};
    // One byte less than the buffer keeps a zero at the end; the comparison uses the length read,
    // so stray output after the second line would be noticed.
    size_t read = std::fread(buffer, 1, sizeof(buffer) - 1, stream);
    std::fclose(stream);
    EXPECT_EQ(std::string(buffer, read), "disk full (code 28)\nretrying\n");
}

TEST(LogListeners, RemovalWhileOtherThreadsReportIsSafe) {
    test::ReportCapture quiet;
    std::atomic<bool> stop{false};
    std::atomic<int> reports{0};
    std::thread reporter([&] {
        // do-while, so at least one report is made however early `stop` is set. The main thread
        // waits for that first one, so that the loop below overlaps with running reports.
        do {
            reportError("busy", 0, "", 0, kReportMessage, 0);
            ++reports;
        } while (!stop.load());
    });
    while (reports.load() == 0) std::this_thread::yield();
    // Each round adds and removes a node while the reporter may be walking the list. The test
    // mainly proves itself by finishing: a node released while still in use could crash it, and a
    // locking error could hang it.
    for (int i = 0; i < 200; ++i) {
        LogListenerNode* node = addLogListener(+[](int32_t, const char*, va_list) {});
        removeLogListener(node);
    }
    // Must be set before the join, as the reporter's loop has no other way to end.
    stop = true;
    reporter.join();
    EXPECT_GT(quiet.count(), 0u);
}

}  // namespace
}  // namespace engine
