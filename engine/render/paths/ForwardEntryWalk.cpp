#include "render/paths/ForwardRenderPath.h"

// The forward pass's walk over its queue entries: which passes of each
// entry's shader draw under which lights, the per-entry light set-ups and
// draw records, and the sort of those records (run here or as a job).

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "core/memory/Memory.h"
#include "core/threads/JobChunks.h"
#include "core/threads/JobScheduler.h"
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
#include "render/camera/CameraComponent.h"
#include "render/culling/CullingTests.h"
#include "render/paths/DeferredShadingPass.h"
#include "render/paths/ForwardDrawSort.h"
#include "render/paths/ObjectDrawState.h"
#include "render/paths/RenderJobPassData.h"

namespace engine {
namespace {

constexpr uint16_t kLightmapNone = 0xFFFFu;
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

// A draw record's key but for its baked-lit bit and a grab taken now: the
// pass's index and light mode, whether it is the entry's first draw and
// whether the entry draws two or more.
inline uint32_t forwardDrawKey(int32_t pass, const ForwardPassInfo& info, bool first, bool multiPass) {
    uint32_t key = static_cast<uint32_t>(pass) & kDrawKeyPassIndexMask;
    key |= (static_cast<uint32_t>(info.lightMode) << kDrawKeyLightModeShift) & kDrawKeyLightModeMask;
    if (first) key |= kDrawKeyFirstPass;
    if (multiPass) key |= kDrawKeyMultiPass;
    return key;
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
        listKnown = 0;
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
    // The draw records of an entry of these switches, but for its baked-lit
    // bit: its accepted kept passes in order with their keys. Null where a
    // pass is past the kept ones or reads the screen, which the walk then asks
    // for pass by pass (a grab is taken or not for each entry).
    struct DrawList {
        int32_t count = 0;
        ShaderPass* passes[kKeptPassInfos];
        uint32_t keys[kKeptPassInfos];
    };
    const DrawList* drawList(bool vertexLit, bool lightmapped, bool extraPixelLights, uint32_t acceptedMask) {
        const int32_t combination = (vertexLit ? 4 : 0) | (lightmapped ? 2 : 0) | (extraPixelLights ? 1 : 0);
        if ((listKnown & (1u << combination)) == 0) {
            listKnown |= 1u << combination;
            listUsable &= ~(1u << combination);
            if (count > kept) return nullptr;
            DrawList& list = lists[combination];
            list.count = 0;
            const bool multiPass = (acceptedMask & (acceptedMask - 1u)) != 0;
            for (int32_t p = 0; p < kept; ++p) {
                if ((acceptedMask & (1u << p)) == 0) continue;
                if (infos[p].passType == kShaderPassGrab) return nullptr;
                list.passes[list.count] = infos[p].pass;
                list.keys[list.count] = forwardDrawKey(p, infos[p], list.count == 0, multiPass);
                ++list.count;
            }
            listUsable |= 1u << combination;
        }
        return (listUsable & (1u << combination)) != 0 ? &lists[combination] : nullptr;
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
    DrawList lists[8];
    uint32_t listKnown = 0;
    uint32_t listUsable = 0;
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

// What the per-entry half of the walk leaves the ordered half.
struct EntryWalkResult {
    uint32_t nodeFlags;
    uint8_t vertexLit;
    // A sub-shader was found: the entry has a set-up and may draw.
    uint8_t drawn;
};

struct EntryWalk {
    ForwardRenderPass* pass = nullptr;
    ForwardLightSettings settings;
    bool vertexLitPath = false;
    bool probesHaveTetrahedra = false;
    bool probesExist = false;
    EntryWalkResult* results = nullptr;
};

// Set-ups start aligned, as the set-up builder lays them out (at 8 bytes
// within its block): the chunks' blocks are joined at this alignment.
constexpr int32_t kLightSetupAlignment =
    alignof(ObjectLightSetup) > 8 ? static_cast<int32_t>(alignof(ObjectLightSetup)) : 8;
// Entries a chunk of the walk takes at the least.
constexpr int32_t kEntryWalkChunkMinimum = 256;

// The per-entry half of the walk over entries [first, end): the sub-shader
// choice, the node flags, the light set-up (built into `block`, the entry's
// offset relative to it) and the entry's draw record. Touches only these
// entries' own slots and `block`: chunks of it run side by side.
void walkEntryRange(const EntryWalk& walk, int32_t first, int32_t end, DynamicArray<uint8_t>& block) {
    ForwardRenderPass& pass = *walk.pass;
    const ForwardPathInputs& in = pass.inputs;
    const ForwardPathServices& services = *pass.services;
    const ForwardShaderQueries& shaders = services.shaders;
    ForwardLightSettings settings = walk.settings;
    SubShaderPasses subShaderCache;
    int32_t sharedSetupOffset = 0;
    int32_t sharedSetupBytes = -1;
    for (int32_t entryIndex = first; entryIndex < end; ++entryIndex) {
        RenderQueueEntry& entry = pass.entries[entryIndex];
        const RenderNode& node = in.nodes[entry.nodeIndex];
        const bool lightmapped = isLightmapped(node);
        uint32_t nodeFlags = lightmapped ? kForwardNodeLightmapped : 0;
        if (nodeUsesProbeLighting(node, walk.probesHaveTetrahedra, walk.probesExist)) nodeFlags |= kForwardNodeProbeLit;
        // Every entry owns an offset, drawn or not: the draws find theirs by index.
        while (block.size() % alignof(ObjectLightSetup) != 0) block.push_back(0);
        pass.lightOffsets[entryIndex] = static_cast<int32_t>(block.size());
        EntryWalkResult& result = walk.results[entryIndex];
        result = EntryWalkResult{nodeFlags, 0, 0};

        bool vertexLit = false;
        int32_t subShader = entry.subShader == kUnchosenSubShader ? -1 : entry.subShader;
        if (subShader < 0 && !walk.vertexLitPath && shaders.chosenSubShader != nullptr)
            subShader = shaders.chosenSubShader(entry.shader);
        if (subShader < 0) {
            subShader = shaders.vertexLitFallback != nullptr ? shaders.vertexLitFallback(entry.shader, lightmapped) : -1;
            vertexLit = true;
        }
        result.vertexLit = vertexLit ? 1 : 0;
        if (subShader < 0) continue;
        entry.subShader = static_cast<uint16_t>(subShader);

        const uint8_t* subFlags = subShaderCache.lookup(shaders, entry.shader, subShader).flags;
        if (!vertexLit) {
            if (subFlags[0] != 0) nodeFlags |= kForwardNodeFirstFlag;
            if (subFlags[1] == 0) nodeFlags |= kForwardNodeNoSecondFlag;
        }

        settings.nodeFlags = nodeFlags;
        int32_t setupOffset = static_cast<int32_t>(block.size());
        if (services.buildLightSetup != nullptr)
            services.buildLightSetup(services.user, node, static_cast<int32_t>(entry.nodeIndex), settings, block);
        if (static_cast<int32_t>(block.size()) < setupOffset + static_cast<int32_t>(sizeof(ObjectLightSetup))) {
            // No set-up was built: the object is drawn unlit.
            block.resize(setupOffset);
            const ObjectLightSetup empty;
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&empty);
            for (size_t i = 0; i < sizeof(empty); ++i) block.push_back(bytes[i]);
        }
        // A set-up byte for byte the one built last is shared, not kept
        // twice: objects under the same lights mostly come together, and
        // their draws then read one set-up and compare none.
        const int32_t builtBytes = static_cast<int32_t>(block.size()) - setupOffset;
        if (builtBytes == sharedSetupBytes &&
            std::memcmp(block.data() + sharedSetupOffset, block.data() + setupOffset,
                        static_cast<size_t>(builtBytes)) == 0) {
            block.resize(setupOffset);
            setupOffset = sharedSetupOffset;
            pass.lightOffsets[entryIndex] = sharedSetupOffset;
        } else {
            sharedSetupOffset = setupOffset;
            sharedSetupBytes = builtBytes;
        }
        fillEntryDraw(in, entry, node, setupOffset, pass.entryDraws[entryIndex]);
        result.nodeFlags = nodeFlags;
        result.drawn = 1;
    }
}

// One chunk's set-up block, on cache lines of its own: the chunks grow
// their blocks side by side, and block headers sharing a line made every
// append of one chunk stall the others.
struct alignas(64) ChunkSetupBlock {
    explicit ChunkSetupBlock(MemoryLabel label) : bytes(label) {}
    DynamicArray<uint8_t> bytes;
};

struct EntryWalkChunks {
    const EntryWalk* walk = nullptr;
    JobChunk ranges[16];
    ChunkSetupBlock* blocks = nullptr;
};

void walkEntryChunkJob(void* data, uint32_t index) {
    const EntryWalkChunks& chunks = *static_cast<const EntryWalkChunks*>(data);
    const JobChunk& range = chunks.ranges[index];
    walkEntryRange(*chunks.walk, range.start, range.start + range.size, chunks.blocks[index].bytes);
}

// The per-entry half over all entries: in chunks on the job workers where
// the path's services allow it and there are enough entries, each chunk
// into a block of its own; the blocks are then joined in order and the
// offsets moved with them. A set-up is shared only within its chunk.
void walkEntriesInChunks(const EntryWalk& walk) {
    ForwardRenderPass& pass = *walk.pass;
    const int32_t entryCount = pass.entries.size();
    const int32_t reservePerEntry =
        std::max<int32_t>(kLightSetupReserveBytes, lightSetupBytes(kForwardReservedSetupLights));
    EntryWalkChunks chunks;
    int32_t chunkCount = 0;
    if (pass.services->walkOnWorkers && jobSchedulerExists() && entryCount >= 2 * kEntryWalkChunkMinimum)
        chunkCount = splitParallelForRange(chunks.ranges, entryCount, kEntryWalkChunkMinimum);
    if (chunkCount <= 1) {
        // The reserve counts a set-up with three lights; its size follows
        // the pointer width, so the per-entry figure is taken from the record itself.
        pass.lightBlock.reserve(entryCount * reservePerEntry);
        walkEntryRange(walk, 0, entryCount, pass.lightBlock);
        return;
    }
    void* memory =
        memAllocate(sizeof(ChunkSetupBlock) * chunkCount, alignof(ChunkSetupBlock), kMemFrame, 0, __FILE__, __LINE__);
    auto* blocks = static_cast<ChunkSetupBlock*>(memory);
    for (int32_t c = 0; c < chunkCount; ++c) {
        new (&blocks[c]) ChunkSetupBlock(kMemFrame);
        blocks[c].bytes.reserve(static_cast<uint32_t>(chunks.ranges[c].size * reservePerEntry));
    }
    chunks.walk = &walk;
    chunks.blocks = blocks;
    JobFence fence;
    scheduleJobForEach(fence, &walkEntryChunkJob, &chunks, static_cast<uint32_t>(chunkCount));
    waitForJobAndClear(fence);

    int32_t total = static_cast<int32_t>(pass.lightBlock.size());
    int32_t bases[16];
    for (int32_t c = 0; c < chunkCount; ++c) {
        total = (total + kLightSetupAlignment - 1) / kLightSetupAlignment * kLightSetupAlignment;
        bases[c] = total;
        total += static_cast<int32_t>(blocks[c].bytes.size());
    }
    pass.lightBlock.resizeZeroed(total, pass.lightBlock.label());
    for (int32_t c = 0; c < chunkCount; ++c) {
        const DynamicArray<uint8_t>& block = blocks[c].bytes;
        if (block.size() > 0) std::memcpy(pass.lightBlock.data() + bases[c], block.data(), block.size());
        const int32_t first = chunks.ranges[c].start;
        const int32_t end = first + chunks.ranges[c].size;
        for (int32_t i = first; i < end; ++i) {
            pass.lightOffsets[i] += bases[c];
            if (walk.results[i].drawn != 0) pass.entryDraws[i].setupOffset += bases[c];
        }
        blocks[c].~ChunkSetupBlock();
    }
    memFree(memory, kMemFrame);
}

}  // namespace

const ForwardShaderQueries& defaultForwardShaderQueries() { return kRuntimeQueries; }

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

    EntryWalk walk;
    walk.pass = &pass;
    walk.vertexLitPath = vertexLitPath;
    walk.probesHaveTetrahedra = (in.params.probeFlags & kCameraParamsHasTetrahedra) != 0;
    walk.probesExist = (in.params.probeFlags & kCameraParamsHasProbes) != 0;
    walk.settings.pixelLightCount = vertexLitPath ? 0 : in.pixelLightCount;
    walk.settings.params = &in.params;
    walk.settings.lights = in.lights;
    walk.settings.lightLists = in.lightLists;

    waitForJob(in.lightListFence);

    const int32_t entryCount = pass.entries.size();
    DynamicArray<EntryWalkResult> results(kMemFrame);
    results.resizeUnfilled(entryCount, kMemFrame);
    walk.results = results.data();
    pass.lightOffsets.resizeUnfilled(entryCount, pass.lightOffsets.label());
    pass.entryDraws.resize(entryCount);
    walkEntriesInChunks(walk);

    SubShaderPasses subShaderCache;
    pass.draws.reserve(entryCount);
    // The keys of entries that draw nothing are never read.
    const uint8_t bucketFlag =
        pass.opaque && forwardDistanceSortFlag(in.opaqueSortRule, in.distanceSortUnneeded) ? 1 : 0;
    pass.entrySortBucketFlag = bucketFlag;
    pass.entrySortKeys.resizeUnfilled(entryCount * kForwardEntrySortWords, pass.entrySortKeys.label());
    EntrySortShaders sortShaders;
    // The ordered half: shadow receivers, draw records and sort keys, in
    // queue order, from what the walk left per entry.
    for (int32_t entryIndex = 0; entryIndex < entryCount; ++entryIndex) {
        const EntryWalkResult& walked = results[entryIndex];
        if (walked.drawn == 0) continue;
        const RenderQueueEntry& entry = pass.entries[entryIndex];
        const RenderNode& node = in.nodes[entry.nodeIndex];
        const uint32_t nodeFlags = walked.nodeFlags;
        const bool lightmapped = (nodeFlags & kForwardNodeLightmapped) != 0;
        const bool vertexLit = walked.vertexLit != 0;
        const SubShaderPasses& passes = subShaderCache.lookup(shaders, entry.shader, entry.subShader);
        const uint8_t* subFlags = passes.flags;
        const ObjectLightSetup& setup = pass.lightSetupOf(entryIndex);

        if (shadows && (node.renderData.renderFlags & kRenderFlagReceivesShadows) != 0) {
            // The walk's record of a receiving node has the receiving bit
            // exactly where its box lies in the shadows' range.
            const bool inRange = (pass.entryDraws[entryIndex].passKey & kPassKeyReceivesShadows) != 0;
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
        const SubShaderPasses::DrawList* list =
            subShaderCache.drawList(vertexLit, lightmapped, extraPixelLights, keptAccepted);
        if (list != nullptr && list->count > 0) {
            const int32_t at = pass.draws.size();
            const int32_t end = at + list->count;
            if (static_cast<int32_t>(pass.draws.capacity()) < end)
                pass.draws.reserve(static_cast<uint32_t>(std::max(end, 2 * at)));
            pass.draws.resizeUnfilled(end, pass.draws.label());
            ForwardDrawRecord* out = pass.draws.data() + at;
            for (int32_t i = 0; i < list->count; ++i) out[i] = {list->passes[i], entryIndex, list->keys[i] | bakedLit};
            first = false;
        }
        ForwardPassInfo asked;
        for (int32_t p = 0; list == nullptr && p < passCount; ++p) {
            if (p < passes.kept && (keptAccepted & (1u << p)) == 0) continue;
            if (p >= passes.kept) {
                asked = passes.info(shaders, p);
                if (!accepted(asked)) continue;
            }
            const ForwardPassInfo& info = p < passes.kept ? passes.infos[p] : asked;
            uint32_t key = forwardDrawKey(p, info, first, acceptedCount >= 2) | bakedLit;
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

}  // namespace engine
