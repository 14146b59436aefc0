/*
 * Checks how one level of a texture's mip chain is picked, decoded if its format needs it, and
 * written to a plain destination image. A TextureLevelsView describes the source bytes,
 * extractTextureLevel chooses the level and performs the copy or scaling, and crunched data is
 * first expanded to ordinary blocks. A source that cannot be decoded makes the call return false
 * with the destination unchanged.
 */
#include "gfx/textures/images/LevelExtraction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/device/GpuCaps.h"
#include "gfx/textures/images/CrunchFixtures.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/TextureSizes.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

// A DXT5 chain whose level l is solid red (l + 1) x 3 (5-bit), opaque.
std::vector<uint8_t> solidDxt5Chain(int32_t side) {
    std::vector<uint8_t> chain;
    const int32_t levels = mipLevelCount(side, side, 1);
    for (int32_t level = 0; level < levels; ++level) {
        const int32_t blocks = mipLevelSizeAt(side, side, kTexFormatDXT5, level) / 16;
        // Red is (level + 1) x 3 in the five top bits, so each level can be told apart. 256 has 9
        // levels and reaches 27; more than 10 levels would pass the limit of 31.
        const uint16_t color = static_cast<uint16_t>(((level + 1) * 3) << 11);
        for (int32_t b = 0; b < blocks; ++b) {
            // Both alpha endpoints are 255 and both colour endpoints are equal with all indices 0,
            // so each pixel of the block decodes to the same opaque colour. The colour is stored
            // low byte first.
            const uint8_t block[16] = {255, 255, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(color),
                                       static_cast<uint8_t>(color >> 8), static_cast<uint8_t>(color),
                                       static_cast<uint8_t>(color >> 8), 0, 0, 0, 0};
            chain.insert(chain.end(), block, block + 16);
        }
    }
    return chain;
}

uint8_t expandedRed(int32_t level) {
    // Widens five bits to eight by repeating the top bits, as the block decoder does: level 0 has
    // 3 and gives 24, level 2 has 9 and gives 72 | 2 = 74.
    const int32_t r5 = (level + 1) * 3;
    return static_cast<uint8_t>((r5 << 3) | (r5 >> 2));
}

TEST(ExtractTextureLevel, FitChoosesTheFirstLevelThatFits) {
    const std::vector<uint8_t> chain = solidDxt5Chain(256);
    TextureLevelsView view;
    view.pixels = chain.data();
    view.width = 256;
    view.height = 256;
    view.format = kTexFormatDXT5;
    view.imageCount = 1;
    view.mipCount = 9;
    // The stride is the byte size of the whole chain of one image, not of a single level.
    view.imageStride = static_cast<int32_t>(chain.size());
    std::vector<uint8_t> target(64 * 64 * 4, 0);
    const ImageRef dst(64, 64, 256, kTexFormatRGBA32, target.data());
    // The levels measure 256, 128 and 64, so level 2 is the first that fits 64 x 64 and needs no
    // scaling.
    ASSERT_TRUE(extractTextureLevel(view, dst, 0, true, 0));
    for (size_t i = 0; i < target.size(); i += 4) {
        ASSERT_EQ(target[i], expandedRed(2)) << "pixel " << i / 4 << ": level 2, unscaled";
        ASSERT_EQ(target[i + 3], 255);
    }
    // Without fit, level 0 is copied (its top-left corner).
    ASSERT_TRUE(extractTextureLevel(view, dst, 0, false, 0));
    EXPECT_EQ(target[0], expandedRed(0));
    // A mip count of 1 caps the fit at level 0.
    view.mipCount = 1;
    ASSERT_TRUE(extractTextureLevel(view, dst, 0, true, 0));
    EXPECT_EQ(target[0], expandedRed(0));
    // A second image that the view does not hold.
    EXPECT_FALSE(extractTextureLevel(view, dst, 0, true, 1));
}

TEST(ExtractTextureLevel, ModeZeroRepeatsTheLastColumnAndRow) {
    // A 3x3 A8 level (the image's only level) into a 4x4 R8G8B8A8 image.
    const uint8_t level[9] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    TextureLevelsView view;
    view.pixels = level;
    view.width = 3;
    view.height = 3;
    view.format = kTexFormatAlpha8;
    view.imageCount = 1;
    view.mipCount = 1;
    view.imageStride = 9;
    uint8_t target[4 * 4 * 4];
    std::memset(target, 0, sizeof(target));
    // The source is smaller than the destination, so mode 0 copies it unscaled and fills column 3
    // from column 2 and row 3 from row 2. Only alpha is compared, the one channel an A8 source
    // carries.
    ASSERT_TRUE(extractTextureLevel(view, ImageRef(4, 4, 16, kTexFormatRGBA32, target), 0, false, 0));
    const uint8_t alphas[16] = {10, 20, 30, 30, 40, 50, 60, 60, 70, 80, 90, 90, 70, 80, 90, 90};
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(target[i * 4 + 3], alphas[i]) << i;
    // A scaling mode stretches instead.
    ASSERT_TRUE(extractTextureLevel(view, ImageRef(4, 4, 16, kTexFormatRGBA32, target), 1, false, 0));
    EXPECT_EQ(target[15 * 4 + 3], 90);
}

TEST(ExtractTextureLevel, BlockLevelsDecodeToTheTargetFormat) {
    GpuCaps& caps = *getGpuCaps();
    const bool saved = caps.textureFormatSupported[kTexFormatRGBAHalf];
    // The capability table is shared by the whole process, so the entry is put back below. The
    // checks in between use EXPECT because a failing ASSERT would return before the restore.
    caps.textureFormatSupported[kTexFormatRGBAHalf] = true;
    EXPECT_EQ(decodeTargetFormat(kTexFormatBC6H), kTexFormatRGBAHalf);
    EXPECT_EQ(decodeTargetFormat(kTexFormatDXT1), kTexFormatRGBA32);
    caps.textureFormatSupported[kTexFormatRGBAHalf] = false;
    EXPECT_EQ(decodeTargetFormat(kTexFormatBC6H), kTexFormatRGBA32);
    caps.textureFormatSupported[kTexFormatRGBAHalf] = saved;

    // A family without a software decoder cannot be extracted; dst stays.
    const uint8_t blocks[8] = {};
    TextureLevelsView view;
    view.pixels = blocks;
    view.width = 4;
    view.height = 4;
    view.format = 34;
    view.imageCount = 1;
    view.mipCount = 1;
    view.imageStride = 8;
    uint8_t target[4] = {7, 7, 7, 7};
    EXPECT_FALSE(extractTextureLevel(view, ImageRef(1, 1, 4, kTexFormatRGBA32, target), 0, false, 0));
    EXPECT_EQ(target[0], 7);
}

TEST(ExtractTextureLevel, ACrunchedSourceThatCannotDecodeLeavesTheDestination) {
    test::ReportCapture capture;
    const uint8_t stream[32] = {1, 2, 3};
    TextureLevelsView view;
    view.pixels = stream;
    view.width = 4;
    view.height = 4;
    view.format = kTexFormatCrunchedDXT1;
    view.imageCount = 1;
    view.mipCount = 1;
    view.imageStride = sizeof(stream);
    uint8_t target[4] = {7, 7, 7, 7};
    DecodedTextureLevels decoded;
    // A failed decode must leave the result's view without pixels. The extraction below runs into
    // the same failure on its own, which is why at least two errors are expected in the capture.
    EXPECT_FALSE(decodeCrunchedImageData(decoded, view));
    EXPECT_EQ(decoded.view.pixels, nullptr);
    EXPECT_FALSE(extractTextureLevel(view, ImageRef(1, 1, 4, kTexFormatRGBA32, target), 0, false, 0));
    EXPECT_EQ(target[0], 7);
    EXPECT_GE(capture.countWithSeverity(kSeverityError), 2u);
}

// A crunched source reads as the DXT5 chain it decodes to: a level picked to
// fit the destination, the same pixels as from the plain blocks.
TEST(ExtractTextureLevel, ACrunchedSourceReadsAsItsDecodedBlocks) {
    const std::vector<uint8_t> stream = test::readCrunchFixture("pat64x32_dxt5_q40.crn");
    const std::vector<uint8_t> blocks = test::readCrunchFixture("pat64x32_dxt5_q40.bin");
    ASSERT_FALSE(stream.empty());
    TextureLevelsView crunched;
    crunched.pixels = stream.data();
    crunched.width = 64;
    crunched.height = 32;
    crunched.format = kTexFormatCrunchedDXT5;
    crunched.imageCount = 1;
    // 64 x 32 halves down to 1 x 1 through 7 levels, counting the first.
    crunched.mipCount = 7;
    crunched.imageStride = static_cast<int32_t>(stream.size());
    // Copies size, image count and mip count and then replaces just the data, format and stride,
    // so both calls pick the same level: 64 x 32, 32 x 16, then 16 x 8.
    TextureLevelsView plain = crunched;
    plain.pixels = blocks.data();
    plain.format = kTexFormatDXT5;
    plain.imageStride = static_cast<int32_t>(blocks.size());
    // The two targets start with different values, so a call that wrote nothing could not pass as
    // a match.
    std::vector<uint8_t> fromCrunched(16 * 8 * 4, 0), fromPlain(16 * 8 * 4, 1);
    ASSERT_TRUE(extractTextureLevel(crunched, ImageRef(16, 8, 64, kTexFormatRGBA32, fromCrunched.data()), 0, true, 0));
    ASSERT_TRUE(extractTextureLevel(plain, ImageRef(16, 8, 64, kTexFormatRGBA32, fromPlain.data()), 0, true, 0));
    EXPECT_EQ(fromCrunched, fromPlain);
}

}  // namespace
}  // namespace engine
