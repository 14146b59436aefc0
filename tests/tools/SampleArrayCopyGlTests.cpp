// The sample data's array copy shader as the blits find it by name: a texture
// array blitted into a render texture on the OpenGL device reads its first
// slice (the blit quad names slice 0), not the second and not a default.

#include <gtest/gtest.h>

#include <vector>

#include "gfx/textures/FlatTextureArray.h"
#include "gfx/textures/images/PixelAccess.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/gl/GlFixtureShaders.h"
#include "lighting/gl/GlWorldTest.h"
#include "sampledata/SampleShaders.h"

namespace engine {
namespace {

// Draws one blit from a two-slice array into a render target and judges it by the pixels read
// back. The shader goes into the name registry before the blit, because the blit call is given
// only a source and a target. The slices hold different colours, so the result shows which one was
// sampled.
constexpr int32_t kTargetSize = 16;
constexpr int32_t kSliceSize = 4;

class SampleArrayCopyGlTest : public test::GlWorldTest {};

TEST_F(SampleArrayCopyGlTest, ATextureArrayIsCopiedFromItsFirstSlice) {
    auto* shader = static_cast<ShaderAsset*>(
        createObjectOfClass(ShaderAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    blitgl::readShader(shader, tools::blitCopyArrayShaderBytes());
    shader->finishSetup(kSetupAfterLoad);
    ASSERT_TRUE(shader->isSupported());
    getShaderNameRegistry()->setShaderName(shader->getInstanceId(), kBlitCopyArrayShaderName);

    auto* array = static_cast<FlatTextureArray*>(
        createObjectOfClass(FlatTextureArray::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    ASSERT_TRUE(array->create(kSliceSize, kSliceSize, 2, kTexFormatRGBA32, false));
    const std::vector<Color32> red(kSliceSize * kSliceSize, Color32(255, 0, 0));
    const std::vector<Color32> green(kSliceSize * kSliceSize, Color32(0, 255, 0));
    ASSERT_TRUE(array->setPixels32(int32_t(red.size()), red.data(), 0, 0));
    ASSERT_TRUE(array->setPixels32(int32_t(green.size()), green.data(), 1, 0));
    array->apply(false);

    RenderTargetTexture* target = getTemporaryRenderTargetPool()->getTemporary(kTargetSize, kTargetSize, kDepthNone,
                                                                               kRenderFormatDefault, 0, 0, 0, 1);
    ASSERT_NE(target, nullptr);
    setActiveRenderTarget(target, 0, -1, 0, 0);
    // This grey matches neither slice, so a blit that draws nothing fails at pixel 0 instead of
    // passing on old contents.
    const float dark[4] = {0.1f, 0.1f, 0.1f, 1};
    device_->clear(kClearAll, dark, kClearDepthFar, 0);
    blitToRenderTarget(*getShaderPassContext(), array, target);

    // The read below takes a device and a size but no target, so the target is made active again
    // in case the blit left another one bound.
    setActiveRenderTarget(target, 0, -1, 0, 0);
    const golden::Image image = blitgl::readSquareTarget(*device_, kTargetSize);
    getTemporaryRenderTargetPool()->release(target);
    // 16 * 16 pixels of 4 bytes make 1024. The size is asserted first because the loop indexes up
    // to byte 255 * 4 + 2 = 1022.
    ASSERT_EQ(image.rgba.size(), size_t(kTargetSize) * kTargetSize * 4);
    for (int32_t i = 0; i < kTargetSize * kTargetSize; ++i) {
        const uint8_t* p = &image.rgba[size_t(i) * 4];
        ASSERT_EQ(p[0], 255) << "pixel " << i;
        ASSERT_EQ(p[1], 0) << "pixel " << i;
        ASSERT_EQ(p[2], 0) << "pixel " << i;
    }
}

}  // namespace
}  // namespace engine
