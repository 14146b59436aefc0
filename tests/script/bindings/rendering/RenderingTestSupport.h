#pragma once
// The camera, light and command-list binding tests' frame: the motion binding
// tests' process (every binding module registered, a Game.dll of fixture
// scripts, namespace RenderingTests here) with the texture, lighting and
// render classes, a recording device made current, the quality levels and
// application settings in their slots, the camera manager and the active
// light list; cameras and lights on active entities.

#include <memory>

#include "MotionTestSupport.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/QualitySettings.h"
#include "lighting/lights/LightComponent.h"
#include "render/camera/CameraComponent.h"
#include "render/commands/RenderCommandList.h"
#include "support/RecordingDevice.h"

namespace engine::test {

class RenderingBindingTest : public MotionBindingTest {
protected:
    void SetUp() override;
    void TearDown() override;

    CameraComponent* makeCamera(const char* name, Vector3 position = Vector3::zero());
    LightComponent* makeLight(const char* name);
    // The native list behind a script command list (null for null or a released one).
    static RenderCommandList* nativeList(ScriptObject* list);

    std::unique_ptr<RecordingDevice> device;
    QualityLevelManager* quality = nullptr;
    ApplicationSettings* settings = nullptr;
};

}  // namespace engine::test
