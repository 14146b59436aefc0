#pragma once
// The 2D geometry sprite outlines are made of: the list of closed paths in
// which outlines are exchanged, the working vertex of the outline tracer and
// simplifier, and the floating-point primitives they share. All arithmetic is
// single precision, rounded after every step, so results do not depend on how
// the compiler keeps intermediates.
//
// Main thread or any worker: the functions touch only what they are given.
// Growth goes through the engine allocator (its out-of-memory handling);
// nothing here throws.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "math/Vector2.h"

namespace engine {

// The corners of the default path: a square from (low, low) to (high, high).
constexpr float kDefaultPathLow = -0.5f;
constexpr float kDefaultPathHigh = 0.5f;
// Lengths at or below this count as zero (normals, directions, crossings, de-duplication).
constexpr float kSmallLength = 1e-5f;
// A point this close to a segment lies on it for the collinear clean-up.
constexpr float kNearCollinearDistance = 1e-3f;
// The ULP distance every tolerant comparison here uses.
constexpr int32_t kContourUlps = 10;

// The tracer's and simplifier's vertex. side is +1 or -1; area is what earlier
// removals added at this vertex; cost and push are the current removal's
// price and push-out distance.
struct ContourPoint {
    Vector2 position;
    Vector2 normal;
    int32_t side = 0;
    float area = 0.0f;
    float cost = 0.0f;
    float push = 0.0f;
};
static_assert(sizeof(ContourPoint) == 32);

using Contour = DynamicArray<ContourPoint>;

// The line through p0 and p1: a x + b y + c is zero on it and equals
// cross(p1 - p0, q - p0) at q. flagA and flagB break ties on the line.
struct LineEquation2D {
    float a;
    float b;
    float c;
    uint8_t flagA;
    uint8_t flagB;
};

class PolygonPathList;

// What a sprite offers its outline through (the sprite asset fills it): the
// outline in world units under the given tracing settings; a negative extrude
// means the sprite's own.
class SpriteOutlineSource {
public:
    virtual void getOutline(float tolerance, uint8_t alphaThreshold, bool keepHoles, PolygonPathList& paths,
                            int32_t extrude) = 0;

protected:
    ~SpriteOutlineSource() = default;
};

// An ordered list of closed paths (the last point joins the first).
class PolygonPathList {
public:
    using Path = DynamicArray<Vector2>;

    PolygonPathList();

    // One path: (low, low), (low, high), (high, high), (high, low).
    void resetToDefault();
    int32_t pathCount() const { return paths_.size(); }
    const Path& path(int32_t index) const { return paths_[index]; }
    Path& path(int32_t index) { return paths_[index]; }
    // Fewer: the trailing paths go; more: empty paths are appended.
    void setPathCount(int32_t count);
    // Copies points into path index. Index 0 of an empty list first makes the
    // path; any other index outside the list is reported (false, nothing changed).
    bool setPath(int32_t index, const Path& points);
    // The list becomes one path holding a copy of the points.
    void setSinglePath(const Vector2* points, int32_t count);
    // One path of count points around centre, the first at (centre.x, centre.y + radius.y).
    void makeEllipse(int32_t count, const Vector2& radius, const Vector2& centre);
    // Points with an infinite or not-a-number coordinate become (0, 0).
    void removeNonFinitePoints();
    // The sprite's outline moved by offset.
    void extractSpriteOutline(SpriteOutlineSource& sprite, const Vector2& offset, float tolerance,
                              uint8_t alphaThreshold, bool keepHoles);

private:
    DynamicArray<Path> paths_;
};

// With different signs x == y (+0 equals -0); otherwise the distance of the
// two in representable steps is at most maxUlps.
bool floatsNearlyEqualUlps(float x, float y, int32_t maxUlps);
LineEquation2D edgeLineEquation(const Vector2& p0, const Vector2& p1);
// i taken into 0..n-1 as a ring index (n > 0).
int32_t wrapIndex(int32_t n, int32_t i);
// Twice the signed area of the triangle p, q, r.
float crossAt(const Vector2& p, const Vector2& q, const Vector2& r);
// Where a lies seen from b, as one of eight codes: 0 (-1, +1), 1 (-1, 0),
// 2 (-1, -1), 3 (0, -1), 4 (+1, -1), 5 (+1, 0), 6 (+1, +1), 7 (0, +1) by the
// signs of a - b; equal points give -1.
int32_t directionCode8(const Vector2& a, const Vector2& b);
// out = the smaller root when both are positive, else the larger; true when
// out is positive or zero within 10 ULPs.
bool pickPositiveRoot(float r1, float r2, float& out);
float pointSegmentDistance(const Vector2& p, const Vector2& a, const Vector2& b);
float pointSegmentDistanceSquaredForm(const Vector2& p, const Vector2& a, const Vector2& b);
bool pointNearSegment(const Vector2& p, const Vector2& a, const Vector2& b);
void removeNearCollinearPoints(Contour& contour);
// Store the vertex's normal (outward on a counter-clockwise contour) or side;
// false with fewer than 3 points.
bool computeVertexNormal(Contour& contour, int32_t i);
bool computeVertexSide(Contour& contour, int32_t i);
// Whether s..e crosses an edge of the contour that does not share an end with it.
bool segmentIntersectsPolygon(const Contour& contour, const Vector2& s, const Vector2& e);
// The same, leaving out the skipCount edges that start at vertices skipFrom,
// skipFrom + 1, ... (wrapping): the edges a change replaces.
bool segmentIntersectsPolygonExcept(const Contour& contour, const Vector2& s, const Vector2& e, int32_t skipFrom,
                                    int32_t skipCount);
// The vertex farthest from vertex k (the later of equals); -1 for an empty contour.
int32_t farthestVertexFrom(const Contour& contour, int32_t k);
float floorToFloat(float x);
float roundToFloat(float x);

}  // namespace engine
