// The read-back conversions of a 1024 x 1024 image input:
//
//   Grey16Conversion      convertReadbackToGrey16 of RGB bytes (format 28)
//   Grey16PlainLoop       the same ((R + G + B) x 256) / 3 written inline
//   PackedNormalExpansion expandPackedNormals of RGBA bytes
//   PackedNormalPlainLoop the same math written inline, radicand clamped
//
// The sources are refilled outside the timing only where a conversion works
// in place (the normals); the inputs are the same pseudo-random bytes, and the
// plain loops take their pixel count at run time, as the conversions do.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "procedural/materials/ReadbackConversions.h"

using namespace engine;

namespace {

constexpr int32_t kPixels = 1024 * 1024;

std::vector<uint8_t> randomBytes(size_t count) {
    std::vector<uint8_t> bytes(count);
    uint32_t state = 12345;
    for (uint8_t& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

void Grey16Conversion(benchmark::State& state) {
    const std::vector<uint8_t> rgb = randomBytes(size_t(kPixels) * 3);
    std::vector<uint16_t> grey(kPixels);
    for (auto _ : state) {
        convertReadbackToGrey16(rgb.data(), kPixels, grey.data());
        benchmark::DoNotOptimize(grey.data());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void Grey16PlainLoop(benchmark::State& state) {
    const std::vector<uint8_t> rgb = randomBytes(size_t(kPixels) * 3);
    std::vector<uint16_t> grey(kPixels);
    // The count is known at run time only, as the conversion's is.
    int32_t count = kPixels;
    benchmark::DoNotOptimize(count);
    for (auto _ : state) {
        const uint8_t* p = rgb.data();
        for (int32_t i = 0; i < count; ++i, p += 3) grey[i] = static_cast<uint16_t>(((p[0] + p[1] + p[2]) * 256) / 3);
        benchmark::DoNotOptimize(grey.data());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void PackedNormalExpansion(benchmark::State& state) {
    const std::vector<uint8_t> source = randomBytes(size_t(kPixels) * 4);
    std::vector<uint8_t> rgba = source;
    for (auto _ : state) {
        state.PauseTiming();
        rgba = source;
        state.ResumeTiming();
        expandPackedNormals(rgba.data(), kPixels);
        benchmark::DoNotOptimize(rgba.data());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void PackedNormalPlainLoop(benchmark::State& state) {
    const std::vector<uint8_t> source = randomBytes(size_t(kPixels) * 4);
    std::vector<uint8_t> rgba = source;
    int32_t count = kPixels;
    benchmark::DoNotOptimize(count);
    for (auto _ : state) {
        state.PauseTiming();
        rgba = source;
        state.ResumeTiming();
        uint8_t* p = rgba.data();
        for (int32_t i = 0; i < count; ++i, p += 4) {
            const float x = p[3] * (2.0f / 255.0f) - 1.0f;
            const float y = p[1] * (2.0f / 255.0f) - 1.0f;
            const float r = 1.0f - x * x - y * y;
            const float z = std::sqrt(r > 0.0f ? r : 0.0f) * 255.0f;
            p[0] = p[3];
            p[2] = static_cast<uint8_t>(z > 255.0f ? 255.0f : z);
            p[3] = 255;
        }
        benchmark::DoNotOptimize(rgba.data());
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

BENCHMARK(Grey16Conversion)->Unit(benchmark::kMicrosecond);
BENCHMARK(Grey16PlainLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(PackedNormalExpansion)->Unit(benchmark::kMicrosecond);
BENCHMARK(PackedNormalPlainLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
