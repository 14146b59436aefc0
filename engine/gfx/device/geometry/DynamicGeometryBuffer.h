#pragma once
// The device's per-frame geometry memory as the device sees it. The pools live
// above the device (gfx/meshes/GeometryBufferPool.h) and implement this
// interface; the device owns its one buffer, made on first use through the
// factory the geometry library installs, and destroys it with itself.
//
// A caller begins a chunk (room for n vertices of a stride and m 16-bit
// indices), writes through the chunk's pointers, ends it with the counts it
// wrote and draws it. A chunk is valid only in the frame it was begun.
//
// Threads: chunk ids may be made from any thread; a buffer is otherwise used
// by the thread that owns its device.

#include <cstdint>

#include "gfx/device/DeviceTypes.h"
#include "gfx/device/VertexLayoutDesc.h"

namespace engine {

// The top bit of a chunk's frame tag: made by a render thread's buffer.
constexpr uint32_t kGeometryRenderThreadTag = 0x80000000u;

// Starts as {null, null, -1, 0}; the buffer fills it when the chunk is begun.
struct GeometryChunk {
    uint8_t* vertexPointer = nullptr;
    uint16_t* indexPointer = nullptr;
    int32_t id = -1;
    // The frame number of the buffer's pair; the top bit marks the render thread's.
    uint32_t frameTag = 0;
};

// A part of a chunk to draw.
struct GeometrySubRange {
    uint32_t stride;
    // Bytes from the chunk's first vertex; the draw divides the sum of this
    // and the chunk's own offset by the stride.
    uint32_t firstVertexByte;
    uint32_t vertexCount;
    uint32_t firstIndexByte;
    uint32_t indexCount;
};

// Primitive kinds of immediate geometry and dynamic batches; the buffer's
// topologies use the same codes.
enum GeometryPrimitiveKind : int32_t {
    kPrimitiveTriangles = 0,
    kPrimitiveTriangleStrip = 1,
    kPrimitiveQuads = 2,
    kPrimitiveLines = 3,
    kPrimitiveLineStrip = 4,
    kPrimitivePoints = 5,
};

class DynamicGeometryBuffer {
public:
    virtual ~DynamicGeometryBuffer() = default;
    // The device's frame counter has moved on: what the buffer handed out
    // before may be taken again. A buffer without frames keeps everything.
    virtual void beginDeviceFrame() {}
    // False when there is no room; the chunk's pointers are then null.
    virtual bool beginChunk(uint32_t stride, uint32_t vertexCount, uint32_t indexCount, int32_t topology,
                            GeometryChunk& chunk) = 0;
    // Commits what was written (at most what was begun).
    virtual void endChunk(GeometryChunk& chunk, uint32_t verticesWritten, uint32_t indicesWritten) = 0;
    // Draws the committed chunk (ranges null: all of it) with the declaration,
    // reading the requested channels of which presentMask are in the vertices.
    virtual void drawChunk(GeometryChunk& chunk, const uint32_t* requestedMask, uint32_t presentMask,
                           DeviceVertexDeclaration* declaration, const GeometrySubRange* ranges, int32_t count) = 0;
    // True while the chunk belongs to the buffer's current frame.
    virtual bool isChunkCurrent(const GeometryChunk& chunk) const = 0;
    // For callers that test many chunks at once: true, with the current frame
    // number in tag, when a chunk's currency is its frame tag alone (then
    // isChunkCurrent(c) == isChunkOfFrame(c, tag) until the next frame);
    // false when only isChunkCurrent can tell.
    virtual bool currentFrameTag(uint32_t& tag) const {
        (void)tag;
        return false;
    }
};

// A chunk begun (id not -1) in frame `tag`, by either thread's buffer.
inline bool isChunkOfFrame(const GeometryChunk& chunk, uint32_t tag) {
    return chunk.id != -1 && (chunk.frameTag & ~kGeometryRenderThreadTag) == tag;
}

// The declaration for drawing a layout's vertices with the requested channels
// (the meshes' vertex-declaration cache); presentMask receives the channels the
// layout holds. Installed by the geometry library; null without it.
using VertexDeclarationResolver = DeviceVertexDeclaration* (*)(const VertexLayout& layout, uint32_t requestedMask,
                                                               uint32_t* presentMask);
void setVertexDeclarationResolver(VertexDeclarationResolver resolver);
// Null (and presentMask 0) while no resolver is installed.
DeviceVertexDeclaration* resolveVertexDeclaration(const VertexLayout& layout, uint32_t requestedMask,
                                                  uint32_t* presentMask);

}  // namespace engine
