/*
 * Reduces a contour's straight points to fewer vertices, in one of two ways picked by
 * simplifyContour. Mode 1 repeats a cycle: refresh the normal, side and cost of the vertices on
 * the work list, then let removeCheapestVertex take out one vertex and refill that list for the
 * next round. Other modes keep two far-apart vertices and split the chains between them through a
 * heap until the budget is met. The per-vertex cost, area and side and the work list live in the
 * TracedContour, so the helpers rely on simplifyContour having set them up first.
 */
#include "renderers/sprites/ContourSimplification.h"

#include <algorithm>
#include <cmath>

#include "math/Bounds.h"
#include "math/MathUtils.h"
#include "math/PolynomialRoots.h"

namespace engine {

namespace {

// A chain runs from `from` forward to `to`, wrapping past the last index and leaving `to` out;
// farthest is where it would be split, and count, its length in points, is the heap key.
struct SplitCandidate {
    int32_t from;
    int32_t to;
    int32_t farthest;
    int32_t count;
};

bool fewerPoints(const SplitCandidate& a, const SplitCandidate& b) { return a.count < b.count; }

// The distance t by which a and b move along their normals until the line
// through them passes through p: cross((b + t nb) - (a + t na), p - (a + t na)) = 0.
bool pushDistance(const Vector2& a, const Vector2& b, const Vector2& na, const Vector2& nb, const Vector2& p,
                  float& t) {
    // For unit normals g is the cosine of the angle between them, so pairs at a right angle or
    // more, and pairs that are parallel, give no distance.
    const float g = dot(na, nb);
    if (g < 0.0f || floatsNearlyEqualUlps(g, 0.0f, kContourUlps) || floatsNearlyEqualUlps(g, 1.0f, kContourUlps))
        return false;
    auto cross = [](const Vector2& u, const Vector2& v) {
        const float first = u.x * v.y;
        const float second = u.y * v.x;
        return first - second;
    };
    const Vector2 chord = b - a;
    const Vector2 spread = nb - na;
    const Vector2 toVertex = p - a;
    // Worked through for a = (0,0), b = (4,0), na = (-0.6,-0.8), nb = (0.6,-0.8) and p = (2,-1):
    // the coefficients are 0.96, 2 and -4, the roots 1.25 and about -3.33, and t = 1.25 puts both
    // ends at y = -1, level with p.
    const float quadratic = -cross(spread, na);
    const float linear = cross(spread, toVertex) - cross(chord, na);
    const float constant = cross(chord, toVertex);
    float r0 = 0.0f, r1 = 0.0f;
    const int32_t roots = solveQuadratic(quadratic, linear, constant, r0, r1);
    if (roots == 0) return false;
    if (roots == 1) r1 = r0;
    return pickPositiveRoot(r0, r1, t);
}

// Vertex i's normal from the contour as it is now, without storing it.
Vector2 currentNormal(const Contour& points, int32_t i) {
    Contour triple(kMemBookkeeping);
    const int32_t n = points.size();
    triple.push_back(points[wrapIndex(n, i - 1)]);
    triple.push_back(points[i]);
    triple.push_back(points[wrapIndex(n, i + 1)]);
    computeVertexNormal(triple, 1);
    return triple[1].normal;
}

void pushCandidate(const Contour& points, DynamicArray<SplitCandidate>& heap, int32_t from, int32_t to) {
    SplitCandidate candidate{from, to, -1, 0};
    candidate.farthest = farthestOnChain(points, from, to, candidate.count);
    // A chain of its start alone has nothing left to keep.
    if (candidate.farthest < 0 || candidate.farthest == from) return;
    heap.push_back(candidate);
    std::push_heap(heap.begin(), heap.end(), fewerPoints);
}

void simplifyByFarthestPoints(TracedContour& contour, int32_t target) {
    const Contour& straight = contour.straightPoints;
    const int32_t n = straight.size();
    if (target >= n) return;
    DynamicArray<uint8_t> kept(kMemBookkeeping);
    kept.resizeZeroed(n, kMemBookkeeping);
    // Two searches pick the starting pair: f is farthest from vertex 0 and g farthest from f. They
    // cut the closed contour into the chains f to g and g to f; if both were the same vertex, both
    // chains would be empty and nothing would be split.
    const int32_t f = farthestVertexFrom(straight, 0);
    const int32_t g = farthestVertexFrom(straight, f);
    kept[f] = 1;
    int32_t keptCount = 1;
    if (!kept[g]) {
        kept[g] = 1;
        ++keptCount;
    }
    DynamicArray<SplitCandidate> heap(kMemBookkeeping);
    pushCandidate(straight, heap, f, g);
    pushCandidate(straight, heap, g, f);
    while (!heap.empty() && keptCount < target) {
        std::pop_heap(heap.begin(), heap.end(), fewerPoints);
        const SplitCandidate best = heap.back();
        heap.pop_back();
        if (kept[best.farthest]) continue;
        kept[best.farthest] = 1;
        if (++keptCount >= target) break;
        pushCandidate(straight, heap, best.from, best.farthest);
        pushCandidate(straight, heap, best.farthest, best.to);
    }
    // Copying in index order keeps the contour's winding, whatever order the splits came in.
    contour.points.clear();
    for (int32_t i = 0; i < n; ++i) {
        if (kept[i]) contour.points.push_back(straight[i]);
    }
}

// The crossing of p..q with a side of the box: 0 x = minX, 1 x = maxX, 2 y = minY, 3 y = maxY.
Vector2 sideCrossing(const Vector2& p, const Vector2& q, int32_t side, float line) {
    // A vertical edge gives an infinite slope; it can only cross a y side, where the isfinite test
    // returns q.x directly. For p = (1,1), q = (3,5) and the line x = 2 the slope is 2, the
    // intercept -1 and the crossing (2,3).
    const float slope = (p.y - q.y) / (p.x - q.x);
    const float qs = q.x * slope;
    const float intercept = q.y - qs;
    if (side < 2) {
        const float sx = slope * line;
        return Vector2(line, sx + intercept);
    }
    if (!std::isfinite(slope)) return Vector2(q.x, line);
    return Vector2((line - intercept) / slope, line);
}

bool insideSide(const Vector2& p, int32_t side, float line) {
    switch (side) {
        case 0: return p.x >= line;
        case 1: return p.x <= line;
        case 2: return p.y >= line;
        default: return p.y <= line;
    }
}

}  // namespace

void cornerCost(TracedContour& contour, int32_t i) {
    Contour& points = contour.points;
    const int32_t n = points.size();
    ContourPoint& vertex = points[i];
    const Vector2& a = points[wrapIndex(n, i - 1)].position;
    const Vector2& b = points[wrapIndex(n, i + 1)].position;
    const float d = crossAt(a, b, vertex.position);
    vertex.push = 0.0f;
    vertex.cost = (d > 0.0f || floatsNearlyEqualUlps(d, 0.0f, kContourUlps)) ? d : kInvalidCost;
}

void pushOutCost(TracedContour& contour, int32_t i) {
    Contour& points = contour.points;
    const int32_t n = points.size();
    ContourPoint& vertex = points[i];
    // Set first, so each early return below leaves the vertex not removable.
    vertex.cost = kInvalidCost;
    vertex.push = 0.0f;
    // Vertices i - 2 to i + 2 have to be five different ones.
    if (n < 5) return;
    const ContourPoint& previous = points[wrapIndex(n, i - 1)];
    const ContourPoint& next = points[wrapIndex(n, i + 1)];
    const Vector2 a = previous.position;
    const Vector2 b = next.position;
    float t = 0.0f;
    if (!pushDistance(a, b, previous.normal, next.normal, vertex.position, t)) return;
    const Vector2 movedA = a + previous.normal * t;
    const Vector2 movedB = b + next.normal * t;
    const Vector2& e2 = points[wrapIndex(n, i - 2)].position;
    const Vector2& e3 = points[wrapIndex(n, i + 2)].position;
    // The four triangles cover the strip between the old edges and the new: one beside each outer
    // edge and one on each side of the removed vertex. They use crossAt as cornerCost does, so
    // cuts and pushes compare in the same unit.
    const float first = crossAt(e2, movedA, a);
    const float second = crossAt(movedA, vertex.position, a);
    const float third = crossAt(vertex.position, movedB, b);
    const float fourth = crossAt(movedB, e3, b);
    vertex.cost = ((first + second) + third) + fourth;
    vertex.push = t;
}

int32_t cheapestVertex(const TracedContour& contour) {
    int32_t best = -1;
    float bestTotal = kLargeFloat;
    for (int32_t i = 0; i < contour.points.size(); ++i) {
        const ContourPoint& point = contour.points[i];
        // Written as a negated test so that a NaN cost is skipped along with the negative marks.
        if (!(point.cost >= 0.0f)) continue;
        const float total = point.area + point.cost;
        if (total < bestTotal) {
            bestTotal = total;
            best = i;
        }
    }
    return best;
}

bool removeCheapestVertex(TracedContour& contour) {
    Contour& points = contour.points;
    const int32_t n = points.size();
    if (n < 5) return false;
    // Each failed attempt turns one cost negative and so takes that vertex out of the choice; n
    // failures leave none, and cheapestVertex then returns -1.
    for (int32_t attempt = 0; attempt <= n; ++attempt) {
        const int32_t i = cheapestVertex(contour);
        if (i < 0) return false;
        ContourPoint& vertex = points[i];
        const int32_t ia = wrapIndex(n, i - 1);
        const int32_t ib = wrapIndex(n, i + 1);
        if (vertex.side < 1) {
            // Costs are recomputed around each removal only, so the stored
            // normals of a and b (and the push distance from them) may predate
            // the last change next to them: the move is taken from the contour
            // as it is now, so the new edge passes through vertex i exactly.
            const Vector2 na = currentNormal(points, ia);
            const Vector2 nb = currentNormal(points, ib);
            float push = 0.0f;
            if (!pushDistance(points[ia].position, points[ib].position, na, nb, vertex.position, push)) {
                vertex.cost = kInvalidCost;
                continue;
            }
            const Vector2 movedA = points[ia].position + na * push;
            const Vector2 movedB = points[ib].position + nb * push;
            const Vector2 e2 = points[wrapIndex(n, i - 2)].position;
            const Vector2 e3 = points[wrapIndex(n, i + 2)].position;
            // The new edges replace the four from e2 to e3, and the middle one
            // passes through vertex i by construction: only the others can be crossed.
            const int32_t replaced = wrapIndex(n, i - 2);
            if (segmentIntersectsPolygonExcept(points, e2, movedA, replaced, 4) ||
                segmentIntersectsPolygonExcept(points, movedA, movedB, replaced, 4) ||
                segmentIntersectsPolygonExcept(points, movedB, e3, replaced, 4)) {
                vertex.cost = kRejectedCost;
                continue;
            }
            // No point moves until every check has passed, so a refused attempt changes only the
            // vertex's cost.
            points[ia].position = movedA;
            points[ib].position = movedB;
            points[ia].area += vertex.cost;
            points[ib].area += vertex.cost;
            contour.workList.push_back(wrapIndex(n, i - 2));
            contour.workList.push_back(ia);
            contour.workList.push_back(ib);
            contour.workList.push_back(wrapIndex(n, i + 2));
        } else {
            // The same for a cut: vertex i must still lie left of the chord.
            const float d = crossAt(points[ia].position, points[ib].position, vertex.position);
            if (!(d > 0.0f || floatsNearlyEqualUlps(d, 0.0f, kContourUlps))) {
                vertex.cost = kInvalidCost;
                continue;
            }
            if (segmentIntersectsPolygon(points, points[ia].position, points[ib].position)) {
                vertex.cost = kRejectedCost;
                continue;
            }
            points[ia].area += vertex.cost;
            points[ib].area += vertex.cost;
            contour.workList.push_back(i);
            contour.workList.push_back(ib);
        }
        points.erase(points.begin() + i);
        // Entries were pushed with indices from before the erase. For n = 8 and a push-out at i =
        // 3 they are 1, 2, 4, 5 and become 1, 2, 3, 4.
        for (int32_t& entry : contour.workList) {
            if (entry > i) --entry;
        }
        return true;
    }
    return false;
}

void clipContourAgainstSide(TracedContour& contour, int32_t side) {
    const Contour& points = contour.points;
    const int32_t n = points.size();
    if (n == 0) return;
    const float lines[4] = {contour.bounds.minX, contour.bounds.maxX, contour.bounds.minY, contour.bounds.maxY};
    const float line = lines[side & 3];
    Contour clipped(points.label());
    clipped.reserve(static_cast<uint32_t>(n) + 4);
    // Each edge p to q emits q when q is inside, preceded by the crossing when p is not; an edge
    // that leaves emits only its crossing. As q is what gets stored, four inside points 0 1 2 3
    // come out as 1 2 3 0, the same loop from another start.
    for (int32_t k = 0; k < n; ++k) {
        const ContourPoint& p = points[k];
        const ContourPoint& q = points[k + 1 < n ? k + 1 : 0];
        const bool pInside = insideSide(p.position, side, line);
        if (insideSide(q.position, side, line)) {
            if (!pInside) {
                ContourPoint crossing;
                crossing.position = sideCrossing(p.position, q.position, side, line);
                clipped.push_back(crossing);
            }
            clipped.push_back(q);
        } else if (pInside) {
            ContourPoint crossing;
            crossing.position = sideCrossing(p.position, q.position, side, line);
            clipped.push_back(crossing);
        }
    }
    contour.points.swap(clipped);
}

void clipContourToBounds(TracedContour& contour) {
    for (int32_t side = 0; side < 4; ++side) clipContourAgainstSide(contour, side);
}

int32_t farthestOnChain(const Contour& points, int32_t from, int32_t to, int32_t& count) {
    const int32_t n = points.size();
    count = 0;
    if (n == 0) return -1;
    const Vector2 a = points[from].position;
    const Vector2 b = points[to].position;
    int32_t farthest = -1;
    float greatest = -1.0f;
    // The walk wraps: with n = 8, from 6 to 2 it visits 6, 7, 0 and 1, so count is 4. Because
    // greatest starts below zero, even a chain lying on its chord yields an index.
    for (int32_t k = from; k != to; k = wrapIndex(n, k + 1)) {
        const float distance = pointSegmentDistanceSquaredForm(points[k].position, a, b);
        if (distance >= greatest) {
            greatest = distance;
            farthest = k;
        }
        ++count;
    }
    return farthest;
}

void simplifyContour(TracedContour& contour, float tolerance, int32_t mode) {
    contour.points = contour.straightPoints;
    const int32_t n = contour.points.size();
    const float clamped = clamp(tolerance, 0.0f, 1.0f);
    // Truncated towards zero: tolerance 0.25 on 30 points gives 22. The floor applied below is 5
    // in mode 1 and 4 otherwise.
    int32_t target = static_cast<int32_t>((1.0f - clamped) * static_cast<float>(n));
    if (n < 5) return;
    if (mode != 1) {
        simplifyByFarthestPoints(contour, target < 4 ? 4 : target);
        return;
    }
    if (target < 5) target = 5;
    Contour& points = contour.points;
    for (ContourPoint& point : points) {
        point.area = 0.0f;
        point.cost = kInvalidCost;
    }
    contour.workList.clear();
    for (int32_t i = 0; i < n; ++i) contour.workList.push_back(i);
    for (;;) {
        const int32_t count = points.size();
        // All normals and sides come before any cost, because pushOutCost reads the normals of
        // both neighbours, which may be on the list too.
        for (int32_t& entry : contour.workList) {
            entry = wrapIndex(count, entry);
            computeVertexNormal(points, entry);
            computeVertexSide(points, entry);
        }
        for (int32_t entry : contour.workList) {
            if (points[entry].cost == kRejectedCost) continue;
            if (points[entry].side < 1) {
                pushOutCost(contour, entry);
            } else {
                cornerCost(contour, entry);
            }
        }
        contour.workList.clear();
        if (!removeCheapestVertex(contour)) break;
        // count was taken before the removal, so a run that nothing else stops ends one below
        // target: at target 5 the last pass starts with 5 vertices and leaves 4.
        if (count <= target) break;
    }
    if (contour.sign == kOuterContour) clipContourToBounds(contour);
}

}  // namespace engine
