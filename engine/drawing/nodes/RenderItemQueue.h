#pragma once
// The per-pass queue of render nodes and the work that fills it: a visible
// list of registry entries is walked in runs of one renderer kind; each kind's
// handler writes nodes straight into the queue or defers an entry to the main
// thread, where the kind's serial handler fills it afterwards. Node data
// lives in the queue's own 32 KB blocks, so clearing the queue is one sweep:
// each node's release callback, then its property-table and material references.
//
// Threads: a queue is filled by one job at a time; the parallel handlers of a
// fill may run on worker threads, the serial ones and clear on the main thread.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/memory/BlockPool.h"
#include "drawing/nodes/RenderNode.h"

namespace engine {

struct CameraRenderParams;
struct Matrix4x4;
class PropertyTable;
class RendererRegistry;
struct RegistryEntry;
struct Vector4;

struct QueueNodeRelease;

// Below this many nodes a queue's release is walked by the calling thread
// alone, and nothing of it starts early.
constexpr int32_t kParallelReleaseMinimum = 1024;

class RenderItemQueue {
public:
    explicit RenderItemQueue(MemoryLabel label);
    ~RenderItemQueue();
    RenderItemQueue(const RenderItemQueue&) = delete;
    RenderItemQueue& operator=(const RenderItemQueue&) = delete;

    int32_t nodeCount() const { return nodes_.size(); }
    RenderNode* nodes() { return nodes_.data(); }
    const RenderNode* nodes() const { return nodes_.data(); }
    RenderNode& node(int32_t index) { return nodes_[index]; }
    const RenderNode& node(int32_t index) const { return nodes_[index]; }
    // Grows or cuts the node array; new nodes are default nodes.
    void resize(int32_t count);
    // Grows or shrinks the node array to `count` without constructing the new
    // nodes: for a render job, whose chunks construct their own node ranges
    // before they write them.
    void resizeUnconstructed(int32_t count);
    void reserve(int32_t count);
    // A default node at the end; its index.
    int32_t appendNode();

    // Each node's release callback, then its references; the node array empties.
    void clear();
    // Exchanges the nodes, their blocks and the counts with a queue of the
    // same label that no job is filling and neither queue is releasing.
    void swapContents(RenderItemQueue& other);
    // Starts the release of a large queue's nodes on the job workers (with
    // more than one processor), for a queue nobody reads again before it is
    // cleared; clear finishes it. The size check is inline: the short
    // queues' path, which runs every frame, stays in its caller.
    void startClear() {
        if (nodes_.size() >= kParallelReleaseMinimum) startClearOnWorkers();
    }

    BlockPool& blockPool() { return pool_; }
    MemoryLabel label() const { return label_; }
    int32_t producedCount = 0;
    int32_t projectorCount = 0;

private:
    void startClearOnWorkers();

    MemoryLabel label_;
    DynamicArray<RenderNode> nodes_;
    BlockPool pool_;
    QueueNodeRelease* pendingRelease_ = nullptr;
};

// Per camera: for each detail-level manager, per group the byte of levels
// shown and the group's fade fraction.
struct DetailLevelDataSet {
    const uint8_t* levelMasks = nullptr;
    const float* fades = nullptr;
    int32_t groupCount = 0;
};
struct DetailLevelData {
    const DetailLevelDataSet* sets = nullptr;
    int32_t setCount = 0;
};

// The fade of drawables outside detail-level groups.
constexpr float kDefaultLodFade = 0.0f;
// The detail-level fade factor of a renderer's level mask, its group's mask
// and the group's fraction; installed by the detail-level manager.
using LodFadeFactorFunction = float (*)(uint32_t rendererMask, uint32_t groupMask, float fraction);
void installLodFadeFactor(LodFadeFactorFunction function);
// kDefaultLodFade for an entry without group or mask (or without the fade
// factor, or data for its group); otherwise the fade factor of the entry's
// mask with its group's mask and fraction from data set lodManagerIndex.
float lodFadeForNode(const DetailLevelData* data, const RegistryEntry& entry);

// Pass flags of a fill.
constexpr uint32_t kRenderPassAddProjectors = 1u << 0;
constexpr uint32_t kRenderPassAddProbeData = 1u << 1;
constexpr uint32_t kRenderPassShadowCasters = 1u << 2;

// Culling's lists, five of each: the registry entries and bounds a visible
// list indexes, and the visible indices.
constexpr int32_t kRenderListCount = 5;
constexpr int32_t kMaxRenderJobChunks = 16;
// Entries per chunk at least.
constexpr int32_t kRenderJobChunkMinimum = 128;
struct RenderInputList {
    const AABB* bounds = nullptr;
    RegistryEntry* nodes = nullptr;
    int32_t count = 0;
};
struct RenderVisibleList {
    const int32_t* indices = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

struct RenderJob;

// One walker over a visible list: the queue, the next node to write, the
// registry entries of the visible list with the current position and the end
// of this step, and the entries handed to the main thread. On cache lines of
// its own: a job's chunks advance their positions and block writers side by
// side on different threads.
struct alignas(64) RenderJobChunk {
    RenderItemQueue* queue = nullptr;
    int32_t outputIndex = 0;
    // The entries a visible index names: `nodes` when set, else the registry's.
    RendererRegistry* registry = nullptr;
    RegistryEntry* nodes = nullptr;
    int32_t listIndex = 0;
    const int32_t* visibleIndices = nullptr;
    int32_t position = 0;
    int32_t end = 0;
    const DetailLevelData* detailLevels = nullptr;
    uint32_t passFlags = 0;
    GrowableBlockBuffer blockWriter;
    // Positions in the visible list, in the order deferred, and the list each is in.
    DynamicArray<int32_t> deferred = DynamicArray<int32_t>(kMemFrame);
    DynamicArray<uint8_t> deferredLists = DynamicArray<uint8_t>(kMemFrame);
    RenderJob* job = nullptr;

    // The entry and drawable at a position of the visible list.
    RegistryEntry& entryAt(int32_t at) const;
    RendererDrawInfo* drawInfoAt(int32_t at) const;
    bool isShadowCasterPass() const { return (passFlags & kRenderPassShadowCasters) != 0; }
    // Hands the entry at the position to the main thread.
    void deferEntry(int32_t at);
    // The node at the output index (the queue holds it); the caller advances.
    RenderNode& outputNode() const;
    // The state the kind's create function made for this job; null outside a job.
    void* kindState(int32_t kind) const;
    // The job's camera render parameters; null outside a job.
    const CameraRenderParams* passParameters() const;
};

// A handler processes the entries from the chunk's position while they are
// below the end and of the first one's kind, writing nodes at the output
// index (advancing it) or deferring entries; it leaves the position after the run.
using RenderKindHandler = void (*)(RenderJobChunk& chunk);
using RenderKindStateCreate = void* (*)();
using RenderKindStateDestroy = void (*)(void* state);

// Once per kind at start-up (class set-up). A kind without a serial handler
// is filled by fillRunSerially on the main thread and deferred in jobs.
void registerRenderKindHandlers(int32_t kind, RenderKindHandler serial, RenderKindHandler parallel,
                                RenderKindStateCreate create, RenderKindStateDestroy destroy);
void clearRenderKindHandlers();

// A node release callback that only gives up references (through
// RefCountedData::release), which a large queue's release may then run on a
// worker thread. Start-up only (class set-up); at most eight.
void registerWorkerReleaseCallback(RenderNodeReleaseCallback callback);
void clearWorkerReleaseCallbacks();
// Runs each node's release callback, then gives up its references; objects
// left without references are destroyed on the calling thread. Large arrays
// are walked by jobs, with their callbacks where registered above.
void releaseQueueNodes(RenderNode* nodes, int32_t count);
// The same release in two steps for a large array: the jobs start walking it
// now (null where the array is small or there are no workers: nothing
// starts), and finishing waits for them and does what is left to the calling
// thread. Reference counts change only when it finishes; nothing may read the
// nodes in between.
struct QueueNodeRelease;
QueueNodeRelease* startQueueNodeRelease(RenderNode* nodes, int32_t count);
void finishQueueNodeRelease(QueueNodeRelease* release);
RenderKindHandler getSerialRenderKindHandler(int32_t kind);
RenderKindHandler getParallelRenderKindHandler(int32_t kind);

// The default serial handler: each drawable of the run (not shadow-less ones
// in a shadow-caster pass) adds its node through its draw info.
void fillRunSerially(RenderJobChunk& chunk);
// The default parallel handler: every entry of the run is deferred.
void deferRunToMainThread(RenderJobChunk& chunk);

// A fill of the queue from culling's five lists. The queue's node count
// covers the slots of the job until it is finished. Chunks of at least 128
// entries over the lists one after another run on the job workers (on the
// calling thread without workers); gaps left by deferred entries are closed
// with nodes from the ends of later chunks, so the node order is not kept.
// Null for an empty visible set.
RenderJob* createRenderJob(RenderItemQueue& queue, const RenderInputList* inputs, const RenderVisibleList* visible,
                           const DetailLevelData* detailLevels, uint32_t passFlags);
// Waits for the chunks, fills the deferred entries in chunk order with the
// serial handlers, appends the projector nodes and frees the job. True when
// the queue's node count changed; false for a null job.
bool finishRenderJob(RenderJob* job);
// Waits for the chunks and frees the job without filling its deferred
// entries or appending projectors: for a fill started ahead of its use that
// nobody asked for in the end. The queue keeps the nodes the chunks wrote.
void abandonRenderJob(RenderJob* job);
// Appends the projector nodes of the rendering camera after the queue's
// nodes and returns how many; installed by the renderer, which keeps the
// projectors. Without a source (null) projectors add nothing.
using ProjectorNodeSource = int32_t (*)(RenderItemQueue& queue);
void installProjectorNodeSource(ProjectorNodeSource source);
int32_t renderJobChunkCount(const RenderJob* job);

// The registry entries of one visible list, as one job.
bool fillRenderQueue(RenderItemQueue& queue, RendererRegistry& registry, const int32_t* visibleIndices,
                     int32_t visibleCount, const DetailLevelData* detailLevels, uint32_t passFlags);

// Draws a run of nodes: through its instancing batcher when it carries one,
// else through the first node's batch callback, else node by node through
// each node's own draw callback with the run entry's word.
void drawBatchedRenderers(const RenderNode* nodes, const RenderNodeRun& run, const uint32_t* passChannels);

// The object-to-world matrix and its transform-type word for the following
// draws of the current device.
void setDeviceWorldMatrix(const Matrix4x4& matrix, uint32_t transformType);

// The scene texture settings' two decode vectors, as the render paths hand
// them to the shaders each frame: the baked lightmaps' under
// engLightmapParams, the realtime lightmaps' under engDynamicLightmapParams.
void setSceneSettingsVectors(const Vector4& lightmapDecode, const Vector4& dynamicLightmapDecode,
                             PropertyTable& target);

}  // namespace engine
