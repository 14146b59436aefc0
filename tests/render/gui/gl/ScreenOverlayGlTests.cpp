// Overlay elements drawn by the overlay layer on the OpenGL device through
// a GUI texture shader (fixture GLSL: the texture times the vertex colour),
// against golden images (default tolerance): two overlapping elements drawn
// by depth beside one on a layer the camera does not draw, and a bordered
// element with a non-power-of-two texture.

#include <gtest/gtest.h>

#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/gl/GlBlitFixture.h"
#include "lighting/gl/GlFixtureShaders.h"
#include "objects/entities/GameEntity.h"
#include "objects/transform/TransformComponent.h"
#include "render/RenderClasses.h"
#include "render/ScreenTextureDrawing.h"
#include "render/gui/ScreenTextureElement.h"
#include "support/GlTestDevice.h"
#include "support/GoldenImage.h"

namespace engine {
namespace {

constexpr int32_t kSize = 64;
// The shader name registry's global manager slot.
constexpr int32_t kShaderNameSlot = 4;

constexpr const char kGuiFragment[] = R"(#version 450
layout(location = 0) in vec4 tint;
layout(location = 1) in vec2 uv;
layout(binding = 0) uniform sampler2D _MainTex;
layout(location = 0) out vec4 result;
void main() { result = vec4(texture(_MainTex, uv).rgb * tint.rgb, 1.0); }
)";

class GlOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        addRenderClassRegistrations();
        device_ = test::startGlTestDevice();
        if (device_ == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
        blitgl::startBlitWorld(device_);
        auto* names = static_cast<ShaderNameRegistry*>(getGlobalManager(kShaderNameSlot));
        names->setShaderName(guiShader()->getInstanceId(), kGuiTextureShaderName);
        target_ = getTemporaryRenderTargetPool()->getTemporary(kSize, kSize, 2, kRenderFormatDefault, 0, 0, 0, 1);
        ASSERT_NE(target_, nullptr);
        setActiveRenderTarget(target_, 0, -1, 0, 0);
        const float dark[4] = {0.05f, 0.05f, 0.1f, 1};
        device_->clear(kClearAll, dark, kClearDepthFar, 0);
    }
    void TearDown() override {
        if (device_ == nullptr) return;
        forgetSharedGuiMaterial();
        if (target_ != nullptr) getTemporaryRenderTargetPool()->release(target_);
        blitgl::stopBlitWorld(device_);
        test::stopGlTestDevice(device_);
    }

    ShaderAsset* guiShader() {
        ShaderAsset* shader = blitgl::loadFixtureShader(
            "Tests/Gui Texture", blitgl::kPositionColourUvVertex, kGuiFragment,
            {{kChannelPosition, 0}, {kChannelColor, 2}, {kChannelUV0, 3}}, kGuiTextureProperty);
        EXPECT_TRUE(shader->isSupported());
        return shader;
    }

    // A w x h texture: a one-texel grey frame around a white middle with a
    // red bottom-left texel inside the frame.
    FlatTexture* framedTexture(int32_t w, int32_t h) {
        auto* texture = static_cast<FlatTexture*>(
            createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        texture->resetToDefaults();
        EXPECT_TRUE(texture->create(w, h, kTexFormatRGBA32, 0, 1, 1, nullptr));
        uint8_t* texels = texture->imageData()->bytes();
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                uint8_t* texel = texels + (y * w + x) * 4;
                const bool frame = x == 0 || y == 0 || x == w - 1 || y == h - 1;
                const bool corner = x == 1 && y == 1;
                texel[0] = frame ? 110 : 250;
                texel[1] = frame ? 110 : (corner ? 30 : 250);
                texel[2] = frame ? 110 : (corner ? 30 : 250);
                texel[3] = 255;
            }
        }
        texture->setFilterMode(0);
        texture->uploadToGpu();
        return texture;
    }

    // A running element on its own entity: centre and size in viewport units, depth, layer.
    ScreenTextureElement* element(TextureBase* texture, float x, float y, float w, float h, float depth,
                                  int32_t layer, const ColorRGBAf& colour) {
        TransformComponent* transform = blitgl::makeRootTransform(Vector3(x, y, depth));
        GameEntity* entity = transform->getEntity();
        entity->setLayer(layer);
        transform->setLocalScale(Vector3(w, h, 1));
        auto* made = static_cast<ScreenTextureElement*>(createObjectOfClass(
            ScreenTextureElement::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        made->resetToDefaults();
        entity->addComponentRaw(made);
        entity->refreshInterestBits();
        made->setTexture(texture);
        made->setColor(colour);
        made->finishSetup(0);
        EXPECT_TRUE(made->running());
        return made;
    }

    golden::Image drawAndRead(uint32_t cullingMask) {
        ScreenOverlayLayer::renderElements(
            OverlayRenderArgs{FloatRect{0, 0, float(kSize), float(kSize)}, cullingMask, getShaderPassContext()});
        return blitgl::readSquareTarget(*device_, kSize);
    }

    GlDevice* device_ = nullptr;
    RenderTargetTexture* target_ = nullptr;
};

TEST_F(GlOverlayTest, OverlappingElementsDrawByDepthAndAnUndrawnLayerStaysAway) {
    FlatTexture* texture = framedTexture(8, 8);
    // The nearer (red) one is made first, so only the depth puts it over the blue one.
    element(texture, 0.45f, 0.45f, 0.5f, 0.5f, 2.0f, 0, ColorRGBAf(1.0f, 0.3f, 0.3f, 1));
    element(texture, 0.6f, 0.6f, 0.5f, 0.5f, 1.0f, 0, ColorRGBAf(0.3f, 0.3f, 1.0f, 1));
    element(texture, 0.2f, 0.8f, 0.3f, 0.3f, 3.0f, 5, ColorRGBAf(0.3f, 1.0f, 0.3f, 1));
    golden::expectMatchesGolden(drawAndRead(~(1u << 5)), "gl-overlay-overlapping-and-undrawn");
}

TEST_F(GlOverlayTest, ABorderedNonPowerOfTwoElementKeepsItsFrameAtEveryEdge) {
    // 12 x 6 (this device keeps non-power-of-two sizes): 2-pixel borders show
    // the one-texel frame on all four sides while the middle stretches.
    FlatTexture* texture = framedTexture(12, 6);
    ScreenTextureElement* bordered = element(texture, 0.5f, 0.5f, 0.75f, 0.5f, 0.0f, 0, ColorRGBAf(1, 1, 1, 1));
    bordered->setBorders(2, 2, 2, 2);
    golden::expectMatchesGolden(drawAndRead(~0u), "gl-overlay-bordered-npot");
}

}  // namespace
}  // namespace engine
