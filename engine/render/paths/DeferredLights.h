#pragma once
// How the deferred paths add one light from screen space: its passes (one
// or two by how the light is baked), the stencil test that limits each pass
// to the objects the light may reach, the marking of the light's volume in
// stencil bit 4 for a local light that lies wholly between the near and far
// planes, the raster and depth states of each pass, the shadow-fade vectors
// and the blend factors, and the scale of its volume mesh. The decisions are
// a plan; drawDeferredLightPasses sets the plan's device states around the
// shape draws the caller supplies.
//
// Threads: the thread that renders the camera, with its device.

#include <cstdint>

#include "gfx/device/GraphicsDevice.h"
#include "math/Matrix4x4.h"
#include "render/paths/RenderPassHelpers.h"

namespace engine {

class LightSharedData;
struct ActiveLight;

// Bake states of a light.
constexpr int32_t kLightDynamic = 0;
constexpr int32_t kLightBakedMode1 = 1;
constexpr int32_t kLightBakedOther = 2;

// The stencil bit of a marked light volume.
constexpr uint8_t kLightVolumeStencilMark = 0x10;
// Cull modes and comparisons of the device's state descriptors.
constexpr int32_t kCullNone = 0;
constexpr int32_t kCullFront = 1;
constexpr int32_t kCullBack = 2;
constexpr uint8_t kCompareLessEqual = 4;
constexpr uint8_t kCompareGreaterEqual = 5;
constexpr uint8_t kCompareNotEqual = 6;
constexpr uint8_t kCompareAlways = 8;
constexpr uint8_t kCompareEqual = 3;
constexpr uint8_t kStencilKeep = 0;
constexpr uint8_t kStencilZero = 1;
constexpr uint8_t kStencilInvert = 5;

struct DeferredLightPass {
    uint8_t readMask = 0;
    uint8_t writeMask = 0xFF;
    // kStencilKeep, or kStencilZero where the light clears its mark.
    uint8_t operation = kStencilKeep;
    int32_t reference = 0;
    int32_t cullMode = kCullBack;
    uint8_t depthCompare = kCompareLessEqual;
    float fadeFirst[4] = {};
    float fadeSecond[4] = {};
};

struct DeferredLightPlan {
    int32_t bakeState = kLightDynamic;
    int32_t passCount = 1;
    bool fullScreen = false;
    bool volumeMarked = false;
    bool insideVolume = false;
    // The stencil channels of the layers the light leaves out.
    uint32_t layerBits = 0;
    DeferredLightPass passes[2];
    float blendA = 0.0f;
    float blendB = 0.0f;
};

// 2 for an area light, 0 without a bake index, 1 for bake mode 1, else 2.
int32_t deferredLightBakeState(const LightSharedData& light);

// The plan of one light. fadeParams: the camera's four shadow-fade parameters;
// shadowStrength: the light's.
DeferredLightPlan planDeferredLight(const ActiveLight& light, const LayerChannelMap& channels, bool highRange,
                                    const float fadeParams[4], float shadowStrength);

// The shadow type a light draws with: hard whenever the quality level asks
// for hard shadows only (setting 1) and the light has shadows.
int32_t effectiveDeferredShadowType(int32_t lightShadowType, int32_t qualityShadows);

// A shadow map rendered for the light stays in the camera's cache (for the
// forward passes of the same render) when the camera renders stereo, or when
// a forward receiver is in range, except for a directional light while
// cascaded shadows are not allowed; otherwise it goes back to the pool.
bool keepsDeferredShadowMap(bool stereo, bool forwardReceiverInRange, bool cascadedShadowsAllowed,
                            bool directional);

// The volume mesh's matrix: the light's position scaled by its range (point
// lights), or its local-to-world matrix scaled by (r / cot, r / cot, r) with
// cot the cotangent of the half spot angle (spot lights).
Matrix4x4 lightVolumeMatrix(const ActiveLight& light, const Matrix4x4& localToWorld);
// Point lights whose first screen rectangle is taller than this draw the large sphere.
constexpr float kLargeLightSphereHeight = 0.25f;
bool usesLargeLightSphere(const ActiveLight& light);

// What drawDeferredLightPasses asks of its caller: the light's shape (volume
// or screen quads) with the pass applied, and the light material's pass.
struct DeferredLightDraw {
    void (*drawShape)(void* user, const DeferredLightPlan& plan, bool marking) = nullptr;
    void (*applyLightPass)(void* user, const DeferredLightPlan& plan, int32_t passIndex) = nullptr;
    void* user = nullptr;
};

// The marking draw (when planned) and every pass, each with its stencil,
// raster and depth states; the default blend state back after marking.
void drawDeferredLightPasses(GraphicsDevice& device, const DeferredLightPlan& plan, const DeferredLightDraw& draw);

// The device states of the volume marking: colour writes off, no culling, no
// depth writes with comparison 4, stencil bit 4 inverted where the volume
// fails the depth test. restoreDefaultBlendState turns colour writes back on.
// The stencil test passes where the layer bits differ (comparison 6), or
// always without layer bits; the reference is layerBits | referenceBase.
void applyVolumeMarkingStates(GraphicsDevice& device, uint32_t layerBits, int32_t referenceBase);
void restoreDefaultBlendState(GraphicsDevice& device);

}  // namespace engine
