/*
 * Exercises reading and writing a single UTF-8 sequence. Hand-made byte sequences go through
 * readUtf8Sequence, which must name the right class and the number of bytes it used, and
 * decodeUtf8CodePoint must then accept just those classed as valid. Code points are also encoded
 * and read back, so the two directions are held to the same lengths.
 */
#include "core/text/Utf8.h"

#include <gtest/gtest.h>

#include <vector>

namespace engine {
namespace {

TEST(Utf8Test, SequencesAreClassifiedWithTheBytesTheySpan) {
    struct Case {
        std::vector<uint8_t> bytes;
        Utf8Sequence kind;
        // A wrong first or second byte uses up 1 byte, as in E2 41, so reading can resume at the
        // 41. A sequence of the right shape with a forbidden value is used up whole: C1 BF takes 2
        // and ED A0 80 takes 3.
        size_t consumed;
        char32_t codePoint;  // for valid sequences
    };
    const Case cases[] = {
        {{0x41}, Utf8Sequence::valid, 1, 0x41},
        {{0xC3, 0xA9, 0x41}, Utf8Sequence::valid, 2, 0xE9},
        {{0xF0, 0x9F, 0x98, 0x80}, Utf8Sequence::valid, 4, 0x1F600},
        {{0xE2, 0x82}, Utf8Sequence::truncated, 2, 0},
        {{0xE2, 0x41}, Utf8Sequence::malformed, 1, 0},
        {{0x80}, Utf8Sequence::malformed, 1, 0},
        {{0xFF, 0x80}, Utf8Sequence::malformed, 1, 0},
        {{0xC1, 0xBF}, Utf8Sequence::malformed, 2, 0},
        {{0xE0, 0x9F, 0xBF}, Utf8Sequence::malformed, 3, 0},
        {{0xED, 0xA0, 0x80}, Utf8Sequence::surrogate, 3, 0},
        {{0xED, 0xBF, 0xBF}, Utf8Sequence::surrogate, 3, 0},
        {{0xF4, 0x90, 0x80, 0x80}, Utf8Sequence::beyondRange, 4, 0},
        {{0xF7, 0xBF, 0xBF, 0xBF}, Utf8Sequence::beyondRange, 4, 0},
    };
    for (const Case& c : cases) {
        char32_t codePoint = 0;
        size_t consumed = 0;
        EXPECT_EQ(readUtf8Sequence(c.bytes.data(), c.bytes.size(), &codePoint, &consumed), c.kind)
            << testing::PrintToString(c.bytes);
        EXPECT_EQ(consumed, c.consumed) << testing::PrintToString(c.bytes);
        if (c.kind == Utf8Sequence::valid) {
            EXPECT_EQ(uint32_t(codePoint), uint32_t(c.codePoint));
        }
        // The same two variables are passed again here, so the checks on the first call's results
        // have to come before this call.
        EXPECT_EQ(decodeUtf8CodePoint(c.bytes.data(), c.bytes.size(), &codePoint, &consumed),
                  c.kind == Utf8Sequence::valid);
    }
}

TEST(Utf8Test, EncodingGivesOneToFourBytesAndReadsBack) {
    // The values sit on both sides of each length step: 7F and 80, 7FF and 800, FFFF and 10000.
    // None lies in D800 to DFFF, since those bytes would read back as a surrogate and not as
    // valid.
    for (char32_t codePoint : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFDu, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
        uint8_t bytes[4];
        const size_t count = encodeUtf8(codePoint, bytes);
        EXPECT_EQ(count, codePoint < 0x80 ? 1u : codePoint < 0x800 ? 2u : codePoint < 0x10000 ? 3u : 4u);
        char32_t read = 0;
        size_t consumed = 0;
        EXPECT_EQ(readUtf8Sequence(bytes, count, &read, &consumed), Utf8Sequence::valid) << uint32_t(codePoint);
        EXPECT_EQ(uint32_t(read), uint32_t(codePoint));
        EXPECT_EQ(consumed, count);
    }
}

}  // namespace
}  // namespace engine
