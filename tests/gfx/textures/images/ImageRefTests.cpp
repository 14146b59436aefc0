/*
 * Checks which sizes and formats let an image view or an owned buffer hold pixels, and how the
 * buffer lays out and reuses its memory. A null pixels pointer is the shared sign of an image that
 * cannot be addressed. In the buffer, rows are packed without padding and one zeroed pixel follows
 * the last row; reset has to keep both rules whether it reuses its block or replaces it.
 */
#include "gfx/textures/images/ImageRef.h"

#include <gtest/gtest.h>

#include <cstring>

#include "gfx/textures/images/TextureFormat.h"

namespace engine {
namespace {

TEST(ImageRef, KeepsPixelsOnlyForAddressableImages) {
    uint8_t pixels[64];
    struct Case {
        int32_t width, height, format;
        bool keeps;
    };
    const Case cases[] = {
        {4, 4, kTexFormatRGBA32, true}, {4, 4, kTexFormatABGR32, true}, {4, 4, 21, true},
        {4, 4, kTexFormatDXT5, false},  {4, 4, 9, false},               {4, 4, 22, false},
        {0, 4, kTexFormatRGBA32, false}, {4, -1, kTexFormatRGBA32, false}, {4, 4, 0, false},
        {4, 4, kTexFormatLuminance8, false},
    };
    for (const Case& c : cases) {
        // Size, format and row bytes are stored even when the pixels are refused, so callers have
        // to test pixels and cannot rely on a zero width.
        const ImageRef image(c.width, c.height, 16, c.format, pixels);
        EXPECT_EQ(image.pixels != nullptr, c.keeps) << c.format << " " << c.width << "x" << c.height;
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.format, c.format);
        EXPECT_EQ(image.rowBytes, 16);
    }
}

TEST(ImageBuffer, AllocatesRowsOfWholePixelsWithAZeroTail) {
    ImageBuffer image(3, 2, kTexFormatRGB24);
    ASSERT_NE(image.pixels, nullptr);
    EXPECT_EQ(image.rowBytes, 9);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(image.pixels) % 16, 0u);
    const uint8_t zeros[3] = {};
    // Two rows of 9 bytes end at byte 18, so the tail is the 3 bytes of one RGB24 pixel after
    // them.
    EXPECT_EQ(std::memcmp(image.pixels + 18, zeros, 3), 0);
    std::memset(image.pixels, 0xAB, 18);

    const ImageBuffer compressed(8, 8, kTexFormatDXT1);
    EXPECT_EQ(compressed.pixels, nullptr);
    EXPECT_EQ(compressed.rowBytes, 0);
    const ImageBuffer empty(0, 8, kTexFormatRGBA32);
    EXPECT_EQ(empty.pixels, nullptr);
    const ImageBuffer huge(70000, 70000, kTexFormatRGBAFloat);  // rows past 32 bits of bytes
    EXPECT_EQ(huge.pixels, nullptr);
}

TEST(ImageBuffer, ResetKeepsTheAllocationWhenTheImageFits) {
    ImageBuffer image(8, 8, kTexFormatRGBA32);  // 256 + 4 bytes
    uint8_t* first = image.pixels;
    image.reset(4, 4, kTexFormatRGBA32, false);
    EXPECT_EQ(image.pixels, first);
    EXPECT_EQ(image.rowBytes, 16);
    image.reset(4, 4, kTexFormatRGB565, true);  // 34 bytes against 68: exact mode reallocates
    ASSERT_NE(image.pixels, nullptr);
    EXPECT_EQ(image.rowBytes, 8);
    image.reset(16, 16, kTexFormatRGBA32, false);  // larger: a new block
    ASSERT_NE(image.pixels, nullptr);
    EXPECT_EQ(image.rowBytes, 64);
    // Fills all 1024 image bytes with ones. If a later reset reuses this block, byte 4 can read 0
    // only when reset writes the tail again for the new size.
    std::memset(image.pixels, 1, 16 * 64);
    image.reset(16, 16, kTexFormatDXT1, false);  // not addressable: no pixels
    EXPECT_EQ(image.pixels, nullptr);
    image.reset(2, 2, kTexFormatAlpha8, false);
    ASSERT_NE(image.pixels, nullptr);
    EXPECT_EQ(image.pixels[4], 0);  // the tail
}

}  // namespace
}  // namespace engine
