#pragma once
// The camera's open constants in one table: the defaults a new camera takes,
// the limits of its frustum test and of the repairs after loading, and the
// small offsets of its conversions. The projection helpers' own constants
// (kProjectionEpsilon, kUnprojectionDepth, kUnprojectionMinimumDepth) are in
// gfx/device/ViewProjection.h, the pixel orthographic far plane in
// gfx/device/ScreenProjection.h.

#include "math/Color.h"

namespace engine {

// Defaults of a new camera (after the reset to defaults).
constexpr float kCameraDefaultFieldOfView = 60.0f;  // vertical, degrees
constexpr float kCameraDefaultNearClip = 0.3f;
constexpr float kCameraDefaultFarClip = 1000.0f;
constexpr float kCameraDefaultOrthoHalfHeight = 5.0f;
constexpr ColorRGBAf kCameraDefaultClearColor{49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 0.0f};
constexpr float kCameraDefaultEyeSeparation = 0.022f;
constexpr float kCameraDefaultEyeConvergence = 10.0f;

// hasValidFrustum: a viewport side must be above kCameraViewportEpsilon, and
// |orthoHalfHeight| (orthographic) or |fieldOfView| (perspective) at least
// kCameraMinimumFrustumSize.
constexpr float kCameraViewportEpsilon = 1.0e-5f;
constexpr float kCameraMinimumFrustumSize = 1.0e-5f;

// getAspect in single-target stereo: both eyes side by side in one target.
constexpr float kCameraStereoHalfWidthFactor = 0.5f;

// finishLoad: a perspective near below the minimum is raised to it, and every
// far is at least near + the gap.
constexpr float kCameraMinimumNearClip = 0.01f;
constexpr float kCameraMinimumNearFarGap = 0.01f;

// screenPointToRay unprojects a second point this far beyond the near plane.
constexpr float kCameraRayOffset = 1.0f;
// computeFrustumCorners and clipToWorldPoint: a corner whose |w| is below this becomes 0.
constexpr float kCameraCornerEpsilon = 1.0e-5f;
// computeFrustumCorners unprojects at this clip depth.
constexpr float kCameraCornerClipDepth = 0.95f;

}  // namespace engine
