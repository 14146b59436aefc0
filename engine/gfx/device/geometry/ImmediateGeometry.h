#pragma once
// Immediate geometry: the begin / attributes / vertex / end interface of the
// device with a fixed 88-byte vertex, written straight into the device's
// dynamic geometry buffer. A primitive holds at most 768 vertices: the 768th
// draws it and a new one starts (a triangle strip continues from its last two
// vertices; other kinds restart, so a line strip loses one segment there).
//
// Threads: the thread that uses the device.

#include <cstdint>

#include "gfx/device/VertexLayoutDesc.h"
#include "gfx/device/geometry/DynamicGeometryBuffer.h"

namespace engine {

class GraphicsDevice;

// The attributes of the next immediate-geometry vertex: the fixed 88-byte
// layout, all floats. The default is zero but for full colour.
struct ImmediateVertex {
    float position[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};
    float color[4] = {1, 1, 1, 1};
    float texCoords[4][3] = {};
};
static_assert(sizeof(ImmediateVertex) == 88, "the immediate vertex layout has 88 bytes");

constexpr uint32_t kImmediateVertexBytes = sizeof(ImmediateVertex);
constexpr int32_t kImmediateChunkVertices = 768;
constexpr int32_t kImmediateTexCoordUnits = 4;
// Position, normal, colour and the four texture coordinates.
constexpr uint32_t kImmediateChannelMask = 0x7Fu;

// The single stream of the immediate vertex.
const VertexLayout& immediateVertexLayout();

// Primitives drawn for n vertices of a kind (quads n / 4); 0 for unknown kinds.
int32_t immediatePrimitiveCount(int32_t kind, int32_t vertexCount);
// Primitives of n batch indices of a kind (quads (n / 4) x 2).
int32_t batchPrimitiveCount(int32_t kind, int32_t indexCount);

// The open primitive of one device.
class ImmediateGeometry {
public:
    // Nothing while a primitive is open. A null mask means all seven channels;
    // the current vertex returns to its default.
    void begin(GraphicsDevice& device, int32_t kind, const uint32_t* channelMask);
    // Ignored while no primitive is open.
    void vertex(GraphicsDevice& device, float x, float y, float z);
    void end(GraphicsDevice& device);

    bool isOpen() const { return writePointer_ != nullptr; }
    int32_t kind() const { return kind_; }
    uint32_t channelMask() const { return channelMask_; }
    int32_t vertexCount() const { return vertexCount_; }

    ImmediateVertex current;

private:
    bool beginChunk(GraphicsDevice& device);

    uint32_t channelMask_ = kImmediateChannelMask;
    uint8_t* writePointer_ = nullptr;
    GeometryChunk chunk_;
    ImmediateVertex restart_;
    int32_t kind_ = kPrimitiveTriangles;
    int32_t vertexCount_ = 0;
};

// Shapes of drawImmediateShape.
enum ImmediateShapeKind : int32_t {
    kImmediateShapeCube = 0,
    kImmediateShapePolyhedron = 1,
};
constexpr int32_t kImmediatePolyhedronTriangles = 36;

}  // namespace engine
