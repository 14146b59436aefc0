/*
 * Clears targets, draws screen quads, binds render targets and packs shader parameters for the
 * graphics device. A clear first asks clearNeedsQuad, which picks the device's own clear or a quad
 * drawn with one pass of the clear shader; the quad path changes the matrices and the wireframe
 * state and puts both back. Binding consumes the pending actions stored on the surfaces, so
 * binding the same surfaces again starts from zero actions unless new ones were set.
 */
#include "render/ScreenDrawing.h"

#include <cstring>
#include <utility>

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ProjectionState.h"
#include "gfx/device/ScreenProjection.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/shaders/GpuProgram.h"
#include "gfx/device/shaders/GpuProgramParameters.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "objects/model/ObjectRegistry.h"

namespace engine {
namespace {

constexpr int32_t kImmediateQuads = 2;

// The clear material, made once per clear shader; kept by instance id so that
// a material destroyed with the scene objects is made again, never used freed.
InstanceId gClearMaterialId = 0;

// Returns the cached material while its id still resolves and it is built on the given shader;
// otherwise makes one and records its id. A failed creation stores 0, so the next call tries
// again.
MaterialAsset* clearMaterialFor(ShaderAsset* shader) {
    auto* material = static_cast<MaterialAsset*>(gClearMaterialId != 0 ? resolveInstanceId(gClearMaterialId) : nullptr);
    if (material != nullptr && material->sharedData() != nullptr && material->sharedData()->shader == shader) {
        return material;
    }
    material = MaterialAsset::createForShader(shader, kEngineMaterialFlags);
    gClearMaterialId = material != nullptr ? material->getInstanceId() : 0;
    return material;
}

// A side of 256 at level 2 gives 64; a side of 4 at level 3 shifts to 0 and is raised to 1. Level
// 0 and negative levels leave the side unshifted.
int32_t levelSide(int32_t side, int32_t mipLevel) {
    const int32_t shifted = mipLevel > 0 ? side >> mipLevel : side;
    return shifted > 1 ? shifted : 1;
}

void takePendingActions(SurfaceHandle surface, uint8_t* load, uint8_t* store) {
    if (surface == nullptr) return;
    *load = surface->pendingLoadAction;
    *store = surface->pendingStoreAction;
    // Zeroed once read, so the actions apply to a single binding.
    surface->pendingLoadAction = 0;
    surface->pendingStoreAction = 0;
}

}  // namespace

bool clearNeedsQuad(GraphicsDevice& device) {
    const GpuCaps& caps = *getGpuCaps();
    if (caps.requiresDrawnClears) return true;
    if (caps.clearsPartialTargets) return false;
    const int32_t mipLevel = device.recordedMipLevel();
    const int32_t width = levelSide(device.getActiveTargetWidth(), mipLevel);
    const int32_t height = levelSide(device.getActiveTargetHeight(), mipLevel);
    int32_t viewport[4];
    device.getViewport(viewport);
    // At level 1 of a 512 by 256 target, the viewport must be exactly 0, 0, 256, 128 for the
    // device's clear to be used; a difference in any value means a quad.
    return viewport[0] != 0 || viewport[1] != 0 || viewport[2] != width || viewport[3] != height;
}

void clearRenderTarget(uint32_t flags, const float colour[4], float depth, int32_t stencil,
                       ShaderPassContext* renderState) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    if (clearNeedsQuad(*device)) {
        clearByQuad(flags, colour, depth, stencil, renderState);
        return;
    }
    device->clear(flags, colour, depth, stencil);
}

void clearByQuad(uint32_t flags, const float colour[4], float /*depth*/, int32_t /*stencil*/,
                 ShaderPassContext* renderState) {
    clearByQuadWithShader(getBuiltinQuadShader(), flags, colour, renderState);
}

void clearByQuadWithShader(ShaderAsset* shader, uint32_t flags, const float colour[4], ShaderPassContext* renderState) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    ShaderPassContext* context = renderState != nullptr ? renderState : getShaderPassContext();
    if (device == nullptr || context == nullptr || shader == nullptr) return;
    const ShaderRuntime* runtime = shader->runtimeData();
    const SubShaderRuntime* subShader = runtime != nullptr ? runtime->activeSubShaderRuntime() : nullptr;
    // The flag bits index the passes directly below, so a sub-shader with another number of passes
    // cannot be matched to the flag combinations.
    if (subShader == nullptr || subShader->passes.size() != kClearShaderPassCount) return;
    MaterialAsset* material = clearMaterialFor(shader);
    if (material == nullptr) return;

    // Captured before the orthographic projection replaces the matrices; each return after this
    // point has to restore it.
    SavedMatrixState saved;
    saved.capture(*device);
    setOrthoProjection(-1.0f, kOrthoFarPlane, *device);
    const uint32_t* channels =
        material->applyPass(static_cast<int32_t>(flags & kClearAll), *context, runtime->activeSubShader, true);
    if (channels == nullptr) {
        saved.restore();
        return;
    }
    // Read once the pass is known to apply, so the early return above has only the matrices to
    // restore. With wireframe off, the quad fills its area instead of drawing its edges.
    const bool wireframe = device->getRenderModeFlag();
    device->setRenderModeFlag(false);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float* c = colour != nullptr ? colour : white;
    device->immediateBegin(kImmediateQuads, channels);
    device->immediateColor(c[0], c[1], c[2], c[3]);
    const float corners[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
    for (const float* corner : corners) device->immediateVertex(corner[0], corner[1], kScreenQuadDepth);
    device->immediateEnd();
    device->setRenderModeFlag(wireframe);
    saved.restore();
}

void drawScreenQuadUv(GraphicsDevice& device, const uint32_t* passChannels, bool flip, const float rect[4]) {
    const float u0 = rect[0];
    const float u1 = rect[0] + rect[2];
    float a = rect[1];
    float b = rect[1] + rect[3];
    // The rect {0.25, 0.5, 0.5, 0.25} gives u from 0.25 to 0.75 and v from 0.5 at the bottom to
    // 0.75 at the top; flip exchanges the two v values and leaves u alone.
    if (flip) std::swap(a, b);
    device.immediateBegin(kImmediateQuads, passChannels);
    device.immediateColor(1.0f, 1.0f, 1.0f, 1.0f);
    const float corners[4][4] = {{u0, a, 0.0f, 0.0f}, {u0, b, 0.0f, 1.0f}, {u1, b, 1.0f, 1.0f}, {u1, a, 1.0f, 0.0f}};
    for (const float* corner : corners) {
        device.immediateTexCoord(corner[0], corner[1], 0.0f);
        device.immediateVertex(corner[2], corner[3], kScreenQuadDepth);
    }
    device.immediateEnd();
}

void bindRenderTargets(GraphicsDevice& device, int32_t count, const SurfaceHandle* colours, SurfaceHandle depth,
                       int32_t mipLevel, int32_t cubeFace, int32_t slice, int32_t flags) {
    RenderTargetSetup setup;
    // Slots past count and the actions of null surfaces stay zero, because nothing below writes
    // them.
    std::memset(&setup, 0, sizeof(setup));
    if (count < 0) count = 0;
    if (count > kMaxColorTargets) count = kMaxColorTargets;
    for (int32_t i = 0; i < count; ++i) {
        setup.colors[i] = colours[i];
        takePendingActions(colours[i], &setup.colorLoadActions[i], &setup.colorStoreActions[i]);
    }
    setup.depth = depth;
    takePendingActions(depth, &setup.depthLoadAction, &setup.depthStoreAction);
    setup.colorCount = count;
    setup.mipLevel = mipLevel;
    setup.cubeFace = cubeFace;
    setup.slice = slice;
    setup.flags = flags;
    device.applyRenderTargetSetup(&setup);
}

void gatherStageParameters(DynamicArray<uint8_t>& buffer, const GpuProgramStages& stages,
                           const PropertyTable* passProperties, const ShaderPassContext& context,
                           GatheredStageParameters& out) {
    int32_t offsets[kProgramStageCount];
    for (int32_t stage = 0; stage < kProgramStageCount; ++stage) {
        out.programs[stage] = nullptr;
        out.parameters[stage] = nullptr;
        out.values[stage] = nullptr;
        // Minus one marks a stage with nothing packed; 0 could not, being the valid first offset
        // in an empty buffer.
        offsets[stage] = -1;
        const GpuProgram* program = stages.programs[stage];
        if (program == nullptr || program->parameters == nullptr) continue;
        // With 16 bytes already in the buffer and 32 packed by the first stage, the first two
        // stages start at 16 and 48.
        offsets[stage] = static_cast<int32_t>(buffer.size());
        program->parameters->packForPass(passProperties, &context.properties, buffer, offsets[stage], nullptr,
                                         nullptr);
        out.programs[stage] = program->deviceProgram();
        out.parameters[stage] = program->parameters;
    }
    // The buffer may have moved while it grew: the pointers are taken last.
    for (int32_t stage = 0; stage < kProgramStageCount; ++stage) {
        if (offsets[stage] >= 0) out.values[stage] = buffer.data() + offsets[stage];
    }
}

}  // namespace engine
