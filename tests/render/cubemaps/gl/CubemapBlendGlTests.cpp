// Two cube render textures, each face cleared to its own colour, blended at
// 0.25 into a third on the OpenGL device through the blend pass with fixture
// GLSL (CubemapShaderFixture.h: each face quad samples both cubes along its
// corner directions); the six faces side by side against a golden image
// (default tolerance).

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/gl/GlWorldTest.h"
#include "render/cubemaps/CubemapFiltering.h"
#include "render/cubemaps/gl/CubemapShaderFixture.h"
#include "support/GoldenImage.h"

namespace engine {
namespace {

constexpr int32_t kFace = 16;

class GlCubemapBlendTest : public test::GlWorldTest {
protected:
    RenderTargetTexture* cube() {
        auto* texture = static_cast<RenderTargetTexture*>(
            createObjectOfClass(RenderTargetTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        texture->resetToDefaults();
        texture->setWidth(kFace);
        texture->setHeight(kFace);
        texture->setDimension(kTextureDimensionCube);
        texture->finishSetup(kSetupEntityByCode);
        EXPECT_TRUE(texture->ensureCreated());
        texture->setFilterMode(0);
        return texture;
    }
    void clearFaces(RenderTargetTexture* texture, const float (&colours)[6][4]) {
        for (int32_t face = 0; face < 6; ++face) {
            setActiveRenderTarget(texture, 0, face, 0, 0);
            device_->clear(kClearAll, colours[face], kClearDepthFar, 0);
        }
    }
    // The six faces in face order, side by side.
    golden::Image readFaces(RenderTargetTexture* texture) {
        golden::Image image;
        image.width = kFace * 6;
        image.height = kFace;
        image.rgba.assign(size_t(image.width) * kFace * 4, 0);
        for (int32_t f = 0; f < 6; ++f)
            EXPECT_TRUE(cubegl::readCubeFace(*device_, texture, f, kFace, image.rgba, image.width, f, 0));
        return image;
    }
};

TEST_F(GlCubemapBlendTest, TwoCubesBlendedAtAQuarter) {
    forgetCubemapMaterials();
    cubegl::loadCubemapShaders();
    RenderTargetTexture* first = cube();
    RenderTargetTexture* second = cube();
    RenderTargetTexture* target = cube();
    const float firstColours[6][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1},
                                      {1, 1, 0, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}};
    const float secondColours[6][4] = {{0, 0, 0, 1}, {1, 1, 1, 1}, {0, 0, 0, 1},
                                       {1, 1, 1, 1}, {0, 0, 0, 1}, {1, 1, 1, 1}};
    clearFaces(first, firstColours);
    clearFaces(second, secondColours);
    ASSERT_TRUE(blendCubemaps(first, second, 0.25f, target));
    const golden::Image faces = readFaces(target);
    // Face 0: a quarter of red over black.
    const uint8_t* texel = faces.rgba.data() + (size_t(kFace / 2) * faces.width + kFace / 2) * 4;
    EXPECT_NEAR(texel[0], 64, 2);
    EXPECT_NEAR(texel[1], 0, 2);
    golden::expectMatchesGolden(faces, "gl-cubemap-blend-quarter");
    for (RenderTargetTexture* texture : {first, second, target}) texture->release();
}

}  // namespace
}  // namespace engine
