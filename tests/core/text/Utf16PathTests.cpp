// UTF-16 conversion of paths.
#include <gtest/gtest.h>

#include <string>

#include "core/text/Utf16Path.h"

namespace engine {
namespace {

struct WideCase {
    const char* name;
    std::string utf8;
    std::u16string expected;
};

// Sequences that follow the length pattern but name a forbidden value, such as ED A0 80, give a
// single U+FFFD for the whole sequence, not one per byte. A truncated sequence is replaced as one
// too, and the byte that broke it is kept: E6 97 'z' gives U+FFFD, then 'z'.
TEST(Utf16Path, ConvertsUtf8AndReplacesMalformedInput) {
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
        // Starting with text in the output shows that the conversion replaces what was there
        // instead of appending to it.
        StdU16String out = u"stale";
        utf8ToWide(c.utf8.data(), c.utf8.size(), out);
        EXPECT_EQ(std::u16string(out.data(), out.size()), c.expected);
    }

    StdU16String path;
    utf8ToWidePath("C:/Games/Spiel \xC3\xBC/log.txt", path);
    EXPECT_EQ(std::u16string(path.data(), path.size()), u"C:\\Games\\Spiel \u00FC\\log.txt");
    utf8ToWidePath(StdString("a/b"), path);
    EXPECT_EQ(std::u16string(path.data(), path.size()), u"a\\b");
    // The cast picks the pointer overload. The path still holds a\b from the call before, so a
    // null input has to clear it.
    utf8ToWidePath(static_cast<const char*>(nullptr), path);
    EXPECT_TRUE(path.empty());
}

}  // namespace
}  // namespace engine
