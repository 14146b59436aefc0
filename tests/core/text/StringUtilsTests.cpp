/*
 * Checks the basic text helpers: comparison, number parsing, replacing, trimming, joining and
 * splitting. Results are mostly compared through tables, with engine strings turned into standard
 * ones by plain. Case folding covers the letters A to Z and leaves other bytes alone. Several
 * functions take a length instead of relying on a terminator, and the tests place extra characters
 * behind it to prove that it is respected.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/text/StringUtils.h"

namespace engine {
namespace {

// Reduces a comparison result to -1, 0 or 1, so the tables depend on its sign and not on its size.
int sign(int value) { return (value > 0) - (value < 0); }

std::string plain(const StdString& text) { return std::string(text.data(), text.size()); }

// Lets a whole list be compared in one expectation, which checks the number of pieces as well as
// their text.
std::vector<std::string> plain(const StringList& list) {
    std::vector<std::string> result;
    for (const StdString& item : list) result.push_back(plain(item));
    return result;
}

TEST(StringCompare, OrderAndCaseFolding) {
    struct Case {
        const char* a;
        const char* b;
        int exact;
        int folded;
    };
    // The row with '[' also fixes the direction of folding: 91 lies below 'a' at 97, but would lie
    // above it if letters were raised to upper case, where 'A' is 65.
    const Case cases[] = {
        {"abc", "abc", 0, 0},
        {"abc", "ABC", 1, 0},
        {"ab", "abc", -1, -1},
        {"abd", "ABC", 1, 1},
        {"", "", 0, 0},
        {"\xe9", "z", 1, 1},  // bytes above 127 compare as unsigned
        {"[", "a", -1, -1},   // '[' lies between 'Z' and 'a': folding must not touch it
        {"\xc9", "\xe9", -1, -1},  // only A-Z fold
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(compareCStrings(c.a, c.b)), c.exact) << c.a << " vs " << c.b;
        EXPECT_EQ(sign(compareIgnoreCase(c.a, c.b)), c.folded) << c.a << " vs " << c.b;
    }
}

TEST(StringCompare, BoundedCompareStopsAtLengthOrTerminator) {
    EXPECT_EQ(compareIgnoreCaseN("HELLO world", "hello there", 5), 0);
    // Seven characters reach past the space to 'w' against 't'.
    EXPECT_NE(compareIgnoreCaseN("HELLO world", "hello there", 7), 0);
    EXPECT_EQ(compareIgnoreCaseN("ab", "AB", 10), 0);  // stops at the end of a
    // The shorter text ends first, and its terminator sorts below any character.
    EXPECT_LT(compareIgnoreCaseN("ab", "ABc", 10), 0);
    EXPECT_EQ(compareIgnoreCaseN("x", "y", 0), 0);
}

TEST(StringCompare, PrefixesAndSuffixes) {
    EXPECT_TRUE(startsWith("texture.png", "tex"));
    EXPECT_FALSE(startsWith("texture.png", "Tex"));
    EXPECT_TRUE(startsWithIgnoreCase("texture.png", "TEX"));
    EXPECT_TRUE(startsWith("abc", ""));
    EXPECT_FALSE(startsWith("ab", "abc"));

    const std::string name = "Scene.Unit";
    EXPECT_TRUE(endsWith(name.data(), name.size(), ".Unit", 5));
    EXPECT_FALSE(endsWith(name.data(), name.size(), ".unit", 5));
    EXPECT_TRUE(endsWithIgnoreCase(name.data(), name.size(), ".UNIT", 5));
    // A suffix longer than the text must be refused by length, since lining up the ends would
    // start reading one byte before the text.
    EXPECT_FALSE(endsWith("ab", 2, "xab", 3));
    EXPECT_FALSE(endsWithIgnoreCase("ab", 2, "xab", 3));
    EXPECT_TRUE(endsWith("ab", 2, "", 0));
}

TEST(StringParse, Integers) {
    struct Case {
        const char* text;
        int32_t value;
    };
    // Leading spaces and a sign are accepted, and parsing stops at the first character that is no
    // digit. Text without a number gives 0, the same as a real zero.
    const Case cases[] = {
        {"42", 42},          {"  -17xyz", -17}, {"+8", 8},   {"abc", 0}, {"", 0},
        {"99999999999", INT32_MAX},  // saturates as on a 32-bit long
        {"-99999999999", INT32_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stringToInt(c.text), c.value) << c.text;
        EXPECT_EQ(parseLong(c.text), c.value) << c.text;
    }
}

TEST(StringParse, Floats) {
    struct Case {
        const char* text;
        float value;
        int32_t consumed;
    };
    // No exponent is read: "1e3" gives 1 with one character consumed. A consumed length of 0 tells
    // "no number" apart from a parsed zero.
    const Case cases[] = {
        {"-2.5x", -2.5f, 4}, {"1e3", 1.0f, 1}, {"+0.125", 0.125f, 6}, {"17", 17.0f, 2},
        {".5", 0.5f, 2},     {"abc", 0.0f, 0}, {" 1", 0.0f, 0},       // no spaces
    };
    for (const Case& c : cases) {
        // Starts at -1 so that an expected 0 proves the function wrote it.
        int32_t consumed = -1;
        EXPECT_FLOAT_EQ(parseFloat(c.text, &consumed), c.value) << c.text;
        EXPECT_EQ(consumed, c.consumed) << c.text;
    }
    EXPECT_FLOAT_EQ(parseFloat("3.75", nullptr), 3.75f);
}

TEST(StringParse, NumericText) {
    struct Case {
        const char* text;
        bool numeric;
    };
    // One decimal separator is allowed, a dot or a comma, and at least one digit is required. A
    // sign may stand only in front.
    const Case cases[] = {
        {"-1,5", true}, {"12", true},  {"+3.", true},  {".5", true}, {"1-", false}, {",", false},
        {"-", false},   {"", false},   {"1.2.3", false}, {"1.2,3", false}, {"1 2", false}, {"0x10", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isNumericText(c.text), c.numeric) << '"' << c.text << '"';
        EXPECT_EQ(isNumericText(StdString(c.text)), c.numeric) << '"' << c.text << '"';
    }
}

TEST(StringEdit, ReplaceAll) {
    struct Case {
        const char* text;
        const char* find;
        const char* replacement;
        size_t start;
        const char* expected;
    };
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text cannot loop. "aaaa" from 1 keeps the first "a", turns the next two into "aaa" and keeps
    // the last: five in all. An empty search text changes nothing.
    const Case cases[] = {
        {"aXbXc", "X", "--", 2, "aXb--c"},
        {"aXbXc", "X", "-", 4, "a-b-c"},  // single characters: the whole string, start unused
        {"aXbXc", "X", "", 0, "abc"},
        {"aaaa", "aa", "b", 0, "bb"},
        {"aaaa", "aa", "aaa", 1, "aaaaa"},
        {"abc", "", "x", 0, "abc"},
        {"abc", "bc", "BC", 10, "abc"},  // start past the end
        {"one two", "two", "three", 0, "one three"},
    };
    for (const Case& c : cases) {
        StdString text(c.text);
        replaceAll(text, c.find, c.replacement, c.start);
        EXPECT_EQ(plain(text), c.expected) << c.text << " " << c.find << "->" << c.replacement;
        StdString viaCStrings(c.text);
        replaceAllCStrings(viaCStrings, c.find, c.replacement, c.start);
        EXPECT_EQ(plain(viaCStrings), c.expected);
    }
}

TEST(StringEdit, ReplaceAllWithoutAMatchKeepsTheStringsStorage) {
    StdString text("a line longer than the inline storage, without a carriage return");
    // The text is too long for inline storage, so a rebuilt string would show up as a new address.
    const char* before = text.data();
    replaceAllCStrings(text, "\r\n", "\n", 0);
    EXPECT_EQ(text.data(), before) << "no copy is built when nothing is replaced";
    // "longer" starts at index 7, before the start of 10.
    replaceAllCStrings(text, "longer", "wider", 10);  // the only match lies before the start
    EXPECT_EQ(text.data(), before);
    EXPECT_EQ(plain(text), "a line longer than the inline storage, without a carriage return");
}

TEST(StringEdit, TrimJoinAndConcat) {
    EXPECT_EQ(plain(trim("  \tname \n", " \t\n")), "name");
    // The second argument is a set of characters to strip from both ends; the inner "x" stays.
    EXPECT_EQ(plain(trim("xxabxcxx", "x")), "abxc");
    EXPECT_EQ(plain(trim("    ", " ")), "");
    EXPECT_EQ(plain(trim("", " ")), "");
    EXPECT_EQ(plain(trim("keep", "")), "keep");

    EXPECT_EQ(plain(joinWithSeparator("a", ", ", "b")), "a, b");
    // The separator appears only between two non-empty parts.
    EXPECT_EQ(plain(joinWithSeparator("", ", ", "b")), "b");
    EXPECT_EQ(plain(joinWithSeparator("a", ", ", "")), "a");
    EXPECT_EQ(plain(appendWithSeparator("a", "b")), "a b");
    EXPECT_EQ(plain(appendWithSeparator("a", "")), "a");
    EXPECT_EQ(plain(concatCStrings("ab", "cd")), "abcd");
    EXPECT_EQ(plain(concatStringCString(StdString("ab"), "cd")), "abcd");
    // The characters '@', '[', '`' and '{' border the two letter ranges, so a range check off by
    // one would change them.
    EXPECT_EQ(plain(stringToLowerAscii("Mixed/CASE_09\xC4\xD6@[`{")), "mixed/case_09\xC4\xD6@[`{")
        << "only A-Z fold";
    EXPECT_STREQ(emptyText(), "");
    // Compares pointers: repeated calls return the same address.
    EXPECT_EQ(emptyText(), emptyText());
}

TEST(StringEdit, Split) {
    struct Case {
        const char* text;
        int32_t maxParts;
        std::vector<std::string> pieces;
    };
    // Empty pieces are dropped, and a limit of 0 means no limit. When the limit is reached, the
    // last piece is the untouched rest: with 2, "a" is cut off with one comma and ",b,c" remains.
    // Leading separators are skipped first, so ",,a,b" gives "a" and "b".
    const Case cases[] = {
        {"a,,b,c", 2, {"a", ",b,c"}},
        {"a,,b,c", 0, {"a", "b", "c"}},
        {"a,,b,c", 1, {"a,,b,c"}},
        {"a,,b,c", 3, {"a", "b", "c"}},
        {"a,,b,c", 9, {"a", "b", "c"}},
        {",,a,b,", 0, {"a", "b"}},
        {",,a,b", 2, {"a", "b"}},
        {"", 0, {}},
        {",,,", 0, {}},
    };
    for (const Case& c : cases) {
        StringList list;
        splitString(c.text, ',', list, c.maxParts);
        EXPECT_EQ(plain(list), c.pieces) << c.text << " max " << c.maxParts;
    }
    StringList kept{StdString("first")};
    splitString("x/y", '/', kept, 0);
    EXPECT_EQ(plain(kept), (std::vector<std::string>{"first", "x", "y"})) << "pieces are appended";

    const char text[] = "p q  r|ignored";
    // Six characters cover "p q  r", so the last piece ends at the given length and not at the
    // terminator.
    EXPECT_EQ(plain(splitByChar(text, 6, ' ')), (std::vector<std::string>{"p", "q", "r"}));
}

}  // namespace
}  // namespace engine
