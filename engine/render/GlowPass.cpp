/*
 * Passes the camera's culling mask, stereo state and position to the glow manager by value, and
 * draws nothing when either the camera or the manager is null.
 */
#include "render/GlowPass.h"

#include "render/camera/CameraComponent.h"

namespace engine {

GlowCameraView makeGlowCameraView(const CameraComponent& camera) {
    GlowCameraView view;
    view.cullingMask = camera.cullingMask;
    view.worldSpace = camera.isStereoActive();
    view.position = camera.getPosition();
    return view;
}

void renderCameraGlows(CameraComponent* camera, const Matrix4x4& view, ShaderPassContext& context) {
    GlowManager* manager = getGlowManager();
    if (camera == nullptr || manager == nullptr) return;
    manager->render(view, makeGlowCameraView(*camera), context);
}

}  // namespace engine
