// Whole-level pixel reads of the texture classes beside what the same work
// costs without them, 1024 x 1024 each:
// - a flat texture's readPixelsRgba32 of an RGBA level beside memcpy of its
//   4 MB into the same caller buffer (goal: at most 1.2x);
// - readPixelsRgba32 of a DXT1 and a DXT5 level beside the block decoder
//   called directly on the same blocks into the same buffer (goal: at most
//   1.05x), and libsquish's decoder for scale;
// - a texture array's getPixels32 of one RGBA slice beside memcpy (goal: at
//   most 1.2x).
// The caller's buffer is allocated once, outside the timed loop, for all.

#include <benchmark/benchmark.h>
#include <squish.h>

#include <cstring>
#include <vector>

#include "gfx/device/GpuCaps.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/FlatTextureArray.h"
#include "gfx/textures/images/BlockDecoding.h"
#include "gfx/textures/images/TextureFormat.h"

namespace {

using namespace engine;

constexpr int32_t kSide = 1024;
// Widened before multiplying, so the byte counts derived from it are computed in size_t.
constexpr size_t kPixels = size_t(kSide) * kSide;

void fillPattern(uint8_t* bytes, size_t count) {
    // The first term alone repeats every 256 bytes. The second changes every 512, so neighbouring
    // stretches differ: byte 0 is 0, while byte 512 is 0 ^ 1 = 1.
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>((i * 31) ^ (i >> 9));
}

// One 1024 x 1024 level whose bytes are the pattern.
void fillTexture(FlatTexture& texture, int32_t format) {
    texture.create(kSide, kSide, format, 0, 1, 1, nullptr);
    TextureImageData* store = texture.imageData();
    // The size comes from the store, not from kPixels * 4, so the same helper fills RGBA levels
    // and the smaller block-compressed ones. For the latter the pattern serves directly as block
    // data, so nothing has to be compressed first.
    fillPattern(store->bytes(), store->dataSize());
}

void BM_ReadPixelsRgba32_Rgba(benchmark::State& state) {
    FlatTexture texture(kMemDefault, 0);
    fillTexture(texture, kTexFormatRGBA32);
    std::vector<Color32> out(kPixels);
    for (auto _ : state) {
        // The length is passed in pixels, not bytes; 1048576 fits easily in int32_t.
        benchmark::DoNotOptimize(texture.readPixelsRgba32(0, out.data(), static_cast<int32_t>(kPixels)));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPixels) * 4);
}

void BM_ReadPixelsRgba32_Rgba_Memcpy(benchmark::State& state) {
    std::vector<uint8_t> source(kPixels * 4);
    fillPattern(source.data(), source.size());
    std::vector<Color32> out(kPixels);
    for (auto _ : state) {
        std::memcpy(out.data(), source.data(), source.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPixels) * 4);
}

// Times the route through the texture class. Its setup matches decodeBlocksDirectly, so the
// difference between the two is what the class adds to the decoding.
void readBlocks(benchmark::State& state, int32_t format) {
    FlatTexture texture(kMemDefault, 0);
    fillTexture(texture, format);
    std::vector<Color32> out(kPixels);
    for (auto _ : state) {
        benchmark::DoNotOptimize(texture.readPixelsRgba32(0, out.data(), static_cast<int32_t>(kPixels)));
        benchmark::ClobberMemory();
    }
    // Counts pixels and not bytes, so DXT1 and DXT5 rates compare directly although their blocks
    // differ in size.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}

void decodeBlocksDirectly(benchmark::State& state, int32_t format) {
    FlatTexture texture(kMemDefault, 0);
    fillTexture(texture, format);
    // Points into the texture's own storage, so the decoder sees the same bytes as readBlocks
    // does. The texture has to outlive the loop.
    const uint8_t* blocks = texture.imageData()->bytes();
    std::vector<Color32> out(kPixels);
    for (auto _ : state) {
        benchmark::DoNotOptimize(decodeBlockCompressedImageSized(format, kTexFormatRGBA32, kSide, kSide, 0, blocks,
                                                                 kSide, kSide, out.data()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}

// The flags must name the same format as the texture: squish takes its block size from them, 8
// bytes for DXT1 and 16 for DXT5, and the wrong one would step through the blocks at the wrong
// stride.
void decodeBlocksSquish(benchmark::State& state, int32_t format, int flags) {
    FlatTexture texture(kMemDefault, 0);
    fillTexture(texture, format);
    const uint8_t* blocks = texture.imageData()->bytes();
    std::vector<Color32> out(kPixels);
    for (auto _ : state) {
        squish::DecompressImage(reinterpret_cast<squish::u8*>(out.data()), kSide, kSide, blocks, flags);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}

void BM_ReadPixelsRgba32_Dxt1(benchmark::State& state) { readBlocks(state, kTexFormatDXT1); }
void BM_ReadPixelsRgba32_Dxt1_DecoderDirect(benchmark::State& state) { decodeBlocksDirectly(state, kTexFormatDXT1); }
void BM_ReadPixelsRgba32_Dxt1_Squish(benchmark::State& state) {
    decodeBlocksSquish(state, kTexFormatDXT1, squish::kDxt1);
}
void BM_ReadPixelsRgba32_Dxt5(benchmark::State& state) { readBlocks(state, kTexFormatDXT5); }
void BM_ReadPixelsRgba32_Dxt5_DecoderDirect(benchmark::State& state) { decodeBlocksDirectly(state, kTexFormatDXT5); }
void BM_ReadPixelsRgba32_Dxt5_Squish(benchmark::State& state) {
    decodeBlocksSquish(state, kTexFormatDXT5, squish::kDxt5);
}

void BM_ArrayGetPixels32_Slice(benchmark::State& state) {
    GpuCaps& caps = *getGpuCaps();
    // Set before create, so that the capabilities already allow arrays, the 1024 side and more
    // than the two slices used here.
    caps.supportsTextureArrays = true;
    caps.maxTextureSize = kSide;
    caps.maxTextureArraySlices = 4;
    FlatTextureArray texture(kMemDefault, 0);
    texture.create(kSide, kSide, 2, kTexFormatRGBA32, false);
    // Fills the second slice, the one read back below, so the read has to find its place beyond
    // the first slice and isn't served from the start of the storage.
    fillPattern(texture.mipData(1, 0), kPixels * 4);
    std::vector<Color32> out(kPixels);
    for (auto _ : state) {
        benchmark::DoNotOptimize(texture.getPixels32(static_cast<int32_t>(kPixels), out.data(), 1, 0));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPixels) * 4);
}

void BM_ArrayGetPixels32_Slice_Memcpy(benchmark::State& state) {
    // Laid out as two slices in a row, with the copy starting at byte 4194304, to mirror the read
    // of the second slice in the peer.
    std::vector<uint8_t> slices(kPixels * 4 * 2);
    fillPattern(slices.data() + kPixels * 4, kPixels * 4);
    std::vector<Color32> out(kPixels);
    for (auto _ : state) {
        std::memcpy(out.data(), slices.data() + kPixels * 4, kPixels * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPixels) * 4);
}

}  // namespace

// Benchmarks run and report in registration order, so keeping peers adjacent puts the figures to
// be compared on neighbouring lines.
BENCHMARK(BM_ReadPixelsRgba32_Rgba);
BENCHMARK(BM_ReadPixelsRgba32_Rgba_Memcpy);
BENCHMARK(BM_ReadPixelsRgba32_Dxt1);
BENCHMARK(BM_ReadPixelsRgba32_Dxt1_DecoderDirect);
BENCHMARK(BM_ReadPixelsRgba32_Dxt1_Squish);
BENCHMARK(BM_ReadPixelsRgba32_Dxt5);
BENCHMARK(BM_ReadPixelsRgba32_Dxt5_DecoderDirect);
BENCHMARK(BM_ReadPixelsRgba32_Dxt5_Squish);
BENCHMARK(BM_ArrayGetPixels32_Slice);
BENCHMARK(BM_ArrayGetPixels32_Slice_Memcpy);
