/*
 * Holds a light's parameters in a reference-counted record and carries changes to them on to the
 * active-light list, the glow manager and the flare entries. Setters get a private record from
 * makeSharedDataUnique before writing, and those that affect derived values end in refresh.
 * startRunning copies the transform, lists the light and creates its entries; stopRunning undoes
 * the listing and the entries. A glowId_ of 0 and a flareHandle_ of -1 mean that no entry is held.
 */
#include "lighting/lights/LightComponent.h"

#include "gfx/textures/TextureBase.h"
#include "lighting/effects/FlareEntries.h"
#include "lighting/effects/GlowManager.h"
#include "lighting/lights/LightConstants.h"
#include "lighting/lights/LightEffectStrengths.h"
#include "math/ColorSpace.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/transform/TransformComponent.h"

namespace engine {

namespace {

// Flare entries of lights ignore these layers when they test occlusion.
constexpr uint32_t kLightFlareIgnoreLayers = 6;

// Red lands in the lowest byte and alpha in the highest: bytes 255, 0, 0, 255 for r, g, b, a give
// 0xFF0000FF.
uint32_t packColorBytes(float r, float g, float b, float a) {
    return static_cast<uint32_t>(floatToByteRounded(r)) | (static_cast<uint32_t>(floatToByteRounded(g)) << 8) |
           (static_cast<uint32_t>(floatToByteRounded(b)) << 16) | (static_cast<uint32_t>(floatToByteRounded(a)) << 24);
}

}  // namespace

LightComponent::LightComponent(MemoryLabel label, int32_t mode) : ToggleableComponent(label, mode) {
    listNode_.light = this;
    sharedData_ = LightSharedData::create(label);
}

LightComponent::~LightComponent() {
    // Leaves the list first, so the list never holds a node of a light whose record is already
    // gone.
    if (ActiveLightList* list = getActiveLightList()) list->remove(this);
    releaseSharedData();
}

ReflectedObject* LightComponent::create(MemoryLabel label, int32_t mode) {
    return createObjectFactory<LightComponent>(label, mode);
}

void LightComponent::releaseSharedData() {
    if (sharedData_ == nullptr) return;
    sharedData_->releaseCommandLists();
    sharedData_->releaseReference();
    sharedData_ = nullptr;
}

// Copies only while someone else holds a reference. The old reference is dropped after the copy
// has been read from it. A record pointer fetched before this call may no longer be this light's
// record, so use the returned one.
LightSharedData* LightComponent::makeSharedDataUnique() {
    if (sharedData_->referenceCount() == 1) return sharedData_;
    LightSharedData* copy = LightSharedData::createCopy(*sharedData_, getMemoryLabel());
    sharedData_->releaseReference();
    sharedData_ = copy;
    return copy;
}

bool LightComponent::entityActive() const {
    GameEntity* entity = getEntity();
    return entity != nullptr && entity->isActiveWithParents();
}

void LightComponent::copyTransform() {
    GameEntity* entity = getEntity();
    TransformComponent* transform = entity != nullptr ? entity->getTransform() : nullptr;
    if (transform != nullptr) makeSharedDataUnique()->setTransform(*transform);
}

void LightComponent::refresh() {
    // Derived values come first, so that the glow and flare updates read a record that is up to
    // date.
    makeSharedDataUnique()->updateDerived();
    updateGlowEntry();
    updateFlareEntry();
}

void LightComponent::checkConsistency() { makeSharedDataUnique()->validate(); }

void LightComponent::setLightType(int32_t type) {
    makeSharedDataUnique()->lightType = type;
    refresh();
}

void LightComponent::setColor(const ColorRGBAf& color) {
    makeSharedDataUnique()->color = color;
    refresh();
}

void LightComponent::setIntensity(float intensity) {
    const float clamped = intensity < 0.0f ? 0.0f : (intensity > kLightMaxIntensity ? kLightMaxIntensity : intensity);
    makeSharedDataUnique()->intensity = clamped;
    refresh();
}

void LightComponent::setSpotAngle(float angle) {
    makeSharedDataUnique()->spotAngle = angle;
    // Validation runs before refresh, so the derived values are computed from the validated angle.
    checkConsistency();
    refresh();
}

void LightComponent::setCookieSize(float size) {
    makeSharedDataUnique()->cookieSize = size;
    checkConsistency();
    refresh();
}

void LightComponent::setCookieTexture(TextureBase* texture) {
    setCookieTextureId(texture != nullptr ? texture->getInstanceId() : 0);
}

void LightComponent::setCookieTextureId(InstanceId id) {
    // The early return also avoids an needless copy of a shared record.
    if (sharedData_->cookieTexture.instanceId == id) return;
    makeSharedDataUnique()->cookieTexture.instanceId = id;
    checkConsistency();
    refresh();
}

void LightComponent::setFlareAssetId(InstanceId id) {
    if (flareAsset_.instanceId == id) return;
    flareAsset_.instanceId = id;
    // A light that is not running needs no update here, because startRunning builds the flare
    // entry from the stored id.
    if (running() && entityActive()) updateFlareEntry();
}

void LightComponent::setGlowEnabled(bool enabled) {
    makeSharedDataUnique()->glowEnabled = enabled ? 1 : 0;
    updateGlowEntry();
}

// Neither validates nor refreshes. The returned record is already unique, so the caller can go on
// writing shadow settings through it.
LightSharedData* LightComponent::setShadowType(int32_t type) {
    LightSharedData* data = makeSharedDataUnique();
    data->shadowSettings.shadowType = type;
    return data;
}

void LightComponent::setBakeIndex(int32_t index) {
    if (sharedData_->bakeIndex == index) return;
    makeSharedDataUnique()->bakeIndex = index;
}

void LightComponent::setRange(float range) {
    // The floor itself also becomes 0, and so does NaN, since the comparison fails for it.
    makeSharedDataUnique()->range = range > kLightAnimatedRangeFloor ? range : 0.0f;
    refresh();
}

// Creates, updates or removes the glow entry according to the current state, so it can be called
// after any change.
void LightComponent::updateGlowEntry() {
    GlowManager* glows = getGlowManager();
    const LightSharedData& data = *sharedData_;
    if (glows != nullptr && data.glowEnabled != 0 && running() && entityActive()) {
        const float strength = getLightEffectStrengths().glow;
        if (glowId_ == 0) {
            glowId_ = glows->addEntry();
            // Without a free entry the id stays 0, and the next update tries again.
            if (glowId_ == 0) return;
        }
        const float scale = data.intensity * linearToGamma(strength);
        const uint32_t color =
            packColorBytes(data.color.r * scale, data.color.g * scale, data.color.b * scale, data.color.a * scale);
        // An area light uses its longer side: 2 by 3 with strength 0.5 gives 3 x 0.5 = 1.5. Other
        // types use their range.
        const float extent =
            data.lightType == kLightArea ? (data.areaSize.x > data.areaSize.y ? data.areaSize.x : data.areaSize.y)
                                         : data.range;
        glows->updateEntry(glowId_, data.getPosition(), color, extent * strength,
                           1u << (getEntity()->getLayer() & 31));
    } else if (glowId_ != 0) {
        // Without a manager there is nothing to remove from, but the id is still forgotten.
        if (glows != nullptr) glows->removeEntry(glowId_);
        glowId_ = 0;
    }
}

void LightComponent::updateFlareEntry() {
    FlareEntries* flares = getFlareManager();
    // An id that no longer resolves counts as no asset, so an existing entry is released below.
    const bool hasAsset = flareAsset_.instanceId != 0 && resolveInstanceId(flareAsset_.instanceId) != nullptr;
    if (flares != nullptr && hasAsset && running() && entityActive()) {
        const LightSharedData& data = *sharedData_;
        const bool directional = data.lightType == kLightDirectional;
        if (flareHandle_ == -1) {
            flareHandle_ = flares->allocateEntry();
            if (flareHandle_ == -1) return;
        }
        const LightEffectStrengths strengths = getLightEffectStrengths();
        const ColorRGBAf color(data.color.r * data.intensity, data.color.g * data.intensity,
                               data.color.b * data.intensity, data.color.a * data.intensity);
        // The vector is a direction for directional lights and a position for the others; the flag
        // after it tells which.
        flares->setEntry(flareHandle_, flareAsset_.instanceId, directional ? data.getForward() : data.getPosition(),
                         directional, strengths.flare, color, strengths.flareFadeSpeed,
                         1u << (getEntity()->getLayer() & 31), kLightFlareIgnoreLayers);
    } else if (flareHandle_ != -1) {
        if (flares != nullptr) flares->releaseEntry(flareHandle_);
        flareHandle_ = -1;
    }
}

void LightComponent::onTransformChanged() {
    // Moves of a stopped light are ignored, because startRunning copies the transform again.
    if (!running()) return;
    copyTransform();
    refresh();
}

void LightComponent::resetToDefaults() {
    makeSharedDataUnique()->resetToDefaults();
    scale_ = 1.0f;
}

void LightComponent::finishSetup(int32_t mode) {
    ToggleableComponent::finishSetup(mode);
    // The owner id goes into a private record, so another holder of the old record does not see it
    // change.
    makeSharedDataUnique()->ownerInstanceId = getInstanceId();
    if ((mode & 1) == 0 && running() && entityActive()) copyTransform();
    refresh();
}

void LightComponent::startRunning() {
    // The transform is copied first, because the glow and flare entries below take their position
    // or direction from the record.
    copyTransform();
    if (ActiveLightList* list = getActiveLightList()) list->add(this);
    updateGlowEntry();
    updateFlareEntry();
}

void LightComponent::stopRunning() {
    if (ActiveLightList* list = getActiveLightList()) list->remove(this);
    // Entries are released directly, since the update methods would keep them for as long as
    // running() and entityActive() hold.
    if (glowId_ != 0) {
        if (GlowManager* glows = getGlowManager()) glows->removeEntry(glowId_);
        glowId_ = 0;
    }
    if (flareHandle_ != -1) {
        if (FlareEntries* flares = getFlareManager()) flares->releaseEntry(flareHandle_);
        flareHandle_ = -1;
    }
}

}  // namespace engine
