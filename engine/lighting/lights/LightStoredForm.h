#pragma once
// The light's stored form: schema version 7 and the field names in transfer
// order, after the toggleable component's fields:
//
//   lightType int, color (r, g, b, a floats), intensity, range, spotAngle,
//   cookieSize floats, shadowSettings (shadowType, resolution,
//   customResolution ints; strength, bias, normalBias, nearPlane floats),
//   cookieTexture reference, glowEnabled byte, align 4, bakeIndex int (meta
//   0x800001), align 4, flareAsset reference, renderMode int, cullingMask
//   (BitMask32 version 2, its member meta 0x400001), bakeMode int, areaSize
//   (2 floats), scale float.
//
// Older data, read by the converting read: version 2 and older lack
// cookieSize (spot angle x the legacy factor); version 6 and older keep a byte
// flag in place of bakeIndex (set: -1, clear: -2, missing: as bakeIndex >= 0);
// version 5 and older stored a smaller intensity (x the legacy factor, then
// linearToGamma in linear colour space).

#include <cstdint>

namespace engine {

constexpr int32_t kLightSchemaVersion = 7;
constexpr uint32_t kLightBakeIndexMeta = 0x800001;
constexpr uint32_t kLightCullingMaskMeta = 0x400001;

inline constexpr const char* kLightTypeField = "lightType";
inline constexpr const char* kLightColorField = "color";
inline constexpr const char* kLightIntensityField = "intensity";
inline constexpr const char* kLightRangeField = "range";
inline constexpr const char* kLightSpotAngleField = "spotAngle";
inline constexpr const char* kLightCookieSizeField = "cookieSize";
inline constexpr const char* kLightShadowSettingsField = "shadowSettings";
inline constexpr const char* kLightCookieField = "cookieTexture";
inline constexpr const char* kLightGlowField = "glowEnabled";
inline constexpr const char* kLightBakeIndexField = "bakeIndex";
// Versions 6 and older: the byte flag in place of bakeIndex.
inline constexpr const char* kLightFormerBakedFlagField = "baked";
inline constexpr const char* kLightFlareField = "flareAsset";
inline constexpr const char* kLightRenderModeField = "renderMode";
inline constexpr const char* kLightCullingMaskField = "cullingMask";
inline constexpr const char* kLightBakeModeField = "bakeMode";
inline constexpr const char* kLightAreaSizeField = "areaSize";
inline constexpr const char* kLightScaleField = "scale";
// The name `scale` was stored under before; read through the rename registry.
inline constexpr const char* kLightFormerScaleField = "lightScale";

}  // namespace engine
