// The math kernels beside glm doing the same work on the same data.
// Each benchmark runs over an array, so per-item time excludes loop-invariant folding.

#include <benchmark/benchmark.h>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstring>
#include <random>
#include <vector>

#include "math/Matrix4x4.h"
#include "math/Quaternion.h"

namespace {

// Pairs of benchmarks run an engine kernel and its glm counterpart over one shared Data. Its
// constructor draws the inputs from a fixed seed and stores them twice, once in engine types and
// once in glm types, so both sides see equal values. The inputs are not changed after that, and
// the output arrays are written but never read back, so the benchmarks can run in any order or
// alone.
constexpr size_t kCount = 256;
constexpr size_t kPointCount = 4096;

// Names starting with g hold the glm copies. Index i means the same input on both sides, so a new
// input has to be pushed to both arrays in the same loop step.
struct Data {
    std::vector<engine::Matrix4x4> a, b, out;
    std::vector<glm::mat4> ga, gb, gout;
    std::vector<engine::Quaternion> qa, qb, qout;
    std::vector<glm::quat> gqa, gqb, gqout;
    std::vector<engine::Vector3> points, pointsOut;
    std::vector<glm::vec3> gpoints, gpointsOut;
    std::vector<float> t;

    Data() {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        auto quaternion = [&] {
            engine::Quaternion q{unit(random), unit(random), unit(random), unit(random)};
            // Four independent components rarely have length one, so they are normalized to make a
            // rotation, as setTRS, the matrix conversion and slerp are given here.
            return engine::normalize(q);
        };
        for (size_t i = 0; i < kCount; ++i) {
            engine::Matrix4x4 m, n;
            m.setTRS({unit(random), unit(random), unit(random)}, quaternion(), {1.5f, 0.5f, 2.0f});
            n.setTRS({unit(random), unit(random), unit(random)}, quaternion(), {0.7f, 1.1f, 1.3f});
            m.m[3] = 0.1f * unit(random);  // not affine, so the general paths run
            a.push_back(m);
            b.push_back(n);
            glm::mat4 gm, gn;
            // The raw copy keeps the element order, so it relies on both types holding sixteen
            // floats in the same layout. In glm's column-major order m[3] is the bottom of the
            // first column.
            std::memcpy(&gm, m.m, sizeof(gm));
            std::memcpy(&gn, n.m, sizeof(gn));
            ga.push_back(gm);
            gb.push_back(gn);
            engine::Quaternion p = quaternion(), q = quaternion();
            qa.push_back(p);
            qb.push_back(q);
            // This glm constructor takes w first, while the engine type is filled as x, y, z, w;
            // passing them in the engine's order would give a different rotation.
            gqa.push_back(glm::quat(p.w, p.x, p.y, p.z));
            gqb.push_back(glm::quat(q.w, q.x, q.y, q.z));
            // Maps a draw from [-1, 1) to a blend factor in [0, 1): -0.5 becomes 0.25.
            t.push_back(0.5f + 0.5f * unit(random));
        }
        // The benchmarks write results by index, so the elements must exist beforehand; this also
        // keeps allocation out of the timed loops.
        out.resize(kCount);
        gout.resize(kCount);
        qout.resize(kCount);
        gqout.resize(kCount);
        for (size_t i = 0; i < kPointCount; ++i) {
            engine::Vector3 p{unit(random), unit(random), unit(random)};
            points.push_back(p);
            gpoints.push_back(glm::vec3(p.x, p.y, p.z));
        }
        pointsOut.resize(kPointCount);
        gpointsOut.resize(kPointCount);
    }
};

// Built on the first call, which every benchmark makes before its timed loop, so the setup is not
// measured.
Data& data() {
    static Data instance;
    return instance;
}

void BM_Multiply4x4_Engine(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        for (size_t i = 0; i < kCount; ++i) {
            engine::multiplyMatrix4x4(d.a[i], d.b[i], d.out[i]);
        }
        // Makes the compiler assume that memory is read here, so the stores to the output array
        // cannot be dropped as unused.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_Multiply4x4_Glm(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        for (size_t i = 0; i < kCount; ++i) {
            d.gout[i] = d.ga[i] * d.gb[i];
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_TransformPoints_Engine(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        // Both strides equal the size of Vector3, so the points are read and written tightly
        // packed. One call covers the whole array, with a[0] as the matrix for every point.
        engine::transformPointsStrided(d.a[0], d.points.data(), sizeof(engine::Vector3), d.pointsOut.data(),
                                       sizeof(engine::Vector3), kPointCount);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPointCount);
}

void BM_TransformPoints_Glm(benchmark::State& state) {
    Data& d = data();
    const glm::mat4& m = d.ga[0];
    for (auto _ : state) {
        for (size_t i = 0; i < kPointCount; ++i) {
            // The w of 1 applies the translation. The resulting w is dropped without a divide,
            // although the matrix has a nonzero bottom row element and w can differ from 1.
            d.gpointsOut[i] = glm::vec3(m * glm::vec4(d.gpoints[i], 1.0f));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPointCount);
}

void BM_QuaternionToMatrix_Engine(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        for (size_t i = 0; i < kCount; ++i) {
            engine::quaternionToMatrix4x4(d.qa[i], d.out[i]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_QuaternionToMatrix_Glm(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        for (size_t i = 0; i < kCount; ++i) {
            d.gout[i] = glm::mat4_cast(d.gqa[i]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_Inverse_Engine(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        for (size_t i = 0; i < kCount; ++i) {
            // The return value is consumed as well as the matrix written to out, so the work
            // behind it is not optimized away.
            benchmark::DoNotOptimize(engine::Matrix4x4::invert(d.a[i], d.out[i]));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_Inverse_Glm(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        for (size_t i = 0; i < kCount; ++i) {
            d.gout[i] = glm::inverse(d.ga[i]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_Slerp_Engine(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        for (size_t i = 0; i < kCount; ++i) {
            // The factor changes with every pair, so neither side can prepare its weights once for
            // the whole loop.
            engine::slerp(d.qa[i], d.qb[i], d.t[i], d.qout[i]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_Slerp_Glm(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        for (size_t i = 0; i < kCount; ++i) {
            d.gqout[i] = glm::slerp(d.gqa[i], d.gqb[i], d.t[i]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

}  // namespace

BENCHMARK(BM_Multiply4x4_Engine);
BENCHMARK(BM_Multiply4x4_Glm);
BENCHMARK(BM_TransformPoints_Engine);
BENCHMARK(BM_TransformPoints_Glm);
BENCHMARK(BM_QuaternionToMatrix_Engine);
BENCHMARK(BM_QuaternionToMatrix_Glm);
BENCHMARK(BM_Inverse_Engine);
BENCHMARK(BM_Inverse_Glm);
BENCHMARK(BM_Slerp_Engine);
BENCHMARK(BM_Slerp_Glm);
