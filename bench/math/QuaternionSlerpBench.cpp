// The engine's quaternion slerp beside glm::slerp, both over the same 10^6
// pairs of unit quaternions with their blend factors, ten passes per
// iteration: 10^7 slerps, figures per slerp. Both take the shorter arc and
// fall back to a linear blend for nearly equal rotations.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "math/Quaternion.h"

namespace {

using engine::Quaternion;

constexpr size_t kPairs = 1'000'000;
constexpr int kPasses = 10;

struct Pairs {
    std::vector<Quaternion> a, b;
    std::vector<float> t;

    Pairs() : a(kPairs), b(kPairs), t(kPairs) {
        std::mt19937 random(1234);
        std::uniform_real_distribution<float> component(-1.0f, 1.0f), blend(0.0f, 1.0f);
        auto unit = [&] {
            return engine::normalize(Quaternion{component(random), component(random), component(random),
                                                component(random)});
        };
        for (size_t i = 0; i < kPairs; ++i) {
            a[i] = unit();
            // Every eighth pair nearly equal, so both take their linear branch too.
            b[i] = i % 8 == 0 ? engine::normalize(a[i] + Quaternion{1e-4f, 0, 0, 0}) : unit();
            t[i] = blend(random);
        }
    }
};

const Pairs& pairs() {
    static const Pairs instance;
    return instance;
}

void BM_EngineQuaternionSlerp(benchmark::State& state) {
    const Pairs& p = pairs();
    std::vector<Quaternion> out(kPairs);
    for (auto _ : state) {
        for (int pass = 0; pass < kPasses; ++pass) {
            for (size_t i = 0; i < kPairs; ++i) engine::slerp(p.a[i], p.b[i], p.t[i], out[i]);
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * kPasses * int64_t(kPairs));
}
BENCHMARK(BM_EngineQuaternionSlerp)->Unit(benchmark::kMillisecond);

void BM_GlmQuaternionSlerp(benchmark::State& state) {
    const Pairs& p = pairs();
    std::vector<glm::quat> a(kPairs), b(kPairs), out(kPairs);
    for (size_t i = 0; i < kPairs; ++i) {
        a[i] = glm::quat(p.a[i].w, p.a[i].x, p.a[i].y, p.a[i].z);
        b[i] = glm::quat(p.b[i].w, p.b[i].x, p.b[i].y, p.b[i].z);
    }
    for (auto _ : state) {
        for (int pass = 0; pass < kPasses; ++pass) {
            for (size_t i = 0; i < kPairs; ++i) out[i] = glm::slerp(a[i], b[i], p.t[i]);
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * kPasses * int64_t(kPairs));
}
BENCHMARK(BM_GlmQuaternionSlerp)->Unit(benchmark::kMillisecond);

}  // namespace
