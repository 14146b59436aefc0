// The camera's two entries into a frame: the cull that fills a culling
// results record and the render that draws from it, with the render-pass slot
// loop, the finishing of the passes and the release of the per-render data.
//
// Re-entry: a camera cannot be culled from inside its own cull (also not from
// its pre-cull handlers: the guard is raised before they run), nor rendered
// from inside its own render; both are reported naming the camera and return.

#include <cstring>
#include <new>

#include "app/time/TimeKeeper.h"
#include "core/log/CallbackHub.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/services/ServiceSlots.h"
#include "core/threads/JobScheduler.h"
#include "drawing/nodes/RendererRegistry.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/lights/ActiveLightSet.h"
#include "lighting/lights/LightSharedData.h"
#include "lighting/probes/IntermediateTargetCache.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/MessageDescriptor.h"
#include "platform/Thread.h"
#include "render/CameraManager.h"
#include "render/camera/CameraComponent.h"
#include "render/camera/CameraHooks.h"
#include "render/camera/CameraRenderEntry.h"
#include "render/commands/CameraEventCommandLists.h"
#include "render/culling/CameraRenderState.h"
#include "render/culling/CullingGroups.h"
#include "render/culling/CullingResults.h"
#include "render/culling/SceneCulling.h"
#include "render/paths/CameraRenderContext.h"
#include "render/paths/CameraRenderPaths.h"
#include "render/paths/RenderPathData.h"
#include "renderers/DetailLevelGroupManager.h"

namespace engine {

namespace {

RenderCameraFunction gRenderCameraFunction = &renderCameraWithPaths;

// The event after everything of the render, the overlay included.
constexpr int32_t kCameraEventAfterEverything = 20;

void sendToEntity(CameraComponent* camera, const MessageDescriptor& message) {
    MessageArgument argument = MessageArgument::none();
    camera->sendMessageToEntity(message, argument);
}

int32_t tagIndexOf(const char* tag) { return tag != nullptr && tag[0] != '\0' ? tagNameToId(tag) : -1; }

void returnToPool(RenderTargetTexture*& texture) {
    if (texture == nullptr) return;
    if (TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool()) pool->release(texture);
    texture = nullptr;
}

// The registry's static and dynamic drawables as the scene part of the inputs.
void fillSceneInputs(CullingParameters& parameters) {
    RendererRegistry* registry = getRendererRegistry();
    if (registry == nullptr) return;
    CullingInputList& statics = parameters.inputs[kCullingStaticList];
    statics.nodes = registry->entries();
    statics.bounds = registry->boundsArray();
    statics.count = registry->getStaticCount();
    CullingInputList& dynamics = parameters.inputs[kCullingDynamicList];
    dynamics.nodes = registry->getDynamicNodes();
    dynamics.bounds = registry->getDynamicBounds();
    dynamics.count = registry->getDynamicCount();
}

void appendQueuedEntry(DynamicArray<RegistryEntry>& entries, DynamicArray<AABB>& bounds, RendererDrawInfo* drawInfo,
                       const AABB& box) {
    RegistryEntry entry;
    entry.drawInfo = drawInfo;
    entry.layer = drawInfo->getLayer();
    entries.push_back(entry);
    bounds.push_back(box);
}

// The one-frame drawables as input lists 2 (the registry's transient group,
// seen by every camera) and 3 (this camera's queued draws), copied into the
// results so that they stay put while the cull's jobs and the render read them.
void fillQueuedInputs(const CameraComponent& camera, CullingResults& results) {
    CullingParameters& parameters = results.parameters;
    results.transientEntries.clear();
    results.transientBounds.clear();
    if (RendererRegistry* registry = getRendererRegistry()) {
        const int32_t count = registry->transientCount();
        results.transientEntries.reserve(static_cast<uint32_t>(count));
        results.transientBounds.reserve(static_cast<uint32_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            if (RendererDrawInfo* drawInfo = registry->transientNode(i)) {
                appendQueuedEntry(results.transientEntries, results.transientBounds, drawInfo,
                                  registry->transientBounds()[i]);
            }
        }
    }
    results.queuedEntries.clear();
    results.queuedBounds.clear();
    for (int32_t list = 0; list < 2; ++list) {
        const QueuedDrawEntry* queued = camera.queuedDraws(list);
        for (int32_t i = 0; i < camera.queuedDrawCount(list); ++i) {
            RendererDrawInfo* drawInfo = queued[i].request != nullptr ? queued[i].request->queuedDrawInfo() : nullptr;
            if (drawInfo != nullptr) {
                appendQueuedEntry(results.queuedEntries, results.queuedBounds, drawInfo,
                                  drawInfo->renderData.worldBounds);
            }
        }
    }
    parameters.inputs[kCullingTransientList] = CullingInputList{
        results.transientBounds.data(), results.transientEntries.data(), results.transientEntries.size()};
    parameters.inputs[kCullingCameraTransientList] =
        CullingInputList{results.queuedBounds.data(), results.queuedEntries.data(), results.queuedEntries.size()};
}

// The lists a light runs around its shadow passes hold their temporaries
// until the camera that drew the light has finished its render; only a
// visible light's passes run.
void finishVisibleLightCommandLists(ActiveLightSet& lights) {
    for (const ActiveLight& light : lights.lights) {
        if (light.isVisible == 0 || light.light == nullptr) continue;
        if (CameraEventCommandLists* lists = light.light->eventCommandLists) lists->releaseAllTemporaries();
    }
}

float frameDeltaTime() {
    const TimeKeeper* time = getTimeKeeper();
    return time != nullptr ? time->currentRecord().delta : 0.0f;
}

}  // namespace

// One entry per detail-level provider: its state for this camera (zero for an
// empty provider slot); then each provider drops the states of cameras it
// has not refreshed lately.
void CameraComponent::fillDetailLevelStates(CullingResults& results, const Vector3& position) {
    DynamicArray<DetailLevelGroupManager*>& providers = detailLevelProviders_;
    providers.clear();
    collectDetailLevelGroupManagers(this, providers, false);
    if (results.detailLevelSets.data() == nullptr && providers.size() <= kCullingInlineDetailLevelSets) {
        results.detailLevelSets.assignBorrowed(results.inlineDetailLevelSets, 0, kCullingInlineDetailLevelSets);
    }
    results.detailLevelSets.resize(providers.size(), DetailLevelDataSet{});
    CameraLodParameters lod;
    lod.orthographic = orthographic;
    lod.position = position;
    lod.fieldOfViewDegrees = getFieldOfView();
    lod.orthographicSize = orthoHalfHeight;
    const float delta = frameDeltaTime();
    for (int32_t i = 0; i < providers.size(); ++i) {
        DetailLevelGroupManager* provider = providers[i];
        if (provider == nullptr) continue;
        const CameraLodView view = provider->getCameraState(lod, this, delta);
        results.detailLevelSets[i] = DetailLevelDataSet{view.masks, view.fractions, view.count};
        provider->purgeStaleCameraStates();
    }
    results.detailLevelData = DetailLevelData{results.detailLevelSets.data(), results.detailLevelSets.size()};
    results.parameters.detailLevels = &results.detailLevelData;
}

void renderCamera(RenderPathData* pathData, int32_t renderingPath, CullingResults& results,
                  IntermediateTargetCache* cache, int32_t flags) {
    if (gRenderCameraFunction != nullptr) gRenderCameraFunction(pathData, renderingPath, results, cache, flags);
}

RenderCameraFunction setRenderCameraFunction(RenderCameraFunction function) {
    RenderCameraFunction previous = gRenderCameraFunction;
    gRenderCameraFunction = function;
    return previous;
}

void CameraComponent::cullForFrame(CullingResults& results, uint32_t extraFlags) {
    CameraCullRequest request;
    request.camera = this;
    request.flags = extraFlags | kCameraCullShadows | (occlusionCullingOn ? kCameraCullOcclusion : 0u);
    cull(request, results);
}

void CameraComponent::cullWithReplacement(ShaderAsset* shader, const char* tag, CullingResults& results) {
    CameraCullRequest request;
    request.camera = this;
    request.replacementShader = shader;
    request.replacementTagIndex = tagIndexOf(tag);
    request.flags = kCameraCullEvenWhenInactive | kCameraCullShadows | (occlusionCullingOn ? kCameraCullOcclusion : 0u);
    cull(request, results);
}

void CameraComponent::fillCullingParameters(CullingParameters& parameters) {
    fillCullingParameters(parameters, getPosition(), computePixelRect());
}

void CameraComponent::fillCullingParameters(CullingParameters& parameters, const Vector3& position,
                                           const FloatRect& pixelRect) {
    const Matrix4x4& cullingMatrix = getCullingMatrix();
    parameters.cullingMatrix = cullingMatrix;
    parameters.viewerPosition = position;
    const CullingPlaneCache& planes = cullingPlanesAt(cullingMatrix, position);
    CullingCameraInfo info;
    info.position = parameters.viewerPosition;
    info.fieldOfView = getFieldOfView();
    info.orthographicSize = orthoHalfHeight;
    info.orthographic = orthographic;
    info.pixelHeight = static_cast<int32_t>(pixelRect.height);
    parameters.camera = info;
    // As setCullingPlanes leaves them for six planes: planes 6 to 9 untouched.
    std::memcpy(parameters.planes, planes.planes, sizeof(planes.planes));
    parameters.planeCount = 6;
    std::memcpy(parameters.planeBlocks, planes.planeBlocks, sizeof(planes.planeBlocks));
    parameters.cullingMask = cullingMask;
    std::memcpy(parameters.layerCullDistances, planes.layerCullDistances, sizeof(planes.layerCullDistances));
    parameters.layerDistanceMode = planes.layerDistanceMode;
}

namespace {

template <typename T>
bool sameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

bool sameBits(const Vector3& a, const Vector3& b) { return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z); }

}  // namespace

// `position` is the camera's getPosition(), which computeCullingPlanes reads
// for the near and far planes: both callers take it just before.
const CameraComponent::CullingPlaneCache& CameraComponent::cullingPlanesAt(const Matrix4x4& cullingMatrix,
                                                                           const Vector3& position) {
    CullingPlaneCache& cache = cullingPlaneCache_;
    const uint8_t autoView = autoWorldToCamera != 0 ? 1 : 0;
    // Without the automatic view the planes are the matrix's own: the axis and the position play no part.
    const Matrix4x4* cameraToWorld = autoView != 0 ? &cameraToWorldCached() : nullptr;
    const bool same = cache.valid != 0 && cache.autoWorldToCamera == autoView &&
                      cache.layerFarDistancesRadial == layerFarDistancesRadial &&
                      sameBits(cache.cullingMatrix, cullingMatrix) && sameBits(cache.farClip, farClip) &&
                      sameBits(cache.nearClip, nearClip) && sameBits(cache.layerFarDistances, layerFarDistances) &&
                      (autoView == 0 || (sameBits(cache.position, position) && sameBits(cache.cameraToWorld, *cameraToWorld)));
    if (same) return cache;

    cache.cullingMatrix = cullingMatrix;
    if (cameraToWorld != nullptr) cache.cameraToWorld = *cameraToWorld;
    cache.position = position;
    cache.nearClip = nearClip;
    cache.farClip = farClip;
    std::memcpy(cache.layerFarDistances, layerFarDistances, sizeof(layerFarDistances));
    cache.autoWorldToCamera = autoView;
    cache.layerFarDistancesRadial = layerFarDistancesRadial;
    const float base = computeCullingPlanes(cache.planes, cullingMatrix, farClip, false, cameraToWorld);
    std::memset(cache.planeBlocks, 0, sizeof(cache.planeBlocks));
    planesToBlocks(cache.planes, 6, cache.planeBlocks);
    if (layerFarDistancesRadial) {
        for (int32_t i = 0; i < kCullingLayerCount; ++i) cache.layerCullDistances[i] = layerFarDistances[i];
        cache.layerDistanceMode = kLayerDistanceRadial;
    } else {
        for (int32_t i = 0; i < kCullingLayerCount; ++i) {
            const float distance = layerFarDistances[i] != 0.0f ? layerFarDistances[i] : farClip;
            cache.layerCullDistances[i] = distance + base;
        }
        cache.layerDistanceMode = kLayerDistancePlanes;
    }
    cache.valid = 1;
    return cache;
}

void CameraComponent::cull(const CameraCullRequest& request, CullingResults& results) {
    if (isCulling) {
        reportCameraProblem("is already being culled; a camera cannot be culled from inside its own cull",
                            kReportError);
        return;
    }
    if (!hasValidFrustum()) return;
    // Raised before the pre-cull handlers, so that a handler culling this camera again is caught.
    isCulling = 1;
    sendToEntity(this, messages::CameraPreCullMessage);
    if (CameraHooks::ScriptCallback preCull = getCameraHooks().scriptPreCull) preCull(this);
    const bool active = isComponentEntityActive(this) && isRunning();
    if (!active && (request.flags & kCameraCullEvenWhenInactive) == 0) {
        isCulling = 0;
        return;
    }
    const int32_t renderingPath = getActualRenderingPath();

    CullingParameters& parameters = results.parameters;
    // The loaded visibility data, when the request asks for occlusion culling.
    RendererRegistry* registry = getRendererRegistry();
    const uintptr_t occlusionHandle =
        (request.flags & kCameraCullOcclusion) != 0 && registry != nullptr ? registry->occlusionHandle() : 0;
    prepareOcclusionVisibleList(results, occlusionHandle);
    // Taken once: the parameters, the detail levels and the render state all
    // see the camera where its pre-cull handlers left it.
    const Vector3 position = getPosition();
    const FloatRect pixelRect = computePixelRect();
    fillCullingParameters(parameters, position, pixelRect);
    parameters.singleOcclusionJob = static_cast<int32_t>(request.extra[0]);
    parameters.occlusionArgument = static_cast<int32_t>(request.extra[1]);
    parameters.occlusionHandle = occlusionHandle;
    parameters.gateRuntime = registry != nullptr ? registry->gateRuntime() : nullptr;
    parameters.cameraKind = cameraKind;
    parameters.shadowsWanted = (request.flags & kCameraCullShadows) != 0 ? 1 : 0;
    parameters.stereo = (request.flags & kCameraCullStereoShared) != 0 ? 1 : 0;
    // A camera's cull: the shadow-caster culling of fully baked lights then
    // skips the lightmapped casters, whose shadows the lightmaps hold.
    parameters.casterFlag = 1;
    parameters.renderingPath = renderingPath;
    const bool occlusionActive = results.occlusionContext != nullptr;
    if (RenderExtensionInterface* extension = getRenderExtensionInterface()) {
        if (cullingMask != 0) extension->cullForCamera(this, &parameters);
    }

    if (occlusionActive) scheduleOcclusionQuery(results);
    processCullingGroups(getCullingGroupRegistry(), parameters, getInstanceId(), results, JobFence{});
    if (registry != nullptr) {
        registry->flushChangedEntries();
        registry->updateDirtyBounds();
    }
    fillSceneInputs(parameters);
    fillQueuedInputs(*this, results);
    allocateCameraVisibleLists(results, parameters.inputs);
    if (RenderExtensionInterface* extension = getRenderExtensionInterface()) extension->addCameraData(this, &results);
    fillDetailLevelStates(results, position);

    ReplacementPair replacement;
    if (request.replacementShader != nullptr) {
        replacement.shader = request.replacementShader->getInstanceId();
        replacement.tagIndex = request.replacementTagIndex;
    } else if (ReflectedObject* shader = getReplacementShader()) {
        replacement.shader = shader->getInstanceId();
        replacement.tagIndex = tagIndexOf(replacementTag.c_str());
    }
    if ((request.flags & kCameraCullShadows) != 0) {
        CameraRenderState* state = results.makeRenderState();
        fillCameraRenderStateWithoutCasterPart(*this, replacement, parameters, position, pixelRect, *state);
    }
    runSceneCulling(parameters, this, results);
    results.culled = 1;
    isCulling = 0;
}

namespace {

// Between the render-node data and the forward path's shadow maps only
// command lists (the camera's events, a light's) run code that may bring a
// drawable up to date; a deferred path renders its shadows in its own way.
// Work started early gains nothing where no worker runs beside this thread:
// it would take this thread's processor in the middle of its draws.
bool mayStartWorkEarly(const CameraComponent& camera, const CullingResults& results) {
    if (getWorkerThreadCount() == 0 || platform::processorCount() <= 1) return false;
    const int32_t path = results.parameters.renderingPath;
    if (path == kRenderPathDeferredLighting || path == kRenderPathDeferredShading) return false;
    if (!camera.eventCommandLists.holdsNoLists()) return false;
    for (const ActiveLight& light : results.lights.lights) {
        if (light.light != nullptr && light.light->eventCommandLists != nullptr &&
            !light.light->eventCommandLists->holdsNoLists())
            return false;
    }
    return true;
}

}  // namespace

void CameraComponent::render(CullingResults& results, ShaderPassContext* context, const CameraMatrices* matrices,
                             uint32_t flags) {
    if (!hasValidFrustum() || !results.culled) return;
    if (isRenderingFlag) {
        reportCameraProblem("is already rendering; a camera cannot be rendered from inside its own render",
                            kReportWarning);
        return;
    }
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device != nullptr && !device->insideFrame()) device->beginFrame();
    isRenderingFlag = 1;
    if (CameraManager* manager = getCameraManager()) manager->setCurrentCamera(this);
    getCallbackHub().cameraRender().invokeAll<CameraComponent*>(this);

    if ((flags & kCameraRenderNoCallbacks) == 0) {
        RendererRegistry* registry = getRendererRegistry();
        if (registry != nullptr) registry->beginIteration();
        // OR, not add: with the flag already set an addition would carry out of the field.
        const uint32_t previous = getAuxFlags();
        setAuxFlagsField(previous | kCameraRenderingObjectFlag);
        sendToEntity(this, messages::CameraPreRenderMessage);
        if (CameraHooks::ScriptCallback preRender = getCameraHooks().scriptPreRender) preRender(this);
        if ((previous & kCameraRenderingObjectFlag) == 0) setAuxFlagsField(previous);
        if (registry != nullptr) registry->endIteration();
    }
    if (!hasValidFrustum()) {
        reportCameraProblem("got an invalid frustum in its pre-render handlers and is not rendered", kReportWarning);
        isRenderingFlag = 0;
        return;
    }

    CameraMatrices own;
    if (matrices == nullptr) {
        own = getMatrices();
        matrices = &own;
    }
    ShaderPassContext* passContext = context != nullptr ? context : getShaderPassContext();
    // The render-node data is made by the first pass that draws from it: a
    // camera whose passes draw nothing never builds it. The scene culling is
    // waited for here all the same, as that data's building would: the
    // handlers after the passes may change the registry the culling jobs read.
    waitForJob(results.occlusionFence);
    waitForJob(results.cullingFence);
    results.earlyStartsAllowed = mayStartWorkEarly(*this, results) ? 1 : 0;
    renderDepthTextures(results, nullptr, flags);
    setupRenderTarget(passContext, *matrices, flags | kCameraRenderPrepareEffectTarget);
    runRenderPasses(results, nullptr, flags, nullptr, nullptr);
    const bool drawsAfterPasses = (flags & kCameraRenderEvenWhenNotRunning) != 0 || isRunning();
    if (drawsAfterPasses) {
        setStereoDeviceState(passContext, flags);
        if (results.renderState == nullptr || results.renderState->replacementShader == 0)
            renderAttachedPasses(results, passContext, flags);
        runCameraEffectStage(renderPathData, getTargetTexture(), false);
        endStereoDeviceState(passContext, flags);
    }
    currentTarget = getTargetTexture();
    isRenderingFlag = 0;
    if (drawsAfterPasses) {
        if ((flags & kCameraRenderNoCallbacks) == 0) {
            setStereoDeviceState(passContext, flags);
            renderOverlayGui(passContext, flags);
            endStereoDeviceState(passContext, flags);
        }
        runCameraEvent(*this, kCameraEventAfterEverything, passContext);
    }
    waitForCullingJobs(results);
    releaseFrameResources(&results);
}

void CameraComponent::runRenderPasses(CullingResults& results, RenderNodeData* nodes, uint32_t flags,
                                      CameraPassOverride function, void* userData) {
    if (!hasValidFrustum()) return;
    // One context for every pass of this render; the holder keeps it until
    // releaseFrameResources. Without `nodes` the paths attach the results'
    // render-node data when they first draw.
    createCameraRenderContext(this, nodes, renderPathData);
    setStereoDeviceState(getShaderPassContext(), flags);
    renderWithPathOverrides(results, &function, &userData, 1);
    finishRenderPasses(flags);
}

void CameraComponent::renderWithPathOverrides(CullingResults& results, const CameraPassOverride* functions,
                                              void* const* userData, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (functions[i] != nullptr) {
            void* data = userData != nullptr && userData[i] != nullptr ? userData[i] : getRenderNodeData(results);
            functions[i](this, renderPathData, data);
        } else {
            renderCamera(renderPathData, results.parameters.renderingPath, results, intermediateTargetCache, 0);
        }
    }
}

void CameraComponent::finishRenderPasses(uint32_t flags) {
    if ((flags & kCameraRenderNoCallbacks) == 0) {
        // By index: a callback may add another.
        for (int32_t i = 0; i < postRenderCallbacks_.size(); ++i) {
            const CameraPostRenderCallback callback = postRenderCallbacks_[i];
            callback.function(this, callback.userData);
        }
        sendToEntity(this, messages::CameraPostRenderMessage);
        if (CameraHooks::ScriptCallback postRender = getCameraHooks().scriptPostRender) postRender(this);
    }
    if ((flags & kCameraRenderEvenWhenNotRunning) != 0 || isRunning()) {
        if (void (*giDebugView)() = getCameraHooks().giDebugView) giDebugView();
    }
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    endStereoDeviceState(getShaderPassContext(), flags);
    device->setMirroredWorld(false);
}

void CameraComponent::releaseFrameResources(CullingResults* results) {
    if (results != nullptr) finishVisibleLightCommandLists(results->lights);
    eventCommandLists.releaseAllTemporaries();
    if (renderPathData != nullptr) renderPathData->releaseFrameData();
    returnToPool(depthTexture);
    returnToPool(depthNormalsTexture);
    if (!isStereoActive()) IntermediateTargetCache::releaseAll(intermediateTargetCache);
}

}  // namespace engine
