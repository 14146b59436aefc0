/*
 * Starts and stops the services the render loop depends on, each as one fixed sequence of calls.
 */
#include "render/RenderLoop.h"

#include "lighting/effects/GlowManager.h"
#include "render/CameraManager.h"
#include "render/ProjectorList.h"
#include "render/camera/OutOfLoopRenders.h"
#include "render/camera/ReflectionProbeCapture.h"

namespace engine {

void startRenderLoopModule() {
    startCameraManager();
    createGlowManager();
    installRenderStateBackupSaver();
    installProjectorList();
    installProbeCaptureRendering();
}

void stopRenderLoopModule() {
    stopCameraManager();
    destroyGlowManager();
    removeRenderStateBackupSaver();
    uninstallProjectorList();
    removeProbeCaptureRendering();
    // By now the projector hooks, which call into the camera manager, have been replaced with
    // empty ones.
    freeCameraManager();
}

}  // namespace engine
