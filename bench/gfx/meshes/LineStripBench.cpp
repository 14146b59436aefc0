// The line strip builder beside memcpy of the bytes it writes: a 1,000-point
// camera-facing line (mitred corners, a two-key width curve and gradient)
// built into one buffer, and the same 48,000 bytes copied into another.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gfx/meshes/LineParameters.h"
#include "gfx/meshes/LineStripGeometry.h"

namespace engine {
namespace {

constexpr uint32_t kPoints = 1000;

// Builds the line's inputs once, outside the timed loops. It also runs the builder once into the
// source buffer, so that the memcpy peer copies real line vertices.
struct LineFixture {
    LineFixture() {
        parameters = LineParameters::create(kMemDefault);
        parameters->widthProfile.addKey(Keyframe(1.0f, 0.25f));
        const GradientColorKey colours[2] = {{ColorRGBAf(1, 0, 0, 1), 0.0f}, {ColorRGBAf(0, 0, 1, 1), 1.0f}};
        const GradientAlphaKey alphas[2] = {{1.0f, 0.0f}, {0.0f, 1.0f}};
        parameters->colourProfile.setKeys(colours, 2, alphas, 2);
        // A drifting loop: a runs from 0 to 49.95, x creeps forward by 0.1a, and z stays between
        // -11 and -9.
        for (uint32_t i = 0; i < kPoints; ++i) {
            const float a = static_cast<float>(i) * 0.05f;
            points.push_back({std::cos(a) * 3.0f + a * 0.1f, std::sin(a) * 2.0f, -10.0f - std::sin(a * 0.3f)});
        }
        // The builder gets only a cursor and no capacity, so both buffers are sized from the same
        // corner and cap steps before it runs.
        vertexCount = lineStripVertexCount(kPoints, parameters->cornerSteps, parameters->capSteps);
        target.resize(vertexCount);
        source.resize(vertexCount);
        LineVertex* cursor = source.data();
        buildLineStripGeometry(&cursor, *parameters, Matrix4x4::identity(), Matrix4x4::identity(), points.data(),
                               kPoints);
    }
    ~LineFixture() { LineParameters::release(parameters); }
    LineParameters* parameters;
    std::vector<Vector3> points;
    uint32_t vertexCount = 0;
    std::vector<LineVertex> target;
    std::vector<LineVertex> source;
};

void BM_BuildLineStrip1000Points(benchmark::State& state) {
    LineFixture f;
    Matrix4x4 view;
    // A turn of about 0.2 radians around y (the sine of half the angle is 0.0998) plus a small
    // shift, so the timed build does not run with an identity view.
    view.setTR(Vector3(0.5f, -0.25f, 1.0f), Quaternion(0.0f, 0.0998f, 0.0f, 0.995f));
    Matrix4x4 inverse;
    Matrix4x4::invertAffine(view, inverse);
    for (auto _ : state) {
        // The builder takes the cursor by address and may move it, so every iteration starts again
        // at the front of the buffer.
        LineVertex* cursor = f.target.data();
        buildLineStripGeometry(&cursor, *f.parameters, view, inverse, f.points.data(), kPoints);
        benchmark::DoNotOptimize(cursor);
        benchmark::ClobberMemory();
    }
    // Both benchmarks report the same byte count per iteration, so their rates can be compared
    // directly.
    state.SetBytesProcessed(state.iterations() * f.vertexCount * sizeof(LineVertex));
}
BENCHMARK(BM_BuildLineStrip1000Points);

void BM_MemcpyLineStrip1000PointsBytes(benchmark::State& state) {
    LineFixture f;
    for (auto _ : state) {
        // The cast to void* marks the raw byte copy as intended, for compilers that warn about
        // memcpy into a class type.
        std::memcpy(static_cast<void*>(f.target.data()), f.source.data(), f.vertexCount * sizeof(LineVertex));
        benchmark::DoNotOptimize(f.target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * f.vertexCount * sizeof(LineVertex));
}
BENCHMARK(BM_MemcpyLineStrip1000PointsBytes);

}  // namespace
}  // namespace engine
