/*
 * Captures what a mesh draw needs as counted references and later turns it into device stream
 * bindings. init takes the references when a node is built, setupStreams and prepareSubmeshDraw
 * read them at draw time, and release or releaseReferences gives them back. Deformed vertices live
 * in counted holders, whose buffer takes the place of the mesh's first stream or, for the previous
 * frame, follows the other streams.
 */
#include "renderers/MeshDrawData.h"

#include <new>

#include "core/memory/Memory.h"

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/MeshDeviceBuffers.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "renderers/RenderNodeDrawing.h"

namespace engine {

namespace {

void releaseHolder(DeformedBufferHolder* holder) {
    if (holder != nullptr) holder->release(kMemVertexData);
}

}  // namespace

DeformedBufferHolder* DeformedBufferHolder::create() {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return nullptr;
    void* block = memAllocateSimple(sizeof(DeformedBufferHolder), kMemVertexData, alignof(DeformedBufferHolder),
                                    ENGINE_MEM_SITE);
    if (block == nullptr) return nullptr;
    auto* holder = new (block) DeformedBufferHolder();
    holder->vertexBuffer = device->createBuffer();
    return holder;
}

// The caller must store the result even when it is null: the reference on a shared holder is
// dropped whether or not a new one could be made.
DeformedBufferHolder* DeformedBufferHolder::unshare(DeformedBufferHolder* holder) {
    if (holder != nullptr && holder->referenceCount() == 1) return holder;
    DeformedBufferHolder* fresh = create();
    if (holder != nullptr) holder->release(kMemVertexData);
    return fresh;
}

DeformedBufferHolder::~DeformedBufferHolder() {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device != nullptr && vertexBuffer != nullptr) device->destroyBuffer(vertexBuffer);
}

VertexLayoutEntry* previousPositionLayoutEntry() { return gLayoutPreviousPosition.entry; }

void MeshDrawData::init(MeshDrawData& data, MeshAsset* mesh, MeshAsset* extraMesh, InstanceId owner,
                        DeformedBufferHolder* deformed, DeformedBufferHolder* previous) {
    // Overwrites the record without releasing anything, so it must hold no references when it
    // comes in.
    data = MeshDrawData{};
    if (mesh != nullptr) {
        data.sharedData = mesh->acquireSharedData();
        data.gpuBuffers = mesh->acquireGpuBuffers();
    }
    if (extraMesh != nullptr) {
        data.extraSharedData = extraMesh->acquireSharedData();
        data.extraGpuBuffers = extraMesh->acquireGpuBuffers();
    }
    data.ownerInstanceId = owner;
    if (deformed != nullptr) deformed->retain();
    if (previous != nullptr) previous->retain();
    data.deformedBuffers = deformed;
    data.previousDeformedBuffers = previous;
}

void MeshDrawData::release(MeshDrawData& data) {
    releaseReferences(data);
    data = MeshDrawData{};
}

// Leaves the pointers in place, so a second call on the same record would drop the references
// twice; release clears them.
void MeshDrawData::releaseReferences(const MeshDrawData& data) {
    MeshSharedData::release(data.sharedData);
    MeshSharedData::release(data.extraSharedData);
    releaseMeshGpuBuffers(data.gpuBuffers);
    releaseMeshGpuBuffers(data.extraGpuBuffers);
    releaseHolder(data.deformedBuffers);
    releaseHolder(data.previousDeformedBuffers);
}

// Streams go in a fixed order: the mesh's own, the extra mesh's, then the previous positions. With
// two mesh streams, one extra stream and usePrevious, and room for all, these take slots 0 and 1,
// 2, and 3.
bool MeshDrawData::setupStreams(const MeshDrawData& data, uint32_t channelMask, DrawStreamBindings& bindings,
                                bool keep, bool usePrevious) {
    const MeshGpuBuffers* gpu = data.gpuBuffers;
    const uint32_t vertexCount = data.sharedData != nullptr ? data.sharedData->vertexData.vertexCount() : 0;
    if (gpu == nullptr || gpu->layoutEntry == nullptr || vertexCount == 0) {
        bindings = DrawStreamBindings{};
        return false;
    }
    uint32_t available = data.sharedData->vertexData.channelMask();
    uint32_t mask = channelMask;
    VertexLayoutEntry* extraLayout = nullptr;
    if (!keep) {
        bindings.indexBuffer = gpu->indexBuffer;
        bindings.streamCount = 0;
    }
    // With keep, the caller's streams come first: if it already bound 2, the mesh's stream 0 lands
    // in slot 2, and the deformed and previous buffers must refer to that slot.
    const int32_t firstMeshStream = bindings.streamCount;
    for (const MeshGpuBuffers::Stream& stream : gpu->vertexStreams) {
        if (stream.buffer == nullptr || bindings.streamCount >= DrawStreamBindings::kMaxStreams) break;
        bindings.streams[bindings.streamCount++] = {stream.buffer, static_cast<int32_t>(stream.stride)};
    }
    if (data.deformedBuffers != nullptr && firstMeshStream < DrawStreamBindings::kMaxStreams) {
        // Only the buffer changes; the stride stays that of the mesh's stream 0, so deformed
        // vertices must have the same size.
        bindings.streams[firstMeshStream].buffer = data.deformedBuffers->vertexBuffer;
        if (bindings.streamCount <= firstMeshStream) bindings.streamCount = firstMeshStream + 1;
    }
    if (data.extraGpuBuffers != nullptr) {
        bool appended = false;
        for (const MeshGpuBuffers::Stream& stream : data.extraGpuBuffers->vertexStreams) {
            if (stream.buffer == nullptr || bindings.streamCount >= DrawStreamBindings::kMaxStreams) break;
            bindings.streams[bindings.streamCount++] = {stream.buffer, static_cast<int32_t>(stream.stride)};
            appended = true;
        }
        // The extra layout and channels count only if a stream was really bound; otherwise the
        // declaration would describe data that no slot supplies.
        if (appended) {
            extraLayout = data.extraGpuBuffers->layoutEntry;
            if (data.extraSharedData != nullptr) available |= data.extraSharedData->vertexData.channelMask();
        }
    }
    if (usePrevious && data.previousDeformedBuffers != nullptr &&
        bindings.streamCount < DrawStreamBindings::kMaxStreams) {
        const int32_t stride = bindings.streamCount > firstMeshStream ? bindings.streams[firstMeshStream].stride : 0;
        bindings.streams[bindings.streamCount++] = {data.previousDeformedBuffers->vertexBuffer, stride};
        extraLayout = previousPositionLayoutEntry();
        // Previous positions travel in this channel. The bit goes into both masks: one asks for
        // the channel, the other says a stream supplies it.
        available |= channelBit(kChannelNormal);
        mask |= channelBit(kChannelNormal);
    }
    if (!keep) {
        // Runs after all streams are in, because the defaults and the declaration depend on the
        // final masks and stream count.
        bindDefaultChannelStreams(getCurrentOrMainGraphicsDevice(), bindings, static_cast<int32_t>(vertexCount), mask,
                                  available);
        bindings.declaration = VertexDeclarationCache::getOrCreate(gpu->layoutEntry, mask, extraLayout);
    }
    return bindings.indexBuffer != nullptr || bindings.streamCount > 0;
}

bool MeshDrawData::prepareSubmeshDraw(const MeshDrawData& data, uint32_t channelMask, int32_t submesh,
                                      DrawStreamBindings& bindings, DrawRange& range, bool keep) {
    if (!setupStreams(data, channelMask, bindings, keep, false)) return false;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return false;
    // sharedData cannot be null here: setupStreams returns true only for a vertex count above 0,
    // which it reads from that block.
    return computeSubmeshDrawRange(*device, *data.sharedData, submesh, range);
}

}  // namespace engine
