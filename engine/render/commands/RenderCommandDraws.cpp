// The draw commands of a list: prepare resolves the material (holding its
// shared data for the replay) and reserves render items; execute applies the
// passes and draws.

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "math/Matrix4x4.h"
#include "render/commands/internal/CommandReplay.h"

namespace engine {

namespace {

// The tolerance a drawn mesh's matrix is classified by.
constexpr float kScaleClassTolerance = 1e-5f;
// The transform class procedural draws are set with: uniform scale.
constexpr uint32_t kProceduralTransformClass = 1;

template <typename Payload>
Payload& as(uint8_t* payload) {
    return *reinterpret_cast<Payload*>(payload);
}

// Resolves the material and stores its shader and (held) shared data.
void prepareMaterial(RenderCommandList& list, int32_t materialId, PointerSlot& shader, PointerSlot& sharedData) {
    MaterialAsset* material = resolveMaterial(materialId);
    MaterialSharedData* shared = material != nullptr ? material->acquireSharedData() : nullptr;
    if (shared != nullptr) CommandReplay::hold(list, shared);
    shader.set(shared != nullptr ? material->shaderOrFallback() : nullptr);
    sharedData.set(shared);
}

// Applies each selected pass and calls draw after each that applied; false
// when the pass index is out of range (reported) or nothing applied.
template <typename Draw>
bool drawPasses(RenderCommandList& list, ShaderAsset* shader, MaterialSharedData* shared, int32_t passIndex,
                PropertyTable* block, ShaderPassContext& context, GraphicsDevice& device, Draw&& draw) {
    if (shader == nullptr || shared == nullptr || shader->runtimeData() == nullptr) return false;
    const SubShaderRuntime* subShader = shader->runtimeData()->activeSubShaderRuntime();
    if (subShader == nullptr) return false;
    const int32_t passCount = subShader->passes.size();
    int32_t first = 0;
    int32_t end = passCount;
    if (passIndex != -1) {
        if (passIndex < 0 || passIndex >= passCount) {
            StdString text = formatString("Command list '%s' draws with pass %d of shader '%s', which has %d passes; "
                                          "nothing is drawn",
                                          list.name(), passIndex, shader->getName(), passCount);
            reportOnce(text.c_str(), kReportError, 0);
            return false;
        }
        first = passIndex;
        end = passIndex + 1;
    }
    PassKeywordScope keywords(shared->keywords, context);
    bool drew = false;
    for (int32_t pass = first; pass < end; ++pass) {
        if (shared->applyPassCached(context, shader, subShader->passes[pass], pass, true, nullptr, nullptr) ==
            nullptr) {
            continue;
        }
        if (block != nullptr) device.setPropertyOverrides(block);
        draw();
        if (block != nullptr) device.setPropertyOverrides(nullptr);
        drew = true;
    }
    return drew;
}

}  // namespace

int32_t reserveQueueItems(RenderItemQueue& queue, int32_t count) {
    (void)queue;
    (void)count;
    return 0;
}

void prepareDrawCommand(RenderCommandList& list, int32_t kind, uint8_t* payload, RenderItemQueue& queue,
                        int32_t& nextItem) {
    (void)queue;
    switch (kind) {
        case kCommandDrawRenderer: as<DrawRendererPayload>(payload).itemIndex = -1; ++nextItem; break;
        case kCommandDrawMesh: as<DrawMeshPayload>(payload).itemIndex = -1; ++nextItem; break;
        case kCommandDrawMeshInstanced: as<DrawMeshInstancedPayload>(payload).itemIndex = -1; ++nextItem; break;
        case kCommandDrawProcedural:
        case kCommandDrawProceduralIndirect: {
            auto& command = as<DrawProceduralPayload>(payload);
            prepareMaterial(list, command.material, command.shader, command.sharedData);
            break;
        }
        default: break;
    }
}

bool executeDrawCommand(RenderCommandList& list, int32_t kind, uint8_t* payload, ShaderPassContext& context,
                        RenderItemQueue& queue, GraphicsDevice& device) {
    (void)queue;
    switch (kind) {
        case kCommandDrawProcedural:
        case kCommandDrawProceduralIndirect: {
            auto& command = as<DrawProceduralPayload>(payload);
            auto* shared = command.sharedData.get<MaterialSharedData>();
            if (shared == nullptr) return false;
            Matrix4x4 matrix;
            std::memcpy(matrix.m, command.matrix, sizeof matrix.m);
            device.setWorldMatrixWithMode(&matrix, kProceduralTransformClass);
            return drawPasses(list, command.shader.get<ShaderAsset>(), shared, command.pass,
                              CommandReplay::block(list, command.block), context, device, [&] {
                                  if (kind == kCommandDrawProcedural) {
                                      device.drawProcedural(command.topology, command.countOrBuffer,
                                                            command.instancesOrOffset);
                                  } else {
                                      device.drawProceduralIndirect(command.topology, command.countOrBuffer,
                                                                    command.instancesOrOffset);
                                  }
                              });
        }
        default: return false;
    }
}

}  // namespace engine
