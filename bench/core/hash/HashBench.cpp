// Throughput of the engine's hashes, CRC and codecs, each beside the public
// library that does the same job.

#include <benchmark/benchmark.h>
#include <lz4.h>
#include <xxhash.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <lzma/LzmaDec.h>
#include <lzma/LzmaEnc.h>

#include "core/io/Compression.h"
#include "core/hash/Crc32.h"
#include "core/hash/Hash.h"
#include "core/hash/MurmurHash.h"
#include "core/hash/SpookyHash.h"

namespace {

// Times hash functions over random bytes, name hashes over one short string, and LZ4 and LZMA
// codecs over text-like data. The block hashes share one loop, runHash, which slides a window over
// the random buffer, while each codec benchmark has its own loop. Inputs are function-local
// statics, generated from fixed seeds or packed on first use and then reused, so every benchmark
// of a kind sees the same bytes. The decompression benchmarks unpack blocks that the public
// libraries made, so the engine's codec and the raw library call read identical input.
const std::vector<uint8_t>& randomData() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> bytes(1 << 20);
        std::mt19937 random(1);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        return bytes;
    }();
    return data;
}

// Text-like data, the kind the codecs see in asset files.
const std::vector<uint8_t>& wordData() {
    static const std::vector<uint8_t> data = [] {
        static const char* words[] = {"mesh ", "texture ", "shader ", "scene ", "entity ", "light ", "pass "};
        std::vector<uint8_t> bytes;
        std::mt19937 random(2);
        while (bytes.size() < (1 << 20)) {
            const char* word = words[random() % 7];
            bytes.insert(bytes.end(), word, word + std::strlen(word));
        }
        // The last word can run past 1 MiB, so the excess is cut to give an exact size.
        bytes.resize(1 << 20);
        return bytes;
    }();
    return data;
}

// Sizes: 16-byte keys and 64 KiB blocks.
void hashSizes(benchmark::internal::Benchmark* b) { b->Arg(16)->Arg(64 << 10); }

// Hash is a template parameter, so each lambda gets its own copy of the loop and can be inlined
// into it, without a call through a pointer. The hash must return a value, which keeps its work
// from being optimized away.
template <typename Hash>
void runHash(benchmark::State& state, Hash hash) {
    const size_t size = static_cast<size_t>(state.range(0));
    const uint8_t* data = randomData().data();
    size_t offset = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hash(data + offset, size));
        // The start moves 64 bytes a pass and wraps to 0 after 1,024 passes, so short keys don't
        // hit the same bytes each time. The highest start is 65,472; with a 65,536-byte block the
        // read ends at 131,008, well inside the 1 MiB buffer. Larger sizes in hashSizes must still
        // fit behind that start.
        offset = (offset + 64) & 0xFFFF;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void BM_SpookyHash128(benchmark::State& state) {
    runHash(state, [](const uint8_t* p, size_t n) {
        uint64_t a = 0, b = 0;
        engine::spookyHash128(p, n, &a, &b);
        // Folds both halves into one value, so that neither counts as unused.
        return a ^ b;
    });
}
void BM_MurmurHash2A(benchmark::State& state) {
    runHash(state, [](const uint8_t* p, size_t n) { return engine::murmurHash2A(p, n, 0x9747b28c); });
}
void BM_MurmurHash64A(benchmark::State& state) {
    runHash(state, [](const uint8_t* p, size_t n) { return engine::murmurHash64A(p, n, 0); });
}
void BM_MurmurHash3x86_32(benchmark::State& state) {
    runHash(state, [](const uint8_t* p, size_t n) {
        uint32_t out;
        engine::murmurHash3x86_32(p, n, 0, &out);
        return out;
    });
}
void BM_Crc32Engine(benchmark::State& state) {
    runHash(state, [](const uint8_t* p, size_t n) { return engine::crcUpdate(engine::kCrcStart, p, n); });
}
// The table-driven path that processors without carry-less multiply take.
void BM_Crc32EngineTables(benchmark::State& state) {
    runHash(state, [](const uint8_t* p, size_t n) { return engine::crcUpdateWithTables(engine::kCrcStart, p, n); });
}
void BM_Crc32Zlib(benchmark::State& state) {
    runHash(state, [](const uint8_t* p, size_t n) { return crc32(0, p, static_cast<uInt>(n)); });
}
void BM_XXH32(benchmark::State& state) {
    runHash(state, [](const uint8_t* p, size_t n) { return XXH32(p, n, 0); });
}
void BM_Memcpy(benchmark::State& state) {
    // Must hold the largest size in hashSizes; 131,072 bytes is twice the present 65,536. Being
    // static, it can be used in the lambda without a capture, which also keeps its allocation out
    // of the loop.
    static std::vector<uint8_t> target(1 << 17);
    runHash(state, [](const uint8_t* p, size_t n) {
        std::memcpy(target.data(), p, n);
        // Makes the compiler assume that the copied bytes are read, so it can't drop the copy and
        // keep just the one byte returned below.
        benchmark::ClobberMemory();
        return target[0];
    });
}

BENCHMARK(BM_SpookyHash128)->Apply(hashSizes);
BENCHMARK(BM_MurmurHash2A)->Apply(hashSizes);
BENCHMARK(BM_MurmurHash64A)->Apply(hashSizes);
BENCHMARK(BM_MurmurHash3x86_32)->Apply(hashSizes);
BENCHMARK(BM_XXH32)->Apply(hashSizes);
BENCHMARK(BM_Memcpy)->Apply(hashSizes);
BENCHMARK(BM_Crc32Engine)->Apply(hashSizes);
BENCHMARK(BM_Crc32EngineTables)->Apply(hashSizes);
BENCHMARK(BM_Crc32Zlib)->Apply(hashSizes);

// Zero-terminated names of typical length, for the text hashes.
void BM_HashStringFnv1aMixed(benchmark::State& state) {
    const char* name = "Horizontal_Axis_16";
    for (auto _ : state) benchmark::DoNotOptimize(engine::hashStringFnv1aMixed(name));
}
void BM_ElfHashString(benchmark::State& state) {
    const char* name = "Horizontal_Axis_16";
    for (auto _ : state) benchmark::DoNotOptimize(engine::elfHashString(name));
}
void BM_XXH32Name(benchmark::State& state) {
    const char* name = "Horizontal_Axis_16";
    // The length is taken inside the loop because the other two name hashes get only a pointer and
    // have to find the terminator themselves.
    for (auto _ : state) benchmark::DoNotOptimize(XXH32(name, std::strlen(name), 0));
}
BENCHMARK(BM_HashStringFnv1aMixed);
BENCHMARK(BM_ElfHashString);
BENCHMARK(BM_XXH32Name);

// Unpacked size for every codec benchmark: 262,144 bytes, the first quarter of wordData. It must
// not exceed that buffer's 1 MiB.
constexpr size_t kCodecBlock = 256 << 10;

const std::vector<uint8_t>& lz4Block() {
    static const std::vector<uint8_t> block = [] {
        // With a target of LZ4_compressBound bytes, compression can't fail for lack of room; the
        // vector is cut to the real size afterwards.
        std::vector<uint8_t> packed(LZ4_compressBound(kCodecBlock));
        const int size = LZ4_compress_default(reinterpret_cast<const char*>(wordData().data()),
                                              reinterpret_cast<char*>(packed.data()), kCodecBlock,
                                              static_cast<int>(packed.size()));
        packed.resize(static_cast<size_t>(size));
        return packed;
    }();
    return block;
}

// The LZMA library passes its allocator object as the first argument; malloc and free need no
// state, so it is ignored.
void* benchAllocate(void*, size_t size) { return std::malloc(size); }
void benchFree(void*, void* block) { std::free(block); }

// The block is laid out as the LZMA properties, LZMA_PROPS_SIZE bytes, followed by the raw stream.
// The factory decompressor gets it whole, while the raw benchmark passes the two parts separately,
// so a change of layout affects both.
const std::vector<uint8_t>& lzmaBlock() {
    static const std::vector<uint8_t> block = [] {
        ISzAlloc allocator = {benchAllocate, benchFree};
        CLzmaEncProps properties;
        LzmaEncProps_Init(&properties);
        // A 1 MiB dictionary spans the whole 256 KiB block, so matches can reach back to its
        // start.
        properties.dictSize = 1 << 20;
        std::vector<uint8_t> packed(kCodecBlock + kCodecBlock / 2);
        // Goes in as the room left behind the properties, 393,216 - LZMA_PROPS_SIZE, and comes
        // back as the stream's length, which the resize below relies on.
        SizeT streamSize = packed.size() - LZMA_PROPS_SIZE;
        SizeT propertiesSize = LZMA_PROPS_SIZE;
        // The 0 after the properties size asks for no end mark, so a decoder has to know the
        // unpacked size to tell where the data ends.
        LzmaEncode(packed.data() + LZMA_PROPS_SIZE, &streamSize, wordData().data(), kCodecBlock, &properties,
                   packed.data(), &propertiesSize, 0, nullptr, &allocator, &allocator);
        packed.resize(LZMA_PROPS_SIZE + streamSize);
        return packed;
    }();
    return block;
}

void BM_Lz4CompressFactory(benchmark::State& state) {
    engine::Compressor* codec = engine::createCompressor(engine::kCompressionLz4, engine::kMemDefault);
    std::vector<uint8_t> out(codec->getBound(kCodecBlock));
    for (auto _ : state) {
        // Set again in each pass, because the codec receives its address and may leave the packed
        // size there; the next pass has to offer the full buffer again.
        uint32_t written = static_cast<uint32_t>(out.size());
        codec->compress(wordData().data(), kCodecBlock, out.data(), &written, 0);
        benchmark::DoNotOptimize(written);
    }
    engine::destroyCodec(codec, engine::kMemDefault);
    // Throughput counts unpacked bytes, in the decompression benchmarks too, so the compression
    // ratio doesn't affect the figures.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCodecBlock);
}
void BM_Lz4CompressRaw(benchmark::State& state) {
    std::vector<uint8_t> out(LZ4_compressBound(kCodecBlock));
    for (auto _ : state) {
        benchmark::DoNotOptimize(LZ4_compress_default(reinterpret_cast<const char*>(wordData().data()),
                                                      reinterpret_cast<char*>(out.data()), kCodecBlock,
                                                      static_cast<int>(out.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCodecBlock);
}
void BM_Lz4DecompressFactory(benchmark::State& state) {
    engine::Decompressor* codec = engine::createDecompressor(engine::kCompressionLz4, engine::kMemDefault);
    std::vector<uint8_t> out(kCodecBlock);
    for (auto _ : state) {
        // Both counts are passed by address, so each pass restores them to the full packed and
        // unpacked sizes.
        uint32_t consumed = static_cast<uint32_t>(lz4Block().size());
        uint32_t produced = static_cast<uint32_t>(out.size());
        benchmark::DoNotOptimize(codec->decompress(lz4Block().data(), &consumed, out.data(), &produced));
    }
    engine::destroyCodec(codec, engine::kMemDefault);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCodecBlock);
}
void BM_Lz4DecompressRaw(benchmark::State& state) {
    std::vector<uint8_t> out(kCodecBlock);
    for (auto _ : state) {
        // Returns the unpacked byte count, or a negative value for malformed input; kCodecBlock is
        // the limit on what may be written to out.
        benchmark::DoNotOptimize(LZ4_decompress_safe(reinterpret_cast<const char*>(lz4Block().data()),
                                                     reinterpret_cast<char*>(out.data()),
                                                     static_cast<int>(lz4Block().size()), kCodecBlock));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCodecBlock);
}
void BM_LzmaDecompressFactory(benchmark::State& state) {
    engine::Decompressor* codec = engine::createDecompressor(engine::kCompressionLzma, engine::kMemDefault);
    std::vector<uint8_t> out(kCodecBlock);
    for (auto _ : state) {
        uint32_t consumed = static_cast<uint32_t>(lzmaBlock().size());
        uint32_t produced = static_cast<uint32_t>(out.size());
        benchmark::DoNotOptimize(codec->decompress(lzmaBlock().data(), &consumed, out.data(), &produced));
    }
    engine::destroyCodec(codec, engine::kMemDefault);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCodecBlock);
}
void BM_LzmaDecompressRaw(benchmark::State& state) {
    ISzAlloc allocator = {benchAllocate, benchFree};
    std::vector<uint8_t> out(kCodecBlock);
    for (auto _ : state) {
        // LzmaDecode overwrites both lengths with what it actually produced and consumed, so they
        // are set again before each call.
        SizeT produced = out.size();
        SizeT consumed = lzmaBlock().size() - LZMA_PROPS_SIZE;
        ELzmaStatus status;
        // The stream has no end mark, so decoding stops when out is full, which LZMA_FINISH_ANY
        // accepts. This one-call interface allocates and frees its probability tables through the
        // allocator each time, and that cost is part of the measured pass.
        benchmark::DoNotOptimize(LzmaDecode(out.data(), &produced, lzmaBlock().data() + LZMA_PROPS_SIZE, &consumed,
                                            lzmaBlock().data(), LZMA_PROPS_SIZE, LZMA_FINISH_ANY, &status,
                                            &allocator));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCodecBlock);
}

BENCHMARK(BM_Lz4CompressFactory);
BENCHMARK(BM_Lz4CompressRaw);
BENCHMARK(BM_Lz4DecompressFactory);
BENCHMARK(BM_Lz4DecompressRaw);
BENCHMARK(BM_LzmaDecompressFactory);
BENCHMARK(BM_LzmaDecompressRaw);

}  // namespace
