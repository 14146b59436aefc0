/*
 * Holds the one rendering-camera pointer; the release store pairs with the acquire load,
 * publishing the camera's earlier writes to readers.
 */
#include "drawing/nodes/CameraView.h"

namespace engine {

namespace {

std::atomic<CameraView*> gRenderingCamera{nullptr};

}  // namespace

CameraView* getRenderingCamera() { return gRenderingCamera.load(std::memory_order_acquire); }
void setRenderingCamera(CameraView* camera) { gRenderingCamera.store(camera, std::memory_order_release); }

}  // namespace engine
