/*
 * Computes frustum corners, slices and bounding spheres, and clips polygons and whole frustums
 * against planes. Corners 0 to 3 form the near ring and 4 to 7 the far ring in the same order, so
 * corner i + 4 lies on the same side edge as corner i; slicing, sphere fitting and the face table
 * depend on this. The clipping functions share clipPolygon, which passes each kept point to a
 * callback that decides where it is stored.
 */
#include "math/Frustum.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// Goes round the square, so neighbouring entries share an edge. The face table in
// clipFrustumToBoxAndExtrude needs this order.
constexpr float kRing[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};

// The normal points to the kept side, and a point exactly on the plane counts as inside.
inline bool isOutside(const Vector3& p, const Plane& plane) { return dot(plane.normal, p) + plane.distance < 0.0f; }

// Sutherland-Hodgman over one polygon; emit(point, isCutPoint) receives the
// kept vertices and crossing points in order. Returns how many were emitted.
template <typename Emit>
int32_t clipPolygon(int32_t count, const Vector3* vertices, const Plane& plane, Emit&& emit) {
    // Fewer than three vertices enclose no area and emit nothing.
    if (count < 3) return 0;
    int32_t emitted = 0;
    bool currentOutside = isOutside(vertices[0], plane);
    for (int32_t i = 0; i < count; ++i) {
        const Vector3& current = vertices[i];
        const Vector3& next = vertices[i + 1 == count ? 0 : i + 1];
        const bool nextOutside = isOutside(next, plane);
        // The crossing goes out before the end vertex, which keeps the output in order round the
        // polygon. For the square from −1 to 1 in kRing order and the half-space x ≥ 0, the output
        // is (0, −1), (1, −1), (1, 1), (0, 1).
        if (currentOutside != nextOutside) {
            Vector3 crossing;
            if (intersectSegmentPlane(current, next, plane, crossing)) {
                emit(crossing, true);
                ++emitted;
            }
        }
        if (!nextOutside) {
            emit(next, false);
            ++emitted;
        }
        currentOutside = nextOutside;
    }
    return emitted;
}

// Applies the matrix and the perspective divide. A w too close to zero would give huge or infinite
// coordinates, so the origin is returned instead.
inline Vector3 projectPoint(const Matrix4x4& matrix, const Vector3& v) {
    Vector4 p = matrix.multiplyVector4(Vector4(v, 1.0f));
    if (std::fabs(p.w) > kFrustumMinW) return {p.x / p.w, p.y / p.w, p.z / p.w};
    return Vector3::zero();
}

// The largest polygon a byte count can describe.
constexpr int32_t kMaxPolygonVertices = 255;

// Scratch polygon list for the frustum-box clip: the six faces plus at most
// five cut polygons. Vertices past the capacity are dropped, so a pathological
// input gives fewer points, never an overrun.
struct PolygonList {
    // Vertices are packed back to back and counts holds the length of each polygon, so a reader
    // finds the next polygon by adding the current count. A polygon is written as beginPolygon,
    // addVertex calls, endPolygon, and beginPolygon returning false means there is no entry left
    // for it.
    static constexpr int32_t kMaxPolygons = 11;
    static constexpr int32_t kMaxVertices = 512;

    int32_t polygonCount = 0;
    int32_t vertexCount = 0;
    int32_t openCount = 0;  // vertices of the polygon being added
    uint8_t counts[kMaxPolygons];
    Vector3 vertices[kMaxVertices];

    void clear() {
        polygonCount = 0;
        vertexCount = 0;
        openCount = 0;
    }
    bool beginPolygon() {
        openCount = 0;
        return polygonCount < kMaxPolygons;
    }
    void addVertex(const Vector3& v) {
        // The second limit keeps openCount within the uint8_t stored by endPolygon.
        if (vertexCount == kMaxVertices || openCount == kMaxPolygonVertices) return;
        vertices[vertexCount++] = v;
        ++openCount;
    }
    // Keeps the polygon begun last when it has any vertex.
    void endPolygon() {
        if (openCount > 0 && polygonCount < kMaxPolygons) counts[polygonCount++] = static_cast<uint8_t>(openCount);
        openCount = 0;
    }
};

}  // namespace

// Sends the corners of the clip-space cube, with z from −1 to 1, back through the inverse matrix.
void computeFrustumCorners(const Matrix4x4& inverseViewProjection, FrustumCorners& out) {
    for (int depth = 0; depth < 2; ++depth) {
        const float z = depth == 0 ? -1.0f : 1.0f;
        for (int i = 0; i < 4; ++i) {
            out.corners[4 * depth + i] =
                projectPoint(inverseViewProjection, Vector3(kRing[i][0], kRing[i][1], z));
        }
    }
}

void interpolateFrustumCorners(const FrustumCorners& corners, float a, float b, FrustumCorners& out) {
    // Weighted form: exact at the fractions 0 and 1.
    for (int i = 0; i < 4; ++i) {
        // Both corners are copied before anything is written, so out may be the same object as
        // corners. Near z 1 and far z 101 with a = 0.5 give 51.
        const Vector3 nearCorner = corners.corners[i];
        const Vector3 farCorner = corners.corners[i + 4];
        out.corners[i] = nearCorner * (1.0f - a) + farCorner * a;
        out.corners[i + 4] = nearCorner * (1.0f - b) + farCorner * b;
    }
}

// A center and radius fit a point p when 2 · center · p + k = |p|², with k = radius² − |center|².
// Four points give four linear equations, solved here by Cramer's rule. Points (1, 0, 0), (−1, 0,
// 0), (0, 1, 0) and (0, 0, 1) all have s = 1, so the s column equals the column of ones, the
// center's determinants vanish and the result is the origin with radius 1.
bool circumsphere4(const Vector3 points[4], Vector3& outCenter, float& outRadius) {
    Matrix4x4 a, dx, dy, dz, c;
    for (int r = 0; r < 4; ++r) {
        const Vector3& p = points[r];
        const float s = sqrMagnitude(p);
        const float rowA[4] = {p.x, p.y, p.z, 1.0f};
        const float rowX[4] = {s, p.y, p.z, 1.0f};
        const float rowY[4] = {p.x, s, p.z, 1.0f};
        const float rowZ[4] = {p.x, p.y, s, 1.0f};
        const float rowC[4] = {s, p.x, p.y, p.z};
        for (int col = 0; col < 4; ++col) {
            a.get(r, col) = rowA[col];
            dx.get(r, col) = rowX[col];
            dy.get(r, col) = rowY[col];
            dz.get(r, col) = rowZ[col];
            c.get(r, col) = rowC[col];
        }
    }
    const float detA = a.determinant();
    // Zero means the points lie in one plane and do not fix a sphere.
    if (detA != 0.0f) {
        const float inverse2a = 0.5f / detA;
        const Vector3 center{dx.determinant() * inverse2a, dy.determinant() * inverse2a,
                             dz.determinant() * inverse2a};
        // The minus sign comes from the column order of c: s stands first instead of last, which
        // negates the determinant.
        const float radius2 = sqrMagnitude(center) - c.determinant() / detA;
        if (std::isfinite(center.x) && std::isfinite(center.y) && std::isfinite(center.z) && std::isfinite(radius2) &&
            radius2 >= 0.0f) {
            outCenter = center;
            outRadius = std::sqrt(radius2);
            return true;
        }
    }
    // The fallback still encloses the four points, but they need not lie on its surface; the false
    // result tells the caller so.
    Vector3 centroid = (points[0] + points[1] + points[2] + points[3]) * 0.25f;
    float radius2 = 0.0f;
    for (int i = 0; i < 4; ++i) radius2 = std::max(radius2, sqrMagnitude(points[i] - centroid));
    outCenter = centroid;
    outRadius = std::sqrt(radius2);
    return false;
}

void frustumSliceBoundingSphere(const FrustumCorners& corners, Vector3& outCenter, float& outRadius) {
    // Two near corners and two diagonally opposite far corners.
    const Vector3 p[4] = {corners.corners[0], corners.corners[3], corners.corners[5], corners.corners[7]};
    auto diameterSphere = [&](int first, int second, int other1, int other2) {
        const Vector3 center = (p[first] + p[second]) * 0.5f;
        const float radius2 = sqrMagnitude(p[first] - p[second]) * 0.25f;
        if (sqrMagnitude(p[other1] - center) > radius2 || sqrMagnitude(p[other2] - center) > radius2) return false;
        outCenter = center;
        outRadius = std::sqrt(radius2);
        return true;
    };
    // The far diagonal is tried first and suits wide slices. With a far half-width of 10 at depth
    // 10 and a near half-width of 1 at depth 1, the squared radius is 200 and a near corner lies
    // at squared distance 2 + 81 = 83, so it fits.
    if (diameterSphere(2, 3, 0, 1) || diameterSphere(0, 1, 2, 3)) return;
    // The sphere through the four corners holds the other four for the slices of
    // ordinary frustums. A flat slice (two of the four points coincide) has no such
    // sphere, and a skewed one may leave corners out: then the corners are bounded
    // from their centroid instead.
    Vector3 center;
    float radius;
    if (circumsphere4(p, center, radius)) {
        // The four defining corners lie on the surface, where rounding can put them slightly
        // outside, so the test allows a small margin.
        const float limit = radius * (1.0f + 1e-4f) + 1e-6f;
        bool holdsAll = true;
        for (const Vector3& corner : corners.corners) holdsAll = holdsAll && magnitude(corner - center) <= limit;
        if (holdsAll) {
            outCenter = center;
            outRadius = radius;
            return;
        }
    }
    Vector3 centroid = Vector3::zero();
    for (const Vector3& corner : corners.corners) centroid += corner;
    centroid *= 0.125f;
    float radius2 = 0.0f;
    for (const Vector3& corner : corners.corners) radius2 = std::max(radius2, sqrMagnitude(corner - centroid));
    outCenter = centroid;
    outRadius = std::sqrt(radius2);
}

// Writes the apex and then the four base corners in kRing order. factor is distance divided by
// half the base width, so distance 10 and factor 2 give a base reaching 5 to each side; it must
// not be zero.
void squarePyramidPoints(float distance, float factor, const Matrix4x4& matrix, Vector3 outPoints[5]) {
    const float half = distance / factor;
    outPoints[0] = matrix.getPosition();
    for (int i = 0; i < 4; ++i) {
        outPoints[i + 1] = matrix.multiplyPoint3(Vector3(kRing[i][0] * half, kRing[i][1] * half, distance));
    }
}

// outVertices must not overlap vertices, since vertex 0 is read again for the last edge after
// output has been written. A convex polygon needs room for count + 1 vertices and at most two cut
// points. cutCount is not reset here, so cut points from several calls can be collected in one
// array.
bool clipPolygonByPlane(int32_t count, const Vector3* vertices, const Plane& plane, int32_t& outCount,
                        Vector3* outVertices, int32_t& cutCount, Vector3* cutPoints) {
    int32_t written = 0;
    outCount = clipPolygon(count, vertices, plane, [&](const Vector3& v, bool isCut) {
        outVertices[written++] = v;
        if (isCut) cutPoints[cutCount++] = v;
    });
    return outCount != 0;
}

// Clipping comes before projection, so points beyond the plane never reach the divide. box is
// extended from the contents the caller gives it, and x and y are then limited to −1..1 while z is
// left as found.
CornerBox clippedPolygonsScreenRect(const Vector3* vertices, int32_t polygonCount, const uint8_t* vertexCounts,
                                    const Plane& plane, const Matrix4x4& matrix, CornerBox& box) {
    const Vector3* polygon = vertices;
    for (int32_t i = 0; i < polygonCount; ++i) {
        const int32_t count = vertexCounts[i];
        clipPolygon(count, polygon, plane, [&](const Vector3& v, bool) {
            const Vector3 p = projectPoint(matrix, v);
            box.min = minComponents(box.min, p);
            box.max = maxComponents(box.max, p);
        });
        // Advances even when the polygon was too short or fully clipped, because its vertices
        // still occupy the array.
        polygon += count;
    }
    box.min.x = std::max(box.min.x, -1.0f);
    box.min.y = std::max(box.min.y, -1.0f);
    box.max.x = std::min(box.max.x, 1.0f);
    box.max.y = std::min(box.max.y, 1.0f);
    return box;
}

void clipFrustumToBoxAndExtrude(const FrustumCorners& corners, const Vector3& direction, const CornerBox& box,
                                DynamicArray<Vector3>& out) {
    static constexpr int kFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                         {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    // The normals point into the box. With box.min.y = 2, a point at y = 5 gives 5 − 2 = 3 and is
    // kept.
    const Plane planes[6] = {{{0.0f, 1.0f, 0.0f}, -box.min.y}, {{0.0f, -1.0f, 0.0f}, box.max.y},
                             {{1.0f, 0.0f, 0.0f}, -box.min.x}, {{-1.0f, 0.0f, 0.0f}, box.max.x},
                             {{0.0f, 0.0f, 1.0f}, -box.min.z}, {{0.0f, 0.0f, -1.0f}, box.max.z}};

    // The two lists alternate: each plane reads current and fills next, and the swap makes the
    // result the input for the following plane.
    PolygonList lists[2];
    PolygonList* current = &lists[0];
    PolygonList* next = &lists[1];
    for (const auto& face : kFaces) {
        current->beginPolygon();
        for (int index : face) current->addVertex(corners.corners[index]);
        current->endPolygon();
    }

    Vector3 cutPoints[PolygonList::kMaxVertices];
    for (int p = 0; p < 6; ++p) {
        next->clear();
        int32_t cutCount = 0;
        const Vector3* polygon = current->vertices;
        for (int32_t i = 0; i < current->polygonCount; ++i) {
            const int32_t count = current->counts[i];
            if (next->beginPolygon()) {
                clipPolygon(count, polygon, planes[p], [&](const Vector3& v, bool isCut) {
                    next->addVertex(v);
                    if (isCut && cutCount < PolygonList::kMaxVertices) cutPoints[cutCount++] = v;
                });
                next->endPolygon();
            }
            polygon += count;
        }
        // The cut points close the solid along the plane; the last plane's cut is not needed.
        if (p < 5 && cutCount > 0 && next->beginPolygon()) {
            // The points are taken face by face, not sorted round the cut, and an edge shared by
            // two faces supplies its crossing twice: a cut through four side faces gives 8 points.
            for (int32_t i = 0; i < cutCount; ++i) next->addVertex(cutPoints[i]);
            next->endPolygon();
        }
        std::swap(current, next);
    }

    // Nothing of the frustum lies in the box, and out keeps what it held.
    if (current->vertexCount == 0) return;
    out.reserve(static_cast<uint32_t>(out.size() + 2 * current->vertexCount));
    const Vector3 backwards = -direction;
    for (int32_t i = 0; i < current->vertexCount; ++i) {
        const Vector3& v = current->vertices[i];
        out.push_back(v);
        Vector3 exit;
        // Follows the line from the vertex against direction to where it leaves the box, which
        // adds the space the vertex is swept through. The output is a set of points that may
        // contain duplicates, not a list of polygons.
        if (clipSegmentToBoxExit(v, backwards, box, exit)) out.push_back(exit);
    }
}

}  // namespace engine
