/*
 * Checks conversion between UTF-8 bytes and UTF-16 units, in a strict and a lenient form. Two
 * tables drive the pointer-based converters, which move the caller's source and target pointers
 * forward, so each row checks the result code, the output and the place where the source stopped.
 * A guard element behind the target shows whether a conversion wrote too far. The last test covers
 * the wrappers that work on counts, arrays and strings and use the lenient rules.
 */
#include "core/text/UtfConversion.h"

#include <gtest/gtest.h>

#include <vector>

namespace engine {
namespace {

using Bytes = std::vector<uint8_t>;
using Units = std::vector<uint16_t>;

// One row of the decoding table. The units are those written before the conversion ended, so a
// failing row still lists the characters that came before the failure.
struct DecodeCase {
    const char* name;
    Bytes source;
    bool lenient;
    UtfConversionResult result;
    Units units;
    size_t sourceLeftAt;  // bytes of the source the conversion went past
};

// Lenient decoding replaces just two kinds of input, surrogates and values above U+10FFFF, each
// with one U+FFFD. Overlong forms and wrong continuation bytes stop both forms. The remaining
// length is tested before the continuation bytes: E2 41 at the end counts as exhausted because E2
// asks for three bytes, while E2 41 41 has three and is illegal.
TEST(UtfConversionTest, DecodingTable) {
    const DecodeCase cases[] = {
        {"ascii and two- and three-byte characters", {'A', 0xC3, 0xA9, 0xE2, 0x82, 0xAC}, false, kUtfConversionOk,
         {0x41, 0xE9, 0x20AC}, 6},
        {"U+1F600 becomes a surrogate pair, strict", {0xF0, 0x9F, 0x98, 0x80}, false, kUtfConversionOk,
         {0xD83D, 0xDE00}, 4},
        {"U+1F600 becomes a surrogate pair, lenient", {0xF0, 0x9F, 0x98, 0x80}, true, kUtfConversionOk,
         {0xD83D, 0xDE00}, 4},
        {"U+10FFFF, the last character", {0xF4, 0x8F, 0xBF, 0xBF}, false, kUtfConversionOk, {0xDBFF, 0xDFFF}, 4},
        {"a surrogate's bytes, strict", {'a', 0xED, 0xA0, 0x80, 'b'}, false, kUtfSourceIllegal, {'a'}, 1},
        {"a surrogate's bytes, lenient", {'a', 0xED, 0xA0, 0x80, 'b'}, true, kUtfConversionOk, {'a', 0xFFFD, 'b'}, 5},
        {"above U+10FFFF, strict", {0xF4, 0x90, 0x80, 0x80}, false, kUtfSourceIllegal, {}, 0},
        {"above U+10FFFF, lenient", {0xF4, 0x90, 0x80, 0x80, 'z'}, true, kUtfConversionOk, {0xFFFD, 'z'}, 5},
        {"cut off at the end", {'x', 'y', 0xE2, 0x82}, false, kUtfSourceExhausted, {'x', 'y'}, 2},
        {"cut off at the end, lenient", {'x', 0xF0, 0x9F, 0x98}, true, kUtfSourceExhausted, {'x'}, 1},
        {"cut by the end before its continuation bytes are examined", {'a', 'b', 'c', 0xE2, 0x41}, false,
         kUtfSourceExhausted, {'a', 'b', 'c'}, 3},
        {"cut by the end, lenient", {'a', 'b', 'c', 0xE2, 0x41}, true, kUtfSourceExhausted, {'a', 'b', 'c'}, 3},
        {"a five-byte first byte cut by the end", {'x', 0xF8, 0x88}, true, kUtfSourceExhausted, {'x'}, 1},
        {"a missing continuation byte is illegal in both forms", {'x', 0xE2, 0x41, 0x41}, true, kUtfSourceIllegal,
         {'x'}, 1},
        {"an overlong form is illegal in both forms", {0xC0, 0xAF}, true, kUtfSourceIllegal, {}, 0},
        {"a continuation byte first", {0x80}, true, kUtfSourceIllegal, {}, 0},
        {"a first byte above 0xF7", {0xF8, 0x88, 0x80, 0x80, 0x80}, true, kUtfSourceIllegal, {}, 0},
        {"empty", {}, false, kUtfConversionOk, {}, 0},
    };
    for (const DecodeCase& c : cases) {
        // The target holds exactly as many units as the source has bytes.
        Units target(c.source.size() + 1, 0x5555);
        const uint8_t* source = c.source.data();
        // The converter advances this pointer, so the distance from the start of the target is the
        // number of units written.
        uint16_t* out = target.data();
        const UtfConversionResult result =
            decodeUtf8ToUtf16(&source, c.source.data() + c.source.size(), &out, c.lenient);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(Units(target.data(), out), c.units) << c.name;
        // When a conversion stops early, the source pointer rests on the first byte of the
        // sequence that was not converted. For 'x' 'y' E2 82 that is 2, so a caller can carry on
        // from there once more bytes arrive.
        EXPECT_EQ(static_cast<size_t>(source - c.source.data()), c.sourceLeftAt) << c.name;
        EXPECT_LE(static_cast<size_t>(out - target.data()), c.source.size()) << c.name;
        // The decoder is given no target end, so the caller must provide one unit per source byte.
        // The extra unit behind that size has to keep its fill value. Even the densest input fits:
        // ASCII gives one unit per byte, and four bytes give just two units.
        EXPECT_EQ(target[c.source.size()], 0x5555) << c.name;
    }
}

// One row of the encoding table. The target size is in bytes, while the place where the source
// stopped is counted in 16-bit units.
struct EncodeCase {
    const char* name;
    Units source;
    size_t targetSize;
    bool lenient;
    UtfConversionResult result;
    Bytes bytes;
    size_t sourceLeftAt;
};

// A character is written whole or not at all. With 4 bytes of room, 'a' and 'b' leave 2, too few
// for the 3 bytes of U+20AC, so the result is target full with the source at 2. A surrogate pair
// that does not fit leaves the source on its high half. In the lenient form D83D D83D DE00 gives
// one U+FFFD for the first unit, and the second still pairs with DE00.
TEST(UtfConversionTest, EncodingTable) {
    const EncodeCase cases[] = {
        {"one to three bytes", {0x41, 0xE9, 0x20AC}, 16, false, kUtfConversionOk,
         {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}, 3},
        {"a surrogate pair gives four bytes", {0xD83D, 0xDE00}, 16, false, kUtfConversionOk,
         {0xF0, 0x9F, 0x98, 0x80}, 2},
        {"one byte short of a three-byte character", {'a', 'b', 0x20AC}, 4, false, kUtfTargetFull, {'a', 'b'}, 2},
        {"one byte short of a surrogate pair", {'a', 0xD83D, 0xDE00}, 4, false, kUtfTargetFull, {'a'}, 1},
        {"a lone high surrogate, strict", {'a', 0xD83D, 'b'}, 16, false, kUtfSourceIllegal, {'a'}, 1},
        {"a lone high surrogate, lenient", {'a', 0xD83D, 'b'}, 16, true, kUtfConversionOk, {'a', 0xEF, 0xBF, 0xBD, 'b'},
         3},
        {"a high surrogate at the end, lenient", {0xD83D}, 16, true, kUtfConversionOk, {0xEF, 0xBF, 0xBD}, 1},
        {"a lone low surrogate, strict", {0xDE00}, 16, false, kUtfSourceIllegal, {}, 0},
        {"a lone low surrogate, lenient", {0xDE00, 'c'}, 16, true, kUtfConversionOk, {0xEF, 0xBF, 0xBD, 'c'}, 2},
        {"two high surrogates, lenient", {0xD83D, 0xD83D, 0xDE00}, 16, true, kUtfConversionOk,
         {0xEF, 0xBF, 0xBD, 0xF0, 0x9F, 0x98, 0x80}, 3},
    };
    for (const EncodeCase& c : cases) {
        Bytes target(c.targetSize + 1, 0xAA);
        const uint16_t* source = c.source.data();
        uint8_t* out = target.data();
        // One unit can become three bytes, so the source length does not bound the output and the
        // end of the target is passed in.
        const UtfConversionResult result = encodeUtf16ToUtf8(&source, c.source.data() + c.source.size(), &out,
                                                             target.data() + c.targetSize, c.lenient);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(Bytes(target.data(), out), c.bytes) << c.name;
        EXPECT_EQ(static_cast<size_t>(source - c.source.data()), c.sourceLeftAt) << c.name;
        // The guard byte sits right at the end given to the encoder, so a write past a full target
        // would change it.
        EXPECT_EQ(target[c.targetSize], 0xAA) << c.name;
    }
}

// The length must match the sequence exactly: E2 82 is too short and 41 41 too long. Some first
// bytes narrow the range of the second: E0 needs at least A0, ED at most 9F, F0 at least 90 and F4
// at most 8F, which shuts out overlong forms, surrogates and values above U+10FFFF.
TEST(UtfConversionTest, LegalSequences) {
    struct Case {
        Bytes bytes;
        bool legal;
    };
    const Case cases[] = {
        {{0x41}, true},          {{0x7F}, true},          {{0x80}, false},          {{0xC1, 0xBF}, false},
        {{0xC2, 0x80}, true},    {{0xC2, 0xC0}, false},   {{0xE0, 0x9F, 0x80}, false}, {{0xE0, 0xA0, 0x80}, true},
        {{0xED, 0x9F, 0xBF}, true}, {{0xED, 0xA0, 0x80}, false}, {{0xF0, 0x8F, 0x80, 0x80}, false},
        {{0xF0, 0x90, 0x80, 0x80}, true}, {{0xF4, 0x8F, 0xBF, 0xBF}, true}, {{0xF4, 0x90, 0x80, 0x80}, false},
        {{0xF5, 0x80, 0x80, 0x80}, false}, {{0xE2, 0x82}, false},   {{0x41, 0x41}, false},    {{}, false},
    };
    for (const Case& c : cases) {
        // The data pointer of an empty vector may be null, so length 0 has to be refused without
        // reading a byte.
        EXPECT_EQ(isLegalUtf8Sequence(static_cast<int32_t>(c.bytes.size()), c.bytes.data()), c.legal)
            << testing::PrintToString(c.bytes);
    }
}

TEST(UtfConversionTest, WrappersAreLenientAndSizeTheirResults) {
    const char text[] = "a\xED\xA0\x80\xF0\x9F\x98\x80";
    uint16_t units[16];
    int32_t count = -1;
    // The text is 1 + 3 + 4 = 8 bytes without its terminator, and gives 1 + 1 + 2 = 4 units.
    EXPECT_TRUE(utf8ToUtf16Count(text, 8, units, &count));
    EXPECT_EQ(Units(units, units + count), (Units{'a', 0xFFFD, 0xD83D, 0xDE00}));

    EXPECT_FALSE(utf8ToUtf16Count("ab\xC0\xAF", 4, units, &count));
    // The count is 0 although 'a' and 'b' came before the illegal bytes: a failed wrapper call
    // reports no partial result.
    EXPECT_EQ(count, 0);

    DynamicArray<uint16_t> array;
    EXPECT_TRUE(stdStringToUtf16Array(StdString(text), array));
    EXPECT_EQ(Units(array.begin(), array.end()), (Units{'a', 0xFFFD, 0xD83D, 0xDE00}));
    EXPECT_FALSE(utf8ToUtf16Array("\x80xyz", 4, array));
    // The array held four units from the call before, so the failure has to empty it and not leave
    // old text behind.
    EXPECT_EQ(array.size(), 0);

    // Round trip, with a lone surrogate that comes back as U+FFFD.
    DynamicArray<uint16_t> wide{0x48, 0x20AC, 0xD83D, 0xDE00, 0xDC00};
    StdString narrow("old text");
    EXPECT_TRUE(utf16ArrayToStdString(wide, narrow));
    // The five units become 1 + 3 + 4 + 3 = 11 bytes, and the old text is gone. The lone DC00 is
    // now a real U+FFFD, so the way back gives FFFD and not DC00.
    EXPECT_EQ(narrow, StdString("H\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD"));
    EXPECT_TRUE(stdStringToUtf16Array(narrow, array));
    EXPECT_EQ(Units(array.begin(), array.end()), (Units{0x48, 0x20AC, 0xD83D, 0xDE00, 0xFFFD}));

    DynamicArray<uint16_t> empty;
    // Empty input counts as success, and the string that still held the 11 bytes must be cleared.
    EXPECT_TRUE(utf16ArrayToStdString(empty, narrow));
    EXPECT_TRUE(narrow.empty());
}

}  // namespace
}  // namespace engine
