// Native call stacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/log/CallStackWalker.h"
#include "core/log/Log.h"
#include "platform/Backtrace.h"
#include "support/BrokenLibraryPath.h"

namespace engine {
namespace {

// Splits a trace into one entry per frame. The line ends are gone from the entries, so searches on
// a single frame need not allow for them.
std::vector<std::string> splitLines(const StdString& text) {
    std::vector<std::string> lines;
    std::istringstream in{std::string(text.c_str())};
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(CallStack, CapturesTheCallersFramesAndHonoursTheSkipCount) {
    StdString full = captureCallStack(0);
    // The two captures are separate calls in one body, so their traces have the same depth apart
    // from the skipped frame. A helper around just one of them would add a frame and upset the
    // comparison below.
    StdString skipped = captureCallStack(1);
    std::vector<std::string> fullLines = splitLines(full);
    std::vector<std::string> skippedLines = splitLines(skipped);
    ASSERT_GE(fullLines.size(), 3u) << full.c_str();
    // The first frame is this test body, whose return address differs between the
    // two calls; every frame above it is the same.
    ASSERT_EQ(skippedLines.size() + 1, fullLines.size());
    for (size_t i = 1; i < fullLines.size(); ++i) EXPECT_EQ(fullLines[i], skippedLines[i - 1]);
    // Frames name their module; the test executable is one of them.
    EXPECT_NE(std::string(full.c_str()).find("engine_core_log_tests"), std::string::npos) << full.c_str();
    EXPECT_EQ(full.rfind("0x", 0), 0u);
}

// Reports the line of its own capture call through `line`, computed as the line after the
// assignment, so the two statements must stay adjacent. noinline gives the function a frame of its
// own, which the callers expect as the first entry of the trace.
__attribute__((noinline)) StdString captureWithLine(int* line) {
    *line = __LINE__ + 1;
    StdString text = captureCallStack(0);
    __asm__ volatile("" ::: "memory");  // keeps the capture from becoming a tail call
    return text;
}

TEST(CallStack, FramesCarryTheirSourceLineOrElseTheirSymbol) {
    int line = 0;
    std::vector<std::string> lines = splitLines(captureWithLine(&line));
    ASSERT_FALSE(lines.empty());
#if ENGINE_TEST_DEBUG_INFO
    const std::string where = "CallStackTests.cpp:" + std::to_string(line) + " ";
    EXPECT_NE(lines[0].find(where), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("captureWithLine"), std::string::npos) << lines[0];
#endif
    // The test framework's library carries no line information: its frames name their function alone.
    bool symbolOnly = false;
    // symbolOnly starts as false, so the test also fails when no frame names the framework's
    // function at all, not just when such a frame shows a source file.
    for (const std::string& frame : lines) {
        if (frame.find("testing::Test::Run()") != std::string::npos) {
            symbolOnly = frame.find(".cc:") == std::string::npos && frame.find(".cpp:") == std::string::npos;
        }
    }
    EXPECT_TRUE(symbolOnly);
}

TEST(CallStack, WithoutTheDebugInformationLibraryFramesNameTheirSymbolAlone) {
    // The threadsafe style starts the test executable again and runs this body up to the death
    // test, so the child sets up its own `broken` before it captures anything.
    test::BrokenLibraryPath broken(platform::debugInfoLibraryName());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 whatever it finds; its findings are in the line it prints to stderr,
    // which the parent matches against the expected text. A failure therefore shows the counts
    // instead of a bare exit code.
    EXPECT_EXIT(
        {
            int line = 0;
            const std::vector<std::string> lines = splitLines(captureWithLine(&line));
            size_t withSource = 0;
            bool frameworkNamed = false;
            for (const std::string& frame : lines) {
                // Either suffix counts a frame once, as the || yields 0 or 1. The expected total
                // of 0 covers this file's own frames too, which name their source when debug
                // information can be read.
                withSource += frame.find(".cpp:") != std::string::npos || frame.find(".cc:") != std::string::npos;
                frameworkNamed |= frame.find("testing::Test::Run()") != std::string::npos;
            }
            std::fprintf(stderr, "frames %s, with a source line %zu, the framework's named %s\n",
                         lines.size() >= 3 ? "walked" : "missing", withSource, frameworkNamed ? "yes" : "no");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "frames walked, with a source line 0, the framework's named yes");
}

TEST(CallStack, BufferCaptureNeverPassesItsCapacityAndIsTerminated) {
    char buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    // Passing 40 for a 64-byte array leaves a margin of known bytes behind the capacity, so an
    // overrun is seen as a changed '#' and does not damage the test's stack.
    size_t length = captureCallStackToBuffer(buffer, 40, 0);
    EXPECT_EQ(length, 39u);  // any real stack is longer than 39 characters
    EXPECT_EQ(buffer[39], '\0');
    for (size_t i = 40; i < sizeof(buffer); ++i) EXPECT_EQ(buffer[i], '#');

    char one[1] = {'#'};
    // The smallest usable buffer: nothing fits but the terminator, and that must still be written.
    EXPECT_EQ(captureCallStackToBuffer(one, 1, 0), 0u);
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(captureCallStackToBuffer(nullptr, 0, 0), 0u);
}

TEST(CallStackWalker, FormatsFramesSkipsAndIgnoresEmptyOnes) {
    StdString out;
    CallStackWalker walker;
    walker.setOutput(&out);
    walker.setSkipCount(1);

    platform::StackFrame withSource{0x1234, "/lib/libgame.so", "game.cpp", 42, "Game::update()"};
    platform::StackFrame bare{0xabc, nullptr, nullptr, 0, nullptr};
    platform::StackFrame zero{0, "/lib/x.so", nullptr, 0, "f"};

    walker.formatCallStackFrame(CallStackEntryKind::frame, &withSource);  // skipped
    // The skip count of 1 was used up by the call above, so the same frame is now printed. The
    // output thus holds two lines for four frames: one skipped, one dropped for its zero address,
    // two written.
    walker.formatCallStackFrame(CallStackEntryKind::frame, &withSource);
    walker.formatCallStackFrame(CallStackEntryKind::frame, &zero);
    walker.formatCallStackFrame(CallStackEntryKind::frame, &bare);
    walker.formatCallStackFrame(CallStackEntryKind::finished, nullptr);

    EXPECT_STREQ(out.c_str(),
                 "0x0000000000001234 (/lib/libgame.so) game.cpp:42 Game::update()\n"
                 "0x0000000000000abc (<unknown module>) <unknown function>\n");
}

}  // namespace
}  // namespace engine
