// The camera's culling planes: the frustum of a matrix with the near and far
// planes rebuilt along the camera's own axis.

#include "gfx/device/ProjectionState.h"
#include "render/camera/CameraComponent.h"

namespace engine {

float CameraComponent::computeCullingPlanes(Plane outPlanes[6], const Matrix4x4& matrix, float farDistance,
                                            bool force, const Matrix4x4* cameraToWorldIn) {
    extractFrustumPlanes(matrix, outPlanes);
    if (autoWorldToCamera == 0 && !force) return outPlanes[5].distance - farClip;
    const Matrix4x4 cameraToWorld = cameraToWorldIn != nullptr ? *cameraToWorldIn : getCameraToWorldMatrix();
    const Vector4 axis = cameraToWorld.getColumn(2);
    const Vector3 forward = normalizeSafe(Vector3(axis.x, axis.y, axis.z));
    const Vector3 position = getPosition();
    const float base = -dot(position, forward);
    outPlanes[4] = Plane{-forward, dot(position, forward) - nearClip};
    outPlanes[5] = Plane{forward, base + farDistance};
    return base;
}

}  // namespace engine
