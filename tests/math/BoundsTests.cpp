/*
 * Checks the geometry functions for boxes, planes, spheres, rays, segments and triangles in two
 * ways: small tables with results worked out by hand, and seeded random shapes compared with a
 * slower reference computed in the test. A box is a centre with half extents, or a min and max
 * corner in the CornerBox form. A point is in front of a plane when dot(normal, point) + distance
 * is not negative. Several random tests skip cases close to a decision boundary, where two ways of
 * computing may round to different answers, and some of those count the remaining cases so that
 * the skipping cannot empty the test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "math/Bounds.h"

namespace engine {
namespace {

// Each test seeds its own generator, so its sequence does not depend on which tests ran before.
// Adding or moving a draw inside a test changes all the values drawn after it.
class Random {
public:
    explicit Random(uint32_t seed) : engine_(seed) {}
    float range(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(engine_); }
    // The braces fix the evaluation order, so x, y and z are drawn in that order. Arguments in
    // parentheses would have no such guarantee.
    Vector3 vector(float lo, float hi) { return {range(lo, hi), range(lo, hi), range(lo, hi)}; }
    Vector3 unit() {
        for (;;) {
            Vector3 v = vector(-1, 1);
            float length = magnitude(v);
            // Points outside the unit ball are drawn again, since keeping the cube's corners would
            // favour diagonal directions. Very short vectors are rejected too, so the division
            // never magnifies rounding.
            if (length > 0.1f && length <= 1.0f) return v / length;
        }
    }
    // Half extents start at 0.1, so no random box is flat or inverted.
    AABB box() { return {vector(-5, 5), vector(0.1f, 3)}; }
    Quaternion rotation() {
        Vector3 axis = unit();
        return axisAngleToQuaternion(axis, range(-3.1f, 3.1f));
    }
    uint32_t bits() { return static_cast<uint32_t>(engine_()); }

private:
    std::mt19937 engine_;
};

Vector3 corner(const AABB& box, int k) {
    Vector3 corners[8];
    aabbCorners(box, corners);
    return corners[k];
}

// The box of the transformed corners, computed the long way.
AABB boxOfTransformedCorners(const AABB& box, const Matrix4x4& m) {
    // Starting both bounds at corner 0 needs no sentinel values, and the loop can begin at 1.
    Vector3 lo = m.multiplyPoint3(corner(box, 0)), hi = lo;
    for (int k = 1; k < 8; ++k) {
        Vector3 p = m.multiplyPoint3(corner(box, k));
        lo = minComponents(lo, p);
        hi = maxComponents(hi, p);
    }
    return {(lo + hi) * 0.5f, (hi - lo) * 0.5f};
}

void expectNear(const Vector3& a, const Vector3& b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Largest signed plane distance over the box corners: negative means wholly behind.
float frontMost(const AABB& box, const Plane& plane) {
    // Starts below any real distance, so the first corner replaces it. A result of exactly 0 means
    // the box just touches the plane from behind.
    float best = -kLargeFloat;
    for (int k = 0; k < 8; ++k) best = std::max(best, dot(plane.normal, corner(box, k)) + plane.distance);
    return best;
}

// The normal has length 1, so distances are true lengths. Offsets up to 6 against box centres up
// to 5 per axis give both culled and visible boxes.
Plane randomPlane(Random& random) { return {random.unit(), random.range(-6, 6)}; }

TEST(Bounds, CornersFollowTheBitOrder) {
    AABB box{{0, 0, 0}, {1, 2, 3}};
    EXPECT_EQ(corner(box, 0), Vector3(-1, -2, -3));
    // Index 3 is binary 011: bits 0 and 1 pick the positive x and y sides, and the clear bit 2
    // picks negative z.
    EXPECT_EQ(corner(box, 3), Vector3(1, 2, -3));
    EXPECT_EQ(corner(box, 7), Vector3(1, 2, 3));
    for (int k = 0; k < 8; ++k) {
        // An off-centre box shows that the centre is added. Corner 5, binary 101, is (11, 18, 33).
        Vector3 c = corner(AABB{{10, 20, 30}, {1, 2, 3}}, k);
        EXPECT_EQ(c.x, (k & 1) ? 11.0f : 9.0f);
        EXPECT_EQ(c.y, (k & 2) ? 22.0f : 18.0f);
        EXPECT_EQ(c.z, (k & 4) ? 33.0f : 27.0f);
    }
}

TEST(Bounds, PointQueriesAgreeWithClampingByHand) {
    Random random(11);
    for (int i = 0; i < 500; ++i) {
        AABB box = random.box();
        Vector3 p = random.vector(-9, 9);
        Vector3 lo = box.center - box.extent, hi = box.center + box.extent;
        // Limiting each component to [lo, hi] separately gives the nearest point of the box,
        // because its faces are parallel to the axes.
        Vector3 clamped = maxComponents(lo, minComponents(hi, p));
        float expected = sqrMagnitude(p - clamped);
        Vector3 closest;
        float distance;
        closestPointOnAABB(p, box, closest, distance);
        // The distance handed back is squared, as is the one from sqrDistancePointAABB below.
        EXPECT_NEAR(distance, expected, 1e-4f);
        expectNear(closest, clamped, 1e-5f);
        EXPECT_NEAR(sqrDistancePointAABB(box, p), expected, 1e-4f);
        // Inside the box the clamp returns p unchanged, so the expected distance is exactly 0 and
        // needs no tolerance.
        EXPECT_EQ(aabbContainsPoint(box, p), expected == 0.0f);
        const float radius = random.range(0.1f, 4);
        // Spheres that nearly graze the box are left out, since rounding could decide them either
        // way.
        if (std::fabs(expected - radius * radius) > 1e-3f) {
            EXPECT_EQ(sphereIntersectsAABB(box, {p, radius}), expected < radius * radius);
        }
    }
    // A point inside comes back as itself with distance 0.
    Vector3 closest;
    // Starts at -1 so that the 0 expected below must have been written by the call.
    float distance = -1;
    closestPointOnAABB({0.5f, -0.5f, 0.25f}, {{0, 0, 0}, {1, 1, 1}}, closest, distance);
    EXPECT_EQ(closest, Vector3(0.5f, -0.5f, 0.25f));
    EXPECT_EQ(distance, 0.0f);
}

TEST(Bounds, BoxOfPoints) {
    AABB out;
    // With a count of 0 both pointers may be null. The result is a huge box around the origin, not
    // an empty one.
    aabbFromPoints(out, nullptr, nullptr, 0);
    EXPECT_EQ(out.center, Vector3::zero());
    EXPECT_EQ(out.extent, kLargeVector);

    const Vector3 one(3, -4, 5);
    // A null matrix means that the points are taken as they are.
    aabbFromPoints(out, nullptr, &one, 1);
    EXPECT_EQ(out.center, one);
    EXPECT_EQ(out.extent, Vector3::zero());

    Random random(3);
    std::vector<Vector3> points;
    // 57 is not a multiple of 2 or 4, so code working in such groups would have a point left over.
    for (int i = 0; i < 57; ++i) points.push_back(random.vector(-10, 10));
    Matrix4x4 placement;
    placement.setTR({1, 2, 3}, random.rotation());
    const Matrix4x4* matrices[] = {nullptr, &placement};
    for (const Matrix4x4* matrix : matrices) {
        // The bounds start inside out, so the first point replaces both of them.
        Vector3 lo = kLargeVector, hi = -kLargeVector;
        for (const Vector3& p : points) {
            Vector3 q = matrix ? matrix->multiplyPoint3(p) : p;
            lo = minComponents(lo, q);
            hi = maxComponents(hi, q);
        }
        aabbFromPoints(out, matrix, points.data(), static_cast<int32_t>(points.size()));
        expectNear(out.center, (lo + hi) * 0.5f, 1e-5f);
        expectNear(out.extent, (hi - lo) * 0.5f, 1e-5f);
    }
    Matrix4x4 identity = Matrix4x4::identity();
    aabbFromPoints(out, &identity, &one, 1);
    EXPECT_EQ(out.center, one);
}

TEST(Bounds, OverlapAndContainment) {
    const AABB unit{{0, 0, 0}, {1, 1, 1}};
    // The three flags are overlap without touching, overlap with touching, and other lying inside
    // unit. In the first row unit ends at x = 1 and the other box starts at 2 - 1 = 1, so only the
    // inclusive test accepts it.
    const struct {
        const char* name;
        AABB other;
        bool overlap, inclusive, inside;
    } cases[] = {
        {"faces touch", {{2, 0, 0}, {1, 1, 1}}, false, true, false},
        {"apart", {{3, 0, 0}, {1, 1, 1}}, false, false, false},
        {"overlapping", {{1.5f, 0.5f, 0}, {1, 1, 1}}, true, true, false},
        {"inside touching faces", {{0.5f, 0, 0}, {0.5f, 1, 1}}, true, true, true},
        {"same", unit, true, true, true},
        {"apart on z only", {{0, 0, -2.5f}, {1, 1, 1}}, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(aabbOverlap(unit, c.other), c.overlap);
        EXPECT_EQ(aabbOverlapInclusive(unit, c.other), c.inclusive);
        // The inner box is the first argument and the outer one the second.
        EXPECT_EQ(boxInsideBox(c.other, unit), c.inside);
        CornerBox a{unit.center - unit.extent, unit.center + unit.extent};
        CornerBox b{c.other.center - c.other.extent, c.other.center + c.other.extent};
        EXPECT_EQ(cornerBoxOverlap(a, b), c.inclusive);
        // The nines show whether the output was written: on a miss min must still hold them.
        CornerBox common{{9, 9, 9}, {9, 9, 9}};
        EXPECT_EQ(cornerBoxIntersection(a, b, common), c.inclusive);
        if (c.inclusive) {
            // The common box runs from the larger of the two minima to the smaller of the two
            // maxima. For touching faces it is flat: x goes from 1 to 1.
            EXPECT_EQ(common.min, maxComponents(a.min, b.min));
            EXPECT_EQ(common.max, minComponents(a.max, b.max));
        } else {
            EXPECT_EQ(common.min, Vector3(9, 9, 9));
        }
    }
}

TEST(Bounds, TransformsMatchTheBoxOfTransformedCorners) {
    Random random(21);
    for (int i = 0; i < 200; ++i) {
        AABB box = random.box();
        Vector3 position = random.vector(-10, 10);
        Quaternion rotation = random.rotation();
        Matrix4x4 m;
        // Scale factors run from -3 to 3, so mirrored axes are covered. They swap which corner
        // gives the minimum, yet extents must stay positive.
        m.setTRS(position, rotation, random.vector(-3, 3));
        AABB expected = boxOfTransformedCorners(box, m);
        AABB out;
        transformAABB(box, m, out);
        expectNear(out.center, expected.center, 1e-4f);
        expectNear(out.extent, expected.extent, 1e-4f);
        transformAABBByCorners(box, m, out);
        expectNear(out.center, expected.center, 1e-4f);
        expectNear(out.extent, expected.extent, 1e-4f);

        CornerBox corners{box.center - box.extent, box.center + box.extent}, transformed;
        transformCornerBox(corners, m, transformed);
        expectNear(transformed.min, expected.center - expected.extent, 1e-4f);
        expectNear(transformed.max, expected.center + expected.extent, 1e-4f);

        Matrix4x4 placement;
        // The same placement without scale, because the rotation functions below take only a
        // position and a rotation.
        placement.setTR(position, rotation);
        AABB rotated;
        transformAABBByRotation(box, position, rotation, rotated);
        AABB viaMatrix;
        transformAABB(box, placement, viaMatrix);
        expectNear(rotated.center, viaMatrix.center, 1e-4f);
        expectNear(rotated.extent, viaMatrix.extent, 1e-4f);

        Matrix4x4 inverse;
        inverse.setTRInverse(position, rotation);
        // Taking a box into the frame of a placement must equal transforming it by the inverse
        // matrix.
        inverseTransformAABB(box, position, rotation, rotated);
        transformAABB(box, inverse, viaMatrix);
        expectNear(rotated.center, viaMatrix.center, 1e-4f);
        expectNear(rotated.extent, viaMatrix.extent, 1e-4f);
    }
}

TEST(Bounds, PlaneSetTestsAgreeWithCornerBruteForce) {
    Random random(99);
    int compared = 0;
    for (int i = 0; i < 3000; ++i) {
        AABB box = random.box();
        // One to nine planes fill one to three blocks of four, both exactly and with lanes left
        // over.
        const int count = 1 + static_cast<int>(random.bits() % 9);
        Plane planes[9];
        for (int p = 0; p < count; ++p) planes[p] = randomPlane(random);
        // Keeps only bits of planes that exist: for 3 planes the limit is (1 << 3) - 1 = 7.
        const uint32_t mask = random.bits() & ((1u << count) - 1u);

        bool expected = true, expectedMasked = true, nearBoundary = false;
        for (int p = 0; p < count; ++p) {
            const float front = frontMost(box, planes[p]);
            nearBoundary = nearBoundary || std::fabs(front) < 1e-4f;
            // Being wholly behind one plane is enough to cull the box. The masked result counts
            // that only when the plane's bit is set.
            if (front < 0.0f) {
                expected = false;
                if (mask & (1u << p)) expectedMasked = false;
            }
        }
        if (nearBoundary) continue;
        ++compared;
        PlaneBlock blocks[3];
        const int32_t rounded = planesToBlocks(planes, count, blocks);
        // Counts round up to whole blocks: 5 planes give (5 + 3) / 4 * 4 = 8.
        ASSERT_EQ(rounded, (count + 3) / 4 * 4);
        ASSERT_EQ(intersectAABBPlanes(box, planes, count), expected);
        ASSERT_EQ(intersectAABBPlaneArray(planes, count, box), expected);
        ASSERT_EQ(intersectAABBPlaneBlocks(box, blocks, count), expected);
        // Passing the rounded count must not change the answer, because the filler lanes repeat
        // the last plane.
        ASSERT_EQ(intersectAABBPlaneBlocks(box, blocks, rounded), expected);
        ASSERT_EQ(intersectAABBPlanesMasked(box, planes, mask), expectedMasked);
        // The frustum test takes no count and is given at least six planes here. Any planes after
        // the sixth must not affect it.
        if (count >= 6) {
            bool firstSix = true;
            for (int p = 0; p < 6; ++p) firstSix = firstSix && frontMost(box, planes[p]) >= 0.0f;
            ASSERT_EQ(intersectAABBFrustum(box, planes), firstSix);
        }
    }
    // At most 500 of the 3000 cases may be lost to the boundary skip.
    EXPECT_GT(compared, 2500);
}

// Each of the six planes in turn decides alone: a box that touches it exactly
// is in front (the sum is zero, not negative), one moved a sixteenth behind it
// is culled, whatever the normal's sign.
TEST(Bounds, EachOfSixPlanesCullsAloneAndTouchingCountsAsInside) {
    // All values are small sums of powers of two, so the arithmetic is exact and touching really
    // gives zero.
    const AABB box{{0.5f, -0.25f, 2.0f}, {1.0f, 2.0f, 0.5f}};
    const Vector3 normals[] = {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {-1, 0, 0}};
    for (int index = 0; index < 6; ++index) {
        for (const Vector3& n : normals) {
            // Half the width of the box along n. For n = (0, -1, 0) it is 2, and with dot(n,
            // centre) = 0.25 the touching distance is -2.25.
            const float radius = std::fabs(n.x) * box.extent.x + std::fabs(n.y) * box.extent.y +
                                 std::fabs(n.z) * box.extent.z;
            const float touching = -(dot(n, box.center) + radius);
            Plane planes[6];
            // The other five planes lie far behind the box, so they can never cull it and the
            // plane at index decides alone.
            for (Plane& p : planes) p = {{0, 1, 0}, 100};
            planes[index] = {n, touching};
            EXPECT_TRUE(intersectAABBFrustum(box, planes)) << "plane " << index;
            planes[index].distance = touching - 0.0625f;
            EXPECT_FALSE(intersectAABBFrustum(box, planes)) << "plane " << index;
        }
    }
}

TEST(Bounds, PlaneMasksSelectPlanes) {
    const AABB box{{0, 0, 0}, {1, 1, 1}};
    Plane planes[7];
    for (Plane& p : planes) p = {{1, 0, 0}, 5};      // box in front
    const Plane behind{{1, 0, 0}, -5};               // box wholly behind
    // An empty mask tests no plane, so the box passes, even against the three planes below that it
    // is wholly behind.
    EXPECT_TRUE(intersectAABBPlanesMasked(box, planes, 0));
    Plane allBehind[3] = {behind, behind, behind};
    EXPECT_TRUE(intersectAABBPlanesMasked(box, allBehind, 0));
    // Mask 4 is bit 2 and selects the third plane alone.
    EXPECT_FALSE(intersectAABBPlanesMasked(box, allBehind, 4));

    planes[5] = behind;  // six planes: all six are tested
    EXPECT_FALSE(intersectAABBPlaneArray(planes, 6, box));
    // With a count of 5 the culling plane at index 5 must not be read into the result.
    EXPECT_TRUE(intersectAABBPlaneArray(planes, 5, box));
    planes[5] = planes[0];
    planes[6] = behind;
    // Index 6 is the first plane after the leading six, so this fails if only those are tested.
    EXPECT_FALSE(intersectAABBPlaneArray(planes, 7, box));
    EXPECT_TRUE(intersectAABBPlaneArray(planes, 6, box));
    // With no planes nothing can reject the box.
    EXPECT_TRUE(intersectAABBPlaneArray(planes, 0, box));

    std::vector<Plane> many(40, planes[0]);
    // Index 37 is past the first 32 planes, beyond what one 32-bit mask could select.
    many[37] = behind;
    EXPECT_FALSE(intersectAABBPlaneArray(many.data(), 40, box));
}

TEST(Bounds, PlanesToBlocksRepeatsTheLastPlane) {
    Plane planes[5];
    // Each component has its own range of values, so a swapped component or lane shows up. Plane 4
    // is (4, 14, 24) with distance 34.
    for (int i = 0; i < 5; ++i) planes[i] = {{float(i), float(10 + i), float(20 + i)}, float(30 + i)};
    PlaneBlock blocks[2];
    EXPECT_EQ(planesToBlocks(planes, 5, blocks), 8);
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(blocks[0].nx[lane], float(lane));
        EXPECT_EQ(blocks[0].d[lane], float(30 + lane));
        // The fifth plane fills all four lanes of the second block. Repeating a plane cannot
        // change a culling result, whereas unset lanes could.
        EXPECT_EQ(blocks[1].nx[lane], 4.0f);
        EXPECT_EQ(blocks[1].ny[lane], 14.0f);
        EXPECT_EQ(blocks[1].nz[lane], 24.0f);
        EXPECT_EQ(blocks[1].d[lane], 34.0f);
    }
    EXPECT_EQ(planesToBlocks(planes, 0, blocks), 0);
}

TEST(Bounds, SpherePlaneBlocks) {
    Random random(5);
    for (int i = 0; i < 1000; ++i) {
        Plane planes[6];
        for (Plane& p : planes) p = randomPlane(random);
        Sphere sphere{random.vector(-5, 5), random.range(0.1f, 3)};
        bool expected = true;
        for (const Plane& p : planes) {
            // The sphere is culled only when its centre lies more than the radius behind a plane,
            // so touching counts as inside.
            if (dot(p.normal, sphere.center) + p.distance < -sphere.radius) expected = false;
        }
        PlaneBlock blocks[2];
        planesToBlocks(planes, 6, blocks);
        EXPECT_EQ(intersectSpherePlaneBlocks(sphere, blocks, 6), expected);
    }
}

TEST(Bounds, DistanceOutsidePlanesIsTheNearestPlaneBehind) {
    // x >= 1, y >= 1 and x <= 5.
    const Plane planes[3] = {{{1, 0, 0}, -1}, {{0, 1, 0}, -1}, {{-1, 0, 0}, 5}};
    // The result is the smallest distance to any plane the point is behind, or 0 if there is none.
    // It is not the distance to the region itself: (-1, -4, 0) gives 2, although the nearest
    // allowed point, (1, 1, 0), is about 5.4 away.
    const struct {
        Vector3 point;
        int32_t count;
        float expected;
    } cases[] = {
        {{-1, -4, 0}, 2, 2.0f},    // behind both: 2 from x = 1, 5 from y = 1
        {{0.5f, -4, 0}, 2, 0.5f},  // behind both: 0.5 from x = 1, 5 from y = 1
        {{0.5f, 3, 0}, 2, 0.5f},   // behind x = 1 only
        {{3, 0.75f, 9}, 2, 0.25f},  // behind y = 1 only
        {{3, 2, 0}, 2, 0.0f},      // in front of both
        {{1, 1, 0}, 2, 0.0f},      // on both planes counts as in front
        {{8, -1, 0}, 3, 2.0f},     // 3 past x <= 5, 2 below y = 1
        {{8, 2, 0}, 3, 3.0f},
        {{-1, -4, 0}, 0, 0.0f},    // no planes
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(distanceOutsidePlanes(c.point, planes, c.count), c.expected)
            << c.point.x << ", " << c.point.y << " over " << c.count;
    }
}

TEST(Bounds, RayTriangle) {
    const Vector3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    // The parameter t counts in lengths of the direction: from z = 2 with direction -4 the hit is
    // at 2 / 4 = 0.5. Both sides of the triangle can be hit, and a ray lying in its plane counts
    // as a miss.
    const struct {
        const char* name;
        Ray ray;
        bool hit;
        float t;
    } cases[] = {
        {"straight down", {{0.25f, 0.25f, 2}, {0, 0, -1}}, true, 2.0f},
        {"scaled direction", {{0.25f, 0.25f, 2}, {0, 0, -4}}, true, 0.5f},
        {"from below", {{0.2f, 0.2f, -1}, {0, 0, 1}}, true, 1.0f},
        {"pointing away", {{0.25f, 0.25f, 2}, {0, 0, 1}}, false, 0},
        {"beside the hypotenuse", {{0.6f, 0.6f, 1}, {0, 0, -1}}, false, 0},
        {"beside the leg", {{-0.1f, 0.5f, 1}, {0, 0, -1}}, false, 0},
        {"parallel to the plane", {{0.25f, 0.25f, 0}, {1, 0, 0}}, false, 0},
        {"parallel above", {{-1, 0.25f, 1}, {1, 0, 0}}, false, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        float t = -1;
        EXPECT_EQ(intersectRayTriangle(test.ray, a, b, c, t), test.hit);
        EXPECT_EQ(rayHitsTriangle(test.ray, a, b, c), test.hit);
        // The value of t is checked only for hits, so the misses in the table carry a placeholder
        // 0.
        if (test.hit) {
            EXPECT_FLOAT_EQ(t, test.t);
        }
    }
    EXPECT_FLOAT_EQ(triangleArea(a, b, c), 0.5f);
    // Half the length of the cross product of two edges: 2 * 3 / 2 = 3.
    EXPECT_FLOAT_EQ(triangleArea({0, 0, 0}, {2, 0, 0}, {0, 0, 3}), 3.0f);
    // The three points lie on one line, so the area is exactly 0.
    EXPECT_EQ(triangleArea(a, b, b * 2.0f), 0.0f);
}

TEST(Bounds, RayTriangleAgreesWithPlaneAndBarycentricTest) {
    Random random(17);
    for (int i = 0; i < 2000; ++i) {
        Vector3 a = random.vector(-3, 3), b = random.vector(-3, 3), c = random.vector(-3, 3);
        Ray ray{random.vector(-6, 6), random.unit()};
        Vector3 normal = cross(b - a, c - a);
        float denominator = dot(normal, ray.direction);
        // Rays almost parallel to the plane and very thin triangles are skipped, since t would
        // come from dividing by a tiny number.
        if (std::fabs(denominator) < 1e-2f || magnitude(normal) < 1e-2f) continue;
        // Solves dot(normal, origin + direction * t - a) = 0 for t. The normal's length cancels
        // out, so it need not be 1.
        float t = dot(normal, a - ray.origin) / denominator;
        Vector3 p = ray.origin + ray.direction * t;
        // Signed sub-triangle areas against the normal.
        float wa = dot(cross(b - p, c - p), normal), wb = dot(cross(c - p, a - p), normal),
              wc = dot(cross(a - p, b - p), normal);
        // The three weights add up to the squared length of the normal, so this margin is a
        // thousandth of the whole whatever the triangle's size.
        float margin = 1e-3f * sqrMagnitude(normal);
        bool inside = wa >= 0 && wb >= 0 && wc >= 0;
        bool clearlyOut = wa < -margin || wb < -margin || wc < -margin;
        // Points just outside an edge are skipped. Points just inside one are still compared.
        if (!inside && !clearlyOut) continue;
        if (std::fabs(t) < 1e-3f) continue;
        float hitT;
        bool hit = intersectRayTriangle(ray, a, b, c, hitT);
        // A crossing behind the origin, with negative t, must be a miss even when it lies inside
        // the triangle.
        ASSERT_EQ(hit, inside && t >= 0) << i;
        if (hit) {
            EXPECT_NEAR(hitT, t, 1e-3f);
        }
    }
}

TEST(Bounds, RayBoxAgreesWithSamplingAlongTheRay) {
    Random random(31);
    for (int i = 0; i < 300; ++i) {
        AABB box = random.box();
        Ray ray{random.vector(-8, 8), random.unit() * random.range(0.5f, 2)};
        // Every tenth ray has no y component, so the y slab has no crossing to divide for and must
        // be decided by the origin alone.
        if (i % 10 == 0) ray.direction.y = 0;  // parallel to a slab
        float tNear = 0, tFar = 0;
        const bool hit = intersectRayAABB(ray, box, tNear, tFar);
        // The box is grown for points that should be inside and shrunk for points that should be
        // outside, so rounding on a face cannot fail either check.
        AABB grown{box.center, box.extent + Vector3(1e-3f, 1e-3f, 1e-3f)};
        AABB shrunk{box.center, box.extent - Vector3(1e-3f, 1e-3f, 1e-3f)};
        bool sampledInside = false;
        // Directions are at most 2 long, so the samples are at most 0.01 apart.
        for (float t = 0.0f; t < 20.0f && !sampledInside; t += 0.005f) {
            sampledInside = aabbContainsPoint(shrunk, ray.origin + ray.direction * t);
        }
        // Sampling can prove a hit but not a miss, since a ray may cut a corner between two
        // samples. The check therefore goes one way only.
        if (sampledInside) {
            EXPECT_TRUE(hit) << i;
        }
        if (hit) {
            EXPECT_LE(tNear, tFar);
            // A box wholly behind the origin is no hit, but tNear may be negative when the ray
            // starts inside.
            EXPECT_GE(tFar, 0.0f);
            EXPECT_TRUE(aabbContainsPoint(grown, ray.origin + ray.direction * tNear)) << i;
            EXPECT_TRUE(aabbContainsPoint(grown, ray.origin + ray.direction * tFar)) << i;
            EXPECT_FALSE(aabbContainsPoint(shrunk, ray.origin + ray.direction * (tFar + 0.01f))) << i;
            float near2;
            EXPECT_TRUE(rayHitsAABB(ray, box, near2));
            // Compared without a tolerance: both functions must give the very same near value.
            EXPECT_EQ(near2, tNear);
        }
    }
    // Starting inside: the near parameter is behind the origin.
    float tNear, tFar;
    ASSERT_TRUE(intersectRayAABB({{0, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {1, 1, 1}}, tNear, tFar));
    EXPECT_FLOAT_EQ(tNear, -1.0f);
    EXPECT_FLOAT_EQ(tFar, 1.0f);
    // Parallel to a slab with the origin exactly on its face: no 0/0.
    ASSERT_TRUE(intersectRayAABB({{-5, 1, 0}, {1, 0, 0}}, {{0, 0, 0}, {1, 1, 1}}, tNear, tFar));
    // From x = -5 the face at x = -1 is 4 away. The origin at y = 1 lies on the slab's face and
    // still counts as inside it.
    EXPECT_FLOAT_EQ(tNear, 4.0f);
    EXPECT_FALSE(intersectRayAABB({{-5, 1.01f, 0}, {1, 0, 0}}, {{0, 0, 0}, {1, 1, 1}}, tNear, tFar));
}

TEST(Bounds, RayAndSegmentAgainstPlanes) {
    const Plane floor{{0, 1, 0}, -2};  // y = 2
    // A miss can still write t: the ray going up from y = 5 meets y = 2 at -3, behind its origin.
    // With direction -2 the 3 units down take t = 1.5.
    const struct {
        Ray ray;
        bool hit;
        float t;
    } rays[] = {
        {{{0, 5, 0}, {0, -1, 0}}, true, 3.0f},
        {{{0, 5, 0}, {0, -2, 0}}, true, 1.5f},
        {{{0, 5, 0}, {0, 1, 0}}, false, -3.0f},
        {{{0, 5, 0}, {1, 0, 0}}, false, 0.0f},
    };
    for (const auto& c : rays) {
        float t = 0.0f;
        EXPECT_EQ(intersectRayPlane(c.ray, floor, t), c.hit);
        EXPECT_FLOAT_EQ(t, c.t);
    }
    // Only crossings between the two ends count. From (1, 3, 0) to (1, 1, 2) the height 2 is
    // reached halfway, at (1, 2, 1).
    const struct {
        Vector3 a, b;
        bool hit;
        Vector3 point;
    } segments[] = {
        {{0, 0, 0}, {0, 4, 0}, true, {0, 2, 0}},
        {{1, 3, 0}, {1, 1, 2}, true, {1, 2, 1}},
        {{0, 3, 0}, {0, 5, 0}, false, {}},
        {{0, 0, 0}, {5, 0, 0}, false, {}},
    };
    for (const auto& c : segments) {
        Vector3 point(7, 7, 7);
        EXPECT_EQ(intersectSegmentPlane(c.a, c.b, floor, point), c.hit);
        if (c.hit) expectNear(point, c.point, 1e-6f);
    }
}

TEST(Bounds, SegmentClipEndsWhereTheBoxIsLeft) {
    // Only the x faces mirror each other, so mixing up the y or z faces, or their signs, gives a
    // visibly wrong exit.
    const CornerBox box{{-1, -1, -1}, {1, 2, 3}};
    // The direction does not limit the length: from x = -5 with direction 1 the exit is still x =
    // 1. The diagonal leaves through the x face first, since y and z have further to go.
    const struct {
        const char* name;
        Vector3 origin, direction;
        bool hit;
        Vector3 exit;
    } cases[] = {
        {"inside along +x", {0, 0, 0}, {1, 0, 0}, true, {1, 0, 0}},
        {"inside along -z", {0, 0, 0}, {0, 0, -0.5f}, true, {0, 0, -1}},
        {"inside diagonal", {0, 0, 0}, {1, 1, 1}, true, {1, 1, 1}},
        {"entering from outside", {-5, 0, 0}, {1, 0, 0}, true, {1, 0, 0}},
        {"pointing away", {-5, 0, 0}, {-1, 0, 0}, false, {}},
        {"parallel outside", {0, 5, 0}, {1, 0, 0}, false, {}},
        {"missing", {-5, 5, 0}, {1, 0, 0}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vector3 out(9, 9, 9);
        EXPECT_EQ(clipSegmentToBoxExit(c.origin, c.direction, box, out), c.hit);
        if (c.hit) {
            expectNear(out, c.exit, 1e-5f);
        } else {
            // On a miss the output must be left untouched.
            EXPECT_EQ(out, Vector3(9, 9, 9));
        }
    }
    // No direction: the segment never leaves, and the exit is the origin itself.
    Vector3 out;
    EXPECT_TRUE(clipSegmentToBoxExit({0, 0, 0}, {0, 0, 0}, box, out));
    EXPECT_EQ(out, Vector3(0, 0, 0));
}

// Exact test for boxes whose placed axes are perpendicular: clamp in the box's own frame.
bool sphereTouchesPlacedBox(const AABB& box, const Matrix4x4& m, const Sphere& sphere) {
    Matrix4x4 inverse;
    // The sphere's centre is taken into the box's frame, where clamping gives the nearest point.
    // That point goes back to world space before measuring, because scale would distort a distance
    // taken in the box's frame.
    Matrix4x4::invertAffine(m, inverse);
    Vector3 local = inverse.multiplyPoint3(sphere.center);
    Vector3 lo = box.center - box.extent, hi = box.center + box.extent;
    Vector3 closest = m.multiplyPoint3(maxComponents(lo, minComponents(hi, local)));
    return sqrMagnitude(closest - sphere.center) < sphere.radius * sphere.radius;
}

TEST(Bounds, SphereAgainstPlacedBoxAgreesWithClampingInTheBoxFrame) {
    Random random(8);
    int tested[3] = {0, 0, 0};
    for (int i = 0; i < 3000; ++i) {
        AABB box = random.box();
        Matrix4x4 m;
        const int kind = i % 3;
        // The three kinds take turns: no scale, one factor for all axes, and a separate factor for
        // each axis.
        Vector3 scale = kind == 0 ? Vector3(1, 1, 1)
                                  : (kind == 1 ? Vector3::one() * random.range(0.3f, 3) : random.vector(0.3f, 3));
        m.setTRS(random.vector(-5, 5), random.rotation(), scale);
        // The class is read from the finished matrix. It is also the index into tested, so it has
        // to be 0, 1 or 2.
        const int scaleClass = m.classifyScale(1e-5f);
        Sphere sphere{random.vector(-9, 9), random.range(0.1f, 4)};
        // Skip spheres that graze the box: the two computations round differently there.
        Sphere smaller{sphere.center, sphere.radius * 0.999f}, larger{sphere.center, sphere.radius * 1.001f};
        const bool expected = sphereTouchesPlacedBox(box, m, sphere);
        // A case is kept only if shrinking or growing the radius by a thousandth leaves the answer
        // the same.
        if (sphereTouchesPlacedBox(box, m, smaller) != expected ||
            sphereTouchesPlacedBox(box, m, larger) != expected) {
            continue;
        }
        ++tested[scaleClass];
        ASSERT_EQ(sphereIntersectsTransformedBox(box, m, scaleClass, sphere), expected)
            << "case " << i << " scale class " << scaleClass;
    }
    // Each kind supplies 1000 of the 3000 cases, so every class has to keep more than half of that
    // share.
    for (int count : tested) EXPECT_GT(count, 500);

    // Skewed axes: far spheres miss, spheres at the centre hit.
    Matrix4x4 skew = Matrix4x4::identity();
    skew.m[4] = 0.8f;  // y axis leans towards x
    skew.m[0] = 2.0f;
    const AABB unit{{0, 0, 0}, {1, 1, 1}};
    // Axes that are not perpendicular fall in class 2, as do unequal scales.
    EXPECT_EQ(skew.classifyScale(1e-5f), 2);
    EXPECT_TRUE(sphereIntersectsTransformedBox(unit, skew, 2, {{0.1f, 0.1f, 0}, 0.5f}));
    // At y = 0.5 the lean shifts the box by 0.4, so its side there is at x = 2.4. That is 0.1 from
    // the centre, within the radius of 0.5.
    EXPECT_TRUE(sphereIntersectsTransformedBox(unit, skew, 2, {{2.5f, 0.5f, 0}, 0.5f}));
    EXPECT_FALSE(sphereIntersectsTransformedBox(unit, skew, 2, {{10, 10, 10}, 1}));
    // The skew leaves z alone, so the box ends at z = 1. The gap of 2 is more than the radius of
    // 1.5.
    EXPECT_FALSE(sphereIntersectsTransformedBox(unit, skew, 2, {{0, 0, 3}, 1.5f}));
}

TEST(MinMaxBox, EncapsulatePointGrowsAnEmptyBoxAndMinMaxToAABBHalves) {
    // An empty box is stored inside out, so the first point becomes both min and max without a
    // special case.
    CornerBox box{kLargeVector, -kLargeVector};
    encapsulatePoint(box, {1, -2, 3});
    EXPECT_EQ(box.min, Vector3(1, -2, 3));
    EXPECT_EQ(box.max, Vector3(1, -2, 3));
    encapsulatePoint(box, {-3, 4, 3});
    // This point lies within the box on x and y, so only min.z changes, from 3 to 0.
    encapsulatePoint(box, {0, 0, 0});
    EXPECT_EQ(box.min, Vector3(-3, -2, 0));
    EXPECT_EQ(box.max, Vector3(1, 4, 3));
    AABB out;
    minMaxToAABB(out, box);
    // On x the corners are -3 and 1, which gives the centre -1 and the half extent 2.
    EXPECT_EQ(out.center, Vector3(-1, 1, 1.5f));
    EXPECT_EQ(out.extent, Vector3(2, 3, 1.5f));
}

}  // namespace
}  // namespace engine
