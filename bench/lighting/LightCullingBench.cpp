// Culling 1,000 local lights against six frustum planes beside a plain glm
// loop doing the same work: per light the distance of its centre outside the
// planes (0 inside, else the nearest plane it lies behind), then visible when
// the radius exceeds it, near with a fade when twice the radius does, else
// dropped; indices and fades appended in order. Both run on one thread.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include <glm/glm.hpp>

#include "lighting/lights/ActiveLightSet.h"

namespace {

using namespace engine;

constexpr int kLightCount = 1000;

struct Lights {
    std::vector<Sphere> spheres;
    Plane planes[6];

    Lights() {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> where(-60.0f, 60.0f);
        std::uniform_real_distribution<float> size(0.5f, 12.0f);
        for (int i = 0; i < kLightCount; ++i) spheres.push_back(Sphere{{where(random), where(random), where(random)}, size(random)});
        // A box-shaped view of half-size 30 around the origin, planes facing in.
        const Vector3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        for (int p = 0; p < 6; ++p) planes[p] = Plane{normals[p], 30.0f};
    }
};

Lights& lights() {
    static Lights instance;
    return instance;
}

void setPerLight(benchmark::State& state, int kept) {
    state.counters["kept"] = kept;
    state.counters["per_light"] = benchmark::Counter(
        kLightCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * kLightCount);
}

void BM_LightCull_Ours(benchmark::State& state) {
    Lights& l = lights();
    LightCullOutput out(kMemDefault);
    out.visible.reserve(kLightCount);
    out.nearby.reserve(kLightCount);
    out.fades.reserve(kLightCount);
    for (auto _ : state) {
        out.visible.clear();
        out.nearby.clear();
        out.fades.clear();
        cullLocalLightChunk(l.spheres.data(), 0, kLightCount, l.planes, 6, out);
        benchmark::DoNotOptimize(out.visible.data());
        benchmark::DoNotOptimize(out.fades.data());
    }
    setPerLight(state, out.visible.size() + out.nearby.size());
}

void BM_LightCull_Glm(benchmark::State& state) {
    Lights& l = lights();
    std::vector<glm::vec4> centres;
    std::vector<glm::vec4> planes;
    for (const Sphere& s : l.spheres) centres.emplace_back(s.center.x, s.center.y, s.center.z, s.radius);
    for (const Plane& p : l.planes) planes.emplace_back(p.normal.x, p.normal.y, p.normal.z, p.distance);
    std::vector<int32_t> visible, nearby;
    std::vector<float> fades;
    visible.reserve(kLightCount);
    nearby.reserve(kLightCount);
    fades.reserve(kLightCount);
    for (auto _ : state) {
        visible.clear();
        nearby.clear();
        fades.clear();
        for (int i = 0; i < kLightCount; ++i) {
            const glm::vec3 c(centres[i]);
            const float radius = centres[i].w;
            float d = 0.0f;
            bool outside = false;
            for (const glm::vec4& p : planes) {
                const float s = glm::dot(glm::vec3(p), c) + p.w;
                if (s < 0.0f && (!outside || -s < d)) {
                    d = -s;
                    outside = true;
                }
            }
            if (radius > d) {
                visible.push_back(i);
            } else if (2.0f * radius > d) {
                nearby.push_back(i);
                fades.push_back(1.0f - (d - radius) / radius);
            }
        }
        benchmark::DoNotOptimize(visible.data());
        benchmark::DoNotOptimize(fades.data());
    }
    setPerLight(state, int(visible.size() + nearby.size()));
}

BENCHMARK(BM_LightCull_Ours);
BENCHMARK(BM_LightCull_Glm);

}  // namespace
