// Cube-map arrays over the recording device: creation checks against the
// device limits, the block layout and pixel access, the upload, and the
// stored form, including stored fields that do not describe the stored block.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/device/GpuCaps.h"
#include "gfx/textures/CubemapArrayTexture.h"
#include "gfx/textures/TextureFixture.h"
#include "gfx/textures/TextureTransferSupport.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/TextureSizes.h"
#include "objects/model/ClassIds.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Drives a cube-map array through creation, pixel access, mip rebuild, upload and reading back
// from bytes, and checks the resulting sizes, block contents, reported messages and recorded
// device calls. Faces lie one after another in a single block, six per cube, so face f of cube c
// starts at (c * 6 + f) * faceBytes(). The rejection tests pair a false result or a dropped block
// with a fragment of the reported message. Tests of the stored form build their bytes by hand with
// this helper, declared ahead because the mip rebuild test also needs it, or take them from a
// written array. A ReportCapture is declared before the calls whose messages it is asked about.
std::vector<uint8_t> storedArray(bool big, int32_t size, int32_t cubes, int32_t format, int32_t mips,
                                 uint32_t dataSize, uint32_t count);

class CubemapArrayTextureTest : public TextureFixture {
protected:
    // The object is made through the class descriptor and cast back down, which is valid because
    // the descriptor passed is that of CubemapArrayTexture itself. A new array has no block yet,
    // so tests call create or read a stored form before touching pixels. No test deletes the
    // result.
    CubemapArrayTexture* makeArray() {
        return static_cast<CubemapArrayTexture*>(
            createObjectOfClass(CubemapArrayTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    }
};

TEST_F(CubemapArrayTextureTest, CreationLaysOutSixFacesPerCube) {
    CubemapArrayTexture* array = makeArray();
    ASSERT_TRUE(array->create(16, 16, 2, kTexFormatRGBA32, false));
    // 16 * 16 texels * 4 bytes = 1024 per face, and 2 cubes * 6 faces = 12 slices, so the block is
    // 12288 bytes without mips.
    EXPECT_EQ(array->faceBytes(), 1024u);
    EXPECT_EQ(array->dataSize(), 12288u);
    EXPECT_EQ(array->getDepthOrSliceCount(), 12);
    // The 0xFF fill matters to later tests, which read it as the mark of texels that nothing has
    // written. ASSERT stops at the first wrong byte instead of reporting thousands.
    for (uint32_t i = 0; i < array->dataSize(); ++i) ASSERT_EQ(array->pixels()[i], 0xFF) << "byte " << i;
    float texel[2];
    array->getTexelSize(texel);
    EXPECT_FLOAT_EQ(texel[0], 1.0f / 16.0f);

    // The face height is only checked.
    ASSERT_TRUE(array->create(16, 8, 2, kTexFormatRGBA32, true));
    EXPECT_EQ(array->faceSize(), 16);
    // Levels of 16, 8, 4, 2 and 1 texels.
    EXPECT_EQ(array->getMipCount(), 5);
    EXPECT_EQ(array->faceBytes(), static_cast<uint64_t>(mipChainSize(16, 16, kTexFormatRGBA32, 5)));
}

TEST_F(CubemapArrayTextureTest, CreationChecksAreReportedAndKeepTheOldBlock) {
    CubemapArrayTexture* array = makeArray();
    ASSERT_TRUE(array->create(8, 8, 1, kTexFormatRGBA32, false));
    // Kept to compare addresses: a refused create must leave this very block in place, not free it
    // or swap in another of the same size.
    const uint8_t* block = array->pixels();
    struct Case {
        const char* name;
        int32_t size, height, cubes, format;
        const char* reported;
    };
    // Each row breaks one condition, and the reported text is a fragment that names the offending
    // value, so a refusal for a different reason does not pass.
    const Case cases[] = {
        {"not a power of two", 12, 12, 1, kTexFormatRGBA32, "12x12"},
        {"height not a power of two", 16, 12, 1, kTexFormatRGBA32, "16x12"},
        {"unknown format", 16, 16, 1, 999, "999"},
        {"larger than the device", 32768, 32768, 1, kTexFormatRGBA32, "32768"},
        {"no cubes", 16, 16, 0, kTexFormatRGBA32, "0 cubes"},
        // 16384-square float faces: 4 GiB per face, past a 32-bit face size.
        {"too large", 16384, 16384, 1, kTexFormatRGBAFloat, "too many"},
    };
    // All rows run against the same array, so the 8-texel block also has to survive the refusals
    // one after another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportCapture capture;
        EXPECT_FALSE(array->create(c.size, c.height, c.cubes, c.format, false));
        EXPECT_TRUE(capture.contains(c.reported)) << (capture.messages().empty() ? "" : capture.messages()[0]);
        EXPECT_EQ(array->pixels(), block);
        EXPECT_EQ(array->faceSize(), 8);
    }
}

TEST_F(CubemapArrayTextureTest, TheSliceLimitCountsSixFacesPerCube) {
    // The limit is in slices, so 12 allows 12 / 6 = 2 cubes. Two cubes use it up exactly and pass;
    // three would need 18 slices.
    getGpuCaps()->maxTextureArraySlices = 12;
    CubemapArrayTexture* array = makeArray();
    EXPECT_TRUE(array->create(4, 4, 2, kTexFormatRGBA32, false));
    ReportCapture capture;
    EXPECT_FALSE(array->create(4, 4, 3, kTexFormatRGBA32, false));
    EXPECT_TRUE(capture.contains("3 cubes is outside 1..2"));

    // One cube is within the slice limit and was acceptable a moment ago, so only the missing
    // support can cause this refusal.
    getGpuCaps()->supportsCubemapArrays = false;
    EXPECT_FALSE(array->create(4, 4, 1, kTexFormatRGBA32, false));
    EXPECT_TRUE(capture.contains("not supported"));
}

TEST_F(CubemapArrayTextureTest, PixelAccessAddressesOneLevelOfOneFace) {
    CubemapArrayTexture* array = makeArray();
    ASSERT_TRUE(array->create(16, 16, 2, kTexFormatRGBA32, true));
    // Level 3 of a 16-texel face is 2x2.
    std::vector<Color32> colors(4, Color32{});
    {
        ReportCapture capture;
        // Three colours are one short of the 2x2 level, which is refused with one message for the
        // read and one for the write.
        EXPECT_FALSE(array->getPixels32(3, colors.data(), 0, 0, 3));
        EXPECT_FALSE(array->setPixels32(3, colors.data(), 0, 0, 3));
        EXPECT_EQ(capture.count(), 2u);
        // A count of zero or a null pointer is also refused, but adds no message, so the total
        // stays at 2.
        EXPECT_FALSE(array->getPixels32(0, colors.data(), 0, 0, 3));
        EXPECT_FALSE(array->setPixels(1, nullptr, 0, 0, 0));
        EXPECT_EQ(capture.count(), 2u);  // silent
    }
    // Exactly four colours are enough, and the value read is still the creation fill.
    EXPECT_TRUE(array->getPixels32(4, colors.data(), 0, 0, 3));
    EXPECT_EQ(colors[0].r, 0xFF);

    struct Bad {
        int32_t face, cube, mip;
        const char* reported;
    };
    // The upper bounds are tried one past the end: faces run 0 to 5, cubes 0 to 1 and levels 0 to
    // 4. Four colours are also too few for the 256 texels of level 0, so the index has to be
    // reported even when the count is wrong too.
    const Bad bad[] = {{6, 0, 0, "face 6"}, {-1, 0, 0, "face -1"}, {0, 2, 0, "Cube index 2"},
                       {0, -1, 0, "Cube index -1"}, {0, 0, 5, "Mip level 5"}};
    for (const Bad& b : bad) {
        ReportCapture capture;
        EXPECT_FALSE(array->getPixels32(4, colors.data(), b.face, b.cube, b.mip));
        EXPECT_TRUE(capture.contains(b.reported)) << b.reported;
    }

    // Face 5 of the last cube is the block's last face.
    std::vector<Color32> written(256);
    for (size_t i = 0; i < written.size(); ++i)
        written[i] = Color32{static_cast<uint8_t>(i), 1, 2, 3};
    // Face 5 of cube 1 is slice 1 * 6 + 5 = 11, the last of 12. Red counts up with the texel
    // index, so the first and last texels (0 and 255) show that the whole level was written in
    // order.
    ASSERT_TRUE(array->setPixels32(256, written.data(), 5, 1, 0));
    const uint8_t* lastFace = array->pixels() + 11 * array->faceBytes();
    EXPECT_EQ(lastFace[0], 0);
    EXPECT_EQ(lastFace[4 * 255], 255);
    EXPECT_EQ(lastFace[4 * 255 + 3], 3);
    // Slice 10 directly precedes the written one, so a start that is too low would overwrite its
    // fill.
    EXPECT_EQ(array->pixels()[10 * array->faceBytes()], 0xFF);  // face 4 untouched

    std::vector<ColorF> read(256);
    ASSERT_TRUE(array->getPixels(256, read.data(), 5, 1, 0));
    // Byte 255 reads back as 1.0 in the float form.
    EXPECT_FLOAT_EQ(read[255].r, 1.0f);
    std::vector<ColorF> grey(4, ColorF{0.5f, 0.5f, 0.5f, 0.5f});
    ASSERT_TRUE(array->setPixels(4, grey.data(), 2, 1, 3));
    ASSERT_TRUE(array->getPixels32(4, colors.data(), 2, 1, 3));
    // 0.5 * 255 = 127.5, so the tolerance accepts either 127 or 128.
    EXPECT_NEAR(colors[3].g, 128, 1);

    // The first face's first level copies out.
    std::vector<uint8_t> copy(16 * 16 * 4);
    // The row stride is 64 bytes: 16 texels of 4 bytes.
    const ImageRef destination(16, 16, 64, kTexFormatRGBA32, copy.data());
    EXPECT_TRUE(array->copyFirstFace(destination, 0));
    EXPECT_EQ(copy[0], 0xFF);
}

TEST_F(CubemapArrayTextureTest, MipRebuildRunsPerFace) {
    CubemapArrayTexture* array = makeArray();
    ASSERT_TRUE(array->create(4, 4, 1, kTexFormatRGBA32, true));
    std::vector<Color32> level(16, Color32{10, 20, 30, 40});
    for (int32_t face = 0; face < 6; ++face) {
        // Each face gets one flat colour with its own red, 0 to 50. Averaging a flat face keeps
        // its value, so a different red in a smaller level means texels came from another face or
        // were not rebuilt.
        for (Color32& c : level) c.r = static_cast<uint8_t>(face * 10);
        ASSERT_TRUE(array->setPixels32(16, level.data(), face, 0, 0));
    }
    array->rebuildMipChains();
    std::vector<Color32> smallest(1);
    for (int32_t face = 0; face < 6; ++face) {
        // Level 2 is the single texel at the end of the 4, 2, 1 chain. It held the 0xFF fill
        // before the rebuild, so the expected values can only come from it.
        ASSERT_TRUE(array->getPixels32(1, smallest.data(), face, 0, 2));
        EXPECT_EQ(smallest[0].r, face * 10);
        EXPECT_EQ(smallest[0].a, 40);
    }
}

TEST_F(CubemapArrayTextureTest, MipRebuildRefusesABlockWithoutRoomForTheWholeChain) {
    // Two of the three levels of 4-texel faces: the rebuild would write the third past each face.
    const uint32_t count = 6 * (64 + 16);
    CubemapArrayTexture* array = makeArray();
    // The stored form can state a mip count of its own. Each face has 64 + 16 = 80 bytes, 480 in
    // all, while a full chain needs 84 per face.
    readStreamed(*array, toArray(storedArray(false, 4, 1, kTexFormatRGBA32, 2, count, count)), false);
    ASSERT_NE(array->pixels(), nullptr);
    // A copy of the bytes, since the rebuild works in place and the refusal must come before the
    // first write.
    const std::vector<uint8_t> before(array->pixels(), array->pixels() + count);
    ReportCapture capture;
    array->rebuildMipChains();
    EXPECT_TRUE(capture.contains("Cannot rebuild 2 of the 3 mip levels"));
    EXPECT_EQ(std::vector<uint8_t>(array->pixels(), array->pixels() + count), before);
}

TEST_F(CubemapArrayTextureTest, UploadSendsTheBlockAndUnloadDeletesIt) {
    ScopedColorSpace linear(1);
    CubemapArrayTexture* array = makeArray();
    array->setName("probes");
    // Nothing to upload before creation.
    array->upload();
    EXPECT_TRUE(device->callsNamed("uploadCubemapArray").empty());

    ASSERT_TRUE(array->create(8, 8, 3, kTexFormatRGBA32, true));
    array->setColorSpaceFlagNoApply(1);
    // Drops earlier calls, so the counts and the [0] index below refer to what apply sends.
    device->clearCalls();
    array->apply(false);
    const auto uploads = device->callsNamed("uploadCubemapArray");
    ASSERT_EQ(uploads.size(), 1u);
    // The device is handed the array's own block, not a copy.
    EXPECT_EQ(uploads[0].pointer, array->pixels());
    EXPECT_EQ(uploads[0].arguments,
              (std::vector<int64_t>{static_cast<int64_t>(array->dataSize()), 8, 3, kTexFormatRGBA32, 4, 0, 1}));
    EXPECT_EQ(device->callsNamed("setTextureSampler")[0].arguments[0], kTextureDimensionCubeArray);
    EXPECT_EQ(device->callsNamed("setTextureDebugName").size(), 1u);
    EXPECT_EQ(findTextureByGpuId(array->gpuTextureId()), array);
    EXPECT_TRUE(array->isUploaded());

    device->clearCalls();
    // With this flag set, reupload must not reach the device even though the pixels are still
    // there.
    array->setNoReupload(true);
    array->reupload();
    EXPECT_TRUE(device->callsNamed("uploadCubemapArray").empty());

    // Unloading releases both sides: the device texture is deleted, and the block goes together
    // with its sizes.
    array->unloadData();
    EXPECT_EQ(device->callsNamed("deleteTexture").size(), 1u);
    EXPECT_EQ(array->pixels(), nullptr);
    EXPECT_EQ(array->dataSize(), 0u);
    EXPECT_EQ(array->faceBytes(), 0u);
    EXPECT_FALSE(array->isUploaded());
}

// A stored array of `cubes` cubes of `size`-texel RGBA32 faces without mips,
// its block `count` bytes of 0, 1, 2, ...
std::vector<uint8_t> storedArray(bool big, int32_t size, int32_t cubes, int32_t format, int32_t mips,
                                 uint32_t dataSize, uint32_t count) {
    // The order of these writes is the stored layout, so it must change together with the reader.
    // The stored data size and the block's count are separate arguments so that a test can make
    // them disagree.
    RecordBytes r{big, {}};
    r.word(0);  // name
    r.word(size).word(cubes).word(format).word(mips).word(dataSize);
    r.word(2).word(4).floatWord(0.25f).word(1);  // sampler
    r.word(1);                                    // colour space
    r.raw({0, 0, 0, 0});                          // not readable
    r.word(count);
    // Values wrap after 255. The fields before the block take 52 bytes, so a 26-byte block ends at
    // 78 and gets two zero bytes to reach a multiple of four.
    for (uint32_t i = 0; i < count; ++i) r.raw({static_cast<uint8_t>(i)});
    while (r.bytes.size() % 4 != 0) r.raw({0});
    return r.bytes;
}

TEST_F(CubemapArrayTextureTest, StoredFormReadsInBothByteOrders) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "byte-swapped" : "native");
        CubemapArrayTexture* array = makeArray();
        // The block's count (96) wins over the stored data size (7).
        readStreamed(*array, toArray(storedArray(big, 2, 2, kTexFormatAlpha8, 1, 7, 48)), big);
        EXPECT_EQ(array->faceSize(), 2);
        EXPECT_EQ(array->cubeCount(), 2);
        EXPECT_EQ(array->format(), kTexFormatAlpha8);
        // Twelve faces of 2x2 one-byte texels make 48 bytes. The 7 stored as data size must not
        // survive the read.
        EXPECT_EQ(array->dataSize(), 48u);
        EXPECT_EQ(array->faceBytes(), 4u);
        ASSERT_NE(array->pixels(), nullptr);
        // The last byte holds its own index, which shows that the block was read to its end and
        // from the right start.
        EXPECT_EQ(array->pixels()[47], 47);
        EXPECT_EQ(array->samplerSettings().anisoLevel, 4);
        EXPECT_FLOAT_EQ(array->samplerSettings().mipBias, 0.25f);
        EXPECT_EQ(array->colorSpaceFlag(), 1);
        EXPECT_FALSE(array->keepsPixelsReadable());
    }
}

TEST_F(CubemapArrayTextureTest, StoredFormRoundTripsThroughEveryRead) {
    CubemapArrayTexture* original = makeArray();
    ASSERT_TRUE(original->create(4, 4, 2, kTexFormatRGBA32, true));
    std::vector<Color32> level(16);
    for (size_t i = 0; i < level.size(); ++i) level[i] = Color32{static_cast<uint8_t>(i), 9, 8, 7};
    // Writing one face in the middle makes the block uneven, so a shifted or shortened copy cannot
    // match by chance.
    ASSERT_TRUE(original->setPixels32(16, level.data(), 3, 1, 0));
    // Each face takes 64 + 16 + 4 = 84 bytes, so 12 faces give 1008, and with 52 bytes of fields
    // the record is 1060 bytes long.
    const DynamicArray<uint8_t> bytes = writtenBytes(*original);
    // Name, five fields, sampler, colour space, readable, count, block.
    EXPECT_EQ(bytes.size(), static_cast<int32_t>(4 + 20 + 16 + 4 + 4 + 4 + original->dataSize()));

    // Both ways of reading must give the same array from the same bytes.
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind == 0 ? "streamed" : "converting");
        CubemapArrayTexture* copy = makeArray();
        if (kind == 0) {
            readStreamed(*copy, bytes, false);
        } else {
            CubemapArrayTexture* shape = makeArray();
            ASSERT_TRUE(readConverting(*copy, *shape, kClassNameCubemapArrayTexture, bytes));
        }
        EXPECT_EQ(copy->getMipCount(), 3);
        // The face size is not among the stored fields, so the read has to work it out again.
        EXPECT_EQ(copy->faceBytes(), original->faceBytes());
        ASSERT_EQ(copy->dataSize(), original->dataSize());
        EXPECT_EQ(std::memcmp(copy->pixels(), original->pixels(), original->dataSize()), 0);
        // Writing the copy again covers the fields not compared one by one, such as the sampler
        // settings.
        EXPECT_EQ(toVector(writtenBytes(*copy)), toVector(bytes));
    }
}

TEST_F(CubemapArrayTextureTest, StoredFieldsThatDoNotFitTheBlockDropIt) {
    struct Case {
        const char* name;
        int32_t size, cubes, format, mips;
        uint32_t count;
        const char* reported;
        uint64_t faceBytes;  // when kept
    };
    // In the rows with -1 cubes and format 77, 24 bytes would suit one cube of 2-texel single-byte
    // faces, so the field itself is what gets refused. In the row that is too small, 4 * 4 * 4
    // bytes * 12 faces = 768 are needed against 100.
    const Case cases[] = {
        // Not a multiple of six faces: the face size is the truncated quotient.
        {"uneven block", 2, 1, kTexFormatAlpha8, 1, 26, nullptr, 4},
        {"block too small", 4, 2, kTexFormatRGBA32, 1, 100, "need 768", 0},
        {"more mips than the face has", 4, 1, kTexFormatAlpha8, 4, 96, "4 mip levels", 0},
        {"negative cube count", 2, -1, kTexFormatAlpha8, 1, 24, "-1 cubes", 0},
        {"unknown format", 2, 1, 77, 1, 24, "format 77", 0},
        {"no face size", 0, 1, kTexFormatAlpha8, 1, 24, "0-texel", 0},
        // 16384-square float faces overflow a 32-bit face size to 0.
        {"huge faces", 16384, 1, kTexFormatRGBAFloat, 1, 24, "need", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportCapture capture;
        CubemapArrayTexture* array = makeArray();
        readStreamed(*array, toArray(storedArray(false, c.size, c.cubes, c.format, c.mips, c.count, c.count)), false);
        // A null message marks the row whose block is kept: 26 / 6 gives 4 bytes per face, with
        // two bytes left over and nothing reported.
        if (c.reported == nullptr) {
            EXPECT_EQ(capture.count(), 0u);
            ASSERT_NE(array->pixels(), nullptr);
            EXPECT_EQ(array->faceBytes(), c.faceBytes);
            continue;
        }
        EXPECT_TRUE(capture.contains(c.reported)) << (capture.messages().empty() ? "" : capture.messages()[0]);
        // A refused block is dropped whole, with its sizes back at zero, so later calls see an
        // array without pixels.
        EXPECT_EQ(array->pixels(), nullptr);
        EXPECT_EQ(array->dataSize(), 0u);
        EXPECT_EQ(array->faceBytes(), 0u);
        // Nothing to upload, and pixel access refuses.
        device->clearCalls();
        array->upload();
        EXPECT_TRUE(device->callsNamed("uploadCubemapArray").empty());
        Color32 color;
        // Even one colour from the first face is refused, because there is no block to read from.
        EXPECT_FALSE(array->getPixels32(1, &color, 0, 0, 0));
    }
}

}  // namespace
}  // namespace engine::test
