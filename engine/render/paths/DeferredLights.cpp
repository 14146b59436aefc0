#include "render/paths/DeferredLights.h"

#include <cmath>

#include "lighting/lights/ActiveLightSet.h"
#include "lighting/lights/LightSharedData.h"
#include "render/culling/CullingTypes.h"

namespace engine {

namespace {

// Per bake state: the passes, each pass's stencil reference base, and the
// read-mask base (128: G-buffer objects; 192: dynamically lit ones only).
struct BakePasses {
    int32_t count;
    int32_t referenceBase[2];
    uint8_t readMaskBase;
};
constexpr BakePasses kBakePasses[3] = {
    {1, {0, 0}, 0x80},
    {1, {64, 0}, 0xC0},
    {2, {64, 0}, 0x80},
};
// The reference base of the volume marking.
constexpr int32_t kMarkingReferenceBase = 192;
// Stencil bit 7: the pixel holds a G-buffer object.
constexpr int32_t kCoveredStencilBit = 0x80;

bool isLocalLight(int32_t type) { return type == kCasterLightSpot || type == kCasterLightPoint; }

void setFade(float out[4], float a, float b, float c, float d) {
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = d;
}

}  // namespace

int32_t deferredLightBakeState(const LightSharedData& light) {
    if (light.lightType == kCasterLightArea) return kLightBakedOther;
    if (light.bakeIndex < 0) return kLightDynamic;
    return light.bakeMode == 1 ? kLightBakedMode1 : kLightBakedOther;
}

DeferredLightPlan planDeferredLight(const ActiveLight& light, const LayerChannelMap& channels, bool highRange,
                                    const float fadeParams[4], float shadowStrength) {
    DeferredLightPlan plan;
    plan.bakeState = light.light != nullptr ? deferredLightBakeState(*light.light) : light.bakeState;
    if (plan.bakeState < kLightDynamic || plan.bakeState > kLightBakedOther) plan.bakeState = kLightBakedOther;
    const BakePasses& bake = kBakePasses[plan.bakeState];
    plan.passCount = bake.count;
    const bool local = isLocalLight(light.lightType);
    plan.fullScreen = light.lightType == kCasterLightSun || (light.crossesNearPlane && light.crossesFarPlane);
    plan.volumeMarked = local && plan.bakeState == kLightDynamic && !light.crossesNearPlane && !light.crossesFarPlane;
    plan.insideVolume = local && light.crossesNearPlane && !light.crossesFarPlane;
    const uint32_t mask = light.light != nullptr ? light.light->cullingMask : light.cullingMask;
    plan.layerBits = excludedLayersToStencilBits(mask, channels);
    plan.blendA = highRange ? 1.0f : 2.0f;
    plan.blendB = highRange ? 1.0f : 0.0f;

    const float p0 = fadeParams[0], p1 = fadeParams[1], p2 = fadeParams[2], p3 = fadeParams[3];
    for (int32_t i = 0; i < plan.passCount; ++i) {
        DeferredLightPass& pass = plan.passes[i];
        const uint8_t marked = plan.volumeMarked ? kLightVolumeStencilMark : 0;
        pass.readMask = static_cast<uint8_t>(bake.readMaskBase | plan.layerBits | marked);
        pass.reference = (bake.referenceBase[i] + kCoveredStencilBit) | marked;
        if (plan.volumeMarked) {
            pass.writeMask = kLightVolumeStencilMark;
            pass.operation = kStencilZero;
        }
        if (plan.insideVolume) {
            pass.cullMode = kCullFront;
            pass.depthCompare = kCompareGreaterEqual;
        }
        if (i == 0 || plan.bakeState == kLightDynamic) {
            setFade(pass.fadeFirst, p0, p1, 0.0f, 0.0f);
            setFade(pass.fadeSecond, 1.0f - shadowStrength, p1, p2, p3);
        } else {
            setFade(pass.fadeFirst, p0, p1, p2, p3);
            setFade(pass.fadeSecond, 1.0f - shadowStrength, p1, 0.0f, 0.0f);
        }
    }
    return plan;
}

int32_t effectiveDeferredShadowType(int32_t lightShadowType, int32_t qualityShadows) {
    if (qualityShadows == 1 && lightShadowType != 0) return 1;
    return lightShadowType;
}

bool keepsDeferredShadowMap(bool stereo, bool forwardReceiverInRange, bool cascadedShadowsAllowed,
                            bool directional) {
    if (stereo) return true;
    return forwardReceiverInRange && !(!cascadedShadowsAllowed && directional);
}

bool usesLargeLightSphere(const ActiveLight& light) { return light.screenRects[0].height > kLargeLightSphereHeight; }

Matrix4x4 lightVolumeMatrix(const ActiveLight& light, const Matrix4x4& localToWorld) {
    const float r = light.light != nullptr ? light.light->getEffectiveRange() : light.positionAndRange.w;
    Matrix4x4 m = Matrix4x4::identity();
    if (light.lightType == kCasterLightSpot) {
        const float halfAngle = (light.light != nullptr ? light.light->spotAngle : 90.0f) * 0.5f *
                                3.14159265358979f / 180.0f;
        const float tangent = std::tan(halfAngle);
        // r / cot = r x tan; a degenerate angle keeps a zero-width cone.
        const float side = r * tangent;
        m = localToWorld;
        const float scale[3] = {side, side, r};
        for (int32_t column = 0; column < 3; ++column)
            for (int32_t row = 0; row < 4; ++row) m.m[column * 4 + row] *= scale[column];
        return m;
    }
    m.m[0] = r;
    m.m[5] = r;
    m.m[10] = r;
    m.m[12] = light.positionAndRange.x;
    m.m[13] = light.positionAndRange.y;
    m.m[14] = light.positionAndRange.z;
    return m;
}

void applyVolumeMarkingStates(GraphicsDevice& device, uint32_t layerBits, int32_t referenceBase) {
    const uint8_t compare = layerBits != 0 ? kCompareNotEqual : kCompareAlways;
    const int32_t reference = static_cast<int32_t>(layerBits) | referenceBase;
    BlendDescriptor blend;
    blend.targets[0].writeMask = 0;
    device.setBlendState(device.createBlendState(&blend));
    RasterDescriptor raster;
    raster.cullMode = kCullNone;
    device.setRasterState(device.createRasterState(&raster));
    DepthDescriptor depth;
    depth.writeEnabled = 0;
    depth.compareFunction = kCompareLessEqual;
    device.setDepthState(device.createDepthState(&depth));
    StencilDescriptor stencil;
    stencil.enabled = 1;
    stencil.readMask = 0xFF;
    stencil.writeMask = kLightVolumeStencilMark;
    for (StencilFaceDescriptor* face : {&stencil.front, &stencil.back}) {
        face->compare = compare;
        face->passOperation = kStencilKeep;
        face->failOperation = kStencilKeep;
        face->depthFailOperation = kStencilInvert;
    }
    device.setStencilState(device.createStencilState(&stencil), reference);
}

void restoreDefaultBlendState(GraphicsDevice& device) {
    BlendDescriptor blend;
    device.setBlendState(device.createBlendState(&blend));
}

void drawDeferredLightPasses(GraphicsDevice& device, const DeferredLightPlan& plan, const DeferredLightDraw& draw) {
    if (plan.volumeMarked) {
        applyVolumeMarkingStates(device, plan.layerBits, kMarkingReferenceBase);
        if (draw.drawShape != nullptr) draw.drawShape(draw.user, plan, true);
        restoreDefaultBlendState(device);
    }
    for (int32_t i = 0; i < plan.passCount; ++i) {
        const DeferredLightPass& pass = plan.passes[i];
        if (draw.applyLightPass != nullptr) draw.applyLightPass(draw.user, plan, i);
        StencilDescriptor stencil;
        stencil.enabled = 1;
        stencil.readMask = pass.readMask;
        stencil.writeMask = pass.writeMask;
        for (StencilFaceDescriptor* face : {&stencil.front, &stencil.back}) {
            face->compare = kCompareEqual;
            face->passOperation = pass.operation;
            face->failOperation = pass.operation;
            face->depthFailOperation = pass.operation;
        }
        device.setStencilState(device.createStencilState(&stencil), pass.reference);
        RasterDescriptor raster;
        raster.cullMode = pass.cullMode;
        device.setRasterState(device.createRasterState(&raster));
        DepthDescriptor depth;
        depth.writeEnabled = 0;
        depth.compareFunction = pass.depthCompare;
        device.setDepthState(device.createDepthState(&depth));
        if (draw.drawShape != nullptr) draw.drawShape(draw.user, plan, false);
    }
}

}  // namespace engine
