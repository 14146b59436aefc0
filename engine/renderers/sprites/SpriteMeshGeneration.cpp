/*
 * Turns a rectangle of a texture into a tight triangle mesh and, in the other direction, a
 * triangle list into its outline. generateSpriteMesh drives the first path: it finds the pixel
 * window, takes the caller's paths or traces the alpha of the copied pixels, tessellates the
 * contours and converts the points to world units about the pivot. Contours and tessellated points
 * are in pixels from the window's corner until that last step. Results go through optional
 * pointers in the request, and the old vertices and indices are replaced only once a new mesh with
 * triangles exists.
 */
#include "renderers/sprites/SpriteMeshGeneration.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "gfx/textures/FlatTexture.h"
#include "objects/model/ObjectRegistry.h"
#include "platform/HashMap.h"
#include "platform/Tessellator.h"

namespace engine {

namespace {

// An undirected edge of a triangle list and how many triangles use it.
struct TriangleEdge {
    // The ends keep the direction of the triangle that inserted the edge first, which later lets
    // boundary edges be chained end to start.
    int32_t a;
    int32_t b;
    // Mutable because elements of a hash set are const through its iterators. Changing it in place
    // is allowed since neither the hash nor the comparison looks at it.
    mutable int32_t count;
};

// Puts the smaller index first, so that 3-7 and 7-3 hash alike. It must treat direction just as
// TriangleEdgeEqual does, or a shared edge would be entered twice and taken for a boundary.
struct TriangleEdgeHash {
    size_t operator()(const TriangleEdge& edge) const {
        const uint32_t low = static_cast<uint32_t>(edge.a < edge.b ? edge.a : edge.b);
        const uint32_t high = static_cast<uint32_t>(edge.a < edge.b ? edge.b : edge.a);
        return std::hash<uint64_t>()((uint64_t(high) << 32 | low) * 0x9E3779B97F4A7C15ull);
    }
};

struct TriangleEdgeEqual {
    bool operator()(const TriangleEdge& x, const TriangleEdge& y) const {
        return (x.a == y.a && x.b == y.b) || (x.a == y.b && x.b == y.a);
    }
};

// Routes table memory to the hash map label; both the edge set and the point grid use it.
struct EdgeSetBackend {
    static void* allocate(size_t bytes, size_t alignment) {
        return memAllocate(bytes, alignment, kMemHashMap, 0, ENGINE_MEM_SITE);
    }
    static void free(void* block) { memFree(block, kMemHashMap); }
};

using EdgeCountSet = platform::DenseHashSet<TriangleEdge, TriangleEdgeHash, TriangleEdgeEqual,
                                            platform::HashMapAllocator<TriangleEdge, EdgeSetBackend>>;

// Stored points by grid cell (cells kSmallLength wide, so a match lies in one
// of the 3 x 3 cells around a point), chained through `next`.
class PointGrid {
public:
    // A dense hash table needs a reserved key that marks free slots, set before the first lookup
    // or insertion.
    PointGrid() { heads_.set_empty_key(Cell{kEmptyCell, kEmptyCell}); }

    // Returns the lowest index of a stored point within kSmallLength on both axes, or -1. The
    // lowest is kept across all nine cells, so the answer does not depend on the order in which
    // cells are visited.
    int32_t find(const DynamicArray<Vector2>& stored, const Vector2& point) const {
        const Cell centre = cellOf(point);
        int32_t best = -1;
        for (int64_t dy = -1; dy <= 1; ++dy) {
            for (int64_t dx = -1; dx <= 1; ++dx) {
                auto found = heads_.find(Cell{centre.x + dx, centre.y + dy});
                if (found == heads_.end()) continue;
                // A chain runs from the newest point to the oldest, so the first match is not the
                // lowest and the whole chain is walked.
                for (int32_t k = found->second; k >= 0; k = next_[k]) {
                    if ((best < 0 || k < best) && std::fabs(stored[k].x - point.x) <= kSmallLength &&
                        std::fabs(stored[k].y - point.y) <= kSmallLength)
                        best = k;
                }
            }
        }
        return best;
    }

    // Indices must arrive as 0, 1, 2 and so on without gaps, because next_ is addressed by point
    // index and grows by one entry per call.
    void add(const Vector2& point, int32_t index) {
        // Insertion leaves an existing entry alone, so it yields the old head, which becomes the
        // new point's successor. With points 0 and 4 in one cell, the head ends as 4, next_[4] is
        // 0 and next_[0] is -1.
        auto inserted = heads_.insert({cellOf(point), index});
        next_.push_back(inserted.second ? -1 : inserted.first->second);
        inserted.first->second = index;
    }

private:
    struct Cell {
        int64_t x;
        int64_t y;
        bool operator==(const Cell& other) const { return x == other.x && y == other.y; }
    };
    struct CellHash {
        size_t operator()(const Cell& cell) const {
            return std::hash<uint64_t>()(uint64_t(cell.x) * 0x9E3779B97F4A7C15ull ^ uint64_t(cell.y));
        }
    };
    // Cells saturate well inside the range, so the empty key and its neighbours never occur.
    static constexpr int64_t kEmptyCell = INT64_MIN;
    static constexpr double kCellLimit = 4.0e18;

    static int64_t cellAxis(float value) {
        double cell = std::floor(static_cast<double>(value) / static_cast<double>(kSmallLength));
        // Negated so that a NaN also lands on the lower limit; converting a NaN or an out-of-range
        // double to an integer is undefined.
        if (!(cell > -kCellLimit)) cell = -kCellLimit;
        if (cell > kCellLimit) cell = kCellLimit;
        return static_cast<int64_t>(cell);
    }
    static Cell cellOf(const Vector2& point) { return Cell{cellAxis(point.x), cellAxis(point.y)}; }

    platform::DenseHashMap<Cell, int32_t, CellHash, std::equal_to<Cell>,
                           platform::HashMapAllocator<std::pair<const Cell, int32_t>, EdgeSetBackend>>
        heads_;
    DynamicArray<int32_t> next_ = DynamicArray<int32_t>(kMemBookkeeping);
};

// A directed edge used by one triangle; the direction is what the chaining follows.
struct BoundaryEdge {
    int32_t start;
    int32_t end;
};

// Gives null for an unset reference, an object that cannot be found and an object that is no
// texture. The type is checked before the cast because an instance id may name any object.
TextureBase* resolveTexture(const ObjectReference& reference) {
    if (reference.instanceId == 0) return nullptr;
    ReflectedObject* object = resolveInstanceId(reference.instanceId);
    if (object == nullptr || !object->isDerivedFrom(*TextureBase::staticDescriptor())) return nullptr;
    return static_cast<TextureBase*>(object);
}

// The texture's pixels as RGBA32, when it keeps them (only flat textures do).
bool readTexturePixels(TextureBase* texture, Color32* out, size_t count) {
    // The count is passed on as a 32-bit signed number, so larger ones are refused before the
    // cast.
    if (out == nullptr || count > size_t(INT32_MAX) || !texture->isDerivedFrom(*FlatTexture::staticDescriptor()))
        return false;
    return static_cast<FlatTexture*>(texture)->readPixelsRgba32(0, out, static_cast<int32_t>(count));
}

// Allocations of the tracer's label that free themselves.
struct TracerBuffer {
    // Stays null for a size of 0. Copying is disabled because two owners would free the same
    // block.
    void* bytes = nullptr;
    explicit TracerBuffer(size_t size) {
        if (size > 0) bytes = memAllocate(size, 16, kMemBookkeeping, 0, ENGINE_MEM_SITE);
    }
    ~TracerBuffer() { memFree(bytes, kMemBookkeeping); }
    TracerBuffer(const TracerBuffer&) = delete;
    TracerBuffer& operator=(const TracerBuffer&) = delete;
};

}  // namespace

// Returns true when the rectangle is refused, in which case the outputs are untouched, and false
// when the window is set. The window covers each pixel the rectangle touches: x 10.5 with width 20
// gives x0 = 10 and x1 = 31, so 21 pixels.
bool spritePixelWindow(int32_t textureWidth, int32_t textureHeight, const float rect[4], int32_t& x0, int32_t& y0,
                       int32_t& x1, int32_t& y1) {
    const double left = std::floor(static_cast<double>(rect[0]));
    const double top = std::floor(static_cast<double>(rect[1]));
    const double right = std::ceil(static_cast<double>(rect[0] + rect[2]));
    const double bottom = std::ceil(static_cast<double>(rect[1] + rect[3]));
    // Written so that a NaN fails every test.
    if (!(left >= 0.0) || !(top >= 0.0) || !(right <= double(textureWidth) + 1.0) ||
        !(bottom <= double(textureHeight) + 1.0) || !(right >= left) || !(bottom >= top))
        return true;
    x0 = static_cast<int32_t>(left);
    y0 = static_cast<int32_t>(top);
    x1 = static_cast<int32_t>(right);
    y1 = static_cast<int32_t>(bottom);
    // The test above lets the far side pass the texture by up to one pixel after rounding. On a
    // width of 64, an edge at 64.3 rounds to 65, is accepted and is cut to 64 here, while 65.2
    // rounds to 66 and is refused.
    if (x1 > textureWidth) x1 = textureWidth;
    if (y1 > textureHeight) y1 = textureHeight;
    // Cutting the far side can put it before the near one: an empty rectangle at 65 on a width of
    // 64 has x0 = 65 and x1 = 64. The window is then made empty, so the width cannot be negative.
    if (x1 < x0) x1 = x0;
    if (y1 < y0) y1 = y0;
    return false;
}

// False means only that the mesh needs more than kSpriteMaxVertices points, and both arrays are
// then empty. True does not promise triangles: an empty set leaves the arrays as they were, and a
// failed tessellation leaves them empty, so callers test the indices.
bool tessellateContours(const OutlineSet& set, DynamicArray<Vector2>& vertices, DynamicArray<uint16_t>& indices,
                        bool snapToPixels) {
    if (set.contours.empty()) return true;
    vertices.clear();
    indices.clear();
    platform::Tessellator* tess = platform::tessNewTess();
    if (tess == nullptr) return true;
    Contour cleaned(kMemBookkeeping);
    for (const TracedContour& contour : set.contours) {
        cleaned = contour.points;
        // Works on a copy, so the caller's contours keep all their points.
        removeNearCollinearPoints(cleaned);
        if (cleaned.empty()) continue;
        platform::tessAddContour(tess, 2, cleaned.data(), sizeof(ContourPoint), cleaned.size());
    }
    bool fits = true;
    // With the nonzero rule, a contour wound against the one around it cuts a hole, while
    // overlapping contours of the same direction merge. A polygon size of 3 makes every element a
    // triangle, and 2 is the number of floats per point.
    if (platform::tessTesselate(tess, platform::TESS_WINDING_NONZERO, platform::TESS_POLYGONS, 3, 2, nullptr)) {
        const float* points = platform::tessGetVertices(tess);
        const int32_t pointCount = platform::tessGetVertexCount(tess);
        const int32_t* elements = platform::tessGetElements(tess);
        const int32_t triangleCount = platform::tessGetElementCount(tess);
        // Where each tessellated point went: the first stored point within
        // kSmallLength of it on both axes, searched once per point among the
        // stored points of the neighbouring grid cells (the same answer as a
        // search of the whole list, in linear time).
        DynamicArray<int32_t> placed(kMemBookkeeping);
        placed.resize(pointCount, -1);
        PointGrid grid;
        for (int32_t e = 0; e < triangleCount * 3 && fits; ++e) {
            const int32_t from = elements[e];
            if (from < 0 || from >= pointCount) continue;
            // The reference stays valid because placed is not resized inside the loop.
            int32_t& to = placed[from];
            if (to < 0) {
                const Vector2 point(points[2 * from], points[2 * from + 1]);
                to = grid.find(vertices, point);
                if (to < 0) {
                    // Tested only when a new point is needed, so corners that merge into stored
                    // points do not count against the limit.
                    if (vertices.size() >= kSpriteMaxVertices) {
                        fits = false;
                        break;
                    }
                    to = vertices.size();
                    vertices.push_back(point);
                    grid.add(point, to);
                }
            }
            // The narrowing relies on kSpriteMaxVertices being no more than 65536.
            indices.push_back(static_cast<uint16_t>(to));
        }
    }
    // Released before the overflow exit, so both results free the tessellator.
    platform::tessDeleteTess(tess);
    if (!fits) {
        vertices.clear();
        indices.clear();
        return false;
    }
    // Rounding follows the merging and only moves points, so the indices stay valid.
    if (snapToPixels) {
        for (Vector2& point : vertices) point = Vector2(roundToFloat(point.x), roundToFloat(point.y));
    }
    return true;
}

// An edge used by exactly one triangle lies on the outline. For triangles 0 1 2 and 2 3 0, the
// edge between 0 and 2 is counted twice and drops out, leaving 0-1, 1-2, 2-3 and 3-0, thus four
// points. Triangles with an index past the vertices and a partial last triangle are skipped.
void outlineFromTriangles(const DynamicArray<uint16_t>& indices, const DynamicArray<SpriteVertex>& vertices,
                          DynamicArray<Vector2>& points) {
    EdgeCountSet edges;
    // Corners come from unsigned indices, so no real edge can equal this key.
    edges.set_empty_key(TriangleEdge{-1, -1, 0});
    const int32_t vertexCount = vertices.size();
    for (int32_t t = 0; t + 2 < indices.size(); t += 3) {
        const int32_t corners[3] = {indices[t], indices[t + 1], indices[t + 2]};
        if (corners[0] >= vertexCount || corners[1] >= vertexCount || corners[2] >= vertexCount) continue;
        for (int32_t k = 0; k < 3; ++k) {
            // A second triangle finds the stored edge whichever way it runs and raises its count;
            // the stored direction stays that of the first.
            auto inserted = edges.insert(TriangleEdge{corners[k], corners[(k + 1) % 3], 1});
            if (!inserted.second) ++inserted.first->count;
        }
    }
    int32_t boundaryCount = 0;
    for (const TriangleEdge& edge : edges) boundaryCount += edge.count == 1 ? 1 : 0;
    DynamicArray<BoundaryEdge> chain(kMemScratch);
    chain.reserve(static_cast<uint32_t>(boundaryCount));
    for (const TriangleEdge& edge : edges) {
        if (edge.count == 1) chain.push_back(BoundaryEdge{edge.a, edge.b});
    }
    // Orders the edges in place: each step swaps in an edge that starts where the previous one
    // ended. When none does, as after a closed loop, the edge already there carries on, so several
    // loops follow one another in a single list. The time grows with the square of the boundary
    // length.
    for (int32_t position = 1; position < chain.size(); ++position) {
        const int32_t wanted = chain[position - 1].end;
        for (int32_t k = position; k < chain.size(); ++k) {
            if (chain[k].start == wanted) {
                const BoundaryEdge swapped = chain[position];
                chain[position] = chain[k];
                chain[k] = swapped;
                break;
            }
        }
    }
    points.clear();
    points.reserve(static_cast<uint32_t>(chain.size()));
    // The start is enough, since the end of an edge is the start of the next in its loop.
    for (const BoundaryEdge& edge : chain) {
        const Vector3& at = vertices[edge.start].position;
        points.push_back(Vector2(at.x, at.y));
    }
}

// An unresolved texture, a missing rect or rectOffset, or a refused window ends the call with
// every output unchanged.
void generateSpriteMesh(SpriteMeshRequest request) {
    TextureBase* texture = resolveTexture(request.texture);
    if (texture == nullptr || request.rect == nullptr || request.rectOffset == nullptr) return;
    const float* rect = request.rect;
    const int32_t textureWidth = texture->getDataWidth();
    const int32_t textureHeight = texture->getDataHeight();
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (spritePixelWindow(textureWidth, textureHeight, rect, x0, y0, x1, y1)) return;
    const int32_t w = x1 - x0;
    const int32_t h = y1 - y0;
    const float halfW = static_cast<float>(w) * 0.5f;
    const float halfH = static_cast<float>(h) * 0.5f;
    // The pivot in pixels from the window's corner. rectOffset is measured from the centre, and
    // the bracket removes the part of a pixel by which the window starts before the rectangle: for
    // x 10.5, width 20 and offset 0, it is 10.5 - 0.5 = 10.
    const Vector2 pivot(request.rectOffset[0] + halfW - (rect[0] - static_cast<float>(x0)),
                        request.rectOffset[1] + halfH - (rect[1] - static_cast<float>(y0)));
    // A scale and an offset per axis that lead from a world position back to a texture pixel. With
    // rect x 32, width 64, offset 0 and 100 pixels per unit, the pivot is 32 and the offset 64;
    // window pixel 48 sits at 0.16 units, and 0.16 * 100 + 64 = 80 = 32 + 48.
    if (request.uvTransform != nullptr) {
        request.uvTransform[0] = request.pixelsToUnits;
        request.uvTransform[1] = rect[0] + pivot.x;
        request.uvTransform[2] = request.pixelsToUnits;
        request.uvTransform[3] = rect[1] + pivot.y;
    }

    OutlineSet set;
    // The flag alone is not enough: without at least one path, the outline is traced from the
    // pixels.
    const bool custom = request.useCustomPaths && request.paths != nullptr && request.paths->pathCount() > 0;
    if (custom) {
        const PolygonPathList& paths = *request.paths;
        for (int32_t p = 0; p < paths.pathCount(); ++p) {
            TracedContour& contour = set.contours.emplace_back();
            const PolygonPathList::Path& path = paths.path(p);
            contour.points.reserve(static_cast<uint32_t>(path.size()));
            for (const Vector2& point : path) {
                ContourPoint traced;
                // Custom paths are centred on the window, so half its size moves them to its
                // corner: in a window 64 wide, -32 becomes 0 and 32 becomes 64.
                traced.position = Vector2(point.x + halfW, point.y + halfH);
                contour.points.push_back(traced);
            }
            contour.imageWidth = w;
            contour.imageHeight = h;
            contour.bounds = contourBounds(contour);
        }
    } else {
        // Each factor is widened before multiplying, as the product of two 32-bit sizes could
        // overflow.
        const size_t windowBytes = size_t(w) * size_t(h) * 4;
        const size_t texturePixels = size_t(textureWidth > 0 ? textureWidth : 0) * size_t(textureHeight > 0 ? textureHeight : 0);
        TracerBuffer window(windowBytes);
        {
            // The inner scope frees the copy of the whole texture before the tracing begins,
            // leaving only the window's pixels allocated.
            TracerBuffer whole(texturePixels * sizeof(Color32));
            Color32* pixels = static_cast<Color32*>(whole.bytes);
            // On failure only uvTransform has been written; the paths, mesh and covered rectangle
            // stay as they were.
            if (!readTexturePixels(texture, pixels, texturePixels)) {
                reportError(formatString("The pixels of texture '%s' cannot be read to trace a sprite outline",
                                         texture->getName())
                                .c_str(),
                            0, __FILE__, __LINE__, kReportError, texture->getInstanceId());
                return;
            }
            // Rows are copied one by one because the texture's rows are longer than the window's.
            // With a texture 64 wide, x0 = 10 and y0 = 2, window row 1 starts at pixel 3 * 64 + 10
            // = 202.
            for (int32_t r = 0; r < h; ++r) {
                std::memcpy(static_cast<uint8_t*>(window.bytes) + size_t(r) * size_t(w) * 4,
                            pixels + size_t(y0 + r) * size_t(textureWidth) + size_t(x0), size_t(w) * 4);
            }
        }
        // From the threshold up, the request is capped at 1 and inverted, so a larger request
        // hands the tracer a smaller number: 1 and 1.5 both give 0. Lower values pass through
        // unchanged.
        const float tolerance = request.tolerance >= kSpriteToleranceThreshold
                                    ? 1.0f - (request.tolerance < 1.0f ? request.tolerance : 1.0f)
                                    : request.tolerance;
        uint32_t extrude = request.extrude;
        if (extrude < kSpriteMinExtrude) extrude = kSpriteMinExtrude;
        if (extrude > kSpriteMaxExtrude) extrude = kSpriteMaxExtrude;
        traceAlphaOutlines(set, static_cast<const uint8_t*>(window.bytes), w, h, tolerance, request.alphaThreshold,
                           request.keepHoles, extrude, 1.0f, request.mode);
        // When tracing, the path list is an output: its old paths are replaced by the cleaned
        // contours, in pixels from the pivot. With custom paths it is input and is not modified.
        if (request.paths != nullptr) {
            PolygonPathList& paths = *request.paths;
            paths.setPathCount(set.contours.size());
            Contour cleaned(kMemBookkeeping);
            for (int32_t c = 0; c < set.contours.size(); ++c) {
                cleaned = set.contours[c].points;
                removeNearCollinearPoints(cleaned);
                PolygonPathList::Path moved(kMemSmallArray);
                moved.reserve(static_cast<uint32_t>(cleaned.size()));
                for (const ContourPoint& point : cleaned) moved.push_back(point.position - pivot);
                paths.path(c) = static_cast<PolygonPathList::Path&&>(moved);
            }
        }
    }

    if (request.vertices != nullptr) {
        DynamicArray<Vector2> points(kMemBookkeeping);
        DynamicArray<uint16_t> triangles(kMemBookkeeping);
        // Only traced outlines snap to whole pixels; custom points keep their exact positions.
        if (!tessellateContours(set, points, triangles, !custom)) {
            reportError(formatString("The tight mesh of a sprite over texture '%s' needs more than %d vertices; the "
                                     "geometry stays as it was",
                                     texture->getName(), kSpriteMaxVertices)
                            .c_str(),
                        0, __FILE__, __LINE__, kReportError, texture->getInstanceId());
        } else if (!triangles.empty()) {
            // Reached only with triangles at hand, so an outline that yields none leaves the
            // previous geometry in place.
            DynamicArray<SpriteVertex>& vertices = *request.vertices;
            vertices.clear();
            if (request.indices != nullptr) {
                DynamicArray<uint16_t>& indices = *request.indices;
                indices.clear();
                indices.reserve(static_cast<uint32_t>(triangles.size()));
                // Reading the whole list backwards keeps the groups of three but reverses the
                // winding of each triangle: 0 1 2, 2 3 0 becomes 0 3 2, 2 1 0.
                for (int32_t i = triangles.size() - 1; i >= 0; --i) indices.push_back(triangles[i]);
            }
            vertices.reserve(static_cast<uint32_t>(points.size()));
            for (const Vector2& point : points) {
                SpriteVertex vertex;
                // pixelsToUnits must not be 0. At 100, a point 50 pixels right of the pivot ends
                // at x = 0.5.
                const Vector2 local = (point - pivot) / request.pixelsToUnits;
                vertex.position = Vector3(local.x, local.y, 0.0f);
                vertex.uv = Vector2();
                vertices.push_back(vertex);
            }
        }
    }

    // Falls back to the whole window, in pixels from its own corner, when the contours give no
    // bounds.
    if (request.coveredRect != nullptr && !unionContourBounds(set, request.coveredRect)) {
        request.coveredRect[0] = 0.0f;
        request.coveredRect[1] = 0.0f;
        request.coveredRect[2] = static_cast<float>(w);
        request.coveredRect[3] = static_cast<float>(h);
    }
}

}  // namespace engine
