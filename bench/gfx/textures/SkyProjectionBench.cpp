// Six 64 x 64 float cube faces (A, R, G, B) projected onto the order-2
// harmonics, beside a plain scalar loop doing the same work per texel the same
// way: the solid-angle weight, the normalised direction, the nine basis
// values, colour times weight times basis into 27 sums, then the band
// constants and the normalisation per face. Gamma decoding is off on both.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "gfx/textures/images/ImageRef.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/targets/SkyAmbientProbe.h"

namespace {

using namespace engine;

// Must be at least 2, because projectScalar divides by the side minus 1.
constexpr int32_t kFace = 64;

struct Faces {
    Faces() {
        for (int32_t face = 0; face < 6; ++face) {
            images.emplace_back(new ImageBuffer(kFace, kFace, kTexFormatARGBFloat));
            for (int32_t j = 0; j < kFace; ++j) {
                float* row = reinterpret_cast<float*>(images.back()->row(j));
                for (int32_t i = 0; i < kFace; ++i) {
                    // Alpha is the first float of a texel, and the projection loop skips it. Red
                    // and green ramp from 0 to 63/64 across and down the face, while blue is
                    // constant within a face and differs between faces.
                    row[4 * i] = 1.0f;
                    row[4 * i + 1] = float(i) / kFace;
                    row[4 * i + 2] = float(j) / kFace;
                    row[4 * i + 3] = float(face) / 6.0f;
                }
            }
        }
    }
    ~Faces() {
        for (ImageBuffer* image : images) delete image;
    }
    std::vector<ImageBuffer*> images;
};

// Adds one face's contribution to out instead of overwriting it, so a caller passes the same
// harmonics for all six faces. The image must be square, since its width also serves as the row
// count.
void projectScalar(const ImageRef& image, const Vector3& right, const Vector3& up, const Vector3& centre,
                   SphericalHarmonicsL2* out) {
    const int32_t n = image.width;
    float sums[27] = {};
    float total = 0.0f;
    // Places samples at texel centres on a face spanning -1 to 1. For n = 64, start is -0.984375
    // and step 0.03125, so the last sample falls at 0.984375.
    const float start = 1.0f / float(n) - 1.0f;
    const float step = (1.0f - 1.0f / float(n)) * 2.0f / float(n - 1);
    for (int32_t j = 0; j < n; ++j) {
        const float v = start + float(j) * step;
        const float* row = reinterpret_cast<const float*>(image.row(j));
        for (int32_t i = 0; i < n; ++i) {
            const float u = start + float(i) * step;
            const float t = u * u + 1.0f + v * v;
            // Falls off with distance from the face centre, as a texel's solid angle does: about
            // 4.0 in the middle and 0.79 at a corner for n = 64. The constant 4 cancels later,
            // when the sums are divided by total.
            const float w = 4.0f / (t * std::sqrt(t));
            float x = centre.x + u * right.x + v * up.x;
            float y = centre.y + u * right.y + v * up.y;
            float z = centre.z + u * right.z + v * up.z;
            const float length = std::sqrt(x * x + y * y + z * z);
            x /= length;
            y /= length;
            z /= length;
            const float basis[9] = {kSHBasis0,          kSHBasis1 * -y,       kSHBasis1 * z,
                                    kSHBasis1 * -x,     kSHBasis4 * x * y,    kSHBasis4 * -y * z,
                                    kSHBasis6 * (z * z - kSHBasis6Offset),    kSHBasis4 * -x * z,
                                    kSHBasis8 * (x * x - y * y)};
            for (int32_t c = 0; c < 3; ++c) {
                // The + 1 steps over alpha. Each colour owns nine consecutive sums, so green's
                // basis 4 goes to sums[13].
                const float colour = row[4 * i + 1 + c] * w;
                for (int32_t k = 0; k < 9; ++k) sums[9 * c + k] += colour * basis[k];
            }
            total += w;
        }
    }
    const SHDirectionalLightFactors& factors = getSHDirectionalLightFactors();
    // Rescales the weights so that they add up to 4 pi / 6, one face's share of the full sphere.
    // This corrects for the texel weights being only samples of the true solid angle.
    const float scale = 12.566370614359172f / total / 6.0f;
    for (int32_t c = 0; c < 3; ++c) {
        for (int32_t k = 0; k < 9; ++k) (*out)[9 * c + k] += sums[9 * c + k] * factors.basisWeights[k] * scale;
    }
}

void BM_SkyProjection_Ours(benchmark::State& state) {
    Faces faces;
    for (auto _ : state) {
        SphericalHarmonicsL2 sh;
        for (int32_t face = 0; face < 6; ++face) {
            const SkyProbeFace& axes = skyProbeFace(face);
            // The face table stores the backward axis, so it is negated to give the direction
            // through the face centre.
            projectFaceToShFloat(*faces.images[face], axes.right, axes.up, axes.back * -1.0f, 1.0f, false, &sh);
        }
        benchmark::DoNotOptimize(sh);
    }
    state.SetItemsProcessed(state.iterations() * 6 * kFace * kFace);
}
BENCHMARK(BM_SkyProjection_Ours);

void BM_SkyProjection_ScalarLoop(benchmark::State& state) {
    Faces faces;
    for (auto _ : state) {
        // Reset for each pass because projectScalar accumulates; the six faces of one pass share
        // it.
        SphericalHarmonicsL2 sh;
        for (int32_t face = 0; face < 6; ++face) {
            const SkyProbeFace& axes = skyProbeFace(face);
            projectScalar(*faces.images[face], axes.right, axes.up, axes.back * -1.0f, &sh);
        }
        benchmark::DoNotOptimize(sh);
    }
    // Items are texels: 6 * 64 * 64 = 24576 a pass, the same count as in the peer.
    state.SetItemsProcessed(state.iterations() * 6 * kFace * kFace);
}
BENCHMARK(BM_SkyProjection_ScalarLoop);

}  // namespace
