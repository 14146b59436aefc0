// PNG and JPEG bytes into flat textures: decoder choice by the first byte,
// the decoded rows' order, compression with mips, and undecodable data.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/device/GpuCaps.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/TextureFixture.h"
#include "gfx/textures/TextureImageLoading.h"
#include "gfx/textures/images/ImageCodecs.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/TextureSizes.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Builds textures and encoded images for the tests below. Images are encoded on the spot from
// known pixels, so a test can compare what was loaded with what went in.
class TextureImageLoadingTest : public TextureFixture {
protected:
    FlatTexture* makeTexture() {
        return static_cast<FlatTexture*>(
            createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    }
    // A 4 x 2 RGBA image whose texel (x, y) is (10 x + 1, 50 y + 2, 30, 200).
    static std::vector<uint8_t> pattern() {
        std::vector<uint8_t> pixels(4 * 2 * 4);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 4; ++x) {
                // Rows are tightly packed at 16 bytes each: texel (3, 1) starts at byte (1 * 4 +
                // 3) * 4 = 28 and holds 31, 52, 30, 200.
                uint8_t* p = pixels.data() + (y * 4 + x) * 4;
                p[0] = static_cast<uint8_t>(10 * x + 1);
                p[1] = static_cast<uint8_t>(50 * y + 2);
                p[2] = 30;
                p[3] = 200;
            }
        return pixels;
    }
    static std::vector<uint8_t> png(std::vector<uint8_t> pixels, int32_t width, int32_t height) {
        DynamicArray<uint8_t> out(kMemDefault);
        // EXPECT is used since the fatal ASSERT macros need a function returning void. A failed
        // encode is therefore reported, and the test goes on with whatever bytes there are.
        EXPECT_TRUE(encodeImageToPng(ImageRef(width, height, width * 4, kTexFormatRGBA32, pixels.data()), out));
        return std::vector<uint8_t>(out.begin(), out.end());
    }
};

// The pattern differs in every texel, so a flipped or shifted row would show up in the comparison.
TEST_F(TextureImageLoadingTest, APngLoadsAsArgbInTheSameRowOrder) {
    const std::vector<uint8_t> pixels = pattern();
    const std::vector<uint8_t> bytes = png(pixels, 4, 2);
    FlatTexture* texture = makeTexture();
    ReportCapture capture;
    // The fourth argument selects compression, with 0 for none. The last one decides whether the
    // pixels stay readable: false here, and isReadable() holds at the end; the JPEG test passes
    // true and expects the opposite.
    ASSERT_TRUE(loadImageIntoTexture(bytes.data(), texture, static_cast<int32_t>(bytes.size()), 0, false));
    EXPECT_EQ(capture.count(), 0u);
    const TextureImageData* store = texture->imageData();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->format, kTexFormatARGB32);
    EXPECT_EQ(store->width, 4);
    EXPECT_EQ(store->height, 2);
    EXPECT_EQ(texture->creationFlags(), kFlatTextureNoFill);
    for (int32_t i = 0; i < 8; ++i) {
        // The same four channels with alpha moved to the front: texel 1 is 11, 2, 30, 200 in the
        // source and starts 200, 11, 2 in the store.
        const uint8_t* argb = store->bytes() + i * 4;
        const uint8_t* rgba = pixels.data() + i * 4;
        EXPECT_EQ(argb[0], rgba[3]) << i;
        EXPECT_EQ(argb[1], rgba[0]) << i;
        EXPECT_EQ(argb[2], rgba[1]) << i;
    }
    EXPECT_TRUE(texture->isReadable());
}

TEST_F(TextureImageLoadingTest, AJpegLoadsAsRgb) {
    std::vector<uint8_t> pixels(16 * 16 * 4, 0x80);
    DynamicArray<uint8_t> out(kMemDefault);
    ASSERT_TRUE(encodeImageToJpeg(ImageRef(16, 16, 64, kTexFormatRGBA32, pixels.data()), out, 90));
    FlatTexture* texture = makeTexture();
    ASSERT_TRUE(loadImageIntoTexture(out.data(), texture, out.size(), 0, true));
    ASSERT_NE(texture->imageData(), nullptr);
    EXPECT_EQ(texture->imageData()->format, kTexFormatRGB24);
    EXPECT_EQ(texture->imageData()->width, 16);
    // JPEG is lossy, so even a uniform grey is compared with a tolerance.
    EXPECT_NEAR(texture->imageData()->bytes()[0], 0x80, 3);
    EXPECT_FALSE(texture->isReadable());
}

TEST_F(TextureImageLoadingTest, CompressingBuildsDxt5LevelsForAMipmappedTexture) {
    std::vector<uint8_t> pixels(8 * 8 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : 0x40);
    const std::vector<uint8_t> bytes = png(pixels, 8, 8);
    FlatTexture* texture = makeTexture();
    // The texture starts as a 2 x 2 RGBA32 one with mips. Loading has to replace its size and
    // format but keep the mips flag, which is what makes the load build a chain.
    ASSERT_TRUE(texture->create(2, 2, kTexFormatRGBA32, kFlatTextureMips, 1, -1, nullptr));
    ASSERT_TRUE(textureWantsMipChain(*texture));
    ASSERT_TRUE(loadImageIntoTexture(bytes.data(), texture, static_cast<int32_t>(bytes.size()), 2, false));
    const TextureImageData* store = texture->imageData();
    EXPECT_EQ(store->format, kTexFormatDXT5);
    // Levels of 8, 4, 2 and 1 texels a side.
    EXPECT_EQ(store->mipCount, 4);
    EXPECT_EQ(texture->creationFlags(), kFlatTextureMips | kFlatTextureNoFill);
    // Every level's first block holds an opaque alpha endpoint and the colour.
    for (int32_t mip = 0; mip < store->mipCount; ++mip) {
        // A DXT5 block is 16 bytes: the first 8 hold alpha, starting with its two endpoints, and
        // the last 8 hold colour, starting with a 16-bit endpoint in bytes 8 and 9. Grey 0x40
        // gives a nonzero endpoint, so zeros there would mean a level that was never written.
        const uint8_t* block = store->mipData(0, mip);
        EXPECT_EQ(block[0], 255) << "mip " << mip;
        EXPECT_NE(block[8] | block[9], 0) << "mip " << mip;
    }

    // Without Dxt5 on the device nothing is compressed.
    getGpuCaps()->textureFormatSupported[kTexFormatDXT5] = false;
    // The same bytes and compression argument as above, so only the device's missing support can
    // account for the uncompressed format.
    FlatTexture* plain = makeTexture();
    ASSERT_TRUE(loadImageIntoTexture(bytes.data(), plain, static_cast<int32_t>(bytes.size()), 2, false));
    EXPECT_EQ(plain->imageData()->format, kTexFormatARGB32);
}

TEST_F(TextureImageLoadingTest, AnOddSizedImageCompressesOnlyTheLevelsItsStoreHolds) {
    // 5 wide rounds to 8: the texture counts 4 levels where the image's chain
    // has 3. The store holds all four and the fourth, 1x1, repeats the third.
    std::vector<uint8_t> pixels(5 * 5 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : 0x90);
    const std::vector<uint8_t> bytes = png(pixels, 5, 5);
    FlatTexture* texture = makeTexture();
    ASSERT_TRUE(texture->create(4, 4, kTexFormatRGBA32, kFlatTextureMips, 1, -1, nullptr));
    ASSERT_TRUE(loadImageIntoTexture(bytes.data(), texture, static_cast<int32_t>(bytes.size()), 1, false));
    const TextureImageData* store = texture->imageData();
    EXPECT_EQ(store->mipCount, 4);
    ASSERT_EQ(static_cast<uint64_t>(store->imageSize), textureChainSize64(5, 5, kTexFormatDXT5, 4));
    // Each level is checked because the fourth has no counterpart in the image's own chain, and
    // would hold no valid block if the load stopped after three.
    for (int32_t mip = 0; mip < 4; ++mip) EXPECT_EQ(store->mipData(0, mip)[0], 255) << "mip " << mip;
    // 16 bytes are one whole DXT5 block, all that a level this small needs.
    EXPECT_EQ(std::memcmp(store->mipData(0, 2), store->mipData(0, 3), 16), 0);
}

// Bad data is not a failed load: the call still returns true, and the texture ends up with a fixed
// single-level RGB24 picture in place of the image.
TEST_F(TextureImageLoadingTest, UndecodableDataLeavesTheMarkerPictureAndAWarning) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const std::vector<uint8_t> good = png(pattern(), 4, 2);
    // The first byte picks the decoder, so the cases reach the JPEG path, the PNG path and
    // neither. Twelve bytes of the PNG cover its 8-byte signature and the first chunk's length,
    // but none of the header's contents.
    const Case cases[] = {
        {"a JPEG marker and nothing else", {0xFF}},
        {"a PNG signature cut short", std::vector<uint8_t>(good.begin(), good.begin() + 12)},
        {"neither", {0x12, 0x34, 0x56}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so that a warning from an earlier one cannot satisfy the
        // check below.
        ReportCapture capture;
        FlatTexture* texture = makeTexture();
        ASSERT_TRUE(loadImageIntoTexture(c.bytes.data(), texture, static_cast<int32_t>(c.bytes.size()), 0, false));
        const TextureImageData* store = texture->imageData();
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->width, kFailedImageSide);
        EXPECT_EQ(store->format, kTexFormatRGB24);
        EXPECT_EQ(store->mipCount, 1);
        EXPECT_EQ(std::memcmp(store->bytes(), failedImagePicture(), kFailedImageBytes), 0);
        EXPECT_TRUE(capture.contains("could not be decoded"));
    }
}

TEST_F(TextureImageLoadingTest, CreatingFromImageBytesUploads) {
    const std::vector<uint8_t> bytes = png(pattern(), 4, 2);
    // Calls recorded before this point are dropped, so the single upload counted below comes from
    // the creation itself.
    device->clearCalls();
    FlatTexture* texture = createTextureFromImage(bytes.data(), static_cast<int32_t>(bytes.size()), false);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getDataWidth(), 4);
    EXPECT_EQ(device->callsNamed("uploadTexture").size(), 1u);
}

// An 8 x 8 image, 0 in its left half and 200 in its right (alpha 255): each
// mip halves it until the 1 x 1 level holds their mean.
std::vector<uint8_t> halves() {
    std::vector<uint8_t> pixels(8 * 8 * 4);
    for (int32_t i = 0; i < 64; ++i) {
        // The column is i % 8: texel 11 is in column 3 and gets 0, texel 12 is in column 4 and
        // gets 200.
        const uint8_t value = i % 8 < 4 ? 0 : 200;
        uint8_t* p = pixels.data() + i * 4;
        p[0] = p[1] = p[2] = value;
        p[3] = 255;
    }
    return pixels;
}

// The red channel of texel x of row 0 of each level, in the ARGB32 chain of an 8 x 8 image.
std::vector<int32_t> levelReds(const uint8_t* chain) {
    struct Texel {
        size_t levelOffset;
        int32_t x;
    };
    std::vector<int32_t> reds;
    // Levels lie back to back at 4 bytes a texel: 8 x 8 takes 256 bytes, 4 x 4 takes 64 and 2 x 2
    // takes 16, so they start at 0, 256, 320 and 336. The first and last texels of row 0 are
    // sampled, and the 1 added to the offset skips alpha.
    for (const Texel& t : {Texel{0, 0}, Texel{0, 7}, Texel{256, 0}, Texel{256, 3}, Texel{320, 0}, Texel{320, 1},
                           Texel{336, 0}})
        reds.push_back(chain[t.levelOffset + size_t(t.x) * 4 + 1]);
    return reds;
}

TEST_F(TextureImageLoadingTest, AMipmappedTextureUploadsTheLevelsBuiltFromTheLoadedImage) {
    const std::vector<uint8_t> bytes = png(halves(), 8, 8);
    FlatTexture* texture = makeTexture();
    ASSERT_TRUE(texture->create(2, 2, kTexFormatRGBA32, kFlatTextureMips, 1, -1, nullptr));
    device->clearCalls();
    ASSERT_TRUE(loadImage(texture, bytes.data(), static_cast<int32_t>(bytes.size()), 0, false));
    const TextureImageData* store = texture->imageData();
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->format, kTexFormatARGB32);
    ASSERT_EQ(store->mipCount, 4);
    // The edge between the halves falls between texels down to the 2 x 2 level, so 0 and 200 stay
    // unmixed. Only the 1 x 1 level averages them: (0 + 200 + 0 + 200) / 4 = 100.
    const std::vector<int32_t> expected = {0, 200, 0, 200, 0, 200, 100};
    const std::vector<int32_t> stored = levelReds(store->bytes());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(stored[i], expected[i], 1) << i;

    const auto uploads = device->callsNamed("uploadTexture");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].arguments[5], 4) << "the whole chain";
    // 256 + 64 + 16 + 4 bytes, the four levels together.
    ASSERT_EQ(uploads[0].bytes.size(), 340u);
    const std::vector<int32_t> uploaded = levelReds(uploads[0].bytes.data());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(uploaded[i], expected[i], 1) << i;
}

TEST_F(TextureImageLoadingTest, FinishingACreatedTextureRegistersItAndUploadsItsRebuiltLevels) {
    auto* texture = static_cast<FlatTexture*>(createObjectFactory<FlatTexture>(kMemDefault, 0));
    ASSERT_NE(texture, nullptr);
    // An object from the factory has no instance id yet; finishTextureCreation below has to assign
    // one.
    ASSERT_EQ(texture->getInstanceId(), 0);
    ASSERT_TRUE(texture->create(8, 8, kTexFormatARGB32, kFlatTextureMips, 1, -1, nullptr));
    const std::vector<uint8_t> rgba = halves();
    std::vector<uint8_t> argb(rgba.size());
    // The texture is ARGB32 while halves() gives RGBA, so alpha moves to the front of each texel.
    for (size_t i = 0; i < rgba.size(); i += 4) {
        argb[i] = rgba[i + 3];
        argb[i + 1] = rgba[i];
        argb[i + 2] = rgba[i + 1];
        argb[i + 3] = rgba[i + 2];
    }
    ImageRef level;
    ASSERT_TRUE(texture->getWritableMipImage(0, 0, &level));
    // Only level 0 is filled, 8 texels of 4 bytes a row. The right values in the smaller levels of
    // the upload can then only come from the finishing call.
    for (int32_t y = 0; y < 8; ++y) std::memcpy(level.row(y), argb.data() + y * 32, 32);
    device->clearCalls();

    finishTextureCreation(texture);
    ASSERT_NE(texture->getInstanceId(), 0);
    EXPECT_EQ(resolveInstanceId(texture->getInstanceId()), texture);
    const auto uploads = device->callsNamed("uploadTexture");
    ASSERT_EQ(uploads.size(), 1u) << "uploaded once";
    ASSERT_EQ(uploads[0].bytes.size(), 340u);
    const std::vector<int32_t> expected = {0, 200, 0, 200, 0, 200, 100};
    const std::vector<int32_t> uploaded = levelReds(uploads[0].bytes.data());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(uploaded[i], expected[i], 1) << i;
    destroyObject(texture);
    // Null must be accepted without effect.
    finishTextureCreation(nullptr);
}

}  // namespace
}  // namespace engine::test
