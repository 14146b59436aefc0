/*
 * Drives one camera's render from culling results to the finished transparent pass. The results
 * are copied into the holder's context, the context's nodes are split into an opaque and a
 * transparent queue, and the opaque one goes through a deferred path or the forward path. A
 * deferred path hands back entries it could not draw, plus depth targets that later passes add to.
 * The effect stage may switch the camera's current target, so the passes after it draw somewhere
 * else than those before. Device state changed along the way is put back at the end.
 */
#include "render/paths/CameraRenderPaths.h"

#include <algorithm>
#include <utility>

#include "app/settings/SettingsAccess.h"
#include "core/log/Report.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/ShaderPassLookup.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/DefaultShaderTable.h"
#include "objects/model/ObjectRegistry.h"
#include "render/CameraManager.h"
#include "render/camera/CameraComponent.h"
#include "render/culling/CullingResults.h"
#include "render/paths/CameraRenderContext.h"
#include "render/paths/RenderPathData.h"
#include "render/paths/RenderPathPasses.h"
#include "render/paths/RenderQueueBuilding.h"

namespace engine {

namespace {

// The type check is what makes the cast valid: an id of 0, an id that no longer resolves and an
// object of another class all come back as null.
ShaderAsset* resolveShader(InstanceId id) {
    if (id == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(id);
    if (object == nullptr || !object->isDerivedFrom(*ShaderAsset::staticDescriptor())) return nullptr;
    return static_cast<ShaderAsset*>(object);
}

// Passed to the queue builder as a callback when a replacement shader is active. The material's
// own tag overrides go into the lookup, so two materials with the same shader can get different
// answers.
int32_t findReplacementSubShader(ShaderAsset* replacement, int32_t tag, const MaterialSharedData& material) {
    const ShaderTagQuery query{replacement, tag};
    const ShaderTagCache cache{material.tagOverrides.data(), material.tagOverrides.size()};
    return findShaderPassForTag(material.shader, query, cache);
}

// The camera's queues from the context's nodes, emptied first: a camera with
// several render-pass slots renders through one context more than once.
void buildQueues(CameraRenderContext& context, const ReplacementPair& replacement) {
    context.opaqueQueue.clear();
    context.transparentQueue.clear();
    // Both queues are already empty at this point, so a context without node data draws nothing
    // instead of repeating the previous slot's entries.
    if (context.renderNodeData == nullptr) return;
    RenderQueueBuildParams params;
    params.worldToCamera = context.worldToCamera;
    params.cameraPosition = context.cameraPosition;
    params.orthographicSort = context.orthographicSort != 0;
    if (replacement.shader != 0) {
        params.replacementShader = resolveShader(replacement.shader);
        params.replacementTag = replacement.tagIndex;
        params.findReplacementSubShader = &findReplacementSubShader;
    }
    const RenderItemQueue& nodes = context.renderNodeData->queue;
    // Taking the early build out of the holder means it is used once at most: the first slot
    // finishes it, and a later slot of the same camera finds null and builds its queues from
    // scratch.
    CameraQueueBuild* early =
        context.pathData != nullptr ? std::exchange(context.pathData->earlyQueues, nullptr) : nullptr;
    if (early != nullptr && finishCameraQueueBuild(early, context.opaqueQueue, context.transparentQueue, nodes.nodes(),
                                                   nodes.nodeCount(), params))
        return;
    buildCameraRenderQueues(context.opaqueQueue, context.transparentQueue, nodes.nodes(), nodes.nodeCount(), params);
}

// Parameters come from the render state when it points to some, otherwise from the results
// themselves, so the context gets a full copy either way.
void copyRenderState(CameraRenderContext& context, const CullingResults& results) {
    const CullingParameters* parameters = &results.parameters;
    if (results.renderState != nullptr) {
        context.renderState = *results.renderState;
        if (results.renderState->cullingParameters != nullptr) parameters = results.renderState->cullingParameters;
    }
    // The copied pointer would still refer to the results' parameters; the context keeps its own
    // copy instead. The replacement pair is reset too, which is why renderCameraWithPaths reads it
    // from the results and not from the context.
    context.renderState.cullingParameters = nullptr;
    context.renderState.replacementShader = 0;
    context.renderState.replacementTagIndex = -1;
    CullingParameters::copy(context.cullingParameters, *parameters);
}

ShaderAsset* depthNormalsShader() {
    DefaultShaderTable* table = getDefaultShaderTable();
    if (table == nullptr) return nullptr;
    return resolveShaderRef(table->entryForKind(kDepthNormalsTexture)->shader);
}

}  // namespace

// An incomplete target has colour only, so it borrows the depth surface of the camera's current
// target, and the draws are depth-tested against what that target already holds.
void bindDepthPassTarget(RenderTargetTexture* target, bool complete, const CameraComponent& camera) {
    if (complete) {
        setActiveRenderTarget(target, 0, -1, 0, 0);
        return;
    }
    if (!target->ensureCreated()) return;
    const SurfaceHandle color = target->colorSurface();
    SurfaceHandle depth = nullptr;
    if (camera.currentTarget != nullptr && camera.currentTarget->ensureCreated())
        depth = camera.currentTarget->depthSurface();
    setRenderTargets(1, &color, depth, target, 0, -1, 0, 0);
}

void runCameraEvent(CameraComponent& camera, int32_t event, ShaderPassContext* context) {
    ShaderPassContext* passContext = context != nullptr ? context : getShaderPassContext();
    if (passContext == nullptr) return;
    // The same queue goes to both calls, so it has to live until the event has been executed.
    RenderItemQueue queue(kMemFrame);
    camera.eventCommandLists.prepareEvent(event, *passContext, queue);
    camera.eventCommandLists.executeEvent(event, *passContext, queue);
}

// The order of the steps matters: node data is attached and the state copied first, then the
// context is prepared, then the queues are built from it. Opaque drawing, skybox, motion and the
// opaque effect stage all come before the transparent queue.
void renderCameraWithPaths(RenderPathData* pathData, int32_t renderingPath, CullingResults& results,
                           IntermediateTargetCache* cache, int32_t suppressCallbackNodes) {
    if (pathData == nullptr) return;
    bool ownContext = false;
    if (pathData->currentContext == nullptr) {
        CameraManager* manager = getCameraManager();
        CameraComponent* camera = manager != nullptr ? manager->getCurrentCamera() : nullptr;
        // The current camera must belong to this very holder; otherwise the context would be
        // stored in one camera's holder and describe another camera.
        if (camera == nullptr || camera->renderPathData != pathData) {
            reportError("A camera render was asked for without a render context or a current camera to make one for",
                        0, __FILE__, __LINE__, kReportError, 0);
            return;
        }
        if (createCameraRenderContext(camera, getRenderNodeData(results), pathData) == nullptr) return;
        // Only a context made here is released at the end. One supplied by the caller stays in the
        // holder for the camera's next pass slot.
        ownContext = true;
    }
    CameraRenderContext& context = *pathData->currentContext;
    if (context.camera == nullptr) return;
    CameraComponent& camera = *context.camera;
    GraphicsDevice* device = getCurrentGraphicsDevice();

    // A context may have been made before node data existed. It has to be attached by now, since
    // buildQueues leaves the queues empty without it.
    if (context.renderNodeData == nullptr) attachRenderNodeData(context, getRenderNodeData(results));
    copyRenderState(context, results);
    context.intermediateTargetCache = cache;
    // Saved before any pass runs and written back once the last one is done, so the passes between
    // may change it.
    const bool rasterFlag = device != nullptr && device->getRenderModeFlag();
    ReplacementPair replacement;
    if (results.renderState != nullptr) {
        replacement.shader = results.renderState->replacementShader;
        replacement.tagIndex = results.renderState->replacementTagIndex;
    }
    // Must precede buildQueues, which copies the matrix, camera position and orthographic flag
    // that this call fills in.
    prepareCameraRenderContext(pathData, suppressCallbackNodes != 0, replacement.shader != 0);
    buildQueues(context, replacement);
    if (device != nullptr) device->setSrgbWrite(getActiveColorSpace() == 1);

    // On the forward path these stay null, and renderIntoDepthTextures at the end then returns at
    // once.
    DeferredPathTargets targets;
    if (renderingPath == kRenderPathDeferredLighting || renderingPath == kRenderPathDeferredShading) {
        // The deferred path appends what it cannot draw, and the entries are drawn forward
        // straight away, before the skybox and while this local array still exists.
        DynamicArray<RenderQueueEntry> leftovers(kMemFrame);
        targets = renderingPath == kRenderPathDeferredLighting
                      ? renderDeferredLightingPath(context, context.opaqueQueue, leftovers, results)
                      : renderDeferredShadingPath(context, context.opaqueQueue, leftovers, results);
        renderForwardLeftovers(context, leftovers, renderingPath, results, targets.depthTargetComplete,
                               targets.depthTarget, targets.depthNormalsTarget);
    } else {
        renderForwardPath(context, context.opaqueQueue, results, true, false, true, 0);
    }

    renderCameraSkybox(camera);
    renderMotionPass(context);
    runCameraEffectStage(pathData, camera.getTargetTexture(), true);
    // The effect stage can leave other matrices on the device, so view and projection are set
    // again before the transparent queue is drawn.
    applyCameraMatrices(camera, camera.useJitteredProjectionForTransparent != 0);
    renderForwardPath(context, context.transparentQueue, results, false, false, false, 0);
    if (ShaderPassContext* commandState = getShaderPassContext()) {
        renderIntoDepthTextures(context, targets.depthTarget, targets.depthNormalsTarget, context.transparentQueue,
                                targets.depthTargetComplete, false, false, *commandState);
    }

    // The transparent pass may have used the non-jittered projection; code that runs after this
    // render finds the camera's regular view and projection on the device again.
    if (device != nullptr) {
        const CameraMatrices matrices = camera.getMatrices();
        device->setViewMatrix(&matrices.worldToCamera);
        const Matrix4x4 projection = camera.getProjectionMatrix();
        device->setProjectionMatrix(&projection);
        device->setRenderModeFlag(rasterFlag);
    }
    // This can destroy the context that the local reference names, so nothing may use it after
    // this point.
    if (ownContext) pathData->releaseFrameData();
}

void runCameraEffectStage(RenderPathData* pathData, TextureBase* destination, bool opaqueStage) {
    CameraRenderContext* context = pathData != nullptr ? pathData->currentContext : nullptr;
    if (context == nullptr || context->camera == nullptr) return;
    CameraComponent& camera = *context->camera;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool();
    const int32_t stereoMode = device != nullptr ? device->stereoMode() : 0;
    const bool swapLayout = stereoMode != 0 && pool != nullptr;
    const int32_t savedLayout = pool != nullptr ? pool->defaultStereoUsage() : 0;
    // In stereo mode 1 the pool's default layout becomes 2 for the stage, in other non-zero modes
    // 0, and in mode 0 it is left alone. The saved value returns at the end, so an early exit
    // added in between would leak the stage's layout into later allocations.
    if (swapLayout) pool->setDefaultStereoUsage(stereoMode == 1 ? kEffectStageStereoLayout : 0);

    runCameraEvent(camera, opaqueStage ? kCameraEventBeforeOpaqueEffects : kCameraEventBeforeFinalEffects);
    // Read once, so that the resolve, the chain's flags and the choice of the next target all work
    // from the same answer.
    const bool copyWhenEmpty = camera.needsIntermediateTarget();
    // Comes ahead of the chain, which needs the camera's image in its source target when the
    // camera draws straight to the display.
    resolveCameraEffectSource(pathData, opaqueStage, copyWhenEmpty);
    CameraEffectChain& chain = pathData->effectChain;
    // With effects present and the camera drawing straight to the display, the chain is told to
    // keep its source, and the camera's current target is not switched afterwards.
    const bool keepSource = !chain.empty() && camera.rendersDirectlyToDisplay(copyWhenEmpty);
    if (ShaderPassContext* passContext = getShaderPassContext()) {
        uint32_t flags = 0;
        if (copyWhenEmpty) flags |= kEffectStageCopyWhenEmpty;
        if (opaqueStage) flags |= kEffectStageOpaque;
        if (keepSource) flags |= kEffectStageKeepSource;
        if (camera.highRangeActive != 0) flags |= kEffectStageHighRange;
        chain.run(*passContext, destination, flags);
    }
    if (opaqueStage && !keepSource) {
        // A chain without targets has nothing to hand on: the passes after
        // the stage keep drawing where they drew before it.
        if (RenderTargetTexture* source = chain.selectStageSource(copyWhenEmpty, false))
            camera.currentTarget = source;
    }
    runCameraEvent(camera, opaqueStage ? kCameraEventAfterOpaqueEffects : kCameraEventAfterFinalEffects);

    if (swapLayout) pool->setDefaultStereoUsage(savedLayout);
}

void resolveCameraEffectSource(RenderPathData* pathData, bool opaqueStage, bool copyWhenEmpty) {
    CameraRenderContext* context = pathData != nullptr ? pathData->currentContext : nullptr;
    if (context == nullptr || context->camera == nullptr) return;
    CameraComponent& camera = *context->camera;
    const CameraEffectChain& chain = pathData->effectChain;
    if (chain.empty() || !camera.rendersDirectlyToDisplay(copyWhenEmpty)) return;
    RenderTargetTexture* source = nullptr;
    if (opaqueStage) {
        // The opaque stage takes the chain's source only if it has opaque effects of its own. A
        // chain with nothing but final effects leaves source null here and is resolved in the
        // final stage.
        if (!chain.opaqueEffects.empty()) source = chain.getSourceTarget();
    } else if (!chain.finalEffects.empty()) {
        source = chain.selectStageSource(copyWhenEmpty, true);
    }
    if (source == nullptr) return;
    if (GraphicsDevice* device = getCurrentGraphicsDevice()) device->noteUnclearedTarget();
    const CameraPixelRect rect = camera.computeRoundedPixelRect();
    // These sizes only decide whether there is anything to resolve. A 1920 by 1080 rectangle on a
    // 1280 by 720 source gives 1280 by 720 and the resolve runs; a rectangle of zero width gives 0
    // and skips it, while the texel sign is still set.
    const int32_t width = std::min(rect.width, source->getWidth());
    const int32_t height = std::min(rect.height, source->getHeight());
    if (width > 0 && height > 0) camera.resolveAntialiasedTarget(source);
    TextureBase::setTexelSizeSign(source, false);
}

void applyCameraMatrices(CameraComponent& camera, bool jittered) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    const CameraMatrices matrices = camera.getMatrices();
    device->setViewMatrix(&matrices.worldToCamera);
    const Matrix4x4 projection = jittered ? camera.getProjectionMatrix() : camera.getNonJitteredProjection();
    device->setProjectionMatrix(&projection);
}

void renderIntoDepthTextures(CameraRenderContext& context, RenderTargetTexture* depthTarget,
                             RenderTargetTexture* depthNormalsTarget, const DynamicArray<RenderQueueEntry>& queue,
                             bool depthTargetComplete, bool skipDepth, bool keepFlags,
                             ShaderPassContext& commandState) {
    if (depthTarget == nullptr || queue.empty() || context.camera == nullptr) return;
    CameraComponent& camera = *context.camera;
    const uint32_t setupFlags = keepFlags ? kDepthPassSetupKeepFlags : kDepthPassSetupFlags;
    const GpuCaps* caps = getGpuCaps();
    if (!skipDepth && caps != nullptr && caps->supportsDepthRenderTextures &&
        (camera.depthTextureRequest & kCameraDepthTexture) != 0) {
        bindDepthPassTarget(depthTarget, depthTargetComplete, camera);
        renderQueueIntoDepth(queue, context.renderNodeData, context.emptyReplacement, false, commandState);
        setupCameraForPass(camera, setupFlags);
    }
    if (depthNormalsTarget != nullptr && (camera.depthTextureRequest & kCameraDepthNormalsTexture) != 0) {
        ShaderAsset* shader = depthNormalsShader();
        // The depth part above has already been drawn by now; only the depth+normals part is
        // dropped.
        if (shader == nullptr) return;
        // Passed as incomplete regardless of depthTargetComplete, which describes the depth target
        // alone.
        bindDepthPassTarget(depthNormalsTarget, false, camera);
        renderQueueWithReplacementShader(queue, context.renderNodeData, shader, kDepthNormalsTagName, commandState);
        setupCameraForPass(camera, setupFlags);
    }
}

void renderForwardLeftovers(CameraRenderContext& context, DynamicArray<RenderQueueEntry>& leftovers, int32_t path,
                            CullingResults& results, bool depthTargetComplete, RenderTargetTexture* depthTarget,
                            RenderTargetTexture* depthNormalsTarget) {
    if (leftovers.empty()) return;
    const bool fogOff = path == kRenderPathDeferredShading;
    // Fog is looked up only after the deferred shading path; for the lighting path the setting is
    // neither read nor written.
    const bool fog = fogOff && getSceneFogEnabled();
    if (fogOff) setSceneFogEnabled(false);
    renderForwardPath(context, leftovers, results, true, true, false, kForwardNoStereoOpaqueNotice);
    if (ShaderPassContext* commandState = getShaderPassContext()) {
        // skipDepth is set, so only the depth+normals part can run, yet a null depthTarget still
        // stops the call before it gets there.
        renderIntoDepthTextures(context, depthTarget, depthNormalsTarget, leftovers, depthTargetComplete, true, true,
                                *commandState);
    }
    if (fogOff) setSceneFogEnabled(fog);
}

}  // namespace engine
