/*
 * Draws meshes and generated vertices on the calling thread's current device, from render-node
 * callbacks or at once. The mesh paths collect stream bindings, work out a draw range for the
 * submesh and pass both to drawBuffers. Generated vertices lie in chunks of the device's dynamic
 * geometry buffer and go out through drawChunk, one sub-range per node. The CPU path joins the two
 * by converting a mesh into such a chunk first. Without a device the functions do nothing, and the
 * node callbacks for single nodes then return false. The first word of passChannels serves
 * throughout as the vertex channel mask, with 0 for a null pointer.
 */
#include "renderers/RenderNodeDrawing.h"

#include <cstring>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/geometry/DynamicGeometryBuffer.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/MeshDeviceBuffers.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "gfx/meshes/VertexLayout.h"
#include "renderers/GeometryNodeData.h"
#include "renderers/MeshDrawData.h"

namespace engine {

namespace {

constexpr int32_t kGeometryRangeWord = 24;
// Below this many bytes a batch's ranges live on the stack.
constexpr uint32_t kStackRangeBytes = 2000;

// A node without a table makes no device call at all.
void applyNodeProperties(GraphicsDevice& device, const RenderNode& node) {
    if (node.renderData.propertyOverrides != nullptr) device.setPropertyOverrides(node.renderData.propertyOverrides);
}

// Places one node's vertices inside its chunk by byte offset and count; the two trailing words
// stay 0.
GeometrySubRange geometryRangeOf(const GeometryNodeData& data) {
    return GeometrySubRange{static_cast<uint32_t>(kGeometryRangeWord), data.vertexByteOffset, data.vertexCount, 0, 0};
}

// One call counts as one draw call and one batch, whatever the instances. The direct procedural
// path passes vertices times instances, so 6 vertices in 10 instances add 60 to the vertex
// counters.
void countDraw(GraphicsDevice& device, int32_t vertices) {
    FrameCounters& counters = device.statistics().counters;
    counters.drawCalls += 1;
    counters.batches += 1;
    counters.primitives += vertices;
    counters.vertices += vertices;
    counters.processedVertices += vertices;
}

}  // namespace

bool computeSubmeshDrawRange(GraphicsDevice& device, const MeshSharedData& shared, int32_t submesh, DrawRange& out) {
    // Cleared first, so the early return below leaves an empty range and not the caller's old
    // values.
    out = DrawRange{};
    const int32_t count = shared.subMeshes.size();
    // A mesh without submeshes has no record to draw; neither has a negative index.
    if (count == 0 || submesh < 0) return false;
    // An index past the end falls back to the last submesh: with 3 submeshes, 7 becomes 2.
    const int32_t index = submesh < count ? submesh : count - 1;
    const bool strips =
        device.queryFeature(kDeviceFeatureStripsAsLists) || device.queryFeature(kDeviceFeatureStripsAsListsAlt);
    shared.subMeshes[index].getDrawRange(out, strips);
    return true;
}

// ---- Render-node callbacks ----

bool drawMeshRenderNode(const RenderNode* nodes, int32_t index, const uint32_t* passChannels, int32_t submesh) {
    const RenderNode& node = nodes[index];
    const auto* data = static_cast<const MeshDrawData*>(node.drawData);
    GraphicsDevice* device = getCurrentGraphicsDevice();
    // False tells the caller that nothing was drawn.
    if (data == nullptr || device == nullptr) return false;
    DrawStreamBindings bindings;
    DrawRange range;
    range.topology = -1;
    // Preparation fills both the bindings and the range; when it fails, neither may be used.
    if (!MeshDrawData::prepareSubmeshDraw(*data, passChannels != nullptr ? passChannels[0] : 0, submesh, bindings,
                                          range, false)) {
        return false;
    }
    // Set only once preparation has succeeded, so a node that cannot draw does not change the
    // device's overrides here.
    applyNodeProperties(*device, node);
    device->drawBuffers(bindings.indexBuffer, bindings.streams, bindings.streamCount, &range, 1, bindings.declaration,
                        passChannels);
    return true;
}

// The record lives in the queue's frame memory, which goes with the queue,
// and the node is discarded after its release. Left unwritten, the lines of
// both (filled by the workers that built the nodes and read by the draws) are
// only read here, not taken over.
void releaseMeshRenderNode(RenderNode* nodes, int32_t index) {
    // Run this once per node: drawData stays set, so a second call would release the same
    // references again.
    const auto* data = static_cast<const MeshDrawData*>(nodes[index].drawData);
    if (data != nullptr) MeshDrawData::releaseReferences(*data);
}

bool drawGeometryRenderNode(const RenderNode* nodes, int32_t index, const uint32_t* passChannels, int32_t) {
    const RenderNode& node = nodes[index];
    auto* data = static_cast<GeometryNodeData*>(node.drawData);
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (data == nullptr || device == nullptr) return false;
    DynamicGeometryBuffer* pool = device->getDynamicGeometryBuffer();
    if (pool == nullptr) return false;
    // Under an identity world matrix the device takes the vertices as world positions, so whoever
    // fills the chunk has to write them in world space. The matrix is not put back afterwards.
    const Matrix4x4 identity = Matrix4x4::identity();
    device->setWorldMatrixWithMode(&identity, 0);
    applyNodeProperties(*device, node);
    const uint32_t mask = passChannels != nullptr ? passChannels[0] : 0;
    // Generated geometry has one fixed layout; the mask says which of its channels the pass reads,
    // and the cache returns the declaration for that pair.
    DeviceVertexDeclaration* declaration =
        VertexDeclarationCache::getOrCreate(gLayoutPositionColorUV0.entry, mask, nullptr);
    const GeometrySubRange range = geometryRangeOf(*data);
    pool->drawChunk(data->allocation, passChannels, gLayoutPositionColorUV0.channelMask, declaration, &range, 1);
    return true;
}

// Draws a run of geometry nodes with a single drawChunk call, one sub-range per node. The run
// entries are indices into the node array, so the nodes need not be neighbours there.
void drawGeometryRenderNodeBatch(const RenderNode* nodes, const RenderNodeRunEntry* run, int32_t count,
                                 const uint32_t* passChannels) {
    if (count <= 0) return;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    DynamicGeometryBuffer* pool = device->getDynamicGeometryBuffer();
    if (pool == nullptr) return;
    const Matrix4x4 identity = Matrix4x4::identity();
    device->setWorldMatrixWithMode(&identity, 0);
    const uint32_t bytes = static_cast<uint32_t>(count) * sizeof(GeometrySubRange);
    // The extra slot covers the rounding of the division. If a range takes 20 bytes, 99 nodes need
    // 1980 bytes and stay on the stack, while 100 nodes need 2000 and take scratch memory.
    GeometrySubRange stackRanges[kStackRangeBytes / sizeof(GeometrySubRange) + 1];
    GeometrySubRange* ranges = bytes < kStackRangeBytes
                                   ? stackRanges
                                   : static_cast<GeometrySubRange*>(memAllocateSimple(bytes, kMemScratch, 16,
                                                                                      ENGINE_MEM_SITE));
    GeometryChunk allocation;
    int32_t drawn = 0;
    for (int32_t i = 0; i < count; ++i) {
        const RenderNode& node = nodes[run[i].nodeIndex];
        // The one draw comes after the loop, so differing overrides within a run could not each
        // take effect; a run has to consist of nodes whose overrides agree.
        applyNodeProperties(*device, node);
        const auto* data = static_cast<const GeometryNodeData*>(node.drawData);
        if (data == nullptr) continue;
        // The chunk is taken from the first node that has a record. The other ranges are offsets
        // into that same chunk, so all nodes of a run must share it.
        if (drawn == 0) allocation = data->allocation;
        // Skipped nodes leave no gap: the ranges stay packed and drawn may end below count.
        ranges[drawn++] = geometryRangeOf(*data);
    }
    if (drawn > 0) {
        const uint32_t mask = passChannels != nullptr ? passChannels[0] : 0;
        DeviceVertexDeclaration* declaration =
            VertexDeclarationCache::getOrCreate(gLayoutPositionColorUV0.entry, mask, nullptr);
        pool->drawChunk(allocation, passChannels, gLayoutPositionColorUV0.channelMask, declaration, ranges, drawn);
    }
    // Comparing the pointers tells which storage was used; the label must match the allocation's.
    if (ranges != stackRanges) memFree(ranges, kMemScratch);
}

// ---- Immediate drawing ----

void drawSubmeshWithStreams(const DrawStreamBindings& streams, MeshAsset& mesh, const uint32_t* passChannels,
                            int32_t submesh) {
    // The streams must come from this same mesh, because the range computed here is applied to
    // their index buffer.
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr || mesh.sharedData() == nullptr) return;
    DrawRange range;
    if (!computeSubmeshDrawRange(*device, *mesh.sharedData(), submesh, range)) return;
    // A submesh may exist and still be empty; no device call is made for it.
    if (range.vertexCount == 0) return;
    device->drawBuffers(streams.indexBuffer, streams.streams, streams.streamCount, &range, 1, streams.declaration,
                        passChannels);
}

void drawMeshSubmeshWithExtraStreams(const uint32_t* passChannels, MeshAsset& mesh, int32_t submesh, int32_t,
                                     MeshAsset* extraStreams) {
    DrawStreamBindings streams;
    mesh.getDrawStreams(streams, passChannels != nullptr ? passChannels[0] : 0, extraStreams, false);
    // The index buffer is the test for usable streams: without one the draw is dropped silently.
    if (streams.indexBuffer != nullptr) drawSubmeshWithStreams(streams, mesh, passChannels, submesh);
}

// The API kind that draws from CPU copies is sorted out before any device streams are asked for.
// On other devices the description is not used and submesh 0 is drawn from the mesh's own streams.
void drawMeshFirstSubmesh(const uint32_t* passChannels, MeshAsset& mesh, const VertexDescription& description) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    if (device->rendererKind() == kCpuDrawnApiKind) {
        drawMeshFromCpuData(mesh, passChannels, description);
        return;
    }
    DrawStreamBindings streams;
    mesh.getDrawStreams(streams, passChannels != nullptr ? passChannels[0] : 0, nullptr, false);
    if (streams.indexBuffer != nullptr) drawSubmeshWithStreams(streams, mesh, passChannels, 0);
}

// Works in a fixed order: convert the vertices into one packed stream, reserve a chunk, copy
// vertices and indices into it, close it, then draw. The whole chunk is drawn, not a single
// submesh.
void drawMeshFromCpuData(MeshAsset& mesh, const uint32_t* passChannels, const VertexDescription& description) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    const MeshSharedData* shared = mesh.sharedData();
    if (device == nullptr || shared == nullptr || description.layoutEntry == nullptr) return;
    const VertexData& source = shared->vertexData;
    const uint32_t vertexCount = source.vertexCount();
    // Freed CPU vertices: nothing to copy from.
    if (source.data() == nullptr || vertexCount == 0) return;
    DynamicGeometryBuffer* pool = device->getDynamicGeometryBuffer();
    if (pool == nullptr) return;

    // The description's channels in its formats, packed in one stream.
    ChannelFormat formats[kVertexChannelCount];
    for (int32_t channel = 0; channel < kVertexChannelCount; ++channel) {
        const ChannelInfo& info = description.layoutEntry->layout.channels[channel];
        formats[channel] = ChannelFormat{info.format, info.dimension};
    }
    // Channels that are both asked for and part of the layout; the others take no room in the
    // stream.
    const uint32_t mask = description.channelMask & description.layoutEntry->channelMask;
    VertexData converted;
    // Putting the whole mask in stream 0 interleaves the channels, so one stride and one memcpy
    // cover all of them.
    const uint32_t allInStream0[kVertexStreamCount] = {mask, 0, 0, 0};
    converted.resize(vertexCount, mask, 0, allInStream0, formats);
    // With an empty mask, having no data is expected; with channels wanted, it means there is no
    // buffer to copy into.
    if (converted.data() == nullptr && mask != 0) return;
    // The source may lack wanted channels, so the copy is limited to those it has.
    copyVertexChannels(vertexCount, mask & source.channelMask(), source, converted);
    const uint32_t stride = converted.stream(0).stride;

    // Indices are taken as 16-bit: 72 bytes make 36 indices.
    const uint32_t indexCount = static_cast<uint32_t>(shared->indexBytes.size()) / 2;
    GeometryChunk allocation;
    // If the buffer has no room to give, the mesh is not drawn.
    if (!pool->beginChunk(stride, vertexCount, indexCount, 0, allocation)) return;
    if (allocation.vertexPointer != nullptr && stride != 0) {
        std::memcpy(allocation.vertexPointer, converted.data(), size_t(stride) * vertexCount);
    }
    if (allocation.indexPointer != nullptr && indexCount != 0) {
        std::memcpy(allocation.indexPointer, shared->indexBytes.data(), size_t(indexCount) * 2);
    }
    // The chunk is closed with the amounts written, before the draw that reads it.
    pool->endChunk(allocation, vertexCount, indexCount);
    DeviceVertexDeclaration* declaration =
        VertexDeclarationCache::getOrCreate(description.layoutEntry, description.channelMask, nullptr);
    // Null and 0 mean no sub-ranges, unlike the node callbacks, which pass one per node.
    pool->drawChunk(allocation, passChannels, description.layoutEntry->channelMask, declaration, nullptr, 0);
}

void drawMeshImmediately(const uint32_t* passChannels, MeshAsset& mesh, const Matrix4x4& matrix, int32_t submesh,
                         uint32_t matrixFlag) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    // A copy, not the pointer: the next call changes the matrix the pointer refers to.
    const Matrix4x4 kept = *device->getWorldMatrix();
    device->setWorldMatrixWithMode(&matrix, matrixFlag);
    const uint32_t mask = passChannels != nullptr ? passChannels[0] : 0;
    if (submesh == -1) {
        for (int32_t i = 0; i < mesh.getSubMeshCount(); ++i) {
            DrawStreamBindings streams;
            // Streams are fetched anew for each submesh, so a submesh without them is skipped and
            // the loop goes on.
            mesh.getDrawStreams(streams, mask, nullptr, false);
            if (streams.indexBuffer != nullptr) drawSubmeshWithStreams(streams, mesh, passChannels, i);
        }
    } else {
        DrawStreamBindings streams;
        mesh.getDrawStreams(streams, mask, nullptr, false);
        if (streams.indexBuffer != nullptr) drawSubmeshWithStreams(streams, mesh, passChannels, submesh);
    }
    // Reached on both branches; an early return added above would leave the caller with the mesh's
    // matrix.
    device->setWorldMatrix(&kept);
}

void drawMeshImmediatelyAt(const uint32_t* passChannels, MeshAsset& mesh, const Vector3& position,
                           const Quaternion& rotation, int32_t submesh) {
    Matrix4x4 matrix;
    // Built from position and rotation, so no scale can enter; this variant passes flag 0, the one
    // that takes a matrix passes 1.
    matrix.setTR(position, rotation);
    drawMeshImmediately(passChannels, mesh, matrix, submesh, 0);
}

void drawMeshImmediatelyWithMatrix(const uint32_t* passChannels, MeshAsset& mesh, const Matrix4x4& matrix,
                                   int32_t submesh) {
    drawMeshImmediately(passChannels, mesh, matrix, submesh, 1);
}

void drawProceduralGeometry(int32_t topology, int32_t vertexCount, int32_t instanceCount) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    // A single instance needs no instancing, so the check starts at 2.
    if (instanceCount >= 2 && !getGpuCaps()->supportsInstancing) {
        reportError("Procedural geometry with several instances needs a device that draws instances", 0, __FILE__,
                    __LINE__, kReportError, 0);
        return;
    }
    device->drawProcedural(topology, vertexCount, instanceCount);
    countDraw(*device, vertexCount * instanceCount);
}

void drawProceduralIndirect(int32_t topology, BufferId argumentBuffer, int32_t byteOffset) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    if (!getGpuCaps()->supportsInstancing || !getGpuCaps()->supportsComputeShaders) {
        reportError("Indirect drawing is not supported by this device", 0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    if (argumentBuffer == 0) {
        reportError("Indirect drawing needs an argument buffer", 0, __FILE__, __LINE__, kReportError, 0);
        return;
    }
    device->drawProceduralIndirect(topology, argumentBuffer, byteOffset);
    // The real counts lie in the argument buffer and are not known here, so the vertex counters
    // rise by just 1.
    countDraw(*device, 1);
}

}  // namespace engine
