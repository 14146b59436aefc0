#include "render/paths/DeferredShadingPass.h"

#include <cfloat>
#include <cmath>

#include "core/memory/Memory.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/shaders/RenderStates.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "render/nodes/RenderNode.h"
#include "render/nodes/RendererDrawInfo.h"
#include "render/paths/DeferredShadingPath.h"
#include "render/paths/ForwardPassHelpers.h"
#include "render/paths/ObjectDrawState.h"
#include "render/paths/RenderJobPassData.h"

namespace engine {

namespace {

// Lightmap index values that mean "no lightmap": the low index of a baked
// object is below the first of them.
constexpr uint16_t kFirstUnbakedLightmapIndex = 0xFFFE;

int32_t runtimeDeferredSubShader(ShaderAsset* shader) {
    ShaderRuntime* runtime = shader != nullptr ? shader->runtimeData() : nullptr;
    if (runtime == nullptr) return -1;
    const int32_t index = runtime->categorySubShader[kPassCategoryDeferred];
    return index >= 0 && index < runtime->subShaderCount() ? index : -1;
}

const DeferredShadingServices kRuntimeServices{runtimeDeferredSubShader, defaultForwardShaderQueries(),
                                               NodeDrawBatcher::defaultServices()};

// A receiver in range is a shadow receiver whose flags say it is within the distance.
bool receivesShadows(const RenderNode& node) {
    return (node.renderData.renderFlags & kRenderFlagReceivesShadows) != 0;
}

}  // namespace

const DeferredShadingServices& defaultDeferredShadingServices() { return kRuntimeServices; }

DeferredShadingPass::DeferredShadingPass(MemoryLabel label)
    : entries(label),
      entryFlags(label),
      drawOrder(label) {}

DeferredShadingPass::~DeferredShadingPass() = default;

DeferredReceiverBox::DeferredReceiverBox() : min{FLT_MAX, FLT_MAX, FLT_MAX}, max{-FLT_MAX, -FLT_MAX, -FLT_MAX} {}

void DeferredReceiverBox::grow(const AABB& bounds) {
    const float lo[3] = {bounds.center.x - bounds.extent.x, bounds.center.y - bounds.extent.y,
                         bounds.center.z - bounds.extent.z};
    const float hi[3] = {bounds.center.x + bounds.extent.x, bounds.center.y + bounds.extent.y,
                         bounds.center.z + bounds.extent.z};
    for (int32_t axis = 0; axis < 3; ++axis) {
        if (lo[axis] < min[axis]) min[axis] = lo[axis];
        if (hi[axis] > max[axis]) max[axis] = hi[axis];
    }
}

void DeferredReceiverBox::widen(float epsilon) {
    if (!grown()) return;
    for (int32_t axis = 0; axis < 3; ++axis) {
        min[axis] -= epsilon;
        max[axis] += epsilon;
    }
}

void setDeferredEntries(DeferredShadingPass& pass, const RenderQueueEntry* queue, int32_t count) {
    pass.entries.resize(count);
    pass.drawOrder.resize(count);
    for (int32_t i = 0; i < count; ++i) {
        pass.entries[i] = queue[i];
        pass.drawOrder[i] = static_cast<uint32_t>(i);
    }
}

bool hasBakedLightmap(const RenderNode& node) { return node.renderData.lightmapIndex() < kFirstUnbakedLightmapIndex; }

bool isLitByDynamicProbes(const RenderNode& node, bool lightProbes, bool probeVolumes) {
    return nodeUsesProbeLighting(node, lightProbes, probeVolumes);
}

bool isWithinShadowDistance(const RenderQueueEntry& entry, const RenderNode& node, const Matrix4x4& worldToCamera,
                            float shadowDistance) {
    const Vector3& extent = node.renderData.worldBounds.extent;
    // Row 2 of the view: the view axis in world space.
    const float reach = std::fabs(worldToCamera.m[2]) * extent.x + std::fabs(worldToCamera.m[6]) * extent.y +
                        std::fabs(worldToCamera.m[10]) * extent.z;
    return entry.viewDepth - reach <= shadowDistance;
}

int32_t deferredSubShaderOf(const DeferredShadingPass& pass, const RenderQueueEntry& entry) {
    if (entry.subShader != kUnchosenSubShader) return entry.subShader;
    const DeferredShadingServices& services = pass.services != nullptr ? *pass.services : kRuntimeServices;
    return services.deferredSubShader != nullptr ? services.deferredSubShader(entry.shader) : -1;
}

bool shaderHasShadowCasterPass(ShaderAsset* shader) {
    ShaderRuntime* runtime = shader != nullptr ? shader->runtimeData() : nullptr;
    return runtime != nullptr && runtime->categorySubShader[kPassCategoryShadow] >= 0;
}

void classifyDeferredEntries(DeferredShadingPass& pass) {
    const int32_t count = pass.entries.size();
    DynamicArray<RenderQueueEntry>* forward = pass.forwardEntries;
    if (forward != nullptr) forward->reserve(forward->size() + count);
    pass.forwardReceiverInRange = 0;
    pass.entryFlags.resize(count);
    for (int32_t i = 0; i < count; ++i) pass.entryFlags[i] = 0;

    for (int32_t k = 0; k < pass.drawOrder.size(); ++k) {
        const int32_t index = static_cast<int32_t>(pass.drawOrder[k]);
        const RenderQueueEntry& entry = pass.entries[index];
        const RenderNode& node = pass.nodes[entry.nodeIndex];
        const bool inRange = isWithinShadowDistance(entry, node, pass.worldToCamera, pass.shadowDistance);
        const bool receiverInRange = inRange && receivesShadows(node);
        if (inRange) {
            pass.entryFlags[index] = kDeferredEntryInShadowRange;
            if (receiverInRange) pass.receiverBounds.grow(node.renderData.worldBounds);
        }
        if (deferredSubShaderOf(pass, entry) < 0) {
            if (receiverInRange) pass.forwardReceiverInRange = 1;
            if (forward != nullptr) forward->push_back(entry);
            continue;
        }
        const bool baked = hasBakedLightmap(node) ||
                           isLitByDynamicProbes(node, pass.lightProbeLighting, pass.probeVolumeLighting);
        if (baked && pass.bakedMainLight) {
            if (receiverInRange) pass.forwardReceiverInRange = 1;
            if (forward != nullptr) forward->push_back(entry);
            pass.entryFlags[index] |= kDeferredEntryDrawnForward;
        }
    }
}

void classifyDeferredEntriesJob(void* pass) { classifyDeferredEntries(*static_cast<DeferredShadingPass*>(pass)); }

uint32_t gbufferStencilBits(const DeferredShadingPass& pass, int32_t entryIndex) {
    const RenderQueueEntry& entry = pass.entries[entryIndex];
    const RenderNode& node = pass.nodes[entry.nodeIndex];
    uint32_t bits = kGBufferStencilCovered;
    if (!hasBakedLightmap(node) && !isLitByDynamicProbes(node, pass.lightProbeLighting, pass.probeVolumeLighting))
        bits |= kGBufferStencilDynamicallyLit;
    if ((pass.entryFlags[entryIndex] & kDeferredEntryInShadowRange) == 0) bits |= kGBufferStencilBeyondShadows;
    const int32_t layer = node.layer;
    if (layer >= 0 && layer < 32 && (pass.channelMap.layerMask & (1u << layer)) != 0) {
        const int32_t channel = pass.channelMap.channels[layer];
        if (channel >= 0 && channel < kLayerChannelCount) bits |= 1u << channel;
    }
    return bits;
}

GBufferJobSplit computeGBufferJobSplit(int32_t entryCount, bool multiThreadedCommands, int32_t workerCount) {
    GBufferJobSplit split;
    // At least one job, whatever the worker count: no workers must not
    // divide the entries by zero.
    split.jobs = forwardJobCount(false, multiThreadedCommands, workerCount);
    split.chunkSize = forwardChunkSize(entryCount, split.jobs);
    split.chunks = entryCount > 0 ? (entryCount + split.chunkSize - 1) / split.chunkSize : 0;
    return split;
}

DeferredPassDrawer::DeferredPassDrawer(const ForwardShaderQueries& shaders,
                                       const NodeDrawBatcher::Services& batcherServices, ShaderPassContext* passContext,
                                       const RenderNode* nodes, bool batching, StencilStateHandle stencil)
    : shaders_(shaders), passContext_(passContext), nodes_(nodes), stencil_(stencil), batcher_(batcherServices) {
    batcher_.init(passContext, nodes, batching, true);
}

void DeferredPassDrawer::draw(GraphicsDevice& device, const RenderQueueEntry& entry, int32_t subShader,
                              int32_t lightMode, bool setStencil, uint32_t stencilValue, uint64_t stateKey) {
    const int32_t nodeIndex = static_cast<int32_t>(entry.nodeIndex);
    const RenderNode& node = nodes_[nodeIndex];
    MaterialSharedData* material =
        entry.materialSlot < node.materialCount ? node.materials[entry.materialSlot].shared : nullptr;
    if (material == nullptr || shaders_.passCount == nullptr || shaders_.passInfo == nullptr) return;
    const int32_t passCount = shaders_.passCount(entry.shader, subShader);
    for (int32_t passIndex = 0; passIndex < passCount; ++passIndex) {
        const ForwardPassInfo info = shaders_.passInfo(entry.shader, subShader, passIndex);
        if (info.lightMode != lightMode) continue;
        const bool changed = !haveState_ || material != lastMaterial_ || entry.shader != lastShader_ ||
                             info.pass != lastPass_ || passIndex != lastPassIndex_ || stencilValue != lastStencil_ ||
                             stateKey != lastKey_ || batcher_.currentPass() == nullptr;
        if (changed) {
            batcher_.flush();
            haveState_ = true;
            lastMaterial_ = material;
            lastShader_ = entry.shader;
            lastPass_ = info.pass;
            lastPassIndex_ = passIndex;
            lastStencil_ = stencilValue;
            lastKey_ = stateKey;
            if (passContext_ != nullptr) {
                setFadeBits(*passContext_, node.lodFade > 0.0f ? 1 : (node.lodFade < 0.0f ? -1 : 0));
                batcher_.preparePass(*passContext_, material, entry.shader, info.pass, passIndex, info.batching, 0, 0,
                                     nullptr);
            }
            if (setStencil)
                device.setStencilState(stencil_, static_cast<int32_t>(stencilValue) | device.reservedStencilBits());
        }
        batcher_.addDraw({nodeIndex, entry.subMesh});
    }
}

void drawGBufferChunkJob(void* jobState, void* passPointer) {
    RenderJobPassData& job = *static_cast<RenderJobPassData*>(jobState);
    const DeferredShadingPass& pass = *static_cast<const DeferredShadingPass*>(passPointer);
    const DeferredShadingServices& services = pass.services != nullptr ? *pass.services : kRuntimeServices;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    ShaderPassContext& context = job.passContext;
    DeferredPassDrawer drawer(services.shaders, services.batcher, &context, pass.nodes,
                              (pass.flags & kDeferredPassBatching) != 0,
                              static_cast<StencilStateHandle>(job.depthStencilState));
    const DrawStateTarget target{device, &drawer.batcher()};
    LightmapScaleOffsetCache lightmapCache;
    lightmapCache.init(target);
    FadeValueCache fadeCache;
    fadeCache.init(target);
    ShCoefficientCache ambientCache;
    ambientCache.init(target);
    ProbeVolumeCache volumeCache;
    volumeCache.init(target);
    // With deferred reflections the probes are drawn from screen space:
    // every object samples the default (cleared) record, written once.
    ProbeBlendCache reflectionCache;
    reflectionCache.init(target);
    resetProbeBlend(reflectionCache);
    float ambient[27];

    for (int32_t k = job.firstIndex; k < job.endIndex; ++k) {
        const int32_t index = static_cast<int32_t>(pass.drawOrder[k]);
        const RenderQueueEntry& entry = pass.entries[index];
        const int32_t subShader = deferredSubShaderOf(pass, entry);
        if (subShader < 0 || (pass.entryFlags[index] & kDeferredEntryDrawnForward) != 0) continue;
        const RenderNode& node = pass.nodes[entry.nodeIndex];
        uint32_t drawFlags = node.nodeFlags;
        if (hasBakedLightmap(node) || isLitByDynamicProbes(node, pass.lightProbeLighting, pass.probeVolumeLighting))
            drawFlags &= ~kNodeDrawFlagDynamicLighting;
        const uint64_t stateKey = static_cast<uint64_t>(drawFlags) << 32 | node.renderData.lightmapIndexWord;
        lightmapCache.setForNode(node);
        fadeCache.setFadeValue(node.lodFade, false);
        const bool dynamicGi = isLitByDynamicProbes(node, pass.lightProbeLighting, pass.probeVolumeLighting);
        computeNodeAmbient(pass.defaultAmbient, node, dynamicGi, pass.probes, ambient);
        applyAmbientIfChanged(ambientCache, ambient);
        drawer.draw(*device, entry, subShader, kPassLightDeferredShading, true, gbufferStencilBits(pass, index),
                    stateKey);
    }
    drawer.flush();
    context.value &= ~kPassContextInstancing;
}

GBufferJobSplit runGBufferJobs(DeferredShadingPass& pass, const ShaderPassContext& passContext,
                               StencilStateHandle stencil, bool multiThreadedCommands, int32_t workerCount,
                               JobFence& classification, ForwardJobRunner runner, void* runnerUser) {
    const int32_t count = pass.entries.size();
    const GBufferJobSplit split = computeGBufferJobSplit(count, multiThreadedCommands, workerCount);
    waitForJobAndClear(classification);
    if (split.chunks == 0) return split;
    DynamicArray<void*> states(kMemFrame);
    states.reserve(split.chunks);
    for (int32_t c = 0; c < split.chunks; ++c) {
        RenderJobPassData* state = createRenderJobPassData(passContext, pass.cameraContext);
        if (state == nullptr) break;
        state->depthStencilState = stencil;
        state->shadows = pass.bakedMainLight ? 1 : 0;
        state->firstIndex = c * split.chunkSize;
        state->endIndex = c == split.chunks - 1 ? count : (c + 1) * split.chunkSize;
        states.push_back(state);
    }
    JobFence none;
    (runner != nullptr ? runner : runForwardJobsInline)(runnerUser, none, drawGBufferChunkJob, states.data(),
                                                        states.size(), &pass);
    for (void* state : states) static_cast<RenderJobPassData*>(state)->releaseData();
    return split;
}

}  // namespace engine
