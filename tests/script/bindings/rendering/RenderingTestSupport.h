#pragma once
// The camera, light and command-list binding tests' frame: the motion binding
// tests' process (every binding module registered, a Game.dll of fixture
// scripts, namespace RenderingTests here) with the texture, lighting and
// render classes, a recording device made current, the quality levels and
// application settings in their slots, the camera manager and the active
// light list; cameras and lights on active entities.

#include "MotionTestSupport.h"
#include "lighting/lights/LightComponent.h"
#include "render/camera/CameraComponent.h"
#include "render/commands/RenderCommandList.h"
#include "support/CameraFrameManagers.h"

namespace engine::test {

class RenderingBindingTest : public MotionBindingTest, protected CameraFrameManagers {
protected:
    void SetUp() override;
    void TearDown() override;

    CameraComponent* makeCamera(const char* name, Vector3 position = Vector3::zero());
    LightComponent* makeLight(const char* name);
    // The native list behind a script command list (null for null or a released one).
    static RenderCommandList* nativeList(ScriptObject* list);
};

}  // namespace engine::test
