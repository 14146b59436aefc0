#pragma once
// The render nodes of projectors: when a camera queues its render nodes,
// each listed projector it sees adds one node after the ordinary ones; the
// node re-draws every queued receiver (a node whose world box meets the
// projector's volume, off the projector's ignored layers) with the
// projector's material and matrices.
//
// Threads: the main thread (the queue's completion step). Memory: the node's
// data and receiver indices live in the queue's per-frame blocks; the node
// holds one reference on the material's shared data until the queue clears.

#include <cstdint>

#include "core/containers/DynamicArray.h"

namespace engine {

class GrowableBlockBuffer;
struct Plane;
class ProjectorComponent;
class RenderItemQueue;
struct RenderNode;

// What the rendering camera decides for projectors.
struct ProjectorCameraFilter {
    uint32_t cullingMask = ~0u;
    bool replacementShader = false;
};

// Appends the projector's node to the queue (after every node already in it),
// its data taken from `blocks` (a writer over the queue's block pool), and
// returns true; false and no node without a material, for a layer the camera
// skips, under a replacement shader or without receivers.
bool addProjectorRenderNode(ProjectorComponent& projector, int32_t renderQueueKey, RenderItemQueue& queue,
                            GrowableBlockBuffer& blocks, const ProjectorCameraFilter& camera);

// The receivers among the queue's first `end` nodes, appended in order: the
// ordinary nodes (not projector nodes) off the ignored layers whose world box
// meets the six planes.
void collectProjectorReceivers(const RenderItemQueue& queue, int32_t end, const Plane planes[6],
                               uint32_t ignoredLayers, DynamicArray<int32_t>& receivers);

// The node's callbacks.
bool drawProjectorNode(const RenderNode* nodes, int32_t index, const uint32_t* passChannels, int32_t argument);
void releaseProjectorNode(RenderNode* nodes, int32_t index);

// The receivers of a projector node (for tests and tools): their count, and
// their node indices in `indices` when not null.
int32_t projectorNodeReceivers(const RenderNode& node, const int32_t** indices);

}  // namespace engine
