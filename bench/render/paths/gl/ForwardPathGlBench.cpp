// One frame of the forward-lit fixture scene (a cube and a sphere on a plane
// under a directional and a point light, a transparent sphere; 96 x 96) on the
// OpenGL device: through the forward path (entries, light set-ups, sort,
// state tracking, base and additive passes) beside the same material passes,
// light writes and draws made directly with set-ups kept from the start. Each
// iteration ends in glFinish on both sides. Goal: at most 1.5x the peer.

#include <benchmark/benchmark.h>

#include <GL/glcorearb.h>

#include <memory>

#include "render/paths/gl/ForwardLitScene.h"

namespace {

using namespace engine;

struct LitWorld {
    LitWorld() {
        device = test::startGlTestDevice();
        if (device == nullptr) return;
        blitgl::startBlitWorld(device);
        scene = std::make_unique<forwardgl::ForwardLitScene>();
        if (!scene->valid()) scene.reset();
    }
    GlDevice* device = nullptr;
    std::unique_ptr<forwardgl::ForwardLitScene> scene;
};

LitWorld& world() {
    static LitWorld made;
    return made;
}

void BM_ForwardPathLitSceneFrame(benchmark::State& state) {
    LitWorld& w = world();
    if (w.scene == nullptr) return state.SkipWithError("no OpenGL context");
    for (auto _ : state) {
        w.scene->beginFrame();
        w.scene->renderForward();
        glFinish();
    }
}
BENCHMARK(BM_ForwardPathLitSceneFrame)->Unit(benchmark::kMicrosecond);

void BM_DirectDrawsLitSceneFrame(benchmark::State& state) {
    LitWorld& w = world();
    if (w.scene == nullptr) return state.SkipWithError("no OpenGL context");
    for (auto _ : state) {
        w.scene->beginFrame();
        w.scene->drawDirect();
        glFinish();
    }
}
BENCHMARK(BM_DirectDrawsLitSceneFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
