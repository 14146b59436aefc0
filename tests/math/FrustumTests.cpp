/*
 * Checks the extraction of frustum corners, slicing, bounding spheres, polygon clipping and the
 * gathering of points inside a box. Most tests start from a projection matrix, combine it with a
 * placement in makeCamera, and take the eight corners from the inverse matrix. Those corners are
 * then cut into slices, enclosed in spheres or clipped, and the results are compared with geometry
 * known in advance. The near corners are 0 to 3 and the far ones 4 to 7, in the same order around
 * the rectangle, so corner i and corner i + 4 share an edge. Random cases use fixed seeds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "math/Frustum.h"

namespace engine {
namespace {

// Signs of x and y for the four corners of a rectangle, counter-clockwise from the lower left.
// Index i applies to near corner i and far corner i + 4.
constexpr float kRing[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};

void expectNear(const Vector3& a, const Vector3& b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// The inverse yields the corners in world space, and the forward matrix takes them back to the
// clip cube for checking.
struct Camera {
    Matrix4x4 viewProjection;
    Matrix4x4 inverse;
};

// A camera placed at position looking along rotation's −z.
Camera makeCamera(const Matrix4x4& projection, const Vector3& position, const Quaternion& rotation) {
    // The view matrix undoes the camera's placement, so it is the inverse of translation and
    // rotation. It acts before the projection and therefore stands on its right.
    Matrix4x4 view;
    view.setTRInverse(position, rotation);
    Camera camera;
    multiplyMatrix4x4(projection, view, camera.viewProjection);
    Matrix4x4::invert(camera.viewProjection, camera.inverse);
    return camera;
}

FrustumCorners cornersOf(const Camera& camera) {
    FrustumCorners corners;
    computeFrustumCorners(camera.inverse, corners);
    return corners;
}

// Carries a point through the matrix and the division by w, so w must not be zero, as it would be
// in the camera plane of a perspective projection.
Vector3 project(const Matrix4x4& m, const Vector3& p) {
    Vector4 clip = m.multiplyVector4(Vector4(p, 1));
    return Vector3(clip.x, clip.y, clip.z) / clip.w;
}

TEST(Frustum, OrthographicCornersSitOnTheBox) {
    Matrix4x4 ortho;
    ortho.setOrtho(-1, 1, -1, 1, 1, 10);
    Matrix4x4 inverse;
    ASSERT_TRUE(Matrix4x4::invert(ortho, inverse));
    FrustumCorners corners;
    computeFrustumCorners(inverse, corners);
    for (int i = 0; i < 4; ++i) {
        // The camera looks along −z, so near and far distances of 1 and 10 become z = −1 and z =
        // −10.
        expectNear(corners.corners[i], Vector3(kRing[i][0], kRing[i][1], -1), 1e-5f);
        expectNear(corners.corners[i + 4], Vector3(kRing[i][0], kRing[i][1], -10), 1e-4f);
    }
    // A matrix whose w vanishes gives zero corners rather than infinities.
    Matrix4x4 flat;
    flat.setZero();
    computeFrustumCorners(flat, corners);
    for (const Vector3& c : corners.corners) EXPECT_EQ(c, Vector3::zero());
}

TEST(Frustum, PerspectiveCornersProjectBackOntoTheClipCube) {
    std::mt19937 random(4);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 50; ++i) {
        Matrix4x4 projection;
        projection.setPerspective(20 + 100 * unit(random), 0.5f + 2 * unit(random), 0.1f + unit(random),
                                  5 + 50 * unit(random));
        Camera camera = makeCamera(projection, {unit(random) * 10, unit(random) * 10, unit(random) * 10},
                                   axisAngleToQuaternion(normalize(Vector3(unit(random), 1, unit(random))), 6 * unit(random)));
        FrustumCorners corners = cornersOf(camera);
        // Corners 0 to 3 must land on depth −1 and corners 4 to 7 on depth +1, with c % 4 choosing
        // the same place in the ring for both.
        for (int c = 0; c < 8; ++c) {
            Vector3 ndc = project(camera.viewProjection, corners.corners[c]);
            expectNear(ndc, Vector3(kRing[c % 4][0], kRing[c % 4][1], c < 4 ? -1.0f : 1.0f), 2e-3f);
        }
    }
}

TEST(Frustum, SlicesInterpolateAlongTheEdges) {
    Matrix4x4 projection;
    projection.setPerspective(60, 1.5f, 1, 20);
    FrustumCorners corners = cornersOf(makeCamera(projection, {1, 2, 3}, Quaternion::identity()));
    FrustumCorners same;
    interpolateFrustumCorners(corners, 0, 1, same);
    // Exact equality: the fractions 0 and 1 must return the end points themselves, without
    // rounding.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(same.corners[i], corners.corners[i]);

    FrustumCorners slice = corners;
    // Input and output are the same object, so a near corner must not be overwritten before its
    // far partner is computed. If it were, the far point would land at 0.25 + 0.75 · 0.5 = 0.625
    // of the edge instead of 0.5.
    interpolateFrustumCorners(slice, 0.25f, 0.5f, slice);  // in place
    for (int i = 0; i < 4; ++i) {
        const Vector3 edge = corners.corners[i + 4] - corners.corners[i];
        expectNear(slice.corners[i], corners.corners[i] + edge * 0.25f, 1e-5f);
        expectNear(slice.corners[i + 4], corners.corners[i] + edge * 0.5f, 1e-5f);
    }
}

// The property that matters is that no corner sticks out; how tight the sphere is gets tested
// separately below.
TEST(Frustum, SliceSpheresHoldEveryCorner) {
    std::mt19937 random(12);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 300; ++i) {
        Matrix4x4 projection;
        // Every fourth case is an orthographic box that is usually off-centre, so a sphere that
        // assumed symmetry or converging edges would fail.
        if (i % 4 == 0) {
            projection.setOrtho(-1 - unit(random), 1, -2, 1 + unit(random), 0.5f, 30);
        } else {
            projection.setPerspective(10 + 150 * unit(random), 0.3f + 3 * unit(random), 0.3f, 100);
        }
        FrustumCorners corners = cornersOf(makeCamera(projection, {0, 1, 2}, axisAngleToQuaternion({0, 1, 0}, 1)));
        float a = unit(random), b = unit(random);
        // Slices run from the nearer fraction to the farther one, so the pair is put in order.
        if (a > b) std::swap(a, b);
        // Near and far rectangles coincide here. The eight corners lie in one plane, where no
        // unique sphere passes through them, and the radius must still be finite.
        if (i % 7 == 0) b = a;  // a flat slice
        FrustumCorners slice;
        interpolateFrustumCorners(corners, a, b, slice);
        Vector3 center;
        float radius;
        frustumSliceBoundingSphere(slice, center, radius);
        ASSERT_TRUE(std::isfinite(radius));
        for (const Vector3& c : slice.corners) {
            ASSERT_LE(magnitude(c - center), radius * 1.001f + 1e-3f) << "slice " << i;
        }
    }
}

// At 90 degrees the far rectangle has a half side of 100, so half its diagonal is about 141. The
// near corners are only about 99 from its centre and already inside, so the sphere on the far
// diagonal is enough. Corners 5 and 7 are the ends of that diagonal.
TEST(Frustum, SliceSphereUsesTheFarDiagonalWhenItHoldsTheNearCorners) {
    Matrix4x4 projection;
    projection.setPerspective(90, 1, 1, 100);
    FrustumCorners corners = cornersOf(makeCamera(projection, {0, 0, 0}, Quaternion::identity()));
    Vector3 center;
    float radius;
    frustumSliceBoundingSphere(corners, center, radius);
    expectNear(center, (corners.corners[5] + corners.corners[7]) * 0.5f, 1e-2f);
    EXPECT_NEAR(radius, 0.5f * magnitude(corners.corners[5] - corners.corners[7]), 1e-2f);
}

// The opposite case, a narrow slice from depth 1 to 1 + 99 · 0.05 = 5.95. Half the far diagonal is
// about 1.48, but the near corners are nearly 5 away from the far centre, so the sphere has to
// pass through both rectangles.
TEST(Frustum, LongSliceSpherePassesThroughAllCorners) {
    Matrix4x4 projection;
    projection.setPerspective(20, 1, 1, 100);
    FrustumCorners slice;
    interpolateFrustumCorners(cornersOf(makeCamera(projection, {0, 0, 0}, Quaternion::identity())), 0, 0.05f, slice);
    Vector3 center;
    float radius;
    frustumSliceBoundingSphere(slice, center, radius);
    for (const Vector3& c : slice.corners) EXPECT_NEAR(magnitude(c - center), radius, 1e-3f * radius);
    // The slice is symmetric about the view axis, so the centre lies on it.
    EXPECT_NEAR(center.x, 0.0f, 1e-4f);
    EXPECT_NEAR(center.y, 0.0f, 1e-4f);
}

TEST(Frustum, CircumsphereTouchesAllFourPoints) {
    std::mt19937 random(6);
    std::uniform_real_distribution<float> coordinate(-5.0f, 5.0f);
    for (int i = 0; i < 200; ++i) {
        Vector3 points[4];
        for (Vector3& p : points) p = {coordinate(random), coordinate(random), coordinate(random)};
        Vector3 center;
        float radius;
        // The function returns false when the four points define no sphere, and there is nothing
        // to compare then.
        if (!circumsphere4(points, center, radius)) continue;
        if (radius > 100) continue;  // nearly coplanar: too ill-conditioned to compare
        for (const Vector3& p : points) EXPECT_NEAR(magnitude(p - center), radius, 2e-3f * radius);
    }
    // Four points at distance 1 from the origin that do not share a plane, so the answer is
    // exactly the unit sphere.
    const Vector3 known[4] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
    Vector3 center;
    float radius;
    ASSERT_TRUE(circumsphere4(known, center, radius));
    expectNear(center, Vector3::zero(), 1e-6f);
    EXPECT_FLOAT_EQ(radius, 1.0f);
    // Coplanar points have no sphere; the fallback still holds them.
    const Vector3 flat[4] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}};
    // Centre and radius are still written when the result is false, and callers may use them as a
    // bound. Only containment is checked, not which sphere is chosen.
    EXPECT_FALSE(circumsphere4(flat, center, radius));
    for (const Vector3& p : flat) EXPECT_LE(magnitude(p - center), radius + 1e-6f);
}

// The first argument is the distance from apex to base along z, the second is half the side of the
// base. The apex comes first, followed by the base in the same ring order as the frustum corners,
// and the matrix then shifts everything by 10 in x.
TEST(Frustum, SquarePyramidPoints) {
    Matrix4x4 m;
    m.setTranslate({10, 0, 0});
    Vector3 points[5];
    squarePyramidPoints(4, 2, m, points);
    EXPECT_EQ(points[0], Vector3(10, 0, 0));
    EXPECT_EQ(points[1], Vector3(8, -2, 4));
    EXPECT_EQ(points[2], Vector3(12, -2, 4));
    EXPECT_EQ(points[3], Vector3(12, 2, 4));
    EXPECT_EQ(points[4], Vector3(8, 2, 4));
}

// The side kept is where normal · p + distance is not negative, so the first plane keeps x ≥ 0.5.
TEST(Frustum, PolygonClipping) {
    const Vector3 square[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    Vector3 out[8], cuts[8];

    // The two counters behave differently: count is an output and its −1 is overwritten, while
    // cutCount is read and advanced. Starting at 1, it leaves slot 0 alone and ends at 3.
    int32_t count = -1, cutCount = 1;  // cut points are appended after those already there
    ASSERT_TRUE(clipPolygonByPlane(4, square, {{1, 0, 0}, -0.5f}, count, out, cutCount, cuts));
    const Vector3 half[4] = {{0.5f, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.5f, 1, 0}};
    ASSERT_EQ(count, 4);
    for (int i = 0; i < 4; ++i) expectNear(out[i], half[i], 1e-6f);
    ASSERT_EQ(cutCount, 3);
    expectNear(cuts[1], {0.5f, 0, 0}, 1e-6f);
    expectNear(cuts[2], {0.5f, 1, 0}, 1e-6f);

    // Wholly in front: unchanged, starting from the second vertex.
    cutCount = 0;
    ASSERT_TRUE(clipPolygonByPlane(4, square, {{0, 0, 1}, 1}, count, out, cutCount, cuts));
    ASSERT_EQ(count, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], square[(i + 1) % 4]);
    EXPECT_EQ(cutCount, 0);

    // A corner cut off adds a vertex.
    ASSERT_TRUE(clipPolygonByPlane(4, square, {{-1, -1, 0}, 1.5f}, count, out, cutCount, cuts));
    // Only the corner (1, 1) is behind the plane, at −0.5. It is replaced by the cut points (1,
    // 0.5) and (0.5, 1), so 4 − 1 + 2 = 5 vertices remain.
    EXPECT_EQ(count, 5);
    EXPECT_EQ(cutCount, 2);

    // With nothing left in front, the result is false and the count 0.
    EXPECT_FALSE(clipPolygonByPlane(4, square, {{0, 0, 1}, -1}, count, out, cutCount, cuts));
    EXPECT_EQ(count, 0);
    // This plane would keep everything; the refusal comes from having only two vertices.
    EXPECT_FALSE(clipPolygonByPlane(2, square, {{0, 0, 1}, 1}, count, out, cutCount, cuts));
    EXPECT_EQ(count, 0);
}

TEST(Frustum, ClippedPolygonScreenRectangle) {
    Matrix4x4 projection;
    projection.setPerspective(90, 1, 1, 100);
    const Plane nearPlane{{0, 0, -1}, -1};  // keeps z <= −1
    const Vector3 polygons[] = {{-1, -1, -5}, {1, -1, -5}, {1, 1, -5}, {-1, 1, -5},
                                {-50, 0, -2}, {50, 0, -2}, {0, 50, -2}};
    // The vertices of all polygons lie back to back in one array, and the counts tell where each
    // one ends.
    const uint8_t counts[] = {4, 3};

    // The box starts inverted, with its minimum above its maximum, so the first projected point
    // sets both.
    CornerBox box{kLargeVector, -kLargeVector};
    clippedPolygonsScreenRect(polygons, 1, counts, nearPlane, projection, box);
    // At 90 degrees the projected x is x / −z, so a half side of 1 at depth 5 becomes 0.2.
    expectNear(box.min, Vector3(-0.2f, -0.2f, project(projection, {0, 0, -5}).z), 1e-5f);
    expectNear(box.max, Vector3(0.2f, 0.2f, project(projection, {0, 0, -5}).z), 1e-5f);

    // The large triangle reaches far outside the screen; x and y stop at ±1.
    CornerBox both{kLargeVector, -kLargeVector};
    CornerBox returned = clippedPolygonsScreenRect(polygons, 2, counts, nearPlane, projection, both);
    EXPECT_EQ(returned.min, both.min);
    EXPECT_EQ(both.min.x, -1.0f);
    EXPECT_EQ(both.max.x, 1.0f);
    EXPECT_EQ(both.max.y, 1.0f);
    // The triangle's lowest vertices are at y = 0, so the lower bound still comes from the square.
    EXPECT_NEAR(both.min.y, -0.2f, 1e-5f);

    // Behind the plane: nothing is added.
    const Vector3 behind[] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    const uint8_t three[] = {3};
    CornerBox untouched{{0, 0, 0}, {0.5f, 0.5f, 0.5f}};
    clippedPolygonsScreenRect(behind, 1, three, nearPlane, projection, untouched);
    EXPECT_EQ(untouched.max, Vector3(0.5f, 0.5f, 0.5f));
}

bool containsPoint(const std::vector<Vector3>& points, const Vector3& p, float tolerance) {
    return std::any_of(points.begin(), points.end(), [&](const Vector3& q) { return approximatelyEqual(p, q, tolerance); });
}

// A positive tolerance widens the box. A negative one shrinks it, which demands that the point is
// clearly inside.
bool insideBox(const CornerBox& box, const Vector3& p, float tolerance) {
    for (int axis = 0; axis < 3; ++axis) {
        if (p[axis] < box.min[axis] - tolerance || p[axis] > box.max[axis] + tolerance) return false;
    }
    return true;
}

std::vector<Vector3> toVector(const DynamicArray<Vector3>& array) { return {array.begin(), array.end()}; }

// The whole frustum lies within the box, so nothing is cut and the box faces add no points. What
// remains is the output layout: points come in pairs, a polygon vertex followed by the place where
// it leaves the box when moved against the direction.
TEST(Frustum, FrustumInsideTheBoxKeepsItsCornersAndExtrudes) {
    Matrix4x4 projection;
    projection.setPerspective(60, 1, 1, 5);
    FrustumCorners corners = cornersOf(makeCamera(projection, {0, 0, 0}, Quaternion::identity()));
    const CornerBox box{{-10, -10, -10}, {10, 10, 10}};
    DynamicArray<Vector3> out;
    clipFrustumToBoxAndExtrude(corners, {0, -1, 0}, box, out);
    std::vector<Vector3> points = toVector(out);
    ASSERT_EQ(points.size(), 48u);  // six faces of four vertices, each with its exit point
    for (size_t i = 0; i < points.size(); i += 2) {
        EXPECT_TRUE(containsPoint(std::vector<Vector3>(corners.corners, corners.corners + 8), points[i], 1e-4f));
        // Moving along −direction (+y) the vertex leaves the box through its top.
        expectNear(points[i + 1], Vector3(points[i].x, 10, points[i].z), 1e-4f);
    }
    // Each corner belongs to three faces and so occurs several times; being present at all is
    // enough.
    for (const Vector3& c : corners.corners) EXPECT_TRUE(containsPoint(points, c, 1e-4f));
}

TEST(Frustum, SlicesClippedToABoxCollectInOneArray) {
    // Shadow set-up gathers the points of several slices in one array: each call appends.
    Matrix4x4 projection;
    projection.setPerspective(60, 1, 1, 5);
    const FrustumCorners corners = cornersOf(makeCamera(projection, {0, 0, 0}, Quaternion::identity()));
    FrustumCorners nearSlice, farSlice;
    interpolateFrustumCorners(corners, 0.0f, 0.5f, nearSlice);
    interpolateFrustumCorners(corners, 0.5f, 1.0f, farSlice);
    const CornerBox box{{-10, -10, -10}, {10, 10, 10}};

    DynamicArray<Vector3> nearOnly, farOnly, both;
    clipFrustumToBoxAndExtrude(nearSlice, {0, -1, 0}, box, nearOnly);
    clipFrustumToBoxAndExtrude(farSlice, {0, -1, 0}, box, farOnly);
    // A marker point that must still be in front at the end, showing that calls neither clear nor
    // overwrite the array.
    both.push_back({99, 99, 99});
    clipFrustumToBoxAndExtrude(nearSlice, {0, -1, 0}, box, both);
    clipFrustumToBoxAndExtrude({}, {0, -1, 0}, {{100, 100, 100}, {101, 101, 101}}, both);  // misses: adds nothing
    clipFrustumToBoxAndExtrude(farSlice, {0, -1, 0}, box, both);

    std::vector<Vector3> expected{{99, 99, 99}};
    for (const Vector3& p : nearOnly) expected.push_back(p);
    for (const Vector3& p : farOnly) expected.push_back(p);
    ASSERT_EQ(nearOnly.size(), 48);
    ASSERT_EQ(toVector(both).size(), expected.size());
    // The comparison is exact and in order, so a slice must yield the same points no matter what
    // the array already holds.
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(both[i], expected[i]) << i;
}

TEST(Frustum, FrustumClippedToBoxesStaysInsideThem) {
    std::mt19937 random(23);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Counts the cases in which the box really cuts the frustum.
    int partial = 0;
    for (int i = 0; i < 200; ++i) {
        Matrix4x4 projection;
        projection.setPerspective(30 + 90 * unit(random), 0.5f + unit(random), 0.5f, 4 + 20 * unit(random));
        FrustumCorners corners = cornersOf(makeCamera(
            projection, {unit(random) * 4 - 2, unit(random) * 4 - 2, unit(random) * 4 - 2},
            axisAngleToQuaternion(normalize(Vector3(unit(random) - 0.5f, 1, unit(random) - 0.5f)), 6 * unit(random))));
        Vector3 lo{unit(random) * 10 - 8, unit(random) * 10 - 8, unit(random) * 10 - 8};
        CornerBox box{lo, lo + Vector3(1 + 6 * unit(random), 1 + 6 * unit(random), 1 + 6 * unit(random))};
        Vector3 direction = normalize(Vector3(unit(random) - 0.5f, unit(random) - 0.5f, unit(random) - 0.5f));

        DynamicArray<Vector3> out;
        clipFrustumToBoxAndExtrude(corners, direction, box, out);
        std::vector<Vector3> points = toVector(out);
        const float tolerance = 1e-3f;
        // Exit points are included, so the extrusion must stop at the surface of the box.
        for (const Vector3& p : points) ASSERT_TRUE(insideBox(box, p, tolerance)) << "case " << i;
        int inside = 0;
        for (const Vector3& c : corners.corners) {
            // Corners on the surface or within the tolerance of it are skipped, because rounding
            // may put them on either side.
            if (!insideBox(box, c, -tolerance)) continue;
            ++inside;
            ASSERT_TRUE(containsPoint(points, c, tolerance)) << "case " << i;
        }
        if (!points.empty() && inside < 8) ++partial;
    }
    // Keeps the loop from passing on empty or uncut cases alone: more than 20 of the 200 must be
    // real partial overlaps.
    EXPECT_GT(partial, 20);

    // A box beside the frustum gives nothing.
    Matrix4x4 projection;
    projection.setPerspective(60, 1, 1, 5);
    FrustumCorners corners = cornersOf(makeCamera(projection, {0, 0, 0}, Quaternion::identity()));
    DynamicArray<Vector3> out;
    clipFrustumToBoxAndExtrude(corners, {0, 0, 1}, {{100, 100, 100}, {101, 101, 101}}, out);
    EXPECT_EQ(out.size(), 0);

    // A box that cuts the frustum: cut points lie on the box face.
    clipFrustumToBoxAndExtrude(corners, {0, 0, 1}, {{-10, -10, -3}, {10, 10, 10}}, out);
    std::vector<Vector3> cut = toVector(out);
    // The extrusion runs along −z here, so exit points land on the face z = −3 as well as cut
    // points.
    EXPECT_TRUE(std::any_of(cut.begin(), cut.end(), [](const Vector3& p) { return std::fabs(p.z + 3) < 1e-4f; }));
    for (const Vector3& p : cut) EXPECT_GE(p.z, -3 - 1e-4f);
}

}  // namespace
}  // namespace engine
