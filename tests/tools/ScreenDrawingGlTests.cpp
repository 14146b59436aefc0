// The screen helpers with the sample data's clear-quad and GUI texture
// shaders on the OpenGL device, against golden images: a clear of part of
// the target drawn through the clear shader, and screen textures drawn as
// plain and bordered quads through the shared GUI material; the software
// cursor drawn through them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/display/DefaultCursor.h"
#include "app/display/DisplayManager.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/ProjectionState.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderNameRegistry.h"
#include "gfx/gl/GlBackend.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/meshes/GeometryBufferFrame.h"
#include "gfx/meshes/GeometryBufferPool.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/HeadlessDisplayManager.h"
#include "gfx/textures/TextureUploadQueue.h"
#include "gfx/textures/images/TextureFormat.h"
#include "loading/BuiltinResourceNames.h"
#include "loading/BuiltinResourceTable.h"
#include "math/Color.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "render/ScreenDrawing.h"
#include "render/ScreenTextureDrawing.h"
#include "sampledata/SampleData.h"
#include "sampledata/SampleShaders.h"
#include "shell/SoftwareCursor.h"
#include "support/GoldenImage.h"
#include "support/ReportCapture.h"
#include "support/SoftwareGl.h"
#include "tools/SampleGlDevice.h"

namespace engine {
namespace {

constexpr int32_t kSize = 64;
constexpr int32_t kShaderNameListSlot = 4;

// The reports of the screen helpers: a material made here looks for the
// fallback shader first, which these tests lack.
std::vector<std::string> ownReports(const test::ReportCapture& reports) {
    std::vector<std::string> own;
    for (const std::string& message : reports.messages()) {
        if (message.find(kBuiltinFallbackShaderName) == std::string::npos) own.push_back(message);
    }
    return own;
}

class ScreenDrawingGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = test::startSampleGlDevice();
        if (device_ == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";

        clearShader_ = loadShader(tools::clearQuadShaderBytes());
        guiShader_ = loadShader(tools::guiTextureShaderBytes());
        createBuiltinResourceTable();
        BuiltinResourceTable* table = getBuiltinResourceTable();
        table->beginRegistration("builtin");
        table->addEntry({kBuiltinClearQuadShaderName, ShaderAsset::staticDescriptor(), 68,
                         clearShader_->getInstanceId(), 0});
        table->sortEntries();
        names_ = static_cast<ShaderNameRegistry*>(createObjectOfClass(ShaderNameRegistry::staticDescriptor(), 0,
                                                                       kMemDefault, kCreateRegisterLocked));
        names_->setShaderName(guiShader_->getInstanceId(), kGuiTextureShaderName);
        setGlobalManager(kShaderNameListSlot, names_);

        const int32_t viewport[4] = {0, 0, kSize, kSize};
        device_->setViewport(viewport);
        clearToBackground();
    }

    void clearToBackground() {
        const float red[4] = {0.8f, 0.1f, 0.1f, 1.0f};
        device_->clear(kClearAll, red, kClearDepthFar, 0);
    }

    void TearDown() override {
        if (device_ != nullptr) {
            setGlobalManager(kShaderNameListSlot, nullptr);
            forgetSharedGuiMaterial();
            destroyBuiltinResourceTable();
        }
        test::stopSampleGlDevice(device_);
    }

    ShaderAsset* loadShader(const std::vector<uint8_t>& bytes) { return test::loadSampleShader(bytes); }

    golden::Image readTarget() {
        golden::Image image;
        image.width = kSize;
        image.height = kSize;
        image.rgba.assign(size_t(kSize) * kSize * 4, 0);
        EXPECT_TRUE(device_->readBackForScreenshot(0, 0, kSize, kSize, image.rgba.data()));
        return image;
    }

    GlDevice* device_ = nullptr;
    ShaderAsset* clearShader_ = nullptr;
    ShaderAsset* guiShader_ = nullptr;
    ShaderNameRegistry* names_ = nullptr;
};

TEST_F(ScreenDrawingGlTest, AClearOfPartOfTheTargetIsDrawnOverTheViewportOnly) {
    EXPECT_FALSE(getGpuCaps()->clearsPartialTargets) << "glClear ignores the viewport";
    test::ReportCapture reports;
    const Matrix4x4 projection = *device_->getProjectionMatrix();
    const int32_t part[4] = {16, 8, 32, 24};
    device_->setViewport(part);
    const float blue[4] = {0.1f, 0.2f, 0.9f, 1.0f};
    clearRenderTarget(kClearAll, blue, kClearDepthFar, 0, nullptr);
    EXPECT_EQ(std::memcmp(device_->getProjectionMatrix(), &projection, sizeof(projection)), 0)
        << "the matrices are restored";
    // A shader without eight passes clears nothing.
    const float green[4] = {0.1f, 0.9f, 0.1f, 1.0f};
    clearByQuadWithShader(guiShader_, kClearColor, green, nullptr);
    EXPECT_EQ(ownReports(reports), std::vector<std::string>{});
    golden::expectMatchesGolden(readTarget(), "gl-clear-quad-viewport");
}

// A 4 x 4 texture: four 2 x 2 quadrants, red, green, blue and white, with a
// grey frame of one texel on the first row and column.
FlatTexture* quadrantTexture() {
    auto* texture = static_cast<FlatTexture*>(
        createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    texture->resetToDefaults();
    EXPECT_TRUE(texture->create(4, 4, kTexFormatRGBA32, 0, 1, 1, nullptr));
    const uint8_t colours[4][4] = {{230, 40, 40, 255}, {40, 230, 40, 255}, {40, 40, 230, 255}, {240, 240, 240, 255}};
    uint8_t* texels = texture->imageData()->bytes();
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            uint8_t* texel = texels + (y * 4 + x) * 4;
            const uint8_t* colour = colours[(y / 2) * 2 + x / 2];
            for (int32_t c = 0; c < 4; ++c) texel[c] = x == 0 || y == 0 ? 128 : colour[c];
        }
    }
    texture->setFilterMode(0);
    texture->uploadToGpu();
    return texture;
}

TEST_F(ScreenDrawingGlTest, ScreenTexturesPlainAndBordered) {
    test::ReportCapture reports;
    FlatTexture* texture = quadrantTexture();
    // Pixel space with y down, as the GUI's: y + height is the texture's bottom row.
    Matrix4x4 ortho;
    ortho.setOrtho(0.0f, float(kSize), float(kSize), 0.0f, -1.0f, 100.0f);
    device_->setProjectionMatrix(&ortho);
    device_->clearViewMatrix();
    const Matrix4x4 identity = Matrix4x4::identity();
    device_->setWorldMatrix(&identity);
    const uint32_t neutral = ColorRGBA32(128, 128, 128, 128).toWord();
    const float plain[4] = {4, 4, 24, 24};
    drawScreenTextureSimple(plain, texture, neutral, nullptr, -1);
    // Borders of 6 pixels at a pixel scale of 1 / 6: one texel of the frame
    // on every side, 6 pixels wide, while the middle stretches.
    const float bordered[4] = {32, 4, 28, 56};
    const float whole[4] = {0, 0, 1, 1};
    drawScreenTexture(bordered, texture, whole, ScreenBorders{6, 6, 6, 6}, 1.0f / 6.0f,
                      ColorRGBA32(128, 128, 255, 128).toWord(), nullptr, -1);
    EXPECT_EQ(ownReports(reports), std::vector<std::string>{});
    golden::expectMatchesGolden(readTarget(), "gl-screen-textures");

    // A null texture and a pass past the material's are reported and draw nothing.
    drawScreenTextureSimple(plain, nullptr, neutral, nullptr, -1);
    drawScreenTextureSimple(plain, texture, neutral, nullptr, 3);
    const std::vector<std::string> expected = {
        "A screen texture was drawn without a texture; nothing is drawn",
        "The material 'Engine/Screen Texture Quad' has no pass 3 to draw a screen texture with (1 passes)"};
    EXPECT_EQ(ownReports(reports), expected);
}

TEST_F(ScreenDrawingGlTest, TheSoftwareCursorHangsFromThePointerUntilItIsHidden) {
    test::ReportCapture reports;
    createDisplayManager();
    getDisplayManager()->setScreenMode(kSize, kSize, false, 0);
    // The back buffer took the new size; what it held is gone.
    clearToBackground();
    FlatTexture* texture = quadrantTexture();
    // No input manager here: the pointer is at the origin, the lower-left
    // corner. A hotspot 4 rows down the image puts the whole image on screen,
    // upright: its bottom rows (red, green) at the bottom.
    setDefaultCursor(texture, 0.0f, 4.0f);
    drawSoftwareCursor();
    const golden::Image shown = readTarget();
    // Within the golden tolerance: 128 / 255 doubled is a shade over 1.
    auto near = [&](int32_t x, int32_t y, int32_t r, int32_t g, int32_t b) {
        const uint8_t* p = &shown.rgba[(size_t(y) * kSize + size_t(x)) * 4];
        return std::abs(p[0] - r) <= golden::kDefaultTolerance && std::abs(p[1] - g) <= golden::kDefaultTolerance &&
               std::abs(p[2] - b) <= golden::kDefaultTolerance;
    };
    EXPECT_TRUE(near(1, 1, 230, 40, 40)) << "red, bottom left";
    EXPECT_TRUE(near(3, 1, 40, 230, 40)) << "green, bottom right";
    EXPECT_TRUE(near(1, 3, 40, 40, 230)) << "blue, top left";
    EXPECT_TRUE(near(3, 3, 240, 240, 240)) << "white, top right";
    EXPECT_TRUE(near(5, 5, 204, 26, 26)) << "the background beside it";

    // Hidden, or without a texture: nothing more is drawn.
    const float black[4] = {0, 0, 0, 1};
    device_->clear(kClearAll, black, kClearDepthFar, 0);
    getDisplayManager()->setCursorVisible(false);
    drawSoftwareCursor();
    getDisplayManager()->setCursorVisible(true);
    setDefaultCursor(nullptr, 0.0f, 4.0f);
    drawSoftwareCursor();
    const golden::Image hidden = readTarget();
    for (size_t i = 0; i < hidden.rgba.size(); i += 4) ASSERT_EQ(hidden.rgba[i], 0) << i / 4;
    EXPECT_EQ(ownReports(reports), std::vector<std::string>{});
    destroyDisplayManager();
}

}  // namespace
}  // namespace engine
