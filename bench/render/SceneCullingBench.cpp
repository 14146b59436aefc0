// Scene culling of 100,000 registry entries against a camera frustum beside a
// plain glm loop doing the same work: per entry the layer-mask, drawable,
// removal and detail-level checks, then the centre/extent box test against the
// six planes taken from the view-projection matrix, and the index of each
// survivor written to an output array in order. Ours runs on the calling
// thread (no scheduler) and on 1, 4 and 8 workers; figures are per box.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "core/threads/JobScheduler.h"
#include "gfx/device/ProjectionState.h"
#include "render/culling/CullingResults.h"
#include "render/culling/SceneCulling.h"
#include "render/nodes/RendererDrawInfo.h"

namespace {

using namespace engine;

constexpr int kBoxCount = 100000;

struct GlmBox {
    glm::vec3 center;
    glm::vec3 extent;
};

struct Scene {
    glm::mat4 glmViewProjection;
    Matrix4x4 viewProjection;
    RendererDrawInfo drawInfo{kRendererKindRigidMesh};
    std::vector<RegistryEntry> nodes;
    std::vector<AABB> boxes;
    std::vector<GlmBox> glmBoxes;

    Scene() {
        const glm::mat4 projection = glm::perspective(glm::radians(60.0f), 16.0f / 9.0f, 0.3f, 500.0f);
        const glm::mat4 view = glm::lookAt(glm::vec3(0, 10, 0), glm::vec3(40, 0, 60), glm::vec3(0, 1, 0));
        glmViewProjection = projection * view;
        // Both matrices are column-major with the translation in elements 12-14.
        std::memcpy(viewProjection.m, &glmViewProjection[0][0], sizeof(viewProjection.m));

        std::mt19937 random(2024);
        std::uniform_real_distribution<float> position(-400.0f, 400.0f), size(0.2f, 6.0f);
        for (int i = 0; i < kBoxCount; ++i) {
            AABB box{{position(random), position(random) * 0.1f, position(random)},
                     {size(random), size(random), size(random)}};
            RegistryEntry entry;
            entry.drawInfo = &drawInfo;
            entry.layer = i % 4;
            nodes.push_back(entry);
            boxes.push_back(box);
            glmBoxes.push_back({glm::vec3(box.center.x, box.center.y, box.center.z),
                                glm::vec3(box.extent.x, box.extent.y, box.extent.z)});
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
        const glm::mat4 t = glm::transpose(s.glmViewProjection);
        const glm::vec4 planes[6] = {t[3] + t[0], t[3] - t[0], t[3] + t[1], t[3] - t[1], t[3] + t[2], t[3] - t[2]};
        int32_t count = 0;
        for (int32_t i = 0; i < kBoxCount; ++i) {
            const RegistryEntry& node = s.nodes[i];
            if (((mask >> node.layer) & 1u) == 0 || node.drawInfo == nullptr ||
                (node.flags & kRegistryEntryRemovalPending) != 0 || node.lodGroupIndex != 0) {
                continue;
            }
            const GlmBox& box = s.glmBoxes[i];
            bool inside = true;
            for (const glm::vec4& plane : planes) {
                const glm::vec3 normal(plane);
                if (glm::dot(normal, box.center) + glm::dot(glm::abs(normal), box.extent) + plane.w < 0.0f) {
                    inside = false;
                    break;
                }
            }
            if (inside) out[count++] = i;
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
