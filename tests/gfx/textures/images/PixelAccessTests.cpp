/*
 * Checks reading and writing of single pixels and rectangles through float and byte colours. The
 * pack and unpack functions handle one pixel in one format; the image functions add wrapping or
 * clamping, bounds checks, and decoding of block-compressed levels before they return colours.
 * Unsupported formats are reported and the output stays as it was, except that getImagePixel
 * returns a colour and answers with white. Float and byte writes round differently, so each has
 * its own expected values.
 */
#include "gfx/textures/images/PixelAccess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "gfx/textures/images/TextureFormat.h"
#include "core/memory/Memory.h"
#include "gfx/textures/images/TextureSizes.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

std::vector<uint8_t> bytesOf(const ColorF& color, int32_t format) {
    // 16 bytes hold the largest pixel used, four floats. The 0xCD fill makes a byte that the
    // packer skipped visible in the comparison.
    std::vector<uint8_t> pixel(16, 0xCD);
    packPixelFloat(pixel.data(), color, format);
    pixel.resize(static_cast<size_t>(bytesPerPixel(format)));
    return pixel;
}

TEST(PixelPacking, FloatWritesPerFormat) {
    struct Case {
        int32_t format;
        ColorF color;
        std::vector<uint8_t> bytes;
    };
    // Values are clamped to 0..1, scaled and rounded to nearest: 1.2 gives 255, -0.5 gives 0, and
    // 0.2 and 0.6 give 51 and 153. Packed words are listed low byte first: for ARGB4444 alpha 3,
    // red 15, green 0 and blue 8 form 0x3F08, listed as 0x08, 0x3F.
    const Case cases[] = {
        {kTexFormatRGBA32, ColorF(1.2f, -0.5f, 0.5f, 1.0f), {255, 0, 128, 255}},
        {kTexFormatARGB32, ColorF(1.0f, 0.0f, 0.2f, 0.6f), {153, 255, 0, 51}},
        {kTexFormatBGRA32, ColorF(1.0f, 0.0f, 0.2f, 0.6f), {51, 0, 255, 153}},
        {kTexFormatRGB24, ColorF(0.0f, 1.0f, 0.2f, 0.6f), {0, 255, 51}},
        {kTexFormatBGR24, ColorF(0.0f, 1.0f, 0.2f, 0.6f), {51, 255, 0}},
        {kTexFormatABGR32, ColorF(1.0f, 0.0f, 0.2f, 0.6f), {153, 51, 0, 255}},
        {kTexFormatAlpha8, ColorF(0.0f, 0.0f, 0.0f, 0.5f), {128}},
        // 0.5 x 31 = 15.5 rounds up to 16; green 0.5 x 63 = 31.5 to 32.
        {kTexFormatRGB565, ColorF(0.5f, 0.5f, 1.0f, 0.0f), {0x1F, 0x84}},
        {kTexFormatARGB4444, ColorF(1.0f, 0.0f, 0.5f, 0.2f), {0x08, 0x3F}},
        {kTexFormatRGBA4444, ColorF(1.0f, 0.0f, 0.5f, 0.2f), {0x83, 0xF0}},
        {kTexFormatRHalf, ColorF(-2.0f, 5.0f, 5.0f, 5.0f), {0x00, 0xC0}},
    };
    for (const Case& c : cases) EXPECT_EQ(bytesOf(c.color, c.format), c.bytes) << c.format;

    float floats[4];
    packPixelFloat(floats, ColorF(1.5f, -2.0f, 3.0f, 4.0f), kTexFormatARGBFloat);
    EXPECT_EQ(floats[0], 4.0f);
    EXPECT_EQ(floats[1], 1.5f) << "floats are not clamped";
    EXPECT_EQ(floats[2], -2.0f);
}

TEST(PixelPacking, NotANumberWritesAsZero) {
    // Float pixels read from a file may hold NaNs: every integer format takes 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    uint8_t rgba[4] = {9, 9, 9, 9};
    // Comparisons with NaN are false, so a plain clamp can let it through, and converting NaN to
    // an integer is undefined in C++. It therefore needs a defined result of its own.
    packPixelFloat(rgba, ColorF(nan, nan, nan, nan), kTexFormatRGBA32);
    EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    uint16_t packed = 0xFFFF;
    // Only green is a number here: 63 << 5 = 0x07E0, and the NaN in red and blue must not disturb
    // it.
    packPixelFloat(&packed, ColorF(nan, 1.0f, nan, 1.0f), kTexFormatRGB565);
    EXPECT_EQ(packed, 0x07E0);
}

TEST(PixelPacking, ByteRoundTripsAndReads) {
    struct Case {
        int32_t format;
        Color32 written, read;
    };
    // Byte writes cut off low bits, where float writes round. For 565, green 128 becomes 32 and
    // reads back as (32 << 2) | (32 >> 4) = 130, and blue 7 becomes 0. A channel that the format
    // does not store reads as 255, so an alpha image reads as white.
    const Case cases[] = {
        {kTexFormatRGB565, Color32(255, 128, 7, 255), Color32(255, 130, 0, 255)},
        {kTexFormatAlpha8, Color32(1, 2, 3, 77), Color32(255, 255, 255, 77)},
        {kTexFormatARGB4444, Color32(0x12, 0x34, 0x56, 0x78), Color32(0x11, 0x33, 0x55, 0x77)},
        {kTexFormatRGBA4444, Color32(0xFF, 0x0F, 0xA0, 0x5F), Color32(0xFF, 0x00, 0xAA, 0x55)},
        {kTexFormatRGB24, Color32(1, 2, 3, 4), Color32(1, 2, 3, 255)},
        {kTexFormatBGR24, Color32(1, 2, 3, 4), Color32(1, 2, 3, 255)},
        {kTexFormatARGB32, Color32(1, 2, 3, 4), Color32(1, 2, 3, 4)},
        {kTexFormatBGRA32, Color32(1, 2, 3, 4), Color32(1, 2, 3, 4)},
        {kTexFormatRGBAHalf, Color32(0, 51, 255, 128), Color32(0, 51, 255, 128)},
        {kTexFormatRGBAFloat, Color32(9, 51, 255, 128), Color32(9, 51, 255, 128)},
        {kTexFormatRGFloat, Color32(9, 51, 255, 128), Color32(9, 51, 255, 255)},
    };
    for (const Case& c : cases) {
        uint8_t pixel[16] = {};
        packPixelRgba32(pixel, c.written, c.format);
        Color32 read(9, 9, 9, 9);
        unpackPixelRgba32(pixel, c.format, &read);
        EXPECT_EQ(read, c.read) << c.format << ": " << int(read.r) << " " << int(read.g) << " " << int(read.b) << " "
                                << int(read.a);
    }
    uint8_t alpha = 51;
    ColorF a;
    // An alpha pixel gives white colour here, while the conversion to a float image in the scaling
    // tests gives red 0; the two paths are not interchangeable.
    unpackPixelFloat(&alpha, kTexFormatAlpha8, &a);
    EXPECT_EQ(a, ColorF(1.0f, 1.0f, 1.0f, 0.2f));
    const uint16_t half = 0x3800;  // 0.5
    ColorF r;
    unpackPixelFloat(&half, kTexFormatRHalf, &r);
    EXPECT_EQ(r, ColorF(0.5f, 1.0f, 1.0f, 1.0f));
}

TEST(PixelPacking, UnsupportedFormatsReportAndLeaveTheirOutput) {
    test::ReportCapture capture;
    uint8_t pixel[16];
    std::memset(pixel, 0xAB, sizeof(pixel));
    // The byte and float writers support different formats: ARGBFloat is refused here but accepted
    // by packPixelFloat. Each of the four calls in this test adds one error, which makes up the
    // count at the end.
    packPixelRgba32(pixel, Color32(1, 2, 3, 4), kTexFormatARGBFloat);  // no byte write for 6
    packPixelFloat(pixel, ColorF(1, 1, 1, 1), kTexFormatR16);
    EXPECT_EQ(pixel[0], 0xAB);
    Color32 c(1, 2, 3, 4);
    unpackPixelRgba32(pixel, kTexFormatABGR32, &c);
    EXPECT_EQ(c, Color32(1, 2, 3, 4));
    ColorF f(0.25f, 0.25f, 0.25f, 0.25f);
    unpackPixelFloat(pixel, kTexFormatDXT1, &f);
    EXPECT_EQ(f, ColorF(0.25f, 0.25f, 0.25f, 0.25f));
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 4u);
}

TEST(GetImagePixel, WrapsOrClampsOutsideCoordinates) {
    const uint8_t row[4] = {10, 20, 30, 40};
    struct Case {
        int32_t x;
        bool clamp;
        uint8_t alpha;
    };
    // Repeat has to bring negative coordinates into 0..3, and the C++ remainder alone does not,
    // since -5 % 4 is -1. Here -5 and -1 both land on column 3, -4 on column 0 and 6 on column 2.
    // Clamp takes the nearest edge instead.
    const Case cases[] = {{-1, false, 40}, {-5, false, 40}, {-4, false, 10}, {9, true, 40},
                          {-3, true, 10},  {6, false, 30},  {2, true, 30}};
    for (const Case& c : cases) {
        const ColorF pixel = getImagePixel(row, 4, 1, kTexFormatAlpha8, c.clamp, c.x, 0);
        EXPECT_FLOAT_EQ(pixel.a, c.alpha / 255.0f) << c.x << (c.clamp ? " clamp" : " repeat");
    }
    EXPECT_EQ(getImagePixel(row, 4, 1, 34, false, 0, 0), ColorF(1, 1, 1, 1)) << "a compressed family without a decoder";
}

TEST(GetImagePixelBilinear, HasNoHalfPixelOffset) {
    const uint8_t pixels[2 * 2 * 4] = {0, 0, 0, 0, 200, 100, 50, 255, 10, 10, 10, 10, 20, 20, 20, 20};
    const ColorF corner = getImagePixelBilinear(pixels, 2, 2, kTexFormatRGBA32, true, 0.0f, 0.0f);
    EXPECT_EQ(corner, ColorF(0, 0, 0, 0));
    // u is multiplied by the width without taking off half a pixel: 0.25 x 2 = 0.5 lies midway
    // between columns 0 and 1, so red is 200 / 2 = 100. With pixel-centre sampling the same u
    // would hit column 0 exactly and give 0.
    const ColorF between = getImagePixelBilinear(pixels, 2, 2, kTexFormatRGBA32, true, 0.25f, 0.0f);
    EXPECT_FLOAT_EQ(between.r, 100.0f / 255.0f);
    EXPECT_FLOAT_EQ(between.a, 127.5f / 255.0f);
    // Repeat wraps the right-hand tap to column 0.
    const ColorF wrapped = getImagePixelBilinear(pixels, 2, 2, kTexFormatRGBA32, false, 0.75f, 0.0f);
    EXPECT_FLOAT_EQ(wrapped.r, 100.0f / 255.0f);
}

// A DXT5 level of 8 x 12 where every block is one solid colour: block (bx, by)
// has red 16 x bx + 1 and green 16 x by + 1 (5- and 6-bit endpoints chosen
// so the expansion is exact enough to compare after rounding).
std::vector<uint8_t> solidDxt5Blocks(int32_t blocksX, int32_t blocksY) {
    std::vector<uint8_t> blocks;
    for (int32_t by = 0; by < blocksY; ++by) {
        for (int32_t bx = 0; bx < blocksX; ++bx) {
            const uint8_t alpha[8] = {255, 255, 0, 0, 0, 0, 0, 0};
            blocks.insert(blocks.end(), alpha, alpha + 8);
            // Red is 4 x bx in five bits and green 8 x by in six, so a decoded pixel tells which
            // block it came from. Block (1, 2) holds 4 and 16, which expand to 33 and 65.
            const uint16_t color = static_cast<uint16_t>(((bx * 4) << 11) | ((by * 8) << 5));
            const uint8_t block[8] = {static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8),
                                      static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8), 0, 0, 0, 0};
            blocks.insert(blocks.end(), block, block + 8);
        }
    }
    return blocks;
}

TEST(DecodeBlockRegion, ReadsTheBlocksUnderTheRectangle) {
    const std::vector<uint8_t> blocks = solidDxt5Blocks(2, 3);  // 8 x 12
    ASSERT_EQ(blocks.size(), static_cast<size_t>(mipLevelSize(8, 12, kTexFormatDXT5)));
    // The rectangle covers x 5 to 7 and y 6 to 8. Widened to whole 4 x 4 blocks it becomes x 4 to
    // 8 and y 4 to 12: one block across, two down.
    DecodedRegion region = decodeBlockRegion(blocks.data(), 8, 12, kTexFormatDXT5, 5, 6, 3, 3);
    ASSERT_NE(region.pixels, nullptr);
    EXPECT_EQ(region.alignment, 4);
    EXPECT_EQ(region.rowPixels, 4) << "from x 4 to 8";
    EXPECT_EQ(region.isFloat, 0);
    // Row 0 of the area is image row 4 (block row 1), row 4 is image row 8 (block row 2).
    const uint8_t* top = region.pixels;
    // Skips four rows of four pixels at four bytes each, to the first row of the second block.
    const uint8_t* bottom = region.pixels + 4 * 4 * 4;
    EXPECT_EQ(top[1], static_cast<uint8_t>((8 << 2) | (8 >> 4)));
    EXPECT_EQ(bottom[1], static_cast<uint8_t>((16 << 2) | (16 >> 4)));
    EXPECT_EQ(top[0], static_cast<uint8_t>((4 << 3) | (4 >> 2)));
    // The region's pixels belong to the caller, who has to free them under the scratch label.
    memFree(region.pixels, kMemScratch);

    ColorF out[9];
    ASSERT_TRUE(getImagePixels(blocks.data(), 8, 12, kTexFormatDXT5, 5, 6, 3, 3, out));
    EXPECT_FLOAT_EQ(out[0].g, ((8 << 2) | (8 >> 4)) / 255.0f) << "(5, 6) lies in block row 1";
    EXPECT_FLOAT_EQ(out[6].g, ((16 << 2) | (16 >> 4)) / 255.0f) << "(5, 8) lies in block row 2";
    Color32 bytes[9];
    ASSERT_TRUE(getImagePixels32(blocks.data(), 8, 12, kTexFormatDXT5, 5, 6, 3, 3, bytes));
    EXPECT_EQ(bytes[8].a, 255);
    // Pixel (1, 11) lies in block column 0 and block row 2, so green is that row's 16 widened to
    // 65.
    const ColorF single = getImagePixel(blocks.data(), 8, 12, kTexFormatDXT5, true, 1, 11);
    EXPECT_FLOAT_EQ(single.g, ((16 << 2) | (16 >> 4)) / 255.0f);
}

TEST(SetImagePixels, ValidatesInOrder) {
    uint8_t pixels[4 * 4 * 4] = {};
    const ColorF colors[4] = {ColorF(1, 0, 0, 1), ColorF(0, 1, 0, 1), ColorF(0, 0, 1, 1), ColorF(1, 1, 1, 1)};
    struct Case {
        int32_t format, x, y, width, height, count;
        const char* report;  // nullptr: success
    };
    // Several cases break more than one rule, and the report shows which check comes first:
    // compressed format, empty rectangle, number of colours, bounds, then format support. 0x10000
    // x 0x10000 is 2 to the 32nd, which wraps to 0 in 32 bits, so the product has to be taken
    // wider or 4 colours would seem enough. The last case passes more colours than its two pixels
    // need, which is allowed.
    const Case cases[] = {
        {kTexFormatDXT1, -9, 0, 0, 0, 0, "compressed"},
        {kTexFormatRGBA32, -9, 0, 0, 2, 0, "rectangle of 0 x 2"},
        {kTexFormatRGBA32, -9, 0, 0x10000, 0x10000, 4, "more colours"},
        {kTexFormatRGBA32, 0, 0, 2, 2, 3, "more colours"},
        {kTexFormatBGRA32, 3, 0, 2, 2, 4, "not inside"},
        {kTexFormatBGRA32, 0, 0, 2, 2, 4, "not supported"},
        {kTexFormatRGBA32, 2, 3, 2, 1, 4, nullptr},
    };
    for (const Case& c : cases) {
        test::ReportCapture capture;
        const bool written = setImagePixels(pixels, 4, 4, c.format, c.x, c.y, c.width, c.height, c.count, colors);
        EXPECT_EQ(written, c.report == nullptr) << c.format << " " << c.width << "x" << c.height;
        if (c.report != nullptr) {
            EXPECT_EQ(capture.count(), 1u);
            EXPECT_TRUE(capture.contains(c.report)) << c.report;
        }
    }
    // The 2 x 1 rectangle at (2, 3) takes red and green from the first two colours; the pixel
    // above it stays 0.
    EXPECT_EQ(pixels[(3 * 4 + 2) * 4 + 0], 255);
    EXPECT_EQ(pixels[(3 * 4 + 3) * 4 + 1], 255);
    EXPECT_EQ(pixels[(2 * 4 + 2) * 4 + 0], 0);
}

TEST(GetImagePixels, ValidatesAndNamesTheLastFailedCondition) {
    // 32 bytes are enough for a two-byte format only. The RGBA32 cases rely on being rejected
    // before any pixel is read, so a case that succeeds would need 64.
    uint8_t pixels[4 * 4 * 2] = {};
    ColorF out[16];
    struct Case {
        int32_t format, x, y, width, height;
        const char* report;
    };
    // Here the last failed condition is the one reported, unlike in setImagePixels. With x -1 and
    // width 9 both the sign and the right edge fail, as -1 + 9 = 8 is past 4, and the message
    // names the edge; at (3, 3) with 2 x 2 both edges fail and y is named.
    const Case cases[] = {
        {kTexFormatRGBA32, 0, 0, 0, 1, "rectangle of 0 x 1"},
        {kTexFormatRGBA32, -1, 0, 1, 1, "x -1 is negative"},
        {kTexFormatRGBA32, -1, -1, 1, 1, "y -1 is negative"},
        {kTexFormatRGBA32, -1, 0, 9, 1, "x -1 + width 9 is beyond the image width 4"},
        {kTexFormatRGBA32, 3, 3, 2, 2, "y 3 + height 2 is beyond the image height 4"},
        {kTexFormatRHalf, 0, 0, 1, 1, "not supported"},
    };
    for (const Case& c : cases) {
        test::ReportCapture capture;
        EXPECT_FALSE(getImagePixels(pixels, 4, 4, c.format, c.x, c.y, c.width, c.height, out)) << c.report;
        EXPECT_EQ(capture.count(), 1u) << c.report;
        EXPECT_TRUE(capture.contains(c.report)) << c.report;
    }
    uint8_t rgb[2 * 3] = {1, 2, 3, 4, 5, 6};
    Color32 row[2];
    ASSERT_TRUE(getImagePixels32(rgb, 2, 1, kTexFormatRGB24, 0, 0, 2, 1, row));
    EXPECT_EQ(row[1], Color32(4, 5, 6, 255));
}

TEST(SetImagePixel, WrapsAndPacks) {
    uint8_t pixels[2 * 2 * 3] = {};
    const ImageRef image(2, 2, 6, kTexFormatRGB24, pixels);
    // Repeat turns x -1 into 1 and y 3 into 1, so red lands at byte (1 x 2 + 1) x 3 = 9.
    setImagePixel(image, -1, 3, false, ColorF(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(pixels[(1 * 2 + 1) * 3], 255);
    // Clamp turns (5, -2) into (1, 0), whose green is byte 4.
    setImagePixel(image, 5, -2, true, ColorF(0.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_EQ(pixels[1 * 3 + 1], 255);
}

}  // namespace
}  // namespace engine
