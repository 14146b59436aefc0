#pragma once
// Matrix helpers of the screen-space passes, blits and camera conversions:
// saving and restoring a device's view and projection around a pass, the stereo
// scope of a pass, pixel orthographic projections and viewports, and the
// conversions between world points and screen points of a pixel viewport.
//
// Threads: the thread that uses the device; the conversions from any thread.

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
// not above kProjectionEpsilon.
bool projectWorldToScreen(const Vector3& point, const Matrix4x4& cameraToWorld, const Matrix4x4& worldToClip,
                          const int32_t viewport[4], Vector3& out);
// Screen point with z = distance in front of the camera -> world point, through
// the clip-to-world matrix. False, and (0, 0, 0), when the clip w is not above
// kProjectionEpsilon or the point at the unprojection depth lies nearer to the
// camera plane than kUnprojectionMinimumDepth.
bool unprojectScreenToWorld(const Vector3& screen, const Matrix4x4& cameraToWorld, const Matrix4x4& clipToWorld,
                            const int32_t viewport[4], Vector3& out);

}  // namespace engine
