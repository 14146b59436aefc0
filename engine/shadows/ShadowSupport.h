#pragma once
// Whether a light gets a shadow map and of what kind: shadow support, cascade
// splits, map sizes and formats, the shadow keywords of the lighting passes and
// the shadow values the device receives.
//
// Pure computation except the two apply functions, which write the device's
// built-in values and the pass context (main thread).

#include <cstdint>

#include "math/Matrix4x4.h"
#include "math/Vector4.h"

namespace engine {

struct GpuCaps;
struct ShaderPassContext;
class GraphicsDevice;

// Light types.
constexpr int32_t kShadowLightSpot = 0;
constexpr int32_t kShadowLightDirectional = 1;
constexpr int32_t kShadowLightPoint = 2;
constexpr int32_t kShadowLightArea = 3;

constexpr int32_t kMaxShadowCascades = 4;
// A device with at least this much graphics memory (MB) gets the larger limits.
constexpr float kBigDeviceVideoMemory = 512.0f;
// The directional map's size from the view's larger edge.
constexpr float kDirectionalShadowSizeFactor = 1.9f;
// Split entries beyond the cascade count, and the point light's far plane, are
// extended by this factor.
constexpr float kShadowSplitExtension = 1.05f;
// The near-plane floor: range x factor while that stays below the threshold.
constexpr float kShadowNearPlaneFactor = 0.005f;
constexpr float kShadowNearPlaneThreshold = 0.2f;
constexpr float kShadowNearPlaneFixed = 0.2f;
// Added to each cascade's axis length before the cascade scales divide.
constexpr float kCascadeScaleEpsilon = 1e-5f;
// Devices of this shader level and above draw cascades.
constexpr int32_t kCascadeShaderLevel = 30;
// The size every light other than spot, directional and point gets.
constexpr int32_t kOtherLightShadowSize = 128;

// Render-target formats of shadow maps.
constexpr int32_t kShadowFormatColor = 0;
constexpr int32_t kShadowFormatDepth = 1;
constexpr int32_t kShadowFormatComparison = 3;
constexpr int32_t kShadowFormatHalf = 12;
constexpr int32_t kShadowFormatFloat = 14;
constexpr int32_t kShadowFormatHalfAlternative = 15;
// No map can be made.
constexpr int32_t kShadowFormatNone = -1;

// Keyword bits of the lighting passes.
constexpr int32_t kKeywordShadowsOther = 5;
constexpr int32_t kKeywordShadowsDirectionalVariant = 6;
constexpr int32_t kKeywordShadowsPoint = 7;
constexpr int32_t kKeywordShadowsSoft = 8;
constexpr int32_t kKeywordShadowsScreen = 9;
constexpr int32_t kKeywordShadowsSingleCascade = 10;

// The device may draw shadows at all: shadows, their second variant and depth targets.
bool shadowsSupported(const GpuCaps& caps);
// The build, the device and the quality level allow shadows (and a shadow
// distance above 0 when requireDistance).
bool shadowsEnabled(bool requireDistance);
bool softShadowsAvailable(bool buildShadows, bool buildSoftShadows, int32_t qualityShadowMode, float shadowDistance);
// The device allows soft shadows (it filters depth samples).
bool softShadowsAllowedByDevice(const GpuCaps& caps);

// fractions and distances hold kMaxShadowCascades + 1 entries; the two ends are
// always written, the inner entries for 2 and 4 cascades.
void computeCascadeSplits(float fractions[5], int32_t count, float nearPlane, float farPlane, float distances[5],
                          float twoCascadeSplit, const float fourCascadeSplits[3]);

// The viewport and the device limits a map size is chosen within.
struct ShadowSizeLimits {
    float pixelWidth = 0.0f;
    float pixelHeight = 0.0f;
    float videoMemory = 0.0f;
    int32_t maxTextureSize = 0;
    int32_t maxCubemapSize = 0;
};
ShadowSizeLimits shadowSizeLimitsFrom(const GpuCaps& caps, float pixelWidth, float pixelHeight);
int32_t computeShadowMapSize(const ShadowSizeLimits& limits, int32_t lightType, float coverageX, float coverageY,
                             int32_t shift, int32_t customResolution);
// The map's format, kShadowFormatNone when the device can make none; cube is
// set for point lights.
int32_t chooseShadowMapFormat(const GpuCaps& caps, int32_t lightType, bool& cube);

// range x factor when that is at most the threshold, else the fixed value.
float getMinShadowNearPlane(float range);

void setLightKeywordBits(ShaderPassContext& context, int32_t lightType, int32_t shadowType,
                         int32_t screenShadowLightType, bool directionalVariant, bool softAllowed);
void clearPassStateBits(ShaderPassContext& context);

// What the lighting shaders read of a light's cascades.
struct CascadeShadowValues {
    Matrix4x4 matrices[kMaxShadowCascades];
    Vector4 nearSplits;
    Vector4 farSplits;
    Vector4 spheres[kMaxShadowCascades];
    Vector4 radiiSquared;
    Vector4 scales;
    bool singleCascade = true;
};
void computeCascadeShadowValues(const Matrix4x4 matrices[kMaxShadowCascades], int32_t cascadeCount,
                                const float splitDistances[5], const Vector4 spheres[kMaxShadowCascades],
                                CascadeShadowValues& out);
// Writes the values: matrices 1 to 3 and the spheres into the device's built-in
// values, the splits and scales into the context's table, and keyword 10.
void setCascadeShadowUniforms(const Matrix4x4 matrices[kMaxShadowCascades], int32_t cascadeCount,
                              const float splitDistances[5], const Vector4 spheres[kMaxShadowCascades],
                              GraphicsDevice& device, ShaderPassContext& context);

// The light vectors the shadow-caster passes read.
struct ShadowCasterLightValues {
    Vector4 positionAndRange;
    Vector4 casterLight;
    Vector4 bias;
    bool hasPositionAndRange = false;
    bool hasBias = false;
};
ShadowCasterLightValues computeShadowCasterLightValues(int32_t lightType, const Vector3& position,
                                                       const Vector3& direction, float range, float bias,
                                                       bool doubledBias);

}  // namespace engine
