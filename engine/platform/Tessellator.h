#pragma once
// Polygon tessellation: closed contours of 2D points in, triangles out, under
// a winding rule. A thin layer over the system's GLU tessellator in the calls
// sprite mesh generation makes (create, add contours, tessellate, read the
// vertices and the elements, delete).
//
// One tessellator belongs to one thread at a time; separate tessellators may
// run on separate threads. The memory is the C heap's. No call reports: a
// failure (non-finite coordinates, the tessellator's own errors, no memory)
// gives tessTesselate 0 and empty outputs.

#include <cstdint>

namespace platform {

struct Tessellator;

enum TessWindingRule : int32_t {
    TESS_WINDING_ODD = 0,
    TESS_WINDING_NONZERO = 1,
    TESS_WINDING_POSITIVE = 2,
    TESS_WINDING_NEGATIVE = 3,
    TESS_WINDING_ABS_GEQ_TWO = 4,
};

// Only polygons are offered: independent triangles (polySize 3) whose
// vertices index the vertex read-out.
enum TessElementType : int32_t {
    TESS_POLYGONS = 0,
};

// Null when there is no memory.
Tessellator* tessNewTess();
void tessDeleteTess(Tessellator* tess);

// Adds a closed contour of `count` points read from `points`, `stride` bytes
// apart; `size` is the number of floats per point that are coordinates (2:
// x, y; 3: x, y, z, of which z is ignored). Contours of fewer than 3 points
// add nothing to the result.
void tessAddContour(Tessellator* tess, int32_t size, const void* points, int32_t stride, int32_t count);

// Tessellates the contours added since the last call (which are then
// consumed). polySize must be 3 and vertexSize 2; normal is ignored (the
// contours lie in the xy plane). Returns 1 on success, 0 on failure.
int32_t tessTesselate(Tessellator* tess, int32_t windingRule, int32_t elementType, int32_t polySize,
                      int32_t vertexSize, const float* normal);

// The result of the last tessellation: vertexSize floats per vertex (only the
// vertices the elements use, in order of first use, including points made
// where edges cross), and polySize vertex indices per element.
int32_t tessGetVertexCount(const Tessellator* tess);
const float* tessGetVertices(const Tessellator* tess);
int32_t tessGetElementCount(const Tessellator* tess);
const int32_t* tessGetElements(const Tessellator* tess);

}  // namespace platform
