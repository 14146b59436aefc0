#pragma once
// Triangle strips for the line-like renderers: a band along a list of points,
// as wide as the line parameters' width profile, coloured by their gradient,
// with mitred or rounded corners, optional rounded end caps and a u/v mapping.
//
// The points are taken into a generation space by one matrix (the view matrix
// for camera-facing strips, the renderer's own frame otherwise), widened in
// that space's xy plane and written back through a second matrix (normally the
// first's inverse), so the vertices come out in world space.
//
// Pure computation on the caller's thread: geometry jobs run it on workers
// against blocks they hold a reference on. Scratch comes from the calling
// thread's scratch memory. No reports: degenerate input (repeated points, a
// line of zero length, a U-turn) still gives finite vertices.

#include <cstddef>
#include <cstdint>

#include "math/Color.h"
#include "math/Matrix4x4.h"
#include "math/Vector3.h"

namespace engine {

class LineParameters;

// One vertex of a line strip, as the predefined line vertex layout reads it.
struct LineVertex {
    float x, y, z;
    ColorRGBA32 colour;  // bytes 0 and 2 exchanged when the device wants BGRA
    float u;             // along the line
    float v;             // across it: 1 on one side, 0 on the other
};
static_assert(sizeof(LineVertex) == 24 && offsetof(LineVertex, colour) == 12 && offsetof(LineVertex, v) == 20);

// Vertices of a strip of `pointCount` points: 2n + 2c(n − 2), plus 4k + 8 with
// caps, for c = cornerSteps and k = capSteps, each clamped into 0..90 as
// validation leaves them (the builder clamps the same way). Fewer than two
// points give none. Exactly what buildLineStripGeometry writes.
uint32_t lineStripVertexCount(uint32_t pointCount, int32_t cornerSteps, int32_t capSteps);

// Writes the strip of `count` (≥ 2) points at *cursor and advances it past the
// last vertex written (lineStripVertexCount of them). The matrices are
// column-major: toGeneration takes the points into generation space,
// fromGeneration takes the vertices out of it.
void buildLineStripGeometry(LineVertex** cursor, const LineParameters& parameters, const Matrix4x4& toGeneration,
                            const Matrix4x4& fromGeneration, const Vector3* points, uint32_t count);

}  // namespace engine
