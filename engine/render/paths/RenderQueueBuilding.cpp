#include "render/paths/RenderQueueBuilding.h"

#include <cstring>
#include <new>
#include <optional>
#include <type_traits>

#include "core/memory/Memory.h"
#include "core/threads/JobChunks.h"
#include "core/threads/JobScheduler.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderRuntime.h"

namespace engine {

namespace {

static_assert(std::is_trivially_copyable_v<RenderQueueEntry>, "the chunks' entries are joined by copying their bytes");

int32_t shaderRenderQueue(const ShaderAsset* shader, int32_t subShader) {
    const ShaderRuntime* runtime = shader != nullptr ? shader->runtimeData() : nullptr;
    if (runtime == nullptr) return kDefaultRenderQueue;
    return runtime->getRenderQueue(subShader >= 0 ? subShader : runtime->activeSubShader);
}

void append(DynamicArray<RenderQueueEntry>& queue, const RenderQueueEntry& entry) {
    if (queue.size() == static_cast<int32_t>(queue.capacity()))
        queue.reserve(queue.capacity() == 0 ? 1u : queue.capacity() * 2u);
    queue.push_back(entry);
}

constexpr int32_t kBuildChunkMinimum = 256;
constexpr int32_t kMostBuildChunks = 16;
// How many nodes ahead the build asks for a node's lines, and for its
// material entries (whose address the node's line holds).
constexpr int32_t kBuildNodePrefetch = 8;
constexpr int32_t kBuildMaterialPrefetch = 4;
// How many entries past the end of a chunk's queue the build asks for their lines.
constexpr int32_t kBuildWritePrefetch = 4;

// The entries of nodes [first, end), appended in node and slot order.
void appendNodeEntries(DynamicArray<RenderQueueEntry>& opaqueQueue, DynamicArray<RenderQueueEntry>& transparentQueue,
                       const RenderNode* nodes, int32_t first, int32_t end, const RenderQueueBuildParams& params) {
    for (int32_t n = first; n < end; ++n) {
        if (n + kBuildNodePrefetch < end) prefetchNodeWalkLines(nodes[n + kBuildNodePrefetch]);
        if (n + kBuildMaterialPrefetch < end && nodes[n + kBuildMaterialPrefetch].materials != nullptr)
            __builtin_prefetch(nodes[n + kBuildMaterialPrefetch].materials, 0, 3);
        const RenderNode& node = nodes[n];
        if (node.renderData.shadowCasterMode() == kShadowCastingShadowsOnly) continue;
        const Vector3 centre = node.renderData.worldBounds.center;
        const Vector4 row = params.worldToCamera.getRow(2);
        const float viewZ = row.x * centre.x + row.y * centre.y + row.z * centre.z + row.w;
        const Vector3 offset(centre.x - params.cameraPosition.x, centre.y - params.cameraPosition.y,
                             centre.z - params.cameraPosition.z);
        const float squared = offset.x * offset.x + offset.y * offset.y + offset.z * offset.z;
        const float distanceKey = (params.orthographicSort ? viewZ : -squared) - node.distanceBias;
        const uint16_t first = node.renderData.combinedFirstSubmesh;
        const uint16_t count = node.renderData.combinedSubmeshCount;
        for (int32_t slot = 0; slot < node.materialCount; ++slot) {
            const RenderMaterialEntry& material = node.materials[slot];
            if (material.shared == nullptr) continue;
            int32_t subShader = -1;
            if (params.replacementShader != nullptr) {
                subShader = params.findReplacementSubShader != nullptr
                                ? params.findReplacementSubShader(params.replacementShader, params.replacementTag,
                                                                  *material.shared)
                                : -1;
                if (subShader < 0) continue;
            }
            int32_t queue = material.renderQueue;
            if (queue < 0)
                queue = params.replacementShader != nullptr ? shaderRenderQueue(params.replacementShader, subShader)
                                                            : shaderRenderQueue(material.shared->shader, -1);
            RenderQueueEntry entry;
            entry.shader = params.replacementShader != nullptr ? params.replacementShader : material.shared->shader;
            entry.materialId = static_cast<uint32_t>(material.shared->materialInstanceId);
            entry.nodeIndex = static_cast<uint32_t>(n);
            entry.renderQueue = static_cast<uint16_t>(queue);
            entry.subMesh = count != 0 && slot >= count ? static_cast<uint16_t>(first + count - 1)
                                                        : static_cast<uint16_t>(first + slot);
            entry.subShader = subShader >= 0 ? static_cast<uint16_t>(subShader) : kUnchosenSubShader;
            entry.materialSlot = static_cast<uint16_t>(slot);
            entry.distanceKey = distanceKey;
            entry.viewDepth = -viewZ;
            entry.batchKey = (node.meshHandle << 16) | entry.subMesh;
            DynamicArray<RenderQueueEntry>& target = queue <= kLastOpaqueRenderQueue ? opaqueQueue : transparentQueue;
            // The queue's memory was written last by other threads.
            target.prefetchPastEndForWrite(kBuildWritePrefetch);
            append(target, entry);
        }
    }
}

// One chunk's two queues, alone on their cache line(s): the chunks append to
// them side by side on different threads.
struct alignas(64) QueueBuildChunk {
    std::optional<DynamicArray<RenderQueueEntry>> opaque;
    std::optional<DynamicArray<RenderQueueEntry>> transparent;
};

// The build's two rounds of jobs: the chunks build their queues, then (once
// the last of them has placed every chunk's entries in the joined queues)
// each copies its own entries there. The joined queues are frame memory of
// the build's own, which the workers may grow (a caller's queue may be of
// memory only its own thread may allocate).
struct ChunkedQueueBuild {
    const RenderNode* nodes = nullptr;
    const RenderQueueBuildParams* params = nullptr;
    JobChunk chunks[kMostBuildChunks] = {};
    int32_t chunkCount = 0;
    QueueBuildChunk parts[kMostBuildChunks];
    // The joined queues, and where each chunk's entries go in them.
    DynamicArray<RenderQueueEntry> opaqueQueue{kMemFrame};
    DynamicArray<RenderQueueEntry> transparentQueue{kMemFrame};
    int32_t opaqueAt[kMostBuildChunks] = {};
    int32_t transparentAt[kMostBuildChunks] = {};
};

void buildQueueChunk(void* data, uint32_t index) {
    ChunkedQueueBuild& build = *static_cast<ChunkedQueueBuild*>(data);
    const JobChunk& chunk = build.chunks[index];
    QueueBuildChunk& part = build.parts[index];
    DynamicArray<RenderQueueEntry>& opaque = *part.opaque;
    opaque.reserve(static_cast<uint32_t>(chunk.size));
    appendNodeEntries(opaque, *part.transparent, build.nodes, chunk.start, chunk.start + chunk.size,
                      *build.params);
}

// Grows the queue by the chunks' entries of one side, and notes where each
// chunk's go.
void placeChunkEntries(DynamicArray<RenderQueueEntry>& queue, const QueueBuildChunk* parts, int32_t count,
                       std::optional<DynamicArray<RenderQueueEntry>> QueueBuildChunk::*side, int32_t* at) {
    int32_t total = queue.size();
    for (int32_t i = 0; i < count; ++i) {
        at[i] = total;
        total += (parts[i].*side)->size();
    }
    queue.resizeUnfilled(total, queue.label());
}

// The completion of the build's first round, on the thread that finished its
// last chunk.
void placeQueueChunks(void* data) {
    ChunkedQueueBuild& build = *static_cast<ChunkedQueueBuild*>(data);
    placeChunkEntries(build.opaqueQueue, build.parts, build.chunkCount, &QueueBuildChunk::opaque, build.opaqueAt);
    placeChunkEntries(build.transparentQueue, build.parts, build.chunkCount, &QueueBuildChunk::transparent,
                      build.transparentAt);
}

void copyEntries(DynamicArray<RenderQueueEntry>& queue, int32_t at, const DynamicArray<RenderQueueEntry>& part) {
    if (part.size() > 0)
        std::memcpy(static_cast<void*>(queue.data() + at), part.data(),
                    sizeof(RenderQueueEntry) * static_cast<size_t>(part.size()));
}

void copyQueueChunk(void* data, uint32_t index) {
    ChunkedQueueBuild& build = *static_cast<ChunkedQueueBuild*>(data);
    const QueueBuildChunk& part = build.parts[index];
    copyEntries(build.opaqueQueue, build.opaqueAt[index], *part.opaque);
    copyEntries(build.transparentQueue, build.transparentAt[index], *part.transparent);
}

}  // namespace

bool orthographicSortFlag(int32_t transparentSortRule, bool orthographic) {
    if (transparentSortRule == 1) return false;
    if (transparentSortRule == 2) return true;
    return orthographic;
}

namespace {

// A replacement shader's sub-shader lookup may fill the shader's tag cache:
// those queues are built on the calling thread, as are small ones.
int32_t queueBuildChunkCount(int32_t nodeCount, const RenderQueueBuildParams& params) {
    return nodeCount >= kParallelQueueBuildMinimum && params.replacementShader == nullptr
               ? parallelForChunkCount(nodeCount, kBuildChunkMinimum)
               : 1;
}

// The build and its join, in chunk order (the order one walk of the nodes
// gives): `fence` completes when the build's queues hold every entry.
void scheduleQueueBuild(ChunkedQueueBuild& build, JobFence& fence, const RenderNode* nodes, int32_t nodeCount,
                        const RenderQueueBuildParams& params) {
    build.nodes = nodes;
    build.params = &params;
    build.chunkCount = splitParallelForRange(build.chunks, nodeCount, kBuildChunkMinimum);
    for (int32_t i = 0; i < build.chunkCount; ++i) {
        build.parts[i].opaque.emplace(kMemFrame);
        build.parts[i].transparent.emplace(kMemFrame);
    }
    const uint32_t count = static_cast<uint32_t>(build.chunkCount);
    JobFence built;
    scheduleJobForEach(built, &buildQueueChunk, &build, count, &placeQueueChunks);
    scheduleJobForEachWithDependency(fence, &copyQueueChunk, &build, count, built);
}

// Appends the entries of `from` to `to`; takes its storage where `to` is
// empty and of the same memory.
void appendQueue(DynamicArray<RenderQueueEntry>& to, DynamicArray<RenderQueueEntry>& from) {
    if (to.empty() && to.label() == from.label()) {
        to.swap(from);
        return;
    }
    const int32_t at = to.size();
    to.resizeUnfilled(at + from.size(), to.label());
    copyEntries(to, at, from);
}

void takeQueueBuild(ChunkedQueueBuild& build, DynamicArray<RenderQueueEntry>& opaqueQueue,
                    DynamicArray<RenderQueueEntry>& transparentQueue) {
    appendQueue(opaqueQueue, build.opaqueQueue);
    appendQueue(transparentQueue, build.transparentQueue);
}

bool sameBuildParams(const RenderQueueBuildParams& a, const RenderQueueBuildParams& b) {
    return std::memcmp(&a.worldToCamera, &b.worldToCamera, sizeof(Matrix4x4)) == 0 &&
           std::memcmp(&a.cameraPosition, &b.cameraPosition, sizeof(Vector3)) == 0 &&
           a.orthographicSort == b.orthographicSort && a.replacementShader == b.replacementShader &&
           a.replacementTag == b.replacementTag && a.findReplacementSubShader == b.findReplacementSubShader;
}

}  // namespace

struct CameraQueueBuild {
    const RenderNode* nodes = nullptr;
    int32_t nodeCount = 0;
    RenderQueueBuildParams params;
    JobFence fence;
    ChunkedQueueBuild build;
};

void buildCameraRenderQueues(DynamicArray<RenderQueueEntry>& opaqueQueue, DynamicArray<RenderQueueEntry>& transparentQueue,
                             const RenderNode* nodes, int32_t nodeCount, const RenderQueueBuildParams& params) {
    if (queueBuildChunkCount(nodeCount, params) <= 1) {
        // Nodes are mostly opaque with one material: room for one entry each,
        // instead of growing through every power of two.
        const uint32_t wanted = static_cast<uint32_t>(opaqueQueue.size() + (nodeCount > 0 ? nodeCount : 0));
        if (opaqueQueue.capacity() < wanted) opaqueQueue.reserve(wanted);
        appendNodeEntries(opaqueQueue, transparentQueue, nodes, 0, nodeCount, params);
        return;
    }
    ChunkedQueueBuild build;
    JobFence fence;
    scheduleQueueBuild(build, fence, nodes, nodeCount, params);
    waitForJobAndClear(fence);
    takeQueueBuild(build, opaqueQueue, transparentQueue);
}

CameraQueueBuild* startCameraQueueBuild(const RenderNode* nodes, int32_t nodeCount,
                                        const RenderQueueBuildParams& params) {
    if (queueBuildChunkCount(nodeCount, params) <= 1) return nullptr;
    void* memory = memAllocate(sizeof(CameraQueueBuild), alignof(CameraQueueBuild), kMemFrame, 0, ENGINE_MEM_SITE);
    if (memory == nullptr) return nullptr;
    auto* early = new (memory) CameraQueueBuild();
    early->nodes = nodes;
    early->nodeCount = nodeCount;
    early->params = params;
    scheduleQueueBuild(early->build, early->fence, nodes, nodeCount, early->params);
    return early;
}

void discardCameraQueueBuild(CameraQueueBuild* early) {
    if (early == nullptr) return;
    waitForJobAndClear(early->fence);
    early->~CameraQueueBuild();
    memFree(early, kMemFrame);
}

bool finishCameraQueueBuild(CameraQueueBuild* early, DynamicArray<RenderQueueEntry>& opaqueQueue,
                            DynamicArray<RenderQueueEntry>& transparentQueue, const RenderNode* nodes,
                            int32_t nodeCount, const RenderQueueBuildParams& params) {
    if (early == nullptr) return false;
    waitForJobAndClear(early->fence);
    const bool same = early->nodes == nodes && early->nodeCount == nodeCount && sameBuildParams(early->params, params);
    if (same) takeQueueBuild(early->build, opaqueQueue, transparentQueue);
    discardCameraQueueBuild(early);
    return same;
}

}  // namespace engine
