// The decompressor factory on arbitrary blocks, decoding into an output of the
// size the caller names (never more is written), and the LZ4 round trip.
//
// Input: a selector byte (low bits: the method asked of the factory, 0 to 4;
// bit 7: round trip instead of decoding), a 16-bit output size, then the block
// (or, for the round trip, the bytes to compress).

#include <cstdlib>
#include <cstring>
#include <lzma/LzmaEnc.h>
#include <vector>

#include "core/io/Compression.h"
#include "support/FuzzSeeds.h"

using namespace engine;
using engine::fuzz::FuzzInput;
using engine::fuzz::SeedBytes;

namespace {

constexpr uint8_t kRoundTripFlag = 0x80;

void roundTrip(std::string_view plain) {
    Compressor* compressor = createCompressor(kCompressionLz4, kMemDefault);
    Decompressor* decompressor = createDecompressor(kCompressionLz4, kMemDefault);
    ENGINE_FUZZ_CHECK(compressor && decompressor);
    std::vector<uint8_t> packed(compressor->maxCompressedSize(plain.size()));
    size_t written = 0;
    ENGINE_FUZZ_CHECK(compressor->compress(plain.data(), plain.size(), packed.data(), packed.size(), &written));
    ENGINE_FUZZ_CHECK(written <= packed.size());
    // Exactly the sizes: the sanitizer sees any read or write past them.
    std::vector<uint8_t> block(packed.begin(), packed.begin() + static_cast<ptrdiff_t>(written));
    std::vector<uint8_t> out(plain.size());
    ENGINE_FUZZ_CHECK(decompressor->decompress(block.data(), block.size(), out.data(), out.size()));
    ENGINE_FUZZ_CHECK(plain.empty() || std::memcmp(out.data(), plain.data(), plain.size()) == 0);
    // One byte less room than the block needs is a failure, never an overrun.
    if (!plain.empty()) {
        std::vector<uint8_t> small(plain.size() - 1);
        ENGINE_FUZZ_CHECK(!decompressor->decompress(block.data(), block.size(), small.data(), small.size()));
    }
    destroyCodec(compressor, kMemDefault);
    destroyCodec(decompressor, kMemDefault);
}

void* encoderAllocate(void*, size_t size) { return std::malloc(size); }
void encoderFree(void*, void* block) { std::free(block); }

std::string encodeLzma(std::string_view plain) {
    ISzAlloc allocator = {encoderAllocate, encoderFree};
    CLzmaEncProps properties;
    LzmaEncProps_Init(&properties);
    properties.level = 5;
    properties.dictSize = 1 << 16;
    std::string block(kLzmaHeaderSize + plain.size() + plain.size() / 3 + 128, '\0');
    SizeT streamSize = block.size() - kLzmaHeaderSize;
    SizeT propertiesSize = kLzmaHeaderSize;
    auto* bytes = reinterpret_cast<uint8_t*>(block.data());
    if (LzmaEncode(bytes + kLzmaHeaderSize, &streamSize, reinterpret_cast<const uint8_t*>(plain.data()), plain.size(),
                   &properties, bytes, &propertiesSize, 0, nullptr, &allocator, &allocator) != SZ_OK) {
        engine::fuzz::failCheck("the LZMA encoder failed on a seed", __FILE__, __LINE__);
    }
    block.resize(kLzmaHeaderSize + streamSize);
    return block;
}

std::string encodeLz4(std::string_view plain) {
    Compressor* compressor = createCompressor(kCompressionLz4, kMemDefault);
    std::string block(compressor->maxCompressedSize(plain.size()), '\0');
    size_t written = 0;
    compressor->compress(plain.data(), plain.size(), block.data(), block.size(), &written);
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
        SeedBytes().u8(static_cast<uint8_t>(kCompressionLz4)).u16(size).bytes(encodeLz4(text)).save(("lz4-" + name).c_str());
        SeedBytes().u8(static_cast<uint8_t>(kCompressionLz4High)).u16(size).bytes(encodeLz4(text))
            .save(("lz4high-" + name).c_str());
        SeedBytes().u8(static_cast<uint8_t>(kCompressionLzma)).u16(size).bytes(encodeLzma(text))
            .save(("lzma-" + name).c_str());
        SeedBytes().u8(kRoundTripFlag).u16(0).bytes(text).save(("roundtrip-" + name).c_str());
    }
    SeedBytes().u8(4).u16(16).bytes("unknown method").save("unknown-method");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t selector = input.takeU8();
    const uint16_t outputSize = input.takeU16();
    const std::string_view block = input.rest();
    if (selector & kRoundTripFlag) {
        roundTrip(block);
        return 0;
    }
    Decompressor* decompressor = createDecompressor(selector % 5, kMemDefault);
    if (!decompressor) return 0;
    std::vector<uint8_t> source(block.begin(), block.end());
    std::vector<uint8_t> out(outputSize);
    decompressor->decompress(source.data(), source.size(), out.data(), out.size());
    destroyCodec(decompressor, kMemDefault);
    return 0;
}
