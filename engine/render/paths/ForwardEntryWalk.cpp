#include "render/paths/ForwardRenderPath.h"

// The forward pass's walk over its queue entries: which passes of each
// entry's shader draw under which lights, the per-entry light set-ups and
// draw records (their sort: ForwardPassSort.cpp).

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "core/memory/Memory.h"
#include "core/memory/PrefetchForWrite.h"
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
    // The queue whose entries the walk copies into the pass's (which are
    // then unfilled), each range before it walks them; null where the pass
    // holds its entries already.
    const RenderQueueEntry* source = nullptr;
};

// Set-ups start aligned, as the set-up builder lays them out (at 8 bytes
// within its block): the chunks' blocks are joined at this alignment.
constexpr int32_t kLightSetupAlignment =
    alignof(ObjectLightSetup) > 8 ? static_cast<int32_t>(alignof(ObjectLightSetup)) : 8;
// Entries a chunk of the walk takes at the least.
constexpr int32_t kEntryWalkChunkMinimum = 256;
// How many entries ahead the walk asks for their nodes' lines, and for the
// lines of what it writes for them.
constexpr int32_t kWalkNodePrefetch = 6;
constexpr int32_t kWalkWritePrefetch = 8;

// The per-entry half of the walk over entries [first, end): the entries'
// copy from the walk's source, the sub-shader choice, the node flags, the
// light set-up (built into `block`, which starts at `base` in the pass's
// light block: the entry's offset is base plus its place in `block`) and the
// entry's draw record. Touches only these entries' own slots and `block`:
// chunks of it run side by side.
void walkEntryRange(const EntryWalk& walk, int32_t first, int32_t end, DynamicArray<uint8_t>& block, int32_t base) {
    ForwardRenderPass& pass = *walk.pass;
    // Copied here, by the thread that walks them next.
    if (walk.source != nullptr && end > first)
        std::memcpy(static_cast<void*>(pass.entries.data() + first), walk.source + first,
                    sizeof(RenderQueueEntry) * static_cast<size_t>(end - first));
    const ForwardPathInputs& in = pass.inputs;
    const ForwardPathServices& services = *pass.services;
    const ForwardShaderQueries& shaders = services.shaders;
    ForwardLightSettings settings = walk.settings;
    SubShaderPasses subShaderCache;
    int32_t sharedSetupOffset = 0;
    int32_t sharedSetupBytes = -1;
    for (int32_t entryIndex = first; entryIndex < end; ++entryIndex) {
        if (entryIndex + kWalkNodePrefetch < end)
            prefetchNodeWalkLines(in.nodes[pass.entries[entryIndex + kWalkNodePrefetch].nodeIndex]);
        // What the walk writes for an entry lies in frame memory that other
        // threads wrote last: its lines are asked for, for writing, a few
        // entries ahead, so that the stores do not wait for each transfer.
        if (entryIndex + kWalkWritePrefetch < end) {
            const int32_t ahead = entryIndex + kWalkWritePrefetch;
            prefetchForWrite(&pass.entryDraws[ahead]);
            prefetchForWrite(reinterpret_cast<const char*>(&pass.entryDraws[ahead]) + sizeof(ForwardEntryDraw) - 1);
            prefetchForWrite(&walk.results[ahead]);
            prefetchForWrite(&pass.lightOffsets[ahead]);
        }
        RenderQueueEntry& entry = pass.entries[entryIndex];
        const RenderNode& node = in.nodes[entry.nodeIndex];
        const bool lightmapped = isLightmapped(node);
        uint32_t nodeFlags = lightmapped ? kForwardNodeLightmapped : 0;
        if (nodeUsesProbeLighting(node, walk.probesHaveTetrahedra, walk.probesExist)) nodeFlags |= kForwardNodeProbeLit;
        // Every entry owns an offset, drawn or not: the draws find theirs by index.
        while (block.size() % alignof(ObjectLightSetup) != 0) block.push_back(0);
        pass.lightOffsets[entryIndex] = base + static_cast<int32_t>(block.size());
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
            pass.lightOffsets[entryIndex] = base + sharedSetupOffset;
        } else {
            sharedSetupOffset = setupOffset;
            sharedSetupBytes = builtBytes;
        }
        fillEntryDraw(in, entry, node, base + setupOffset, pass.entryDraws[entryIndex]);
        result.nodeFlags = nodeFlags;
        result.drawn = 1;
    }
}

// A shadow receiver met by the ordered half: a shadow-casting light and the
// union of the receiving boxes met for it, in the order the lights were first
// met. `main` tells the object's main light from one of its extra pixel
// lights; `phase` 1 marks what came from the range's first main light on
// (before it, the pass may still have no main shadow light).
struct ShadowReceiverMeeting {
    const ActiveLight* light;
    uint8_t main;
    uint8_t phase;
    CornerBox box;
};

// What the ordered half of a range of entries leaves the join, in the range's
// queue order: its draw records, the receivers met, the nodes losing their
// dynamic-lighting flag and the shaders its drawn entries use.
struct OrderedPart {
    explicit OrderedPart(MemoryLabel label) : ownDraws(label), meetings(label), bakedNodes(label) {}
    OrderedPart(const OrderedPart&) = delete;
    OrderedPart& operator=(const OrderedPart&) = delete;
    DynamicArray<ForwardDrawRecord> ownDraws;
    // The records' array: its own, or the pass's where one range is all.
    DynamicArray<ForwardDrawRecord>* draws = &ownDraws;
    DynamicArray<ShadowReceiverMeeting> meetings;
    DynamicArray<uint32_t> bakedNodes;
    ShaderAsset* firstShader = nullptr;
    bool anyDrawn = false;
    // Its drawn entries use two shaders or more: their sort keys hold the
    // shaders' ids.
    bool severalShaders = false;
    // Met a pass that reads the screen: the ordered half is done again on the
    // render thread, in queue order over all entries.
    bool needsRenderThread = false;
    int32_t lastMeeting = 0;
    uint8_t phase = 0;
};

float passShadowDistance(const ForwardPathInputs& in) {
    return in.renderingPath == kRenderingPathVertexLit ? 0.0f : in.shadowDistance;
}

// Applies a meeting to the pass as its entries would have one by one: the
// first main light met becomes the pass's first shadow light, whose box its
// receivers grow; other main lights and the extra lights (but the pass's
// first shadow light) are added as receivers of their own.
void applyReceiverMeeting(ForwardRenderPass& pass, const ShadowReceiverMeeting& meeting) {
    const ActiveLight* light = meeting.light;
    if (meeting.main != 0) {
        if (pass.mainShadowRecord.light == nullptr) pass.mainShadowRecord.light = light;
        if (pass.mainShadowRecord.light == light) {
            encapsulatePoint(pass.mainShadowRecord.receivers, meeting.box.min);
            encapsulatePoint(pass.mainShadowRecord.receivers, meeting.box.max);
            return;
        }
    } else if (light == pass.mainShadowRecord.light) {
        return;
    }
    addShadowReceiverBox(*light, pass.inputs.worldToCamera, passShadowDistance(pass.inputs), pass.extraShadowRecords,
                         meeting.box);
}

// A receiving box of `light`. On the render thread (`passNow` set) it goes
// to the pass at once; in a chunk it joins the union kept for (light, main,
// phase): the first box met is the union's start, later ones grow it, as
// the records the meetings become are started and grown (a corner's
// components are taken with fmin and fmax, which pass over NaN, so a union
// grows a record as its boxes would one by one).
void meetReceiver(OrderedPart& part, ForwardRenderPass* passNow, const ActiveLight* light, bool main,
                  const AABB& bounds) {
    const Vector3 low = bounds.center - bounds.extent;
    const Vector3 high = bounds.center + bounds.extent;
    const uint8_t isMain = main ? 1 : 0;
    if (passNow != nullptr) {
        applyReceiverMeeting(*passNow, {light, isMain, 0, CornerBox{low, high}});
        return;
    }
    if (main) part.phase = 1;
    const int32_t count = part.meetings.size();
    const auto matches = [&](const ShadowReceiverMeeting& m) {
        return m.light == light && m.main == isMain && m.phase == part.phase;
    };
    int32_t found = part.lastMeeting < count && matches(part.meetings[part.lastMeeting]) ? part.lastMeeting : -1;
    for (int32_t i = 0; found < 0 && i < count; ++i)
        if (matches(part.meetings[i])) found = i;
    if (found < 0) {
        part.meetings.push_back({light, isMain, part.phase, CornerBox{low, high}});
        part.lastMeeting = count;
        return;
    }
    part.lastMeeting = found;
    encapsulatePoint(part.meetings[found].box, low);
    encapsulatePoint(part.meetings[found].box, high);
}

// The ordered half of the walk over entries [first, end), from what the
// per-entry half left: shadow receivers, draw records and sort keys. The
// entries' set-ups lie in `setups` at their offsets less `base`. On the
// render thread (`renderThread`) a pass that reads the screen takes its grab
// here and the receivers go to the pass at once; on a worker a grab leaves
// the range to the render thread.
void orderEntryRange(const EntryWalk& walk, int32_t first, int32_t end, const uint8_t* setups, int32_t base,
                     bool renderThread, OrderedPart& part) {
    ForwardRenderPass& pass = *walk.pass;
    const ForwardPathInputs& in = pass.inputs;
    const ForwardPathServices& services = *pass.services;
    const ForwardShaderQueries& shaders = services.shaders;
    const bool shadows = (pass.passFlags & kForwardPassShadows) != 0;
    const bool extraShadows = shadows && in.extraLightShadowsBuilt;
    const uint8_t bucketFlag = pass.entrySortBucketFlag;
    uint64_t* keys = pass.entrySortKeys.data();
    SubShaderPasses subShaderCache;
    DynamicArray<ForwardDrawRecord>& draws = *part.draws;
    ForwardRenderPass* passNow = renderThread ? &pass : nullptr;
    for (int32_t entryIndex = first; entryIndex < end; ++entryIndex) {
        // The keys and the draw records go to frame memory that other
        // threads wrote last: their lines a few entries ahead are asked for.
        if (entryIndex + kWalkWritePrefetch < end)
            prefetchForWrite(keys + static_cast<size_t>(entryIndex + kWalkWritePrefetch) * kForwardEntrySortWords);
        draws.prefetchPastEndForWrite(kWalkWritePrefetch);
        const EntryWalkResult& walked = walk.results[entryIndex];
        if (walked.drawn == 0) continue;
        const RenderQueueEntry& entry = pass.entries[entryIndex];
        const RenderNode& node = in.nodes[entry.nodeIndex];
        const uint32_t nodeFlags = walked.nodeFlags;
        const bool lightmapped = (nodeFlags & kForwardNodeLightmapped) != 0;
        const bool vertexLit = walked.vertexLit != 0;
        const SubShaderPasses& passes = subShaderCache.lookup(shaders, entry.shader, entry.subShader);
        const uint8_t* subFlags = passes.flags;
        const ObjectLightSetup& setup =
            *reinterpret_cast<const ObjectLightSetup*>(setups + (pass.lightOffsets[entryIndex] - base));

        if (shadows && (node.renderData.renderFlags & kRenderFlagReceivesShadows) != 0) {
            // The walk's record of a receiving node has the receiving bit
            // exactly where its box lies in the shadows' range.
            const bool inRange = (pass.entryDraws[entryIndex].passKey & kPassKeyReceivesShadows) != 0;
            if (inRange && setup.mainLight != nullptr && setup.mainLight->castsShadows != 0)
                meetReceiver(part, passNow, setup.mainLight, true, node.renderData.worldBounds);
            if (inRange && extraShadows && subFlags[2] != 0) {
                const ActiveLight* const* lights = setup.lights();
                for (int32_t i = 0; i < setup.pixelLightCount; ++i) {
                    const ActiveLight* light = lights[i];
                    if (light == nullptr || light->castsShadows == 0) continue;
                    meetReceiver(part, passNow, light, false, node.renderData.worldBounds);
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
        // Baked-lit objects never join dynamically lit batches: their nodes
        // lose the flag at the join, before any draw job reads them.
        if (bakedLit != 0) part.bakedNodes.push_back(entry.nodeIndex);
        const int32_t drawsBefore = draws.size();
        bool firstDraw = true;
        const SubShaderPasses::DrawList* list =
            subShaderCache.drawList(vertexLit, lightmapped, extraPixelLights, keptAccepted);
        if (list != nullptr && list->count > 0) {
            const int32_t at = draws.size();
            const int32_t drawsEnd = at + list->count;
            if (static_cast<int32_t>(draws.capacity()) < drawsEnd)
                draws.reserve(static_cast<uint32_t>(std::max(drawsEnd, 2 * at)));
            draws.resizeUnfilled(drawsEnd, draws.label());
            ForwardDrawRecord* out = draws.data() + at;
            for (int32_t i = 0; i < list->count; ++i) out[i] = {list->passes[i], entryIndex, list->keys[i] | bakedLit};
            firstDraw = false;
        }
        ForwardPassInfo asked;
        for (int32_t p = 0; list == nullptr && p < passCount; ++p) {
            if (p < passes.kept && (keptAccepted & (1u << p)) == 0) continue;
            if (p >= passes.kept) {
                asked = passes.info(shaders, p);
                if (!accepted(asked)) continue;
            }
            const ForwardPassInfo& info = p < passes.kept ? passes.infos[p] : asked;
            uint32_t key = forwardDrawKey(p, info, firstDraw, acceptedCount >= 2) | bakedLit;
            if (info.passType == kShaderPassGrab) {
                if (!renderThread) {
                    part.needsRenderThread = true;
                    return;
                }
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
            draws.push_back({info.pass, entryIndex, key});
            firstDraw = false;
        }
        if (firstDraw) continue;
        // The sort keys of an entry that has draws, packed while its node is
        // at hand. The shaders' ids join them once the range meets a second
        // shader (the earlier entries', all of the first, then): the id of
        // the only shader is never read.
        uint64_t* entryKeys = keys + static_cast<size_t>(entryIndex) * kForwardEntrySortWords;
        packForwardEntrySortKeys(entry, node, bucketFlag, pass.opaque, entryKeys);
        if (!part.anyDrawn) {
            part.firstShader = entry.shader;
            part.anyDrawn = true;
        } else if (!part.severalShaders && entry.shader != part.firstShader) {
            part.severalShaders = true;
            addShaderIds(pass, draws.data(), drawsBefore);
        }
        if (part.severalShaders) addForwardEntrySortShader(entry, pass.opaque, entryKeys);
    }
}

// One chunk's set-up block, ordered part and its draw records sorted, on
// cache lines of their own: the chunks grow them side by side, and headers
// sharing a line made every append of one chunk stall the others. The block
// borrows the chunk's reserve in the pass's light block, from `base` on; a
// chunk that outgrows it builds on in storage of its own, which the join
// moves to the light block's end.
struct alignas(64) ChunkSetupBlock {
    explicit ChunkSetupBlock(MemoryLabel label) : bytes(label), ordered(label), sortKeys(label) {}
    DynamicArray<uint8_t> bytes;
    int32_t base = 0;
    OrderedPart ordered;
    ForwardSortRun run;
    DynamicArray<uint64_t> sortKeys;
};

struct EntryWalkChunks {
    const EntryWalk* walk = nullptr;
    JobChunk ranges[kForwardWalkMostChunks];
    ChunkSetupBlock* blocks = nullptr;
    // The chunks sort their draw records for a merge on the workers.
    bool sortDraws = false;
};

// Workers a scheduler needs before the walk's chunks sort their draws for a
// merge on the workers: with one, the merge's job rounds come on top of the
// same work on about as many processors.
constexpr uint32_t kSplitSortMinimumWorkers = 2;

void walkEntryChunkJob(void* data, uint32_t index) {
    const EntryWalkChunks& chunks = *static_cast<const EntryWalkChunks*>(data);
    const JobChunk& range = chunks.ranges[index];
    ChunkSetupBlock& block = chunks.blocks[index];
    walkEntryRange(*chunks.walk, range.start, range.start + range.size, block.bytes, block.base);
    orderEntryRange(*chunks.walk, range.start, range.start + range.size, block.bytes.data(), block.base, false,
                    block.ordered);
    if (!chunks.sortDraws || block.ordered.needsRenderThread) return;
    // Sorted here, where the records and their entries' keys were just
    // written.
    const ForwardRenderPass& pass = *chunks.walk->pass;
    const ForwardRecordOrder order{pass.entries.data(), pass.inputs.nodes, pass.entrySortBucketFlag};
    const DynamicArray<ForwardDrawRecord>& draws = *block.ordered.draws;
    block.run.count = draws.size();
    block.sortKeys.resizeUnfilled(2 * draws.size(), block.sortKeys.label());
    sortForwardSortRun(draws.data(), order, pass.opaque, pass.entrySortKeys.data(), block.sortKeys.data(),
                       block.run);
}

// Joins the ranges' ordered parts in queue order: their draw records one
// after the other (or, `recordsInRuns`, only room for them: they stay in the
// ranges' runs), the receivers they met and the baked-lit nodes' flags.
// Where the drawn entries use more than one shader, the draws of ranges of
// one shader, whose keys lack its id, are noted for the sort. Returns
// whether it noted any.
bool joinOrderedParts(ForwardRenderPass& pass, const OrderedPart* const* parts, int32_t count, bool recordsInRuns) {
    const ForwardPathInputs& in = pass.inputs;
    int32_t total = 0;
    const ShaderAsset* firstShader = nullptr;
    bool anyDrawn = false;
    bool severalShaders = false;
    for (int32_t c = 0; c < count; ++c) {
        const OrderedPart& part = *parts[c];
        total += part.draws->size();
        if (!part.anyDrawn) continue;
        severalShaders |= part.severalShaders || (anyDrawn && part.firstShader != firstShader);
        if (!anyDrawn) firstShader = part.firstShader;
        anyDrawn = true;
    }
    // A single range on the render thread wrote the pass's records itself.
    if (count > 1 || parts[0]->draws != &pass.draws) {
        pass.draws.resizeUnfilled(total, pass.draws.label());
        int32_t at = 0;
        for (int32_t c = 0; c < count && !recordsInRuns; ++c) {
            const DynamicArray<ForwardDrawRecord>& draws = *parts[c]->draws;
            if (draws.size() > 0)
                std::memcpy(static_cast<void*>(pass.draws.data() + at), draws.data(),
                            sizeof(ForwardDrawRecord) * static_cast<size_t>(draws.size()));
            at += draws.size();
        }
    }
    for (int32_t c = 0; c < count; ++c) {
        const OrderedPart& part = *parts[c];
        for (const ShadowReceiverMeeting& meeting : part.meetings) applyReceiverMeeting(pass, meeting);
        for (const uint32_t nodeIndex : part.bakedNodes)
            const_cast<RenderNode&>(in.nodes[nodeIndex]).nodeFlags &= ~kNodeDrawFlagDynamicLighting;
    }
    if (!severalShaders) return false;
    // Left for the sort: the merge of the chunks' runs reads no entry's keys.
    int32_t at = 0;
    for (int32_t c = 0; c < count; ++c) {
        const OrderedPart& part = *parts[c];
        if (!part.severalShaders && part.anyDrawn)
            pass.shaderIdRanges[pass.shaderIdRangeCount++] = {at, part.draws->size()};
        at += part.draws->size();
    }
    return pass.shaderIdRangeCount > 0;
}

// The walk over all entries: in chunks on the job workers where the path's
// services allow it and there are enough entries, each chunk into its
// reserve of the light block and an ordered part of its own; the ordered
// parts are then joined in order. A set-up is shared only within its chunk.
// Where a chunk met what only the render thread may do, the ordered half
// runs again here over all entries.
void walkEntries(const EntryWalk& walk) {
    ForwardRenderPass& pass = *walk.pass;
    const int32_t entryCount = pass.entries.size();
    const int32_t reservePerEntry =
        std::max<int32_t>(kLightSetupReserveBytes, lightSetupBytes(kForwardReservedSetupLights));
    EntryWalkChunks chunks;
    int32_t chunkCount = 0;
    if (pass.services->walkOnWorkers && jobSchedulerExists() && entryCount >= 2 * kEntryWalkChunkMinimum)
        chunkCount = splitParallelForRange(chunks.ranges, entryCount, kEntryWalkChunkMinimum);
    const auto orderOnThisThread = [&] {
        OrderedPart part(kMemScratch);
        part.draws = &pass.draws;
        pass.draws.reserve(static_cast<uint32_t>(entryCount));
        orderEntryRange(walk, 0, entryCount, pass.lightBlock.data(), 0, true, part);
        const OrderedPart* parts[1] = {&part};
        joinOrderedParts(pass, parts, 1, false);
    };
    if (chunkCount <= 1) {
        // The reserve counts a set-up with three lights; its size follows
        // the pointer width, so the per-entry figure is taken from the record itself.
        pass.lightBlock.reserve(entryCount * reservePerEntry);
        walkEntryRange(walk, 0, entryCount, pass.lightBlock, 0);
        orderOnThisThread();
        return;
    }
    // Each chunk's reserve gets its place in the light block before the
    // walk, so that the chunks write their set-ups and offsets where they
    // stay.
    const auto aligned = [](int32_t at) {
        return (at + kLightSetupAlignment - 1) / kLightSetupAlignment * kLightSetupAlignment;
    };
    int32_t bases[kForwardWalkMostChunks];
    int32_t total = static_cast<int32_t>(pass.lightBlock.size());
    for (int32_t c = 0; c < chunkCount; ++c) {
        bases[c] = aligned(total);
        total = bases[c] + chunks.ranges[c].size * reservePerEntry;
    }
    pass.lightBlock.resizeUnfilled(total, pass.lightBlock.label());
    void* memory =
        memAllocate(sizeof(ChunkSetupBlock) * chunkCount, alignof(ChunkSetupBlock), kMemFrame, 0, __FILE__, __LINE__);
    auto* blocks = static_cast<ChunkSetupBlock*>(memory);
    for (int32_t c = 0; c < chunkCount; ++c) {
        new (&blocks[c]) ChunkSetupBlock(kMemFrame);
        blocks[c].base = bases[c];
        blocks[c].bytes.assignBorrowed(pass.lightBlock.data() + bases[c], 0,
                                       static_cast<uint32_t>(chunks.ranges[c].size * reservePerEntry));
        blocks[c].ordered.ownDraws.reserve(static_cast<uint32_t>(chunks.ranges[c].size * 2));
    }
    chunks.walk = &walk;
    chunks.blocks = blocks;
    chunks.sortDraws = getWorkerThreadCount() >= kSplitSortMinimumWorkers;
    JobFence fence;
    scheduleJobForEach(fence, &walkEntryChunkJob, &chunks, static_cast<uint32_t>(chunkCount));
    waitForJobAndClear(fence);

    bool needsRenderThread = false;
    for (int32_t c = 0; c < chunkCount; ++c) {
        needsRenderThread |= blocks[c].ordered.needsRenderThread;
        // A chunk that outgrew its reserve: its set-ups go after the
        // others', and its offsets with them.
        const DynamicArray<uint8_t>& block = blocks[c].bytes;
        if (!block.ownsStorage() || block.data() == nullptr) continue;
        const int32_t at = aligned(static_cast<int32_t>(pass.lightBlock.size()));
        pass.lightBlock.resizeZeroed(at, pass.lightBlock.label());
        pass.lightBlock.resizeUnfilled(at + block.size(), pass.lightBlock.label());
        std::memcpy(pass.lightBlock.data() + at, block.data(), static_cast<size_t>(block.size()));
        const int32_t moved = at - bases[c];
        const int32_t first = chunks.ranges[c].start;
        const int32_t end = first + chunks.ranges[c].size;
        for (int32_t i = first; i < end; ++i) {
            pass.lightOffsets[i] += moved;
            if (walk.results[i].drawn != 0) pass.entryDraws[i].setupOffset += moved;
        }
    }
    const OrderedPart* parts[kForwardWalkMostChunks];
    for (int32_t c = 0; c < chunkCount; ++c) parts[c] = &blocks[c].ordered;
    if (needsRenderThread) {
        orderOnThisThread();
    } else {
        // Below the merge's minimum of records the sort sorts the draws
        // themselves: they are joined now.
        int32_t drawCount = 0;
        for (int32_t c = 0; c < chunkCount; ++c) drawCount += blocks[c].ordered.draws->size();
        const bool recordsInRuns = chunks.sortDraws && drawCount >= kForwardSplitSortMinimum;
        const bool idsLeftOut = joinOrderedParts(pass, parts, chunkCount, recordsInRuns);
        pass.drawsInRuns = recordsInRuns;
        if (chunks.sortDraws) {
            // The runs' records and sorted keys stay with the pass, where
            // the chunks left them; the merge writes the draws from them.
            pass.drawRuns.resizeUnfilled(chunkCount, pass.drawRuns.label());
            int32_t first = 0;
            for (int32_t c = 0; c < chunkCount; ++c) {
                pass.drawRunRecords[c].swap(blocks[c].ordered.ownDraws);
                pass.drawRunKeys[c].swap(blocks[c].sortKeys);
                pass.drawRuns[c] = blocks[c].run;
                pass.drawRuns[c].first = first;
                first += blocks[c].run.count;
                // A run of one shader beside runs of others was sorted
                // without its id, which the merge's keys need: it takes it.
                const OrderedPart& part = blocks[c].ordered;
                if (idsLeftOut && part.anyDrawn && !part.severalShaders)
                    addForwardSortRunShader(pass.entries[pass.drawRuns[c].firstEntry], pass.opaque, pass.drawRuns[c]);
            }
        }
    }
    for (int32_t c = 0; c < chunkCount; ++c) blocks[c].~ChunkSetupBlock();
    memFree(memory, kMemFrame);
}

}  // namespace

const ForwardShaderQueries& defaultForwardShaderQueries() { return kRuntimeQueries; }

bool forwardDistanceSortFlag(int32_t opaqueSortRule, bool distanceSortUnneeded) {
    return opaqueSortRule == 1 || (opaqueSortRule == 0 && !distanceSortUnneeded);
}

namespace {

void walkForwardEntries(ForwardRenderPass& pass, const RenderQueueEntry* source) {
    const ForwardPathInputs& in = pass.inputs;
    const bool vertexLitPath = in.renderingPath == kRenderingPathVertexLit;

    EntryWalk walk;
    walk.pass = &pass;
    walk.vertexLitPath = vertexLitPath;
    walk.probesHaveTetrahedra = (in.params.probeFlags & kCameraParamsHasTetrahedra) != 0;
    walk.probesExist = (in.params.probeFlags & kCameraParamsHasProbes) != 0;
    walk.settings.pixelLightCount = vertexLitPath ? 0 : in.pixelLightCount;
    walk.settings.params = &in.params;
    walk.settings.lights = in.lights;
    walk.settings.lightLists = in.lightLists;
    walk.source = source;

    waitForJob(in.lightListFence);

    const int32_t entryCount = pass.entries.size();
    DynamicArray<EntryWalkResult> results(kMemFrame);
    results.resizeUnfilled(entryCount, kMemFrame);
    walk.results = results.data();
    pass.lightOffsets.resizeUnfilled(entryCount, pass.lightOffsets.label());
    // Only drawn entries have their record written, and only theirs are read.
    pass.entryDraws.resizeUnfilled(entryCount, pass.entryDraws.label());
    // The keys of entries that draw nothing are never read.
    pass.entrySortBucketFlag =
        pass.opaque && forwardDistanceSortFlag(in.opaqueSortRule, in.distanceSortUnneeded) ? 1 : 0;
    pass.entrySortKeys.resizeUnfilled(entryCount * kForwardEntrySortWords, pass.entrySortKeys.label());
    pass.shaderIdRangeCount = 0;
    releaseDrawRuns(pass);
    walkEntries(walk);
}

}  // namespace

void prepareForwardEntries(ForwardRenderPass& pass) {
    walkForwardEntries(pass, nullptr);
    joinDrawRuns(pass);
}

void prepareForwardEntries(ForwardRenderPass& pass, const RenderQueueEntry* queue, int32_t queueCount) {
    // Unfilled until the walk copies each range before walking it: on the
    // job workers where it walks in chunks.
    pass.entries.resizeUnfilled(queueCount > 0 ? queueCount : 0, pass.entries.label());
    walkForwardEntries(pass, queueCount > 0 ? queue : nullptr);
}

}  // namespace engine
