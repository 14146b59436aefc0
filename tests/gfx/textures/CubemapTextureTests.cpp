// Cube-map textures over the recording device: creation rules, the per-face
// mip rebuild, the upload and what follows it, seam smoothing of the stored
// pixels, and the stored form with its source-texture references.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/textures/CubemapTexture.h"
#include "gfx/textures/TextureFixture.h"
#include "gfx/textures/TextureTransferSupport.h"
#include "gfx/textures/TextureUploadQueue.h"
#include "gfx/textures/images/CrunchFixtures.h"
#include "gfx/textures/images/PixelAccess.h"
#include "gfx/textures/images/TextureFormat.h"
#include "math/ColorSpace.h"
#include "objects/model/ClassIds.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Gathers the cube factories and the pixel reader. The device comes from TextureFixture and keeps
// a record of its calls, so the upload tests clear that record just before the step they judge.
class CubemapTextureTest : public TextureFixture {
protected:
    CubemapTexture* makeCube() {
        return static_cast<CubemapTexture*>(
            createObjectOfClass(CubemapTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    }

    // A cube of `size` faces whose face f holds `value(f)` in every texel of level 0.
    CubemapTexture* makeFilledCube(int32_t size, int32_t format, int32_t flags, float (*value)(int32_t)) {
        // EXPECT is used here and in pixelOf because ASSERT returns without a value, which does
        // not compile in a function that has a result. Only level 0 is written: the levels below
        // stay as create left them, so tests that read them call rebuildMipChains first.
        CubemapTexture* cube = makeCube();
        EXPECT_TRUE(cube->create(size, size, format, flags, 1, -1, nullptr));
        for (int32_t face = 0; face < kCubeFaceCount; ++face) {
            ImageRef level;
            // The reference points into the cube's own store, so the setImagePixel calls below
            // change the cube itself and not a copy.
            EXPECT_TRUE(cube->imageData()->getMipImage(face, 0, &level));
            const float v = value(face);
            for (int32_t y = 0; y < size; ++y)
                for (int32_t x = 0; x < size; ++x) setImagePixel(level, x, y, false, ColorF{v, v, v, 1.0f});
        }
        return cube;
    }

    // Needs a cube that still holds its store. After an upload that drops the pixels imageData()
    // is null, so the upload test compares bytes it saved beforehand.
    static ColorF pixelOf(const CubemapTexture& cube, int32_t face, int32_t mip, int32_t x, int32_t y) {
        ImageRef level;
        EXPECT_TRUE(cube.imageData()->getMipImage(face, mip, &level));
        return getImagePixel(level.pixels, level.width, level.height, level.format, false, x, y);
    }
};

TEST_F(CubemapTextureTest, CreationTakesOnlySquarePowerOfTwoFaces) {
    struct Case {
        int32_t width, height;
        bool created;
    };
    // One row for each rule: 64x32 has power-of-two sides but is not square, 48x48 is square but
    // 48 is no power of two, and 64x64 meets both.
    const Case cases[] = {{64, 32, false}, {48, 48, false}, {64, 64, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        ReportCapture capture;
        CubemapTexture* cube = makeCube();
        EXPECT_EQ(cube->create(c.width, c.height, kTexFormatRGBA32, 0, 1, -1, nullptr), c.created);
        // Ties the report to the outcome in both directions: a refused size must report something,
        // and an accepted one must stay silent.
        EXPECT_EQ(capture.count() > 0, !c.created);
        if (!c.created) continue;
        ASSERT_NE(cube->imageData(), nullptr);
        EXPECT_EQ(cube->imageData()->imageCount, 6);
        EXPECT_EQ(cube->getDimensionKind(), kTextureDimensionCube);
        // The list has a slot for each face right after creation, before a source texture is
        // assigned.
        EXPECT_EQ(cube->sourceTextures().size(), 6);
    }
}

TEST_F(CubemapTextureTest, MipRebuildFillsEveryFacesChain) {
    // Each face is one flat colour, so averaging leaves it unchanged at every level. Face 3 holds
    // 0.6 throughout, and a chain built from another face's pixels would be off by at least 0.2,
    // far beyond the 1/255 tolerance. A 4-texel side gives levels of 4, 2 and 1, hence mips 1 and
    // 2 in the loop.
    CubemapTexture* cube = makeFilledCube(4, kTexFormatRGBA32, kFlatTextureMips,
                                          [](int32_t face) { return static_cast<float>(face) / 5.0f; });
    cube->rebuildMipChains();
    for (int32_t face = 0; face < kCubeFaceCount; ++face)
        for (int32_t mip = 1; mip < 3; ++mip)
            EXPECT_NEAR(pixelOf(*cube, face, mip, 0, 0).r, static_cast<float>(face) / 5.0f, 1.0f / 255.0f)
                << "face " << face << " mip " << mip;

    // Opened after the RGBA32 rebuild, so the message looked for below cannot have come from that
    // one.
    ReportCapture capture;
    CubemapTexture* blocks = makeCube();
    ASSERT_TRUE(blocks->create(8, 8, kTexFormatDXT1, kFlatTextureMips, 1, -1, nullptr));
    blocks->rebuildMipChains();
    EXPECT_TRUE(capture.contains("compressed"));
}

// With readability off the upload frees the store, so whatever the checks need from it is saved
// first: the bytes, the size of a face and the address.
TEST_F(CubemapTextureTest, UploadSendsSixFacesThenRegistersAndNames) {
    CubemapTexture* cube = makeFilledCube(4, kTexFormatRGBA32, kFlatTextureMips, [](int32_t face) {
        return static_cast<float>(face) / 10.0f;
    });
    cube->setName("sky");
    cube->setReadable(false);
    const TextureImageData* store = cube->imageData();
    // A real copy, because the store's memory is gone by the time the recorded bytes are compared.
    const std::vector<uint8_t> bytes(store->bytes(), store->bytes() + store->dataSize());
    const int32_t faceBytes = store->imageSize;
    // Kept as an integer: the store no longer exists when the address is compared, and the value
    // is never turned back into a pointer.
    const intptr_t storeAddress = reinterpret_cast<intptr_t>(store);
    device->clearCalls();
    cube->uploadToGpu();

    const auto uploads = device->callsNamed("uploadCubemap");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].texture, cube->gpuTextureId());
    // A face is 64 + 16 + 4 = 84 bytes over its three levels, so the whole upload is 504 bytes
    // with the faces 84 apart. The last argument is the sRGB request, 0 here.
    EXPECT_EQ(uploads[0].arguments, (std::vector<int64_t>{6 * faceBytes, faceBytes, 4, kTexFormatRGBA32, 3, 1, 0}));
    EXPECT_EQ(uploads[0].bytes, bytes);
    // Every recorded call goes into the list, so an extra call fails the comparison just as a
    // missing or swapped one does.
    std::vector<std::string> order;
    for (const RecordedTextureCall& call : device->calls) order.push_back(call.name);
    EXPECT_EQ(order, (std::vector<std::string>{"uploadCubemap", "textureUpdateStep", "setTextureSampler",
                                               "setTextureDebugName"}));
    // The update step is told the address of the store that was uploaded, even though that store
    // is released before uploadToGpu returns.
    EXPECT_EQ(device->callsNamed("textureUpdateStep")[0].arguments[0], storeAddress);
    const RecordedTextureCall sampler = device->callsNamed("setTextureSampler")[0];
    EXPECT_EQ(sampler.arguments[0], kTextureDimensionCube);
    EXPECT_EQ(sampler.arguments[2], 1);  // clamped
    const std::vector<uint8_t> name = device->callsNamed("setTextureDebugName")[0].bytes;
    EXPECT_EQ(std::string(name.begin(), name.end()), "sky");
    // The upload also enters the cube in the lookup by device id, so the id alone leads back to
    // the object.
    EXPECT_EQ(findTextureByGpuId(cube->gpuTextureId()), cube);
    EXPECT_TRUE(cube->isUploaded());
    EXPECT_EQ(cube->imageData(), nullptr);  // not kept readable
}

TEST_F(CubemapTextureTest, SrgbIsAskedForOnlyInLinearSpace) {
    for (const int32_t space : {0, 1}) {
        // Lives for one pass of the loop, so each cube is created and uploaded under its own
        // colour space.
        ScopedColorSpace colorSpace(space);
        CubemapTexture* cube = makeCube();
        ASSERT_TRUE(cube->create(4, 4, kTexFormatRGBA32, 0, 1, -1, nullptr));
        // The flag is 1 in both passes, so any difference in the recorded call comes from the
        // project's colour space alone.
        cube->setColorSpaceFlagNoApply(1);
        device->clearCalls();
        cube->uploadToGpu();
        ASSERT_EQ(device->callsNamed("uploadCubemap").size(), 1u);
        // Comparing with the loop variable covers both cases: space 0 must send 0 despite the
        // flag, and space 1 must send 1.
        EXPECT_EQ(device->callsNamed("uploadCubemap")[0].arguments[6], space) << "space " << space;
        EXPECT_NE(cube->imageData(), nullptr);  // readable by default
    }
}

TEST_F(CubemapTextureTest, AStoreOfFewerThanSixFacesIsNotUploaded) {
    // A stored flat texture of five images read as a cube map: the device
    // would read a sixth face past the store.
    FlatTexture* flat = static_cast<FlatTexture*>(
        createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    ASSERT_TRUE(flat->create(4, 4, kTexFormatRGBA32, 0, 5, -1, nullptr));
    DynamicArray<uint8_t> bytes = writtenBytes(*flat);
    // A stored cube ends with the count of its source references, which a flat texture's record
    // does not have. Four zero bytes supply a count of none, and being zero they read the same in
    // either byte order.
    const uint32_t noReferences = 0;
    for (int i = 0; i < 4; ++i) bytes.push_back(reinterpret_cast<const uint8_t*>(&noReferences)[i]);
    CubemapTexture* cube = makeCube();
    readStreamed(*cube, bytes, false);
    ASSERT_NE(cube->imageData(), nullptr);
    // Reading accepts the five images as stored; the count is first refused at upload.
    ASSERT_EQ(cube->imageData()->imageCount, 5);

    ReportCapture capture;
    device->clearCalls();
    cube->uploadToGpu();
    EXPECT_TRUE(capture.contains("5 images"));
    EXPECT_TRUE(device->callsNamed("uploadCubemap").empty());
    EXPECT_FALSE(cube->isUploaded());
}

TEST_F(CubemapTextureTest, ABackgroundUploadDescribesSixFacesAsOneClampedImage) {
    CubemapTexture* cube = makeCube();
    ASSERT_TRUE(cube->create(8, 8, kTexFormatRGBA32, kFlatTextureMips, 1, -1, nullptr));
    const int32_t faceBytes = cube->imageData()->imageSize;
    TextureUploadRequest request;
    // Starting with every bit set shows exactly which ones the call clears. Bits 26, 29 and 30 go,
    // leaving 0x9BFFFFFF, and the other bits must pass through unchanged.
    request.flags = 0xFFFFFFFFu;
    cube->fillStreamedUploadRequest(request);
    // An 8-texel face with its four levels takes 256 + 64 + 16 + 4 = 340 bytes, so the six faces
    // travel as a single image of 2040 bytes.
    EXPECT_EQ(request.faceStride, faceBytes);
    EXPECT_EQ(request.imageStride, 6 * faceBytes);
    EXPECT_EQ(request.imageCount, 1);
    EXPECT_EQ(request.width, 8);
    EXPECT_EQ(request.height, 8);
    EXPECT_EQ(request.flags, 0xFFFFFFFFu & ~((1u << 26) | (1u << 29) | (1u << 30)));
    EXPECT_EQ(cube->samplerSettings().wrapMode, 1);
}

TEST_F(CubemapTextureTest, UndecodableCrunchedDataIsNotUploaded) {
    ReportCapture capture;
    // Three set bytes followed by 61 zeros, which the decoder must turn down. The failure has to
    // show in all three ways: a false result, no device call and a report.
    const uint8_t junk[64] = {1, 2, 3};
    device->clearCalls();
    EXPECT_FALSE(uploadCubemapData(5, junk, sizeof(junk), sizeof(junk), 8, 8, 1, 28 /* crunched Dxt1 */, 1, 0,
                                   device.get()));
    EXPECT_TRUE(device->callsNamed("uploadCubemap").empty());
    EXPECT_GT(capture.count(), 0u);
}

// A crunched cube of three stored levels reaches the device as six DXT1
// faces a full chain apart, each face's missing levels zero.
TEST_F(CubemapTextureTest, CrunchedDataIsDecodedIntoSixFaces) {
    const std::vector<uint8_t> stream = readCrunchFixture("cube16_dxt1_q128_3levels.crn");
    const std::vector<uint8_t> blocks = readCrunchFixture("cube16_dxt1_q128_3levels.bin");
    // Stops here if the stream is empty, so a fixture problem is not mistaken for a decoding
    // failure.
    ASSERT_FALSE(stream.empty());
    device->clearCalls();
    EXPECT_TRUE(uploadCubemapData(5, stream.data(), static_cast<int32_t>(stream.size()),
                                  static_cast<int32_t>(stream.size()), 16, 16, 3, kTexFormatCrunchedDXT1, 1, 0,
                                  device.get()));
    const auto uploads = device->callsNamed("uploadCubemap");
    ASSERT_EQ(uploads.size(), 1u);
    // The 184 bytes cover a whole DXT1 chain at 8 bytes a block: 128 + 32 + 8 + 8 + 8 for sides
    // 16, 8, 4, 2 and 1. The stream stores only the first three levels, 168 bytes, so the last 16
    // bytes of a face are the zero part, while the level count sent stays at 3.
    EXPECT_EQ(uploads[0].arguments, (std::vector<int64_t>{6 * 184, 184, 16, kTexFormatDXT1, 3, 0, 0}));
    EXPECT_EQ(uploads[0].bytes, crunchDecoderLayout(blocks, 16, 16, 6, 3, 3, kTexFormatDXT1));
}

TEST_F(CubemapTextureTest, SmoothingEvensOutSeamsAtEveryLevel) {
    // A float format keeps the blended values unrounded, so the results can be compared exactly.
    // Only face 5 differs, at 0.5 against 0.2 elsewhere.
    CubemapTexture* cube = makeFilledCube(8, kTexFormatRGBAFloat, kFlatTextureMips,
                                          [](int32_t face) { return face == 5 ? 0.5f : 0.2f; });
    cube->rebuildMipChains();
    // The edge texels meet at the mean, (0.2 + 0.5) / 2 = 0.35, a change of 0.15 on the +Y side.
    // With a width of 2 the next row takes half of that, 0.2 + 0.075 = 0.275, and row 3 is out of
    // reach and keeps 0.2.
    cube->smoothEdges(2);
    // +Y's top edge meets -Z's top edge.
    EXPECT_FLOAT_EQ(pixelOf(*cube, 2, 0, 3, 0).r, 0.35f);
    // Along this seam the two faces run in opposite directions: column 3 of one touches column 7 -
    // 3 = 4 of the other.
    EXPECT_FLOAT_EQ(pixelOf(*cube, 5, 0, 4, 0).r, 0.35f);
    EXPECT_FLOAT_EQ(pixelOf(*cube, 2, 0, 3, 1).r, 0.275f);
    EXPECT_FLOAT_EQ(pixelOf(*cube, 2, 0, 3, 3).r, 0.2f);
    // The 1x1 level takes the mean of all six faces.
    for (int32_t face = 0; face < kCubeFaceCount; ++face) EXPECT_FLOAT_EQ(pixelOf(*cube, face, 3, 0, 0).r, 0.25f);
    // The blend covers colour here; alpha was 1 on every face and must still be 1.
    EXPECT_FLOAT_EQ(pixelOf(*cube, 2, 0, 3, 0).a, 1.0f);

    // Without a mip chain nothing is smoothed.
    CubemapTexture* single = makeFilledCube(8, kTexFormatRGBAFloat, 0, [](int32_t face) {
        return face == 5 ? 0.5f : 0.2f;
    });
    // Same faces and same width as above, so the only difference is the missing chain. The edge
    // texel keeps 0.2 where it became 0.35 before.
    single->smoothEdges(2);
    EXPECT_FLOAT_EQ(pixelOf(*single, 2, 0, 3, 0).r, 0.2f);
}

TEST_F(CubemapTextureTest, SrgbColourIsSmoothedInLinearSpace) {
    for (const int32_t flag : {0, 1}) {
        CubemapTexture* cube = makeFilledCube(8, kTexFormatRGBA32, kFlatTextureMips,
                                              [](int32_t face) { return face == 5 ? 1.0f : 0.0f; });
        cube->setColorSpaceFlagNoApply(flag);
        // No mip rebuild comes first because only level 0 is read back here.
        cube->smoothEdges(1);
        // Black meets white at this seam. Without the flag the stored values are averaged to 0.5;
        // with it the average is taken in linear space and converted back, which gives a clearly
        // brighter value of about 0.735 on the sRGB curve.
        const float expected = flag != 0 ? linearToGamma(0.5f) : 0.5f;
        EXPECT_NEAR(pixelOf(*cube, 2, 0, 3, 0).r, expected, 1.0f / 255.0f) << "flag " << flag;
        EXPECT_NEAR(pixelOf(*cube, 2, 0, 3, 0).a, 1.0f, 1e-6f);
    }
}

// A 1x1 RGBA32 cube with two source references, written out by hand.
std::vector<uint8_t> storedCube(bool big) {
    // Words are written in the requested byte order, while raw bytes go in unchanged. The order of
    // the fields is the format itself, so a field that is added or moved in the class has to be
    // matched here.
    RecordBytes r{big, {}};
    r.word(0);                                    // name
    r.word(1).word(1).word(4).word(kTexFormatRGBA32).word(1);  // sides, image size, format, mips
    r.raw({1, 0, 0, 0});                          // readable
    r.word(6).word(kTextureDimensionCube);        // images, dimension
    r.word(1).word(2).floatWord(0.0f).word(1);    // sampler
    r.word(0).word(0);                            // usage, colour space
    // Six faces of one 4-byte pixel. Each byte holds its own index, so a byte read from the wrong
    // place shows up by its value.
    r.word(24);
    for (uint8_t i = 0; i < 24; ++i) r.raw({i});
    r.word(0).word(0).word(0);                    // streamed data: none
    // The count of source references, followed by three words for each one; the first of the three
    // is what comes back as instanceId.
    r.word(2);
    r.word(41).word(0).word(0);
    r.word(42).word(0).word(0);
    return r.bytes;
}

TEST_F(CubemapTextureTest, MipRebuildRefusesAStoreWithoutRoomForTheWholeChain) {
    // 4-texel faces stored with two of their three levels (80 bytes each).
    RecordBytes r{false, {}};
    // A full chain needs 64 + 16 + 4 = 84 bytes a face, but the record says 80 and two levels. Six
    // faces of 80 make the 480 bytes below.
    r.word(0).word(4).word(4).word(80).word(kTexFormatRGBA32).word(2);
    r.raw({1, 0, 0, 0});
    r.word(6).word(kTextureDimensionCube).word(1).word(1).floatWord(0.0f).word(1).word(0).word(0);
    r.word(480);
    for (int i = 0; i < 480; ++i) r.raw({static_cast<uint8_t>(i)});
    // Three zero words for the absent streamed data, then a reference count of zero.
    r.word(0).word(0).word(0).word(0);
    CubemapTexture* cube = makeCube();
    readStreamed(*cube, toArray(r.bytes), false);
    ASSERT_NE(cube->imageData(), nullptr);
    ASSERT_TRUE(cube->imageData()->hasBytes());
    const std::vector<uint8_t> before(cube->imageData()->bytes(), cube->imageData()->bytes() + 480);
    ReportCapture capture;
    cube->rebuildMipChains();
    EXPECT_TRUE(capture.contains("holding 2 of 3 levels"));
    // A third level for face 0 would land at bytes 80 to 83, which are the start of face 1, so a
    // refused rebuild must leave all 480 bytes as they were.
    EXPECT_EQ(std::vector<uint8_t>(cube->imageData()->bytes(), cube->imageData()->bytes() + 480), before);
}

TEST_F(CubemapTextureTest, StoredFormReadsInBothByteOrdersAndRoundTrips) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "byte-swapped" : "native");
        CubemapTexture* cube = makeCube();
        readStreamed(*cube, toArray(storedCube(big)), big);
        ASSERT_NE(cube->imageData(), nullptr);
        EXPECT_EQ(cube->imageData()->imageCount, 6);
        // Pixel data is raw bytes, so its last byte is 23 in both orders, even though the words
        // around it are swapped.
        EXPECT_EQ(cube->imageData()->bytes()[23], 23);
        ASSERT_EQ(cube->sourceTextures().size(), 2);
        EXPECT_EQ(cube->sourceTextures()[0].instanceId, 41);
        EXPECT_EQ(cube->sourceTextures()[1].instanceId, 42);
        // writtenBytes gives the native order, so only the native record can be compared byte for
        // byte.
        if (!big) {
            EXPECT_EQ(toVector(writtenBytes(*cube)), storedCube(false));
        }
    }
    CubemapTexture* original = makeCube();
    readStreamed(*original, toArray(storedCube(false)), false);
    const DynamicArray<uint8_t> bytes = writtenBytes(*original);
    CubemapTexture* converted = makeCube();
    CubemapTexture* shape = makeCube();
    // Reads the same bytes through the converting path, which must end with the same references
    // and the same written form as the direct read.
    ASSERT_TRUE(readConverting(*converted, *shape, kClassNameCubemapTexture, bytes));
    ASSERT_EQ(converted->sourceTextures().size(), 2);
    EXPECT_EQ(converted->sourceTextures()[1].instanceId, 42);
    EXPECT_EQ(toVector(writtenBytes(*converted)), toVector(bytes));
}

}  // namespace
}  // namespace engine::test
