/*
 * Checks the 128-bit hash value and its two text forms: one prints the bytes in memory order, the
 * other prints each 32-bit word from its lowest nibble up. Reading text back uses the byte-order
 * form, fills what is missing with zero and reports bad digits. Error tests open a report capture
 * before the call so that they can count and search what it reports.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/hash/Hash128.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

Hash128 sampleHash() {
    Hash128 hash;
    for (int i = 0; i < 16; ++i) hash.bytes[i] = static_cast<uint8_t>(0x10 * (i & 0xF) + i);  // 00 11 22 ... ff
    // The pattern alone gives bytes whose two nibbles are equal. 0x01 and 0x23 break that, so a
    // swap of nibbles inside a byte becomes visible.
    hash.bytes[0] = 0x01;
    hash.bytes[1] = 0x23;
    return hash;
}

TEST(Hash128Test, ByteOrderText) {
    const Hash128 hash = sampleHash();
    EXPECT_EQ(hash128ToHexString(hash), "01232233445566778899aabbccddeeff");
    EXPECT_EQ(hash128FromWords(hash.words[0], hash.words[1], hash.words[2], hash.words[3]),
              "01232233445566778899aabbccddeeff");
    // Words are stored little-endian, so the lowest byte of 0x12345678, 78, is printed first.
    EXPECT_EQ(hash128FromWords(0x12345678, 0, 0, 0xA0000000), "78563412" "00000000" "00000000" "000000a0");
}

TEST(Hash128Test, GuidTextReversesNibblesPerWord) {
    const uint32_t words[4] = {0x12345678, 0x9ABCDEF0, 0, 0x0000000F};
    // The lowest nibble comes first: 0x12345678 prints as 87654321, and 0x0000000F as f0000000.
    EXPECT_EQ(guidToString(words), "876543210fedcba900000000f0000000");
    char out[33];
    // Fills all 33 places so that a write past the 32 digits would replace the last '#'.
    std::memset(out, '#', sizeof(out));
    guidToHexChars(words, out);
    EXPECT_EQ(out[32], '#') << "no terminator is written";
}

TEST(Hash128Test, TheTwoTextFormsDifferUnlessEachByteRepeatsItsNibble) {
    const Hash128 hash = sampleHash();
    EXPECT_NE(guidToString(hash.words), hash128ToHexString(hash));
    Hash128 palindromes;
    // Bytes 44 33 22 11: byte order and reversed nibble order both read 44332211.
    for (uint32_t& word : palindromes.words) word = 0x11223344;
    EXPECT_EQ(guidToString(palindromes.words), hash128ToHexString(palindromes));
}

TEST(Hash128Test, HexDecoding) {
    struct Case {
        const char* text;
        size_t length;
        const char* expectedText;
    };
    // Digits of either case are read. Characters after the first 32 are ignored, and shorter text
    // leaves the remaining bytes zero.
    const Case cases[] = {
        {"0123456789abcdef0123456789ABCDEF", 32, "0123456789abcdef0123456789abcdef"},
        {"abcde", 5, "abcd0000000000000000000000000000"},  // 2 bytes, the odd character ignored
        {"0123456789abcdef0123456789abcdefFFFF", 36, "0123456789abcdef0123456789abcdef"},
        {"", 0, "00000000000000000000000000000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hash128ToHexString(hexToHash128(c.text, c.length)), c.expectedText) << c.text;
    }
    EXPECT_EQ(hexToHash128(StdString("ff00")), hexToHash128("ff00", 4));
}

TEST(Hash128Test, RoundTripThroughText) {
    const Hash128 hash = sampleHash();
    EXPECT_EQ(hexToHash128(hash128ToHexString(hash)), hash);
}

TEST(Hash128Test, NonHexCharacterIsReportedAndGivesZero) {
    test::ReportCapture capture;
    // "12" alone would decode, yet one bad digit discards the whole result instead of leaving a
    // half-filled hash.
    const Hash128 hash = hexToHash128("12zz", 4);
    EXPECT_TRUE(hash.isZero());
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_TRUE(capture.contains("12zz"));
}

TEST(Hash128Test, TextShorterThanItsLengthIsReportedWithoutReadingPastIt) {
    // A fixed 32-character field holding a shorter text: the report must stop at the terminator.
    auto storage = std::make_unique<char[]>(5);
    std::memcpy(storage.get(), "12ab", 5);
    test::ReportCapture capture;
    // The length passed is 32, but the buffer has 5 bytes. Decoding has to end at the terminator,
    // which is no hex digit, and the quoted report must end there too.
    const Hash128 hash = hexToHash128(storage.get(), 32);
    EXPECT_TRUE(hash.isZero());
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_TRUE(capture.contains("'12ab'"));
}

TEST(Hash128Test, GeneratedGuidsDiffer) {
    Hash128 a, b;
    // 0 means success; the assertion keeps the comparison below from running on values that were
    // not generated.
    ASSERT_EQ(a.generateGuid(), 0);
    ASSERT_EQ(b.generateGuid(), 0);
    EXPECT_FALSE(a.isZero());
    EXPECT_NE(a, b);
    a.clear();
    EXPECT_TRUE(a.isZero());
}

}  // namespace
}  // namespace engine
