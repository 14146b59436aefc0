/*
 * Exercises the raw image routines on small pixel buffers whose results can be worked out by hand:
 * blitting, resampling, mip chains, block-compressed rows, edge replication, alpha
 * premultiplication, half floats and owned image buffers. Most tests wrap a local array in an
 * ImageRef, which gives width, height, bytes per row, format and pixels, run one routine and
 * compare bytes. Target buffers are often filled with a marker value first, so that a missing or
 * stray write shows up. Where a routine should complain, a ReportCapture created before the call
 * counts the messages.
 */
#include "gfx/textures/images/ImageBlit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gfx/textures/images/TextureFormat.h"
#include "platform/ImageResize.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

// Byte i holds (i * 7 + 3) mod 256, so the bytes run 3, 10, 17, 24 and so on. As 7 is odd, no
// value repeats within 256 bytes, and a swapped channel or pixel cannot go unnoticed in these
// small images.
std::vector<uint8_t> rampRgba(int32_t width, int32_t height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + 3);
    return pixels;
}

TEST(BlitImage, ModesZeroToThreeWriteAndOthersDoNothing) {
    std::vector<uint8_t> source = rampRgba(2, 2);
    const ImageRef from(2, 2, 8, kTexFormatRGBA32, source.data());
    for (int32_t mode : {-1, 0, 1, 2, 3, 4, 7}) {
        uint8_t target[2 * 2 * 3];
        // The marker lets the rejected modes prove that the target was left alone.
        std::memset(target, 0xEE, sizeof(target));
        const ImageRef to(2, 2, 6, kTexFormatRGB24, target);
        const int32_t result = blitImage(to, from, mode);
        const bool writes = mode >= 0 && mode <= 3;
        EXPECT_EQ(result, writes ? 1 : 0) << mode;
        if (writes) {
            // Equal sizes: every mode is a plain conversion that drops alpha.
            for (int32_t p = 0; p < 4; ++p) {
                // Target pixels are 3 bytes apart and source pixels 4, so pixel 1 compares target
                // bytes 3 to 5 with source bytes 4 to 6.
                EXPECT_EQ(0, std::memcmp(target + p * 3, source.data() + p * 4, 3)) << mode << " pixel " << p;
            }
        } else {
            EXPECT_EQ(target[0], 0xEE) << mode;
        }
    }
    // No pixels on either side: 0.
    uint8_t one[4] = {};
    // The target is 0 pixels wide, so even the valid mode 0 has to report that nothing was
    // written.
    EXPECT_EQ(blitImage(ImageRef(0, 1, 0, kTexFormatRGBA32, one), from, 0), 0);
}

TEST(BlitImage, DxtImagesAreNeverConvertedFlippedOrFilled) {
    uint8_t blocks[16];
    std::memset(blocks, 0x5A, sizeof(blocks));
    // A reference never carries DXT pixels, so build one by hand as callers of
    // the raw routines could.
    for (int32_t format : {kTexFormatDXT1, kTexFormatDXT3, kTexFormatDXT5}) {
        // The fields are set one by one to keep the DXT format and the pixel pointer together in
        // one reference.
        ImageRef dxt;
        dxt.format = format;
        dxt.width = 4;
        dxt.height = 4;
        dxt.rowBytes = 4;
        dxt.pixels = blocks;
        uint8_t rgba[64] = {};
        const ImageRef plain(4, 4, 16, kTexFormatRGBA32, rgba);
        convertImagePixels(plain, dxt, 0);
        convertImagePixels(dxt, plain, 0);
        blitImageAt(dxt, 0, 0, plain);
        flipImageVertically(dxt);
        const uint8_t white[4] = {255, 255, 255, 255};
        fillImage(dxt, white, 3);
        // Unchanged blocks show that nothing wrote into the DXT image; the zeros in rgba show that
        // nothing was converted out of it either.
        for (uint8_t b : blocks) EXPECT_EQ(b, 0x5A) << format;
        for (uint8_t b : rgba) EXPECT_EQ(b, 0) << format;
    }
}

TEST(BlitImage, AtAnOffsetClipsOnEverySide) {
    uint8_t canvas[3 * 3] = {};
    const ImageRef to(3, 3, 3, kTexFormatAlpha8, canvas);
    const uint8_t patch[4] = {1, 2, 3, 4};
    const ImageRef from(2, 2, 2, kTexFormatAlpha8, const_cast<uint8_t*>(patch));
    // Source pixel (x, y) lands at (x - 1, y + 2). Column 0 falls off the left edge and row 1 off
    // the bottom, which leaves only the value 2 from (1, 0), landing at (0, 2), index 6.
    blitImageAt(to, -1, 2, from);
    const uint8_t expected[9] = {0, 0, 0, 0, 0, 0, 2, 0, 0};
    EXPECT_EQ(0, std::memcmp(canvas, expected, 9));
}

TEST(ChooseResampleFormat, WalksThePreferenceList) {
    struct Case {
        int32_t source, destination, chosen;
    };
    // The order of the pair can matter: 4 with 3 gives 4, but 3 with 4 gives 3. In other pairs one
    // format wins from either side, as 14 does against 5. The result may also be neither of the
    // two, as in 2 with 2 giving 5, and 0 means that no format fits.
    const Case cases[] = {
        {7, 7, 3},   {2, 4, 4},   {4, 3, 4},   {3, 4, 3},  {14, 5, 14}, {5, 14, 14}, {2, 2, 5},
        {13, 13, 4}, {13, 7, 4},  {1, 20, 1},  {20, 1, 1}, {17, 20, 20}, {17, 4, 4}, {15, 16, 0},
        {18, 19, 0}, {21, 21, 0}, {1000, 1000, 0}, {6, 23, 6}, {23, 6, 23},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseResampleFormat(c.source, c.destination), c.chosen) << c.source << " -> " << c.destination;
    }
}

TEST(ResampleImage, EqualSizesConvertAndOtherSizesFilter) {
    // Equal sizes: exactly the mode-0 conversion.
    std::vector<uint8_t> source = rampRgba(3, 3);
    uint8_t same[3 * 3 * 4];
    ASSERT_TRUE(resampleImage(ImageRef(3, 3, 12, kTexFormatRGBA32, source.data()),
                              ImageRef(3, 3, 12, kTexFormatBGRA32, same), false));
    // RGBA to BGRA swaps the outer colour bytes, so the first target byte is the source's blue.
    EXPECT_EQ(same[0], source[2]);
    EXPECT_EQ(same[2], source[0]);

    // A constant image stays constant through every path, R5G6B5 on both sides included.
    std::vector<uint16_t> flat(8 * 8, 0x7BEF);
    std::vector<uint16_t> reduced(3 * 5, 0);
    ASSERT_TRUE(resampleImage(ImageRef(8, 8, 16, kTexFormatRGB565, flat.data()),
                              ImageRef(3, 5, 6, kTexFormatRGB565, reduced.data()), false));
    for (uint16_t p : reduced) EXPECT_EQ(p, 0x7BEF);

    // An A8 image is one channel: a gradient stays monotonic when enlarged.
    const uint8_t ramp[4] = {0, 80, 160, 240};
    uint8_t wide[8];
    ASSERT_TRUE(resampleImage(ImageRef(4, 1, 4, kTexFormatAlpha8, const_cast<uint8_t*>(ramp)),
                              ImageRef(8, 1, 8, kTexFormatAlpha8, wide), false));
    // Neighbours may be equal, but a filter that overshoots and falls back would break the order.
    for (int32_t i = 1; i < 8; ++i) EXPECT_GE(wide[i], wide[i - 1]);

    test::ReportCapture capture;
    uint16_t halves[4] = {};
    uint16_t into[1] = {};
    // The source has one half channel and the target two. This pair must be refused with exactly
    // one error rather than filtered.
    EXPECT_FALSE(resampleImage(ImageRef(2, 2, 4, kTexFormatRHalf, halves), ImageRef(1, 1, 2, kTexFormatRGHalf, into),
                               false));
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
}

TEST(ResampleImage, HighDynamicRangeReductionUsesFilterSix) {
    // The kernel: Mitchell plus a constant, times a ratio, zero from distance 2.
    EXPECT_EQ(platform::hdrReduceKernel(2.0f), 0.0f);
    EXPECT_EQ(platform::hdrReduceKernel(-2.5f), 0.0f);
    EXPECT_GT(platform::hdrReduceKernel(1.9f), 0.0f) << "lifted where the Mitchell kernel is negative";
    // A float reduction spreads a lone highlight wider than the Mitchell filter would.
    std::vector<float> source(8 * 1 * 4, 0.0f);
    // Lights pixel 3 alone; each pixel is four floats, so its channels start at index 12.
    for (int32_t c = 0; c < 4; ++c) source[3 * 4 + c] = 100.0f;
    // Starting from -1 makes an output pixel that was never written fail the check for
    // non-negative values.
    std::vector<float> reduced(4 * 4, -1.0f);
    ASSERT_TRUE(resampleImage(ImageRef(8, 1, 8 * 16, kTexFormatRGBAFloat, source.data()),
                              ImageRef(4, 1, 4 * 16, kTexFormatRGBAFloat, reduced.data()), false));
    for (float v : reduced) EXPECT_GE(v, 0.0f) << "no negative lobes";
}

TEST(GenerateMipChain, ImagesAndVolumes) {
    // 4x1 RGBA: levels 2x1 and 1x1 follow level 0.
    uint8_t chain[(4 + 2 + 1) * 4] = {};
    const uint8_t level0[16] = {0, 0, 0, 0, 100, 100, 100, 100, 200, 200, 200, 200, 40, 40, 40, 40};
    std::memcpy(chain, level0, 16);
    generateMipChain(chain, 4, 1, 1, kTexFormatRGBA32);
    // Each level 1 pixel averages two neighbours: (0 + 100) / 2 = 50 and (200 + 40) / 2 = 120.
    EXPECT_EQ(chain[16], 50);
    EXPECT_EQ(chain[20], 120);
    EXPECT_NE(chain[24], 0);

    // A 2x2x2 R8G8B8A8 volume: slice 0 all 10, slice 1 all 31: one 1x1x1 level of their byte average.
    uint8_t volume[(2 * 2 * 2 + 1) * 4];
    std::memset(volume, 10, 16);
    std::memset(volume + 16, 31, 16);
    generateMipChain(volume, 2, 2, 2, kTexFormatRGBA32);
    // Four pixels of 10 and four of 31 average to 164 / 8 = 20.5, and the fraction is dropped.
    for (int32_t i = 32; i < 36; ++i) EXPECT_EQ(volume[i], 20);
}

TEST(GenerateMipChain, VolumesOfPackedFormatsAverageEachChannelField) {
    // Two 1x1 R5G6B5 slices: red 31 / green 0 / blue 0 and red 1 / green 63 / blue 31.
    // Byte averaging would mix the green bits into red and blue.
    struct Case {
        int32_t format;
        uint16_t a, b, mean;
    };
    // Each field is averaged by itself and rounded down. In the first case red is (31 + 1) / 2 =
    // 16, green 63 / 2 = 31 and blue 31 / 2 = 15. In the second the four nibbles give 7, 7, 7 and
    // 8.
    const Case cases[] = {
        {kTexFormatRGB565, 0xF800, 0x0FFF, static_cast<uint16_t>((16 << 11) | (31 << 5) | 15)},
        {kTexFormatARGB4444, 0xF00F, 0x0FF1, 0x7778},
        {kTexFormatRGBA4444, 0x1F0F, 0x31F1, 0x2878},
    };
    for (const Case& c : cases) {
        // The two slices come first and the single 1x1x1 level follows them at index 2.
        uint16_t volume[3] = {c.a, c.b, 0};
        generateMipChain(volume, 1, 1, 2, c.format);
        EXPECT_EQ(volume[2], c.mean) << c.format;
    }
    // Half floats average as values.
    uint16_t halves[3] = {floatToHalf(1.0f), floatToHalf(3.0f), 0};
    generateMipChain(halves, 1, 1, 2, kTexFormatRHalf);
    // Averaging the bit patterns 0x3C00 and 0x4200 would give 0x3F00, which is 1.75 and not 2.
    EXPECT_EQ(halves[2], floatToHalf(2.0f));
}

TEST(GenerateMipChain, AZeroSideWarnsAndWritesNothing) {
    test::ReportCapture capture;
    uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    generateMipChain(data, 0, 2, 1, kTexFormatRGBA32);
    EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), 1u);
    EXPECT_TRUE(capture.contains("0 x 2"));
    EXPECT_EQ(data[7], 8);
}

TEST(BlockRows, ExpandAndCopy) {
    // 5x5 DXT1: 2 x 2 blocks, each becomes 8 x 0xFF then the source block.
    uint8_t source[4 * 8];
    for (int32_t i = 0; i < 32; ++i) source[i] = static_cast<uint8_t>(i);
    uint8_t expanded[4 * 16] = {};
    // Sizes round up to whole blocks, so 5x5 needs (5 + 3) / 4 = 2 blocks each way. The expected
    // 32 is the size of the four 8-byte source blocks, not the 64 bytes written.
    EXPECT_EQ(expandDxt1ToDxt5(source, 5, 5, expanded, 5), 32);
    for (int32_t block = 0; block < 4; ++block) {
        // Eight 0xFF bytes form a DXT5 alpha block that decodes to 255 for each texel, so the
        // expanded image is opaque.
        for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(expanded[block * 16 + i], 0xFF);
        EXPECT_EQ(0, std::memcmp(expanded + block * 16 + 8, source + block * 8, 8)) << block;
    }

    // One 4x4 DXT5 row of blocks into an 8x8 canvas, padded with zeros.
    uint8_t canvas[2 * 2 * 16];
    std::memset(canvas, 0x77, sizeof(canvas));
    uint8_t one[16];
    std::memset(one, 0x11, sizeof(one));
    copyBlockImageRows(kTexFormatDXT5, one, 4, 4, canvas, 8, 8, true);
    // The 8x8 canvas holds four 16-byte blocks. The source fills the first, and the other 48 bytes
    // must change from 0x77 to 0.
    for (int32_t i = 0; i < 64; ++i) EXPECT_EQ(canvas[i], i < 16 ? 0x11 : 0) << i;
    std::memset(canvas, 0x77, sizeof(canvas));
    copyBlockImageRows(kTexFormatDXT5, one, 4, 4, canvas, 8, 8, false);
    // With the last argument false, the area beyond the source keeps its old bytes.
    EXPECT_EQ(canvas[16], 0x77);
    // ASTC 12x12 blocks: a 13-wide source is two blocks a row.
    uint8_t astc[2 * 16];
    std::memset(astc, 0x22, sizeof(astc));
    uint8_t astcCanvas[3 * 16] = {};
    // The 36-wide canvas has three blocks a row, so bytes 0 to 31 come from the source and the
    // third block begins at byte 32.
    copyBlockImageRows(59, astc, 13, 12, astcCanvas, 36, 12, true);
    EXPECT_EQ(astcCanvas[31], 0x22);
    EXPECT_EQ(astcCanvas[32], 0);
}

TEST(ReplicateImageEdges, RepeatsTheLastValidColumnAndRow) {
    uint8_t pixels[4 * 4];
    std::memset(pixels, 0, sizeof(pixels));
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 3; ++x) pixels[y * 4 + x] = static_cast<uint8_t>(10 * y + x + 1);
    }
    // Only the top left 3x3 is valid. Column 3 repeats column 2 and row 3 repeats row 2, so the
    // corner also becomes 23.
    replicateImageEdges(ImageRef(4, 4, 4, kTexFormatAlpha8, pixels), 3, 3);
    const uint8_t expected[16] = {1, 2, 3, 3, 11, 12, 13, 13, 21, 22, 23, 23, 21, 22, 23, 23};
    EXPECT_EQ(0, std::memcmp(pixels, expected, 16));
}

TEST(PremultiplyImageAlpha, FactorTwoMultipliesByAlphaOver255) {
    struct Case {
        int32_t format;
        uint8_t in[4], out[4];
    };
    // With alpha 128, 200 * 128 / 255 gives 100 and 255 becomes 128. The alpha byte itself ends up
    // as 255 wherever the format keeps it, even when it was 0 and the colours turn black.
    const Case cases[] = {
        {kTexFormatRGBA32, {200, 100, 255, 128}, {100, 50, 128, 255}},
        {kTexFormatARGB32, {128, 200, 100, 255}, {255, 100, 50, 128}},
        {kTexFormatBGRA32, {255, 0, 10, 0}, {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        uint8_t pixel[4];
        std::memcpy(pixel, c.in, 4);
        premultiplyImageAlpha(1, 1, pixel, 4, c.format, 2);
        EXPECT_EQ(0, std::memcmp(pixel, c.out, 4)) << c.format << ": " << int(pixel[0]) << " " << int(pixel[1]) << " "
                                                   << int(pixel[2]) << " " << int(pixel[3]);
    }
}

TEST(HalfFloats, EncodeTruncatesAndDecodeIsExact) {
    EXPECT_EQ(encodeHalf(1.0f), 0x3C00);
    EXPECT_EQ(encodeHalf(65536.0f), 0x7C00);
    EXPECT_EQ(encodeHalf(-2.0f), 0xC000);
    // The value lies three quarters of a step above 1.0, so rounding to nearest would give 0x3C01.
    EXPECT_EQ(encodeHalf(1.0f + 1.0f / 1024.0f - 1.0f / 4096.0f), 0x3C00) << "truncated, not rounded";
    float out = 0.0f;
    decodeHalf(0x0001, &out);
    EXPECT_EQ(out, std::ldexp(1.0f, -24));
    decodeHalf(0x8000, &out);
    // Negative zero compares equal to 0.0f, so the sign needs its own check.
    EXPECT_TRUE(std::signbit(out) && out == 0.0f);
    decodeHalf(0x7C00, &out);
    EXPECT_TRUE(std::isinf(out));
    decodeHalf(0x3555, &out);
    EXPECT_EQ(encodeHalf(out), 0x3555);
}

TEST(ImageBufferCopies, AssignConvertAndResize) {
    std::vector<uint8_t> source = rampRgba(4, 2);
    ImageBuffer copy(4, 2, 16, kTexFormatRGBA32, source.data());
    ASSERT_NE(copy.pixels, nullptr);
    EXPECT_EQ(0, std::memcmp(copy.pixels, source.data(), source.size()));

    copy.convertTo(4, 2, kTexFormatRGB24, 0);
    EXPECT_EQ(copy.format, kTexFormatRGB24);
    EXPECT_EQ(copy.rowBytes, 12);
    // Three-byte pixels put the second pixel's red at byte 3, while in the four-byte source it is
    // at byte 4.
    EXPECT_EQ(copy.pixels[3], source[4]);

    uint8_t* before = copy.pixels;
    copy.resizeTo(4, 2, kTexFormatRGB24, 0);
    EXPECT_EQ(copy.pixels, before) << "nothing differs: no new allocation";
    copy.resizeTo(2, 1, kTexFormatRGB24, 1);
    EXPECT_EQ(copy.width, 2);

    ImageBuffer other;
    other.assign(ImageRef(4, 2, 16, kTexFormatRGBA32, source.data()), true);
    EXPECT_EQ(0, std::memcmp(other.pixels, source.data(), source.size()));
    // Assigning a buffer to itself must not lose the pixels, which would happen if the old storage
    // were released before it was read.
    other.assign(other, false);
    EXPECT_EQ(0, std::memcmp(other.pixels, source.data(), source.size()));

    uint8_t row[2 * 3];
    convertPixelRow(source.data(), kTexFormatRGBA32, row, kTexFormatBGR24, 2);
    EXPECT_EQ(row[0], source[2]);
    // In BGR order red comes last, so byte 5 is the red of the second pixel.
    EXPECT_EQ(row[5], source[4]);
}

}  // namespace
}  // namespace engine
