/*
 * Checks WideText, a holder of UTF-16 units that either owns its buffer or borrows one from the
 * caller. Texts enter through fromUtf8, which refuses malformed input as a whole, and then move on
 * by copy, assign, borrow and release. One test sets the strict convertUtf8ToUtf16 against the
 * lenient utf8ToWide, so that the two agree on valid text and part ways on the rest.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/text/Utf16Path.h"
#include "core/text/WideText.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

// Reads exactly length() units, so a comparison fails on a wrong length as well as on wrong
// contents.
std::vector<uint16_t> unitsOf(const WideText& text) {
    return std::vector<uint16_t>(text.characters(), text.characters() + text.length());
}

TEST(WideTextTest, ConvertsUtf8) {
    struct Case {
        const char* text;
        std::vector<uint16_t> units;
    };
    const Case cases[] = {
        {"abc", {'a', 'b', 'c'}},
        {"\xC3\xA9t\xC3\xA9", {0xE9, 't', 0xE9}},
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xF0\x9F\x98\x80!", {0xD83D, 0xDE00, '!'}},
    };
    for (const Case& c : cases) {
        WideText text;
        text.fromUtf8(c.text, kMemDefault);
        EXPECT_TRUE(text.isOwned());
        EXPECT_EQ(unitsOf(text), c.units) << c.text;
    }
}

// Empty text is no error, but malformed text is reported once and leaves the object empty. That
// holds for "a\x80" too, where the valid 'a' is not kept.
TEST(WideTextTest, EmptyAndInvalidTexts) {
    WideText text;
    text.fromUtf8("", kMemDefault);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_FALSE(text.isOwned());

    const char* invalid[] = {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\x80", "\xE2\x82"};
    for (const char* bad : invalid) {
        // A fresh capture in each round keeps the count at one report per text.
        test::ReportCapture capture;
        text.fromUtf8(bad, kMemDefault);
        EXPECT_TRUE(text.isEmpty());
        EXPECT_FALSE(text.isOwned());
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    }
}

TEST(WideTextTest, StrictConversionAgreesWithThePathFormOnValidTextAndRefusesTheRest) {
    struct Case {
        const char* text;
        bool valid;
    };
    // The literal with \x9f is split before the "e" because a hex escape takes in every hex digit
    // that follows, and would read \x9fe.
    const Case cases[] = {
        {"plain", true},          {"gr\xc3\xb6\xc3\x9f" "e", true}, {"\xe2\x82\xac", true},
        {"\xf0\x9f\x98\x80", true}, {"\xc0\xaf", false},             {"\xed\xa0\x80", false},
        {"a\xe2\x82", false},     {"\xf4\x90\x80\x80", false},       {"\x80", false},
    };
    for (const Case& c : cases) {
        const auto length = static_cast<uint32_t>(std::strlen(c.text));
        // One unit per byte is enough room, since UTF-8 never gives more units than it has bytes.
        std::vector<uint16_t> strict(length, 0xAAAA);
        // Neither a success nor a failure in the table gives 99, so the function must have set the
        // count itself.
        uint32_t written = 99;
        EXPECT_EQ(convertUtf8ToUtf16(c.text, length, strict.data(), &written), c.valid) << c.text;
        StdU16String lenient;
        utf8ToWide(c.text, length, lenient);
        if (c.valid) {
            // This stops the test on a mismatch because the loop below indexes the lenient text by
            // the strict count.
            ASSERT_EQ(written, lenient.size()) << c.text;
            for (uint32_t i = 0; i < written; ++i) EXPECT_EQ(strict[i], lenient[i]) << c.text;
        } else {
            EXPECT_EQ(written, 0u) << c.text;
            EXPECT_NE(lenient.find(u'\xFFFD'), StdU16String::npos) << c.text;
        }
    }
}

TEST(WideTextTest, CopyAssignAndBorrow) {
    WideText source;
    source.fromUtf8("hello", kMemDefault);
    WideText copy;
    copy.copy(source, kMemString);
    // A copy takes the label passed to it and gets a buffer of its own, so the two texts do not
    // share storage.
    EXPECT_EQ(copy.label(), kMemString);
    EXPECT_NE(copy.characters(), source.characters());
    EXPECT_EQ(unitsOf(copy), unitsOf(source));

    WideText assigned(kMemDefault);
    // The target already owns a longer text, so assign has to replace a buffer and not just fill
    // an empty object.
    assigned.fromUtf8("something longer to free", kMemDefault);
    assigned.assign(source);
    EXPECT_EQ(assigned.label(), kMemDefault);
    EXPECT_EQ(unitsOf(assigned), unitsOf(source));

    const uint16_t external[] = {'x', 'y'};
    assigned.borrow(external, 2);
    EXPECT_EQ(assigned.characters(), external);
    EXPECT_FALSE(assigned.isOwned());
    // The borrowed units are a local array, so release may drop the pointer but must not free it.
    assigned.release();
    EXPECT_TRUE(assigned.isEmpty());
}

}  // namespace
}  // namespace engine
