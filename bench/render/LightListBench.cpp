// Per-node light lists for 10,000 nodes and 8 or 64 point lights beside a
// plain serial loop doing the same work with glm and std::sort: per node and
// light the layer-mask test, the sphere-against-box test, the importance
// (brightness x the distance attenuation) and, per node, the sort of its
// entries by importance, highest first, into one entry array with per-node
// offsets. Ours runs on the calling thread (no scheduler) and on 1 to 8 workers.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include <glm/glm.hpp>

#include "core/threads/JobScheduler.h"
#include "lighting/lights/LightConstants.h"
#include "lighting/lights/LightSharedData.h"
#include "render/culling/ObjectLightLists.h"

namespace {

using namespace engine;

constexpr int32_t kNodeCount = 10000;

struct Scene {
    ActiveLightSet set{kMemDefault};
    RenderItemQueue queue{kMemDefault};

    explicit Scene(int32_t lightCount) {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> where(-50.0f, 50.0f);
        for (int32_t i = 0; i < lightCount; ++i) {
            LightSharedData* d = LightSharedData::create(kMemDefault);
            d->resetToDefaults();
            d->lightType = kLightPoint;
            d->range = 12.0f;
            d->localToWorld.setIdentity();
            const Vector3 at(where(random), where(random), where(random));
            d->localToWorld.m[12] = at.x;
            d->localToWorld.m[13] = at.y;
            d->localToWorld.m[14] = at.z;
            d->updateDerived();
            ActiveLight& r = set.appendRecord();
            r = ActiveLight{};
            r.light = d;
            r.lightType = kLightPoint;
            r.cullingMask = ~0u;
            r.brightness = 1.0f + 0.01f * static_cast<float>(i);
            r.positionAndRange = Vector4(at, d->range);
            r.boundsCenter = at;
            r.boundsExtents = Vector3(d->range, d->range, d->range);
        }
        set.onScreenPointCount = lightCount;
        queue.resize(kNodeCount);
        for (int32_t n = 0; n < kNodeCount; ++n) {
            RenderNode& node = queue.node(n);
            const Vector3 at(where(random), where(random), where(random));
            node.layer = n % 4;
            node.renderData.localToWorld.setIdentity();
            node.renderData.localToWorld.m[12] = at.x;
            node.renderData.localToWorld.m[13] = at.y;
            node.renderData.localToWorld.m[14] = at.z;
            node.renderData.localBounds = AABB{{0, 0, 0}, {1, 1, 1}};
            node.renderData.worldBounds = AABB{at, {1, 1, 1}};
        }
    }
    ~Scene() { queue.clear(); }
};

struct PeerEntry {
    uint32_t light;
    float importance;
};

void BM_LightLists_GlmSortLoop(benchmark::State& state) {
    Scene scene(static_cast<int32_t>(state.range(0)));
    struct PeerLight {
        glm::vec3 position;
        float range, brightness;
        uint32_t mask;
    };
    std::vector<PeerLight> lights;
    for (const ActiveLight& l : scene.set.lights) {
        lights.push_back({glm::vec3(l.positionAndRange.x, l.positionAndRange.y, l.positionAndRange.z),
                          l.positionAndRange.w, l.brightness, l.cullingMask});
    }
    std::vector<PeerEntry> entries;
    std::vector<uint32_t> offsets(kNodeCount + 1);
    for (auto _ : state) {
        entries.clear();
        for (int32_t n = 0; n < kNodeCount; ++n) {
            const RenderNode& node = scene.queue.nodes()[n];
            const glm::vec3 c(node.renderData.worldBounds.center.x, node.renderData.worldBounds.center.y,
                              node.renderData.worldBounds.center.z);
            const glm::vec3 e(node.renderData.worldBounds.extent.x, node.renderData.worldBounds.extent.y,
                              node.renderData.worldBounds.extent.z);
            const uint32_t layerBit = 1u << node.layer;
            offsets[n] = static_cast<uint32_t>(entries.size());
            const size_t first = entries.size();
            for (uint32_t i = 0; i < lights.size(); ++i) {
                const PeerLight& l = lights[i];
                if ((l.mask & layerBit) == 0) continue;
                const glm::vec3 d = glm::max(glm::abs(l.position - c) - e, glm::vec3(0.0f));
                if (glm::dot(d, d) > l.range * l.range) continue;
                const glm::vec3 o = l.position - c;
                const float a = 1.0f / (kLightAttenuationFactor / (l.range * l.range) * glm::dot(o, o) + 1.0f);
                entries.push_back({i, l.brightness * a});
            }
            std::sort(entries.begin() + static_cast<std::ptrdiff_t>(first), entries.end(),
                      [](const PeerEntry& a, const PeerEntry& b) { return a.importance > b.importance; });
        }
        offsets[kNodeCount] = static_cast<uint32_t>(entries.size());
        benchmark::DoNotOptimize(entries.data());
    }
    state.counters["entries"] = static_cast<double>(entries.size());
    state.counters["per_node"] = benchmark::Counter(static_cast<double>(state.iterations()) * kNodeCount,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LightLists_GlmSortLoop)->Arg(8)->Arg(64)->UseRealTime();

// Arguments: lights, workers (0 = no scheduler).
void BM_LightLists_Engine(benchmark::State& state) {
    const int32_t workers = static_cast<int32_t>(state.range(1));
    if (workers > 0) createJobScheduler(nullptr, "Light List Bench", workers);
    {
        Scene scene(static_cast<int32_t>(state.range(0)));
        ObjectLightLists lists;
        for (auto _ : state) {
            startObjectLightListJob(0, scene.queue, scene.set, lists);
            waitForJobAndClear(lists.fence);
            benchmark::DoNotOptimize(lists.entries.data());
        }
        state.counters["entries"] = static_cast<double>(lists.entries.size());
        state.counters["per_node"] = benchmark::Counter(static_cast<double>(state.iterations()) * kNodeCount,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    if (workers > 0) destroyJobScheduler();
}
// 1, 2 and 4 workers show how the speed-up scales on a shared machine.
BENCHMARK(BM_LightLists_Engine)
    ->Args({8, 0})
    ->Args({8, 1})
    ->Args({8, 2})
    ->Args({8, 4})
    ->Args({8, 8})
    ->Args({64, 0})
    ->Args({64, 1})
    ->Args({64, 2})
    ->Args({64, 4})
    ->Args({64, 8})
    ->UseRealTime();

}  // namespace
