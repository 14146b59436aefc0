/*
 * Connects a camera to the motion-vector pass and registers that connection as the motion callback
 * of the render path. The slot function gathers the camera, the motion material, the matrices and
 * the node data into one input block, then calls renderMotionPass with three callbacks. That pass
 * calls them in a fixed order: the target is taken and bound, the camera's full-screen motion is
 * drawn, and after the object draws the target is published as a global texture. The callbacks
 * share one MotionSlotState that lives on the slot function's stack and reaches them as the
 * untyped user pointer, so it is valid only during that call.
 */
#include "render/paths/MotionPassSlot.h"

#include "core/threads/JobScheduler.h"
#include "drawing/nodes/ShaderPassLookup.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ProjectionState.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/ViewProjection.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/DefaultShaderTable.h"
#include "objects/model/ObjectRegistry.h"
#include "render/camera/CameraComponent.h"
#include "render/culling/CullingResults.h"
#include "render/paths/CameraRenderContext.h"
#include "render/paths/CameraRenderPaths.h"
#include "render/paths/MotionVectorPass.h"
#include "render/paths/RenderPathData.h"
#include "render/paths/RenderPathPasses.h"
#include "render/paths/ScreenQuads.h"

namespace engine {
namespace {

// The motion material needs the camera passes 1 (on the camera's depth) and
// 2 (own depth) beside its object pass.
constexpr int32_t kMotionMaterialPasses = 3;
constexpr int32_t kCameraMotionPass = 1;
constexpr int32_t kCameraMotionPassOwnDepth = 2;
// The depth buffer of a motion target with its own depth.
constexpr int32_t kMotionOwnDepthBits = 2;
// These names are turned into property ids at run time, so they must match the names the shaders
// use, letter for letter.
constexpr const char* kPreviousViewProjectionName = "engMatrixPreviousViewProjection";
constexpr const char* kCurrentViewProjectionName = "engMatrixNonJitteredViewProjection";
constexpr const char* kMotionTargetName = "engCameraMotionVectors";

// The motion material, made once and found again by its id: a material
// destroyed since (the engine shut down and started again) is made afresh.
InstanceId gMotionMaterialId = 0;

// Reads the same table entry that getMotionMaterial builds from, so the support check and the
// material refer to the same shader.
ShaderAsset* motionShader() {
    DefaultShaderTable* table = getDefaultShaderTable();
    return table != nullptr ? resolveShaderRef(table->entryForKind(kMotionVectorTexture)->shader) : nullptr;
}

// Borrowed pointers for one run of the pass. The target stays null until takeMotionTarget has a
// created texture, and bindMotionTargetGlobally relies on that null.
struct MotionSlotState {
    CameraRenderContext* context = nullptr;
    CameraComponent* camera = nullptr;
    MaterialAsset* material = nullptr;
    RenderTargetTexture* target = nullptr;
    Matrix4x4 previous;
    Matrix4x4 current;
};

bool takeMotionTarget(void* user, bool ownDepth) {
    MotionSlotState& state = *static_cast<MotionSlotState*>(user);
    TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool();
    if (pool == nullptr || state.camera == nullptr) return false;
    int32_t width = 0;
    int32_t height = 0;
    // A target that shares the camera's depth takes the full size of the current target, even if
    // the camera's pixel rect covers only part of it. With its own depth it needs just the rounded
    // rect. The null test also protects the size reads below.
    if (ownDepth || state.camera->currentTarget == nullptr) {
        const CameraPixelRect rect = state.camera->computeRoundedPixelRect();
        width = rect.width;
        height = rect.height;
    } else {
        width = state.camera->currentTarget->getWidth();
        height = state.camera->currentTarget->getHeight();
    }
    RenderTargetTexture* target = pool->getTemporary(width, height, ownDepth ? kMotionOwnDepthBits : 0,
                                                     kMotionTargetFormat, 0, 0, 0, 1);
    if (target == nullptr) return false;
    // A temporary that cannot be created goes back to the pool here, because it is not yet in a
    // built-in slot that would hand it back later.
    if (!target->ensureCreated()) {
        pool->release(target);
        return false;
    }
    target->setName(kMotionTargetName);
    // Once it is in the slot, the target belongs to the camera's path data, which is why no
    // callback releases it after the pass.
    if (state.context->pathData != nullptr) {
        state.context->pathData->setBuiltinTarget(kBuiltinTargetMotion, target);
    }
    state.target = target;
    bindDepthPassTarget(target, ownDepth, *state.camera);
    return true;
}

// Draws one quad over the whole screen with the material pass that suits the depth in use: 2 with
// own depth, 1 on the camera's depth.
void drawCameraMotion(void* user, bool ownDepth) {
    MotionSlotState& state = *static_cast<MotionSlotState*>(user);
    GraphicsDevice* device = getCurrentGraphicsDevice();
    ShaderPassContext* context = getShaderPassContext();
    if (device == nullptr || context == nullptr || state.camera == nullptr) return;
    // The capture has to come before the orthographic projection is set, and the restore after the
    // quad, or the object draws that follow would run with the quad's projection.
    SavedViewProjection saved;
    saved.capture(*device);
    setOrthoProjection(0.0f, state.camera->getFarClipPlane(), *device);
    // Both matrices are set before applyPass so that the pass is applied with this camera's
    // values.
    state.material->setMatrix(propertyIdOf(kPreviousViewProjectionName), state.previous.m);
    state.material->setMatrix(propertyIdOf(kCurrentViewProjectionName), state.current.m);
    ShaderAsset* shader = state.material->shaderOrFallback();
    const int32_t subShader = shader != nullptr ? shader->getActiveSubShaderIndex() : 0;
    const uint32_t* channels =
        state.material->applyPass(ownDepth ? kCameraMotionPassOwnDepth : kCameraMotionPass, *context, subShader, false);
    // Without channels the pass was not applied and the quad is skipped, but control still reaches
    // the restore below.
    if (channels != nullptr) {
        const float rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        drawFullScreenQuad(*device, *state.camera, channels, rect, state.camera->getNearClipPlane());
    }
    saved.restore();
}

void bindMotionTargetGlobally(void* user) {
    MotionSlotState& state = *static_cast<MotionSlotState*>(user);
    // The camera's target becomes active again before the motion target is offered as a texture,
    // since a texture should not be sampled while it is still being rendered to.
    if (state.camera != nullptr) setActiveRenderTarget(state.camera->currentTarget, 0, -1, 0, 0);
    ShaderPassContext* context = getShaderPassContext();
    if (state.target != nullptr && context != nullptr)
        state.target->setGlobalTexture(propertyIdOf(kMotionTargetName), *context);
}

// Each early return comes before the shared data is acquired, so none of them has anything to give
// back.
void motionSlot(CameraRenderContext& context) {
    CameraComponent* camera = context.camera;
    if (camera == nullptr || !areMotionVectorsSupported()) return;
    MaterialAsset* material = getMotionMaterial();
    if (material == nullptr) return;
    // This takes a reference that the release at the end of the function pairs with. A return
    // added in between must release it too.
    MaterialSharedData* shared = material->acquireSharedData();
    if (shared == nullptr) return;

    MotionSlotState state;
    state.context = &context;
    state.camera = camera;
    state.material = material;
    state.previous = camera->previousWorldToClipMatrix;
    // The jitter is left out of the current matrix, so the sub-pixel shift of the projection does
    // not itself show up as motion.
    state.current = computeNonJitteredViewProjection(*camera);

    MotionPassInputs inputs;
    inputs.depthTextureRequest = camera->depthTextureRequest;
    inputs.motionVectorsSupported = true;
    // A camera target with 4 samples gives the motion target its own depth; one with a single
    // sample lets it share the camera's.
    inputs.ownDepth = camera->currentTarget == nullptr || camera->currentTarget->antiAliasing() >= 2;
    // Without a scheduler the count is 0, which motionJobCount turns into one job.
    inputs.workerCount = jobSchedulerExists() ? static_cast<int32_t>(getWorkerThreadCount()) : 0;
    inputs.passContext = getShaderPassContext();
    inputs.collect.nodes = context.nodes;
    // A count of 0 makes collectMotionRecords skip every queue entry, so only the camera's motion
    // is drawn.
    inputs.collect.nodeCount = context.renderNodeData != nullptr ? context.renderNodeData->queue.nodeCount() : 0;
    inputs.collect.previousViewProjection = state.previous;
    inputs.collect.currentViewProjection = state.current;
    inputs.collect.material = shared;
    inputs.collect.materialShader = material->shaderOrFallback();
    // If the shader has no motion pass, this choice holds a null pass and renderMotionPass returns
    // before it takes a target.
    inputs.collect.materialPass = findMotionPassOf(inputs.collect.materialShader);

    MotionPassServices services;
    services.takeTarget = takeMotionTarget;
    services.drawCameraMotion = drawCameraMotion;
    services.bindTargetGlobally = bindMotionTargetGlobally;
    services.user = &state;
    // The result is not needed: the reference below is released whether or not the pass ran.
    renderMotionPass(inputs, context.opaqueQueue.data(), context.opaqueQueue.size(), services);
    shared->release(kMemRefCountedData);
}

}  // namespace

bool areMotionVectorsSupported() {
    ShaderAsset* shader = motionShader();
    const GpuCaps* caps = getGpuCaps();
    return shader != nullptr && shader->isSupported() && caps != nullptr && caps->supportsMotionVectors;
}

MaterialAsset* getMotionMaterial() {
    DefaultShaderTable* table = getDefaultShaderTable();
    ShaderAsset* shader = motionShader();
    if (table == nullptr || shader == nullptr || !shader->isSupported()) return nullptr;
    // The id is passed by address so that the table can find the kept material again or store the
    // id of a new one. The pass count of 3 makes the camera pass indices 1 and 2 valid.
    return table->getOrCreateKeptMaterial(*table->entryForKind(kMotionVectorTexture), &gMotionMaterialId,
                                          kMotionMaterialPasses);
}

Matrix4x4 computeNonJitteredViewProjection(CameraComponent& camera) {
    Matrix4x4 out;
    multiplyMatrix4x4(camera.getNonJitteredProjection(), camera.getWorldToCameraMatrix(), out);
    return out;
}

void installMotionRenderPass() {
    // The whole table is read, one entry changed and the table written back, which keeps the other
    // slots. Installing twice just stores the same function again.
    RenderPathPasses passes = getRenderPathPasses();
    passes.renderMotionPass = motionSlot;
    setRenderPathPasses(passes);
}

}  // namespace engine
