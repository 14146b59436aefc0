#pragma once
// The per-camera render that the camera's render-pass loop hands its work to:
// the visible render nodes become the opaque and transparent queues and are
// drawn by the path the culling results carry.
//
// renderCamera runs the installed function, by default the render paths'
// renderCameraWithPaths (render/paths/CameraRenderPaths.cpp). Main thread only.

#include <cstdint>

namespace engine {

class IntermediateTargetCache;
struct CullingResults;
struct RenderPathData;

void renderCamera(RenderPathData* pathData, int32_t renderingPath, CullingResults& results,
                  IntermediateTargetCache* cache, int32_t flags);

// The render paths' per-camera render.
void renderCameraWithPaths(RenderPathData* pathData, int32_t renderingPath, CullingResults& results,
                           IntermediateTargetCache* cache, int32_t suppressCallbackNodes);

using RenderCameraFunction = void (*)(RenderPathData* pathData, int32_t renderingPath, CullingResults& results,
                                      IntermediateTargetCache* cache, int32_t flags);
// Null: nothing is drawn. Returns the previous function.
RenderCameraFunction setRenderCameraFunction(RenderCameraFunction function);

}  // namespace engine
