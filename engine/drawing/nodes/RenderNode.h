#pragma once
// The render node: what the render paths sort and draw for one drawable in
// one pass. A node holds a copy of the drawable's render data (with one
// reference on its property table), its material entries and kind data in
// the queue's per-frame blocks, and the callbacks that draw and release it.
// The fill steps here are shared by the default node fill and by the kind
// handlers that build their nodes themselves.
//
// Threads: a node is written by one thread (the main thread or one render job
// chunk); the job form of the material fill takes only resident materials and
// raises counts atomically.

#include <cstdint>

#include "drawing/nodes/RendererDrawInfo.h"
#include "math/Bounds.h"
#include "objects/model/InstanceId.h"

namespace engine {

struct CameraRenderParams;
class GrowableBlockBuffer;
class InstancedPropertyLayout;
class MaterialSharedData;
class RenderItemQueue;
struct RenderNode;

// One material of a node: the material's shared data (one reference held by
// the node) and its render queue (-1 for the placeholder material).
struct RenderMaterialEntry {
    MaterialSharedData* shared = nullptr;
    int32_t renderQueue = -1;
};

// One entry of a run of nodes drawn together: the node and a word of the
// run's builder (the submesh for mesh nodes).
struct RenderNodeRunEntry {
    int32_t nodeIndex = 0;
    int32_t word = 0;
};

// passChannels points at the pass's channel record; its first word is the
// mask of vertex channels the pass reads. `argument` is the submesh for mesh
// nodes; geometry nodes ignore it.
using RenderNodeDrawCallback = bool (*)(const RenderNode* nodes, int32_t index, const uint32_t* passChannels,
                                        int32_t argument);
using RenderNodeBatchCallback = void (*)(const RenderNode* nodes, const RenderNodeRunEntry* run, int32_t count,
                                         const uint32_t* passChannels);
using RenderNodeReleaseCallback = void (*)(RenderNode* nodes, int32_t index);

// A batch callback's form for a run that is still being added to, for a
// drawer that hands the run over in parts while it adds more: `begin` makes
// the draw's state for the pass (null: the run is drawn whole), `draw` is
// called with the run so far from its first entry, each time longer, and
// draws what the entries that follow cannot change (all of it with `last`),
// `end` gives the state back after the last part. The device sees the calls
// it would see from the batch callback given the whole run at once, in the
// same order; between two parts the drawer makes no device call.
struct RenderNodeBatchStream {
    void* (*begin)(const uint32_t* passChannels) = nullptr;
    void (*draw)(void* state, const RenderNode* nodes, const RenderNodeRunEntry* run, int32_t count,
                 bool last) = nullptr;
    void (*end)(void* state) = nullptr;
};
// Registers the form of a batch callback (at start-up, before any drawing;
// a few callbacks have one); the form a callback has, null where none was
// registered.
void registerBatchStream(RenderNodeBatchCallback callback, const RenderNodeBatchStream& stream);
const RenderNodeBatchStream* batchStreamOf(RenderNodeBatchCallback callback);

// The instanced draw of a whole run, when the pass's programs declare
// instance arrays: the draw and the layout of those arrays.
struct InstancingBatcher {
    using DrawFunction = void (*)(const InstancedPropertyLayout& layout, const RenderNode* nodes,
                                  const RenderNodeRunEntry* run, int32_t count, const uint32_t* passChannels);
    DrawFunction draw = nullptr;
    const InstancedPropertyLayout* layout = nullptr;
};

// Consecutive nodes that share a material pass, drawn together; with an
// instancing batcher the batcher draws them all.
struct RenderNodeRun {
    const RenderNodeRunEntry* entries = nullptr;
    int32_t count = 0;
    const InstancingBatcher* instancing = nullptr;
};

struct LightProbeInterpolation {
    float weights[4] = {};
    float extrusion = 0.0f;
    int32_t cell = -1;
};

struct RenderNode {
    RendererRenderData renderData;
    // The fields every pass's walk and the batcher read come first, next to
    // the render data's flags, so that a walk touches as few of the node's
    // lines as it can.
    // materialCount entries in the queue's blocks; null when the count is 0.
    RenderMaterialEntry* materials = nullptr;
    // Kind data in the queue's blocks (MeshDrawData for mesh nodes); null = none.
    void* drawData = nullptr;
    RenderNodeDrawCallback drawCallback = nullptr;
    RenderNodeBatchCallback batchDrawCallback = nullptr;
    // Written by each kind's builder; read when nodes are grouped and batched.
    uint32_t nodeFlags = 0;
    // Set by a kind's builder for a node that its batch scan may take on its
    // flags and draw data alone, without reading the render data (the
    // builder's own value; 0: the scan reads the render data).
    uint32_t batchScanFlags = 0;
    int32_t materialCount = 0;
    float lodFade = 0.0f;
    // The drawn mesh's handle for mesh nodes (0 otherwise); nodes with equal
    // handles may be drawn as one run.
    uint32_t meshHandle = 0;
    // 0 ordinary; 1 projector node; 2 a node that draws its own instances.
    int32_t nodeKind = 0;
    int32_t layer = 0;
    float distanceBias = 0.0f;
    int16_t probeVolumeIndex = -1;
    int16_t subOrder = 0;
    int16_t probeAnchorSlot = -1;
    int16_t probeAnchorImportance = -1;
    AABB probeSelectionBox{};
    LightProbeInterpolation lightProbeInterpolation;
    InstanceId ownerInstanceId = 0;
    // A second single draw (with the previous frame's deformed vertices when
    // renderFlags bit 9 is set).
    RenderNodeDrawCallback secondDrawCallback = nullptr;
    // Called when the queue is cleared, before the node's references go.
    RenderNodeReleaseCallback releaseCallback = nullptr;
    RendererDrawInfo* drawInfo = nullptr;
};

// Asks for the lines of a node that the walks over the nodes read: its world
// bounds, transform and render flags, materials, node data and the sort and
// probe fields after them. Nodes are written by the workers that built them,
// mostly not the thread that walks them next: a walk asks for the nodes a few
// ahead, so that their transfers overlap.
inline void prefetchNodeWalkLines(const RenderNode& node) {
    const char* first = reinterpret_cast<const char*>(&node.renderData.worldBounds);
    const char* last = reinterpret_cast<const char*>(&node.distanceBias);
    for (const char* at = first; at < last; at += 64) __builtin_prefetch(at, 0, 3);
    __builtin_prefetch(last, 0, 3);
}

// What a fill writes: the drawable, its detail-level fade, the node to write
// and the queue's block writer for node data.
struct RenderNodeFillRequest {
    RendererDrawInfo* drawInfo = nullptr;
    float lodFade = 0.0f;
    int32_t nodeIndex = 0;
    GrowableBlockBuffer* blockBuffer = nullptr;
};

// Sprite nodes: reflection and light probes off in the node's copy, no
// volume and no anchor probe.
void disableNodeProbes(RenderNode& node);
// Whether the node is lit by probes: no lightmap (both indices 0xFFFE or
// 0xFFFF) and either a light-probe mode with probes available or a fixed
// tetrahedron with explicit probes available.
bool nodeUsesProbeLighting(const RenderNode& node, bool probesAvailable, bool explicitProbesAvailable);
// |a - b| <= tolerance, the difference taken in double precision.
bool approximatelyEqual(float a, float b, float tolerance);

// Refreshes a dirty drawable (main thread), copies its render data, fills its
// materials and clears the callbacks, node data and flags; returns the
// request's node index (the queue must hold that node), or -1 when no block
// could hold the material list and the drawable gets no node.
int32_t fillRenderItem(RenderItemQueue& queue, const RenderNodeFillRequest& request);
// Probe and sort fields reset, the render data copied as one block (one more
// reference on its property table), fade, layer, draw info and owner id set.
void copyRenderDataToNode(RendererDrawInfo& drawInfo, const RendererRenderData& renderData, float lodFade,
                          RenderNode& node);
// Probe fields of a node without probe services: none selected, the box the
// world bounds, light-probe mode 2 falling back to 1.
void fillNodeProbeData(RendererDrawInfo& drawInfo, RenderNode& node);
// The same with the pass's camera render parameters: the light-probe search
// runs from the drawable's cached tetrahedron and stores what it found back.
void fillNodeProbeData(RendererDrawInfo& drawInfo, const CameraRenderParams& params, RenderNode& node);
// Main thread: every slot resolved (loading when needed); a missing material
// gives the placeholder's entry with queue -1. False, with no entries, only
// when the block pool gave no block (it has reported): the entry gets no node.
bool fillNodeMaterials(RendererDrawInfo& drawInfo, GrowableBlockBuffer& blockBuffer, RenderNode& node);
// Render jobs: only materials already in memory with their data built; false,
// with every entry taken so far released, when one is not.
bool fillNodeMaterialsInJob(RendererDrawInfo& drawInfo, GrowableBlockBuffer& blockBuffer, RenderNode& node);
// Releases the shared data of the first `count` entries.
void releaseMaterialEntries(RenderMaterialEntry* entries, int32_t count);
// The node's property table reference and material entries; both null afterwards.
void releaseNodeReferences(RenderNode& node);
// The same for a node that is discarded afterwards: nothing of the node or its
// entries is written, so that their lines, filled and read on other
// processors, are only read here.
void releaseDiscardedNodeReferences(const RenderNode& node);

}  // namespace engine
