#pragma once
// The cameras the frame renders: the pre-frame pass of cameras that need one,
// the frame's preparation, the cameras of each display and, in batch mode, all
// of them. No camera component exists yet, so the manager holds no camera and
// each pass renders nothing.
//
// Threads: the main thread. Memory: the manager uses kMemManagers; one per
// process, made on first use and freed by releaseCameraManager.

#include <cstdint>

namespace engine {

class CameraManager {
public:
    bool hasCameraNeedingPreFramePass() const { return false; }
    void preFramePass();
    void prepareFrame();
    // A negative display index is reported; `none` is reserved (null).
    void renderCamerasForDisplay(int32_t display, void* none);
    void renderAllCameras();

    // The on-screen cameras of the last frame (instance ids); none yet.
    int32_t onScreenCameraCount() const { return 0; }
    // Frames prepared since the manager was made.
    int32_t preparedFrameCount() const { return preparedFrames_; }

private:
    int32_t preparedFrames_ = 0;
};

CameraManager* getCameraManager();
void releaseCameraManager();

}  // namespace engine
