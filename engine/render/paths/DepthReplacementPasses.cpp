/*
 * Collects one small entry per drawable material slot from either the node array or a render
 * queue, sorts the entries and draws them in one or more chunks. The render functions chain these
 * steps: the collectors fill a PassDrawList through startList and a walk, the run functions sort
 * it, and runChunks hands index ranges to a chunk job. A caster entry draws a single shadow-caster
 * pass and batches with its neighbours, while a replacement entry draws each pass of the
 * replacement's sub-shader in turn. Shader questions go through the DepthPassQueries in the
 * inputs, so the walks never read the shader runtime directly. The lists must be fully built and
 * sorted before the jobs start, because the chunks share them by pointer.
 */
#include "render/paths/DepthReplacementPasses.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/threads/MainThreadSections.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderPass.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "gfx/device/shaders/TagRegistry.h"
#include "render/paths/ObjectDrawState.h"
#include "render/paths/RenderQueueBuilding.h"

namespace engine {
namespace {

// Written by runChunks and read by lastDepthJobSplit. The two are separate relaxed atomics, so a
// reader on another thread can see the chunk count of one run with the entry count of another.
std::atomic<int32_t> gLastChunks{0};
std::atomic<int32_t> gLastEntries{0};

// Without a replacement the query keeps its default fields and the lookup concerns the material's
// own shader. The material's tag overrides are handed over as pointer and size, without building a
// new container for each slot.
int32_t runtimeSubShaderFor(ShaderAsset* materialShader, const MaterialSharedData& material,
                            const ReplacementRecord* replacement) {
    ShaderTagQuery query;
    if (replacement != nullptr) {
        query.replacementShader = replacement->shader;
        query.tagKey = replacement->tag;
    }
    const ShaderTagCache cache{material.tagOverrides.data(), material.tagOverrides.size()};
    return findShaderPassForTag(materialShader, query, cache);
}

ShaderPass* runtimeShadowCasterPass(ShaderAsset* shader, int32_t subShader, int32_t* passIndex) {
    return shader != nullptr ? shader->findShadowCasterPass(subShader, passIndex) : nullptr;
}

// A shader that is null or has no runtime data gets the default queue, so the caster walk still
// has a number to compare with its opaque limit.
int32_t runtimeShaderRenderQueue(ShaderAsset* shader, int32_t subShader) {
    ShaderRuntime* runtime = shader != nullptr ? shader->runtimeData() : nullptr;
    return runtime != nullptr ? runtime->getRenderQueue(subShader) : kDefaultRenderQueue;
}

int32_t runtimePassCount(ShaderAsset* shader, int32_t subShader) {
    const SubShaderRuntime* sub = subShaderOf(shader, subShader);
    return sub != nullptr ? sub->passes.size() : 0;
}

// An index outside the sub-shader's passes gives null instead of reading past the array. The
// replacement job stays within runtimePassCount, which reads the same pass list.
ShaderPass* runtimePass(ShaderAsset* shader, int32_t subShader, int32_t passIndex) {
    const SubShaderRuntime* sub = subShaderOf(shader, subShader);
    return sub != nullptr && passIndex >= 0 && passIndex < sub->passes.size() ? sub->passes[passIndex] : nullptr;
}

const DepthPassQueries kRuntimeQueries{runtimeSubShaderFor, runtimeShadowCasterPass, runtimeShaderRenderQueue,
                                       runtimePassCount, runtimePass};

// Copies the bytes with memcpy because reading a float through an integer pointer is undefined
// behaviour.
uint32_t floatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Applies only the third row of the matrix, whose elements sit at 2, 6, 10 and 14, to the centre
// of the box. With m[10] = 1, m[14] = 5, the other two 0 and a centre z of 3, the result is 8. The
// sign is kept, which matters to makeDrawKeyHigh.
float viewDepthOf(const Matrix4x4& worldToCamera, const AABB& bounds) {
    const Vector3& c = bounds.center;
    return worldToCamera.m[2] * c.x + worldToCamera.m[6] * c.y + worldToCamera.m[10] * c.z + worldToCamera.m[14];
}


// Null means the slot has nothing to draw: the collectors reject the candidate and the chunk jobs
// skip the entry.
MaterialSharedData* materialOf(const RenderNode& node, uint32_t slot) {
    return static_cast<int32_t>(slot) < node.materialCount ? node.materials[slot].shared : nullptr;
}

ShaderAsset* shaderOfMaterial(const MaterialSharedData& material) { return material.shader; }

// One candidate slot of a node, shared by the node and queue walks.
struct SlotCandidate {
    uint32_t nodeIndex;
    uint32_t slot;
    // The node walk takes this from the material, the queue walk from the queue entry.
    ShaderAsset* materialShader;
    int32_t ownQueue;  // the entry's own render queue, or -1 to take the shader's
    // View depth of the bounds centre in the node walk, the queue entry's distanceKey in the queue
    // walk. It is used only for the sort key.
    float depth;
};

// Writes the fields both entry kinds share. The subShader must be non-negative, as both callers
// check first, because it is stored unsigned and also packed into the key.
void fillCasterFields(const RenderNode& node, const MaterialSharedData& material, const SlotCandidate& c,
                      int32_t subShader, ShaderAsset* shader, CasterDrawEntry& out) {
    const bool batched = node.renderData.combinedSubmeshCount != 0;
    out.keyLow = makeDrawKeyLow(material.materialInstanceId, node.renderData.combinedFirstSubmesh, node.meshHandle);
    out.keyHigh = makeDrawKeyHigh(static_cast<uint32_t>(subShader), batched, node.meshHandle, c.depth);
    out.nodeIndex = c.nodeIndex;
    out.subShader = static_cast<uint32_t>(subShader);
    out.shader = shader;
    out.materialSlot = c.slot;
}

// Tests run in dependency order: the queue and the caster pass can only be asked for once a
// sub-shader is known. On false, out is left untouched and the walk drops it.
bool makeCasterEntry(const DepthPassInputs& in, const SlotCandidate& c, const ReplacementRecord* replacement,
                     CasterDrawEntry& out) {
    const RenderNode& node = in.nodes[c.nodeIndex];
    const MaterialSharedData* material = materialOf(node, c.slot);
    if (material == nullptr) return false;
    const int32_t subShader = in.queries.subShaderFor(c.materialShader, *material, replacement);
    if (subShader < 0) return false;
    const int32_t queue =
        c.ownQueue >= 0 ? c.ownQueue : in.queries.shaderRenderQueue(c.materialShader, subShader);
    // The limit is inclusive: with the last opaque queue at 2500, a slot in queue 2500 is kept and
    // one in 2501 is dropped. The slot's own queue wins over the shader's whenever it is not
    // negative.
    if (queue > kLastOpaqueRenderQueue) return false;
    ShaderAsset* used = replacement != nullptr && replacement->shader != nullptr ? replacement->shader : c.materialShader;
    int32_t passIndex = 0;
    // Only the existence of the pass matters here. The entry does not store it, so
    // drawCasterChunkJob asks the same query again with the entry's shader and sub-shader.
    if (in.queries.shadowCasterPass(used, subShader, &passIndex) == nullptr) return false;
    fillCasterFields(node, *material, c, subShader, used, out);
    return true;
}

// Applies neither the opaque queue limit nor the caster pass test, so transparent slots are kept
// too. What decides is whether the tag lookup finds a sub-shader.
bool makeReplacementEntry(const DepthPassInputs& in, const SlotCandidate& c, const ReplacementRecord& replacement,
                          ReplacementDrawEntry& out) {
    const RenderNode& node = in.nodes[c.nodeIndex];
    const MaterialSharedData* material = materialOf(node, c.slot);
    if (material == nullptr) return false;
    const int32_t subShader = in.queries.subShaderFor(c.materialShader, *material, &replacement);
    if (subShader < 0) return false;
    fillCasterFields(node, *material, c, subShader, replacement.shader, out);
    // Fade, sort key and sub-order are copied into the entry, so the comparator and the fade
    // set-up need not go back to the node.
    out.fade = node.lodFade;
    out.sortKey = node.renderData.sortKey;
    out.subOrder = static_cast<uint16_t>(node.subOrder);
    return true;
}

// Must run before the walk, since walkNodes reads the matrix from the list. It does not clear the
// entries: a list that already holds some is appended to.
template <typename Entry>
void startList(const DepthPassInputs& in, bool noBatch, int32_t reserve, PassDrawList<Entry>& out) {
    out.worldToCamera = in.worldToCamera;
    out.shadowProjection = in.shadowProjection;
    // Batched drawing needs all three: batching built, not refused by the caller, and commands
    // recorded on a single thread.
    out.batchDraw = in.batchingBuilt && !noBatch && !in.multiThreadedCommands;
    // One entry per node or queue entry is reserved. A node with several materials can add more,
    // and the array then grows.
    if (reserve > 0) out.entries.reserve(reserve);
}

template <typename Make, typename Entry>
void walkNodes(const DepthPassInputs& in, bool skipShadowOnly, Make make, PassDrawList<Entry>& out) {
    for (int32_t n = 0; n < in.nodeCount; ++n) {
        const RenderNode& node = in.nodes[n];
        // The caster walk asks for this skip and the replacement walk does not, so shadow-only
        // nodes can still enter a replacement list.
        if (skipShadowOnly && node.renderData.shadowCasterMode() == kShadowCastingShadowsOnly) continue;
        // Worked out once per node: all its material slots share the same depth.
        const float depth = viewDepthOf(out.worldToCamera, node.renderData.worldBounds);
        for (int32_t slot = 0; slot < node.materialCount; ++slot) {
            const MaterialSharedData* material = node.materials[slot].shared;
            if (material == nullptr) continue;
            const SlotCandidate candidate{static_cast<uint32_t>(n), static_cast<uint32_t>(slot),
                                          shaderOfMaterial(*material), node.materials[slot].renderQueue, depth};
            Entry entry;
            if (make(candidate, entry)) out.entries.push_back(entry);
        }
    }
}

template <typename Make, typename Entry>
void walkQueue(const DepthPassInputs& in, const RenderQueueEntry* queue, int32_t count, Make make,
               PassDrawList<Entry>& out) {
    for (int32_t i = 0; i < count; ++i) {
        const RenderQueueEntry& q = queue[i];
        if (static_cast<int32_t>(q.nodeIndex) >= in.nodeCount) continue;
        // The cast to 16 signed bits turns a stored 0xFFFF into -1, which makeCasterEntry takes as
        // a request for the shader's own queue.
        const SlotCandidate candidate{q.nodeIndex, q.materialSlot, q.shader, static_cast<int16_t>(q.renderQueue),
                                      q.distanceKey};
        Entry entry;
        if (make(candidate, entry)) out.entries.push_back(entry);
    }
}

// A half-open range of list indices: first is drawn, end is not.
struct DepthChunk {
    int32_t first = 0;
    int32_t end = 0;
};

// Handed to the jobs as an untyped pointer, so the Entry used in runChunks must be the one the job
// casts back to. One instance serves all chunks of a run.
template <typename Entry>
struct DepthJobPass {
    const DepthPassInputs* inputs = nullptr;
    PassDrawList<Entry>* list = nullptr;
};

// Draws one range of the sorted list. Context, batcher and fade cache are locals, so chunks
// running side by side do not share them; the inputs and the list are shared and only read.
void drawCasterChunkJob(void* state, void* passPointer) {
    const MainThreadSectionTimer timer(kSectionDepthReplacementDraws);
    const DepthChunk& chunk = *static_cast<DepthChunk*>(state);
    DepthJobPass<CasterDrawEntry>& job = *static_cast<DepthJobPass<CasterDrawEntry>*>(passPointer);
    const DepthPassInputs& in = *job.inputs;
    const PassDrawList<CasterDrawEntry>& list = *job.list;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    ShaderPassContext context;
    if (in.passContext != nullptr) context.copyFrom(*in.passContext);
    NodeDrawBatcher batcher(in.batcher);
    batcher.init(&context, in.nodes, list.batchDraw, list.instancing);
    FadeValueCache fadeCache;
    fadeCache.init(DrawStateTarget{device, &batcher});
    device->setViewMatrix(&list.worldToCamera);
    // Clears any light shadow bias left in the device's built-in values, since the caster passes
    // drawn here go into the camera's depth and not a light's shadow map.
    std::memset(device->builtinValues().vectors[kBuiltinVectorLightShadowBias], 0, sizeof(float) * 4);
    const ForwardShadowServices& shadow = forwardShadowServices();
    if (shadow.setCasterKeywords != nullptr) shadow.setCasterKeywords(context, list.shadowProjection);

    // lastKey starts at 0, which a real entry can also have, so this flag marks that no pass has
    // been prepared yet.
    bool haveKey = false;
    MaterialSharedData* lastMaterial = nullptr;
    ShaderAsset* lastShader = nullptr;
    ShaderPass* lastPass = nullptr;
    uint32_t lastKey = 0;
    // The sorted entries come in runs of one shader and sub-shader: the
    // caster pass is asked once per run.
    ShaderAsset* askedShader = nullptr;
    uint32_t askedSubShader = 0;
    ShaderPass* askedPass = nullptr;
    int32_t askedPassIndex = 0;
    bool asked = false;
    for (int32_t i = chunk.first; i < chunk.end; ++i) {
        // The entries are in draw order, their nodes anywhere: those a few
        // entries ahead are fetched, and the material entry of a nearer one
        // (its node's line has arrived by then).
        if (i + kDrawWalkNodePrefetch < chunk.end)
            prefetchNodeForDraw(in.nodes[list.entries[i + kDrawWalkNodePrefetch].nodeIndex]);
        if (i + kDrawWalkNodePrefetch / 2 < chunk.end) {
            const CasterDrawEntry& near = list.entries[i + kDrawWalkNodePrefetch / 2];
            const RenderNode& nearNode = in.nodes[near.nodeIndex];
            if (static_cast<int32_t>(near.materialSlot) < nearNode.materialCount)
                __builtin_prefetch(&nearNode.materials[near.materialSlot], 0, 3);
        }
        const CasterDrawEntry& entry = list.entries[i];
        const RenderNode& node = in.nodes[entry.nodeIndex];
        MaterialSharedData* material = materialOf(node, entry.materialSlot);
        // A null answer is kept for the run as well, so a shader without the pass is not asked
        // again for each entry.
        if (!asked || entry.shader != askedShader || entry.subShader != askedSubShader) {
            askedPassIndex = 0;
            askedPass = in.queries.shadowCasterPass(entry.shader, static_cast<int32_t>(entry.subShader), &askedPassIndex);
            askedShader = entry.shader;
            askedSubShader = entry.subShader;
            asked = true;
        }
        ShaderPass* pass = askedPass;
        const int32_t passIndex = askedPassIndex;
        if (material == nullptr || pass == nullptr) continue;
        // Gathers what can differ between entries of the same material and pass yet still needs
        // new draw state: sub-shader, mirrored transform and fade sign.
        uint32_t key = entry.subShader & kDrawArgsSubShaderMask;
        if ((node.renderData.transformTypeFlags & 4u) != 0) key ^= kPassKeyMirrored;
        key ^= fadeSignBitsOf(node.lodFade) << kPassKeyFadeShift;
        fadeCache.setFadeValue(node.lodFade, false);
        // Shader, material and pass are compared as pointers because the sort key holds only some
        // bits of the material id and nothing of the shader. A batcher without a current pass has
        // to be prepared again even when nothing else changed.
        if (!haveKey || key != lastKey || material != lastMaterial || entry.shader != lastShader || pass != lastPass ||
            batcher.currentPass() == nullptr) {
            // Draws collected so far belong to the previous pass and must go out before the state
            // changes.
            batcher.flush();
            haveKey = true;
            lastKey = key;
            lastMaterial = material;
            lastShader = entry.shader;
            lastPass = pass;
            // The fade bits go into the context before preparePass, which receives that context.
            setFadeBits(context, fadeSignOf(node.lodFade));
            batcher.preparePass(context, material, entry.shader, pass, passIndex, BatchPassInfo{}, 0,
                                list.batchDraw ? 1u : 0u, nullptr);
        }
        batcher.addDraw({static_cast<int32_t>(entry.nodeIndex), 0});
    }
    // The last run has no later change to push it out.
    batcher.flush();
}

// Entries are not merged into runs: all passes of one entry are drawn, in index order, before the
// next entry starts. This keeps the sorted order between objects even when the replacement has
// several passes.
void drawReplacementChunkJob(void* state, void* passPointer) {
    const MainThreadSectionTimer timer(kSectionDepthReplacementDraws);
    const DepthChunk& chunk = *static_cast<DepthChunk*>(state);
    DepthJobPass<ReplacementDrawEntry>& job = *static_cast<DepthJobPass<ReplacementDrawEntry>*>(passPointer);
    const DepthPassInputs& in = *job.inputs;
    const PassDrawList<ReplacementDrawEntry>& list = *job.list;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    ShaderPassContext context;
    if (in.passContext != nullptr) context.copyFrom(*in.passContext);
    NodeDrawBatcher batcher(in.batcher);
    // Instancing is passed as true directly; the list's own instancing flag is not read here.
    batcher.init(&context, in.nodes, list.batchDraw, true);
    FadeValueCache fadeCache;
    fadeCache.init(DrawStateTarget{device, &batcher});
    device->setViewMatrix(&list.worldToCamera);
    for (int32_t i = chunk.first; i < chunk.end; ++i) {
        const ReplacementDrawEntry& entry = list.entries[i];
        const RenderNode& node = in.nodes[entry.nodeIndex];
        MaterialSharedData* material = materialOf(node, entry.materialSlot);
        if (material == nullptr) continue;
        fadeCache.setFadeValue(entry.fade, false);
        setFadeBits(context, fadeSignOf(entry.fade));
        const int32_t sub = static_cast<int32_t>(entry.subShader);
        const int32_t passes = in.queries.passCount(entry.shader, sub);
        for (int32_t p = 0; p < passes; ++p) {
            ShaderPass* pass = in.queries.pass(entry.shader, sub, p);
            batcher.drawNow(context, material, entry.shader, pass, p, BatchPassInfo{}, nullptr,
                            static_cast<int32_t>(entry.nodeIndex), 0, false);
        }
    }
    batcher.flush();
}

template <typename Entry>
void runChunks(const DepthPassInputs& in, PassDrawList<Entry>& list, ForwardChunkJob job) {
    const int32_t count = list.entries.size();
    const int32_t chunks = depthChunkCount(count, in.multiThreadedCommands, in.workerCount);
    // An empty list records 0 chunks, although depthChunkCount answers at least 1.
    gLastChunks.store(count > 0 ? chunks : 0, std::memory_order_relaxed);
    gLastEntries.store(count, std::memory_order_relaxed);
    if (count == 0) return;
    DynamicArray<DepthChunk> states(kMemFrame);
    states.resize(chunks);
    DynamicArray<void*> pointers(kMemFrame);
    pointers.resize(chunks);
    // Cannot be 0: fewer than 256 entries give one chunk, and larger counts give far fewer chunks
    // than entries. The last chunk takes the remainder: 1001 entries in 4 chunks give 0-250,
    // 250-500, 500-750 and 750-1001.
    const int32_t per = count / chunks;
    for (int32_t c = 0; c < chunks; ++c) {
        states[c].first = c * per;
        states[c].end = c == chunks - 1 ? count : (c + 1) * per;
        // The array has its final size by now, so these addresses stay valid.
        pointers[c] = &states[c];
    }
    DepthJobPass<Entry> pass{&in, &list};
    // The jobs reach the chunk states, the pointer array and the pass struct through raw pointers,
    // so those must outlive them. The fence is declared after all three and is therefore destroyed
    // before them.
    JobFence fence;
    const ForwardJobRunner runner = in.runJobs != nullptr ? in.runJobs : runForwardJobsInline;
    runner(in.user, fence, job, pointers.data(), chunks, &pass);
}

}  // namespace

// DepthPassInputs copies this table, so a caller can replace single queries for its own pass
// without changing the defaults.
const DepthPassQueries& defaultDepthPassQueries() { return kRuntimeQueries; }

DepthJobSplit lastDepthJobSplit() {
    return {gLastChunks.load(std::memory_order_relaxed), gLastEntries.load(std::memory_order_relaxed)};
}

// Material 6, submesh 2 and geometry key 0x12345 give 0x03022345. Fields are cut to their width,
// so different objects can share a key: materials 6 and 7 both give 3. That affects only the
// order, as the draw job compares the real pointers.
uint32_t makeDrawKeyLow(uint32_t materialId, uint32_t firstSubmesh, uint32_t geometryKey) {
    return (((materialId >> 1) & 0xFFu) << 24) | ((firstSubmesh & 0xFFu) << 16) | (geometryKey & 0xFFFFu);
}

// The top 10 bits of a float are sign, exponent and one mantissa bit, so each power of two splits
// into two depth steps: 1.0 gives 254, 1.5 gives 255, 2.0 gives 256. Negative depths sort after
// positive ones, larger magnitudes later. Sub-shader 1, not batched, at depth 1.0 gives
// 0x01FFFCFE.
uint32_t makeDrawKeyHigh(uint32_t subShader, bool staticBatched, uint32_t geometryKey, float depth) {
    // Sits above the depth bits, so batched nodes group by geometry first. Unbatched ones share
    // the all-ones value and are ordered by depth step, then by material through the low word.
    const uint32_t middle = staticBatched ? (geometryKey & 0x3FFFu) : 0x3FFFu;
    return ((subShader & 0xFFu) << 24) | (middle << 10) | (floatBits(depth) >> 22);
}

void collectCasterEntriesFromNodes(const DepthPassInputs& in, const ReplacementRecord* replacement, bool noBatch,
                                   PassDrawList<CasterDrawEntry>& out) {
    startList(in, noBatch, in.nodeCount, out);
    out.instancing = true;
    walkNodes(in, true,
              [&](const SlotCandidate& c, CasterDrawEntry& e) { return makeCasterEntry(in, c, replacement, e); }, out);
}

void collectCasterEntriesFromQueue(const DepthPassInputs& in, const RenderQueueEntry* queue, int32_t count,
                                   const ReplacementRecord* replacement, bool noBatch,
                                   PassDrawList<CasterDrawEntry>& out) {
    startList(in, noBatch, count, out);
    out.instancing = true;
    walkQueue(in, queue, count,
              [&](const SlotCandidate& c, CasterDrawEntry& e) { return makeCasterEntry(in, c, replacement, e); }, out);
}

void collectReplacementEntriesFromNodes(const DepthPassInputs& in, const ReplacementRecord& replacement,
                                        PassDrawList<ReplacementDrawEntry>& out) {
    startList(in, false, in.nodeCount, out);
    walkNodes(in, false,
              [&](const SlotCandidate& c, ReplacementDrawEntry& e) { return makeReplacementEntry(in, c, replacement, e); },
              out);
}

void collectReplacementEntriesFromQueue(const DepthPassInputs& in, const RenderQueueEntry* queue, int32_t count,
                                        const ReplacementRecord& replacement,
                                        PassDrawList<ReplacementDrawEntry>& out) {
    startList(in, false, count, out);
    walkQueue(in, queue, count,
              [&](const SlotCandidate& c, ReplacementDrawEntry& e) { return makeReplacementEntry(in, c, replacement, e); },
              out);
}

// Entries with equal keys compare as equivalent, and std::sort leaves their relative order
// unspecified.
bool compareCasterEntries(const CasterDrawEntry& a, const CasterDrawEntry& b) {
    if (a.keyHigh != b.keyHigh) return a.keyHigh < b.keyHigh;
    return a.keyLow < b.keyLow;
}

bool compareReplacementEntries(const ReplacementDrawEntry& a, const ReplacementDrawEntry& b) {
    if (a.sortKey != b.sortKey) return a.sortKey < b.sortKey;
    if (a.keyHigh != b.keyHigh) return a.keyHigh < b.keyHigh;
    if (a.keyLow != b.keyLow) return a.keyLow < b.keyLow;
    // Reversed against the other fields: with all keys equal, subOrder 3 is drawn before subOrder
    // 1.
    return a.subOrder > b.subOrder;
}

// With 8 workers and threaded commands, 255 entries give 1 chunk, 256 give 2, 1000 give 4 (1000 /
// 256 + 1), and from 1792 on the 8 workers are the limit.
int32_t depthChunkCount(int32_t entryCount, bool multiThreadedCommands, int32_t workerCount) {
    // Without workers the worker count is 0: one chunk still draws everything.
    const int32_t jobs = multiThreadedCommands && workerCount > 1 ? workerCount : 1;
    const int32_t bySize = (entryCount > 0 ? entryCount : 0) / kDepthEntriesPerChunk + 1;
    return std::min(jobs, bySize);
}

// The sorts call the comparators through lambdas, which inline them: the
// comparisons, and so the orders of equal keys, are those of the functions.
void runCasterDrawJobs(const DepthPassInputs& in, PassDrawList<CasterDrawEntry>& list) {
    std::sort(list.entries.begin(), list.entries.end(),
              [](const CasterDrawEntry& a, const CasterDrawEntry& b) { return compareCasterEntries(a, b); });
    runChunks(in, list, drawCasterChunkJob);
}

void runReplacementDrawJobs(const DepthPassInputs& in, PassDrawList<ReplacementDrawEntry>& list) {
    std::sort(list.entries.begin(), list.entries.end(),
              [](const ReplacementDrawEntry& a, const ReplacementDrawEntry& b) { return compareReplacementEntries(a, b); });
    runChunks(in, list, drawReplacementChunkJob);
}

void renderNodesIntoDepth(const DepthPassInputs& in, const ReplacementRecord* replacement, bool noBatch) {
    // Returns before runChunks, so lastDepthJobSplit keeps the previous run's numbers. Nodes that
    // merely yield no entries do reach it and record 0.
    if (in.nodeCount <= 0) return;
    PassDrawList<CasterDrawEntry> list(kMemFrame);
    collectCasterEntriesFromNodes(in, replacement, noBatch, list);
    runCasterDrawJobs(in, list);
}

void renderQueueIntoDepth(const DepthPassInputs& in, const RenderQueueEntry* queue, int32_t count,
                          const ReplacementRecord* replacement, bool noBatch) {
    if (count <= 0) return;
    PassDrawList<CasterDrawEntry> list(kMemFrame);
    collectCasterEntriesFromQueue(in, queue, count, replacement, noBatch, list);
    runCasterDrawJobs(in, list);
}

void renderNodesWithReplacement(const DepthPassInputs& in, ShaderAsset* shader, const char* tagName) {
    if (in.nodeCount <= 0 || shader == nullptr) return;
    // A null or empty tag name becomes -1, no tag, without asking the tag registry.
    const ReplacementRecord replacement{shader, tagName != nullptr && tagName[0] != '\0' ? tagNameToId(tagName) : -1};
    PassDrawList<ReplacementDrawEntry> list(kMemFrame);
    collectReplacementEntriesFromNodes(in, replacement, list);
    runReplacementDrawJobs(in, list);
}

void renderQueueWithReplacement(const DepthPassInputs& in, const RenderQueueEntry* queue, int32_t count,
                                const ReplacementRecord& replacement) {
    // The shader is checked here because makeReplacementEntry stores it in each entry without a
    // test. renderQueueWithReplacementShader relies on this check too.
    if (count <= 0 || replacement.shader == nullptr) return;
    PassDrawList<ReplacementDrawEntry> list(kMemFrame);
    collectReplacementEntriesFromQueue(in, queue, count, replacement, list);
    runReplacementDrawJobs(in, list);
}

void renderQueueWithReplacementShader(const DepthPassInputs& in, const RenderQueueEntry* queue, int32_t count,
                                      ShaderAsset* shader, const char* tagName) {
    const ReplacementRecord replacement{shader, tagName != nullptr && tagName[0] != '\0' ? tagNameToId(tagName) : -1};
    renderQueueWithReplacement(in, queue, count, replacement);
}

}  // namespace engine
