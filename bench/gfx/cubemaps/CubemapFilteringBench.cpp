// A 256 x 256 cube with its full mip chain on the OpenGL device: filterCubemap
// run as a reflection probe runs it (level 1 alone, then the rest with the
// glossy chain) beside blendCubemaps copying the same cube, every level and
// face, into another (a cube blended with itself at 1). Both draw their face
// quads through the fixture shaders of tests/gfx/cubemaps/gl/; each
// iteration ends in glFinish, so the figures are the work done.

#include <benchmark/benchmark.h>

#include <GL/glcorearb.h>

#include "gfx/cubemaps/CubemapFiltering.h"
#include "gfx/cubemaps/gl/CubemapShaderFixture.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/gl/GlBlitFixture.h"
#include "support/GlTestDevice.h"

namespace {

using namespace engine;

constexpr int32_t kSize = 256;
constexpr int32_t kAllLevels = 0x7FFFFFFF;

RenderTargetTexture* mippedCube() {
    auto* texture = static_cast<RenderTargetTexture*>(
        createObjectOfClass(RenderTargetTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    texture->resetToDefaults();
    texture->setWidth(kSize);
    texture->setHeight(kSize);
    texture->setDimension(kTextureDimensionCube);
    texture->setMipChainEnabled(true);
    texture->setAutoMipGeneration(false);
    texture->finishSetup(kSetupEntityByCode);
    texture->ensureCreated();
    return texture;
}

struct CubeWorld {
    CubeWorld() {
        device = test::startGlTestDevice();
        if (device == nullptr) return;
        blitgl::startBlitWorld(device);
        forgetCubemapMaterials();
        cubegl::loadCubemapShaders();
        source = mippedCube();
        work = mippedCube();
        copy = mippedCube();
        for (int32_t face = 0; face < 6; ++face) {
            setActiveRenderTarget(source, 0, face, 0, 0);
            const float colour[4] = {0.2f * float(face % 3), 0.5f, 0.15f * float(face), 1.0f};
            device->clear(kClearAll, colour, kClearDepthFar, 0);
        }
        setActiveRenderTarget(nullptr, 0, -1, 0, 0);
    }
    GlDevice* device = nullptr;
    RenderTargetTexture* source = nullptr;
    RenderTargetTexture* work = nullptr;
    RenderTargetTexture* copy = nullptr;
};

CubeWorld& world() {
    static CubeWorld made;
    return made;
}

void BM_FilterCubemap256(benchmark::State& state) {
    CubeWorld& w = world();
    if (w.device == nullptr || w.source == nullptr) return state.SkipWithError("no OpenGL context");
    for (auto _ : state) {
        filterCubemap(w.source, w.work, true, 63, 1, 1, false);
        const int32_t finished = filterCubemap(w.source, w.work, true, 63, 2, kAllLevels, true);
        glFinish();
        benchmark::DoNotOptimize(finished);
    }
}
BENCHMARK(BM_FilterCubemap256)->Unit(benchmark::kMillisecond);

void BM_BlendCubemapsCopyAllLevels256(benchmark::State& state) {
    CubeWorld& w = world();
    if (w.device == nullptr || w.source == nullptr) return state.SkipWithError("no OpenGL context");
    for (auto _ : state) {
        const bool drawn = blendCubemaps(w.source, w.source, 1.0f, w.copy);
        glFinish();
        benchmark::DoNotOptimize(drawn);
    }
}
BENCHMARK(BM_BlendCubemapsCopyAllLevels256)->Unit(benchmark::kMillisecond);

}  // namespace
