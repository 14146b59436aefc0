/*
 * Keeps one reflection probe's settings and textures and turns render requests into work posted to
 * the probe manager. renderFaces posts either one immediate capture or a sliced series of face and
 * filter requests, and storeCapture ends a capture by copying the result into the caller's target
 * texture or into a texture the probe creates and owns. getTexture then picks which texture stands
 * for the probe, and the decode values and the manager's texture entry follow from that choice.
 * The pending flag links the two ends: renderFaces sets it for sliced work and storeCapture clears
 * it. A probe must be registered by startRunning before renderFaces posts anything for it.
 */
#include "lighting/probes/CubemapCaptureProbe.h"

#include <cmath>

#include "app/settings/SettingsAccess.h"
#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/TextureBase.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/probes/CubemapCaptureProbeManager.h"
#include "math/ColorSpace.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ClassIds.h"
#include "objects/model/EngineClock.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypedResolve.h"
#include "objects/model/TypeRegistry.h"
#include "objects/transform/TransformComponent.h"

namespace engine {

namespace {

// One descriptor for the class: both accessors return it and registerClass registers its address.
ClassDescriptor gProbeDescriptor{};

// Objects the engine makes for its own use.
constexpr uint32_t kProbeHiddenObjectFlags = 61;
constexpr int32_t kTrilinearFilter = 2;

// Gives 0 while there is no engine clock, so frame stamps can be taken at any time.
int32_t currentFrame() {
    EngineClock* clock = getEngineClock();
    return clock != nullptr ? clock->frameCount() : 0;
}

// The line is a parameter because __LINE__ written in here would name this helper for every report
// instead of the place that found the problem.
void reportAboutProbe(const CubemapCaptureProbe& probe, const StdString& text, uint32_t flags, int line) {
    reportError(text.c_str(), 0, __FILE__, line, flags, probe.getInstanceId());
}

}  // namespace

// Fills four values from the texture and the intensity. Without a texture they stay 1, 1, 0, 0
// whatever the intensity is; with one, only the first changes, to the intensity, converted from
// gamma to linear when the active colour space is 1.
void probeDecodeValues(const TextureBase* texture, float intensity, float out[4]) {
    out[0] = 1.0f;
    out[1] = 1.0f;
    out[2] = 0.0f;
    out[3] = 0.0f;
    if (texture == nullptr) return;
    out[0] = getActiveColorSpace() == 1 ? gammaToLinear(intensity) : intensity;
}

CubemapCaptureProbe::CubemapCaptureProbe(MemoryLabel label, int32_t mode) : ToggleableComponent(label, mode) {}

// The probe owns its realtime texture, so it goes with the probe. The target, baked and custom
// textures are held only as references and are left alone.
CubemapCaptureProbe::~CubemapCaptureProbe() { destroyRealtimeTexture(); }

ClassDescriptor* CubemapCaptureProbe::staticDescriptor() { return &gProbeDescriptor; }
const ClassDescriptor* CubemapCaptureProbe::classDescriptor() const { return &gProbeDescriptor; }

void CubemapCaptureProbe::registerClass() {
    ClassRegistration record = makeClassRegistration(
        &gProbeDescriptor, ToggleableComponent::staticDescriptor(), &createObjectFactory<CubemapCaptureProbe>,
        kClassNameCubemapCaptureProbe, kClassIdCubemapCaptureProbe, sizeof(CubemapCaptureProbe), false);
    registerClassRecord(record);
}

void registerCubemapCaptureProbeClass() { CubemapCaptureProbe::registerClass(); }

// Resets the settings, the custom and baked references and the render stamp. The target reference,
// the realtime texture and the pending flag keep their values, so this does not cancel a capture.
void CubemapCaptureProbe::resetToDefaults() {
    ToggleableComponent::resetToDefaults();
    type_ = probeTypeCube;
    mode_ = probeModeBaked;
    refreshMode_ = refreshOnStart;
    timeSlicing_ = sliceFacesTogether;
    resolution_ = kProbeDefaultResolution;
    reservedValue_ = 0;
    boxSize_ = Vector3(kProbeDefaultBoxEdge, kProbeDefaultBoxEdge, kProbeDefaultBoxEdge);
    boxOffset_ = Vector3(0.0f, 0.0f, 0.0f);
    nearClip_ = kProbeDefaultNear;
    farClip_ = kProbeDefaultFar;
    shadowDistance_ = kProbeDefaultShadowDistance;
    clearMode_ = kProbeDefaultClearMode;
    clearColor_ = ColorRGBAf(0.1f, 0.15f, 0.25f, 0.0f);
    cullingMask_ = 0xFFFFFFFFu;
    intensity_ = 1.0f;
    blendDistance_ = 1.0f;
    hdr_ = 1;
    boxProjection_ = 0;
    reservedFlag_ = 0;
    occlusionCullingOn_ = 1;
    importance_ = 1;
    customTexture_ = ObjectReference{};
    bakedTexture_ = ObjectReference{};
    // -1 differs from the 0 that currentFrame gives without a clock, so it cannot be mistaken for
    // that stamp.
    renderStamp_ = -1;
}

// Brings stored or edited values into the ranges the rest of the code expects. The near plane is
// repaired before the far plane, because the far limit is computed from it.
void CubemapCaptureProbe::checkConsistency() {
    if (resolution_ < kProbeMinimumResolution) resolution_ = kProbeMinimumResolution;
    if (reservedValue_ < 0) reservedValue_ = 0;
    // Written as "keep only when greater", so NaN is repaired too.
    if (!(nearClip_ > kProbeMinimumNear)) nearClip_ = kProbeMinimumNear;
    // The far plane must lie beyond the near plane by more than the gap; if it does not, it is
    // placed exactly one gap away.
    if (!(farClip_ > nearClip_ + kProbeMinimumClipGap)) farClip_ = nearClip_ + kProbeMinimumClipGap;
    if (!(shadowDistance_ > 0.0f)) shadowDistance_ = 0.0f;
    if (!(intensity_ >= 0.0f)) intensity_ = 0.0f;
    if (!(blendDistance_ >= 0.0f)) blendDistance_ = 0.0f;
    if (importance_ < 0) importance_ = 0;
}

// Values are repaired before the base class and the capture requests can use them. Which probes
// post a first capture depends on the global mode flag.
void CubemapCaptureProbe::finishSetup(int32_t mode) {
    checkConsistency();
    ToggleableComponent::finishSetup(mode);
    captureDirty_ = 1;
    CubemapCaptureProbeManager* manager = getCubemapCaptureProbeManager();
    // With the flag set, only a live probe that refreshes on start asks for a capture here; one
    // that refreshes each frame gets its request from onSettingsChanged once it is registered.
    if (getGlobalModeFlag() != 0) {
        if (manager != nullptr && mode_ == probeModeLive && refreshMode_ == refreshOnStart) {
            manager->postRequest(CaptureImmediately, this, kProbeAllFaces);
        }
    } else {
        // Dropping the old realtime texture first makes getTexture fall back to the baked one
        // until a new capture is stored. In this branch the request is posted whatever the probe's
        // mode.
        releaseRealtimeTexture();
        if (manager != nullptr) manager->postRequest(CaptureImmediately, this, kProbeAllFaces);
    }
    // Falls back to a capture without HDR when the device's HDR format cannot be rendered to.
    // Without a device or its caps nothing can be decided, and the setting stays.
    if (mode_ == probeModeLive && hdr_ != 0) {
        GraphicsDevice* device = getMainGraphicsDevice();
        const GpuCaps* caps = getGpuCaps();
        if (device != nullptr && caps != nullptr) {
            const int32_t format = device->getDefaultHdrRenderTargetFormat();
            // The range test comes first because the format is used as an index into the support
            // table.
            const bool renderable =
                format >= 0 && format < kRenderTextureFormatTableSize && caps->renderTextureFormatSupported[format];
            if (!renderable) {
                reportAboutProbe(*this,
                                 formatString("Reflection probe '%s' captures in HDR, but this device cannot render "
                                              "to its HDR format %d; it captures without HDR",
                                              getName(), format),
                                 kReportWarning, __LINE__);
                hdr_ = 0;
            }
        }
    }
}

void CubemapCaptureProbe::startRunning() {
    ToggleableComponent::startRunning();
    // Registration has to come before onSettingsChanged, which posts a capture only for a
    // registered probe.
    if (CubemapCaptureProbeManager* manager = getCubemapCaptureProbeManager()) manager->registerProbe(this);
    onSettingsChanged();
}

void CubemapCaptureProbe::stopRunning() {
    ToggleableComponent::stopRunning();
    CubemapCaptureProbeManager* manager = getCubemapCaptureProbeManager();
    // After leaving the manager the probe frees its own texture and forgets the render context;
    // the table entry is rewritten last, so that it can no longer name the freed texture.
    if (manager != nullptr) manager->unregisterProbe(this);
    destroyRealtimeTexture();
    renderContext_ = nullptr;
    realtimeTextureValid_ = 0;
    rewriteTextureEntry();
}

// Resolved from the id on each call instead of being kept as a pointer. A null result sends
// callers on to the probe's own texture.
RenderTargetTexture* CubemapCaptureProbe::resolveTargetTexture() const {
    return resolveInstanceIdAs<RenderTargetTexture>(targetTexture_.instanceId);
}

// A live probe prefers the target given to renderFaces, then its own texture once a capture has
// been stored in it, then the baked texture. An unknown mode is reported and yields an empty
// reference.
ObjectReference CubemapCaptureProbe::getTexture() const {
    switch (mode_) {
        case probeModeBaked:
            return bakedTexture_;
        case probeModeLive:
            if (resolveTargetTexture() != nullptr) return targetTexture_;
            if (realtimeTexture_ != nullptr && realtimeTextureValid_ != 0) {
                ObjectReference own;
                own.instanceId = realtimeTexture_->getInstanceId();
                return own;
            }
            return bakedTexture_;
        case probeModeCustom:
            return customTexture_;
        default:
            reportAboutProbe(*this, formatString("Reflection probe '%s' has the unknown mode %d", getName(), mode_),
                             kReportError, __LINE__);
            return ObjectReference{};
    }
}

TextureBase* CubemapCaptureProbe::resolveTexture() const {
    return resolveInstanceIdAs<TextureBase>(getTexture().instanceId);
}

void CubemapCaptureProbe::getDecodeValues(float out[4]) const { probeDecodeValues(resolveTexture(), intensity_, out); }

// The absolute value keeps the extents non-negative for a box with negative edges: a size of (-10,
// 4, 6) gives (5, 2, 3).
Vector3 CubemapCaptureProbe::getHalfExtents() const {
    return Vector3(std::fabs(boxSize_.x) * 0.5f, std::fabs(boxSize_.y) * 0.5f, std::fabs(boxSize_.z) * 0.5f);
}

// Gives the origin when the probe has no entity, no transform or a transform without a hierarchy.
Vector3 CubemapCaptureProbe::getWorldPosition() const {
    GameEntity* entity = getEntity();
    TransformComponent* transform = entity != nullptr ? entity->getTransform() : nullptr;
    if (transform == nullptr || transform->hierarchy() == nullptr) return Vector3(0.0f, 0.0f, 0.0f);
    return transform->getWorldPosition();
}

// The offset is added along the world axes, without the transform's rotation or scale: position
// (1, 2, 3) with offset (0, 1, 0) gives the centre (1, 3, 3).
void CubemapCaptureProbe::getWorldBounds(Vector3& centre, Vector3& extents) const {
    const Vector3 position = getWorldPosition();
    centre = Vector3(position.x + boxOffset_.x, position.y + boxOffset_.y, position.z + boxOffset_.z);
    extents = getHalfExtents();
}

// Marks the capture as outdated for every probe, but posts a new one at once only for a registered
// live probe that refreshes each frame.
void CubemapCaptureProbe::onSettingsChanged() {
    captureDirty_ = 1;
    CubemapCaptureProbeManager* manager = getCubemapCaptureProbeManager();
    if (mode_ == probeModeLive && refreshMode_ == refreshEachFrame && manager != nullptr &&
        manager->isRegistered(this)) {
        manager->postRequest(CaptureImmediately, this, kProbeAllFaces);
    }
}

void CubemapCaptureProbe::setMode(int32_t value) {
    if (value == mode_) return;
    mode_ = value;
    onSettingsChanged();
}

void CubemapCaptureProbe::setRefreshMode(int32_t value) {
    if (value == refreshMode_) return;
    refreshMode_ = value;
    onSettingsChanged();
}

// Textures are compared by id, with 0 for null, so setting the same one again neither marks the
// capture outdated nor rewrites the manager's entries.
void CubemapCaptureProbe::setBakedTexture(TextureBase* texture) {
    const InstanceId id = texture != nullptr ? texture->getInstanceId() : 0;
    if (id == bakedTexture_.instanceId) return;
    bakedTexture_.instanceId = id;
    onSettingsChanged();
    if (CubemapCaptureProbeManager* manager = getCubemapCaptureProbeManager()) {
        manager->writeProbeEntries(*this, tableSlot_);
    }
}

void CubemapCaptureProbe::setCustomTexture(TextureBase* texture) {
    const InstanceId id = texture != nullptr ? texture->getInstanceId() : 0;
    if (id == customTexture_.instanceId) return;
    customTexture_.instanceId = id;
    onSettingsChanged();
    if (CubemapCaptureProbeManager* manager = getCubemapCaptureProbeManager()) {
        manager->writeProbeEntries(*this, tableSlot_);
    }
}

// Applies the same lower limit as checkConsistency, but reports it: -3 is announced and stored as
// 0.
void CubemapCaptureProbe::setImportance(int16_t value) {
    if (value < 0) {
        reportAboutProbe(*this,
                         formatString("Reflection probe '%s': importance %d is negative; 0 is used", getName(), value),
                         kReportMessage, __LINE__);
        value = 0;
    }
    importance_ = value;
}

void CubemapCaptureProbe::destroyRealtimeTexture() {
    if (realtimeTexture_ == nullptr) return;
    RenderTargetTexture* texture = realtimeTexture_;
    // Cleared before the object is destroyed, so that code reached during the destruction finds no
    // pointer to it here.
    realtimeTexture_ = nullptr;
    destroyObject(texture);
}

void CubemapCaptureProbe::rewriteTextureEntry() {
    // -1 means the probe has no slot in the manager's table, so there is no entry to rewrite.
    if (tableSlot_ == -1) return;
    if (CubemapCaptureProbeManager* manager = getCubemapCaptureProbeManager()) {
        manager->writeTextureEntry(*this, resolveTexture());
    }
}

void CubemapCaptureProbe::releaseRealtimeTexture() {
    destroyRealtimeTexture();
    renderContext_ = nullptr;
    realtimeTextureValid_ = 0;
    rewriteTextureEntry();
}

// Returns the frame stamp of the request. A probe that is not registered is reported, and still
// takes the new target and stamp, but nothing is posted and it does not become pending.
int32_t CubemapCaptureProbe::renderFaces(int32_t timeSlicing, RenderTargetTexture* target, bool force) {
    CubemapCaptureProbeManager* manager = getCubemapCaptureProbeManager();
    const bool registered = manager != nullptr && manager->isRegistered(this);
    if (!registered) {
        reportAboutProbe(*this,
                         formatString("Reflection probe '%s' is asked to render but is not running", getName()),
                         kReportWarning, __LINE__);
    }
    // While sliced work is pending, an unforced call gets the earlier stamp back. This comes
    // before the target is replaced, so a refused call cannot redirect the capture under way.
    if (renderPending_ != 0 && !force) return renderStamp_;
    targetTexture_.instanceId = target != nullptr ? target->getInstanceId() : 0;
    renderPending_ = 0;
    captureDirty_ = 1;
    // The context of an earlier capture is marked free and forgotten, so the new request starts
    // without it.
    if (renderContext_ != nullptr) {
        renderContext_->free = 1;
        renderContext_ = nullptr;
    }
    // An immediate capture leaves the pending flag at 0, so a following call is accepted without
    // force.
    if (timeSlicing == sliceNone) {
        if (registered) manager->postRequest(CaptureImmediately, this, kProbeAllFaces);
    } else {
        if (registered) {
            if (timeSlicing == sliceFaceByFace) {
                // One request per face, each with a single bit set: face 0 gives mask 1, face 2
                // gives 4 and face 5 gives 32.
                for (int32_t face = 0; face < 6; ++face) manager->postRequest(CaptureFaces, this, 1 << face);
            } else {
                manager->postRequest(CaptureFaces, this, kProbeAllFaces);
            }
            // Filtering is queued after the faces it works on, the first level before the
            // remaining ones.
            manager->postRequest(FilterFirstLevel, this, kProbeAllFaces);
            manager->postRequest(FilterRemainingLevels, this, kProbeAllFaces);
            // Pending only with a capture queued: a probe marked pending with
            // nothing queued would refuse every later request that is not forced.
            renderPending_ = 1;
        }
    }
    renderStamp_ = currentFrame();
    return renderStamp_;
}

// Makes the hidden texture a capture is stored in, and returns null when the object cannot be
// created. The caller has to keep it and destroy it later.
RenderTargetTexture* CubemapCaptureProbe::createRenderTarget(bool mipmaps) {
    GraphicsDevice* device = getMainGraphicsDevice();
    int32_t format = 0;
    if (device != nullptr) {
        format = hdr_ != 0 ? device->getDefaultHdrRenderTargetFormat() : device->getDefaultRenderTargetFormat();
    }
    // sRGB conversion is for captures without HDR in colour space 1; HDR captures do without it.
    const bool srgb = getActiveColorSpace() == 1 && hdr_ == 0;
    int32_t size = resolution_;
    bool mipChain = mipmaps;
    // A target texture overrides the probe's resolution, and mip levels are made only if the
    // target has them too, so that the two textures match.
    if (RenderTargetTexture* target = resolveTargetTexture()) {
        size = target->getWidth();
        mipChain = mipmaps && target->mipChain();
    }
    if (size < kProbeSmallestTarget) {
        reportAboutProbe(*this,
                         formatString("Reflection probe '%s': a capture size of %d is below the smallest, %d; %d is "
                                      "used",
                                      getName(), size, kProbeSmallestTarget, kProbeSmallestTarget),
                         kReportWarning, __LINE__);
        size = kProbeSmallestTarget;
    } else if (size > kProbeLargestTarget) {
        reportAboutProbe(*this,
                         formatString("Reflection probe '%s': a capture size of %d is above the largest, %d; %d is "
                                      "used",
                                      getName(), size, kProbeLargestTarget, kProbeLargestTarget),
                         kReportWarning, __LINE__);
        size = kProbeLargestTarget;
    }
    ReflectedObject* object =
        createObjectOfClass(RenderTargetTexture::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked);
    if (object == nullptr) return nullptr;
    auto* texture = static_cast<RenderTargetTexture*>(object);
    texture->resetToDefaults();
    texture->setAuxFlags(kProbeHiddenObjectFlags);
    texture->setName(getName());
    texture->setWidth(size);
    texture->setHeight(size);
    texture->setColorFormat(format);
    texture->setDepthMode(0);
    texture->setDimension(type_ == probeTypeCube ? kTextureDimensionCube : kTextureDimension2D);
    texture->setSrgbConversion(srgb);
    texture->setMipChainEnabled(mipChain);
    texture->setAutoMipGeneration(false);
    if (mipChain) texture->samplerSettings().filterMode = kTrilinearFilter;
    texture->samplerSettings().anisoLevel = 0;
    // Setup and creation follow the setters, so the texture is created with its final size, format
    // and dimension.
    texture->finishSetup(kSetupEntityByCode);
    texture->ensureCreated();
    return texture;
}

// Ends a capture. With a target the result goes there and the probe's own texture is no longer
// needed; otherwise it goes into the own texture.
void CubemapCaptureProbe::storeCapture(ProbeRenderContext& context) {
    const ProbeCaptureHooks& hooks = getProbeCaptureHooks();
    RenderTargetTexture* capture = context.captureTexture;
    if (RenderTargetTexture* target = resolveTargetTexture()) {
        if (capture != nullptr && hooks.copy != nullptr) hooks.copy(*capture, *target);
        destroyRealtimeTexture();
    } else {
        // Created only when there is none, so repeated captures reuse the same texture until it is
        // destroyed.
        if (realtimeTexture_ == nullptr) realtimeTexture_ = createRenderTarget(probeMipFilteringSupported());
        if (capture != nullptr && realtimeTexture_ != nullptr && hooks.copy != nullptr) {
            hooks.copy(*capture, *realtimeTexture_);
        }
    }
    realtimeTextureValid_ = 1;
    // Lets renderFaces accept unforced requests again.
    renderPending_ = 0;
    lastFinishedFrame_ = currentFrame();
}

}  // namespace engine
