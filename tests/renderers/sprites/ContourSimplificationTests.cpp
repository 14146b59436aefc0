// Reducing traced contours to a vertex budget: the area-growing mode and the
// farthest-point mode.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "math/MathUtils.h"
#include "renderers/sprites/AlphaImages.h"
#include "renderers/sprites/ContourSimplification.h"

namespace engine::test {
namespace {

TracedContour contourOf(std::initializer_list<Vector2> points, int32_t sign = kOuterContour) {
    TracedContour contour;
    contour.sign = sign;
    contour.imageWidth = contour.imageHeight = 100;
    for (const Vector2& p : points) {
        ContourPoint point;
        point.position = p;
        contour.straightPoints.push_back(point);
    }
    contour.points = contour.straightPoints;
    contour.bounds = contourBounds(contour);
    return contour;
}

// A regular polygon centred in the 100 x 100 image: an outer contour
// counter-clockwise, or a hole clockwise.
TracedContour polygon(int32_t count, float radius, int32_t sign = kOuterContour) {
    TracedContour contour = contourOf({}, sign);
    for (int32_t i = 0; i < count; ++i) {
        const float angle = (sign == kOuterContour ? kTwoPi : -kTwoPi) * float(i) / float(count);
        ContourPoint point;
        point.position = Vector2(50.0f + radius * std::cos(angle), 50.0f + radius * std::sin(angle));
        contour.straightPoints.push_back(point);
    }
    contour.points = contour.straightPoints;
    contour.bounds = contourBounds(contour);
    return contour;
}

std::vector<Vector2> positionsOf(const Contour& contour) {
    std::vector<Vector2> out;
    for (const ContourPoint& point : contour) out.push_back(point.position);
    return out;
}

TEST(ContourSimplification, FourPointsAndFullBudgetsStayAsTheyAre) {
    for (int32_t mode : {0, 1}) {
        TracedContour square = contourOf({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
        simplifyContour(square, 1.0f, mode);
        EXPECT_EQ(positionsOf(square.points), positionsOf(square.straightPoints)) << mode;
    }
    TracedContour twelve = polygon(12, 20.0f);
    simplifyContour(twelve, 0.0f, 0);
    EXPECT_EQ(positionsOf(twelve.points), positionsOf(twelve.straightPoints));
}

TEST(ContourSimplification, AreaModeRemovesDownToItsTarget) {
    struct Case {
        float tolerance;
        int32_t points;
    };
    // Tolerance 0: target N, one removal still happens. 1: target 5, the count
    // is taken before each removal, so 4 remain. (A hole, so that no clipping
    // to the bounds adds points.)
    const Case cases[] = {{0.0f, 15}, {1.0f, 4}, {0.5f, 7}, {2.0f, 4}, {-1.0f, 15}};
    for (const Case& c : cases) {
        TracedContour contour = polygon(16, 30.0f, kHoleContour);
        simplifyContour(contour, c.tolerance, 1);
        EXPECT_EQ(contour.points.size(), c.points) << c.tolerance;
    }
}

TEST(ContourSimplification, AreaModeNeverUncoversWhatTheContourCovered) {
    const AlphaImage disc = discImage(48, 20.0f, 0.0f);
    OutlineSet set;
    traceAlphaOutlines(set, disc.data(), disc.width, disc.height, 0.0f, 0, true, 0, 1.0f, 1);
    ASSERT_EQ(set.contours.size(), 1);
    TracedContour& contour = set.contours[0];
    for (float tolerance : {0.3f, 0.7f, 1.0f}) {
        simplifyContour(contour, tolerance, 1);
        EXPECT_LT(contour.points.size(), contour.straightPoints.size());
        for (const ContourPoint& point : contour.straightPoints) {
            const Vector2 p = point.position;
            // Clipping to the bounds may cut what was pushed out beyond them.
            const Vector2 kept(clamp(p.x, contour.bounds.minX, contour.bounds.maxX),
                               clamp(p.y, contour.bounds.minY, contour.bounds.maxY));
            EXPECT_TRUE(coversPoint(contour.points, kept)) << tolerance << ": " << p.x << ", " << p.y;
        }
        // Clipped outer contours stay inside their bounds.
        for (const ContourPoint& point : contour.points) {
            EXPECT_GE(point.position.x, contour.bounds.minX - 1e-4f);
            EXPECT_LE(point.position.x, contour.bounds.maxX + 1e-4f);
            EXPECT_GE(point.position.y, contour.bounds.minY - 1e-4f);
            EXPECT_LE(point.position.y, contour.bounds.maxY + 1e-4f);
        }
    }
}

TEST(ContourSimplification, FarthestPointModeKeepsExactlyItsTarget) {
    struct Case {
        float tolerance;
        int32_t points;
    };
    const Case cases[] = {{0.5f, 10}, {0.75f, 5}, {1.0f, 4}, {0.95f, 4}};
    for (const Case& c : cases) {
        TracedContour contour = polygon(20, 30.0f);
        simplifyContour(contour, c.tolerance, 0);
        ASSERT_EQ(contour.points.size(), c.points) << c.tolerance;
        // Kept points are straight points, in their order.
        int32_t at = 0;
        for (const ContourPoint& point : contour.points) {
            while (at < contour.straightPoints.size() && contour.straightPoints[at].position != point.position) ++at;
            EXPECT_LT(at, contour.straightPoints.size());
        }
    }
    // The first two kept are the farthest pair from vertex 0 outwards.
    int32_t count = 0;
    TracedContour line = contourOf({{0, 0}, {1, 0}, {2, 3}, {3, 0}, {4, 0}});
    EXPECT_EQ(farthestOnChain(line.points, 0, 4, count), 2);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(farthestOnChain(line.points, 4, 4, count), -1);
    EXPECT_EQ(count, 0);
}

TEST(ContourSimplification, ARemovalThatWouldCrossTheContourIsRejectedForGood) {
    // Removing vertex 3 would join (8, 8) and (0, 8), a chord the edge (2, 9)
    // to (0, 0) crosses; vertex 5 can go.
    TracedContour contour = contourOf({{0, 0}, {8, 0}, {8, 8}, {4, 2}, {0, 8}, {2, 9}});
    for (ContourPoint& point : contour.points) {
        point.cost = kInvalidCost;
        point.side = 1;
    }
    contour.points[3].cost = 0.0f;
    contour.points[5].cost = 4.0f;
    ASSERT_TRUE(removeCheapestVertex(contour));
    ASSERT_EQ(contour.points.size(), 5);
    EXPECT_EQ(contour.points[4].position, Vector2(0, 8));
    EXPECT_EQ(contour.points[3].cost, kRejectedCost);
    // The corner cut recomputes only the vertex that followed the removed one (here, by wrapping, vertex 0).
    std::vector<int32_t> work(contour.workList.begin(), contour.workList.end());
    for (int32_t& entry : work) entry = wrapIndex(contour.points.size(), entry);
    EXPECT_EQ(work, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(cheapestVertex(contour), -1);
    EXPECT_FALSE(removeCheapestVertex(contour));
}

TEST(ContourSimplification, CostsOfCutsAndPushOuts) {
    // A reflex corner of a counter-clockwise contour is cut at the area it adds.
    TracedContour notch = contourOf({{0, 0}, {10, 0}, {10, 10}, {5, 6}, {0, 10}});
    cornerCost(notch, 3);
    EXPECT_FLOAT_EQ(notch.points[3].cost, crossAt({10, 10}, {0, 10}, {5, 6}));
    EXPECT_EQ(notch.points[3].push, 0.0f);
    cornerCost(notch, 1);  // convex: a cut would uncover
    EXPECT_EQ(notch.points[1].cost, kInvalidCost);

    // A convex vertex: its neighbours move out along their normals until the
    // edge between them passes through it.
    TracedContour octagon = polygon(16, 20.0f);
    for (int32_t i = 0; i < 16; ++i) computeVertexNormal(octagon.points, i);
    pushOutCost(octagon, 2);
    const ContourPoint& vertex = octagon.points[2];
    ASSERT_GE(vertex.cost, 0.0f);
    ASSERT_GT(vertex.push, 0.0f);
    const Vector2 a = octagon.points[1].position + octagon.points[1].normal * vertex.push;
    const Vector2 b = octagon.points[3].position + octagon.points[3].normal * vertex.push;
    EXPECT_NEAR(crossAt(a, b, vertex.position), 0.0f, 1e-2f);
    // A contour of four cannot push.
    TracedContour square = contourOf({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    for (int32_t i = 0; i < 4; ++i) computeVertexNormal(square.points, i);
    pushOutCost(square, 1);
    EXPECT_EQ(square.points[1].cost, kInvalidCost);
}

TEST(ContourSimplification, CheapestVertexTakesTheFirstOfTheLeastTotals) {
    TracedContour contour = contourOf({{0, 0}, {1, 0}, {2, 0}, {3, 0}});
    const float costs[4] = {kInvalidCost, 2.0f, 1.0f, 1.5f};
    const float areas[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        contour.points[i].cost = costs[i];
        contour.points[i].area = areas[i];
    }
    EXPECT_EQ(cheapestVertex(contour), 3);
    contour.points[1].cost = 1.5f;
    EXPECT_EQ(cheapestVertex(contour), 1);
    for (ContourPoint& point : contour.points) point.cost = kInvalidCost;
    EXPECT_EQ(cheapestVertex(contour), -1);
}

TEST(ContourSimplification, ClippingKeepsTheContourInsideItsBounds) {
    TracedContour contour = contourOf({{-2, 5}, {5, -3}, {12, 5}, {5, 14}});
    contour.bounds = ContourBounds{0.0f, 0.0f, 10.0f, 10.0f};
    clipContourToBounds(contour);
    ASSERT_GE(contour.points.size(), 8);
    for (const ContourPoint& point : contour.points) {
        EXPECT_GE(point.position.x, 0.0f);
        EXPECT_LE(point.position.x, 10.0f);
        EXPECT_GE(point.position.y, 0.0f);
        EXPECT_LE(point.position.y, 10.0f);
    }
    // A vertical edge crossing a horizontal side keeps its x.
    TracedContour tall = contourOf({{2, -5}, {4, -5}, {4, 15}, {2, 15}});
    tall.bounds = ContourBounds{0.0f, 0.0f, 10.0f, 10.0f};
    clipContourToBounds(tall);
    EXPECT_EQ(positionsOf(tall.points), (std::vector<Vector2>{{2, 10}, {2, 0}, {4, 0}, {4, 10}}));
}

}  // namespace
}  // namespace engine::test
