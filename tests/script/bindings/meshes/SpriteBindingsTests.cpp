/*
 * Drives the script-side sprite calls through fixture scripts and compares what they report with
 * values worked out from the texture and rectangle. Each test paints a texture, has a script make
 * a sprite from it, then reads the sprite back as floats, integers or text, or looks at the engine
 * object directly. Rejected input shows up in two ways: creation raises an exception whose text is
 * returned, while replacing geometry logs an error that a report capture counts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MeshesTestSupport.h"
#include "gfx/textures/FlatTexture.h"
#include "objects/model/ObjectRegistry.h"
#include "renderers/sprites/SpriteAsset.h"
#include "renderers/sprites/SpriteQuadRenderer.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class SpriteBindingsTest : public MeshBindingTest {
protected:
    // A readable texture, opaque in a centred square of half its size.
    FlatTexture* paintedTexture(int32_t size) {
        FlatTexture* texture = makeTexture(size, size);
        std::vector<Color32> pixels(size_t(size) * size_t(size), Color32{0, 0, 0, 0});
        // For size 64 the opaque texels run from 16 to 47 on both axes, which leaves a transparent
        // border of 16.
        for (int32_t y = size / 4; y < 3 * size / 4; ++y) {
            for (int32_t x = size / 4; x < 3 * size / 4; ++x) pixels[size_t(y * size + x)] = Color32{255, 255, 255, 255};
        }
        texture->writePixelsRgba32(0, pixels.data(), int32_t(pixels.size()));
        keep(texture);
        return texture;
    }
    SpriteAsset* sprite(FlatTexture* texture, float width, float height, int32_t meshType) {
        // The rectangle starts at the texture's origin with 100 pixels per unit. Mesh type 0 gives
        // the four-vertex rectangle and 1 the tight mesh that the override test needs.
        auto* made = static_cast<SpriteAsset*>(scriptWrapperEngineObject(
            call("Sprites", "Create", {wrap(texture), 0.0f, 0.0f, width, height, 100.0f, meshType})));
        if (made != nullptr) keep(made);
        return made;
    }
};

TEST_F(SpriteBindingsTest, TheRectangleMustFitTheTextureAndPixelsPerUnitBePositive) {
    FlatTexture* texture = paintedTexture(64);
    const struct {
        float x, y, width, height, ppu;
        const char* result;
    } cases[] = {
        {32, 0, 32, 64, 100, "made"},
        {33, 0, 32, 64, 100, "ArgumentException: The sprite rectangle (x 33, y 0, width 32, height 64) lies outside "
                             "the texture of 64 x 64 pixels"},
        {0, 1, 64, 64, 100, "ArgumentException"},
        {0, 0, NAN, 8, 100, "ArgumentException"},
        {0, 0, 8, 8, 0, "ArgumentException: A sprite's pixels per unit must be above 0"},
        {0, 0, 8, 8, -1, "ArgumentException"},
    };
    for (const auto& c : cases) {
        // The first row ends exactly on the right edge (32 + 32 = 64) and is accepted; the second
        // passes it by one pixel (33 + 32 = 65). The NaN row matters because every ordered
        // comparison with NaN is false, so a plain "greater than" check would let it through.
        const std::string result =
            text("Sprites", "TryCreate", {wrap(texture), c.x, c.y, c.width, c.height, c.ppu});
        // Only the start of the text is compared, so a row holding just the exception's name
        // accepts whatever message follows.
        EXPECT_EQ(result.rfind(c.result, 0), 0u) << c.x << "," << c.y << " " << c.width << "x" << c.height << " "
                                                 << c.ppu << ": " << result;
    }
    // A null texture is reported as "null", not as an exception.
    EXPECT_EQ(text("Sprites", "TryCreate", {static_cast<ScriptObject*>(nullptr), 0.0f, 0.0f, 8.0f, 8.0f, 100.0f}),
              "null");
}

TEST_F(SpriteBindingsTest, ASpriteDescribesItsRectangleAndTextureCoordinates) {
    FlatTexture* texture = paintedTexture(64);
    SpriteAsset* s = sprite(texture, 32, 16, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(floats("Sprites", "Describe", {wrap(s)}), (std::vector<float>{0, 0, 32, 16, 100, 16, 8, 1, 4, 4, 6, 0}));
    // The far corner is the rectangle's size over the texture's: 32 / 64 = 0.5 and 16 / 64 = 0.25.
    EXPECT_EQ(floats("Sprites", "OuterUV", {wrap(s)}), (std::vector<float>{0, 0, 0.5f, 0.25f}));
    EXPECT_EQ(floats("Sprites", "Margins", {wrap(s)}), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(integer("Sprites", "VertexCount", {wrap(s)}), 4);
    EXPECT_EQ(ints("Sprites", "Triangles", {wrap(s)}).size(), 6u);
    const std::vector<float> uv = floats("Sprites", "UV", {wrap(s)});
    ASSERT_EQ(uv.size(), 8u);
    // The values come in u, v pairs. Each must lie on an edge of the rectangle, in whatever order
    // the corners are stored.
    for (size_t i = 0; i < uv.size(); i += 2) {
        EXPECT_TRUE(uv[i] == 0.0f || uv[i] == 0.5f) << uv[i];
        EXPECT_TRUE(uv[i + 1] == 0.0f || uv[i + 1] == 0.25f) << uv[i + 1];
    }
    // Centre first, then half sizes in units: 32 / 100 / 2 = 0.16 and 16 / 100 / 2 = 0.08.
    EXPECT_EQ(floats("Sprites", "Bounds", {wrap(s)}), (std::vector<float>{0, 0, 0, 0.16f, 0.08f, 0.1f}));
}

TEST_F(SpriteBindingsTest, OuterTextureCoordinatesWithoutTheTextureAreTheUnitSquare) {
    FlatTexture* texture = paintedTexture(64);
    SpriteAsset* s = sprite(texture, 32, 16, 0);
    ASSERT_NE(s, nullptr);
    // The sprite outlives its texture here, so there is no texture size left to divide the
    // rectangle by.
    destroyObject(texture);
    EXPECT_EQ(floats("Sprites", "OuterUV", {wrap(s)}), (std::vector<float>{0, 0, 1, 1}));
}

TEST_F(SpriteBindingsTest, OverrideGeometryReportsABrokenTriangleListAndKeepsTheOldGeometry) {
    SpriteAsset* tight = sprite(paintedTexture(64), 64, 64, 1);
    ASSERT_NE(tight, nullptr);
    ASSERT_TRUE(tight->hasTightMesh());
    const std::vector<int32_t> before = ints("Sprites", "Triangles", {wrap(tight)});
    {
        // The inner scope ends this capture before the valid override runs and before the second
        // capture is made.
        ReportCapture capture;
        // Four indices do not form whole triangles, so the call must log one error and leave the
        // list read above as it was.
        call("Sprites", "Override", {wrap(tight), 4});
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
        EXPECT_TRUE(capture.contains("multiple of 3"));
    }
    EXPECT_EQ(ints("Sprites", "Triangles", {wrap(tight)}), before);
    call("Sprites", "Override", {wrap(tight), 3});
    EXPECT_EQ(ints("Sprites", "Triangles", {wrap(tight)}), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(integer("Sprites", "VertexCount", {wrap(tight)}), 3);

    // A rectangle sprite's geometry cannot be replaced.
    SpriteAsset* plain = sprite(paintedTexture(64), 16, 16, 0);
    ReportCapture capture;
    call("Sprites", "Override", {wrap(plain), 3});
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    EXPECT_EQ(integer("Sprites", "VertexCount", {wrap(plain)}), 4);
}

TEST_F(SpriteBindingsTest, TheQuadRendererBoundsFollowItsSpriteAndFlips) {
    SpriteAsset* s = sprite(paintedTexture(64), 32, 16, 0);
    auto* renderer = make<SpriteQuadRenderer>("sprite");
    EXPECT_EQ(floats("Sprites", "RendererBounds", {wrap(renderer), static_cast<ScriptObject*>(nullptr), 0}),
              (std::vector<float>{0, 0, 0, 0, 0, 0}));
    // The bounds are centred on zero, so mirroring the sprite leaves them equal to the unflipped
    // ones.
    EXPECT_EQ(floats("Sprites", "RendererBounds", {wrap(renderer), wrap(s), 1}),
              (std::vector<float>{0, 0, 0, 0.16f, 0.08f, 0.1f}));
    EXPECT_TRUE(boolean("Sprites", "HasSprite", {wrap(renderer), wrap(s)}));
    EXPECT_TRUE(renderer->mirrorX());
    EXPECT_EQ(renderer->color()[1], 0.5f);
}

}  // namespace
}  // namespace engine::test
