/*
 * Sets, saves and restores a device's matrices and derives the frustum planes that its built-in
 * values hold. The planes are computed from the matrices the device has at that moment, so they
 * have to be refreshed after the projection and view are set, as restore does.
 */
#include "gfx/device/ProjectionState.h"

#include <cmath>

#include "gfx/device/GraphicsDevice.h"

namespace engine {

void setOrthoProjection(float nearPlane, float farPlane, GraphicsDevice& device) {
    Matrix4x4 projection;
    projection.setOrtho(0.0f, 1.0f, 0.0f, 1.0f, nearPlane, farPlane);
    device.setProjectionMatrix(&projection);
    Matrix4x4 view;
    view.setIdentity();
    device.setViewMatrix(&view);
}

// Normals point inwards: a point inside gives a value of zero or more for each plane. With the
// identity matrix the left plane is normal (1, 0, 0), distance 1, and the right one (-1, 0, 0),
// distance 1.
void extractFrustumPlanes(const Matrix4x4& matrix, Plane outPlanes[6]) {
    const Vector4 r3 = matrix.getRow(3);
    for (int row = 0; row < 3; ++row) {
        const Vector4 r = matrix.getRow(row);
        const Vector4 sides[2] = {{r3.x + r.x, r3.y + r.y, r3.z + r.z, r3.w + r.w},
                                  {r3.x - r.x, r3.y - r.y, r3.z - r.z, r3.w - r.w}};
        for (int side = 0; side < 2; ++side) {
            const Vector4& v = sides[side];
            const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            const float scale = length > 0.0f ? 1.0f / length : 1.0f;
            outPlanes[2 * row + side] = Plane{{v.x * scale, v.y * scale, v.z * scale}, v.w * scale};
        }
    }
}

void updateDeviceFrustumPlanes(GraphicsDevice& device) {
    Matrix4x4 viewProjection;
    multiplyMatrix4x4(*device.getGpuProjectionMatrix(), *device.getViewMatrix(), viewProjection);
    Plane planes[6];
    extractFrustumPlanes(viewProjection, planes);
    BuiltinValueBlock& builtins = device.builtinValues();
    for (int i = 0; i < 6; ++i) {
        // Needs the six plane slots to be consecutive.
        float* out = builtins.vectors[kBuiltinVectorFrustumPlane0 + i];
        out[0] = planes[i].normal.x;
        out[1] = planes[i].normal.y;
        out[2] = planes[i].normal.z;
        out[3] = planes[i].distance;
    }
}

// Keeps a pointer to the device, which must still exist at restore; a second capture overwrites
// the first.
void SavedMatrixState::capture(GraphicsDevice& target) {
    device = &target;
    view = *target.getViewMatrix();
    world = *target.getWorldMatrix();
    projection = *target.getProjectionMatrix();
}

void SavedMatrixState::restore() const {
    if (device == nullptr) return;
    device->setProjectionMatrix(&projection);
    device->setViewMatrix(&view);
    device->setWorldMatrix(&world);
    updateDeviceFrustumPlanes(*device);
}

}  // namespace engine
