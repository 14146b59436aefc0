/*
 * Connects the renderer's camera hooks to the environment, flare, glow, overlay and GI debug code
 * through one table of function pointers.
 */
#include "shell/CameraHookInstaller.h"

#include "gi/debug/GIDebugView.h"
#include "lighting/environment/SceneEnvironmentSettings.h"
#include "render/FlarePass.h"
#include "render/GlowPass.h"
#include "render/camera/CameraHooks.h"
#include "render/gui/ScreenOverlayElement.h"

namespace engine {

namespace {

// The live scene environment's skybox material, or null.
MaterialAsset* sceneEnvironmentSkyboxMaterial() {
    const SceneEnvironmentSettings* settings = getSceneEnvironmentSettings();
    return settings != nullptr ? settings->getSkyboxMaterial() : nullptr;
}

}  // namespace

void installEngineCameraHooks() {
    // Starting from the installed table keeps any entry that is not assigned below.
    CameraHooks hooks = getCameraHooks();
    hooks.sceneSkyboxMaterial = &sceneEnvironmentSkyboxMaterial;
    hooks.flarePass = &renderCameraFlares;
    hooks.glowPass = &renderCameraGlows;
    hooks.overlayGui = &renderCameraOverlayGui;
    hooks.giDebugView = &gi::updateGIDebugViewIfAny;
    installCameraHooks(hooks);
}

// The default table replaces the whole set, including entries that other code installed.
void uninstallEngineCameraHooks() { installCameraHooks(CameraHooks()); }

}  // namespace engine
