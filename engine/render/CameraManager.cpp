#include "render/CameraManager.h"

#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"

namespace engine {

namespace {

CameraManager* processManager = nullptr;

}  // namespace

void CameraManager::preFramePass() {
    // No camera asks for a pre-frame pass.
}

void CameraManager::prepareFrame() { ++preparedFrames_; }

void CameraManager::renderCamerasForDisplay(int32_t display, void*) {
    if (display < 0) {
        reportError("Cameras were asked to render for a negative display index", 0, __FILE__, __LINE__, kReportError,
                    0);
    }
}

void CameraManager::renderAllCameras() {
    // No camera to render.
}

CameraManager* getCameraManager() {
    if (processManager == nullptr) {
        void* memory = memAllocate(sizeof(CameraManager), alignof(CameraManager), kMemManagers, 0, ENGINE_MEM_SITE);
        processManager = new (memory) CameraManager();
    }
    return processManager;
}

void releaseCameraManager() {
    if (processManager == nullptr) return;
    processManager->~CameraManager();
    memFree(processManager, kMemManagers);
    processManager = nullptr;
}

void startRenderLoopModule() { getCameraManager(); }

void stopRenderLoopModule() { releaseCameraManager(); }

}  // namespace engine
