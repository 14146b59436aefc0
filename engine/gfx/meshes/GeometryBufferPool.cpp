/*
 * Gives out vertex and index memory that lives for a frame, and draws it. beginChunk picks the
 * handle, resets its record and maps the memory; the caller writes; endChunk takes the counts
 * written, turns quads into triangles where the device has none, and unmaps. drawChunk builds
 * byte-based ranges that submitRanges shifts to the chunk's place in its buffers. The write
 * offsets pass a chunk only in finishWrite and the quad scratch is shared, so a chunk has to be
 * ended before its pool begins the next.
 */
#include "gfx/meshes/GeometryBufferPool.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/meshes/GeometryBufferFrame.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/VertexDeclarationCache.h"

namespace engine {

namespace {

constexpr uint32_t kRenderThreadTag = kGeometryRenderThreadTag;
constexpr uint32_t kReservedRecords = 64;
constexpr uint32_t kReservedChunks = 8;
constexpr size_t kStackRangeBytes = 2000;
constexpr uint32_t kIndexBytes = 2;

// Main-thread records by frame parity, then the render thread's.
DynamicArray<GeometryAllocationRecord> gRecords[3] = {DynamicArray<GeometryAllocationRecord>(kMemRenderRecords),
                                                      DynamicArray<GeometryAllocationRecord>(kMemRenderRecords),
                                                      DynamicArray<GeometryAllocationRecord>(kMemRenderRecords)};

// Main-thread frames alternate between two arrays, so beginFrame can clear one while the other
// keeps its records; frame 7 uses gRecords[1]. A tag with the render-thread bit goes to the third
// array whatever its frame number.
DynamicArray<GeometryAllocationRecord>& recordsOf(uint32_t frameTag) {
    if ((frameTag & kRenderThreadTag) != 0) return gRecords[2];
    return gRecords[frameTag & 1];
}

// The handle's record; null for an id without one.
inline GeometryAllocationRecord* recordOf(const GeometryChunk& handle) {
    DynamicArray<GeometryAllocationRecord>& records = recordsOf(handle.frameTag);
    if (handle.id < 0 || handle.id >= records.size()) return nullptr;
    return &records[uint32_t(handle.id)];
}

// The same, growing the array (doubling, at least id + 1) with fresh records.
GeometryAllocationRecord* recordCreating(const GeometryChunk& handle) {
    if (handle.id < 0) return nullptr;
    DynamicArray<GeometryAllocationRecord>& records = recordsOf(handle.frameTag);
    const uint32_t id = static_cast<uint32_t>(handle.id);
    if (id >= uint32_t(records.size())) {
        // With 64 records and a capacity of 64, id 64 reserves 128 and leaves a size of 65.
        // Growing can move the array, so a record pointer has to be fetched again after a call
        // that may create records.
        if (id + 1 > records.capacity()) records.reserve(std::max(records.capacity() * 2, id + 1));
        records.resize(int32_t(id + 1));
    }
    return &records[id];
}

GeometryFrameCounters& countersOf(const GeometryBufferPool& pool) {
    return pool.usesRenderThreadCounters() ? renderThreadGeometryFrame() : mainGeometryFrame();
}

template <typename T>
void freeStorage(DynamicArray<T>& values) {
    DynamicArray<T> empty(values.label());
    values.swap(empty);
}

// The unit need not be a power of two: 100 with unit 24 gives 120. Unit 0 returns the value
// unchanged, which avoids a division by zero.
uint32_t roundUp(uint32_t value, uint32_t unit) { return unit == 0 ? value : (value + unit - 1) / unit * unit; }

// 0 gives 1 and 3000 gives 4096. The stop at 0x80000000 keeps the shift from reaching 0 and
// looping without end.
uint32_t nextPowerOfTwoAtLeast(uint32_t value) {
    uint32_t power = 1;
    while (power < value && power < 0x80000000u) power <<= 1;
    return power;
}

DynamicGeometryBuffer* createDevicePool(GraphicsDevice* device, int32_t mode, int32_t minimumVertexBytes,
                                        int32_t minimumIndexBytes) {
    return new DeviceGeometryBufferPool(device, mode, uint32_t(std::max(minimumVertexBytes, 0)),
                                        uint32_t(std::max(minimumIndexBytes, 0)));
}

DeviceVertexDeclaration* resolveThroughCache(const VertexLayout& layout, uint32_t requestedMask,
                                             uint32_t* presentMask) {
    VertexDeclarationCache* cache = getVertexDeclarationCache();
    VertexLayoutEntry* entry = cache != nullptr ? cache->findOrInsertLayout(layout) : nullptr;
    if (presentMask != nullptr) *presentMask = entry != nullptr ? entry->channelMask : 0;
    return entry != nullptr ? VertexDeclarationCache::getOrCreate(entry, requestedMask, nullptr) : nullptr;
}

}  // namespace

void installGeometryBufferPoolFactory() {
    setDynamicGeometryBufferFactory(&createDevicePool);
    setVertexDeclarationResolver(&resolveThroughCache);
}

// --- Handles --------------------------------------------------------------------------

GeometryBufferPool::GeometryBufferPool()
    : quadScratch_(kMemScratch), renderThread_(mainThreadId() != 0 && !isMainThread()) {}

GeometryBufferPool::~GeometryBufferPool() = default;

bool GeometryBufferPool::supportsQuads() const { return getGpuCaps()->supportsQuads; }

bool isGeometryAllocationCurrent(const GeometryBufferPool& pool, const GeometryChunk& handle) {
    return isChunkOfFrame(handle, countersOf(pool).frame.load(std::memory_order_relaxed));
}

bool GeometryBufferPool::isChunkCurrent(const GeometryChunk& handle) const {
    return isGeometryAllocationCurrent(*this, handle);
}

bool GeometryBufferPool::currentFrameTag(uint32_t& tag) const {
    tag = countersOf(*this).frame.load(std::memory_order_relaxed);
    return true;
}

GeometryChunk GeometryBufferPool::newAllocationHandle() {
    GeometryFrameCounters& counters = countersOf(*this);
    GeometryChunk handle;
    // Ids restart at 0 when a frame begins and index the record array directly; the atomic add
    // keeps two callers from getting the same one.
    handle.id = static_cast<int32_t>(counters.allocations.fetch_add(1, std::memory_order_relaxed));
    handle.frameTag = counters.frame.load(std::memory_order_relaxed) | (renderThread_ ? kRenderThreadTag : 0u);
    return handle;
}

GeometryAllocationRecord* GeometryBufferPool::getRecord(const GeometryChunk& handle, bool create) {
    return create ? recordCreating(handle) : recordOf(handle);
}

// --- Allocation -----------------------------------------------------------------------

bool GeometryBufferPool::beginChunk(uint32_t stride, uint32_t vertexCount, uint32_t indexCount, int32_t topology,
                                    GeometryChunk& handle) {
    // A handle of the current frame keeps its id, so beginning it again overwrites its record; id
    // -1 or a handle of another frame gets a new id.
    if (handle.id == -1 || !isGeometryAllocationCurrent(*this, handle)) handle = newAllocationHandle();
    GeometryAllocationRecord* record = recordCreating(handle);
    *record = GeometryAllocationRecord{};
    record->hasIndices = indexCount != 0;
    record->stride = stride;
    record->vertexCount = vertexCount;
    record->indexCount = indexCount;
    record->topology = topology;
    handle.vertexPointer = nullptr;
    handle.indexPointer = nullptr;

    const uint32_t vertexBytes = stride * vertexCount;
    uint32_t indexBytes = kIndexBytes * indexCount;
    bool ok = true;
    // Without device quads the caller's indices go to the scratch array instead of index memory:
    // four indices a quad become six, and endChunk allocates for those once the count is known.
    // Zeroing indexBytes skips the index allocation below.
    if (topology == kTopologyQuads && !supportsQuads()) {
        quadScratch_.resize(int32_t(indexCount));
        handle.indexPointer = quadScratch_.data();
        indexBytes = 0;
        ok = indexCount == 0 || handle.indexPointer != nullptr;
    }
    if (ok && vertexBytes > 0) {
        handle.vertexPointer = allocateVertexMemory(vertexBytes, handle);
        ok = handle.vertexPointer != nullptr;
    }
    if (ok && indexBytes > 0) {
        handle.indexPointer = reinterpret_cast<uint16_t*>(allocateIndexMemory(indexBytes, handle));
        ok = handle.indexPointer != nullptr;
    }
    if (!ok) {
        // Zero counts unmap what was already mapped, such as the vertex memory when the index
        // memory failed, without moving the write offsets.
        finishWrite(handle, 0, 0);
        handle.vertexPointer = nullptr;
        handle.indexPointer = nullptr;
    }
    lastSucceeded_ = ok;
    return ok;
}

void GeometryBufferPool::endChunk(GeometryChunk& handle, uint32_t verticesWritten, uint32_t indicesWritten) {
    GeometryAllocationRecord* record = recordOf(handle);
    if (record == nullptr) return;
    record->vertexCount = verticesWritten;
    record->indexCount = indicesWritten;
    if (record->topology == kTopologyQuads && !supportsQuads()) {
        // Has to come before finishWrite: it maps the index memory and sets the triangle index
        // count by which finishWrite advances and unmaps.
        convertQuadsToTriangles(handle);
        freeStorage(quadScratch_);
        record = recordOf(handle);
    }
    finishWrite(handle, record->vertexCount, record->indexCount);
}

// Each quad becomes the triangles 0 1 2 and 0 2 3 of its corners. Corners come from the scratch
// indices or, for a chunk without indices, are numbered in order: 8 vertices give 0 1 2 0 2 3 4 5
// 6 4 6 7. Corners past the last full quad are dropped, so 10 also give 2 quads.
void GeometryBufferPool::convertQuadsToTriangles(GeometryChunk& handle) {
    GeometryAllocationRecord* record = recordOf(handle);
    const uint32_t corners = record->hasIndices ? record->indexCount : record->vertexCount;
    if (corners == 0) return;
    const uint32_t quads = corners / 4;
    const bool fromScratch = record->hasIndices;
    // Set ahead of the early returns: drawChunk skips an indexed record with no indices, so one to
    // three corners, or a failed allocation, draw nothing. hasIndices is overwritten here, which
    // is why fromScratch was read first.
    record->topology = kTopologyTriangles;
    record->hasIndices = true;
    record->indexCount = 0;
    if (quads == 0) return;
    uint16_t* out = reinterpret_cast<uint16_t*>(allocateIndexMemory(quads * 12, handle));
    record = recordOf(handle);
    handle.indexPointer = out;
    if (out == nullptr) {
        // Nothing to write the triangles into: the allocation draws nothing.
        reportOnce("No index memory for the triangles of dynamic quads; they are not drawn", kReportError, 0);
        return;
    }
    const uint16_t* corner = quadScratch_.data();
    for (uint32_t q = 0; q < quads; ++q) {
        uint16_t k[4];
        for (uint32_t c = 0; c < 4; ++c) k[c] = fromScratch ? corner[4 * q + c] : uint16_t(4 * q + c);
        out[0] = k[0];
        out[1] = k[1];
        out[2] = k[2];
        out[3] = k[0];
        out[4] = k[2];
        out[5] = k[3];
        out += 6;
    }
    record->indexCount = quads * 6;
}

// Ranges address the chunk, not the buffer: their vertex and index starts are bytes from the
// chunk's start. Null ranges draw the whole chunk; a chunk with no vertices, or with an empty
// index list, draws nothing.
void GeometryBufferPool::drawChunk(GeometryChunk& handle, const uint32_t* requestedMask, uint32_t presentMask,
                                   DeviceVertexDeclaration* declaration, const GeometrySubRange* ranges,
                                   int32_t count) {
    const GeometryAllocationRecord* record = recordOf(handle);
    if (record == nullptr || (record->hasIndices && record->indexCount == 0) || record->vertexCount == 0) return;
    const GeometrySubRange whole{record->stride, 0, record->vertexCount, 0, record->indexCount};
    if (ranges == nullptr) {
        ranges = &whole;
        count = 1;
    }
    if (count <= 0) return;
    const size_t bytes = sizeof(DrawRange) * size_t(count);
    // Raw storage: every range is written below, so nothing is zeroed first.
    alignas(DrawRange) unsigned char stackStorage[kStackRangeBytes];
    DrawRange* const stackRanges = reinterpret_cast<DrawRange*>(stackStorage);
    DrawRange* out = stackRanges;
    // Larger lists come from scratch memory that is freed right after submitRanges, so
    // submitRanges must not keep the pointer.
    if (bytes >= kStackRangeBytes) {
        out = static_cast<DrawRange*>(memAllocate(bytes, alignof(DrawRange), kMemScratch, 0, ENGINE_MEM_SITE));
    }
    for (int32_t i = 0; i < count; ++i) {
        const GeometrySubRange& sub = ranges[i];
        DrawRange& range = *new (&out[i]) DrawRange{};
        range.topology = record->topology;
        range.vertexCount = int32_t(sub.vertexCount);
        if (record->hasIndices) {
            range.indexCount = int32_t(sub.indexCount);
            range.firstIndexByte = int32_t(sub.firstIndexByte);
            // Still a byte offset here, as is firstVertex below; submitRanges turns them into
            // vertex numbers in place.
            range.baseVertex = int32_t(sub.firstVertexByte);
        } else {
            range.firstVertex = int32_t(sub.firstVertexByte);
        }
    }
    // The first range's stride serves the whole call, so the ranges passed together need the same
    // stride.
    submitRanges(handle, requestedMask, presentMask, declaration, out, count, ranges[0].stride);
    if (out != stackRanges) memFree(out, kMemScratch);
}

// --- The device-backed pool -----------------------------------------------------------

DeviceGeometryBufferPool::ChunkList::ChunkList(uint32_t minimum) : chunks(kMemBookkeeping), minimumBytes(minimum) {
    // allocateFrom grows the list by doubling its capacity, which only works from a capacity above
    // 0.
    chunks.reserve(kReservedChunks);
}

DeviceGeometryBufferPool::DeviceGeometryBufferPool(GraphicsDevice* device, int32_t mode, uint32_t minimumVertexBytes,
                                                   uint32_t minimumIndexBytes)
    : device_(device), mode_(mode), vertices_(minimumVertexBytes), indices_(minimumIndexBytes) {
    for (DynamicArray<GeometryAllocationRecord>& records : gRecords) {
        if (records.capacity() < kReservedRecords) records.reserve(kReservedRecords);
    }
}

// The buffers are destroyed through the device, so it must still be alive here. The record arrays
// go too, after which earlier handles have no record.
DeviceGeometryBufferPool::~DeviceGeometryBufferPool() {
    for (ChunkList* list : {&vertices_, &indices_}) {
        for (DeviceBuffer* chunk : list->chunks) {
            if (chunk != nullptr && device_ != nullptr) device_->destroyBuffer(chunk);
        }
        freeStorage(list->chunks);
    }
    for (DynamicArray<GeometryAllocationRecord>& records : gRecords) {
        freeStorage(records);
    }
}

bool DeviceGeometryBufferPool::supportsQuads() const { return getGpuCaps()->supportsQuads; }

// Modes 1 and 4 resize the buffer to exactly the size asked for, even a smaller one; the others
// only grow it, to a power of two. From 1024 bytes, a request for 3000 gives 3000 in mode 1 and
// 4096 in mode 2. The capacity is read again afterwards, so an update that did not grow it returns
// false.
bool DeviceGeometryBufferPool::ensureChunkCapacity(DeviceBuffer* chunk, uint32_t size) {
    const uint32_t capacity = uint32_t(std::max(chunk->capacity, 0));
    uint32_t newSize = 0;
    if ((mode_ == 4 || mode_ == 1) && capacity != size) {
        newSize = size;
    } else if (capacity < size) {
        newSize = nextPowerOfTwoAtLeast(size);
    }
    if (newSize != 0) device_->updateBuffer(chunk, mode_, 1, int32_t(newSize), nullptr, 0);
    return uint32_t(std::max(chunk->capacity, 0)) >= size;
}

// Mode 2 packs allocations one after another into a buffer until the next does not fit; in the
// other modes each allocation moves to the next buffer and starts at 0. Buffers are created when
// the list runs out and stay in it for later frames.
uint8_t* DeviceGeometryBufferPool::allocateFrom(ChunkList& list, uint32_t bytes, uint32_t alignment,
                                                DeviceBuffer*& recordBuffer) {
    if (device_ == nullptr) return nullptr;
    if (mode_ == 2 && list.current == -1) {
        list.current = 0;
    } else if (mode_ == 2) {
        // Starting on a whole stride lets submitRanges name the place as a vertex number: offset
        // 100 with stride 24 moves to 120, which is vertex 5.
        list.writeOffset = roundUp(list.writeOffset, alignment);
        const DeviceBuffer* chunk =
            list.current < list.chunks.size() ? list.chunks[uint32_t(list.current)] : nullptr;
        const uint32_t capacity = chunk != nullptr ? uint32_t(std::max(chunk->capacity, 0)) : 0;
        // The sum is 64-bit so that it cannot wrap. An allocation ending exactly at the capacity
        // also moves on: 96 bytes at offset 4000 of a 4096-byte buffer go to the next one.
        if (uint64_t(list.writeOffset) + bytes >= capacity) {
            ++list.current;
            list.writeOffset = 0;
        }
    } else {
        ++list.current;
        list.writeOffset = 0;
    }
    if (list.current == list.chunks.size()) {
        DeviceBuffer* created = device_->createBuffer();
        if (created == nullptr) return nullptr;
        if (list.chunks.size() == int32_t(list.chunks.capacity())) list.chunks.reserve(list.chunks.capacity() * 2);
        list.chunks.push_back(created);
    }
    DeviceBuffer* chunk = list.chunks[uint32_t(list.current)];
    // In mode 2 a partly filled buffer has passed the fit test above and was sized for at least
    // minimumBytes, so it is not resized under the data it holds.
    if (!ensureChunkCapacity(chunk, std::max(bytes, list.minimumBytes))) return nullptr;
    recordBuffer = chunk;
    return static_cast<uint8_t*>(device_->mapBuffer(chunk, int32_t(list.writeOffset), int32_t(bytes)));
}

uint8_t* DeviceGeometryBufferPool::allocateVertexMemory(uint32_t bytes, GeometryChunk& handle) {
    GeometryAllocationRecord* record = recordCreating(handle);
    DeviceBuffer* buffer = nullptr;
    uint8_t* memory = allocateFrom(vertices_, bytes, record->stride, buffer);
    if (buffer != nullptr) recordCreating(handle)->vertexBuffer = buffer;
    return memory;
}

uint8_t* DeviceGeometryBufferPool::allocateIndexMemory(uint32_t bytes, GeometryChunk& handle) {
    DeviceBuffer* buffer = nullptr;
    uint8_t* memory = allocateFrom(indices_, bytes, kIndexBytes, buffer);
    if (buffer != nullptr && memory != nullptr) recordCreating(handle)->indexBuffer = buffer;
    return memory;
}

// Stores the chunk's start, which submitRanges adds to each range, before moving the offsets past
// the part written: 10 vertices of stride 24 at offset 120 leave the vertex offset at 360.
void DeviceGeometryBufferPool::finishWrite(GeometryChunk& handle, uint32_t vertices, uint32_t indices) {
    GeometryAllocationRecord* record = recordCreating(handle);
    record->vertexByteOffset = vertices_.writeOffset;
    vertices_.writeOffset += vertices * record->stride;
    record->indexByteOffset = indices_.writeOffset;
    indices_.writeOffset += kIndexBytes * indices;
    if (device_ == nullptr) return;
    if (record->vertexBuffer != nullptr) device_->unmapBuffer(record->vertexBuffer, int32_t(vertices * record->stride));
    if (record->indexBuffer != nullptr) device_->unmapBuffer(record->indexBuffer, int32_t(kIndexBytes * indices));
}

void DeviceGeometryBufferPool::submitRanges(GeometryChunk& handle, const uint32_t* requestedMask,
                                            uint32_t presentMask, DeviceVertexDeclaration* declaration,
                                            DrawRange* ranges, int32_t count, uint32_t stride) {
    const GeometryAllocationRecord* record = recordOf(handle);
    if (record == nullptr || device_ == nullptr || stride == 0) return;
    DrawStreamBindings bindings;
    bindings.streamCount = 1;
    bindings.streams[0] = {record->vertexBuffer, int32_t(stride)};
    bindings.declaration = declaration;
    int32_t extent = 0;
    for (int32_t i = 0; i < count; ++i) {
        DrawRange& range = ranges[i];
        if (record->indexBuffer != nullptr) {
            range.firstIndexByte += int32_t(record->indexByteOffset);
            // Chunk start plus range start, turned into a vertex number and rounded up: start 120,
            // range byte 48 and stride 24 give (120 + 23 + 48) / 24 = 7. The index start stays in
            // bytes.
            range.baseVertex = int32_t((record->vertexByteOffset + stride - 1 + uint32_t(range.baseVertex)) / stride);
        } else {
            range.firstVertex =
                int32_t((record->vertexByteOffset + stride - 1 + uint32_t(range.firstVertex)) / stride);
        }
        // One past the highest vertex number the ranges reach, counted from the start of the
        // buffer.
        extent = std::max(extent, range.baseVertex + range.firstVertex + range.vertexCount);
    }
    bindDefaultChannelStreams(device_, bindings, extent, requestedMask != nullptr ? *requestedMask : 0, presentMask);
    device_->drawBuffers(record->indexBuffer, bindings.streams, bindings.streamCount, ranges, count, declaration,
                         requestedMask);
}

// For n = 6 the render thread's frame becomes 7, and gRecords[0] and the render thread's records
// are emptied while gRecords[1] stays. The device buffers are kept and refilled from offset 0, so
// memory given out before is written over; a list still at -1 has not been allocated from.
void DeviceGeometryBufferPool::beginFrame(int32_t n) {
    beginRenderThreadGeometryFrame(n);
    gRecords[uint32_t(n) & 1].clear();
    gRecords[2].clear();
    for (ChunkList* list : {&vertices_, &indices_}) {
        if (list->current != -1) list->current = 0;
        list->writeOffset = 0;
    }
}

void DeviceGeometryBufferPool::beginDeviceFrame() {
    // The number is read before beginFrame advances the render thread's counter: a pool using that
    // counter goes from 5 to 6 and clears gRecords[1] on the way.
    beginFrame(static_cast<int32_t>(countersOf(*this).frame.load(std::memory_order_relaxed)));
}

}  // namespace engine
