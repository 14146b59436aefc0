#pragma once
// The motion pass: per-pixel screen-space motion written into a temporary
// target after the opaque geometry, first the camera's own motion over the
// whole screen, then the motion of every opaque object that moved, deforms
// or asks for it. The object records are sorted and drawn in chunks like the
// other passes.
//
// Threads: the thread that renders the camera; the chunk draws as render
// jobs (or inline, as the job runner decides).

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "math/Matrix4x4.h"
#include "render/paths/ForwardRenderPath.h"
#include "render/paths/NodeDrawBatcher.h"
#include "render/paths/RenderQueueEntry.h"

namespace engine {

class CameraComponent;
class MaterialSharedData;
class ShaderAsset;
class ShaderPass;
struct RenderNode;
struct ShaderPassContext;

// depthTextureRequest bits the pass needs.
constexpr int32_t kMotionRequestDepth = 1 << 0;
constexpr int32_t kMotionRequestMotion = 1 << 2;
// The motion target: format and built-in target slot.
constexpr int32_t kMotionTargetFormat = 13;
constexpr int32_t kMotionTargetSlot = 15;
// World matrices this close, element by element, have not moved.
constexpr float kMotionMatrixEpsilon = 1e-6f;
// The third value of the motion parameters vector: the depth bias of the
// object draws against the camera's full-screen motion.
constexpr float kMotionDepthBias = 0.0f;
// The per-draw property of the node's previous world matrix.
constexpr const char* kPreviousWorldMatrixName = "engMatrixPreviousWorld";
// The motion modes of a node (renderFlags bits 10-11).
constexpr int32_t kMotionModeNone = 0;
constexpr int32_t kMotionModeForced = 2;

struct MotionRecord {
    MaterialSharedData* material = nullptr;
    ShaderAsset* shader = nullptr;
    ShaderPass* pass = nullptr;
    int32_t passIndex = 0;
    int32_t entryIndex = 0;
    Matrix4x4 previousViewProjection;
    Matrix4x4 previousWorld;
    Matrix4x4 currentViewProjection;
};

// The motion pass of a shader's active sub-shader (light mode 12) and its index.
struct MotionPassChoice {
    ShaderPass* pass = nullptr;
    int32_t passIndex = 0;
};
using MotionPassFinder = MotionPassChoice (*)(ShaderAsset* shader);
MotionPassChoice findMotionPassOf(ShaderAsset* shader);

int32_t motionModeOf(const RenderNode& node);
// Whether an entry draws its motion: never for mode 0; for bit 9 (deformed
// vertices), an own motion pass, a moved world matrix or mode 2.
bool entryNeedsMotion(const RenderNode& node, bool shaderHasMotionPass);

struct MotionCollectInputs {
    const RenderNode* nodes = nullptr;
    int32_t nodeCount = 0;
    Matrix4x4 previousViewProjection = Matrix4x4::identity();
    Matrix4x4 currentViewProjection = Matrix4x4::identity();
    // The motion material and its pass (the camera's full-screen draw uses it too).
    MaterialSharedData* material = nullptr;
    ShaderAsset* materialShader = nullptr;
    MotionPassChoice materialPass;
    MotionPassFinder findPass = findMotionPassOf;
};
// One record per entry that draws its motion, in queue order: the entry's
// own motion pass and material when its shader has one, else the motion
// material's.
void collectMotionRecords(const MotionCollectInputs& inputs, const RenderQueueEntry* entries, int32_t count,
                          DynamicArray<MotionRecord>& out);

// The six keys: node sortKey, render queue, distance bucket, the larger
// batch key, the larger distance key, the larger subOrder; then position.
struct MotionRecordOrder {
    const RenderQueueEntry* entries = nullptr;
    const RenderNode* nodes = nullptr;
};
bool compareMotionRecords(const MotionRecordOrder& order, const MotionRecord& a, const MotionRecord& b);
// Stable, so that equal records keep their positions.
void sortMotionRecords(DynamicArray<MotionRecord>& records, const MotionRecordOrder& order);

// Jobs of the motion draws: the worker count when above 1, else 1.
int32_t motionJobCount(int32_t workerCount);

// The whole pass. The services do what belongs to the camera and the
// render-target pool: take the target and bind it (false: no target, the
// pass stops), draw the camera's full-screen motion, bind the target as a
// global texture at the end.
struct MotionPassServices {
    bool (*takeTarget)(void* user, bool ownDepth) = nullptr;
    void (*drawCameraMotion)(void* user, bool ownDepth) = nullptr;
    void (*bindTargetGlobally)(void* user) = nullptr;
    NodeDrawBatcher::Services batcher = NodeDrawBatcher::defaultServices();
    ForwardJobRunner runJobs = nullptr;
    void* user = nullptr;
};
struct MotionPassInputs {
    int32_t depthTextureRequest = 0;
    bool motionVectorsSupported = false;
    // The camera has no current target, or it has 2 or more samples.
    bool ownDepth = true;
    int32_t workerCount = 0;
    ShaderPassContext* passContext = nullptr;
    MotionCollectInputs collect;
};
// False when the pass does not run (request bits, support, material, pass).
bool renderMotionPass(const MotionPassInputs& inputs, const RenderQueueEntry* opaqueQueue, int32_t count,
                      const MotionPassServices& services);

}  // namespace engine
