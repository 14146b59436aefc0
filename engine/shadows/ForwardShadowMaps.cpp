#include "shadows/ForwardShadowMaps.h"

#include <cstring>
#include <new>

#include "app/settings/QualitySettings.h"
#include "core/memory/Memory.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/lights/ActiveLightSet.h"
#include "lighting/lights/LightSharedData.h"
#include "lighting/probes/IntermediateTargetCache.h"
#include "render/camera/CameraComponent.h"
#include "render/culling/CullingResults.h"
#include "render/paths/ForwardPassHelpers.h"
#include "render/paths/ForwardRenderPath.h"
#include "shadows/ShadowMapRendering.h"
#include "shadows/ShadowMatrices.h"
#include "shadows/ShadowSupport.h"

namespace engine {
namespace {

// One light's shadow in one forward pass: its job, what the mask needs and the
// receiver box the job points at.
struct ForwardShadowData final : RefCountedData {
    ~ForwardShadowData() override { releaseShadowMapJob(job); }

    ShadowMapJob* job = nullptr;
    CameraComponent* camera = nullptr;
    LightSharedData* light = nullptr;
    ShaderPassContext* passContext = nullptr;
    CornerBox receivers;
};

ShaderPassContext& passContextOf(ForwardShadowData& data) {
    static ShaderPassContext fallback;
    if (data.passContext != nullptr) return *data.passContext;
    if (ShaderPassContext* global = getShaderPassContext()) return *global;
    return fallback;
}

RefCountedData* computeShadowData(void*, const ForwardPathInputs* inputs, const ActiveLight& light,
                                  const CornerBox& receivers) {
    return inputs != nullptr ? computeForwardShadowData(*inputs, light, receivers) : nullptr;
}

// The map and, beside it, what the later passes of the render bind with it.
RenderTargetTexture* renderMap(void*, RefCountedData* shadowData, ShadowMapRecord* recordOut) {
    auto* data = static_cast<ForwardShadowData*>(shadowData);
    if (data == nullptr || data->job == nullptr) return nullptr;
    RenderTargetTexture* map = renderShadowMap(*data->job, passContextOf(*data));
    // The casters are drawn and each pass's shadow data draws its map once:
    // their nodes are released by the workers while the pass draws, and the
    // job's release (with the pass) finishes that.
    data->job->casterQueue.startClear();
    if (map != nullptr && recordOut != nullptr) describeRenderedShadowMap(*data->job, map, *recordOut);
    return map;
}

// The mask of the pass's camera; a map from the cache comes without shadow
// data (every eye of a stereo camera makes its own), and the light gives
// what its job would.
RenderTargetTexture* collectMask(void*, const ForwardPathInputs* inputs, const ActiveLight& light,
                                 RefCountedData* shadowData, RenderTargetTexture* map) {
    auto* data = static_cast<ForwardShadowData*>(shadowData);
    const ShadowMapJob* job = data != nullptr ? data->job : nullptr;
    CameraComponent* camera = data != nullptr ? data->camera : (inputs != nullptr ? inputs->camera : nullptr);
    LightSharedData* shared = light.light;
    if (camera == nullptr || shared == nullptr || map == nullptr) {
        // As every mono collection: the map goes back to the pool, mask or not.
        if (map != nullptr && (inputs == nullptr || !inputs->stereoActive))
            if (TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool()) pool->release(map);
        return nullptr;
    }
    static ShaderPassContext fallback;
    ShaderPassContext* global = getShaderPassContext();
    ShaderPassContext& context = data != nullptr                                       ? passContextOf(*data)
                                 : inputs != nullptr && inputs->passContext != nullptr ? *inputs->passContext
                                 : global != nullptr                                   ? *global
                                                                                       : fallback;
    const int32_t shadowType = job != nullptr ? job->shadowType : shared->shadowSettings.shadowType;
    const bool soft = job != nullptr ? job->buildSoftShadows != 0 : currentShadowQualityValues().buildSoftShadows;
    setLightKeywordBits(context, kShadowLightDirectional, shadowType, kShadowLightDirectional, true, soft);
    // The mask reads the map under the built-in name, which otherwise still
    // holds what the previous pass drew with (the last mask), and, from the
    // job that drew the map, every cascade's matrix, sphere and split (a map
    // from the cache keeps the values its first mask set).
    if (GraphicsDevice* device = getCurrentGraphicsDevice()) {
        BuiltinTextureSlot& slot = device->builtinValues().textures[kBuiltinTextureShadowMapTexture];
        slot.textureId = map->getTextureId();
        slot.dimensionKind = 2;
        if (job != nullptr) {
            std::memcpy(device->builtinValues().matrices[kBuiltinMatrixWorldToShadow0], job->cascadeMatrices[0].m,
                        sizeof(job->cascadeMatrices[0].m));
            setCascadeShadowUniforms(job->cascadeMatrices, job->cascadeCount, job->splitDistances, job->cascadeSpheres,
                                     *device, context);
        }
    }
    return renderScreenSpaceShadows(*camera, *shared, map, shadowType, kShadowLightDirectional, context);
}

// A directional map's cascades from its record, on the current device.
void applyCascades(const ShadowMapRecord& record, ShaderPassContext& context) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    setCascadeShadowUniforms(record.shadowMatrices, record.cascadeCount, record.splitDistances, record.cascadeSpheres,
                             *device, context);
}

void releaseData(RefCountedData* shadowData) {
    if (shadowData != nullptr) shadowData->release(kMemFrame);
}

void setCasterKeywords(ShaderPassContext& context, int32_t) {
    setLightKeywordBits(context, kShadowLightDirectional, 1, kShadowLightDirectional, false, false);
}

}  // namespace

static_assert(kShadowMapRecordCascades == kMaxShadowCascades, "the cached record holds every cascade");

void describeRenderedShadowMap(const ShadowMapJob& job, RenderTargetTexture* map, ShadowMapRecord& out) {
    out.texture = map;
    for (int32_t i = 0; i < kMaxShadowCascades; ++i) {
        out.shadowMatrices[i] = job.cascadeMatrices[i];
        out.cascadeSpheres[i] = job.cascadeSpheres[i];
    }
    for (int32_t i = 0; i <= kMaxShadowCascades; ++i) out.splitDistances[i] = job.splitDistances[i];
    out.cascadeCount = job.cascadeCount;
}

ShadowLightParameters shadowLightParametersOf(const LightSharedData& light) {
    ShadowLightParameters out;
    out.type = light.lightType;
    out.range = light.range;
    out.effectiveRange = light.getEffectiveRange();
    out.spotCotangent = light.spotCotangent;
    out.shadowType = light.shadowSettings.shadowType;
    out.bias = light.shadowSettings.bias;
    out.normalBias = light.shadowSettings.normalBias;
    out.shadowNearPlane = light.shadowSettings.nearPlane;
    out.resolutionLevel = light.getShadowResolutionLevel();
    out.customResolution = light.shadowSettings.customResolution;
    out.lightToWorld = light.localToWorld;
    out.worldToLight = light.worldToLocal;
    out.eventCommandLists = light.eventCommandLists;
    return out;
}

ShadowQualityValues currentShadowQualityValues() {
    ShadowQualityValues out;
    const QualityLevelManager* quality = getQualityLevelManager();
    if (quality == nullptr || quality->levelCount() == 0) return out;
    out.shadowMode = quality->shadowMode();
    out.projection = quality->shadowProjection();
    out.cascadeCount = quality->shadowCascadeCount();
    out.shadowDistance = quality->shadowDistance();
    out.twoCascadeSplit = quality->twoCascadeSplit();
    const Vector3 splits = quality->fourCascadeSplits();
    out.fourCascadeSplits[0] = splits.x;
    out.fourCascadeSplits[1] = splits.y;
    out.fourCascadeSplits[2] = splits.z;
    return out;
}

RefCountedData* computeForwardShadowData(const ForwardPathInputs& inputs, const ActiveLight& light,
                                         const CornerBox& receivers) {
    const CullingResults* results = inputs.cullingResults;
    const GpuCaps* caps = getGpuCaps();
    if (results == nullptr || inputs.renderState == nullptr || inputs.lights == nullptr || light.light == nullptr ||
        caps == nullptr)
        return nullptr;
    // The caster records name lights by their index in the camera's set.
    const ActiveLight* first = inputs.lights->lights.data();
    const int32_t index = static_cast<int32_t>(&light - first);
    if (index < 0 || index >= inputs.lights->lights.size()) return nullptr;
    const LightCasterRecord* casters = nullptr;
    for (const LightCasterRecord& record : results->casterRecords) {
        if (record.lightIndex == index) {
            casters = &record;
            break;
        }
    }
    if (casters == nullptr) return nullptr;

    void* memory = memAllocate(sizeof(ForwardShadowData), alignof(ForwardShadowData), kMemFrame, 0, __FILE__, __LINE__);
    if (memory == nullptr) return nullptr;
    auto* data = new (memory) ForwardShadowData;
    data->camera = inputs.camera;
    data->light = light.light;
    data->passContext = inputs.passContext;
    data->receivers = receivers;

    waitForJob(casters->fence);
    ShadowJobRequest request;
    request.camera = inputs.renderState;
    request.light = shadowLightParametersOf(*light.light);
    request.quality = currentShadowQualityValues();
    request.inputs = results->parameters.inputs;
    request.visible = casters->visible;
    request.detailLevels = results->parameters.detailLevels;
    request.receiverBounds = &data->receivers;
    request.earlyFill = &casters->earlyFill;
    // A directional light covers the whole view; a local light its screen rectangle.
    const bool directional = light.lightType == kShadowLightDirectional;
    request.coverageX = directional ? 1.0f : light.screenRects[0].width;
    request.coverageY = directional ? 1.0f : light.screenRects[0].height;
    if (inputs.camera != nullptr) {
        request.standardProjection = inputs.camera->getProjectionMatrix();
        request.cameraToWorld = inputs.camera->getCameraToWorldMatrix();
    }
    data->job = prepareShadowMapJob(request, *caps);
    if (data->job == nullptr) {
        data->release(kMemFrame);
        return nullptr;
    }
    return data;
}

void installForwardShadowServices() {
    ForwardShadowServices& services = forwardShadowServices();
    services.computeShadowData = computeShadowData;
    services.renderShadowMap = renderMap;
    services.collectScreenSpaceShadow = collectMask;
    services.releaseShadowData = releaseData;
    services.describeMap = nullptr;
    services.clearShadowKeywords = clearPassStateBits;
    services.setCasterKeywords = setCasterKeywords;
    services.applyCascades = applyCascades;
}

}  // namespace engine
