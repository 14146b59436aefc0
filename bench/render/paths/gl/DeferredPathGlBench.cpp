// One frame of the fixture scene (a cube and a sphere on a plane, 96 x 96)
// under 64 point lights on the OpenGL device: through the deferred shading
// path (G-buffer, 64 marked light volumes, resolve) beside the forward path
// (a base pass and, per object, one additive pass for every light that
// reaches it, under the light's scissor). Both light the same objects with
// the same lights; each iteration ends in glFinish. Goal: reported.

#include <benchmark/benchmark.h>

#include <GL/glcorearb.h>

#include <memory>
#include <vector>

#include "render/paths/gl/DeferredLitScene.h"
#include "render/paths/gl/ForwardLitScene.h"
#include "renderers/RendererClasses.h"

namespace {

using namespace engine;

// 64 point lights over the plane, an 8 x 8 grid one unit up, of range 1.5.
std::vector<forwardgl::ScenePointLight> gridLights() {
    std::vector<forwardgl::ScenePointLight> lights;
    for (int32_t i = 0; i < 64; ++i) {
        const float x = -3.5f + float(i % 8), z = -3.5f + float(i / 8);
        const ColorRGBAf colour{0.2f + 0.1f * float(i % 3), 0.2f + 0.1f * float(i % 5), 0.3f, 1.0f};
        lights.push_back({{x, 1.0f, z}, colour, 1.5f});
    }
    return lights;
}

struct GlWorld {
    GlWorld() {
        addRendererClassRegistrations();
        device = test::startGlTestDevice();
        if (device != nullptr) blitgl::startBlitWorld(device);
    }
    GlDevice* device = nullptr;
};

GlWorld& world() {
    static GlWorld made;
    return made;
}

void BM_DeferredShadingPath64PointLights(benchmark::State& state) {
    if (world().device == nullptr) return state.SkipWithError("no OpenGL context");
    std::vector<deferredgl::FixtureLight> lights;
    for (const forwardgl::ScenePointLight& light : gridLights())
        lights.push_back({kLightPoint, light.position, {0.0f, 0.0f, 1.0f}, light.color, light.range});
    deferredgl::DeferredLitScene scene(lights);
    scene.finish();
    if (!scene.valid()) return state.SkipWithError("fixture shaders unsupported");
    for (auto _ : state) {
        scene.renderDeferred(3);
        glFinish();
    }
}
BENCHMARK(BM_DeferredShadingPath64PointLights)->Unit(benchmark::kMillisecond);

void BM_ForwardPath64PointLights(benchmark::State& state) {
    if (world().device == nullptr) return state.SkipWithError("no OpenGL context");
    const std::vector<forwardgl::ScenePointLight> lights = gridLights();
    forwardgl::ForwardLitScene scene(&lights);
    if (!scene.valid()) return state.SkipWithError("fixture shaders unsupported");
    for (auto _ : state) {
        scene.beginFrame();
        scene.renderForwardOpaque();
        glFinish();
    }
}
BENCHMARK(BM_ForwardPath64PointLights)->Unit(benchmark::kMillisecond);

}  // namespace
