#include "renderers/DrawBatching.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "core/containers/DynamicArray.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/memory/PrefetchForWrite.h"
#include "core/threads/JobScheduler.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/meshes/MeshAsset.h"
#include "objects/model/RefCountedData.h"
#include "objects/transform/TransformHierarchy.h"
#include "renderers/DynamicBatchJobs.h"
#include "renderers/MeshDrawData.h"
#include "renderers/RigidMeshRenderer.h"

namespace engine {

namespace {

constexpr uint32_t kTextureChannelsMask = 0x7Cu;  // channels 2 to 6
constexpr int32_t kTessellationStageA = 4;
constexpr int32_t kTessellationStageB = 5;
// Below this many bytes (with 3 for alignment) a static run's ranges live on the stack.
constexpr uint32_t kStackRangeBytes = 2000;
constexpr uint32_t kStripRunSlack = 3;

uint32_t countBits(uint32_t mask) { return static_cast<uint32_t>(__builtin_popcount(mask)); }

const SubMeshRecord* clampedSubmesh(const MeshSharedData& mesh, int32_t submesh) {
    const int32_t count = mesh.subMeshes.size();
    if (count == 0) return nullptr;
    const int32_t index = submesh < 0 ? 0 : std::min(submesh, count - 1);
    return &mesh.subMeshes[index];
}

// What a batch's writer reads of a described entry.
struct DescribedItem {
    const RenderNode* node;
    // The draw data's mesh: the scan has it at hand, the writer would have
    // to fetch each entry's draw data line again.
    MeshSharedData* shared;
    const SubMeshRecord* submesh;
};

// What the walk needs of one entry but its stream set-up.
struct BatchEntry {
    const RenderNode* node = nullptr;
    const MeshDrawData* data = nullptr;
    const SubMeshRecord* submesh = nullptr;
    uint32_t maskedChannels = 0;
    bool hasSecondMesh = false;
};

// What the walk needs of one entry.
struct BatchItem : BatchEntry {
    DrawStreamBindings streams;
};

// The stream set-up of the last mesh a scan described: neighbouring entries
// mostly draw one mesh, and the set-up depends only on what is compared here
// (and the scan's mask), so theirs is copied instead of built again.
struct StreamSetupMemo {
    const MeshGpuBuffers* gpuBuffers = nullptr;
    const MeshSharedData* sharedData = nullptr;
    const MeshGpuBuffers* extraGpuBuffers = nullptr;
    const MeshSharedData* extraSharedData = nullptr;
    const DeformedBufferHolder* deformedBuffers = nullptr;
    bool valid = false;
    bool succeeded = false;
    DrawStreamBindings streams;

    // Whether setUp would copy the kept set-up instead of building one (a
    // build may touch the device: default streams, vertex declarations).
    bool keeps(const MeshDrawData& data) const {
        return valid && data.gpuBuffers == gpuBuffers && data.sharedData == sharedData &&
               data.extraGpuBuffers == extraGpuBuffers && data.extraSharedData == extraSharedData &&
               data.deformedBuffers == deformedBuffers;
    }

    bool setUp(const MeshDrawData& data, uint32_t mask, DrawStreamBindings& out) {
        if (!prepare(data, mask)) return false;
        out = streams;
        return true;
    }
    // The same without the copy: whether the set-up succeeded.
    bool prepare(const MeshDrawData& data, uint32_t mask) {
        if (!keeps(data)) {
            succeeded = MeshDrawData::setupStreams(data, mask, streams, false, false);
            gpuBuffers = data.gpuBuffers;
            sharedData = data.sharedData;
            extraGpuBuffers = data.extraGpuBuffers;
            extraSharedData = data.extraSharedData;
            deformedBuffers = data.deformedBuffers;
            valid = true;
        }
        return succeeded;
    }
};

// The mesh data of a node of a mesh kind, or null where it has no mesh.
const MeshDrawData* meshDataOf(const RenderNode& node) {
    const auto* data = static_cast<const MeshDrawData*>(node.drawData);
    return data != nullptr && data->sharedData != nullptr ? data : nullptr;
}

// The mesh data a node draws through the batches, or null where it has none.
const MeshDrawData* batchedMeshDataOf(const RenderNode& node) {
    const int32_t kind = node.renderData.rendererKind();
    if (kind != kRendererKindRigidMesh && kind <= kRendererKindBillboardCard) return nullptr;
    return meshDataOf(node);
}

// The entry as describeItem gives it, but for its stream set-up, which is
// only made (or found made) in the memo.
bool describeEntry(const RenderNode& node, int32_t submesh, uint32_t mask, StreamSetupMemo& memo, BatchEntry& out) {
    out = BatchEntry{};
    const MeshDrawData* data = batchedMeshDataOf(node);
    if (data == nullptr) return false;
    const int32_t kind = node.renderData.rendererKind();
    if (!memo.prepare(*data, mask)) return false;
    out.submesh = clampedSubmesh(*data->sharedData, submesh);
    if (out.submesh == nullptr) return false;
    out.node = &node;
    out.data = data;
    out.hasSecondMesh = kind == kRendererKindRigidMesh && data->extraSharedData != nullptr;
    out.maskedChannels = data->sharedData->vertexData.channelMask() & mask;
    return true;
}

bool describeItem(const RenderNode& node, int32_t submesh, uint32_t mask, StreamSetupMemo& memo, BatchItem& out) {
    out.streams = DrawStreamBindings{};
    if (!describeEntry(node, submesh, mask, memo, out)) return false;
    out.streams = memo.streams;
    return true;
}

uint32_t runIndexCount(const SubMeshRecord& submesh) {
    return submesh.indexCount + (submesh.topology == kTopologyTriangleStrip ? kStripRunSlack : 0u);
}

// How far ahead the batch scan fetches entries' nodes, and their draw data
// (read from the node, whose line has arrived by then). The job workers
// wrote both while the queues were built: each line comes from another
// processor's cache, which takes longer than a dozen entries of the scan.
constexpr int32_t kScanNodePrefetch = 24;
constexpr int32_t kScanDataPrefetch = 12;

bool isStaticBatched(const RenderNode& node) { return node.renderData.combinedSubmeshCount != 0; }
bool isMirrored(const RenderNode& node) { return (node.renderData.transformTypeFlags & kTransformMirrored) != 0; }
bool allowsDynamicBatching(const RenderNode& node) {
    return node.renderData.rendererKind() == kRendererKindRigidMesh && (node.nodeFlags & kRigidNodeBatchable) != 0;
}
// A rigid mesh node that may join a dynamic batch, as its builder and flags
// tell: what the three tests above would answer from its render data
// (not combined, not mirrored, a batchable rigid mesh).
bool takenOnFlags(const RenderNode& node) {
    return node.batchScanFlags == kRigidScanDynamicCandidate && (node.nodeFlags & kRigidNodeBatchable) != 0;
}
bool submeshIndicesInRange(const MeshSharedData& mesh, const SubMeshRecord& submesh) {
    return uint64_t(submesh.firstByte) + uint64_t(submesh.indexCount) * 2 <= uint64_t(mesh.indexBytes.size()) &&
           uint64_t(submesh.firstVertex) + submesh.vertexCount <= mesh.vertexData.vertexCount();
}

// Collects a run's meshes into batches of job blocks and draws them in
// order. A full batch's jobs are started and the batch is drawn only once
// the next one has been collected (or the run ends): the workers transform
// one batch while this thread describes the next. At most one batch is in
// flight, so the device still sees one geometry job at a time and the same
// calls in the same order as when each batch is drawn at once.
class DynamicBatchWriter {
public:
    DynamicBatchWriter(GraphicsDevice& device, const uint32_t* passChannels, uint32_t layoutMask, uint32_t stride,
                       DeviceVertexDeclaration* declaration, int32_t topology, uint32_t fillFlags)
        : device_(device), passChannels_(passChannels), layoutMask_(layoutMask), stride_(stride),
          declaration_(declaration), topology_(topology), fillFlags_(fillFlags),
          budget_(batchJobIndexBudget(getWorkerThreadCount())) {}
    ~DynamicBatchWriter() {
        // The jobs of a batch in flight still read its header.
        land();
        applyRetains();
        for (int32_t i = 0; i < meshes_.size(); ++i)
            device_.finishBufferUpload(meshes_[i], kMemMesh);
        if (header_ != nullptr) memFree(header_, kMemFrame);
        if (spare_ != nullptr) memFree(spare_, kMemFrame);
    }

    // Room for the references of `count` more meshes.
    void reserveMeshes(int32_t count) {
        const uint32_t wanted = static_cast<uint32_t>(meshes_.size() + std::max(count, 0));
        if (meshes_.capacity() < wanted) meshes_.reserve(wanted);
    }

    // Adds one mesh; remaining bounds the blocks a new allocation needs.
    void add(const DescribedItem& item, int32_t remaining) {
        const SubMeshRecord& submesh = *item.submesh;
        const bool follows = vertices_ != 0;
        const uint32_t indices = batchedIndexCount(topology_, submesh.indexCount, follows);
        if (indices_ + indices >= kDynamicBatchIndexLimit && (vertices_ != 0 || indices_ != 0)) {
            submit();
            add(item, remaining);
            return;
        }
        if (header_ == nullptr && !takeHeader(remaining)) return;
        if (block_ == nullptr) {
            if (blockCount_ == header_->capacity) {
                submit();
                add(item, remaining);
                return;
            }
            openBlock();
        }
        MeshSharedData* shared = item.shared;
        // Neighbours mostly share one mesh: their references are taken in
        // one step when the mesh changes or the batch is submitted.
        if (shared != retainedMesh_) {
            applyRetains();
            retainedMesh_ = shared;
        }
        ++retainsOwed_;
        meshes_.push_back(shared);
        // The block's counts are kept here and only stored to the block and
        // its chunk record, whose lines may still be on their way.
        block_->meshes[blockMeshes_++] = BatchJobMesh{item.node, shared, &submesh};
        block_->meshCount = blockMeshes_;
        blockVertices_ += submesh.vertexCount;
        blockIndices_ += indices;
        GeometryJobChunk& record = header_->list.chunks[blockCount_ - 1];
        record.vertexCount = blockVertices_;
        record.indexCount = blockIndices_;
        if (submesh.indexCount != 0) {
            const auto* firstIndex = reinterpret_cast<const uint16_t*>(shared->indexBytes.data() + submesh.firstByte);
            const uint16_t last = firstIndex[submesh.indexCount - 1];
            lastIndex_ = uint16_t(last + uint16_t(vertices_ - submesh.firstVertex));
        }
        vertices_ += submesh.vertexCount;
        indices_ += indices;
        if (blockMeshes_ == kBatchJobMaxMeshes || blockIndices_ >= budget_) block_ = nullptr;
    }

    // Until the first submit with something collected, add() touches no
    // device state; then, before anything reaches the device, `ready(context)`
    // is called once (it may still set the declaration).
    void callBeforeDeviceCalls(void (*ready)(void*), void* context) {
        ready_ = ready;
        readyContext_ = context;
    }
    void setDeclaration(DeviceVertexDeclaration* declaration) { declaration_ = declaration; }
    // Calls what callBeforeDeviceCalls gave, unless that was done.
    void beforeDeviceCalls() {
        if (ready_ == nullptr) return;
        void (*ready)(void*) = ready_;
        ready_ = nullptr;
        ready(readyContext_);
    }

    // Draws the batch in flight, then starts the jobs of what was collected,
    // which is drawn at the next submit or at finish.
    void submit() {
        applyRetains();
        if (header_ == nullptr || blockCount_ == 0) return;
        block_ = nullptr;
        beforeDeviceCalls();
        land();
        const GeometryJobHandle handle = device_.allocateGeometryJobHandle();
        if (handle != 0) {
            header_->list.chunkCount = blockCount_;
            header_->list.slotId = handle;
            flight_.chunk = GeometryChunk();
            device_.scheduleGeometryJob(&batchGeometryJob, nullptr, &header_->list, blockCount_,
                                        topology_ == kTopologyQuads ? kTopologyTriangles : topology_, &flight_.chunk);
            flight_.header = header_;
            flight_.handle = handle;
            flight_.vertices = vertices_;
            flight_.indices = indices_;
            flight_.firstNode = firstNode_;
            header_ = nullptr;
        }
        blockCount_ = 0;
        vertices_ = 0;
        indices_ = 0;
    }

    // Submits what is collected and draws everything.
    void finish() {
        submit();
        land();
    }

    // The node whose property overrides every batch of the list applies: the
    // list's first, also for the batches the index limit splits off it.
    void setFirstNode(const RenderNode* node) { firstNode_ = node; }

private:
    // A batch whose jobs were started and which is not drawn yet.
    struct Flight {
        BatchJobHeader* header = nullptr;
        GeometryJobHandle handle = 0;
        GeometryChunk chunk;
        uint32_t vertices = 0;
        uint32_t indices = 0;
        const RenderNode* firstNode = nullptr;
    };

    // Takes the references add() counted for the last mesh.
    void applyRetains() {
        if (retainsOwed_ == 0) return;
        retainedMesh_->retainMany(retainsOwed_);
        retainsOwed_ = 0;
    }

    // Finishes the batch in flight and draws it; its header is kept for the
    // batch after next (one spare is enough).
    void land() {
        if (flight_.header == nullptr) return;
        device_.finishGeometryJob(flight_.handle);
        const RenderNode* first = flight_.firstNode;
        if (first != nullptr && first->renderData.propertyOverrides != nullptr)
            device_.setPropertyOverrides(first->renderData.propertyOverrides);
        const Matrix4x4 identity = Matrix4x4::identity();
        device_.setWorldMatrixWithMode(&identity, 0);
        DynamicGeometryBuffer* buffer = device_.getDynamicGeometryBuffer();
        if (buffer != nullptr && flight_.chunk.id >= 0) {
            const GeometrySubRange range{stride_, 0, flight_.vertices, 0, flight_.indices};
            buffer->drawChunk(flight_.chunk, passChannels_, layoutMask_, declaration_, &range, 1);
        }
        if (spare_ == nullptr) {
            spare_ = flight_.header;
        } else {
            memFree(flight_.header, kMemFrame);
        }
        flight_ = Flight{};
    }

    // A header to collect into: the one a landed batch left, else a new
    // one of the first one's capacity, which holds every block a batch of
    // the run can fill. Without memory for a second one the batch in flight
    // lands first and its header is used.
    bool takeHeader(int32_t remaining) {
        if (spare_ == nullptr) {
            const uint32_t capacity = capacity_ != 0 ? capacity_ : batchJobBlockCapacity(remaining, budget_);
            bool allocated = allocate(capacity);
            if (!allocated && ready_ != nullptr) {
                // A batch still in flight before this writer's first batch
                // holds memory of its own: it lands first, as it would have
                // before this writer collected anything.
                beforeDeviceCalls();
                allocated = allocate(capacity);
            }
            if (allocated) {
                capacity_ = capacity;
            } else {
                land();
                if (spare_ == nullptr) return false;
            }
        }
        header_ = spare_;
        spare_ = nullptr;
        return true;
    }

    // A new header of `capacity` blocks as the spare one.
    bool allocate(uint32_t capacity) {
        const size_t bytes = sizeof(BatchJobHeader) + sizeof(GeometryJobChunk) * capacity +
                             alignof(BatchJobBlock) + sizeof(BatchJobBlock) * capacity;
        auto* memory = static_cast<uint8_t*>(memAllocateSimple(bytes, kMemFrame, 16, ENGINE_MEM_SITE));
        if (memory == nullptr) return false;
        BatchJobHeader* header = new (memory) BatchJobHeader{};
        header->list.chunks = reinterpret_cast<GeometryJobChunk*>(memory + sizeof(BatchJobHeader));
        uintptr_t blocks = reinterpret_cast<uintptr_t>(header->list.chunks + capacity);
        blocks = (blocks + alignof(BatchJobBlock) - 1) & ~uintptr_t(alignof(BatchJobBlock) - 1);
        header->blocks = reinterpret_cast<BatchJobBlock*>(blocks);
        header->capacity = capacity;
        spare_ = header;
        return true;
    }

    void openBlock() {
        GeometryJobChunk& record = header_->list.chunks[blockCount_];
        record = GeometryJobChunk{};
        record.vertexStride = stride_;
        block_ = &header_->blocks[blockCount_++];
        // The header is mostly the one the workers have just read, whose
        // lines their caches still hold: asking for the block's lines at once
        // overlaps the transfers the mesh records' stores would otherwise
        // wait for one at a time.
        const auto* line = reinterpret_cast<const char*>(block_);
        for (size_t at = 0; at < sizeof(BatchJobBlock) + 63; at += 64) prefetchForWrite(line + at);
        block_->topology = topology_;
        block_->baseVertex = vertices_;
        block_->channelMask = layoutMask_;
        block_->meshCount = 0;
        blockMeshes_ = 0;
        blockVertices_ = 0;
        blockIndices_ = 0;
        block_->vertexStride = stride_;
        block_->fillFlags = fillFlags_;
        block_->normalsWanted = (passChannels_[0] & channelBit(kChannelNormal)) != 0;
        block_->previousIndex = vertices_ != 0 ? lastIndex_ : 0;
    }

    GraphicsDevice& device_;
    const uint32_t* passChannels_;
    uint32_t layoutMask_;
    uint32_t stride_;
    DeviceVertexDeclaration* declaration_;
    int32_t topology_;
    uint32_t fillFlags_;
    uint32_t budget_;
    void (*ready_)(void*) = nullptr;
    void* readyContext_ = nullptr;
    BatchJobHeader* header_ = nullptr;
    BatchJobHeader* spare_ = nullptr;
    uint32_t capacity_ = 0;
    Flight flight_;
    BatchJobBlock* block_ = nullptr;
    // The open block's meshes, vertices and indices.
    uint32_t blockMeshes_ = 0;
    uint32_t blockVertices_ = 0;
    uint32_t blockIndices_ = 0;
    uint32_t blockCount_ = 0;
    uint32_t vertices_ = 0;
    uint32_t indices_ = 0;
    uint16_t lastIndex_ = 0;
    const RenderNode* firstNode_ = nullptr;
    // The mesh of the last add() and the references owed on it.
    MeshSharedData* retainedMesh_ = nullptr;
    int32_t retainsOwed_ = 0;
    DynamicArray<MeshSharedData*> meshes_ = DynamicArray<MeshSharedData*>(kMemSmallArray);
};

}  // namespace

uint32_t extendBatchChannelMask(uint32_t mask) {
    const uint32_t inRange = mask & kTextureChannelsMask;
    if (inRange == 0) return mask;
    const uint32_t lowest = inRange & (0u - inRange);
    const uint32_t highest = 1u << (31 - __builtin_clz(inRange));
    return mask | ((highest << 1) - lowest);
}

bool canDynamicBatchMesh(uint32_t channelMask, uint32_t vertexCount, const MeshSharedData& mesh) {
    return !mesh.indexBytes.empty() && mesh.vertexData.data() != nullptr && mesh.vertexData.batchable() &&
           vertexCount <= kDynamicBatchMaxMeshVertices &&
           vertexCount * countBits(channelMask) <= kDynamicBatchMaxVertexChannels;
}

bool sameBatchChannelFormats(uint32_t channelMask, const MeshSharedData& mesh,
                             const ChannelFormat referenceFormats[kVertexChannelCount]) {
    const VertexData& vertices = mesh.vertexData;
    for (int32_t channel = kChannelNormal; channel < kVertexChannelCount; ++channel) {
        if ((channelMask & channelBit(channel)) == 0 || !vertices.hasChannel(channel)) continue;
        const ChannelInfo& info = vertices.channel(channel);
        if (info.format != referenceFormats[channel].format || info.dimension != referenceFormats[channel].dimension)
            return false;
    }
    return true;
}

uint32_t batchJobIndexBudget(int32_t workerCount) {
    return std::max(kDynamicBatchIndexLimit / uint32_t(std::max(workerCount, 1)), kBatchJobMinimumIndexBudget);
}

uint32_t batchJobBlockCapacity(int32_t meshes, uint32_t budget) {
    const uint32_t count = uint32_t(std::max(meshes, 1));
    const uint32_t closedByBudget = (kDynamicBatchIndexLimit - 1) / std::max(budget, 1u);
    const uint32_t fillable = count / kBatchJobMaxMeshes + closedByBudget + 1;
    return std::min({count, fillable, kBatchJobsPerAllocation});
}

void drawStaticBatchRun(GraphicsDevice& device, const Matrix4x4& firstMatrix, uint32_t firstTransformFlags,
                        const MeshSharedData& mesh, const DrawStreamBindings& streams,
                        const RenderNodeRunEntry* entries, int32_t count, const uint32_t* passChannels) {
    if (count <= 0) return;
    device.setBatchDrawMode(true);
    device.setWorldMatrixWithMode(&firstMatrix, firstTransformFlags);
    const bool tessellated =
        device.isProgramStageActive(kTessellationStageA) || device.isProgramStageActive(kTessellationStageB);
    const uint32_t bytes = uint32_t(count) * sizeof(DrawRange);
    DrawRange stackRanges[(kStackRangeBytes - 3) / sizeof(DrawRange)];
    DrawRange* ranges = bytes + 3 < kStackRangeBytes
                            ? stackRanges
                            : static_cast<DrawRange*>(memAllocateSimple(bytes, kMemScratch, 16, ENGINE_MEM_SITE));
    int32_t rangeCount = 0;
    const SubMeshRecord* previous = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const SubMeshRecord* submesh = clampedSubmesh(mesh, entries[i].word);
        if (submesh == nullptr) continue;
        const bool listForm = (submesh->topology == kTopologyQuads && !tessellated) ||
                              (submesh->topology == kTopologyTriangleStrip && tessellated);
        const bool contiguous = previous != nullptr && submesh->topology == previous->topology &&
                                (submesh->topology == kTopologyTriangles || submesh->topology == kTopologyQuads) &&
                                submesh->firstByte == previous->firstByte + 2 * previous->indexCount;
        // A quad range drawn from its triangle lists grows only while those lists follow each other too.
        const bool listsFollow = !listForm || (previous != nullptr && submesh->altFirstByte ==
                                                                          previous->altFirstByte +
                                                                              2 * previous->altIndexCount);
        if (contiguous && listsFollow && rangeCount > 0) {
            DrawRange& range = ranges[rangeCount - 1];
            range.indexCount += int32_t(listForm ? submesh->altIndexCount : submesh->indexCount);
            const int32_t low = std::min(range.firstVertex, int32_t(submesh->firstVertex));
            const int32_t high = std::max(range.firstVertex + range.vertexCount,
                                          int32_t(submesh->firstVertex + submesh->vertexCount));
            range.firstVertex = low;
            range.vertexCount = high - low;
        } else {
            DrawRange& range = ranges[rangeCount++];
            range = DrawRange{};
            range.topology = listForm ? kTopologyTriangles : submesh->topology;
            range.firstIndexByte = int32_t(listForm ? submesh->altFirstByte : submesh->firstByte);
            range.indexCount = int32_t(listForm ? submesh->altIndexCount : submesh->indexCount);
            range.firstVertex = int32_t(submesh->firstVertex);
            range.vertexCount = int32_t(submesh->vertexCount);
        }
        previous = submesh;
    }
    if (rangeCount > 0) {
        device.drawBuffers(streams.indexBuffer, streams.streams, streams.streamCount, ranges, rangeCount,
                           streams.declaration, passChannels);
    }
    if (ranges != stackRanges) memFree(ranges, kMemScratch);
    device.setBatchDrawMode(false);
}

namespace {

// The batches of entries already described with the pass's extended mask
// (describeItem succeeded for every one), written in two steps: start()
// collects them and starts the jobs of the last batch, land() draws it. In
// between the caller may describe what follows, which touches no device
// state, while the workers transform. start() collects into a writer of its
// own while the batch the last start() left stays in flight, and draws that
// one only before the new batch's first device call: the device sees the same
// calls in the same order as when each batch is drawn at once.
class StartedDynamicBatches {
public:
    StartedDynamicBatches() = default;
    StartedDynamicBatches(const StartedDynamicBatches&) = delete;
    StartedDynamicBatches& operator=(const StartedDynamicBatches&) = delete;
    ~StartedDynamicBatches() { land(); }

    bool started() const { return device_ != nullptr; }

    // `passChannels` must stay valid until land().
    void start(GraphicsDevice& device, const DescribedItem* items, int32_t count, const uint32_t* passChannels,
               uint32_t batchMask, const ChannelFormat referenceFormats[kVertexChannelCount], int32_t topology) {
        const uint32_t requested = passChannels[0];
        const uint32_t flags = batchFillFlags(requested, batchMask);
        const uint32_t added = batchFillChannels(flags);
        VertexLayout layout{};
        const uint32_t stride =
            computeChannelOffsetsMerged(batchMask, referenceFormats, added, defaultChannelFormats, layout);
        const int32_t next = current_ ^ 1;
        next_ = Next{&device, layout, requested};
        DynamicBatchWriter& writer =
            writers_[next].emplace(device, passChannels, batchMask | added, stride, nullptr, topology, flags);
        writer.callBeforeDeviceCalls(&StartedDynamicBatches::takeOver, this);
        writer.reserveMeshes(count);
        if (count > 0) writer.setFirstNode(items[0].node);
        for (int32_t i = 0; i < count; ++i) writer.add(items[i], count - i);
        // Also where nothing was collected: the batch mode is set all the same.
        writer.beforeDeviceCalls();
        writer.submit();
    }

    // Draws what start() left in flight and gives the references back.
    void land() {
        if (device_ == nullptr) return;
        writers_[current_]->finish();
        writers_[current_].reset();
        references_.reset();
        device_->setBatchDrawMode(false);
        device_ = nullptr;
    }

private:
    // What the batch being collected needs for its device calls.
    struct Next {
        GraphicsDevice* device = nullptr;
        VertexLayout layout{};
        uint32_t requested = 0;
    };

    // Before the collected batch's first device call: the batch in flight
    // is drawn, and the collected one becomes the batch in flight.
    static void takeOver(void* context) {
        auto& self = *static_cast<StartedDynamicBatches*>(context);
        const Next next = self.next_;
        self.next_ = Next{};
        self.land();
        self.current_ ^= 1;
        self.device_ = next.device;
        self.device_->setBatchDrawMode(true);
        uint32_t present = 0;
        self.writers_[self.current_]->setDeclaration(resolveVertexDeclaration(next.layout, next.requested, &present));
        // The writer takes a reference on every batched entry's mesh and
        // gives it back when it goes; the renderers hold theirs meanwhile, so
        // the pairs are counted here and a run of one mesh writes its count
        // once. (Those the writer took while collecting went to the batch
        // that landed, or to the meshes at once.)
        self.references_.emplace();
    }

    GraphicsDevice* device_ = nullptr;
    std::optional<RetainBatch> references_;
    // The writer of the batch in flight is writers_[current_].
    std::optional<DynamicBatchWriter> writers_[2];
    int32_t current_ = 0;
    Next next_;
};

void writeDynamicBatches(GraphicsDevice& device, const DescribedItem* items, int32_t count,
                         const uint32_t* passChannels, uint32_t batchMask,
                         const ChannelFormat referenceFormats[kVertexChannelCount], int32_t topology) {
    StartedDynamicBatches batches;
    batches.start(device, items, count, passChannels, batchMask, referenceFormats, topology);
    batches.land();
}

}  // namespace

void buildDynamicBatches(GraphicsDevice& device, const RenderNode* nodes, const RenderNodeRunEntry* entries,
                         int32_t count, const uint32_t* passChannels, uint32_t batchMask,
                         const ChannelFormat referenceFormats[kVertexChannelCount], int32_t topology) {
    DynamicArray<DescribedItem> items(kMemScratch);
    items.reserve(static_cast<uint32_t>(std::max(count, 0)));
    const uint32_t mask = extendBatchChannelMask(passChannels[0]);
    StreamSetupMemo memo;
    for (int32_t i = 0; i < count; ++i) {
        const RenderNode& node = nodes[entries[i].nodeIndex];
        BatchEntry item;
        if (!describeEntry(node, entries[i].word, mask, memo, item)) continue;
        items.push_back(DescribedItem{item.node, item.data->sharedData, item.submesh});
    }
    writeDynamicBatches(device, items.data(), items.size(), passChannels, batchMask, referenceFormats, topology);
}

namespace {

// Draws one run in groups: static runs, dynamic batches and single draws,
// taken from the front of the run. The run may be handed over in parts, each
// call with the run so far from its first entry: a call closes every group
// whose last entry it can tell, and leaves the group that reaches the end of
// what it was given open, to continue with the entries of the next call,
// until the last call closes it. A group is closed at the entries where the
// whole run would have closed it, and every device call is made at the same
// point of the same sequence, so the device sees the same calls in the same
// order however the run was handed over. Between two calls the batch last
// started stays in flight.
class MeshRunDrawer {
public:
    MeshRunDrawer(GraphicsDevice& device, const uint32_t* passChannels)
        : device_(device), mask_(extendBatchChannelMask(passChannels[0])), described_(kMemScratch) {
        extended_[0] = mask_;
    }
    MeshRunDrawer(const MeshRunDrawer&) = delete;
    MeshRunDrawer& operator=(const MeshRunDrawer&) = delete;

    // The run's first `count` entries; `last`: the run ends with them. A part
    // that is not the last is scanned only up to the last entries the scan
    // fetches ahead, which the next part scans with the fetches done.
    void draw(const RenderNode* nodes, const RenderNodeRunEntry* run, int32_t count, bool last) {
        const int32_t limit = last ? count : count - kScanNodePrefetch;
        if (limit <= 0) return;
        if (!begun_) {
            begun_ = true;
            const RenderNode& first = nodes[run[0].nodeIndex];
            if (first.renderData.propertyOverrides != nullptr)
                device_.setPropertyOverrides(first.renderData.propertyOverrides);
            staticLimit_ = device_.staticBatchIndexLimit();
        }
        for (;;) {
            if (group_ == Group::Static) {
                if (!continueStatic(nodes, run, limit, last)) return;
                continue;
            }
            if (group_ == Group::Dynamic) {
                if (!continueDynamic(nodes, run, limit, count, last)) return;
                continue;
            }
            if (at_ >= limit) return;
            openGroup(nodes, run);
        }
    }

private:
    enum class Group { None, Static, Dynamic };

    // The last dynamic batch stays in flight while the entries after it are
    // described; it is drawn before anything else reaches the device,
    // including a set-up the memo would build.
    void landBeforeSetUp(const RenderNode& node) {
        if (!inFlight_.started()) return;
        const MeshDrawData* data = batchedMeshDataOf(node);
        if (data != nullptr && !memo_.keeps(*data)) inFlight_.land();
    }
    bool describe(const RenderNode& node, int32_t word, BatchItem& out) {
        landBeforeSetUp(node);
        return describeItem(node, word, mask_, memo_, out);
    }
    // The dynamic scan reads no entry's streams but the first one's.
    bool describeNext(const RenderNode& node, int32_t word, BatchEntry& out) {
        landBeforeSetUp(node);
        return describeEntry(node, word, mask_, memo_, out);
    }

    // Describes the entry at at_ and opens the group it starts, or draws it
    // alone.
    void openGroup(const RenderNode* nodes, const RenderNodeRunEntry* run) {
        const RenderNode& node = nodes[run[at_].nodeIndex];
        if (!describe(node, run[at_].word, item_)) {
            ++at_;
            return;
        }
        const SubMeshRecord& submesh = *item_.submesh;
        const MeshSharedData& mesh = *item_.data->sharedData;
        end_ = at_ + 1;
        if (isStaticBatched(node)) {
            indices_ = runIndexCount(submesh);
            group_ = Group::Static;
            return;
        }
        const uint32_t ownIndices = submesh.indexCount + (submesh.topology == kTopologyTriangleStrip ? 1u : 0u);
        if (allowsDynamicBatching(node) && ownIndices < kDynamicBatchIndexLimit &&
            submesh.topology != kUnbatchedTopology && !item_.hasSecondMesh && !isMirrored(node) &&
            submeshIndicesInRange(mesh, submesh) && canDynamicBatchMesh(mask_, submesh.vertexCount, mesh)) {
            for (int32_t c = 0; c < kVertexChannelCount; ++c)
                formats_[c] = ChannelFormat{mesh.vertexData.channel(c).format, mesh.vertexData.channel(c).dimension};
            sourceUsable_ = batchSourceOf(mesh.vertexData, item_.maskedChannels, 0, source_);
            vertices_ = submesh.vertexCount;
            indices_ = runIndexCount(submesh);
            // The entries as the scan describes them, handed to the writer:
            // the pass's mask is extended already, so it would describe them
            // alike.
            described_.clear();
            taken_ = 0;
            checked_ = &mesh;
            checkedSubmesh_ = item_.submesh;
            checkedWord_ = run[at_].word;
            group_ = Group::Dynamic;
            return;
        }
        drawSingle(nodes, run);
    }

    // Grows the static run over the entries to scan, [0, limit); false when
    // it reached their end and more may follow.
    bool continueStatic(const RenderNode* nodes, const RenderNodeRunEntry* run, int32_t limit, bool last) {
        for (; end_ < limit; ++end_) {
            const RenderNode& next = nodes[run[end_].nodeIndex];
            BatchItem other;
            if (!isStaticBatched(next) || !describe(next, run[end_].word, other)) break;
            if (other.data->sharedData != item_.data->sharedData ||
                other.submesh->topology != item_.submesh->topology ||
                other.streams.streams[0].buffer != item_.streams.streams[0].buffer ||
                other.maskedChannels != item_.maskedChannels ||
                indices_ + runIndexCount(*other.submesh) > uint32_t(staticLimit_)) {
                break;
            }
            indices_ += runIndexCount(*other.submesh);
        }
        if (end_ == limit && !last) return false;
        group_ = Group::None;
        inFlight_.land();
        const RenderNode& node = *item_.node;
        drawStaticBatchRun(device_, node.renderData.localToWorld, node.renderData.transformTypeFlags,
                           *item_.data->sharedData, item_.streams, run + at_, end_ - at_, extended_);
        at_ = end_;
        return true;
    }

    // Grows the dynamic batch over the entries to scan, [0, limit) of the
    // `count` given; false when it reached their end and more may follow.
    bool continueDynamic(const RenderNode* nodes, const RenderNodeRunEntry* run, int32_t limit, int32_t count,
                         bool last) {
        // Room for every entry given but those before the batch; a run
        // handed over in parts grows it by at least half each time.
        const uint32_t room = uint32_t(count - at_);
        if (described_.capacity() < room)
            described_.reserve(std::max(room, described_.capacity() + described_.capacity() / 2));
        described_.resizeUnfilled(int32_t(room), kMemScratch);
        DescribedItem* taken = described_.data();
        if (taken_ == 0) taken[taken_++] = DescribedItem{item_.node, item_.data->sharedData, item_.submesh};
        const SubMeshRecord& submesh = *item_.submesh;
        // The scan's state in locals while it runs (the calls below could
        // otherwise change it, as far as the compiler knows).
        int32_t end = end_;
        int32_t takenCount = taken_;
        uint32_t vertices = vertices_;
        uint32_t indices = indices_;
        const MeshSharedData* checked = checked_;
        const SubMeshRecord* checkedSubmesh = checkedSubmesh_;
        int32_t checkedWord = checkedWord_;
        const bool usable = sourceUsable_;
        for (; usable && end < limit; ++end) {
            // The scan waits on the nodes' lines and their draw data: those
            // of the entries a few ahead are fetched meanwhile.
            if (end + kScanNodePrefetch < count) {
                const RenderNode& ahead = nodes[run[end + kScanNodePrefetch].nodeIndex];
                __builtin_prefetch(&ahead.drawData, 0, 3);
                __builtin_prefetch(&ahead.batchScanFlags, 0, 3);
                // The batcher has read the flags' line of every entry given,
                // so the test below reads no further line.
                if (!takenOnFlags(ahead)) {
                    __builtin_prefetch(&ahead.renderData.renderFlags, 0, 3);
                    __builtin_prefetch(&ahead.renderData.transformTypeFlags, 0, 3);
                }
            }
            // A draw data record mostly straddles two lines.
            if (end + kScanDataPrefetch < count) {
                const auto* data = static_cast<const char*>(nodes[run[end + kScanDataPrefetch].nodeIndex].drawData);
                __builtin_prefetch(data, 0, 3);
                __builtin_prefetch(data + sizeof(MeshDrawData) - 1, 0, 3);
            }
            const RenderNode& next = nodes[run[end].nodeIndex];
            const bool onFlags = takenOnFlags(next);
            if (!onFlags && (isStaticBatched(next) || isMirrored(next) || !allowsDynamicBatching(next))) break;
            const MeshDrawData* sameData = onFlags ? meshDataOf(next) : batchedMeshDataOf(next);
            // The same submesh word through the same set-up as the last
            // entry taken: describing it would keep the memo, find the same
            // submesh record, channels and (absent) second mesh, and every
            // check of that submesh and its mesh would answer as it did for
            // the last entry; only the batch limits remain.
            if (sameData != nullptr && run[end].word == checkedWord && memo_.keeps(*sameData)) {
                const SubMeshRecord& o = *checkedSubmesh;
                if (vertices + o.vertexCount > kDynamicBatchVertexLimit ||
                    indices + runIndexCount(o) > kDynamicBatchIndexLimit) {
                    break;
                }
                vertices += o.vertexCount;
                indices += runIndexCount(o);
                taken[takenCount++] = DescribedItem{&next, sameData->sharedData, checkedSubmesh};
                continue;
            }
            BatchEntry other;
            if (!describeNext(next, run[end].word, other) || other.hasSecondMesh) break;
            const SubMeshRecord& o = *other.submesh;
            const MeshSharedData& otherMesh = *other.data->sharedData;
            if (o.topology != submesh.topology || !submeshIndicesInRange(otherMesh, o) ||
                !canDynamicBatchMesh(mask_, o.vertexCount, otherMesh) ||
                vertices + o.vertexCount > kDynamicBatchVertexLimit ||
                indices + runIndexCount(o) > kDynamicBatchIndexLimit ||
                (&otherMesh != checked &&
                 (!sameBatchChannelFormats(item_.maskedChannels, otherMesh, formats_) ||
                  other.maskedChannels != item_.maskedChannels ||
                  !batchSourceOf(otherMesh.vertexData, other.maskedChannels, 0, source_)))) {
                break;
            }
            checked = &otherMesh;
            checkedSubmesh = other.submesh;
            checkedWord = run[end].word;
            vertices += o.vertexCount;
            indices += runIndexCount(o);
            taken[takenCount++] = DescribedItem{other.node, other.data->sharedData, other.submesh};
        }
        end_ = end;
        taken_ = takenCount;
        vertices_ = vertices;
        indices_ = indices;
        checked_ = checked;
        checkedSubmesh_ = checkedSubmesh;
        checkedWord_ = checkedWord;
        if (sourceUsable_ && end_ == limit && !last) return false;
        group_ = Group::None;
        described_.resizeUnfilled(taken_, kMemScratch);
        if (sourceUsable_ && (vertices_ == 0 || indices_ == 0)) {
            at_ = end_;
            return true;
        }
        if (sourceUsable_ && end_ - at_ >= 2) {
            inFlight_.start(device_, described_.data(), described_.size(), extended_, item_.maskedChannels, formats_,
                            submesh.topology);
            at_ = end_;
            return true;
        }
        drawSingle(nodes, run);
        return true;
    }

    // The entry at at_ through its own callback.
    void drawSingle(const RenderNode* nodes, const RenderNodeRunEntry* run) {
        const RenderNode& node = nodes[run[at_].nodeIndex];
        inFlight_.land();
        device_.setWorldMatrixWithMode(&node.renderData.localToWorld, node.renderData.transformTypeFlags);
        if (node.drawCallback != nullptr) {
            node.drawCallback(nodes, run[at_].nodeIndex, extended_, run[at_].word);
            // A renderer's own draw may rebuild what the set-ups bind.
            memo_ = StreamSetupMemo{};
        }
        ++at_;
    }

    GraphicsDevice& device_;
    const uint32_t mask_;
    uint32_t extended_[1];
    int32_t staticLimit_ = 0;
    bool begun_ = false;
    DynamicArray<DescribedItem> described_;
    StreamSetupMemo memo_;
    StartedDynamicBatches inFlight_;
    // The first entry not drawn yet, and the group it opened.
    int32_t at_ = 0;
    Group group_ = Group::None;
    // The open group: its first entry described, the entry after its last,
    // its vertices and indices.
    BatchItem item_;
    int32_t end_ = 0;
    uint32_t vertices_ = 0;
    uint32_t indices_ = 0;
    // An open dynamic batch: the first mesh's channel formats and sources,
    // the entries taken, and the mesh, submesh and word of the last one.
    ChannelFormat formats_[kVertexChannelCount];
    BatchSource source_;
    bool sourceUsable_ = false;
    int32_t taken_ = 0;
    const MeshSharedData* checked_ = nullptr;
    const SubMeshRecord* checkedSubmesh_ = nullptr;
    int32_t checkedWord_ = 0;
};

void* beginMeshRunStream(const uint32_t* passChannels) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr || passChannels == nullptr) return nullptr;
    void* memory = memAllocateSimple(sizeof(MeshRunDrawer), kMemScratch, alignof(MeshRunDrawer), ENGINE_MEM_SITE);
    if (memory == nullptr) return nullptr;
    return new (memory) MeshRunDrawer(*device, passChannels);
}

void drawMeshRunStream(void* state, const RenderNode* nodes, const RenderNodeRunEntry* run, int32_t count, bool last) {
    if (state != nullptr) static_cast<MeshRunDrawer*>(state)->draw(nodes, run, count, last);
}

void endMeshRunStream(void* state) {
    if (state == nullptr) return;
    static_cast<MeshRunDrawer*>(state)->~MeshRunDrawer();
    memFree(state, kMemScratch);
}

}  // namespace

void drawBatchedMeshRenderers(const RenderNode* nodes, const RenderNodeRunEntry* run, int32_t count,
                              const uint32_t* passChannels) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr || count <= 0 || passChannels == nullptr) return;
    MeshRunDrawer drawer(*device, passChannels);
    drawer.draw(nodes, run, count, true);
}

const RenderNodeBatchStream& meshRunBatchStream() {
    static const RenderNodeBatchStream stream{&beginMeshRunStream, &drawMeshRunStream, &endMeshRunStream};
    return stream;
}

}  // namespace engine
