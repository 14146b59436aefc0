/*
 * Turns lists of visible renderers into a contiguous array of render nodes, and draws runs of such
 * nodes. createRenderJob makes room for one node per visible entry and splits the entries into
 * chunks, which call the handler of each renderer's kind to fill their own node ranges. Once the
 * chunks are done, the gaps they left are closed; finishRenderJob then fills the deferred entries
 * on the calling thread and appends projector nodes. A job that was created must end in one call
 * of finishRenderJob or abandonRenderJob, since these wait for it and free it.
 */
#include "drawing/nodes/RenderItemQueue.h"

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "core/memory/Memory.h"
#include "core/memory/StreamingStores.h"
#include "core/threads/JobChunks.h"
#include "core/threads/JobScheduler.h"
#include "core/threads/MainThreadSections.h"
#include "drawing/nodes/CameraRenderParams.h"
#include "drawing/nodes/RendererRegistry.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/properties/PropertyTable.h"
#include "objects/model/RefCountedData.h"
#include "platform/Thread.h"

namespace engine {

namespace {

// One renderer kind's functions. The parallel handler is used only if a serial one is registered
// too, because entries the chunks defer come back through the serial one.
struct KindHandlers {
    RenderKindStateCreate create = nullptr;
    RenderKindStateDestroy destroy = nullptr;
    RenderKindHandler serial = nullptr;
    RenderKindHandler parallel = nullptr;
};

// Read by running chunks without a lock, so handlers must not be registered or cleared while a job
// is alive.
KindHandlers gKindHandlers[kRendererKindCount];
LodFadeFactorFunction gLodFadeFactor = nullptr;

// An out-of-range kind falls back to entry 0 instead of reading outside the table.
int32_t kindIndex(int32_t kind) { return kind >= 0 && kind < kRendererKindCount ? kind : 0; }

}  // namespace

// One build of a queue, from createRenderJob to finishRenderJob or abandonRenderJob. It cannot be
// copied, because its chunks and the scheduled callbacks hold its address.
struct RenderJob {
    RenderItemQueue* queue = nullptr;
    int32_t startCount = 0;
    RenderInputList inputs[kRenderListCount];
    RenderVisibleList visible[kRenderListCount];
    const DetailLevelData* detailLevels = nullptr;
    int32_t chunkCount = 0;
    RenderJobChunk chunks[kMaxRenderJobChunks];
    JobFence fence;
    JobChunk chunkTable[kMaxRenderJobChunks] = {};
    // The chunks may run on other processors than the one that reads the
    // nodes next (on one processor they all share its caches).
    bool chunksOnSeveralProcessors = false;
    uint32_t flags = 0;
    void* kindStates[kRendererKindCount] = {};
    CameraRenderParams passParameters;

    // States are made once per job, before any chunk starts, so all chunks of a job share one
    // state per kind and parallel handlers must allow for that.
    RenderJob() {
        for (int32_t kind = 0; kind < kRendererKindCount; ++kind) {
            if (gKindHandlers[kind].create != nullptr) kindStates[kind] = gKindHandlers[kind].create();
        }
    }
    // The destroy function is looked up again here, so a kind's registration has to stay the same
    // from the job's creation to its end.
    ~RenderJob() {
        for (int32_t kind = 0; kind < kRendererKindCount; ++kind) {
            if (kindStates[kind] != nullptr && gKindHandlers[kind].destroy != nullptr) {
                gKindHandlers[kind].destroy(kindStates[kind]);
            }
        }
    }
    RenderJob(const RenderJob&) = delete;
    RenderJob& operator=(const RenderJob&) = delete;
};

namespace {

static_assert(std::is_trivially_copyable_v<RenderNode>, "a job's node slots are copies of one default node");

// Sixteen bytes at a time, unrolled: a plain copy of a node's size becomes a
// string move, which costs as much to start as to copy.
inline void copyDefaultNode(const RenderNode& from, RenderNode& to) {
    constexpr size_t kStep = 16;
    const auto* source = reinterpret_cast<const unsigned char*>(&from);
    auto* target = reinterpret_cast<unsigned char*>(&to);
#pragma GCC unroll 32
    for (size_t at = 0; at + kStep <= sizeof(RenderNode); at += kStep) std::memcpy(target + at, source + at, kStep);
    // Bytes left after the whole steps. As the node size is a multiple of 8 this is 0 or 8: a size
    // of 40 would take two steps and a tail of 8.
    constexpr size_t kTail = sizeof(RenderNode) % kStep;
    if constexpr (kTail != 0)
        std::memcpy(target + sizeof(RenderNode) - kTail, source + sizeof(RenderNode) - kTail, kTail);
}

// Copies the default node into every slot of [first, first + count). With
// `bypassCaches` the copies go to memory without taking the slots' lines from
// other processors' caches first: with the chunks on several processors the
// slots at any address were read last frame by the walk, the geometry jobs
// and the draw, wherever they ran, and taking each line back cost more than
// the rest of the node's fill. On one processor the lines are its own, and
// the phases after the build read them from its cache.
void copyDefaultNodes(const RenderNode& from, RenderNode* first, int32_t count, bool bypassCaches) {
    if (!bypassCaches) {
        for (int32_t i = 0; i < count; ++i) copyDefaultNode(from, first[i]);
        return;
    }
    static_assert(sizeof(RenderNode) % 8 == 0 && alignof(RenderNode) >= 8, "nodes are copied in words of 8 bytes");
    for (int32_t i = 0; i < count; ++i) copyBypassingCaches(first + i, &from, sizeof(RenderNode));
    // The kind handlers write the nodes next, and other threads read them.
    streamingStoresDone();
}

// The visible indices of a list index that same list's entries, so both pointers have to change
// together.
void pointChunkAtList(RenderJob& job, RenderJobChunk& chunk, int32_t list) {
    chunk.listIndex = list;
    chunk.nodes = job.inputs[list].nodes;
    chunk.visibleIndices = job.visible[list].indices;
}

// Walks the chunk's share [a, b) of the visible lists taken one after another.
void fillRenderJobChunk(RenderJob& job, int32_t chunkIndex) {
    RenderJobChunk& chunk = job.chunks[chunkIndex];
    int32_t a = job.chunkTable[chunkIndex].start;
    const int32_t b = a + job.chunkTable[chunkIndex].size;
    // The chunk's own node range, constructed here rather than by the thread
    // that made the job: it is the chunk's to write.
    // Each slot is a copy of one default node: value-initialising every node
    // cleared it with a string store whose start-up cost about as much as
    // the node's few hundred bytes.
    RenderNode* nodes = job.queue->nodes() + job.startCount;
    static const RenderNode kDefaultNode{};
    copyDefaultNodes(kDefaultNode, nodes + a, b - a, job.chunksOnSeveralProcessors);
    // The chunk's nodes mostly share their meshes and materials, which the
    // other chunks take references to at the same time: each shared count is
    // written once per chunk.
    RetainBatch references;
    // Number of entries in the lists already passed; it turns a share of the joined lists into
    // positions within one list. With lists of 10 and 20 entries and the share [8, 16), list 0
    // gives positions 8 to 10, then a is 10 and sum is 10, and list 1 gives positions 0 to 6.
    int32_t sum = 0;
    for (int32_t list = 0; list < kRenderListCount && a < b; ++list) {
        const int32_t count = job.visible[list].count;
        if (count > 0 && a - sum < count) {
            pointChunkAtList(job, chunk, list);
            chunk.position = a - sum;
            chunk.end = b - sum < count ? b - sum : count;
            while (chunk.position < chunk.end) {
                const int32_t before = chunk.position;
                RendererDrawInfo* drawInfo = chunk.drawInfoAt(chunk.position);
                // The handler takes a run of entries and moves chunk.position past it. An entry
                // without draw info calls no handler and is passed over by the step below.
                if (drawInfo != nullptr) getParallelRenderKindHandler(drawInfo->renderData.rendererKind())(chunk);
                // A handler that took nothing must not stall the walk.
                if (chunk.position == before) ++chunk.position;
            }
            a = sum + chunk.position;
        }
        sum += count;
    }
}

void runRenderJobChunk(void* data, uint32_t index) {
    fillRenderJobChunk(*static_cast<RenderJob*>(data), static_cast<int32_t>(index));
}

// Closes the gaps deferred entries left: each takes the last node of the last
// later chunk that still has nodes, one copy per gap.
void onRenderJobChunksDone(void* data) {
    RenderJob& job = *static_cast<RenderJob*>(data);
    JobChunk produced[kMaxRenderJobChunks];
    for (int32_t i = 0; i < job.chunkCount; ++i) {
        produced[i] = job.chunkTable[i];
        // outputIndex counts from the start of the whole queue, so both starts come off to leave
        // the nodes written: output 150 with a job start of 100 and a chunk start of 32 gives 18.
        produced[i].size = job.chunks[i].outputIndex - job.startCount - job.chunkTable[i].start;
    }
    RenderNode* nodes = job.queue->nodes();
    const int32_t base = job.startCount;
    // Two chunks of 4 slots that produced 2 and 3 nodes: gaps 2 and 3 take the nodes at 6 and 5,
    // leaving sizes 4 and 1 and a produced count of base + 5. Nodes therefore do not keep the
    // order of the visible lists. The last chunk needs no pass, as nothing follows it.
    for (int32_t i = 0; i + 1 < job.chunkCount; ++i) {
        while (produced[i].size < job.chunkTable[i].size) {
            const int32_t from = takeLastFromChunkRanges(produced, job.chunkCount, i);
            if (from < 0) break;
            RenderNode& gap = nodes[base + produced[i].start + produced[i].size];
            gap = nodes[base + from];
            // The vacated slot becomes a default node again, so no two slots hold the same node's
            // references, and finishRenderJob may later fill a deferred entry into it.
            nodes[base + from] = RenderNode{};
            ++produced[i].size;
        }
    }
    job.queue->producedCount = base + chunkRangesEnd(produced, job.chunkCount);
}

}  // namespace

RenderItemQueue::RenderItemQueue(MemoryLabel label) : label_(label), nodes_(label), pool_("RenderItemQueue", label) {}

RenderItemQueue::~RenderItemQueue() {
    clear();
    pool_.releaseAll();
}

void RenderItemQueue::resize(int32_t count) { nodes_.resize(count); }
// The added slots hold no valid nodes until someone writes them; in a job the chunks do that, each
// for its own range.
void RenderItemQueue::resizeUnconstructed(int32_t count) { nodes_.resizeUnfilled(count, label_); }
void RenderItemQueue::reserve(int32_t count) { nodes_.reserve(static_cast<uint32_t>(count)); }

// Returns the new node's index. producedCount is not changed here.
int32_t RenderItemQueue::appendNode() {
    nodes_.emplace_back();
    return nodes_.size() - 1;
}

// Starts releasing what the nodes hold ahead of clear(), which then waits for it rather than doing
// the work. The release works on the array's address and size, so the nodes must stay untouched
// until then. A second call before the clear does nothing.
void RenderItemQueue::startClearOnWorkers() {
    // On one processor the workers would only take the calling thread's
    // processor from whatever it does until the clear.
    if (pendingRelease_ != nullptr || platform::processorCount() <= 1) return;
    pendingRelease_ = startQueueNodeRelease(nodes_.data(), nodes_.size());
}

void RenderItemQueue::clear() {
    // The nodes are released once, either by the pending release or here, and in both cases before
    // the array they lie in is replaced.
    if (pendingRelease_ != nullptr) {
        finishQueueNodeRelease(pendingRelease_);
        pendingRelease_ = nullptr;
    } else {
        releaseQueueNodes(nodes_.data(), nodes_.size());
    }
    nodes_ = DynamicArray<RenderNode>(label_);
    producedCount = 0;
    projectorCount = 0;
    pool_.releaseAll();
}

// Call it with no release started on either queue: pendingRelease_ stays with its queue while the
// nodes change hands.
void RenderItemQueue::swapContents(RenderItemQueue& other) {
    nodes_.swap(other.nodes_);
    pool_.swap(other.pool_);
    std::swap(producedCount, other.producedCount);
    std::swap(projectorCount, other.projectorCount);
}

void installLodFadeFactor(LodFadeFactorFunction function) { gLodFadeFactor = function; }

float lodFadeForNode(const DetailLevelData* data, const RegistryEntry& entry) {
    // Anything missing, from the entry's group or level mask to the installed function, gives the
    // default fade, so handlers can call this for any entry. The manager index picks the data set,
    // and the group index picks the mask and fade within it.
    if (entry.lodGroupIndex == 0 || entry.lodMask == 0 || gLodFadeFactor == nullptr || data == nullptr) {
        return kDefaultLodFade;
    }
    if (entry.lodManagerIndex >= data->setCount) return kDefaultLodFade;
    const DetailLevelDataSet& set = data->sets[entry.lodManagerIndex];
    if (entry.lodGroupIndex >= set.groupCount || set.levelMasks == nullptr || set.fades == nullptr) {
        return kDefaultLodFade;
    }
    return gLodFadeFactor(entry.lodMask, set.levelMasks[entry.lodGroupIndex], set.fades[entry.lodGroupIndex]);
}

// A position leads through the visible list to an entry. The entry comes from the array set by
// pointChunkAtList, or from the registry if the chunk has no such array.
RegistryEntry& RenderJobChunk::entryAt(int32_t at) const {
    return nodes != nullptr ? nodes[visibleIndices[at]] : registry->entry(visibleIndices[at]);
}
RendererDrawInfo* RenderJobChunk::drawInfoAt(int32_t at) const { return entryAt(at).drawInfo; }
RenderNode& RenderJobChunk::outputNode() const { return queue->node(outputIndex); }

// deferred and deferredLists run in parallel: element k of each gives the position and the list of
// one entry. The list has to be kept because a chunk's share can span several lists.
void RenderJobChunk::deferEntry(int32_t at) {
    if (deferred.capacity() == static_cast<uint32_t>(deferred.size())) {
        // The capacity doubles, going 1, 2, 4, 8, so a long deferred run reallocates rarely.
        deferred.reserve(deferred.capacity() == 0 ? 1u : deferred.capacity() * 2u);
    }
    deferred.push_back(at);
    deferredLists.push_back(static_cast<uint8_t>(listIndex));
}

// Replaces all four functions of the kind at once; a kind outside the table is ignored.
void registerRenderKindHandlers(int32_t kind, RenderKindHandler serial, RenderKindHandler parallel,
                                RenderKindStateCreate create, RenderKindStateDestroy destroy) {
    if (kind < 0 || kind >= kRendererKindCount) return;
    gKindHandlers[kind] = KindHandlers{create, destroy, serial, parallel};
}

void clearRenderKindHandlers() {
    for (KindHandlers& handlers : gKindHandlers) handlers = KindHandlers{};
}

RenderKindHandler getSerialRenderKindHandler(int32_t kind) {
    const KindHandlers& handlers = gKindHandlers[kindIndex(kind)];
    return handlers.serial != nullptr ? handlers.serial : &fillRunSerially;
}

// A kind with a parallel handler but no serial one is deferred as well, and its entries then go
// through fillRunSerially.
RenderKindHandler getParallelRenderKindHandler(int32_t kind) {
    const KindHandlers& handlers = gKindHandlers[kindIndex(kind)];
    return handlers.serial != nullptr && handlers.parallel != nullptr ? handlers.parallel : &deferRunToMainThread;
}

// Takes entries up to the first one of another kind and leaves chunk.position there, so the caller
// can pick the next handler.
void fillRunSerially(RenderJobChunk& chunk) {
    const int32_t kind = chunk.drawInfoAt(chunk.position)->renderData.rendererKind();
    for (; chunk.position < chunk.end; ++chunk.position) {
        RendererDrawInfo* drawInfo = chunk.drawInfoAt(chunk.position);
        if (drawInfo->renderData.rendererKind() != kind) break;
        // The entry is used up without a node: position moves on, outputIndex does not.
        if (chunk.isShadowCasterPass() && drawInfo->renderData.shadowCasterMode() == 0) continue;
        RenderNodeFillRequest request;
        request.drawInfo = drawInfo;
        request.lodFade = lodFadeForNode(chunk.detailLevels, chunk.entryAt(chunk.position));
        request.nodeIndex = chunk.outputIndex;
        request.blockBuffer = &chunk.blockWriter;
        const int32_t written = drawInfo->addRenderNode(*chunk.queue, request);
        // An answer of 7 makes 8 the next free slot. After -1 the next entry reuses the same slot,
        // which keeps the chunk's nodes without holes.
        if (written != -1) chunk.outputIndex = written + 1;
    }
}

// Records the run without writing nodes, so outputIndex stays behind and the chunk ends short;
// onRenderJobChunksDone closes that gap, and finishRenderJob fills the entries.
void deferRunToMainThread(RenderJobChunk& chunk) {
    const int32_t kind = chunk.drawInfoAt(chunk.position)->renderData.rendererKind();
    for (; chunk.position < chunk.end; ++chunk.position) {
        if (chunk.drawInfoAt(chunk.position)->renderData.rendererKind() != kind) break;
        chunk.deferEntry(chunk.position);
    }
}

// Null for a chunk that belongs to no job, as with kindState; handlers that can run on such a
// chunk must allow for it.
const CameraRenderParams* RenderJobChunk::passParameters() const {
    return job != nullptr ? &job->passParameters : nullptr;
}

void* RenderJobChunk::kindState(int32_t kind) const {
    return job != nullptr ? job->kindStates[kindIndex(kind)] : nullptr;
}

namespace {
ProjectorNodeSource gProjectorNodeSource = nullptr;
}

void installProjectorNodeSource(ProjectorNodeSource source) { gProjectorNodeSource = source; }

// Both arrays must have kRenderListCount elements. With nothing visible the answer is null and the
// queue is untouched; finishRenderJob and abandonRenderJob accept that null.
RenderJob* createRenderJob(RenderItemQueue& queue, const RenderInputList* inputs, const RenderVisibleList* visible,
                           const DetailLevelData* detailLevels, uint32_t passFlags) {
    int32_t count = 0;
    for (int32_t list = 0; list < kRenderListCount; ++list) count += visible[list].count > 0 ? visible[list].count : 0;
    if (count == 0) return nullptr;
    void* memory = memAllocate(sizeof(RenderJob), alignof(RenderJob), kMemFrame, 0, ENGINE_MEM_SITE);
    auto* job = new (memory) RenderJob();
    job->queue = &queue;
    job->detailLevels = detailLevels;
    job->flags = passFlags;
    for (int32_t list = 0; list < kRenderListCount; ++list) {
        job->inputs[list] = inputs[list];
        job->visible[list] = visible[list];
        if (job->visible[list].count < 0) job->visible[list].count = 0;
    }
    // Projector nodes are appended once the chunks are done (finishRenderJob).
    job->startCount = queue.producedCount;
    // Room for the largest possible result is made now, because the chunks write nodes at the same
    // time and the array must not move under them.
    queue.resizeUnconstructed(job->startCount + count);
    job->chunkCount = splitParallelForRange(job->chunkTable, count, kRenderJobChunkMinimum);
    job->chunksOnSeveralProcessors = job->chunkCount > 1 && platform::processorCount() > 1;
    // Has to be complete before the chunks are scheduled, since their handlers read it through the
    // job.
    fillCameraRenderParams(job->passParameters);
    for (int32_t i = 0; i < job->chunkCount; ++i) {
        RenderJobChunk& chunk = job->chunks[i];
        chunk.queue = &queue;
        // A chunk's output begins at the same offset as its share of the input, so chunks stay out
        // of each other's slots as long as an entry yields at most one node.
        chunk.outputIndex = job->startCount + job->chunkTable[i].start;
        chunk.detailLevels = detailLevels;
        chunk.passFlags = passFlags;
        chunk.position = 0;
        chunk.blockWriter.init(&queue.blockPool());
        chunk.job = job;
    }
    if (getJobScheduler() != nullptr) {
        scheduleJobForEach(job->fence, &runRenderJobChunk, job, static_cast<uint32_t>(job->chunkCount),
                           &onRenderJobChunksDone);
    } else {
        // Without a scheduler the same steps run here in the same order, so finishRenderJob finds
        // the job in the same state either way.
        for (int32_t i = 0; i < job->chunkCount; ++i) fillRenderJobChunk(*job, i);
        onRenderJobChunksDone(job);
    }
    return job;
}

int32_t renderJobChunkCount(const RenderJob* job) { return job != nullptr ? job->chunkCount : 0; }

// Answers whether the queue's node count differs from the produced count at the job's creation:
// with 10 nodes before, 5 from chunks, 2 deferred and 1 projector node it ends at 18 and the
// answer is true. The job is gone afterwards.
bool finishRenderJob(RenderJob* job) {
    if (job == nullptr) return false;
    // Until this returns, chunks may still be writing nodes and their deferred lists, and
    // producedCount is not final.
    waitForJobAndClear(job->fence);
    const MainThreadSectionTimer timer(kSectionQueueDeferredEntries);
    RenderItemQueue& queue = *job->queue;
    // The deferred entries on the main thread, chunk by chunk, in order.
    int32_t output = queue.producedCount;
    for (int32_t i = 0; i < job->chunkCount; ++i) {
        RenderJobChunk& chunk = job->chunks[i];
        const int32_t deferredCount = chunk.deferred.size();
        for (int32_t k = 0; k < deferredCount; ++k) {
            pointChunkAtList(*job, chunk, chunk.deferredLists[k]);
            chunk.position = chunk.deferred[k];
            // A range of one entry keeps the serial handler from running on into neighbours that
            // the chunk may already have filled.
            chunk.end = chunk.position + 1;
            chunk.outputIndex = output;
            RendererDrawInfo* drawInfo = chunk.drawInfoAt(chunk.position);
            if (drawInfo != nullptr) getSerialRenderKindHandler(drawInfo->renderData.rendererKind())(chunk);
            // Deferred nodes follow the compacted ones. They fit, because each deferred entry had
            // a slot counted for it when the job was created.
            output = chunk.outputIndex;
        }
    }
    queue.producedCount = output;
    // Cuts off the slots that got no node, so the projector source sees a queue that ends at its
    // last produced node.
    queue.resize(queue.producedCount);
    queue.projectorCount = 0;
    if ((job->flags & kRenderPassAddProjectors) != 0 && gProjectorNodeSource != nullptr) {
        queue.projectorCount = gProjectorNodeSource(queue);
    }
    queue.resize(queue.producedCount + queue.projectorCount);
    const bool changed = queue.nodeCount() != job->startCount;
    // The job was built by placement new in frame memory, so its destructor, which also destroys
    // the kind states, is called by hand before the memory is given back.
    job->~RenderJob();
    memFree(job, kMemFrame);
    return changed;
}

// Ends a job without filling its deferred entries or adding projector nodes. It still waits, since
// running chunks use the job and the queue; the nodes they produced stay in the queue.
void abandonRenderJob(RenderJob* job) {
    if (job == nullptr) return;
    waitForJobAndClear(job->fence);
    RenderItemQueue& queue = *job->queue;
    queue.resize(queue.producedCount);
    queue.projectorCount = 0;
    job->~RenderJob();
    memFree(job, kMemFrame);
}

// Builds from a single registry: only list 0 is filled in, and the result is that of
// finishRenderJob.
bool fillRenderQueue(RenderItemQueue& queue, RendererRegistry& registry, const int32_t* visibleIndices,
                     int32_t visibleCount, const DetailLevelData* detailLevels, uint32_t passFlags) {
    RenderInputList inputs[kRenderListCount];
    RenderVisibleList visible[kRenderListCount];
    inputs[0] = RenderInputList{registry.boundsArray(), registry.entries(), registry.rendererCount()};
    visible[0] = RenderVisibleList{visibleIndices, visibleCount, visibleCount};
    registry.beginIteration();
    RenderJob* job = createRenderJob(queue, inputs, visible, detailLevels, passFlags);
    registry.endIteration();
    return finishRenderJob(job);
}

// Tries three ways in order: the run's instancing batcher, the batch callback of its first node,
// then each node's own draw callback. The first node's batch callback receives the whole run, so
// the nodes of a run have to suit it.
void drawBatchedRenderers(const RenderNode* nodes, const RenderNodeRun& run, const uint32_t* passChannels) {
    if (run.count <= 0 || run.entries == nullptr) return;
    const InstancingBatcher* batcher = run.instancing;
    if (batcher != nullptr && batcher->draw != nullptr && batcher->layout != nullptr) {
        batcher->draw(*batcher->layout, nodes, run.entries, run.count, passChannels);
        return;
    }
    const RenderNode& first = nodes[run.entries[0].nodeIndex];
    if (first.batchDrawCallback != nullptr) {
        first.batchDrawCallback(nodes, run.entries, run.count, passChannels);
        return;
    }
    const RenderNodeRunEntry* entries = run.entries;
    for (int32_t i = 0; i < run.count; ++i) {
        const RenderNode& node = nodes[entries[i].nodeIndex];
        if (node.drawCallback != nullptr) node.drawCallback(nodes, entries[i].nodeIndex, passChannels, entries[i].word);
    }
}

void setDeviceWorldMatrix(const Matrix4x4& matrix, uint32_t transformType) {
    if (GraphicsDevice* device = getCurrentGraphicsDevice()) device->setWorldMatrixWithMode(&matrix, transformType);
}

void setSceneSettingsVectors(const Vector4& lightmapDecode, const Vector4& dynamicLightmapDecode,
                             PropertyTable& target) {
    // A built-in vector's id is its table index combined with the vector tag, so no name lookup is
    // needed.
    constexpr auto vectorId = [](int32_t index) {
        return static_cast<PropertyNameId>(kPropertyIdVectorTag | static_cast<uint32_t>(index));
    };
    target.setVector(vectorId(kBuiltinVectorLightmapParams), lightmapDecode, 0);
    target.setVector(vectorId(kBuiltinVectorDynamicLightmapParams), dynamicLightmapDecode, 0);
}

}  // namespace engine
