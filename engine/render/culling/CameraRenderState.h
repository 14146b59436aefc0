#pragma once
// The camera's render-state snapshot for the shadow and lighting passes, its
// shadow culling sphere and its shadow fade values.
//
// Threads: the main thread (reads the camera and the quality level).

#include "objects/serialize/ValueRecords.h"
#include "render/culling/CullingTypes.h"

namespace engine {

class CameraComponent;

// The offset of the shadow sphere along the view: fixed for an orthographic
// camera, else clamp(1 - fov / divisor, 0, 1) x factor.
constexpr float kShadowSphereOrthographicFactor = 0.3f;
constexpr float kShadowSphereFovDivisor = 180.0f;
constexpr float kShadowSphereFovFactor = 0.5f;
constexpr float kShadowSphereDefaultRadius = 0.0f;
// A frustum edge whose far corner lies off the line from the viewer through
// its near corner by more than this fraction of the squared edge length is not regular.
constexpr float kRegularFrustumTolerance = 1e-4f;
// The fade length as a fraction of the shadow distance, and the distance
// ratio handed on when there is no fade.
constexpr float kShadowFadeFraction = 0.2f;
constexpr float kShadowFadeDefaultRatio = 1.0f;

struct ShadowSphere {
    Vector3 center;
    bool valid = false;
};

// Fills the snapshot from the camera, the replacement pair and the parameters
// (which it points to).
void fillCameraRenderState(CameraComponent& camera, const ReplacementPair& replacement,
                           const CullingParameters& parameters, CameraRenderState& state);
// The same without the shadow-caster part, which
// fillCameraShadowCasterPart adds when a shadow-casting light needs it, from
// the camera's position and clamped pixel rectangle taken by the caller.
void fillCameraRenderStateWithoutCasterPart(CameraComponent& camera, const ReplacementPair& replacement,
                                            const CullingParameters& parameters, const Vector3& position,
                                            const FloatRect& clampedPixelRect, CameraRenderState& state);
// Fills the shadow-caster part from the snapshot's camera once; nothing when
// it is filled or the snapshot names no camera. The main thread, before any
// job reads the part.
void fillCameraShadowCasterPart(CameraRenderState& state);
// The corners of the inverse clip matrix lie on the rays from the viewer: each
// far corner is the near one scaled from the viewer by farOverNear.
bool isRegularPerspectiveFrustum(const Matrix4x4& inverseClip, const Vector3& viewer, float farOverNear);
// False (nothing changed) when the quality level projects no shadows; else the
// sphere around the camera's shadow range.
bool computeShadowCullSphere(Vector3& center, CameraComponent& camera, float& radius);
void computeCameraShadowSphere(CameraComponent& camera, ShadowSphere& outSphere, float& outShadowDistance,
                               float& outRadius);
float shadowSphereOffsetFactor(bool orthographic, float fieldOfView);
// (1 - strength, far clip / distance, 1 / L, -(fadeEnd - L) / L) with the fade
// length L = distance x kShadowFadeFraction when fadeEnd > 0 and distance > 0;
// else (1 - strength, kShadowFadeDefaultRatio, 0, 1).
void computeShadowFadeParams(const CameraComponent& camera, float strength, float distance, float fadeEnd,
                             float out[4]);

}  // namespace engine
