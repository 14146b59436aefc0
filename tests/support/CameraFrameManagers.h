#pragma once
// What a script camera needs around it in a test: a recording device made
// current, the quality levels and the application settings (defaults) in
// their global slots, and the camera manager and the active light list,
// started when the process has none yet (they stay for the process). For a
// fixture to hold beside its process set-up: install after the classes are
// registered, remove before the next test installs again.

#include <memory>

#include "app/settings/ApplicationSettings.h"
#include "app/settings/QualitySettings.h"
#include "lighting/lights/ActiveLightList.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "render/CameraManager.h"
#include "render/RenderLoop.h"
#include "support/RecordingDevice.h"

namespace engine::test {

struct CameraFrameManagers {
    void installCameraFrameManagers() {
        device = std::make_unique<RecordingDevice>();
        quality = static_cast<QualityLevelManager*>(
            createObjectOfClass(QualityLevelManager::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        quality->resetToDefaults();
        setGlobalManager(kQualityLevelManagerSlot, quality);
        settings = static_cast<ApplicationSettings*>(
            createObjectOfClass(ApplicationSettings::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        settings->resetToDefaults();
        setGlobalManager(kApplicationSettingsSlot, settings);
        if (getCameraManager() == nullptr) startRenderLoopModule();
        if (getActiveLightList() == nullptr) createActiveLightList();
    }
    void removeCameraFrameManagers() {
        setGlobalManager(kApplicationSettingsSlot, nullptr);
        setGlobalManager(kQualityLevelManagerSlot, nullptr);
        destroyObject(settings);
        destroyObject(quality);
        device.reset();
    }

    std::unique_ptr<RecordingDevice> device;
    QualityLevelManager* quality = nullptr;
    ApplicationSettings* settings = nullptr;
};

}  // namespace engine::test
