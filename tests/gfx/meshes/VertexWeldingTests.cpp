/*
 * Checks in-place vertex welding: equal vertices collapse onto the first of them, the index array
 * is rewritten to the kept vertices, and a remap array tells for each old vertex where it went.
 * The weld calls return true when something merged and false when nothing did or the arrays were
 * refused. The helpers copy engine arrays into standard vectors, so a test can compare a whole
 * array in one expectation.
 */
#include "gfx/meshes/VertexWelding.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/ReportCapture.h"

namespace engine {
namespace {

template <typename T>
std::vector<T> items(const DynamicArray<T>& array) {
    return std::vector<T>(array.begin(), array.end());
}

// Compares by float value, so -0 and 0 count as equal here; a test that cares about the sign has
// to look at the sign bit itself.
std::vector<float> flat(const DynamicArray<Vector3>& positions) {
    std::vector<float> values;
    for (const Vector3& p : positions) values.insert(values.end(), {p.x, p.y, p.z});
    return values;
}

// The first four values are the ones welded within a tolerance, the last four the ones that must
// match exactly.
VertexWeldAttributes attributes(float blended, float exact) {
    return {{blended, blended, blended, blended, exact, exact, exact, exact}};
}

TEST(VertexWeldingTest, ThreeEqualPositionsBecomeOneVertex) {
    DynamicArray<Vector3> positions{{1, 2, 3}, {1, 2, 3}, {1, 2, 3}};
    DynamicArray<uint16_t> indices{0, 1, 2};
    DynamicArray<int32_t> remap;
    EXPECT_TRUE(weldVertexPositions(positions, indices, remap));
    EXPECT_EQ(flat(positions), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(items(indices), (std::vector<uint16_t>{0, 0, 0}));
    EXPECT_EQ(items(remap), (std::vector<int32_t>{0, 0, 0}));
}

TEST(VertexWeldingTest, DistinctVerticesChangeNothingAndMapToThemselves) {
    // The last vertex has x = -0 but also z = 1, so it differs from vertex 0 however signed zeros
    // are compared.
    DynamicArray<Vector3> positions{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-0.0f, 0, 1}};
    DynamicArray<uint16_t> indices{0, 1, 2, 2, 1, 3};
    DynamicArray<int32_t> remap;
    const std::vector<float> before = flat(positions);
    EXPECT_FALSE(weldVertexPositions(positions, indices, remap));
    EXPECT_EQ(flat(positions), before);
    EXPECT_EQ(items(indices), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(items(remap), (std::vector<int32_t>{0, 1, 2, 3}));

    DynamicArray<Vector3> none;
    DynamicArray<uint16_t> noIndices;
    EXPECT_FALSE(weldVertexPositions(none, noIndices, remap));
    // The remap still held four entries from the call above, so size 0 shows that it is reset even
    // for an empty mesh.
    EXPECT_EQ(remap.size(), 0);
}

TEST(VertexWeldingTest, AttributesWeldWithinToleranceOrExactlyByHalf) {
    // Vertex 1 is within tolerance of 0; 2 differs in an exact value (-0 against 0);
    // 3 is too far in a blended value; 4 repeats 2 exactly.
    DynamicArray<Vector3> positions{{5, 5, 5}, {5, 5, 5}, {5, 5, 5}, {5, 5, 5}, {5, 5, 5}};
    DynamicArray<VertexWeldAttributes> attrs{attributes(0.5f, 0.0f), attributes(0.500001f, 0.0f),
                                             attributes(0.5f, -0.0f), attributes(0.6f, 0.0f),
                                             attributes(0.5f, -0.0f)};
    // Reversed, so the rewritten indices are the remap read backwards: 4, 3, 2, 1, 0 become 1, 2,
    // 1, 0, 0.
    DynamicArray<uint16_t> indices{4, 3, 2, 1, 0};
    DynamicArray<int32_t> remap;
    EXPECT_TRUE(weldVertices(positions, attrs, indices, remap));
    EXPECT_EQ(items(remap), (std::vector<int32_t>{0, 0, 1, 2, 1}));
    EXPECT_EQ(positions.size(), 3);
    ASSERT_EQ(attrs.size(), 3);
    // Old vertices 0, 2 and 3 are kept and close up into slots 0, 1 and 2, so slot 1 is old vertex
    // 2.
    EXPECT_EQ(attrs[1].values[0], 0.5f);
    // -0 equals 0 in a float comparison; the sign bit is what proves the exact value was kept.
    EXPECT_TRUE(std::signbit(attrs[1].values[4]));
    EXPECT_EQ(attrs[2].values[0], 0.6f);
    EXPECT_EQ(items(indices), (std::vector<uint16_t>{1, 2, 1, 0, 0}));
}

TEST(VertexWeldingTest, ManyDuplicatesMapEveryVertexToAnEqualKeptOne) {
    DynamicArray<Vector3> positions;
    for (int copy = 0; copy < 3; ++copy) {
        // A lattice of 10 by 10 by 7 points, distinct within one copy: i = 345 gives (5, 4, 3).
        // Three copies make 2100 vertices, which still fit 16-bit indices.
        for (int i = 0; i < 700; ++i) positions.push_back(Vector3(float(i % 10), float(i / 10 % 10), float(i / 100)));
    }
    const DynamicArray<Vector3> original = positions;
    DynamicArray<uint16_t> indices;
    // Index i names vertex 2099 - i, so the first index points at the last duplicate of the last
    // point.
    for (int i = 0; i < original.size(); ++i) indices.push_back(static_cast<uint16_t>(original.size() - 1 - i));
    DynamicArray<int32_t> remap;
    EXPECT_TRUE(weldVertexPositions(positions, indices, remap));
    EXPECT_EQ(positions.size(), 700);
    for (int j = 0; j < original.size(); ++j) {
        EXPECT_EQ(positions[remap[j]], original[j]) << j;
        // The first copy keeps its order.
        if (j < 700) {
            EXPECT_EQ(remap[j], j);
        }
    }
    for (int i = 0; i < indices.size(); ++i) EXPECT_EQ(positions[indices[i]], original[original.size() - 1 - i]);
}

TEST(VertexWeldingTest, BadArraysAreReportedAndLeftAlone) {
    struct Case {
        const char* name;
        int32_t attributeCount;
        uint16_t lastIndex;
        const char* report;
    };
    const Case cases[] = {
        {"an index past the vertices", 0, 3, "index lies past"},
        {"attributes for fewer vertices", 2, 0, "one entry per position"},
    };
    for (const Case& c : cases) {
        test::ReportCapture capture;
        // Three equal positions would weld to one, so a size of 3 afterwards shows that the
        // refusal came before any merging.
        DynamicArray<Vector3> positions{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
        DynamicArray<VertexWeldAttributes> attrs;
        for (int32_t i = 0; i < c.attributeCount; ++i) attrs.push_back(attributes(0, 0));
        DynamicArray<uint16_t> indices{0, 1, c.lastIndex};
        DynamicArray<int32_t> remap;
        EXPECT_FALSE(weldVertices(positions, attrs, indices, remap)) << c.name;
        EXPECT_TRUE(capture.contains(c.report)) << c.name;
        EXPECT_EQ(positions.size(), 3) << c.name;
        EXPECT_EQ(items(indices), (std::vector<uint16_t>{0, 1, c.lastIndex})) << c.name;
    }
}

}  // namespace
}  // namespace engine
