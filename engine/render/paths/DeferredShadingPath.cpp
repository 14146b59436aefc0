/*
 * Draws a camera's opaque objects by deferred shading: their surface data goes into several
 * screen-sized G-buffer targets, then lights and reflections are added from those targets.
 * renderDeferredShadingPath drives the frame: it sorts and classifies the queue, fills the
 * G-buffer, publishes depth, composites reflections, draws the lights and resolves the result into
 * the camera's target. Entries that cannot be deferred end up in the leftovers list for forward
 * drawing. State travels in a DeferredShadingPass allocated for the call, and in device-wide
 * builtin values and global textures that later shaders read, so the order of steps matters.
 * Temporary targets are handed to the context's path data, which holds them after the function
 * that made them returns.
 */
#include "render/paths/DeferredShadingPath.h"

#include <cstring>
#include <new>

#include "app/settings/QualitySettings.h"
#include "app/settings/SettingsAccess.h"
#include "core/memory/Memory.h"
#include "core/services/ServiceSlots.h"
#include "core/threads/JobScheduler.h"
#include "drawing/nodes/RenderNode.h"
#include "drawing/nodes/RendererDrawInfo.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderNameRegistry.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/DefaultShaderTable.h"
#include "lighting/effects/TextureBlitting.h"
#include "lighting/environment/SceneEnvironmentSettings.h"
#include "lighting/lights/ActiveLightSet.h"
#include "lighting/lights/LightSharedData.h"
#include "lighting/probes/IntermediateTargetCache.h"
#include "math/ColorSpace.h"
#include "render/ScreenDrawing.h"
#include "render/camera/CameraComponent.h"
#include "render/camera/CameraTargetSetup.h"
#include "render/culling/CameraRenderState.h"
#include "render/culling/CullingResults.h"
#include "render/paths/CameraRenderContext.h"
#include "render/paths/CameraRenderPaths.h"
#include "render/paths/DeferredLightingPath.h"
#include "render/paths/DeferredLights.h"
#include "render/paths/DeferredReflections.h"
#include "render/paths/ForwardLightServices.h"
#include "render/paths/ForwardPassHelpers.h"
#include "render/paths/ForwardPathSlots.h"
#include "render/paths/ObjectDrawState.h"
#include "render/paths/RenderPathData.h"
#include "render/paths/RenderPathPasses.h"
#include "render/paths/RenderQueueOrder.h"

namespace engine {

namespace {

constexpr int32_t kPointFiltering = 0;
constexpr int32_t kOneSample = 1;
constexpr uint32_t kCopyTargetFlags = 4;
// The copy's flag-1 format (depth only).
constexpr int32_t kDepthCopyFormat = kRenderFormatDepth;
// Renderer kinds whose depth buffer the path copies; kind 1 only with both
// depth-resolve capabilities and a samplable depth buffer.
constexpr int32_t kCopyingRendererKinds[] = {2, 11, 14, 17, 18};
constexpr int32_t kRendererKindWithCapabilities = 1;
constexpr uint8_t kStencilReplace = 2;

// Materials are remembered by instance id, not by pointer. Zero means none has been made yet.
InstanceId gLightsMaterialId = 0;
InstanceId gReflectionsMaterialId = 0;
InstanceId gDepthNormalsMaterialId = 0;

// The default material source. It returns null without a shader table; otherwise the table finds
// or creates the material and keeps its id in the slot passed in. Reflections and prepass lights
// have slots of their own, and every other kind shares the lights slot, so a new kind needs its
// own slot here or it would collide with the lights material.
MaterialAsset* tableMaterial(int32_t kind, int32_t passes) {
    DefaultShaderTable* table = getDefaultShaderTable();
    if (table == nullptr) return nullptr;
    InstanceId* slot = kind == kDeferredShadingReflections ? &gReflectionsMaterialId
                       : kind == kPrepassLights            ? prepassLightMaterialSlot()
                                                            : &gLightsMaterialId;
    return table->getOrCreateKeptMaterial(*table->entryForKind(kind), slot, passes);
}
// Every deferred material lookup goes through this pointer, which is never null:
// setDeferredMaterialSource puts tableMaterial back when it is given null.
DeferredMaterialSource gMaterialSource = tableMaterial;

// The reflections entry's mode: 0 turns deferred reflections off.
bool reflectionsEntryEnabled() {
    DefaultShaderTable* table = getDefaultShaderTable();
    // A missing table counts as enabled. The caller also requires a reflections material, so this
    // alone does not turn reflections on.
    return table == nullptr || table->entryForKind(kDeferredShadingReflections)->mode != 0;
}

// Converts only when the active colour space is 1; otherwise the value passes through unchanged.
float linearIfNeeded(float value) { return getActiveColorSpace() == 1 ? gammaToLinear(value) : value; }

// Takes a one-sample, camera-sized target from the temporary pool, or returns null without a pool.
// The caller then owns it and must either release it or pass it to storeTarget.
RenderTargetTexture* screenTarget(int32_t depthMode, int32_t format, int32_t readWrite) {
    TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool();
    if (pool == nullptr) return nullptr;
    // Sizes below 1 ask for the current camera's size.
    return pool->getTemporary(-1, -1, depthMode, format, 0, readWrite, pool->defaultStereoUsage(), kOneSample);
}

// Ends the caller's ownership of the texture. With path data the target is kept there under its
// kind; without it the target goes straight back to the pool. That is why the builders below
// return their target only when the context has path data.
void storeTarget(CameraRenderContext& context, int32_t kind, RenderTargetTexture* texture) {
    if (context.pathData != nullptr) {
        context.pathData->setBuiltinTarget(kind, texture);
    } else if (TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool()) {
        pool->release(texture);
    }
}

void bindGlobalTexture(const char* name, TextureBase* texture) {
    if (ShaderPassContext* context = getShaderPassContext()) context->properties.setTexture(propertyIdOf(name), texture);
}


// The shadow globals of step 9: the camera's shadow sphere and the fade
// parameters; the ambient colour beside them.
}  // namespace

// Writes camera-wide shader values straight into the device's builtin block, so it has to run
// before the draws that read them. Without environment settings the ambient colour keeps its
// previous value.
void applyShadowAndAmbientGlobals(GraphicsDevice& device, CameraComponent& camera, const float fade[4]) {
    BuiltinValueBlock& builtins = device.builtinValues();
    ShadowSphere sphere;
    float distance = 0.0f;
    float radius = 0.0f;
    computeCameraShadowSphere(camera, sphere, distance, radius);
    float* slot = builtins.vectors[kBuiltinVectorShadowSplitSphere0];
    slot[0] = sphere.center.x;
    slot[1] = sphere.center.y;
    slot[2] = sphere.center.z;
    // The fourth component holds the squared radius, so a shader can compare it with a squared
    // distance and needs no square root. A radius of 50 is stored as 2500.
    slot[3] = radius * radius;
    std::memcpy(builtins.vectors[kBuiltinVectorShadowFadeParams], fade, sizeof(float) * 4);
    if (const SceneEnvironmentSettings* settings = getSceneEnvironmentSettings()) {
        const ColorRGBAf& sky = settings->getAmbientSkyColour();
        float* ambient = builtins.vectors[kBuiltinVectorAmbientColor];
        ambient[0] = linearIfNeeded(sky.r);
        ambient[1] = linearIfNeeded(sky.g);
        ambient[2] = linearIfNeeded(sky.b);
        // Alpha is copied as it is; only the three colour channels go through the colour space
        // conversion.
        ambient[3] = sky.a;
    }
}

// Fills the four fade values from the camera's shadow distance. With no quality manager, or one
// without levels, the fade end is passed as 0 instead of the shadow distance.
void fadeParamsOf(CameraComponent& camera, const CameraRenderState& state, float out[4]) {
    const QualityLevelManager* quality = getQualityLevelManager();
    const float strength = 1.0f;
    const float fadeEnd = quality != nullptr && quality->levelCount() > 0 ? state.shadowDistance : 0.0f;
    computeShadowFadeParams(camera, strength, state.shadowDistance, fadeEnd, out);
}

// Depends on the graphics tier's cascaded shadow setting, and reports false when the device
// capabilities are not available.
bool screenSpaceShadowsSupported() {
    const GpuCaps* caps = getGpuCaps();
    return caps != nullptr && getGraphicsTierSettings(caps->graphicsTier).cascadedShadowsAllowed != 0;
}

// Collects one culling mask per active light and reduces them to the layers that at least one
// light leaves out. The channel map is built from this result. The mask array is frame memory, as
// it is needed only for this call.
uint32_t excludedLayersOf(const ActiveLightSet& lights) {
    DynamicArray<uint32_t> masks(kMemFrame);
    masks.reserve(lights.lights.size());
    for (const ActiveLight& light : lights.lights) masks.push_back(light.cullingMask);
    return layersExcludedByAnyLight(masks.data(), masks.size());
}


MaterialAsset* findDeferredMaterial(int32_t kind, int32_t passes) { return gMaterialSource(kind, passes); }

// Swaps the lookup and returns the one it replaces, so a caller can put it back afterwards.
// Passing null selects the default table lookup.
DeferredMaterialSource setDeferredMaterialSource(DeferredMaterialSource source) {
    const DeferredMaterialSource previous = gMaterialSource;
    gMaterialSource = source != nullptr ? source : tableMaterial;
    return previous;
}

// Listed renderer kinds copy without further conditions. The remaining accepted kind must have
// both resolve capabilities and be able to sample a depth buffer, and it fails when the
// capabilities are unknown.
bool copiesDeferredDepth(const GraphicsDevice& device) {
    const int32_t kind = device.rendererKind();
    for (int32_t copying : kCopyingRendererKinds) {
        if (kind == copying) return true;
    }
    const GpuCaps* caps = getGpuCaps();
    return kind == kRendererKindWithCapabilities && caps != nullptr && caps->kind1DepthResolveA &&
           caps->kind1DepthResolveB && caps->canSampleDepthBuffer;
}

// Adds forward-drawn objects to the depth the deferred objects have already written, so that depth
// readers see them too. It leaves early, before changing the render target, when there is nothing
// to draw or when the device or pass context is missing.
void drawForwardCastersIntoDepth(CameraRenderContext& context, RenderTargetTexture* currentTarget,
                                 const DynamicArray<RenderQueueEntry>& forwardEntries, SurfaceHandle colorSurface,
                                 SurfaceHandle depthSurface, int32_t width, int32_t height,
                                 bool depthTextureRequested) {
    (void)width;
    (void)height;
    if (forwardEntries.empty() || context.nodes == nullptr) return;
    DynamicArray<RenderQueueEntry> casters(kMemFrame);
    // A requested depth texture must show every forward object, so the list is taken whole.
    // Otherwise depth matters only for screen-space shadows, and an entry is kept only if its node
    // receives shadows and its shader has a caster pass. Of three entries where one does not
    // receive shadows and another has no caster pass, one is drawn.
    if (depthTextureRequested) {
        casters = forwardEntries;
    } else {
        for (const RenderQueueEntry& entry : forwardEntries) {
            const RenderNode& node = context.nodes[entry.nodeIndex];
            if ((node.renderData.renderFlags & kRenderFlagReceivesShadows) != 0 && shaderHasShadowCasterPass(entry.shader))
                casters.push_back(entry);
        }
        if (casters.empty()) return;
    }
    GraphicsDevice* device = getCurrentGraphicsDevice();
    ShaderPassContext* commandState = getShaderPassContext();
    if (device == nullptr || commandState == nullptr) return;
    setRenderTargets(1, &colorSurface, depthSurface, currentTarget, 0, -1, 0, 0);
    const GpuCaps* caps = getGpuCaps();
    const bool depthPassState = caps != nullptr && caps->needsDepthPassState;
    // The state is switched on only around the depth draw and must be reset with the same
    // condition, or later passes would inherit it.
    if (depthPassState) device->setDepthPassState(1.0f, 0);
    renderQueueIntoDepth(casters, context.renderNodeData, context.emptyReplacement, false, *commandState);
    if (depthPassState) device->setDepthPassState(0.0f, 0);
}

// Copies the device's current depth into a new pooled target. It returns true only when path data
// has taken the target; the out parameters are written only then, so callers must set their own
// defaults. Each out pointer may be null.
bool copyDepthTexture(GraphicsDevice& device, RenderPathData* pathData, int32_t depthBits,
                      RenderTargetTexture** outTexture, TextureId* outTextureId, uint8_t* outMade) {
    if (!copiesDeferredDepth(device)) return false;
    TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool();
    if (pool == nullptr) return false;
    RenderTargetTexture* target = pool->getTemporary(-1, -1, depthBits, kDepthCopyFormat, kCopyTargetFlags,
                                                     kPoolReadWriteLinear, pool->defaultStereoUsage(), kOneSample);
    if (target == nullptr) return false;
    target->setName(kDepthCopyTargetName);
    target->setFilterMode(kPointFiltering);
    // The surfaces are needed by the copy below, so creation is forced here. On failure the target
    // has no other owner yet and is released at once.
    if (!target->ensureCreated()) {
        pool->release(target);
        return false;
    }
    if (pathData != nullptr) pathData->setBuiltinTarget(kBuiltinTargetDepthCopy, target);
    device.copyDepthToTarget(target->colorSurface(), target->depthSurface());
    // Without path data nobody would hold the target after this call, so it is released and the
    // caller is told that there is no copy.
    if (pathData == nullptr) {
        pool->release(target);
        return false;
    }
    if (outTexture != nullptr) *outTexture = target;
    if (outTextureId != nullptr) *outTextureId = target->getTextureId();
    if (outMade != nullptr) *outMade = 1;
    return true;
}

// Builds the depth-and-normals texture with one full-screen blit instead of redrawing the scene.
// The blit has no source texture, so its input comes from globals: the G-buffer textures must be
// bound before this is called. It leaves its own target active, and the caller has to bind the
// camera's target again.
RenderTargetTexture* buildDepthNormalsTexture(CameraRenderContext& context) {
    // The id may refer to a material that has since been destroyed. The lookup then gives null,
    // and a new material is created and remembered.
    MaterialAsset* material = findLiveMaterial(gDepthNormalsMaterialId);
    if (material == nullptr) {
        ShaderNameRegistry* registry = getShaderNameRegistry();
        ShaderAsset* shader = registry != nullptr ? registry->findShader(kGBufferDepthNormalsShaderName) : nullptr;
        if (shader == nullptr) return nullptr;
        material = MaterialAsset::createForShader(shader, kEngineMaterialFlags);
        if (material == nullptr) return nullptr;
        gDepthNormalsMaterialId = material->getInstanceId();
    }
    RenderTargetTexture* target = screenTarget(kDepthNone, kRenderFormatDefault, kPoolReadWriteLinear);
    if (target == nullptr) return nullptr;
    if (!setActiveRenderTarget(target, 0, -1, 0, 0)) {
        // Ownership has not moved to the path data yet, so this failure path must release the
        // target itself. After storeTarget it must not be released here again.
        if (TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool()) pool->release(target);
        return nullptr;
    }
    const float empty[4] = {kDepthNormalsClearValue, kDepthNormalsClearValue, 1.0f, 1.0f};
    ShaderPassContext* passContext = getShaderPassContext();
    clearRenderTarget(kClearColor, empty, kClearDepthFar, 0, passContext);
    if (passContext != nullptr)
        blitWithMaterial(*passContext, nullptr, target, material, 0, 0, -1, Vector2(1.0f, 1.0f),
                         Vector2(0.0f, 0.0f));
    storeTarget(context, kBuiltinTargetDepthNormals, target);
    bindGlobalTexture(kCameraDepthNormalsTextureProperty, target);
    bindGlobalTexture(kCameraLastDepthNormalsTextureProperty, target);
    return context.pathData != nullptr ? target : nullptr;
}

// Forgets the id without destroying the material. The next build creates a new one.
void resetDepthNormalsMaterial() { gDepthNormalsMaterialId = 0; }

// Clears a screen-sized depth target and draws the queue's deferred base pass into it. The order
// array may be null, meaning queue order; otherwise it holds one queue index per entry, so an
// order of 2, 0, 1 draws the third entry first.
RenderTargetTexture* drawPrepassTarget(CameraRenderContext& context, const DynamicArray<RenderQueueEntry>& queue,
                                       const uint32_t* order, ShaderPassContext& passContext) {
    RenderTargetTexture* target = screenTarget(kDepth24Stencil, kRenderFormatDepth, kPoolReadWriteLinear);
    if (target == nullptr) return nullptr;
    target->setName(kPrepassTargetName);
    target->setFilterMode(kPointFiltering);
    if (!setActiveRenderTarget(target, 0, -1, 0, 0)) {
        if (TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool()) pool->release(target);
        return nullptr;
    }
    storeTarget(context, kBuiltinTargetPrepass, target);
    const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    clearRenderTarget(kClearAll, black, kClearDepthFar, 0, &passContext);
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr || context.nodes == nullptr) return target;
    device->setViewMatrix(&context.worldToCamera);
    const DeferredShadingServices& services = defaultDeferredShadingServices();
    DeferredPassDrawer drawer(services.shaders, services.batcher, &passContext, context.nodes, false, nullptr);
    for (int32_t k = 0; k < queue.size(); ++k) {
        const RenderQueueEntry& entry = queue[order != nullptr ? static_cast<int32_t>(order[k]) : k];
        // An entry that already has a subshader keeps it. Otherwise the shader service chooses
        // one, and a missing service gives -1. Negative results are skipped, as those entries have
        // nothing to draw in this pass.
        const int32_t subShader = entry.subShader != kUnchosenSubShader
                                      ? entry.subShader
                                      : (services.shaders.chosenSubShader != nullptr
                                             ? services.shaders.chosenSubShader(entry.shader)
                                             : -1);
        if (subShader < 0) continue;
        drawer.draw(*device, entry, subShader, kPassLightDeferredBase, false, 0, 0);
    }
    drawer.flush();
    return context.pathData != nullptr ? target : nullptr;
}

// Produces the 27 ambient values for one node: nine second-order spherical harmonics coefficients
// for each of three colour channels. Nodes without dynamic lighting, or scenes without a probe
// source, get the defaults; the others get the probes sampled at the node's interpolation data.
void computeNodeAmbient(const float defaults[27], const RenderNode& node, bool dynamicGi,
                        const ProbeSampleSource* probes, float out[27]) {
    if (!dynamicGi || probes == nullptr) {
        std::memcpy(out, defaults, sizeof(float) * 27);
        return;
    }
    SphericalHarmonicsL2 sh;
    probeShAt(*probes, node.lightProbeInterpolation, sh);
    for (int32_t i = 0; i < 27; ++i) out[i] = sh[i];
}

void applyAmbientIfChanged(ShCoefficientCache& cache, const float values[27]) { applyShCoefficients(cache, values); }

// Draws the accumulated light buffer into the camera's target with the second pass (index 1) of
// the lights material. It is used for cameras that are not high-range, whose lights were gathered
// in a separate buffer. It does nothing without a device, pass context or camera.
void resolveLightBuffer(DeferredShadingPass& pass, RenderTargetTexture* currentTarget,
                        RenderTargetTexture* lightBuffer) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    ShaderPassContext* passContext = getShaderPassContext();
    CameraComponent* camera = pass.cameraContext != nullptr ? pass.cameraContext->camera : nullptr;
    if (device == nullptr || passContext == nullptr || camera == nullptr) return;
    device->setMirroredWorld(false);
    setActiveRenderTarget(currentTarget, 0, -1, 0, 0);
    // The render mode flag is turned off for the full-screen blit and put back at the end, so the
    // caller's mode survives. A return added between the two would leave it off.
    const bool raster = device->getRenderModeFlag();
    device->setRenderModeFlag(false);
    passContext->properties.setFloat(propertyIdOf(kLightBufferResolveProperty), kLightBufferResolveValue, 0);
    camera->clearViewport(false);
    if (lightBuffer != nullptr) {
        bindGlobalTexture(kLightBufferTextureName, lightBuffer);
    } else {
        // Without a light buffer white is bound, so the resolve shader does not read a texture
        // left over from earlier work.
        bindGlobalTexture(kLightBufferTextureName, getBuiltinWhiteTexture());
    }
    runCameraEvent(*camera, kCameraEventBeforeFinalPass);
    if (pass.lightsMaterial != nullptr)
        blitWithMaterial(*passContext, lightBuffer, currentTarget, pass.lightsMaterial, 1, 0, -1,
                         Vector2(1.0f, 1.0f), Vector2(0.0f, 0.0f));
    runCameraEvent(*camera, kCameraEventAfterFinalPass);
    device->setRenderModeFlag(raster);
}

// Creates the G-buffer targets, clears and binds them, and runs the draw jobs. It returns how many
// targets are ready. Slots of outTargets that were not filled are null, so callers must check each
// one.
int32_t renderGBufferPass(DeferredShadingPass& pass, RenderTargetTexture* currentTarget,
                          RenderTargetTexture* outTargets[kGBufferTargetCount], bool highRange, JobFence& classification,
                          const ShaderPassContext& templateContext) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    CameraRenderContext* context = pass.cameraContext;
    CameraComponent* camera = context != nullptr ? context->camera : nullptr;
    for (int32_t i = 0; i < kGBufferTargetCount; ++i) outTargets[i] = nullptr;
    if (device == nullptr || camera == nullptr) {
        // The classification job works on the pass, which the caller releases later, so even this
        // early exit has to wait for it.
        waitForJobAndClear(classification);
        return 0;
    }
    device->setMirroredWorld(false);
    StencilDescriptor stencilDescription{};
    stencilDescription.enabled = 1;
    stencilDescription.readMask = 0xFF;
    // The write mask limits which stencil bits the G-buffer draws may change; bits outside it keep
    // their value. Both faces use the same operations, so the marking does not depend on winding.
    stencilDescription.writeMask = kGBufferStencilWriteMask;
    stencilDescription.front = {kCompareAlways, kStencilReplace, kStencilKeep, kStencilKeep};
    stencilDescription.back = stencilDescription.front;
    StencilStateHandle stencil = device->createStencilState(&stencilDescription);

    const GpuCaps* caps = getGpuCaps();
    const bool wide = caps != nullptr && caps->renderTextureFormatSupported[kGBufferWideFormat];
    // The last two targets use the wide format when the device supports it and fall back to the
    // default format otherwise. They are also requested as linear, unlike the first two.
    const int32_t formats[kGBufferTargetCount] = {0, 0, wide ? kGBufferWideFormat : 0, wide ? kGBufferWideFormat : 0};
    const int32_t kinds[kGBufferTargetCount] = {kBuiltinTargetGBuffer0, kBuiltinTargetGBuffer1,
                                                kBuiltinTargetGBuffer2, kBuiltinTargetGBuffer3};
    int32_t made = 0;
    // Stops at the first failure, so the filled slots are always contiguous from 0. If the second
    // target cannot be created, made is 1 and the binding block below is skipped, because it needs
    // the full set.
    for (int32_t i = 0; i < kGBufferTargetCount; ++i) {
        if (i == 3 && highRange) break;
        RenderTargetTexture* target = screenTarget(kDepthNone, formats[i], i >= 2 ? kPoolReadWriteLinear : 0);
        if (target == nullptr) break;
        target->setFilterMode(kPointFiltering);
        target->setName(kGBufferTargetName);
        if (!target->ensureCreated()) {
            if (TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool()) pool->release(target);
            break;
        }
        storeTarget(*context, kinds[i], target);
        outTargets[made++] = target;
    }
    // A high-range camera has no separate light buffer: its own target serves as the fourth
    // G-buffer target. The loop stops at three, and the count is raised from 3 to 4 here. The
    // camera's clear must happen now, since the G-buffer clear below leaves this target out.
    if (highRange) {
        setActiveRenderTarget(currentTarget, 0, -1, 0, 0);
        camera->clearViewport(false);
        outTargets[3] = currentTarget;
        if (made == 3) made = 4;
    }

    if (made == kGBufferTargetCount) {
        // Without a target of its own the camera draws with the back buffer's depth (a null surface).
        const SurfaceHandle depth =
            currentTarget != nullptr && currentTarget->ensureCreated() ? currentTarget->depthSurface() : nullptr;
        // A camera that clears nothing keeps its existing depth and stencil, while the G-buffer
        // colours are still cleared, since they hold only this camera's data.
        const bool colorOnly = camera->clearMode == kCameraClearNothing;
        uint32_t setupFlags = colorOnly ? kGBufferSetupColorOnly : kGBufferSetupClearAll;
        if (highRange) setupFlags |= kGBufferSetupHighRange;
        SurfaceHandle colors[kGBufferTargetCount];
        for (int32_t i = 0; i < kGBufferTargetCount; ++i) colors[i] = outTargets[i]->colorSurface();
        // The high-range target keeps its clear: only the first three are cleared.
        const int32_t cleared = highRange ? 3 : kGBufferTargetCount;
        setRenderTargets(cleared, colors, depth, outTargets[0], 0, -1, 0, setupFlags);
        const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        device->clear(colorOnly ? kClearColor : kClearAll, black, kClearDepthFar, 0);
        // The first binding left out the fourth target so that the black clear could not reach it.
        // All four are bound again here, as the draws write to the whole set.
        if (highRange)
            setRenderTargets(kGBufferTargetCount, colors, depth, outTargets[0], 0, -1, 0, setupFlags);
    }

    device->setViewMatrix(&context->worldToCamera);
    if (StereoDisplayInterface* stereo = getStereoDisplayInterface()) stereo->beforeSceneDraw();
    runCameraEvent(*camera, kCameraEventBeforeGBuffer);

    // The scene's lightmaps and their decode vectors, as they are now.
    const SceneLightmapSource lightmaps = currentSceneLightmaps();
    // Without a lightmap block the pass keeps the lightmap values it already has.
    if (lightmaps.block != nullptr)
        setSceneLightmaps(pass.lightmaps, lightmaps.block, lightmaps.decode, lightmaps.realtimeDecode);
    // The batching flag is set or cleared explicitly: on for single-threaded drawing, off when
    // commands are recorded in parallel. The value the pass arrived with does not matter.
    const bool multiThreaded = templateContext.parallelRecording != 0;
    if (!multiThreaded) pass.flags |= kDeferredPassBatching;
    else pass.flags &= ~kDeferredPassBatching;
    // Zero workers when no job scheduler exists.
    const int32_t workers = jobSchedulerExists() ? static_cast<int32_t>(getWorkerThreadCount()) : 0;
    const ForwardPathServices& services = installedForwardServices();
    runGBufferJobs(pass, templateContext, stencil, multiThreaded, workers, classification, services.runJobs,
                   services.user);

    runCameraEvent(*camera, kCameraEventAfterGBuffer);
    return made;
}

// Runs the whole path for one camera. The queue supplies the entries, and leftovers receives what
// must be drawn forward afterwards. The returned depth target is the depth copy if one was made,
// otherwise the first G-buffer target, which may be null.
DeferredPathTargets renderDeferredShadingPath(CameraRenderContext& context, DynamicArray<RenderQueueEntry>& queue,
                                              DynamicArray<RenderQueueEntry>& leftovers, CullingResults& results) {
    DeferredPathTargets out;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    ShaderPassContext* passContext = getShaderPassContext();
    CameraComponent* camera = context.camera;
    MaterialAsset* lights = gMaterialSource(kDeferredShadingLights, 2);
    if (lights == nullptr || device == nullptr || passContext == nullptr || camera == nullptr) {
        // Without the lights material nothing could light the G-buffer: the
        // objects go forward instead of vanishing.
        leftovers = queue;
        return out;
    }
    // Later passes may change this value of the shared pass context; it is restored just before
    // the normal return. The early return above comes before any change.
    const int32_t savedValue = passContext->value;

    void* memory = memAllocate(sizeof(DeferredShadingPass), 16, kMemFrame, 0, __FILE__, __LINE__);
    // Built in place in frame memory and given back through releasePassObject at the end. Jobs
    // hold pointers to it, so it must outlive them.
    DeferredShadingPass* pass = new (memory) DeferredShadingPass(kMemFrame);
    pass->cameraContext = &context;
    pass->nodes = context.nodes;
    pass->lightsMaterial = lights;
    pass->worldToCamera = context.worldToCamera;
    pass->shadowDistance = context.renderState.shadowDistance;
    if (passContext->parallelRecording != 0) pass->flags &= ~kDeferredPassBatching;
    setDeferredEntries(*pass, queue.data(), queue.size());

    // Probe-lit objects read the camera's probe set as the forward path's do;
    // the rest take the environment's ambient harmonics.
    CameraRenderParams& params = pass->lightingParams;
    fillCameraLightingParams(params);
    // The two probe kinds are separate bits of the same field, so both can be set at once.
    pass->lightProbeLighting = (params.probeFlags & kCameraParamsHasTetrahedra) != 0;
    pass->probeVolumeLighting = (params.probeFlags & kCameraParamsHasProbes) != 0;
    for (int32_t i = 0; i < 27; ++i) pass->defaultAmbient[i] = params.ambientHarmonics[i];
    // The pointer refers to a member of the pass itself, so the pass must not be moved or copied
    // once it is set.
    if (cameraProbeSource(params, pass->probeSource)) pass->probes = &pass->probeSource;

    // The sort, then the classification after it.
    JobFence sortFence;
    DeferredSortJobArgs* sortArgs = nullptr;
    // Lists of zero or one entry need no sort. The job gets raw pointers into the entry array, so
    // entries must not be added or removed until it has finished.
    if (pass->entries.size() > 1) {
        void* argsMemory = memAllocate(sizeof(DeferredSortJobArgs), alignof(DeferredSortJobArgs), kMemFrame, 0,
                                       __FILE__, __LINE__);
        sortArgs = new (argsMemory) DeferredSortJobArgs();
        sortArgs->first = pass->entries.data();
        sortArgs->end = pass->entries.data() + pass->entries.size();
        sortArgs->count = pass->entries.size();
        sortArgs->distanceBucketFlag = camera->opaqueSortRule != 0 ? 1 : 0;
        sortArgs->nodes = pass->nodes;
    }
    const RenderNodeData* nodeData = context.renderNodeData;
    const ActiveLightSet* lightSet = nodeData != nullptr ? &nodeData->lights : nullptr;
    if (lightSet != nullptr && lightSet->hasMainLight != 0 && !lightSet->lights.empty()) {
        const ActiveLight& main = lightSet->lights[0];
        // Only the first light in the set is considered, and only when the set says it has a main
        // light. Its type must not be 3 and its bake state must be 1.
        pass->bakedMainLight = main.lightType != 3 && main.bakeState == 1;
    }
    // Set before the classification starts, because that job receives nothing but the pass.
    pass->forwardEntries = &leftovers;
    JobFence classification;
    if (jobSchedulerExists()) {
        if (sortArgs != nullptr) scheduleJob(sortFence, sortDeferredEntriesJob, sortArgs);
        // Classification reads the sorted order, so it depends on the sort's fence. Without a
        // scheduler the same order is kept by calling both functions directly, one after the
        // other.
        scheduleJobWithDependency(classification, classifyDeferredEntriesJob, pass, sortFence);
    } else {
        if (sortArgs != nullptr) sortDeferredEntriesJob(sortArgs);
        classifyDeferredEntriesJob(pass);
    }

    // The fade values are kept in a local because they are used three times: for the globals now,
    // for rewriting them before the lights, and as an argument to the light pass.
    float fade[4];
    fadeParamsOf(*camera, context.renderState, fade);
    applyShadowAndAmbientGlobals(*device, *camera, fade);

    RenderTargetTexture* currentTarget = camera->currentTarget;
    // A target that cannot be created is treated as absent, so the rest of the path has to handle
    // null here.
    if (currentTarget != nullptr && !currentTarget->ensureCreated()) currentTarget = nullptr;
    if (lightSet != nullptr) pass->channelMap.build(excludedLayersOf(*lightSet));

    MaterialAsset* reflections = gMaterialSource(kDeferredShadingReflections, 1);
    pass->reflectionsMaterial = reflections;
    // Both the table entry and the material are needed; the flag later decides whether the
    // reflection passes run at all.
    if (reflectionsEntryEnabled() && reflections != nullptr) pass->flags |= kDeferredPassReflections;

    const bool highRange = camera->highRangeActive != 0;
    pass->highRange = highRange;
    RenderTargetTexture* gbuffer[kGBufferTargetCount];
    const int32_t made = renderGBufferPass(*pass, currentTarget, gbuffer, highRange, classification, *passContext);
    waitForJobAndClear(sortFence);
    out.depthTarget = gbuffer[0];
    // Widened before the light records and the light pass use these bounds, so both work with the
    // same enlarged volume.
    pass->receiverBounds.widen(kDeferredReceiverEpsilon);

    DeferredLightRecords records;
    buildDeferredLightRecords(records, context, results, context.intermediateTargetCache, pass->receiverBounds);

    const bool screenShadows = screenSpaceShadowsSupported();
    const ActiveLight* mainLight = records.mainLight.light;
    const bool directionalShadows = mainLight != nullptr && mainLight->lightType == 1 && mainLight->light != nullptr &&
                                    mainLight->light->shadowSettings.shadowType != 0;
    const SurfaceHandle currentDepth = currentTarget != nullptr ? currentTarget->depthSurface() : nullptr;
    const bool depthRequested = (camera->depthTextureRequest & kCameraDepthTexture) != 0;
    // The extra depth draw is worth its cost only if something reads it: a shadowed main light of
    // type 1, or a camera that asked for a depth texture. It must come before the depth copy
    // below, or forward objects would be missing from that copy.
    if (screenShadows && gbuffer[0] != nullptr && (directionalShadows || depthRequested)) {
        const int32_t width = currentTarget != nullptr ? currentTarget->getWidth() : gbuffer[0]->getWidth();
        const int32_t height = currentTarget != nullptr ? currentTarget->getHeight() : gbuffer[0]->getHeight();
        drawForwardCastersIntoDepth(context, currentTarget, leftovers, gbuffer[0]->colorSurface(), currentDepth, width,
                                    height, depthRequested);
        // The depth draw bound the first G-buffer target. A high-range camera draws on into its
        // own target, so that is made active again.
        if (highRange) setActiveRenderTarget(currentTarget, 0, -1, 0, 0);
    }
    RenderTargetTexture* depthCopy = nullptr;
    TextureId depthCopyId = 0;
    uint8_t depthMade = 0;
    const int32_t depthBits = currentTarget != nullptr ? currentTarget->depthMode() : kDepth24Stencil;
    // On failure the depth target stays at the first G-buffer target, and its completeness flag is
    // left at the default.
    if (copyDepthTexture(*device, context.pathData, depthBits, &depthCopy, &depthCopyId, &depthMade)) {
        out.depthTarget = depthCopy;
        out.depthTargetComplete = depthMade != 0;
    }
    if (screenShadows && out.depthTarget != nullptr) {
        bindGlobalTexture(kCameraDepthTextureProperty, out.depthTarget);
        bindGlobalTexture(kCameraLastDepthTextureProperty, out.depthTarget);
    }
    // Bound globally for the reflection, light and depth-normals passes, which read the surface
    // data by name. Slots that were not created are skipped.
    for (int32_t i = 0; i < kGBufferTargetCount; ++i) {
        if (gbuffer[i] != nullptr) bindGlobalTexture(kGBufferTextureNames[i], gbuffer[i]);
    }
    // A high-range camera's lights add into its own target.
    RenderTargetTexture* lightBuffer = highRange ? nullptr : gbuffer[3];
    // Reflections are rendered to a target of their own and then composited into the light buffer,
    // before the lights are added. For a high-range camera the light buffer passed here is null.
    if ((pass->flags & kDeferredPassReflections) != 0) {
        RenderTargetTexture* reflectionsTarget = nullptr;
        renderDeferredReflections(*pass, currentTarget, &reflectionsTarget);
        compositeDeferredReflections(*pass, reflectionsTarget, lightBuffer);
    }
    // Written a second time so the lights start from this camera's fade values, whatever the
    // passes in between left in the shared slot.
    std::memcpy(device->builtinValues().vectors[kBuiltinVectorShadowFadeParams], fade, sizeof(float) * 4);
    DeferredGBufferTargets lightTargets;
    for (int32_t i = 0; i < 3; ++i) lightTargets.targets[i] = gbuffer[i];
    lightTargets.lightBuffer = lightBuffer;
    // The count includes the fourth target even though only three are listed. A complete
    // high-range G-buffer therefore has count 4 with a null light buffer.
    lightTargets.count = made;
    renderDeferredLights(*pass, records, currentTarget, lightTargets, fade, pass->channelMap, pass->receiverBounds,
                         pass->forwardReceiverInRange != 0);

    // High-range lighting is already in the camera's target, so nothing needs resolving. The two
    // final-pass events still run, so work attached to them happens on both branches.
    if (highRange) {
        runCameraEvent(*camera, kCameraEventBeforeFinalPass);
        runCameraEvent(*camera, kCameraEventAfterFinalPass);
    } else {
        resolveLightBuffer(*pass, currentTarget, lightBuffer);
    }
    if ((camera->depthTextureRequest & kCameraDepthNormalsTexture) != 0)
        out.depthNormalsTarget = buildDepthNormalsTexture(context);

    // The steps above may have left another target active. The camera's target must be bound
    // before the stencil clear, which acts on whatever is active.
    setActiveRenderTarget(currentTarget, 0, -1, 0, 0);
    if (camera->stencilClearAfterLights != 0) {
        const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        device->clear(kClearStencil, none, kClearDepthFar, 0);
    }
    // Puts back the camera's view matrix and normal winding for whatever draws next, such as the
    // leftover forward objects.
    device->setViewMatrix(&context.worldToCamera);
    device->setMirroredWorld(false);
    releaseDeferredLightRecords(records);
    device->releasePassObject(pass, kMemFrame);
    passContext->value = savedValue;
    return out;
}

}  // namespace engine
