/*
 * Decides whether shadows may be drawn, picks the size and format of a shadow map, and turns
 * cascade and light data into the values shaders read. The support checks combine device
 * capabilities with build and quality settings and treat a missing manager as shadows off. Most of
 * the rest computes plain values from its arguments. Cascade data runs from split distances
 * through computeCascadeShadowValues into setCascadeShadowUniforms, which writes the device's
 * built-in block and the pass context. Keyword bits persist in that context, so the setters here
 * disable bits as well as enable them.
 */
#include "shadows/ShadowSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/settings/BuildConfiguration.h"
#include "app/settings/QualitySettings.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/properties/PropertyNameRegistry.h"

namespace engine {

namespace {

// Subtracting 1 first keeps exact powers unchanged: 256 becomes 255, whose bits are already full,
// and returns 256. For 300, 299 smears to 511 and returns 512. Zero and negative input give 1.
int32_t roundUpToPowerOfTwo(int32_t value) {
    if (value <= 1) return 1;
    uint32_t v = static_cast<uint32_t>(value) - 1u;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    // A value above 2^30 stays at 2^30 instead of wrapping to 0.
    return v >= 0x3fffffffu ? 0x40000000 : static_cast<int32_t>(v + 1u);
}

// trunc of a non-negative float into int32, saturating.
int32_t truncToSize(float value) {
    // Written as a negated comparison so that NaN also yields 0.
    if (!(value > 0.0f)) return 0;
    // Capping at 2^30 keeps the cast below in range, since converting a float too large for int32
    // is undefined.
    if (value >= 1073741824.0f) return 1 << 30;
    return static_cast<int32_t>(value);
}

// Taking the slot as an array reference keeps sizeof at all 16 floats; a pointer parameter would
// copy only a pointer's worth of bytes.
void setMatrix(float (&slot)[16], const Matrix4x4& m) { std::memcpy(slot, m.m, sizeof slot); }
void setVector(float (&slot)[4], const Vector4& v) {
    slot[0] = v.x;
    slot[1] = v.y;
    slot[2] = v.z;
    slot[3] = v.w;
}

}  // namespace

bool shadowsSupported(const GpuCaps& caps) {
    return caps.supportsShadows && caps.supportsShadowsVariantB && caps.supportsDepthRenderTextures;
}

bool softShadowsAllowedByDevice(const GpuCaps& caps) { return caps.supportsDepthFiltering; }

// Build, device and quality must all agree, and each missing object counts as a no. With
// requireDistance false, a shadow distance of zero still passes.
bool shadowsEnabled(bool requireDistance) {
    const BuildConfiguration* build = getBuildConfigurationManager();
    if (build == nullptr || !build->flags().shadowsAllowed) return false;
    const GpuCaps* caps = getGpuCaps();
    if (caps == nullptr || !shadowsSupported(*caps)) return false;
    const QualityLevelManager* quality = getQualityLevelManager();
    if (quality == nullptr || quality->shadowMode() == 0) return false;
    return !requireDistance || quality->shadowDistance() > 0.0f;
}

// Needs a quality shadow mode above 1, so mode 1 passes shadowsEnabled yet gets no soft shadows.
bool softShadowsAvailable(bool buildShadows, bool buildSoftShadows, int32_t qualityShadowMode, float shadowDistance) {
    const GpuCaps* caps = getGpuCaps();
    const bool deviceAllows = caps != nullptr && softShadowsAllowedByDevice(*caps);
    return buildShadows && buildSoftShadows && deviceAllows && qualityShadowMode > 1 && shadowDistance > 0.0f;
}

// Entry 0 and entry `count` hold the range's ends, and the entries between are interpolated
// linearly. With near 1, far 101 and a two-cascade split of 0.25, the distances are 1, 26, 101.
// Entries past `count` are not written, so a caller that passes the whole array on must fill them
// beforehand.
void computeCascadeSplits(float fractions[5], int32_t count, float nearPlane, float farPlane, float distances[5],
                          float twoCascadeSplit, const float fourCascadeSplits[3]) {
    // An out-of-range count falls back to one cascade before it is used as an index.
    if (count < 1 || count > kMaxShadowCascades) count = 1;
    distances[0] = nearPlane;
    distances[count] = farPlane;
    fractions[0] = 0.0f;
    fractions[count] = 1.0f;
    if (count == 2) {
        fractions[1] = twoCascadeSplit;
    } else if (count == 4) {
        for (int32_t i = 0; i < 3; ++i) fractions[i + 1] = fourCascadeSplits[i];
    } else {
        return;
    }
    // Starts at 1 and stops before `count`, so both ends keep the exact planes without rounding.
    for (int32_t i = 1; i < count; ++i) distances[i] = fractions[i] * (farPlane - nearPlane) + nearPlane;
}

ShadowSizeLimits shadowSizeLimitsFrom(const GpuCaps& caps, float pixelWidth, float pixelHeight) {
    ShadowSizeLimits limits;
    limits.pixelWidth = pixelWidth;
    limits.pixelHeight = pixelHeight;
    limits.videoMemory = caps.videoMemorySize;
    limits.maxTextureSize = caps.maxTextureSize;
    limits.maxCubemapSize = caps.maxCubemapSize;
    return limits;
}

// Estimates the size from the light's screen coverage, rounds it to a power of two, shifts it down
// by the quality level, then clamps it. A spot light covering half of a 1920 x 1080 view in both
// axes gives 2 * 960 = 1920, rounded to 2048; a shift of 1 makes that 1024. Shifting after
// rounding keeps the result a power of two.
int32_t computeShadowMapSize(const ShadowSizeLimits& limits, int32_t lightType, float coverageX, float coverageY,
                             int32_t shift, int32_t customResolution) {
    const bool big = limits.videoMemory >= kBigDeviceVideoMemory;
    const float w = limits.pixelWidth;
    const float h = limits.pixelHeight;
    // A negative shift (a resolution level above 3) is taken as none.
    const int32_t s = std::clamp(shift, 0, 30);
    int32_t size = 0;
    int32_t minimum = 0;
    int32_t limit = 0;
    switch (lightType) {
        case kShadowLightSpot:
            size = roundUpToPowerOfTwo(truncToSize(2.0f * std::max(w * coverageX, h * coverageY))) >> s;
            minimum = 16;
            limit = std::min(big ? 2048 : 1024, limits.maxTextureSize);
            break;
        // Coverage plays no part here: the longer side of the view alone sets the size.
        case kShadowLightDirectional:
            size = roundUpToPowerOfTwo(truncToSize(static_cast<float>(truncToSize(std::max(w, h))) *
                                                   kDirectionalShadowSizeFactor)) >>
                   s;
            minimum = 32;
            limit = std::min(big ? 4096 : 2048, limits.maxTextureSize);
            break;
        case kShadowLightPoint:
            size = roundUpToPowerOfTwo(truncToSize(std::max(w * coverageX, h * coverageY))) >> s;
            minimum = 16;
            // Point lights are bounded by the cubemap limit, not the 2D texture limit.
            limit = std::min(big ? 1024 : 512, limits.maxCubemapSize);
            break;
        default:
            // Returns at once, so neither a custom resolution nor the limits apply to other light
            // types.
            return kOtherLightShadowSize;
    }
    // A custom resolution replaces the shifted estimate, so the quality shift has no effect on it,
    // but the minimum and limit below still do.
    if (customResolution > 0) size = roundUpToPowerOfTwo(customResolution);
    if (size < minimum) size = minimum;
    // The upper limit comes after the minimum so that the device's maximum wins if the two
    // conflict.
    if (size > limit) size = limit;
    // A device limit below the minimum still gives a usable size.
    return std::max(size, 1);
}

// `cube` is set before any return, so it is valid even when the result is kShadowFormatNone. Only
// point lights can get that result.
int32_t chooseShadowMapFormat(const GpuCaps& caps, int32_t lightType, bool& cube) {
    auto supported = [&](int32_t format) {
        // The range check guards the table index, so a negative or too large format counts as
        // unsupported.
        return format >= 0 && format < kRenderTextureFormatTableSize && caps.renderTextureFormatSupported[format];
    };
    if (lightType == kShadowLightPoint) {
        cube = true;
        if (!caps.supportsCubeRenderTextures) return kShadowFormatNone;
        if (caps.cubeShadowsInColorFormat) return supported(kShadowFormatColor) ? kShadowFormatColor : kShadowFormatNone;
        // Order is preference: the first supported format wins.
        for (int32_t format : {kShadowFormatFloat, kShadowFormatHalf, kShadowFormatHalfAlternative}) {
            if (supported(format)) return format;
        }
        return kShadowFormatNone;
    }
    cube = false;
    return caps.supportsNativeShadowMaps ? kShadowFormatComparison : kShadowFormatDepth;
}

// The near plane grows in proportion to the range until the scaled value passes the threshold,
// then stays at a fixed value.
float getMinShadowNearPlane(float range) {
    const float scaled = range * kShadowNearPlaneFactor;
    return scaled <= kShadowNearPlaneThreshold ? scaled : kShadowNearPlaneFixed;
}

// Rewrites the soft, screen and light-kind bits for one light, so nothing set for the previous
// light leaks into it. Shadow type 0 rules out the screen bit, and only type 2 can turn on the
// soft bit.
void setLightKeywordBits(ShaderPassContext& context, int32_t lightType, int32_t shadowType,
                         int32_t screenShadowLightType, bool directionalVariant, bool softAllowed) {
    KeywordSet& keywords = context.keywords;
    if (shadowType == 2 && softAllowed) {
        keywords.enable(kKeywordShadowsSoft);
    } else {
        keywords.disable(kKeywordShadowsSoft);
    }
    if (lightType == kShadowLightDirectional && shadowType != 0 && screenShadowLightType == kShadowLightDirectional) {
        keywords.enable(kKeywordShadowsScreen);
    } else {
        keywords.disable(kKeywordShadowsScreen);
    }
    // Clearing all three first leaves just one of them enabled; the directional variant takes
    // precedence over the light type.
    keywords.disable(kKeywordShadowsOther);
    keywords.disable(kKeywordShadowsDirectionalVariant);
    keywords.disable(kKeywordShadowsPoint);
    if (directionalVariant) {
        keywords.enable(kKeywordShadowsDirectionalVariant);
    } else if (lightType == kShadowLightPoint) {
        keywords.enable(kKeywordShadowsPoint);
    } else {
        keywords.enable(kKeywordShadowsOther);
    }
}

void clearPassStateBits(ShaderPassContext& context) {
    // Relies on the bits from kKeywordShadowsOther to kKeywordShadowsSingleCascade being numbered
    // consecutively; a keyword inserted between them is cleared too.
    for (int32_t bit = kKeywordShadowsOther; bit <= kKeywordShadowsSingleCascade; ++bit) context.keywords.disable(bit);
}

// Reads all four matrices and spheres and all five distances whatever cascadeCount is, so unused
// entries must still be initialised.
void computeCascadeShadowValues(const Matrix4x4 matrices[kMaxShadowCascades], int32_t cascadeCount,
                                const float splitDistances[5], const Vector4 spheres[kMaxShadowCascades],
                                CascadeShadowValues& out) {
    for (int32_t i = 0; i < kMaxShadowCascades; ++i) {
        out.matrices[i] = matrices[i];
        out.spheres[i] = spheres[i];
    }
    // Component i of nearSplits and farSplits brackets cascade i, each far value being the next
    // near value.
    out.nearSplits = {splitDistances[0], splitDistances[1], splitDistances[2], splitDistances[3]};
    out.farSplits = {splitDistances[1], splitDistances[2], splitDistances[3], splitDistances[4]};
    // w is passed on as it is, so callers must supply the squared radius there.
    out.radiiSquared = {spheres[0].w, spheres[1].w, spheres[2].w, spheres[3].w};
    float lengths[kMaxShadowCascades];
    // The epsilon keeps the divisions below finite when an unused cascade has a zero matrix.
    for (int32_t i = 0; i < kMaxShadowCascades; ++i) lengths[i] = matrices[i].firstAxisLength() + kCascadeScaleEpsilon;
    // Each scale is relative to cascade 0: axis lengths of 0.1 and 0.05 give cascade 1 a scale of
    // about 2.
    out.scales = {1.0f, lengths[0] / lengths[1], lengths[0] / lengths[2], lengths[0] / lengths[3]};
    out.singleCascade = cascadeCount < 2;
}

void setCascadeShadowUniforms(const Matrix4x4 matrices[kMaxShadowCascades], int32_t cascadeCount,
                              const float splitDistances[5], const Vector4 spheres[kMaxShadowCascades],
                              GraphicsDevice& device, ShaderPassContext& context) {
    CascadeShadowValues values;
    computeCascadeShadowValues(matrices, cascadeCount, splitDistances, spheres, values);
    BuiltinValueBlock& block = device.builtinValues();
    // Starts at 1: matrices[0] is not uploaded here and serves only as the reference for the
    // scales.
    for (int32_t i = 1; i < kMaxShadowCascades; ++i) setMatrix(block.matrices[kBuiltinMatrixWorldToShadow0 + i], values.matrices[i]);
    for (int32_t i = 0; i < kMaxShadowCascades; ++i) setVector(block.vectors[kBuiltinVectorShadowSplitSphere0 + i], values.spheres[i]);
    setVector(block.vectors[kBuiltinVectorShadowSplitRadiiSquared], values.radiiSquared);
    const PropertyNameId nearId = propertyIdOf("engLightSplitsNear");
    const PropertyNameId farId = propertyIdOf("engLightSplitsFar");
    const PropertyNameId scalesId = propertyIdOf("engCascadeScales");
    context.properties.setVector(nearId, values.nearSplits, 0);
    context.properties.setVector(farId, values.farSplits, 0);
    context.properties.setVector(scalesId, values.scales, 0);
    if (values.singleCascade) {
        context.keywords.enable(kKeywordShadowsSingleCascade);
    } else {
        context.keywords.disable(kKeywordShadowsSingleCascade);
    }
}

// The w of casterLight tells positions (1) from directions (0). Only point lights set the range
// and bias flags; for other types those values keep their defaults.
ShadowCasterLightValues computeShadowCasterLightValues(int32_t lightType, const Vector3& position,
                                                       const Vector3& direction, float range, float bias,
                                                       bool doubledBias) {
    ShadowCasterLightValues values;
    if (lightType == kShadowLightPoint) {
        values.hasPositionAndRange = true;
        // Stores the reciprocal of the range, so 10 becomes 0.1, and a range of zero or less gives
        // 0 instead of a division by zero.
        values.positionAndRange = {position, range > 0.0f ? 1.0f / range : 0.0f};
        values.casterLight = {position, 1.0f};
        values.hasBias = true;
        values.bias = {bias * (doubledBias ? 2.0f : 1.0f), 0.0f, 0.0f, 0.0f};
    } else if (lightType == kShadowLightDirectional) {
        values.casterLight = {direction, 0.0f};
    } else {
        values.casterLight = {position, 1.0f};
    }
    return values;
}

}  // namespace engine
