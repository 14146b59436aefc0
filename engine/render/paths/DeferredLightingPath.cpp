/*
 * Renders opaque geometry in two passes around a light accumulation step. The base pass writes
 * normals and specular together with depth and a stencil value per object, the lights are then
 * drawn into a light buffer, and the final pass draws the same entries again into the camera's
 * target, reading that buffer. Entries whose shader has no sub-shader for this path are returned
 * for forward drawing. The passes share one sorted queue, and the base pass must finish before
 * light records are built, because it gathers the bounds of the shadow receivers that the records
 * use.
 */
#include "render/paths/DeferredLightingPath.h"

#include <cstring>

#include "app/settings/QualitySettings.h"
#include "core/services/ServiceSlots.h"
#include "drawing/nodes/RenderNode.h"
#include "drawing/nodes/RendererDrawInfo.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/TextureBase.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/DefaultShaderTable.h"
#include "lighting/lights/ActiveLightSet.h"
#include "lighting/lights/LightSharedData.h"
#include "render/camera/CameraComponent.h"
#include "render/culling/CullingResults.h"
#include "render/culling/CullingTypes.h"
#include "render/paths/CameraRenderContext.h"
#include "render/paths/CameraRenderPaths.h"
#include "render/paths/DeferredLights.h"
#include "render/paths/DeferredShadingPass.h"
#include "render/paths/DeferredShadingPath.h"
#include "render/paths/ForwardLightServices.h"
#include "render/paths/ObjectDrawState.h"
#include "render/paths/RenderPathData.h"
#include "render/paths/RenderQueueOrder.h"

namespace engine {

namespace {

constexpr uint32_t kSetupKeepDepth = 4;
constexpr uint32_t kSetupClearAll = 12;

// Without an order array the walk is the queue's own order. With the order 2, 0, 1, step 0 visits
// entry 2.
int32_t entryAt(const PrepassWalk& walk, int32_t k) {
    return walk.order != nullptr ? static_cast<int32_t>(walk.order[k]) : k;
}

// A choice stored in the entry wins; otherwise the walk's lookup function decides, and without one
// the result is -1. Base and final pass both ask here, so an entry that the base pass hands to the
// leftovers is also the one the final pass skips.
int32_t subShaderOf(const PrepassWalk& walk, const RenderQueueEntry& entry) {
    if (entry.subShader != kUnchosenSubShader) return entry.subShader;
    return walk.shaders.chosenSubShader != nullptr ? walk.shaders.chosenSubShader(entry.shader) : -1;
}

}  // namespace

// Builds the value from independent bits: one set for every drawn object, one for objects with
// neither lightmap nor probe light, one for those beyond shadow range, and one for the layer's
// channel. If layer 5 is in the mask and maps to channel 2, the last part adds 1 << 2, which is 4.
uint32_t prepassStencilValue(const RenderNode& node, bool withinShadowRange, bool probeLit,
                             const LayerChannelMap& channels) {
    uint32_t value = kPrepassStencilCovered;
    if (!hasBakedLightmap(node) && !probeLit) value |= kPrepassStencilNotBaked;
    if (!withinShadowRange) value |= kPrepassStencilBeyondShadows;
    const int32_t layer = node.layer;
    // The range test comes first because it guards both the shift and the array index; a layer
    // outside 0 to 31 simply gets no channel bit.
    if (layer >= 0 && layer < 32 && (channels.layerMask & (1u << layer)) != 0) {
        const int32_t channel = channels.channels[layer];
        if (channel >= 0 && channel < kLayerChannelCount) value |= 1u << channel;
    }
    return value;
}

// Draws the entries that have a sub-shader for this path and collects the rest. Along the way it
// grows the box around all shadow receivers in range, leftovers included, since the light records
// built afterwards need bounds for both kinds.
void drawPrepassBaseEntries(const PrepassWalk& walk, DynamicArray<RenderQueueEntry>& leftovers,
                            DeferredReceiverBox& box, bool& receiver) {
    // Set before the device check, so the caller reads a defined value even when nothing is drawn.
    receiver = false;
    // Only a guess at the number of leftovers: 160 entries reserve room for 10 more, and push_back
    // grows the array past that if needed.
    leftovers.reserve(leftovers.size() + walk.count / 16);
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    DeferredPassDrawer drawer(walk.shaders, walk.batcher, walk.passContext, walk.nodes, false, walk.stencil);
    for (int32_t k = 0; k < walk.count; ++k) {
        const RenderQueueEntry& entry = walk.entries[entryAt(walk, k)];
        const RenderNode& node = walk.nodes[entry.nodeIndex];
        const bool inRange = isWithinShadowDistance(entry, node, walk.worldToCamera, walk.shadowDistance);
        const bool isReceiver = inRange && (node.renderData.renderFlags & kRenderFlagReceivesShadows) != 0;
        const int32_t subShader = subShaderOf(walk, entry);
        // Has to stay above the leftover branch, whose continue would otherwise keep forward-drawn
        // receivers out of the box.
        if (isReceiver) box.grow(node.renderData.worldBounds);
        if (subShader < 0) {
            // A leftover receiver in range: the forward path will need its shadows.
            if (isReceiver) receiver = true;
            leftovers.push_back(entry);
            continue;
        }
        const bool probeLit = nodeUsesProbeLighting(node, walk.probesAvailable, walk.explicitProbesAvailable);
        const uint32_t stencil = prepassStencilValue(node, inRange, probeLit, walk.channels);
        drawer.draw(*device, entry, subShader, kPassLightDeferredBase, true, stencil, 0);
    }
    // Draws still pending in the batcher must go out here, while the base targets are bound and
    // before the event that follows the base pass.
    drawer.flush();
}

// Repeats the base pass's walk with the final shader pass. Entries without a sub-shader are
// skipped without being recorded, because the base pass has already put them among the leftovers.
void drawPrepassFinalEntries(const PrepassWalk& walk) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    DeferredPassDrawer drawer(walk.shaders, walk.batcher, walk.passContext, walk.nodes, false, walk.stencil);
    // Each object's ambient harmonics, as the G-buffer jobs write them.
    ShCoefficientCache ambientCache;
    // Bound to the drawer's own batcher, so ambient changes and draws go through the same object.
    // This is why the drawer has to be created first.
    ambientCache.init(DrawStateTarget{device, &drawer.batcher()});
    ProbeSampleSource probeSource;
    const bool probes = walk.lighting != nullptr && cameraProbeSource(*walk.lighting, probeSource);
    float ambient[27];
    for (int32_t k = 0; k < walk.count; ++k) {
        const RenderQueueEntry& entry = walk.entries[entryAt(walk, k)];
        const int32_t subShader = subShaderOf(walk, entry);
        if (subShader < 0) continue;
        if (walk.lighting != nullptr) {
            const RenderNode& node = walk.nodes[entry.nodeIndex];
            const bool probeLit = nodeUsesProbeLighting(node, walk.probesAvailable, walk.explicitProbesAvailable);
            // A null probe source tells the computation that the camera's lighting offers none;
            // probeLit is still worked out for each node, with the same test the base pass used
            // for its stencil bits.
            computeNodeAmbient(walk.lighting->ambientHarmonics, node, probeLit, probes ? &probeSource : nullptr,
                               ambient);
            applyAmbientIfChanged(ambientCache, ambient);
        }
        drawer.draw(*device, entry, subShader, kPassLightDeferredFinal, false, 0, 0);
    }
    drawer.flush();
}

// Clear flags and setup flags are chosen as a pair. renderPrepassBase looks for the colour-only
// case and then binds the target so that existing depth is loaded, not discarded.
PrepassClear prepassClearFor(int32_t cameraClearMode) {
    // Clear mode 4 (nothing) keeps the target's depth and stencil.
    if (cameraClearMode == 4) return PrepassClear{static_cast<uint32_t>(kClearColor), kSetupKeepDepth};
    return PrepassClear{static_cast<uint32_t>(kClearAll), kSetupClearAll};
}

namespace {

constexpr int32_t kCameraEventBeforeBase = 4;
constexpr int32_t kCameraEventAfterBase = 5;
constexpr int32_t kCameraEventBeforeFinal = 8;
constexpr int32_t kCameraEventAfterFinal = 9;
constexpr int32_t kPrepassLightPasses = 2;
// The renderer kind that draws the pre-pass target instead of copying depth.
constexpr int32_t kPrepassTargetRendererKind = 8;
// The receiver box grows by this much on every side once it holds a receiver.
constexpr float kPrepassReceiverEpsilon = 0.01f;
constexpr const char* kNormalsTargetName = "engPrepassNormalsSpecular";
constexpr const char* kEmptyLightBufferName = "engPrepassLightBufferEmpty";
constexpr const char* kDepthTextureName = "engCameraDepthTexture";
constexpr const char* kDepthTextureAltName = "engPrepassDepthTexture";
constexpr const char* kNormalsTextureName = "engCameraNormalsTexture";
constexpr const char* kNormalsTextureAltName = "engPrepassNormalsTexture";

// Shared by the whole process and reached from outside through the two functions below; 0 means
// that no material is recorded.
InstanceId gPrepassLightMaterialId = 0;

// Forms the id by combining the texture tag with the built-in's number, so no name has to be
// registered or looked up.
PropertyNameId builtinTextureId(int32_t builtin) {
    return static_cast<PropertyNameId>(kPropertyIdTextureTag | static_cast<uint32_t>(builtin));
}

// Front and back faces get the same operations, so an object leaves the same stencil value
// whichever way its triangles wind. The write mask limits which bits the base pass can change.
StencilStateHandle createBaseStencil(GraphicsDevice& device) {
    StencilDescriptor stencil;
    stencil.enabled = 1;
    stencil.readMask = 0xFF;
    stencil.writeMask = kPrepassStencilWriteMask;
    for (StencilFaceDescriptor* face : {&stencil.front, &stencil.back}) {
        face->compare = 8;
        face->passOperation = 2;
        face->failOperation = 0;
        face->depthFailOperation = 0;
    }
    return device.createStencilState(&stencil);
}

// Gathers what both geometry passes need. The walk only borrows the pass's queue, order and
// lighting parameters, so it must not outlive the pass or survive a change to the queue. Layer
// channels and the stencil state are left at their defaults; renderPrepassBase fills them in, and
// the final pass goes without.
PrepassWalk makeWalk(DeferredLightingPass& pass) {
    PrepassWalk walk;
    CameraRenderContext& context = pass.context;
    walk.nodes = context.nodes;
    walk.entries = pass.opaqueQueue.data();
    walk.count = pass.opaqueQueue.size();
    walk.order = pass.order.data();
    walk.worldToCamera = context.worldToCamera;
    walk.shadowDistance = context.renderState.shadowDistance;
    walk.probesAvailable = (pass.params.probeFlags & kCameraParamsHasTetrahedra) != 0;
    walk.explicitProbesAvailable = (pass.params.probeFlags & kCameraParamsHasProbes) != 0;
    walk.passContext = getShaderPassContext();
    walk.lighting = &pass.params;
    return walk;
}

void runEvent(DeferredLightingPass& pass, int32_t event) {
    if (pass.context.camera != nullptr) runCameraEvent(*pass.context.camera, event);
}

}  // namespace

void resetPrepassLightMaterial() { gPrepassLightMaterialId = 0; }

// Hands out the address of the id itself, so a caller can both read the recorded material and
// store a new one.
InstanceId* prepassLightMaterialSlot() { return &gPrepassLightMaterialId; }

// Sets up the normals target, clears it and draws the base entries into it. It returns null when
// the device, pool, camera or target is missing; the base walk has not run in that case, so
// leftovers and receiver bounds are unchanged.
RenderTargetTexture* renderPrepassBase(DeferredLightingPass& pass, RenderTargetTexture* currentTarget,
                                       const LayerChannelMap& channels, DynamicArray<RenderQueueEntry>& leftovers,
                                       bool& receiver, DeferredReceiverBox& receiverBounds) {
    receiver = false;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool();
    CameraComponent* camera = pass.context.camera;
    if (device == nullptr || pool == nullptr || camera == nullptr) return nullptr;
    device->setMirroredWorld(false);
    StencilStateHandle stencil = createBaseStencil(*device);

    // The sample count follows the camera's target because the new colour surface is bound
    // together with that target's depth surface, and the two must agree. A target with 4 samples
    // gives 4; no target gives 1.
    const int32_t samples = currentTarget != nullptr ? currentTarget->antiAliasing() : 1;
    RenderTargetTexture* target =
        pool->getTemporary(-1, -1, 0, device->getDefaultRenderTargetFormat(), 0, 0, 0, samples);
    if (target == nullptr) return nullptr;
    target->setName(kNormalsTargetName);
    target->setFilterMode(0);
    // The surface has to exist before it can be fetched on the next line.
    target->ensureCreated();
    SurfaceHandle colour = target->colorSurface();
    const PrepassClear clear = prepassClearFor(camera->clearMode);
    // A colour-only clear means that earlier depth is to be kept, so the binding must load it.
    // When everything is cleared anyway, loading would be wasted work.
    const uint32_t bindFlags = clear.clearFlags == static_cast<uint32_t>(kClearColor) ? kBindLoadDepth : 0;
    setRenderTargets(1, &colour, currentTarget != nullptr ? currentTarget->depthSurface() : nullptr, target, 0, -1, 0,
                     bindFlags);
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    device->clear(clear.clearFlags, zero, 1.0f, 0);
    // The holder now has the target among its built-in slots and returns it to the pool with them,
    // which is why it is not released here.
    if (pass.context.pathData != nullptr) pass.context.pathData->setBuiltinTarget(kBuiltinTargetNormalsSpecular, target);

    device->setViewMatrix(&pass.context.worldToCamera);
    if (StereoDisplayInterface* stereo = getStereoDisplayInterface()) stereo->beforeSceneDraw();
    runEvent(pass, kCameraEventBeforeBase);

    PrepassWalk walk = makeWalk(pass);
    walk.channels = channels;
    walk.stencil = stencil;
    drawPrepassBaseEntries(walk, leftovers, receiverBounds, receiver);
    runEvent(pass, kCameraEventAfterBase);
    return target;
}

// Publishes the depth and normals textures, draws all lights into a light buffer and hands that
// buffer to the caller. When no light has made a buffer, a small cleared one takes its place, so
// the final pass still has something to read.
void renderPrepassLights(DeferredLightingPass& pass, DeferredLightRecords& records, RenderTargetTexture* currentTarget,
                         RenderTargetTexture* depthTarget, RenderTargetTexture* normalsTarget,
                         RenderTargetTexture** outLightBuffer, const float shadowFade[4],
                         const LayerChannelMap& channels, const DeferredReceiverBox&, bool receiver) {
    // Cleared first, so that each early return leaves the caller with null and the final pass
    // turns to its fallback texture.
    if (outLightBuffer != nullptr) *outLightBuffer = nullptr;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    ShaderPassContext* context = getShaderPassContext();
    CameraComponent* camera = pass.context.camera;
    if (device == nullptr || context == nullptr || camera == nullptr) return;
    MaterialAsset* material = findDeferredMaterial(kPrepassLights, kPrepassLightPasses);
    // Without the light material the final pass reads the fallback texture.
    if (material == nullptr) return;

    const GpuCaps* caps = getGpuCaps();
    if (depthTarget != nullptr && caps != nullptr && caps->supportsDepthRenderTextures) {
        // Both names get the same texture, so shaders can sample it under either one; the normals
        // below are handled likewise.
        depthTarget->setGlobalTexture(propertyIdOf(kDepthTextureName), *context);
        depthTarget->setGlobalTexture(propertyIdOf(kDepthTextureAltName), *context);
    }
    if (normalsTarget != nullptr) {
        normalsTarget->setGlobalTexture(propertyIdOf(kNormalsTextureName), *context);
        normalsTarget->setGlobalTexture(propertyIdOf(kNormalsTextureAltName), *context);
    }

    DeferredLightFrame frame;
    frame.context = &pass.context;
    frame.camera = camera;
    frame.device = device;
    frame.passContext = context;
    frame.material = material;
    frame.prepass = true;
    frame.highRange = camera->highRangeActive != 0;
    const QualityLevelManager* quality = getQualityLevelManager();
    // With no quality levels the frame keeps its default shadow settings.
    if (quality != nullptr && quality->levelCount() > 0) {
        frame.qualityShadows = quality->shadowMode();
        frame.shadowProjection = quality->shadowProjection();
    }
    frame.currentTarget = currentTarget;
    frame.shadowFade = shadowFade;
    frame.channels = &channels;
    frame.forwardReceiverInRange = receiver;
    // The volume meshes must be loaded before the list is drawn.
    loadLightVolumeMeshes();
    renderDeferredLightList(frame, records);

    RenderTargetTexture* lightBuffer = frame.lightBuffer;
    if (lightBuffer == nullptr) {
        // No light drew: the final pass reads an empty buffer.
        TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool();
        lightBuffer = pool != nullptr ? pool->getTemporary(kEmptyLightBufferSize, kEmptyLightBufferSize, 0,
                                                           device->getDefaultRenderTargetFormat(), 0, 0, 0, 1)
                                      : nullptr;
        if (lightBuffer != nullptr) {
            lightBuffer->setName(kEmptyLightBufferName);
            lightBuffer->ensureCreated();
            // Bound alone for the clear, then bound again with the scene's depth surface. The
            // second binding loads that depth, so whatever runs next still finds it intact.
            setActiveRenderTarget(lightBuffer, 0, -1, 0, 0);
            // The colour that stands for no light depends on whether the camera renders in high
            // range, so the clear value is derived from the same flag that the lights were drawn
            // with.
            const float value = prepassLightBufferClear(frame.highRange);
            const float colour[4] = {value, value, value, value};
            device->clear(kClearColor, colour, 1.0f, 0);
            SurfaceHandle own = lightBuffer->colorSurface();
            setRenderTargets(1, &own, currentTarget != nullptr ? currentTarget->depthSurface() : nullptr, lightBuffer,
                             0, -1, 0, kBindLoadDepth);
        }
    }
    // Registering the buffer leaves its return to the pool to the holder, for the drawn and the
    // empty buffer alike.
    if (lightBuffer != nullptr && pass.context.pathData != nullptr)
        pass.context.pathData->setBuiltinTarget(kBuiltinTargetLightBuffer, lightBuffer);
    runCameraEvent(*camera, kCameraEventAfterLights);
    if (outLightBuffer != nullptr) *outLightBuffer = lightBuffer;
}

// Goes back to the camera's target, makes the light buffer available to shaders and draws the
// entries a second time with their final pass. The base pass and the lights must be done by then.
void renderPrepassFinal(DeferredLightingPass& pass, RenderTargetTexture*, RenderTargetTexture* lightBuffer,
                        bool highRange) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    ShaderPassContext* context = getShaderPassContext();
    CameraComponent* camera = pass.context.camera;
    if (device == nullptr || context == nullptr || camera == nullptr) return;
    device->setMirroredWorld(false);
    setActiveRenderTarget(camera->currentTarget, 0, -1, 0, 0);
    camera->clearViewport(true);
    const PropertyNameId name = builtinTextureId(kBuiltinTextureLightBuffer);
    if (lightBuffer != nullptr) {
        lightBuffer->setGlobalTexture(name, *context);
    } else {
        // Black or white stands in for an unlit buffer, chosen by the same high-range flag as the
        // clear value in renderPrepassLights.
        TextureBase* fallback = highRange ? getBuiltinBlackTexture() : getBuiltinWhiteTexture();
        if (fallback != nullptr) context->properties.setTextureWithScaleOffset(name, fallback, 1.0f, 1.0f, 0.0f, 0.0f);
    }
    runEvent(pass, kCameraEventBeforeFinal);
    PrepassWalk walk = makeWalk(pass);
    drawPrepassFinalEntries(walk);
    runEvent(pass, kCameraEventAfterFinal);
}

// Runs the whole path in a fixed order: sort, base pass, light records, depth texture, lights,
// final pass, and depth+normals if requested. The returned targets are what the forward passes
// after it keep drawing into.
DeferredPathTargets renderDeferredLightingPath(CameraRenderContext& context, DynamicArray<RenderQueueEntry>& queue,
                                               DynamicArray<RenderQueueEntry>& leftovers, CullingResults& results) {
    DeferredPathTargets targets;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    CameraComponent* camera = context.camera;
    if (device == nullptr || camera == nullptr) {
        // With nothing to render with here, the entire queue is handed back, so the caller still
        // sends each entry through its forward drawing.
        leftovers = queue;
        return targets;
    }
    DeferredLightingPass pass(context, queue);
    const int32_t count = queue.size();
    // An identity order: three entries give 0, 1, 2. The sort below rearranges the queue itself,
    // so these indices stay valid and simply follow the sorted queue.
    pass.order.reserve(count);
    for (int32_t i = 0; i < count; ++i) pass.order.push_back(static_cast<uint32_t>(i));
    fillCameraLightingParams(pass.params);

    const GpuCaps* caps = getGpuCaps();
    const bool distanceSortOff = caps != nullptr && caps->prefersMaterialFirstSorting;
    DeferredEntryOrder order;
    // Rule 1 turns distance buckets on in any case. Rule 0 leaves it to the hardware: on, unless
    // the caps prefer sorting by material first. Any other rule turns them off.
    order.distanceBucketFlag = (camera->opaqueSortRule == 1 || (camera->opaqueSortRule == 0 && !distanceSortOff)) ? 1 : 0;
    order.nodes = context.nodes;
    // The comparison looks into the nodes, so without them the queue keeps its order. Sorting has
    // to happen before makeWalk is used, so that base and final pass visit the entries alike.
    if (count > 1 && context.nodes != nullptr) sortDeferredEntries(queue.data(), queue.data() + count, order);

    float fade[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    fadeParamsOf(*camera, context.renderState, fade);
    applyShadowAndAmbientGlobals(*device, *camera, fade);

    RenderTargetTexture* currentTarget = camera->currentTarget;
    // The base pass binds this target's depth surface, so it has to be created beforehand.
    if (currentTarget != nullptr) currentTarget->ensureCreated();
    const ActiveLightSet* lightSet = context.renderNodeData != nullptr ? &context.renderNodeData->lights : nullptr;
    LayerChannelMap channels;
    if (lightSet != nullptr) channels.build(excludedLayersOf(*lightSet));

    ShaderPassContext* passContext = getShaderPassContext();
    // Stays 0 from the base pass through the lights and is set to 1 again before the final pass.
    if (passContext != nullptr) passContext->applyStencilState = 0;
    DeferredReceiverBox receivers;
    bool receiver = false;
    RenderTargetTexture* normals = renderPrepassBase(pass, currentTarget, channels, leftovers, receiver, receivers);
    // A provisional choice: the pre-pass target or the depth copy made below takes its place if
    // there is one.
    targets.depthTarget = normals;
    // Must follow the base pass, which fills the box, and come before the light records, which
    // read it. A side running from 0 to 5 becomes -0.01 to 5.01.
    receivers.widen(kPrepassReceiverEpsilon);

    DeferredLightRecords records;
    buildDeferredLightRecords(records, context, results, context.intermediateTargetCache, receivers);

    // A device of renderer kind 8 wants the pre-pass target as its depth
    // texture; the others may copy the depth buffer.
    if (device->rendererKind() == kPrepassTargetRendererKind && passContext != nullptr) {
        if (RenderTargetTexture* prepass = drawPrepassTarget(context, queue, pass.order.data(), *passContext)) {
            targets.depthTarget = prepass;
            targets.depthTargetComplete = true;
        }
    }
    const GpuCaps* depthCaps = getGpuCaps();
    const ActiveLight* mainLight = records.mainLight.light;
    // True only when the main light is a sun whose shadow type is non-zero; the pointer tests come
    // first because there may be no main light at all.
    const bool directionalShadows = mainLight != nullptr && mainLight->lightType == kCasterLightSun &&
                                    mainLight->light != nullptr && mainLight->light->shadowSettings.shadowType != 0;
    const bool depthRequested = (camera->depthTextureRequest & kCameraDepthTexture) != 0;
    if (depthCaps != nullptr && depthCaps->supportsDepthRenderTextures && normals != nullptr &&
        (directionalShadows || depthRequested)) {
        const int32_t width = currentTarget != nullptr ? currentTarget->getWidth() : normals->getWidth();
        const int32_t height = currentTarget != nullptr ? currentTarget->getHeight() : normals->getHeight();
        // Adds the leftovers' depth ahead of the depth copy below, since the base pass did not
        // draw them and the lights would otherwise work from depth with gaps. Without a current
        // target, the size comes from the normals target and no depth surface is passed.
        drawForwardCastersIntoDepth(context, currentTarget, leftovers, normals->colorSurface(),
                                    currentTarget != nullptr ? currentTarget->depthSurface() : nullptr, width, height,
                                    depthRequested);
    }
    if (device->rendererKind() != kPrepassTargetRendererKind) {
        RenderTargetTexture* depthCopy = nullptr;
        TextureId depthCopyId = 0;
        uint8_t made = 0;
        const int32_t depthBits = currentTarget != nullptr ? currentTarget->depthMode() : kDepth24Stencil;
        // If the copy fails, the targets keep their earlier values. On success, made tells whether
        // the copy has a depth surface of its own, which decides how bindDepthPassTarget binds it
        // later.
        if (copyDepthTexture(*device, context.pathData, depthBits, &depthCopy, &depthCopyId, &made)) {
            targets.depthTarget = depthCopy;
            targets.depthTargetComplete = made != 0;
        }
    }

    RenderTargetTexture* lightBuffer = nullptr;
    renderPrepassLights(pass, records, currentTarget, targets.depthTarget, normals, &lightBuffer, fade, channels,
                        receivers, receiver);

    if (passContext != nullptr) passContext->applyStencilState = 1;
    // Placed after the lights, which are drawn while the base pass's stencil values are still
    // there, and before the final pass.
    if (camera->stencilClearAfterLights != 0) {
        const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        device->clear(kClearStencil, zero, 1.0f, 0);
    }
    renderPrepassFinal(pass, currentTarget, lightBuffer, camera->highRangeActive != 0);
    if (lightBuffer != nullptr && lightBuffer->resolveSurface() != nullptr)
        device->resolveMultisampleSurface(lightBuffer->colorSurface(), lightBuffer->resolveSurface());

    if ((camera->depthTextureRequest & kCameraDepthNormalsTexture) != 0) {
        targets.depthNormalsTarget = buildDepthNormalsTexture(context);
        // Building the texture binds other targets, so the camera's own is made active again for
        // the passes that follow.
        setActiveRenderTarget(camera->currentTarget, 0, -1, 0, 0);
    }

    // Later passes expect the camera's view and unmirrored winding, whatever the light and depth
    // draws left on the device.
    device->setViewMatrix(&context.worldToCamera);
    device->setMirroredWorld(false);
    // Comes last because mainLight above points into these records and the light pass reads them.
    releaseDeferredLightRecords(records);
    return targets;
}

}  // namespace engine
