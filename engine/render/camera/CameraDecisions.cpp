// What a camera decides from its settings, the device's capabilities and the
// quality level: whether its frustum can be drawn at all, its stereo state, the
// rendering path it actually takes, high range, the intermediate target and its
// samples, whether it draws straight onto the display; and its velocity.

#include <cmath>

#include "app/display/DisplayManager.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/QualitySettings.h"
#include "app/time/TimeKeeper.h"
#include "core/services/ServiceSlots.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/DefaultShaderTable.h"
#include "render/camera/CameraComponent.h"
#include "render/camera/CameraConstants.h"
#include "render/paths/RenderPathData.h"

namespace engine {

namespace {

// Without a quality manager the count is 0, which the callers treat like 1: no multisampling.
int32_t qualitySampleCount() {
    const QualityLevelManager* quality = getQualityLevelManager();
    return quality != nullptr ? quality->antiAliasingSamples() : 0;
}

// Multisampled render targets, asked for by the quality level and not forbidden for intermediates.
bool multisamplingUsable(const GpuCaps& caps) {
    // A count of 0 or 1 means plain rendering, so only 2 or more qualifies, and a back buffer that
    // is already multisampled rules it out.
    return caps.supportsMsaaRenderTextures && qualitySampleCount() >= 2 && !caps.backBufferMultisampled;
}

bool isDeferredPath(int32_t path) { return path == 2 || path == 3; }

bool hdrFormatSupported(const GpuCaps& caps) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return false;
    const int32_t format = device->getDefaultHdrRenderTargetFormat();
    // The format indexes the capability table, so the range test must stay ahead of the lookup; a
    // negative or too large format counts as unsupported.
    return format >= 0 && format < kRenderTextureFormatTableSize && caps.renderTextureFormatSupported[format];
}

// List 0 is the opaque effects and any other number the final ones. A camera without path data
// counts as having no effects.
bool effectListEmpty(const RenderPathData* data, int32_t list) {
    if (data == nullptr) return true;
    return list == 0 ? data->effectChain.opaqueEffects.empty() : data->effectChain.finalEffects.empty();
}

}  // namespace

bool CameraComponent::hasValidFrustum() const {
    const FloatRect& v = viewportRect;
    // The comparisons are negated so that a NaN size is rejected too.
    if (!(v.width > kCameraViewportEpsilon) || !(v.height > kCameraViewportEpsilon)) return false;
    // Rejects a rectangle wholly outside 0..1. With x = -0.5 a width of 0.5 ends at 0 and fails,
    // while 0.6 leaves a visible strip and passes.
    if (v.x >= 1.0f || v.x + v.width <= 0.0f || v.y >= 1.0f || v.y + v.height <= 0.0f) return false;
    if (!(nearClip < farClip)) return false;
    // Only the magnitude counts, so a negative half height is accepted, and the near plane may lie
    // at or behind the camera. A perspective camera needs nearClip above zero.
    if (orthographic) return std::fabs(orthoHalfHeight) >= kCameraMinimumFrustumSize;
    return nearClip > 0.0f && std::fabs(fieldOfView) >= kCameraMinimumFrustumSize;
}

bool CameraComponent::isStereoActive() const {
    StereoDisplayInterface* stereo = getStereoDisplayInterface();
    const bool eyeFlag = stereo != nullptr && stereo->isActive() && stereoEyeMask != 0;
    // A camera drawing into a texture is not stereo unless it is of the stereo display kind or is
    // being rendered in stereo right now.
    if (cameraKind != kCameraKindStereoDisplay && targetTexture.instanceId != 0 && !isRenderingStereo) return false;
    const DisplayManager* display = getDisplayManager();
    return (display != nullptr && display->isStereoEnabled()) || eyeFlag;
}

int32_t CameraComponent::getStereoRenderMode() const {
    if (!isStereoActive()) return 0;
    const bool bothEyesAuto = autoStereoView && autoStereoProjection && stereoEyeMask == 3;
    // A shared pass for both eyes needs automatic view and projection matrices and both bits of
    // the eye mask (3); renderFirstEyeOnly gets past this test without them.
    if (!bothEyesAuto && !renderFirstEyeOnly) return 0;
    const ApplicationSettings* settings = getApplicationSettings();
    const int32_t setting = settings != nullptr ? settings->stereoRenderingMode : 0;
    const GpuCaps& caps = *getGpuCaps();
    // Setting 1 takes whatever mode the device reports, whereas setting 2 falls back to 0 when
    // instanced stereo is not supported.
    if (setting == 1) return caps.stereoSinglePassMode;
    if (setting == 2) return caps.supportsInstancedStereo ? 2 : 0;
    return 0;
}

int32_t CameraComponent::getActualRenderingPath() {
    const GpuCaps& caps = *getGpuCaps();
    int32_t path = renderPathSetting;
    // A setting of -1 defers to the default of the device's graphics tier.
    if (path == -1) path = getGraphicsTierSettings(caps.graphicsTier).defaultRenderingPath;
    if (!isDeferredPath(path)) return path;
    const bool supported = path == 2 ? caps.supportsDeferredLighting : caps.supportsDeferredShading;
    const Matrix4x4& projection = getProjectionMatrix();
    // Elements 2 and 6 are the x and y terms of clip depth. When either is set, as with an oblique
    // near plane, depth no longer depends on distance alone, and the camera falls back to path 1,
    // as it does for orthographic projection or missing support.
    if (!supported || orthographic || projection.m[2] != 0.0f || projection.m[6] != 0.0f) return 1;
    return path;
}

bool CameraComponent::computeHdrActive() {
    if (!highRangeAllowed) return false;
    const GpuCaps& caps = *getGpuCaps();
    if (!hdrFormatSupported(caps)) return false;
    const int32_t path = getActualRenderingPath();
    // Uses the path actually taken, not the setting: with 4 samples path 1 loses high range, while
    // path 2 keeps it.
    if (qualitySampleCount() > 1 && !isDeferredPath(path)) return false;
    return path != 3 || caps.supportsHdrDeferredShading;
}

bool CameraComponent::needsIntermediateTarget() {
    if (isDeferredPath(getActualRenderingPath())) return true;
    const GpuCaps& caps = *getGpuCaps();
    // Without multisampling only opaque effects force an intermediate target. With it, final
    // effects do as well, provided the device can sample multisampled textures.
    if (!multisamplingUsable(caps)) return !effectListEmpty(renderPathData, 0);
    if (!caps.msaaTexturesSampleable) return false;
    return !effectListEmpty(renderPathData, 0) || !effectListEmpty(renderPathData, 1);
}

int32_t CameraComponent::getIntermediateSampleCount() {
    const GpuCaps& caps = *getGpuCaps();
    if (!caps.supportsMsaaRenderTextures || isDeferredPath(getActualRenderingPath())) return 1;
    // A target texture's own sample count wins over the quality level.
    if (const RenderTargetTexture* texture = getTargetTexture()) return texture->antiAliasing();
    if (!caps.msaaTexturesSampleable) return 1;
    const int32_t samples = qualitySampleCount();
    return samples > 1 && !caps.backBufferMultisampled ? samples : 1;
}

bool CameraComponent::rendersDirectlyToDisplay(bool needsIntermediate) {
    if (needsIntermediate || targetTexture.instanceId != 0) return false;
    // A first colour buffer that is not built in is a surface of its own, so the camera is not
    // drawing to the display.
    if (targetColorBuffers[0] != nullptr && targetColorBuffers[0]->builtIn == 0) return false;
    if (multisamplingUsable(*getGpuCaps())) return true;
    return clearMode != kCameraClearSkybox && clearMode != kCameraClearSolidColor;
}

// The tests are independent, so more than one warning can come back, but at most two: the first
// needs path 1 and the last path 3.
DynamicArray<EngineString> CameraComponent::getHdrWarnings() {
    DynamicArray<EngineString> warnings(kMemSmallArray);
    if (!highRangeAllowed) return warnings;
    const GpuCaps& caps = *getGpuCaps();
    const int32_t path = getActualRenderingPath();
    if (path == 1 && qualitySampleCount() > 1) {
        warnings.push_back(EngineString("High range is not used by forward rendering with anti-aliasing"));
    }
    if (!hdrFormatSupported(caps)) {
        warnings.push_back(EngineString("The graphics device does not support the high-range render target format"));
    }
    if (path == 3 && !caps.supportsHdrDeferredShading) {
        warnings.push_back(EngineString("The graphics device does not support high range with deferred shading"));
    }
    return warnings;
}

void CameraComponent::updateVelocity() {
    const Vector3 position = getPosition();
    const TimeKeeper* time = getTimeKeeper();
    const float inverseDelta = time != nullptr ? time->currentRecord().inverseDelta : 0.0f;
    velocity = (position - lastPosition) * inverseDelta;
    // Stored for the next call, so the velocity covers the movement between two calls; a second
    // call without movement gives zero. Without a time keeper the velocity is zero, but the
    // position is still recorded.
    lastPosition = position;
}

}  // namespace engine
