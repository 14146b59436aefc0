/*
 * Edits the lists of closed paths that outlines travel in and answers geometric questions about a
 * contour: distances, sides, crossings. The list's methods replace or move points and share no
 * state beyond the paths. The contour functions treat the vertex array as a ring, closing it
 * through wrapIndex or by joining the last vertex to the first; normals and sides are stored in
 * the vertices.
 */
#include "renderers/sprites/PolygonPaths.h"

#include <cmath>
#include <cstring>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "math/MathUtils.h"

namespace engine {

namespace {

// The edge normal (dy, -dx) of from -> to, normalised; zero when the edge is too short.
Vector2 edgeNormal(const Vector2& from, const Vector2& to) {
    // Points to the right of the direction of travel: (0, 0) to (0, 2) gives (2, 0), normalised to
    // (1, 0).
    const Vector2 normal(to.y - from.y, -(to.x - from.x));
    const float length = magnitude(normal);
    if (length > kSmallLength) return normal / length;
    return Vector2();
}

uint32_t floatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

}  // namespace

// ---- Path list ----

PolygonPathList::PolygonPathList() : paths_(kMemPolygonPaths) { resetToDefault(); }

void PolygonPathList::resetToDefault() {
    const Vector2 corners[4] = {{kDefaultPathLow, kDefaultPathLow},
                                {kDefaultPathLow, kDefaultPathHigh},
                                {kDefaultPathHigh, kDefaultPathHigh},
                                {kDefaultPathHigh, kDefaultPathLow}};
    setPathCount(1);
    Path& only = paths_[0];
    only.clear();
    only.reserve(4);
    for (const Vector2& corner : corners) only.push_back(corner);
}

void PolygonPathList::setPathCount(int32_t count) {
    // A negative count would keep the first loop popping from an empty list.
    if (count < 0) count = 0;
    while (paths_.size() > count) paths_.pop_back();
    while (paths_.size() < count) paths_.emplace_back(kMemPolygonPaths);
}

bool PolygonPathList::setPath(int32_t index, const Path& points) {
    if (index == 0 && paths_.empty()) setPathCount(1);
    if (index < 0 || index >= paths_.size()) {
        reportError(formatString("A polygon path list of %d paths has no path %d to set", paths_.size(), index).c_str(),
                    0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    Path& target = paths_[index];
    // When both are the same path, clearing the target would empty the source before it is copied.
    if (&target == &points) return true;
    target.clear();
    target.reserve(static_cast<uint32_t>(points.size()));
    for (const Vector2& point : points) target.push_back(point);
    return true;
}

void PolygonPathList::setSinglePath(const Vector2* points, int32_t count) {
    // The copy is finished before the list is cleared, so points may lie inside a path that is
    // being replaced. A count of zero or less leaves one empty path.
    Path copy(kMemPolygonPaths);
    if (count > 0) {
        copy.reserve(static_cast<uint32_t>(count));
        for (int32_t i = 0; i < count; ++i) copy.push_back(points[i]);
    }
    paths_.clear();
    paths_.push_back(static_cast<Path&&>(copy));
}

void PolygonPathList::makeEllipse(int32_t count, const Vector2& radius, const Vector2& centre) {
    Path points(kMemPolygonPaths);
    if (count > 0) {
        points.reserve(static_cast<uint32_t>(count));
        // The angle runs from the positive y axis towards positive x: count 4 and radius 1 give,
        // up to rounding, (0, 1), (1, 0), (0, -1) and (-1, 0) around the centre.
        const float step = kTwoPi / static_cast<float>(count);
        float angle = 0.0f;
        for (int32_t i = 0; i < count; ++i) {
            const float x = std::sin(angle) * radius.x;
            const float y = std::cos(angle) * radius.y;
            points.push_back(Vector2(x + centre.x, y + centre.y));
            angle += step;
        }
    }
    paths_.clear();
    paths_.push_back(static_cast<Path&&>(points));
}

void PolygonPathList::removeNonFinitePoints() {
    // An exponent with all bits set marks infinity and NaN. One such coordinate resets the whole
    // point, and the number of points stays the same.
    constexpr uint32_t kExponent = 0x7f800000u;
    for (Path& path : paths_) {
        for (Vector2& point : path) {
            if ((floatBits(point.x) & kExponent) == kExponent || (floatBits(point.y) & kExponent) == kExponent)
                point = Vector2();
        }
    }
}

void PolygonPathList::extractSpriteOutline(SpriteOutlineSource& sprite, const Vector2& offset, float tolerance,
                                           uint8_t alphaThreshold, bool keepHoles) {
    setPathCount(0);
    // An extrude of 0 overrides the sprite's own setting, which a negative value would select.
    sprite.getOutline(tolerance, alphaThreshold, keepHoles, *this, 0);
    if (offset.x == 0.0f && offset.y == 0.0f) return;
    for (Path& path : paths_) {
        for (Vector2& point : path) point += offset;
    }
}

// ---- Primitives ----

bool floatsNearlyEqualUlps(float x, float y, int32_t maxUlps) {
    const uint32_t xb = floatBits(x);
    const uint32_t yb = floatBits(y);
    // Across the sign just the two zeros are equal, however small the numbers are.
    if ((xb ^ yb) & 0x80000000u) return x == y;
    // Negative patterns count down from zero so that the order is monotonic.
    auto ordered = [](uint32_t bits) -> int64_t {
        return (bits & 0x80000000u) ? int64_t(0x80000000u) - int64_t(bits) : int64_t(bits);
    };
    // Both patterns have the same sign here. 1.0f and the next larger float are 1 apart.
    int64_t distance = ordered(xb) - ordered(yb);
    if (distance < 0) distance = -distance;
    return distance <= maxUlps;
}

LineEquation2D edgeLineEquation(const Vector2& p0, const Vector2& p1) {
    LineEquation2D line;
    // (0, 0) to (2, 0) gives a = 0, b = 2, c = 0, so (0, 1) on the left yields 2; points on the
    // right are negative.
    line.a = p0.y - p1.y;
    line.b = p1.x - p0.x;
    const float ax = -p0.x * line.a;
    const float by = line.b * p0.y;
    line.c = ax - by;
    // Set for rising edges and for level ones running towards negative x. Swapping two distinct
    // ends negates a and b, so exactly one of the two directions has the flag.
    line.flagA = line.a == 0.0f ? line.b < 0.0f : line.a < 0.0f;
    line.flagB = line.b != 0.0f ? line.b < 0.0f : line.a < 0.0f;
    return line;
}

int32_t wrapIndex(int32_t n, int32_t i) {
    if (i >= n) return i % n;
    // A C++ remainder takes the sign of the dividend, so the index is made non-negative first:
    // with n = 5, -1 becomes 5 - 0 - 1 = 4, and so does -6.
    if (i < 0) return n - ((-i - 1) % n) - 1;
    return i;
}

float crossAt(const Vector2& p, const Vector2& q, const Vector2& r) {
    const float first = (q.x - p.x) * (r.y - p.y);
    const float second = (q.y - p.y) * (r.x - p.x);
    return first - second;
}

int32_t directionCode8(const Vector2& a, const Vector2& b) {
    static constexpr int32_t kCodes[9] = {0, 1, 2, 7, -1, 3, 6, 5, 4};
    auto sign = [](float v) { return v > 0.0f ? 1 : (v < 0.0f ? -1 : 0); };
    const int32_t sx = sign(a.x - b.x);
    const int32_t sy = sign(a.y - b.y);
    return kCodes[3 * sx - sy + 4];
}

bool pickPositiveRoot(float r1, float r2, float& out) {
    if (r1 > 0.0f && r2 > 0.0f) {
        out = r1 < r2 ? r1 : r2;
    } else {
        out = r1 > r2 ? r1 : r2;
    }
    // A negative out differs in sign from zero, so the ULP test adds just the zeros. Roots -1 and
    // -4 give false, yet out is still written as -1.
    return out > 0.0f || floatsNearlyEqualUlps(out, 0.0f, kContourUlps);
}

float pointSegmentDistance(const Vector2& p, const Vector2& a, const Vector2& b) {
    const Vector2 d = b - a;
    const float length = magnitude(d);
    const Vector2 direction = length > kSmallLength ? d / length : d;
    const float t = clamp(dot(p - a, direction), 0.0f, length);
    return magnitude(a + direction * t - p);
}

float pointSegmentDistanceSquaredForm(const Vector2& p, const Vector2& a, const Vector2& b) {
    const Vector2 d = b - a;
    const float along = dot(p - a, d);
    // Also catches a segment of no length, where along is 0, so the division below has a positive
    // divisor.
    if (along <= 0.0f) return magnitude(a - p);
    const float lengthSquared = dot(d, d);
    if (along >= lengthSquared) return magnitude(b - p);
    const float t = along / lengthSquared;
    return magnitude(a + d * t - p);
}

bool pointNearSegment(const Vector2& p, const Vector2& a, const Vector2& b) {
    // The segment counts, not its endless line: (5, 0) is 3 away from (0, 0)..(2, 0), so the tip
    // of a spike stays.
    return pointSegmentDistanceSquaredForm(p, a, b) <= kNearCollinearDistance;
}

void removeNearCollinearPoints(Contour& contour) {
    // In place: each middle point is tested against the last point kept and
    // its successor, as erasing it from the array one by one would.
    const int32_t n = contour.size();
    if (n >= 3) {
        // kept is both the number of points kept and the next slot to write. It never passes i, so
        // no unread point is overwritten.
        int32_t kept = 1;
        for (int32_t i = 1; i + 1 < n; ++i) {
            if (pointNearSegment(contour[i].position, contour[kept - 1].position, contour[i + 1].position)) continue;
            contour[kept++] = contour[i];
        }
        contour[kept++] = contour[n - 1];
        contour.resize(kept);
    }
    // The loop leaves out both ends of the array, so they are tested across the seam, the last one
    // against what the first test left. The size checks stop the removal at two points.
    if (contour.size() >= 3) {
        const int32_t last = contour.size() - 1;
        if (pointNearSegment(contour[0].position, contour[last].position, contour[1].position))
            contour.erase(contour.begin());
    }
    if (contour.size() >= 3) {
        const int32_t last = contour.size() - 1;
        if (pointNearSegment(contour[last].position, contour[last - 1].position, contour[0].position))
            contour.pop_back();
    }
}

bool computeVertexNormal(Contour& contour, int32_t i) {
    const int32_t n = contour.size();
    if (n < 3) return false;
    const Vector2& previous = contour[wrapIndex(n, i - 1)].position;
    const Vector2& current = contour[i].position;
    const Vector2& next = contour[wrapIndex(n, i + 1)].position;
    // Both edges weigh the same whatever their length. On a spike that turns straight back they
    // cancel, and the normal becomes zero.
    const Vector2 sum = edgeNormal(previous, current) + edgeNormal(current, next);
    const float length = magnitude(sum);
    contour[i].normal = length > kSmallLength ? sum / length : Vector2();
    return true;
}

bool computeVertexSide(Contour& contour, int32_t i) {
    const int32_t n = contour.size();
    if (n < 3) return false;
    const Vector2& a = contour[wrapIndex(n, i - 1)].position;
    const Vector2& b = contour[wrapIndex(n, i + 1)].position;
    const Vector2& p = contour[i].position;
    const LineEquation2D line = edgeLineEquation(a, b);
    const float ax = line.a * p.x;
    const float by = line.b * p.y;
    const float v = ax + by + line.c;
    // On a counter-clockwise contour a convex corner lies right of the line between its neighbours
    // and gets -1, a reflex one +1. A vertex exactly on the line is decided by the line's
    // direction, so the side is never 0.
    contour[i].side = (v > 0.0f || (v == 0.0f && line.flagA)) ? 1 : -1;
    return true;
}

bool segmentIntersectsPolygon(const Contour& contour, const Vector2& s, const Vector2& e) {
    return segmentIntersectsPolygonExcept(contour, s, e, 0, 0);
}

bool segmentIntersectsPolygonExcept(const Contour& contour, const Vector2& s, const Vector2& e, int32_t skipFrom,
                                    int32_t skipCount) {
    const int32_t n = contour.size();
    const float ex = e.x - s.x;
    const float ey = e.y - s.y;
    for (int32_t i = 0; i < n; ++i) {
        // Counts the steps from skipFrom round the ring: with n = 6, skipFrom = 5 and skipCount =
        // 2, edges 5 and 0 give 0 and 1 and are skipped.
        if (skipCount > 0 && wrapIndex(n, i - skipFrom) < skipCount) continue;
        const Vector2& p = contour[i].position;
        const Vector2& q = contour[i + 1 < n ? i + 1 : 0].position;
        if (p == s || q == e || p == e || q == s) continue;
        const float qx = q.x - p.x;
        const float qy = q.y - p.y;
        const float spy = s.y - p.y;
        const float spx = s.x - p.x;
        const float d = spy * qx - spx * qy;
        const float u = spy * ex - spx * ey;
        const float denominator = ex * qy - ey * qx;
        // Parallel edges are passed over, even those lying on the segment. Otherwise r is the
        // place of the crossing along s..e and t along the edge, ends included.
        if (std::fabs(denominator) < kSmallLength) continue;
        const float r = d / denominator;
        const float t = u / denominator;
        if (r >= 0.0f && r <= 1.0f && t >= 0.0f && t <= 1.0f) return true;
    }
    return false;
}

int32_t farthestVertexFrom(const Contour& contour, int32_t k) {
    const int32_t n = contour.size();
    if (n == 0) return -1;
    const Vector2 from = contour[k].position;
    int32_t best = -1;
    // Starting below zero lets a vertex at distance 0 win, so a contour of one vertex returns 0
    // and not -1.
    float bestDistance = -1.0f;
    for (int32_t i = 0; i < n; ++i) {
        const float distance = magnitude(contour[i].position - from);
        if (distance >= bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

float floorToFloat(float x) { return std::floor(x); }

// Halves go up below zero too: -2.5 becomes -2, where std::round gives -3.
float roundToFloat(float x) { return std::floor(x + 0.5f); }

}  // namespace engine
