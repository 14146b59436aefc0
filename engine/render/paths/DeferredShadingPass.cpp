/*
 * Divides a camera's draw entries between the G-buffer and a forward list, then draws the G-buffer
 * share in chunks that may run on several threads. setDeferredEntries fills the shared pass,
 * classifyDeferredEntries writes one flag byte per entry plus the receiver box and the forward
 * list, and runGBufferJobs waits for that before giving ranges of drawOrder to
 * drawGBufferChunkJob. A chunk reads the pass, adopts at most one start table made for it, and
 * draws through a DeferredPassDrawer of its own. Flags are stored by entry index while the loops
 * walk drawOrder, so the order must stay fixed once classification begins.
 */
#include "render/paths/DeferredShadingPass.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "core/memory/Memory.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RenderNode.h"
#include "drawing/nodes/RendererDrawInfo.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/shaders/RenderStates.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "render/paths/DeferredShadingPath.h"
#include "render/paths/ForwardPassHelpers.h"
#include "render/paths/ObjectDrawState.h"
#include "render/paths/RenderJobPassData.h"

namespace engine {

namespace {

// How far ahead of the entry being read its node is fetched, and the line size.
constexpr int32_t kNodePrefetchDistance = 8;
constexpr int32_t kCacheLine = 64;

// The address of the node `kNodePrefetchDistance` entries on in the order,
// or null past the end. The loops fetch its lines themselves: a helper
// holding only prefetches counts as free of effects, and its calls are dropped.
inline const char* nodeAhead(const RenderQueueEntry* entries, const uint32_t* order, int32_t k, int32_t end,
                             const RenderNode* nodes) {
    // The end is the caller's own range end, so a chunk fetches no nodes of the next one. With end
    // 20, k = 11 gives the node at position 19, and k = 12 gives null.
    if (k + kNodePrefetchDistance >= end) return nullptr;
    return reinterpret_cast<const char*>(&nodes[entries[order[k + kNodePrefetchDistance]].nodeIndex]);
}

// Lightmap index values that mean "no lightmap": the low index of a baked
// object is below the first of them.
constexpr uint16_t kFirstUnbakedLightmapIndex = 0xFFFE;

// The stored index is checked against the sub-shader count, so callers need to test only for a
// negative result. A null shader or one without runtime data also gives -1, which sends its
// entries to the forward list.
int32_t runtimeDeferredSubShader(ShaderAsset* shader) {
    ShaderRuntime* runtime = shader != nullptr ? shader->runtimeData() : nullptr;
    if (runtime == nullptr) return -1;
    const int32_t index = runtime->categorySubShader[kPassCategoryDeferred];
    return index >= 0 && index < runtime->subShaderCount() ? index : -1;
}

// The table used whenever a pass has no services of its own; the initialisers follow the member
// order of DeferredShadingServices.
const DeferredShadingServices kRuntimeServices{runtimeDeferredSubShader, defaultForwardShaderQueries(),
                                               NodeDrawBatcher::defaultServices()};

// A receiver in range is a shadow receiver whose flags say it is within the distance.
bool receivesShadows(const RenderNode& node) {
    return (node.renderData.renderFlags & kRenderFlagReceivesShadows) != 0;
}

// The sub-shader the G-buffer draws of entries in order: the entry's own, else
// the shader's deferred one. Sorted entries come in runs of one shader, whose
// answer is asked once per run.
class DeferredSubShaderRuns {
public:
    explicit DeferredSubShaderRuns(const DeferredShadingServices& services) : query_(services.deferredSubShader) {}
    int32_t of(const RenderQueueEntry& entry) {
        if (entry.subShader != kUnchosenSubShader) return entry.subShader;
        // asked_ is needed beside the pointer: a first entry with a null shader equals the initial
        // shader_ and would otherwise take an answer that was never asked for.
        if (!asked_ || entry.shader != shader_) {
            shader_ = entry.shader;
            answer_ = query_ != nullptr ? query_(entry.shader) : -1;
            asked_ = true;
        }
        return answer_;
    }

private:
    int32_t (*query_)(ShaderAsset* shader);
    ShaderAsset* shader_ = nullptr;
    int32_t answer_ = -1;
    bool asked_ = false;
};

}  // namespace

const DeferredShadingServices& defaultDeferredShadingServices() { return kRuntimeServices; }

DeferredShadingPass::DeferredShadingPass(MemoryLabel label)
    : entries(label),
      entryFlags(label),
      drawOrder(label),
      lightmaps(label) {}

DeferredShadingPass::~DeferredShadingPass() = default;

// The inverted limits make the first grow replace both ends on each axis, with no separate empty
// case.
DeferredReceiverBox::DeferredReceiverBox() : min{FLT_MAX, FLT_MAX, FLT_MAX}, max{-FLT_MAX, -FLT_MAX, -FLT_MAX} {}

void DeferredReceiverBox::grow(const AABB& bounds) {
    // Turns centre and half-size into corners: centre 5 with extent 2 covers 3 to 7 on that axis.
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
    // An empty box has to stay inverted, since grown() tells it apart only by min being above max.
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
        // Entries are copied once and keep their places; a change of drawing order permutes the
        // indices in drawOrder. That is what lets entryFlags be addressed by entry index.
        pass.entries[i] = queue[i];
        pass.drawOrder[i] = static_cast<uint32_t>(i);
    }
}

// An index of 0xFFFD still counts as baked; 0xFFFE and 0xFFFF do not. Only the first lightmap
// index is tested.
bool hasBakedLightmap(const RenderNode& node) { return node.renderData.lightmapIndex() < kFirstUnbakedLightmapIndex; }


bool isWithinShadowDistance(const RenderQueueEntry& entry, const RenderNode& node, const Matrix4x4& worldToCamera,
                            float shadowDistance) {
    const Vector3& extent = node.renderData.worldBounds.extent;
    // Row 2 of the view: the view axis in world space.
    const float reach = std::fabs(worldToCamera.m[2]) * extent.x + std::fabs(worldToCamera.m[6]) * extent.y +
                        std::fabs(worldToCamera.m[10]) * extent.z;
    // viewDepth less the box's half-length along the view axis is the nearest depth. Looking
    // straight down z with extent.z 2, an object at depth 11 has its nearest point at 9 and is in
    // range for a distance of 10. classifyDeferredEntries repeats this test inline with the axis
    // taken once, so the two must change together.
    return entry.viewDepth - reach <= shadowDistance;
}

int32_t deferredSubShaderOf(const DeferredShadingPass& pass, const RenderQueueEntry& entry) {
    // The same rule as DeferredSubShaderRuns::of without its memory of the last shader, for single
    // questions rather than loops.
    if (entry.subShader != kUnchosenSubShader) return entry.subShader;
    const DeferredShadingServices& services = pass.services != nullptr ? *pass.services : kRuntimeServices;
    return services.deferredSubShader != nullptr ? services.deferredSubShader(entry.shader) : -1;
}

bool shaderHasShadowCasterPass(ShaderAsset* shader) {
    ShaderRuntime* runtime = shader != nullptr ? shader->runtimeData() : nullptr;
    // Only the sign is tested here; the index is not compared with the sub-shader count as the
    // deferred lookup does.
    return runtime != nullptr && runtime->categorySubShader[kPassCategoryShadow] >= 0;
}

// Walks drawOrder once and decides three things per entry: whether it is in shadow range, whether
// it widens the receiver box, and whether it goes to the forward list. Entries are visited in
// drawing order, so the forward list inherits that order and equal shaders arrive in runs.
void classifyDeferredEntries(DeferredShadingPass& pass) {
    const int32_t count = pass.entries.size();
    DynamicArray<RenderQueueEntry>* forward = pass.forwardEntries;
    // Room for the worst case, every entry going forward, on top of what the list already holds,
    // so the pushes below need not grow it.
    if (forward != nullptr) forward->reserve(forward->size() + count);
    pass.forwardReceiverInRange = 0;
    pass.entryFlags.resize(count);
    // Clears the flags of entries that drawOrder might not name; the count test keeps memset away
    // from the data pointer of an empty array.
    if (count > 0) std::memset(pass.entryFlags.data(), 0, static_cast<size_t>(count));

    const DeferredShadingServices& services = pass.services != nullptr ? *pass.services : kRuntimeServices;
    const RenderQueueEntry* entries = pass.entries.data();
    const RenderNode* nodes = pass.nodes;
    uint8_t* entryFlags = pass.entryFlags.data();
    // Row 2 of the view: the view axis in world space, the same for every entry.
    const float axis[3] = {std::fabs(pass.worldToCamera.m[2]), std::fabs(pass.worldToCamera.m[6]),
                           std::fabs(pass.worldToCamera.m[10])};
    const float shadowDistance = pass.shadowDistance;
    DeferredSubShaderRuns subShaders(services);
    // Works on a local copy that starts from the pass's present box, so bounds already there are
    // extended rather than replaced. The result is stored once after the loop.
    DeferredReceiverBox box = pass.receiverBounds;
    bool forwardReceiver = false;

    const int32_t orderCount = pass.drawOrder.size();
    const uint32_t* order = pass.drawOrder.data();
    for (int32_t k = 0; k < orderCount; ++k) {
        if (const char* ahead = nodeAhead(entries, order, k, orderCount, nodes)) {
            for (int32_t offset = 0; offset < static_cast<int32_t>(sizeof(RenderNode)); offset += kCacheLine)
                __builtin_prefetch(ahead + offset, 0, 3);
        }
        const uint32_t index = order[k];
        const RenderQueueEntry& entry = entries[index];
        const RenderNode& node = nodes[entry.nodeIndex];
        const Vector3& extent = node.renderData.worldBounds.extent;
        const float reach = axis[0] * extent.x + axis[1] * extent.y + axis[2] * extent.z;
        // Range is judged for every entry, receiver or not, because the stencil bits need it for
        // all G-buffer objects.
        const bool inRange = entry.viewDepth - reach <= shadowDistance;
        const bool receiverInRange = inRange && receivesShadows(node);
        uint8_t flags = inRange ? kDeferredEntryInShadowRange : 0;
        // Receivers bound for the G-buffer and for the forward list both count, so the box covers
        // the two paths.
        if (receiverInRange) box.grow(node.renderData.worldBounds);
        const int32_t subShader = subShaders.of(entry);
        // No deferred sub-shader: the entry can only be drawn forward. kDeferredEntryDrawnForward
        // is not set here, as the chunk job skips such entries by making the same sub-shader test.
        if (subShader < 0) {
            forwardReceiver |= receiverInRange;
            if (forward != nullptr) forward->push_back(entry);
        } else if (pass.bakedMainLight &&
                   (hasBakedLightmap(node) ||
                    isLitByDynamicProbes(node, pass.lightProbeLighting, pass.probeVolumeLighting))) {
            forwardReceiver |= receiverInRange;
            if (forward != nullptr) forward->push_back(entry);
            // This entry does have a deferred sub-shader, so the flag is the only thing that keeps
            // the chunk job from drawing it a second time.
            flags |= kDeferredEntryDrawnForward;
        }
        // Stored by entry index, not by k: with drawOrder {2, 0, 1} the first turn writes
        // entryFlags[2].
        entryFlags[index] = flags;
    }
    pass.receiverBounds = box;
    pass.forwardReceiverInRange = forwardReceiver ? 1 : 0;
}

void classifyDeferredEntriesJob(void* pass) { classifyDeferredEntries(*static_cast<DeferredShadingPass*>(pass)); }

namespace {

// The stencil bits of a G-buffer object whose lighting is known: `bakedLit`
// the object has a lightmap or is lit by probes.
uint32_t stencilBitsOf(const DeferredShadingPass& pass, const RenderNode& node, uint8_t entryFlags, bool bakedLit) {
    // An object in range without baked light on channel 1 gets 0x80 | 0x40 | 0x02 = 0xC2. The same
    // object with a lightmap and beyond the shadow distance gets 0x80 | 0x20 | 0x02 = 0xA2.
    uint32_t bits = kGBufferStencilCovered;
    if (!bakedLit) bits |= kGBufferStencilDynamicallyLit;
    if ((entryFlags & kDeferredEntryInShadowRange) == 0) bits |= kGBufferStencilBeyondShadows;
    const int32_t layer = node.layer;
    // The range test comes first because a shift by a negative amount or by 32 or more is
    // undefined. A layer outside the mask adds no channel bit.
    if (layer >= 0 && layer < 32 && (pass.channelMap.layerMask & (1u << layer)) != 0) {
        const int32_t channel = pass.channelMap.channels[layer];
        if (channel >= 0 && channel < kLayerChannelCount) bits |= 1u << channel;
    }
    return bits;
}

// drawGBufferChunkJob works out the same condition itself, since it also needs the probe half
// alone; both must agree for gbufferStencilBits to match what is drawn.
bool isBakedLit(const DeferredShadingPass& pass, const RenderNode& node) {
    return hasBakedLightmap(node) || isLitByDynamicProbes(node, pass.lightProbeLighting, pass.probeVolumeLighting);
}

}  // namespace

uint32_t gbufferStencilBits(const DeferredShadingPass& pass, int32_t entryIndex) {
    // Reads entryFlags, so classification must have finished. The argument is an index into
    // entries, not a position in drawOrder.
    const RenderNode& node = pass.nodes[pass.entries[entryIndex].nodeIndex];
    return stencilBitsOf(pass, node, pass.entryFlags[entryIndex], isBakedLit(pass, node));
}

GBufferJobSplit computeGBufferJobSplit(int32_t entryCount, bool multiThreadedCommands, int32_t workerCount) {
    GBufferJobSplit split;
    // At least one job, whatever the worker count: no workers must not
    // divide the entries by zero.
    split.jobs = forwardJobCount(false, multiThreadedCommands, workerCount);
    split.chunkSize = forwardChunkSize(entryCount, split.jobs);
    // Rounds up so that a remainder gets a chunk: 10 entries in chunks of 4 give (10 + 3) / 4 = 3.
    // No entries give no chunks, and the division is not reached.
    split.chunks = entryCount > 0 ? (entryCount + split.chunkSize - 1) / split.chunkSize : 0;
    return split;
}

DeferredPassDrawer::DeferredPassDrawer(const ForwardShaderQueries& shaders,
                                       const NodeDrawBatcher::Services& batcherServices, ShaderPassContext* passContext,
                                       const RenderNode* nodes, bool batching, StencilStateHandle stencil)
    : shaders_(shaders), passContext_(passContext), nodes_(nodes), stencil_(stencil), batcher_(batcherServices) {
    batcher_.init(passContext, nodes, batching, true);
}

const DeferredPassDrawer::PassList& DeferredPassDrawer::passesOf(ShaderAsset* shader, int32_t subShader,
                                                                 int32_t lightMode) {
    PassList& list = passes_;
    // A count of 0 is a valid cached answer, meaning no pass has this light mode; only -1 forces
    // the question to be asked again.
    if (list.count >= 0 && list.shader == shader && list.subShader == subShader && list.lightMode == lightMode)
        return list;
    list.shader = shader;
    list.subShader = subShader;
    list.lightMode = lightMode;
    list.count = 0;
    const int32_t passCount = shaders_.passCount(shader, subShader);
    for (int32_t passIndex = 0; passIndex < passCount; ++passIndex) {
        const ForwardPassInfo info = shaders_.passInfo(shader, subShader, passIndex);
        if (info.lightMode != lightMode) continue;
        // Eight matches fit; the ninth gives the list up. The -1 makes the cache test above fail
        // next time and sends draw() to its uncached loop, so no pass is dropped.
        if (list.count == kCachedPasses) {
            // More than fit: asked again for every entry.
            list.count = -1;
            return list;
        }
        list.indices[list.count] = passIndex;
        list.infos[list.count] = info;
        ++list.count;
    }
    return list;
}

inline void DeferredPassDrawer::drawPass(GraphicsDevice& device, const RenderQueueEntry& entry, const RenderNode& node,
                                         MaterialSharedData* material, int32_t passIndex, const ForwardPassInfo& info,
                                         bool setStencil, uint32_t stencilValue, uint64_t stateKey) {
    // Only the direction of the fade is part of the pass state. The fade amount may differ between
    // objects without the pass being prepared again.
    const int32_t fadeSign = node.lodFade > 0.0f ? 1 : (node.lodFade < 0.0f ? -1 : 0);
    const AppliedPass wanted{material, entry.shader, info.pass, passIndex, stateKey, fadeSign};
    // Pending draws belong to the state applied so far, so they are flushed before applied_
    // changes. A batcher without a current pass also forces a new preparation, even when the
    // wanted state is the same.
    if (!haveState_ || !(wanted == applied_) || batcher_.currentPass() == nullptr) {
        batcher_.flush();
        haveState_ = true;
        applied_ = wanted;
        // Recorded here too, so that the next draw with the same value does not take the
        // stencil-only branch for nothing.
        lastStencil_ = stencilValue;
        if (passContext_ != nullptr) {
            setFadeBits(*passContext_, fadeSign);
            batcher_.preparePass(*passContext_, material, entry.shader, info.pass, passIndex, info.batching, 0, 0,
                                 nullptr);
        }
        if (setStencil)
            device.setStencilState(stencil_, static_cast<int32_t>(stencilValue) | device.reservedStencilBits());
    } else if (stencilValue != lastStencil_) {
        // Only the stencil reference differs: the pass stays applied.
        batcher_.flush();
        // Going from 0xC2 to 0xC4 with the same material and key ends the batch and sets the new
        // reference, without a call to preparePass.
        lastStencil_ = stencilValue;
        if (setStencil)
            device.setStencilState(stencil_, static_cast<int32_t>(stencilValue) | device.reservedStencilBits());
    }
    // Queued rather than drawn at once, so the owner must flush after its last entry.
    batcher_.addDraw({static_cast<int32_t>(entry.nodeIndex), entry.subMesh});
}

void DeferredPassDrawer::draw(GraphicsDevice& device, const RenderQueueEntry& entry, int32_t subShader,
                              int32_t lightMode, bool setStencil, uint32_t stencilValue, uint64_t stateKey) {
    const RenderNode& node = nodes_[entry.nodeIndex];
    MaterialSharedData* material =
        entry.materialSlot < node.materialCount ? node.materials[entry.materialSlot].shared : nullptr;
    // An entry whose material slot lies past the node's materials is skipped, as is every entry
    // when the shader queries are not set.
    if (material == nullptr || shaders_.passCount == nullptr || shaders_.passInfo == nullptr) return;
    const PassList& list = passesOf(entry.shader, subShader, lightMode);
    if (list.count >= 0) {
        // With two matching passes the applied pass changes at every step, so such entries break
        // the batch between their own passes.
        for (int32_t i = 0; i < list.count; ++i)
            drawPass(device, entry, node, material, list.indices[i], list.infos[i], setStencil, stencilValue,
                     stateKey);
        return;
    }
    const int32_t passCount = shaders_.passCount(entry.shader, subShader);
    for (int32_t passIndex = 0; passIndex < passCount; ++passIndex) {
        const ForwardPassInfo info = shaders_.passInfo(entry.shader, subShader, passIndex);
        if (info.lightMode == lightMode)
            drawPass(device, entry, node, material, passIndex, info, setStencil, stencilValue, stateKey);
    }
}

namespace {

// What a chunk writes before its first object: the probe-volume default and,
// as the probes are drawn from screen space with deferred reflections, the
// default (cleared) reflection record every object samples.
void writeChunkStartValues(const DrawStateTarget& target, ProbeVolumeCache& volumes, ProbeBlendCache& reflections) {
    // Shared by the table maker and the chunk job, so both write the same properties; a start
    // value added here reaches both.
    volumes.init(target);
    reflections.init(target);
    resetProbeBlend(reflections);
}

// Room past the start values for the first object's writes (scale-offsets,
// fade, ambient) before the first draw takes the table.
constexpr int32_t kChunkStartSpareEntries = 16;
constexpr int32_t kChunkStartSpareBytes = kChunkStartSpareEntries * static_cast<int32_t>(sizeof(Vector4));

// `count` tables holding the start values, written once through a batcher of
// this thread with no device, committed; null when memory runs out.
DrawPropertyTable* makeChunkStartTables(const NodeDrawBatcher::Services& services, int32_t count) {
    // Raw storage only; the tables are constructed one by one below, which is why
    // destroyChunkStartTables calls the destructors by hand.
    void* memory = memAllocate(sizeof(DrawPropertyTable) * static_cast<size_t>(count), alignof(DrawPropertyTable),
                               kMemFrame, 0, ENGINE_MEM_SITE);
    if (memory == nullptr) return nullptr;
    NodeDrawBatcher seed(services);
    const DrawStateTarget target{nullptr, &seed};
    ProbeVolumeCache volumes;
    ProbeBlendCache reflections;
    writeChunkStartValues(target, volumes, reflections);
    DrawPropertyTable& written = seed.pendingProperties();
    // Has to come before the loop, which sizes and fills each table from the committed entries and
    // values.
    written.commitPendingEntries(written.pending);
    DrawPropertyTable* tables = static_cast<DrawPropertyTable*>(memory);
    for (int32_t i = 0; i < count; ++i) {
        // Each chunk gets a full copy, so chunks on different threads share no table and need no
        // lock.
        DrawPropertyTable* table = new (tables + i) DrawPropertyTable(kMemFrame);
        table->reserve(written.entryCount() + kChunkStartSpareEntries);
        table->reserveData(written.valueData.size() + kChunkStartSpareBytes);
        table->pending.reserve(kChunkStartSpareEntries);
        table->copyFrom(written);
    }
    return tables;
}

void destroyChunkStartTables(DrawPropertyTable* tables, int32_t count) {
    if (tables == nullptr) return;
    for (int32_t i = 0; i < count; ++i) tables[i].~DrawPropertyTable();
    memFree(tables, kMemFrame);
}

}  // namespace

// Walks its part of drawOrder and, for each object, brings the per-object values up to date before
// passing the entry to the drawer. The caches write through the drawer's batcher, so an unchanged
// value lets neighbouring objects stay in one batch.
void drawGBufferChunkJob(void* jobState, void* passPointer) {
    RenderJobPassData& job = *static_cast<RenderJobPassData*>(jobState);
    const DeferredShadingPass& pass = *static_cast<const DeferredShadingPass*>(passPointer);
    const DeferredShadingServices& services = pass.services != nullptr ? *pass.services : kRuntimeServices;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    // The job's context carries the lightmap decode vectors already.
    ShaderPassContext& context = job.passContext;
    // A job on a device of its own draws with the starting device's eyes.
    if (pass.stereoEyesSet) device->restoreStereoEyes(pass.stereoEyes);
    DeferredPassDrawer drawer(services.shaders, services.batcher, &context, pass.nodes,
                              (pass.flags & kDeferredPassBatching) != 0,
                              static_cast<StencilStateHandle>(job.depthStencilState));
    // With the start values in place, the writes below change them in place.
    const int32_t chunk = pass.chunkSize > 0 ? job.firstIndex / pass.chunkSize : -1;
    // Must come before the caches write anything, since the table takes the place of the batcher's
    // pending properties.
    if (chunk >= 0 && chunk < pass.chunkStartCount)
        drawer.batcher().adoptPendingProperties(pass.chunkStartTables[chunk]);
    const DrawStateTarget target{device, &drawer.batcher()};
    LightmapScaleOffsetCache lightmapCache;
    lightmapCache.init(target);
    FadeValueCache fadeCache;
    fadeCache.init(target);
    ShCoefficientCache ambientCache;
    ambientCache.init(target);
    ProbeVolumeCache volumeCache;
    ProbeBlendCache reflectionCache;
    // Needed with an adopted table as well, because this chunk's two cache objects are new and
    // have not been initialised.
    writeChunkStartValues(target, volumeCache, reflectionCache);
    float ambient[27];
    // Objects not lit by probes take the pass's defaults: once they are the
    // values applied, such objects compare nothing.
    bool defaultAmbientApplied = false;
    const bool bindLightmaps = pass.lightmaps.block != nullptr;
    uint32_t boundLightmaps = 0;
    bool lightmapsBound = false;
    DeferredSubShaderRuns subShaders(services);

    const RenderQueueEntry* entries = pass.entries.data();
    const uint8_t* entryFlags = pass.entryFlags.data();
    const uint32_t* order = pass.drawOrder.data();
    for (int32_t k = job.firstIndex; k < job.endIndex; ++k) {
        if (const char* ahead = nodeAhead(entries, order, k, job.endIndex, pass.nodes)) {
            for (int32_t offset = 0; offset < static_cast<int32_t>(sizeof(RenderNode)); offset += kCacheLine)
                __builtin_prefetch(ahead + offset, 0, 3);
        }
        const uint32_t index = order[k];
        const RenderQueueEntry& entry = entries[index];
        const uint8_t flags = entryFlags[index];
        // Tested before the sub-shader, so an entry already on the forward list costs no shader
        // question and touches no node data beyond the prefetch.
        if ((flags & kDeferredEntryDrawnForward) != 0) continue;
        const int32_t subShader = subShaders.of(entry);
        if (subShader < 0) continue;
        const RenderNode& node = pass.nodes[entry.nodeIndex];
        const bool dynamicGi = isLitByDynamicProbes(node, pass.lightProbeLighting, pass.probeVolumeLighting);
        const bool bakedLit = dynamicGi || hasBakedLightmap(node);
        uint32_t drawFlags = node.nodeFlags;
        // Baked and probe-lit objects lose the dynamic lighting flag in the key, in step with
        // their stencil, which leaves out the dynamically lit bit.
        if (bakedLit) drawFlags &= ~kNodeDrawFlagDynamicLighting;
        // Flags fill the high half and the lightmap indices the low half: flags 3 with index word
        // 0x00010002 give 0x0000000300010002. Objects that differ in either never share a prepared
        // pass.
        const uint64_t stateKey = static_cast<uint64_t>(drawFlags) << 32 | node.renderData.lightmapIndexWord;
        lightmapCache.setForNode(node);
        // lightmapsBound covers the first object, whose index word could happen to equal the
        // initial 0 while nothing is bound yet.
        if (bindLightmaps && (!lightmapsBound || node.renderData.lightmapIndexWord != boundLightmaps)) {
            // Draws still pending read the textures bound now.
            drawer.flush();
            uint32_t keywords = 0;
            bindLightmapsForNode(pass.lightmaps.textures, node.renderData.lightmapIndex(), node.renderData.secondLightmapIndex(),
                                 &keywords);
            boundLightmaps = node.renderData.lightmapIndexWord;
            lightmapsBound = true;
        }
        fadeCache.setFadeValue(node.lodFade, false);
        // A probe-lit object with no probe data falls through to the defaults.
        if (dynamicGi && pass.probes != nullptr) {
            computeNodeAmbient(pass.defaultAmbient, node, true, pass.probes, ambient);
            applyAmbientIfChanged(ambientCache, ambient);
            // The probe values have replaced the defaults, so the next object without probes must
            // apply them again.
            defaultAmbientApplied = false;
        } else if (!defaultAmbientApplied) {
            applyAmbientIfChanged(ambientCache, pass.defaultAmbient);
            defaultAmbientApplied = true;
        }
        drawer.draw(*device, entry, subShader, kPassLightDeferredShading, true,
                    stencilBitsOf(pass, node, flags, bakedLit), stateKey);
    }
    // Draws the last batch, which no later state change would push out; it has to happen while the
    // context and caches of this chunk still exist.
    drawer.flush();
    context.value &= ~kPassContextInstancing;
}

GBufferJobSplit runGBufferJobs(DeferredShadingPass& pass, const ShaderPassContext& passContext,
                               StencilStateHandle stencil, bool multiThreadedCommands, int32_t workerCount,
                               JobFence& classification, ForwardJobRunner runner, void* runnerUser) {
    // Can be read before the wait because classification leaves the size of entries alone; it
    // changes only the flags, the receiver results and the forward list.
    const int32_t count = pass.entries.size();
    const GBufferJobSplit split = computeGBufferJobSplit(count, multiThreadedCommands, workerCount);
    GraphicsDevice* device = getCurrentGraphicsDevice();
    pass.stereoEyesSet = device != nullptr && device->stereoActive();
    // Taken on the starting thread, whose device holds the eyes; each chunk restores them on
    // whatever device it runs with.
    if (pass.stereoEyesSet) device->captureStereoEyes(pass.stereoEyes);
    // Comes before the empty return, so the fence is cleared and the classification results are
    // ready for the caller even when nothing is drawn.
    waitForJobAndClear(classification);
    if (split.chunks == 0) return split;
    const DeferredShadingServices& services = pass.services != nullptr ? *pass.services : kRuntimeServices;
    // Every chunk's context: the pass context with the scene's decode vectors.
    ShaderPassContext chunkContext;
    chunkContext.copyFrom(passContext);
    setSceneSettingsVectors(pass.lightmaps.decode, pass.lightmaps.realtimeDecode, chunkContext.properties);
    pass.chunkStartTables = makeChunkStartTables(services.batcher, split.chunks);
    // If the tables could not be allocated the count stays 0, and each chunk falls back to writing
    // its own start values.
    pass.chunkStartCount = pass.chunkStartTables != nullptr ? split.chunks : 0;
    pass.chunkSize = split.chunkSize;
    DynamicArray<void*> states(kMemFrame);
    states.reserve(split.chunks);
    for (int32_t c = 0; c < split.chunks; ++c) {
        RenderJobPassData* state = createRenderJobPassData(chunkContext, pass.cameraContext);
        if (state == nullptr) break;
        state->depthStencilState = stencil;
        state->shadows = pass.bakedMainLight ? 1 : 0;
        // With 10 entries and a chunk size of 4 the ranges are [0, 4), [4, 8) and [8, 10); the
        // last one ends at count, not at a full chunk.
        state->firstIndex = c * split.chunkSize;
        state->endIndex = c == split.chunks - 1 ? count : (c + 1) * split.chunkSize;
        states.push_back(state);
    }
    JobFence none;
    (runner != nullptr ? runner : runForwardJobsInline)(runnerUser, none, drawGBufferChunkJob, states.data(),
                                                        states.size(), &pass);
    // The states and start tables are released straight after the call, so a runner must have
    // finished every chunk before it returns.
    for (void* state : states) static_cast<RenderJobPassData*>(state)->releaseData();
    destroyChunkStartTables(pass.chunkStartTables, pass.chunkStartCount);
    // Resets the three chunk fields together, so a chunk job run outside this function finds no
    // table to adopt.
    pass.chunkStartTables = nullptr;
    pass.chunkStartCount = 0;
    pass.chunkSize = 0;
    return split;
}

}  // namespace engine
