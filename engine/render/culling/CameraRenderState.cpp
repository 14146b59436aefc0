/*
 * Copies a camera's matrices, clip distances, view direction and shadow values into a snapshot in
 * two steps. The first step fills the general part and marks the caster part as unfilled; the
 * second adds the matrices and plane sets for shadow casters, working from values the first step
 * stored, so it has to run after it. The snapshot and the standalone sphere functions share one
 * helper that places the shadow sphere ahead of the camera. The snapshot keeps pointers to the
 * camera and the parameters, so both must outlive its use.
 */
#include "render/culling/CameraRenderState.h"

#include <cmath>
#include <cstring>

#include "app/settings/QualitySettings.h"
#include "math/Frustum.h"
#include "render/camera/CameraComponent.h"

namespace engine {

namespace {

// The third column points backward from the camera, so users negate it to go along the view.
// Normalizing removes any scale in the matrix, which would otherwise stretch the sphere's offset.
Vector3 cameraAxis(const Matrix4x4& cameraToWorld) {
    const Vector4 axis = cameraToWorld.getColumn(2);
    return normalizeSafe(Vector3(axis.x, axis.y, axis.z));
}

float squaredLength(const Vector3& v) { return dot(v, v); }

}  // namespace

// Corners i and i + 4 are the two ends of one frustum edge. With the viewer at the origin, a near
// corner at (1, 1, -1) and a ratio of 100, the far corner is expected at (100, 100, -100).
bool isRegularPerspectiveFrustum(const Matrix4x4& inverseClip, const Vector3& viewer, float farOverNear) {
    FrustumCorners corners;
    computeFrustumCorners(inverseClip, corners);
    for (int i = 0; i < 4; ++i) {
        const Vector3& nearCorner = corners.corners[i];
        const Vector3& farCorner = corners.corners[i + 4];
        const Vector3 predicted = viewer + (nearCorner - viewer) * farOverNear;
        // Written as a negated "within tolerance" so that a NaN from a degenerate matrix counts as
        // irregular.
        if (!(squaredLength(predicted - farCorner) <= kRegularFrustumTolerance * squaredLength(farCorner - nearCorner))) {
            return false;
        }
    }
    return true;
}

// A field of view of 60 gives 1 - 60 / 180 = 0.667, halved to 0.333. The result stays between 0
// and 0.5, so the sphere keeps at least half the shadow distance as its radius.
float shadowSphereOffsetFactor(bool orthographic, float fieldOfView) {
    if (orthographic) return kShadowSphereOrthographicFactor;
    float k = 1.0f - fieldOfView / kShadowSphereFovDivisor;
    k = k < 0.0f ? 0.0f : (k > 1.0f ? 1.0f : k);
    return k * kShadowSphereFovFactor;
}

namespace {

// From the camera's position, shadow distance and camera-to-world matrix
// when the caller has them.
bool shadowCullSphere(Vector3& center, CameraComponent& camera, float& radius, const Matrix4x4* cameraToWorld,
                      const Vector3* position = nullptr, const float* shadowDistance = nullptr) {
    const QualityLevelManager* quality = getQualityLevelManager();
    if (quality == nullptr || quality->shadowProjection() == 0) return false;
    center = position != nullptr ? *position : camera.getPosition();
    radius = shadowDistance != nullptr ? *shadowDistance : camera.getShadowDistance();
    const float k = shadowSphereOffsetFactor(camera.orthographic != 0, camera.getFieldOfView());
    // The camera looks along the negated third axis.
    const Vector3 axis = cameraAxis(cameraToWorld != nullptr ? *cameraToWorld : camera.getCameraToWorldMatrix());
    // The center must move before the radius shrinks, because the offset is a share of the full
    // distance. With a distance of 150 and k = 0.333 the center goes 50 ahead and the radius
    // becomes 100, so the sphere still ends 150 along the view.
    center = center + axis * (-k * radius);
    radius = (1.0f - k) * radius;
    return true;
}

}  // namespace

bool computeShadowCullSphere(Vector3& center, CameraComponent& camera, float& radius) {
    return shadowCullSphere(center, camera, radius, nullptr);
}

void computeCameraShadowSphere(CameraComponent& camera, ShadowSphere& outSphere, float& outShadowDistance,
                               float& outRadius) {
    outShadowDistance = camera.getShadowDistance();
    // These starting values are what the caller gets when there is no sphere: the camera's
    // position and the full shadow distance, with valid false.
    Vector3 center = camera.getPosition();
    float radius = outShadowDistance;
    outSphere.valid = computeShadowCullSphere(center, camera, radius);
    outSphere.center = center;
    outRadius = radius;
}

void computeShadowFadeParams(const CameraComponent& camera, float strength, float distance, float fadeEnd,
                             float out[4]) {
    out[0] = 1.0f - strength;
    if (fadeEnd > 0.0f && distance > 0.0f) {
        // With distance and fadeEnd both 100 the length is 20, out[2] is 0.05 and out[3] is -80 /
        // 20 = -4, so d * out[2] + out[3] runs from 0 at d = 80 to 1 at d = 100.
        const float length = distance * kShadowFadeFraction;
        out[1] = camera.getFarClipPlane() / distance;
        out[2] = 1.0f / length;
        out[3] = -(fadeEnd - length) / length;
        return;
    }
    out[1] = kShadowFadeDefaultRatio;
    out[2] = 0.0f;
    out[3] = 1.0f;
}

void fillCameraRenderStateWithoutCasterPart(CameraComponent& camera, const ReplacementPair& replacement,
                                            const CullingParameters& parameters, const Vector3& position,
                                            const FloatRect& clampedPixelRect, CameraRenderState& state) {
    const FloatRect& clamped = clampedPixelRect;
    const float shadowDistance = camera.getShadowDistance();
    state.cameraToWorld = camera.getCameraToWorldMatrix();
    state.viewDirection = cameraAxis(state.cameraToWorld) * -1.0f;
    state.position = position;

    state.cullingMatrix = camera.getCullingMatrix();
    state.cullingMask = camera.cullingMask;
    state.stereo = parameters.stereo;
    state.orthographic = camera.orthographic;
    state.orthographicSize = camera.orthoHalfHeight;
    state.pixelWidth = clamped.width;
    state.pixelHeight = clamped.height;
    state.shadowDistance = shadowDistance;
    state.projectionNear = camera.getProjectionNear();
    state.projectionFar = camera.getProjectionFar();
    state.nearClip = camera.getNearClipPlane();
    state.farClip = camera.getFarClipPlane();
    state.fieldOfView = camera.getFieldOfView();
    state.aspect = camera.getAspect();
    state.shadowDistanceOverFar = state.projectionFar != 0.0f ? shadowDistance / state.projectionFar : 0.0f;
    state.viewProjection = camera.getWorldToClipMatrix();
    // Without stereo the eye matrices keep whatever the snapshot held before.
    if (parameters.stereo != 0) {
        state.eyeViewProjection[0] = camera.getStereoWorldToClipMatrix(0);
        state.eyeViewProjection[1] = camera.getStereoWorldToClipMatrix(1);
    }

    Vector3 center;
    // The radius stays at this default when the helper finds no shadow projection; check
    // shadowSphereValid before using the sphere.
    float radius = kShadowSphereDefaultRadius;
    state.shadowSphereValid =
        shadowCullSphere(center, camera, radius, &state.cameraToWorld, &position, &shadowDistance) ? 1 : 0;
    state.shadowSphereCenter = center;
    state.shadowSphereRadius = radius;
    state.shadowSphereRadiusSquared = radius * radius;

    std::memcpy(state.layerFarDistances, camera.layerFarDistances, sizeof(state.layerFarDistances));
    state.layerFarDistancesRadial = camera.layerFarDistancesRadial;
    state.replacementShader = replacement.shader;
    state.replacementTagIndex = replacement.tagIndex;
    state.cullingParameters = &parameters;
    state.camera = &camera;
    // Reusing a snapshot for another fill must drop the old caster part, or
    // fillCameraShadowCasterPart would return early and leave stale planes.
    state.casterPartFilled = 0;
}

void fillCameraShadowCasterPart(CameraRenderState& state) {
    if (state.casterPartFilled != 0 || state.camera == nullptr) return;
    CameraComponent& camera = *state.camera;
    // Taken from the pixel rectangle requested with false, unlike pixelHeight, which comes from
    // the clamped one.
    state.wholePixelHeight = std::trunc(camera.computePixelRect(false).height);
    state.inverseCullingViewProjection = camera.getClipToWorldMatrix();
    // A near distance of 0 gives ratio 0, which puts the predicted far corners on the viewer, so
    // the regularity test fails and the plain projection is used.
    const float ratio = state.projectionNear != 0.0f ? state.projectionFar / state.projectionNear : 0.0f;
    if (isRegularPerspectiveFrustum(state.inverseCullingViewProjection, state.position, ratio)) {
        state.cullingViewProjection = state.viewProjection;
    } else {
        // An oblique or shifted projection: cull by the camera's plain one.
        Matrix4x4 projection;
        camera.buildProjection(state.nearClip, state.farClip, state.fieldOfView, state.aspect, projection);
        state.cullingViewProjection = projection.multiplyInPlace(camera.getWorldToCameraMatrix());
        // The inverse read from the camera belongs to the rejected matrix, so it is replaced along
        // with it to keep the two a pair.
        Matrix4x4::invert(state.cullingViewProjection, state.inverseCullingViewProjection);
    }

    camera.buildProjection(state.projectionNear, state.projectionFar, state.fieldOfView, state.aspect,
                           state.projection);
    Plane planes[6];
    const float base = camera.computeCullingPlanes(planes, state.cullingViewProjection, state.shadowDistance, true,
                                                   &state.cameraToWorld);
    state.shadowBaseDistance = base;
    std::memcpy(state.farClipPlanes, planes, sizeof(planes));
    // Both plane sets start from the planes built for the shadow distance. This one differs in its
    // far plane alone, which is pushed out to the camera's far clip by the same base offset.
    state.farClipPlanes[kCullingFarPlane].distance = state.farClip + base;
    std::memcpy(state.shadowPlanes, planes, sizeof(planes));
    state.casterPartFilled = 1;
}

void fillCameraRenderState(CameraComponent& camera, const ReplacementPair& replacement,
                           const CullingParameters& parameters, CameraRenderState& state) {
    fillCameraRenderStateWithoutCasterPart(camera, replacement, parameters, camera.getPosition(),
                                           camera.computePixelRect(true), state);
    fillCameraShadowCasterPart(state);
}

}  // namespace engine
