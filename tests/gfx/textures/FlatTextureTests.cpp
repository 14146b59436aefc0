/*
 * Creates flat textures and checks their device sizes, their pixel store and what uploadToGpu
 * hands to the device, whose recorded calls are read back by name and argument position. Data goes
 * from create or loadRawTextureData into the store, and from there, scaled, padded or decoded
 * where the device needs it, into one or two uploadTexture calls. Afterwards a readable texture
 * keeps its store for another upload and an unreadable one drops it. The device caps are shared
 * state, changed in place through getGpuCaps or chosen by preset before the device exists. Tests
 * that count calls clear the record first, so that earlier steps do not count.
 */
#include "gfx/textures/FlatTexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "gfx/textures/TextureFixture.h"
#include "gfx/textures/images/CrunchFixtures.h"
#include "gfx/textures/images/TextureSizes.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class FlatTextureTest : public TextureFixture {
protected:
    // Readability is set before create and upload because it decides what becomes of the store
    // once uploadToGpu is done with it.
    FlatTexture* makeFlat(bool readable = true) {
        auto* texture = static_cast<FlatTexture*>(
            createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        texture->setReadable(readable);
        return texture;
    }
    // Sets the caps of the running device (the fixture's preset is copied at creation).
    static void setNpot(int32_t level) { getGpuCaps()->npotSupport = level; }
};

TEST_F(FlatTextureTest, DeviceSizesRoundToBlocksThenToPowersOfTwo) {
    struct Case {
        // 2 stands for full support of uneven sides, 1 for support only without mips, and 0 for
        // none.
        int32_t npot;
        bool compressedNeedsPot;
        int32_t size;
        bool mips;
        int32_t format;
        int32_t expected;
    };
    // With blocks of 4 pixels, 130 first becomes 132, and then 256 where a power of two is needed.
    // An uncompressed 100 has no block step: it goes straight to 128 or stays.
    const Case cases[] = {
        {2, false, 130, true, kTexFormatDXT1, 132},   // block multiple; full support keeps it
        {1, false, 130, true, kTexFormatDXT1, 256},   // restricted, mipmapped: power of two
        {1, false, 130, false, kTexFormatDXT1, 132},  // restricted without mips: kept
        {1, true, 130, false, kTexFormatDXT1, 256},   // compressed needs powers of two
        {0, false, 100, false, kTexFormatRGBA32, 128},
        {2, false, 100, true, kTexFormatRGBA32, 100},
        {1, false, 1, true, kTexFormatRGBA32, 1},
        {2, false, 66, false, kTexFormatDXT5, 68},
    };
    for (const Case& c : cases) {
        setNpot(c.npot);
        getGpuCaps()->compressedNeedsPowerOfTwo = c.compressedNeedsPot;
        EXPECT_EQ(roundTextureSizeForDevice(c.size, c.mips, c.format), c.expected)
            << c.npot << " " << c.size << " mips " << c.mips << " format " << c.format;
    }
    // 100 takes three halvings to fit in 16 (50, 25, 12) and 60 takes two (30, 15); the larger
    // count is the answer. A target above the source gives 0, not a negative number.
    EXPECT_EQ(mipLevelsBetween(100, 60, 16, 16), 3);
    EXPECT_EQ(mipLevelsBetween(16, 16, 128, 64), 0);
    EXPECT_EQ(mipLevelsBetween(1, 256, 1, 32), 3);
}

TEST_F(FlatTextureTest, CreateChecksItsRequestAndAFailureChangesNothing) {
    FlatTexture* texture = makeFlat();
    ASSERT_TRUE(texture->create(8, 8, kTexFormatRGBA32, 0, 1, 1, nullptr));
    // Kept to compare identity: a refused create must leave the very same store in place, not an
    // equal one made anew.
    const TextureImageData* before = texture->imageData();
    getGpuCaps()->textureFormatSupported[kTexFormatRHalf] = false;
    struct Case {
        int32_t width, height, format;
        const char* report;  // null: refused without a report
    };
    // 16384 is the longest side let through. The last row therefore passes the side check and
    // fails on its size, 16384 * 16384 * 16 bytes = 2^32, one more than 32 bits can hold.
    const Case cases[] = {
        {16385, 4, kTexFormatRGBA32, "too large"},
        {4, 16385, kTexFormatRGBA32, "too large"},
        {4, 4, 37, "Invalid texture format 37"},
        {4, 4, 99, "Invalid texture format 99"},
        {4, 4, kTexFormatRHalf, "format 15 is not supported"},
        {16384, 16384, kTexFormatRGBAFloat, nullptr},  // 4 GiB: does not fit 32 bits
    };
    for (const Case& c : cases) {
        // A fresh capture for each row, so that a count of zero speaks for that row alone.
        ReportCapture capture;
        EXPECT_FALSE(texture->create(c.width, c.height, c.format, 1, 2, -1, nullptr)) << c.width << " " << c.format;
        if (c.report != nullptr)
            EXPECT_TRUE(capture.contains(c.report)) << c.report;
        else
            EXPECT_EQ(capture.count(), 0u);
        EXPECT_EQ(texture->imageData(), before);
        EXPECT_EQ(texture->getDataWidth(), 8);
    }
}

TEST_F(FlatTextureTest, CreateSizesTheStoreAndTheMipCount) {
    struct Case {
        // A mipCount of -1 asks for what the flags allow: one level without mips, the whole chain
        // with them. Asking 8 of 64x32, which has 7 levels, falls back to 1, yet the store is
        // still sized for the full chain, as it is when 3 are asked for.
        int32_t width, height, format, flags, mipCount;
        // The crunched row expects 0 bytes because the sides do not tell how long such a stream
        // is; its 5 levels still follow from 16x16.
        int32_t expectedImageSize, expectedMips;
    };
    const Case cases[] = {
        {4, 4, kTexFormatRGBA32, 0, -1, 64, 1},
        {64, 32, kTexFormatRGBA32, 1, -1, fullMipChainSize(64, 32, kTexFormatRGBA32), 7},
        {64, 32, kTexFormatRGBA32, 1, 3, fullMipChainSize(64, 32, kTexFormatRGBA32), 3},
        {64, 32, kTexFormatRGBA32, 1, 8, fullMipChainSize(64, 32, kTexFormatRGBA32), 1},  // above the chain
        {16, 16, kTexFormatCrunchedDXT1, 1, -1, 0, 5},
        {16, 16, kTexFormatDXT1, 0, 1, 128, 1},
        // 5x5 blocks round to 8x8, whose chain has 4 levels where 5x5's has 3:
        // the store holds all four (32 + 8 + 8 + 8 bytes).
        {5, 5, kTexFormatDXT1, 1, -1, 56, 4},
    };
    for (const Case& c : cases) {
        FlatTexture* texture = makeFlat();
        ASSERT_TRUE(texture->create(c.width, c.height, c.format, c.flags, 1, c.mipCount, nullptr));
        const TextureImageData* store = texture->imageData();
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->imageSize, c.expectedImageSize) << c.width << "x" << c.height << " " << c.format;
        EXPECT_EQ(texture->getMipCount(), c.expectedMips) << c.width << "x" << c.height << " " << c.mipCount;
        EXPECT_EQ(texture->getDimensionKind(), kTextureDimension2D);
        // Every level the texture names lies inside its store.
        const int32_t last = texture->getMipCount() - 1;
        // A short side can shift to zero before the last level, as 32 >> 6 does for 64x32, so both
        // sides are held at 1 or more. Crunched data is left out because its levels are not laid
        // out by block count.
        if (store->hasBytes() && !isCrunchedFormat(c.format)) {
            const uint8_t* end = store->mipData(0, last) + mipLevelSize(std::max(1, c.width >> last),
                                                                        std::max(1, c.height >> last), c.format);
            EXPECT_LE(end, store->bytes() + store->dataSize()) << c.width << "x" << c.height;
        }
    }
    // A 4x4 pixel texture holds its one level and one pixel of tail, all 0xCD.
    FlatTexture* small = makeFlat();
    ASSERT_TRUE(small->create(4, 4, kTexFormatRGBA32, 0, 1, -1, nullptr));
    ASSERT_EQ(small->imageData()->byteSize(), 64u + 4u);
    for (uint32_t i = 0; i < small->imageData()->byteSize(); ++i)
        ASSERT_EQ(small->imageData()->bytes()[i], 0xCD) << i;

    // A native handle is wrapped; there is no store.
    device->clearCalls();
    FlatTexture* native = makeFlat();
    // Only the address of this local matters: create takes it as the native handle, and a null
    // there would make it allocate a store instead.
    int handle = 0;
    ASSERT_TRUE(native->create(32, 32, kTexFormatRGBA32, 0, 1, 1, &handle));
    EXPECT_EQ(native->imageData(), nullptr);
    EXPECT_NE(native->creationFlags() & kFlatTextureNative, 0);
    const auto attached = device->callsNamed("attachNativeTexture");
    ASSERT_EQ(attached.size(), 1u);
    EXPECT_EQ(attached[0].texture, native->gpuTextureId());
    EXPECT_EQ(attached[0].arguments[0], reinterpret_cast<intptr_t>(&handle));
    EXPECT_EQ(attached[0].arguments[1], 2);
}

// The preset is copied when the fixture creates the device, so it is chosen by an override and not
// in the test body, which runs too late for that.
class RestrictedFlatTextureTest : public FlatTextureTest {
protected:
    CapsPreset capsPreset() const override { return CapsPreset::RestrictedNpot; }
};

TEST_F(RestrictedFlatTextureTest, NonPowerOfTwoDataGoesUpScaledAndPadded) {
    FlatTexture* texture = makeFlat();
    ASSERT_TRUE(texture->create(100, 60, kTexFormatRGBA32, 1, 1, -1, nullptr));
    // getWidth and getHeight give the device's sides, rounded up to powers of two because this
    // texture has mips; the stored data remains 100x60.
    EXPECT_EQ(texture->getWidth(), 128);
    EXPECT_EQ(texture->getHeight(), 64);
    // A red top-left pixel, the rest 0xCD.
    ImageRef top;
    ASSERT_TRUE(texture->getWritableMipImage(0, 0, &top));
    top.pixels[0] = 0xFF;
    top.pixels[1] = 0;
    top.pixels[2] = 0;
    top.pixels[3] = 0xFF;
    device->clearCalls();
    texture->uploadToGpu();

    const auto uploads = device->callsNamed("uploadTexture");
    ASSERT_EQ(uploads.size(), 2u);
    // dimension, size, width, height, format, mips, flags, usage, colour
    EXPECT_EQ(uploads[0].texture, texture->gpuTextureId());
    EXPECT_EQ(uploads[0].arguments[2], 128);
    EXPECT_EQ(uploads[0].arguments[3], 64);
    // The chain is counted on the device sides: 128x64 has eight levels where 100x60 has seven.
    EXPECT_EQ(uploads[0].arguments[5], 8);
    // The readable texture adds 16 to the 1 that the padded copy below has.
    EXPECT_EQ(uploads[0].arguments[6], 17);  // readable
    EXPECT_EQ(uploads[1].texture, texture->secondGpuTextureId());
    EXPECT_EQ(uploads[1].arguments[2], 128);
    EXPECT_EQ(uploads[1].arguments[6], 1);
    EXPECT_EQ(texture->getSamplingGpuId(), texture->secondGpuTextureId());
    EXPECT_EQ(findTextureByGpuId(texture->gpuTextureId()), texture);
    EXPECT_EQ(findTextureByGpuId(texture->secondGpuTextureId()), texture);
    // The padded copy keeps the pixel in its corner and repeats the edges.
    EXPECT_EQ(uploads[1].bytes[0], 0xFF);
    EXPECT_EQ(uploads[1].bytes[1], 0);
    // Byte 509 is the green of the last pixel in the first row, beyond the 100 source pixels.
    // Green tells the two values apart: the repeated edge has 0xCD there, while the red corner
    // pixel has 0.
    EXPECT_EQ(uploads[1].bytes[(127 * 4) + 1], 0xCD);
    // Sampler state per id, with mips from the main store.
    const auto samplers = device->callsNamed("setTextureSampler");
    ASSERT_EQ(samplers.size(), 2u);
    EXPECT_EQ(samplers[0].texture, texture->gpuTextureId());
    EXPECT_EQ(samplers[0].arguments[4], 1);
    EXPECT_EQ(samplers[1].texture, texture->secondGpuTextureId());
    // The texture's own store survives its upload stores.
    ASSERT_NE(texture->imageData(), nullptr);
    EXPECT_EQ(texture->imageData()->referenceCount(), 1);
    EXPECT_EQ(texture->imageData()->bytes()[0], 0xFF);
}

TEST_F(RestrictedFlatTextureTest, UsageModeSixUploadsOnlyThePaddedCopy) {
    FlatTexture* texture = makeFlat();
    ASSERT_TRUE(texture->create(100, 60, kTexFormatRGBA32, 1, 1, -1, nullptr));
    // Set before the upload, which then makes the padded copy alone and stores it under the
    // texture's main id, so sampling needs no second one.
    texture->setUsageMode(kUsageModePadded);
    device->clearCalls();
    texture->uploadToGpu();
    const auto uploads = device->callsNamed("uploadTexture");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].texture, texture->gpuTextureId());
    EXPECT_EQ(uploads[0].arguments[2], 128);
    EXPECT_EQ(uploads[0].arguments[3], 64);
    EXPECT_EQ(uploads[0].arguments[7], kUsageModePadded);
    float texel[2];
    texture->getTexelSize(texel);
    EXPECT_FLOAT_EQ(texel[0], 1.0f / 128);
    EXPECT_FLOAT_EQ(texel[1], 1.0f / 64);
    EXPECT_FALSE(texture->hasSecondTexture());
    EXPECT_EQ(texture->getSamplingGpuId(), texture->gpuTextureId());
}

TEST_F(RestrictedFlatTextureTest, BlockDataScalesInRgbaAndPadsByBlocks) {
    FlatTexture* texture = makeFlat();
    ASSERT_TRUE(texture->create(130, 66, kTexFormatDXT1, 0, 1, 1, nullptr));
    // 132x68 and not 256x128: without mips the restricted device takes uneven sides, so only the
    // rounding to blocks applies.
    EXPECT_EQ(texture->getWidth(), 132);
    EXPECT_EQ(texture->getHeight(), 68);
    device->clearCalls();
    texture->uploadToGpu();
    const auto uploads = device->callsNamed("uploadTexture");
    ASSERT_EQ(uploads.size(), 2u);
    // Scaled in RGBA; padded by block copy in the data's own format.
    EXPECT_EQ(uploads[0].arguments[4], kTexFormatRGBA32);
    EXPECT_EQ(uploads[0].arguments[2], 132);
    EXPECT_EQ(uploads[0].arguments[3], 68);
    EXPECT_EQ(uploads[1].arguments[4], kTexFormatDXT1);
    // 33 * 17 blocks of 8 bytes, 4488 in all.
    EXPECT_EQ(uploads[1].arguments[1], mipLevelSize(132, 68, kTexFormatDXT1));
}

// A crunched stream is no grid of blocks: a device that wants power-of-two
// sides gets copies made from its decoded levels, and a stream that does not
// decode uploads nothing (the padded copy once read the stream as blocks,
// past the end of a store sized for it).
TEST_F(RestrictedFlatTextureTest, AnUndecodableCrunchedStreamOfUnevenSidesUploadsNothing) {
    FlatTexture* texture = makeFlat();
    ASSERT_TRUE(texture->create(5, 6, kTexFormatCrunchedDXT1, kFlatTextureMips, 1, -1, nullptr));
    std::vector<uint8_t> stream(112, 0xCD);
    // Loading accepts the bytes although they do not decode. The failure shows only in
    // uploadToGpu, so the capture is opened after this step.
    ASSERT_TRUE(texture->loadRawTextureData(stream.data(), static_cast<int32_t>(stream.size())));
    ReportCapture capture;
    device->clearCalls();
    texture->uploadToGpu();
    EXPECT_TRUE(device->callsNamed("uploadTexture").empty());
    EXPECT_GT(capture.count(), 0u);
}

TEST_F(RestrictedFlatTextureTest, ACrunchedStreamOfUnevenSidesPadsItsDecodedBlocks) {
    const std::vector<uint8_t> stream = readCrunchFixture("odd20x12_dxt1_q128.crn");
    const std::vector<uint8_t> blocks = readCrunchFixture("odd20x12_dxt1_q128.bin");
    ASSERT_FALSE(stream.empty());
    // Level 0 of 20x12 is 5 by 3 blocks of 8 bytes, 120 in all; the check keeps the row
    // comparisons at the end inside the fixture's data.
    ASSERT_GE(blocks.size(), 120u);
    FlatTexture* texture = makeFlat();
    ASSERT_TRUE(texture->create(20, 12, kTexFormatCrunchedDXT1, kFlatTextureMips, 1, 5, nullptr));
    ASSERT_TRUE(texture->loadRawTextureData(stream.data(), static_cast<int32_t>(stream.size())));
    texture->setUsageMode(kUsageModePadded);
    device->clearCalls();
    texture->uploadToGpu();
    const auto uploads = device->callsNamed("uploadTexture");
    ASSERT_EQ(uploads.size(), 1u);
    // dimension, size, width, height, format: the padded copy in DXT1.
    EXPECT_EQ(uploads[0].arguments[2], 32);
    EXPECT_EQ(uploads[0].arguments[3], 16);
    EXPECT_EQ(uploads[0].arguments[4], kTexFormatDXT1);
    ASSERT_GE(uploads[0].bytes.size(), static_cast<size_t>(mipLevelSize(32, 16, kTexFormatDXT1)));
    // Each of the three rows of five decoded blocks starts a padded row of eight.
    for (size_t row = 0; row < 3; ++row) {
        // A decoded row is 5 * 8 = 40 bytes and a row of the 32-pixel-wide upload is 8 * 8 = 64,
        // so row 2 compares bytes 80 to 120 with bytes 128 to 168. A plain copy of the blocks
        // without padding would fail from row 1 on.
        EXPECT_TRUE(std::equal(blocks.begin() + static_cast<long>(row * 40),
                               blocks.begin() + static_cast<long>(row * 40 + 40),
                               uploads[0].bytes.begin() + static_cast<long>(row * 64)))
            << "block row " << row;
    }
}

TEST_F(FlatTextureTest, AnUnreadableTextureDropsItsStoreAfterUpload) {
    FlatTexture* texture = makeFlat(false);
    ASSERT_TRUE(texture->create(64, 64, kTexFormatRGBA32, 1, 1, -1, nullptr));
    device->clearCalls();
    texture->uploadToGpu();
    const auto uploads = device->callsNamed("uploadTexture");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].arguments[6], 1);
    EXPECT_EQ(uploads[0].arguments[5], 7);
    // The pixels are given up once the device has them, which is why the second uploadToGpu below
    // can only report and adds no upload.
    EXPECT_EQ(texture->imageData(), nullptr);
    EXPECT_TRUE(texture->isUploaded());
    ASSERT_EQ(device->callsNamed("textureUpdateStep").size(), 1u);
    ReportCapture capture;
    texture->uploadToGpu();
    EXPECT_TRUE(capture.contains("no pixel data"));
    EXPECT_EQ(device->callsNamed("uploadTexture").size(), 1u);

    // The mip limit applies to the next upload; release deletes the GPU texture.
    texture->releaseGpuTexture(false);
    EXPECT_EQ(device->callsNamed("deleteTexture").size(), 1u);
    EXPECT_FALSE(texture->isUploaded());
}

TEST_F(FlatTextureTest, AReadableTextureReuploadsAfterAReset) {
    FlatTexture* texture = makeFlat();
    ASSERT_TRUE(texture->create(64, 64, kTexFormatRGBA32, 1, 1, -1, nullptr));
    texture->uploadToGpu();
    // The upload held references of its own: the texture's store is intact.
    ASSERT_NE(texture->imageData(), nullptr);
    EXPECT_EQ(texture->imageData()->referenceCount(), 1);
    EXPECT_EQ(texture->imageData()->bytes()[0], 0xCD);
    // Set before the reupload, which applies it: the top level is dropped, so 64x64 with 7 levels
    // goes up as 32x32 with 6. That needs the store to be still there, hence the readable texture.
    setGlobalMipLimit(1, false);
    device->clearCalls();
    reuploadAllTextures(true, true, false);
    ASSERT_EQ(device->callsNamed("deleteTexture").size(), 1u);
    const auto uploads = device->callsNamed("uploadTexture");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].arguments[2], 32);
    EXPECT_EQ(uploads[0].arguments[5], 6);
}

TEST_F(FlatTextureTest, ASharedStoreIsCopiedBeforeAWrite) {
    FlatTexture* texture = makeFlat();
    ASSERT_TRUE(texture->create(4, 4, kTexFormatRGBA32, 0, 1, 1, nullptr));
    TextureImageData* shared = texture->imageData();
    // Raises the count to 2, as a second owner would. getWritableMipImage then has to give the
    // texture a store of its own and let go of this one, which leaves the test's reference as the
    // only one.
    shared->retain();
    ImageRef image;
    ASSERT_TRUE(texture->getWritableMipImage(0, 0, &image));
    EXPECT_NE(texture->imageData(), shared);
    EXPECT_EQ(shared->referenceCount(), 1);
    image.pixels[0] = 1;
    EXPECT_EQ(shared->bytes()[0], 0xCD);
    // Pairs with the retain above and gives up the last reference, so shared must not be used
    // after it.
    shared->releaseStore();
}

}  // namespace
}  // namespace engine::test
