#pragma once
// The renderer's side of projectors: the camera manager keeps the running
// projectors ordered by render queue, and the current camera's render-node
// queue gets one node per projector it sees, in that order.
//
// Main thread only.

#include <cstdint>

namespace engine {

class RenderItemQueue;

// Points the projectors at the camera manager's list and the render-node
// queues at appendProjectorNodes; the uninstall removes both.
void installProjectorList();
void uninstallProjectorList();
// For each listed projector in queue order, its node when the current camera
// sees it; the number of nodes appended. Nothing without a current camera.
int32_t appendProjectorNodes(RenderItemQueue& queue);

}  // namespace engine
