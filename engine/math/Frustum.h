#pragma once
// Geometry of view and light volumes for shadow set-up, light culling and
// scissoring: frustum corners and slices, slice bounding spheres, square
// pyramids, convex polygon clipping, the screen rectangle of clipped polygons
// and the part of a frustum inside a box with its extrusion along a direction.
//
// Pure computation: any thread, no locks, no reports. Nothing allocates except
// the caller's output array of clipFrustumToBoxAndExtrude.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "math/Bounds.h"
#include "math/Matrix4x4.h"
#include "math/Vector3.h"

namespace engine {

// A homogeneous w closer to zero than this is not divided by; the point becomes zero.
constexpr float kFrustumMinW = 1e-7f;

// Near corners 0-3, then far corners 4-7, each ring in the order (−x, −y),
// (+x, −y), (+x, +y), (−x, +y) of normalised device coordinates. This ring
// order is not the bit order of box corners.
struct FrustumCorners {
    Vector3 corners[8];
};

// Corners at clip depth −1 (near) and +1 (far) through the inverse view-projection.
void computeFrustumCorners(const Matrix4x4& inverseViewProjection, FrustumCorners& out);
// The slice between depth fractions a and b (0 = near, 1 = far). out may be corners.
void interpolateFrustumCorners(const FrustumCorners& corners, float a, float b, FrustumCorners& out);
// A sphere holding the slice: one of its two diagonal spheres when that holds
// the other diagonal, else the sphere through four of its corners; a flat or
// skewed slice that this sphere does not hold is bounded from its centroid.
void frustumSliceBoundingSphere(const FrustumCorners& corners, Vector3& outCenter, float& outRadius);
// The sphere through four points. Coplanar points have none: false, and the
// points' centroid with the radius reaching the farthest of them.
bool circumsphere4(const Vector3 points[4], Vector3& outCenter, float& outRadius);
// Apex (matrix translation) and the four base corners (±distance/factor,
// ±distance/factor, distance) placed by matrix.
void squarePyramidPoints(float distance, float factor, const Matrix4x4& matrix, Vector3 outPoints[5]);

// Clips a convex polygon to the front of the plane (normal·p + distance >= 0).
// outVertices needs room for 2 × count vertices; each crossing point is also
// appended to cutPoints at cutCount (room for count more points). False, with
// outCount 0, when nothing is left or count < 3.
bool clipPolygonByPlane(int32_t count, const Vector3* vertices, const Plane& plane, int32_t& outCount,
                        Vector3* outVertices, int32_t& cutCount, Vector3* cutPoints);
// Clips each polygon (vertexCounts[i] vertices, stored back to back) by the
// plane, projects what remains by matrix and widens box to hold the projected
// points; then x and y of the box are limited to −1..1 (z is not). Returns box.
CornerBox clippedPolygonsScreenRect(const Vector3* vertices, int32_t polygonCount, const uint8_t* vertexCounts,
                                    const Plane& plane, const Matrix4x4& matrix, CornerBox& box);
// The frustum's faces clipped to the box, as points: every remaining vertex,
// each followed by the point where it leaves the box moving along −direction.
// The points are appended to out (callers collect several slices in one
// array); nothing is added when the frustum misses the box.
void clipFrustumToBoxAndExtrude(const FrustumCorners& corners, const Vector3& direction, const CornerBox& box,
                                DynamicArray<Vector3>& out);

}  // namespace engine
