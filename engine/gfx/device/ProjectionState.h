#pragma once
// Device matrix helpers for passes that draw outside the camera's set-up: a
// unit orthographic projection, saving and restoring the device's matrices
// around a pass, and the frustum planes the device keeps in its built-in values.
//
// Threads: the thread that uses the device. Nothing allocates or reports.

#include "math/Bounds.h"
#include "math/Matrix4x4.h"

namespace engine {

class GraphicsDevice;

// Projection = orthographic over (0, 1) x (0, 1) between near and far; view = identity.
void setOrthoProjection(float nearPlane, float farPlane, GraphicsDevice& device);

// The six planes of a column-major matrix in the order left, right, bottom,
// top, near, far: row 3 plus or minus rows 0, 1 and 2, each divided by the
// length of its normal (a degenerate plane stays as it is).
void extractFrustumPlanes(const Matrix4x4& matrix, Plane outPlanes[6]);

// The device's frustum-plane built-ins from its GPU projection x view.
void updateDeviceFrustumPlanes(GraphicsDevice& device);

// The device's world, view and projection matrices, copied at capture and set
// back (projection, view, world, then the frustum planes) at restore.
struct SavedMatrixState {
    void capture(GraphicsDevice& device);
    // Nothing before a capture.
    void restore() const;

    GraphicsDevice* device = nullptr;
    Matrix4x4 world;
    Matrix4x4 view;
    Matrix4x4 projection;
};

}  // namespace engine
