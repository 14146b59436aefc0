#pragma once
// The light's fixed defaults and limits, in one place for the record, the
// component, the active-light list and their tests.

#include <cstdint>

namespace engine {

// LightType.
constexpr int32_t kLightSpot = 0;
constexpr int32_t kLightDirectional = 1;
constexpr int32_t kLightPoint = 2;
constexpr int32_t kLightArea = 3;

// renderMode.
constexpr int32_t kLightRenderAuto = 0;
constexpr int32_t kLightRenderImportant = 1;
constexpr int32_t kLightRenderNotImportant = 2;

// bakeMode (one-hot).
constexpr int32_t kLightBakeRealtime = 1;
constexpr int32_t kLightBakeBaked = 2;
constexpr int32_t kLightBakeMixed = 4;

constexpr float kLightDefaultRange = 10.0f;
constexpr float kLightDefaultSpotAngle = 30.0f;
constexpr float kLightMinSpotAngle = 1.0f;
constexpr float kLightMaxSpotAngle = 179.0f;
constexpr float kLightMaxIntensity = 8.0f;

constexpr float kLightDefaultShadowBias = 0.05f;
constexpr float kLightMaxShadowBias = 2.0f;
constexpr float kLightDefaultNormalBias = 0.4f;
constexpr float kLightMaxNormalBias = 3.0f;
constexpr float kLightDefaultNearPlane = 0.2f;
constexpr float kLightMaxNearPlane = 10.0f;
// Near-plane floor: range x kLightNearPlaneRangeFactor while that stays within
// kLightNearPlaneFloorLimit, else kLightNearPlaneFixedFloor.
constexpr float kLightNearPlaneRangeFactor = 0.001f;
constexpr float kLightNearPlaneFloorLimit = 0.1f;
constexpr float kLightNearPlaneFixedFloor = 0.1f;

// Area range: sqrt(intensity / Ka - 1) x max(width, height) x Kc; 0 below Ka.
constexpr float kLightAreaIntensityFloor = 0.01f;
constexpr float kLightAreaSizeFactor = 0.5f;

// Attenuation factor K of the GPU record (K / range squared).
constexpr float kLightAttenuationFactor = 25.0f;

// Data of stored versions 5 and older: intensity x this factor; version 2 and
// older: cookie size = spot angle x this factor.
constexpr float kLightLegacyConversionFactor = 2.0f;

// Animated range values not above this floor become 0.
constexpr float kLightAnimatedRangeFloor = 0.0001f;

// The glow strength of scenes without environment settings.
constexpr float kDefaultGlowStrength = 0.5f;

}  // namespace engine
