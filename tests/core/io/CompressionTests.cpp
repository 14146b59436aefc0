#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <typeinfo>
#include <vector>

#include <lzma/LzmaEnc.h>

#include "core/io/Compression.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

// 5 property bytes and the stream, written by the LZMA SDK encoder for kLzmaText.
const char kLzmaText[] = "The engine reads LZMA blocks. The engine reads LZMA blocks again and again.";
const uint8_t kLzmaBlock[] = {
    0x5d, 0x00, 0x00, 0x01, 0x00, 0x00, 0x2a, 0x1a, 0x08, 0xa2, 0x02, 0xc2, 0x5f, 0x27, 0x52, 0x08,
    0xea, 0xe0, 0x6a, 0x8f, 0x8f, 0x4c, 0xcf, 0x6e, 0x1d, 0xdb, 0xb4, 0x24, 0xb4, 0xd5, 0x0c, 0x95,
    0x2a, 0x51, 0x3e, 0x7c, 0x0a, 0x6f, 0xa0, 0x59, 0x81, 0xea, 0xbb, 0xf0, 0xd0, 0x77, 0x61, 0x0f,
    0x7f, 0x4a, 0x95, 0x96, 0xd8, 0x39, 0x00, 0x00,
};
constexpr size_t kLzmaTextSize = sizeof(kLzmaText) - 1;

TEST(CompressionFactoryTest, MethodsMapToCodecs) {
    test::ReportCapture capture;
    EXPECT_EQ(createCompressor(kCompressionNone, kMemDefault), nullptr);
    EXPECT_EQ(createDecompressor(kCompressionNone, kMemDefault), nullptr);
    EXPECT_EQ(capture.count(), 0u) << "method 0 is silent";

    Decompressor* lz4 = createDecompressor(kCompressionLz4, kMemDefault);
    Decompressor* lz4High = createDecompressor(kCompressionLz4High, kMemDefault);
    Decompressor* lzma = createDecompressor(kCompressionLzma, kMemDefault);
    ASSERT_TRUE(lz4 && lz4High && lzma);
    EXPECT_EQ(typeid(*lz4), typeid(*lz4High));
    EXPECT_NE(typeid(*lz4), typeid(*lzma));
    destroyCodec(lz4, kMemDefault);
    destroyCodec(lz4High, kMemDefault);
    destroyCodec(lzma, kMemDefault);
    EXPECT_EQ(capture.count(), 0u);
}

TEST(CompressionFactoryTest, UnavailableMethodsAreReported) {
    struct Case {
        CompressionMethod method;
        bool compressor;
        const char* mentions;
    };
    const Case cases[] = {
        {kCompressionLzma, true, "method 1"},
        {kCompressionLz4High, true, "method 3"},
        {4, false, "method 4"},
        {77, false, "method 77"},
    };
    for (const Case& c : cases) {
        test::ReportCapture capture;
        if (c.compressor) {
            EXPECT_EQ(createCompressor(c.method, kMemDefault), nullptr);
        } else {
            EXPECT_EQ(createDecompressor(c.method, kMemDefault), nullptr);
        }
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u) << c.method;
        EXPECT_TRUE(capture.contains(c.mentions)) << c.method;
    }
}

class Lz4RoundTripTest : public ::testing::Test {
protected:
    void SetUp() override {
        compressor = createCompressor(kCompressionLz4, kMemDefault);
        decompressor = createDecompressor(kCompressionLz4, kMemDefault);
        ASSERT_TRUE(compressor && decompressor);
    }
    void TearDown() override {
        destroyCodec(compressor, kMemDefault);
        destroyCodec(decompressor, kMemDefault);
    }

    std::vector<uint8_t> compress(const std::vector<uint8_t>& input) {
        std::vector<uint8_t> packed(compressor->maxCompressedSize(input.size()));
        size_t written = 0;
        EXPECT_TRUE(compressor->compress(input.data(), input.size(), packed.data(), packed.size(), &written));
        packed.resize(written);
        return packed;
    }

    Compressor* compressor = nullptr;
    Decompressor* decompressor = nullptr;
};

TEST_F(Lz4RoundTripTest, RepetitiveRandomAndEmptyData) {
    std::mt19937 random(3);
    std::vector<uint8_t> repetitive(100000);
    for (size_t i = 0; i < repetitive.size(); ++i) repetitive[i] = static_cast<uint8_t>("abcabcabd"[i % 9]);
    std::vector<uint8_t> incompressible(70000);
    for (uint8_t& b : incompressible) b = static_cast<uint8_t>(random());
    const std::vector<uint8_t> inputs[] = {repetitive, incompressible, {}, {42}};
    for (const std::vector<uint8_t>& input : inputs) {
        const std::vector<uint8_t> packed = compress(input);
        if (input.size() == repetitive.size()) {
            EXPECT_LT(packed.size(), input.size() / 10);
        }
        std::vector<uint8_t> unpacked(input.size());
        EXPECT_TRUE(decompressor->decompress(packed.data(), packed.size(), unpacked.data(), unpacked.size()));
        EXPECT_EQ(unpacked, input);
    }
}

TEST_F(Lz4RoundTripTest, TruncatedCorruptOrMissizedBlocksFail) {
    std::vector<uint8_t> input(5000);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 7 % 13);
    const std::vector<uint8_t> packed = compress(input);

    // Exactly sized heap copies, so ASan catches any read past the block.
    for (size_t cut : {size_t{1}, packed.size() / 2, packed.size() - 1}) {
        test::ReportCapture capture;
        std::vector<uint8_t> truncated(packed.begin(), packed.begin() + cut);
        std::vector<uint8_t> out(input.size());
        EXPECT_FALSE(decompressor->decompress(truncated.data(), truncated.size(), out.data(), out.size())) << cut;
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    }
    {
        test::ReportCapture capture;
        std::vector<uint8_t> small(input.size() - 1);
        EXPECT_FALSE(decompressor->decompress(packed.data(), packed.size(), small.data(), small.size()));
        std::vector<uint8_t> large(input.size() + 1);
        EXPECT_FALSE(decompressor->decompress(packed.data(), packed.size(), large.data(), large.size()));
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 2u);
    }
    std::mt19937 random(11);
    for (int trial = 0; trial < 50; ++trial) {
        test::ReportCapture capture;
        std::vector<uint8_t> corrupt = packed;
        corrupt[random() % corrupt.size()] ^= static_cast<uint8_t>(1 + random() % 255);
        std::vector<uint8_t> out(input.size());
        // Either refused with a report, or decoded within bounds; never a crash or overread.
        const bool ok = decompressor->decompress(corrupt.data(), corrupt.size(), out.data(), out.size());
        EXPECT_EQ(ok, capture.count() == 0);
    }
}

TEST(LzmaDecompressorTest, DecodesAFixedBlock) {
    Decompressor* lzma = createDecompressor(kCompressionLzma, kMemDefault);
    ASSERT_NE(lzma, nullptr);
    std::vector<uint8_t> out(kLzmaTextSize);
    EXPECT_TRUE(lzma->decompress(kLzmaBlock, sizeof(kLzmaBlock), out.data(), out.size()));
    EXPECT_EQ(std::memcmp(out.data(), kLzmaText, kLzmaTextSize), 0);
    destroyCodec(lzma, kMemDefault);
}

TEST(LzmaDecompressorTest, BrokenBlocksAreReported) {
    Decompressor* lzma = createDecompressor(kCompressionLzma, kMemDefault);
    ASSERT_NE(lzma, nullptr);
    struct Case {
        size_t size;
        int corruptAt;  // -1: none
        uint8_t value;
        const char* mentions;
    };
    const Case cases[] = {
        {3, -1, 0, "header"},
        {sizeof(kLzmaBlock) - 20, -1, 0, "truncated"},
        {sizeof(kLzmaBlock), 0, 0xFF, "properties"},
    };
    for (const Case& c : cases) {
        test::ReportCapture capture;
        std::vector<uint8_t> block(kLzmaBlock, kLzmaBlock + c.size);
        if (c.corruptAt >= 0) block[static_cast<size_t>(c.corruptAt)] = c.value;
        std::vector<uint8_t> out(kLzmaTextSize);
        EXPECT_FALSE(lzma->decompress(block.data(), block.size(), out.data(), out.size())) << c.mentions;
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u) << c.mentions;
        EXPECT_TRUE(capture.contains(c.mentions)) << c.mentions;
    }
    destroyCodec(lzma, kMemDefault);
}


void* encoderAllocate(void*, size_t size) { return std::malloc(size); }
void encoderFree(void*, void* block) { std::free(block); }

// An LZMA block as the engine stores it: the 5 property bytes, then the stream.
std::vector<uint8_t> encodeLzma(const std::vector<uint8_t>& input) {
    ISzAlloc allocator = {encoderAllocate, encoderFree};
    CLzmaEncProps properties;
    LzmaEncProps_Init(&properties);
    properties.level = 5;
    properties.dictSize = 1 << 20;
    std::vector<uint8_t> block(kLzmaHeaderSize + input.size() + input.size() / 3 + 128);
    SizeT streamSize = block.size() - kLzmaHeaderSize;
    SizeT propertiesSize = kLzmaHeaderSize;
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
        corrupt[kLzmaHeaderSize + random() % (corrupt.size() - kLzmaHeaderSize)] ^= 0x5A;
        std::vector<uint8_t> output(input.size());
        // The stream has no checksum: a flip may still decode, but only within bounds and never silently fail.
        const bool ok = decoder->decompress(corrupt.data(), corrupt.size(), output.data(), output.size());
        EXPECT_EQ(ok, capture.count() == 0);
    }
}

}  // namespace
}  // namespace engine
