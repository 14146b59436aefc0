#pragma once
// Splits a camera's culled render nodes into its opaque and transparent
// queues: one RenderQueueEntry per drawn material slot, in node order, with
// the distance, depth and batch keys the orders read. A render queue of 2500
// or less is opaque, above it transparent.
//
// Threads: the thread that renders the camera, before its jobs start.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "math/Matrix4x4.h"
#include "math/Vector3.h"
#include "render/paths/RenderQueueEntry.h"

namespace engine {

class MaterialSharedData;
struct RenderNode;

constexpr int32_t kLastOpaqueRenderQueue = 2500;
// Nodes in this shadow-casting mode are drawn into shadow maps only.
constexpr int32_t kShadowCastingShadowsOnly = 3;

// The sub-shader of a replacement shader that matches the material under the
// replacement tag, or a negative value for none.
using ReplacementSubShaderLookup = int32_t (*)(ShaderAsset* replacement, int32_t tag,
                                               const MaterialSharedData& material);

struct RenderQueueBuildParams {
    Matrix4x4 worldToCamera;
    Vector3 cameraPosition;
    // Sort by view z instead of by distance (orthographicSortFlag).
    bool orthographicSort = false;
    ShaderAsset* replacementShader = nullptr;
    int32_t replacementTag = -1;
    ReplacementSubShaderLookup findReplacementSubShader = nullptr;
};

// transparentSortRule 1 sorts by distance, 2 by view z, anything else as the
// camera projects.
bool orthographicSortFlag(int32_t transparentSortRule, bool orthographic);

// Below this many nodes the calling thread builds the queues alone, and
// nothing of the build starts early.
constexpr int32_t kParallelQueueBuildMinimum = 1024;

void buildCameraRenderQueues(DynamicArray<RenderQueueEntry>& opaqueQueue, DynamicArray<RenderQueueEntry>& transparentQueue,
                             const RenderNode* nodes, int32_t nodeCount, const RenderQueueBuildParams& params);

// The same build started on the job workers ahead of its use, while the
// caller does other work that changes neither the nodes nor what the build
// reads of their materials and shaders. Null where the build would run on
// the calling thread (small, a replacement shader, no workers).
struct CameraQueueBuild;
CameraQueueBuild* startCameraQueueBuild(const RenderNode* nodes, int32_t nodeCount,
                                        const RenderQueueBuildParams& params);
// Waits for the build and frees it; when it was started for these nodes and
// parameters, appends its entries as buildCameraRenderQueues would and
// returns true; otherwise appends nothing and returns false. Null: false.
bool finishCameraQueueBuild(CameraQueueBuild* build, DynamicArray<RenderQueueEntry>& opaqueQueue,
                            DynamicArray<RenderQueueEntry>& transparentQueue, const RenderNode* nodes,
                            int32_t nodeCount, const RenderQueueBuildParams& params);
// Waits for the build and frees it; null is ignored.
void discardCameraQueueBuild(CameraQueueBuild* build);

}  // namespace engine
