/*
 * Keeps a light's settings within their limits and derives from them what rendering reads: the
 * linear colour, the spot cone terms, the area range and the GPU record. After an edit, validate
 * has to run before updateDerived, because the derivation divides by terms of the spot angle and
 * does not check it again. setTransform replaces only the two matrices, so the GPU record keeps
 * its contents until it is filled again. Command lists attached to a light are handled through one
 * table of operations shared by all lights, which may be absent.
 */
#include "lighting/lights/LightSharedData.h"

#include <cmath>
#include <new>

#include "app/settings/QualitySettings.h"
#include "app/settings/SettingsAccess.h"
#include "core/log/Report.h"
#include "core/text/Format.h"
#include "core/memory/Memory.h"
#include "gfx/textures/CubemapTexture.h"
#include "gfx/textures/TextureBase.h"
#include "lighting/lights/LightConstants.h"
#include "math/ColorSpace.h"
#include "math/MathUtils.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/transform/TransformComponent.h"

namespace engine {

namespace {

// While this is null, lights are built without command lists, and existing lists are neither
// duplicated, released nor destroyed. It therefore has to stay installed for as long as a light
// holds lists.
const LightCommandListOperations* gCommandListOperations = nullptr;

// Spot terms of the reset: the default cone.
constexpr float kDefaultHalfAngle = kLightDefaultSpotAngle * 0.5f;

// The half angle must lie strictly between 0 and 90 degrees, since its sine and cosine are
// divisors. A 60 degree cone has a half angle of 30, giving a cotangent of about 1.732 and a
// secant of about 1.155.
void computeSpotTerms(float halfAngleDegrees, float* cotangent, float* secant) {
    const float x = degreesToRadians(halfAngleDegrees);
    *cotangent = std::cos(x) / std::sin(x);
    *secant = 1.0f / std::cos(x);
}

// A NaN fails both comparisons and comes back unchanged.
float clampFloat(float value, float low, float high) { return value < low ? low : (value > high ? high : value); }

}  // namespace

void installLightCommandListOperations(const LightCommandListOperations* operations) {
    gCommandListOperations = operations;
}

void LightShadowSettings::reset() {
    shadowType = 0;
    // -1 means no choice of its own: getShadowResolutionLevel then asks the quality level.
    resolution = -1;
    customResolution = -1;
    strength = 1.0f;
    bias = kLightDefaultShadowBias;
    normalBias = kLightDefaultNormalBias;
    nearPlane = kLightDefaultNearPlane;
}

LightSharedData::LightSharedData(MemoryLabel label) : memoryLabel(label) {
    shadowSettings.reset();
    gpuRecord.position = Vector4(0.0f, 0.0f, 0.0f, 1.0f);
    gpuRecord.spotDirection = Vector4(0.0f, 0.0f, 1.0f, 1.0f);
    gpuRecord.type = kLightDirectional;
    if (gCommandListOperations != nullptr) eventCommandLists = gCommandListOperations->create(4, label);
    localToWorld.setIdentity();
    worldToLocal.setIdentity();
}

// Derived values are copied along with the settings, so they match the source without a call to
// updateDerived. The label comes from the argument, not from the source.
LightSharedData::LightSharedData(LightSharedData& source, MemoryLabel label)
    : memoryLabel(label),
      ownerInstanceId(source.ownerInstanceId),
      color(source.color),
      cullingMask(source.cullingMask),
      lightType(source.lightType),
      intensity(source.intensity),
      range(source.range),
      areaSize(source.areaSize),
      spotAngle(source.spotAngle),
      cookieSize(source.cookieSize),
      spotCotangent(source.spotCotangent),
      spotSecant(source.spotSecant),
      renderMode(source.renderMode),
      bakeMode(source.bakeMode),
      hasCookie(source.hasCookie),
      glowEnabled(source.glowEnabled),
      bakeIndex(source.bakeIndex),
      cookieTexture(source.cookieTexture),
      shadowSettings(source.shadowSettings),
      gpuRecord(source.gpuRecord),
      linearColor(source.linearColor),
      areaRange(source.areaRange),
      localToWorld(source.localToWorld),
      worldToLocal(source.worldToLocal) {
    // Each light destroys its own lists, so sharing the pointer would destroy them twice.
    if (source.eventCommandLists != nullptr && gCommandListOperations != nullptr) {
        eventCommandLists = gCommandListOperations->duplicate(*source.eventCommandLists, label);
    }
}

LightSharedData::~LightSharedData() {
    if (eventCommandLists != nullptr && gCommandListOperations != nullptr) {
        // memoryLabel is the label the lists were created or duplicated with.
        gCommandListOperations->destroy(eventCommandLists, memoryLabel);
    }
    eventCommandLists = nullptr;
}

LightSharedData* LightSharedData::create(MemoryLabel label) {
    // The object is built by placement new in a raw block, so its owner must call the destructor
    // explicitly and return the block to the engine's allocator; a plain delete would not match.
    void* block = memAllocateSimple(sizeof(LightSharedData), label, 16, ENGINE_MEM_SITE);
    return new (block) LightSharedData(label);
}

LightSharedData* LightSharedData::createCopy(LightSharedData& source, MemoryLabel label) {
    void* block = memAllocateSimple(sizeof(LightSharedData), label, 16, ENGINE_MEM_SITE);
    return new (block) LightSharedData(source, label);
}

// Sets the spot terms, linear colour and area range directly, so they agree with the defaults at
// once. The GPU record, matrices and command lists are left as they were.
void LightSharedData::resetToDefaults() {
    shadowSettings.reset();
    color = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    intensity = 1.0f;
    lightType = kLightPoint;
    range = kLightDefaultRange;
    cookieSize = kLightDefaultRange;
    areaSize = Vector2(1.0f, 1.0f);
    spotAngle = kLightDefaultSpotAngle;
    computeSpotTerms(kDefaultHalfAngle, &spotCotangent, &spotSecant);
    renderMode = kLightRenderAuto;
    bakeMode = kLightBakeMixed;
    cullingMask = 0xffffffffu;
    hasCookie = 0;
    // The default white light at intensity 1, linearised.
    linearColor = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    areaRange = computeAreaLightRange(intensity, areaSize);
}

void LightSharedData::validate() {
    ReflectedObject* cookie = resolveInstanceId(cookieTexture.instanceId);
    if (cookie != nullptr) {
        const bool isCube = cookie->classDescriptor() == CubemapTexture::staticDescriptor();
        // A point light takes only a cubemap cookie, and the other types take anything but one.
        // Comparing the two booleans catches both mismatches, and nulling the local pointer skips
        // the square test below.
        if ((lightType == kLightPoint) != isCube) {
            cookieTexture.instanceId = 0;
            cookie = nullptr;
        }
    }
    // The id may resolve to an object of another class, so the class test has to come before the
    // cast.
    if (cookie != nullptr && lightType == kLightSpot && cookie->isDerivedFrom(*TextureBase::staticDescriptor())) {
        const TextureBase* texture = static_cast<const TextureBase*>(cookie);
        if (texture->getDataWidth() != texture->getDataHeight()) {
            StdString text = formatString("Spot light cookie '%s' is %d x %d; a spot cookie must be square",
                                          texture->getName(), texture->getDataWidth(), texture->getDataHeight());
            reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, ownerInstanceId);
            cookieTexture.instanceId = 0;
        }
    }
    lightType = lightType < 0 ? 0 : (lightType > 3 ? 3 : lightType);
    // Exactly one of the bits 1, 2 and 4 may be set. A value of 3 has two bits and 8 lies outside
    // the mask, so both become mixed.
    const int32_t modeBits = bakeMode & 7;
    if (modeBits != bakeMode || (modeBits != 1 && modeBits != 2 && modeBits != 4)) bakeMode = kLightBakeMixed;
    if (range < 0.0f) range = 0.0f;
    if (areaSize.x < 0.0f) areaSize.x = 0.0f;
    if (areaSize.y < 0.0f) areaSize.y = 0.0f;
    if (cookieSize < 0.0f) cookieSize = 0.0f;
    spotAngle = clampFloat(spotAngle, kLightMinSpotAngle, kLightMaxSpotAngle);
    shadowSettings.bias = clampFloat(shadowSettings.bias, 0.0f, kLightMaxShadowBias);
    shadowSettings.normalBias = clampFloat(shadowSettings.normalBias, 0.0f, kLightMaxNormalBias);
    // The lower limit of the shadow near plane follows the range for short lights and switches to
    // a fixed value once the scaled range passes the limit.
    const float scaled = range * kLightNearPlaneRangeFactor;
    const float floor = scaled <= kLightNearPlaneFloorLimit ? scaled : kLightNearPlaneFixedFloor;
    if (shadowSettings.nearPlane < floor) {
        shadowSettings.nearPlane = floor;
    } else if (shadowSettings.nearPlane > kLightMaxNearPlane) {
        shadowSettings.nearPlane = kLightMaxNearPlane;
    }
    shadowSettings.strength = clampFloat(shadowSettings.strength, 0.0f, 1.0f);
}

void LightSharedData::updateDerived() {
    hasCookie = resolveInstanceId(cookieTexture.instanceId) != nullptr ? 1 : 0;
    const float i = intensity;
    // Intensity is multiplied in before the conversion, so it acts on the gamma-space colour.
    // Alpha is scaled but not converted. Unlike the GPU colour, this is linear whatever the active
    // colour space.
    linearColor = ColorRGBAf(gammaToLinear(color.r * i), gammaToLinear(color.g * i), gammaToLinear(color.b * i),
                             color.a * i);
    computeSpotTerms(spotAngle * 0.5f, &spotCotangent, &spotSecant);
    fillGpuRecord();
    areaRange = computeAreaLightRange(intensity, areaSize);
}

void LightSharedData::fillGpuRecord() {
    gpuRecord.type = lightType;
    const bool linear = getActiveColorSpace() == 1;
    const float i = intensity;
    auto convert = [linear](float v) { return linear ? gammaToLinear(v) : v; };
    gpuRecord.color = Vector4(convert(color.r * i), convert(color.g * i), convert(color.b * i), color.a * i);
    // Computed afresh because updateDerived refreshes areaRange only after this call; the stored
    // value may belong to the previous intensity or size.
    const float effective = lightType == kLightArea ? computeAreaLightRange(intensity, areaSize) : range;
    gpuRecord.range = effective;
    // For an area light only type, colour and range are written; the remaining fields keep their
    // earlier values.
    if (lightType == kLightArea) return;
    const Vector3 forward = getForward();
    switch (lightType) {
        case kLightSpot:
        case kLightPoint:
            gpuRecord.position = Vector4(getPosition(), 1.0f);
            gpuRecord.spotDirection =
                lightType == kLightSpot ? Vector4(forward, 0.0f) : Vector4(1.0f, 0.0f, 0.0f, 0.0f);
            // Multiplied by a squared distance, this gives the factor times squared distance over
            // squared range. A zero range gets 0 instead of a division by zero.
            gpuRecord.attenuation = effective > 0.0f ? kLightAttenuationFactor / (effective * effective) : 0.0f;
            gpuRecord.spotAngle = lightType == kLightSpot ? spotAngle : -1.0f;
            break;
        case kLightDirectional:
            // w tells the two uses of this field apart: 0 for a direction, 1 for the position of a
            // spot or point light.
            gpuRecord.position = Vector4(forward, 0.0f);
            gpuRecord.spotDirection = Vector4(1.0f, 0.0f, 0.0f, 0.0f);
            gpuRecord.attenuation = 0.0f;
            gpuRecord.spotAngle = -1.0f;
            break;
        default: {
            StdString text = formatString("Light has unknown type %d", lightType);
            reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, ownerInstanceId);
            break;
        }
    }
}

void LightSharedData::setTransform(const TransformComponent& transform) {
    localToWorld = transform.computeLocalToWorldRigid();
    worldToLocal = transform.computeWorldToLocalRigid();
}

void LightSharedData::releaseCommandLists() {
    if (eventCommandLists != nullptr && gCommandListOperations != nullptr) {
        // The pointer is kept, so the destructor still destroys the lists object itself.
        gCommandListOperations->releaseAll(*eventCommandLists);
    }
}

int32_t LightSharedData::getShadowResolutionLevel() const {
    if (shadowSettings.resolution != -1) return shadowSettings.resolution;
    QualityLevelManager* quality = getQualityLevelManager();
    // Without a manager or any quality levels the result is level 0.
    return quality != nullptr && quality->levelCount() > 0 ? quality->shadowResolution() : 0;
}

// Solves intensity / (1 + (d / s)^2) = floor for the distance d, where s is the longer side times
// the size factor. An intensity of five times the floor gives sqrt(5 - 1) = 2, so a range of 2s.
float computeAreaLightRange(float intensity, const Vector2& areaSize) {
    // At or below the floor the root would be zero or undefined, so the range is 0; the negated
    // test sends a NaN intensity the same way.
    if (!(intensity > kLightAreaIntensityFloor)) return 0.0f;
    const float side = areaSize.x > areaSize.y ? areaSize.x : areaSize.y;
    return std::sqrt(intensity / kLightAreaIntensityFloor - 1.0f) * (side * kLightAreaSizeFactor);
}

}  // namespace engine
