// The four-lane gradient evaluator beside the same steps written for one time,
// called four times: both turn the same 1,024 times into packed colours on a
// gradient of five colour and four alpha keys.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "math/Gradient.h"

namespace {

using engine::ColorRGBA32;
using engine::Gradient;

// Two benchmarks share one lazily built Data: a fixed gradient, seeded random times and an output
// array that neither reads back. The four-lane one passes four times per call; the scalar one
// calls scalarBlended per time, which runs scalarPass over the colour keys, then the alpha keys,
// and merges the two words.
constexpr size_t kTimes = 1024;

uint32_t scalarPass(const Gradient& g, const uint16_t* keyTimes, int n, float t) {
    const float tk = t * 65535.0f + 0.5f;
    float tc = tk > keyTimes[0] ? tk : static_cast<float>(keyTimes[0]);
    tc = tc < keyTimes[n - 1] ? tc : static_cast<float>(keyTimes[n - 1]);
    // The clamp above keeps tc at or below the last key time, so the search stops at n - 1 at the
    // latest. It needs n of at least 2, which scalarBlended checks.
    int i = 1;
    while (i < n && keyTimes[i] < tc) ++i;
    // Two keys at the same time would give a zero span; the floor keeps the division finite.
    const float span = std::max(static_cast<float>(keyTimes[i]) - keyTimes[i - 1], 1.0e-4f);
    const int w = static_cast<int>(std::min((tc - keyTimes[i - 1]) / span, 1.0f) * 255.0f);
    const uint32_t from = g.keys[i - 1].toWord(), to = g.keys[i].toWord();
    uint32_t word = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = (from >> shift) & 0xFF, b = (to >> shift) & 0xFF;
        // With w = 127, a byte going from 255 to 0 gives 255 + ((-32385 + 128) >> 8) = 255 - 127 =
        // 128.
        word |= uint32_t((a + (((b - a) * w + 0x80) >> 8)) & 0xFF) << shift;
    }
    return word;
}

ColorRGBA32 scalarBlended(const Gradient& g, float t) {
    uint32_t word = 0xFFFFFFFFu;
    if (g.colorKeyCount > 1) word = scalarPass(g, g.colorTimes, g.colorKeyCount, t);
    // The colour pass blends all four bytes, so its top byte is replaced by the one blended on the
    // alpha times.
    if (g.alphaKeyCount > 1) word = (word & 0x00FFFFFFu) | (scalarPass(g, g.alphaTimes, g.alphaKeyCount, t) & 0xFF000000u);
    return ColorRGBA32::fromWord(word);
}

struct Data {
    Gradient gradient;
    std::vector<float> times;
    std::vector<ColorRGBA32> out;

    Data() : times(kTimes), out(kTimes) {
        const engine::GradientColorKey colors[] = {{{1, 0, 0}, 0.0f}, {{0, 1, 0}, 0.2f}, {{0, 0, 1}, 0.5f},
                                                   {{1, 1, 0}, 0.8f}, {{1, 1, 1}, 1.0f}};
        const engine::GradientAlphaKey alphas[] = {{1.0f, 0.0f}, {0.2f, 0.3f}, {0.8f, 0.6f}, {0.0f, 1.0f}};
        gradient.setKeys(colors, 5, alphas, 4);
        std::mt19937 random(11);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (float& t : times) t = unit(random);
    }
};

Data& data() {
    static Data d;
    return d;
}

void BM_GradientBlended_FourLanes(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        // The step of four stays inside both arrays because kTimes is a multiple of four.
        for (size_t i = 0; i < kTimes; i += 4) engine::evaluateGradientBlended(d.gradient, &d.out[i], &d.times[i]);
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kTimes);
}

void BM_GradientBlended_FourScalarCalls(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        for (size_t i = 0; i < kTimes; ++i) d.out[i] = scalarBlended(d.gradient, d.times[i]);
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kTimes);
}

}  // namespace

BENCHMARK(BM_GradientBlended_FourLanes);
BENCHMARK(BM_GradientBlended_FourScalarCalls);
