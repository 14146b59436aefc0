#pragma once
// What shaders read of the lights: the distance attenuation curve, the
// device's built-in vertex-light constants (eight lights), the per-light
// state of the per-pixel passes (position, matrix, colour, light texture and
// the light-kind keyword bits) and the scissor rectangle of a light.
//
// Threads: the render thread that owns the device and the pass context.
// Nothing here allocates or reports; a light without a range lights nothing.

#include <cstdint>

#include "gfx/device/shaders/KeywordRegistry.h"
#include "lighting/lights/LightConstants.h"
#include "math/Bounds.h"
#include "math/Color.h"
#include "math/Vector4.h"

namespace engine {

class BindableTexture;
class GraphicsDevice;
class LightComponent;
class LightSharedData;
struct ActiveLight;
struct LightGpuRecord;
struct ShaderPassContext;
struct SphericalHarmonicsL2;

// The attenuation curve over u = squared distance / squared range:
// 1 / (1 + K u) up to the fade start, then faded linearly to 0 at u = 1.
constexpr float kLightAttenuationFadeStart = 0.8f;  // T and S
constexpr float kLightAttenuationFadeWidth = 0.2f;  // W = 1 - S: the curve reaches 0 at u = 1
// A vertex spot light's inner cone is this fraction of its full angle.
constexpr float kVertexSpotInnerFraction = 0.25f;
// The spot light matrix divides x and y by this times z over the cotangent.
constexpr float kSpotLightMatrixFactor = 2.0f;
// Moves the directional cookie's clip space into texture space.
constexpr float kCookieTextureOffset = 0.5f;
constexpr int32_t kMaxVertexLights = 8;
constexpr int32_t kMaxBaseVertexLights = 4;

// Light-kind bits: the low five bits of the pass context's first keyword
// word, the built-in keywords of those names.
constexpr uint32_t kLightKindSpot = 1u << kKeywordLightSpot;
constexpr uint32_t kLightKindDirectional = 1u << kKeywordLightDirectional;
constexpr uint32_t kLightKindDirectionalCookie = 1u << kKeywordLightDirectionalMasked;
constexpr uint32_t kLightKindPoint = 1u << kKeywordLightPoint;
constexpr uint32_t kLightKindPointCookie = 1u << kKeywordLightPointMasked;
constexpr uint32_t kLightKindMask = 0x1Fu;
// In the same word: the base pass lights its object's vertex lights too.
constexpr uint32_t kBaseVertexLightsBit = 1u << kKeywordPerVertexLights;
static_assert(kLightKindSpot == 1u && kLightKindDirectional == 2u && kLightKindDirectionalCookie == 4u &&
                  kLightKindPoint == 8u && kLightKindPointCookie == 16u && kBaseVertexLightsBit == 0x80000u,
              "the light-kind bits shaders select on");

float computeLightAttenuation(float u);

// Clears the five light-kind bits and sets the light's (none for an area light).
void setLightKindKeyword(const LightSharedData& light, ShaderPassContext& context);

// The light's cookie texture, or null when it has none.
const BindableTexture* resolveLightCookie(const ActiveLight& light);

// The light colour (GPU colour x fade) and the light texture: the cookie, else
// the spot or point default; directional and area lights without a cookie bind none.
void bindLightColorAndTexture(const ActiveLight& light, float fade, ShaderPassContext& context,
                              GraphicsDevice& device, const BindableTexture* cookie, const BindableTexture* defaultSpot,
                              const BindableTexture* defaultPoint);
// One per-pixel light: position (or negated direction), matrix, kind bits, colour and texture.
void setupForwardAddLight(const ActiveLight& light, float fade, ShaderPassContext& context, GraphicsDevice& device,
                          const BindableTexture* defaultSpot, const BindableTexture* defaultPoint);

// Writes up to eight records into the vertex-light constants in view space;
// entries from `count` on get colour 0 and position (0, 0, 1, 0). The count
// vector is (count, 0, 1, 0); the kind bits become spot (1) when any light is
// a spot, else point (8) when any is not directional.
void setVertexLights(int32_t count, const LightGpuRecord* records, ShaderPassContext& context,
                     GraphicsDevice& device);
// The first eight; each colour's rgb x the record's fade, alpha 1.
void setVertexLightsFromActiveLights(const ActiveLight* const* lights, int32_t count, ShaderPassContext& context,
                                     GraphicsDevice& device);
// The live scene environment's vertex ambient colour into the device, then
// the GPU records of the non-null components in order, at most eight.
void setVertexLightsFromComponents(const LightComponent* const* lights, int32_t count, ShaderPassContext& context,
                                   GraphicsDevice& device);

void applyScissor(bool enable, const int32_t rect[4], GraphicsDevice& device);
// The light's rectangle of the current eye (or eye 0) scaled into the
// viewport, offset by its origin unless `viewportIsOffset`, rounded and set.
// On a single-target stereo device both eyes' rectangles, each scaled into
// its half of the viewport, go to setStereoScissorRects.
void setLightScissorRect(const ActiveLight& light, int32_t eye, const int32_t viewport[4], bool viewportIsOffset,
                         GraphicsDevice& device);
// The rounded rectangle setLightScissorRect sets on a device that draws one
// eye at a time.
void lightScissorPixels(const ActiveLight& light, int32_t eye, const int32_t viewport[4], bool viewportIsOffset,
                        int32_t pixels[4]);

// The light's linear colour as it arrives at an object's box (directional: unchanged).
ColorRGBAf lightColorAtBounds(const LightSharedData& light, const AABB& bounds);
// Folds the light, from the box's point of view, into `sh` with `weight`.
void addLightToSphericalHarmonics(const AABB& bounds, const LightSharedData& light, SphericalHarmonicsL2& sh,
                                  float weight);

}  // namespace engine
