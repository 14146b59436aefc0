#include "render/RenderClasses.h"

#include "app/callbacks/EngineCallbackLists.h"
#include "drawing/DrawingClasses.h"
#include "gfx/device/ShaderRuntime.h"
#include "lighting/RenderLoopModule.h"
#include "objects/entities/EngineClasses.h"
#include "render/CameraManager.h"
#include "render/RenderLoop.h"
#include "render/camera/CameraComponent.h"
#include "render/commands/LightCommandLists.h"
#include "render/gui/ScreenOverlayElement.h"
#include "render/gui/ScreenTextureElement.h"
#include "render/paths/ForwardPathSlots.h"
#include "render/paths/RenderPathPasses.h"

namespace engine {

void addRenderClassRegistrations() {
    static bool added = false;
    if (added) return;
    added = true;
    installLightCommandLists();
    // Before any class hook: the built-in shader table's hooks start and stop the loop.
    installRenderLoopModuleEntries(RenderLoopModuleEntries{&startRenderLoopModule, &stopRenderLoopModule});
    // The two camera steps the render paths call back: the skybox and the set-up for a later pass.
    RenderPathPasses passes = getRenderPathPasses();
    passes.renderSkybox = [](CameraComponent& camera) { camera.renderSkybox(); };
    passes.setupForPass = [](CameraComponent& camera, uint32_t flags) {
        camera.setupForPass(getShaderPassContext(), flags);
    };
    setRenderPathPasses(passes);
    installForwardRenderPasses();
    // One line per class of this library.
    addClassRegistrationFunction(&registerCameraComponentClass);
    // The visibility classes the cameras cull with, in the list right after the camera.
    addDrawingClassRegistrations();
    addClassRegistrationFunction(&registerScreenOverlayElementClass);
    addClassRegistrationFunction(&registerScreenOverlayLayerClass);
    addClassRegistrationFunction(&registerScreenTextureElementClass);
}

}  // namespace engine
