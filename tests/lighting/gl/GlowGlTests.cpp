// The glow pass on the OpenGL device: glows drawn through a GlowSprites
// material (fixture GLSL: the vertex colour times a round fall-off from the
// sprite's centre) for a camera looking down -z, against golden images
// (default tolerance): a glow far enough in front to draw at full colour
// beside one on a layer the camera does not draw, and a glow just over its
// size in front of the camera, faded to about a quarter.

#include <gtest/gtest.h>

#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/DefaultShaderTable.h"
#include "lighting/effects/GlowManager.h"
#include "lighting/gl/GlBlitFixture.h"
#include "lighting/gl/GlFixtureShaders.h"
#include "support/GlTestDevice.h"
#include "support/GoldenImage.h"

namespace engine {
namespace {

constexpr int32_t kSize = 64;
// The global manager slot of the built-in shader table.
constexpr int32_t kShaderTableSlot = 6;

constexpr const char kGlowFragment[] = R"(#version 450
layout(location = 0) in vec4 tint;
layout(location = 1) in vec2 uv;
layout(location = 0) out vec4 result;
void main() {
    float falloff = max(0.0, 1.0 - 2.0 * length(uv - vec2(0.5)));
    result = vec4(tint.rgb * falloff, 1.0);
}
)";

class GlGlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = test::startGlTestDevice();
        if (device_ == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
        blitgl::startBlitWorld(device_);
        table_ = static_cast<DefaultShaderTable*>(createObjectOfClass(DefaultShaderTable::staticDescriptor(), 0,
                                                                      kMemObjectCreation, kCreateRegisterLocked));
        setGlobalManager(kShaderTableSlot, table_);
        table_->entryForKind(kGlowSprites)->shader.instanceId = glowShader()->getInstanceId();
    }
    void TearDown() override {
        if (device_ == nullptr) return;
        setGlobalManager(kShaderTableSlot, nullptr);
        blitgl::stopBlitWorld(device_);
        test::stopGlTestDevice(device_);
    }

    ShaderAsset* glowShader() {
        ShaderAsset* shader = blitgl::loadFixtureShader(
            "Tests/Glow", blitgl::kPositionColourUvVertex, kGlowFragment,
            {{kChannelPosition, 0}, {kChannelColor, 2}, {kChannelUV0, 3}}, nullptr);
        EXPECT_TRUE(shader->isSupported());
        return shader;
    }

    // The glows drawn into a cleared target for a camera at the origin
    // looking down -z (90 degrees), drawing layer 0 only.
    golden::Image draw(GlowManager& glows) {
        RenderTargetTexture* target =
            getTemporaryRenderTargetPool()->getTemporary(kSize, kSize, 2, kRenderFormatDefault, 0, 0, 0, 1);
        EXPECT_NE(target, nullptr);
        setActiveRenderTarget(target, 0, -1, 0, 0);
        const float dark[4] = {0.05f, 0.05f, 0.1f, 1};
        device_->clear(kClearAll, dark, kClearDepthFar, 0);
        Matrix4x4 projection;
        projection.setPerspective(90.0f, 1.0f, 0.05f, 100.0f);
        device_->setProjectionMatrix(&projection);
        GlowCameraView camera;
        camera.cullingMask = 1;
        glows.render(Matrix4x4::identity(), camera, *getShaderPassContext());

        golden::Image image = blitgl::readSquareTarget(*device_, kSize);
        getTemporaryRenderTargetPool()->release(target);
        return image;
    }

    GlDevice* device_ = nullptr;
    DefaultShaderTable* table_ = nullptr;
};

TEST_F(GlGlowTest, AFullGlowBesideAMaskedOne) {
    GlowManager glows;
    // Left: five sizes in front, orange at full colour. Right: the same on layer 2, not drawn.
    glows.updateEntry(glows.addEntry(), Vector3(-1.5f, 0.5f, -5.0f), 0xff2080ffu, 1.0f, 1u);
    glows.updateEntry(glows.addEntry(), Vector3(1.5f, -0.5f, -5.0f), 0xffff8020u, 1.0f, 1u << 2);
    golden::expectMatchesGolden(draw(glows), "gl-glow-full-and-masked");
}

TEST_F(GlGlowTest, AGlowJustOverItsSizeInFrontIsNearlyFaded) {
    GlowManager glows;
    // 1.25 sizes in front: k = 65, the colour at about a quarter.
    glows.updateEntry(glows.addEntry(), Vector3(0.0f, 0.0f, -2.5f), 0xffffffffu, 2.0f, 1u);
    golden::expectMatchesGolden(draw(glows), "gl-glow-near-faded");
}

}  // namespace
}  // namespace engine
