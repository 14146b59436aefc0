// A flat texture's upload preparation on a device without non-power-of-two
// support: 1000x600 RGBA into a 1024x1024 main texture (filtered scaling) and
// a 1024x1024 padded second one, both handed to the null device, beside
// stb_image_resize scaling the same image to 1024x1024 (triangle filter,
// clamped edges). Ours also writes the padded copy; the peer only scales.

#include <benchmark/benchmark.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb_image_resize.h>

#include <cstring>
#include <vector>

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/images/TextureFormat.h"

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
    std::vector<uint8_t> out(static_cast<size_t>(kTarget) * kTarget * 4);
    for (auto _ : state) {
        stbir_resize_uint8_generic(source.data(), kWidth, kHeight, 0, out.data(), kTarget, kTarget, 0, 4,
                                   STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE,
                                   STBIR_COLORSPACE_LINEAR, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTarget * kTarget * 4);
}
BENCHMARK(BM_StbResizeUint8)->Unit(benchmark::kMillisecond);

}  // namespace
