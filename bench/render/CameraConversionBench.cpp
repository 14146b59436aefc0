// A camera's world -> screen and screen -> world conversions of 100,000 points
// beside glm::project and glm::unProject with the same view, projection and
// viewport (1920 x 1080): one call per point (which finds the camera's pixel
// rectangle every time) and one call for all the points. glm::project takes the view and the projection apart
// and multiplies both per point; the camera multiplies its cached
// projection x view. glm::unProject inverts projection x view for every point,
// while the camera keeps its inverse until its matrices change, so a third
// figure runs glm's unprojection with the inverse taken once: the same work as
// the camera's.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "objects/entities/EngineClasses.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "render/RenderClasses.h"
#include "render/camera/CameraComponent.h"

namespace {

using namespace engine;

constexpr int kPointCount = 100000;

Matrix4x4 fromGlm(const glm::mat4& m) {
    Matrix4x4 out;
    // Both are column-major with the translation in elements 12-14.
    std::memcpy(out.m, &m[0][0], sizeof(out.m));
    return out;
}

struct Scene {
    glm::mat4 view;
    glm::mat4 projection;
    glm::vec4 viewport{0.0f, 0.0f, 1920.0f, 1080.0f};
    SurfaceRecord target{};
    CameraComponent* camera = nullptr;
    std::vector<Vector3> world;
    std::vector<glm::vec3> glmWorld;
    std::vector<Vector3> screen;     // z = distance in front of the camera
    std::vector<glm::vec3> glmScreen;  // z = window depth 0..1

    Scene() {
        addRenderClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        camera = static_cast<CameraComponent*>(
            createObjectOfClass(CameraComponent::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        camera->resetToDefaults();
        target.width = 1920;
        target.height = 1080;
        SurfaceHandle color = &target;
        camera->setTargetBuffers(nullptr, 1, &color, nullptr, nullptr);

        projection = glm::perspective(glm::radians(60.0f), 16.0f / 9.0f, 0.3f, 1000.0f);
        view = glm::lookAt(glm::vec3(3, 8, -12), glm::vec3(0, 0, 40), glm::vec3(0, 1, 0));
        camera->setWorldToCameraMatrix(fromGlm(view));
        camera->setProjectionMatrix(fromGlm(projection));

        std::mt19937 random(66);
        std::uniform_real_distribution<float> spread(-30.0f, 30.0f), ahead(5.0f, 300.0f), unit(0.0f, 1.0f);
        world.reserve(kPointCount);
        for (int i = 0; i < kPointCount; ++i) {
            const Vector3 p(spread(random), spread(random) * 0.5f, ahead(random));
            world.push_back(p);
            glmWorld.emplace_back(p.x, p.y, p.z);
            const float x = unit(random) * 1920.0f;
            const float y = unit(random) * 1080.0f;
            screen.emplace_back(x, y, ahead(random));
            glmScreen.emplace_back(x, y, unit(random));
        }
    }
};

Scene& scene() {
    static Scene instance;
    return instance;
}

void BM_WorldToScreen_Camera(benchmark::State& state) {
    Scene& s = scene();
    std::vector<Vector3> out(kPointCount);
    for (auto _ : state) {
        for (int i = 0; i < kPointCount; ++i) out[i] = s.camera->worldToScreenPoint(s.world[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPointCount);
}
BENCHMARK(BM_WorldToScreen_Camera);

void BM_WorldToScreen_CameraAllPoints(benchmark::State& state) {
    Scene& s = scene();
    std::vector<Vector3> out(kPointCount);
    for (auto _ : state) {
        s.camera->worldToScreenPoints(s.world.data(), kPointCount, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPointCount);
}
BENCHMARK(BM_WorldToScreen_CameraAllPoints);

void BM_WorldToScreen_GlmProject(benchmark::State& state) {
    Scene& s = scene();
    std::vector<glm::vec3> out(kPointCount);
    for (auto _ : state) {
        for (int i = 0; i < kPointCount; ++i) out[i] = glm::project(s.glmWorld[i], s.view, s.projection, s.viewport);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPointCount);
}
BENCHMARK(BM_WorldToScreen_GlmProject);

void BM_ScreenToWorld_Camera(benchmark::State& state) {
    Scene& s = scene();
    std::vector<Vector3> out(kPointCount);
    for (auto _ : state) {
        for (int i = 0; i < kPointCount; ++i) out[i] = s.camera->screenToWorldPoint(s.screen[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPointCount);
}
BENCHMARK(BM_ScreenToWorld_Camera);

void BM_ScreenToWorld_CameraAllPoints(benchmark::State& state) {
    Scene& s = scene();
    std::vector<Vector3> out(kPointCount);
    for (auto _ : state) {
        s.camera->screenToWorldPoints(s.screen.data(), kPointCount, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPointCount);
}
BENCHMARK(BM_ScreenToWorld_CameraAllPoints);

void BM_ScreenToWorld_GlmUnProject(benchmark::State& state) {
    Scene& s = scene();
    std::vector<glm::vec3> out(kPointCount);
    for (auto _ : state) {
        for (int i = 0; i < kPointCount; ++i) out[i] = glm::unProject(s.glmScreen[i], s.view, s.projection, s.viewport);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPointCount);
}
BENCHMARK(BM_ScreenToWorld_GlmUnProject);

// glm::unProject's arithmetic with its inverse taken once.
void BM_ScreenToWorld_GlmInverseOnce(benchmark::State& state) {
    Scene& s = scene();
    std::vector<glm::vec3> out(kPointCount);
    for (auto _ : state) {
        const glm::mat4 inverse = glm::inverse(s.projection * s.view);
        for (int i = 0; i < kPointCount; ++i) {
            glm::vec4 tmp(s.glmScreen[i], 1.0f);
            tmp.x = (tmp.x - s.viewport[0]) / s.viewport[2];
            tmp.y = (tmp.y - s.viewport[1]) / s.viewport[3];
            tmp = tmp * 2.0f - 1.0f;
            glm::vec4 object = inverse * tmp;
            object /= object.w;
            out[i] = glm::vec3(object);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPointCount);
}
BENCHMARK(BM_ScreenToWorld_GlmInverseOnce);

}  // namespace
