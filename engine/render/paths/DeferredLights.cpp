#include "render/paths/DeferredLights.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/settings/QualitySettings.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/ProjectionState.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/ViewProjection.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/TextureBase.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/DefaultShaderTable.h"
#include "lighting/environment/SceneEnvironmentSettings.h"
#include "lighting/lights/ActiveLightSet.h"
#include "lighting/lights/LightRenderData.h"
#include "lighting/lights/LightSharedData.h"
#include "lighting/probes/IntermediateTargetCache.h"
#include "loading/BuiltinResourceNames.h"
#include "loading/BuiltinResourceTable.h"
#include "objects/model/ObjectRegistry.h"
#include "render/camera/CameraComponent.h"
#include "render/culling/CullingResults.h"
#include "render/culling/CullingTypes.h"
#include "render/paths/CameraRenderContext.h"
#include "render/paths/CameraRenderPaths.h"
#include "render/paths/DeferredLightingPath.h"
#include "render/paths/DeferredShadingPass.h"
#include "render/paths/ForwardPathSlots.h"
#include "render/paths/RenderPathData.h"
#include "render/paths/ScreenQuads.h"
#include "renderers/RenderNodeDrawing.h"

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
    raster.cullMode = kCullOff;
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

StencilStateHandle createDisabledStencilState(GraphicsDevice& device) {
    StencilDescriptor disabled;
    disabled.enabled = 0;
    disabled.readMask = 0xFF;
    disabled.writeMask = 0xFF;
    disabled.front.compare = kCompareAlways;
    disabled.back.compare = kCompareAlways;
    return device.createStencilState(&disabled);
}

void restoreDefaultBlendState(GraphicsDevice& device) {
    BlendDescriptor blend;
    device.setBlendState(device.createBlendState(&blend));
}

void drawDeferredLightPasses(GraphicsDevice& device, const DeferredLightPlan& plan, const DeferredLightDraw& draw) {
    if (plan.volumeMarked) {
        if (draw.applyMarkingPass != nullptr) draw.applyMarkingPass(draw.user);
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

namespace engine {

namespace {

// Camera events around the lights.
constexpr int32_t kCameraEventBeforeLighting = 6;
constexpr int32_t kCameraEventAfterLighting = 7;
// Screen quads of full-screen lights sit just beyond the near plane.
constexpr float kLightQuadNearFactor = 1.001f;
// The light pre-pass's light buffer starts at this colour without light.
constexpr const char* kLightBufferName = "engPrepassLightBuffer";

constexpr const char* kFullScreenName = "engLightFullScreen";
constexpr const char* kLightPositionName = "engLightPositionRange";
constexpr const char* kLightDirectionName = "engLightDirection";
constexpr const char* kLightColorName = "engLightColor";
constexpr const char* kLightCookieName = "engLightTexture";
constexpr const char* kAttenuationName = "engLightAttenuationTexture";
constexpr const char* kShadowFadeName = "engLightShadowFade";
constexpr const char* kShadowFadeFirstName = "engLightShadowFadeFirst";
constexpr const char* kShadowFadeSecondName = "engLightShadowFadeSecond";
constexpr const char* kPointShadowName = "engLightPointShadowPositionRange";
constexpr const char* kBlendSourceName = "engLightBlendSource";
constexpr const char* kBlendDestinationName = "engLightBlendDestination";
constexpr const char* kNormalsName = "engCameraNormalsTexture";
constexpr const char* kNormalsAltName = "engCameraGBufferNormals";

// A built-in light mesh as the deferred paths keep it: the pointer with its
// instance id, checked again whenever an object has left the registry since
// the last look (an engine shut down and started again destroys it), and the
// entry a failed look-up named, so that a missing mesh is reported once.
struct KeptLightMesh {
    MeshAsset* mesh = nullptr;
    InstanceId id = 0;
    InstanceId failedEntry = 0;
    bool failed = false;
};
KeptLightMesh gLightMeshes[4];
uint32_t gLightMeshesCheckedAt = 0;
bool gLightMeshesChecked = false;

// The built-in names in the slots' order: small sphere, large sphere, cone,
// and the probes' box (the unit cube primitive).
const char* lightMeshName(int32_t slot) {
    return slot == kReflectionMeshBox ? kBuiltinPrimitiveMeshNames[3] : kBuiltinLightVolumeMeshNames[slot];
}

void keepLightMesh(KeptLightMesh& kept, const char* name) {
    if (kept.mesh != nullptr) {
        ReflectedObject* live = refindLiveObject(kept.id, kept.mesh);
        if (live != nullptr && live->isDerivedFrom(*MeshAsset::staticDescriptor())) return;
        kept.mesh = nullptr;
        kept.id = 0;
    }
    BuiltinResourceTable* table = getBuiltinResourceTable();
    // Before the table is ready nothing is found and nothing reported: look again later.
    if (table == nullptr || !table->isReady()) return;
    const InstanceId entry = table->findInstanceId(MeshAsset::staticDescriptor(), name);
    if (kept.failed && kept.failedEntry == entry) return;
    kept.mesh = findBuiltinMesh(name);
    kept.id = kept.mesh != nullptr ? kept.mesh->getInstanceId() : 0;
    kept.failed = kept.mesh == nullptr;
    kept.failedEntry = entry;
}

const uint32_t* applyMaterialPassDefault(void*, MaterialAsset* material, int32_t pass, ShaderPassContext& context) {
    if (material == nullptr) return nullptr;
    ShaderAsset* shader = material->shaderOrFallback();
    const int32_t subShader = shader != nullptr ? shader->getActiveSubShaderIndex() : 0;
    return material->applyPass(pass, context, subShader, false);
}

void drawLightMeshDefault(void*, const uint32_t* channels, int32_t mesh, const Matrix4x4& matrix) {
    if (mesh < 0 || mesh > kReflectionMeshBox) return;
    MeshAsset* asset = lightVolumeMesh(mesh);
    // A missing built-in mesh was reported when it was looked up.
    if (asset == nullptr || channels == nullptr) return;
    drawMeshImmediatelyWithMatrix(channels, *asset, matrix, -1);
}

Vector4 toVector(const Vector3& v, float w) { return Vector4(v.x, v.y, v.z, w); }

bool isDirectionalLight(const ActiveLight& light) { return light.lightType == kCasterLightSun; }

float lightRangeOf(const ActiveLight& light) {
    return light.light != nullptr ? light.light->getEffectiveRange() : light.positionAndRange.w;
}

// Binds the light buffer's colour (or the current target's) with the
// current target's depth unless it is bound already.
void bindLightTargets(DeferredLightFrame& frame, bool always) {
    RenderTargetTexture* colourOwner = frame.lightBuffer != nullptr ? frame.lightBuffer : frame.currentTarget;
    SurfaceHandle colour = colourOwner != nullptr ? colourOwner->colorSurface() : nullptr;
    SurfaceHandle depth = frame.currentTarget != nullptr ? frame.currentTarget->depthSurface() : nullptr;
    const bool multiThreaded = frame.passContext != nullptr && frame.passContext->parallelRecording != 0;
    if (!always && !multiThreaded && frame.boundColor == colour && colour != nullptr) return;
    setRenderTargets(1, &colour, depth, colourOwner, 0, -1, 0, 0);
    frame.boundColor = colour;
}

// The pre-pass light buffer, made by the first light drawn.
bool ensurePrepassLightBuffer(DeferredLightFrame& frame) {
    if (frame.lightBuffer != nullptr) return true;
    TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool();
    GraphicsDevice* device = frame.device;
    if (pool == nullptr || device == nullptr) return false;
    const int32_t format =
        frame.highRange ? device->getDefaultHdrRenderTargetFormat() : device->getDefaultRenderTargetFormat();
    RenderTargetTexture* buffer = pool->getTemporary(-1, -1, 0, format, 0, 0, 0, 1);
    if (buffer == nullptr) return false;
    buffer->setName(kLightBufferName);
    buffer->setFilterMode(0);
    if (!buffer->ensureCreated()) {
        pool->release(buffer);
        return false;
    }
    frame.lightBuffer = buffer;
    bindLightTargets(frame, true);
    const float value = prepassLightBufferClear(frame.highRange);
    const float colour[4] = {value, value, value, value};
    device->clear(kClearColor, colour, 1.0f, 0);
    if (frame.context != nullptr && frame.context->pathData != nullptr)
        frame.context->pathData->setBuiltinTarget(kBuiltinTargetLightBuffer, buffer);
    return true;
}

struct LightDrawState {
    DeferredLightFrame* frame;
    const ActiveLight* light;
    const uint32_t* channels = nullptr;
};

void applyMarkingPass(void* user) {
    LightDrawState& state = *static_cast<LightDrawState*>(user);
    const DeferredLightServices& services = deferredLightServices();
    state.channels = services.applyMaterialPass != nullptr
                         ? services.applyMaterialPass(services.user, getSecondaryDefaultMaterial(), 0,
                                                      *state.frame->passContext)
                         : nullptr;
}

void applyLightPass(void* user, const DeferredLightPlan& plan, int32_t passIndex) {
    LightDrawState& state = *static_cast<LightDrawState*>(user);
    DeferredLightFrame& frame = *state.frame;
    const DeferredLightPass& pass = plan.passes[passIndex];
    MaterialAsset* material = frame.material;
    if (material != nullptr) {
        material->setVector(propertyIdOf(kShadowFadeFirstName),
                            Vector4(pass.fadeFirst[0], pass.fadeFirst[1], pass.fadeFirst[2], pass.fadeFirst[3]));
        material->setVector(propertyIdOf(kShadowFadeSecondName),
                            Vector4(pass.fadeSecond[0], pass.fadeSecond[1], pass.fadeSecond[2], pass.fadeSecond[3]));
    }
    const int32_t materialPass = frame.prepass ? prepassLightPass(frame.highRange) : 0;
    const DeferredLightServices& services = deferredLightServices();
    state.channels = services.applyMaterialPass != nullptr
                         ? services.applyMaterialPass(services.user, material, materialPass, *frame.passContext)
                         : nullptr;
}

void drawShape(void* user, const DeferredLightPlan& plan, bool) {
    LightDrawState& state = *static_cast<LightDrawState*>(user);
    drawLightShape(*state.frame->device, *state.frame->camera, *state.light, state.channels, plan.fullScreen);
}

// The light's shadow map for this draw: the camera cache's record, or one
// rendered now, and for a directional light its cascades and, when the map
// was rendered now or the camera is stereo, its screen-space mask. `bound` is
// the texture to bind, null for none; `owned` the map rendered now while it
// is still this light's to hand back (a mono mask takes the map back to the
// pool itself); `mask` the mask; `keep` whether the map rendered now stays in
// the camera's cache (in stereo the cache keeps the map and the mask is this
// eye's only; in mono the mask replaces the map).
struct LightShadow {
    RenderTargetTexture* bound = nullptr;
    RenderTargetTexture* owned = nullptr;
    RenderTargetTexture* mask = nullptr;
    Matrix4x4 matrix = Matrix4x4::identity();
    bool keep = false;
    bool stereo = false;
};

const ForwardPathInputs& monoInputsOf(const DeferredLightFrame& frame) {
    static const ForwardPathInputs kNone;
    return frame.inputs != nullptr ? *frame.inputs : kNone;
}

LightShadow renderLightShadow(DeferredLightFrame& frame, DeferredLightRecord& record, bool stereo) {
    LightShadow out;
    out.stereo = stereo;
    const ActiveLight& light = *record.light;
    const ForwardShadowServices& services = forwardShadowServices();
    const bool fresh = record.cached == nullptr;
    ShadowMapRecord map;
    if (!obtainLightShadowMap(monoInputsOf(frame), record.cached, record.shadowData, map)) return out;
    out.bound = map.texture;
    out.owned = fresh ? map.texture : nullptr;
    out.matrix = map.shadowMatrices[0];
    if (!fresh && light.lightType == kCasterLightPoint && frame.material != nullptr)
        frame.material->setVector(propertyIdOf(kPointShadowName),
                                  toVector(light.positionAndRange.xyz(), 1.0f / std::max(lightRangeOf(light), 1e-6f)));
    applyLightCascades(light, map, frame.passContext);
    if (isDirectionalLight(light)) {
        if ((fresh || stereo) && services.collectScreenSpaceShadow != nullptr) {
            out.mask = services.collectScreenSpaceShadow(services.user, frame.inputs, light,
                                                         fresh ? record.shadowData : nullptr, map.texture);
            if (out.mask != nullptr) {
                out.bound = out.mask;
            } else if (!stereo) {
                // A mono collection took the map back to the pool even without
                // a mask: nothing is left to bind, and the light draws unshadowed.
                out.bound = nullptr;
            }
            if (!stereo) out.owned = nullptr;
        }
    }
    if (!fresh) return out;
    const GpuCaps* caps = getGpuCaps();
    const bool cascades = caps != nullptr && getGraphicsTierSettings(caps->graphicsTier).cascadedShadowsAllowed != 0;
    out.keep = keepsDeferredShadowMap(stereo, frame.forwardReceiverInRange, cascades, isDirectionalLight(light));
    if (out.keep && frame.context != nullptr && frame.context->intermediateTargetCache != nullptr &&
        light.light != nullptr) {
        ShadowMapRecord cached = map;
        cached.texture = stereo ? map.texture : (out.mask != nullptr ? out.mask : out.owned);
        if (cached.texture != nullptr)
            IntermediateTargetCache::insert(frame.context->intermediateTargetCache, cached,
                                            static_cast<int32_t>(light.light->ownerInstanceId));
    }
    return out;
}

void bindLightShadow(DeferredLightFrame& frame, const ActiveLight& light, const LightShadow& shadow) {
    PassLightShadow bound;
    bound.light = &light;
    bound.shadowMatrix = shadow.matrix;
    RenderTargetTexture* map = shadow.bound;
    const ForwardShadowServices& services = forwardShadowServices();
    if (services.describeMap != nullptr) {
        services.describeMap(map, &bound.texture, &bound.textureWidth, &bound.textureHeight);
    } else {
        bound.texture = map->getTextureId();
        bound.textureWidth = map->getDataWidth();
        bound.textureHeight = map->getDataHeight();
    }
    const float strength = light.light != nullptr ? light.light->shadowSettings.strength : 1.0f;
    const float fade[4] = {1.0f - strength, 0.0f, 0.0f, 0.0f};
    applyForwardLightShadowGlobals(*frame.device, bound, fade, *frame.passContext);
    if (frame.material != nullptr)
        frame.material->setVector(propertyIdOf(kShadowFadeName), Vector4(fade[0], fade[1], fade[2], fade[3]));
    // Directional and spot lights read the light matrix as their shadow matrix.
    if (light.lightType == kCasterLightSun || light.lightType == kCasterLightSpot)
        std::memcpy(frame.device->builtinValues().matrices[kBuiltinMatrixWorldToLight], shadow.matrix.m,
                    sizeof(shadow.matrix.m));
}

// After the light: what the cache does not keep goes back to the pool.
void releaseFreshShadow(const LightShadow& shadow) {
    TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool();
    if (pool == nullptr) return;
    if (shadow.keep) {
        // The cache holds the map (stereo) or the mask (mono).
        if (shadow.stereo && shadow.mask != nullptr) pool->release(shadow.mask);
        return;
    }
    if (shadow.owned != nullptr) pool->release(shadow.owned);
    if (shadow.mask != nullptr && shadow.mask != shadow.owned) pool->release(shadow.mask);
}

void clearLightShadowKeywords(ShaderPassContext& context) {
    const DeferredShadowKeywords& keywords = deferredShadowKeywords();
    if (keywords.clearShadowKeywords != nullptr) keywords.clearShadowKeywords(context);
}

}  // namespace

DeferredShadowKeywords& deferredShadowKeywords() {
    static DeferredShadowKeywords keywords;
    return keywords;
}

void renderDeferredLightList(DeferredLightFrame& frame, DeferredLightRecords& records) {
    GraphicsDevice& device = *frame.device;
    if (frame.inputs == nullptr) frame.inputs = &records.inputs;
    const bool rasterFlag = device.getRenderModeFlag();
    device.setRenderModeFlag(false);
    device.setMirroredWorld(false);
    frame.defaultStencil = createDisabledStencilState(device);
    SavedMatrixState matrices;
    matrices.capture(device);
    const Matrix4x4 identity = Matrix4x4::identity();
    device.setWorldMatrix(&identity);
    runCameraEvent(*frame.camera, kCameraEventBeforeLighting);
    for (int32_t i = 0; i < records.records.size(); ++i) renderDeferredLight(frame, records.records[i]);
    if (records.mainLight.light != nullptr) renderDeferredLight(frame, records.mainLight);
    clearLightShadowKeywords(*frame.passContext);
    if (frame.prepass) {
        const float* p = frame.shadowFade;
        const float fade[4] = {p[0], p[1], 1.0f, 1.0f};
        std::memcpy(device.builtinValues().vectors[kBuiltinVectorShadowFadeParams], fade, sizeof(fade));
    }
    device.setStencilState(frame.defaultStencil, 0);
    if (!frame.prepass) runCameraEvent(*frame.camera, kCameraEventAfterLighting);
    matrices.restore();
    device.setRenderModeFlag(rasterFlag);
}

DeferredLightServices& deferredLightServices() {
    static DeferredLightServices services{applyMaterialPassDefault, drawLightMeshDefault, nullptr};
    return services;
}

void loadLightVolumeMeshes() {
    const uint32_t stamp = objectUnregistrationCount();
    for (int32_t slot = 0; slot <= kReflectionMeshBox; ++slot) {
        KeptLightMesh& kept = gLightMeshes[slot];
        // Nothing has left the registry since the last look: a kept mesh is live.
        if (gLightMeshesChecked && stamp == gLightMeshesCheckedAt && kept.mesh != nullptr) continue;
        keepLightMesh(kept, lightMeshName(slot));
    }
    gLightMeshesCheckedAt = stamp;
    gLightMeshesChecked = true;
}

MeshAsset* lightVolumeMesh(int32_t mesh) {
    if (mesh < 0 || mesh > kReflectionMeshBox) return nullptr;
    if (!gLightMeshesChecked || objectUnregistrationCount() != gLightMeshesCheckedAt) loadLightVolumeMeshes();
    return gLightMeshes[mesh].mesh;
}

const BindableTexture* bindLightCookie(const ActiveLight& light, MaterialAsset* material) {
    const BindableTexture* cookie = resolveLightCookie(light);
    TextureBase* texture = nullptr;
    if (cookie == nullptr) {
        const SceneEnvironmentSettings* settings = getSceneEnvironmentSettings();
        if (settings != nullptr && settings->defaultLightTextureId() != 0) {
            ReflectedObject* object = resolveInstanceId(settings->defaultLightTextureId());
            if (object != nullptr && object->isDerivedFrom(*TextureBase::staticDescriptor()))
                texture = static_cast<TextureBase*>(object);
        }
        cookie = texture;
    } else {
        texture = const_cast<TextureBase*>(static_cast<const TextureBase*>(cookie));
    }
    if (material != nullptr && texture != nullptr) material->setTexture(propertyIdOf(kLightCookieName), texture);
    return cookie;
}

void drawLightShape(GraphicsDevice& device, CameraComponent& camera, const ActiveLight& light,
                    const uint32_t* passChannels, bool fullScreen) {
    const DeferredLightServices& services = deferredLightServices();
    if (!fullScreen && (light.lightType == kCasterLightPoint || light.lightType == kCasterLightSpot)) {
        const Matrix4x4 localToWorld = light.light != nullptr ? light.light->localToWorld : Matrix4x4::identity();
        const Matrix4x4 matrix = lightVolumeMatrix(light, localToWorld);
        const int32_t mesh = light.lightType == kCasterLightSpot
                                 ? kLightMeshCone
                                 : (usesLargeLightSphere(light) ? kLightMeshLargeSphere : kLightMeshSmallSphere);
        if (services.drawLightMesh != nullptr) services.drawLightMesh(services.user, passChannels, mesh, matrix);
        return;
    }
    if (passChannels == nullptr) return;
    const float depth = camera.getNearClipPlane() * kLightQuadNearFactor;
    const bool twoEyes = device.stereoActive() && device.stereoMode() == 1;
    for (int32_t eye = 0; eye < (twoEyes ? 2 : 1); ++eye) {
        const LightScreenRect& r = light.screenRects[eye];
        const float rect[4] = {r.x, r.y, r.width, r.height};
        drawScreenRectQuad(device, camera, passChannels, rect, depth, twoEyes ? eye : kScreenQuadMono);
    }
}

void renderDeferredLight(DeferredLightFrame& frame, DeferredLightRecord& record) {
    if (record.light == nullptr || record.light->light == nullptr || frame.device == nullptr ||
        frame.camera == nullptr || frame.passContext == nullptr)
        return;
    const ActiveLight& light = *record.light;
    const LightSharedData& data = *light.light;
    GraphicsDevice& device = *frame.device;
    ShaderPassContext& context = *frame.passContext;
    MaterialAsset* material = frame.material;
    const bool stereo = frame.camera->isStereoActive();

    int32_t shadowType = data.shadowSettings.shadowType;
    if (!isDirectionalLight(light) && !frame.localShadowsBuilt) shadowType = 0;
    const DeferredShadowKeywords& keywords = deferredShadowKeywords();
    if (shadowType > 1 && keywords.allowedShadowType != nullptr) shadowType = keywords.allowedShadowType(shadowType);

    setLightKindKeyword(data, context);
    if (light.lightType != kCasterLightArea) {
        Matrix4x4 matrix = Matrix4x4::identity();
        data.computeMatrix(matrix);
        std::memcpy(device.builtinValues().matrices[kBuiltinMatrixWorldToLight], matrix.m, sizeof(matrix.m));
    }
    bindLightCookie(light, material);

    const DeferredLightPlan plan = planDeferredLight(light, *frame.channels, frame.highRange, frame.shadowFade,
                                                     data.shadowSettings.strength);
    context.properties.setFloat(propertyIdOf(kFullScreenName), plan.fullScreen ? 1.0f : 0.0f, 0);
    if (material != nullptr) {
        const float r = lightRangeOf(light);
        const float inverseSquared = r > 0.0f ? 1.0f / (r * r) : 0.0f;
        material->setVector(propertyIdOf(kLightPositionName), toVector(light.positionAndRange.xyz(), inverseSquared));
        material->setVector(propertyIdOf(kLightDirectionName), toVector(data.getForward(), 0.0f));
        material->setVector(propertyIdOf(kLightColorName), data.gpuRecord.color);
        if (TextureBase* attenuation = getBuiltinAttenuationTexture())
            material->setTexture(propertyIdOf(kAttenuationName), attenuation);
    }

    LightShadow shadow;
    const bool shadowed = (record.shadowData != nullptr || record.cached != nullptr) && frame.qualityShadows != 0;
    if (shadowed) {
        const int32_t effective = effectiveDeferredShadowType(shadowType, frame.qualityShadows);
        if (keywords.setShadowKeywords != nullptr)
            keywords.setShadowKeywords(context, light.lightType, effective, frame.shadowProjection);
        SavedViewProjection savedView;
        savedView.capture(device);
        if (frame.context != nullptr) device.setViewMatrix(&frame.context->worldToCamera);
        if (frame.defaultStencil == nullptr) frame.defaultStencil = createDisabledStencilState(device);
        device.setStencilState(frame.defaultStencil, 0);
        shadow = renderLightShadow(frame, record, stereo);
        if (shadow.bound == nullptr) {
            clearLightShadowKeywords(context);
        } else {
            bindLightShadow(frame, light, shadow);
        }
        savedView.restore();
        device.setMirroredWorld(false);
        // Shadow rendering bound targets of its own.
        frame.boundColor = nullptr;
    } else {
        clearLightShadowKeywords(context);
    }

    if (frame.prepass) {
        if (!ensurePrepassLightBuffer(frame)) {
            releaseFreshShadow(shadow);
            return;
        }
        if (shadowed) bindLightTargets(frame, true);
    } else {
        bindLightTargets(frame, false);
    }

    SavedViewProjection saved;
    saved.capture(device);
    if (plan.fullScreen) setOrthoProjection(0.0f, frame.camera->getFarClipPlane(), device);
    if (!frame.prepass && material != nullptr) {
        material->setFloat(propertyIdOf(kBlendSourceName), plan.blendA);
        material->setFloat(propertyIdOf(kBlendDestinationName), plan.blendB);
    }
    LightDrawState state{&frame, &light};
    DeferredLightDraw draw;
    draw.drawShape = drawShape;
    draw.applyLightPass = applyLightPass;
    draw.applyMarkingPass = applyMarkingPass;
    draw.user = &state;
    drawDeferredLightPasses(device, plan, draw);
    releaseFreshShadow(shadow);
    saved.restore();
}

DeferredLightRecords::~DeferredLightRecords() { releaseDeferredLightRecords(*this); }

void buildDeferredLightRecords(DeferredLightRecords& out, CameraRenderContext& context, const CullingResults& results,
                               IntermediateTargetCache* cache, const DeferredReceiverBox& receivers) {
    releaseDeferredLightRecords(out);
    fillForwardPathInputs(context, results, out.inputs);
    out.inputs.targetCache = cache;
    const ActiveLightSet* set = out.inputs.lights;
    if (set == nullptr) return;
    const ForwardShadowServices& services = forwardShadowServices();
    // Shadows at all: the build's switch, the quality level's shadows and the
    // device's support, as the forward path's inputs fold them together.
    const bool shadowsOn = out.inputs.shadowsEnabled;
    CornerBox box{Vector3(receivers.min[0], receivers.min[1], receivers.min[2]),
                  Vector3(receivers.max[0], receivers.max[1], receivers.max[2])};
    // A build may keep shadows to directional lights: the switch the forward
    // path's inputs carry for its lights past the main one.
    const bool otherKindsShadowed = out.inputs.extraLightShadowsBuilt;
    auto fill = [&](const ActiveLight& light, DeferredLightRecord& record) {
        record.light = &light;
        if (!shadowsOn) return;
        if (!otherKindsShadowed && !isDirectionalLight(light)) return;
        if (cache != nullptr && light.light != nullptr) {
            const ShadowMapRecord* found =
                IntermediateTargetCache::find(cache, static_cast<int32_t>(light.light->ownerInstanceId));
            if (found != nullptr && found->texture != nullptr) record.cached = found;
        }
        if (record.cached == nullptr && light.passIndex != -1 && services.computeShadowData != nullptr)
            record.shadowData = services.computeShadowData(services.user, &out.inputs, light, box);
    };
    const int32_t count = set->lights.size();
    out.records.reserve(set->hasMainLight ? count - 1 : count);
    for (int32_t i = 0; i < count; ++i) {
        const ActiveLight& light = set->lights[i];
        if (i == 0 && set->hasMainLight) {
            fill(light, out.mainLight);
            continue;
        }
        if (light.isVisible == 0) continue;
        DeferredLightRecord record;
        fill(light, record);
        out.records.push_back(record);
    }
}

void releaseDeferredLightRecords(DeferredLightRecords& records) {
    const ForwardShadowServices& services = forwardShadowServices();
    auto release = [&](DeferredLightRecord& record) {
        if (record.shadowData != nullptr && services.releaseShadowData != nullptr)
            services.releaseShadowData(record.shadowData);
        record = DeferredLightRecord{};
    };
    for (DeferredLightRecord& record : records.records) release(record);
    records.records.clear();
    release(records.mainLight);
}

void renderDeferredLights(DeferredShadingPass& pass, DeferredLightRecords& records, RenderTargetTexture* currentTarget,
                          const DeferredGBufferTargets& gbuffer, const float shadowFade[4],
                          const LayerChannelMap& channelMap, const DeferredReceiverBox&, bool forwardReceiverInRange) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    ShaderPassContext* context = getShaderPassContext();
    CameraRenderContext* cameraContext = pass.cameraContext;
    if (device == nullptr || context == nullptr || cameraContext == nullptr || cameraContext->camera == nullptr)
        return;
    CameraComponent& camera = *cameraContext->camera;
    // The path found the lights material before it drew anything.
    MaterialAsset* material = pass.lightsMaterial;

    DeferredLightFrame frame;
    frame.context = cameraContext;
    frame.camera = &camera;
    frame.device = device;
    frame.passContext = context;
    frame.material = material;
    frame.highRange = pass.highRange || camera.highRangeActive != 0;
    const QualityLevelManager* quality = getQualityLevelManager();
    if (quality != nullptr && quality->levelCount() > 0) {
        frame.qualityShadows = quality->shadowMode();
        frame.shadowProjection = quality->shadowProjection();
    }
    frame.currentTarget = currentTarget;
    frame.lightBuffer = gbuffer.lightBuffer;
    frame.shadowFade = shadowFade;
    frame.channels = &channelMap;
    frame.forwardReceiverInRange = forwardReceiverInRange;
    loadLightVolumeMeshes();

    if (gbuffer.count > 2 && gbuffer.targets[2] != nullptr) {
        gbuffer.targets[2]->setGlobalTexture(propertyIdOf(kNormalsName), *context);
        gbuffer.targets[2]->setGlobalTexture(propertyIdOf(kNormalsAltName), *context);
    }
    renderDeferredLightList(frame, records);
}

}  // namespace engine
