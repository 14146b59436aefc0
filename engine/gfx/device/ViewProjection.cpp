#include "gfx/device/ViewProjection.h"

#include <cmath>

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/PixelRect.h"
#include "gfx/device/ScreenProjection.h"

namespace engine {

namespace {

// The camera's forward axis and position from its camera-to-world matrix.
inline Vector3 forwardOf(const Matrix4x4& cameraToWorld) {
    return Vector3(-cameraToWorld.m[8], -cameraToWorld.m[9], -cameraToWorld.m[10]);
}

inline float depthInFront(const Vector3& point, const Matrix4x4& cameraToWorld) {
    const Vector3 forward = forwardOf(cameraToWorld);
    return forward.x * (point.x - cameraToWorld.m[12]) + forward.y * (point.y - cameraToWorld.m[13]) +
           forward.z * (point.z - cameraToWorld.m[14]);
}

}  // namespace

void SavedViewProjection::capture(GraphicsDevice& from) {
    device = &from;
    view = *from.getViewMatrix();
    projection = *from.getProjectionMatrix();
}

void SavedViewProjection::restore() {
    if (device == nullptr) return;
    device->setProjectionMatrix(&projection);
    device->setViewMatrix(&view);
}

void StereoScopeGuard::begin(GraphicsDevice& device) {
    device_ = &device;
    entered_ = device.stereoMode() != 0;
    if (entered_) device.enterStereoScope();
}

void StereoScopeGuard::end() {
    if (entered_ && device_ != nullptr) device_->leaveStereoScope();
    entered_ = false;
}

Matrix4x4 buildPixelOrthoMatrix(const float rect[4]) {
    Matrix4x4 matrix;
    matrix.setOrtho(rect[0], rect[0] + rect[2], rect[1], rect[1] + rect[3], -1.0f, kOrthoFarPlane);
    return matrix;
}

void setPixelOrthoProjection(const float rect[4], GraphicsDevice& device, bool identityView) {
    const Matrix4x4 projection = buildPixelOrthoMatrix(rect);
    device.setProjectionMatrix(&projection);
    if (!identityView) return;
    const Matrix4x4 view = Matrix4x4::identity();
    device.setViewMatrix(&view);
}

void setViewportFromRect(const float rect[4]) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    int32_t viewport[4];
    roundRectToPixels(rect, viewport);
    device->setViewport(viewport);
}

bool projectWorldToScreen(const Vector3& p, const Matrix4x4& cameraToWorld, const Matrix4x4& worldToClip,
                          const int32_t viewport[4], Vector3& out) {
    const float* m = worldToClip.m;
    const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    if (!(std::fabs(w) > kProjectionEpsilon)) {
        out = Vector3(0.0f, 0.0f, 0.0f);
        return false;
    }
    const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
    const float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
    out.x = (x / w + 1.0f) * static_cast<float>(viewport[2]) * 0.5f + static_cast<float>(viewport[0]);
    out.y = (y / w + 1.0f) * static_cast<float>(viewport[3]) * 0.5f + static_cast<float>(viewport[1]);
    out.z = depthInFront(p, cameraToWorld);
    return true;
}

bool unprojectScreenToWorld(const Vector3& s, const Matrix4x4& cameraToWorld, const Matrix4x4& clipToWorld,
                            const int32_t viewport[4], Vector3& out) {
    const float nx = (s.x - static_cast<float>(viewport[0])) * 2.0f / static_cast<float>(viewport[2]) - 1.0f;
    const float ny = (s.y - static_cast<float>(viewport[1])) * 2.0f / static_cast<float>(viewport[3]) - 1.0f;
    const float nz = kUnprojectionDepth;
    const float* m = clipToWorld.m;
    const float w = m[3] * nx + m[7] * ny + m[11] * nz + m[15];
    out = Vector3(0.0f, 0.0f, 0.0f);
    if (!(std::fabs(w) > kProjectionEpsilon)) return false;
    const float inverseW = 1.0f / w;
    const Vector3 q((m[0] * nx + m[4] * ny + m[8] * nz + m[12]) * inverseW,
                    (m[1] * nx + m[5] * ny + m[9] * nz + m[13]) * inverseW,
                    (m[2] * nx + m[6] * ny + m[10] * nz + m[14]) * inverseW);
    const float depth = depthInFront(q, cameraToWorld);
    if (!(std::fabs(depth) >= kUnprojectionMinimumDepth)) return false;
    const bool orthographic = m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f && m[15] == 1.0f;
    if (!orthographic) {
        const Vector3 position = cameraToWorld.getPosition();
        const float scale = s.z / depth;
        out = Vector3(position.x + (q.x - position.x) * scale, position.y + (q.y - position.y) * scale,
                      position.z + (q.z - position.z) * scale);
    } else {
        const Vector3 forward = forwardOf(cameraToWorld);
        const float move = s.z - depth;
        out = Vector3(q.x + forward.x * move, q.y + forward.y * move, q.z + forward.z * move);
    }
    return true;
}

}  // namespace engine
