// Frustum culling of 100,000 boxes beside glm doing the same work: six planes
// taken from the view-projection matrix (rows w ± x, w ± y, w ± z), then the
// centre/extent box test against each plane.

#include <benchmark/benchmark.h>

#include <glm/glm.hpp>

#include "math/Bounds.h"
#include "math/FrustumBoxes.h"
#include "math/Matrix4x4.h"

namespace {

using namespace engine;
using bench::GlmBox;
using Scene = bench::FrustumBoxes;

// Counts the visible boxes of one shared scene in three ways: with glm, with the engine's test
// against separate planes, and with its test against planes packed into blocks. Each benchmark
// derives the six planes from the view-projection matrix inside the timed loop, so extraction is
// part of every figure. Each also publishes its visible count, which lets the results be compared
// as well as the speeds.
constexpr int kBoxCount = bench::kFrustumBoxCount;

const Scene& scene() {
    static const Scene instance;
    return instance;
}

// Clip space keeps a point when -w <= x <= w, so w + x and w - x are both non-negative inside, and
// likewise for y and z. The planes are not normalised: the sign of a plane test holds, but its
// value is not a true distance.
void extractPlanes(const Matrix4x4& m, Plane out[6]) {
    const Vector4 x = m.getRow(0), y = m.getRow(1), z = m.getRow(2), w = m.getRow(3);
    const Vector4 rows[6] = {w + x, w - x, w + y, w - y, w + z, w - z};
    for (int i = 0; i < 6; ++i) out[i] = {rows[i].xyz(), rows[i].w};
}

void BM_FrustumCull_Glm(benchmark::State& state) {
    const Scene& s = scene();
    for (auto _ : state) {
        glm::vec4 planes[6];
        bench::glmFrustumPlanes(s.glmViewProjection, planes);
        int visible = 0;
        for (const GlmBox& box : s.glmBoxes) visible += bench::glmBoxInsidePlanes(box, planes) ? 1 : 0;
        // Keeps the compiler from dropping the culling loop, whose result is otherwise little
        // used.
        benchmark::DoNotOptimize(visible);
        state.counters["visible"] = visible;
    }
    state.SetItemsProcessed(state.iterations() * kBoxCount);
}
BENCHMARK(BM_FrustumCull_Glm);

void BM_FrustumCull_EnginePlanes(benchmark::State& state) {
    const Scene& s = scene();
    for (auto _ : state) {
        Plane planes[6];
        extractPlanes(s.viewProjection, planes);
        int visible = 0;
        for (const AABB& box : s.boxes) visible += intersectAABBFrustum(box, planes) ? 1 : 0;
        benchmark::DoNotOptimize(visible);
        state.counters["visible"] = visible;
    }
    state.SetItemsProcessed(state.iterations() * kBoxCount);
}
BENCHMARK(BM_FrustumCull_EnginePlanes);

void BM_FrustumCull_EnginePlaneBlocks(benchmark::State& state) {
    const Scene& s = scene();
    for (auto _ : state) {
        Plane planes[6];
        extractPlanes(s.viewProjection, planes);
        PlaneBlock blocks[2];
        // Packing is timed along with the tests. The two blocks hold all six planes, and the
        // returned count tells the box test how many blocks to go through.
        const int32_t count = planesToBlocks(planes, 6, blocks);
        int visible = 0;
        for (const AABB& box : s.boxes) visible += intersectAABBPlaneBlocks(box, blocks, count) ? 1 : 0;
        benchmark::DoNotOptimize(visible);
        state.counters["visible"] = visible;
    }
    state.SetItemsProcessed(state.iterations() * kBoxCount);
}
BENCHMARK(BM_FrustumCull_EnginePlaneBlocks);

}  // namespace
