// The screenshot's two costs beside the libraries underneath:
// - the frame's part: a 1920 x 1080 screen read into a fresh RGBA image
//   (renderScreenshotImage) beside a fresh buffer and a bare glReadPixels;
// - a factor-2 capture (four tiles read and interleaved) beside four bare
//   glReadPixels copied on the same lattice, a row of tiles at a time;
// - the writer's part: the RGBA image converted to RGB and encoded as PNG in
//   memory beside the same conversion loop and libpng called directly, at the
//   same deflate level, default filters, rows in the same order.

#include <benchmark/benchmark.h>

#include <GL/glcorearb.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "capture/Screenshot.h"
#include "core/containers/DynamicArray.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/gl/GlBackend.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/textures/HeadlessDisplayManager.h"
#include "gfx/textures/images/ImageCodecs.h"
#include "gfx/textures/images/ImageRef.h"
#include "gfx/textures/images/TextureFormat.h"

namespace {

using namespace engine;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

HeadlessDisplayManager& screen() {
    static HeadlessDisplayManager display;
    return display;
}

GlDevice* sharedDevice() {
    static GlDevice* device = [] {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        screen().setScreenMode(kWidth, kHeight, false, 0);
        setDisplayManager(&screen());
        installGlBackend();
        GlDevice* made = static_cast<GlDevice*>(createGlDevice(0));
        setCurrentGraphicsDevice(made);
        setRealGraphicsDevice(made);
        if (made != nullptr) {
            const float colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
            made->clear(kClearAll, colour, 1.0f, 0);
        }
        return made;
    }();
    return device;
}

void BM_CaptureRead1080p_Ours(benchmark::State& state) {
    if (sharedDevice() == nullptr) return state.SkipWithError("no OpenGL context");
    for (auto _ : state) {
        ImageBuffer* image = renderScreenshotImage(0);
        benchmark::DoNotOptimize(image->pixels);
        delete image;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}

void BM_CaptureRead1080p_BareGl(benchmark::State& state) {
    if (sharedDevice() == nullptr) return state.SkipWithError("no OpenGL context");
    for (auto _ : state) {
        auto* pixels = static_cast<uint8_t*>(std::malloc(size_t(kWidth) * kHeight * 4));
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_CaptureRead1080p_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureRead1080p_BareGl)->Unit(benchmark::kMillisecond);

// A factor-2 capture of the 1080p screen without cameras: four tiles read
// and interleaved into a 3840 x 2160 image, with the capture's saves, biases
// and restores; beside four bare glReadPixels, each row of two tiles copied
// into the big image on the same lattice by a plain loop, as the capture
// copies (every image row written once).
void BM_CaptureFactor2_1080p_Ours(benchmark::State& state) {
    if (sharedDevice() == nullptr) return state.SkipWithError("no OpenGL context");
    for (auto _ : state) {
        ImageBuffer* image = renderScreenshotImage(2);
        benchmark::DoNotOptimize(image->pixels);
        delete image;
    }
}

void BM_CaptureFactor2_1080p_BareGl(benchmark::State& state) {
    if (sharedDevice() == nullptr) return state.SkipWithError("no OpenGL context");
    constexpr int32_t kFactor = 2;
    const size_t tileBytes = size_t(kWidth) * kHeight * 4 + 4;
    for (auto _ : state) {
        auto* image = static_cast<uint8_t*>(std::malloc(size_t(kWidth) * kHeight * 4 * kFactor * kFactor + 4));
        uint8_t* tiles[kFactor];
        for (auto& tile : tiles) tile = static_cast<uint8_t*>(std::malloc(tileBytes));
        for (int32_t i = 0; i < kFactor; ++i) {
            for (auto& tile : tiles) glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, tile);
            for (int32_t r = 0; r < kHeight; ++r) {
                uint8_t* to = image + size_t(r * kFactor + i) * kWidth * kFactor * 4;
                for (int32_t c = 0; c < kWidth; ++c) {
                    for (int32_t j = 0; j < kFactor; ++j, to += 4)
                        std::memcpy(to, tiles[j] + (size_t(r) * kWidth + size_t(c)) * 4, 4);
                }
            }
        }
        benchmark::DoNotOptimize(image);
        for (auto& tile : tiles) std::free(tile);
        std::free(image);
    }
}
BENCHMARK(BM_CaptureFactor2_1080p_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureFactor2_1080p_BareGl)->Unit(benchmark::kMillisecond);

// A screen-like image: smooth gradients with a little texture.
std::vector<uint8_t> screenPixels() {
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    uint32_t state = 12345;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            state = state * 1103515245u + 12345u;
            uint8_t* p = &pixels[(size_t(y) * kWidth + x) * 4];
            p[0] = uint8_t(x * 255 / kWidth);
            p[1] = uint8_t(y * 255 / kHeight + ((state >> 16) & 3));
            p[2] = uint8_t((x + y) / 12);
            p[3] = 255;
        }
    }
    return pixels;
}

void BM_ScreenshotEncode1080p_Ours(benchmark::State& state) {
    const std::vector<uint8_t> source = screenPixels();
    DynamicArray<uint8_t> out(kMemDefault);
    for (auto _ : state) {
        ImageBuffer image(kWidth, kHeight, kWidth * 4, kTexFormatRGBA32, source.data());
        image.convertTo(kWidth, kHeight, kTexFormatRGB24, 0);
        out.clear();
        benchmark::DoNotOptimize(encodeImageToPng(image, out));
    }
    state.counters["bytes"] = double(out.size());
}

struct Growing {
    std::vector<uint8_t> bytes;
};

void appendGrowing(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Growing*>(png_get_io_ptr(png));
    out->bytes.insert(out->bytes.end(), data, data + length);
}

bool encodeWithLibpng(const uint8_t* rgb, Growing& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, appendGrowing, nullptr);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = kHeight - 1; y >= 0; --y) png_write_row(png, rgb + size_t(y) * kWidth * 3);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

void BM_ScreenshotEncode1080p_Libpng(benchmark::State& state) {
    const std::vector<uint8_t> source = screenPixels();
    Growing out;
    for (auto _ : state) {
        // The same copy of the frame's image, then the conversion to RGB.
        auto* rgba = static_cast<uint8_t*>(std::malloc(source.size()));
        std::memcpy(rgba, source.data(), source.size());
        auto* rgb = static_cast<uint8_t*>(std::malloc(size_t(kWidth) * kHeight * 3));
        for (size_t i = 0, n = size_t(kWidth) * kHeight; i < n; ++i) std::memcpy(rgb + 3 * i, rgba + 4 * i, 3);
        std::free(rgba);
        out.bytes.clear();
        benchmark::DoNotOptimize(encodeWithLibpng(rgb, out));
        std::free(rgb);
    }
    state.counters["bytes"] = double(out.bytes.size());
}
BENCHMARK(BM_ScreenshotEncode1080p_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenshotEncode1080p_Libpng)->Unit(benchmark::kMillisecond);

}  // namespace
