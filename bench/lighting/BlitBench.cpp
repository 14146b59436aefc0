// A 1920 x 1080 copy from one render texture into another: the engine's
// blitToRenderTarget (the built-in copy material's pass, a quad over the
// destination) beside glBlitFramebuffer between two framebuffers of the same
// size and format on the same context. Each iteration ends in glFinish on
// both sides, so the figures are the work done. Goal: at most 1.5x the peer.

#include <benchmark/benchmark.h>

#include <GL/glcorearb.h>

#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/gl/GlBlitFixture.h"
#include "support/GlTestDevice.h"

namespace {

using namespace engine;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

struct BlitWorld {
    BlitWorld() {
        device = test::startGlTestDevice();
        if (device == nullptr) return;
        blitgl::startBlitWorld(device);
        TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool();
        source = pool->getTemporary(kWidth, kHeight, kDepthNone, kRenderFormatDefault, 0, 0, 0, 1);
        destination = pool->getTemporary(kWidth, kHeight, kDepthNone, kRenderFormatDefault, 0, 0, 0, 1);
        setActiveRenderTarget(source, 0, -1, 0, 0);
        const float colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
        device->clear(kClearAll, colour, kClearDepthFar, 0);
    }
    GlDevice* device = nullptr;
    RenderTargetTexture* source = nullptr;
    RenderTargetTexture* destination = nullptr;
};

BlitWorld& world() {
    static BlitWorld made;
    return made;
}

void BM_BlitToRenderTarget1080p(benchmark::State& state) {
    BlitWorld& w = world();
    if (w.device == nullptr || w.source == nullptr || w.destination == nullptr) {
        return state.SkipWithError("no OpenGL context");
    }
    ShaderPassContext& context = *getShaderPassContext();
    for (auto _ : state) {
        blitToRenderTarget(context, w.source, w.destination);
        glFinish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_BlitToRenderTarget1080p)->Unit(benchmark::kMillisecond);

void BM_GlBlitFramebuffer1080p(benchmark::State& state) {
    if (world().device == nullptr) return state.SkipWithError("no OpenGL context");
    GLuint textures[2] = {};
    GLuint framebuffers[2] = {};
    glCreateTextures(GL_TEXTURE_2D, 2, textures);
    glCreateFramebuffers(2, framebuffers);
    for (int32_t i = 0; i < 2; ++i) {
        glTextureStorage2D(textures[i], 1, GL_RGBA8, kWidth, kHeight);
        glNamedFramebufferTexture(framebuffers[i], GL_COLOR_ATTACHMENT0, textures[i], 0);
    }
    const float colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    glClearNamedFramebufferfv(framebuffers[0], GL_COLOR, 0, colour);
    for (auto _ : state) {
        glBlitNamedFramebuffer(framebuffers[0], framebuffers[1], 0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight,
                               GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glFinish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
    glDeleteFramebuffers(2, framebuffers);
    glDeleteTextures(2, textures);
}
BENCHMARK(BM_GlBlitFramebuffer1080p)->Unit(benchmark::kMillisecond);

}  // namespace
