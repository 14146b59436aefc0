// Seam smoothing between cube faces. The orientation tests fill every texel
// with the direction the device samples it from (the cube-map lookup rule,
// written out on its own in support/CubeLookupDirection.h), so a wrongly paired or wrongly reversed
// edge shows up as a mean that does not lie on the cube's edge.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "gfx/textures/CubeEdgeFixup.h"
#include "support/CubeLookupDirection.h"

namespace engine::test {
namespace {

using Direction = std::array<float, 3>;

// The point on the cube that texel (x, y) of `face` is sampled from, with
// s and t the texel centre mapped to -1..1 and faces +X, -X, +Y, -Y, +Z, -Z.
Direction texelDirection(int32_t face, int32_t x, int32_t y, int32_t size) {
    const float s = (static_cast<float>(x) + 0.5f) / static_cast<float>(size) * 2.0f - 1.0f;
    const float t = (static_cast<float>(y) + 0.5f) / static_cast<float>(size) * 2.0f - 1.0f;
    const Vector3 d = cubeLookupDirection(face, s, t);
    return {d.x, d.y, d.z};
}

struct Cube {
    int32_t size;
    int32_t channels;
    std::vector<float> pixels[6];
    FaceImage faces[6];

    Cube(int32_t side, int32_t channelCount) : size(side), channels(channelCount) {
        for (int32_t f = 0; f < 6; ++f) {
            pixels[f].assign(static_cast<size_t>(side) * side * channelCount, 0.0f);
            faces[f] = FaceImage{side, side, channelCount, pixels[f].data()};
        }
    }
    float* texel(int32_t face, int32_t x, int32_t y) {
        return pixels[face].data() + (static_cast<size_t>(y) * size + x) * channels;
    }
    static Cube directions(int32_t side) {
        Cube cube(side, 3);
        for (int32_t f = 0; f < 6; ++f)
            for (int32_t y = 0; y < side; ++y)
                for (int32_t x = 0; x < side; ++x) {
                    const Direction d = texelDirection(f, x, y, side);
                    std::copy(d.begin(), d.end(), cube.texel(f, x, y));
                }
        return cube;
    }
    // One channel, face f holding `values[f]` everywhere.
    static Cube constant(int32_t side, const std::array<float, 6>& values) {
        Cube cube(side, 1);
        for (int32_t f = 0; f < 6; ++f)
            std::fill(cube.pixels[f].begin(), cube.pixels[f].end(), values[f]);
        return cube;
    }
};

bool isCornerTexel(int32_t x, int32_t y, int32_t s) { return (x == 0 || x == s - 1) && (y == 0 || y == s - 1); }
bool isEdgeTexel(int32_t x, int32_t y, int32_t s) { return x == 0 || y == 0 || x == s - 1 || y == s - 1; }

TEST(CubeEdgeFixup, CornersMeetAtTheCubesCorners) {
    for (const int32_t side : {2, 8}) {
        SCOPED_TRACE(side);
        Cube cube = Cube::directions(side);
        fixupCubeEdges(cube.faces, 2, 1);
        for (int32_t f = 0; f < 6; ++f) {
            for (const auto& [x, y] : {std::pair{0, 0}, {side - 1, 0}, {0, side - 1}, {side - 1, side - 1}}) {
                const Direction before = texelDirection(f, x, y, side);
                const float* after = cube.texel(f, x, y);
                // The mean of the three texels at one cube corner lies on its diagonal.
                for (int32_t c = 0; c < 3; ++c) {
                    EXPECT_NEAR(std::fabs(after[c]), std::fabs(after[0]), 1e-6f) << "face " << f << " " << x << "," << y;
                    EXPECT_EQ(std::signbit(after[c]), std::signbit(before[c]));
                }
            }
        }
    }
}

TEST(CubeEdgeFixup, EdgePairsAreTheTexelsThatMeetInSpace) {
    constexpr int32_t kSide = 8;
    Cube cube = Cube::directions(kSide);
    fixupCubeEdges(cube.faces, 2, 1);  // distance 1: the edge texels only
    int32_t checked = 0;
    for (int32_t f = 0; f < 6; ++f) {
        for (int32_t y = 0; y < kSide; ++y) {
            for (int32_t x = 0; x < kSide; ++x) {
                const Direction before = texelDirection(f, x, y, kSide);
                const float* after = cube.texel(f, x, y);
                if (!isEdgeTexel(x, y, kSide)) {
                    for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(after[c], before[c]);
                    continue;
                }
                if (isCornerTexel(x, y, kSide)) continue;
                // The coordinate along the edge is shared by both texels of a
                // pair; the two across it meet halfway.
                int32_t along = 0;
                for (int32_t c = 1; c < 3; ++c)
                    if (std::fabs(before[c]) < std::fabs(before[along])) along = c;
                EXPECT_FLOAT_EQ(after[along], before[along]) << "face " << f << " texel " << x << "," << y;
                for (int32_t c = 0; c < 3; ++c) {
                    if (c == along) continue;
                    EXPECT_FLOAT_EQ(std::fabs(after[c]), (1.0f + 1.0f - 1.0f / kSide) * 0.5f)
                        << "face " << f << " texel " << x << "," << y;
                    EXPECT_EQ(std::signbit(after[c]), std::signbit(before[c]));
                }
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 6 * 4 * (kSide - 2));
}

TEST(CubeEdgeFixup, EveryEdgeIsListedOnce) {
    int32_t seen[6][4] = {};
    for (int32_t e = 0; e < kCubeEdgeCount; ++e) {
        const CubeEdge& edge = cubeEdges()[e];
        ++seen[edge.face][edge.side];
        ++seen[edge.neighbourFace][edge.neighbourSide];
    }
    for (int32_t f = 0; f < 6; ++f)
        for (int32_t side = 0; side < 4; ++side) EXPECT_EQ(seen[f][side], 1) << "face " << f << " side " << side;
}

TEST(CubeEdgeFixup, SingleTexelFacesTakeTheMeanOfSix) {
    const std::array<float, 6> values{1, 2, 3, 4, 5, 9};
    for (int32_t mode = 0; mode <= 7; ++mode) {
        Cube cube = Cube::constant(1, values);
        fixupCubeEdges(cube.faces, mode, 1);
        for (int32_t f = 0; f < 6; ++f)
            EXPECT_FLOAT_EQ(cube.pixels[f][0], mode == 0 ? values[f] : 4.0f) << "mode " << mode;
    }
    Cube unchanged = Cube::constant(1, values);
    fixupCubeEdges(unchanged.faces, 2, 0);
    for (int32_t f = 0; f < 6; ++f) EXPECT_EQ(unchanged.pixels[f][0], values[f]);
}

TEST(CubeEdgeFixup, InnerTexelsFollowTheEdgeByTheFalloff) {
    // Only -Z differs, so of +Y's sides only its top (which meets -Z's top)
    // has anything to even out: the mean there is 35. Texel (3, d) of +Y sits
    // d steps in from that edge; the other sides pass over it with nothing to move.
    const std::array<float, 6> values{20, 20, 20, 20, 20, 50};
    struct Case {
        int32_t mode;
        int32_t width;
        std::vector<float> expected;  // texel (3, d) of face 2 for d = 0 to 4
    };
    const Case cases[] = {
        // Distance 2: q = 0.5 at d = 1, Hermite weight 0.5.
        {2, 2, {35.0f, 27.5f, 20.0f, 20.0f, 20.0f}},
        {1, 2, {35.0f, 27.5f, 20.0f, 20.0f, 20.0f}},
        {3, 2, {35.0f, 27.5f, 20.0f, 20.0f, 20.0f}},
        // Width 100 on 8-texel faces: distance 4; q = 0.75, 0.5, 0.25.
        {1, 100, {35.0f, 31.25f, 27.5f, 23.75f, 20.0f}},
        {4, 100, {35.0f, 20.0f + 0.84375f * 15.0f, 27.5f, 20.0f + 0.15625f * 15.0f, 20.0f}},
        // Other modes only average the edge itself; 5 to 7 leave larger faces alone.
        {8, 100, {35.0f, 20.0f, 20.0f, 20.0f, 20.0f}},
        {5, 100, {20.0f, 20.0f, 20.0f, 20.0f, 20.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " width " << c.width);
        Cube cube = Cube::constant(8, values);
        fixupCubeEdges(cube.faces, c.mode, c.width);
        for (size_t d = 0; d < c.expected.size(); ++d)
            EXPECT_FLOAT_EQ(*cube.texel(2, 3, static_cast<int32_t>(d)), c.expected[d]) << "d " << d;
        // -Z's side of the same edge moves the other way.
        EXPECT_FLOAT_EQ(*cube.texel(5, 4, 0), c.expected[0] == 20.0f ? 50.0f : 35.0f);
    }
}

TEST(CubeEdgeFixup, TwoTexelFacesOnlyAverageCorners) {
    const std::array<float, 6> values{0, 10, 20, 30, 40, 50};
    Cube cube = Cube::constant(2, values);
    fixupCubeEdges(cube.faces, 2, 4);
    // Face 0's top-left texel is on the corner it shares with +Y's bottom-right
    // and +Z's top-right: (0 + 20 + 40) / 3.
    EXPECT_FLOAT_EQ(*cube.texel(0, 0, 0), 20.0f);
    EXPECT_FLOAT_EQ(*cube.texel(2, 1, 1), 20.0f);
    EXPECT_FLOAT_EQ(*cube.texel(4, 1, 0), 20.0f);
    // -X, -Y, -Z meet at the bottom-left of -X.
    EXPECT_FLOAT_EQ(*cube.texel(1, 0, 1), 30.0f);
}

}  // namespace
}  // namespace engine::test
