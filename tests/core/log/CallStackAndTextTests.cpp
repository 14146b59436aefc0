// Native call stacks and the UTF-16 conversion of log paths.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/log/CallStackWalker.h"
#include "core/log/Report.h"
#include "core/log/Utf16Path.h"

namespace engine {
namespace {

// getline drops each line end and adds no entry after a final one, so a trace of three lines that
// ends in a line feed gives three entries. Empty text gives an empty vector.
std::vector<std::string> splitLines(const StdString& text) {
    std::vector<std::string> lines;
    std::istringstream in{std::string(text.c_str())};
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(CallStack, CapturesTheCallersFramesAndHonoursTheSkipCount) {
    StdString full = captureCallStack(0);
    StdString skipped = captureCallStack(1);
    std::vector<std::string> fullLines = splitLines(full);
    std::vector<std::string> skippedLines = splitLines(skipped);
    ASSERT_GE(fullLines.size(), 3u) << full.c_str();
    // The first frame is this test body, whose return address differs between the
    // two calls; every frame above it is the same.
    ASSERT_EQ(skippedLines.size() + 1, fullLines.size());
    // Skipping one frame shifts the trace by one: entry 1 of the full capture must equal entry 0
    // of the skipped one. The size check above has to stay an ASSERT, as it keeps i - 1 inside
    // skippedLines.
    for (size_t i = 1; i < fullLines.size(); ++i) EXPECT_EQ(fullLines[i], skippedLines[i - 1]);
    // Frames name their module; the test executable is one of them.
    EXPECT_NE(std::string(full.c_str()).find("engine_core_log_tests"), std::string::npos) << full.c_str();
    // rfind limited to position 0 can match nowhere but at the start, so the trace has to begin
    // with an address.
    EXPECT_EQ(full.rfind("0x", 0), 0u);
}

TEST(CallStack, BufferCaptureNeverPassesItsCapacityAndIsTerminated) {
    char buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    // The call is told of 40 of the 64 bytes. The other 24 keep their '#' and would show a write
    // past the capacity. The returned length leaves out the terminator.
    size_t length = captureCallStackToBuffer(buffer, 40, 0);
    EXPECT_EQ(length, 39u);  // any real stack is longer than 39 characters
    EXPECT_EQ(buffer[39], '\0');
    for (size_t i = 40; i < sizeof(buffer); ++i) EXPECT_EQ(buffer[i], '#');

    // A capacity of 1 has room for the terminator alone, so the length is 0 but the byte is still
    // written. With capacity 0 there is not even that, and a null buffer is accepted.
    char one[1] = {'#'};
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
    walker.formatCallStackFrame(CallStackEntryKind::frame, &withSource);
    // A frame with address 0 adds no line, even though it has a module and a function name.
    walker.formatCallStackFrame(CallStackEntryKind::frame, &zero);
    walker.formatCallStackFrame(CallStackEntryKind::frame, &bare);
    walker.formatCallStackFrame(CallStackEntryKind::finished, nullptr);

    // Addresses are padded to 16 hexadecimal digits. A missing module or function gets a
    // placeholder, while a missing source file drops the file and line altogether.
    EXPECT_STREQ(out.c_str(),
                 "0x0000000000001234 (/lib/libgame.so) game.cpp:42 Game::update()\n"
                 "0x0000000000000abc (<unknown module>) <unknown function>\n");
}

struct WideCase {
    const char* name;
    std::string utf8;
    std::u16string expected;
};

TEST(Utf16Path, ConvertsUtf8AndReplacesMalformedInput) {
    // Each malformed sequence becomes one U+FFFD, not one per byte: E6 97 before 'z' is a
    // three-byte sequence cut short, and the 'z' that ends it is kept. U+1F600 is beyond 16 bits
    // and becomes the pair D83D DE00.
    const WideCase cases[] = {
        {"ascii", "log.txt", u"log.txt"},
        {"two bytes", "caf\xC3\xA9", u"caf\u00E9"},
        {"three bytes", "\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},
        {"four bytes become a surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"stray continuation byte", "a\x80z", u"a\uFFFDz"},
        {"truncated sequence", "a\xE6\x97z", u"a\uFFFDz"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"},
        {"invalid lead byte", "\xFF", u"\uFFFD"},
        {"embedded zero counts by length", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const WideCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The old content shows that the conversion replaces the output instead of appending to
        // it.
        StdU16String out = u"stale";
        utf8ToWide(c.utf8.data(), c.utf8.size(), out);
        EXPECT_EQ(std::u16string(out.data(), out.size()), c.expected);
    }

    StdU16String path;
    // The path form also turns forward slashes into backslashes. The same string is reused for the
    // calls below, so a null path has to empty it rather than leave the previous result.
    utf8ToWidePath("C:/Games/Spiel \xC3\xBC/log.txt", path);
    EXPECT_EQ(std::u16string(path.data(), path.size()), u"C:\\Games\\Spiel \u00FC\\log.txt");
    utf8ToWidePath(StdString("a/b"), path);
    EXPECT_EQ(std::u16string(path.data(), path.size()), u"a\\b");
    utf8ToWidePath(static_cast<const char*>(nullptr), path);
    EXPECT_TRUE(path.empty());
}

}  // namespace
}  // namespace engine
