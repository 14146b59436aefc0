#pragma once
// The passes the per-camera render runs but does not build itself: the forward
// path (opaque, transparent and the leftovers of a deferred path), the
// screen-space motion pass, the depth and replacement draws of a queue, the
// two camera steps of the target set-up (the skybox and setting the camera up
// again for a later pass) and the scene's fog switch. Each is a slot: the
// module that builds the pass installs its function, tests install fakes, and
// an empty slot does nothing.
//
// The free functions below are what callers use; each calls its slot.
//
// Threads: installed on the main thread before rendering; called on the
// thread that renders the camera.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "render/culling/CullingTypes.h"
#include "render/paths/RenderQueueEntry.h"

namespace engine {

class CameraComponent;
class CameraRenderContext;
class RenderNodeData;
class ShaderAsset;
struct CullingResults;
struct ShaderPassContext;

// renderForwardPath's combinations, as (opaque, afterDeferred, clear, flags):
// the forward path's opaque pass (1, 0, 1, 0), the transparent queue
// (0, 0, 0, 0), the leftovers after a deferred path (1, 1, 0,
// kForwardNoStereoOpaqueNotice).
constexpr uint32_t kForwardNoStereoOpaqueNotice = 0x80;

// setupForPass flags of the depth-texture draws: 0x24 from the camera's
// render entry, 4 after a deferred path's leftovers.
constexpr uint32_t kDepthPassSetupFlags = 0x24;
constexpr uint32_t kDepthPassSetupKeepFlags = 0x4;

// The shader tag name under which the depth+normals replacement draws.
constexpr const char* kDepthNormalsTagName = "ObjectKind";

using RenderForwardPathFunction = void (*)(CameraRenderContext& context, DynamicArray<RenderQueueEntry>& queue,
                                           CullingResults& results, bool opaque, bool afterDeferred, bool clear,
                                           uint32_t flags);
using RenderMotionPassFunction = void (*)(CameraRenderContext& context);
// Entries whose render queue is at most 2500, with their own shadow-caster
// passes (an empty replacement) or the replacement's.
using RenderQueueIntoDepthFunction = void (*)(const DynamicArray<RenderQueueEntry>& queue, RenderNodeData* nodes,
                                              const ReplacementPair& replacement, bool noBatch,
                                              ShaderPassContext& commandState);
// The queue drawn with `shader` replacing the materials' shaders, selected by
// `tagName` (null or empty: no tag).
using RenderQueueWithReplacementShaderFunction = void (*)(const DynamicArray<RenderQueueEntry>& queue,
                                                          RenderNodeData* nodes, ShaderAsset* shader,
                                                          const char* tagName, ShaderPassContext& commandState);
// Every node of the render-node data, the camera's own depth texture's draws:
// into the bound depth target with the nodes' shadow-caster passes (an empty
// replacement) or the replacement's, and with `shader` replacing the
// materials' shaders selected by `tagName` (the depth+normals texture).
using RenderNodesIntoDepthFunction = void (*)(RenderNodeData* nodes, const ReplacementPair& replacement, bool noBatch,
                                              ShaderPassContext& commandState);
using RenderNodesWithReplacementShaderFunction = void (*)(RenderNodeData* nodes, ShaderAsset* shader,
                                                          const char* tagName, ShaderPassContext& commandState);
// The camera's skybox when it clears with it (between camera events 14 and 15).
using RenderCameraSkyboxFunction = void (*)(CameraComponent& camera);
// The camera's target, viewport and matrices set again for a later pass.
using SetupCameraForPassFunction = void (*)(CameraComponent& camera, uint32_t flags);
// The scene's fog switch (the environment settings').
using GetSceneFogFunction = bool (*)();
using SetSceneFogFunction = void (*)(bool enabled);

struct RenderPathPasses {
    RenderForwardPathFunction renderForwardPath = nullptr;
    RenderMotionPassFunction renderMotionPass = nullptr;
    RenderQueueIntoDepthFunction renderQueueIntoDepth = nullptr;
    RenderQueueWithReplacementShaderFunction renderQueueWithReplacementShader = nullptr;
    RenderCameraSkyboxFunction renderSkybox = nullptr;
    SetupCameraForPassFunction setupForPass = nullptr;
    GetSceneFogFunction getFogEnabled = nullptr;
    SetSceneFogFunction setFogEnabled = nullptr;
    RenderNodesIntoDepthFunction renderNodesIntoDepth = nullptr;
    RenderNodesWithReplacementShaderFunction renderNodesWithReplacementShader = nullptr;
};

// Replaces every slot; returns the previous set.
RenderPathPasses setRenderPathPasses(const RenderPathPasses& passes);
const RenderPathPasses& getRenderPathPasses();

void renderForwardPath(CameraRenderContext& context, DynamicArray<RenderQueueEntry>& queue, CullingResults& results,
                       bool opaque, bool afterDeferred, bool clear, uint32_t flags);
void renderMotionPass(CameraRenderContext& context);
void renderQueueIntoDepth(const DynamicArray<RenderQueueEntry>& queue, RenderNodeData* nodes,
                          const ReplacementPair& replacement, bool noBatch, ShaderPassContext& commandState);
void renderQueueWithReplacementShader(const DynamicArray<RenderQueueEntry>& queue, RenderNodeData* nodes,
                                      ShaderAsset* shader, const char* tagName, ShaderPassContext& commandState);
void renderNodesIntoDepth(RenderNodeData* nodes, const ReplacementPair& replacement, bool noBatch,
                          ShaderPassContext& commandState);
void renderNodesWithReplacementShader(RenderNodeData* nodes, ShaderAsset* shader, const char* tagName,
                                      ShaderPassContext& commandState);
void renderCameraSkybox(CameraComponent& camera);
void setupCameraForPass(CameraComponent& camera, uint32_t flags);
// False without a fog slot.
bool getSceneFogEnabled();
void setSceneFogEnabled(bool enabled);

}  // namespace engine
