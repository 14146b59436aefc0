/*
 * Checks the occlusion code's free functions and small types directly, with inputs small enough to
 * work out the answers by hand. The tests share no fixture and no state: each one builds its own
 * local data, calls a routine and compares the result, so they can run in any order. Many routines
 * write through pointers, and several outputs start at values such as -1 or 9 that a right answer
 * replaces, so an output left unwritten shows up. Computed floats are mostly compared within a
 * tolerance, while indices, counts and bit patterns must match exactly.
 */
#include "drawing/occlusion/OcclusionRoutines.h"

#include <gtest/gtest.h>

#include <cmath>

namespace engine::test {
namespace {

TEST(OcclusionRoutines, ChooseGridTakesTheSmallestSurplusAndStopsAtAnExactFit) {
    struct Case {
        int32_t n, columns, rows;
    };
    // Five items expect 3 x 2 with one cell spare, although 5 x 1 would fit exactly, so a long
    // strip is not an accepted answer there. Three items do expect 3 x 1, because 2 x 2 would
    // waste a cell.
    for (const Case& c : {Case{6, 3, 2}, Case{5, 3, 2}, Case{4, 2, 2}, Case{1, 1, 1}, Case{2, 2, 1}, Case{3, 3, 1},
                          Case{7, 4, 2}, Case{12, 4, 3}, Case{16, 4, 4}}) {
        int32_t columns = 0, rows = 0;
        chooseGrid(c.n, &columns, &rows);
        EXPECT_EQ(columns, c.columns) << c.n;
        EXPECT_EQ(rows, c.rows) << c.n;
    }
}

TEST(OcclusionRoutines, PartitionsAreGranularMultiplesAndTheLastTakesTheRest) {
    int32_t covered = 0;
    for (int32_t part = 0; part < 6; ++part) {
        int32_t start = -1, count = -1;
        // Granularity 4, six parts, 103 items. Each start must equal the sum of the earlier
        // counts, which rules out gaps and overlaps between parts that run separately.
        partitionRange(4, 6, part, 103, &start, &count);
        EXPECT_EQ(start, covered);
        // The last part is exempt because 103 is 25 * 4 + 3: the odd three items have to land
        // somewhere, and they land there.
        if (part < 5) {
            EXPECT_EQ(count % 4, 0);
        }
        covered += count;
    }
    EXPECT_EQ(covered, 103);
    int32_t start = -1, count = -1;
    partitionRange(16, 6, 5, 10, &start, &count);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(count, 10) << "parts too small for the granularity leave everything to the last";
}

TEST(OcclusionRoutines, FreeRunsAndTheirReleaseLowerTheHighWaterMark) {
    // Bits 0, 1, 5, 6 and 7 are taken, so the first gap is bits 2 to 4. The second word is full,
    // which ends the next gap at bit 31.
    uint32_t words[2] = {0b1110'0011u, 0xFFFFFFFFu};
    SlotBitmap bitmap{words, 40, 8};
    EXPECT_EQ(findFreeRun(bitmap, 3), 2);
    EXPECT_EQ(findFreeRun(bitmap, 4), 8) << "bits 8..31 are clear";
    // The longest gap, bits 8 to 31, holds 24 slots, so a run of 25 finds no place and gives -1.
    EXPECT_EQ(findFreeRun(bitmap, 25), -1);
    // The run 5 to 7 ends exactly at the mark of 8, so the mark drops to the run's start. It stops
    // at 5 even though bits 2 to 4 are clear too: the release does not search further down.
    releaseRun(bitmap, 5, 3);
    EXPECT_EQ(words[0], 0b0000'0011u);
    EXPECT_EQ(bitmap.highWater, 5);
    releaseRun(bitmap, 0, 1);
    EXPECT_EQ(bitmap.highWater, 5) << "a run below the mark leaves it";
}

TEST(OcclusionRoutines, SquaredDistanceCoversEveryRegionAndDegenerateTriangles) {
    const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0};
    struct Case {
        float p[3];
        float expected;
    };
    const Case cases[] = {
        {{0.25f, 0.25f, 2}, 4.0f},      // inside (region 0), above the plane
        {{1, 1, 0}, 0.5f},              // beyond the long edge (region 1)
        {{-1, 2, 0}, 2.0f},             // past the corner c (region 2)
        {{-1, 0.5f, 0}, 1.0f},          // left of edge a-c (region 3)
        {{-1, -1, 0}, 2.0f},            // past the corner a (region 4)
        {{0.5f, -2, 0}, 4.0f},          // below edge a-b (region 5)
        {{3, -1, 0}, 5.0f},             // past the corner b (region 6)
    };
    for (const Case& k : cases) {
        EXPECT_NEAR(squaredDistancePointTriangle(k.p, a, b, c), k.expected, 1e-5f)
            << k.p[0] << "," << k.p[1] << "," << k.p[2];
    }
    const float p[3] = {0, 0, 0};
    // Two equal corners leave a triangle without area. The point coincides with corner a, yet the
    // result is the agreed constant and not a measured distance.
    EXPECT_EQ(squaredDistancePointTriangle(p, a, b, b), kDegenerateTriangleDistance);
}

TEST(OcclusionRoutines, InverseTimesMatrixIsIdentityForAffineAndProjectiveMatrices) {
    const float affine[16] = {2, 0, 0, 3, 0, 0, -1, 4, 0, 5, 0, -2, 0, 0, 0, 1};
    // The last row is 0, 0, -1, 0, so an inverse that takes the last row to be 0, 0, 0, 1 would
    // not pass here.
    const float projective[16] = {1.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1.02f, -0.2f, 0, 0, -1, 0};
    for (const float* m : {affine, projective}) {
        float inverse[16];
        ASSERT_TRUE(invertMatrix4x4General(m, inverse));
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                float sum = 0;
                // Multiplies row r by column c. The identity comes out for row-major and
                // column-major storage alike, as long as both matrices use the same one.
                for (int k = 0; k < 4; ++k) sum += m[r * 4 + k] * inverse[k * 4 + c];
                EXPECT_NEAR(sum, r == c ? 1.0f : 0.0f, 1e-5f);
            }
        }
    }
    EXPECT_NEAR(matrixDeterminant4x4(affine), 10.0f, 1e-5f);
    // The second row is twice the first, so the determinant is 0 and the call has to report that
    // no inverse exists.
    const float singular[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1};
    float out[16];
    EXPECT_FALSE(invertMatrix4x4General(singular, out));
}

TEST(OcclusionRoutines, ClipPlanesOfAPerspectiveMatrixAndTheirCorners) {
    // A 90-degree perspective looking down -z, near 1, far 10, depth 0..w (rows).
    const float n = 1, f = 10;
    // With these numbers z = -1 gives depth 0 and w 1, and z = -10 gives depth 10 and w 10, so
    // depth / w runs from 0 at the near plane to 1 at the far plane.
    const float rows[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, f / (n - f), n * f / (n - f)}, {0, 0, -1, 0}};
    OcclusionView view;
    bool farValid = false;
    extractClipPlanes(rows, view.planes, &farValid);
    EXPECT_TRUE(farValid);
    for (const OcclusionPlane& p : view.planes) EXPECT_NEAR(std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c), 1.0f, 1e-5f);
    // The masks belong to the current planes, so they are updated after the planes are extracted
    // and before the view is queried.
    view.updateCornerMasks();
    // Corner 0: planes 0 (near), 2 and 4: the near plane's corner at (1, 1, -1).
    float corner[3];
    ASSERT_TRUE(planeIntersectionCorner(view, corner, 0));
    // At z = -1 the side planes of a 90-degree view lie at x and y of plus or minus 1. Only the
    // size is checked, so the test does not depend on which side planes 2 and 4 are.
    EXPECT_NEAR(std::fabs(corner[0]), 1.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(corner[1]), 1.0f, 1e-4f);
    EXPECT_NEAR(corner[2], -1.0f, 1e-4f);
    const float inMin[3] = {-0.5f, -0.5f, -5.5f}, inMax[3] = {0.5f, 0.5f, -4.5f};
    // The box spans z -30 to -20, past the far plane at -10, but it stays well within the side
    // planes, so a single plane index is expected.
    const float farMin[3] = {-0.5f, -0.5f, -30}, farMax[3] = {0.5f, 0.5f, -20};
    DynamicArray<int32_t> outside(kMemDefault);
    EXPECT_FALSE(boxOutsidePlanes(view, inMin, inMax, &outside, nullptr));
    EXPECT_TRUE(boxOutsidePlanes(view, farMin, farMax, &outside, nullptr));
    ASSERT_EQ(outside.size(), 1);
    EXPECT_EQ(outside[0], 1) << "only the far plane";
}

TEST(OcclusionRoutines, SegmentsAgainstBoxesAndQuads) {
    const float boxMin[3] = {0, 0, 0}, boxMax[3] = {1, 1, 1};
    const float through[2][3] = {{-1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}};
    const float beside[2][3] = {{-1, 2, 0.5f}, {2, 2, 0.5f}};
    // The segment's own bounds overlap the box, so comparing ranges axis by axis is not enough. At
    // x = 0 it has already climbed to y = 2.17, above the box top at 1.
    const float diagonalMiss[2][3] = {{-1, 0.5f, 0.5f}, {0.5f, 3, 0.5f}};
    EXPECT_TRUE(segmentOverlapsBox(boxMin, boxMax, through[0], through[1]));
    EXPECT_FALSE(segmentOverlapsBox(boxMin, boxMax, beside[0], beside[1]));
    EXPECT_FALSE(segmentOverlapsBox(boxMin, boxMax, diagonalMiss[0], diagonalMiss[1]));
    const float quad[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const float up[3] = {0.5f, 0.5f, -1}, down[3] = {0.5f, 0.5f, 1}, outside[3] = {2, 0.5f, 1},
                outsideBelow[3] = {2, 0.5f, -1}, sameSide[3] = {0.5f, 0.5f, 2};
    // The three cases in turn: the segment meets the quad's plane at (0.5, 0.5, 0), inside; it
    // meets the plane at x = 2, outside; both ends lie at positive z, so it never reaches the
    // plane.
    EXPECT_TRUE(segmentCrossesQuad(up, down, quad));
    EXPECT_FALSE(segmentCrossesQuad(outsideBelow, outside, quad));
    EXPECT_FALSE(segmentCrossesQuad(down, sameSide, quad));
}

TEST(OcclusionRoutines, QuantisedBoxesInterpolateTheReferenceBox) {
    // The first three values are the minimum and the last three the maximum, each a fraction of
    // 65535 along the reference box. 32768 / 65535 * 4 is slightly more than 2, hence the
    // tolerance on that axis.
    const uint16_t values[6] = {0, 32768, 65535, 65535, 65535, 65535};
    const float refMin[3] = {-2, 0, 10}, refMax[3] = {2, 4, 20};
    float outMin[3], outMax[3];
    decodeQuantisedBox(values, refMin, refMax, outMin, outMax);
    EXPECT_FLOAT_EQ(outMin[0], -2);
    EXPECT_NEAR(outMin[1], 2.0f, 1e-3f);
    EXPECT_FLOAT_EQ(outMin[2], 20);
    EXPECT_FLOAT_EQ(outMax[0], 2);
}

TEST(OcclusionRoutines, GridCopiesKeepTheOverlapAndClearTheRest) {
    uint32_t sourceCells[4] = {1, 2, 3, 4};  // 2 x 2 at (0, 0)
    uint32_t destinationCells[6] = {9, 9, 9, 9, 9, 9};  // 3 x 2 at (1, 0)
    OcclusionGrid source{0, 0, 2, 2, sourceCells};
    OcclusionGrid destination{1, 0, 3, 2, destinationCells};
    copyGridRegion(destination, source);
    // The grids share only the column x = 1, which holds 2 and 4 in the source and is the
    // destination's first column. The other cells must turn from 9 to 0.
    const uint32_t expected[6] = {2, 0, 0, 4, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(destinationCells[i], expected[i]) << i;
}

TEST(OcclusionRoutines, BitSetsListEachIndexOnce) {
    VisibilityBitSet set;
    const int32_t first[] = {5, 1, 5, 70};
    // The second 5 is a duplicate and 70 is beyond the size of 64, so two indices remain, in the
    // order they were first given.
    set.initFromList(64, first, 4);
    ASSERT_EQ(set.count(), 2);
    EXPECT_EQ(set.indices()[0], 5);
    EXPECT_EQ(set.indices()[1], 1);
    const int32_t more[] = {1, 63, 2};
    // 1 is already present and is skipped. 63, the highest index the set can hold, and 2 are
    // appended behind the earlier ones.
    set.addUnique(more, 3);
    ASSERT_EQ(set.count(), 4);
    EXPECT_EQ(set.indices()[2], 63);
    EXPECT_TRUE(set.test(2));
    EXPECT_FALSE(set.test(3));
}

}  // namespace
}  // namespace engine::test
