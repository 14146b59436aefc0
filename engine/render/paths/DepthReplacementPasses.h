#pragma once
// The depth pass and the replacement pass: objects drawn into the bound
// depth target with their shadow-caster passes (the camera's depth texture,
// and what a deferred path adds to it), or with the passes of a replacement
// shader chosen by a shader tag (the depth+normals texture, script-asked
// replacement renders). Both build a list of small draw entries, sort it and
// draw it in chunks, each chunk with its own batcher.
//
// Threads: the collect and run functions on the thread that renders; the
// chunk draws as render jobs (or inline, as the job runner decides). The
// nodes and entries are read-only while the jobs run.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "drawing/nodes/ShaderPassLookup.h"
#include "math/Matrix4x4.h"
#include "render/paths/ForwardRenderPath.h"
#include "render/paths/NodeDrawBatcher.h"
#include "render/paths/RenderQueueEntry.h"

namespace engine {

class MaterialSharedData;
class ShaderAsset;
class ShaderPass;
struct RenderNode;
struct ShaderPassContext;

// The replacement of a pass: the shader and the tag whose value picks its
// sub-shader (-1: none, the first sub-shader).
struct ReplacementRecord {
    ShaderAsset* shader = nullptr;
    int32_t tag = -1;
};

// A caster entry: the sub-shader in the top byte of key high is the
// object's own; the shader is the replacement when one is given.
struct CasterDrawEntry {
    uint32_t keyLow = 0;
    uint32_t keyHigh = 0;
    uint32_t nodeIndex = 0;
    uint32_t subShader = 0;
    ShaderAsset* shader = nullptr;
    uint32_t materialSlot = 0;
};

// A replacement entry: the caster fields (the replacement's sub-shader and
// shader), then the node's fade, sort key and sub-order.
struct ReplacementDrawEntry : CasterDrawEntry {
    float fade = 0.0f;
    uint32_t sortKey = 0;
    uint16_t subOrder = 0;
};

// Key words: low = (material id >> 1) in bits 24-31, the first static-batch
// submesh in 16-23, the geometry key in 0-15; high = the sub-shader in
// 24-31, the geometry key in 10-23 for statically batched nodes (else all
// ones), the top 10 bits of the depth's bit pattern in 0-9.
uint32_t makeDrawKeyLow(uint32_t materialId, uint32_t firstSubmesh, uint32_t geometryKey);
uint32_t makeDrawKeyHigh(uint32_t subShader, bool staticBatched, uint32_t geometryKey, float depth);

// What the passes ask of shaders; the defaults read the shader runtime. Each
// answer depends on the arguments alone while a pass draws: the draw walks
// keep the last one for a run of entries that ask the same.
struct DepthPassQueries {
    // The sub-shader that draws the material (findShaderPassForTag), or -1.
    int32_t (*subShaderFor)(ShaderAsset* materialShader, const MaterialSharedData& material,
                            const ReplacementRecord* replacement) = nullptr;
    // The shader's shadow-caster pass for the sub-shader, or null.
    ShaderPass* (*shadowCasterPass)(ShaderAsset* shader, int32_t subShader, int32_t* passIndex) = nullptr;
    // The shader's render queue.
    int32_t (*shaderRenderQueue)(ShaderAsset* shader, int32_t subShader) = nullptr;
    int32_t (*passCount)(ShaderAsset* shader, int32_t subShader) = nullptr;
    ShaderPass* (*pass)(ShaderAsset* shader, int32_t subShader, int32_t passIndex) = nullptr;
};
const DepthPassQueries& defaultDepthPassQueries();

// What the camera's render hands the passes.
struct DepthPassInputs {
    const RenderNode* nodes = nullptr;
    int32_t nodeCount = 0;
    // The current camera's world-to-camera matrix.
    Matrix4x4 worldToCamera = Matrix4x4::identity();
    ShaderPassContext* passContext = nullptr;
    bool multiThreadedCommands = false;
    int32_t workerCount = 0;
    bool batchingBuilt = true;
    int32_t shadowProjection = 0;
    DepthPassQueries queries = defaultDepthPassQueries();
    NodeDrawBatcher::Services batcher = NodeDrawBatcher::defaultServices();
    ForwardJobRunner runJobs = nullptr;
    void* user = nullptr;
};

// The pass's draw list and its settings.
template <typename Entry>
struct PassDrawList {
    explicit PassDrawList(MemoryLabel label) : entries(label) {}
    DynamicArray<Entry> entries;
    Matrix4x4 worldToCamera = Matrix4x4::identity();
    int32_t shadowProjection = 0;
    bool batchDraw = false;
    bool instancing = false;
};

// Whole-node lists skip nodes that only cast shadows; a queue gives at most
// one entry per queue entry. Casters: render queue at most 2500, a
// sub-shader and a shadow-caster pass of the shader used.
void collectCasterEntriesFromNodes(const DepthPassInputs& inputs, const ReplacementRecord* replacement,
                                   bool noBatch, PassDrawList<CasterDrawEntry>& out);
void collectCasterEntriesFromQueue(const DepthPassInputs& inputs, const RenderQueueEntry* queue, int32_t count,
                                   const ReplacementRecord* replacement, bool noBatch,
                                   PassDrawList<CasterDrawEntry>& out);
void collectReplacementEntriesFromNodes(const DepthPassInputs& inputs, const ReplacementRecord& replacement,
                                        PassDrawList<ReplacementDrawEntry>& out);
void collectReplacementEntriesFromQueue(const DepthPassInputs& inputs, const RenderQueueEntry* queue, int32_t count,
                                        const ReplacementRecord& replacement,
                                        PassDrawList<ReplacementDrawEntry>& out);

// The 64-bit key (high, low) ascending.
bool compareCasterEntries(const CasterDrawEntry& a, const CasterDrawEntry& b);
// sortKey, the 64-bit key, then the larger subOrder first.
bool compareReplacementEntries(const ReplacementDrawEntry& a, const ReplacementDrawEntry& b);

// Chunks of a depth or replacement list: the worker count when the commands
// are recorded on several threads (at least one), else one, and never more
// than entries / 256 + 1.
constexpr int32_t kDepthEntriesPerChunk = 256;
int32_t depthChunkCount(int32_t entryCount, bool multiThreadedCommands, int32_t workerCount);

// Each draws nothing for an empty list.
void renderNodesIntoDepth(const DepthPassInputs& inputs, const ReplacementRecord* replacement, bool noBatch);
void renderQueueIntoDepth(const DepthPassInputs& inputs, const RenderQueueEntry* queue, int32_t count,
                          const ReplacementRecord* replacement, bool noBatch);
void renderNodesWithReplacement(const DepthPassInputs& inputs, ShaderAsset* shader, const char* tagName);
void renderQueueWithReplacement(const DepthPassInputs& inputs, const RenderQueueEntry* queue, int32_t count,
                                const ReplacementRecord& replacement);
void renderQueueWithReplacementShader(const DepthPassInputs& inputs, const RenderQueueEntry* queue, int32_t count,
                                      ShaderAsset* shader, const char* tagName);

// Sort and draw the collected lists (the run steps of the passes).
void runCasterDrawJobs(const DepthPassInputs& inputs, PassDrawList<CasterDrawEntry>& list);
void runReplacementDrawJobs(const DepthPassInputs& inputs, PassDrawList<ReplacementDrawEntry>& list);

// The last run's split (tests read it).
struct DepthJobSplit {
    int32_t chunks = 0;
    int32_t entries = 0;
};
DepthJobSplit lastDepthJobSplit();

}  // namespace engine
