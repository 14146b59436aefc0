/*
 * Checks the bit stream and the string compressor built on it by comparing exact bit layouts and
 * by reading back what was written. Bits go in from the top of each byte, numbers go most
 * significant byte first, and neither needs to start on a byte boundary, so many tests put a few
 * single bits ahead of the value. Reading keeps its own offset, which SetReadOffset moves without
 * changing what was written. The compressor tests pass one stream from EncodeString to
 * DecodeString and rely on both sides agreeing on the size limit.
 */
#include "net/peer/BitStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/peer/StringCompressor.h"

namespace engine::test {
namespace {

using net::BitStream;
using net::StringCompressor;

// The byte count is rounded up, so a stream of 14 bits gives two bytes and comparisons cover the
// unused low bits of the last byte too. Those bits have to be 0 for the expected vectors to match.
std::vector<uint8_t> bytesOf(const BitStream& stream) {
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}

TEST(BitStreamTest, BitsFillEachByteFromTheTop) {
    struct Row {
        const char* name;
        uint32_t leadingBits;  // ones written first, to shift what follows
        std::vector<uint8_t> value;
        uint32_t bits;
        std::vector<uint8_t> expected;
    };
    // Right-aligned means that a last partial byte supplies its low bits. For 14 bits of {0x23,
    // 0x01} the first byte goes in whole, then the low six bits of 0x01, 000001, land at the top
    // of the next byte and give 0x04. With three ones ahead, 111 10101 and 010 10 000 give 0xF5,
    // 0x50.
    const Row rows[] = {
        {"14 bits of 0x0123, right-aligned", 0, {0x23, 0x01}, 14, {0x23, 0x04}},
        {"3 bits of 5", 0, {0x05}, 3, {0xA0}},
        {"after one bit, 8 bits of 0xFF", 1, {0xFF}, 8, {0xFF, 0x80}},
        {"after three bits, 10 bits of 0x02AA", 3, {0xAA, 0x02}, 10, {0xF5, 0x50}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BitStream stream;
        for (uint32_t i = 0; i < row.leadingBits; ++i) stream.Write1();
        stream.WriteBits(row.value.data(), row.bits, true);
        EXPECT_EQ(stream.GetNumberOfBitsUsed(), row.leadingBits + row.bits);
        EXPECT_EQ(bytesOf(stream), row.expected);
        stream.SetReadOffset(row.leadingBits);
        // Filling with 0xEE shows that a partial byte is replaced as a whole: after 14 bits the
        // second byte must be exactly 0x01, with its two upper bits cleared, not merged with the
        // old content.
        std::vector<uint8_t> back(row.value.size(), 0xEE);
        ASSERT_TRUE(stream.ReadBits(back.data(), row.bits, true));
        EXPECT_EQ(back, row.value);
    }
}

// The leading bit keeps every number off a byte boundary, so the byte order has to hold while each
// value is shifted by one bit.
TEST(BitStreamTest, NumbersTravelInNetworkOrder) {
    BitStream stream;
    stream.Write1();
    stream.Write(static_cast<uint16_t>(0x0102));
    stream.Write(static_cast<uint32_t>(0x03040506));
    stream.Write(static_cast<uint64_t>(0x0708090A0B0C0D0EULL));
    stream.Write(1.0f);
    BitStream expected;
    expected.Write1();
    // The values are chosen so that their bytes count up from 1 to 14 when the most significant
    // comes first; 1.0f follows as its IEEE pattern 0x3F800000. Writing the same bytes as raw data
    // after one bit must give an identical stream.
    const uint8_t order[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0x3F, 0x80, 0, 0};
    expected.Write(reinterpret_cast<const char*>(order), sizeof order);
    EXPECT_EQ(bytesOf(stream), bytesOf(expected));

    bool bit = false;
    uint16_t a = 0;
    uint32_t b = 0;
    uint64_t c = 0;
    float d = 0;
    ASSERT_TRUE(stream.ReadBit(&bit) && stream.Read(a) && stream.Read(b) && stream.Read(c) && stream.Read(d));
    EXPECT_EQ(a, 0x0102);
    EXPECT_EQ(b, 0x03040506u);
    EXPECT_EQ(c, 0x0708090A0B0C0D0EULL);
    EXPECT_EQ(d, 1.0f);
    EXPECT_FALSE(stream.Read(a)) << "nothing left";
}

// A failed read is all or nothing: with 8 bits left, a 16-bit read changes neither the output
// variable nor the read offset, so the same 8 bits can still be read afterwards.
TEST(BitStreamTest, ReadsPastTheEndFailAndLeaveTheOutput) {
    const uint8_t data[] = {0xAB};
    BitStream stream(data, 1, false);
    uint16_t value = 0x1234;
    EXPECT_FALSE(stream.Read(value));
    EXPECT_EQ(value, 0x1234);
    EXPECT_EQ(stream.GetReadOffset(), 0u);
    uint8_t byte = 0;
    EXPECT_TRUE(stream.ReadBits(&byte, 8));
    EXPECT_EQ(byte, 0xAB);
    bool bit = false;
    EXPECT_FALSE(stream.ReadBit(&bit));
}

TEST(BitStreamTest, WrappedDataIsCopiedBeforeItIsWritten) {
    const uint8_t data[] = {0x80};
    // With false as the last argument the stream works on the caller's array. The wrapped byte
    // counts as already written, so Write1 appends after its 8 bits, and the stream needs storage
    // of its own before that.
    BitStream stream(data, 1, false);
    stream.Write1();
    EXPECT_EQ(data[0], 0x80) << "the caller's bytes are not touched";
    EXPECT_EQ(bytesOf(stream), (std::vector<uint8_t>{0x80, 0x80}));
}

// Filling two bytes with ones first makes leftovers visible. If writing a 0 merely moved the
// position on, or old padding stayed, the byte would come out as 0xFF or similar, not 0x80.
TEST(BitStreamTest, AResetStreamStartsFromCleanBytes) {
    BitStream stream;
    const uint8_t ones[] = {0xFF, 0xFF};
    stream.WriteBits(ones, 16);
    stream.Reset();
    stream.Write1();
    stream.Write0();
    EXPECT_EQ(bytesOf(stream), (std::vector<uint8_t>{0x80})) << "the padding after the bits is 0";
    EXPECT_EQ(stream.GetNumberOfUnreadBits(), 2u);
}

// Source and target sit at different offsets within a byte, 2 and 1, so the 17 bits must be
// shifted while they are copied. The target ends up with its own bit plus 17, which makes 18, and
// the source is read to its end.
TEST(BitStreamTest, CopyingTheRemainingBitsKeepsTheirAlignment) {
    BitStream source;
    source.Write1();
    source.Write0();
    const uint8_t value[] = {0xC3, 0x5A, 0x01};
    source.WriteBits(value, 17, true);
    source.SetReadOffset(2);
    BitStream target;
    target.Write0();
    source.copyRemainingBits(target);
    EXPECT_EQ(source.GetNumberOfUnreadBits(), 0u);
    EXPECT_EQ(target.GetNumberOfBitsUsed(), 18u);
    target.SetReadOffset(1);
    uint8_t back[3] = {};
    ASSERT_TRUE(target.ReadBits(back, 17, true));
    EXPECT_EQ(std::vector<uint8_t>(back, back + 3), (std::vector<uint8_t>{0xC3, 0x5A, 0x01}));
}

// The word-at-a-time paths against bits written one by one, at every offset
// within a byte and across the buffer's first growth (64 bytes), from owned and
// from wrapped bytes whose end leaves less than a whole word.
TEST(BitStreamTest, WordWritesAndReadsMatchSingleBitsAtEveryOffset) {
    const uint32_t value32 = 0xDEADBEEFu;
    const uint64_t value64 = 0x0123456789ABCDEFull;
    const uint8_t raw[7] = {0x81, 0x42, 0x24, 0x18, 0xFF, 0x00, 0x5A};
    for (uint32_t lead = 0; lead < 8; ++lead) {
        // With no lead bits, 60 filler bytes make the 32-bit value end exactly at byte 64 and the
        // 64-bit one start there; 63 filler bytes make the 32-bit value itself straddle that
        // boundary. Lead bits shift both cases by up to 7 bits.
        for (uint32_t filler : {0u, 60u, 63u}) {
            SCOPED_TRACE(testing::Message() << "lead bits " << lead << ", filler bytes " << filler);
            BitStream fast, slow;
            // Writes a value to the fast stream through the call under test and to the slow one
            // bit by bit, highest of the count bits first. The caller must pass the bit pattern
            // that the write should produce, such as 0xFFFE for the int16_t -2.
            auto both = [&](auto write, uint64_t bits, uint32_t count) {
                write(fast);
                for (uint32_t i = 0; i < count; ++i) slow.Write((bits >> (count - 1 - i) & 1u) != 0);
            };
            for (uint32_t i = 0; i < lead; ++i) both([](BitStream& s) { s.Write1(); }, 1, 1);
            for (uint32_t i = 0; i < filler; ++i) both([](BitStream& s) { s.Write(static_cast<uint8_t>(0xA5)); }, 0xA5, 8);
            both([&](BitStream& s) { s.Write(value32); }, value32, 32);
            // The fast stream takes all 64 bits here while the slow one gets just the upper 32;
            // the loop below adds the lower 32, so the two are level again before the next write.
            both([&](BitStream& s) { s.Write(value64); }, value64 >> 32, 32);
            for (uint32_t i = 0; i < 32; ++i) slow.Write((value64 >> (31 - i) & 1u) != 0);
            both([&](BitStream& s) { s.Write(static_cast<int16_t>(-2)); }, 0xFFFE, 16);
            both([&](BitStream& s) { s.Write(1.5f); }, 0x3FC00000u, 32);
            fast.Write(reinterpret_cast<const char*>(raw), 7);
            for (uint8_t byte : raw) {
                for (int i = 7; i >= 0; --i) slow.Write((byte >> i & 1) != 0);
            }
            ASSERT_EQ(fast.GetNumberOfBitsUsed(), slow.GetNumberOfBitsUsed());
            ASSERT_EQ(bytesOf(fast), bytesOf(slow));

            const std::vector<uint8_t> wire = bytesOf(fast);
            for (bool wrapped : {false, true}) {
                BitStream copied(wire.data(), static_cast<uint32_t>(wire.size()), false);
                BitStream& in = wrapped ? copied : fast;
                // Skips the lead bits and filler bytes, so that reading starts at the first value.
                // From there 32 + 64 + 16 + 32 + 56 = 200 bits follow, and at most 7 padding bits
                // after them, too few for the last 32-bit read.
                in.SetReadOffset(lead + 8 * filler);
                uint32_t read32 = 0;
                uint64_t read64 = 0;
                int16_t read16 = 0;
                float readFloat = 0;
                char readRaw[7] = {};
                ASSERT_TRUE(in.Read(read32) && in.Read(read64) && in.Read(read16) && in.Read(readFloat) &&
                            in.Read(readRaw, 7));
                EXPECT_EQ(read32, value32);
                EXPECT_EQ(read64, value64);
                EXPECT_EQ(read16, -2);
                EXPECT_EQ(readFloat, 1.5f);
                EXPECT_EQ(std::memcmp(readRaw, raw, 7), 0);
                EXPECT_FALSE(in.Read(read32)) << "nothing left";
            }
        }
    }
}

TEST(StringCompressorTest, TextsComeBackWhole) {
    // The rows with an inner zero byte and with bytes above 0x7F are built with explicit lengths,
    // and the result is compared through the returned length, because a C string comparison would
    // stop at the zero.
    const std::string rows[] = {"", "a", "Hello, world: 42 players.", std::string("nul\0inside", 10),
                                std::string("\xff\x80\x01", 3)};
    for (const std::string& text : rows) {
        SCOPED_TRACE(text);
        BitStream stream;
        EXPECT_EQ(StringCompressor::Instance()->EncodeString(text, 4096, &stream, 0), static_cast<int32_t>(text.size()));
        stream.Write1();  // what follows the text stays in place
        char buffer[4096];
        uint32_t length = 0;
        ASSERT_TRUE(StringCompressor::Instance()->DecodeString(buffer, 4096, &stream, 0, &length));
        EXPECT_EQ(std::string(buffer, length), text);
        bool bit = false;
        EXPECT_TRUE(stream.ReadBit(&bit) && bit);
    }
}

TEST(StringCompressorTest, OrdinaryTextTakesFewerBitsThanItsBytes) {
    const std::string text = "the quick brown fox jumps over the lazy dog";
    BitStream stream;
    StringCompressor::Instance()->EncodeString(text, 4096, &stream, 0);
    // The text has 43 characters, or 344 bits uncompressed. Three quarters of that is 258, and 16
    // more bits are allowed on top, so the stream must stay below 274 bits.
    EXPECT_LT(stream.GetNumberOfBitsUsed(), 16u + 8u * text.size() * 3u / 4u);
    uint32_t longest = 0;
    for (int byte = 0; byte < 256; ++byte) {
        const uint32_t length = StringCompressor::Instance()->codeOf(static_cast<uint8_t>(byte)).length;
        longest = length > longest ? length : longest;
    }
    EXPECT_LE(longest, 32u);
}

// The limit counts the terminating zero: 4 leaves room for three characters. The writer shortens
// the text to fit, whereas the reader refuses a longer one and leaves an empty string in the
// buffer.
TEST(StringCompressorTest, TheLimitCutsOnWritingAndRefusesOnReading) {
    BitStream stream;
    EXPECT_EQ(StringCompressor::Instance()->EncodeString("abcdef", 4, &stream, 0), 3);
    char buffer[4];
    uint32_t length = 0;
    ASSERT_TRUE(StringCompressor::Instance()->DecodeString(buffer, 4, &stream, 0, &length));
    EXPECT_STREQ(buffer, "abc");

    BitStream longer;
    StringCompressor::Instance()->EncodeString("abcdef", 4096, &longer, 0);
    EXPECT_FALSE(StringCompressor::Instance()->DecodeString(buffer, 4, &longer, 0, &length))
        << "a count that does not fit the reader's buffer";
    EXPECT_STREQ(buffer, "");

    BitStream cut;
    StringCompressor::Instance()->EncodeString("abcdef", 4096, &cut, 0);
    // Copies all but the last bit into a second stream, since a stream made from a byte array can
    // end only on a whole byte. Both calls use the same alignment, so a partial last byte keeps
    // its bits in place. The head array takes 64 bits; a longer text here would need a larger one.
    BitStream shorter;
    uint8_t head[8] = {};
    cut.ReadBits(head, cut.GetNumberOfBitsUsed() - 1, false);
    shorter.WriteBits(head, cut.GetNumberOfBitsUsed() - 1, false);
    char big[4096];
    EXPECT_FALSE(StringCompressor::Instance()->DecodeString(big, 4096, &shorter, 0, &length)) << "bits run out";
}

}  // namespace
}  // namespace engine::test
