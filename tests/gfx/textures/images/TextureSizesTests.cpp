/*
 * Checks the size arithmetic for textures: bytes of one mip level, of a chain, level counts and
 * the sorting of formats into classes. It also checks how an image reference is cut down to a
 * sub-rectangle. Expected values are mostly literals worked out by hand, chosen at small, odd,
 * zero and very large sizes where rounding and clamping matter.
 */
#include "gfx/textures/images/TextureSizes.h"

#include <gtest/gtest.h>

#include "gfx/textures/images/ImageRef.h"

namespace engine {
namespace {

// Block formats round each side up to whole blocks: 5 x 5 in DXT5 is 2 x 2 blocks of 16 bytes, 64
// in all. In format 34 the same size is 25 pixels at 4 bits, 12.5 bytes, rounded up to 13. A side
// of zero or less gives 0.
TEST(TextureSizes, LevelSizesFollowEachFamilysRule) {
    struct Case {
        int32_t width, height, format, bytes;
    };
    const Case cases[] = {
        {1, 1, kTexFormatDXT1, 8},      {5, 5, kTexFormatDXT5, 64},      {1, 1, 30, 32},
        {1, 1, 33, 32},                 {13, 7, 59, 32},                 {13, 7, 49, 3 * 2 * 16},
        {6, 6, 50, 16},                 {9, 9, 51, 64},                  {4, 4, 26, 8},
        // Families B to F count bits per pixel with a 4x4 minimum, not whole blocks.
        {5, 5, 34, 13},                 {1, 1, 41, 8},                   {5, 5, 43, 25},
        {1, 1, 47, 16},                 {2, 3, 60, 8},                   {3, 5, 61, 20},
        {3, 3, 21, 18},                 {3, 2, kTexFormatRGBAFloat, 96}, {7, 1, kTexFormatRGB565, 14},
        {0, 4, kTexFormatRGBA32, 0},    {4, -2, kTexFormatDXT1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mipLevelSize(c.width, c.height, c.format), c.bytes) << c.width << "x" << c.height << " " << c.format;
    }
}

TEST(TextureSizes, ChainsAndLevelCounts) {
    // Levels of 8 x 2, 4 x 1, 2 x 1 and 1 x 1 take 64 + 16 + 8 + 4 = 92 bytes; a side stops
    // shrinking at 1.
    EXPECT_EQ(mipChainSize(8, 2, kTexFormatRGBA32, 4), 92);
    EXPECT_EQ(mipChainSize(8, 2, kTexFormatRGBA32, 0), 0);
    EXPECT_EQ(mipChainSize(0, 2, kTexFormatRGBA32, 3), 0);
    EXPECT_EQ(mipLevelSizeAt(8, 2, kTexFormatRGBA32, 3), 4);
    // The 4 x 4, 2 x 2 and 1 x 1 levels each still cost one 8-byte block.
    EXPECT_EQ(fullMipChainSize(128, 128, kTexFormatDXT1), 10936);
    struct Count {
        int32_t width, height, depth, levels;
    };
    // The largest of the three sides decides: 64 halves six times to 1, so 7 levels. 257 needs no
    // more than 256.
    const Count counts[] = {{1, 1, 1, 1}, {256, 1, 1, 9}, {257, 3, 1, 9}, {2, 2, 64, 7},
                            {65536, 1, 1, 17}, {0x7FFFFFFF, 1, 1, 31}, {0, 0, 0, 1}};
    for (const Count& c : counts) {
        EXPECT_EQ(mipLevelCount(c.width, c.height, c.depth), c.levels) << c.width << "x" << c.height << "x" << c.depth;
    }
    EXPECT_EQ(mipsToSkipForFit(256, 256, 64, 64), 2);
    // The width alone needs two halvings, 256 to 64, although the height already fits.
    EXPECT_EQ(mipsToSkipForFit(256, 16, 64, 64), 2);
    EXPECT_EQ(mipsToSkipForFit(100, 100, 128, 128), 0);
    EXPECT_EQ(mipsToSkipForFit(3, 3, 4, 4), 0);
}

TEST(TextureSizes, FormatClasses) {
    for (int32_t f = -1; f <= 62; ++f) {
        EXPECT_EQ(isSoftwareDecodableFormat(f), (f >= 10 && f <= 12) || (f >= 24 && f <= 27)) << f;
        EXPECT_EQ(isCrunchedFormat(f), f == 28 || f == 29) << f;
        EXPECT_EQ(isBc6hOrBc7Format(f), f == 24 || f == 25) << f;
        EXPECT_EQ(isBc4OrBc5Format(f), f == 26 || f == 27) << f;
        EXPECT_EQ(isBlockCFormat(f), f == 35 || f == 36) << f;
    }
    // Both conditions are needed: a format with addressable pixels and a size that is not empty.
    EXPECT_TRUE(isImageDataAddressable(1, 1, kTexFormatRGBA32));
    EXPECT_FALSE(isImageDataAddressable(1, 1, kTexFormatDXT5));
    EXPECT_FALSE(isImageDataAddressable(0, 1, kTexFormatRGBA32));
}

TEST(ImageRefSubRect, ClampsTheCornerAndCutsTheSize) {
    uint8_t pixels[4 * 4 * 4] = {};
    const ImageRef image(4, 4, 16, kTexFormatRGBA32, pixels);
    struct Case {
        int32_t x, y, width, height;
        int32_t outWidth, outHeight;
        ptrdiff_t offset;  // -1: null pixels
    };
    // The corner is clamped into 0 to 4 and the size cut to what remains. Corner (3, 3) leaves one
    // pixel at 3 * 16 + 3 * 4 = 60; adding the huge width to x would overflow. An empty result has
    // null pixels but keeps the stride.
    const Case cases[] = {
        {-3, 2, 10, 10, 4, 2, 2 * 16},
        {4, 0, 1, 1, 0, 1, -1},
        {1, 1, 2, 2, 2, 2, 16 + 4},
        {2, 3, -5, 1, 0, 1, -1},
        {0, 9, 2, 2, 2, 0, -1},
        {3, 3, 0x7FFFFFFF, 0x7FFFFFFF, 1, 1, 3 * 16 + 12},
    };
    for (const Case& c : cases) {
        const ImageRef sub = image.subRect(c.x, c.y, c.width, c.height);
        EXPECT_EQ(sub.width, c.outWidth) << c.x << "," << c.y;
        EXPECT_EQ(sub.height, c.outHeight) << c.x << "," << c.y;
        EXPECT_EQ(sub.rowBytes, 16);
        EXPECT_EQ(sub.format, kTexFormatRGBA32);
        if (c.offset < 0) {
            EXPECT_EQ(sub.pixels, nullptr) << c.x << "," << c.y;
        } else {
            EXPECT_EQ(sub.pixels, pixels + c.offset) << c.x << "," << c.y;
        }
    }
    // Block-compressed pixels cannot be addressed singly, so the result is empty even for a
    // rectangle inside the image; the format is kept.
    const ImageRef empty(4, 4, 8, kTexFormatDXT5, pixels);
    const ImageRef sub = empty.subRect(0, 0, 2, 2);
    EXPECT_EQ(sub.width, 0);
    EXPECT_EQ(sub.height, 0);
    EXPECT_EQ(sub.pixels, nullptr);
    EXPECT_EQ(sub.format, kTexFormatDXT5);
}

}  // namespace
}  // namespace engine
