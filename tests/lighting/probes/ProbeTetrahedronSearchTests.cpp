/*
 * Checks the walk that finds the cell holding a position, against probe grids from buildProbeGrid
 * and against a cell made by hand. The grid tests call walk(), which passes a start cell in and
 * gets the final cell, weights and extrusion back; reconstruct() then turns those back into a
 * position, and evaluateCell() tests one cell without walking. Cells with a fourth vertex of -1 or
 * -2 are hull cells, where three weights and an extrusion replace the four weights. The last tests
 * feed empty sets, bad indices and NaN, where the returned index must still be usable.
 */
#include "lighting/probes/ProbeTetrahedronSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "lighting/probes/ProbeSetBuilder.h"

namespace engine::test {
namespace {

// The outputs of one walk. They start at zero, so an output the search does not write reads as 0
// here.
struct WalkResult {
    int32_t cell = 0;
    float weights[4] = {};
    float extrusion = 0.0f;
};

// The search takes the cell by reference and uses it both as the start and as the result, so the
// start is stored in the result first.
WalkResult walk(const ProbeSetData& data, const Vector3& position, int32_t start) {
    WalkResult result;
    result.cell = start;
    BakedProbeSet::findTetrahedron(data, position, result.cell, result.weights, result.extrusion);
    return result;
}

bool allNonNegative(const float w[4], float tolerance) {
    for (int k = 0; k < 4; ++k) {
        // Written as a negated >= so that a NaN weight fails: every comparison with NaN is false,
        // and w[k] < -tolerance would let it through.
        if (!(w[k] >= -tolerance)) return false;
    }
    return true;
}

void evaluateCell(const ProbeSetData& data, int32_t index, const Vector3& position, float w[4], float& extrusion) {
    evaluateProbeCell(data, index, position, w, extrusion);
}

// Where the cell's weights put the position: the probes' blend inside, the
// blend of the pushed-out triangle in a hull cell.
Vector3 reconstruct(const ProbeSetData& data, const WalkResult& r) {
    const ProbeTetrahedron& t = data.tetrahedralization.tetrahedra[r.cell];
    Vector3 sum{};
    // A hull cell's fourth vertex is the marker -1 or -2, not a probe, and must not be used as an
    // index.
    const int32_t count = t.vertices[3] >= 0 ? 4 : 3;
    for (int k = 0; k < count; ++k) {
        Vector3 p = data.positions[t.vertices[k]];
        // Each corner moves along its own ray, Pk + t Rk with t the extrusion, before the three
        // weights blend the corners.
        if (count == 3) p += data.tetrahedralization.hullRays[t.vertices[k]] * r.extrusion;
        sum += p * r.weights[k];
    }
    return sum;
}

class ProbeWalkTest : public ::testing::TestWithParam<ProbeGridShape> {};

// Walks to 400 seeded random points and holds each result to three checks: the weights are not
// negative, they rebuild the position, and a scan over all cells accepts the same cell.
TEST_P(ProbeWalkTest, FindsTheCellABruteForceFindsAtRandomPointsInAndOutOfTheHull) {
    ProbeSetData data;
    buildProbeGrid(data, GetParam());
    const DynamicArray<ProbeTetrahedron>& cells = data.tetrahedralization.tetrahedra;
    std::mt19937 random(1234);
    // The builder adds probes with x running fastest and z slowest, so the first and last are
    // opposite corners of the grid. Three units more on each side put most points outside: for the
    // single unit cube the box holds 7 x 7 x 7 = 343 units of volume and the hull 1.
    const Vector3 low = data.positions[0] - Vector3{3, 3, 3};
    const Vector3 high = data.positions[data.positions.size() - 1] + Vector3{3, 3, 3};
    std::uniform_real_distribution<float> ux(low.x, high.x), uy(low.y, high.y), uz(low.z, high.z);
    // Both ends are inclusive, hence the size less one. Hull cells are drawn as starts too, so
    // walks also begin outside and go inwards.
    std::uniform_int_distribution<int32_t> anyCell(0, cells.size() - 1);
    int32_t outside = 0;
    for (int32_t trial = 0; trial < 400; ++trial) {
        const Vector3 position{ux(random), uy(random), uz(random)};
        const WalkResult found = walk(data, position, anyCell(random));
        SCOPED_TRACE(testing::Message() << "trial " << trial << " at " << position.x << ", " << position.y << ", "
                                        << position.z << " cell " << found.cell);
        ASSERT_GE(found.cell, 0);
        ASSERT_LT(found.cell, cells.size());
        // No tolerance here: the walk may only stop in a cell whose weights are all zero or more.
        EXPECT_TRUE(allNonNegative(found.weights, 0.0f));
        const Vector3 back = reconstruct(data, found);
        EXPECT_NEAR(back.x, position.x, 2e-3f);
        EXPECT_NEAR(back.y, position.y, 2e-3f);
        EXPECT_NEAR(back.z, position.z, 2e-3f);
        const bool hull = cells[found.cell].vertices[3] < 0;
        if (hull) {
            ++outside;
            // In a hull cell the fourth weight carries the side of the triangle: 0 on the outer
            // side, -1 on the inner one. A finished walk must therefore show 0.
            EXPECT_EQ(found.weights[3], 0.0f);
            EXPECT_NEAR(found.weights[0] + found.weights[1] + found.weights[2], 1.0f, 1e-4f);
            EXPECT_GE(found.extrusion, 0.0f);
        }
        // Every cell the brute force accepts (up to rounding) is of the
        // walk's kind, and the walk's cell is among them.
        bool walkCellAccepted = false;
        int32_t accepted = 0;
        for (int32_t c = 0; c < cells.size(); ++c) {
            float w[4] = {};
            float extrusion = 0.0f;
            evaluateCell(data, c, position, w, extrusion);
            // A point close to a shared face can get a weight just below zero in both cells. The
            // small tolerance accepts both, so the scan may count more than one cell.
            if (!allNonNegative(w, 1e-5f)) continue;
            ++accepted;
            walkCellAccepted = walkCellAccepted || c == found.cell;
            EXPECT_EQ(cells[c].vertices[3] < 0, hull) << "cell " << c;
        }
        EXPECT_GE(accepted, 1);
        EXPECT_TRUE(walkCellAccepted);
    }
    // Keeps the hull checks above from passing merely because few points fell outside.
    EXPECT_GT(outside, 100);
}

// The origin is away from zero on all axes, so a matrix or polynomial that left out the probe
// positions would give wrong weights.
ProbeGridShape shape(int32_t x, int32_t y, int32_t z, Vector3 spacing, float variation, Vector3 parallel = {}) {
    ProbeGridShape s;
    s.countX = x;
    s.countY = y;
    s.countZ = z;
    s.spacing = spacing;
    s.origin = Vector3{-1.0f, 0.5f, 2.0f};
    s.rayVariation = variation;
    s.parallelRay = parallel;
    return s;
}

// 2 x 2 x 2 probes make one cube: 6 tetrahedra and 12 hull cells. 4 x 3 x 3 probes make 12 cubes:
// 72 tetrahedra and 64 hull cells, with uneven spacing.
INSTANTIATE_TEST_SUITE_P(Grids, ProbeWalkTest,
                         ::testing::Values(shape(2, 2, 2, {1, 1, 1}, 0.0f),         // one cube, scaled hulls
                                           shape(4, 3, 3, {1.0f, 1.5f, 0.8f}, 0.0f),
                                           shape(4, 3, 3, {1.0f, 1.5f, 0.8f}, 0.6f)));  // rays of varied length

// With equal rays the differences d1 and d2 in the builder are zero, so the cubic and t^2 terms
// vanish and t = N0 . (X - P0) / (N0 . R0). The ray (0, 1, 0) makes that the height: the top is at
// y = 2.5, the point at 3.25, so t = 0.75.
TEST(ProbeWalk, ParallelRaysMakeQuadraticCellsWhoseExtrusionIsLinear) {
    ProbeSetData data;
    buildProbeGrid(data, shape(3, 3, 3, {1, 1, 1}, 0.0f, Vector3{0, 1, 0}));
    // Above the top face: the extrusion is the height over it.
    const Vector3 position = data.positions[0] + Vector3{1.3f, 2.0f + 0.75f, 0.6f};
    const WalkResult found = walk(data, position, 0);
    const ProbeTetrahedron& cell = data.tetrahedralization.tetrahedra[found.cell];
    ASSERT_EQ(cell.vertices[3], -2);
    EXPECT_NEAR(found.extrusion, 0.75f, 1e-5f);
    EXPECT_TRUE(allNonNegative(found.weights, 0.0f));
    EXPECT_EQ(found.weights[3], 0.0f);
}

TEST(ProbeWalk, EdgeCasesOfTheStartAndOfPositionsOnProbesAndFaces) {
    ProbeSetData data;
    buildProbeGrid(data, shape(3, 3, 3, {1, 1, 1}, 0.0f));
    const int32_t n = data.tetrahedralization.tetrahedra.size();
    const Vector3 inside = data.positions[0] + Vector3{0.4f, 0.3f, 0.2f};
    // Out-of-range starts begin at cell 0 and still find the cell.
    const WalkResult fromZero = walk(data, inside, 0);
    // The values sit just below the range, just past its end and well past it.
    for (int32_t start : {-1, n, n + 100}) {
        const WalkResult r = walk(data, inside, start);
        EXPECT_EQ(r.cell, fromZero.cell) << start;
    }
    // At a probe of an inner tetrahedron: weight 1 there, 0 elsewhere.
    const ProbeTetrahedron& first = data.tetrahedralization.tetrahedra[0];
    for (int32_t k = 0; k < 4; ++k) {
        WalkResult r;
        r.cell = 0;
        // Evaluates the cell directly, so the weights are checked apart from the walk's choice of
        // cell.
        evaluateCell(data, 0, data.positions[first.vertices[k]], r.weights, r.extrusion);
        for (int32_t v = 0; v < 4; ++v) EXPECT_FLOAT_EQ(r.weights[v], v == k ? 1.0f : 0.0f) << k << " " << v;
        const WalkResult walked = walk(data, data.positions[first.vertices[k]], 0);
        EXPECT_EQ(walked.cell, 0) << "the start cell already holds its own probe";
    }
    // On the face shared with neighbour 0..3: a zero weight counts as inside,
    // so the walk stays in the first cell it reaches.
    const Vector3 onFace = (data.positions[first.vertices[1]] + data.positions[first.vertices[2]] +
                            data.positions[first.vertices[3]]) * (1.0f / 3.0f);
    const WalkResult faceWalk = walk(data, onFace, 0);
    EXPECT_EQ(faceWalk.cell, 0);
    // The face lies opposite vertex 0, so that vertex's weight is the one that vanishes; the
    // others are a third each.
    EXPECT_NEAR(faceWalk.weights[0], 0.0f, 1e-6f);
}

// A point behind a hull triangle gets the weights 0, 0, 0, -1. The only negative weight is the
// fourth, so the walk leaves through neighbours[3], the tetrahedron that owns the face.
TEST(ProbeWalk, OutsideButOnTheInnerSideOfAHullTriangleMovesToItsTetrahedron) {
    ProbeSetData data;
    buildProbeGrid(data, shape(3, 3, 3, {1, 1, 1}, 0.0f));
    const DynamicArray<ProbeTetrahedron>& cells = data.tetrahedralization.tetrahedra;
    int32_t hull = 0;
    while (cells[hull].vertices[3] >= 0) ++hull;
    const ProbeTetrahedron& h = cells[hull];
    const Vector3 centre = (data.positions[h.vertices[0]] + data.positions[h.vertices[1]] +
                            data.positions[h.vertices[2]]) * (1.0f / 3.0f);
    // In a 3 x 3 x 3 grid the middle is (1 * 3 + 1) * 3 + 1 = 13.
    const Vector3 toInner = data.positions[13] - centre;  // probe 13: the grid's middle
    // Filler values that no expected result equals, so the checks show that each output was
    // written.
    float w[4] = {9, 9, 9, 9};
    float extrusion = 5.0f;
    const Vector3 p[3] = {data.positions[h.vertices[0]], data.positions[h.vertices[1]], data.positions[h.vertices[2]]};
    evaluateHullCell(p, data.tetrahedralization.hullRays, centre + toInner * 0.1f, h, w, extrusion);
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_EQ(w[1], 0.0f);
    EXPECT_EQ(w[2], 0.0f);
    EXPECT_EQ(w[3], -1.0f);
    EXPECT_LT(extrusion, 0.0f);
    const WalkResult r = walk(data, centre + toInner * 0.1f, hull);
    EXPECT_EQ(r.cell, h.neighbours[3]);
}

TEST(ProbeWalk, HullCellRootChoiceAndDegenerateQuadratics) {
    // A hull cell over the unit triangle in the plane y = 0 (outward +y), rays zero.
    ProbeSetData data;
    data.positions.push_back(Vector3{0, 0, 0});
    data.positions.push_back(Vector3{1, 0, 0});
    data.positions.push_back(Vector3{0, 0, 1});
    // Equal rays only lift the triangle and keep its shape, so the weights sum to 1 whatever root
    // is chosen.
    for (int i = 0; i < 3; ++i) data.tetrahedralization.hullRays.push_back(Vector3{0, 1, 0});
    ProbeTetrahedron cell;
    cell.vertices[0] = 0;
    cell.vertices[1] = 1;
    cell.vertices[2] = 2;
    const Vector3 p[3] = {data.positions[0], data.positions[1], data.positions[2]};
    const Vector3 position{0.25f, 0.5f, 0.25f};
    // One polynomial and the root expected of it. Kind -1 means t^3 + a3 t^2 + b3 t + c3, with the
    // leading 1 implied; kind -2 means a3 t^2 + b3 t + c3.
    struct Case {
        const char* what;
        int32_t kind;               // vertices[3]
        float a3, b3, c3;           // constant terms of the three rows
        float extrusion;
    };
    const Case cases[] = {
        // (t + 1)(t + 2)(t + 3): three negative roots give the largest, -1.
        {"cubic, all roots negative", -1, 6.0f, 11.0f, 6.0f, -1.0f},
        // (t + 1)(t - 0.5)(t - 2): the smallest root not below zero.
        {"cubic, smallest non-negative root", -1, -1.5f, -1.5f, 1.0f, 0.5f},
        // t^3 - 8: one real root.
        {"cubic, one real root", -1, 0.0f, 0.0f, -8.0f, 2.0f},
        {"quadratic, |a| and |b| below eps", -2, 0.0f, 0.0f, 5.0f, 0.0f},
        {"quadratic, linear", -2, 0.0f, 2.0f, -1.0f, 0.5f},
        {"quadratic, no real root", -2, 1.0f, 0.0f, 1.0f, 0.0f},
        // t^2 - 3t + 2: the positive square root's root, 2.
        {"quadratic, two roots", -2, 1.0f, -3.0f, 2.0f, 2.0f},
    };
    for (const Case& c : cases) {
        cell.vertices[3] = c.kind;
        // Only the fourth column is filled, so the coefficients do not depend on the position and
        // each case sets its polynomial exactly.
        cell.matrix = Matrix3x4{};
        cell.matrix.get(0, 3) = c.a3;
        cell.matrix.get(1, 3) = c.b3;
        cell.matrix.get(2, 3) = c.c3;
        float w[4] = {};
        // Some cases expect 0, so the start value must differ from it to show that the evaluator
        // wrote the result.
        float extrusion = 99.0f;
        evaluateHullCell(p, data.tetrahedralization.hullRays, position, cell, w, extrusion);
        EXPECT_NEAR(extrusion, c.extrusion, 1e-5f) << c.what;
        EXPECT_NEAR(w[0] + w[1] + w[2], 1.0f, 1e-5f) << c.what;
        EXPECT_EQ(w[3], 0.0f) << c.what;
    }
}

// With no cells there is nothing to weigh: the index is reset, but the weights and extrusion keep
// what the caller put there. Callers that read them afterwards have to set them first.
TEST(ProbeWalk, AnEmptySetLeavesTheWeightsAndPutsTheIndexAtZero) {
    ProbeSetData data;
    WalkResult r;
    r.cell = 7;
    for (float& w : r.weights) w = 0.25f;
    r.extrusion = 3.0f;
    BakedProbeSet::findTetrahedron(data, Vector3{1, 2, 3}, r.cell, r.weights, r.extrusion);
    EXPECT_EQ(r.cell, 0);
    for (float w : r.weights) EXPECT_EQ(w, 0.25f);
    EXPECT_EQ(r.extrusion, 3.0f);
}

TEST(ProbeWalk, BadIndicesEndTheWalkInsteadOfReadingPastTheArrays) {
    ProbeSetData data;
    buildProbeGrid(data, shape(2, 2, 2, {1, 1, 1}, 0.0f));
    DynamicArray<ProbeTetrahedron>& cells = data.tetrahedralization.tetrahedra;
    // Every cell gets a neighbour far past the array and a negative vertex, and the rays are
    // emptied below. vertices[3] stays as built, so both inner and hull cells are met.
    for (ProbeTetrahedron& cell : cells) {
        cell.neighbours[1] = 1 << 30;
        cell.vertices[2] = -7;
    }
    data.tetrahedralization.hullRays.clear();
    for (const Vector3& position : {Vector3{0.5f, 0.5f, 0.5f}, Vector3{-4, 9, 2}, Vector3{NAN, 0, 0}}) {
        WalkResult r = walk(data, position, 3);
        // Only the index is checked; with such data the weights have no expected value.
        EXPECT_GE(r.cell, 0);
        EXPECT_LT(r.cell, cells.size());
    }
}

// No cell can accept a NaN position, so the walk cannot end by finding one. The index must still
// be in range, and the weights must fail the test so that a caller can tell.
TEST(ProbeWalk, ANaNWeightCountsAsOutsideAndTheWalkStopsWithinTheStepLimit) {
    ProbeSetData data;
    buildProbeGrid(data, shape(3, 3, 3, {1, 1, 1}, 0.0f));
    const WalkResult r = walk(data, Vector3{NAN, 1, 1}, 0);
    EXPECT_GE(r.cell, 0);
    EXPECT_LT(r.cell, data.tetrahedralization.tetrahedra.size());
    EXPECT_FALSE(allNonNegative(r.weights, 0.0f));
}

}  // namespace
}  // namespace engine::test
