/*
 * Turns begin, attribute, vertex and end calls into draws from the device's dynamic geometry
 * buffer. Attribute calls change only the current vertex; each vertex call copies the whole of it
 * into the open chunk, and a full chunk is drawn and replaced on the way. The write pointer
 * doubles as the open flag, so after a begin that got no memory the vertex and end calls do
 * nothing. Shapes use the same calls and must not be drawn while a primitive is open: their
 * vertices would join it and their end would close it.
 */
#include "gfx/device/geometry/ImmediateGeometry.h"

#include <cmath>
#include <cstring>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/device/GraphicsDevice.h"

namespace engine {

namespace {

VertexLayout makeImmediateLayout() {
    VertexLayout layout;
    // Each offset is the sum of the sizes before it: position ends at 12, normal at 24, the four
    // colour floats at 40, and each texture coordinate adds 12 up to 88. The table must match
    // ImmediateVertex, which is copied into the buffer byte for byte.
    const uint8_t offsets[7] = {0, 12, 24, 40, 52, 64, 76};
    const uint8_t dimensions[7] = {3, 3, 4, 3, 3, 3, 3};
    for (int32_t channel = 0; channel < 7; ++channel) {
        layout.channels[channel] = ChannelInfo{0, offsets[channel], kVertexFormatFloat32, dimensions[channel]};
    }
    return layout;
}

}  // namespace

const VertexLayout& immediateVertexLayout() {
    static const VertexLayout layout = makeImmediateLayout();
    return layout;
}

// Vertices that do not complete a primitive are rounded away: 7 vertices make 2 triangles, 5 strip
// triangles, 1 quad, 3 lines or 6 line-strip segments.
int32_t immediatePrimitiveCount(int32_t kind, int32_t n) {
    switch (kind) {
        case kPrimitiveTriangles:
            return n / 3;
        case kPrimitiveTriangleStrip:
            return n > 2 ? n - 2 : 0;
        case kPrimitiveQuads:
            return n / 4;
        case kPrimitiveLines:
            return n / 2;
        case kPrimitiveLineStrip:
            return n > 1 ? n - 1 : 0;
        case kPrimitivePoints:
            return n;
        default:
            return 0;
    }
}

int32_t batchPrimitiveCount(int32_t kind, int32_t n) {
    // A quad counts as two triangles here. Dividing first drops a partial quad: 10 indices give 10
    // / 4 * 2 = 4, where 10 * 2 / 4 would give 5.
    return kind == kPrimitiveQuads ? n / 4 * 2 : immediatePrimitiveCount(kind, n);
}

bool ImmediateGeometry::beginChunk(GraphicsDevice& device) {
    DynamicGeometryBuffer* buffer = device.getDynamicGeometryBuffer();
    if (buffer == nullptr) return false;
    // The final count is unknown at this point, so room for a full chunk is begun; end commits
    // only the vertices written.
    if (!buffer->beginChunk(kImmediateVertexBytes, kImmediateChunkVertices, 0, kind_, chunk_)) return false;
    writePointer_ = chunk_.vertexPointer;
    return writePointer_ != nullptr;
}

void ImmediateGeometry::begin(GraphicsDevice& device, int32_t kind, const uint32_t* channelMask) {
    if (isOpen()) return;
    kind_ = kind;
    channelMask_ = channelMask != nullptr ? *channelMask : kImmediateChannelMask;
    vertexCount_ = 0;
    beginChunk(device);
    // Attributes set before begin are lost here, even when no chunk could be begun.
    current = ImmediateVertex();
}

void ImmediateGeometry::vertex(GraphicsDevice& device, float x, float y, float z) {
    if (!isOpen()) return;
    current.position[0] = x;
    current.position[1] = y;
    current.position[2] = z;
    std::memcpy(writePointer_, &current, kImmediateVertexBytes);
    writePointer_ += kImmediateVertexBytes;
    ++vertexCount_;
    if (vertexCount_ < kImmediateChunkVertices - 1) return;
    const bool strip = kind_ == kPrimitiveTriangleStrip;
    // After the 768th vertex a strip must go on from its last two, so number 767 is saved here
    // while it is still the current vertex. The winding stays in step because 768 vertices make
    // 766 triangles, an even number.
    if (vertexCount_ == kImmediateChunkVertices - 1) {
        if (strip) restart_ = current;
        return;
    }
    end(device);
    // end leaves kind_, channelMask_ and current alone, so the new chunk carries on with them. If
    // none can be begun, the primitive is closed and further vertices are ignored until the next
    // begin.
    if (!beginChunk(device) || !strip) return;
    std::memcpy(writePointer_, &restart_, kImmediateVertexBytes);
    std::memcpy(writePointer_ + kImmediateVertexBytes, &current, kImmediateVertexBytes);
    writePointer_ += 2 * kImmediateVertexBytes;
    vertexCount_ = 2;
}

void ImmediateGeometry::end(GraphicsDevice& device) {
    if (!isOpen()) return;
    DynamicGeometryBuffer* buffer = device.getDynamicGeometryBuffer();
    const int32_t primitives = immediatePrimitiveCount(kind_, vertexCount_);
    uint32_t presentMask = 0;
    DeviceVertexDeclaration* declaration =
        resolveVertexDeclaration(immediateVertexLayout(), channelMask_, &presentMask);
    // The chunk is ended even when it holds too few vertices for a primitive; only the draw is
    // skipped then.
    buffer->endChunk(chunk_, uint32_t(vertexCount_), 0);
    if (primitives > 0) buffer->drawChunk(chunk_, &channelMask_, presentMask, declaration, nullptr, 0);
    chunk_ = GeometryChunk();
    writePointer_ = nullptr;
    vertexCount_ = 0;
}

// --- The device's entries -------------------------------------------------------------

void GraphicsDevice::immediateBegin(int32_t kind, const uint32_t* channelMask) {
    immediate_.begin(*this, kind, channelMask);
}
void GraphicsDevice::immediateVertex(float x, float y, float z) { immediate_.vertex(*this, x, y, z); }
void GraphicsDevice::immediateEnd() { immediate_.end(*this); }

void GraphicsDevice::immediateNormal(float x, float y, float z) {
    float* normal = immediate_.current.normal;
    normal[0] = x;
    normal[1] = y;
    normal[2] = z;
}

void GraphicsDevice::immediateColor(float r, float g, float b, float a) {
    float* color = immediate_.current.color;
    color[0] = r;
    color[1] = g;
    color[2] = b;
    color[3] = a;
}

void GraphicsDevice::immediateTexCoord(float u, float v, float w) {
    for (int32_t unit = 0; unit < kImmediateTexCoordUnits; ++unit)
        immediateMultiTexCoord(unit, u, v, w);
}

void GraphicsDevice::immediateMultiTexCoord(int32_t unit, float u, float v, float w) {
    if (unit < 0 || unit >= kImmediateTexCoordUnits) return;
    float* coordinates = immediate_.current.texCoords[unit];
    coordinates[0] = u;
    coordinates[1] = v;
    coordinates[2] = w;
}

namespace {

// Corners of the cube's six faces, counter-clockwise seen from outside.
constexpr int8_t kCubeFaces[6][4][3] = {
    {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}}, {{-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}},
    {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}}, {{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}},
    {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}, {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}},
};

// The polyhedron: a sphere of 6 segments and 4 stacks (two caps of 6 triangles,
// two bands of 12), scaled to the shape's size.
constexpr int32_t kSegments = 6;
constexpr int32_t kStacks = 4;
constexpr float kPolyhedronScale = 1.0f;
static_assert(2 * kSegments * (kStacks - 1) == kImmediatePolyhedronTriangles);

struct Direction {
    float x, y, z;
};

// Stack 0 is the +y pole and stack 4 the -y pole; segment 6 comes round to segment 0, up to
// rounding. Stack 2 with segment 0 gives about (1, 0, 0).
Direction sphereDirection(int32_t stack, int32_t segment) {
    const double pi = 3.14159265358979323846;
    const double polar = pi * stack / kStacks;
    const double azimuth = 2.0 * pi * segment / kSegments;
    return {float(std::sin(polar) * std::cos(azimuth)), float(std::cos(polar)),
            float(std::sin(polar) * std::sin(azimuth))};
}

}  // namespace

void GraphicsDevice::drawImmediateShape(float x, float y, float z, float size, int32_t kind) {
    if (kind == kImmediateShapeCube) {
        immediateBegin(kPrimitiveQuads, nullptr);
        for (const auto& face : kCubeFaces) {
            for (const auto& corner : face) {
                // size is half the edge: with size 1 at the origin the corners lie at -1 and 1.
                immediateVertex(x + size * corner[0], y + size * corner[1], z + size * corner[2]);
            }
        }
        immediateEnd();
        return;
    }
    if (kind == kImmediateShapePolyhedron) {
        const float radius = size * kPolyhedronScale;
        auto emit = [&](const Direction& d) { immediateVertex(x + radius * d.x, y + radius * d.y, z + radius * d.z); };
        immediateBegin(kPrimitiveTriangles, nullptr);
        for (int32_t stack = 0; stack < kStacks; ++stack) {
            for (int32_t segment = 0; segment < kSegments; ++segment) {
                const Direction a = sphereDirection(stack, segment);
                const Direction b = sphereDirection(stack, segment + 1);
                const Direction c = sphereDirection(stack + 1, segment);
                const Direction d = sphereDirection(stack + 1, segment + 1);
                // Each cell is split along a-d. In the first stack a and b are both the pole, so
                // their triangle would have no area; in the last stack the same holds for c and d.
                // That leaves 6 + 12 + 12 + 6 = 36 triangles, or 108 vertices, which fit in one
                // chunk.
                if (stack != 0) {
                    emit(a);
                    emit(b);
                    emit(d);
                }
                if (stack != kStacks - 1) {
                    emit(a);
                    emit(d);
                    emit(c);
                }
            }
        }
        immediateEnd();
        return;
    }
    StdString text =
        formatString("drawImmediateShape: unknown shape kind %d (0 cube, 1 polyhedron); nothing drawn", kind);
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
}

}  // namespace engine
