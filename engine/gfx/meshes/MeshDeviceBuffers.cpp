#include "gfx/meshes/MeshDeviceBuffers.h"

#include <cstring>
#include <new>

#include "core/memory/Memory.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/VertexDeclarationCache.h"

namespace engine {

namespace {

constexpr MemoryLabel kHolderLabel = kMemMesh;
constexpr size_t kHolderAlignment = 16;

// Buffers are created and released through the thread's device, or the main
// one on a thread without its own.
GraphicsDevice* uploadDevice() { return getCurrentOrMainGraphicsDevice(); }

bool needsTriangleListForm(const DynamicArray<SubMeshRecord>& subMeshes) {
    for (const SubMeshRecord& record : subMeshes) {
        if (record.topology == kTopologyQuads || record.topology == kTopologyTriangleStrip) return true;
    }
    return false;
}

// An upper bound of the indices buildTriangleListAlternatives appends.
uint32_t triangleListSpace(const DynamicArray<SubMeshRecord>& subMeshes) {
    uint32_t space = 0;
    for (const SubMeshRecord& record : subMeshes) {
        if (record.topology == kTopologyQuads) space += record.indexCount / 4 * 6;
        if (record.topology == kTopologyTriangleStrip && record.indexCount >= 3) space += (record.indexCount - 2) * 3;
    }
    return space;
}

// Appends the holder's streams in slot order up to the first empty slot.
void appendHolderStreams(DrawStreamBindings& bindings, const MeshGpuBuffers& holder, bool& appended) {
    for (const MeshGpuBuffers::Stream& stream : holder.vertexStreams) {
        if (stream.buffer == nullptr) break;
        if (!appendDrawStream(bindings, stream.buffer, static_cast<int32_t>(stream.stride))) return;
        appended = true;
    }
}

}  // namespace

// --- The holder -----------------------------------------------------------------------

MeshGpuBuffers* MeshGpuBuffers::create() {
    void* block = memAllocate(sizeof(MeshGpuBuffers), kHolderAlignment, kHolderLabel, 0, ENGINE_MEM_SITE);
    return block != nullptr ? new (block) MeshGpuBuffers() : nullptr;
}

MeshGpuBuffers* MeshGpuBuffers::copy() const {
    MeshGpuBuffers* other = create();
    if (other == nullptr) return nullptr;
    other->indexBuffer = indexBuffer;
    for (int32_t i = 0; i < 4; ++i) other->vertexStreams[i] = vertexStreams[i];
    other->layoutEntry = layoutEntry;
    return other;
}

void releaseMeshGpuBuffers(MeshGpuBuffers* holder) {
    if (holder != nullptr) holder->release(kHolderLabel);
}

void MeshGpuBuffers::releaseIndexBuffer(GraphicsDevice* device) {
    if (indexBuffer != nullptr && device != nullptr) device->destroyBuffer(indexBuffer);
    indexBuffer = nullptr;
}

void MeshGpuBuffers::releaseVertexStream(GraphicsDevice* device, int32_t slot) {
    Stream& stream = vertexStreams[slot];
    if (stream.buffer != nullptr && device != nullptr) device->destroyBuffer(stream.buffer);
    stream = {};
}

void MeshGpuBuffers::createIndexBuffer(GraphicsDevice* device) {
    if (indexBuffer == nullptr && device != nullptr) indexBuffer = device->createBuffer();
}

void MeshGpuBuffers::releaseAll(GraphicsDevice* device) {
    releaseIndexBuffer(device);
    for (int32_t slot = 0; slot < 4; ++slot) releaseVertexStream(device, slot);
    layoutEntry = nullptr;
}

// --- Triangle-list forms --------------------------------------------------------------

void buildTriangleListAlternatives(SubMeshRecord* subMeshes, uint32_t subMeshCount, DynamicArray<uint16_t>& indices) {
    for (uint32_t s = 0; s < subMeshCount; ++s) {
        SubMeshRecord& record = subMeshes[s];
        const uint32_t first = record.firstByte / 2;
        const uint32_t count = record.indexCount;
        const uint32_t before = static_cast<uint32_t>(indices.size());
        if (first > before || count > before - first) continue;
        if (record.topology == kTopologyQuads && count >= 4) {
            const uint32_t quads = count / 4;
            indices.reserve(before + quads * 6);
            for (uint32_t q = 0; q < quads; ++q) {
                const uint16_t* k = indices.data() + first + 4 * q;
                const uint16_t a = k[0], b = k[1], c = k[2], d = k[3];
                indices.push_back(a);
                indices.push_back(b);
                indices.push_back(c);
                indices.push_back(a);
                indices.push_back(c);
                indices.push_back(d);
            }
            record.altFirstByte = before * 2;
            record.altIndexCount = quads * 6;
        } else if (record.topology == kTopologyTriangleStrip && count >= 3) {
            indices.reserve(before + (count - 2) * 3);
            for (uint32_t k = 0; k + 2 < count; ++k) {
                const uint16_t* at = indices.data() + first + k;
                const uint16_t a = at[0], b = at[1], c = at[2];
                if (a == b || b == c || a == c) continue;
                indices.push_back((k & 1) != 0 ? b : a);
                indices.push_back((k & 1) != 0 ? a : b);
                indices.push_back(c);
            }
            record.altFirstByte = before * 2;
            record.altIndexCount = static_cast<uint32_t>(indices.size()) - before;
        }
    }
}

// --- Draw ranges ----------------------------------------------------------------------

void SubMeshRecord::getDrawRange(DrawRange& out, bool stripFlag) const {
    out = DrawRange{};
    const bool useList = (!stripFlag && topology == kTopologyQuads) || (stripFlag && topology == kTopologyTriangleStrip);
    out.topology = useList ? kTopologyTriangles : topology;
    out.firstIndexByte = static_cast<int32_t>(useList ? altFirstByte : firstByte);
    out.indexCount = static_cast<int32_t>(useList ? altIndexCount : indexCount);
    out.firstVertex = static_cast<int32_t>(firstVertex);
    out.vertexCount = static_cast<int32_t>(vertexCount);
}

void MeshAsset::getSubMeshDrawRange(DrawRange& out, int32_t subMesh, bool stripFlag) const {
    out = DrawRange{};
    if (sharedData_ == nullptr || subMesh < 0 || subMesh >= sharedData_->subMeshes.size()) return;
    sharedData_->subMeshes[uint32_t(subMesh)].getDrawRange(out, stripFlag);
}

// --- The mesh's device copy -----------------------------------------------------------

MeshGpuBuffers* MeshAsset::acquireGpuBuffers() {
    if (gpuBuffers_ != nullptr) gpuBuffers_->retain();
    return gpuBuffers_;
}

void MeshAsset::unshareGpuBuffers() {
    if (gpuBuffers_ == nullptr) {
        gpuBuffers_ = MeshGpuBuffers::create();
        return;
    }
    if (gpuBuffers_->referenceCount() == 1) return;
    MeshGpuBuffers* copy = gpuBuffers_->copy();
    if (copy == nullptr) return;
    MeshGpuBuffers* old = gpuBuffers_;
    gpuBuffers_ = copy;
    releaseMeshGpuBuffers(old);
}

void MeshAsset::uploadToDevice() {
    if (sharedData_ == nullptr) return;
    const bool dynamic = (stateFlags_ & kMeshDynamicBuffers) != 0;
    const int32_t usage = (stateFlags_ & kMeshSecondUsageFlag) != 0 ? 1 : 0;
    MeshSharedData* shared = acquireSharedData();
    GraphicsDevice* device = uploadDevice();
    unshareGpuBuffers();
    MeshGpuBuffers* holder = gpuBuffers_;
    if (device == nullptr || holder == nullptr) {
        MeshSharedData::release(shared);
        return;
    }
    const char* name = getName();

    if ((stateFlags_ & kMeshVertexDataChanged) != 0) {
        releaseSkinningBuffers();
        const VertexData& vertices = shared->vertexData;
        const VertexLayout layout = vertices.channels();
        const uint32_t count = vertices.vertexCount();
        for (int32_t slot = 0; slot < kVertexStreamCount; ++slot) {
            const StreamInfo& stream = vertices.stream(slot);
            if (stream.channelMask == 0 || count == 0) {
                holder->releaseVertexStream(device, slot);
                continue;
            }
            MeshGpuBuffers::Stream& target = holder->vertexStreams[slot];
            if (target.buffer != nullptr && target.buffer->isLost()) holder->releaseVertexStream(device, slot);
            if (target.buffer == nullptr) target.buffer = device->createBuffer();
            device->updateBuffer(target.buffer, dynamic ? 1 : 0, usage, int32_t(stream.stride * count),
                                 vertices.data() + stream.offset, 1);
            device->setBufferDebugName(target.buffer, name);
            target.stride = stream.stride;
        }
        VertexDeclarationCache* cache = getVertexDeclarationCache();
        holder->layoutEntry = cache != nullptr ? cache->findOrInsertLayout(layout) : nullptr;
    }

    if ((stateFlags_ & kMeshIndexDataChanged) != 0) {
        const uint32_t n = static_cast<uint32_t>(shared->indexBytes.size()) / 2;
        if (n == 0) {
            holder->releaseIndexBuffer(device);
        } else {
            if (holder->indexBuffer != nullptr && holder->indexBuffer->isLost()) holder->releaseIndexBuffer(device);
            holder->createIndexBuffer(device);
            const auto* indices = reinterpret_cast<const uint16_t*>(shared->indexBytes.data());
            if (!needsTriangleListForm(shared->subMeshes)) {
                device->updateBuffer(holder->indexBuffer, dynamic ? 1 : 0, usage, int32_t(n * 2), indices, 1);
            } else {
                DynamicArray<uint16_t> list(kMemScratch);
                list.reserve(n + triangleListSpace(shared->subMeshes));
                list.resize(int32_t(n));
                std::memcpy(list.data(), indices, size_t(n) * 2);
                buildTriangleListAlternatives(shared->subMeshes.data(), uint32_t(shared->subMeshes.size()), list);
                device->updateBuffer(holder->indexBuffer, dynamic ? 1 : 0, usage, int32_t(list.size() * 2),
                                     list.data(), 0);
            }
            device->setBufferDebugName(holder->indexBuffer, name);
        }
    }

    device->finishBufferUpload(shared, kMemMesh);
    stateFlags_ &= ~(kMeshVertexDataChanged | kMeshIndexDataChanged);
}

void MeshAsset::checkGpuBuffersLost() {
    if ((stateFlags_ & kMeshDynamicBuffers) == 0 || gpuBuffers_ == nullptr) return;
    for (const MeshGpuBuffers::Stream& stream : gpuBuffers_->vertexStreams) {
        if (stream.buffer == nullptr) break;
        if (stream.buffer->isLost()) {
            stateFlags_ |= kMeshVertexDataChanged;
            break;
        }
    }
    if (gpuBuffers_->indexBuffer != nullptr && gpuBuffers_->indexBuffer->isLost()) {
        stateFlags_ |= kMeshIndexDataChanged;
    }
}

bool MeshAsset::getDrawStreams(DrawStreamBindings& bindings, uint32_t requestedMask, MeshAsset* extra, bool keep) {
    if (isReadable_ != 0 || keepVertices_ != 0) {
        checkGpuBuffersLost();
        if ((stateFlags_ & (kMeshVertexDataChanged | kMeshIndexDataChanged)) != 0) uploadToDevice();
    }
    if (gpuBuffers_ == nullptr || gpuBuffers_->layoutEntry == nullptr || vertexCount() == 0) {
        bindings = DrawStreamBindings{};
        return false;
    }
    const MeshGpuBuffers& holder = *gpuBuffers_;
    if (!keep) {
        bindings.indexBuffer = holder.indexBuffer;
        bindings.streamCount = 0;
    }
    bool appended = false;
    appendHolderStreams(bindings, holder, appended);
    uint32_t present = holder.layoutEntry->channelMask;
    VertexLayoutEntry* extraEntry = nullptr;
    if (extra != nullptr && extra->gpuBuffers_ != nullptr) {
        bool extraAppended = false;
        appendHolderStreams(bindings, *extra->gpuBuffers_, extraAppended);
        if (extraAppended && extra->gpuBuffers_->layoutEntry != nullptr) {
            present |= extra->gpuBuffers_->layoutEntry->channelMask;
            extraEntry = extra->gpuBuffers_->layoutEntry;
        }
    }
    if (!keep) {
        bindDefaultChannelStreams(getCurrentOrMainGraphicsDevice(), bindings, int32_t(vertexCount()), requestedMask,
                                  present);
        bindings.declaration = VertexDeclarationCache::getOrCreate(holder.layoutEntry, requestedMask, extraEntry);
    }
    return bindings.indexBuffer != nullptr || bindings.streamCount > 0;
}

}  // namespace engine
