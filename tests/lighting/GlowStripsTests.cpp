/*
 * Checks how glows are selected, batched and turned into strips of 21 vertices. collectGlowBatches
 * stores a view position in every entry and groups the visible glows by up to 64, and
 * fillGlowBatchVertices then writes position, colour and texture coordinates for a batch. The
 * strip builders and glowVertexColor are first tested against values worked out by hand. The batch
 * test then uses those same functions as its reference, so a failure in them also shows up there.
 */
#include "lighting/effects/GlowStrips.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "math/ColorSpace.h"

namespace engine::test {
namespace {

// Red is the lowest byte: rgba(0x20, 0x40, 0xff, 0x80) is 0x80ff4020.
uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | (g << 8) | (b << 16) | (a << 24); }

TEST(GlowStrips, ColoursFadeNearTheCameraAndFollowTheColourSpaceAndByteOrder) {
    struct Case {
        const char* what;
        uint32_t color;
        float distanceInSizes;
        bool linear, swap;
        uint8_t expected[4];
    };
    // The byte is taken to the range 0 to 1, converted, and rounded to the nearest byte by adding
    // 0.5. Full 255 stays 255 in both spaces, so blue needs no converted value.
    const uint8_t linear20 = uint8_t(gammaToLinear(float(0x20) / 255.0f) * 255.0f + 0.5f);
    const uint8_t linear40 = uint8_t(gammaToLinear(float(0x40) / 255.0f) * 255.0f + 0.5f);
    // The fade runs between one and two sizes from the camera. At one size the scale is 1/256, so
    // 255 falls below 1 and becomes 0; from two sizes on the colour is unchanged. The fade applies
    // to alpha too, but the linear conversion does not.
    const Case cases[] = {
        {"two sizes away: unchanged", rgba(0x20, 0x40, 0xff, 0x80), 2.0f, false, false, {0x20, 0x40, 0xff, 0x80}},
        {"far away", rgba(1, 2, 3, 4), 50.0f, false, false, {1, 2, 3, 4}},
        {"one and a half sizes: 255 -> 128", rgba(255, 255, 255, 255), 1.5f, false, false, {128, 128, 128, 128}},
        {"one size: scale 1/256", rgba(255, 255, 255, 255), 1.0f, false, false, {0, 0, 0, 0}},
        {"swapped bytes", rgba(0x20, 0x40, 0xff, 0x80), 3.0f, false, true, {0xff, 0x40, 0x20, 0x80}},
        {"linear space: colour, not alpha", rgba(0x20, 0x40, 0xff, 0x80), 3.0f, true, false,
         {linear20, linear40, 0xff, 0x80}},
    };
    for (const Case& c : cases) {
        uint8_t out[4] = {};
        const float size = 0.75f;
        glowVertexColor(c.color, c.distanceInSizes * size, size, c.linear, c.swap, out);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.expected[i]) << c.what << " byte " << i;
    }
}

TEST(GlowStrips, TheViewSpaceStripIsTheRingAroundALiftedCentre) {
    Vector3 strip[kGlowStripVertexCount];
    buildViewSpaceGlowStrip(Vector3{1, 2, -5}, 0.5f, -5.0f, strip);
    const Vector3 c{1, 2, -5 + 0.5f * kGlowCentreLift};
    // The centre stands between the ring points, so the strip fans out around it. The ring has
    // eight points plus the first one again to close it, at even indices 2 to 18. The doubled
    // centre at both ends gives triangles without area, which lets strips follow one another in
    // one buffer.
    const Vector3 expected[kGlowStripVertexCount] = {
        c, c, {0.5f, 2, -5}, c, {0.5f, 1.5f, -5}, c, {1, 1.5f, -5}, c, {1.5f, 1.5f, -5}, c, {1.5f, 2, -5}, c,
        {1.5f, 2.5f, -5}, c, {1, 2.5f, -5}, c, {0.5f, 2.5f, -5}, c, {0.5f, 2, -5}, c, c};
    for (int v = 0; v < kGlowStripVertexCount; ++v) {
        EXPECT_FLOAT_EQ(strip[v].x, expected[v].x) << v;
        EXPECT_FLOAT_EQ(strip[v].y, expected[v].y) << v;
        EXPECT_FLOAT_EQ(strip[v].z, expected[v].z) << v;
    }
}

TEST(GlowStrips, TheWorldSpaceStripFacesTheCameraWithItsCentreMovedAway) {
    const Vector3 cameras[] = {{0, 0, 10}, {0, 10, 0}, {3, -4, 12}};  // the second looks straight down
    for (const Vector3& camera : cameras) {
        const Vector3 p{1, 1, 1};
        Vector3 strip[kGlowStripVertexCount];
        buildWorldSpaceGlowStrip(p, camera, 2.0f, strip);
        Vector3 towards = camera - p;
        towards = towards / std::sqrt(dot(towards, towards));
        // With size 2 the centre lies 2 * kGlowCentreLift from the position, on the side away from
        // the camera.
        EXPECT_NEAR(dot(strip[0] - p, towards), -2.0f * kGlowCentreLift, 1e-5f);
        for (int k = 0; k < 9; ++k) {
            // Ring point k is vertex 2 + 2k, so k from 0 to 8 covers vertices 2 to 18. Odd k are
            // corners at 2 * sqrt(2), about 2.83; even k are edge middles at 2.
            const Vector3 offset = strip[2 + 2 * k] - p;
            EXPECT_NEAR(dot(offset, towards), 0.0f, 1e-5f) << k;
            const float expectedLength = (k % 2 == 1) ? 2.0f * std::sqrt(2.0f) : 2.0f;  // corners, then edges
            EXPECT_NEAR(std::sqrt(dot(offset, offset)), expectedLength, 1e-4f) << k;
        }
    }
}

TEST(GlowStrips, ABatchWritesEachGlowsStripColourAndTextureCoordinates) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> where(-20.0f, 20.0f);
    for (bool worldSpace : {false, true}) {
        GlowBatch batch;
        batch.worldSpace = worldSpace;
        batch.cameraPosition = Vector3{0, 30, 0};
        batch.count = kGlowsPerBatch;
        for (int g = 0; g < kGlowsPerBatch; ++g) {
            GlowEntry& glow = batch.glows[g];
            glow.position = Vector3{where(random), where(random), where(random)};
            // Distances run from 1 to 7.3 and sizes from 0.5 to 4.5, so the batch mixes faded and
            // unfaded glows.
            glow.viewPosition = Vector3{where(random), where(random), -1.0f - float(g) * 0.1f};
            glow.size = 0.5f + float(g % 5);
            glow.color = 0x80402010u + uint32_t(g);
        }
        // One vertex more than the batch needs; its marker value shows a write past the end.
        std::vector<GlowVertex> vertices(kGlowsPerBatch * kGlowStripVertexCount + 1);
        vertices.back().uv[0] = 77.0f;
        fillGlowBatchVertices(batch, true, true, vertices.data());
        EXPECT_EQ(vertices.back().uv[0], 77.0f) << "nothing past the batch's vertices";
        const float ringUv[9][2] = {{0, 0.5f}, {0, 0}, {0.5f, 0}, {1, 0}, {1, 0.5f}, {1, 1}, {0.5f, 1}, {0, 1}, {0, 0.5f}};
        for (int g = 0; g < kGlowsPerBatch; ++g) {
            const GlowEntry& glow = batch.glows[g];
            Vector3 strip[kGlowStripVertexCount];
            if (worldSpace) {
                buildWorldSpaceGlowStrip(glow.position, batch.cameraPosition, glow.size, strip);
            } else {
                buildViewSpaceGlowStrip(glow.viewPosition, glow.size, glow.viewPosition.z, strip);
            }
            uint8_t color[4];
            // The fade uses the view-space distance in both modes, even when the strip itself is
            // built in world space.
            glowVertexColor(glow.color, -glow.viewPosition.z, glow.size, true, true, color);
            for (int v = 0; v < kGlowStripVertexCount; ++v) {
                const GlowVertex& out = vertices[size_t(g * kGlowStripVertexCount + v)];
                ASSERT_EQ(out.position.x, strip[v].x) << g << " " << v;
                ASSERT_EQ(out.position.z, strip[v].z) << g << " " << v;
                for (int c = 0; c < 4; ++c) ASSERT_EQ(out.color[c], color[c]);
                // Ring vertices are the even ones from 2 to 18, and the rest are centres at (0.5,
                // 0.5). Vertex 6, for example, takes ringUv[2], which is (0.5, 0).
                const bool ring = v >= 2 && v < 20 && v % 2 == 0;
                ASSERT_EQ(out.uv[0], ring ? ringUv[(v - 2) / 2][0] : 0.5f) << v;
                ASSERT_EQ(out.uv[1], ring ? ringUv[(v - 2) / 2][1] : 0.5f) << v;
            }
        }
    }
}

TEST(GlowStrips, SelectionWritesEveryViewPositionAndBatchesBySixtyFour) {
    struct Case {
        const char* what;
        int32_t drawn;             // glows in front on a culled layer
        int32_t batches;
        int32_t vertices;
    };
    const Case cases[] = {
        {"none", 0, 0, 0},
        {"one", 1, 1, 21},
        {"sixty-four", 64, 1, 1344},
        {"sixty-five", 65, 2, 1344 + 21},
    };
    Matrix4x4 view = Matrix4x4::identity();
    // Moves the world by -10 along z, as for a camera at z = 10 looking down -z. A glow at z = 0
    // gets view z = -10 and so is 10 in front.
    view.setTranslate(Vector3{0, 0, -10});
    for (const Case& c : cases) {
        DynamicArray<GlowEntry> entries(kMemDefault);
        for (int32_t i = 0; i < c.drawn; ++i) {
            GlowEntry& glow = entries.emplace_back();
            glow.position = Vector3{float(i), 0, 0};
            glow.size = 1.0f;
            glow.layerMask = 1u << 3;
            glow.id = i + 1;
        }
        // Skipped: behind, nearer than its size, on a layer outside the mask.
        GlowEntry behind;
        behind.position = Vector3{0, 0, 20};
        GlowEntry tooNear;
        // View z is -0.5, so the distance 0.5 is less than the size 1.
        tooNear.position = Vector3{0, 0, 9.5f};
        tooNear.size = 1.0f;
        GlowEntry otherLayer;
        otherLayer.layerMask = 1u << 4;
        for (const GlowEntry& skipped : {behind, tooNear, otherLayer}) entries.push_back(skipped);
        GlowEntry atItsSize;  // exactly its size in front: drawn
        atItsSize.position = Vector3{0, 0, 9.0f};
        atItsSize.size = 1.0f;
        atItsSize.layerMask = 1u << 3;
        DynamicArray<GlowBatch> batches(kMemDefault);
        // The mask is 9, and the first call passes 8. Bit 4, the other layer's, is outside both.
        const uint32_t mask = (1u << 3) | 1u;
        int32_t vertices = collectGlowBatches(entries, view, mask & ~1u, Vector3{0, 0, 10}, false, batches);
        EXPECT_EQ(vertices, c.vertices) << c.what;
        EXPECT_EQ(batches.size(), c.batches) << c.what;
        // The view position is written for skipped entries as well, not just for those that end up
        // in a batch.
        for (const GlowEntry& entry : entries) EXPECT_FLOAT_EQ(entry.viewPosition.z, entry.position.z - 10.0f);
        if (c.batches == 2) {
            EXPECT_EQ(batches[1].count, 1);
        }
        // Added after the first count, this entry must raise the total by exactly one strip. Its
        // distance of 1 equals its size, the nearest at which it is still drawn.
        entries.push_back(atItsSize);
        vertices = collectGlowBatches(entries, view, mask, Vector3{0, 0, 10}, true, batches);
        EXPECT_EQ(vertices, c.vertices + 21) << c.what;
        EXPECT_TRUE(batches.back().worldSpace);
    }
}

}  // namespace
}  // namespace engine::test
