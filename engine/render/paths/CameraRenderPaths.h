#pragma once
// The per-camera render: the camera's culled nodes become its opaque and
// transparent queues, the opaque queue goes through the path the culling
// results carry, then the passes every path shares run: the skybox, the
// motion pass, the opaque effect stage, the transparent queue forward, and
// the transparent queue into the depth textures a deferred path made.
//
// renderCameraWithPaths is what renderCamera (render/camera/CameraRenderEntry.h)
// runs unless a test installs another function.
//
// Main thread (the thread that renders the camera).

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "render/camera/CameraRenderEntry.h"
#include "render/paths/RenderQueueEntry.h"

namespace engine {

class CameraComponent;
class CameraRenderContext;
class IntermediateTargetCache;
class RenderTargetTexture;
class TextureBase;
struct CullingResults;
struct RenderPathData;
struct ShaderPassContext;

// Rendering paths as the culling results carry them; any other value is forward.
constexpr int32_t kRenderPathDeferredLighting = 2;
constexpr int32_t kRenderPathDeferredShading = 3;

// Camera events around the two effect stages.
constexpr int32_t kCameraEventBeforeOpaqueEffects = 12;
constexpr int32_t kCameraEventAfterOpaqueEffects = 13;
constexpr int32_t kCameraEventBeforeFinalEffects = 18;
constexpr int32_t kCameraEventAfterFinalEffects = 19;

// The pool's stereo layout during an effect stage on a device in stereo mode 1.
constexpr int32_t kEffectStageStereoLayout = 2;

// What a deferred path leaves for the passes after it.
struct DeferredPathTargets {
    RenderTargetTexture* depthTarget = nullptr;
    RenderTargetTexture* depthNormalsTarget = nullptr;
    // The depth target has its own depth surface.
    bool depthTargetComplete = false;
};

// renderCameraWithPaths (declared with renderCamera) renders in the holder's
// current context; a holder without one gets a context for that call only,
// made for the camera manager's current camera from the results' render-node
// data and released with the frame data at the end.

// The deferred paths' entries: the light pre-pass path (DeferredLightingPath.cpp)
// and the deferred shading path (DeferredShadingPath.cpp). Entries without the
// path's passes come back in `leftovers`, drawn forward after the path.
DeferredPathTargets renderDeferredLightingPath(CameraRenderContext& context, DynamicArray<RenderQueueEntry>& queue,
                                               DynamicArray<RenderQueueEntry>& leftovers, CullingResults& results);
DeferredPathTargets renderDeferredShadingPath(CameraRenderContext& context, DynamicArray<RenderQueueEntry>& queue,
                                              DynamicArray<RenderQueueEntry>& leftovers, CullingResults& results);

// One effect stage of the camera's chain into `destination` (null: the
// display), between its opening and closing camera events.
void runCameraEffectStage(RenderPathData* pathData, TextureBase* destination, bool opaqueStage);
// Resolves the stage's source target over the camera's rounded pixel
// rectangle when either effect list has entries and the camera draws straight
// to the display; the source is marked as not flipped.
void resolveCameraEffectSource(RenderPathData* pathData, bool opaqueStage, bool copyWhenEmpty);

// The device's view from the camera's matrices, its projection the jittered
// one when `jittered`, else the non-jittered one.
void applyCameraMatrices(CameraComponent& camera, bool jittered);
// Prepares and executes the camera's command lists of the event on `context`,
// or on the global pass context when it is null; nothing without either.
void runCameraEvent(CameraComponent& camera, int32_t event, ShaderPassContext* context = nullptr);
// Both bound as colour and depth when the target is complete, else its
// colour with the depth of the camera's current target.
void bindDepthPassTarget(RenderTargetTexture* target, bool complete, const CameraComponent& camera);

// The queue drawn into a deferred path's depth targets: nothing without a
// depth target or with an empty queue. The depth part (unless skipped) needs
// depth-texture support and the camera's depth request; the depth+normals part
// the depth+normals request and its built-in shader. After each part the
// camera is set up again with kDepthPassSetupKeepFlags (keepFlags) or
// kDepthPassSetupFlags.
void renderIntoDepthTextures(CameraRenderContext& context, RenderTargetTexture* depthTarget,
                             RenderTargetTexture* depthNormalsTarget, const DynamicArray<RenderQueueEntry>& queue,
                             bool depthTargetComplete, bool skipDepth, bool keepFlags,
                             ShaderPassContext& commandState);
// A deferred path's leftovers forward (fog off after the deferred shading
// path, restored after), then into its depth+normals target.
void renderForwardLeftovers(CameraRenderContext& context, DynamicArray<RenderQueueEntry>& leftovers, int32_t path,
                            CullingResults& results, bool depthTargetComplete, RenderTargetTexture* depthTarget,
                            RenderTargetTexture* depthNormalsTarget);

}  // namespace engine
