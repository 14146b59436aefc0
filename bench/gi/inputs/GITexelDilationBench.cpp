// dilateAndDownsample of a 2048 x 2048 read-back (charts as a meta pass
// leaves them: covered blocks with uncovered gutters), two dilation passes and
// one 2 x 2 downsampling, beside a plain loop doing the same math over the
// same image: per texel a 3 x 3 walk with bounds tests, the same single-
// precision sums and truncations, two fresh work buffers per image (the
// engine takes its scratch per call) and the same halving.
// Both produce the same bytes (checked once before timing).

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "gfx/textures/images/TextureFormat.h"
#include "gi/inputs/GITexelDilation.h"

namespace engine::gi {
namespace {

constexpr int32_t kSize = 2048;

std::vector<uint8_t> makeReadBack() {
    std::vector<uint8_t> texels(static_cast<size_t>(kSize) * kSize * 4, 0);
    std::mt19937 random(7);
    for (int32_t y = 0; y < kSize; ++y) {
        for (int32_t x = 0; x < kSize; ++x) {
            // 28-texel charts with 4-texel gutters.
            if (x % 32 >= 28 || y % 32 >= 28) continue;
            uint8_t* t = texels.data() + (static_cast<size_t>(y) * kSize + x) * 4;
            t[0] = static_cast<uint8_t>(random());
            t[1] = static_cast<uint8_t>(random());
            t[2] = static_cast<uint8_t>(random());
            t[3] = 255;
        }
    }
    return texels;
}

const std::vector<uint8_t>& readBack() {
    static const std::vector<uint8_t> image = makeReadBack();
    return image;
}

void plainPass(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* centre = source + (static_cast<size_t>(y) * width + x) * 4;
            uint8_t* out = destination + (static_cast<size_t>(y) * width + x) * 4;
            if (centre[3] != 0) {
                std::memcpy(out, centre, 4);
                continue;
            }
            float count = 0.0f, alpha = 0.0f, colour[3] = {0.0f, 0.0f, 0.0f};
            for (int32_t dy = -1; dy <= 1; ++dy) {
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const int32_t nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                    const uint8_t* n = source + (static_cast<size_t>(ny) * width + nx) * 4;
                    if (n[3] == 0) continue;
                    const float a = static_cast<float>(n[3]) / 255.0f;
                    count += 1.0f;
                    alpha += a;
                    for (int32_t c = 0; c < 3; ++c) {
                        const float weighted = a * (static_cast<float>(n[c]) / 255.0f);
                        colour[c] += weighted;
                    }
                }
            }
            if (!(count > kGIMinNeighbourCount)) continue;
            for (int32_t c = 0; c < 3; ++c) {
                const float scaled = 255.0f * colour[c];
                out[c] = static_cast<uint8_t>(scaled / alpha);
            }
            const float scaledAlpha = 255.0f * alpha;
            out[3] = static_cast<uint8_t>(scaledAlpha / count);
        }
    }
}

void plainDilateAndDownsample(const std::vector<uint8_t>& image, std::vector<uint8_t>& first,
                              std::vector<uint8_t>& second, uint8_t* out) {
    std::memcpy(first.data(), image.data(), image.size());
    std::memset(second.data(), 0, second.size());
    plainPass(first.data(), second.data(), kSize, kSize);
    plainPass(second.data(), first.data(), kSize, kSize);
    const int32_t half = kSize / 2;
    for (int32_t y = 0; y < half; ++y) {
        for (int32_t x = 0; x < half; ++x) {
            for (int32_t c = 0; c < 4; ++c) {
                const size_t top = (static_cast<size_t>(2 * y) * kSize + 2 * x) * 4 + c;
                const size_t bottom = top + static_cast<size_t>(kSize) * 4;
                const uint32_t sum = first[top] + first[top + 4] + first[bottom] + first[bottom + 4];
                out[(static_cast<size_t>(y) * half + x) * 4 + c] = static_cast<uint8_t>(sum >> 2);
            }
        }
    }
}

void BM_DilateTwiceAndHalve2048_Engine(benchmark::State& state) {
    const std::vector<uint8_t>& image = readBack();
    std::vector<uint8_t> out(image.size() / 4);
    std::vector<uint8_t> copy = image;
    const ImageRef ref(kSize, kSize, kSize * 4, kTexFormatARGB32, copy.data());
    {
        std::vector<uint8_t> first(image.size()), second(image.size()), plain(out.size());
        plainDilateAndDownsample(image, first, second, plain.data());
        dilateAndDownsample(ref, 1, 2, out.data(), nullptr);
        if (plain != out) state.SkipWithError("the engine and the plain loop disagree");
    }
    for (auto _ : state) {
        dilateAndDownsample(ref, 1, 2, out.data(), nullptr);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_DilateTwiceAndHalve2048_Engine)->Unit(benchmark::kMillisecond);

void BM_DilateTwiceAndHalve2048_PlainLoop(benchmark::State& state) {
    const std::vector<uint8_t>& image = readBack();
    std::vector<uint8_t> out(image.size() / 4);
    for (auto _ : state) {
        // Two fresh work buffers per image, as the engine takes its scratch per call.
        std::vector<uint8_t> first(image.size()), second(image.size());
        plainDilateAndDownsample(image, first, second, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_DilateTwiceAndHalve2048_PlainLoop)->Unit(benchmark::kMillisecond);

// The same loop with its two work buffers made once: what the fresh 2 x 16 MB
// per image costs (page faults of new memory) on both sides above.
void BM_DilateTwiceAndHalve2048_PlainLoopReusedBuffers(benchmark::State& state) {
    const std::vector<uint8_t>& image = readBack();
    std::vector<uint8_t> out(image.size() / 4);
    std::vector<uint8_t> first(image.size()), second(image.size());
    for (auto _ : state) {
        plainDilateAndDownsample(image, first, second, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_DilateTwiceAndHalve2048_PlainLoopReusedBuffers)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace engine::gi
