#include "shell/CameraHookInstaller.h"

#include "lighting/environment/SceneEnvironmentSettings.h"
#include "render/FlarePass.h"
#include "render/camera/CameraHooks.h"

namespace engine {

namespace {

// The live scene environment's skybox material, or null.
MaterialAsset* sceneEnvironmentSkyboxMaterial() {
    const SceneEnvironmentSettings* settings = getSceneEnvironmentSettings();
    return settings != nullptr ? settings->getSkyboxMaterial() : nullptr;
}

}  // namespace

void installEngineCameraHooks() {
    CameraHooks hooks = getCameraHooks();
    hooks.sceneSkyboxMaterial = &sceneEnvironmentSkyboxMaterial;
    hooks.flarePass = &renderCameraFlares;
    installCameraHooks(hooks);
}

void uninstallEngineCameraHooks() { installCameraHooks(CameraHooks()); }

}  // namespace engine
