// The polygon path list and the 2D primitives the outline code shares.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "math/MathUtils.h"
#include "renderers/sprites/PolygonPaths.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Feeds tables of hand-worked cases to the shared 2D functions, then takes PolygonPathList through
// creation, replacement, ellipses, clean-up and extraction from a sprite. contourOf and
// positionsOf convert between plain points and a Contour, so functions that edit a contour in
// place can be compared as point lists. FixedOutline plays the sprite and records what the list
// hands it. Each test builds its own lists and contours. stepsAway climbs towards positive
// infinity one representable float at a time, so the negative cases negate its result.
float stepsAway(float from, int steps) {
    float value = from;
    for (int i = 0; i < steps; ++i) value = std::nextafter(value, std::numeric_limits<float>::infinity());
    return value;
}

// Only the positions are set. Normals and sides keep their defaults until a test computes them.
Contour contourOf(std::initializer_list<Vector2> points) {
    Contour contour;
    for (const Vector2& p : points) {
        ContourPoint point;
        point.position = p;
        contour.push_back(point);
    }
    return contour;
}

// Drops normals and sides, so a comparison covers positions and their order alone.
std::vector<Vector2> positionsOf(const Contour& contour) {
    std::vector<Vector2> out;
    for (const ContourPoint& point : contour) out.push_back(point.position);
    return out;
}

TEST(PolygonPrimitives, FloatsNearlyEqualUlpsCountsRepresentableSteps) {
    struct Case {
        float x, y;
        bool equal;
    };
    // The limit is inclusive: with 10 allowed, 10 steps are equal and 11 are not. The two zeros
    // differ in bits yet compare equal, while the smallest floats on either side of zero do not,
    // although they lie only two steps apart.
    const Case cases[] = {
        {-0.0f, 0.0f, true},
        {1.0f, stepsAway(1.0f, 10), true},
        {1.0f, stepsAway(1.0f, 11), false},
        {-1.0f, -stepsAway(1.0f, 10), true},
        {-1.0f, -stepsAway(1.0f, 11), false},
        // Across zero only exact equality counts.
        {-1e-45f, 1e-45f, false},
        {0.0f, stepsAway(0.0f, 10), true},
    };
    for (const Case& c : cases) EXPECT_EQ(floatsNearlyEqualUlps(c.x, c.y, 10), c.equal) << c.x << " vs " << c.y;
}

TEST(PolygonPrimitives, WrapIndexTakesAnyIndexOntoTheRing) {
    // Each row is size, index, expected. In C++ -6 % 5 is -1, so 5 must be added to reach 4; for
    // -5 the remainder is already 0, and adding 5 without wrapping again would leave the ring.
    const int cases[][3] = {{5, -1, 4}, {5, 7, 2}, {5, 5, 0}, {5, -5, 0}, {5, -6, 4}, {5, 3, 3}, {1, -3, 0}};
    for (const auto& c : cases) EXPECT_EQ(wrapIndex(c[0], c[1]), c[2]) << c[0] << ", " << c[1];
}

TEST(PolygonPrimitives, DirectionCode8NamesWhereTheFirstPointLies) {
    const Vector2 b(5.0f, 5.0f);
    // The codes run counter-clockwise (y up) from the upper left, so opposite directions differ by
    // 4: (4, 6) is 0 and (6, 4) is 4. Equal points have no direction and give -1.
    const struct {
        Vector2 a;
        int code;
    } cases[] = {{{4, 6}, 0}, {{4, 5}, 1}, {{4, 4}, 2}, {{5, 4}, 3}, {{6, 4}, 4},
                 {{6, 5}, 5}, {{6, 6}, 6}, {{5, 6}, 7}, {{5, 5}, -1}};
    for (const auto& c : cases) EXPECT_EQ(directionCode8(c.a, b), c.code) << c.a.x << ", " << c.a.y;
}

TEST(PolygonPrimitives, EdgeLineEquationIsTheCrossProductWithItsTieFlags) {
    const Vector2 p0(1.0f, 2.0f), p1(4.0f, -2.0f);
    const LineEquation2D line = edgeLineEquation(p0, p1);
    // Three points that are not on one line settle a, b and c completely. Here the cross product
    // is 4x + 3y - 10, which is -10 at the origin and 23 at (3, 7).
    for (const Vector2 q : {Vector2(0, 0), Vector2(3, 7), Vector2(-2, 1)}) {
        EXPECT_FLOAT_EQ(line.a * q.x + line.b * q.y + line.c, crossAt(p0, p1, q));
    }
    struct Case {
        Vector2 p0, p1;
        uint8_t flagA, flagB;
    };
    // The rows come in pairs, an edge and its reverse, and both flags flip within each pair. Two
    // polygons that walk a shared edge in opposite directions therefore get opposite flags for it.
    const Case cases[] = {
        {{0, 0}, {1, 0}, 0, 0},   // a = 0, b > 0
        {{1, 0}, {0, 0}, 1, 1},   // a = 0, b < 0
        {{0, 0}, {0, 1}, 1, 1},   // a < 0, b = 0
        {{0, 1}, {0, 0}, 0, 0},   // a > 0, b = 0
        {{0, 1}, {1, 0}, 0, 0},   // a > 0, b > 0
        {{1, 0}, {0, 1}, 1, 1},   // a < 0, b < 0
    };
    for (const Case& c : cases) {
        const LineEquation2D l = edgeLineEquation(c.p0, c.p1);
        EXPECT_EQ(l.flagA, c.flagA);
        EXPECT_EQ(l.flagB, c.flagB);
    }
}

TEST(PolygonPrimitives, PickPositiveRootPrefersTheSmallerPositiveOne) {
    struct Case {
        float r1, r2;
        float out;
        bool accepted;
    };
    const Case cases[] = {
        {2.0f, 1.0f, 1.0f, true}, {-1.0f, 3.0f, 3.0f, true}, {-1.0f, -2.0f, -1.0f, false},
        {0.0f, -1.0f, 0.0f, true}, {1e-44f, -1.0f, 1e-44f, true},
        // A negative root is never zero within the ULPs: the signs differ.
        {-1e-44f, -1.0f, -1e-44f, false},
    };
    for (const Case& c : cases) {
        // The marker 99 shows that the output is written even on refusal: for -1 and -2 the
        // function returns false but still leaves -1.
        float out = 99.0f;
        EXPECT_EQ(pickPositiveRoot(c.r1, c.r2, out), c.accepted) << c.r1 << ", " << c.r2;
        EXPECT_EQ(out, c.out);
    }
}

TEST(PolygonPrimitives, SegmentDistancesClampToTheEnds) {
    const Vector2 a(0, 0), b(4, 0);
    struct Case {
        Vector2 p;
        float distance;
    };
    // Beyond an end the nearest point is that end: (-3, 4) is measured to (0, 0) and (7, -4) to
    // (4, 0), both 5 away.
    const Case cases[] = {{{2, 3}, 3.0f}, {{-3, 4}, 5.0f}, {{7, -4}, 5.0f}, {{4, 0}, 0.0f}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(pointSegmentDistance(c.p, a, b), c.distance);
        EXPECT_FLOAT_EQ(pointSegmentDistanceSquaredForm(c.p, a, b), c.distance);
    }
    // A degenerate segment is its point.
    EXPECT_FLOAT_EQ(pointSegmentDistance({3, 4}, a, a), 5.0f);
    // Both forms must avoid dividing by the zero length of such a segment.
    EXPECT_FLOAT_EQ(pointSegmentDistanceSquaredForm({3, 4}, a, a), 5.0f);
    EXPECT_TRUE(pointNearSegment({2, 0.0005f}, a, b));
    EXPECT_FALSE(pointNearSegment({2, 0.01f}, a, b));
}

TEST(PolygonPrimitives, RemoveNearCollinearPointsKeepsCornersAndTestsTheWrap) {
    struct Case {
        const char* name;
        Contour contour;
        std::vector<Vector2> expected;
    };
    // The wrap cases put a redundant point first or last, where only the closing edge reveals it.
    // When the first point goes, the contour starts at the next one, (2, 0). Three points on a
    // line shrink to two, so callers can get back less than a triangle.
    Case cases[] = {
        {"three on a line", contourOf({{0, 0}, {1, 0}, {2, 0}}), {{0, 0}, {2, 0}}},
        {"square with edge midpoints", contourOf({{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {0, 2}}),
         {{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
        {"first point on the closing edge", contourOf({{1, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}),
         {{2, 0}, {2, 2}, {0, 2}, {0, 0}}},
        {"last point on the closing edge", contourOf({{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 1}}),
         {{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
        {"a triangle stays", contourOf({{0, 0}, {2, 0}, {0, 2}}), {{0, 0}, {2, 0}, {0, 2}}},
    };
    // The contours are edited in place, which is why neither the table nor the loop variable is
    // const.
    for (Case& c : cases) {
        removeNearCollinearPoints(c.contour);
        EXPECT_EQ(positionsOf(c.contour), c.expected) << c.name;
    }
}

TEST(PolygonPrimitives, VertexNormalPointsOutOfACounterClockwiseContour) {
    Contour square = contourOf({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
    ASSERT_TRUE(computeVertexNormal(square, 1));
    // The edges at (2, 0) run right and then up, with outward normals (0, -1) and (1, 0). Their
    // sum, brought to unit length, is (0.707, -0.707).
    EXPECT_NEAR(square[1].normal.x, 0.70710678f, 1e-6f);
    EXPECT_NEAR(square[1].normal.y, -0.70710678f, 1e-6f);
    // A doubled-back spike has no direction: the normal falls back to zero.
    Contour spike = contourOf({{0, 0}, {2, 0}, {0, 0}});
    ASSERT_TRUE(computeVertexNormal(spike, 1));
    EXPECT_EQ(spike[1].normal, Vector2());
    // A vertex needs two distinct neighbours, so both functions refuse a contour of two points.
    Contour two = contourOf({{0, 0}, {1, 0}});
    EXPECT_FALSE(computeVertexNormal(two, 0));
    EXPECT_FALSE(computeVertexSide(two, 0));
}

TEST(PolygonPrimitives, VertexSideSeparatesConvexFromReflexAndBreaksTiesByTheChord) {
    // Counter-clockwise: vertex 1 is convex (right of its chord), vertex 3 reflex.
    Contour arrow = contourOf({{0, 0}, {4, 0}, {4, 4}, {2, 1}, {0, 4}});
    computeVertexSide(arrow, 1);
    computeVertexSide(arrow, 3);
    // For vertex 1 the chord runs from (0, 0) to (4, 4), and the cross product with (4, 0) is -16,
    // so the side is -1. For vertex 3 it runs from (4, 4) to (0, 4) and the product is +12.
    EXPECT_EQ(arrow[1].side, -1);
    EXPECT_EQ(arrow[3].side, 1);
    // On the chord: +1 exactly when the chord's line equation has flagA.
    Contour rising = contourOf({{0, 0}, {1, 1}, {2, 2}});
    Contour falling = contourOf({{2, 2}, {1, 1}, {0, 0}});
    // Both contours lie on the same line and differ only in direction. The rising chord has a =
    // -2, so flagA is set; the falling one has a = 2, so it is clear.
    computeVertexSide(rising, 1);
    computeVertexSide(falling, 1);
    EXPECT_EQ(rising[1].side, 1);
    EXPECT_EQ(falling[1].side, -1);
}

TEST(PolygonPrimitives, SegmentIntersectsPolygonSkipsEdgesThatShareAnEnd) {
    const Contour square = contourOf({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    EXPECT_TRUE(segmentIntersectsPolygon(square, {2, 2}, {6, 2}));
    // A segment wholly inside touches no edge. This is a test for crossings, not for overlap.
    EXPECT_FALSE(segmentIntersectsPolygon(square, {1, 1}, {3, 3}));
    // From a corner out through the opposite side, and along an edge from its own corner.
    EXPECT_TRUE(segmentIntersectsPolygon(square, {0, 0}, {6, 3}));
    // Three edges share an end with this segment and are skipped; the fourth, on the left, is
    // parallel to it.
    EXPECT_FALSE(segmentIntersectsPolygon(square, {4, 0}, {4, 4}));
    // Parallel to an edge counts as no crossing.
    EXPECT_FALSE(segmentIntersectsPolygon(square, {-1, 0}, {-1, 4}));
}

TEST(PolygonPrimitives, FarthestVertexTakesTheLaterOfEqualDistances) {
    const Contour square = contourOf({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    EXPECT_EQ(farthestVertexFrom(square, 0), 2);
    const Contour diamond = contourOf({{0, 0}, {1, 1}, {0, 2}, {-1, 1}});
    // From (1, 1) vertex 3 is 2 away, while vertices 0 and 2 are only about 1.41 away.
    EXPECT_EQ(farthestVertexFrom(diamond, 1), 3);
    // An empty contour gives -1, so the result must be checked before it is used as an index.
    EXPECT_EQ(farthestVertexFrom(Contour(), 0), -1);
    EXPECT_EQ(roundToFloat(2.5f), 3.0f);
    // Halves round upwards, towards positive infinity. std::round would give -3 here.
    EXPECT_EQ(roundToFloat(-2.5f), -2.0f);
    EXPECT_EQ(floorToFloat(-0.5f), -1.0f);
}

TEST(PolygonPathListTest, StartsWithTheDefaultSquare) {
    PolygonPathList list;
    ASSERT_EQ(list.pathCount(), 1);
    const auto& path = list.path(0);
    ASSERT_EQ(path.size(), 4);
    // The capacity matches the size exactly, so the default square reserves no spare room.
    EXPECT_EQ(path.capacity(), 4u);
    EXPECT_EQ(path[0], Vector2(kDefaultPathLow, kDefaultPathLow));
    EXPECT_EQ(path[1], Vector2(kDefaultPathLow, kDefaultPathHigh));
    EXPECT_EQ(path[2], Vector2(kDefaultPathHigh, kDefaultPathHigh));
    EXPECT_EQ(path[3], Vector2(kDefaultPathHigh, kDefaultPathLow));
}

TEST(PolygonPathListTest, SetPathCreatesTheFirstPathAndRefusesOthersOutOfRange) {
    PolygonPathList list;
    PolygonPathList::Path points(kMemPolygonPaths);
    points.push_back({1, 2});
    points.push_back({3, 4});
    // Removes the default square, so that index 0 now equals the path count and the next call has
    // to create the path.
    list.setPathCount(0);
    EXPECT_TRUE(list.setPath(0, points));
    ASSERT_EQ(list.pathCount(), 1);
    EXPECT_EQ(list.path(0).size(), 2);

    // Capturing starts after the accepted call, so the count of 2 belongs to the two refusals
    // alone.
    ReportCapture capture;
    EXPECT_FALSE(list.setPath(3, points));
    EXPECT_FALSE(list.setPath(-1, points));
    EXPECT_EQ(capture.count(), 2u);
    EXPECT_EQ(list.pathCount(), 1);

    // Onto itself: nothing changes.
    EXPECT_TRUE(list.setPath(0, list.path(0)));
    EXPECT_EQ(list.path(0).size(), 2);
    EXPECT_EQ(list.path(0)[1], Vector2(3, 4));

    // Growing adds empty paths, and shrinking back must leave the first path untouched.
    list.setPathCount(3);
    EXPECT_EQ(list.pathCount(), 3);
    EXPECT_TRUE(list.path(2).empty());
    list.setPathCount(1);
    EXPECT_EQ(list.path(0)[0], Vector2(1, 2));
}

TEST(PolygonPathListTest, SinglePathsAndEllipses) {
    PolygonPathList list;
    const Vector2 points[3] = {{0, 0}, {1, 0}, {0, 1}};
    list.setSinglePath(points, 3);
    ASSERT_EQ(list.pathCount(), 1);
    EXPECT_EQ(list.path(0).size(), 3);
    EXPECT_EQ(list.path(0).label(), kMemPolygonPaths);

    // Point i is the centre plus (sin(angle) * 2, cos(angle) * 3). The ring therefore starts at
    // the top, (10, 20 + 3), and goes right, down and left.
    list.makeEllipse(4, {2.0f, 3.0f}, {10.0f, 20.0f});
    ASSERT_EQ(list.pathCount(), 1);
    const auto& ellipse = list.path(0);
    ASSERT_EQ(ellipse.size(), 4);
    // An exact comparison works here because sin(0) is 0 and cos(0) is 1; the other points carry
    // rounding and need a tolerance.
    EXPECT_EQ(ellipse[0], Vector2(10.0f, 23.0f));
    EXPECT_NEAR(ellipse[1].x, 12.0f, 1e-5f);
    EXPECT_NEAR(ellipse[1].y, 20.0f, 1e-5f);
    EXPECT_NEAR(ellipse[2].x, 10.0f, 1e-5f);
    EXPECT_NEAR(ellipse[2].y, 17.0f, 1e-5f);
    EXPECT_NEAR(ellipse[3].x, 8.0f, 1e-5f);
    EXPECT_NEAR(ellipse[3].y, 20.0f, 1e-5f);
    // The angle accumulates in single precision, step by step.
    float angle = 0.0f;
    // The sum must be built in the same steps as in the ellipse. Multiplying 3 by the step may
    // round differently and break the exact comparison below.
    for (int i = 0; i < 3; ++i) angle += kTwoPi / 4.0f;
    EXPECT_EQ(ellipse[3].x, std::sin(angle) * 2.0f + 10.0f);
}

TEST(PolygonPathListTest, RemoveNonFinitePointsZeroesThemOnly) {
    PolygonPathList list;
    const float inf = std::numeric_limits<float>::infinity();
    const Vector2 points[4] = {{1, 2}, {inf, 0}, {0, std::nanf("")}, {-inf, -inf}};
    list.setSinglePath(points, 4);
    list.removeNonFinitePoints();
    EXPECT_EQ(list.path(0)[0], Vector2(1, 2));
    // Bad points are set to zero in place, so later points keep their indices.
    for (int i = 1; i < 4; ++i) EXPECT_EQ(list.path(0)[i], Vector2());
}

// Answers with the same triangle every time and keeps the arguments it was given, so the test can
// see the request as well as the result.
class FixedOutline final : public SpriteOutlineSource {
public:
    void getOutline(float tolerance, uint8_t alphaThreshold, bool keepHoles, PolygonPathList& paths,
                    int32_t extrude) override {
        // Read before the triangle is stored, otherwise it would always be 1. The initial -1
        // cannot be mistaken for a real count.
        pathsOnEntry = paths.pathCount();
        seen = {tolerance, float(alphaThreshold), keepHoles ? 1.0f : 0.0f, float(extrude)};
        const Vector2 triangle[3] = {{0, 0}, {1, 0}, {0, 1}};
        paths.setSinglePath(triangle, 3);
    }
    int32_t pathsOnEntry = -1;
    std::vector<float> seen;
};

TEST(PolygonPathListTest, ExtractSpriteOutlineClearsAsksAndMoves) {
    PolygonPathList list;
    FixedOutline sprite;
    list.extractSpriteOutline(sprite, {2.0f, -1.0f}, 0.25f, 7, true);
    EXPECT_EQ(sprite.pathsOnEntry, 0);
    // The list adds an extrude of 0 itself. The threshold and the hole flag appear as floats so
    // that one vector holds all four arguments.
    EXPECT_EQ(sprite.seen, (std::vector<float>{0.25f, 7.0f, 1.0f, 0.0f}));
    // The offset is added to every point: (1, 0) + (2, -1) = (3, -1).
    EXPECT_EQ(list.path(0)[1], Vector2(3.0f, -1.0f));
    // The second extraction starts from a cleared list, so the earlier offset does not carry over.
    list.extractSpriteOutline(sprite, {0.0f, 0.0f}, 0.25f, 7, false);
    EXPECT_EQ(list.path(0)[1], Vector2(1.0f, 0.0f));
}

}  // namespace
}  // namespace engine::test
