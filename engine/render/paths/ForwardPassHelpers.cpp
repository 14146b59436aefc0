/*
 * Keeps the shadow records of a forward pass's lights and works out how its draws are split into
 * jobs and chunks. Receivers are gathered first, through addShadowReceiver or
 * addShadowReceiverBox, then resolvePassLightShadows gives each record a cached map or shadow
 * data. applyForwardLightShadowGlobals later writes a record that has a texture into the device
 * built-ins, and releasePassLightShadows drops the shadow data at the end. What belongs to the
 * shadow module is reached through function pointers in ForwardShadowServices, which are tested
 * for null before they are called here.
 */
#include "render/paths/ForwardPassHelpers.h"

#include <cstring>

#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/shaders/RenderStates.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "gfx/textures/TextureBase.h"
#include "lighting/lights/ActiveLightSet.h"
#include "lighting/lights/LightSharedData.h"
#include "lighting/probes/IntermediateTargetCache.h"

namespace engine {

// A stored mode without a case here maps to kPassLightNone, so an unknown value is not mistaken
// for a drawable pass.
int32_t passLightModeOf(int32_t passMode) {
    switch (passMode) {
        case kPassModeAlways: return kPassLightAlways;
        case kPassModeUnlit: return kPassLightVertex;
        case kPassModeVertexLit: return kPassLightVertexLightmapped;
        case kPassModeVertexLitBaked: return kPassLightVertexLightmappedLevel3;
        case kPassModeLitBase: return kPassLightForwardBase;
        case kPassModeLitAdditive: return kPassLightForwardAdd;
        case kPassModeDeferredFill: return kPassLightDeferredBase;
        case kPassModeDeferredLight: return kPassLightDeferredFinal;
        case kPassModeMotion: return kPassLightMotion;
        default: return kPassLightNone;
    }
}

SubShaderRuntime* subShaderOf(ShaderAsset* shader, int32_t index) {
    ShaderRuntime* runtime = shader != nullptr ? shader->runtimeData() : nullptr;
    if (runtime == nullptr || index < 0 || index >= runtime->subShaderCount()) return nullptr;
    return runtime->subShaders[index];
}

bool isShaderLevelAbove2WithFlag(const GpuCaps& caps) {
    return caps.shaderLevel >= 30 && caps.supportsLevel3LightmapPasses;
}

// Shadow data alone does not count: it is the input for rendering a map, not a map.
bool PassLightShadow::hasMap() const { return texture != 0 || cached != nullptr; }

// One instance, built on the first call. It is returned by mutable reference so that the shadow
// library can fill in its functions.
ForwardShadowServices& forwardShadowServices() {
    static ForwardShadowServices services;
    return services;
}

void clearShadowKeywords(ShaderPassContext& context) {
    const ForwardShadowServices& services = forwardShadowServices();
    if (services.clearShadowKeywords != nullptr) services.clearShadowKeywords(context);
}

namespace {

// Lights are matched by address, so a light must stay at the same address while records are
// gathered. The result points into the array and should not be kept across an append, which may
// move the records.
PassLightShadow* findRecord(DynamicArray<PassLightShadow>& records, const ActiveLight* light) {
    for (PassLightShadow& record : records) {
        if (record.light == light) return &record;
    }
    return nullptr;
}

int32_t ownerIdOf(const ActiveLight& light) {
    return light.light != nullptr ? static_cast<int32_t>(light.light->ownerInstanceId) : 0;
}

void resolveRecord(PassLightShadow& record, IntermediateTargetCache* cache, const ForwardShadowServices& services,
                   const ForwardPathInputs* inputs) {
    if (record.light == nullptr) return;
    ShadowMapRecord* found = cache != nullptr ? IntermediateTargetCache::find(cache, ownerIdOf(*record.light)) : nullptr;
    // A cached map wins, and the record then gets no shadow data and its receivers stay unwidened.
    // A cache entry without a texture counts as not found.
    if (found != nullptr && found->texture != nullptr) {
        record.cached = found;
        return;
    }
    if (services.computeShadowData == nullptr) return;
    CornerBox widened = record.receivers;
    const Vector3 epsilon{kShadowReceiverEpsilon, kShadowReceiverEpsilon, kShadowReceiverEpsilon};
    widened.min -= epsilon;
    widened.max += epsilon;
    // The widened box is stored back, so resolving the same record twice would widen it twice. An
    // x range of 1 to 2 becomes 0.99 to 2.01.
    record.receivers = widened;
    record.shadowData = services.computeShadowData(services.user, inputs, *record.light, record.receivers);
}

void releaseRecord(PassLightShadow& record, const ForwardShadowServices& services) {
    if (record.shadowData != nullptr && services.releaseShadowData != nullptr)
        services.releaseShadowData(record.shadowData);
    // Clearing the pointer makes a second release of the same record do nothing.
    record.shadowData = nullptr;
}

}  // namespace

void addShadowReceiver(const ActiveLight& light, const Matrix4x4& worldToCamera, float shadowDistance,
                       DynamicArray<PassLightShadow>& records, const AABB& bounds) {
    // Centre and half-size become corners: a centre of 5 with an extent of 2 spans 3 to 7.
    addShadowReceiverBox(light, worldToCamera, shadowDistance, records,
                         CornerBox{bounds.center - bounds.extent, bounds.center + bounds.extent});
}

void addShadowReceiverBox(const ActiveLight& light, const Matrix4x4& worldToCamera, float shadowDistance,
                          DynamicArray<PassLightShadow>& records, const CornerBox& box) {
    // A light that already has a record skips the distance test below; its box just grows to take
    // in both corners.
    if (PassLightShadow* record = findRecord(records, &light)) {
        encapsulatePoint(record->receivers, box.min);
        encapsulatePoint(record->receivers, box.max);
        return;
    }
    // A sun light is not tested, since its shadows do not depend on a position or range.
    if (light.lightType != kCasterLightSun) {
        const Vector3 position{light.positionAndRange.x, light.positionAndRange.y, light.positionAndRange.z};
        // This is the third row of the column-major matrix times the position, giving the z in
        // camera space alone.
        const float viewZ = worldToCamera.m[2] * position.x + worldToCamera.m[6] * position.y +
                            worldToCamera.m[10] * position.z + worldToCamera.m[14];
        const float range = light.light != nullptr ? light.light->getEffectiveRange() : light.positionAndRange.w;
        // The camera looks down negative z, so -viewZ is the depth. At viewZ -60 with range 10 the
        // nearest reach is 50: a shadow distance of 40 drops the light, while 50 keeps it.
        if (-viewZ - range > shadowDistance) return;
    }
    PassLightShadow record;
    record.light = &light;
    record.receivers = box;
    records.push_back(record);
}

const ActiveLight* resolvePassLightShadows(PassLightShadow& main, DynamicArray<PassLightShadow>& extras,
                                           IntermediateTargetCache* cache, const ForwardShadowServices& services,
                                           const ForwardPathInputs* inputs) {
    resolveRecord(main, cache, services, inputs);
    for (PassLightShadow& record : extras) {
        // The main light may also have an extra record; skipping it avoids asking for shadow data
        // twice for one light.
        if (record.light != main.light) resolveRecord(record, cache, services, inputs);
    }
    if (main.light == nullptr) return nullptr;
    // Shadow data is enough here, unlike in hasMap, because the map can still be rendered from it.
    return main.cached != nullptr || main.shadowData != nullptr ? main.light : nullptr;
}

void releasePassLightShadows(PassLightShadow& main, DynamicArray<PassLightShadow>& extras,
                             const ForwardShadowServices& services) {
    releaseRecord(main, services);
    for (PassLightShadow& record : extras) releaseRecord(record, services);
}

// Grows the capacity and never shrinks it, so a smaller request leaves the array alone.
void reservePassLightRecords(DynamicArray<PassLightShadow>& records, int32_t capacity) {
    if (capacity > static_cast<int32_t>(records.capacity())) records.reserve(capacity);
}

void applyForwardLightShadowGlobals(GraphicsDevice& device, const PassLightShadow& record, const float fadeParams[4],
                                    ShaderPassContext& context) {
    // Without a texture id the built-ins keep what the previous light wrote.
    if (record.texture == 0) return;
    BuiltinValueBlock& builtins = device.builtinValues();
    std::memcpy(builtins.matrices[kBuiltinMatrixWorldToShadow0], record.shadowMatrix.m, sizeof(float) * 16);
    std::memcpy(builtins.vectors[kBuiltinVectorShadowFadeParams], fadeParams, sizeof(float) * 4);
    // An unknown size of 0 is replaced by 1 to avoid dividing by zero below.
    const float width = record.textureWidth > 0 ? static_cast<float>(record.textureWidth) : 1.0f;
    const float height = record.textureHeight > 0 ? static_cast<float>(record.textureHeight) : 1.0f;
    const float dx = kShadowOffsetTexels / width;
    const float dy = kShadowOffsetTexels / height;
    // Four diagonal samples around the texel. A 1024 wide map gives dx = 0.5 / 1024, about
    // 0.00049.
    const float offsets[4][2] = {{-dx, -dy}, {dx, -dy}, {-dx, dy}, {dx, dy}};
    for (int32_t i = 0; i < 4; ++i) {
        float* slot = builtins.vectors[kBuiltinVectorShadowOffsets0 + i];
        slot[0] = offsets[i][0];
        slot[1] = offsets[i][1];
        slot[2] = 0.0f;
        slot[3] = 0.0f;
    }
    BuiltinTextureSlot& texture = builtins.textures[kBuiltinTextureShadowMapTexture];
    texture.textureId = record.texture;
    // A point light's map is a cube map; every other map and mask is flat.
    const bool cube = record.light != nullptr && record.light->lightType == kCasterLightPoint;
    texture.dimensionKind = cube ? kTextureDimensionCube : kTextureDimension2D;
    (void)context;
}

int32_t forwardJobCount(bool singleJobFlag, bool multiThreadedCommands, int32_t workerCount) {
    if (singleJobFlag || !multiThreadedCommands) return 1;
    return workerCount > 1 ? workerCount : 1;
}

int32_t forwardChunkSize(int32_t drawCount, int32_t jobCount) {
    const int32_t jobs = jobCount > 0 ? jobCount : 1;
    // Adding 1 after the rounded-down division keeps the chunks from outnumbering the jobs. 1000
    // draws on 4 jobs give 251 per chunk, so 4 chunks; 300 draws give 76, which is raised to 128.
    const int32_t size = drawCount / jobs + 1;
    return size <= kMinimumChunkDraws ? kMinimumChunkDraws : size;
}

void computeForwardChunkStarts(const int32_t* drawQueues, int32_t drawCount, int32_t chunkSize,
                               const int32_t* trailingQueues, int32_t trailingCount, bool callbacksForbidden,
                               ForwardChunkStart* starts, int32_t chunkCount) {
    int32_t reached = kNoQueueReached;
    int32_t next = 0;
    for (int32_t i = 0; i < drawCount; ++i) {
        // The start is stored before this draw's own queue is taken in. With draw queues 2000,
        // 2000, 3000, 3000, chunks of 2 and trailing queues 2500 and 3000, chunk 1 starts at
        // trailing node 0 with queue 2000 reached.
        if (chunkSize > 0 && i % chunkSize == 0) {
            const int32_t chunk = i / chunkSize;
            // Chunks beyond the caller's array are skipped, and array entries past the last chunk
            // keep their values.
            if (chunk < chunkCount) starts[chunk] = {next, reached};
        }
        // The reached queue only rises, so a lower queue later in the list changes nothing. With
        // callbacks forbidden it is still tracked, but the next trailing node stays 0.
        if (drawQueues[i] > reached) {
            reached = drawQueues[i];
            if (!callbacksForbidden) {
                while (next < trailingCount && trailingQueues[next] <= reached) ++next;
            }
        }
    }
}

}  // namespace engine
