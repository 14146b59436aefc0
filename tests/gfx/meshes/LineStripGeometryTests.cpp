#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "gfx/device/GpuCaps.h"
#include "gfx/meshes/LineParameters.h"
#include "gfx/meshes/LineStripGeometry.h"
#include "gfx/meshes/internal/LineStripLanes.h"

namespace engine {
namespace {

struct Block {
    LineParameters* p = LineParameters::create(kMemDefault);
    Block() = default;
    Block(const Block&) = delete;
    ~Block() { LineParameters::release(p); }
};

// Builds into a buffer with a guard vertex behind the expected count, so an
// overrun or a short write both show.
std::vector<LineVertex> build(const LineParameters& parameters, const std::vector<Vector3>& points,
                              const Matrix4x4& to = Matrix4x4::identity(),
                              const Matrix4x4& from = Matrix4x4::identity()) {
    const uint32_t expected =
        lineStripVertexCount(static_cast<uint32_t>(points.size()), parameters.cornerSteps, parameters.capSteps);
    std::vector<LineVertex> out(expected + 1);
    std::memset(static_cast<void*>(out.data()), 0xAB, out.size() * sizeof(LineVertex));
    LineVertex* cursor = out.data();
    buildLineStripGeometry(&cursor, parameters, to, from, points.data(), static_cast<uint32_t>(points.size()));
    EXPECT_EQ(cursor - out.data(), static_cast<ptrdiff_t>(expected));
    LineVertex guard;
    std::memset(static_cast<void*>(&guard), 0xAB, sizeof(guard));
    EXPECT_EQ(std::memcmp(&out[expected], &guard, sizeof(guard)), 0) << "wrote past the strip";
    out.resize(expected);
    return out;
}

// Random lines that reach every path of the builder: short and repeated
// segments, U-turns, points behind the generation plane, rounded corners and
// caps, several width and colour keys, both u modes and a turned frame.
struct RandomLine {
    std::vector<Vector3> points;
    int32_t corners = 0, caps = 0, uMode = 0;
    bool turned = false;
};

std::vector<RandomLine> makeRandomLines(uint32_t seed, int lines) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<RandomLine> out;
    for (int n = 0; n < lines; ++n) {
        RandomLine line;
        const uint32_t count = 2 + random() % (n % 3 == 0 ? 12u : 300u);
        Vector3 at(unit(random) * 5.0f, unit(random) * 5.0f, -6.0f + unit(random) * 5.0f);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t kind = random() % 16;
            if (kind == 0 && i > 0) {
                line.points.push_back(line.points.back());  // repeated point
                continue;
            }
            const float reach = kind == 1 ? 0.01f : kind == 2 ? 4.0f : 0.6f;
            at = at + Vector3(unit(random), unit(random), unit(random) * 0.5f) * reach;
            if (kind == 3 && i > 1) at = line.points[i - 2];  // U-turn
            line.points.push_back(at);
        }
        line.corners = n % 4 == 1 ? int32_t(random() % 6) : 0;
        line.caps = n % 5 == 2 ? int32_t(random() % 5) : 0;
        line.uMode = int32_t(random() % 2) == 0 ? 0 : kLineUModeDistance;
        line.turned = n % 2 == 1;
        out.push_back(std::move(line));
    }
    return out;
}

// Every strip of the random lines, end to end.
std::vector<LineVertex> buildRandomLines(const std::vector<RandomLine>& lines) {
    Block b;
    const GradientColorKey colours[3] = {
        {ColorRGBAf(1, 0, 0, 1), 0.0f}, {ColorRGBAf(0.2f, 0.9f, 0.1f, 1), 0.4f}, {ColorRGBAf(0, 0, 1, 1), 1.0f}};
    const GradientAlphaKey alphas[3] = {{1.0f, 0.0f}, {0.3f, 0.7f}, {0.8f, 1.0f}};
    b.p->colourProfile.setKeys(colours, 3, alphas, 3);
    b.p->widthScale = 0.8f;
    b.p->widthProfile.editKeys().clear();
    b.p->widthProfile.addKey(Keyframe(0.0f, 1.0f));
    b.p->widthProfile.addKey(Keyframe(0.3f, 0.2f));
    b.p->widthProfile.addKey(Keyframe(0.8f, 2.0f));
    b.p->widthProfile.addKey(Keyframe(1.0f, 0.5f));
    Matrix4x4 view;
    view.setTR(Vector3(0.5f, -0.25f, 1.0f), Quaternion(0.0f, 0.0998f, 0.0f, 0.995f));
    Matrix4x4 inverse;
    Matrix4x4::invertAffine(view, inverse);
    std::vector<LineVertex> all;
    for (const RandomLine& line : lines) {
        b.p->cornerSteps = line.corners;
        b.p->capSteps = line.caps;
        b.p->uMode = line.uMode;
        const std::vector<LineVertex> v = line.turned ? build(*b.p, line.points, view, inverse) : build(*b.p, line.points);
        all.insert(all.end(), v.begin(), v.end());
    }
    return all;
}

float distance2d(const LineVertex& a, float x, float y) { return std::hypot(a.x - x, a.y - y); }

TEST(LineStrip, TwoPointsGiveOneQuadAcrossTheLine) {
    Block b;
    // Camera space: the line runs along x in front of the camera.
    const std::vector<Vector3> points = {{0, 0, -5}, {2, 0, -5}};
    for (int32_t uMode : {0, kLineUModeDistance}) {
        b.p->uMode = uMode;
        const std::vector<LineVertex> v = build(*b.p, points);
        ASSERT_EQ(v.size(), 4u);
        const float end = uMode == kLineUModeDistance ? 2.0f : 1.0f;
        const float expected[4][5] = {{0, -0.5f, 0, 1}, {0, 0.5f, 0, 0}, {2, -0.5f, end, 1}, {2, 0.5f, end, 0}};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << "uMode " << uMode << " vertex " << i);
            EXPECT_NEAR(v[i].x, expected[i][0], 1e-5f);
            EXPECT_NEAR(v[i].y, expected[i][1], 1e-5f);
            EXPECT_EQ(v[i].z, -5.0f);
            EXPECT_FLOAT_EQ(v[i].u, expected[i][2]);
            EXPECT_EQ(v[i].v, expected[i][3]);
            EXPECT_EQ(v[i].colour, ColorRGBA32(255, 255, 255, 255));
        }
    }
}

TEST(LineStrip, WritesExactlyTheCountedVerticesAndNoNaN) {
    struct Case {
        const char* name;
        std::vector<Vector3> points;
        int32_t corners, caps;
    };
    const std::vector<Case> cases = {
        {"plain polyline", {{0, 0, -5}, {1, 0, -5}, {1, 1, -5}, {3, 2, -5}}, 0, 0},
        {"rounded corners", {{0, 0, -5}, {1, 0, -5}, {1, 1, -5}, {3, 2, -5}}, 5, 0},
        {"caps", {{0, 0, -5}, {1, 0, -5}, {1, 1, -5}}, 0, 3},
        {"corners and caps", {{0, 0, -5}, {1, 0, -5}, {1, 1, -5}}, 2, 4},
        {"repeated interior points", {{0, 0, -5}, {1, 0, -5}, {1, 0, -5}, {1, 0, -5}, {2, 1, -5}}, 0, 0},
        {"repeated first points", {{1, 1, -5}, {1, 1, -5}, {2, 1, -5}}, 3, 2},
        {"repeated last points", {{0, 0, -5}, {1, 1, -5}, {1, 1, -5}}, 3, 2},
        {"all points equal", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 2, 2},
        {"two equal points at the origin", {{0, 0, 0}, {0, 0, 0}}, 0, 3},
        {"along the view ray", {{0, 0, -1}, {0, 0, -3}, {0, 0, -6}}, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block b;
        b.p->cornerSteps = c.corners;
        b.p->capSteps = c.caps;
        const std::vector<LineVertex> v = build(*b.p, c.points);
        const uint32_t n = static_cast<uint32_t>(c.points.size());
        uint32_t expected = 2 * n + 2 * static_cast<uint32_t>(c.corners) * (n - 2);
        if (c.caps > 0) expected += 4 * static_cast<uint32_t>(c.caps) + 8;
        EXPECT_EQ(v.size(), expected);
        for (const LineVertex& vertex : v) {
            ASSERT_TRUE(std::isfinite(vertex.x) && std::isfinite(vertex.y) && std::isfinite(vertex.z) &&
                        std::isfinite(vertex.u) && std::isfinite(vertex.v));
        }
    }
    // A block read from a file but not yet validated: the steps count as 90,
    // and what is written still matches the count.
    Block unvalidated;
    unvalidated.p->cornerSteps = 500;
    unvalidated.p->capSteps = 2000000000;
    EXPECT_EQ(build(*unvalidated.p, {{0, 0, -5}, {1, 0, -5}, {1, 1, -5}}).size(), 6u + 180u + 368u);
    EXPECT_EQ(lineStripVertexCount(1, 4, 4), 0u);
    EXPECT_EQ(lineStripVertexCount(3, -2, 0), 6u);
}

// Interior points of a long mitred line are built several at a time, the
// last few one by one: on a line that repeats every three points (two long
// segments and a short one, below the half width, so the points beside it
// average their mitre with a neighbour's), every interior point must get the
// same offsets as the point three further on, wherever it falls.
TEST(LineStrip, InteriorMitresDoNotDependOnWhereThePointFallsInTheLine) {
    Block b;
    const Vector3 steps[3] = {{1.0f, 0.4f, 0}, {0.2f, -0.3f, 0}, {0.9f, -0.5f, 0}};
    std::vector<Vector3> points;
    Vector3 at(0, 0, -5);
    for (int k = 0; k < 26; ++k) {
        points.push_back(at);
        at = at + steps[k % 3];
    }
    const std::vector<LineVertex> v = build(*b.p, points);
    ASSERT_EQ(v.size(), 2 * points.size());
    // Points 2 .. n − 3 follow one rule (1 and n − 2 have a missing neighbour).
    for (size_t k = 2; k + 6 <= points.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "point " << k);
        for (int side = 0; side < 2; ++side) {
            const LineVertex& here = v[2 * k + side];
            const LineVertex& further = v[2 * (k + 3) + side];
            EXPECT_NEAR(here.x - points[k].x, further.x - points[k + 3].x, 1e-4f);
            EXPECT_NEAR(here.y - points[k].y, further.y - points[k + 3].y, 1e-4f);
            EXPECT_EQ(here.z, points[k].z);
            EXPECT_EQ(here.v, side == 0 ? 1.0f : 0.0f);
            EXPECT_GT(further.u, here.u);
        }
    }
    // The three kinds of point differ: the rule is not trivially met.
    auto offsetX = [&](size_t k) { return v[2 * k].x - points[k].x; };
    EXPECT_GT(std::fabs(offsetX(3) - offsetX(4)), 0.01f);
}

TEST(LineStrip, ARightAngleMeetsAtTheMitrePointOfTheOffsetEdges) {
    Block b;
    const std::vector<Vector3> points = {{0, 0, -5}, {2, 0, -5}, {2, 2, -5}};
    const std::vector<LineVertex> v = build(*b.p, points);
    ASSERT_EQ(v.size(), 6u);
    // Half width 0.5: the outer edges meet at (2.5, -0.5), the inner at (1.5, 0.5).
    EXPECT_LT(distance2d(v[2], 2.5f, -0.5f), 1e-4f);
    EXPECT_EQ(v[2].v, 1.0f);
    EXPECT_LT(distance2d(v[3], 1.5f, 0.5f), 1e-4f);
    EXPECT_EQ(v[3].v, 0.0f);
    EXPECT_FLOAT_EQ(v[2].u, 0.5f);
    // The far end sits across the second segment.
    EXPECT_LT(distance2d(v[4], 2.5f, 2.0f), 1e-5f);
    EXPECT_LT(distance2d(v[5], 1.5f, 2.0f), 1e-5f);
}

TEST(LineStrip, RoundedCornerSweepsFromTheArrivingToTheLeavingSide) {
    Block b;
    b.p->cornerSteps = 4;
    const std::vector<Vector3> points = {{0, 0, -5}, {2, 0, -5}, {2, 2, -5}};
    const std::vector<LineVertex> v = build(*b.p, points);
    ASSERT_EQ(v.size(), 14u);  // 2 + 10 at the corner + 2
    // Pairs 1..5 are the fan: the rim (v 1) at the full width around the
    // inner corner of the turn (v 0), from the first segment's outer edge to
    // the second's.
    const LineVertex& pivot = v[3];
    EXPECT_LT(distance2d(pivot, 1.5f, 0.5f), 1e-4f);
    float firstX = 0, firstY = 0, lastX = 0, lastY = 0;
    for (int k = 0; k <= 4; ++k) {
        const LineVertex& rim = v[2 + 2 * k];
        const LineVertex& inner = v[3 + 2 * k];
        EXPECT_EQ(rim.v, 1.0f);
        EXPECT_EQ(inner.v, 0.0f);
        EXPECT_EQ(inner.x, pivot.x);
        EXPECT_EQ(inner.y, pivot.y);
        const float dx = rim.x - pivot.x, dy = rim.y - pivot.y;
        EXPECT_NEAR(std::hypot(dx, dy), 1.0f, 1e-5f);
        if (k == 0) {
            firstX = dx, firstY = dy;
        } else {
            // Equal steps of an eighth of a half turn, counter-clockwise.
            EXPECT_NEAR(std::atan2(lastX * dy - lastY * dx, lastX * dx + lastY * dy), 3.14159265f / 8.0f, 1e-5f);
        }
        lastX = dx, lastY = dy;
    }
    EXPECT_NEAR(firstX, 0.0f, 1e-5f);  // onto the first segment's outer edge, y = -0.5
    EXPECT_NEAR(firstY, -1.0f, 1e-5f);
    EXPECT_NEAR(lastX, 1.0f, 1e-5f);  // onto the second's, x = 2.5: a quarter turn later
    EXPECT_NEAR(lastY, 0.0f, 1e-5f);
}

TEST(LineStrip, AUTurnGivesAShortMitreNotASpike) {
    Block b;
    const std::vector<Vector3> points = {{0, 0, -5}, {2, 0, -5}, {0, 0.05f, -5}};
    const std::vector<LineVertex> v = build(*b.p, points);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_LT(distance2d(v[2], 2, 0), 0.6f);
    EXPECT_LT(distance2d(v[3], 2, 0), 0.6f);
}

TEST(LineStrip, CapsAreHalfDiscsAroundTheEnds) {
    Block b;
    b.p->capSteps = 3;
    const std::vector<Vector3> points = {{0, 0, -5}, {2, 0, -5}};
    const std::vector<LineVertex> v = build(*b.p, points);
    ASSERT_EQ(v.size(), 4u + 20u);
    // Start cap: rim then centre per step, v of the rim climbing 0..1.
    for (int k = 0; k <= 4; ++k) {
        const LineVertex& rim = v[2 * k];
        const LineVertex& centre = v[2 * k + 1];
        EXPECT_NEAR(distance2d(rim, 0, 0), 0.5f, 1e-5f);
        EXPECT_LT(rim.x, 1e-5f) << "the start cap bulges away from the line";
        EXPECT_FLOAT_EQ(rim.v, k / 4.0f);
        EXPECT_LT(distance2d(centre, 0, 0), 1e-6f);
        EXPECT_EQ(centre.v, 0.5f);
    }
    // End cap after the last pair: centre first (it turns the other way).
    for (int k = 0; k <= 4; ++k) {
        const LineVertex& centre = v[14 + 2 * k];
        const LineVertex& rim = v[15 + 2 * k];
        EXPECT_LT(distance2d(centre, 2, 0), 1e-6f);
        EXPECT_NEAR(distance2d(rim, 2, 0), 0.5f, 1e-5f);
        EXPECT_GT(rim.x, 2.0f - 1e-5f) << "the end cap bulges away from the line";
    }
}

TEST(LineStrip, ColourAndWidthFollowTheProfilesAlongTheLength) {
    Block b;
    const GradientColorKey colours[2] = {{ColorRGBAf(1, 0, 0, 1), 0.0f}, {ColorRGBAf(0, 0, 1, 1), 1.0f}};
    const GradientAlphaKey alphas[2] = {{1.0f, 0.0f}, {0.0f, 1.0f}};
    b.p->colourProfile.setKeys(colours, 2, alphas, 2);
    b.p->widthScale = 2.0f;
    b.p->widthProfile.editKeys().clear();
    b.p->widthProfile.addKey(Keyframe(0.0f, 1.0f, 2.0f, 2.0f));
    b.p->widthProfile.addKey(Keyframe(1.0f, 3.0f, 2.0f, 2.0f));
    // Uneven segments: t is the distance along the line over the length.
    const std::vector<Vector3> points = {{0, 0, -5}, {1, 0, -5}, {4, 0, -5}};
    const std::vector<LineVertex> v = build(*b.p, points);
    ASSERT_EQ(v.size(), 6u);
    const float widths[3] = {2.0f, 2.0f * 1.5f, 6.0f};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(distance2d(v[2 * i], v[2 * i + 1].x, v[2 * i + 1].y), widths[i], 1e-4f);
        EXPECT_EQ(v[2 * i].colour, v[2 * i + 1].colour);
    }
    EXPECT_EQ(v[0].colour, ColorRGBA32(255, 0, 0, 255));
    EXPECT_EQ(v[4].colour, ColorRGBA32(0, 0, 255, 0));
    // t = 0.25: a quarter of the way from red to blue.
    const ColorRGBA32 quarter = v[2].colour;
    EXPECT_NEAR(quarter.r, 191, 1);
    EXPECT_NEAR(quarter.b, 64, 1);
    EXPECT_NEAR(quarter.a, 191, 1);
    EXPECT_FLOAT_EQ(v[2].u, 0.25f);
}

TEST(LineStrip, SwappedColourOrderExchangesRedAndBlue) {
    Block b;
    const GradientColorKey colours[2] = {{ColorRGBAf(1, 0.5f, 0, 1), 0.0f}, {ColorRGBAf(1, 0.5f, 0, 1), 1.0f}};
    b.p->colourProfile.setColorKeys(colours, 2);
    const std::vector<Vector3> points = {{0, 0, -5}, {1, 0, -5}};
    const ColorRGBA32 plain = build(*b.p, points)[0].colour;
    GpuCaps& caps = *getGpuCaps();
    const bool saved = caps.swappedColorOrder;
    caps.swappedColorOrder = true;
    const ColorRGBA32 swapped = build(*b.p, points)[0].colour;
    caps.swappedColorOrder = saved;
    EXPECT_EQ(plain, ColorRGBA32(255, 128, 0, 255));
    EXPECT_EQ(swapped, ColorRGBA32(plain.b, plain.g, plain.r, plain.a));
}

TEST(LineStrip, GeneratesInTheGivenSpaceAndWritesThroughTheOutputMatrix) {
    Block b;
    // A camera at (10, 0, 0) turned to look down +x: world points in front of it.
    Matrix4x4 cameraToWorld;
    cameraToWorld.setTR(Vector3(10, 0, 0), Quaternion(0.0f, -0.70710678f, 0.0f, 0.70710678f));
    Matrix4x4 view;
    ASSERT_TRUE(Matrix4x4::invertAffine(cameraToWorld, view));
    const std::vector<Vector3> world = {{15, 0, 0}, {15, 3, 0}};
    const std::vector<LineVertex> v = build(*b.p, world, view, cameraToWorld);
    ASSERT_EQ(v.size(), 4u);
    for (int i = 0; i < 2; ++i) {
        const LineVertex& a = v[2 * i];
        const LineVertex& c = v[2 * i + 1];
        EXPECT_NEAR((a.x + c.x) * 0.5f, world[i].x, 1e-4f);
        EXPECT_NEAR((a.y + c.y) * 0.5f, world[i].y, 1e-4f);
        EXPECT_NEAR((a.z + c.z) * 0.5f, world[i].z, 1e-4f);
        // Widened across the view ray and the line: along world z here.
        EXPECT_NEAR(std::fabs(a.z - c.z), 1.0f, 1e-4f);
        EXPECT_NEAR(a.x, c.x, 1e-4f);
    }
}


TEST(LineStrip, EveryLaneWidthWritesTheBytesOfTheFourLanePath) {
    // The widest path the processor offers against four lanes, byte for
    // byte, in both colour orders: the same steps in the same order.
    const std::vector<RandomLine> lines = makeRandomLines(20261228, 300);
    GpuCaps& caps = *getGpuCaps();
    const bool saved = caps.swappedColorOrder;
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped colour order" : "plain colour order");
        caps.swappedColorOrder = swapped;
        linestrip::limitLineStripLaneWidth(4);
        ASSERT_EQ(linestrip::lineStripLaneWidth(), 4u);
        const std::vector<LineVertex> four = buildRandomLines(lines);
        linestrip::limitLineStripLaneWidth(0);
        const std::vector<LineVertex> widest = buildRandomLines(lines);
        ASSERT_EQ(four.size(), widest.size());
        size_t first = 0;
        while (first < four.size() && std::memcmp(&four[first], &widest[first], sizeof(LineVertex)) == 0) ++first;
        EXPECT_EQ(first, four.size()) << "vertex " << first << " differs on the " << linestrip::lineStripLaneWidth()
                                      << "-lane path";
    }
    caps.swappedColorOrder = saved;
}

}  // namespace
}  // namespace engine
