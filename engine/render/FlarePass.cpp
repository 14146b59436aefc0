/*
 * Draws lens flares for one camera, provided its entity has a running flare layer and a flare
 * manager exists. The camera's state is first copied into a view structure, which the manager then
 * reads while rendering.
 */
#include "render/FlarePass.h"

#include "lighting/effects/FlareSourceComponent.h"
#include "objects/entities/GameEntity.h"
#include "render/camera/CameraComponent.h"

namespace engine {

namespace {

Vector3 cameraViewportPoint(const void* camera, const Vector3& world) {
    // The view carries the camera as a const void pointer, so the type and the write access have
    // to be restored for this call.
    return static_cast<CameraComponent*>(const_cast<void*>(camera))->worldToViewportPoint(world);
}

}  // namespace

FlareCameraView makeFlareCameraView(CameraComponent& camera) {
    FlareCameraView view;
    view.camera = &camera;
    view.position = camera.getPosition();
    view.nearClip = camera.getNearClipPlane();
    view.farClip = camera.getFarClipPlane();
    view.worldSpace = camera.isStereoActive();
    view.worldToViewportPoint = &cameraViewportPoint;
    // The camera's conversion as plain values, so that the occlusion jobs
    // convert on the workers (the camera's caches are the main thread's).
    view.hasViewportMapping = true;
    view.worldToClip = camera.getWorldToClipMatrix();
    view.cameraToWorld = camera.getCachedCameraToWorldMatrix();
    camera.roundedViewport(view.pixelViewport);
    const FloatRect rect = camera.computePixelRect();
    view.pixelRect[0] = rect.x;
    view.pixelRect[1] = rect.y;
    view.pixelRect[2] = rect.width;
    view.pixelRect[3] = rect.height;
    return view;
}

bool cameraDrawsFlares(const CameraComponent& camera) {
    GameEntity* entity = camera.getEntity();
    if (entity == nullptr) return false;
    for (int32_t i = 0; i < entity->componentCount(); ++i) {
        EntityComponent* component = entity->componentAt(i);
        // Empty slots and other components are passed over, and a stopped layer does not end the
        // search: a later running one still counts.
        if (component == nullptr || !component->isDerivedFrom(*FlareCameraLayer::staticDescriptor())) continue;
        if (static_cast<FlareCameraLayer*>(component)->running()) return true;
    }
    return false;
}

void renderCameraFlares(CameraComponent* camera, const Matrix4x4& view, ShaderPassContext& context) {
    if (camera == nullptr || !cameraDrawsFlares(*camera)) return;
    FlareManager* manager = findFlareManager();
    if (manager == nullptr) return;
    // The view is a local passed by address, so it lasts only until render returns.
    const FlareCameraView cameraView = makeFlareCameraView(*camera);
    manager->render(view, &cameraView, context);
}

}  // namespace engine
