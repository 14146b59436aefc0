// FlatTexture's pixel reads and writes, apply, the render-target read-back,
// compression, encoding and raw loads over a recording device.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/log/Report.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/TextureFixture.h"
#include "gfx/textures/images/TextureSizes.h"
#include "gfx/textures/ReportedIds.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Every test works on textures made here, named 'probe' unless told otherwise, so report texts can
// be matched in full.
class FlatTexturePixelsTest : public TextureFixture {
protected:
    void SetUp() override {
        TextureFixture::SetUp();
        // Some reports are given only once per text, and the textures share a name. Without this
        // reset a message already seen in an earlier test would be held back, and the capture
        // would find nothing.
        clearReportOnce();
    }
    FlatTexture* makeFlat(const char* name = "probe") {
        auto* texture = static_cast<FlatTexture*>(
            createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        texture->setName(name);
        return texture;
    }
    // A DXT1 texture whose every block is one solid red.
    FlatTexture* makeRedDxt1(int32_t width, int32_t height) {
        FlatTexture* texture = makeFlat();
        EXPECT_TRUE(texture->create(width, height, kTexFormatDXT1, kFlatTextureMips, 1, -1, nullptr));
        TextureImageData* store = texture->imageData();
        // imageSize spans the whole mip chain, so the loop fills the blocks of every level and not
        // just the top one. The bound keeps the last 8-byte copy inside the image.
        for (int32_t at = 0; at + 8 <= store->imageSize; at += 8) {
            const uint8_t block[8] = {0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0};
            std::memcpy(store->bytes() + at, block, 8);
        }
        return texture;
    }
    static bool isColor(const Color32& pixel, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        return pixel.r == r && pixel.g == g && pixel.b == b && pixel.a == a;
    }
};

TEST_F(FlatTexturePixelsTest, CheckReadableNamesWhatIsMissingOncePerText) {
    struct Case {
        const char* name;
        bool store;
        bool readable;
        const char* report;
    };
    // Each row produces a different text, so the once-per-text rule does not silence a later row.
    // With no store, the readable flag decides between the last two messages.
    const Case cases[] = {
        {"a zero side", true, true, "Texture 'probe' has a side of 0 (0x4)"},
        {"no store, readable", false, true, "Texture 'probe' has no pixel data"},
        {"no store, not readable", false, false, "Texture 'probe' is not readable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlatTexture* texture = makeFlat();
        texture->setReadable(c.readable);
        if (c.store) {
            // A side of 0 is accepted at creation; the refusal comes only when the pixels are
            // read.
            ASSERT_TRUE(texture->create(0, 4, kTexFormatRGBA32, 0, 1, -1, nullptr));
        }
        ReportCapture capture;
        ReportedIds ids;
        EXPECT_FALSE(texture->checkReadable());
        // A refused read returns opaque white rather than failing, so callers always get a colour.
        const ColorF white = texture->getPixel(0, 0, 0);
        EXPECT_EQ(white.r, 1.0f);
        EXPECT_EQ(white.a, 1.0f);
        EXPECT_EQ(texture->getPixelBilinear(0, 0.5f, 0.5f).g, 1.0f);
        // Three calls were refused with the same text: checkReadable, getPixel and
        // getPixelBilinear. Only the first of them is reported.
        EXPECT_EQ(capture.count(), 1u);
        EXPECT_TRUE(capture.contains(c.report)) << (capture.count() ? capture.messages()[0] : "");
        ASSERT_TRUE(ids.allCarry(texture->getInstanceId()));
        EXPECT_EQ(ids.all()[0].typeFlags, 0x100u);
    }
}

TEST_F(FlatTexturePixelsTest, ReadsCheckTheImageAndMipAndAnEmptyBlockReadsNothing) {
    FlatTexture* texture = makeFlat();
    ColorF untouched[1] = {ColorF{0.25f, 0.25f, 0.25f, 0.25f}};
    // An empty block succeeds before any check, even without a store.
    EXPECT_TRUE(texture->getPixelsBlock(0, 0, 0, 4, 0, untouched, 0));
    // Nothing was written either, so a caller's buffer is left alone when the block is empty.
    EXPECT_EQ(untouched[0].r, 0.25f);

    ASSERT_TRUE(texture->create(4, 4, kTexFormatRGBA32, kFlatTextureMips, 1, -1, nullptr));
    {
        ReportCapture capture;
        EXPECT_EQ(texture->getPixel(1, 0, 0).b, 1.0f);
        EXPECT_TRUE(capture.contains("image index 1 is out of range; the largest is 0"));
    }
    {
        ReportCapture capture;
        ColorF out[4];
        // Sides of 4 give levels 0 to 2, so mip 3 is the first one out of range.
        EXPECT_FALSE(texture->getPixelsBlock(0, 0, 1, 1, 3, out, 0));
        EXPECT_TRUE(capture.contains("mip level 3 is out of range (3 levels)"));
    }
    // Green tells this pixel from its neighbours: it is 0 here, while the untouched pixels hold
    // the store's non-zero fill.
    texture->setPixel(0, 1, 2, ColorF{1, 0, 0, 1});
    EXPECT_EQ(texture->getPixel(0, 1, 2).g, 0.0f);
    // Repeat wraps (5, 6) onto (1, 2); clamp does not.
    EXPECT_EQ(texture->getPixel(0, 5, 6).g, 0.0f);
    // Repeating takes 5 and 6 modulo 4, which gives 1 and 2. Clamping stops both at 3, and pixel
    // (3, 3) was never written, so its green is not 0.
    texture->samplerSettings().wrapMode = 1;
    EXPECT_NE(texture->getPixel(0, 5, 6).g, 0.0f);
    Color32 block[4];
    // The arguments are left, top, width, height and mip, then the buffer and the image. The first
    // pixel returned is therefore the one at (1, 2).
    ASSERT_TRUE(texture->getPixelsBlock32(1, 2, 2, 1, 0, block, 0));
    EXPECT_TRUE(isColor(block[0], 255, 0, 0, 255));
}

TEST_F(FlatTexturePixelsTest, ReadPixelsRgba32DecodesBlocksIntoTheirRoundedSides) {
    FlatTexture* texture = makeRedDxt1(16, 16);
    std::vector<Color32> pixels(64);
    struct Case {
        int32_t mip, count;
        bool succeeds;
    };
    // Level 2 is 4x4 and needs 16 pixels. Level 3 is only 2x2, but it is decoded as a whole 4x4
    // block and needs 16 as well. Level 0 needs 256, so 255 is one short.
    for (const Case c : {Case{2, 16, true}, Case{3, 16, true}, Case{2, 15, false}, Case{0, 255, false}}) {
        SCOPED_TRACE(testing::Message() << "mip " << c.mip << " count " << c.count);
        // Refilled for each row, so that pixels left over from an earlier decode cannot satisfy
        // the check.
        std::fill(pixels.begin(), pixels.end(), Color32{1, 2, 3, 4});
        ReportCapture capture;
        EXPECT_EQ(texture->readPixelsRgba32(c.mip, pixels.data(), c.count), c.succeeds);
        if (c.succeeds) {
            EXPECT_TRUE(std::all_of(pixels.begin(), pixels.begin() + 16,
                                    [](const Color32& p) { return isColor(p, 255, 0, 0, 255); }));
            // The first pixel past the sixteen keeps its marker, so the decode did not write
            // beyond the block.
            EXPECT_TRUE(isColor(pixels[16], 1, 2, 3, 4));
        } else {
            EXPECT_TRUE(capture.contains("buffer of")) << capture.count();
        }
    }
    // 6 x 6 is no multiple of the block: decoded rounded to 8 x 8, the 6 x 6 region copied.
    FlatTexture* odd = makeRedDxt1(8, 8);
    // The sides are changed in the store directly, which leaves the blocks of the 8x8 image in
    // place, enough for the rounded decode.
    odd->imageData()->width = 6;
    odd->imageData()->height = 6;
    // 36 pixels for the region and one more as a marker. Were the rounded 8x8 size written out
    // instead, that marker would be overwritten.
    std::vector<Color32> region(37, Color32{1, 2, 3, 4});
    {
        ReportCapture capture;
        EXPECT_FALSE(odd->readPixelsRgba32(0, region.data(), 35));
        EXPECT_TRUE(capture.contains("35 pixels cannot hold the 6x6"));
    }
    ASSERT_TRUE(odd->readPixelsRgba32(0, region.data(), 36));
    EXPECT_TRUE(isColor(region[35], 255, 0, 0, 255));
    EXPECT_TRUE(isColor(region[36], 1, 2, 3, 4));

    FlatTexture* plain = makeFlat();
    // An uncompressed format takes the direct route, with ARGB bytes turned into RGBA order. Pixel
    // (3, 3) of a 4-wide image is index 15, the last one, so a count of 15 must be refused.
    ASSERT_TRUE(plain->create(4, 4, kTexFormatARGB32, 0, 1, -1, nullptr));
    plain->setPixel(0, 3, 3, ColorF{0, 1, 0, 1});
    ReportCapture capture;
    EXPECT_FALSE(plain->readPixelsRgba32(0, region.data(), 15));
    EXPECT_TRUE(capture.contains("15 pixels cannot hold the 4x4"));
    ASSERT_TRUE(plain->readPixelsRgba32(0, region.data(), 16));
    EXPECT_TRUE(isColor(region[15], 0, 255, 0, 255));
}

TEST_F(FlatTexturePixelsTest, WritesOnlyLandWhenTheyFitAndNeverReachAClone) {
    FlatTexture* texture = makeFlat();
    ASSERT_TRUE(texture->create(4, 4, kTexFormatRGBA32, kFlatTextureMips, 1, -1, nullptr));
    TextureImageData* shared = texture->imageData();
    // Raises the reference count by hand, which makes the texture treat its store as shared.
    // releaseStore at the end gives this reference back.
    shared->retain();  // a clone holds the store too
    // Covers all the store's bytes, so the later comparison would notice a change in any level.
    const std::vector<uint8_t> before(shared->bytes(), shared->bytes() + shared->dataSize());
    std::vector<Color32> pixels(16, Color32{9, 8, 7, 6});
    {
        ReportCapture capture;
        // One pixel short of the 16 in level 0. The two rectangles after it fail as well: columns
        // 3 and 4 pass the right side of a 4-wide level, and a width of 0 covers nothing. All
        // three are dropped without a report.
        texture->writePixelsRgba32(0, pixels.data(), 15);
        texture->writePixelsRgba32Rect(3, 0, 2, 1, 0, pixels.data());
        texture->writePixelsRgba32Rect(0, 0, 0, 1, 0, pixels.data());
        EXPECT_EQ(capture.count(), 0u);
    }
    texture->writePixelsRgba32(0, pixels.data(), 16);
    // The first write that fits moves the texture to a store of its own, and the shared one keeps
    // its bytes. Writing in place would change the clone's pixels too.
    EXPECT_NE(texture->imageData(), shared);
    EXPECT_EQ(std::vector<uint8_t>(shared->bytes(), shared->bytes() + shared->dataSize()), before);
    EXPECT_EQ(texture->imageData()->bytes()[0], 9);
    // The rectangle lands at (1, 1) of mip 1 (2 x 2): its last pixel only.
    texture->writePixelsRgba32Rect(1, 1, 1, 1, 1, std::vector<Color32>(1, Color32{1, 2, 3, 4}).data());
    // Pixel (1, 1) of a 2-wide level is index 3, so it starts at byte 12. Byte 0 still has the
    // fill of a new store, which shows that the rest of the mip was left alone.
    const uint8_t* mip1 = texture->imageData()->mipData(0, 1);
    EXPECT_EQ(mip1[12], 1);
    EXPECT_EQ(mip1[0], 0xCD);
    shared->releaseStore();
}

TEST_F(FlatTexturePixelsTest, RawLoadsCopyExactlyOneImageAndReinitialiseCrunchedStores) {
    FlatTexture* texture = makeFlat();
    ASSERT_TRUE(texture->create(2, 2, kTexFormatRGBA32, 0, 1, -1, nullptr));
    std::vector<uint8_t> bytes(20);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    // The image is 2 x 2 x 4 = 16 bytes. With 15 the load fails as a whole, while 20 is accepted
    // and only the first 16 are copied.
    EXPECT_FALSE(texture->loadRawTextureData(bytes.data(), 15));
    ASSERT_TRUE(texture->loadRawTextureData(bytes.data(), 20));
    const TextureImageData* store = texture->imageData();
    EXPECT_EQ(store->bytes()[15], 16);
    EXPECT_EQ(store->bytes()[16], 0xCD);  // the tail pixel is not the image's

    FlatTexture* crunched = makeFlat();
    // A crunched image has no fixed size for its sides, so the length of the loaded data becomes
    // the image size. The format and the four levels are kept from creation.
    ASSERT_TRUE(crunched->create(8, 8, kTexFormatCrunchedDXT1, kFlatTextureMips, 1, -1, nullptr));
    ASSERT_TRUE(crunched->loadRawTextureData(bytes.data(), 20));
    store = crunched->imageData();
    EXPECT_EQ(store->imageSize, 20);
    EXPECT_EQ(store->imageCount, 1);
    EXPECT_EQ(store->format, kTexFormatCrunchedDXT1);
    EXPECT_EQ(store->mipCount, 4);
    EXPECT_EQ(store->bytes()[19], 20);
}

TEST_F(FlatTexturePixelsTest, ApplyWithBothFlagsRebuildsUploadsAndDropsThePixels) {
    FlatTexture* texture = makeFlat();
    ASSERT_TRUE(texture->create(2, 2, kTexFormatRGBA32, kFlatTextureMips, 1, -1, nullptr));
    std::vector<Color32> pixels(4, Color32{200, 100, 50, 255});
    // Writes level 0 only. The 1x1 level still has the fill 0xCD, which is 205, so the 200 found
    // at byte 16 can only come from the rebuild.
    texture->writePixelsRgba32(0, pixels.data(), 4);
    // The order matters: the rebuild has to come before the upload so that the device gets the new
    // levels, and the pixels can be dropped only once they have been sent.
    texture->apply(true, true);
    const auto uploads = device->callsNamed("uploadTexture");
    ASSERT_EQ(uploads.size(), 1u);
    // Two levels, 16 + 4 bytes.
    ASSERT_EQ(uploads[0].bytes.size(), 20u);
    EXPECT_EQ(uploads[0].bytes[16], 200);  // the 1 x 1 level was rebuilt
    EXPECT_EQ(texture->imageData(), nullptr);
    EXPECT_FALSE(texture->isReadable());
    // With the pixels gone there is nothing to send again if the device loses its copy.
    EXPECT_FALSE(texture->canReupload());
}

TEST_F(FlatTexturePixelsTest, MipRebuildsAndResizesRefuseWhatTheyCannotDo) {
    FlatTexture* blocks = makeRedDxt1(8, 8);
    {
        ReportCapture capture;
        blocks->rebuildMipmaps();
        EXPECT_TRUE(capture.contains("cannot be built"));
    }
    FlatTexture* texture = makeFlat();
    ASSERT_TRUE(texture->create(4, 4, kTexFormatRGBA32, 0, 1, -1, nullptr));
    {
        ReportCapture capture;
        // Refused by the target format alone; the texture itself is readable and uncompressed.
        EXPECT_FALSE(texture->resize(8, 8, kTexFormatDXT5, false));
        EXPECT_TRUE(capture.contains("compressed format"));
    }
    // An 8x2 texture has four levels, because the larger side sets the count: 8, 4, 2, 1. The
    // format changes in the same call.
    ASSERT_TRUE(texture->resize(8, 2, kTexFormatRGB24, true));
    EXPECT_EQ(texture->getDataWidth(), 8);
    EXPECT_EQ(texture->getMipCount(), 4);
    EXPECT_EQ(texture->getFormat(), kTexFormatRGB24);
    // From here the same kind of resize that just worked is refused, this time for the missing
    // readability.
    texture->setReadable(false);
    ReportCapture capture;
    EXPECT_FALSE(texture->resize(4, 4, kTexFormatRGBA32, false));
    EXPECT_TRUE(capture.contains("not readable"));
}

TEST_F(FlatTexturePixelsTest, RenderTargetReadsClipTheSourceAndCopyNothingWhenNothingIsLeft) {
    // Direct reads avoid the back buffer warning, which the check for zero reports below would
    // otherwise count.
    getGpuCaps()->readsTargetsDirectly = true;
    FlatTexture* texture = makeFlat();
    ASSERT_TRUE(texture->create(64, 64, kTexFormatRGBA32, 0, 1, -1, nullptr));
    struct Case {
        int32_t sourceX, sourceY, width, height, destX, destY;
        std::vector<int64_t> expected;  // source x, y, width, height, destination x, y; empty: no device call
    };
    // Clipping moves the source start to 0 and shortens the rectangle, but does not move the
    // destination. From -10 with a width of 50, 40 columns remain and still land at column 0. In
    // the second row the source loses 3 rows, leaving 7, and the width is cut to the 4 columns
    // between 60 and 64. The last two lie wholly outside the target: -8 plus a height of 8 ends at
    // row 0.
    const Case cases[] = {
        {-10, 0, 50, 8, 0, 0, {0, 0, 40, 8, 0, 0}},
        {5, -3, 10, 10, 60, 2, {5, 0, 4, 7, 60, 2}},
        {-100, 0, 50, 8, 0, 0, {}},
        {0, -8, 8, 8, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sourceX << "," << c.sourceY << " " << c.width << "x" << c.height);
        device->clearCalls();
        ReportCapture capture;
        texture->readPixelsFromRenderTarget(0, c.sourceX, c.sourceY, c.width, c.height, c.destX, c.destY, false,
                                            false);
        // A rectangle with nothing left after clipping is a normal outcome, so it is skipped
        // without a report.
        EXPECT_EQ(capture.count(), 0u);
        const auto reads = device->callsNamed("readPixels");
        if (c.expected.empty()) {
            EXPECT_TRUE(reads.empty());
            continue;
        }
        ASSERT_EQ(reads.size(), 1u);
        // The first three recorded arguments are not part of the rectangle and are left out of the
        // comparison.
        EXPECT_EQ(std::vector<int64_t>(reads[0].arguments.begin() + 3, reads[0].arguments.end()), c.expected);
    }
    struct Refusal {
        int32_t width, destX, image;
        const char* report;
    };
    // Unlike a source outside the target, a bad destination is an error. Column 64 is the first
    // one past a 64-wide texture, and -1 lies before it. A negative width and a missing image are
    // reported too.
    for (const Refusal r : {Refusal{8, -1, 0, "outside the 64x64 texture"}, Refusal{8, 64, 0, "outside"},
                            Refusal{-1, 0, 0, "rectangle of -1x8"}, Refusal{8, 0, 1, "the largest is 0"}}) {
        SCOPED_TRACE(r.report);
        device->clearCalls();
        ReportCapture capture;
        texture->readPixelsFromRenderTarget(r.image, 0, 0, r.width, 8, r.destX, 0, false, false);
        EXPECT_TRUE(capture.contains(r.report));
        EXPECT_TRUE(device->callsNamed("readPixels").empty());
    }
}

TEST_F(FlatTexturePixelsTest, OnlySomeFormatsReadFromATargetAndTheBackBufferWarnsButReads) {
    struct Case {
        int32_t format;
        int32_t kind;
        bool readable;
    };
    // Six formats are readable even with kind 0. Alpha8 depends on the kind: 8, 11 and 16 allow
    // it, 0 and 17 do not. RGB565 stays refused with kind 16, so that kind does not open up every
    // format.
    const Case cases[] = {
        {kTexFormatRGB24, 0, true},  {kTexFormatRGBA32, 0, true},     {kTexFormatARGB32, 0, true},
        {kTexFormatARGBFloat, 0, true}, {kTexFormatRGBAHalf, 0, true}, {kTexFormatRGBAFloat, 0, true},
        {kTexFormatAlpha8, 0, false}, {kTexFormatAlpha8, 8, true},     {kTexFormatAlpha8, 11, true},
        {kTexFormatAlpha8, 16, true}, {kTexFormatAlpha8, 17, false},   {kTexFormatRGB565, 16, false},
        {kTexFormatRFloat, 0, false},
    };
    for (const Case& c : cases) {
        getGpuCaps()->targetReadKind = c.kind;
        EXPECT_EQ(isFormatReadableFromTarget(c.format), c.readable) << "format " << c.format << " kind " << c.kind;
    }
    // Set back to 0 because the last row's kind would carry over, and the Alpha8 refusal below
    // depends on it.
    getGpuCaps()->targetReadKind = 0;
    FlatTexture* alpha = makeFlat();
    ASSERT_TRUE(alpha->create(4, 4, kTexFormatAlpha8, 0, 1, -1, nullptr));
    {
        ReportCapture capture;
        alpha->readPixelsFromRenderTarget(0, 0, 0, 4, 4, 0, 0, false, false);
        EXPECT_TRUE(capture.contains("format 1 cannot be read"));
    }
    // The null device's active target is its back buffer, which it does not read directly.
    getGpuCaps()->readsTargetsDirectly = false;
    EXPECT_FALSE(canReadPixelsDirectly());
    FlatTexture* texture = makeFlat();
    ASSERT_TRUE(texture->create(4, 4, kTexFormatRGBA32, 0, 1, -1, nullptr));
    const float red[4] = {1, 0, 0, 1};
    // Gives the back buffer a known colour, so the red pixels found at the end must have come from
    // it.
    device->clear(kClearColor, red, 1.0f, 0);
    ReportCapture capture;
    texture->readPixelsFromRenderTarget(0, 0, 0, 4, 4, 0, 0, false, false);
    // Only a warning: the read goes on, and the pixels are checked after it.
    EXPECT_TRUE(capture.contains("back buffer"));
    Color32 pixels[16];
    ASSERT_TRUE(texture->readPixelsRgba32(0, pixels, 16));
    EXPECT_TRUE(isColor(pixels[15], 255, 0, 0, 255));
}

TEST_F(FlatTexturePixelsTest, AFlippedReadTurnsOnlyTheCopiedRectangleAndMipsFollow) {
    getGpuCaps()->readsTargetsDirectly = true;
    // The null device leaves float targets unread, so the flip of what is there shows.
    FlatTexture* texture = makeFlat();
    ASSERT_TRUE(texture->create(2, 4, kTexFormatRGBAFloat, kFlatTextureMips, 1, -1, nullptr));
    // Row y holds y / 4, so the rows start as 0, 0.25, 0.5 and 0.75 and each can be told apart by
    // its red value.
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 2; ++x) texture->setPixel(0, x, y, ColorF{y / 4.0f, 0, 0, 1});
    // The rectangle is three rows high and lands at row 1. The flip turns rows 1 to 3 into 0.75,
    // 0.5, 0.25 and leaves row 0 at 0; flipping the whole image would bring 0.75 to row 0.
    texture->readPixelsFromRenderTarget(0, 0, 0, 2, 3, 0, 1, true, true);
    EXPECT_FLOAT_EQ(texture->getPixel(0, 0, 0).r, 0.0f);
    EXPECT_FLOAT_EQ(texture->getPixel(0, 0, 1).r, 0.75f);
    EXPECT_FLOAT_EQ(texture->getPixel(0, 1, 3).r, 0.25f);
    // Mip 1 (1 x 2) was rebuilt from the flipped level 0.
    ColorF mip[2];
    ASSERT_TRUE(texture->getPixelsBlock(0, 0, 1, 2, 1, mip, 0));
    // The mean of rows 0 and 1 after the flip, (0 + 0.75) / 2. Had the mips been built before it,
    // the result would be (0 + 0.25) / 2 = 0.125.
    EXPECT_FLOAT_EQ(mip[0].r, 0.375f);
}

TEST_F(FlatTexturePixelsTest, CompressChoosesDxt5ForAlphaOnlyWhenTheDeviceTakesIt) {
    struct Case {
        int32_t format;
        bool dxt5Supported;
        int32_t expected;
    };
    // The choice goes by the format and not by the pixels: all are filled opaque, yet RGBA32 still
    // becomes DXT5. When the device does not take DXT5, the texture keeps its format instead of
    // falling back to DXT1, which would lose alpha.
    const Case cases[] = {
        {kTexFormatRGBA32, true, kTexFormatDXT5},
        {kTexFormatRGB24, true, kTexFormatDXT1},
        {kTexFormatRGBA32, false, kTexFormatRGBA32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " dxt5 " << c.dxt5Supported);
        getGpuCaps()->textureFormatSupported[kTexFormatDXT5] = c.dxt5Supported;
        FlatTexture* texture = makeFlat();
        ASSERT_TRUE(texture->create(8, 8, c.format, kFlatTextureMips, 1, -1, nullptr));
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x) texture->setPixel(0, x, y, ColorF{0, 0, 1, 1});
        // Leaves only the calls made by compress, so one upload, or none, can be pinned on it.
        device->clearCalls();
        texture->compress(false);
        EXPECT_EQ(texture->getFormat(), c.expected);
        // An unchanged format means nothing was compressed, so there is nothing new to send.
        if (c.expected == c.format) {
            EXPECT_TRUE(device->callsNamed("uploadTexture").empty());
            continue;
        }
        EXPECT_EQ(texture->getMipCount(), 4);
        EXPECT_EQ(device->callsNamed("uploadTexture").size(), 1u);
        Color32 pixels[64];
        ASSERT_TRUE(texture->readPixelsRgba32(0, pixels, 64));
        // Decoding pure blue gives it back exactly, because full and zero channels survive the
        // reduced colour precision of the blocks.
        EXPECT_TRUE(isColor(pixels[63], 0, 0, 255, 255));
    }
    FlatTexture* unreadable = makeFlat();
    ASSERT_TRUE(unreadable->create(8, 8, kTexFormatRGBA32, 0, 1, -1, nullptr));
    // Compression has to read the pixels, so an unreadable texture is refused even though its
    // store is still there.
    unreadable->setReadable(false);
    ReportCapture capture;
    unreadable->compress(true);
    EXPECT_TRUE(capture.contains("'probe' is not readable and cannot be compressed"));
}

TEST_F(FlatTexturePixelsTest, EncodingWritesPngOrJpegOfTheTopLevelAndRefusesTheRest) {
    FlatTexture* texture = makeFlat();
    ASSERT_TRUE(texture->create(8, 8, kTexFormatRGBA32, kFlatTextureMips, 1, -1, nullptr));
    DynamicArray<uint8_t> bytes(kMemDefault);
    ASSERT_TRUE(texture->encodeToPng(bytes));
    ASSERT_GE(bytes.size(), 8);
    // A PNG signature has the letters PNG from its second byte on, and a JPEG file opens with the
    // bytes FF D8. That is enough to tell the two encoders apart without decoding the result.
    EXPECT_EQ(bytes[1], 'P');
    DynamicArray<uint8_t> jpeg(kMemDefault);
    ASSERT_TRUE(texture->encodeToJpeg(jpeg, 75));
    ASSERT_GE(jpeg.size(), 2);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    DynamicArray<uint8_t> other(kMemDefault);
    // Type 2 is neither PNG nor JPEG here. The call fails and leaves the output array empty.
    EXPECT_FALSE(texture->encodeToImageFile(other, 2, 0));
    EXPECT_EQ(other.size(), 0);

    FlatTexture* blocks = makeRedDxt1(8, 8);
    FlatTexture* empty = makeFlat();
    // The two refusals have different causes: blocks has pixels in a format that cannot be
    // encoded, while empty was never created and has no pixels at all.
    for (FlatTexture* refused : {blocks, empty}) {
        ReportCapture capture;
        EXPECT_FALSE(refused->encodeToPng(other));
        EXPECT_TRUE(capture.contains(refused == blocks ? "compressed texture formats is not supported"
                                                       : "no pixel data to encode"));
    }
}

}  // namespace
}  // namespace engine::test
