#pragma once
// Reduces a traced, straightened contour to a vertex budget set by a
// tolerance in 0..1 (0 keeps the most).
//
// Mode 1 never uncovers what the contour covered: each step removes the
// vertex whose removal adds the least area, by cutting off a reflex corner or
// by pushing the two neighbours out along their normals until the edge
// between them passes through the removed vertex, and it refuses any step
// whose new edges would cross the contour. Outer contours grow, holes shrink.
// Any other mode keeps a budget of vertices chosen by splitting the longest
// chain at its point farthest from the chord.
//
// Any thread; works on the caller's contour only.

#include <cstdint>

#include "renderers/sprites/OutlineTracing.h"

namespace engine {

// Costs that mark a vertex as not removable (costs of removable vertices are
// not negative): for now (recomputed when a neighbour changes), and for good
// (its removal would have crossed the contour; it is never tried again).
constexpr float kInvalidCost = -1.0f;
constexpr float kRejectedCost = -2.0f;

// The points are rebuilt from the straight points, then reduced.
void simplifyContour(TracedContour& contour, float tolerance, int32_t mode);
// Vertex i's removal cost and push distance, for a cut and for a push-out.
void cornerCost(TracedContour& contour, int32_t i);
void pushOutCost(TracedContour& contour, int32_t i);
// The removable vertex of least accumulated area + cost (the first of
// equals), or -1.
int32_t cheapestVertex(const TracedContour& contour);
// Removes the cheapest vertex whose removal crosses no edge; false when none can go.
bool removeCheapestVertex(TracedContour& contour);
// Clips the contour to its bounds, one side at a time: x >= minX, x <= maxX, y >= minY, y <= maxY.
void clipContourToBounds(TracedContour& contour);
// side: 0 x >= minX, 1 x <= maxX, 2 y >= minY, 3 y <= maxY.
void clipContourAgainstSide(TracedContour& contour, int32_t side);
// The farthest point from the chord between points from and to, walking from
// `from` up to but not including `to`; the later of equals. count is the
// number of points walked; -1 for an empty chain.
int32_t farthestOnChain(const Contour& points, int32_t from, int32_t to, int32_t& count);

}  // namespace engine
