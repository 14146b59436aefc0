/*
 * Answers geometric questions about boxes, spheres, rays, segments, triangles and planes, and
 * moves boxes between coordinate frames. Boxes come as centre and half-size or as min and max
 * corners, and minMaxToAABB leads from the second form to the first. A plane's inner side is where
 * dot(normal, p) + distance is not negative, and the plane-set tests reject a volume only when it
 * lies wholly behind one plane. The code keeps no state; planesToBlocks must have filled the
 * blocks before the block tests read them.
 */
#include "math/Bounds.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "math/Matrix3x3.h"
#include "math/MathUtils.h"
#include "math/internal/Simd.h"

namespace engine {

namespace {

// Bits 0, 1 and 2 of k pick the positive side on x, y and z: k = 5 gives +x, -y, +z.
inline Vector3 cornerOf(const Vector3& center, const Vector3& extent, int k) {
    return {center.x + ((k & 1) ? extent.x : -extent.x), center.y + ((k & 2) ? extent.y : -extent.y),
            center.z + ((k & 4) ? extent.z : -extent.z)};
}

// The box lies wholly behind the plane.
inline bool boxBehindPlane(const Vector3& center, const Vector3& extent, const Plane& plane) {
    const Vector3& n = plane.normal;
    // The half-size of the box measured along the normal. For extent (1, 2, 3) and normal (0, 1,
    // 0) it is 2, so a centre at y = -3 with distance 0 gives -3 + 2 = -1 and is behind; a box
    // just touching the plane gives 0 and is not.
    float radius = std::fabs(n.x) * extent.x + std::fabs(n.y) * extent.y + std::fabs(n.z) * extent.z;
    return dot(n, center) + plane.distance + radius < 0.0f;
}

// The half-size of the axis-aligned box around the rotated one. The matrix is stored by columns,
// so m[0], m[3] and m[6] form the first row. A unit cube extent (1, 1, 1) turned 45 degrees about
// z grows to about (1.41, 1.41, 1).
inline Vector3 absRotate(const Matrix3x3& r, const Vector3& e) {
    return {std::fabs(r.m[0]) * e.x + std::fabs(r.m[3]) * e.y + std::fabs(r.m[6]) * e.z,
            std::fabs(r.m[1]) * e.x + std::fabs(r.m[4]) * e.y + std::fabs(r.m[7]) * e.z,
            std::fabs(r.m[2]) * e.x + std::fabs(r.m[5]) * e.y + std::fabs(r.m[8]) * e.z};
}

void boundsOfTransformedCorners(const Vector3& center, const Vector3& extent, const Matrix4x4& matrix, Vector3& outMin,
                                Vector3& outMax) {
    // Starting inside out makes the first corner replace both limits.
    Vector3 lo = kLargeVector;
    Vector3 hi = -kLargeVector;
    for (int k = 0; k < 8; ++k) {
        Vector3 p = matrix.multiplyPoint3(cornerOf(center, extent, k));
        lo = minComponents(lo, p);
        hi = maxComponents(hi, p);
    }
    outMin = lo;
    outMax = hi;
}

}  // namespace

void aabbCorners(const AABB& box, Vector3 outCorners[8]) {
    for (int k = 0; k < 8; ++k) outCorners[k] = cornerOf(box.center, box.extent, k);
}

// Points on a face count as inside.
bool aabbContainsPoint(const AABB& box, const Vector3& point) {
    Vector3 d = absComponents(point - box.center);
    return d.x <= box.extent.x && d.y <= box.extent.y && d.z <= box.extent.z;
}

// Clamps each axis on its own and adds up the squared overshoot. For a box at the origin with
// extent 1, the point (3, 0, 2) gives (1, 0, 1) and 4 + 1 = 5. A point inside comes back unchanged
// with distance 0.
void closestPointOnAABB(const Vector3& point, const AABB& box, Vector3& outPoint, float& outSqrDistance) {
    float sqrDistance = 0.0f;
    Vector3 clamped = point;
    for (int axis = 0; axis < 3; ++axis) {
        const float lo = box.center[axis] - box.extent[axis];
        const float hi = box.center[axis] + box.extent[axis];
        if (point[axis] < lo) {
            sqrDistance += (lo - point[axis]) * (lo - point[axis]);
            clamped[axis] = lo;
        } else if (point[axis] > hi) {
            sqrDistance += (point[axis] - hi) * (point[axis] - hi);
            clamped[axis] = hi;
        }
    }
    if (sqrDistance != 0.0f) {
        outPoint = clamped;
        outSqrDistance = sqrDistance;
    } else {
        outPoint = point;
        outSqrDistance = 0.0f;
    }
}

// Encloses the rotated box, so repeated use can only keep or grow the size and the inverse does
// not restore it. Both results are computed before out is written, so out may be the input box.
void transformAABBByRotation(const AABB& box, const Vector3& position, const Quaternion& rotation, AABB& out) {
    Matrix3x3 r;
    quaternionToMatrix3x3(rotation, r);
    Vector3 center = position + r.multiplyVector3(box.center);
    Vector3 extent = absRotate(r, box.extent);
    out.center = center;
    out.extent = extent;
}

// Undoes the placement in reverse order: the position is subtracted first, then the rotation is
// reversed. The conjugate is the inverse only for a unit quaternion.
void inverseTransformAABB(const AABB& box, const Vector3& position, const Quaternion& rotation, AABB& out) {
    Matrix3x3 r;
    quaternionToMatrix3x3(conjugate(rotation), r);
    Vector3 center = r.multiplyVector3(box.center - position);
    Vector3 extent = absRotate(r, box.extent);
    out.center = center;
    out.extent = extent;
}

// Works from the corners, so scale and shear in the matrix are covered too.
void transformAABBByCorners(const AABB& box, const Matrix4x4& matrix, AABB& out) {
    Vector3 lo, hi;
    boundsOfTransformedCorners(box.center, box.extent, matrix, lo, hi);
    out.center = (hi + lo) * 0.5f;
    out.extent = (hi - lo) * 0.5f;
}

void transformCornerBox(const CornerBox& box, const Matrix4x4& matrix, CornerBox& out) {
    // Corners from min and max directly, so no centre/extent rounding moves them.
    Vector3 lo = kLargeVector;
    Vector3 hi = -kLargeVector;
    for (int k = 0; k < 8; ++k) {
        Vector3 corner{(k & 1) ? box.max.x : box.min.x, (k & 2) ? box.max.y : box.min.y,
                       (k & 4) ? box.max.z : box.min.z};
        Vector3 p = matrix.multiplyPoint3(corner);
        lo = minComponents(lo, p);
        hi = maxComponents(hi, p);
    }
    out.min = lo;
    out.max = hi;
}

// No points give a huge box around the origin rather than an empty one, so such a box overlaps
// nearly everything.
void aabbFromPoints(AABB& out, const Matrix4x4* matrix, const Vector3* points, int32_t count) {
    if (points == nullptr || count <= 0) {
        out.center = Vector3::zero();
        out.extent = kLargeVector;
        return;
    }
    // A null or near-identity matrix leaves the points exactly as they are and saves the
    // multiplication.
    const bool transform = matrix != nullptr && !matrix->isIdentity(kNormalizeEpsilon);
    Vector3 lo = kLargeVector;
    Vector3 hi = -kLargeVector;
    for (int32_t i = 0; i < count; ++i) {
        Vector3 p = transform ? matrix->multiplyPoint3(points[i]) : points[i];
        lo = minComponents(lo, p);
        hi = maxComponents(hi, p);
    }
    out.center = (hi + lo) * 0.5f;
    out.extent = (hi - lo) * 0.5f;
}

// True when a lies within b; shared faces are allowed.
bool boxInsideBox(const AABB& a, const AABB& b) {
    for (int axis = 0; axis < 3; ++axis) {
        if (a.center[axis] - a.extent[axis] < b.center[axis] - b.extent[axis]) return false;
        if (a.center[axis] + a.extent[axis] > b.center[axis] + b.extent[axis]) return false;
    }
    return true;
}

// Touching boxes do not overlap here: centres 2 apart with extents of 1 give 2 < 2. The inclusive
// form below accepts them.
bool aabbOverlap(const AABB& a, const AABB& b) {
    Vector3 d = absComponents(a.center - b.center);
    Vector3 s = a.extent + b.extent;
    return d.x < s.x && d.y < s.y && d.z < s.z;
}

bool aabbOverlapInclusive(const AABB& a, const AABB& b) {
    Vector3 d = absComponents(a.center - b.center);
    Vector3 s = a.extent + b.extent;
    return d.x <= s.x && d.y <= s.y && d.z <= s.z;
}

bool cornerBoxOverlap(const CornerBox& a, const CornerBox& b) {
    for (int axis = 0; axis < 3; ++axis) {
        if (a.min[axis] > b.max[axis] || b.min[axis] > a.max[axis]) return false;
    }
    return true;
}

// Boxes that only touch give a result of zero thickness. On false, out is left alone.
bool cornerBoxIntersection(const CornerBox& a, const CornerBox& b, CornerBox& out) {
    if (!cornerBoxOverlap(a, b)) return false;
    Vector3 lo = maxComponents(a.min, b.min);
    Vector3 hi = minComponents(a.max, b.max);
    out.min = lo;
    out.max = hi;
    return true;
}

// To gather points from nothing, start with min very large and max very small; a zeroed box would
// always keep the origin.
void encapsulatePoint(CornerBox& box, const Vector3& point) {
    box.min = minComponents(box.min, point);
    box.max = maxComponents(box.max, point);
}

void minMaxToAABB(AABB& out, const CornerBox& box) {
    out.center = (box.min + box.max) * 0.5f;
    out.extent = (box.max - box.min) * 0.5f;
}

float triangleArea(const Vector3& a, const Vector3& b, const Vector3& c) {
    return 0.5f * magnitude(cross(b - a, c - a));
}

// The Möller–Trumbore test: u and v are the weights of b and c, and t counts in lengths of the
// direction. For a = (0, 0, 0), b = (1, 0, 0), c = (0, 1, 0) and a ray from (0.25, 0.25, -2) along
// +z, det is -1, u and v are 0.25 and t is 2. outT is written only on a hit.
bool intersectRayTriangle(const Ray& ray, const Vector3& a, const Vector3& b, const Vector3& c, float& outT) {
    const Vector3 edge1 = b - a;
    const Vector3 edge2 = c - a;
    const Vector3 p = cross(ray.direction, edge2);
    const float det = dot(edge1, p);
    // Near zero the ray runs parallel to the triangle or the triangle has no area. Only the size
    // of det counts, so both sides can be hit.
    if (std::fabs(det) < kSquaredTolerance) return false;
    const float inverse = 1.0f / det;
    const Vector3 s = ray.origin - a;
    const float u = dot(s, p) * inverse;
    if (u < 0.0f || u > 1.0f) return false;
    const Vector3 q = cross(s, edge1);
    const float v = dot(ray.direction, q) * inverse;
    if (v < 0.0f || u + v > 1.0f) return false;
    const float t = dot(edge2, q) * inverse;
    if (t < 0.0f) return false;
    outT = t;
    return true;
}

bool rayHitsTriangle(const Ray& ray, const Vector3& a, const Vector3& b, const Vector3& c) {
    float t;
    return intersectRayTriangle(ray, a, b, c, t);
}

// Narrows one interval of t by the entry and exit of each axis. From x = -5 along +x, a box at the
// origin with extent 1 gives 4 and 6. From the centre it gives -1 and 1, so outNear is negative
// when the origin is inside.
bool intersectRayAABB(const Ray& ray, const AABB& box, float& outNear, float& outFar) {
    float tNear = -kLargeFloat;
    float tFar = kLargeFloat;
    for (int axis = 0; axis < 3; ++axis) {
        const float offset = box.center[axis] - ray.origin[axis];
        const float direction = ray.direction[axis];
        // Must be handled before the divisions, where an origin on a face would give 0 / 0.
        if (direction == 0.0f) {
            // Parallel to this slab: it either never enters it or never leaves it.
            if (std::fabs(offset) > box.extent[axis]) return false;
            continue;
        }
        float t1 = (offset - box.extent[axis]) / direction;
        float t2 = (offset + box.extent[axis]) / direction;
        if (t1 > t2) std::swap(t1, t2);
        tNear = std::max(tNear, t1);
        tFar = std::min(tFar, t2);
    }
    // The first test means the axes share no stretch of the ray, the second that the box lies
    // wholly behind the origin.
    if (tNear > tFar || tFar < 0.0f) return false;
    outNear = tNear;
    outFar = tFar;
    return true;
}

bool rayHitsAABB(const Ray& ray, const AABB& box, float& outNear) {
    float tFar;
    return intersectRayAABB(ray, box, outNear, tFar);
}

bool intersectRayPlane(const Ray& ray, const Plane& plane, float& outT) {
    const float denominator = dot(ray.direction, plane.normal);
    if (std::fabs(denominator) <= kSquaredTolerance) return false;
    // Written even when the result is negative and false is returned, so callers must go by the
    // return value. An origin on the plane gives 0 and does not count as a hit.
    outT = -(dot(ray.origin, plane.normal) + plane.distance) / denominator;
    return outT > 0.0f;
}

bool intersectSegmentPlane(const Vector3& a, const Vector3& b, const Plane& plane, Vector3& outPoint) {
    const Vector3 ab = b - a;
    const float denominator = dot(plane.normal, ab);
    if (std::fabs(denominator) <= kSquaredTolerance) return false;
    const float t = -(dot(plane.normal, a) + plane.distance) / denominator;
    // Both end points count as hits. Written as a negation so that a NaN is refused too.
    if (!(t >= 0.0f && t <= 1.0f)) return false;
    outPoint = a + ab * t;
    return true;
}

// Liang–Barsky clipping that returns where the line leaves the box. From the origin along (2, 0,
// 0) in a box from -1 to 1, the max x face has q = 2 and r = 1, so tMax becomes 0.5 and the point
// is (1, 0, 0). tMin serves only to detect a miss. If no face lowers tMax, the point at
// kSegmentClipFar is returned.
bool clipSegmentToBoxExit(const Vector3& origin, const Vector3& direction, const CornerBox& box, Vector3& outPoint) {
    float tMin = 0.0f;
    float tMax = kSegmentClipFar;
    for (int axis = 2; axis >= 0; --axis) {
        // Faces min then max: origin + t·direction stays on the inner side while q·t <= r.
        const float q[2] = {-direction[axis], direction[axis]};
        const float r[2] = {origin[axis] - box.min[axis], box.max[axis] - origin[axis]};
        for (int face = 0; face < 2; ++face) {
            // A negative q means the line enters through this face and can raise tMin; a positive
            // one means it leaves and can lower tMax.
            if (q[face] < -kSegmentClipParallel) {
                const float c = r[face] / q[face];
                if (c > tMax) return false;
                if (c > tMin) tMin = c;
            } else if (q[face] > kSegmentClipParallel) {
                const float c = r[face] / q[face];
                if (c < tMin) return false;
                if (c < tMax) tMax = c;
            } else if (r[face] < 0.0f) {
                return false;
            }
        }
    }
    outPoint = origin + direction * tMax;
    return true;
}

// True does not prove contact: a box outside near an edge of the volume may be behind no single
// plane. No planes give true.
bool intersectAABBPlanes(const AABB& box, const Plane* planes, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (boxBehindPlane(box.center, box.extent, planes[i])) return false;
    }
    return true;
}

bool intersectAABBPlanesMasked(const AABB& box, const Plane* planes, uint32_t mask) {
    while (mask != 0) {
        const int i = std::countr_zero(mask);
        // Clears the lowest set bit, so mask 5 tests planes 0 and 2. The array must reach the
        // highest set bit.
        mask &= mask - 1;
        if (boxBehindPlane(box.center, box.extent, planes[i])) return false;
    }
    return true;
}

bool intersectAABBPlaneArray(const Plane* planes, int32_t count, const AABB& box) {
    if (count <= 0) return true;
    // The mask covers 32 planes; longer sets are tested in full.
    if (count >= 32) return intersectAABBPlanes(box, planes, count);
    // Shifting by 32 would be undefined, so 31 is the largest count that gets here. Six planes
    // give 63 by either branch.
    const uint32_t mask = count == 6 ? 63u : (1u << count) - 1u;
    return intersectAABBPlanesMasked(box, planes, mask);
}

int32_t planesToBlocks(const Plane* planes, int32_t count, PlaneBlock* outBlocks) {
    if (count <= 0) return 0;
    const int32_t rounded = (count + 3) & ~3;
    for (int32_t i = 0; i < rounded; ++i) {
        // Spare lanes repeat the last plane, which cannot change a result. Six planes fill two
        // blocks, with plane 5 also in lanes 6 and 7, and the return value is 8, a number of
        // planes and not of blocks.
        const Plane& plane = planes[std::min(i, count - 1)];
        PlaneBlock& block = outBlocks[i / 4];
        block.nx[i % 4] = plane.normal.x;
        block.ny[i % 4] = plane.normal.y;
        block.nz[i % 4] = plane.normal.z;
        block.d[i % 4] = plane.distance;
    }
    return rounded;
}

bool intersectAABBPlaneBlocks(const AABB& box, const PlaneBlock* blocks, int32_t planeCount) {
    // Rounds up, so the original count and the rounded one both work: 6 and 8 each give 2 blocks.
    const int32_t blockCount = (planeCount + 3) / 4;
#if ENGINE_MATH_SSE
    const __m128 cx = _mm_set1_ps(box.center.x), cy = _mm_set1_ps(box.center.y), cz = _mm_set1_ps(box.center.z);
    const __m128 ex = _mm_set1_ps(box.extent.x), ey = _mm_set1_ps(box.extent.y), ez = _mm_set1_ps(box.extent.z);
    // Only the sign bit is set in -0.0, so the and-not below yields absolute values.
    const __m128 signMask = _mm_set1_ps(-0.0f);
    for (int32_t b = 0; b < blockCount; ++b) {
        const PlaneBlock& block = blocks[b];
        // The aligned load needs the block arrays on 16-byte boundaries.
        const __m128 nx = _mm_load_ps(block.nx), ny = _mm_load_ps(block.ny), nz = _mm_load_ps(block.nz);
        __m128 distance = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, cx), _mm_mul_ps(ny, cy)),
                                     _mm_add_ps(_mm_mul_ps(nz, cz), _mm_load_ps(block.d)));
        __m128 radius = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_andnot_ps(signMask, nx), ex),
                                              _mm_mul_ps(_mm_andnot_ps(signMask, ny), ey)),
                                   _mm_mul_ps(_mm_andnot_ps(signMask, nz), ez));
        // One set bit is enough, as a single plane with the box behind it decides.
        if (_mm_movemask_ps(_mm_cmplt_ps(_mm_add_ps(distance, radius), _mm_setzero_ps())) != 0) return false;
    }
    return true;
#else
    for (int32_t b = 0; b < blockCount; ++b) {
        const PlaneBlock& block = blocks[b];
        for (int lane = 0; lane < 4; ++lane) {
            Plane plane{{block.nx[lane], block.ny[lane], block.nz[lane]}, block.d[lane]};
            if (boxBehindPlane(box.center, box.extent, plane)) return false;
        }
    }
    return true;
#endif
}

// Compares the centre's distance with the radius, which needs normals of unit length. A sphere
// touching a plane from behind still passes.
bool intersectSpherePlaneBlocks(const Sphere& sphere, const PlaneBlock* blocks, int32_t planeCount) {
    const int32_t blockCount = (planeCount + 3) / 4;
#if ENGINE_MATH_SSE
    const __m128 cx = _mm_set1_ps(sphere.center.x), cy = _mm_set1_ps(sphere.center.y);
    const __m128 cz = _mm_set1_ps(sphere.center.z);
    const __m128 negativeRadius = _mm_set1_ps(-sphere.radius);
    for (int32_t b = 0; b < blockCount; ++b) {
        const PlaneBlock& block = blocks[b];
        __m128 distance = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(block.nx), cx), _mm_mul_ps(_mm_load_ps(block.ny), cy)),
                                     _mm_add_ps(_mm_mul_ps(_mm_load_ps(block.nz), cz), _mm_load_ps(block.d)));
        if (_mm_movemask_ps(_mm_cmplt_ps(distance, negativeRadius)) != 0) return false;
    }
    return true;
#else
    for (int32_t b = 0; b < blockCount; ++b) {
        const PlaneBlock& block = blocks[b];
        for (int lane = 0; lane < 4; ++lane) {
            float distance = block.nx[lane] * sphere.center.x + block.ny[lane] * sphere.center.y +
                             block.nz[lane] * sphere.center.z + block.d[lane];
            if (distance < -sphere.radius) return false;
        }
    }
    return true;
#endif
}

// Classes 0 and 1 work in the box's own frame; the others measure in world space along the box
// axes. The final comparisons are strict, so a sphere that merely touches is not a hit there.
bool sphereIntersectsTransformedBox(const AABB& localBox, const Matrix4x4& boxToWorld, int scaleClass,
                                    const Sphere& sphere) {
    const float* m = boxToWorld.m;
    Vector3 axes[3] = {{m[0], m[1], m[2]}, {m[4], m[5], m[6]}, {m[8], m[9], m[10]}};
    if (scaleClass == 0 || scaleClass == 1) {
        // Rigid (or uniformly scaled) placement: take the sphere into the box's frame.
        const float s = scaleClass == 1 ? 1.0f / magnitude(axes[0]) : 1.0f;
        const Vector3 offset = sphere.center - boxToWorld.getPosition();
        // The dot products carry the scale twice, once from the offset and once from the axis. At
        // scale 2 an offset of (4, 0, 0) gives 8 * 0.25 = 2 in box units, and a radius of 1
        // becomes 0.5.
        const float s2 = s * s;
        const Vector3 local{dot(offset, axes[0]) * s2, dot(offset, axes[1]) * s2, dot(offset, axes[2]) * s2};
        const float radius = sphere.radius * s;
        return sqrDistancePointAABB(localBox, local) < radius * radius;
    }

    const Vector3 worldCenter = boxToWorld.multiplyPoint3(localBox.center);
    const Vector3 offset = sphere.center - worldCenter;
    const float radius2 = sphere.radius * sphere.radius;
    // Settles the case of the box centre inside the sphere before the costlier axis work.
    if (sqrMagnitude(offset) <= radius2) return true;

    float lengths[3];
    for (int i = 0; i < 3; ++i) {
        lengths[i] = magnitude(axes[i]);
        // The length is kept to scale the local extents to world size. A collapsed axis becomes
        // zero instead of being divided by almost nothing.
        axes[i] = lengths[i] < kNormalizeEpsilon ? Vector3::zero() : axes[i] / lengths[i];
    }
    const bool perpendicular = std::fabs(dot(axes[0], axes[1])) < kPerpendicularAxesDot &&
                               std::fabs(dot(axes[0], axes[2])) < kPerpendicularAxesDot &&
                               std::fabs(dot(axes[1], axes[2])) < kPerpendicularAxesDot;
    if (perpendicular) {
        float sum = 0.0f;
        for (int i = 0; i < 3; ++i) {
            // How far the sphere's centre lies beyond the box on this axis, 0 if within.
            // Perpendicular axes let the squares add up: excesses of 3 and 4 give 25, which a
            // radius of 5 just misses.
            const float separation = std::max(0.0f, std::fabs(dot(offset, axes[i])) - localBox.extent[i] * lengths[i]);
            sum += separation * separation;
        }
        return sum < radius2;
    }

    // Skewed axes: coordinates along each axis come from the dual basis, the rows of the inverse axis matrix.
    Matrix4x4 dual;
    dual.setAxisColumns(axes[0], axes[1], axes[2]);
    Matrix4x4::invertAffine(dual, dual);
    // After the transpose each row of the inverse lies in four consecutive floats, as read below.
    dual.transpose();
    float largest = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const Vector3 row{dual.m[4 * i], dual.m[4 * i + 1], dual.m[4 * i + 2]};
        const float separation = std::max(0.0f, std::fabs(dot(offset, row)) - localBox.extent[i] * lengths[i]);
        // Squares along skewed axes do not add up to a distance, so the largest single excess
        // decides.
        largest = std::max(largest, separation);
    }
    return largest < sphere.radius;
}

}  // namespace engine
