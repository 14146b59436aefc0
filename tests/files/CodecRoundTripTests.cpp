/*
 * Checks the engine's LZMA decoder and its running CRC against independent implementations. Blocks
 * are made with the LZMA SDK's encoder in the engine's layout, decoded and compared, then cut
 * short or altered to see that each failure is reported. The checksum is computed side by side
 * with zlib's over pieces of random length. All test data comes from generators with fixed seeds,
 * so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <lzma/LzmaEnc.h>

#include "core/util/Compression.h"
#include "core/util/Crc32.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

// The encoder passes its allocator object as the first argument; plain heap functions have no use
// for it.
void* encoderAllocate(void*, size_t size) { return std::malloc(size); }
void encoderFree(void*, void* block) { std::free(block); }

// An LZMA block as the engine stores it: the 5 property bytes, then the stream.
std::vector<uint8_t> encodeLzma(const std::vector<uint8_t>& input) {
    ISzAlloc allocator = {encoderAllocate, encoderFree};
    CLzmaEncProps properties;
    LzmaEncProps_Init(&properties);
    properties.level = 5;
    properties.dictSize = 1 << 20;
    // Data that does not compress grows, so the buffer allows a third more plus 128 bytes. A
    // one-byte input gets 5 + 1 + 0 + 128 = 134 bytes.
    std::vector<uint8_t> block(kLzmaHeaderSize + input.size() + input.size() / 3 + 128);
    // Both sizes go in as the room available and come back as the bytes written, which is why the
    // block can be trimmed afterwards.
    SizeT streamSize = block.size() - kLzmaHeaderSize;
    SizeT propertiesSize = kLzmaHeaderSize;
    // The properties go to the front of the block and the stream directly behind them. The zero
    // asks for no end mark, so the decoder has to know the decoded size from its caller.
    const SRes result = LzmaEncode(block.data() + kLzmaHeaderSize, &streamSize, input.data(), input.size(),
                                   &properties, block.data(), &propertiesSize, 0, nullptr, &allocator, &allocator);
    EXPECT_EQ(result, SZ_OK);
    block.resize(kLzmaHeaderSize + streamSize);
    return block;
}

std::vector<uint8_t> randomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// Repeats six words in random order, which gives the encoder many matches to find. The last word
// is cut to reach the exact size.
std::vector<uint8_t> textLikeBytes(size_t size) {
    static const char* words[] = {"mesh ", "texture ", "shader ", "scene ", "entity ", "light "};
    std::mt19937 random(5);
    std::vector<uint8_t> bytes;
    while (bytes.size() < size) {
        const char* word = words[random() % 6];
        bytes.insert(bytes.end(), word, word + std::strlen(word));
    }
    bytes.resize(size);
    return bytes;
}

class LzmaRoundTripTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(decoder = createDecompressor(kCompressionLzma, kMemDefault), nullptr); }
    void TearDown() override { destroyCodec(decoder, kMemDefault); }
    Decompressor* decoder = nullptr;
};

TEST_F(LzmaRoundTripTest, TextRandomAndTinyInputs) {
    // The third input is a single byte with the value 7, not seven bytes, because the braces list
    // the elements.
    const std::vector<uint8_t> inputs[] = {textLikeBytes(200000), randomBytes(50000, 1), {7}, textLikeBytes(3)};
    for (const std::vector<uint8_t>& input : inputs) {
        const std::vector<uint8_t> block = encodeLzma(input);
        std::vector<uint8_t> output(input.size());
        EXPECT_TRUE(decoder->decompress(block.data(), block.size(), output.data(), output.size())) << input.size();
        EXPECT_EQ(output, input);
    }
}

TEST_F(LzmaRoundTripTest, TruncatedAndCorruptBlocksFailCleanly) {
    const std::vector<uint8_t> input = textLikeBytes(20000);
    const std::vector<uint8_t> block = encodeLzma(input);
    // The cuts leave no stream at all, a single byte of it, half the block, and everything but the
    // last byte.
    for (size_t keep : {kLzmaHeaderSize, kLzmaHeaderSize + 1, block.size() / 2, block.size() - 1}) {
        test::ReportCapture capture;
        // An exactly sized heap copy: ASan flags any read past its end.
        std::vector<uint8_t> truncated(block.begin(), block.begin() + static_cast<ptrdiff_t>(keep));
        std::vector<uint8_t> output(input.size());
        EXPECT_FALSE(decoder->decompress(truncated.data(), truncated.size(), output.data(), output.size())) << keep;
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u) << keep;
    }
    std::mt19937 random(9);
    for (int trial = 0; trial < 30; ++trial) {
        test::ReportCapture capture;
        std::vector<uint8_t> corrupt = block;
        // The position is chosen behind the five property bytes, so only the stream is altered.
        // The XOR value is not zero, so the byte is certain to change.
        corrupt[kLzmaHeaderSize + random() % (corrupt.size() - kLzmaHeaderSize)] ^= 0x5A;
        std::vector<uint8_t> output(input.size());
        // The stream has no checksum: a flip may still decode, but only within bounds and never silently fail.
        const bool ok = decoder->decompress(corrupt.data(), corrupt.size(), output.data(), output.size());
        EXPECT_EQ(ok, capture.count() == 0);
    }
}

TEST(Crc32ZlibTest, MatchesZlibOnRandomPieces) {
    const std::vector<uint8_t> bytes = randomBytes(70000, 4);
    std::mt19937 random(2);
    uint32_t running = kCrcStart;
    uLong reference = crc32(0L, Z_NULL, 0);
    size_t at = 0;
    while (at < bytes.size()) {
        // A piece has 0 to 2999 bytes, so empty updates occur too and must leave the checksum as
        // it was.
        const size_t piece = std::min<size_t>(bytes.size() - at, random() % 3000);
        running = crcUpdate(running, bytes.data() + at, piece);
        reference = crc32(reference, bytes.data() + at, static_cast<uInt>(piece));
        // The unfinished value is what continues into the next piece; finalizing serves only the
        // comparison. The value from zlib is complete after each call.
        EXPECT_EQ(crcFinalize(running), static_cast<uint32_t>(reference)) << at;
        at += piece;
    }
}

}  // namespace
}  // namespace engine
