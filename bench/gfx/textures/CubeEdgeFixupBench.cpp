// Seam smoothing of six 256-texel RGBA float faces (mode 2, width 8), beside
// a plain scalar reference that addresses every texel through the side table
// (a switch per access) and computes each weight where it is used. Both use
// the same edge and corner tables, the same double-precision arithmetic and
// write the same results.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "gfx/textures/CubeEdgeFixup.h"

namespace {

using namespace engine;

// Two benchmarks smooth the same starting pixels, one through fixupCubeEdges and one through
// referenceFixup. Faces is built once before each timed loop and smoothed in place, so an
// iteration starts from the output of the one before it. The reference averages the eight cube
// corners first, then walks the edges and fades each seam's correction inwards. Close to a corner
// the bands of two edges overlap, so the order of the edge table affects the result.
constexpr int32_t kSide = 256;
constexpr int32_t kChannels = 4;
constexpr int32_t kWidth = 8;
constexpr int32_t kMode = 2;

// The images hold raw pointers into pixels, so a copied Faces would still point at the original's
// buffers.
struct Faces {
    std::vector<float> pixels[6];
    FaceImage images[6];
    Faces() {
        for (int32_t f = 0; f < 6; ++f) {
            pixels[f].resize(static_cast<size_t>(kSide) * kSide * kChannels);
            // Values stay within 0 to 1 and differ between faces, so the seams have a step to
            // remove: texel float 0 is 0.00 on face 0 and 0.13 on face 1.
            for (size_t i = 0; i < pixels[f].size(); ++i) pixels[f][i] = static_cast<float>((i * 7 + f * 13) % 101) / 100.0f;
            images[f] = FaceImage{kSide, kSide, kChannels, pixels[f].data()};
        }
    }
};

// Texel (k, d) of a side, walked forwards or backwards.
int64_t referenceTexel(int32_t side, int32_t k, int32_t d, bool reversed) {
    // On a 256 side, k = 1 becomes 254.
    if (reversed) k = kSide - 1 - k;
    switch (side) {
    case kCubeSideLeft: return static_cast<int64_t>(k) * kSide + d;
    // The result counts texels, not floats, so callers multiply it by kChannels. For k = 2, d = 0
    // this gives 2 * 256 + 255 = 767.
    case kCubeSideRight: return static_cast<int64_t>(k) * kSide + (kSide - 1 - d);
    case kCubeSideTop: return static_cast<int64_t>(d) * kSide + k;
    default: return static_cast<int64_t>(kSide - 1 - d) * kSide + k;
    }
}

void referenceFixup(FaceImage faces[6]) {
    const int64_t corners[4] = {0, kSide - 1, static_cast<int64_t>(kSide - 1) * kSide,
                                static_cast<int64_t>(kSide - 1) * kSide + kSide - 1};
    for (int32_t cube = 0; cube < 8; ++cube) {
        // The fill below has no bound of its own: it relies on cubeCornerOf naming each cube
        // corner for exactly three face corners.
        float* texels[3];
        int32_t found = 0;
        for (int32_t f = 0; f < 6; ++f)
            for (int32_t c = 0; c < 4; ++c)
                if (cubeCornerOf(f, c) == cube) texels[found++] = faces[f].pixels + corners[c] * kChannels;
        for (int32_t ch = 0; ch < kChannels; ++ch) {
            const double sum = static_cast<double>(texels[0][ch]) + texels[1][ch] + texels[2][ch];
            const float mean = static_cast<float>(sum * (1.0 / 3.0));
            for (float* t : texels) t[ch] = mean;
        }
    }
    // Capping at half the side keeps bands from opposite sides apart. Here it is min(128, 8) = 8,
    // so d runs from 1 to 7.
    const int32_t distance = std::min(kSide / 2, kWidth);
    for (int32_t e = 0; e < kCubeEdgeCount; ++e) {
        const CubeEdge& edge = cubeEdges()[e];
        const bool reversed = edge.side == edge.neighbourSide || edge.side + edge.neighbourSide == 3;
        // Both end texels are skipped because they already hold a three-face mean, which a
        // two-face mean would break.
        for (int32_t k = 1; k < kSide - 1; ++k) {
            for (int32_t ch = 0; ch < kChannels; ++ch) {
                float* a = faces[edge.face].pixels + referenceTexel(edge.side, k, 0, false) * kChannels + ch;
                float* b = faces[edge.neighbourFace].pixels +
                           referenceTexel(edge.neighbourSide, k, 0, reversed) * kChannels + ch;
                const double mean = (static_cast<double>(*a) + *b) * 0.5;
                // Both differences must be taken before the border texels are overwritten. With a
                // = 0.8 and b = 0.4 the mean is 0.6 and the deltas are 0.2 and -0.2.
                const double deltaA = *a - mean;
                const double deltaB = *b - mean;
                *a = static_cast<float>(mean);
                *b = static_cast<float>(mean);
                for (int32_t d = 1; d < distance; ++d) {
                    const double q = static_cast<double>(distance - d) / distance;
                    // A smoothstep falling with depth: d = 1 gives q = 0.875 and weight 0.957, d =
                    // 7 gives q = 0.125 and weight 0.043.
                    const double weight = q * q * (3.0 - 2.0 * q);
                    float* innerA = faces[edge.face].pixels + referenceTexel(edge.side, k, d, false) * kChannels + ch;
                    float* innerB = faces[edge.neighbourFace].pixels +
                                    referenceTexel(edge.neighbourSide, k, d, reversed) * kChannels + ch;
                    *innerA = static_cast<float>(*innerA - weight * deltaA);
                    *innerB = static_cast<float>(*innerB - weight * deltaB);
                }
            }
        }
    }
}

void BM_CubeEdgeFixup_Engine(benchmark::State& state) {
    Faces faces;
    for (auto _ : state) {
        fixupCubeEdges(faces.images, kMode, kWidth);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CubeEdgeFixup_Engine);

void BM_CubeEdgeFixup_ScalarReference(benchmark::State& state) {
    Faces faces;
    for (auto _ : state) {
        referenceFixup(faces.images);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CubeEdgeFixup_ScalarReference);

}  // namespace
