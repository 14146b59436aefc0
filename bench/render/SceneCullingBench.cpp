// Scene culling of 100,000 registry entries against a camera frustum beside a
// plain glm loop doing the same work: per entry the layer-mask, drawable,
// removal and detail-level checks, then the centre/extent box test against the
// six planes taken from the view-projection matrix, and the index of each
// survivor written to an output array in order. Ours runs on the calling
// thread (no scheduler) and on 1, 4 and 8 workers; figures are per box.

#include <benchmark/benchmark.h>

#include <vector>

#include <glm/glm.hpp>

#include "core/threads/JobScheduler.h"
#include "drawing/nodes/RendererDrawInfo.h"
#include "gfx/device/ProjectionState.h"
#include "math/FrustumBoxes.h"
#include "render/culling/CullingResults.h"
#include "render/culling/SceneCulling.h"

namespace {

using namespace engine;

constexpr int kBoxCount = bench::kFrustumBoxCount;

// The shared boxes with a registry entry each (layers 0-3, all in the mask).
struct Scene : bench::FrustumBoxes {
    RendererDrawInfo drawInfo{kRendererKindRigidMesh};
    std::vector<RegistryEntry> nodes;

    Scene() {
        nodes.resize(kBoxCount);
        for (int i = 0; i < kBoxCount; ++i) {
            nodes[i].drawInfo = &drawInfo;
            nodes[i].layer = i % 4;
        }
    }
};

Scene& scene() {
    static Scene instance;
    return instance;
}

void setPerBox(benchmark::State& state, int visible) {
    state.counters["visible"] = visible;
    // Seconds per box (printed with its n for nanoseconds).
    state.counters["per_box"] = benchmark::Counter(
        kBoxCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * kBoxCount);
}

void BM_SceneCull_Glm(benchmark::State& state) {
    Scene& s = scene();
    std::vector<int32_t> out(kBoxCount);
    const uint32_t mask = 0xFFFFFFFFu;
    int visible = 0;
    for (auto _ : state) {
        glm::vec4 planes[6];
        bench::glmFrustumPlanes(s.glmViewProjection, planes);
        int32_t count = 0;
        for (int32_t i = 0; i < kBoxCount; ++i) {
            const RegistryEntry& node = s.nodes[i];
            if (((mask >> node.layer) & 1u) == 0 || node.drawInfo == nullptr ||
                (node.flags & kRegistryEntryRemovalPending) != 0 || node.lodGroupIndex != 0) {
                continue;
            }
            if (bench::glmBoxInsidePlanes(s.glmBoxes[i], planes)) out[count++] = i;
        }
        benchmark::DoNotOptimize(out.data());
        visible = count;
    }
    setPerBox(state, visible);
}
BENCHMARK(BM_SceneCull_Glm);

// Argument: workers, 0 = no scheduler (the calling thread alone).
void BM_SceneCull_Engine(benchmark::State& state) {
    Scene& s = scene();
    const int32_t workers = static_cast<int32_t>(state.range(0));
    if (workers > 0) createJobScheduler(nullptr, "Culling Bench", workers);
    CullingResults results;
    results.init();
    Plane planes[6];
    extractFrustumPlanes(s.viewProjection, planes);
    CullingParameters& p = results.parameters;
    p.setCullingPlanes(planes, 6);
    p.cullingMask = 0xFFFFFFFFu;
    p.inputs[kCullingDynamicList] = CullingInputList{s.boxes.data(), s.nodes.data(), kBoxCount};
    results.visible[kCullingDynamicList].allocate(kBoxCount);
    int visible = 0;
    for (auto _ : state) {
        scheduleSceneCulling(results);
        waitForJob(results.cullingFence);
        visible = results.visible[kCullingDynamicList].count;
        benchmark::DoNotOptimize(results.visible[kCullingDynamicList].indices);
    }
    results.release();
    if (workers > 0) destroyJobScheduler();
    setPerBox(state, visible);
}
BENCHMARK(BM_SceneCull_Engine)->Arg(0)->Arg(1)->Arg(4)->Arg(8)->UseRealTime();

}  // namespace
