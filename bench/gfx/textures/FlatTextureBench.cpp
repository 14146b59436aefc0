// A flat texture's upload preparation on a device without non-power-of-two
// support: 1000x600 RGBA into a 1024x1024 main texture (filtered scaling) and
// a 1024x1024 padded second one, both handed to the null device, beside the
// same two images made by hand: a fresh 1024x1024 buffer (from the engine's
// allocator, as the texture's stores are) scaled into by
// stb_image_resize (triangle filter, clamped edges) and a fresh one the rows
// are copied into, the last column and row repeated over the rest.
//
// The streamed read of a stored 4 MB flat texture, native and byte-swapped,
// beside memcpy of the same 4 MB into a fresh allocation. Each read builds a
// new texture, so its store is allocated every iteration; the copy allocates
// its destination every iteration too. Goal: at most 2x memcpy native, at most
// 4x swapped (the swapped record is 32-bit float pixels, swapped in 4-byte
// words as they are read).

#include <benchmark/benchmark.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb_image_resize.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/memory/Memory.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/images/TextureFormat.h"
#include "objects/serialize/ArchiveFlags.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/ByteArrayPageSource.h"

namespace {

using namespace engine;

constexpr int kWidth = 1000;
constexpr int kHeight = 600;
constexpr int kTarget = 1024;

std::vector<uint8_t> sourceImage() {
    std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<uint8_t>((i * 31) ^ (i >> 9));
    return rgba;
}

void BM_FlatTextureScaleAndPad(benchmark::State& state) {
    resetNullDevicePreset();
    nullDevicePreset().caps.npotSupport = 0;
    nullDevicePreset().caps.maxTextureSize = 16384;
    GraphicsDevice* device = createNullDevice(0);
    setMainGraphicsDevice(device);
    auto* texture = static_cast<FlatTexture*>(createFlatTexture(kMemDefault, 0));
    texture->create(kWidth, kHeight, kTexFormatRGBA32, 0, 1, 1, nullptr);
    const std::vector<uint8_t> source = sourceImage();
    ImageRef top;
    texture->getWritableMipImage(0, 0, &top);
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(top.row(y), source.data() + static_cast<size_t>(y) * kWidth * 4, kWidth * 4);
    for (auto _ : state) {
        texture->uploadToGpu();
        benchmark::DoNotOptimize(texture->imageData()->bytes());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTarget * kTarget * 4);
    clearMainGraphicsDevice();
    setCurrentGraphicsDevice(nullptr);
}
BENCHMARK(BM_FlatTextureScaleAndPad)->Unit(benchmark::kMillisecond);

void BM_StbResizeUint8(benchmark::State& state) {
    const std::vector<uint8_t> source = sourceImage();
    constexpr size_t kTargetBytes = static_cast<size_t>(kTarget) * kTarget * 4;
    for (auto _ : state) {
        auto* scaled = static_cast<uint8_t*>(memAllocate(kTargetBytes, 32, kMemTexture, 0, ENGINE_MEM_SITE));
        stbir_resize_uint8_generic(source.data(), kWidth, kHeight, 0, scaled, kTarget, kTarget, 0, 4,
                                   STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE,
                                   STBIR_COLORSPACE_LINEAR, nullptr);
        auto* padded = static_cast<uint8_t*>(memAllocate(kTargetBytes, 32, kMemTexture, 0, ENGINE_MEM_SITE));
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = padded + static_cast<size_t>(y) * kTarget * 4;
            std::memcpy(row, source.data() + static_cast<size_t>(y) * kWidth * 4, kWidth * 4);
            for (int x = kWidth; x < kTarget; ++x) std::memcpy(row + x * 4, row + (kWidth - 1) * 4, 4);
        }
        for (int y = kHeight; y < kTarget; ++y)
            std::memcpy(padded + static_cast<size_t>(y) * kTarget * 4, padded + static_cast<size_t>(kHeight - 1) * kTarget * 4,
                        kTarget * 4);
        benchmark::DoNotOptimize(scaled);
        benchmark::DoNotOptimize(padded);
        benchmark::ClobberMemory();
        memFree(scaled, kMemTexture);
        memFree(padded, kMemTexture);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTarget * kTarget * 4);
}
BENCHMARK(BM_StbResizeUint8)->Unit(benchmark::kMillisecond);

constexpr uint32_t kStoredBytes = 4u << 20;
// The name's length word, five size words, the readable byte and its padding,
// image count, dimension, four sampler words, usage, colour space, pixel count.
constexpr uint32_t kRecordHead = 64;
constexpr uint32_t kReadableAt = 24;

// A readable one-level texture written by our writer; when swapped, every word
// is reversed as a big-endian writer would have stored it.
DynamicArray<uint8_t> storedRecord(int32_t side, int32_t format, bool swapped) {
    FlatTexture texture(kMemDefault, 0);
    texture.setReadable(true);
    texture.create(side, side, format, 0, 1, -1, nullptr);
    uint8_t* pixels = texture.imageData()->bytes();
    for (uint32_t i = 0; i < kStoredBytes; ++i) pixels[i] = static_cast<uint8_t>(i * 131 >> 3);
    DynamicArray<uint8_t> bytes(kMemDefault);
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    texture.transferWrite(writer);
    writer.stream.finish();
    if (swapped) {
        for (int32_t at = 0; at + 4 <= bytes.size(); at += 4) {
            uint32_t word;
            std::memcpy(&word, bytes.data() + at, 4);
            word = __builtin_bswap32(word);
            std::memcpy(bytes.data() + at, &word, 4);
        }
        std::swap(bytes[kReadableAt], bytes[kReadableAt + 3]);
    }
    return bytes;
}

void streamedRead(benchmark::State& state, int32_t side, int32_t format, bool swapped) {
    DynamicArray<uint8_t> bytes = storedRecord(side, format, swapped);
    if (static_cast<uint32_t>(bytes.size()) < kRecordHead + kStoredBytes)
        return state.SkipWithError("the stored record is shorter than its pixels");
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    for (auto _ : state) {
        FlatTexture texture(kMemDefault, 0);
        ByteArrayPageSource source(&bytes);
        ArchiveReader reader(swapped ? kArchiveSwapped : 0, kMemDefault);
        reader.stream.attach(&source, 0, length);
        if (swapped) {
            texture.transferReadSwapped(reader);
        } else {
            texture.transferRead(reader);
        }
        reader.stream.detach();
        const TextureImageData* store = texture.imageData();
        if (store == nullptr || !store->hasBytes() || static_cast<uint32_t>(store->imageSize) != kStoredBytes) return state.SkipWithError("the read lost the pixels");
        benchmark::DoNotOptimize(store->bytes());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kStoredBytes);
}

void BM_FlatTextureStreamedReadRgba32_4MB(benchmark::State& state) {
    streamedRead(state, 1024, kTexFormatRGBA32, false);
}
BENCHMARK(BM_FlatTextureStreamedReadRgba32_4MB)->Unit(benchmark::kMicrosecond);

void BM_FlatTextureStreamedReadSwappedFloat_4MB(benchmark::State& state) {
    streamedRead(state, 512, kTexFormatARGBFloat, true);
}
BENCHMARK(BM_FlatTextureStreamedReadSwappedFloat_4MB)->Unit(benchmark::kMicrosecond);

void BM_MemcpyIntoFreshAllocation_4MB(benchmark::State& state) {
    std::vector<uint8_t> stored(kStoredBytes);
    for (uint32_t i = 0; i < kStoredBytes; ++i) stored[i] = static_cast<uint8_t>(i * 131 >> 3);
    for (auto _ : state) {
        void* destination = std::malloc(kStoredBytes);
        std::memcpy(destination, stored.data(), kStoredBytes);
        benchmark::DoNotOptimize(destination);
        benchmark::ClobberMemory();
        std::free(destination);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kStoredBytes);
}
BENCHMARK(BM_MemcpyIntoFreshAllocation_4MB)->Unit(benchmark::kMicrosecond);

}  // namespace
