#pragma once
// Per render node of a camera, the lights of its ActiveLightSet that touch it,
// ranked by importance (highest first): built by a parallel job right after
// the node queue is filled, read by the forward path and the per-object light
// set-up. Every eligible light enters a node's list; nothing cuts it.
//
// Threads: started on the main thread; chunks of at least about 500
// node-light pairs (eight per thread, at most 64) run on job workers, each
// writing only its own entry array and its own slice of the output's offsets;
// a completion step concatenates them. A start first waits for the lists'
// previous job. Readers wait on the lists' fence. The
// job reads the nodes and the set until then.
// Memory: kMemFrame.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/containers/DynamicBitset.h"
#include "core/threads/JobScheduler.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RenderNode.h"
#include "lighting/lights/ActiveLightSet.h"
#include "lighting/lights/ObjectLightSetup.h"

namespace engine {

class LightSharedData;

// Set in a node's offset word when its list holds off-screen lights.
constexpr uint32_t kLightListOffScreenBit = 0x80000000u;
constexpr uint32_t kLightListOffsetMask = 0x7FFFFFFFu;
// Node-light pairs per chunk, roughly.
constexpr int32_t kLightListPairsPerChunk = 500;
constexpr int32_t kLightListEntriesReservedPerNode = 5;
// A shadowed directional light's importance is multiplied by this.
constexpr float kShadowedDirectionalImportanceFactor = 16.0f;
// The spot test's volume: near = max(range x fraction, minimum), z scaled.
constexpr float kSpotTestNearFraction = 0.0001f;
constexpr float kSpotTestMinimumNear = 0.0001f;
constexpr float kSpotTestZFactor = -1.0f;
// Nodes whose materials draw above this queue are lit forward in every path.
constexpr int32_t kForwardLitQueueThreshold = 2500;

struct ObjectLightLists {
    JobFence fence;
    // Every node's list, one after the other.
    DynamicArray<ObjectLightEntry> entries = DynamicArray<ObjectLightEntry>(kMemFrame);
    // Node count + 1 words: node n's list is [offsets[n], offsets[n + 1]) under
    // kLightListOffsetMask.
    DynamicArray<uint32_t> offsets = DynamicArray<uint32_t>(kMemFrame);

    int32_t listStart(int32_t node) const { return static_cast<int32_t>(offsets[node] & kLightListOffsetMask); }
    int32_t listEnd(int32_t node) const { return static_cast<int32_t>(offsets[node + 1] & kLightListOffsetMask); }
    bool hasOffScreenLights(int32_t node) const { return (offsets[node] & kLightListOffScreenBit) != 0; }
};

// Nothing without nodes or lights. The probe-set flags are false until the
// scene carries a probe set.
void startObjectLightListJob(int32_t renderingPath, const RenderItemQueue& nodes, const ActiveLightSet& lights,
                             ObjectLightLists& output);
// Below path 2 every node; otherwise those nodeNeedsForwardLighting picks for
// sub-shader kind 3 (path 2) or 4 (path 3).
void markNodesNeedingLightLists(int32_t renderingPath, DynamicBitset& bits, const RenderNode* nodes, int32_t count);
// A material above queue 2500 (its own, or its shader's when its own is
// negative), or a shader without a sub-shader of that kind.
bool nodeNeedsForwardLighting(const RenderNode& node, int32_t subShaderKind);
// Appends the node's eligible lights in set order (directional, on-screen
// spot, on-screen point, off-screen spot, off-screen point), then sorts the
// new entries by importance; true when an off-screen light was appended.
bool collectObjectLights(DynamicArray<ObjectLightEntry>& entries, const ActiveLightSet& lights, const RenderNode& node,
                         uint32_t layerBit, bool skipBaked);
void appendRankedLight(const ActiveLightSet& lights, const Vector3& nodePosition,
                       DynamicArray<ObjectLightEntry>& entries, uint32_t lightIndex);
float lightImportance(const LightSharedData& light, const Vector3& position, float brightness);
bool isBoxOutsideSpotLight(const ActiveLight& light, const AABB& localBounds, const RenderNode& node);

}  // namespace engine
