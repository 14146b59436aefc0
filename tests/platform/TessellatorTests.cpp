// The polygon tessellation layer: triangles under the winding rules, crossing
// contours, bad input.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/Tessellator.h"

namespace {

// Two packed floats, so an array of points can be handed over as contour data with sizeof(Point)
// as the stride.
struct Point {
    float x, y;
};

// Sum of the triangles' areas, in absolute value each.
double coveredArea(const platform::Tessellator* tess) {
    const float* v = platform::tessGetVertices(tess);
    const int32_t* e = platform::tessGetElements(tess);
    double area = 0.0;
    for (int32_t t = 0; t < platform::tessGetElementCount(tess); ++t) {
        const float* a = v + 2 * e[3 * t];
        const float* b = v + 2 * e[3 * t + 1];
        const float* c = v + 2 * e[3 * t + 2];
        // Half the cross product of two edges. For (0,0), (4,0), (4,4) it is 16 / 2 = 8.
        // Overlapping triangles would count twice, so a matching sum also speaks against overlaps.
        area += std::fabs((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) * 0.5;
    }
    return area;
}

// Ties the tessellator to a scope, so it is released even when a failed ASSERT leaves the test
// early.
struct Tess {
    platform::Tessellator* tess = platform::tessNewTess();
    ~Tess() { platform::tessDeleteTess(tess); }
    void add(const std::vector<Point>& points) {
        platform::tessAddContour(tess, 2, points.data(), sizeof(Point), int32_t(points.size()));
    }
    // Asks for triangles with two floats per vertex, the layout coveredArea reads. The result is 1
    // on success and 0 on failure.
    int32_t run(int32_t rule = platform::TESS_WINDING_NONZERO) {
        return platform::tessTesselate(tess, rule, platform::TESS_POLYGONS, 3, 2, nullptr);
    }
};

// Counter-clockwise with y pointing up, so it adds 1 to the winding number of the points inside.
const std::vector<Point> kSquare = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
const std::vector<Point> kInner = {{1, 1}, {1, 3}, {3, 3}, {3, 1}};        // clockwise
const std::vector<Point> kInnerSame = {{1, 1}, {3, 1}, {3, 3}, {1, 3}};    // counter-clockwise

TEST(PlatformTessellator, WindingRulesDecideWhatIsInside) {
    struct Case {
        const char* name;
        std::vector<std::vector<Point>> contours;
        int32_t rule;
        double area;
    };
    // The inner square has area 4. Reversed, it brings the winding there to 1 - 1 = 0, leaving 12.
    // Turned the same way it makes 2, which is non-zero (16), not odd (12), and the only part
    // reaching two (4).
    const Case cases[] = {
        {"square", {kSquare}, platform::TESS_WINDING_NONZERO, 16.0},
        {"square with a reversed hole", {kSquare, kInner}, platform::TESS_WINDING_NONZERO, 12.0},
        {"nested same way, non-zero", {kSquare, kInnerSame}, platform::TESS_WINDING_NONZERO, 16.0},
        {"nested same way, odd", {kSquare, kInnerSame}, platform::TESS_WINDING_ODD, 12.0},
        {"nested same way, two or more", {kSquare, kInnerSame}, platform::TESS_WINDING_ABS_GEQ_TWO, 4.0},
    };
    for (const Case& c : cases) {
        Tess t;
        for (const auto& contour : c.contours) t.add(contour);
        ASSERT_EQ(t.run(c.rule), 1) << c.name;
        EXPECT_NEAR(coveredArea(t.tess), c.area, 1e-4) << c.name;
        // Indices address the vertex read-out; every vertex is used.
        std::vector<bool> used(platform::tessGetVertexCount(t.tess), false);
        for (int32_t i = 0; i < platform::tessGetElementCount(t.tess) * 3; ++i) {
            const int32_t index = platform::tessGetElements(t.tess)[i];
            // These checks stop the test before a bad index could reach outside the vector.
            ASSERT_GE(index, 0);
            ASSERT_LT(index, int32_t(used.size()));
            used[index] = true;
        }
        for (bool u : used) EXPECT_TRUE(u) << c.name;
    }
}

TEST(PlatformTessellator, CrossingContoursGetTheirCrossingPoints) {
    Tess t;
    // Two overlapping squares: their edges cross at (2, 1) and (1, 2)... and more.
    t.add(kSquare);
    // The squares share the region from (2,2) to (4,4), so the union is 16 + 16 - 4 = 28. Their
    // edges cross at (4,2) and (2,4).
    t.add({{2, 2}, {6, 2}, {6, 6}, {2, 6}});
    ASSERT_EQ(t.run(), 1);
    EXPECT_NEAR(coveredArea(t.tess), 28.0, 1e-4);
    bool crossing = false;
    for (int32_t i = 0; i < platform::tessGetVertexCount(t.tess); ++i) {
        const float* v = platform::tessGetVertices(t.tess) + 2 * i;
        // Neither square has a corner at (4,2), so the vertex must come from a computed crossing.
        // Exact comparison works as both values are small whole numbers.
        crossing = crossing || (v[0] == 4.0f && v[1] == 2.0f);
    }
    EXPECT_TRUE(crossing);
}

TEST(PlatformTessellator, ContoursAreConsumedByEachRun) {
    Tess t;
    t.add(kSquare);
    ASSERT_EQ(t.run(), 1);
    EXPECT_EQ(platform::tessGetElementCount(t.tess), 2);
    // With no contour left, the run still succeeds and replaces the earlier triangles with an
    // empty result.
    ASSERT_EQ(t.run(), 1);
    EXPECT_EQ(platform::tessGetElementCount(t.tess), 0);
    EXPECT_EQ(platform::tessGetVertexCount(t.tess), 0);
    // A stride wider than the point: only the first two floats are read.
    struct Wide {
        float x, y, z, w;
    };
    // The nines expose a wrong stride: stepping by 8 bytes would read (0,0), (9,9), (2,0) with
    // area 9 instead of 2.
    const Wide wide[3] = {{0, 0, 9, 9}, {2, 0, 9, 9}, {0, 2, 9, 9}};
    platform::tessAddContour(t.tess, 2, wide, sizeof(Wide), 3);
    ASSERT_EQ(t.run(), 1);
    EXPECT_NEAR(coveredArea(t.tess), 2.0, 1e-6);
}

TEST(PlatformTessellator, BadInputFailsCleanly) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<Point> points;
        int32_t polySize;
        int32_t vertexSize;
        int32_t rule;
    };
    const Case cases[] = {
        {"not a number", {{0, 0}, {nan, 0}, {0, 1}}, 3, 2, platform::TESS_WINDING_NONZERO},
        {"infinite", {{0, 0}, {inf, 0}, {0, 1}}, 3, 2, platform::TESS_WINDING_NONZERO},
        {"polygons of four", kSquare, 4, 2, platform::TESS_WINDING_NONZERO},
        {"three-float vertices out", kSquare, 3, 3, platform::TESS_WINDING_NONZERO},
        {"unknown rule", kSquare, 3, 2, 9},
    };
    for (const Case& c : cases) {
        Tess t;
        t.add(c.points);
        // Called directly, since run() fixes the polygon and vertex sizes that some cases vary.
        EXPECT_EQ(platform::tessTesselate(t.tess, c.rule, platform::TESS_POLYGONS, c.polySize, c.vertexSize, nullptr),
                  0)
            << c.name;
        EXPECT_EQ(platform::tessGetElementCount(t.tess), 0) << c.name;
        // The tessellator stays usable.
        t.add(kSquare);
        // Success here shows that the failed run also dropped its contour: a leftover point that
        // is not a number would make this run fail too.
        EXPECT_EQ(t.run(), 1) << c.name;
        EXPECT_EQ(platform::tessGetElementCount(t.tess), 2) << c.name;
    }
    // Degenerate contours give nothing, successfully.
    Tess t;
    // Two points enclose nothing, and the three of the next contour lie on one line.
    t.add({{0, 0}, {1, 1}});
    t.add({{0, 0}, {1, 1}, {2, 2}});
    ASSERT_EQ(t.run(), 1);
    EXPECT_EQ(platform::tessGetElementCount(t.tess), 0);
}

}  // namespace
