#pragma once
// Matrix helpers of the screen-space passes, blits and camera conversions:
// saving and restoring a device's view and projection around a pass, the stereo
// scope of a pass, pixel orthographic projections and viewports, and the
// conversions between world points and screen points of a pixel viewport.
//
// Threads: the thread that uses the device; the conversions from any thread.

#include <cmath>
#include <cstdint>

#include "math/Matrix4x4.h"
#include "math/Vector3.h"

namespace engine {

class GraphicsDevice;

// |w| not above this makes a projection or unprojection fail.
constexpr float kProjectionEpsilon = 1.0e-6f;
// The clip depth at which screen points are unprojected (between the near
// plane at -1 and the far plane at 1).
constexpr float kUnprojectionDepth = 0.95f;
// An unprojected point nearer to the camera plane than this fails.
constexpr float kUnprojectionMinimumDepth = 1.0e-6f;

// The device's view and projection, restored in that order: projection, view,
// then the device's frustum planes.
struct SavedViewProjection {
    GraphicsDevice* device = nullptr;
    Matrix4x4 view;
    Matrix4x4 projection;

    void capture(GraphicsDevice& from);
    void restore();
};

// Enters the device's stereo scope when its stereo mode is not 0 and leaves it
// again at end (or destruction); otherwise does nothing.
class StereoScopeGuard {
public:
    explicit StereoScopeGuard(GraphicsDevice& device) { begin(device); }
    StereoScopeGuard(const StereoScopeGuard&) = delete;
    StereoScopeGuard& operator=(const StereoScopeGuard&) = delete;
    ~StereoScopeGuard() { end(); }

    void begin(GraphicsDevice& device);
    void end();
    bool entered() const { return entered_; }

private:
    GraphicsDevice* device_ = nullptr;
    bool entered_ = false;
};

// Orthographic over the float rectangle {x, y, width, height}, near -1, far kOrthoFarPlane.
Matrix4x4 buildPixelOrthoMatrix(const float rect[4]);
// That matrix as the device's projection; the identity view as well when asked.
void setPixelOrthoProjection(const float rect[4], GraphicsDevice& device, bool identityView);
// The current device's viewport, the rectangle rounded to pixels; nothing without a device.
void setViewportFromRect(const float rect[4]);

// World point -> screen point of the pixel viewport {x, y, width, height};
// z is the distance in front of the camera along its forward axis (the negated
// z axis of cameraToWorld). False, and (0, 0, 0), when the point's clip w is
// not above kProjectionEpsilon. Inline: callers convert many points in a loop.
inline bool projectWorldToScreen(const Vector3& p, const Matrix4x4& cameraToWorld, const Matrix4x4& worldToClip,
                                 const int32_t viewport[4], Vector3& out) {
    const float* m = worldToClip.m;
    const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    if (!(std::fabs(w) > kProjectionEpsilon)) {
        out = Vector3(0.0f, 0.0f, 0.0f);
        return false;
    }
    const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
    const float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
    const float* c = cameraToWorld.m;
    out.x = (x / w + 1.0f) * static_cast<float>(viewport[2]) * 0.5f + static_cast<float>(viewport[0]);
    out.y = (y / w + 1.0f) * static_cast<float>(viewport[3]) * 0.5f + static_cast<float>(viewport[1]);
    out.z = -c[8] * (p.x - c[12]) - c[9] * (p.y - c[13]) - c[10] * (p.z - c[14]);
    return true;
}

// Screen point with z = distance in front of the camera -> world point, through
// the clip-to-world matrix. False, and (0, 0, 0), when the clip w is not above
// kProjectionEpsilon or the point at the unprojection depth lies nearer to the
// camera plane than kUnprojectionMinimumDepth.
inline bool unprojectScreenToWorld(const Vector3& s, const Matrix4x4& cameraToWorld, const Matrix4x4& clipToWorld,
                                   const int32_t viewport[4], Vector3& out) {
    const float nx = (s.x - static_cast<float>(viewport[0])) * 2.0f / static_cast<float>(viewport[2]) - 1.0f;
    const float ny = (s.y - static_cast<float>(viewport[1])) * 2.0f / static_cast<float>(viewport[3]) - 1.0f;
    const float nz = kUnprojectionDepth;
    const float* m = clipToWorld.m;
    const float w = m[3] * nx + m[7] * ny + m[11] * nz + m[15];
    if (!(std::fabs(w) > kProjectionEpsilon)) {
        out = Vector3(0.0f, 0.0f, 0.0f);
        return false;
    }
    const float inverseW = 1.0f / w;
    const float qx = (m[0] * nx + m[4] * ny + m[8] * nz + m[12]) * inverseW;
    const float qy = (m[1] * nx + m[5] * ny + m[9] * nz + m[13]) * inverseW;
    const float qz = (m[2] * nx + m[6] * ny + m[10] * nz + m[14]) * inverseW;
    const float* c = cameraToWorld.m;
    const float fx = -c[8], fy = -c[9], fz = -c[10];
    const float depth = fx * (qx - c[12]) + fy * (qy - c[13]) + fz * (qz - c[14]);
    if (!(std::fabs(depth) >= kUnprojectionMinimumDepth)) {
        out = Vector3(0.0f, 0.0f, 0.0f);
        return false;
    }
    const bool orthographic = m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f && m[15] == 1.0f;
    if (!orthographic) {
        // From the camera's position through q, scaled to the asked distance.
        const float scale = s.z / depth;
        out = Vector3(c[12] + (qx - c[12]) * scale, c[13] + (qy - c[13]) * scale, c[14] + (qz - c[14]) * scale);
    } else {
        // Along the forward axis by what is missing to the asked distance.
        const float move = s.z - depth;
        out = Vector3(qx + fx * move, qy + fy * move, qz + fz * move);
    }
    return true;
}

}  // namespace engine
