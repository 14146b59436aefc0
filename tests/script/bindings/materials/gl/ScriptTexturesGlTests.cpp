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

}  // namespace
}  // namespace engine::test
