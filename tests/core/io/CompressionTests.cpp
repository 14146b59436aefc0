/*
 * Checks the codec factories, the LZ4 block codec and the LZMA decoder with both one-call and
 * streamed decoding. Sizes travel through pointers: the caller passes the bytes available or the
 * room, and reads back what was consumed or produced. A stream is begun on a state pointer, fed by
 * repeated calls that continue from that state, and ended before its decoder is destroyed. Invalid
 * data has to show as a false return, with nothing reported, while a factory asked for an
 * unavailable method reports an error.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <typeinfo>
#include <vector>

#include "core/io/Compression.h"
#include "support/LzmaBlocks.h"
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
// Leaves out the terminator, which isn't part of the packed text. The size is kept here because
// the decoder has to be told how much to produce.
constexpr uint32_t kLzmaTextSize = sizeof(kLzmaText) - 1;

std::vector<uint8_t> randomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// Draws from six words in random order, which compresses well without being one repeated pattern.
// Whole words are appended until the size is reached, and the resize then cuts the last one.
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

using test::encodeLzma;

TEST(CompressionFactoryTest, MethodsMapToCodecs) {
    test::ReportCapture capture;
    EXPECT_EQ(createCompressor(kCompressionNone, kMemDefault), nullptr);
    EXPECT_EQ(createDecompressor(kCompressionNone, kMemDefault), nullptr);
    EXPECT_EQ(capture.count(), 0u) << "method 0 is silent";

    Compressor* compressor = createCompressor(kCompressionLz4, kMemDefault);
    Decompressor* lz4 = createDecompressor(kCompressionLz4, kMemDefault);
    Decompressor* lz4Alt = createDecompressor(kCompressionLz4Alt, kMemDefault);
    Decompressor* lzma = createDecompressor(kCompressionLzma, kMemDefault);
    // The pointers are dereferenced for typeid below, which throws for a null pointer to a
    // polymorphic type, so the test has to stop here if one is missing.
    ASSERT_TRUE(compressor && lz4 && lz4Alt && lzma);
    EXPECT_EQ(compressor->getMethod(), kCompressionLz4);
    // typeid of the dereferenced pointer gives the class of the object itself: both LZ4 method
    // numbers share one decompressor class.
    EXPECT_EQ(typeid(*lz4), typeid(*lz4Alt));
    EXPECT_NE(typeid(*lz4), typeid(*lzma));
    // Each codec is destroyed with the same memory label it was created with.
    destroyCodec(compressor, kMemDefault);
    destroyCodec(lz4, kMemDefault);
    destroyCodec(lz4Alt, kMemDefault);
    destroyCodec(lzma, kMemDefault);
    EXPECT_EQ(capture.count(), 0u);
}

TEST(CompressionFactoryTest, UnavailableMethodsAreReported) {
    struct Case {
        CompressionMethod method;
        bool compressor;
        const char* mentions;
    };
    // The flag picks the factory to call. Methods 1 and 3 can be decompressed, as the test above
    // shows, but have no compressor; 4 and 77 are unknown to the decompressor factory.
    const Case cases[] = {
        {kCompressionLzma, true, "method 1"},
        {kCompressionLz4Alt, true, "method 3"},
        {4, false, "method 4"},
        {77, false, "method 77"},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so that the count of 1 belongs to this call alone.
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

// Creates a fresh LZ4 compressor and decompressor for each test and destroys them afterwards.
class Lz4CodecTest : public ::testing::Test {
protected:
    void SetUp() override {
        compressor = createCompressor(kCompressionLz4, kMemDefault);
        decompressor = createDecompressor(kCompressionLz4, kMemDefault);
        // A failed assertion in SetUp keeps the test body from running, so the tests use both
        // pointers unchecked.
        ASSERT_TRUE(compressor && decompressor);
    }
    void TearDown() override {
        destroyCodec(compressor, kMemDefault);
        destroyCodec(decompressor, kMemDefault);
    }

    std::vector<uint8_t> compress(const std::vector<uint8_t>& input) {
        // The bound is the worst-case packed size, which can exceed the input size for data that
        // doesn't compress.
        std::vector<uint8_t> packed(compressor->getBound(static_cast<uint32_t>(input.size())));
        // Holds the capacity before the call and the packed size after it; the buffer is then cut
        // to that size, so later tests see no spare bytes behind the block.
        uint32_t room = static_cast<uint32_t>(packed.size());
        EXPECT_TRUE(compressor->compress(input.data(), static_cast<uint32_t>(input.size()), packed.data(), &room, 5));
        packed.resize(room);
        return packed;
    }

    test::ReportCapture capture;  // the codecs report nothing, whatever they are given
    Compressor* compressor = nullptr;
    Decompressor* decompressor = nullptr;
};

TEST_F(Lz4CodecTest, RoundTripsAndIncompressibleDataFitsTheBound) {
    std::vector<uint8_t> repetitive(100000);
    for (size_t i = 0; i < repetitive.size(); ++i) repetitive[i] = static_cast<uint8_t>("abcabcabd"[i % 9]);
    // Three kinds of input: highly repetitive, incompressible, and a single byte of value 42.
    const std::vector<uint8_t> inputs[] = {repetitive, randomBytes(70000, 3), {42}};
    for (const std::vector<uint8_t>& input : inputs) {
        const std::vector<uint8_t> packed = compress(input);
        // Sizes tell the inputs apart: only the repetitive one has 100000 bytes, and only it can
        // be expected to shrink below a tenth.
        if (input.size() == repetitive.size()) {
            EXPECT_LT(packed.size(), input.size() / 10);
        }
        std::vector<uint8_t> unpacked(input.size());
        uint32_t consumed = static_cast<uint32_t>(packed.size());
        uint32_t produced = static_cast<uint32_t>(unpacked.size());
        EXPECT_TRUE(decompressor->decompress(packed.data(), &consumed, unpacked.data(), &produced));
        EXPECT_EQ(produced, input.size());
        EXPECT_EQ(consumed, packed.size()) << "the source size stays as it was";
        EXPECT_EQ(unpacked, input);
    }
    EXPECT_EQ(capture.count(), 0u);
}

TEST_F(Lz4CodecTest, RefusesSizesAndRoomsFromTheLimitUp) {
    uint8_t byte = 0;
    // Each call pairs one value at or over the limit with a harmless 1, so a refusal can be blamed
    // on that value. The buffers are a single byte, so the check has to come before any data is
    // touched.
    uint32_t room = kLz4SizeLimit;
    EXPECT_FALSE(compressor->compress(&byte, 1, &byte, &room, 0));
    room = 1;
    EXPECT_FALSE(compressor->compress(&byte, kLz4SizeLimit, &byte, &room, 0));
    uint32_t size = kLz4SizeLimit;
    room = 1;
    EXPECT_FALSE(decompressor->decompress(&byte, &size, &byte, &room));
    size = 1;
    // LZ4 takes its sizes as int, where this value would turn into -1.
    room = 0xFFFFFFFFu;
    EXPECT_FALSE(decompressor->decompress(&byte, &size, &byte, &room));
    // The LZ4 codecs work on whole blocks; every streaming call answers false, and a null state is
    // never used.
    EXPECT_FALSE(compressor->beginStream(nullptr, 0));
    EXPECT_FALSE(compressor->compressStream(nullptr, &byte, &size, &byte, &room, true));
    EXPECT_FALSE(decompressor->decompressStream(nullptr, &byte, &size, &byte, &room, true));
    EXPECT_EQ(capture.count(), 0u);
}

TEST_F(Lz4CodecTest, TruncatedOrCorruptBlocksFailWithinBounds) {
    std::vector<uint8_t> input(5000);
    // Repeats every 13 bytes, so the block contains matches as well as literals.
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 7 % 13);
    const std::vector<uint8_t> packed = compress(input);
    // Exactly sized heap copies, so ASan catches any read past the block.
    for (size_t cut : {size_t{1}, packed.size() / 2, packed.size() - 1}) {
        std::vector<uint8_t> truncated(packed.begin(), packed.begin() + static_cast<ptrdiff_t>(cut));
        std::vector<uint8_t> out(input.size());
        uint32_t consumed = static_cast<uint32_t>(cut);
        uint32_t produced = static_cast<uint32_t>(out.size());
        EXPECT_FALSE(decompressor->decompress(truncated.data(), &consumed, out.data(), &produced)) << cut;
    }
    {
        // The block is intact here, but the output room is one byte too small; the call must fail
        // and not return a shortened result.
        std::vector<uint8_t> small(input.size() - 1);
        uint32_t consumed = static_cast<uint32_t>(packed.size());
        uint32_t produced = static_cast<uint32_t>(small.size());
        EXPECT_FALSE(decompressor->decompress(packed.data(), &consumed, small.data(), &produced));
    }
    std::mt19937 random(11);
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<uint8_t> corrupt = packed;
        // The value XORed in lies between 1 and 255, never 0, so each trial really changes a byte.
        corrupt[random() % corrupt.size()] ^= static_cast<uint8_t>(1 + random() % 255);
        std::vector<uint8_t> out(input.size());
        uint32_t consumed = static_cast<uint32_t>(corrupt.size());
        uint32_t produced = static_cast<uint32_t>(out.size());
        // A changed literal can still form a valid block, so success is allowed. What must hold is
        // that the produced size stays within the room.
        if (decompressor->decompress(corrupt.data(), &consumed, out.data(), &produced)) {
            EXPECT_LE(produced, out.size());
        }
    }
    EXPECT_EQ(capture.count(), 0u);
}

// Owns one LZMA decoder and at most one stream state for each test.
class LzmaCodecTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(decoder = createDecompressor(kCompressionLzma, kMemDefault), nullptr); }
    void TearDown() override {
        // The state goes first, since ending it needs the decoder. In tests that never begin a
        // stream it is still null, so endStream has to accept null.
        decoder->endStream(state);
        destroyCodec(decoder, kMemDefault);
        EXPECT_EQ(capture.count(), 0u) << "the codecs report nothing";
    }

    // Feeds the block in pieces of `piece` bytes into rooms of `room` bytes.
    std::vector<uint8_t> decodeInPieces(const std::vector<uint8_t>& block, size_t total, uint32_t piece,
                                        uint32_t room) {
        // The state is kept in the fixture, so a second call in the same test begins again on the
        // state already used.
        EXPECT_TRUE(decoder->beginStream(&state));
        std::vector<uint8_t> out;
        size_t given = 0;      // input bytes handed over so far
        size_t consumed = 0;   // of which the decoder took
        while (out.size() < total) {
            // The first call must carry the property bytes.
            given = std::min(block.size(), std::max(given, consumed) + std::max<size_t>(piece, given ? 0 : 5));
            // Bytes the decoder left are offered again with the next piece. With pieces of 7, if
            // the first call takes 5, `given` becomes 14 and the second call offers 9. With pieces
            // of 1, the first call still carries 5.
            uint32_t inSize = static_cast<uint32_t>(given - consumed);
            std::vector<uint8_t> chunk(room);
            uint32_t outSize = room;
            // Tells the decoder that the output may end in this call. For 150000 bytes and a room
            // of 65536 that is first true at 131072, as 131072 + 65536 covers the total.
            const bool finish = out.size() + room >= total;
            if (!decoder->decompressStream(state, block.data() + consumed, &inSize, chunk.data(), &outSize, finish)) {
                ADD_FAILURE() << "stream decode failed at " << out.size();
                break;
            }
            // `inSize` and `outSize` now hold what the call really used, so just the filled part
            // of the chunk is appended.
            consumed += inSize;
            out.insert(out.end(), chunk.begin(), chunk.begin() + outSize);
            // With all input handed over and nothing moving, further calls would change nothing
            // and the loop would never end. The short result then fails the caller's comparison.
            if (inSize == 0 && outSize == 0 && given == block.size()) break;
        }
        return out;
    }

    test::ReportCapture capture;
    Decompressor* decoder = nullptr;
    void* state = nullptr;
};

TEST_F(LzmaCodecTest, OneCallDecodesAndCountsThePropertyBytes) {
    std::vector<uint8_t> out(kLzmaTextSize);
    uint32_t consumed = sizeof(kLzmaBlock);
    uint32_t produced = kLzmaTextSize;
    ASSERT_TRUE(decoder->decompress(kLzmaBlock, &consumed, out.data(), &produced));
    EXPECT_EQ(produced, kLzmaTextSize);
    EXPECT_EQ(std::memcmp(out.data(), kLzmaText, kLzmaTextSize), 0);
    EXPECT_EQ(consumed, sizeof(kLzmaBlock)) << "the decoder's input count plus the 5 property bytes";

    // Bytes after the stream are not counted: the decoder stops when the room is full.
    std::vector<uint8_t> padded(kLzmaBlock, kLzmaBlock + sizeof(kLzmaBlock));
    padded.resize(padded.size() + 16, 0xEE);
    // Both sizes were overwritten by the first call and have to be set again; the 16 extra bytes
    // are included in what is offered.
    consumed = static_cast<uint32_t>(padded.size());
    produced = kLzmaTextSize;
    ASSERT_TRUE(decoder->decompress(padded.data(), &consumed, out.data(), &produced));
    EXPECT_EQ(consumed, sizeof(kLzmaBlock));
}

TEST_F(LzmaCodecTest, OneCallRoundTripsAndFailsOnBrokenBlocks) {
    // Covers text that compresses, random bytes that don't, and a single byte.
    const std::vector<uint8_t> inputs[] = {textLikeBytes(200000), randomBytes(50000, 1), {7}};
    for (const std::vector<uint8_t>& input : inputs) {
        const std::vector<uint8_t> block = encodeLzma(input);
        std::vector<uint8_t> output(input.size());
        uint32_t consumed = static_cast<uint32_t>(block.size());
        uint32_t produced = static_cast<uint32_t>(output.size());
        EXPECT_TRUE(decoder->decompress(block.data(), &consumed, output.data(), &produced)) << input.size();
        EXPECT_EQ(output, input);
    }
    const std::vector<uint8_t> input = textLikeBytes(20000);
    const std::vector<uint8_t> block = encodeLzma(input);
    // 3 bytes don't even hold the properties, kLzmaHeaderSize leaves properties without a stream,
    // and half a block ends in the middle of the data.
    for (size_t keep : {size_t{3}, kLzmaHeaderSize, block.size() / 2}) {
        std::vector<uint8_t> truncated(block.begin(), block.begin() + static_cast<ptrdiff_t>(keep));
        std::vector<uint8_t> output(input.size());
        uint32_t consumed = static_cast<uint32_t>(keep);
        uint32_t produced = static_cast<uint32_t>(output.size());
        EXPECT_FALSE(decoder->decompress(truncated.data(), &consumed, output.data(), &produced)) << keep;
    }
    std::vector<uint8_t> badProperties = block;
    // The first property byte packs three small settings into a value below 225, so 0xFF can't be
    // valid.
    badProperties[0] = 0xFF;
    uint32_t consumed = static_cast<uint32_t>(badProperties.size());
    std::vector<uint8_t> output(input.size());
    uint32_t produced = static_cast<uint32_t>(output.size());
    EXPECT_FALSE(decoder->decompress(badProperties.data(), &consumed, output.data(), &produced));
}

TEST_F(LzmaCodecTest, ANewStreamNeedsThePropertyBytes) {
    ASSERT_TRUE(decoder->beginStream(&state));
    ASSERT_NE(state, nullptr);
    uint8_t out[16];
    // One byte short of the five property bytes.
    uint32_t inSize = 4;
    uint32_t outSize = sizeof(out);
    EXPECT_FALSE(decoder->decompressStream(state, kLzmaBlock, &inSize, out, &outSize, false));
    // A refused start sets both counts to 0 and leaves the state usable, so the caller can offer
    // the same bytes again with more behind them.
    EXPECT_EQ(inSize, 0u) << "nothing consumed";
    EXPECT_EQ(outSize, 0u);
    EXPECT_FALSE(decoder->decompressStream(nullptr, kLzmaBlock, &inSize, out, &outSize, false));
    // The same state then decodes the whole stream.
    inSize = sizeof(kLzmaBlock);
    std::vector<uint8_t> text(kLzmaTextSize);
    outSize = kLzmaTextSize;
    EXPECT_TRUE(decoder->decompressStream(state, kLzmaBlock, &inSize, text.data(), &outSize, true));
    EXPECT_EQ(outSize, kLzmaTextSize);
    EXPECT_EQ(std::memcmp(text.data(), kLzmaText, kLzmaTextSize), 0);
    // A fresh stream given no input buffer: nothing moves, and the decoder is not handed a null pointer.
    ASSERT_TRUE(decoder->beginStream(&state));
    inSize = kLzmaHeaderSize;
    outSize = 0;
    // Passes the property bytes alone, with no room for output, so that the next call is past the
    // header and reaches the decoding step with no input.
    ASSERT_TRUE(decoder->decompressStream(state, kLzmaBlock, &inSize, out, &outSize, false));
    inSize = 0;
    outSize = sizeof(out);
    EXPECT_TRUE(decoder->decompressStream(state, nullptr, &inSize, out, &outSize, false));
    // Both counts are unsigned, so a sum of 0 means that neither moved.
    EXPECT_EQ(inSize + outSize, 0u);
}

TEST_F(LzmaCodecTest, AStreamOutOfInputKeepsItsPlace) {
    const std::vector<uint8_t> input = textLikeBytes(300000);
    const std::vector<uint8_t> block = encodeLzma(input);
    ASSERT_TRUE(decoder->beginStream(&state));
    // Half the input: true, with what it could produce.
    std::vector<uint8_t> out(input.size());
    uint32_t inSize = static_cast<uint32_t>(block.size() / 2);
    uint32_t outSize = static_cast<uint32_t>(out.size());
    // `finish` is true although the input stops halfway. Running out of input counts as a pause
    // and not as a failure, unlike in the one-call form.
    ASSERT_TRUE(decoder->decompressStream(state, block.data(), &inSize, out.data(), &outSize, true));
    EXPECT_EQ(inSize, block.size() / 2);
    EXPECT_GT(outSize, 0u);
    EXPECT_LT(outSize, input.size());
    // The rest continues from the kept state.
    const uint32_t first = outSize;
    uint32_t restIn = static_cast<uint32_t>(block.size() - inSize);
    uint32_t restOut = static_cast<uint32_t>(out.size() - first);
    // Input and output both continue where the first call stopped. The decoder is told nothing
    // about the earlier part; it relies on the state for it.
    ASSERT_TRUE(decoder->decompressStream(state, block.data() + inSize, &restIn, out.data() + first, &restOut, true));
    EXPECT_EQ(first + restOut, input.size());
    EXPECT_EQ(out, input);
}

TEST_F(LzmaCodecTest, SmallPiecesAndWindowsDecodeTheWholeStream) {
    struct Case {
        bool endMark;
        uint32_t piece;
        uint32_t room;
    };
    // Mixes pieces smaller and larger than the room, with and without an end mark. Every room is
    // smaller than the 150000 bytes, so the output always spans several calls.
    const Case cases[] = {{false, 7, 65536}, {true, 4096, 1000}, {false, 65536, 65536}, {true, 1, 333}};
    const std::vector<uint8_t> input = textLikeBytes(150000);
    for (const Case& c : cases) {
        const std::vector<uint8_t> block = encodeLzma(input, c.endMark);
        EXPECT_EQ(decodeInPieces(block, input.size(), c.piece, c.room), input) << c.piece << "/" << c.room;
    }
    // beginStream on the used state restarts it.
    const std::vector<uint8_t> again = encodeLzma(input);
    EXPECT_EQ(decodeInPieces(again, input.size(), 50000, 65536), input);
}

TEST_F(LzmaCodecTest, AnOversizedDictionaryClaimIsCutAndStillDecodesAStreamThatNeedsLess) {
    const std::vector<uint8_t> input = textLikeBytes(20000);
    std::vector<uint8_t> block = encodeLzma(input, false);
    for (int i = 1; i < 5; ++i) block[i] = 0xFF;  // claims a 4 GiB dictionary
    // Distances in this stream can't exceed its 20000 bytes, so a dictionary much smaller than the
    // one claimed is enough to decode it.
    EXPECT_EQ(decodeInPieces(block, input.size(), 4096, 4096), input);
}

TEST_F(LzmaCodecTest, CorruptStreamsFailOrStayWithinBounds) {
    const std::vector<uint8_t> input = textLikeBytes(20000);
    const std::vector<uint8_t> block = encodeLzma(input);
    std::mt19937 random(9);
    for (int trial = 0; trial < 30; ++trial) {
        std::vector<uint8_t> corrupt = block;
        // The changed byte lies after the properties, so the damage reaches the decoding itself
        // instead of being refused at the header.
        corrupt[kLzmaHeaderSize + random() % (corrupt.size() - kLzmaHeaderSize)] ^= 0x5A;
        // Begins anew for each trial, so a failure left in the state by one trial doesn't carry
        // into the next.
        ASSERT_TRUE(decoder->beginStream(&state));
        std::vector<uint8_t> out(input.size());
        uint32_t inSize = static_cast<uint32_t>(corrupt.size());
        uint32_t outSize = static_cast<uint32_t>(out.size());
        // Damaged data may still decode to wrong bytes, so the content isn't compared; the counts
        // have to stay within the buffers.
        if (decoder->decompressStream(state, corrupt.data(), &inSize, out.data(), &outSize, true)) {
            EXPECT_LE(inSize, corrupt.size());
            EXPECT_LE(outSize, out.size());
        }
    }
}

}  // namespace
}  // namespace engine
