#include "render/paths/ForwardRenderPath.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "core/memory/Memory.h"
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
#include "lighting/probes/IntermediateTargetCache.h"
#include "lighting/lights/ActiveLightSet.h"
#include "lighting/lights/LightRenderData.h"
#include "lighting/lights/LightSharedData.h"
#include "render/camera/CameraComponent.h"
#include "render/culling/CullingTests.h"
#include "render/nodes/LightmapBinding.h"
#include "render/nodes/RenderItemQueue.h"
#include "render/nodes/RenderNode.h"
#include "render/paths/DeferredShadingPass.h"
#include "render/paths/ForwardDrawSort.h"
#include "render/paths/ObjectDrawState.h"
#include "render/paths/RenderJobPassData.h"

namespace engine {
namespace {

constexpr uint16_t kLightmapNone = 0xFFFFu;
// Lights of the set-up the light block reserves room for per entry.
constexpr int32_t kReservedSetupLights = 3;
// Draw records ahead of the current one whose entry, and half as far ahead
// whose node and light set-up, are fetched into the cache: the sorted draws
// visit nodes out of memory order.
constexpr int32_t kEntryPrefetchDistance = 32;
constexpr int32_t kNodePrefetchDistance = 16;
constexpr int32_t kCacheLine = 64;
constexpr uint16_t kLightmapNoneBound = 0xFFFEu;

// ---- Default shader queries: the shader runtime --------------------------

int32_t runtimeChosenSubShader(ShaderAsset* shader) {
    ShaderRuntime* runtime = shader != nullptr ? shader->runtimeData() : nullptr;
    if (runtime == nullptr || runtime->activeSubShaderRuntime() == nullptr) return -1;
    return runtime->activeSubShader;
}

int32_t runtimeVertexLitFallback(ShaderAsset* shader, bool) {
    ShaderRuntime* runtime = shader != nullptr ? shader->runtimeData() : nullptr;
    if (runtime == nullptr) return -1;
    const int32_t index = runtime->categorySubShader[kPassCategoryVertex];
    return index >= 0 && index < runtime->subShaderCount() ? index : -1;
}

void runtimeSubShaderFlags(ShaderAsset* shader, int32_t index, uint8_t out[3]) {
    const SubShaderRuntime* sub = subShaderOf(shader, index);
    out[0] = sub != nullptr ? sub->hasMode4 : 0;
    // Pixel lights past the main one are drawn only by an additive pass.
    out[1] = sub != nullptr && sub->findPassByMode(kPassModeLitAdditive) >= 0 ? 1 : 0;
    out[2] = sub != nullptr ? sub->castsShadows : 0;
}

int32_t runtimePassCount(ShaderAsset* shader, int32_t index) {
    const SubShaderRuntime* sub = subShaderOf(shader, index);
    return sub != nullptr ? sub->passes.size() : 0;
}

// A fill pass that asks for the deferred shading path draws into the G-buffer;
// the other fill passes are the light pre-pass's base passes.
int32_t runtimeLightModeOf(const ShaderPass& pass) {
    const int32_t mode = passLightModeOf(pass.mode);
    if (mode != kPassLightDeferredBase) return mode;
    const int32_t wanted = pass.tags.find(tagNameToId(kDeferredPassTagName), -1);
    return wanted >= 0 && wanted == tagNameToId(kDeferredPassTagValue) ? kPassLightDeferredShading : mode;
}

ForwardPassInfo runtimePassInfo(ShaderAsset* shader, int32_t index, int32_t passIndex) {
    ForwardPassInfo info;
    const SubShaderRuntime* sub = subShaderOf(shader, index);
    if (sub == nullptr || passIndex < 0 || passIndex >= sub->passes.size()) return info;
    ShaderPass* pass = sub->passes[passIndex];
    info.pass = pass;
    info.lightMode = runtimeLightModeOf(*pass);
    info.passType = pass->type;
    info.optional = (pass->tagFlags & kPassTagNeedsSceneTexture) != 0;
    return info;
}

const ForwardShaderQueries kRuntimeQueries{runtimeChosenSubShader, runtimeVertexLitFallback, runtimeSubShaderFlags,
                                           runtimePassCount, runtimePassInfo};

std::atomic<int32_t> gLastJobs{0};
std::atomic<int32_t> gLastChunkSize{0};
std::atomic<int32_t> gLastChunks{0};

bool isLightmapped(const RenderNode& node) {
    const uint16_t index = node.renderData.lightmapIndex();
    return index != kLightmapNone && index != kLightmapNoneBound;
}

void growReceivers(CornerBox& box, const AABB& bounds) {
    encapsulatePoint(box, bounds.center - bounds.extent);
    encapsulatePoint(box, bounds.center + bounds.extent);
}

bool acceptsLightMode(int32_t mode, bool vertexLit, bool lightmapped, bool level3, bool extraPixelLights) {
    if (mode == kPassLightAlways) return true;
    if (vertexLit) {
        if (!lightmapped) return mode == kPassLightVertex;
        return mode == (level3 ? kPassLightVertexLightmappedLevel3 : kPassLightVertexLightmapped);
    }
    if (mode == kPassLightForwardBase) return true;
    return mode == kPassLightForwardAdd && extraPixelLights;
}

void fillEntryDraw(const ForwardPathInputs& in, const RenderQueueEntry& entry, const RenderNode& node,
                   int32_t setupOffset, ForwardEntryDraw& out) {
    out.shader = entry.shader;
    out.material = entry.materialSlot < node.materialCount ? node.materials[entry.materialSlot].shared : nullptr;
    uint32_t passKey = entry.subShader & kDrawArgsSubShaderMask;
    if ((node.renderData.transformTypeFlags & 4u) != 0) passKey |= kPassKeyMirrored;
    passKey |= fadeSignBitsOf(node.lodFade) << kPassKeyFadeShift;
    if ((node.renderData.renderFlags & kRenderFlagReceivesShadows) != 0 &&
        (in.renderState == nullptr || isBoxInShadowRange(*in.renderState, node.renderData.worldBounds)))
        passKey |= kPassKeyReceivesShadows;
    out.passKey = passKey;
    out.lightmaps = node.renderData.lightmapIndexWord;
    out.lodFade = node.lodFade;
    out.setupOffset = setupOffset;
    out.nodeIndex = entry.nodeIndex;
    out.renderQueue = static_cast<int16_t>(entry.renderQueue);
    out.subShader = entry.subShader;
    out.subMesh = entry.subMesh;
    out.probeVolumeIndex = node.probeVolumeIndex;
    out.flags = 0;
    if (LightmapScaleOffsetCache::usesDefault(node)) out.flags |= kEntryDrawDefaultLightmapPair;
    if ((node.renderData.renderFlags & kRenderFlagReflectionProbeMask) != 0) out.flags |= kEntryDrawBlendsProbes;
}

// The flags and passes of the sub-shader the last entry drew with, asked once:
// neighbouring entries mostly share their shader. Sub-shaders of more passes
// than kept are asked pass by pass.
constexpr int32_t kKeptPassInfos = 8;
struct SubShaderPasses {
    const SubShaderPasses& lookup(const ForwardShaderQueries& shaders, ShaderAsset* forShader, int32_t forSubShader) {
        if (valid && forShader == shader && forSubShader == subShader) return *this;
        valid = true;
        shader = forShader;
        subShader = forSubShader;
        flags[0] = flags[1] = flags[2] = 0;
        if (shaders.subShaderFlags != nullptr) shaders.subShaderFlags(shader, subShader, flags);
        count = shaders.passCount != nullptr ? shaders.passCount(shader, subShader) : 0;
        kept = std::clamp(count, 0, kKeptPassInfos);
        for (int32_t p = 0; p < kept; ++p) infos[p] = shaders.passInfo(shader, subShader, p);
        acceptedKnown = 0;
        return *this;
    }
    // Bit p: kept pass p is drawn by an entry of these switches, by the
    // walk's rule (the same for every entry of the walk).
    template <typename Rule>
    uint32_t acceptedKept(bool vertexLit, bool lightmapped, bool extraPixelLights, const Rule& accepts) {
        const int32_t combination = (vertexLit ? 4 : 0) | (lightmapped ? 2 : 0) | (extraPixelLights ? 1 : 0);
        if ((acceptedKnown & (1u << combination)) == 0) {
            uint32_t mask = 0;
            for (int32_t p = 0; p < kept; ++p)
                if (accepts(infos[p])) mask |= 1u << p;
            accepted[combination] = mask;
            acceptedKnown |= 1u << combination;
        }
        return accepted[combination];
    }
    ForwardPassInfo info(const ForwardShaderQueries& shaders, int32_t index) const {
        return index < kept ? infos[index] : shaders.passInfo(shader, subShader, index);
    }

    bool valid = false;
    ShaderAsset* shader = nullptr;
    int32_t subShader = -1;
    uint8_t flags[3] = {0, 0, 0};
    int32_t count = 0;
    int32_t kept = 0;
    ForwardPassInfo infos[kKeptPassInfos];
    uint32_t accepted[8] = {};
    uint32_t acceptedKnown = 0;
};

// The shaders of the drawn entries so far: their ids go into the sort keys
// once a second shader is met (those packed before get theirs then).
struct EntrySortShaders {
    ShaderAsset* first = nullptr;
    bool any = false;
    bool ids = false;
};

// The sort keys of an entry that has draws, packed while its node is at hand.
void packEntrySortKeys(ForwardRenderPass& pass, int32_t entryIndex, const RenderNode& node, uint8_t bucketFlag,
                       EntrySortShaders& shaders) {
    const RenderQueueEntry& entry = pass.entries[entryIndex];
    uint64_t* keys = pass.entrySortKeys.data();
    const auto keysOf = [keys](int32_t index) { return keys + static_cast<size_t>(index) * kForwardEntrySortWords; };
    packForwardEntrySortKeys(entry, node, bucketFlag, pass.opaque, keysOf(entryIndex));
    if (!shaders.any) {
        shaders.first = entry.shader;
        shaders.any = true;
    } else if (!shaders.ids && entry.shader != shaders.first) {
        shaders.ids = true;
        // The entries drawn before this one, each once: their records are
        // next to each other.
        int32_t last = -1;
        for (const ForwardDrawRecord& record : pass.draws) {
            if (record.entryIndex == last || record.entryIndex == entryIndex) continue;
            last = record.entryIndex;
            addForwardEntrySortShader(pass.entries[last], pass.opaque, keysOf(last));
        }
    }
    if (shaders.ids) addForwardEntrySortShader(entry, pass.opaque, keysOf(entryIndex));
}

struct SortJobRecord {
    int32_t first = 0;
    int32_t end = 0;
    int32_t count = 0;
    ForwardRenderPass* pass = nullptr;
    uint8_t distanceFlag = 0;
    int32_t reserved = 0;
};

void sortForwardRecordsJob(void* data, bool opaque) {
    SortJobRecord* record = static_cast<SortJobRecord*>(data);
    ForwardRenderPass& pass = *record->pass;
    const ForwardRecordOrder order{pass.entries.data(), pass.inputs.nodes, record->distanceFlag};
    // The walk's keys serve a sort of the flag they were packed with.
    const bool packed = pass.entrySortKeys.size() == pass.entries.size() * kForwardEntrySortWords &&
                        pass.entrySortBucketFlag == record->distanceFlag;
    sortForwardDrawRecords(pass.draws.data() + record->first, record->end - record->first, order, opaque,
                           packed ? pass.entrySortKeys.data() : nullptr);
    memFree(record, kMemFrame);
}

void sortForwardOpaqueJob(void* data) { sortForwardRecordsJob(data, true); }
void sortForwardTransparentJob(void* data) { sortForwardRecordsJob(data, false); }

SortJobRecord* makeSortRecord(ForwardRenderPass& pass, bool distanceFlag) {
    void* memory = memAllocate(sizeof(SortJobRecord), alignof(SortJobRecord), kMemFrame, 0, __FILE__, __LINE__);
    SortJobRecord* record = new (memory) SortJobRecord;
    record->first = 0;
    record->end = pass.draws.size();
    record->count = pass.draws.size();
    record->pass = &pass;
    record->distanceFlag = distanceFlag ? 1 : 0;
    return record;
}

}  // namespace

const ForwardShaderQueries& defaultForwardShaderQueries() { return kRuntimeQueries; }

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
      entrySortKeys(label), extraShadowRecords(label) {}

ForwardRenderPass::~ForwardRenderPass() {
    if (grabCache != nullptr) {
        grabCache->~GrabCache();
        memFree(grabCache, kMemFrame);
    }
}

bool forwardDistanceSortFlag(int32_t opaqueSortRule, bool distanceSortUnneeded) {
    return opaqueSortRule == 1 || (opaqueSortRule == 0 && !distanceSortUnneeded);
}

void prepareForwardEntries(ForwardRenderPass& pass) {
    const ForwardPathInputs& in = pass.inputs;
    const ForwardPathServices& services = *pass.services;
    const ForwardShaderQueries& shaders = services.shaders;
    const bool vertexLitPath = in.renderingPath == kRenderingPathVertexLit;
    const bool shadows = (pass.passFlags & kForwardPassShadows) != 0;
    const bool extraShadows = shadows && in.extraLightShadowsBuilt;
    const float shadowDistance = vertexLitPath ? 0.0f : in.shadowDistance;
    const bool probesHaveTetrahedra = (in.params.probeFlags & kCameraParamsHasTetrahedra) != 0;
    const bool probesExist = (in.params.probeFlags & kCameraParamsHasProbes) != 0;

    ForwardLightSettings settings;
    settings.pixelLightCount = vertexLitPath ? 0 : in.pixelLightCount;
    settings.params = &in.params;
    settings.lights = in.lights;
    settings.lightLists = in.lightLists;

    waitForJob(in.lightListFence);

    SubShaderPasses subShaderCache;
    int32_t sharedSetupOffset = 0;
    int32_t sharedSetupBytes = -1;
    const int32_t entryCount = pass.entries.size();
    pass.lightOffsets.reserve(entryCount);
    pass.entryDraws.reserve(entryCount);
    // The reserve counts a set-up with three lights; its size follows the
    // pointer width, so the per-entry figure is taken from the record itself.
    pass.lightBlock.reserve(entryCount * std::max<int32_t>(kLightSetupReserveBytes, lightSetupBytes(kReservedSetupLights)));
    pass.draws.reserve(entryCount);
    // The keys of entries that draw nothing are never read.
    const uint8_t bucketFlag =
        pass.opaque && forwardDistanceSortFlag(in.opaqueSortRule, in.distanceSortUnneeded) ? 1 : 0;
    pass.entrySortBucketFlag = bucketFlag;
    pass.entrySortKeys.resizeUnfilled(entryCount * kForwardEntrySortWords, pass.entrySortKeys.label());
    EntrySortShaders sortShaders;
    for (int32_t entryIndex = 0; entryIndex < entryCount; ++entryIndex) {
        RenderQueueEntry& entry = pass.entries[entryIndex];
        const RenderNode& node = in.nodes[entry.nodeIndex];
        const bool lightmapped = isLightmapped(node);
        uint32_t nodeFlags = lightmapped ? kForwardNodeLightmapped : 0;
        if (nodeUsesProbeLighting(node, probesHaveTetrahedra, probesExist)) nodeFlags |= kForwardNodeProbeLit;
        // Every entry owns an offset, drawn or not: the draws find theirs by
        // index. Set-ups start aligned, as the set-up builder lays them out.
        while (pass.lightBlock.size() % alignof(ObjectLightSetup) != 0) pass.lightBlock.push_back(0);
        pass.lightOffsets.push_back(static_cast<int32_t>(pass.lightBlock.size()));
        pass.entryDraws.push_back(ForwardEntryDraw{});

        bool vertexLit = false;
        int32_t subShader = entry.subShader == kUnchosenSubShader ? -1 : entry.subShader;
        if (subShader < 0 && !vertexLitPath && shaders.chosenSubShader != nullptr)
            subShader = shaders.chosenSubShader(entry.shader);
        if (subShader < 0) {
            subShader = shaders.vertexLitFallback != nullptr ? shaders.vertexLitFallback(entry.shader, lightmapped) : -1;
            vertexLit = true;
        }
        if (subShader < 0) continue;
        entry.subShader = static_cast<uint16_t>(subShader);

        const SubShaderPasses& passes = subShaderCache.lookup(shaders, entry.shader, subShader);
        const uint8_t* subFlags = passes.flags;
        if (!vertexLit) {
            if (subFlags[0] != 0) nodeFlags |= kForwardNodeFirstFlag;
            if (subFlags[1] == 0) nodeFlags |= kForwardNodeNoSecondFlag;
        }

        settings.nodeFlags = nodeFlags;
        int32_t setupOffset = static_cast<int32_t>(pass.lightBlock.size());
        if (services.buildLightSetup != nullptr)
            services.buildLightSetup(services.user, node, static_cast<int32_t>(entry.nodeIndex), settings, pass.lightBlock);
        if (static_cast<int32_t>(pass.lightBlock.size()) < setupOffset + static_cast<int32_t>(sizeof(ObjectLightSetup))) {
            // No set-up was built: the object is drawn unlit.
            pass.lightBlock.resize(setupOffset);
            const ObjectLightSetup empty;
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&empty);
            for (size_t i = 0; i < sizeof(empty); ++i) pass.lightBlock.push_back(bytes[i]);
        }
        // A set-up byte for byte the one built last is shared, not kept
        // twice: objects under the same lights mostly come together, and
        // their draws then read one set-up and compare none.
        const int32_t builtBytes = static_cast<int32_t>(pass.lightBlock.size()) - setupOffset;
        if (builtBytes == sharedSetupBytes &&
            std::memcmp(pass.lightBlock.data() + sharedSetupOffset, pass.lightBlock.data() + setupOffset,
                        static_cast<size_t>(builtBytes)) == 0) {
            pass.lightBlock.resize(setupOffset);
            setupOffset = sharedSetupOffset;
            pass.lightOffsets[entryIndex] = sharedSetupOffset;
        } else {
            sharedSetupOffset = setupOffset;
            sharedSetupBytes = builtBytes;
        }
        const ObjectLightSetup& setup = pass.lightSetupOf(entryIndex);
        fillEntryDraw(in, entry, node, setupOffset, pass.entryDraws[entryIndex]);

        if (shadows && (node.renderData.renderFlags & kRenderFlagReceivesShadows) != 0) {
            const bool inRange = in.renderState == nullptr || isBoxInShadowRange(*in.renderState, node.renderData.worldBounds);
            if (inRange && setup.mainLight != nullptr && setup.mainLight->castsShadows != 0) {
                if (pass.mainShadowRecord.light == nullptr) pass.mainShadowRecord.light = setup.mainLight;
                if (pass.mainShadowRecord.light == setup.mainLight)
                    growReceivers(pass.mainShadowRecord.receivers, node.renderData.worldBounds);
                else
                    addShadowReceiver(*setup.mainLight, in.worldToCamera, shadowDistance, pass.extraShadowRecords,
                                      node.renderData.worldBounds);
            }
            if (inRange && extraShadows && subFlags[2] != 0) {
                const ActiveLight* const* lights = setup.lights();
                for (int32_t i = 0; i < setup.pixelLightCount; ++i) {
                    const ActiveLight* light = lights[i];
                    if (light == nullptr || light->castsShadows == 0 || light == pass.mainShadowRecord.light) continue;
                    addShadowReceiver(*light, in.worldToCamera, shadowDistance, pass.extraShadowRecords,
                                      node.renderData.worldBounds);
                }
            }
        }

        const bool extraPixelLights = setup.pixelLightCount > 0;
        const int32_t passCount = passes.count;
        auto accepted = [&](const ForwardPassInfo& info) {
            if (info.optional && !in.optionalPassesOn) return false;
            return acceptsLightMode(info.lightMode, vertexLit, lightmapped, in.level3LightmapPasses, extraPixelLights);
        };
        // The kept passes' answers are the sub-shader's for these three
        // switches, asked once; passes past them are asked one by one.
        const uint32_t keptAccepted =
            subShaderCache.acceptedKept(vertexLit, lightmapped, extraPixelLights, accepted);
        // Only whether two or more passes draw counts: one bit or several.
        int32_t acceptedCount = keptAccepted == 0 ? 0 : ((keptAccepted & (keptAccepted - 1u)) != 0 ? 2 : 1);
        for (int32_t p = passes.kept; p < passCount && acceptedCount < 2; ++p) {
            if (accepted(passes.info(shaders, p))) ++acceptedCount;
        }
        const uint32_t bakedLit = (nodeFlags & (kForwardNodeLightmapped | kForwardNodeProbeLit)) != 0 ? kDrawKeyBakedLighting : 0;
        // Baked-lit objects never join dynamically lit batches. Cleared here,
        // before any draw job reads the node, so that no job writes nodes.
        if (bakedLit != 0) const_cast<RenderNode&>(node).nodeFlags &= ~kNodeDrawFlagDynamicLighting;
        bool first = true;
        ForwardPassInfo asked;
        for (int32_t p = 0; p < passCount; ++p) {
            if (p < passes.kept && (keptAccepted & (1u << p)) == 0) continue;
            if (p >= passes.kept) {
                asked = passes.info(shaders, p);
                if (!accepted(asked)) continue;
            }
            const ForwardPassInfo& info = p < passes.kept ? passes.infos[p] : asked;
            uint32_t key = static_cast<uint32_t>(p) & kDrawKeyPassIndexMask;
            key |= (static_cast<uint32_t>(info.lightMode) << kDrawKeyLightModeShift) & kDrawKeyLightModeMask;
            if (first) key |= kDrawKeyFirstPass;
            if (acceptedCount >= 2) key |= kDrawKeyMultiPass;
            key |= bakedLit;
            if (info.passType == kShaderPassGrab) {
                if (pass.grabCache == nullptr) {
                    void* memory = memAllocate(sizeof(GrabCache), alignof(GrabCache), kMemFrame, 0, __FILE__, __LINE__);
                    pass.grabCache = new (memory) GrabCache(kMemFrame);
                }
                const bool taken = services.grabForPass != nullptr
                                       ? services.grabForPass(services.user, *pass.grabCache, info.pass)
                                       : (info.pass != nullptr && prepareGrabPass(*pass.grabCache, *info.pass));
                if (taken) {
                    key |= kDrawKeyGrabNow;
                    pass.passFlags |= kForwardPassSingleJob;
                }
            }
            pass.draws.push_back({info.pass, entryIndex, key});
            first = false;
        }
        if (!first) packEntrySortKeys(pass, entryIndex, node, bucketFlag, sortShaders);
    }
}

void sortForwardDraws(ForwardRenderPass& pass, bool distanceFlag) {
    SortJobRecord* record = makeSortRecord(pass, distanceFlag);
    if (pass.opaque)
        sortForwardOpaqueJob(record);
    else
        sortForwardTransparentJob(record);
}

namespace {

void scheduleForwardSort(ForwardRenderPass& pass, bool distanceFlag, JobFence& fence) {
    // Fewer than two draws are in order already: no job to start and wait for.
    if (pass.draws.size() < 2) return;
    SortJobRecord* record = makeSortRecord(pass, distanceFlag);
    if (jobSchedulerExists())
        scheduleJob(fence, pass.opaque ? sortForwardOpaqueJob : sortForwardTransparentJob, record);
    else if (pass.opaque)
        sortForwardOpaqueJob(record);
    else
        sortForwardTransparentJob(record);
}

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
    bool rendersShadow = pass.mainShadow != nullptr;
    for (const PassLightShadow& record : pass.extraShadowRecords)
        rendersShadow |= record.shadowData != nullptr || record.cached != nullptr;
    // With no map or mask to render, the target, viewport and matrices stay
    // bound as they are and the keywords stay cleared.
    if (!rendersShadow) return;
    const BoundTargetScope boundTarget;
    if (pass.mainShadow != nullptr) renderLightShadow(pass, pass.mainShadowRecord);
    for (PassLightShadow& record : pass.extraShadowRecords) {
        if (record.shadowData != nullptr || record.cached != nullptr) renderLightShadow(pass, record);
    }
    if (context != nullptr) clearShadowKeywords(*context);
}

// The rounded scissors of the lights one draw job met last: every object an
// extra light touches is drawn under the same rectangle.
class LightScissorCache {
public:
    void apply(GraphicsDevice& device, const ActiveLight& light) {
        int32_t viewport[4];
        device.getViewport(viewport);
        if (device.stereoMode() == kStereoModeSingleTarget) {
            setLightScissorRect(light, 0, viewport, false, device);
            return;
        }
        Entry* found = nullptr;
        for (Entry& entry : entries_) {
            if (entry.light == &light && entry.viewport[0] == viewport[0] && entry.viewport[1] == viewport[1] &&
                entry.viewport[2] == viewport[2] && entry.viewport[3] == viewport[3]) {
                found = &entry;
                break;
            }
        }
        if (found == nullptr) {
            found = &entries_[next_];
            next_ = (next_ + 1) % kEntries;
            found->light = &light;
            std::memcpy(found->viewport, viewport, sizeof(viewport));
            lightScissorPixels(light, 0, viewport, false, found->pixels);
        }
        device.setScissorRect(found->pixels);
    }

private:
    static constexpr int32_t kEntries = 8;
    struct Entry {
        const ActiveLight* light = nullptr;
        int32_t viewport[4] = {};
        int32_t pixels[4] = {};
    };
    Entry entries_[kEntries];
    int32_t next_ = 0;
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

void drawForwardChunkJob(void* jobState, void* passPointer) {
    RenderJobPassData& job = *static_cast<RenderJobPassData*>(jobState);
    ForwardRenderPass& pass = *static_cast<ForwardRenderPass*>(passPointer);
    const ForwardPathInputs& in = pass.inputs;
    const ForwardPathServices& services = *pass.services;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;

    ShaderPassContext& context = job.passContext;
    NodeDrawBatcher batcher(services.batcher);
    batcher.init(&context, in.nodes, (pass.passFlags & kForwardPassBatching) != 0, false);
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
    for (int32_t d = job.firstIndex; d < job.endIndex; ++d) {
        // Written out here: a helper holding only prefetches counts as free of
        // effects, and its calls are dropped.
        // The passes of one entry mostly follow each other: their lines are
        // fetched once, for the first of them.
        if (d + kEntryPrefetchDistance < job.endIndex) {
            const int32_t aheadEntry = pass.draws[d + kEntryPrefetchDistance].entryIndex;
            if (aheadEntry != pass.draws[d + kEntryPrefetchDistance - 1].entryIndex) {
                // A record straddles two lines where it does not start one.
                const char* record = reinterpret_cast<const char*>(&entryDraws[aheadEntry]);
                __builtin_prefetch(record, 0, 3);
                __builtin_prefetch(record + sizeof(ForwardEntryDraw) - 1, 0, 3);
            }
        }
        if (d + kNodePrefetchDistance < job.endIndex &&
            pass.draws[d + kNodePrefetchDistance].entryIndex != pass.draws[d + kNodePrefetchDistance - 1].entryIndex) {
            const ForwardEntryDraw& ahead = entryDraws[pass.draws[d + kNodePrefetchDistance].entryIndex];
            // The lines of the node a draw reads: its matrix, its transform
            // flags and its draw callbacks and flags.
            const RenderNode& aheadNode = in.nodes[ahead.nodeIndex];
            // The matrix mostly straddles two lines: nodes are not line sized.
            __builtin_prefetch(&aheadNode.renderData.localToWorld.m[0], 0, 3);
            __builtin_prefetch(&aheadNode.renderData.localToWorld.m[15], 0, 3);
            __builtin_prefetch(&aheadNode.renderData.transformTypeFlags, 0, 3);
            __builtin_prefetch(&aheadNode.drawCallback, 0, 3);
            __builtin_prefetch(&aheadNode.nodeFlags, 0, 3);
            const char* setupBytes = reinterpret_cast<const char*>(pass.lightBlock.data() + ahead.setupOffset);
            const int32_t setupSize = lightSetupBytes(kReservedSetupLights);
            for (int32_t offset = 0; offset < setupSize; offset += kCacheLine) __builtin_prefetch(setupBytes + offset, 0, 3);
            __builtin_prefetch(setupBytes + setupSize - 1, 0, 3);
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
        if ((entry.flags & kEntryDrawBlendsProbes) == 0) {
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
            const ActiveLight* const* lights = setup.lights();
            for (int32_t i = 0; i < setup.pixelLightCount; ++i) {
                const ActiveLight* light = lights[i];
                if (light == nullptr) continue;
                const float fade = i == setup.pixelLightCount - 1 ? setup.pixelFade : 1.0f;
                if (services.applyExtraLight != nullptr) services.applyExtraLight(services.user, *device, context, *light, fade);
                const bool scissor = light->lightType != kCasterLightSun;
                if (scissor) scissors.apply(*device, *light);
                const PassLightShadow* record = receives ? shadowRecordOf(pass, light) : nullptr;
                if (record != nullptr && record->texture != 0) {
                    const float fadeParams[4] = {pass.shadowFades[0], pass.shadowFades[1], 0.0f, 0.0f};
                    applyForwardLightShadowGlobals(*device, *record, fadeParams, context);
                } else if (shadowServices.clearShadowKeywords != nullptr) {
                    shadowServices.clearShadowKeywords(context);
                }
                if (material != nullptr)
                    batcher.drawNow(context, material, entry.shader, draw.pass, passIndex, info.batching,
                                    pass.grabCache, nodeIndex, entry.subMesh, false);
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
    if (queueCount > 0) assignEntryRange(pass->entries, queue, queue + queueCount);
    pass->passFlags = shadowsAllowed ? kForwardPassShadows : 0;
    prepareForwardEntries(*pass);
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
