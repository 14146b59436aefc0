/*
 * Checks a string that keeps its characters in one of three places: inline up to 15 characters, in
 * an owned heap block, or in a borrowed buffer that belongs to someone else. The tests follow a
 * string as it moves between these places and check that the text, the terminating zero and the
 * memory label come out right. Borrowed storage may be shared by copies, but a change has to give
 * the changed string its own storage first. Several tests pass a string a pointer into its own
 * characters, which has to work even when the storage moves.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "core/containers/EngineString.h"

namespace engine {
namespace {

// Builds the result from the stored length rather than up to the first zero, so extra or embedded
// characters show in a comparison; the terminator is checked on each call.
std::string textOf(const EngineString& string) {
    EXPECT_EQ(string.c_str()[string.length()], '\0') << "characters are always followed by a zero";
    return std::string(string.c_str(), string.length());
}

// A buffer owned by the test; a string that wrote to it or freed it would be caught
// (the content check, and ASan for a free of memory the heap never handed out).
struct OutsideBuffer {
    char text[64] = "borrowed characters from outside";
    size_t length() const { return std::strlen(text); }
};

TEST(EngineString, StorageFollowsTheLength) {
    struct Case {
        size_t length;
        bool inlineExpected;
        uint32_t capacity;
    };
    // The lengths 15 and 16 sit on either side of the inline limit; past it the capacity equals
    // the length, with no spare room.
    const Case cases[] = {{0, true, 15}, {1, true, 15}, {15, true, 15}, {16, false, 16}, {40, false, 40}};
    for (const Case& c : cases) {
        const std::string source(c.length, 'q');
        EngineString string(kMemFiles);
        string.assign(source.data(), source.size());
        EXPECT_EQ(string.isInline(), c.inlineExpected) << c.length;
        EXPECT_EQ(string.capacity(), c.capacity) << c.length;
        EXPECT_EQ(textOf(string), source);
        EXPECT_EQ(string.label(), kMemFiles);
    }
}

TEST(EngineString, ReserveMovesBetweenInlineAndHeap) {
    EngineString string("short");
    string.reserve(15);
    EXPECT_TRUE(string.isInline());
    string.reserve(100);
    EXPECT_TRUE(string.isOwned());
    EXPECT_EQ(string.capacity(), 100u);
    EXPECT_EQ(textOf(string), "short");
    // A request below the inline limit gives the heap block up, because the five characters fit
    // inline again.
    string.reserve(10);  // back inline
    EXPECT_TRUE(string.isInline());
    EXPECT_EQ(textOf(string), "short");

    // The temporary std::string is gone after this statement, so the text read below must be the
    // string's own copy.
    EngineString longer(std::string(30, 'z').c_str());
    longer.reserve(3);  // never below the content
    EXPECT_EQ(textOf(longer), std::string(30, 'z'));
    EXPECT_GE(longer.capacity(), 30u);
}

TEST(EngineString, AssignFromItsOwnCharactersMovesSafely) {
    struct Case {
        const char* initial;
        size_t offset;
        size_t count;
        const char* expected;
    };
    // The fourth case shrinks 26 characters to 15, which fit inline, so the source lies in the
    // heap block being left; the last takes the 25 characters after the first, overlapping where
    // they came from.
    const Case cases[] = {
        {"abcdefghij", 3, 4, "defg"},
        {"abcdefghij", 3, 100, "defghij"},  // clamped to the end
        {"abcdefghij", 0, 4, "abcd"},
        {"0123456789abcdefghijklmnop", 5, 15, "56789abcdefghij"},
        {"0123456789abcdefghijklmnop", 1, 100, "123456789abcdefghijklmnop"},
    };
    for (const Case& c : cases) {
        EngineString string(c.initial);
        // The source pointer aims into the string being assigned, so its characters must be read
        // before they are overwritten or their storage is released.
        string.assign(string.c_str() + c.offset, c.count);
        EXPECT_EQ(textOf(string), c.expected) << c.initial << " @" << c.offset;
    }
}

TEST(EngineString, BorrowedBufferIsSharedButNeverWritten) {
    OutsideBuffer outside;
    // A separate copy taken before any string touches the buffer, so that a write through a
    // borrowed pointer shows up in the comparison at the end.
    const std::string original = outside.text;
    {
        EngineString borrowed = EngineString::borrow(outside.text, outside.length());
        EXPECT_TRUE(borrowed.isBorrowed());
        EXPECT_EQ(borrowed.c_str(), outside.text);

        EngineString copy(borrowed);
        EXPECT_TRUE(copy.isBorrowed());
        EXPECT_EQ(copy.c_str(), outside.text) << "a copy of a borrowed string allocates nothing";

        EngineString assigned(kMemSchema);
        assigned = "an owned text of more than fifteen";
        // The target holds a heap text beforehand, so this assignment has to release owned storage
        // and then share the outside buffer, while the target's label stays.
        assigned = borrowed;
        EXPECT_EQ(assigned.c_str(), outside.text);
        EXPECT_EQ(assigned.label(), kMemSchema);

        // A piece of itself: must not move the borrowed bytes.
        EngineString piece = EngineString::borrow(outside.text, outside.length());
        // Skips the nine characters of "borrowed " and takes the ten of "characters"; the result
        // becomes the string's own text instead of a view into the buffer.
        piece.assign(piece.c_str() + 9, 10);
        EXPECT_EQ(textOf(piece), "characters");
        EXPECT_FALSE(piece.isBorrowed());
    }
    EXPECT_EQ(outside.text, original);
}

TEST(EngineString, ChangingABorrowedCopyGivesItOwnStorage) {
    OutsideBuffer outside;
    const std::string original = outside.text;
    const EngineString borrowed = EngineString::borrow(outside.text, outside.length());

    struct Change {
        const char* name;
        void (*apply)(EngineString&);
        const char* expected;
    };
    // The borrowed text has 32 characters, so resizing to 34 adds two fill characters. The last
    // case inserts the 11 characters from offset 9, "characters ", at the front, reading from the
    // borrowed buffer while the string takes storage of its own.
    const Change changes[] = {
        {"mutableData", [](EngineString& s) { s.mutableData()[0] = 'B'; }, "Borrowed characters from outside"},
        {"resize up", [](EngineString& s) { s.resize(34, '!'); }, "borrowed characters from outside!!"},
        {"resize down", [](EngineString& s) { s.resize(8); }, "borrowed"},
        {"replace", [](EngineString& s) { s.replace(0, 8, "lent", 4); }, "lent characters from outside"},
        {"replace from itself", [](EngineString& s) { s.replace(0, 0, s.c_str() + 9, 11); },
         "characters borrowed characters from outside"},
    };
    for (const Change& change : changes) {
        // Each change starts from a fresh copy that still shares the buffer, so the cases do not
        // depend on their order.
        EngineString copy(borrowed);
        change.apply(copy);
        EXPECT_FALSE(copy.isBorrowed()) << change.name;
        EXPECT_NE(copy.c_str(), outside.text) << change.name;
        EXPECT_EQ(textOf(copy), change.expected) << change.name;
        EXPECT_EQ(outside.text, original) << change.name;
    }
    EXPECT_TRUE(borrowed.isBorrowed());
}

TEST(EngineString, LabelRules) {
    EngineString source(kMemFiles);
    source = "a text that needs the heap";
    EngineString copy(source);
    EXPECT_EQ(copy.label(), kMemFiles) << "a copy takes its source's label";

    EngineString target(kMemSchema);
    target = source;
    EXPECT_EQ(target.label(), kMemSchema) << "assignment keeps the target's label";
    EXPECT_EQ(textOf(target), textOf(source));

    EngineString moveTarget(kMemSchema);
    moveTarget = std::move(copy);  // a buffer of label kMemFiles cannot be adopted
    EXPECT_EQ(moveTarget.label(), kMemSchema);
    EXPECT_EQ(textOf(moveTarget), textOf(source));

    EngineString sameLabel(kMemFiles);
    EngineString donor(kMemFiles);
    donor = "another text that needs the heap";
    // The text is longer than 15 characters, so this is the address of a heap block and can be
    // followed from donor to sameLabel and on to moved; inline characters would have a different
    // address in each object.
    const char* buffer = donor.c_str();
    sameLabel = std::move(donor);
    EXPECT_EQ(sameLabel.c_str(), buffer);
    EXPECT_TRUE(donor.empty());

    EngineString moved(std::move(sameLabel));
    EXPECT_EQ(moved.c_str(), buffer);
    EXPECT_EQ(moved.label(), kMemFiles);
}

TEST(EngineString, Replace) {
    struct Case {
        const char* initial;
        uint32_t position;
        uint32_t count;
        const char* text;
        const char* expected;
    };
    // Inserting the six characters of ", dear" into eleven gives 17, two more than fit inline. A
    // count of 100 at position 2 of "hello" is cut to the three characters that remain.
    const Case cases[] = {
        {"hello world", 6, 5, "there", "hello there"},
        {"hello world", 0, 5, "bye", "bye world"},                 // shrinks
        {"hello world", 5, 0, ", dear", "hello, dear world"},        // grows past the inline room
        {"hello", 5, 0, "!", "hello!"},                               // append
        {"hello", 2, 100, "", "he"},                                  // count clamped
        {"abc", 1, 1, "0123456789012345678901234567890", "a0123456789012345678901234567890c"},
    };
    for (const Case& c : cases) {
        EngineString string(c.initial);
        string.replace(c.position, c.count, c.text, static_cast<uint32_t>(std::strlen(c.text)));
        EXPECT_EQ(textOf(string), c.expected) << c.initial << " -> " << c.text;
    }
}

TEST(EngineString, ReplaceWithItsOwnCharacters) {
    EngineString string("abcdef");
    // The result of 6 + 6 = 12 characters still fits inline, so the tail shifts within the same
    // storage that the source is read from.
    string.replace(0, 0, string.c_str(), string.length());  // source moves with the tail
    EXPECT_EQ(textOf(string), "abcdefabcdef");
    // Appending 12 to 12 exceeds the inline room, so the source pointer refers to storage the
    // string leaves during the call.
    string.replace(12, 0, string.c_str(), string.length());  // and with the reallocation
    EXPECT_EQ(textOf(string), "abcdefabcdefabcdefabcdef");
    string.replace(2, 3, string.c_str() + string.length(), 0);  // one past the end, nothing inserted
    EXPECT_EQ(textOf(string), "abfabcdefabcdefabcdef");

    // Long enough that the temporary copy leaves the stack.
    EngineString big(std::string(3000, 'x').c_str());
    big.replace(1, 0, big.c_str(), big.length());
    EXPECT_EQ(textOf(big), std::string(6000, 'x'));
}

TEST(EngineString, Comparisons) {
    struct Case {
        const char* a;
        const char* b;
        bool less;
    };
    // A text that is a prefix of another sorts before it. Bytes compare as unsigned: 0x80 is 128
    // and sorts after 0x7f, where a signed char would make it -128 and put it first.
    const Case cases[] = {
        {"abc", "abd", true}, {"abd", "abc", false}, {"ab", "abc", true}, {"abc", "ab", false},
        {"", "a", true},      {"a", "a", false},     {"z", "\xc3\xa9", true},  // bytes above 127 sort last
        {"\x80", "\x7f", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EngineString::less(EngineString(c.a), EngineString(c.b)), c.less) << c.a << " < " << c.b;
    }
    // Equality depends on the characters, not on where they are stored: one side is inline, the
    // other borrowed.
    EXPECT_TRUE(EngineString::equals(EngineString("same"), EngineString::borrow("same", 4)));
    EXPECT_FALSE(EngineString::equals(EngineString("same"), EngineString("sam")));
    // The explicit length of 3 keeps the zero inside the text; a comparison that stopped at the
    // first zero would call it equal to "a".
    const char withZero[] = {'a', '\0', 'b', '\0'};
    EXPECT_FALSE(EngineString::equals(EngineString(withZero, 3), EngineString("a")));
}

TEST(EngineString, ConcatUsesTheScratchLabel) {
    // The operand carries kMemFiles, so the scratch label found on the results cannot have come
    // from it.
    const EngineString shortText("abc", 3, kMemFiles);
    EngineString joined = EngineString::concat(shortText, "def");
    EXPECT_EQ(textOf(joined), "abcdef");
    EXPECT_EQ(joined.label(), kMemScratch);
    EXPECT_TRUE(joined.isInline());

    EngineString longJoined = EngineString::concat("a prefix that is long: ", shortText);
    EXPECT_EQ(textOf(longJoined), "a prefix that is long: abc");
    EXPECT_EQ(longJoined.label(), kMemScratch);
    // The prefix has 23 characters and the operand 3, so the capacity is 26.
    EXPECT_EQ(longJoined.capacity(), longJoined.length()) << "reserved for exactly the combined length";
}

TEST(EngineString, MapLookups) {
    std::map<int32_t, EngineString> names;
    names.emplace(3, EngineString("three"));
    EXPECT_EQ(textOf(findStringByKey(names, 3)), "three");
    // Compares addresses: a missing key gives a reference to the one shared empty string, not to a
    // temporary.
    EXPECT_EQ(&findStringByKey(names, 4), &emptyEngineString());

    std::map<EngineString, int32_t, EngineString::Less> ids;
    ids.emplace(EngineString("alpha"), 7);
    EXPECT_EQ(findIntByString(ids, EngineString("alpha")), 7);
    // "alph" is a prefix of the stored key and must not match; -1 reports a missing key, so a
    // stored -1 could not be told apart from it.
    EXPECT_EQ(findIntByString(ids, EngineString("alph")), -1);
}

}  // namespace
}  // namespace engine
