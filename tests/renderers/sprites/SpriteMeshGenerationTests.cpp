// Tight sprite meshes over flat textures, tessellation of contours and the
// boundary of triangle lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/ReportedIds.h"
#include "gfx/textures/TextureFixture.h"
#include "gfx/textures/images/TextureFormat.h"
#include "renderers/sprites/AlphaImages.h"
#include "renderers/sprites/SpriteMeshGeneration.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Everything a SpriteMeshRequest writes to. The rectangles start at -1, a value the tests never
// expect as a result, so an output that was left alone can be told from one that was written.
struct Mesh {
    DynamicArray<SpriteVertex> vertices;
    DynamicArray<uint16_t> indices;
    // A new list already holds one path, which is how a test can tell an untouched list from a
    // cleared one.
    PolygonPathList paths;
    float covered[4] = {-1, -1, -1, -1};
    float uvTransform[4] = {-1, -1, -1, -1};

    std::vector<uint16_t> indexList() const { return std::vector<uint16_t>(indices.begin(), indices.end()); }
    // Flattens the positions so that two meshes can be compared exactly with one expectation; uv
    // is left out.
    std::vector<float> positions() const {
        std::vector<float> out;
        for (const SpriteVertex& v : vertices) out.insert(out.end(), {v.position.x, v.position.y, v.position.z});
        return out;
    }
};

class SpriteMeshGenerationTest : public TextureFixture {
protected:
    FlatTexture* makeTexture(const AlphaImage& image) {
        auto* texture = static_cast<FlatTexture*>(
            createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        texture->setName("sprite sheet");
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns a pointer.
        EXPECT_TRUE(texture->create(image.width, image.height, kTexFormatRGBA32, 0, 1, 1, nullptr));
        texture->writePixelsRgba32(0, reinterpret_cast<const Color32*>(image.data()), image.width * image.height);
        return texture;
    }

    // The request points into the mesh, so the mesh must outlive the call to generateSpriteMesh.
    // Tests change single fields of the returned request afterwards.
    SpriteMeshRequest request(FlatTexture* texture, Mesh& mesh, const float* rect, const float* offset) {
        SpriteMeshRequest r;
        // No texture becomes instance id 0, which the generator has to treat as missing.
        r.texture.instanceId = texture != nullptr ? texture->getInstanceId() : 0;
        // Two pixels make one unit, so a vertex lies at (pixel - pivot) / 2.
        r.pixelsToUnits = 2.0f;
        r.rect = rect;
        r.rectOffset = offset;
        r.tolerance = 0.5f;
        r.keepHoles = true;
        r.paths = &mesh.paths;
        r.vertices = &mesh.vertices;
        r.indices = &mesh.indices;
        r.coveredRect = mesh.covered;
        r.uvTransform = mesh.uvTransform;
        return r;
    }

    // One vertex and the index 7 that no generated mesh here would match. If they are still there
    // afterwards, the geometry was neither cleared nor appended to.
    static void fillSentinel(Mesh& mesh) {
        mesh.vertices.push_back(SpriteVertex{Vector3(9, 9, 9), Vector2(1, 1)});
        mesh.indices.push_back(7);
    }
};

TEST_F(SpriteMeshGenerationTest, PixelWindowAcceptsOnePixelPastTheEdgeOnly) {
    struct Case {
        float rect[4];
        bool invalid;
        int32_t x0, y0, x1, y1;
    };
    // A rect is x, y, width, height over a 16 x 8 texture. The start is rounded down and the end
    // up: 1.25 + 6.5 = 7.75 gives rows 1 to 8. A negative start, NaN, a width too large for an
    // integer and a negative width are refused.
    const Case cases[] = {
        {{0, 0, 16, 8}, false, 0, 0, 16, 8},
        {{0.5f, 1.25f, 15.5f, 6.5f}, false, 0, 1, 16, 8},
        {{1, 0, 16, 8}, false, 1, 0, 16, 8},  // x1 = 17: clamped
        {{2, 0, 16, 8}, true, 0, 0, 0, 0},    // x1 = 18
        {{0, 1, 16, 8}, false, 0, 1, 16, 8},
        {{0, 2, 16, 8}, true, 0, 0, 0, 0},
        {{-0.5f, 0, 4, 4}, true, 0, 0, 0, 0},
        {{0, 0, std::nanf(""), 4}, true, 0, 0, 0, 0},
        {{0, 0, 3e38f, 4}, true, 0, 0, 0, 0},
        {{4, 4, -2, 2}, true, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        // The function returns true when the window is invalid, and its outputs are then not
        // compared.
        EXPECT_EQ(spritePixelWindow(16, 8, c.rect, x0, y0, x1, y1), c.invalid) << c.rect[0] << " " << c.rect[2];
        if (c.invalid) continue;
        EXPECT_EQ((std::vector<int32_t>{x0, y0, x1, y1}), (std::vector<int32_t>{c.x0, c.y0, c.x1, c.y1}));
    }
}

TEST_F(SpriteMeshGenerationTest, ADiscBecomesATightMeshAroundItsPivot) {
    FlatTexture* texture = makeTexture(discImage(32, 12.0f, 0.0f));
    Mesh mesh;
    const float rect[4] = {0, 0, 32, 32};
    // The offset is counted from the centre of the window, 16, 16, and puts the pivot off centre
    // on both axes so that swapped axes would show.
    const float offset[2] = {2, -4};
    generateSpriteMesh(request(texture, mesh, rect, offset));
    // Pivot in window pixels: (2 + 16, -4 + 16).
    EXPECT_EQ((std::vector<float>(mesh.uvTransform, mesh.uvTransform + 4)), (std::vector<float>{2, 18, 2, 12}));
    ASSERT_GE(mesh.vertices.size(), 4);
    ASSERT_EQ(mesh.indices.size() % 3, 0);
    ASSERT_GE(mesh.indices.size(), 6);
    for (uint16_t index : mesh.indices) EXPECT_LT(index, mesh.vertices.size());
    float area = 0.0f;
    for (int32_t t = 0; t < mesh.indices.size(); t += 3) {
        const Vector3& a = mesh.vertices[mesh.indices[t]].position;
        const Vector3& b = mesh.vertices[mesh.indices[t + 1]].position;
        const Vector3& c = mesh.vertices[mesh.indices[t + 2]].position;
        // Half the cross product of two edges, so the sign gives the winding and the sum gives the
        // area. One triangle turned the other way would reduce the total.
        area += ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) * 0.5f;
    }
    // The reversed list turns every triangle; in world units (2 pixels each) the
    // mesh covers at least the disc.
    EXPECT_LT(area, 0.0f);
    // One square unit is 2 * 2 = 4 pixels. The disc of radius 12 covers about 452 of them and the
    // whole window 1024, so the mesh must lie between the two.
    EXPECT_GT(-area * 4.0f, 3.14159f * 12.0f * 12.0f);
    EXPECT_LT(-area * 4.0f, 32.0f * 32.0f);
    for (const SpriteVertex& vertex : mesh.vertices) {
        EXPECT_EQ(vertex.position.z, 0.0f);
        EXPECT_EQ(vertex.uv, Vector2());
        // Whole pixels from the pivot, in units.
        const float px = vertex.position.x * 2.0f + 18.0f, py = vertex.position.y * 2.0f + 12.0f;
        // The scaling by 2 is exact in floating point, so a traced corner must come back as a
        // whole number without a tolerance.
        EXPECT_EQ(px, std::floor(px));
        EXPECT_EQ(py, std::floor(py));
    }
    ASSERT_EQ(mesh.paths.pathCount(), 1);
    EXPECT_GE(mesh.paths.path(0).size(), 4);
    EXPECT_EQ(mesh.paths.path(0).label(), kMemSmallArray);
    for (const Vector2& point : mesh.paths.path(0)) {
        // The window's left and right edges measured from the pivot: 0 - 18 = -18 and 32 - 18 =
        // 14.
        EXPECT_GE(point.x, -18.0f);
        EXPECT_LE(point.x, 14.0f);
    }
    EXPECT_GE(mesh.covered[0], 0.0f);
    EXPECT_LE(mesh.covered[0] + mesh.covered[2], 32.0f);
    // The covered rect is x, y, width, height in window pixels. Its width must exceed the disc's
    // diameter of 24.
    EXPECT_GT(mesh.covered[2], 24.0f);
}

TEST_F(SpriteMeshGenerationTest, TheIndexListIsTheTessellationReversedAsAWhole) {
    // A ring with a 2 x 2 hole, so the comparison includes a contour inside another one.
    const AlphaImage image = alphaImage({"........", ".######.", ".######.", ".##..##.", ".##..##.", ".######.",
                                         "........", "........"});
    FlatTexture* texture = makeTexture(image);
    Mesh mesh;
    const float rect[4] = {0, 0, 8, 8};
    const float offset[2] = {0, 0};
    SpriteMeshRequest r = request(texture, mesh, rect, offset);
    r.tolerance = 1.0f;  // t' = 0
    r.extrude = 1;
    generateSpriteMesh(r);

    OutlineSet set;
    // The expected result comes from the same two steps called directly, tracing and then
    // tessellating, with settings that must match the request: tolerance 1, extrusion 1 and holes
    // kept.
    traceAlphaOutlines(set, image.data(), 8, 8, 0.0f, 0, true, 1, 1.0f, 1);
    DynamicArray<Vector2> points;
    DynamicArray<uint16_t> triangles;
    ASSERT_TRUE(tessellateContours(set, points, triangles, true));
    std::vector<uint16_t> reversed(triangles.begin(), triangles.end());
    // Reversing the whole list changes the order of the triangles as well as their winding: 0 1 2
    // 3 4 5 becomes 5 4 3 2 1 0.
    std::reverse(reversed.begin(), reversed.end());
    // Without this, two empty lists would compare equal and prove nothing.
    ASSERT_FALSE(reversed.empty());
    EXPECT_EQ(mesh.indexList(), reversed);
    ASSERT_EQ(mesh.vertices.size(), points.size());
    for (int32_t i = 0; i < points.size(); ++i) {
        // With no offset the pivot is the window's centre, 4, and two pixels make a unit. The
        // points keep the order of the tessellation; only the indices are reversed.
        EXPECT_EQ(mesh.vertices[i].position.x, (points[i].x - 4.0f) / 2.0f);
        EXPECT_EQ(mesh.vertices[i].position.y, (points[i].y - 4.0f) / 2.0f);
    }
}

TEST_F(SpriteMeshGenerationTest, ExtrusionIsClampedIntoOneToThirtyTwo) {
    FlatTexture* texture = makeTexture(alphaImage({"..........", "..........", "....##....", "....##....",
                                                   "..........", ".........."}));
    const float rect[4] = {0, 0, 10, 6};
    const float offset[2] = {0, 0};
    // Each call fills a mesh of its own, so the results differ by the extrusion alone.
    auto meshWith = [&](uint32_t extrude) {
        Mesh mesh;
        SpriteMeshRequest r = request(texture, mesh, rect, offset);
        r.extrude = extrude;
        generateSpriteMesh(r);
        return std::make_pair(mesh.positions(), mesh.indexList());
    };
    EXPECT_EQ(meshWith(0), meshWith(1));
    EXPECT_EQ(meshWith(40), meshWith(32));
    // Shows that the extrusion does change the mesh, without which the two equalities above could
    // hold for any clamp.
    EXPECT_NE(meshWith(1), meshWith(2));
}

TEST_F(SpriteMeshGenerationTest, ATransparentRectangleLeavesTheGeometryAndCoversTheWindow) {
    FlatTexture* texture = makeTexture(alphaImage({"##......", "##......", "........", "........"}));
    Mesh mesh;
    fillSentinel(mesh);
    // The opaque pixels are in columns 0 and 1, left of the window that starts at column 3.
    const float rect[4] = {3, 1, 4.5f, 3};
    const float offset[2] = {0, 0};
    generateSpriteMesh(request(texture, mesh, rect, offset));
    EXPECT_EQ(mesh.vertices.size(), 1);
    EXPECT_EQ(mesh.indexList(), (std::vector<uint16_t>{7}));
    // Window x 3..8 (ceil of 7.5), y 1..4.
    EXPECT_EQ((std::vector<float>(mesh.covered, mesh.covered + 4)), (std::vector<float>{0, 0, 5, 3}));
    // The path list is cleared although vertices and indices are kept; a missing texture leaves
    // even the paths alone.
    EXPECT_EQ(mesh.paths.pathCount(), 0);
}

TEST_F(SpriteMeshGenerationTest, MissingTexturesAndBadWindowsWriteNothing) {
    FlatTexture* texture = makeTexture(alphaImage({"####", "####"}));
    const float offset[2] = {0, 0};
    const float inside[4] = {0, 0, 4, 2};
    const float past[4] = {2, 0, 4, 2};
    // First no texture with a good window, then a good texture with a window ending at 2 + 4 = 6,
    // two past its width of 4.
    for (auto [which, rect] : {std::pair<FlatTexture*, const float*>{nullptr, inside}, {texture, past}}) {
        Mesh mesh;
        fillSentinel(mesh);
        generateSpriteMesh(request(which, mesh, rect, offset));
        EXPECT_EQ(mesh.vertices.size(), 1);
        EXPECT_EQ(mesh.indices.size(), 1);
        EXPECT_EQ(mesh.uvTransform[0], -1.0f);
        EXPECT_EQ(mesh.covered[0], -1.0f);
        EXPECT_EQ(mesh.paths.pathCount(), 1);  // the default path, untouched
    }
}

TEST_F(SpriteMeshGenerationTest, AnUnreadableTextureIsReportedAndLeavesTheGeometry) {
    auto* texture = static_cast<FlatTexture*>(
        createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    texture->setName("no pixels");
    ASSERT_TRUE(texture->create(4, 4, kTexFormatRGBA32, kFlatTextureNoFill, 1, 1, nullptr));
    // The texture stays registered and keeps its size but has no pixels left to read, so the
    // generator gets past the lookup and the window check first.
    texture->releaseAll();
    Mesh mesh;
    fillSentinel(mesh);
    const float rect[4] = {0, 0, 4, 4};
    const float offset[2] = {0, 0};
    // Both captures must exist before the call whose report they collect.
    ReportCapture capture;
    ReportedIds ids;
    generateSpriteMesh(request(texture, mesh, rect, offset));
    EXPECT_TRUE(capture.contains("cannot be read to trace a sprite outline"));
    EXPECT_TRUE(ids.allCarry(texture->getInstanceId()));
    EXPECT_EQ(mesh.vertices.size(), 1);
    EXPECT_EQ(mesh.uvTransform[0], 2.0f);  // written before the read
    EXPECT_EQ(mesh.covered[0], -1.0f);
}

TEST_F(SpriteMeshGenerationTest, CustomPathsAreTessellatedAsGivenAroundTheWindowCentre) {
    // Fully transparent, so a mesh can only come from the custom path.
    FlatTexture* texture = makeTexture(alphaImage({"........", "........", "........", "........"}));
    Mesh mesh;
    // Given around the window's centre (4, 2), so it spans pixels 2.5 to 5.5 and 0.75 to 3.25.
    // From the pivot at (5, 2), x then runs from -2.5 to 0.5.
    const Vector2 square[4] = {{-1.5f, -1.25f}, {1.5f, -1.25f}, {1.5f, 1.25f}, {-1.5f, 1.25f}};
    mesh.paths.setSinglePath(square, 4);
    const float rect[4] = {0, 0, 8, 4};
    const float offset[2] = {1, 0};
    SpriteMeshRequest r = request(texture, mesh, rect, offset);
    r.useCustomPaths = true;
    r.pixelsToUnits = 1.0f;
    generateSpriteMesh(r);
    ASSERT_EQ(mesh.vertices.size(), 4);
    ASSERT_EQ(mesh.indices.size(), 6);
    // Not snapped: the quarter pixels stay; positions are relative to the pivot (5, 2).
    std::vector<std::pair<float, float>> corners;
    for (const SpriteVertex& v : mesh.vertices) corners.push_back({v.position.x, v.position.y});
    // Sorted because the order in which the tessellation stores its points is not part of what is
    // tested.
    std::sort(corners.begin(), corners.end());
    EXPECT_EQ(corners, (std::vector<std::pair<float, float>>{{-2.5f, -1.25f}, {-2.5f, 1.25f}, {0.5f, -1.25f},
                                                              {0.5f, 1.25f}}));
    EXPECT_EQ((std::vector<float>(mesh.covered, mesh.covered + 4)), (std::vector<float>{2.5f, 0.75f, 3.0f, 2.5f}));
    // The caller's paths are left as they were.
    EXPECT_EQ(mesh.paths.path(0)[0], Vector2(-1.5f, -1.25f));
}

TEST_F(SpriteMeshGenerationTest, MoreThan65535PointsAreRefusedAndLeaveTheGeometry) {
    FlatTexture* texture = makeTexture(alphaImage({"....", "...."}));
    Mesh mesh;
    fillSentinel(mesh);
    // A strip with a sawtooth top of 70000 points: every one a tessellated point of its own.
    std::vector<Vector2> strip;
    // The height alternates between 10 and 11, so no point lies on a line between its neighbours
    // and none can be dropped as redundant.
    for (int32_t i = 0; i < 70000; ++i) strip.push_back({float(i) * 0.5f, 10.0f + float(i % 2)});
    // The last two points close the strip along y = 0, just right of the last tooth at x =
    // 34999.5.
    strip.push_back({35000.0f, 0.0f});
    strip.push_back({0.0f, 0.0f});
    mesh.paths.setSinglePath(strip.data(), int32_t(strip.size()));
    const float rect[4] = {0, 0, 4, 2};
    const float offset[2] = {0, 0};
    SpriteMeshRequest r = request(texture, mesh, rect, offset);
    r.useCustomPaths = true;
    ReportCapture capture;
    ReportedIds ids;
    generateSpriteMesh(r);
    EXPECT_TRUE(capture.contains("more than 65535 vertices"));
    EXPECT_TRUE(ids.allCarry(texture->getInstanceId()));
    EXPECT_EQ(mesh.vertices.size(), 1);
    EXPECT_EQ(mesh.indexList(), (std::vector<uint16_t>{7}));
}

TEST_F(SpriteMeshGenerationTest, NoiseAlwaysGivesValidTriangleLists) {
    // Density changes with seed % 2, tolerance and extrusion with seed % 3, so each of the six
    // combinations comes up twice, with different noise. A negative tolerance always goes with
    // extrusion 0 here.
    for (uint32_t seed = 0; seed < 12; ++seed) {
        FlatTexture* texture = makeTexture(noiseImage(20, 14, seed % 2 ? 0.35f : 0.65f, seed));
        Mesh mesh;
        const float rect[4] = {1, 1, 18, 12};
        const float offset[2] = {0.5f, -0.5f};
        SpriteMeshRequest r = request(texture, mesh, rect, offset);
        r.tolerance = seed % 3 ? 0.8f : -1.0f;
        r.extrude = seed % 3;
        generateSpriteMesh(r);
        EXPECT_EQ(mesh.indices.size() % 3, 0) << seed;
        // ASSERT stops the test at the first bad index instead of reporting a long list of them.
        for (uint16_t index : mesh.indices) ASSERT_LT(index, mesh.vertices.size()) << seed;
    }
}

TEST(SpriteTessellation, APointSharedByTrianglesIsStoredOnce) {
    OutlineSet set;
    TracedContour& contour = set.contours.emplace_back();
    for (const Vector2 p : {Vector2(0, 0), Vector2(4, 0), Vector2(4, 4), Vector2(0, 4)}) {
        ContourPoint point;
        point.position = p;
        contour.points.push_back(point);
    }
    DynamicArray<Vector2> points;
    DynamicArray<uint16_t> indices;
    // The square becomes two triangles with six corners; the two on the shared diagonal are stored
    // once, leaving four points.
    ASSERT_TRUE(tessellateContours(set, points, indices, false));
    EXPECT_EQ(points.size(), 4);
    EXPECT_EQ(indices.size(), 6);
    // Points closer than the small length to one stored are that one.
    TracedContour& twin = set.contours[0];
    twin.points.push_back(twin.points[0]);
    twin.points.back().position = Vector2(0.000001f, 0.000002f);
    // The arrays still hold the first result. A count of four shows that they are replaced rather
    // than appended to, and that the near twin added no fifth point.
    ASSERT_TRUE(tessellateContours(set, points, indices, false));
    EXPECT_EQ(points.size(), 4);
    // No contour: the outputs stay.
    OutlineSet none;
    // An empty set still counts as success, but returns before the outputs are cleared.
    EXPECT_TRUE(tessellateContours(none, points, indices, false));
    EXPECT_EQ(points.size(), 4);
}

TEST(SpriteOutline, TwoTrianglesOnOneEdgeGiveAFourPointLoop) {
    DynamicArray<SpriteVertex> vertices;
    for (const Vector3 p : {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(1, 1, 0), Vector3(0, 1, 0)})
        vertices.push_back(SpriteVertex{p, Vector2()});
    DynamicArray<uint16_t> indices;
    // Both triangles use the diagonal 0-2, once in each direction. That edge is inside the shape
    // and drops out, which leaves the four sides.
    for (uint16_t i : {0, 1, 2, 0, 2, 3}) indices.push_back(i);
    DynamicArray<Vector2> loop;
    outlineFromTriangles(indices, vertices, loop);
    ASSERT_EQ(loop.size(), 4);
    // Chained: each start follows the previous end, around the square.
    std::vector<Vector2> points(loop.begin(), loop.end());
    // The loop may start at any corner, so it is rotated to begin at (0, 0). Its direction is not
    // changed and is therefore tested too.
    auto at = std::find(points.begin(), points.end(), Vector2(0, 0));
    ASSERT_NE(at, points.end());
    std::rotate(points.begin(), at, points.end());
    EXPECT_EQ(points, (std::vector<Vector2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    // Indices past the vertices are left out.
    indices.push_back(0);
    indices.push_back(1);
    indices.push_back(9);
    outlineFromTriangles(indices, vertices, loop);
    EXPECT_EQ(loop.size(), 4);
}

}  // namespace
}  // namespace engine::test
