// The console side of the log: line splitting, the log path, the redirection of
// the standard streams, the shell request and final release.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/log/LogChildBodies.h"
#include "core/log/Log.h"
#include "platform/Environment.h"

namespace engine {
namespace {

using test::readWholeFile;
using test::RedirectedConsole;

// Borrowed pointer to the vector in printedLines, set just while that function runs. collectLine
// uses it without a null check, so that hook must not stay installed beyond it.
std::vector<std::string>* gPrinted = nullptr;

// Formats the piece as the log would print it. The buffer is ample for the pieces used here: at
// the default limit a piece is 1023 characters and a line feed.
bool collectLine(int32_t, const char* format, va_list arguments) {
    char buffer[4096];
    std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    gPrinted->push_back(buffer);
    return false;
}

// The target is set before the hook goes in and cleared after the hook comes out, so no line can
// reach collectLine while gPrinted is null. The earlier hook is put back for whatever runs next.
std::vector<std::string> printedLines(const char* text, int32_t maxLength) {
    std::vector<std::string> lines;
    gPrinted = &lines;
    PrintHook previous = setPrintHook(&collectLine);
    logTextLines(text, maxLength);
    setPrintHook(previous);
    gPrinted = nullptr;
    return lines;
}

TEST(LogTextLines, SplitsAtLineEndsAndAtTheLengthLimit) {
    // A negative limit selects the default of 1023 characters, so 3000 splits into 1023 + 1023 +
    // 954. The leading line ends produce no empty pieces.
    std::string longLine = "\r\n\n" + std::string(3000, 'x');
    std::vector<std::string> pieces = printedLines(longLine.c_str(), -1);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], std::string(1023, 'x') + "\n");
    EXPECT_EQ(pieces[1], std::string(1023, 'x') + "\n");
    EXPECT_EQ(pieces[2], std::string(954, 'x') + "\n");

    struct Case {
        const char* text;
        int32_t maxLength;
        std::vector<std::string> expected;
    };
    // The limit counts text alone; the line feed added to each piece comes on top. With limit 4,
    // "abcdefghij" gives 4 + 4 + 2 characters, and the count starts afresh after the line end, so
    // "kl" is a piece of its own.
    const Case cases[] = {
        {"", -1, {}},
        {"\r\n\r\n", -1, {}},
        {"a\r\nb\n\n\rc", -1, {"a\n", "b\n", "c\n"}},
        {"abcdefghij\nkl", 4, {"abcd\n", "efgh\n", "ij\n", "kl\n"}},
        {"abc", 0, {"abc\n"}},  // a zero limit takes the default instead of looping
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(printedLines(c.text, c.maxLength), c.expected);
    }
    EXPECT_TRUE(printedLines(nullptr, -1).empty());
}

TEST(LogPath, EnvironmentOverridesTheGivenPath) {
    platform::setEnvironment(kLogPathEnvironmentVariable, "/var/tmp/override.log");
    // The return value is the path in effect, not the argument, so a caller can see that the
    // environment won.
    EXPECT_STREQ(setLogPath("game.log"), "/var/tmp/override.log");
    EXPECT_STREQ(logPath(), "/var/tmp/override.log");

    platform::setEnvironment(kLogPathEnvironmentVariable, "");  // empty does not override
    EXPECT_STREQ(setLogPath("game.log"), "game.log");

    platform::unsetEnvironment(kLogPathEnvironmentVariable);
    EXPECT_STREQ(setLogPath("other.log"), "other.log");
    // Null clears the path, and the result is an empty string rather than a null pointer.
    EXPECT_STREQ(setLogPath(nullptr), "");
    EXPECT_STREQ(logPath(), "");
}

// Follows one run through the whole cycle: before the choice, redirected, restored. The exact file
// contents at the end show both where each line went and that the order was kept.
int redirectAndRestoreBody() {
    RedirectedConsole streams("redirect");
    if (!streams.captured) return 1;
    const std::filesystem::path& console = streams.console;
    const std::filesystem::path& log = streams.log;

    logMessagef("before the settings exist\n");  // no query yet: standard output, nothing chosen
    if (std::string(setLogPath(log.c_str())) != log.string()) return 2;
    // From here on a query exists, so the next line makes the choice and causes the redirect.
    setLogToFileQuery(&test::answerYes);
    logMessagef("first line %d\n", 1);
    reportError("an error", 0, "x.cpp", 3, kReportError, 0);
    // Written past the log's own functions: it must land in the log file too, between the lines
    // around it, as the redirect applies to the streams themselves.
    std::fprintf(stderr, "written to stderr\n");
    logMessagef("last line\n");
    // Two redirects are nested here. The log's inner one is undone first, which brings back
    // console.txt, and then streams.restore() returns the runner's streams. The other order would
    // put the log's streams back over the wrong ones.
    restoreStdStreams();
    if (std::string(logPath()) != "") return 3;
    logMessagef("after restoring\n");
    streams.restore();

    if (readWholeFile(log) != "first line 1\nan error\nwritten to stderr\nlast line\n") return 4;
    if (readWholeFile(console) != "before the settings exist\nafter restoring\n") return 5;
    if (test::gLogToFileQueries.load() != 1) return 6;
    return 0;
}

TEST(LogRedirection, StreamsGoToTheLogFileAndComeBack) { ENGINE_EXPECT_CHILD_SUCCEEDS(redirectAndRestoreBody); }

int unwritablePathBody() {
    RedirectedConsole streams("unwritable");
    if (!streams.captured) return 1;
    const std::filesystem::path& console = streams.console;
    // Standard error apart from standard output, so that which one the log took shows.
    const std::filesystem::path errors = streams.folder / "errors.txt";
    // Without this, standard error would go to console.txt as well and the two checks on the
    // contents could not tell the streams apart.
    if (std::freopen(errors.c_str(), "w", stderr) == nullptr) return 7;
    // A path below a plain file cannot be created, whoever runs the test.
    std::ofstream(streams.folder / "plain-file") << "x";
    std::filesystem::path log = streams.folder / "plain-file" / "log.txt";

    setLogPath(log.c_str());
    setLogToFileQuery(&test::answerYes);
    logMessagef("one\n");
    logMessagef("two\n");
    if (redirectStdStreamsToLog()) return 2;  // the path is gone: nothing to redirect to
    logMessagef("three\n");
    bool pathDropped = std::string(logPath()).empty();
    streams.restore();

    if (!pathDropped) return 3;
    if (test::gLogToFileQueries.load() != 1) return 4;  // the choice is not retried
    if (!readWholeFile(console).empty()) return 5;  // standard output stays the program's own
    // The notice comes first and the line that triggered the failed open follows it, so that line
    // is not lost. The notice appears once although two more lines and an explicit redirect
    // request come after it.
    std::string expected = "Could not open the log file '" + log.string() +
                           "': Not a directory; the log goes to standard error\none\ntwo\nthree\n";
    if (readWholeFile(errors) != expected) return 6;
    if (std::filesystem::exists(log)) return 8;
    return 0;
}

TEST(LogRedirection, UnwritablePathSendsTheLogToStandardErrorAndIsNotRetried) {
    ENGINE_EXPECT_CHILD_SUCCEEDS(unwritablePathBody);
}

// A log file that opens but takes nothing (a full disk): the loss is said once,
// when the streams come back, and standard output is not left marked as failed
// for whoever prints after the log.
int fullLogFileBody() {
    RedirectedConsole streams("full");
    if (!streams.captured) return 1;
    const std::filesystem::path& console = streams.console;

    // This Linux device opens normally but fails each write with "no space left", which gives a
    // full disk without filling one.
    setLogPath("/dev/full");
    setLogToFileQuery(&test::answerYes);
    logMessagef("lost\n");
    logMessagef("lost as well\n");
    // Failed writes do not change the choice: the log still counts as being in its file.
    if (!isLogInFile()) return 2;
    restoreStdStreams();
    // Sampled straight after the log's restore, before further output or the second restore could
    // alter the stream's error state.
    const bool outputFailed = std::ferror(stdout) != 0;
    logMessagef("after restoring\n");
    streams.restore();

    if (outputFailed) return 3;
    const std::string expected =
        "The log file '/dev/full' could not take every line: No space left on device; lines are missing from it\n"
        "after restoring\n";
    if (readWholeFile(console) != expected) return 4;
    return 0;
}

TEST(LogRedirection, AFullLogFileIsSaidOnceAndLeavesStandardOutputUnmarked) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
    ENGINE_EXPECT_CHILD_SUCCEEDS(fullLogFileBody);
}

int streamChoiceIsFinalBody() {
    RedirectedConsole streams("choice");
    if (!streams.captured) return 1;
    const std::filesystem::path& console = streams.console;
    const std::filesystem::path& log = streams.log;

    setLogPath(log.c_str());
    // Even the answer `none` settles the choice. The first line goes to standard output, and the
    // queries installed later are not asked, which the zero count of answerYes confirms.
    setLogToFileQuery(+[] { return LogToFileAnswer::none; });
    logMessagef("settings missing\n");
    setLogToFileQuery(+[] { return LogToFileAnswer::no; });
    logMessagef("settings say no\n");
    setLogToFileQuery(&test::answerYes);  // too late: standard output was chosen
    logMessagef("settings changed\n");
    streams.restore();

    if (test::gLogToFileQueries.load() != 0) return 2;
    if (std::filesystem::exists(log)) return 3;
    if (readWholeFile(console) != "settings missing\nsettings say no\nsettings changed\n") return 4;
    return 0;
}

TEST(LogRedirection, StandardOutputChoiceIsMadeOnce) { ENGINE_EXPECT_CHILD_SUCCEEDS(streamChoiceIsFinalBody); }

TEST(LogRedirection, FirstLinesFromTwoThreadsRedirectOnce) {
    ENGINE_EXPECT_CHILD_SUCCEEDS(test::concurrentFirstLineRedirectBody);
}

int shellRequestBody() {
    test::ScratchFolder folder("shell");
    std::string marker = (folder.path / "launched").string();
    // The path holds three forms of command, after a semicolon, in $( ) and in backquotes. Had a
    // shell read it, any of them would create the marker file.
    std::string hostile = "/tmp/x.log; touch " + marker + " $(touch " + marker + ") `touch " + marker + "`";
    platform::setEnvironment(kLogPathEnvironmentVariable, hostile.c_str());
    setLogPath("game.log");
    openLogFileWithShell();
    // The marker is looked up before `folder` is destroyed, as the return value is computed before
    // the destructor removes the scratch folder.
    return std::filesystem::exists(marker) ? 1 : 0;
}

TEST(LogShell, OpeningTheLogFileLaunchesNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Written out instead of using the shared macro because the message on standard error is
    // checked as well as the exit code.
    EXPECT_EXIT(std::_Exit(shellRequestBody()), ::testing::ExitedWithCode(0), "opens nothing through the shell");
}

int shutdownBody() {
    // The hooks are plain function pointers, so their lambdas cannot capture; the counters are
    // static for that reason.
    static int sListened = 0;
    static int sPrinted = 0;
    addLogListener(+[](int32_t, const char*, va_list) { ++sListened; });
    setPrintHook(+[](int32_t, const char*, va_list) {
        ++sPrinted;
        return false;
    });
    setLogPath("some.log");
    reportOnce("once", kReportWarning, 0);
    reportOnce("once", kReportWarning, 0);
    if (sListened != 1) return 1;

    logShutdown();
    if (std::string(logPath()) != "") return 2;
    reportError("after shutdown", 0, "", 0, kReportError, 0);
    if (sListened != 1) return 3;  // the listener list is gone
    // Without its set, reportOnce reports every time.
    reportOnce("once", kReportWarning, 0);
    reportOnce("once", kReportWarning, 0);
    // Counts four prints: one for the first reportOnce (its repeat is dropped), one for the error
    // after shutdown and two for the last pair. The total also shows that the print hook outlives
    // logShutdown.
    if (sPrinted != 4) return 4;
    return 0;
}

TEST(LogShutdown, ReleasesListenersPathAndOnceSet) { ENGINE_EXPECT_CHILD_SUCCEEDS(shutdownBody); }

}  // namespace
}  // namespace engine
