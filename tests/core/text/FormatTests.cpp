/*
 * Checks printf-style formatting into strings and fixed buffers, plus the number and byte-size
 * texts. Two kinds of overflow are told apart: formatString cuts silently at a fixed limit, while
 * formatBounded cuts and reports it through its result.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/text/Format.h"

namespace engine {
namespace {

std::string plain(const StdString& text) { return std::string(text.data(), text.size()); }

TEST(Format, FormatsLikeThePrintfFamily) {
    EXPECT_EQ(plain(formatString("%d-%s-%.2f", 7, "x", 1.5)), "7-x-1.50");
    EXPECT_EQ(plain(formatString("plain")), "plain");
    EXPECT_EQ(plain(formatString("%s", "")), "");
}

TEST(Format, LongOutputIsCutAtTheBufferLimit) {
    const std::string piece(4000, 'p');
    struct Case {
        size_t length;
        size_t expected;
    };
    // The longest result is 10239 characters: 10239 fits whole, while 10240 loses its last one.
    const Case cases[] = {{10238, 10238}, {10239, 10239}, {10240, 10239}, {20000, 10239}};
    for (const Case& c : cases) {
        const std::string text(c.length, 'q');
        const StdString formatted = formatString("%s", text.c_str());
        EXPECT_EQ(formatted.size(), c.expected) << c.length;
        EXPECT_EQ(plain(formatted), text.substr(0, c.expected));
    }
    // The limit applies to the whole output, not to each argument: 3 * 4000 = 12000 characters are
    // cut.
    EXPECT_EQ(formatString("%s%s%s", piece.c_str(), piece.c_str(), piece.c_str()).size(), kFormatStringLimit);
}

TEST(Format, BoundedFormattingTellsWhenItDidNotFit) {
    char buffer[8];
    EXPECT_EQ(formatBounded(buffer, sizeof(buffer), "%d", 1234), 4);
    EXPECT_STREQ(buffer, "1234");
    const int written = formatBounded(buffer, sizeof(buffer), "%s", "longer than eight");
    // A result at or above the buffer size signals the cut. Seven characters and the terminator
    // fill the eight bytes.
    EXPECT_GE(written, static_cast<int>(sizeof(buffer)));
    EXPECT_STREQ(buffer, "longer ") << "cut and terminated";
}

TEST(Format, NumberTexts) {
    EXPECT_EQ(plain(intToString(-12)), "-12");
    // Its magnitude does not fit in an int32_t, so negating first would overflow.
    EXPECT_EQ(plain(intToString(INT32_MIN)), "-2147483648");
    EXPECT_EQ(plain(uintToString(4000000000u)), "4000000000");
    EXPECT_EQ(plain(intPairToString(3, -4)), "3, -4");
    EXPECT_EQ(plain(dimensionsToString(640, 480)), "640x480");
    EXPECT_EQ(plain(int64ToString(-9000000000LL)), "-9000000000");
}

TEST(Format, ByteSizes) {
    struct Case {
        int64_t count;
        const char* text;
    };
    // The unit changes at half of the next one: 512 bytes read as 0.5 KB, and 512 * 1024 = 524288
    // as 0.5 MB. Negative counts have no size text.
    const Case cases[] = {
        {-1, "Unknown"},
        {0, "0 B"},
        {511, "511 B"},
        {512, "0.5 KB"},
        {1536, "1.5 KB"},
        {524287, "512.0 KB"},  // 511.999 rounds in the text but is still the kilobyte form
        {524288, "0.5 MB"},
        {536870911, "512.0 MB"},  // just under 512 MB
        {536870912, "0.5 GB"},
        {int64_t(3) << 30, "3.0 GB"},
    };
    for (const Case& c : cases) {
        const EngineString text = formatByteSize(c.count);
        EXPECT_EQ(std::string(text.c_str(), text.length()), c.text) << c.count;
    }
    EXPECT_EQ(formatByteSize(-5).length(), 7u);
}

}  // namespace
}  // namespace engine
