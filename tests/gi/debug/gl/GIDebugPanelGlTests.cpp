// The GI debug view's drawing on the OpenGL device against a golden image
// (default tolerance): a small scene (a lit floor quad seen in perspective)
// with the wire box around an object on it, then a GI texture in its fitted
// panel, through the built-in resource file's debug shaders.

#include <gtest/gtest.h>

#include "app/display/DisplayManager.h"
#include "support/FakeDisplayManager.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/shaders/ShaderNameRegistry.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "gi/debug/GIDebugDrawing.h"
#include "lighting/gl/GlBlitFixture.h"
#include "lighting/gl/GlFixtureShaders.h"
#include "render/RenderClasses.h"
#include "sampledata/SampleShaders.h"
#include "support/GlTestDevice.h"
#include "support/GoldenImage.h"

namespace engine::gi {
namespace {

constexpr int32_t kSize = 64;
constexpr int32_t kShaderNameSlot = 4;

// A debug shader of the built-in resource file, from its stored bytes.
ShaderAsset* loadDebugShader(tools::GIDebugShader which) {
    auto* shader = static_cast<ShaderAsset*>(
        createObjectOfClass(ShaderAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    blitgl::readShader(shader, tools::giDebugShaderBytes(which));
    shader->finishSetup(kSetupAfterLoad);
    return shader;
}

class GlGIDebugPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        addRenderClassRegistrations();
        device_ = engine::test::startGlTestDevice();
        if (device_ == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
        blitgl::startBlitWorld(device_);
        display_.width = kSize;
        display_.height = kSize;
        setDisplayManager(&display_);
        auto* names = static_cast<ShaderNameRegistry*>(getGlobalManager(kShaderNameSlot));
        colour_ = loadDebugShader(tools::GIDebugShader::Colour);
        names->setShaderName(colour_->getInstanceId(), kGIDebugColorShaderName);
        ShaderAsset* texture = loadDebugShader(tools::GIDebugShader::Texture);
        names->setShaderName(texture->getInstanceId(), kGIDebugTextureShaderName);
        forgetGIDebugMaterials();
        target_ = getTemporaryRenderTargetPool()->getTemporary(kSize, kSize, 2, kRenderFormatDefault, 0, 0, 0, 1);
        ASSERT_NE(target_, nullptr);
        setActiveRenderTarget(target_, 0, -1, 0, 0);
        const float dark[4] = {0.05f, 0.05f, 0.1f, 1};
        device_->clear(kClearAll, dark, kClearDepthFar, 0);
    }
    void TearDown() override {
        if (device_ == nullptr) return;
        forgetGIDebugMaterials();
        setDisplayManager(nullptr);
        if (target_ != nullptr) getTemporaryRenderTargetPool()->release(target_);
        blitgl::stopBlitWorld(device_);
        engine::test::stopGlTestDevice(device_);
    }

    // An 8 x 8 GI-like texture: a warm-to-cool ramp across, darker down, with a bright texel at (1, 1).
    FlatTexture* giTexture() {
        auto* texture = static_cast<FlatTexture*>(
            createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        texture->resetToDefaults();
        EXPECT_TRUE(texture->create(8, 8, kTexFormatRGBA32, 0, 1, 1, nullptr));
        uint8_t* texels = texture->imageData()->bytes();
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                uint8_t* texel = texels + (y * 8 + x) * 4;
                const bool bright = x == 1 && y == 1;
                texel[0] = bright ? 255 : static_cast<uint8_t>(230 - x * 25);
                texel[1] = bright ? 255 : static_cast<uint8_t>(120 - y * 10);
                texel[2] = bright ? 255 : static_cast<uint8_t>(40 + x * 25);
                texel[3] = 255;
            }
        }
        texture->setFilterMode(0);
        texture->uploadToGpu();
        return texture;
    }

    // The floor quad in the colour material, in perspective from above and to the side.
    void drawScene() {
        Matrix4x4 projection;
        projection.setPerspective(50.0f, 1.0f, 0.5f, 50.0f);
        device_->setProjectionMatrix(&projection);
        const Vector3 eye(3.0f, 3.5f, 5.0f);
        const Vector3 target(0.0f, 0.3f, 0.0f);
        const Vector3 back = normalize(eye - target);
        const Vector3 right = normalize(cross(Vector3(0.0f, 1.0f, 0.0f), back));
        const Vector3 up = cross(back, right);
        Matrix4x4 view;
        view.setIdentity();
        view.setAxes(right, up, back);
        view.m[12] = -dot(right, eye);
        view.m[13] = -dot(up, eye);
        view.m[14] = -dot(back, eye);
        device_->setViewMatrix(&view);
        const Matrix4x4 identity = Matrix4x4::identity();
        device_->setWorldMatrix(&identity);
        const float floor[4] = {0.25f, 0.32f, 0.25f, 1.0f};
        const uint32_t* channels = applyGIDebugColor(floor);
        ASSERT_NE(channels, nullptr);
        device_->immediateBegin(kPrimitiveQuads, channels);
        const float corners[4][2] = {{-2, -2}, {-2, 2}, {2, 2}, {2, -2}};
        for (const float* c : corners) device_->immediateVertex(c[0], 0.0f, c[1]);
        device_->immediateEnd();
    }

    GlDevice* device_ = nullptr;
    RenderTargetTexture* target_ = nullptr;
    ShaderAsset* colour_ = nullptr;
    engine::test::FakeDisplayManager display_;
};

TEST_F(GlGIDebugPanelTest, APanelOverASceneWithTheObjectsWireBox) {
    drawScene();
    drawGIDebugBounds(AABB{Vector3(1.1f, 0.5f, -0.4f), Vector3(0.4f, 0.4f, 0.4f)});
    drawGIDebugTexture(giTexture(), 1, nullptr, GIOutputKind::Albedo, 0.5f);
    golden::expectMatchesGolden(blitgl::readSquareTarget(*device_, kSize), "gi-debug-panel");
}

}  // namespace
}  // namespace engine::gi
