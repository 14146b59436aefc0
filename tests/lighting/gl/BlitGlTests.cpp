// A checker texture blitted through the built-in copy material into a render
// texture on the OpenGL device, upright and from a flipped source, against
// golden images (default tolerance; nearest sampling of an 8 x 8 picture with
// a red and a blue corner cell, so that a flip shows).

#include <gtest/gtest.h>

#include <cstring>


#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/TextureBase.h"
#include "gfx/textures/images/PixelAccess.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/gl/GlBlitFixture.h"
#include "lighting/gl/GlWorldTest.h"
#include "support/GlTestDevice.h"
#include "support/GoldenImage.h"

namespace engine {
namespace {

constexpr int32_t kSize = 64;

class GlBlitTest : public test::GlWorldTest {
protected:
    // An 8 x 8 checker of grey and white, with a red bottom-left and a blue
    // top-right corner cell, so that a flip shows.
    FlatTexture* checker() {
        auto* texture = static_cast<FlatTexture*>(
            createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        EXPECT_TRUE(texture->create(8, 8, kTexFormatRGBA32, 0, 1, -1, nullptr));
        ImageRef level;
        EXPECT_TRUE(texture->imageData()->getMipImage(0, 0, &level));
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x) {
                const float shade = (x + y) % 2 == 0 ? 1.0f : 0.4f;
                ColorF colour{shade, shade, shade, 1.0f};
                if (x < 2 && y < 2) colour = {1, 0, 0, 1};
                if (x >= 6 && y >= 6) colour = {0, 0, 1, 1};
                setImagePixel(level, x, y, false, colour);
            }
        texture->setFilterMode(0);
        texture->uploadToGpu();
        return texture;
    }

    golden::Image blitAndRead(TextureBase* source) {
        RenderTargetTexture* target =
            getTemporaryRenderTargetPool()->getTemporary(kSize, kSize, kDepthNone, kRenderFormatDefault, 0, 0, 0, 1);
        EXPECT_NE(target, nullptr);
        // Cleared first, so that a quad that leaves a part uncovered shows.
        setActiveRenderTarget(target, 0, -1, 0, 0);
        const float dark[4] = {0.1f, 0.1f, 0.1f, 1};
        device_->clear(kClearAll, dark, kClearDepthFar, 0);
        blitToRenderTarget(*getShaderPassContext(), source, target);
        const golden::Image image = read(target);
        getTemporaryRenderTargetPool()->release(target);
        return image;
    }

    golden::Image read(RenderTargetTexture* target) {
        setActiveRenderTarget(target, 0, -1, 0, 0);
        const int32_t width = target->getWidth(), height = target->getHeight();
        golden::Image image;
        image.width = width;
        image.height = height;
        image.rgba.assign(size_t(width) * height * 4, 0);
        DeviceImage pixels;
        pixels.pixels = image.rgba.data();
        pixels.width = width;
        pixels.height = height;
        pixels.rowBytes = width * 4;
        pixels.format = kTexFormatRGBA32;
        EXPECT_TRUE(device_->readPixels(pixels, 0, 0, width, height, 0, 0));
        return image;
    }
};

TEST_F(GlBlitTest, ACheckerCopiedUprightAndFromAFlippedSource) {
    FlatTexture* texture = checker();
    const golden::Image upright = blitAndRead(texture);
    golden::expectMatchesGolden(upright, "gl-blit-checker");
    TextureBase::setTexelSizeSign(texture, false);
    const golden::Image flipped = blitAndRead(texture);
    golden::expectMatchesGolden(flipped, "gl-blit-checker-flipped");
    // A source with a negative texel height is sampled upside down.
    const size_t row = size_t(kSize) * 4;
    for (int32_t y = 0; y < kSize; ++y) {
        ASSERT_EQ(std::memcmp(upright.rgba.data() + size_t(y) * row, flipped.rgba.data() + size_t(kSize - 1 - y) * row,
                              row),
                  0)
            << "row " << y;
    }
}

TEST_F(GlBlitTest, ARenderTextureCopiesIntoAnotherWhetherTheDeviceCopiesOrDraws) {
    // The checker drawn into a render texture, then that texture blitted on:
    // into one of its size upright (the device copies the surface), from a
    // flipped source and into a smaller target (both drawn).
    FlatTexture* texture = checker();
    TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool();
    RenderTargetTexture* source = pool->getTemporary(kSize, kSize, kDepthNone, kRenderFormatDefault, 0, 0, 0, 1);
    ASSERT_NE(source, nullptr);
    blitToRenderTarget(*getShaderPassContext(), texture, source);
    const golden::Image original = read(source);
    golden::expectMatchesGolden(original, "gl-blit-checker");
    const size_t row = size_t(kSize) * 4;
    struct Case {
        const char* name;
        bool flipped;
        int32_t size;
    };
    for (const Case& c : {Case{"same size, upright", false, kSize}, Case{"flipped source", true, kSize},
                          Case{"smaller target", false, kSize / 2}}) {
        SCOPED_TRACE(c.name);
        RenderTargetTexture* target = pool->getTemporary(c.size, c.size, kDepthNone, kRenderFormatDefault, 0, 0, 0, 1);
        ASSERT_NE(target, nullptr);
        TextureBase::setTexelSizeSign(source, !c.flipped);
        blitToRenderTarget(*getShaderPassContext(), source, target);
        TextureBase::setTexelSizeSign(source, true);
        SurfaceHandle bound = nullptr;
        device_->getActiveColorSurface(&bound, 0);
        EXPECT_EQ(bound, target->colorSurface()) << "the destination stays bound after the blit";
        EXPECT_EQ(getShaderPassContext()->keywords.words[0] & kStereoTargetKeywordBit, 0u);
        const golden::Image copy = read(target);
        if (c.size == kSize) {
            for (int32_t y = 0; y < kSize; ++y) {
                const int32_t from = c.flipped ? kSize - 1 - y : y;
                ASSERT_EQ(std::memcmp(copy.rgba.data() + size_t(y) * row, original.rgba.data() + size_t(from) * row, row),
                          0)
                    << "row " << y;
            }
        } else {
            // Red bottom-left, blue top-right: the whole source scaled down.
            const uint8_t* first = copy.rgba.data();
            const uint8_t* last = copy.rgba.data() + (size_t(c.size) * c.size - 1) * 4;
            EXPECT_EQ(first[0], 255);
            EXPECT_EQ(first[2], 0);
            EXPECT_EQ(last[0], 0);
            EXPECT_EQ(last[2], 255);
        }
        pool->release(target);
    }
    pool->release(source);
}

}  // namespace
}  // namespace engine
