#pragma once
// Boxes, spheres, rays, segments, triangles and planes, and the tests between
// them that culling, shadows, probes and picking use.
//
// Pure computation: any thread, no allocation, no locks, no reports. A
// degenerate input (parallel ray, empty point set, singular axes) gives false
// and the defined output each function states.

#include <cmath>
#include <cstdint>
#include <limits>

#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

namespace engine {

// Centre ± extent; extents are half sizes and not negative. Corner k has +extent
// on x when bit 0 of k is set, on y for bit 1, on z for bit 2: corner 0 is the
// minimum and corner 7 the maximum.
struct AABB {
    Vector3 center;
    Vector3 extent;
};

// min..max, corners in the same bit order as AABB.
struct CornerBox {
    Vector3 min;
    Vector3 max;
};

// A point p is in front of (inside) the plane when dot(normal, p) + distance >= 0.
struct Plane {
    Vector3 normal;
    float distance;
};

// The direction need not be unit length; ray parameters are in its units.
struct Ray {
    Vector3 origin;
    Vector3 direction;
};

struct Sphere {
    Vector3 center;
    float radius;
};

// Four planes stored component-wise for four-lane tests.
struct alignas(16) PlaneBlock {
    float nx[4];
    float ny[4];
    float nz[4];
    float d[4];
};

static_assert(sizeof(AABB) == 24 && sizeof(CornerBox) == 24 && sizeof(Plane) == 16 && sizeof(Sphere) == 16);
static_assert(sizeof(PlaneBlock) == 64);

constexpr float kLargeFloat = std::numeric_limits<float>::max();
// Starts minimum searches; its negation starts maximum searches.
constexpr Vector3 kLargeVector{kLargeFloat, kLargeFloat, kLargeFloat};
// Initial far parameter of the segment-box clip.
constexpr float kSegmentClipFar = 1e8f;
// A direction component below this counts as zero in the segment-box clip.
constexpr float kSegmentClipParallel = 1e-8f;
// Box axes whose normalised dot product stays below this count as perpendicular.
constexpr float kPerpendicularAxesDot = 1e-5f;

// Boxes and points.
void aabbCorners(const AABB& box, Vector3 outCorners[8]);
bool aabbContainsPoint(const AABB& box, const Vector3& point);
// The point clamped into the box and its squared distance; a point inside gives itself and 0.
void closestPointOnAABB(const Vector3& point, const AABB& box, Vector3& outPoint, float& outSqrDistance);
// Inline: the light and culling loops call these once per pair. A NaN
// distance on an axis counts as 0; the sum is (x² + z²) + y².
inline float sqrDistancePointAABB(const AABB& box, const Vector3& point) {
    const float ex = std::fabs(point.x - box.center.x) - box.extent.x;
    const float ey = std::fabs(point.y - box.center.y) - box.extent.y;
    const float ez = std::fabs(point.z - box.center.z) - box.extent.z;
    const float x = ex > 0.0f ? ex : 0.0f;
    const float y = ey > 0.0f ? ey : 0.0f;
    const float z = ez > 0.0f ? ez : 0.0f;
    return (x * x + z * z) + y * y;
}
inline bool sphereIntersectsAABB(const AABB& box, const Sphere& sphere) {
    return sqrDistancePointAABB(box, sphere.center) < sphere.radius * sphere.radius;
}
// Box of the transformed box: centre through M, extent through |upper-left 3x3|.
// Inline: per-object set-up paths call it once per object.
inline void transformAABB(const AABB& box, const Matrix4x4& matrix, AABB& out) {
    const float* m = matrix.m;
    const Vector3& e = box.extent;
    const Vector3 center = matrix.multiplyPoint3(box.center);
    out.extent = Vector3{std::fabs(m[0]) * e.x + std::fabs(m[4]) * e.y + std::fabs(m[8]) * e.z,
                         std::fabs(m[1]) * e.x + std::fabs(m[5]) * e.y + std::fabs(m[9]) * e.z,
                         std::fabs(m[2]) * e.x + std::fabs(m[6]) * e.y + std::fabs(m[10]) * e.z};
    out.center = center;
}
void transformAABBByRotation(const AABB& box, const Vector3& position, const Quaternion& rotation, AABB& out);
// The box seen from the frame placed at position with rotation.
void inverseTransformAABB(const AABB& box, const Vector3& position, const Quaternion& rotation, AABB& out);
void transformAABBByCorners(const AABB& box, const Matrix4x4& matrix, AABB& out);
void transformCornerBox(const CornerBox& box, const Matrix4x4& matrix, CornerBox& out);
// Box of the points, transformed by matrix first unless it is null or the
// identity. No points: centre zero and extent kLargeVector.
void aabbFromPoints(AABB& out, const Matrix4x4* matrix, const Vector3* points, int32_t count);
// a lies inside b; faces may touch.
bool boxInsideBox(const AABB& a, const AABB& b);
// Touching boxes do not overlap.
bool aabbOverlap(const AABB& a, const AABB& b);
// Touching boxes overlap.
bool aabbOverlapInclusive(const AABB& a, const AABB& b);
bool cornerBoxOverlap(const CornerBox& a, const CornerBox& b);
// False (out untouched) when they do not overlap.
bool cornerBoxIntersection(const CornerBox& a, const CornerBox& b, CornerBox& out);
float triangleArea(const Vector3& a, const Vector3& b, const Vector3& c);
// Grows the min/max box so that it holds the point. A box that starts as
// {kLargeVector, -kLargeVector} holds nothing and becomes the point itself.
void encapsulatePoint(CornerBox& box, const Vector3& point);
// Centre (min + max) / 2 and extent (max - min) / 2.
void minMaxToAABB(AABB& out, const CornerBox& box);

// Rays, segments and triangles. Parameters t are in units of the direction.
bool intersectRayTriangle(const Ray& ray, const Vector3& a, const Vector3& b, const Vector3& c, float& outT);
bool rayHitsTriangle(const Ray& ray, const Vector3& a, const Vector3& b, const Vector3& c);
// Slab test; a ray starting inside gives a negative tNear.
bool intersectRayAABB(const Ray& ray, const AABB& box, float& outNear, float& outFar);
bool rayHitsAABB(const Ray& ray, const AABB& box, float& outNear);
// True for a hit in front of the origin (t > 0); outT is set whenever the ray is not parallel.
bool intersectRayPlane(const Ray& ray, const Plane& plane, float& outT);
// The point where segment a..b crosses the plane; false when parallel or not crossing.
bool intersectSegmentPlane(const Vector3& a, const Vector3& b, const Plane& plane, Vector3& outPoint);
// Clips origin + t·direction, t in [0, kSegmentClipFar], to the box and gives the
// point where the clipped part ends. False (out untouched) when it misses the box.
bool clipSegmentToBoxExit(const Vector3& origin, const Vector3& direction, const CornerBox& box, Vector3& outPoint);

// Plane sets: false as soon as the box (or sphere) lies wholly behind one plane.
// Inline: a loop over boxes against the same six planes regroups them once.
inline bool intersectAABBFrustum(const AABB& box, const Plane planes[6]);
bool intersectAABBPlanes(const AABB& box, const Plane* planes, int32_t count);
// Only planes whose bit is set are tested (plane i ↔ bit i); mask 0 gives true.
bool intersectAABBPlanesMasked(const AABB& box, const Plane* planes, uint32_t mask);
bool intersectAABBPlaneArray(const Plane* planes, int32_t count, const AABB& box);
// Regroups planes four at a time, repeating the last plane in an incomplete
// group; returns count rounded up to a multiple of four. outBlocks holds (count + 3) / 4 blocks.
int32_t planesToBlocks(const Plane* planes, int32_t count, PlaneBlock* outBlocks);
// planeCount is the number of planes (rounded or not); four are tested per block.
bool intersectAABBPlaneBlocks(const AABB& box, const PlaneBlock* blocks, int32_t planeCount);
bool intersectSpherePlaneBlocks(const Sphere& sphere, const PlaneBlock* blocks, int32_t planeCount);
// 0 when the point is in front of every plane; otherwise, of the planes it lies
// behind, the distance to the nearest one, as a positive value (the closest
// way back inside one of them). Inline: light culling runs it once per light.
inline float distanceOutsidePlanes(const Vector3& point, const Plane* planes, int32_t count) {
    float nearest = kLargeFloat;
    for (int32_t i = 0; i < count; ++i) {
        const float signedDistance = dot(planes[i].normal, point) + planes[i].distance;
        const float outside = -signedDistance;
        if (signedDistance < 0.0f && outside < nearest) nearest = outside;
    }
    return nearest == kLargeFloat ? 0.0f : nearest;
}
// A local box placed by boxToWorld against a world sphere; scaleClass is
// boxToWorld.classifyScale(): 0 none, 1 uniform, 2 non-uniform.
bool sphereIntersectsTransformedBox(const AABB& localBox, const Matrix4x4& boxToWorld, int scaleClass,
                                    const Sphere& sphere);

inline bool intersectAABBFrustum(const AABB& box, const Plane planes[6]) {
    // All six planes without early exit: about a quarter of the boxes of a
    // typical view pass, so a branch per plane mispredicts more than it saves.
#if ENGINE_MATH_SSE
    // Four planes to a vector per component (the second group repeats the
    // last plane); each lane makes the scalar test's products and sums in its
    // order, so the verdict is the same bit for bit.
    __m128 a0 = _mm_loadu_ps(&planes[0].normal.x), a1 = _mm_loadu_ps(&planes[1].normal.x);
    __m128 a2 = _mm_loadu_ps(&planes[2].normal.x), a3 = _mm_loadu_ps(&planes[3].normal.x);
    __m128 b0 = _mm_loadu_ps(&planes[4].normal.x), b1 = _mm_loadu_ps(&planes[5].normal.x);
    __m128 b2 = b1, b3 = b1;
    _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
    _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
    const __m128 signMask = _mm_set1_ps(-0.0f);
    const __m128 cx = _mm_set1_ps(box.center.x), cy = _mm_set1_ps(box.center.y), cz = _mm_set1_ps(box.center.z);
    const __m128 ex = _mm_set1_ps(box.extent.x), ey = _mm_set1_ps(box.extent.y), ez = _mm_set1_ps(box.extent.z);
    auto behind = [&](__m128 nx, __m128 ny, __m128 nz, __m128 d) {
        const __m128 radius = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_andnot_ps(signMask, nx), ex),
                                                    _mm_mul_ps(_mm_andnot_ps(signMask, ny), ey)),
                                         _mm_mul_ps(_mm_andnot_ps(signMask, nz), ez));
        const __m128 distance =
            _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, cx), _mm_mul_ps(ny, cy)), _mm_mul_ps(nz, cz)), d);
        return _mm_cmplt_ps(_mm_add_ps(distance, radius), _mm_setzero_ps());
    };
    return _mm_movemask_ps(_mm_or_ps(behind(a0, a1, a2, a3), behind(b0, b1, b2, b3))) == 0;
#else
    bool behind = false;
    for (int i = 0; i < 6; ++i) {
        const Vector3& n = planes[i].normal;
        const float radius = std::fabs(n.x) * box.extent.x + std::fabs(n.y) * box.extent.y +
                             std::fabs(n.z) * box.extent.z;
        behind |= dot(n, box.center) + planes[i].distance + radius < 0.0f;
    }
    return !behind;
#endif
}

}  // namespace engine
