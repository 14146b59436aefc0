#include "render/paths/ForwardRenderPath.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "core/memory/Memory.h"
#include "core/threads/MainThreadSections.h"
#include "drawing/nodes/LightmapBinding.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderPass.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/targets/GrabPasses.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/DefaultShaderTable.h"
#include "lighting/lights/ActiveLightSet.h"
#include "lighting/lights/LightRenderData.h"
#include "lighting/lights/LightSharedData.h"
#include "lighting/probes/IntermediateTargetCache.h"
#include "platform/Thread.h"
#include "render/camera/CameraComponent.h"
#include "render/culling/CullingTests.h"
#include "render/paths/DeferredShadingPass.h"
#include "render/paths/ForwardDrawSort.h"
#include "render/paths/ObjectDrawState.h"
#include "render/paths/RenderJobPassData.h"

namespace engine {
namespace {

// Draw records ahead of the current one whose entry, and half as far ahead
// whose node and light set-up, are fetched into the cache: the sorted draws
// visit nodes out of memory order. The job workers wrote all three, so each
// line comes from another processor's cache: with 5 workers 32 and 16 draws
// ahead were too close.
constexpr int32_t kEntryPrefetchDistance = 64;
constexpr int32_t kNodePrefetchDistance = 32;
constexpr int32_t kNodeMatrixPrefetchDistance = 8;
constexpr int32_t kCacheLine = 64;

std::atomic<int32_t> gLastJobs{0};
std::atomic<int32_t> gLastChunkSize{0};
std::atomic<int32_t> gLastChunks{0};

}  // namespace

void runForwardJobsInline(void*, JobFence& fence, ForwardChunkJob job, void* const* states, int32_t count,
                          void* pass) {
    waitForJobAndClear(fence);
    for (int32_t i = 0; i < count; ++i) job(states[i], pass);
}

ForwardJobSplit lastForwardJobSplit() {
    return {gLastJobs.load(std::memory_order_relaxed), gLastChunkSize.load(std::memory_order_relaxed),
            gLastChunks.load(std::memory_order_relaxed)};
}

ForwardRenderPass::ForwardRenderPass(MemoryLabel label)
    : lightmaps(label), entries(label), lightOffsets(label), entryDraws(label), lightBlock(label), draws(label),
      entrySortKeys(label), drawRuns(label), extraShadowRecords(label) {}

ForwardRenderPass::~ForwardRenderPass() {
    finishForwardSort(*this);
    if (grabCache != nullptr) {
        grabCache->~GrabCache();
        memFree(grabCache, kMemFrame);
    }
}

namespace {

// While a shadow map is fitted and drawn for a stereo camera, the camera
// holds its mono view and projection; the eye's come back afterwards.
class MonoCameraScope {
public:
    explicit MonoCameraScope(const ForwardPathInputs& in)
        : camera_(in.stereoActive ? in.camera : nullptr) {
        if (camera_ == nullptr) return;
        saved_ = camera_->saveMatrices();
        camera_->setWorldToCameraMatrix(in.monoWorldToCamera);
        camera_->setProjectionMatrix(in.monoProjection);
    }
    ~MonoCameraScope() {
        if (camera_ != nullptr) camera_->restoreMatrices(saved_);
    }
    MonoCameraScope(const MonoCameraScope&) = delete;
    MonoCameraScope& operator=(const MonoCameraScope&) = delete;

private:
    CameraComponent* camera_;
    CameraMatrixSnapshot saved_{};
};

}  // namespace

bool obtainLightShadowMap(const ForwardPathInputs& inputs, const ShadowMapRecord* cached, RefCountedData* shadowData,
                          ShadowMapRecord& out) {
    if (cached != nullptr) {
        out = *cached;
    } else {
        out = ShadowMapRecord{};
        const ForwardShadowServices& shadow = forwardShadowServices();
        if (shadowData != nullptr && shadow.renderShadowMap != nullptr) {
            const MonoCameraScope mono(inputs);
            out.texture = shadow.renderShadowMap(shadow.user, shadowData, &out);
        }
    }
    return out.texture != nullptr;
}

void applyLightCascades(const ActiveLight& light, const ShadowMapRecord& map, ShaderPassContext* context) {
    const ForwardShadowServices& shadow = forwardShadowServices();
    if (light.lightType != kCasterLightSun || shadow.applyCascades == nullptr || context == nullptr) return;
    shadow.applyCascades(map, *context);
}

namespace {

void describeInto(PassLightShadow& record, RenderTargetTexture* texture) {
    const ForwardShadowServices& shadow = forwardShadowServices();
    if (shadow.describeMap != nullptr) {
        shadow.describeMap(texture, &record.texture, &record.textureWidth, &record.textureHeight);
    } else {
        record.texture = texture->getTextureId();
        record.textureWidth = texture->getDataWidth();
        record.textureHeight = texture->getDataHeight();
    }
}

// The shadow maps of the pass, rendered on this thread before any draw job.
// A map found in the camera's cache comes with the matrices it was drawn
// with, and a directional one sets its cascades from it. A directional
// light's map becomes a screen-space mask where the tier draws cascades: in
// mono the mask replaces the map in the cache, so later passes bind it as it
// is, and a mono collection takes the map back to the pool even when it made
// no mask (the map then stays out of the cache, which would otherwise hold a
// target the pool hands out again); in stereo the cache keeps the map and
// every pass (each eye) makes its own mask, handed back when the pass finishes.
void renderLightShadow(ForwardRenderPass& pass, PassLightShadow& record) {
    const ForwardShadowServices& shadow = forwardShadowServices();
    const bool stereo = pass.inputs.stereoActive;
    const bool fresh = record.cached == nullptr;
    ShadowMapRecord map;
    record.temporaryTexture = nullptr;
    record.temporary = 0;
    if (!obtainLightShadowMap(pass.inputs, record.cached, record.shadowData, map)) return;
    record.shadowMatrix = map.shadowMatrices[0];
    describeInto(record, map.texture);
    if (record.light != nullptr) applyLightCascades(*record.light, map, pass.inputs.passContext);

    const bool maskWanted = record.light != nullptr && record.light->lightType == kCasterLightSun &&
                            (pass.passFlags & kForwardPassScreenShadows) != 0 &&
                            shadow.collectScreenSpaceShadow != nullptr;
    bool cacheable = true;
    if (maskWanted && (fresh || stereo)) {
        RenderTargetTexture* mask =
            shadow.collectScreenSpaceShadow(shadow.user, &pass.inputs, *record.light, record.shadowData, map.texture);
        if (mask != nullptr) {
            describeInto(record, mask);
            if (stereo) {
                record.temporaryTexture = mask;
                record.temporary = 1;
            } else {
                map.texture = mask;
            }
        } else if (!stereo) {
            // The map went back to the pool with the failed collection: the
            // record keeps nothing the draws could bind.
            record.texture = 0;
            record.textureWidth = 0;
            record.textureHeight = 0;
            cacheable = false;
        }
    }
    // The record serves the later passes of this render; the cache hands its
    // texture back to the pool when the render ends.
    if (fresh && cacheable && pass.inputs.targetCache != nullptr && record.light != nullptr &&
        record.light->light != nullptr)
        IntermediateTargetCache::insert(pass.inputs.targetCache, map,
                                        static_cast<int32_t>(record.light->light->ownerInstanceId));
}

// Shadow maps and screen-space masks bind targets, viewports and matrices of
// their own; the pass draws into what was bound before them.
class BoundTargetScope {
public:
    BoundTargetScope() : device_(getCurrentGraphicsDevice()) {
        if (device_ == nullptr) return;
        count_ = std::clamp(device_->getActiveColorSurfaceCount(), 1, kMaxColorTargets);
        for (int32_t i = 0; i < count_; ++i) device_->getActiveColorSurface(&colors_[i], i);
        device_->getActiveDepthSurface(&depth_);
        owner_ = asRenderTargetTexture(getActiveRenderTargetTexture(0));
        device_->getViewport(viewport_);
        view_ = *device_->getViewMatrix();
        projection_ = *device_->getProjectionMatrix();
    }
    ~BoundTargetScope() {
        if (device_ == nullptr) return;
        setRenderTargets(count_, colors_, depth_, owner_, 0, -1, 0, kBindKeepViewport);
        device_->setViewport(viewport_);
        device_->setViewMatrix(&view_);
        device_->setProjectionMatrix(&projection_);
    }
    BoundTargetScope(const BoundTargetScope&) = delete;
    BoundTargetScope& operator=(const BoundTargetScope&) = delete;

private:
    GraphicsDevice* device_;
    int32_t count_ = 1;
    SurfaceHandle colors_[kMaxColorTargets] = {};
    SurfaceHandle depth_ = nullptr;
    RenderTargetTexture* owner_ = nullptr;
    int32_t viewport_[4] = {};
    Matrix4x4 view_;
    Matrix4x4 projection_;
};

void renderPassShadows(ForwardRenderPass& pass) {
    ShaderPassContext* context = pass.inputs.passContext;
    if (context != nullptr) clearShadowKeywords(*context);
    if (pass.mainShadow != nullptr || !pass.extraShadowRecords.empty()) pass.passFlags |= kForwardPassShadows;
    else pass.passFlags &= ~kForwardPassShadows;
    if (pass.inputs.directionalShadowMasks) pass.passFlags |= kForwardPassScreenShadows;
    // With no map or mask to render, the target, viewport and matrices stay
    // bound as they are and the keywords stay cleared.
    if (!forwardPassRendersShadows(pass)) return;
    const BoundTargetScope boundTarget;
    if (pass.mainShadow != nullptr) renderLightShadow(pass, pass.mainShadowRecord);
    for (PassLightShadow& record : pass.extraShadowRecords) {
        if (record.shadowData != nullptr || record.cached != nullptr) renderLightShadow(pass, record);
    }
    if (context != nullptr) clearShadowKeywords(*context);
}

// The rounded scissors of the lights one draw job met last in the viewport
// it reads: every object an extra light touches is drawn under the same
// rectangle. Another viewport drops them all. The lights of one object mostly
// come in the order of the last object's, so the entry after the last one
// found is tried first.
class LightScissorCache {
public:
    void apply(GraphicsDevice& device, const ActiveLight& light) {
        int32_t viewport[4];
        device.getViewport(viewport);
        if (device.stereoMode() == kStereoModeSingleTarget) {
            setLightScissorRect(light, 0, viewport, false, device);
            return;
        }
        if (std::memcmp(viewport, viewport_, sizeof(viewport)) != 0) {
            for (Entry& entry : entries_) entry.light = nullptr;
            std::memcpy(viewport_, viewport, sizeof(viewport));
        }
        int32_t found = guess_;
        if (entries_[found].light != &light) {
            found = -1;
            for (int32_t e = 0; e < kEntries; ++e) {
                if (entries_[e].light == &light) {
                    found = e;
                    break;
                }
            }
            if (found < 0) {
                found = next_;
                next_ = (next_ + 1) & (kEntries - 1);
                entries_[found].light = &light;
                lightScissorPixels(light, 0, viewport, false, entries_[found].pixels);
            }
        }
        guess_ = (found + 1) & (kEntries - 1);
        device.setScissorRect(entries_[found].pixels);
    }

private:
    static constexpr int32_t kEntries = 8;
    static_assert((kEntries & (kEntries - 1)) == 0, "entries are taken in turn with a mask");
    struct Entry {
        const ActiveLight* light = nullptr;
        int32_t pixels[4] = {};
    };
    Entry entries_[kEntries];
    int32_t viewport_[4] = {};
    int32_t next_ = 0;
    int32_t guess_ = 0;
};

const PassLightShadow* shadowRecordOf(const ForwardRenderPass& pass, const ActiveLight* light) {
    if (light == nullptr) return nullptr;
    if (pass.mainShadowRecord.light == light) return &pass.mainShadowRecord;
    for (const PassLightShadow& record : pass.extraShadowRecords) {
        if (record.light == light) return &record;
    }
    return nullptr;
}

int32_t fadeSignOfBits(uint32_t bits) { return bits == 1u ? 1 : (bits == 3u ? -1 : 0); }

void drawTrailingNodesUpTo(const ForwardRenderPass& pass, int32_t& next, int32_t queue, NodeDrawBatcher& batcher) {
    const ForwardPathInputs& in = pass.inputs;
    batcher.flush();
    while (next < in.trailingCount) {
        const int32_t index = in.nodeCount + next;
        const RenderNode& node = in.nodes[index];
        if (node.layer > queue) break;
        if (!in.suppressCallbackNodes && node.nodeKind == 1 && node.drawCallback != nullptr)
            node.drawCallback(in.nodes, index, nullptr, 0);
        ++next;
    }
}

}  // namespace

// Placed on a cache line of its own: the draw loop's time moved by a few per
// cent with the size of unrelated code linked before it.
__attribute__((aligned(64))) void drawForwardChunkJob(void* jobState, void* passPointer) {
    const MainThreadSectionTimer timer(kSectionForwardDrawJob);
    RenderJobPassData& job = *static_cast<RenderJobPassData*>(jobState);
    ForwardRenderPass& pass = *static_cast<ForwardRenderPass*>(passPointer);
    const ForwardPathInputs& in = pass.inputs;
    const ForwardPathServices& services = *pass.services;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;

    ShaderPassContext& context = job.passContext;
    NodeDrawBatcher batcher(services.batcher);
    const bool batching = (pass.passFlags & kForwardPassBatching) != 0;
    batcher.init(&context, in.nodes, batching, false);
    // Every state write below flushes the batcher first. On one processor
    // the workers would only take its time from the loop.
    batcher.setRunStreaming(platform::processorCount() > 1);
    const DrawStateTarget target{device, &batcher};
    LightmapScaleOffsetCache lightmapCache;
    lightmapCache.init(target);
    ShCoefficientCache shCache;
    shCache.init(target);
    FadeValueCache fadeCache;
    fadeCache.init(target);
    ProbeVolumeCache volumeCache;
    volumeCache.init(target);
    const ProbeVolumeRenderRecord noVolume = defaultProbeVolumeRecord();
    ProbeBlendCache blendCache;
    blendCache.init(target);
    // The default blend record is the one written last: nodes of mode 0 skip the comparison.
    bool defaultBlendCurrent = false;
    // Without a probe to select, the blending nodes take the default record too.
    const bool onlyDefaultBlend = everyNodeTakesDefaultReflection(in.reflectionProbes);
    static const float kZeroHarmonics[27] = {};
    const float* appliedHarmonics = nullptr;
    bool lightmapDefaultSet = false;
    bool fadeHanded = false;
    uint32_t handedFadeBits = 0;

    // Trailing nodes below the chunk's first queue were drawn by earlier chunks.
    int32_t nextTrailing = job.trailingNodeIndex;
    int32_t queueSeen = job.firstRenderQueue;

    bool haveState = false;
    MaterialSharedData* lastMaterial = nullptr;
    ShaderAsset* lastShader = nullptr;
    ShaderPass* lastPass = nullptr;
    uint32_t lastPassKey = 0;
    uint32_t lastLightmaps = 0;
    int32_t lastLightMode = -1;
    const ObjectLightSetup* lastSetup = nullptr;
    ForwardPassInfo info;
    ShaderAsset* infoShader = nullptr;
    int32_t infoSubShader = -1;
    int32_t infoPass = -1;

    const bool bindLightmaps = pass.lightmaps.block != nullptr;
    uint32_t boundLightmaps = 0;
    bool lightmapsBound = false;

    const ForwardShadowServices& shadowServices = forwardShadowServices();
    LightScissorCache scissors;
    const bool shadowsOn = (pass.passFlags & kForwardPassShadows) != 0;
    const ForwardEntryDraw* entryDraws = pass.entryDraws.data();
    int32_t prefetchedSetup = -1;
    // The draws known written: all of them, or those of the merge's ranges
    // written so far while the sort's merge still runs. Neither the draw nor
    // the fetches ahead read a draw past them.
    ForwardRunMerge* merge = pass.sortMerge;
    int32_t written = merge != nullptr ? std::min(job.endIndex, forwardRunMergeWritten(*merge)) : job.endIndex;
    for (int32_t d = job.firstIndex; d < job.endIndex; ++d) {
        if (d + kEntryPrefetchDistance >= written && written < job.endIndex)
            written = std::min(job.endIndex,
                               d < written ? forwardRunMergeWritten(*merge) : waitForwardRunMerge(*merge, d + 1));
        // Written out here: a helper holding only prefetches counts as free of
        // effects, and its calls are dropped.
        // The passes of one entry mostly follow each other: their lines are
        // fetched once, for the first of them.
        if (d + kEntryPrefetchDistance < written) {
            const int32_t aheadEntry = pass.draws[d + kEntryPrefetchDistance].entryIndex;
            if (aheadEntry != pass.draws[d + kEntryPrefetchDistance - 1].entryIndex) {
                // A record straddles two lines where it does not start one.
                const char* record = reinterpret_cast<const char*>(&entryDraws[aheadEntry]);
                __builtin_prefetch(record, 0, 3);
                __builtin_prefetch(record + sizeof(ForwardEntryDraw) - 1, 0, 3);
            }
        }
        if (d + kNodePrefetchDistance < written &&
            pass.draws[d + kNodePrefetchDistance].entryIndex != pass.draws[d + kNodePrefetchDistance - 1].entryIndex) {
            const ForwardEntryDraw& ahead = entryDraws[pass.draws[d + kNodePrefetchDistance].entryIndex];
            // The line of the node's draw callbacks and flags, which the
            // batcher reads.
            const RenderNode& aheadNode = in.nodes[ahead.nodeIndex];
            __builtin_prefetch(&aheadNode.drawCallback, 0, 3);
            __builtin_prefetch(&aheadNode.batchScanFlags, 0, 3);
            // Neighbours mostly share one set-up (the walk keeps one copy of
            // it): its lines are fetched once for the run of them.
            if (ahead.setupOffset != prefetchedSetup) {
                prefetchedSetup = ahead.setupOffset;
                const char* setupBytes = reinterpret_cast<const char*>(pass.lightBlock.data() + ahead.setupOffset);
                const int32_t setupSize = lightSetupBytes(kForwardReservedSetupLights);
                for (int32_t offset = 0; offset < setupSize; offset += kCacheLine)
                    __builtin_prefetch(setupBytes + offset, 0, 3);
                __builtin_prefetch(setupBytes + setupSize - 1, 0, 3);
            }
        }
        // A node drawn on its own also has its matrix (which mostly straddles
        // two lines, nodes not being line sized) and transform flags read
        // here; one its builder marked for the batch scan, in a batching pass
        // and not under an additional light, is drawn through a batch, whose
        // jobs read them. Which one it is, its flags tell once their line has
        // arrived.
        if (const int32_t near = d + kNodeMatrixPrefetchDistance;
            near < written && pass.draws[near].entryIndex != pass.draws[near - 1].entryIndex) {
            const RenderNode& nearNode = in.nodes[entryDraws[pass.draws[near].entryIndex].nodeIndex];
            const bool additive = ((pass.draws[near].drawKey & kDrawKeyLightModeMask) >> kDrawKeyLightModeShift) ==
                                  uint32_t(kPassLightForwardAdd);
            if (nearNode.batchScanFlags == 0 || !batching || additive) {
                __builtin_prefetch(&nearNode.renderData.localToWorld.m[0], 0, 3);
                __builtin_prefetch(&nearNode.renderData.localToWorld.m[15], 0, 3);
                __builtin_prefetch(&nearNode.renderData.transformTypeFlags, 0, 3);
            }
        }
        const ForwardDrawRecord& draw = pass.draws[d];
        const ForwardEntryDraw& entry = entryDraws[draw.entryIndex];
        const int32_t nodeIndex = static_cast<int32_t>(entry.nodeIndex);
        const RenderNode& node = in.nodes[nodeIndex];
        const int32_t queue = entry.renderQueue;
        if (in.trailingCount > 0 && queue > queueSeen) {
            drawTrailingNodesUpTo(pass, nextTrailing, queue, batcher);
            queueSeen = queue;
        }

        MaterialSharedData* material = entry.material;
        const int32_t passIndex = static_cast<int32_t>(draw.drawKey & kDrawKeyPassIndexMask);
        const int32_t lightMode = static_cast<int32_t>((draw.drawKey & kDrawKeyLightModeMask) >> kDrawKeyLightModeShift);
        const ObjectLightSetup& setup = *reinterpret_cast<const ObjectLightSetup*>(pass.lightBlock.data() + entry.setupOffset);
        const bool receives = shadowsOn && (entry.passKey & kPassKeyReceivesShadows) != 0;
        const uint32_t passKey = receives ? entry.passKey : entry.passKey & ~kPassKeyReceivesShadows;
        const uint32_t lightmaps = entry.lightmaps;

        const bool changed = !haveState || lightMode == kPassLightForwardAdd ||
                             (lightMode == kPassLightForwardAdd) != (lastLightMode == kPassLightForwardAdd) ||
                             material != lastMaterial || entry.shader != lastShader || draw.pass != lastPass ||
                             passKey != lastPassKey || lightmaps != lastLightmaps || lastSetup == nullptr ||
                             (&setup != lastSetup && !lightSetupsEqual(setup, *lastSetup)) ||
                             batcher.currentPass() == nullptr;
        // The pass's batching answers are read only where a pass is applied,
        // and asked again only for another pass (every additive draw applies one).
        if (changed && (entry.shader != infoShader || entry.subShader != infoSubShader || passIndex != infoPass)) {
            info = services.shaders.passInfo != nullptr
                       ? services.shaders.passInfo(entry.shader, entry.subShader, passIndex)
                       : ForwardPassInfo{};
            infoShader = entry.shader;
            infoSubShader = entry.subShader;
            infoPass = passIndex;
        }
        if (changed) {
            batcher.flush();
            haveState = true;
            lastMaterial = material;
            lastShader = entry.shader;
            lastPass = draw.pass;
            lastPassKey = passKey;
            lastLightmaps = lightmaps;
            lastLightMode = lightMode;
            lastSetup = &setup;
            setFadeBits(context, fadeSignOfBits((passKey >> kPassKeyFadeShift) & 3u));
        }

        // The caches below would find these unchanged and write nothing: the
        // calls are left out for a default lightmap pair set last and a fade
        // bit for bit the last one handed.
        if ((entry.flags & kEntryDrawDefaultLightmapPair) != 0) {
            if (!lightmapDefaultSet) lightmapCache.setDefault();
            lightmapDefaultSet = true;
        } else {
            lightmapCache.setForNode(node);
            lightmapDefaultSet = false;
        }
        // Neither the light block nor the zero row changes while the chunk
        // draws: harmonics read from where the last ones were read are the
        // ones applied, and need no word-by-word comparison.
        const float* harmonics = lightMode == kPassLightForwardBase ? setup.sh.coefficients : kZeroHarmonics;
        if (harmonics != appliedHarmonics) {
            applyShCoefficients(shCache, harmonics);
            appliedHarmonics = harmonics;
        }
        uint32_t fadeBits = 0;
        std::memcpy(&fadeBits, &entry.lodFade, sizeof(fadeBits));
        if (!fadeHanded || fadeBits != handedFadeBits) {
            fadeCache.setFadeValue(entry.lodFade, false);
            handedFadeBits = fadeBits;
            fadeHanded = true;
        }
        if (in.probeVolumesInUse && entry.probeVolumeIndex != volumeCache.volumeIndex()) {
            const int32_t volume = entry.probeVolumeIndex;
            volumeCache.setVolumeIndex(volume);
            if (volume >= 0 && volume < in.probeVolumeCount && in.probeVolumes != nullptr)
                applyProbeVolume(volumeCache, in.probeVolumes[volume], true);
            else
                applyProbeVolume(volumeCache, noVolume, false);
        }
        if ((entry.flags & kEntryDrawBlendsProbes) == 0 || onlyDefaultBlend) {
            if (!defaultBlendCurrent) {
                ProbeBlendData blend;
                getNodeReflectionData(in.reflectionProbes, node, blend);
                applyProbeBlend(blendCache, blend);
                defaultBlendCurrent = true;
            }
        } else {
            ProbeBlendData blend;
            getNodeReflectionData(in.reflectionProbes, node, blend);
            applyProbeBlend(blendCache, blend);
            defaultBlendCurrent = false;
        }

        if (lightMode == kPassLightForwardAdd) {
            // The node's draw is the same under every light; only the
            // light's state around it differs.
            NodeDrawNow redraw;
            redraw.material = material;
            redraw.shader = entry.shader;
            redraw.shaderPass = draw.pass;
            redraw.extra = pass.grabCache;
            redraw.passIndex = passIndex;
            redraw.nodeIndex = nodeIndex;
            redraw.submesh = entry.subMesh;
            redraw.cacheAllowed = info.batching.cacheAllowed;
            // The light block stays as the walk built it while the jobs draw.
            const ActiveLight* const* lights = setup.lights();
            const int32_t lightCount = setup.pixelLightCount;
            for (int32_t i = 0; i < lightCount; ++i) {
                const ActiveLight* light = lights[i];
                if (light == nullptr) continue;
                if (services.applyExtraLight != nullptr) {
                    const float fade = i == lightCount - 1 ? setup.pixelFade : 1.0f;
                    services.applyExtraLight(services.user, *device, context, *light, fade);
                }
                const bool scissor = light->lightType != kCasterLightSun;
                if (scissor) scissors.apply(*device, *light);
                const PassLightShadow* record = receives ? shadowRecordOf(pass, light) : nullptr;
                if (record != nullptr && record->texture != 0) {
                    const float fadeParams[4] = {pass.shadowFades[0], pass.shadowFades[1], 0.0f, 0.0f};
                    applyForwardLightShadowGlobals(*device, *record, fadeParams, context);
                } else if (shadowServices.clearShadowKeywords != nullptr) {
                    shadowServices.clearShadowKeywords(context);
                }
                if (material != nullptr) batcher.drawNow(context, redraw);
                if (scissor) device->disableScissor();
            }
            continue;
        }

        if (changed) {
            if (lightMode == kPassLightAlways) {
                if (services.applyNoLights != nullptr) services.applyNoLights(services.user, *device, context);
            } else if (lightMode == kPassLightForwardBase) {
                if (services.applyBaseLights != nullptr) services.applyBaseLights(services.user, *device, context, setup);
                const PassLightShadow* record = receives ? shadowRecordOf(pass, setup.mainLight) : nullptr;
                if (record != nullptr && record->texture != 0 &&
                    (setup.mainLight == pass.mainShadow || record != &pass.mainShadowRecord)) {
                    const float fadeParams[4] = {pass.shadowFades[0], pass.shadowFades[1], 0.0f, 0.0f};
                    applyForwardLightShadowGlobals(*device, *record, fadeParams, context);
                }
            } else {
                const Matrix4x4 identity = Matrix4x4::identity();
                device->setWorldMatrix(&identity);
                if (services.applyVertexLights != nullptr) services.applyVertexLights(services.user, *device, context, setup);
            }
            // A baked object's lightmaps, bound again only when its indices
            // change (the batcher was flushed with the state change).
            if (bindLightmaps && (!lightmapsBound || lightmaps != boundLightmaps)) {
                uint32_t keywords = 0;
                bindLightmapsForNode(pass.lightmaps.textures, static_cast<uint16_t>(lightmaps & 0xFFFFu),
                                     static_cast<uint16_t>(lightmaps >> 16), &keywords);
                boundLightmaps = lightmaps;
                lightmapsBound = true;
            }
            if (material != nullptr)
                batcher.preparePass(context, material, entry.shader, draw.pass, passIndex, info.batching, 0,
                                    (draw.drawKey & kDrawKeyMultiPass) != 0 ? 1u : 0u, pass.grabCache);
        }
        batcher.addDraw({nodeIndex, entry.subMesh});
    }
    batcher.flush();
    clearShadowKeywords(context);
    if (job.lastChunk && in.trailingCount > 0 && !pass.draws.empty()) drawTrailingNodesUpTo(pass, nextTrailing, job.lastRenderQueue - 1, batcher);
}

bool forwardPassRendersShadows(const ForwardRenderPass& pass) {
    bool rendersShadow = pass.mainShadow != nullptr;
    for (const PassLightShadow& record : pass.extraShadowRecords)
        rendersShadow |= record.shadowData != nullptr || record.cached != nullptr;
    return rendersShadow;
}

void runForwardDrawJobs(ForwardRenderPass& pass, JobFence& fence) {
    const ForwardPathInputs& in = pass.inputs;
    const int32_t drawCount = pass.draws.size();
    const int32_t jobs = forwardJobCount((pass.passFlags & kForwardPassSingleJob) != 0, in.multiThreadedCommands,
                                         in.workerCount);
    const int32_t chunkSize = forwardChunkSize(drawCount, jobs);
    int32_t chunks = drawCount > 0 ? (drawCount + chunkSize - 1) / chunkSize : 0;
    if (chunks > jobs) chunks = jobs;
    gLastJobs.store(jobs, std::memory_order_relaxed);
    gLastChunkSize.store(chunkSize, std::memory_order_relaxed);
    gLastChunks.store(chunks, std::memory_order_relaxed);
    waitForJobAndClear(fence);
    // One chunk draws while the sort's merge still writes the draws, each
    // range once it is written; the chunk starts of several read them all.
    if (chunks != 1) finishForwardSort(pass);
    if (chunks == 0) return;

    const int32_t highest = pass.opaque ? kForwardOpaqueQueueEnd : kForwardTransparentQueueEnd;
    DynamicArray<void*> pointers(kMemFrame);
    pointers.resize(chunks);
    DynamicArray<ForwardChunkStart> starts(kMemFrame);
    starts.resize(chunks);
    if (in.trailingCount > 0 && chunks > 1) {
        DynamicArray<int32_t> drawQueues(kMemScratch);
        drawQueues.resize(drawCount);
        for (int32_t i = 0; i < drawCount; ++i)
            drawQueues[i] = static_cast<int16_t>(pass.entries[pass.draws[i].entryIndex].renderQueue);
        DynamicArray<int32_t> trailingQueues(kMemScratch);
        trailingQueues.resize(in.trailingCount);
        for (int32_t i = 0; i < in.trailingCount; ++i) trailingQueues[i] = in.nodes[in.nodeCount + i].layer;
        computeForwardChunkStarts(drawQueues.data(), drawCount, chunkSize, trailingQueues.data(), in.trailingCount,
                                  in.suppressCallbackNodes, starts.data(), chunks);
    }
    static ShaderPassContext emptyContext;
    const ShaderPassContext& source = in.passContext != nullptr ? *in.passContext : emptyContext;
    int32_t made = 0;
    for (int32_t c = 0; c < chunks; ++c) {
        RenderJobPassData* state = createRenderJobPassData(source, in.context);
        if (state == nullptr) break;
        state->firstIndex = c * chunkSize;
        state->endIndex = c == chunks - 1 ? drawCount : std::min(drawCount, (c + 1) * chunkSize);
        state->trailingNodeIndex = starts[c].nextTrailingNode;
        state->firstRenderQueue = c == 0 ? kNoQueueReached : starts[c].queueReached;
        state->lastRenderQueue = highest;
        state->lastChunk = c == chunks - 1 ? 1 : 0;
        pointers[made++] = state;
    }
    JobFence none;
    const ForwardJobRunner runner = pass.services->runJobs != nullptr ? pass.services->runJobs : runForwardJobsInline;
    runner(pass.services->user, none, drawForwardChunkJob, pointers.data(), made, &pass);
    finishForwardSort(pass);
    for (int32_t c = 0; c < made; ++c) static_cast<RenderJobPassData*>(pointers[c])->releaseData();
}

void runForwardPass(ForwardRenderPass& pass, JobFence& sortFence, bool afterDeferred, bool clear, uint32_t flags) {
    const ForwardPathInputs& in = pass.inputs;
    const ForwardPathServices& services = *pass.services;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    renderPassShadows(pass);
    // The draw jobs' contexts are copies of this one.
    if (in.passContext != nullptr)
        setSceneSettingsVectors(pass.lightmaps.decode, pass.lightmaps.realtimeDecode, in.passContext->properties);
    if (device != nullptr) device->setViewMatrix(&in.worldToCamera);
    if (clear) {
        if (services.clearViewport != nullptr) services.clearViewport(services.user);
    } else if (device != nullptr) {
        device->noteUnclearedTarget();
    }
    if (services.applyEnvironment != nullptr) services.applyEnvironment(services.user);
    if (pass.opaque && (flags & kForwardNoStereoNotice) == 0 && in.stereoDisplayInstalled &&
        services.beforeStereoSceneDraw != nullptr)
        services.beforeStereoSceneDraw(services.user);
    const int32_t before = pass.opaque ? 10 : 16;
    if (services.runCameraEvent != nullptr) services.runCameraEvent(services.user, before);
    pass.passFlags |= kForwardPassDrawing;
    if (in.batchingBuilt && !afterDeferred && !in.multiThreadedCommands)
        pass.passFlags |= kForwardPassBatching;
    else
        pass.passFlags &= ~kForwardPassBatching;
    runForwardDrawJobs(pass, sortFence);
    if (device != nullptr) device->setViewMatrix(&in.worldToCamera);
    if (services.runCameraEvent != nullptr) services.runCameraEvent(services.user, before + 1);
    finishForwardPass(pass);
}

void finishForwardPass(ForwardRenderPass& pass) {
    const ForwardShadowServices& shadow = forwardShadowServices();
    // The per-eye masks go back to the pool; the maps stay in the camera's cache.
    const auto returnTemporary = [](PassLightShadow& record) {
        if (record.temporary == 0 || record.temporaryTexture == nullptr) return;
        if (TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool()) pool->release(record.temporaryTexture);
        record.temporaryTexture = nullptr;
        record.temporary = 0;
    };
    returnTemporary(pass.mainShadowRecord);
    for (PassLightShadow& record : pass.extraShadowRecords) returnTemporary(record);
    releasePassLightShadows(pass.mainShadowRecord, pass.extraShadowRecords, shadow);
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device != nullptr)
        device->releasePassObject(&pass, kMemFrame);
    else
        pass.release(kMemFrame);
}

void renderForwardPath(const ForwardPathInputs& inputs, const RenderQueueEntry* queue, int32_t queueCount,
                       bool opaque, bool afterDeferred, bool clear, uint32_t flags,
                       const ForwardPathServices& services) {
    const bool vertexLitPath = inputs.renderingPath == kRenderingPathVertexLit;
    const bool shadowsAllowed = opaque && !vertexLitPath && inputs.shadowsEnabled && inputs.shadowDistance > 0.0f;

    void* memory = memAllocate(sizeof(ForwardRenderPass), alignof(ForwardRenderPass), kMemFrame, 0, __FILE__, __LINE__);
    ForwardRenderPass* pass = new (memory) ForwardRenderPass(kMemFrame);
    pass->inputs = inputs;
    pass->services = &services;
    pass->opaque = opaque;
    setSceneLightmaps(pass->lightmaps, inputs.lightmaps.block, inputs.lightmaps.decode, inputs.lightmaps.realtimeDecode);
    pass->passFlags = shadowsAllowed ? kForwardPassShadows : 0;
    prepareForwardEntries(*pass, queue, queueCount);
    if (!shadowsAllowed) pass->passFlags &= ~kForwardPassShadows;
    if (shadowsAllowed) {
        // Shadow data fits the maps to the camera: its mono matrices in stereo.
        const MonoCameraScope mono(pass->inputs);
        pass->mainShadow = resolvePassLightShadows(pass->mainShadowRecord, pass->extraShadowRecords, inputs.targetCache,
                                                   forwardShadowServices(), &pass->inputs);
    }
    JobFence sortFence;
    scheduleForwardSort(*pass, opaque && forwardDistanceSortFlag(inputs.opaqueSortRule, inputs.distanceSortUnneeded),
                        sortFence);
    runForwardPass(*pass, sortFence, afterDeferred, clear, flags);
}

}  // namespace engine
