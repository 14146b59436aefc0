#pragma once
// Joins the forward path and the depth and replacement draws to the camera's
// render entry: the pass slots of RenderPathPasses.h get functions that read
// the camera's render context and run the passes of this folder.
//
// Threads: install on the main thread before rendering.

#include "render/paths/DepthReplacementPasses.h"
#include "render/paths/ForwardRenderPath.h"

namespace engine {

class CameraRenderContext;
class RenderNodeData;
struct CullingResults;
struct ShaderPassContext;

// Fills the forward, depth and replacement slots, keeping the others.
void installForwardRenderPasses();

// What the passes read of the render context, the culling results and the
// command state.
void fillForwardPathInputs(CameraRenderContext& context, const CullingResults& results, ForwardPathInputs& out);
void fillDepthPassInputs(RenderNodeData* nodes, ShaderPassContext& commandState, DepthPassInputs& out);

// Extra pixel lights per object: the current quality level's count, or
// kDefaultPixelLightCount without quality levels.
constexpr int32_t kDefaultPixelLightCount = 4;
int32_t currentPixelLightCount();

// The services the installed forward path uses (light set-ups, frame steps);
// callers may replace parts before rendering.
ForwardPathServices& installedForwardServices();

}  // namespace engine
