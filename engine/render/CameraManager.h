#pragma once
// The cameras the frame renders: the pre-frame pass of cameras that need one,
// the frame's preparation, the cameras of each display and, in batch mode, all
// of them. The cameras do not join its lists yet, so the manager holds no camera and
// each pass renders nothing.
//
// Threads: the main thread. Memory: the manager uses kMemManagers; one per
// process, made by startRenderLoopModule (or on first use) and freed by
// stopRenderLoopModule or releaseCameraManager.

#include <cstdint>

namespace engine {

class CameraComponent;

class CameraManager {
public:
    // A camera that starts running joins the manager's lists and one that stops
    // leaves them; the lists and their depth order are still to come, so both
    // do nothing yet.
    void addCamera(CameraComponent* camera) { (void)camera; }
    void removeCamera(CameraComponent* camera) { (void)camera; }
    // The camera being set up or rendered; null when none is.
    CameraComponent* getCurrentCamera() const { return currentCamera_; }
    void setCurrentCamera(CameraComponent* camera) { currentCamera_ = camera; }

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
    CameraComponent* currentCamera_ = nullptr;
};

CameraManager* getCameraManager();
void releaseCameraManager();

// The render loop's module entries, run by the camera class's start-up and
// shut-down hooks: the start makes the camera manager (a manager already made
// stays), the stop releases it. Either may run again.
void startRenderLoopModule();
void stopRenderLoopModule();

}  // namespace engine
