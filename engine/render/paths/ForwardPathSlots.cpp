/*
 * Connects the camera's render entry to the forward, depth and replacement passes.
 * installForwardRenderPasses puts the adapter functions into the pass table, and each adapter
 * gathers an inputs struct from the render context, node data and global managers before it calls
 * the matching pass. The forward adapter also takes a copy of one shared services object and
 * points it at the current context, which is how the camera callbacks find their camera.
 * Installation has to come before rendering, because the adapters are reached through the table
 * and the callbacks through those services.
 */
#include "render/paths/ForwardPathSlots.h"

#include <algorithm>

#include "app/settings/BuildConfiguration.h"
#include "app/settings/QualitySettings.h"
#include "core/services/ServiceSlots.h"
#include "core/threads/JobScheduler.h"
#include "drawing/nodes/ShaderPassLookup.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "lighting/DefaultShaderTable.h"
#include "lighting/environment/SceneEnvironmentSettings.h"
#include "lighting/probes/CubemapCaptureProbeManager.h"
#include "render/CameraManager.h"
#include "render/camera/CameraComponent.h"
#include "render/culling/CullingResults.h"
#include "render/paths/CameraRenderContext.h"
#include "render/paths/CameraRenderPaths.h"
#include "render/paths/ForwardLightServices.h"
#include "render/paths/MotionPassSlot.h"
#include "render/paths/RenderPathPasses.h"

namespace engine {
namespace {

// The user pointer is the CameraRenderContext that forwardSlot stored in the services. A null
// pointer or a context without a camera gives null, and the callbacks then skip their step.
CameraComponent* cameraOf(void* user) {
    return user != nullptr ? static_cast<CameraRenderContext*>(user)->camera : nullptr;
}

void clearCameraViewport(void* user) {
    if (CameraComponent* camera = cameraOf(user)) camera->clearViewport(false);
}

// Fog and the ambient colours of the scene's environment.
void applySceneEnvironment(void*) {
    SceneEnvironmentSettings* settings = getSceneEnvironmentSettings();
    GraphicsDevice* device = getCurrentGraphicsDevice();
    // Both must exist: without a device the fog is left alone too, so the two settings are applied
    // together or not at all.
    if (settings == nullptr || device == nullptr) return;
    settings->applyFog();
    settings->pushAmbientToDevice(*device);
}

void tellStereoDisplay(void*) {
    if (StereoDisplayInterface* stereo = getStereoDisplayInterface()) stereo->beforeSceneDraw();
}

// runForwardPass sends event 10 before the opaque draws and 11 after them, or 16 and 17 around the
// transparent ones.
void runForwardCameraEvent(void* user, int32_t event) {
    if (CameraComponent* camera = cameraOf(user)) runCameraEvent(*camera, event);
}

void forwardSlot(CameraRenderContext& context, DynamicArray<RenderQueueEntry>& queue, CullingResults& results,
                 bool opaque, bool afterDeferred, bool clear, uint32_t flags) {
    ForwardPathInputs inputs;
    fillForwardPathInputs(context, results, inputs);
    // The camera steps read the render context.
    ForwardPathServices services = installedForwardServices();
    // Set on the local copy, so the shared services never point at a context that has gone. The
    // same pointer is handed to the light callbacks and the job runner, so a replacement installed
    // there must accept a CameraRenderContext or ignore it.
    services.user = &context;
    prepareForwardLightTextures();
    renderForwardPath(inputs, queue.data(), queue.size(), opaque, afterDeferred, clear, flags, services);
}

// Id 0 means no replacement and leaves the record at its defaults. The callers test record.shader,
// so an id that resolves to null also draws without a replacement, and its tag is dropped.
ReplacementRecord resolveReplacement(const ReplacementPair& pair) {
    ReplacementRecord record;
    if (pair.shader != 0) {
        ObjectReference reference;
        reference.instanceId = pair.shader;
        record.shader = resolveShaderRef(reference);
        record.tag = pair.tagIndex;
    }
    return record;
}

void depthSlot(const DynamicArray<RenderQueueEntry>& queue, RenderNodeData* nodes, const ReplacementPair& replacement,
               bool noBatch, ShaderPassContext& commandState) {
    DepthPassInputs inputs;
    fillDepthPassInputs(nodes, commandState, inputs);
    const ReplacementRecord record = resolveReplacement(replacement);
    // The record lives on this stack frame, so the pointer is good only until the call returns.
    renderQueueIntoDepth(inputs, queue.data(), queue.size(), record.shader != nullptr ? &record : nullptr, noBatch);
}

void replacementSlot(const DynamicArray<RenderQueueEntry>& queue, RenderNodeData* nodes, ShaderAsset* shader,
                     const char* tagName, ShaderPassContext& commandState) {
    DepthPassInputs inputs;
    fillDepthPassInputs(nodes, commandState, inputs);
    renderQueueWithReplacementShader(inputs, queue.data(), queue.size(), shader, tagName);
}

void nodesDepthSlot(RenderNodeData* nodes, const ReplacementPair& replacement, bool noBatch,
                    ShaderPassContext& commandState) {
    DepthPassInputs inputs;
    fillDepthPassInputs(nodes, commandState, inputs);
    const ReplacementRecord record = resolveReplacement(replacement);
    renderNodesIntoDepth(inputs, record.shader != nullptr ? &record : nullptr, noBatch);
}

void nodesReplacementSlot(RenderNodeData* nodes, ShaderAsset* shader, const char* tagName,
                          ShaderPassContext& commandState) {
    DepthPassInputs inputs;
    fillDepthPassInputs(nodes, commandState, inputs);
    renderNodesWithReplacement(inputs, shader, tagName);
}

}  // namespace

// One instance for the process, built on the first call. forwardSlot copies it at the start of
// each render, so a change made here reaches the next forward pass and not one already running.
ForwardPathServices& installedForwardServices() {
    static ForwardPathServices services;
    return services;
}

int32_t currentPixelLightCount() {
    // The quality level's first count grows with the level (0, 0, 1, 2, 3, 4
    // for the default levels): the extra lights an object gets per pixel.
    const QualityLevelManager* quality = getQualityLevelManager();
    if (quality == nullptr || quality->levelCount() == 0) return kDefaultPixelLightCount;
    // A negative count becomes 0: a level that gives 3 yields 3, one that gives -1 yields 0, and
    // only a missing manager or an empty level list yields the default 4.
    return std::max(0, quality->detailCount());
}

// Several fields are written only when their source exists, so `out` should be newly constructed;
// a reused one would keep values of an earlier camera. It holds pointers into the context and the
// results, which must outlive the pass.
void fillForwardPathInputs(CameraRenderContext& context, const CullingResults& results, ForwardPathInputs& out) {
    out.context = &context;
    out.camera = context.camera;
    out.worldToCamera = context.worldToCamera;
    out.renderState = &context.renderState;
    out.nodes = context.nodes;
    // The array comes from the context and its length from the render-node data, so both must
    // describe the same nodes. Without the data the count is 0.
    out.nodeCount = context.renderNodeData != nullptr ? context.renderNodeData->queue.nodeCount() : 0;
    // With no trailing nodes the draw jobs skip the callback nodes that would otherwise be
    // interleaved by queue, and the chunk starts need no queue scan.
    out.trailingCount = 0;
    out.suppressCallbackNodes = context.suppressCallbackNodes != 0;
    if (context.lightLists != nullptr) {
        out.lightListFence = context.lightLists->fence;
        out.lightLists = context.lightLists;
    }
    if (context.renderNodeData != nullptr) out.lights = &context.renderNodeData->lights;
    out.targetCache = context.intermediateTargetCache;
    // Every chunk's draws start from the command state's values and keywords.
    out.passContext = getShaderPassContext();
    out.lightmaps = currentSceneLightmaps();
    out.renderingPath = context.cullingParameters.renderingPath;
    out.cullingResults = &results;
    out.opaqueSortRule = context.camera != nullptr ? context.camera->opaqueSortRule : 0;
    out.workerCount = jobSchedulerExists() ? static_cast<int32_t>(getWorkerThreadCount()) : 0;
    out.shadowDistance = context.renderState.shadowDistance;
    out.stereoDisplayInstalled = getStereoDisplayInterface() != nullptr;
    // The mono matrices replace the eye's while shadow maps are fitted and drawn, so one cached
    // map can serve both eyes.
    if (context.camera != nullptr && context.camera->isStereoActive()) {
        out.stereoActive = true;
        const CameraMatrices mono = context.camera->getMonoMatrices();
        out.monoWorldToCamera = mono.worldToCamera;
        out.monoProjection = mono.projection;
    }
    out.pixelLightCount = currentPixelLightCount();
    // The nodes pick their reflection probes from the manager's tables,
    // rebuilt on the main thread between cameras (the draw jobs only read).
    if (const CubemapCaptureProbeManager* probes = getCubemapCaptureProbeManager())
        out.reflectionProbes = reflectionProbeContextOf(&probes->tables());
    // The frame's volume records, copied into the render-node data with the
    // nodes whose probeVolumeIndex picks them.
    if (context.renderNodeData != nullptr && !context.renderNodeData->probeVolumes.empty()) {
        // A draw whose index lies outside the array takes the default record: with 3 volumes,
        // indices 0 to 2 select one, while -1 and 3 do not.
        out.probeVolumesInUse = true;
        out.probeVolumes = context.renderNodeData->probeVolumes.data();
        out.probeVolumeCount = context.renderNodeData->probeVolumes.size();
    }
    // The objects' ambient harmonics are the environment's probe in use.
    fillCameraLightingParams(out.params);
    out.optionalPassesOn = isQualityFlagSet();
    const GpuCaps* caps = getGpuCaps();
    if (caps != nullptr) {
        out.level3LightmapPasses = isShaderLevelAbove2WithFlag(*caps);
        out.distanceSortUnneeded = caps->prefersMaterialFirstSorting;
        // Makes the pass turn a directional light's shadow map into a screen-space mask when a
        // collector is installed.
        out.directionalShadowMasks = getGraphicsTierSettings(caps->graphicsTier).cascadedShadowsAllowed != 0;
    }
    // The build's switches: shadows at all, and shadows of the lights past
    // the main one (without a build configuration, the defaults: both on).
    const BuildConfiguration* build = getBuildConfigurationManager();
    const BuildFlags buildFlags = build != nullptr ? build->flags() : BuildFlags{};
    out.extraLightShadowsBuilt = buildFlags.otherLightShadowsAllowed;
    const QualityLevelManager* quality = getQualityLevelManager();
    if (quality != nullptr && quality->levelCount() > 0) {
        out.shadowProjection = quality->shadowProjection();
        // Every condition has to hold; shadow mode 0 or missing device caps turns shadows off
        // whatever the build allows. Without quality levels this is not reached and the field
        // keeps its default.
        out.shadowsEnabled =
            buildFlags.shadowsAllowed && quality->shadowMode() != 0 && caps != nullptr && caps->supportsShadows;
    }
}

// Null nodes give an empty list rather than an error. The command state is passed by address, so
// it must stay alive while the pass runs.
void fillDepthPassInputs(RenderNodeData* nodes, ShaderPassContext& commandState, DepthPassInputs& out) {
    out.nodes = nodes != nullptr ? nodes->queue.nodes() : nullptr;
    out.nodeCount = nodes != nullptr ? nodes->queue.nodeCount() : 0;
    out.passContext = &commandState;
    out.workerCount = jobSchedulerExists() ? static_cast<int32_t>(getWorkerThreadCount()) : 0;
    // Whole-node lists key their entries by the view depth of the camera being rendered.
    if (CameraManager* manager = getCameraManager()) {
        // Without a current camera the matrix keeps the default of DepthPassInputs.
        if (CameraComponent* camera = manager->getCurrentCamera()) out.worldToCamera = camera->getWorldToCameraMatrix();
    }
    const QualityLevelManager* quality = getQualityLevelManager();
    if (quality != nullptr && quality->levelCount() > 0) out.shadowProjection = quality->shadowProjection();
}

void installForwardRenderPasses() {
    // A local copy of the table: only the five slots below change, and nothing is visible to the
    // renderer until setRenderPathPasses stores it.
    RenderPathPasses passes = getRenderPathPasses();
    ForwardPathServices& services = installedForwardServices();
    // Runs before the assignments below, so they win over anything it writes to the same fields.
    installForwardLightServices(services);
    // The light set-up builder and the shader runtime's queries only read:
    // the walk runs in chunks on the workers.
    services.walkOnWorkers = true;
    services.clearViewport = clearCameraViewport;
    services.applyEnvironment = applySceneEnvironment;
    services.beforeStereoSceneDraw = tellStereoDisplay;
    services.runCameraEvent = runForwardCameraEvent;
    passes.renderForwardPath = forwardSlot;
    passes.renderQueueIntoDepth = depthSlot;
    passes.renderQueueWithReplacementShader = replacementSlot;
    passes.renderNodesIntoDepth = nodesDepthSlot;
    passes.renderNodesWithReplacementShader = nodesReplacementSlot;
    setRenderPathPasses(passes);
    // Stays after the table is stored: a slot filled in between the read above and the store would
    // be overwritten by the older copy.
    installMotionRenderPass();
}

}  // namespace engine
