/*
 * Pins the arithmetic of image scaling, from the step calculation through the row kernels to
 * whole-image conversion. Positions and blend weights are 16.16 fixed-point numbers, where 65536
 * stands for one source pixel, and a PixelRowJob carries them with the row pointers to a kernel or
 * converter. For a whole image a common format is chosen, source rows are converted to it where
 * needed, scaled, and then converted out to the destination format. Float images are blended even
 * in nearest mode. Integer results are compared exactly, so a change in rounding or in the order
 * of these stages shows up here.
 */
#include "gfx/textures/images/ImageScaling.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/textures/images/HalfValue.h"
#include "gfx/textures/images/TextureFormat.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

// Leaves pixels and row bytes at their defaults, so the result suits only functions that look at
// size and format.
ImageRef sized(int32_t width, int32_t height, int32_t format = kTexFormatARGB32) {
    ImageRef image;
    image.width = width;
    image.height = height;
    image.format = format;
    return image;
}

TEST(ScalingSteps, BilinearAndNearest) {
    struct Case {
        const char* name;
        bool bilinear;
        int32_t from, to;
        uint32_t step, start;
    };
    // Bilinear enlarging maps end to end: 2 -> 4 steps (2 - 1) / (4 - 1) x 65536 = 21845, from 0.
    // Bilinear reducing steps by the size ratio and starts half a step in, less half a pixel: 5 ->
    // 1 gives 327680 and 163840 - 32768 = 131072. Nearest uses the ratio in both directions and
    // starts at half a step: 3 -> 1 gives 196608 and 98304.
    const Case cases[] = {
        {"bilinear 2 -> 4", true, 2, 4, 21845, 0},   {"bilinear 4 -> 2", true, 4, 2, 131072, 32768},
        {"bilinear 1 -> 3", true, 1, 3, 0, 0},        {"bilinear 5 -> 1", true, 5, 1, 327680, 131072},
        {"bilinear 3 -> 3", true, 3, 3, 65536, 0},    {"nearest 4 -> 2", false, 4, 2, 131072, 65536},
        {"nearest 2 -> 4", false, 2, 4, 32768, 16384}, {"nearest 3 -> 1", false, 3, 1, 196608, 98304},
    };
    for (const Case& c : cases) {
        // The other axis stays at 7 -> 7, so each check varies one direction and shows that width
        // and height follow the same rule.
        const ScalingSteps steps = c.bilinear ? computeBilinearSteps(sized(c.from, 7), sized(c.to, 7))
                                              : computeNearestSteps(sized(c.from, 7), sized(c.to, 7));
        EXPECT_EQ(steps.xStep, c.step) << c.name;
        EXPECT_EQ(steps.xStart, c.start) << c.name;
        const ScalingSteps vertical = c.bilinear ? computeBilinearSteps(sized(7, c.from), sized(7, c.to))
                                                 : computeNearestSteps(sized(7, c.from), sized(7, c.to));
        EXPECT_EQ(vertical.yStep, c.step) << c.name;
        EXPECT_EQ(vertical.yStart, c.start) << c.name;
    }
}

PixelRowJob rowJob(const void* first, const void* second, void* out, int32_t count, uint32_t start, uint32_t step,
                   uint32_t fraction) {
    PixelRowJob job;
    job.source = first;
    job.secondSource = second;
    job.destination = out;
    job.count = count;
    job.xStart = start;
    job.xStep = step;
    job.yFraction = fraction;
    // Derived from the integer fraction so that integer and float kernels blend the two rows with
    // the same weight: 0x8000 becomes 0.5.
    job.yFractionFloat = static_cast<float>(fraction) / 65536.0f;
    return job;
}

TEST(IntegerKernels, BlendsTruncate) {
    const uint8_t row[2] = {0, 255};
    uint8_t out[1];
    // Halfway between 0 and 255 is 127.5, and the kernel drops the half where rounding would give
    // 128.
    bilinearRow8(rowJob(row, row, out, 1, 0x8000, 0, 0x8000));
    EXPECT_EQ(out[0], 127);
    const uint8_t top[2] = {0, 0}, bottom[2] = {255, 255};
    bilinearRow8(rowJob(top, bottom, out, 1, 0, 0, 0xC000));  // three quarters down
    EXPECT_EQ(out[0], 191);

    const uint32_t a = 0x00FF8040, b = 0xFF0080C0;
    uint32_t pixel;
    // Blending a pixel with itself must return it unchanged, which holds only if the two row
    // weights add up to a whole despite the truncation.
    bilinearRow32(rowJob(&a, &a, &pixel, 1, 0, 0, 0x4000));  // both rows the same pixel
    EXPECT_EQ(pixel, a);
    const uint32_t pair[2] = {a, b};
    bilinearRow32(rowJob(pair, pair, &pixel, 1, 0x8000, 0, 0));
    EXPECT_EQ(pixel, 0x7F7F8080u);  // (a + b) / 2 per byte, truncated
    const uint8_t rgb[6] = {10, 20, 30, 110, 120, 131};
    uint8_t rgbOut[3];
    // The third channel shows the truncation for 24-bit pixels: (30 + 131) / 2 = 80.5 gives 80.
    bilinearRow24(rowJob(rgb, rgb, rgbOut, 1, 0x8000, 0, 0));
    EXPECT_EQ(rgbOut[0], 60);
    EXPECT_EQ(rgbOut[2], 80);

    const uint16_t words[2] = {0x0000, 0xFFFF};
    uint16_t word;
    bilinearRow565(rowJob(words, words, &word, 1, 0x8000, 0, 0));
    EXPECT_EQ(word, (15 << 11) | (31 << 5) | 15);  // green is blended with 32 levels as well
    bilinearRow4444(rowJob(words, words, &word, 1, 0x8000, 0, 0));
    EXPECT_EQ(word, 0x7777);
    const uint16_t nibbles[2] = {0x1234, 0xFEDC}, others[2] = {0xAAAA, 0x5555};
    // 0x0FFF is just under 4096 / 65536 = 1/16, so weights of four bits drop it to 0 and the first
    // pixel comes out unchanged. With full weights the top nibble would reach about 1.87 across
    // and 2.36 after the row blend, which would give 2 instead of 1.
    bilinearRow4444(rowJob(nibbles, others, &word, 1, 0x0FFF, 0, 0x0FFF));  // fractions below 1/16
    EXPECT_EQ(word, 0x1234);
}

TEST(IntegerKernels, TheLastColumnIsNeverReadPast) {
    // Enlarging 2 -> 4: the last sample lands on column 1 with weight 0.
    const uint8_t row[3] = {10, 90, 0xEE};  // the third byte is not part of the row
    uint8_t out[4];
    // The four positions are 0, 21845, 43690 and 65535. The last still belongs to column 0 with a
    // fraction of 65535 / 65536, so 10 + 80 x 0.99998 truncates to 89.
    bilinearRow8(rowJob(row, row, out, 4, 0, 21845, 0));
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[3], 89);  // x = 65535 is just short of column 1
    const uint8_t exact[3] = {10, 90, 0xEE};
    // Position 65536 is column 1 with fraction 0, so the 0xEE to its right must add nothing to the
    // 90.
    bilinearRow8(rowJob(exact, exact, out, 1, 65536, 0, 0));
    EXPECT_EQ(out[0], 90);
}

TEST(NearestScalers, CopyWholePixels) {
    const uint8_t row[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    uint8_t out[12] = {};
    scaleRowNearest24(rowJob(row, row, out, 2, 65536, 131072, 0));  // 4 -> 2: pixels 1 and 3
    const uint8_t expected[6] = {4, 5, 6, 10, 11, 12};
    EXPECT_EQ(std::memcmp(out, expected, 6), 0);
    // Positions 16384, 49152, 81920 and 114688 have the whole parts 0, 0, 1 and 1, so each
    // two-byte pixel is copied twice.
    scaleRowNearest16(rowJob(row, row, out, 4, 16384, 32768, 0));  // 2 -> 4: 0, 0, 1, 1
    const uint8_t doubled[8] = {1, 2, 1, 2, 3, 4, 3, 4};
    EXPECT_EQ(std::memcmp(out, doubled, 8), 0);
}

TEST(ScaledConversion, NearestPicksSourceCentres) {
    std::vector<uint8_t> source(4 * 4);
    for (int i = 0; i < 16; ++i) source[i] = static_cast<uint8_t>(i);
    uint8_t out[4] = {};
    // Each source pixel holds its own index, so the output names the pixels picked. 4 -> 2 starts
    // at 65536 and steps 131072 on both axes, which selects 1 and 3: row 1, column 1 is 1 x 4 + 1
    // = 5.
    convertPixels(ImageRef(4, 4, 4, kTexFormatAlpha8, source.data()), ImageRef(2, 2, 2, kTexFormatAlpha8, out),
                  kScalingNearest);
    const uint8_t expected[4] = {5, 7, 13, 15};  // columns and rows 1 and 3
    EXPECT_EQ(std::memcmp(out, expected, 4), 0);
}

TEST(ScaledConversion, BilinearAcrossFormats) {
    // RGBA (4) scaled into 565 (7): common format 4, then converted out.
    const uint8_t source[2 * 4] = {0, 0, 0, 255, 255, 255, 255, 255};
    uint16_t out[3] = {};
    // 2 -> 3 steps by 32768, so the middle pixel lies halfway. It is blended in 8 bits to 127 and
    // only then cut to 5, 6 and 5 bits, giving 15, 31 and 15.
    convertPixels(ImageRef(2, 1, 8, kTexFormatRGBA32, const_cast<uint8_t*>(source)),
                  ImageRef(3, 1, 6, kTexFormatRGB565, out), kScalingBilinear);
    EXPECT_EQ(out[0], 0x0000);
    EXPECT_EQ(out[1], ((127 >> 3) << 11) | ((127 >> 2) << 5) | (127 >> 3));
    EXPECT_EQ(out[2], 0xFFFF);
    // 1 -> 3 in both directions: every pixel equals the source.
    const uint8_t one[4] = {9, 8, 7, 6};
    uint8_t nine[9 * 4];
    // Enlarging from one pixel gives a step of 0, so each sample stays on column 0 and row 0 with
    // no fraction.
    convertPixels(ImageRef(1, 1, 4, kTexFormatARGB32, const_cast<uint8_t*>(one)),
                  ImageRef(3, 3, 12, kTexFormatARGB32, nine), kScalingBilinear);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(std::memcmp(nine + 4 * i, one, 4), 0) << i;
}

TEST(ScaledConversion, SameFormatNeedsNoRowBuffers) {
    // 565 to 565: the kernel reads the source rows directly (no buffer is made).
    const uint16_t source[4] = {0x0000, 0xFFFF, 0xFFFF, 0x0000};
    uint16_t out[6] = {};
    // The height stays 2, so output rows match source rows one to one and only the columns are
    // blended. The middle of row 1 lies between 0xFFFF and 0, which truncates to half of each
    // field.
    convertPixels(ImageRef(2, 2, 4, kTexFormatRGB565, const_cast<uint16_t*>(source)),
                  ImageRef(3, 2, 6, kTexFormatRGB565, out), kScalingBilinear);
    EXPECT_EQ(out[0], 0x0000);
    EXPECT_EQ(out[2], 0xFFFF);
    EXPECT_EQ(out[3], 0xFFFF);
    EXPECT_EQ(out[4], (15 << 11) | (31 << 5) | 15);
}

TEST(CommonFormat, PreferenceListAndNearestRule) {
    struct Case {
        int32_t from, to, fromWidth, toWidth, mode, common;
    };
    // In mode 2 the order of the pair does not matter: 4 with 7 and 7 with 4 both give 4. In mode
    // 1 the width decides: 8 -> 4 takes the source format and 4 -> 8 the destination format, so
    // the conversion between formats runs on the narrower side. A pair with no usable common
    // format gives -1.
    const Case cases[] = {
        {4, 7, 4, 8, 2, 4},     {7, 4, 4, 8, 2, 4},     {7, 2, 4, 8, 2, 7}, {1001, 1, 4, 8, 2, 1},
        {13, 3, 4, 8, 2, 3},    {5, 5, 4, 8, 1, 5},     {4, 7, 8, 4, 1, 4}, {4, 7, 4, 8, 1, 7},
        {21, 9, 4, 8, 2, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseCommonFormat(sized(c.fromWidth, 1, c.from), sized(c.toWidth, 1, c.to), c.mode), c.common)
            << c.from << " -> " << c.to << " mode " << c.mode;
    }
    for (int32_t format : {5, 1000, 14, 4, 3, 8, 7, 2, 13, 1, 1001}) {
        EXPECT_NE(findPixelConverter(format, format, 1), nullptr) << format;
        EXPECT_NE(findPixelConverter(format, format, 2), nullptr) << format;
    }
    EXPECT_EQ(findPixelConverter(21, 21, 2), nullptr);
    EXPECT_EQ(findPixelConverter(6, 6, 1), nullptr);  // 16-byte pixels have no nearest scaler
}

// A converter that copies one-byte pixels and counts the rows it converts.
int gConvertedRows = 0;
void countingCopy(const PixelRowJob& job) {
    // A converter receives nothing but the job, so the count lives in a global that has to be
    // cleared before each run.
    ++gConvertedRows;
    std::memcpy(job.destination, job.source, static_cast<size_t>(job.count));
}

TEST(ScaledConversion, EachSourceRowIsConvertedOnce) {
    struct Case {
        int32_t fromHeight, toHeight, mode, conversions;
    };
    // Enlarging converts every source row once; reducing 8 -> 3 samples the pairs (0, 1), (3, 4), (6, 7).
    const Case cases[] = {{4, 8, 2, 4}, {4, 13, 2, 4}, {8, 3, 2, 6}, {5, 5, 2, 5}, {4, 9, 1, 4}, {1, 6, 2, 1},
                          {8, 4, 1, 4}};
    for (const Case& c : cases) {
        std::vector<uint8_t> source(static_cast<size_t>(3 * c.fromHeight));
        // There are at most 24 pixels, so the values stop at 23 x 7 = 161 and none repeats; a
        // stale or wrong cached row changes the output.
        for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7);
        std::vector<uint8_t> out(static_cast<size_t>(5 * c.toHeight));
        const ImageRef from(3, c.fromHeight, 3, kTexFormatAlpha8, source.data());
        const ImageRef to(5, c.toHeight, 5, kTexFormatAlpha8, out.data());
        ConverterRecord input;
        input.first = countingCopy;
        gConvertedRows = 0;
        scaleRowsWithRecords(from, to, c.mode, kTexFormatAlpha8, findPixelConverter(1, 1, c.mode), &input, nullptr);
        EXPECT_EQ(gConvertedRows, c.conversions) << c.fromHeight << " -> " << c.toHeight;

        // The cached rows give the same pixels as reading the source directly.
        std::vector<uint8_t> direct(out.size());
        // With no input converter the kernel reads the source rows themselves, which gives a
        // reference free of any row caching.
        scaleRowsWithRecords(from, ImageRef(5, c.toHeight, 5, kTexFormatAlpha8, direct.data()), c.mode,
                             kTexFormatAlpha8, findPixelConverter(1, 1, c.mode), nullptr, nullptr);
        EXPECT_EQ(out, direct) << c.fromHeight << " -> " << c.toHeight;
    }
}

TEST(FloatScaling, HalfImagesResizeOnlyWithinTheirFormat) {
    uint16_t source[2] = {HalfValue(0.0f).bits, HalfValue(1.0f).bits};
    uint16_t out[3] = {0x1111, 0x1111, 0x1111};
    {
        test::ReportCapture capture;
        uint16_t wide[6] = {};
        // The width changes and so does the half format, a pair that is refused: one error is
        // reported and the destination keeps its zeros.
        convertPixels(ImageRef(2, 1, 4, kTexFormatRHalf, source), ImageRef(3, 1, 12, kTexFormatRGHalf, wide),
                      kScalingBilinear);
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
        for (uint16_t h : wide) EXPECT_EQ(h, 0);
    }
    convertPixels(ImageRef(2, 1, 4, kTexFormatRHalf, source), ImageRef(3, 1, 6, kTexFormatRHalf, out),
                  kScalingNearest);  // nearest still blends for float-kind images
    EXPECT_EQ(out[0], 0x0000);
    EXPECT_EQ(out[1], 0x3800);  // 0.5
    EXPECT_EQ(out[2], 0x3C00);

    // Floats through the half kernel truncate: 1/3 of the way from 0 to 1.
    uint16_t third[4] = {};
    convertPixels(ImageRef(2, 1, 4, kTexFormatRHalf, source), ImageRef(4, 1, 8, kTexFormatRHalf, third),
                  kScalingBilinear);
    EXPECT_EQ(third[1], floatToHalf(21845.0f / 65536.0f));
}

TEST(FloatScaling, FloatAndIntegerImagesMeetThroughTheFloatScaler) {
    // RGBA floats to a smaller ARGB byte image: scaled as floats, then converted.
    float source[2 * 2 * 4] = {};
    for (int i = 0; i < 4; ++i) {
        source[4 * i + 0] = 1.0f;                     // red
        source[4 * i + 3] = i % 2 ? 1.0f : 0.0f;      // alpha alternates by column
    }
    uint8_t out[4] = {};
    // 2 -> 1 samples at 0.5 on both axes and so averages all four pixels. Alpha becomes (0 + 1 + 0
    // + 1) / 4 = 0.5, and 127.5 rounds up to 128 on the way to bytes, unlike the truncating
    // integer kernels.
    convertPixels(ImageRef(2, 2, 32, kTexFormatRGBAFloat, source), ImageRef(1, 1, 4, kTexFormatARGB32, out),
                  kScalingBilinear);
    EXPECT_EQ(out[0], 128);  // alpha 0.5
    EXPECT_EQ(out[1], 255);
    // Bytes to a larger float image: converted, then scaled.
    const uint8_t bytes[2] = {0, 255};
    float floats[3] = {};
    convertPixels(ImageRef(2, 1, 2, kTexFormatAlpha8, const_cast<uint8_t*>(bytes)),
                  ImageRef(3, 1, 12, kTexFormatRFloat, floats), kScalingBilinear);
    EXPECT_EQ(floats[0], 0.0f);  // an alpha image has no colour: red 0
    EXPECT_EQ(floats[2], 0.0f);
    float argb[3 * 4] = {};
    convertPixels(ImageRef(2, 1, 2, kTexFormatAlpha8, const_cast<uint8_t*>(bytes)),
                  ImageRef(3, 1, 48, kTexFormatARGBFloat, argb), kScalingBilinear);
    EXPECT_FLOAT_EQ(argb[4], 0.5f);  // the middle pixel's alpha
    EXPECT_EQ(argb[8], 1.0f);
}

}  // namespace
}  // namespace engine
