// A texture whose pixels a script writes and applies, drawn on the OpenGL
// device as a point-sampled quad over the whole target and judged by a golden
// image (tolerance kDefaultTolerance per channel); the PNG bytes the script
// encodes decode, through the engine's PNG decoder, to the written pixels.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "GlTexturedQuads.h"
#include "MaterialsTestSupport.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "gfx/textures/TextureImageLoading.h"
#include "gfx/textures/TextureUploadQueue.h"
#include "gfx/textures/images/PixelAccess.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "support/GlTestDevice.h"
#include "support/GoldenImage.h"
#include "support/SoftwareGl.h"

namespace engine::test {
namespace {

constexpr int32_t kTarget = 64;
constexpr int32_t kSide = 16;

class ScriptTexturesGlTest : public RenderingBindingTest {
protected:
    GraphicsDevice* createDevice() override { return startGlTestDevice(); }
    void SetUp() override {
        RenderingBindingTest::SetUp();
        if (IsSkipped()) return;
        static bool queueMade = false;
        if (!queueMade) {
            createTextureUploadQueue();
            queueMade = true;
        }
    }
    GlDevice* gl() const { return static_cast<GlDevice*>(device()); }
    std::vector<Color32> pixelsOf(const FlatTexture& texture) {
        std::vector<Color32> pixels(size_t(texture.getDataWidth()) * size_t(texture.getDataHeight()));
        EXPECT_TRUE(texture.readPixelsRgba32(0, pixels.data(), int32_t(pixels.size())));
        return pixels;
    }
};

bool samePixels(const std::vector<Color32>& a, const std::vector<Color32>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Color32)) == 0;
}

TEST_F(ScriptTexturesGlTest, PixelsAScriptWritesDrawAsWrittenAndTheirPngDecodesToThem) {
    auto* texture = static_cast<FlatTexture*>(scriptWrapperEngineObject(call("Textures", "Painted", {})));
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(texture->isUploaded());
    ShaderAsset* flat =
        loadQuadShader("Tests/ScriptFlatTextured", kFlatFragment, "_UvRect", kTextureDimension2D, "_MainTex");
    const golden::Image image = drawTexturedQuads(gl(), kTarget, flat, "_MainTex", "_UvRect",
                                                  {{texture, {{-1.0f, -1.0f, 2.0f, 2.0f}, {0.0f, 0.0f, 1.0f, 1.0f}}}});
    // Texel (0, 0) is the yellow corner at the bottom left; each texel covers 4 x 4 target pixels.
    ASSERT_EQ(image.rgba.size(), size_t(kTarget) * kTarget * 4);
    EXPECT_EQ(image.rgba[0], 255);
    EXPECT_EQ(image.rgba[1], 255);
    EXPECT_EQ(image.rgba[2], 0);
    golden::expectMatchesGolden(image, "gl-script-texture-pixels");

    const std::vector<uint8_t> png = bytes("Textures", "Png", {wrap(texture)});
    ASSERT_FALSE(png.empty());
    FlatTexture* decoded = createTextureFromImage(png.data(), int32_t(png.size()), false);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->getDataWidth(), kSide);
    EXPECT_EQ(decoded->getDataHeight(), kSide);
    EXPECT_TRUE(samePixels(pixelsOf(*decoded), pixelsOf(*texture)));
}

TEST_F(ScriptTexturesGlTest, ARenderTexturesNativeHandleIsItsColourTargetOnceMade) {
    const std::vector<int32_t> handles = ints("RenderTextures", "NativeHandles", {call("RenderTextures", "Make", {})});
    ASSERT_EQ(handles.size(), 3u);
    EXPECT_EQ(handles[0], 0) << "no colour target yet";
    EXPECT_NE(handles[1], 0);
    EXPECT_EQ(handles[2], handles[1]);
}

// Rows 0..7 of the bound target red and rows 8..15 blue, by scissored clears
// (window rows, counted from the bottom of the device's storage).
void clearHalves(GraphicsDevice& device) {
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    const int32_t viewport[4] = {0, 0, kSide, kSide};
    device.setViewport(viewport);
    const int32_t bottom[4] = {0, 0, kSide, kSide / 2};
    device.setScissorRect(bottom);
    device.clear(kClearColor, red, 1.0f, 0);
    const int32_t top[4] = {0, kSide / 2, kSide, kSide / 2};
    device.setScissorRect(top);
    device.clear(kClearColor, blue, 1.0f, 0);
    device.disableScissor();
}

// A script makes a render texture active, and reads the target into a
// texture: the render texture's rows, drawn with the projection turned over,
// come in reversed (its storage's first row is the picture's top); the back
// buffer's as they are.
TEST_F(ScriptTexturesGlTest, ReadPixelsFromTheActiveTargetTurnsTheRowsOfATargetDrawnUpsideDown) {
    ScriptObject* target = call("RenderTextures", "Temporary", {kSide, kSide, 0});
    auto* renderTexture = static_cast<RenderTargetTexture*>(scriptWrapperEngineObject(target));
    ASSERT_NE(renderTexture, nullptr);
    ScriptObject* texture = call("Textures", "Make", {kSide, kSide, 4, 0});
    auto* flat = static_cast<FlatTexture*>(scriptWrapperEngineObject(texture));
    ASSERT_NE(flat, nullptr);
    struct Case {
        const char* name;
        ScriptObject* active;
        bool rowsTurned;
    };
    for (const Case& c : {Case{"render texture", target, true}, Case{"back buffer", nullptr, false}}) {
        SCOPED_TRACE(c.name);
        call("RenderTextures", "SetActive", {c.active});
        EXPECT_EQ(getActiveRenderTargetTexture(0), c.active != nullptr ? renderTexture : nullptr);
        EXPECT_EQ(call("RenderTextures", "Active", {}), c.active) << "the active render texture reads back";
        EXPECT_EQ(device()->invertProjection(), c.rowsTurned);
        clearHalves(*device());
        call("Textures", "ReadPixels", {texture, kSide, kSide});
        const std::vector<Color32> pixels = pixelsOf(*flat);
        ASSERT_EQ(pixels.size(), size_t(kSide) * kSide);
        const Color32 firstRow = pixels[0];
        const Color32 lastRow = pixels[size_t(kSide - 1) * kSide];
        EXPECT_EQ(firstRow.r, c.rowsTurned ? 0 : 255);
        EXPECT_EQ(firstRow.b, c.rowsTurned ? 255 : 0);
        EXPECT_EQ(lastRow.r, c.rowsTurned ? 255 : 0);
        EXPECT_EQ(lastRow.b, c.rowsTurned ? 0 : 255);
    }
    call("RenderTextures", "ReleaseTemporary", {target});
}

}  // namespace
}  // namespace engine::test
