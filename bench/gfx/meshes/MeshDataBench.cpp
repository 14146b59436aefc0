// Mesh data beside the public code doing the same job:
// - F16 -> F32 of 65,535 three-component positions, engine conversion against
//   F16C's _mm_cvtph_ps over the same halves (goal <= 1.5x);
// - growing a single-stream layout (resize, old bytes kept, new tail zeroed)
//   against realloc + memset of the same sizes (<= 1.1x);
// - a 100,000-triangle strip to a list against a hand-written loop (<= 1.0x);
// - stripifying 100,000 grid triangles against meshopt_stripify (<= 2x);
// - ranking 10^6 keys with the radix sorter against std::stable_sort of an
//   index array (>= 3x faster).
#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "gfx/meshes/TriangleStrips.h"
#include "gfx/meshes/VertexData.h"

namespace {

using namespace engine;

constexpr uint32_t kVertices = 65535;

// Bit patterns 0x3000 to 0x47FF, which are the values from 0.125 to just under 8. All are positive
// normal numbers, so no zero, denormal, infinity or NaN enters the comparison.
std::vector<uint16_t> randomHalves(size_t count) {
    std::mt19937 random(3);
    std::vector<uint16_t> halves(count);
    for (uint16_t& half : halves) half = static_cast<uint16_t>(0x3000 + random() % 0x1800);
    return halves;
}

void BM_HalfToFloatPositions_Engine(benchmark::State& state) {
    std::vector<uint16_t> halves = randomHalves(kVertices * 3);
    std::vector<float> floats(kVertices * 3);
    for (auto _ : state) {
        // Both sides are tightly packed: three halves take 6 bytes and three floats take 12.
        convertChannelValues(kVertexFormatFloat16, kVertexFormatFloat32, kVertices,
                             reinterpret_cast<const uint8_t*>(halves.data()), 6, 3,
                             reinterpret_cast<uint8_t*>(floats.data()), 12, 3, 1.0f);
        benchmark::DoNotOptimize(floats.data());
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}

// The attribute turns F16C on for this function alone, so the rest of the file needs no special
// compiler flag. The processor must still support it at run time.
__attribute__((target("f16c"))) void convertWithF16c(const uint16_t* halves, float* floats, size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(halves + i));
        _mm256_storeu_ps(floats + i, _mm256_cvtph_ps(h));
    }
    // The values left over after the groups of eight. For 196,605 halves the loop above converts
    // 196,600 and this one the last five.
    for (; i < count; ++i) {
        const __m128i h = _mm_cvtsi32_si128(halves[i]);
        floats[i] = _mm_cvtss_f32(_mm_cvtph_ps(h));
    }
}

void BM_HalfToFloatPositions_F16c(benchmark::State& state) {
    std::vector<uint16_t> halves = randomHalves(kVertices * 3);
    std::vector<float> floats(kVertices * 3);
    for (auto _ : state) {
        convertWithF16c(halves.data(), floats.data(), halves.size());
        benchmark::DoNotOptimize(floats.data());
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}

// Every channel goes into stream 0 and the other streams stay empty.
const uint32_t kStreamZero[kVertexStreamCount] = {kAllChannelsMask, 0, 0, 0};
// Stored as floats, position, normal and UV take 12 + 12 + 8 = 32 bytes, the stride of the realloc
// peer.
constexpr uint32_t kGrowMask = channelBit(kChannelPosition) | channelBit(kChannelNormal) | channelBit(kChannelUV0);

void BM_ResizeSingleStream_Engine(benchmark::State& state) {
    for (auto _ : state) {
        // A new object per iteration, so that each one grows from empty through the same seven
        // sizes, 1,024 to 65,536 vertices.
        VertexData data;
        for (uint32_t count = 1024; count <= 65536; count *= 2) {
            data.resize(count, kGrowMask, 0, kStreamZero, defaultChannelFormats);
        }
        benchmark::DoNotOptimize(data.data());
    }
}

void BM_ResizeSingleStream_ReallocMemset(benchmark::State& state) {
    const size_t stride = 32;
    for (auto _ : state) {
        void* block = nullptr;
        size_t old = 0;
        for (size_t count = 1024; count <= 65536; count *= 2) {
            const size_t size = count * stride + 16;
            // The first pass has a null block, for which realloc acts as malloc. The second pass
            // grows 32,784 bytes to 65,552 and clears only the 32,768 new ones.
            block = std::realloc(block, size);
            std::memset(static_cast<uint8_t*>(block) + old, 0, size - old);
            old = size;
        }
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}

// 100,002 indices make 100,000 triangles. The modulo keeps them within 16 bits, and even at the
// wrap (59998, 59999, 0) the three differ, so no triangle is dropped as degenerate.
std::vector<uint16_t> longStrip() {
    std::vector<uint16_t> strip(100002);
    for (size_t i = 0; i < strip.size(); ++i) strip[i] = static_cast<uint16_t>(i % 60000);
    return strip;
}

void BM_StripToList_Engine(benchmark::State& state) {
    const std::vector<uint16_t> strip = longStrip();
    DynamicArray<uint16_t> out(kMemDefault);
    for (auto _ : state) {
        out.clear();
        convertStripToList16(strip.data(), static_cast<uint32_t>(strip.size()), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}

void BM_StripToList_HandLoop(benchmark::State& state) {
    const std::vector<uint16_t> strip = longStrip();
    std::vector<uint16_t> out;
    for (auto _ : state) {
        out.clear();
        // The first pass counts the triangles so that the output can be sized exactly. The second
        // writes through a bare pointer, so both must use the same test for degenerate triangles.
        size_t triangles = 0;
        for (size_t i = 0; i + 2 < strip.size(); ++i) {
            triangles += (strip[i] != strip[i + 1] && strip[i] != strip[i + 2] && strip[i + 1] != strip[i + 2]);
        }
        out.resize(triangles * 3);
        uint16_t* at = out.data();
        for (size_t i = 0; i + 2 < strip.size(); ++i) {
            const uint16_t a = strip[i], b = strip[i + 1], c = strip[i + 2];
            if (a == b || a == c || b == c) continue;
            // Every other triangle of a strip is wound the other way, so odd ones swap their first
            // two corners: 0 1 2 3 gives 0 1 2 and 2 1 3. The parity comes from the strip
            // position, so skipped triangles count too.
            if (i & 1) {
                *at++ = b;
                *at++ = a;
            } else {
                *at++ = a;
                *at++ = b;
            }
            *at++ = c;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}

// 100,000 triangles of a 250 x 200 quad grid.
std::vector<uint32_t> gridTriangles() {
    const uint32_t width = 250, height = 200;
    std::vector<uint32_t> list;
    list.reserve(width * height * 6);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // A row has width + 1 = 251 vertices. The first cell has a = 0, b = 1, c = 251, d =
            // 252 and gives 0 1 251 and 251 1 252, both wound the same way.
            const uint32_t a = y * (width + 1) + x, b = a + 1, c = a + width + 1, d = c + 1;
            list.insert(list.end(), {a, b, c, c, b, d});
        }
    }
    return list;
}

void BM_Stripify_Engine(benchmark::State& state) {
    const std::vector<uint32_t> list = gridTriangles();
    DynamicArray<uint32_t> strip(kMemDefault);
    for (auto _ : state) {
        stripifyTriangleList(list.data(), static_cast<uint32_t>(list.size()), strip);
        benchmark::DoNotOptimize(strip.data());
    }
    // The length is reported beside the time because a faster stripifier may simply produce longer
    // strips.
    state.counters["strip_length"] = static_cast<double>(strip.size());
    state.SetItemsProcessed(state.iterations() * 100000);
}

void BM_Stripify_Meshopt(benchmark::State& state) {
    const std::vector<uint32_t> list = gridTriangles();
    // The library writes through a bare pointer, so the buffer is given the worst-case length up
    // front.
    std::vector<uint32_t> strip(meshopt_stripifyBound(list.size()));
    size_t length = 0;
    for (auto _ : state) {
        // 251 * 201 is the grid's vertex count. The last argument is the restart index put between
        // strips; ~0u cannot clash with a vertex, as the highest is 50,450.
        length = meshopt_stripify(strip.data(), list.data(), list.size(), 251 * 201, ~0u);
        benchmark::DoNotOptimize(strip.data());
    }
    state.counters["strip_length"] = static_cast<double>(length);
    state.SetItemsProcessed(state.iterations() * 100000);
}

std::vector<int32_t> randomKeys() {
    std::mt19937 random(11);
    std::vector<int32_t> keys(1000000);
    // The cast makes about half of the keys negative, so the ranking has to respect the sign.
    for (int32_t& key : keys) key = static_cast<int32_t>(random());
    return keys;
}

void BM_RankKeys_Radix(benchmark::State& state) {
    const std::vector<int32_t> keys = randomKeys();
    for (auto _ : state) {
        // A new sorter each time, so its setup is part of the measured time and nothing carries
        // over from the last ranking.
        RadixSorter sorter;
        benchmark::DoNotOptimize(radixSortIndices(sorter, keys.data(), static_cast<uint32_t>(keys.size()), true).ranks());
    }
}

void BM_RankKeys_StableSort(benchmark::State& state) {
    const std::vector<int32_t> keys = randomKeys();
    std::vector<uint32_t> ranks(keys.size());
    for (auto _ : state) {
        // Restores the unsorted order; otherwise later iterations would sort indices that are
        // already in place.
        std::iota(ranks.begin(), ranks.end(), 0u);
        // Sorts the indices and leaves the keys alone: keys 30, 10, 20 give 1, 2, 0. Equal keys
        // keep their index order.
        std::stable_sort(ranks.begin(), ranks.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
        benchmark::DoNotOptimize(ranks.data());
    }
}

// Both sides of each comparison use the same time unit, so their rows can be read against each
// other.
BENCHMARK(BM_HalfToFloatPositions_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HalfToFloatPositions_F16c)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResizeSingleStream_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResizeSingleStream_ReallocMemset)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StripToList_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StripToList_HandLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Stripify_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stripify_Meshopt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RankKeys_Radix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RankKeys_StableSort)->Unit(benchmark::kMillisecond);

}  // namespace
