/*
 * Renders reflection probes with one hidden camera that is made on demand and reused by later
 * captures. The install function plugs two renderers into the probe hooks: one draws faces of a
 * cube around the probe, the other a flat orthographic card. Both fetch the camera, place it, copy
 * the probe's settings onto it and render it at once, with the quality level's shadow distance
 * replaced meanwhile. Since the camera keeps its settings between captures, each renderer must set
 * whatever the other one changes and it depends on.
 */
#include "render/camera/ReflectionProbeCapture.h"

#include <algorithm>

#include "app/settings/QualitySettings.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/probes/CubemapCaptureProbe.h"
#include "lighting/probes/CubemapCaptureProbeManager.h"
#include "lighting/sky/SkyRendering.h"
#include "math/ColorSpace.h"
#include "math/Quaternion.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypedResolve.h"
#include "objects/serialize/ValueRecords.h"
#include "objects/transform/TransformComponent.h"
#include "render/camera/CameraComponent.h"

namespace engine {

namespace {

constexpr uint32_t kCaptureEntityFlags = 61;
constexpr const char* kCaptureEntityName = "Reflection Probe Capture Camera";
// Six bits, one for each cube face: 1 + 2 + 4 + 8 + 16 + 32.
constexpr int32_t kAllFaces = 63;

// The quality level's shadow distance for the length of one capture.
class ShadowDistanceScope {
public:
    // Without a quality manager the scope does nothing, and the destructor tests the same pointer.
    // The old distance is read before the new one is set.
    explicit ShadowDistanceScope(float distance) : quality_(getQualityLevelManager()) {
        if (quality_ == nullptr) return;
        saved_ = quality_->shadowDistance();
        quality_->setShadowDistance(distance);
    }
    ~ShadowDistanceScope() {
        if (quality_ != nullptr) quality_->setShadowDistance(saved_);
    }
    ShadowDistanceScope(const ShadowDistanceScope&) = delete;
    ShadowDistanceScope& operator=(const ShadowDistanceScope&) = delete;

private:
    QualityLevelManager* quality_;
    float saved_ = 0.0f;
};

// Covers what both kinds of capture take from the probe. Projection type and aspect differ between
// them and are set by the callers.
void applySharedSettings(CameraComponent& camera, const CubemapCaptureProbe& probe, bool useOcclusionCulling) {
    camera.setBackgroundColor(probeCaptureBackground(probe.clearColor()));
    camera.setNearClipPlane(probe.nearClip());
    camera.setFarClipPlane(probe.farClip());
    camera.setClearFlags(probe.clearMode());
    camera.setCullingMask(probe.cullingMask());
    camera.occlusionCullingOn = useOcclusionCulling ? 1 : 0;
}

TransformComponent* cameraTransform(CameraComponent& camera) {
    GameEntity* entity = camera.getEntity();
    return entity != nullptr ? entity->getTransform() : nullptr;
}

}  // namespace

ColorRGBAf probeCaptureBackground(const ColorRGBAf& clearColor) {
    const float byte = 255.0f;
    return ColorRGBAf(static_cast<float>(floatToByteRounded(clearColor.r)) / byte,
                      static_cast<float>(floatToByteRounded(clearColor.g)) / byte,
                      static_cast<float>(floatToByteRounded(clearColor.b)) / byte, 1.0f);
}

// The manager keeps the camera's instance id, not a pointer. If the camera has been destroyed the
// id no longer resolves, and a new one is made and recorded. Null means that no camera could be
// had, and callers then skip the capture.
CameraComponent* getProbeCaptureCamera() {
    CubemapCaptureProbeManager* manager = getCubemapCaptureProbeManager();
    if (manager == nullptr) return nullptr;
    if (CameraComponent* camera = resolveInstanceIdAs<CameraComponent>(manager->captureCamera())) return camera;
    GameEntity* entity =
        createEntityWithFlags(kCaptureEntityName, true, kCaptureEntityFlags, kClassNameCameraComponent, nullptr);
    if (entity == nullptr) return nullptr;
    auto* camera = static_cast<CameraComponent*>(entity->queryComponent(*CameraComponent::staticDescriptor()));
    if (camera == nullptr) return nullptr;
    manager->setCaptureCamera(camera->getInstanceId());
    // Switched off, so that the camera loop never renders it; the captures render it by hand.
    camera->setEnabled(0);
    return camera;
}

// Draws the faces in the mask from the probe's position. The early return comes before
// beginSkyProbeCapture, so the begin and end calls stay paired.
void renderCaptureProbeFace(CubemapCaptureProbe& probe, RenderTargetTexture& target, int32_t faceMask,
                            bool useOcclusionCulling) {
    CameraComponent* camera = getProbeCaptureCamera();
    TransformComponent* transform = camera != nullptr ? cameraTransform(*camera) : nullptr;
    if (transform == nullptr) return;
    // One face keeps the colour of the others.
    target.discardContentsSelective(faceMask == kAllFaces, true);
    transform->setWorldRotation(Quaternion());
    camera->setOrthographic(false);
    beginSkyProbeCapture();
    transform->setWorldPosition(probe.getWorldPosition());
    {
        // The inner block puts the shadow distance back as soon as the faces are drawn, before the
        // sky capture ends.
        ShadowDistanceScope shadows(probe.shadowDistance());
        applySharedSettings(*camera, probe, useOcclusionCulling);
        camera->setAspect(1.0f);
        camera->renderToCubemap(&target, faceMask, nullptr, nullptr);
    }
    endSkyProbeCapture();
}

// Draws the probe as one orthographic image, framed by its transform. The unnamed face mask has no
// meaning for a card and is there to match the hook's signature.
void renderCaptureProbeCard(CubemapCaptureProbe& probe, RenderTargetTexture& target, int32_t,
                            bool useOcclusionCulling) {
    CameraComponent* camera = getProbeCaptureCamera();
    TransformComponent* cameraPlace = camera != nullptr ? cameraTransform(*camera) : nullptr;
    GameEntity* probeEntity = probe.getEntity();
    TransformComponent* probePlace = probeEntity != nullptr ? probeEntity->getTransform() : nullptr;
    if (cameraPlace == nullptr || probePlace == nullptr || probePlace->hierarchy() == nullptr) return;
    const Matrix4x4 world = probePlace->computeLocalToWorld();
    const Vector4 y4 = world.getColumn(1);
    const Vector4 z4 = world.getColumn(2);
    const Vector4 t4 = world.getColumn(3);
    const Vector3 z(z4.x, z4.y, z4.z);
    const Vector3 scale = probePlace->getApproximateWorldScale();
    // A scale below the minimum is raised to it before sy is used as a divisor. With a scale of 4
    // by 2 the orthographic size is 2 and the aspect 2, so the image covers the probe's
    // proportions.
    const float sx = std::max(scale.x, kProbeMinimumNear);
    const float sy = std::max(scale.y, kProbeMinimumNear);
    const float nearClip = probe.nearClip();
    // The camera starts nearClip along the probe's z axis and looks back along -z: with the probe
    // at the origin, z of (0, 0, 1) and a near clip of 0.3, it stands at (0, 0, 0.3).
    const Vector3 position(t4.x + z.x * nearClip, t4.y + z.y * nearClip, t4.z + z.z * nearClip);
    Quaternion rotation;
    // No rotation can be built from degenerate axes, so the identity rotation is used then.
    if (!lookRotationQuaternion(Vector3(-z.x, -z.y, -z.z), Vector3(-y4.x, -y4.y, -y4.z), rotation)) {
        rotation = Quaternion();
    }
    cameraPlace->setWorldPositionRotation(position, rotation);
    ShadowDistanceScope shadows(probe.shadowDistance());
    applySharedSettings(*camera, probe, useOcclusionCulling);
    // The full viewport is set each time, because the camera is reused.
    FloatRect whole;
    whole.width = 1.0f;
    whole.height = 1.0f;
    camera->setViewportRect(whole);
    camera->setOrthographic(true);
    camera->setOrthographicSize(sy);
    camera->setAspect(sx / sy);
    camera->setTargetTexture(&target);
    // The flags leave the state backup on, so the former camera and target are current again
    // afterwards.
    camera->renderImmediately(kCameraRenderSetTarget, nullptr, "");
}

// The current hooks are read, changed and written back, so that hooks set by other code survive.
void installProbeCaptureRendering() {
    ProbeCaptureHooks hooks = getProbeCaptureHooks();
    hooks.renderCubeFaces = &renderCaptureProbeFace;
    hooks.renderCard = &renderCaptureProbeCard;
    installProbeCaptureHooks(hooks);
}

// Clears just the two capture entries and keeps the rest of the hooks.
void removeProbeCaptureRendering() {
    ProbeCaptureHooks hooks = getProbeCaptureHooks();
    hooks.renderCubeFaces = nullptr;
    hooks.renderCard = nullptr;
    installProbeCaptureHooks(hooks);
}

}  // namespace engine
