/*
 * Checks 2D texture uploads by inspecting the call that a recording device receives. The cases
 * cover dropping top levels for a mip limit or a maximum size, the placeholder for a texture that
 * cannot fit, and crunched data that is decoded or refused. The size limit comes from the caps
 * preset, so a test sets maximum first and then calls makeDevice, which applies the preset and
 * creates the device in that order.
 */
#include "gfx/textures/TextureUpload.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/textures/images/CrunchFixtures.h"
#include "gfx/textures/images/CrunchedTextures.h"
#include "gfx/textures/images/TextureSizes.h"
#include "support/RecordingDevice.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class TextureUploadTest : public ::testing::Test {
protected:
    void SetUp() override { applyCapsPreset(CapsPreset::Full, maximum); }
    void TearDown() override { device.reset(); }

    void makeDevice() {
        device.reset();
        applyCapsPreset(CapsPreset::Full, maximum);
        device = std::make_unique<RecordingDevice>();
    }

    // Uploads a full chain of format 4 (RGBA) whose level i bytes are all i.
    RecordedTextureCall uploadChain(int32_t width, int32_t height, int32_t mips, int32_t limit) {
        // mipChainSize over n levels is both the size of those levels and the offset of level n.
        // For 32x32 in four-byte pixels, level 1 starts at byte 4096.
        chain.assign(static_cast<size_t>(mipChainSize(width, height, kTexFormatRGBA32, mips)), 0);
        for (int32_t level = 0; level < mips; ++level)
            std::memset(chain.data() + mipChainSize(width, height, kTexFormatRGBA32, level), level,
                        static_cast<size_t>(mipLevelSizeAt(width, height, kTexFormatRGBA32, level)));
        device->clearCalls();
        TextureUploadParams params(5, chain.data(), static_cast<uint32_t>(chain.size()), width, height, mips,
                                   kTexFormatRGBA32, 1, 0, 0, limit, device.get());
        EXPECT_TRUE(uploadTexture2D(params));
        EXPECT_EQ(device->calls.size(), 1u);
        // The call's pointer leads into chain, which the next uploadChain refills, so compare it
        // before uploading again.
        return device->calls.at(0);
    }

    int32_t maximum = 16384;
    std::unique_ptr<RecordingDevice> device;
    std::vector<uint8_t> chain;
};

TEST_F(TextureUploadTest, TheMipLimitDropsTopLevelsButNeverBelowEightTexels) {
    struct Case {
        int32_t width, height, mips, limit, maxSize;
        int32_t uploadedWidth, uploadedHeight, uploadedMips;
    };
    // In the first row 1024 is halved twice to 256, leaving 11 - 2 = 9 levels. In the last row the
    // limit gives 2048x512, and the maximum of 1024 then forces one more halving to 1024x256,
    // leaving 13 - 2 = 11.
    const Case cases[] = {
        {1024, 1024, 11, 2, 16384, 256, 256, 9},
        {32, 32, 6, 3, 16384, 8, 8, 4},      // only two dropped: 8x8 stays the top
        {16, 4, 5, 1, 16384, 16, 4, 5},      // 4 >> 1 is below 8: nothing dropped
        {4096, 4096, 13, 0, 2048, 2048, 2048, 12},
        {64, 64, 1, 3, 16384, 64, 64, 1},    // one level has nothing to drop
        {4096, 1024, 13, 1, 1024, 1024, 256, 11},  // the limit first, then the size
    };
    for (const Case& c : cases) {
        maximum = c.maxSize;
        makeDevice();
        const RecordedTextureCall call = uploadChain(c.width, c.height, c.mips, c.limit);
        // dimension, size, width, height, format, mips, flags, usage, colour
        EXPECT_EQ(call.arguments[2], c.uploadedWidth) << c.width << "x" << c.height << " limit " << c.limit;
        EXPECT_EQ(call.arguments[3], c.uploadedHeight) << c.width << "x" << c.height;
        EXPECT_EQ(call.arguments[5], c.uploadedMips) << c.width << "x" << c.height;
        EXPECT_EQ(call.arguments[0], kTextureDimension2D);
        // The uploaded bytes are the chain from the first kept level on.
        const int32_t dropped = c.mips - c.uploadedMips;
        // For the first row this is 1024 * 1024 * 4 + 512 * 512 * 4 = 5242880 bytes, the two
        // dropped levels.
        const int32_t offset = mipChainSize(c.width, c.height, kTexFormatRGBA32, dropped);
        EXPECT_EQ(call.pointer, chain.data() + offset);
        EXPECT_EQ(call.arguments[1], static_cast<int64_t>(chain.size()) - offset);
        ASSERT_FALSE(call.bytes.empty());
        // Each level is filled with its own number, so the first byte names the first kept level
        // and the last byte shows that the chain runs to its end.
        EXPECT_EQ(call.bytes.front(), dropped);
        EXPECT_EQ(call.bytes.back(), c.mips - 1);
    }
}

TEST_F(TextureUploadTest, ATextureTooLargeAtEveryLevelBecomesAReportedPlaceholder) {
    maximum = 64;
    makeDevice();
    ReportCapture capture;
    // 128 is above the maximum of 64, and a single level leaves nothing smaller to fall back to.
    const RecordedTextureCall call = uploadChain(128, 32, 1, 0);
    // The upload still succeeds, but with one 1x1 ARGB32 pixel of four bytes in place of the
    // image.
    EXPECT_EQ(call.arguments, (std::vector<int64_t>{kTextureDimension2D, 4, 1, 1, kTexFormatARGB32, 1, 1, 0, 0}));
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_TRUE(capture.contains("128x32"));
}

TEST_F(TextureUploadTest, SelectMipsToSkipMovesThePointerOnly) {
    const std::vector<uint8_t> bytes(static_cast<size_t>(fullMipChainSize(64, 64, kTexFormatDXT1)));
    const uint8_t* data = bytes.data();
    // skipped starts at -1, so the check for 2 proves that the call wrote it.
    int32_t width = 64, height = 64, skipped = -1;
    EXPECT_TRUE(selectMipsToSkip(2, kTexFormatDXT1, 7, &data, &width, &height, &skipped));
    EXPECT_EQ(skipped, 2);
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 16);
    // DXT1 stores each 4x4 block in 8 bytes, so the pointer moves by 2048 + 512 = 2560 bytes.
    EXPECT_EQ(data, bytes.data() + mipLevelSize(64, 64, kTexFormatDXT1) + mipLevelSize(32, 32, kTexFormatDXT1));
}

TEST_F(TextureUploadTest, CrunchedDataIsDecodedOrRefused) {
    makeDevice();
    {
        // Missing data: false, no report, nothing uploaded.
        ReportCapture capture;
        TextureUploadParams params(3, nullptr, 0, 8, 8, 2, kTexFormatCrunchedDXT1, 1, 0, 0, 0, device.get());
        EXPECT_FALSE(uploadTexture2D(params));
        EXPECT_EQ(capture.count(), 0u);
        EXPECT_TRUE(device->calls.empty());
    }
    {
        // Two of the stream's seven levels.
        const std::vector<uint8_t> stream = readCrunchFixture("pat64x32_dxt1_q40.crn");
        const std::vector<uint8_t> blocks = readCrunchFixture("pat64x32_dxt1_q40.bin");
        // Flags go in as 17 and reach the device as 16; usage 2 and colour 1 pass through
        // unchanged.
        TextureUploadParams params(3, stream.data(), static_cast<uint32_t>(stream.size()), 64, 32, 2,
                                   kTexFormatCrunchedDXT1, 17, 2, 1, 0, device.get());
        EXPECT_TRUE(uploadTexture2D(params));
        ASSERT_EQ(device->calls.size(), 1u);
        const RecordedTextureCall& call = device->calls[0];
        // The size passed on covers all seven levels, 1384 bytes, although only two levels with
        // 1280 bytes are announced and decoded.
        const int32_t size = fullMipChainSize(64, 32, kTexFormatDXT1);
        // Bit 0 cleared after the decode; the decoded chain in the decoded format
        // (the decoder's buffer holds the full chain of the decoded format).
        EXPECT_EQ(call.arguments,
                  (std::vector<int64_t>{kTextureDimension2D, size, 64, 32, kTexFormatDXT1, 2, 16, 2, 1}));
        EXPECT_EQ(call.bytes, crunchDecoderLayout(blocks, 64, 32, 1, 7, 2, kTexFormatDXT1));
    }
    {
        device->clearCalls();
        ReportCapture capture;
        // 16 bytes cannot hold even the smallest header, so the decoder refuses before any content
        // matters. The report must also name the texture's size, format and mip count.
        const uint8_t stream[16] = {};
        TextureUploadParams params(3, stream, sizeof(stream), 12, 20, 3, kTexFormatCrunchedDXT5, 1, 0, 0, 0,
                                   device.get());
        EXPECT_FALSE(uploadTexture2D(params));
        EXPECT_TRUE(capture.contains("fewer than the 74 of the smallest header"));
        EXPECT_TRUE(capture.contains("12x20, format 29 with 3 mip levels"));
        EXPECT_TRUE(device->calls.empty());
    }
}

}  // namespace
}  // namespace engine::test
