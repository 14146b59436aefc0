// The cube-map passes on the OpenGL device with the built-in shaders
// (CubemapShaderFixture.h: each face quad samples along its corner
// directions), against golden images (default tolerance): two cube render
// textures, each face cleared to its own colour, blended at 0.25 into a
// third; and a cube's glossy mip chain after both of a probe's filter steps.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/cubemaps/CubemapFiltering.h"
#include "gfx/cubemaps/gl/CubeFaceReadback.h"
#include "gfx/cubemaps/gl/CubemapShaderFixture.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/gl/GlWorldTest.h"
#include "lighting/probes/CubemapCaptureProbeManager.h"
#include "support/GoldenImage.h"

namespace engine {
namespace {

constexpr int32_t kFace = 16;

class GlCubemapBlendTest : public test::GlWorldTest {
protected:
    RenderTargetTexture* cube(bool mipped = false) {
        auto* texture = static_cast<RenderTargetTexture*>(
            createObjectOfClass(RenderTargetTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        texture->resetToDefaults();
        texture->setWidth(kFace);
        texture->setHeight(kFace);
        texture->setDimension(kTextureDimensionCube);
        texture->setMipChainEnabled(mipped);
        texture->setAutoMipGeneration(false);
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
    void readFaces(RenderTargetTexture* texture, int32_t level, int32_t size, int32_t top, golden::Image& image) {
        cubegl::readCubeFaces(*device_, texture, level, size, top, image);
    }
    golden::Image readFaces(RenderTargetTexture* texture) {
        golden::Image image;
        image.width = kFace * 6;
        image.height = kFace;
        image.rgba.assign(size_t(image.width) * kFace * 4, 0);
        readFaces(texture, 0, kFace, 0, image);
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

// A probe's capture after its two filter steps (level 1 alone, then the rest
// with the glossy chain): every level of the six faces, level 0 on top and
// each smaller level below it, against a golden image. With one colour per
// face the glossy levels read the gathered chain near its top level and keep
// their face's colour down to 2 x 2; the 1 x 1 level, read at the largest
// level of detail, mixes in the neighbours. The cube ends trilinear.
TEST_F(GlCubemapBlendTest, AProbesChainAfterBothFilterSteps) {
    forgetCubemapMaterials();
    cubegl::loadCubemapShaders();
    RenderTargetTexture* source = cube(true);
    RenderTargetTexture* work = cube(true);
    const float colours[6][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1},
                                 {1, 1, 0, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}};
    clearFaces(source, colours);
    EXPECT_EQ(filterCubemap(source, work, true, 63, 1, 1, false), 0);
    EXPECT_EQ(filterCubemap(source, work, true, 63, 2, kProbeFilterAllLevels, true), 1);
    EXPECT_EQ(source->samplerSettings().filterMode, 2) << "trilinear after a finished chain";

    golden::Image chain;
    chain.width = kFace * 6;
    chain.height = 2 * kFace - 1;  // 16 + 8 + 4 + 2 + 1
    chain.rgba.assign(size_t(chain.width) * chain.height * 4, 0);
    int32_t top = 0;
    for (int32_t level = 0, size = kFace; size >= 1; ++level, size /= 2) {
        readFaces(source, level, size, top, chain);
        top += size;
    }
    // Level 0 untouched: face 0 red.
    const uint8_t* texel = chain.rgba.data() + (size_t(kFace / 2) * chain.width + kFace / 2) * 4;
    EXPECT_EQ(texel[0], 255);
    EXPECT_EQ(texel[1], 0);
    golden::expectMatchesGolden(chain, "gl-cubemap-filter-chain");
    for (RenderTargetTexture* texture : {source, work}) texture->release();
}

}  // namespace
}  // namespace engine
