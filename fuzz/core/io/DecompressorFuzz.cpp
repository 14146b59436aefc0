// The codec adapters on arbitrary blocks: one-call decoding into an output of
// the size the input names (never more is written), stream decoding fed in
// pieces of a size the input names, and the LZ4 round trip.
//
// Input: a selector byte (low 3 bits: the method asked of the factory, 0 to 4;
// bit 6: stream decoding; bit 7: round trip instead of decoding), a 16-bit
// output size, a 16-bit piece size (stream decoding), then the block (or, for
// the round trip, the bytes to compress).
//
// LZMA streams allocate the dictionary their properties name; the fuzzer
// counts a large allocation as a finding even when it would fail cleanly, so
// streams that name more than kLargestDictionary are left out.

#include <cstdlib>
#include <cstring>
#include <vector>


#include "core/io/Compression.h"
#include "support/FuzzSeeds.h"
#include "support/LzmaSeeds.h"

using namespace engine;
using engine::fuzz::FuzzInput;
using engine::fuzz::SeedBytes;

namespace {

constexpr uint8_t kStreamFlag = 0x40;
constexpr uint8_t kRoundTripFlag = 0x80;
constexpr uint32_t kLargestDictionary = 64u << 20;

void roundTrip(std::string_view plain) {
    Compressor* compressor = createCompressor(kCompressionLz4, kMemDefault);
    Decompressor* decompressor = createDecompressor(kCompressionLz4, kMemDefault);
    ENGINE_FUZZ_CHECK(compressor && decompressor);
    const auto size = static_cast<uint32_t>(plain.size());
    std::vector<uint8_t> packed(compressor->getBound(size));
    uint32_t written = static_cast<uint32_t>(packed.size());
    // Input that does not shrink still fits the bound.
    ENGINE_FUZZ_CHECK(compressor->compress(plain.data(), size, packed.data(), &written, 5));
    ENGINE_FUZZ_CHECK(written <= packed.size());
    // Exactly the sizes: the sanitizer sees any read or write past them.
    std::vector<uint8_t> block(packed.begin(), packed.begin() + written);
    std::vector<uint8_t> out(plain.size());
    uint32_t consumed = written;
    uint32_t produced = size;
    const bool decoded = decompressor->decompress(block.data(), &consumed, out.data(), &produced);
    // An empty block decodes to nothing, which the adapter counts as a failure.
    ENGINE_FUZZ_CHECK(decoded == !plain.empty());
    ENGINE_FUZZ_CHECK(!decoded || (produced == size && std::memcmp(out.data(), plain.data(), size) == 0));
    // One byte less room than the block needs is a failure, never an overrun.
    if (size > 1) {
        std::vector<uint8_t> small(size - 1);
        consumed = written;
        produced = size - 1;
        ENGINE_FUZZ_CHECK(!decompressor->decompress(block.data(), &consumed, small.data(), &produced));
    }
    destroyCodec(compressor, kMemDefault);
    destroyCodec(decompressor, kMemDefault);
}

void decodeStream(const Decompressor* decompressor, CompressionMethod method, const std::vector<uint8_t>& source,
                  uint16_t outputSize, uint16_t pieceSize) {
    if (method == kCompressionLzma && source.size() >= kLzmaHeaderSize) {
        uint32_t dictionary = 0;
        std::memcpy(&dictionary, source.data() + 1, 4);
        if (dictionary > kLargestDictionary) return;
    }
    void* state = nullptr;
    if (!decompressor->beginStream(&state)) return;
    const uint32_t piece = pieceSize == 0 ? 1 : pieceSize;
    const uint32_t room = outputSize == 0 ? 1 : outputSize;
    std::vector<uint8_t> out(room);
    size_t consumed = 0;
    size_t producedTotal = 0;
    // Bounded: every round either moves bytes or ends.
    for (int round = 0; round < 4096 && producedTotal < (1u << 22); ++round) {
        const size_t left = source.size() - consumed;
        uint32_t inSize = static_cast<uint32_t>(left < piece ? left : piece);
        uint32_t outSize = room;
        std::vector<uint8_t> chunk(source.begin() + static_cast<ptrdiff_t>(consumed),
                                   source.begin() + static_cast<ptrdiff_t>(consumed + inSize));
        const uint32_t given = inSize;
        if (!decompressor->decompressStream(state, chunk.data(), &inSize, out.data(), &outSize, inSize == left)) break;
        ENGINE_FUZZ_CHECK(inSize <= given && outSize <= room);
        consumed += inSize;
        producedTotal += outSize;
        if (inSize == 0 && outSize == 0) break;
    }
    // Restarting the used state works as well as a fresh one.
    ENGINE_FUZZ_CHECK(decompressor->beginStream(&state));
    decompressor->endStream(state);
}

std::string encodeLzma(std::string_view plain) { return fuzz::encodeLzmaSeed(plain); }

std::string encodeLz4(std::string_view plain) {
    Compressor* compressor = createCompressor(kCompressionLz4, kMemDefault);
    std::string block(compressor->getBound(static_cast<uint32_t>(plain.size())), '\0');
    uint32_t written = static_cast<uint32_t>(block.size());
    compressor->compress(plain.data(), static_cast<uint32_t>(plain.size()), block.data(), &written, 5);
    destroyCodec(compressor, kMemDefault);
    block.resize(written);
    return block;
}

}  // namespace

void writeFuzzSeeds() {
    const std::string texts[] = {
        "",
        "a",
        "The engine reads LZMA blocks. The engine reads LZMA blocks again and again.",
        std::string(3000, 'x') + "tail",
        [] {
            std::string counting;
            for (int i = 0; i < 700; ++i) counting += static_cast<char>(i * 7 + (i >> 3));
            return counting;
        }(),
    };
    int index = 0;
    for (const std::string& text : texts) {
        const auto size = static_cast<uint16_t>(text.size());
        const std::string name = std::to_string(index++);
        const std::string lz4 = encodeLz4(text);
        const std::string lzma = encodeLzma(text);
        SeedBytes().u8(kCompressionLz4).u16(size).u16(0).bytes(lz4).save(("lz4-" + name).c_str());
        SeedBytes().u8(kCompressionLz4Alt).u16(size).u16(0).bytes(lz4).save(("lz4alt-" + name).c_str());
        SeedBytes().u8(kCompressionLzma).u16(size).u16(0).bytes(lzma).save(("lzma-" + name).c_str());
        SeedBytes().u8(kCompressionLzma | kStreamFlag).u16(97).u16(13).bytes(lzma).save(("lzma-stream-" + name).c_str());
        SeedBytes().u8(kCompressionLzma | kStreamFlag).u16(4096).u16(4).bytes(lzma)
            .save(("lzma-stream-short-pieces-" + name).c_str());
        SeedBytes().u8(kRoundTripFlag).u16(0).u16(0).bytes(text).save(("roundtrip-" + name).c_str());
    }
    SeedBytes().u8(4).u16(16).u16(0).bytes("unknown method").save("unknown-method");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t selector = input.takeU8();
    const uint16_t outputSize = input.takeU16();
    const uint16_t pieceSize = input.takeU16();
    const std::string_view block = input.rest();
    if (selector & kRoundTripFlag) {
        roundTrip(block);
        return 0;
    }
    const CompressionMethod method = (selector & 7) % 5;
    Decompressor* decompressor = createDecompressor(method, kMemDefault);
    if (!decompressor) return 0;
    std::vector<uint8_t> source(block.begin(), block.end());
    if (selector & kStreamFlag) {
        decodeStream(decompressor, method, source, outputSize, pieceSize);
    } else {
        std::vector<uint8_t> out(outputSize);
        uint32_t consumed = static_cast<uint32_t>(source.size());
        uint32_t produced = outputSize;
        if (decompressor->decompress(source.data(), &consumed, out.data(), &produced)) {
            ENGINE_FUZZ_CHECK(produced <= outputSize);
            ENGINE_FUZZ_CHECK(consumed <= source.size());
        }
    }
    destroyCodec(decompressor, kMemDefault);
    return 0;
}
