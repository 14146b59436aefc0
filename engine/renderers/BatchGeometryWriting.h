#pragma once
// What a batch writes of each piece it takes: its indices rebased onto the
// batch's vertices (strips stitched, quads as triangles), and appended
// geometry transformed to world space with its indices. The dynamic batch
// jobs write their streams with these.

#include <cstdint>

#include "math/Matrix4x4.h"

namespace engine {

// The indices a batch writes for a submesh: six per four quad indices; for
// strips the stored count, 2 more when batch vertices precede it, 1 more
// when the count is odd; otherwise the stored count.
uint32_t batchedIndexCount(int32_t topology, uint32_t storedCount, bool followsOtherVertices);

// Copies count indices adding base - firstVertex (16-bit arithmetic). For a
// strip with stitch, the previous index written and the first rebased index
// come first; an odd strip ends with its last index once more. Returns the
// indices written.
uint32_t copyIndicesRebased(uint16_t* destination, const uint16_t* source, uint32_t count, uint32_t firstVertex,
                            uint32_t base, bool strip, bool stitch, uint16_t previousIndex);
// Quads (a, b, c, d) as triangles (a, b, c, a, c, d), rebased; returns the
// indices written (six per whole quad).
uint32_t copyQuadIndicesAsTriangles(uint16_t* destination, const uint16_t* source, uint32_t count,
                                    uint32_t firstVertex, uint32_t base);

// A piece of geometry appended to a batch: its vertices in one stream
// (position first; normal and tangent at their byte offsets from the
// position, -1 without), the channels copied as they are, and its indices.
struct AppendedGeometry {
    const uint8_t* vertices = nullptr;
    uint32_t stride = 0;
    uint32_t vertexCount = 0;
    int32_t normalOffset = -1;
    int32_t tangentOffset = -1;
    const uint8_t* copySource = nullptr;  // null: nothing copied
    uint32_t copyStride = 0;
    uint32_t copyBytes = 0;  // a multiple of 4
    const uint16_t* indices = nullptr;
    uint32_t indexCount = 0;
};
// Transforms the geometry's vertices by the matrix into vertexOut (the batch
// kernels' vertex), with a default normal and tangent where channelMask asks
// for them (channels 1 and 7) and the geometry has none; then appends its
// indices with baseVertex added (copied as they are for base 0) and advances
// indexOut past them. Returns the vertex output past the last vertex.
uint8_t* appendTransformedGeometry(uint8_t* vertexOut, uint16_t*& indexOut, const Matrix4x4& matrix,
                                   const AppendedGeometry& geometry, uint32_t baseVertex, uint32_t channelMask);

}  // namespace engine
