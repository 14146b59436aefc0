#pragma once
// The cameras' glow pass: the glow manager's sprites drawn over a camera's
// render, for every camera (per eye in stereo); it fits the camera's hook
// (CameraHooks::glowPass).
//
// Main thread only.

#include "lighting/effects/GlowManager.h"
#include "math/Matrix4x4.h"

namespace engine {

class CameraComponent;
struct ShaderPassContext;

// The camera's culling mask, stereo state (world-space strips) and position.
GlowCameraView makeGlowCameraView(const CameraComponent& camera);
// Draws the glows for the view matrix; nothing without a glow manager.
void renderCameraGlows(CameraComponent* camera, const Matrix4x4& view, ShaderPassContext& context);

}  // namespace engine
