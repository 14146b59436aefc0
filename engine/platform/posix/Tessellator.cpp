/*
 * Turns 2D contours into indexed triangles with the GLU tessellator. tessAddContour collects
 * points, and tessTesselate feeds them to GLU, whose callbacks append vertex indices to triangles
 * and crossing points to known. compactResult then builds the output arrays that the getters
 * expose. Errors met on the way are only recorded, in badInput and failed, and surface as a 0 from
 * tessTesselate. The arrays keep their storage between runs, so one Tessellator can be reused
 * cheaply.
 */
#include "platform/Tessellator.h"

#include <GL/glu.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace platform {

namespace {

// A growable C-heap array of plain values; false when the heap is out.
template <typename T>
struct HeapArray {
    T* data = nullptr;
    int32_t size = 0;
    int32_t capacity = 0;

    // Doubles from the current capacity, or from 16: a first request for 40 gives 64. It changes
    // capacity but not size.
    bool reserve(int32_t n) {
        if (n <= capacity) return true;
        int32_t grown = capacity > 0 ? capacity : 16;
        while (grown < n) grown *= 2;
        // When realloc fails the old block is still valid and still owned by data, so nothing is
        // lost.
        void* fresh = std::realloc(data, size_t(grown) * sizeof(T));
        if (fresh == nullptr) return false;
        data = static_cast<T*>(fresh);
        capacity = grown;
        return true;
    }
    bool push(const T& value) {
        if (size == capacity && !reserve(size + 1)) return false;
        data[size++] = value;
        return true;
    }
    void release() {
        std::free(data);
        data = nullptr;
        size = capacity = 0;
    }
};

}  // namespace

struct Tessellator {
    GLUtesselator* glu = nullptr;
    // Input: x, y per point, and where each contour starts (one past the last entry ends the last one).
    HeapArray<float> points;
    HeapArray<int32_t> contourStarts;
    // Set while contours are added; the next tessTesselate refuses the whole batch and clears it.
    bool badInput = false;
    // Work: every vertex the tessellator knows (the input points, then the
    // points it makes where edges cross), and the triangles over them.
    HeapArray<float> known;
    HeapArray<int32_t> triangles;
    // The GLU callbacks cannot return an error, so they set this for tessTesselate to check
    // afterwards.
    bool failed = false;
    // Output.
    HeapArray<float> vertices;
    HeapArray<int32_t> elements;
    // Maps an index in known to its index in vertices, with -1 for a point no triangle has used
    // yet.
    HeapArray<int32_t> remap;
};

namespace {

// Vertex data handed to the tessellator: the index into `known`, as a pointer value.
void* indexData(int32_t index) { return reinterpret_cast<void*>(static_cast<intptr_t>(index)); }
int32_t dataIndex(void* data) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(data)); }

void GLAPIENTRY onBegin(GLenum type, void* context) {
    // With an edge-flag callback the tessellator emits independent triangles only.
    if (type != GL_TRIANGLES) static_cast<Tessellator*>(context)->failed = true;
}

// Does nothing, but must stay registered: its presence is what keeps GLU from emitting strips and
// fans.
void GLAPIENTRY onEdgeFlag(GLboolean, void*) {}

void GLAPIENTRY onVertex(void* data, void* context) {
    Tessellator* tess = static_cast<Tessellator*>(context);
    if (!tess->triangles.push(dataIndex(data))) tess->failed = true;
}

void GLAPIENTRY onEnd(void*) {}

// Called where edges cross or points coincide. The new point goes after those already in known:
// with 8 input points, the first one made here gets index 8. GLU later passes that index to
// onVertex like any other.
void GLAPIENTRY onCombine(GLdouble coords[3], void* /*data*/[4], GLfloat /*weight*/[4], void** outData,
                          void* context) {
    Tessellator* tess = static_cast<Tessellator*>(context);
    const int32_t index = tess->known.size / 2;
    if (!tess->known.push(static_cast<float>(coords[0])) || !tess->known.push(static_cast<float>(coords[1]))) {
        tess->failed = true;
        *outData = indexData(0);
        return;
    }
    *outData = indexData(index);
}

void GLAPIENTRY onError(GLenum, void* context) { static_cast<Tessellator*>(context)->failed = true; }

// Drops the contents but keeps the allocated memory for the next run.
void clearResult(Tessellator* tess) {
    tess->vertices.size = 0;
    tess->elements.size = 0;
}

// Keeps the vertices the triangles use, numbered in order of first use.
bool compactResult(Tessellator* tess) {
    const int32_t knownCount = tess->known.size / 2;
    if (!tess->remap.reserve(knownCount) || !tess->elements.reserve(tess->triangles.size)) return false;
    // Filling with 0xff bytes makes each int32_t entry -1, the mark for not yet numbered.
    if (knownCount > 0) std::memset(tess->remap.data, 0xff, size_t(knownCount) * sizeof(int32_t));
    tess->remap.size = knownCount;
    for (int32_t i = 0; i < tess->triangles.size; ++i) {
        const int32_t from = tess->triangles.data[i];
        if (from < 0 || from >= knownCount) return false;
        // For triangles 5 2 7 and 7 2 9, the points 5, 2, 7 and 9 become 0, 1, 2 and 3, so
        // elements holds 0 1 2 2 1 3 and vertices holds four points.
        int32_t& to = tess->remap.data[from];
        if (to < 0) {
            to = tess->vertices.size / 2;
            if (!tess->vertices.push(tess->known.data[2 * from]) || !tess->vertices.push(tess->known.data[2 * from + 1]))
                return false;
        }
        // Written without a capacity check because the reserve at the top made room for all the
        // indices.
        tess->elements.data[tess->elements.size++] = to;
    }
    return true;
}

}  // namespace

Tessellator* tessNewTess() {
    Tessellator* tess = new (std::nothrow) Tessellator();
    if (tess == nullptr) return nullptr;
    tess->glu = gluNewTess();
    if (tess->glu == nullptr) {
        // Nothing has been stored in the arrays yet, so a plain delete is enough here, unlike in
        // tessDeleteTess.
        delete tess;
        return nullptr;
    }
    gluTessCallback(tess->glu, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(onBegin));
    gluTessCallback(tess->glu, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(onEdgeFlag));
    gluTessCallback(tess->glu, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(onVertex));
    gluTessCallback(tess->glu, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(onEnd));
    gluTessCallback(tess->glu, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(onCombine));
    gluTessCallback(tess->glu, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(onError));
    gluTessProperty(tess->glu, GLU_TESS_BOUNDARY_ONLY, GL_FALSE);
    return tess;
}

void tessDeleteTess(Tessellator* tess) {
    if (tess == nullptr) return;
    gluDeleteTess(tess->glu);
    // HeapArray has no destructor, so an array added to Tessellator must also be released here.
    tess->points.release();
    tess->contourStarts.release();
    tess->known.release();
    tess->triangles.release();
    tess->vertices.release();
    tess->elements.release();
    tess->remap.release();
    delete tess;
}

// Copies the first two floats of each point; size counts floats and stride counts bytes. With size
// 3 and stride 12, the third coordinate is skipped. An empty or null contour is ignored, while a
// malformed one spoils the batch.
void tessAddContour(Tessellator* tess, int32_t size, const void* points, int32_t stride, int32_t count) {
    if (tess == nullptr || count <= 0 || points == nullptr) return;
    if (size < 2 || stride < size * static_cast<int32_t>(sizeof(float))) {
        tess->badInput = true;
        return;
    }
    // The start is kept as a point index, not a float index. Reserving two floats per point here
    // lets the loop below store without checks.
    if (!tess->contourStarts.push(tess->points.size / 2) || !tess->points.reserve(tess->points.size + 2 * count)) {
        tess->badInput = true;
        return;
    }
    const unsigned char* at = static_cast<const unsigned char*>(points);
    for (int32_t i = 0; i < count; ++i, at += stride) {
        float xy[2];
        // Copied bytewise because the caller's stride need not keep the floats aligned.
        std::memcpy(xy, at, sizeof(xy));
        if (!std::isfinite(xy[0]) || !std::isfinite(xy[1])) tess->badInput = true;
        tess->points.data[tess->points.size++] = xy[0];
        tess->points.data[tess->points.size++] = xy[1];
    }
}

// Returns 1 on success and 0 on failure. For a non-null tess the collected contours are consumed
// either way, so they must be added again for another run. With no contours it succeeds with an
// empty result.
int32_t tessTesselate(Tessellator* tess, int32_t windingRule, int32_t elementType, int32_t polySize,
                      int32_t vertexSize, const float* /*normal*/) {
    if (tess == nullptr) return 0;
    clearResult(tess);
    static constexpr GLdouble kRules[] = {GLU_TESS_WINDING_ODD, GLU_TESS_WINDING_NONZERO, GLU_TESS_WINDING_POSITIVE,
                                          GLU_TESS_WINDING_NEGATIVE, GLU_TESS_WINDING_ABS_GEQ_TWO};
    // Only triangles over 2D vertices are supported, and the winding rule must be an index into
    // kRules.
    const bool usable = !tess->badInput && windingRule >= 0 && windingRule < 5 && elementType == TESS_POLYGONS &&
                        polySize == 3 && vertexSize == 2;
    const int32_t pointCount = tess->points.size / 2;
    const int32_t contourCount = tess->contourStarts.size;
    tess->badInput = false;
    tess->failed = false;
    tess->known.size = 0;
    tess->triangles.size = 0;
    bool ok = usable && tess->known.reserve(tess->points.size);
    if (ok && contourCount > 0) {
        std::memcpy(tess->known.data, tess->points.data, size_t(tess->points.size) * sizeof(float));
        tess->known.size = tess->points.size;
        gluTessProperty(tess->glu, GLU_TESS_WINDING_RULE, kRules[windingRule]);
        // A zero normal lets the tessellator find the plane and the orientation itself.
        gluTessNormal(tess->glu, 0.0, 0.0, 0.0);
        // The second argument comes back as the context of each callback.
        gluTessBeginPolygon(tess->glu, tess);
        for (int32_t c = 0; c < contourCount; ++c) {
            const int32_t from = tess->contourStarts.data[c];
            // A contour ends where the next begins, and the last at pointCount: contours of 4 and
            // 3 points have starts 0 and 4 and cover 0 to 3 and 4 to 6.
            const int32_t to = c + 1 < contourCount ? tess->contourStarts.data[c + 1] : pointCount;
            gluTessBeginContour(tess->glu);
            for (int32_t i = from; i < to; ++i) {
                GLdouble coords[3] = {tess->points.data[2 * i], tess->points.data[2 * i + 1], 0.0};
                // The point's own index serves as vertex data, valid because known begins with a
                // copy of the input points in the same order.
                gluTessVertex(tess->glu, coords, indexData(i));
            }
            gluTessEndContour(tess->glu);
        }
        gluTessEndPolygon(tess->glu);
        // Checked only after gluTessEndPolygon, since until it returns the callbacks may still add
        // triangles or report failure.
        ok = !tess->failed && tess->triangles.size % 3 == 0 && compactResult(tess);
    }
    tess->points.size = 0;
    tess->contourStarts.size = 0;
    if (!ok) {
        clearResult(tess);
        return 0;
    }
    return 1;
}

int32_t tessGetVertexCount(const Tessellator* tess) { return tess != nullptr ? tess->vertices.size / 2 : 0; }
// The pointer stays valid only until the next tessTesselate, which may move the array, or
// tessDeleteTess.
const float* tessGetVertices(const Tessellator* tess) { return tess != nullptr ? tess->vertices.data : nullptr; }
int32_t tessGetElementCount(const Tessellator* tess) { return tess != nullptr ? tess->elements.size / 3 : 0; }
const int32_t* tessGetElements(const Tessellator* tess) { return tess != nullptr ? tess->elements.data : nullptr; }

}  // namespace platform
