/*
 * Checks volume textures from creation through pixel access and upload to stored records. A volume
 * keeps its whole mip chain in one block, each level following the one before, so many checks work
 * out a byte offset by hand and look there. Stored data is tested from three sides: records
 * encoded by hand, an older layout read through its schema, and bytes the texture wrote itself.
 * Refusals are checked both by their report and by the texture being left without pixels.
 */
#include "gfx/textures/VolumeTexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "gfx/textures/TextureFixture.h"
#include "gfx/textures/TextureTransferFields.h"
#include "gfx/textures/TextureTransferSupport.h"
#include "gfx/textures/images/TextureFormat.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "gfx/textures/ReportedIds.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class VolumeTextureTest : public TextureFixture {
protected:
    VolumeTexture* makeVolume() {
        return static_cast<VolumeTexture*>(
            createObjectOfClass(VolumeTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    }
};

TEST_F(VolumeTextureTest, CreateRefusesWhatAVolumeCannotHoldAndNamesIt) {
    struct Case {
        int32_t width, height, depth, format;
        const char* report;
    };
    // The last row passes the limit on each side and fails only on its total, 2048 * 2048 * 2048 *
    // 4 = 2^35 bytes. That does not fit in 32 bits, so the exact number in the report also proves
    // that the size is computed in a wider type.
    const Case cases[] = {
        {48, 16, 16, kTexFormatARGB32, "power-of-two sides, not 48x16x16"},
        {16, 16, 12, kTexFormatARGB32, "power-of-two sides, not 16x16x12"},
        {16, 16, 16, 62, "Invalid volume texture format 62"},
        {16, 16, 16, kTexFormatDXT5, "block-compressed format 12"},
        {4096, 16, 16, kTexFormatARGB32, "4096x16x16 has a side above 2048"},
        {2048, 2048, 2048, kTexFormatARGB32, "needs 34359738368 bytes"},
    };
    // One texture serves all the rows, and the successful create at the end shows that a refusal
    // leaves it usable.
    VolumeTexture* texture = makeVolume();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        ReportCapture capture;
        ReportedIds ids;
        EXPECT_FALSE(texture->create(c.width, c.height, c.depth, c.format, false));
        EXPECT_TRUE(ids.allCarry(texture->getInstanceId()));
        EXPECT_EQ(capture.count(), 1u);
        EXPECT_TRUE(capture.contains(c.report)) << (capture.count() ? capture.messages()[0] : "");
        EXPECT_EQ(texture->data(), nullptr);
    }
    // A side of 0 passes the power-of-two rule; the level sizes count it as 1.
    EXPECT_TRUE(texture->create(0, 4, 4, kTexFormatARGB32, false));
    EXPECT_EQ(texture->dataSize(), 1u * 4 * 4 * 4);
}

TEST_F(VolumeTextureTest, CreateSizesTheWholeChainPlusOnePixelOfCD) {
    VolumeTexture* texture = makeVolume();
    ASSERT_TRUE(texture->create(64, 64, 32, kTexFormatARGB32, true));
    EXPECT_EQ(texture->getMipCount(), 7);
    EXPECT_EQ(texture->getDimensionKind(), kTextureDimension3D);
    EXPECT_EQ(texture->getDepthOrSliceCount(), 32);
    uint64_t chain = 0;
    // Each side is clamped to 1 on its own: at level 6 the depth gives 32 >> 6 = 0 but still
    // counts as one slice.
    for (int32_t m = 0; m < 7; ++m)
        chain += uint64_t(std::max(1, 64 >> m)) * std::max(1, 64 >> m) * std::max(1, 32 >> m) * 4;
    // dataSize leaves out the extra tail pixel, so it equals the chain alone.
    EXPECT_EQ(texture->dataSize(), chain);
    // Asked for the offset of level 7, one past the last, the function returns the size of the
    // whole chain.
    EXPECT_EQ(volumeMipOffset(kTexFormatARGB32, 7, 64, 64, 32), chain);
    EXPECT_EQ(volumeMipOffset(kTexFormatARGB32, 1, 64, 64, 32), 64u * 64 * 32 * 4);
    // The tail pixel lies inside the allocation and is filled as well.
    const uint8_t* data = texture->data();
    // Reads four bytes past dataSize, which is valid only because create allocates one more ARGB32
    // pixel there.
    EXPECT_TRUE(std::all_of(data, data + chain + 4, [](uint8_t b) { return b == 0xCD; }));
    // The last level is 1x1x1 at the end of the chain.
    const ImageRef last = texture->mipImage(6);
    EXPECT_EQ(last.width, 1);
    EXPECT_EQ(last.height, 1);
    EXPECT_EQ(last.pixels, data + chain - 4);
    // Level 1 as a flat image: 32 wide, 32 x 16 rows.
    EXPECT_EQ(texture->mipImage(1).height, 32 * 16);
}

TEST_F(VolumeTextureTest, WholeLevelWritesNeedTheLevelsPixelCountAndReadBack) {
    VolumeTexture* texture = makeVolume();
    std::vector<Color32> pixels(8);
    {
        ReportCapture capture;
        // No create has run yet, so this is refused with a report, whatever the count.
        EXPECT_FALSE(texture->setPixels32(8, pixels.data(), 1));
        EXPECT_TRUE(capture.contains("no pixel data"));
    }
    ASSERT_TRUE(texture->create(4, 4, 4, kTexFormatRGBA32, true));
    struct Case {
        int32_t count;
        bool buffer;
        int32_t mip;
        const char* report;
    };
    // Mip 1 of a 4x4x4 volume is 2x2x2, so exactly 8 pixels are accepted. A count of 0 or a null
    // buffer is refused silently, while a wrong mip or count is reported. Mips run from 0 to 2,
    // which makes 3 the first invalid one.
    const Case cases[] = {
        {0, true, 1, nullptr},
        {8, false, 1, nullptr},
        {8, true, 3, "mip 3 is outside its 3 mip levels"},
        {7, true, 1, "count 7 does not match the 8 pixels of mip 1"},
        {9, true, 1, "count 9 does not match the 8 pixels of mip 1"},
    };
    // The row with count 9 needs nine real pixels behind the pointer, so that even an accepted
    // write would read valid memory.
    pixels.resize(9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report ? c.report : "silent");
        ReportCapture capture;
        EXPECT_FALSE(texture->setPixels32(c.count, c.buffer ? pixels.data() : nullptr, c.mip));
        EXPECT_EQ(capture.count(), c.report ? 1u : 0u);
        if (c.report) {
            EXPECT_TRUE(capture.contains(c.report)) << capture.messages()[0];
        }
    }
    for (int32_t i = 0; i < 8; ++i) pixels[i] = Color32{uint8_t(i), 1, 2, 3};
    ASSERT_TRUE(texture->setPixels32(8, pixels.data(), 1));
    // Level 1 starts after the 64 pixels of level 0, at byte 256. Pixel 7 is the last one written,
    // and the byte after it still holds the 0xCD fill, so level 2 was not touched.
    EXPECT_EQ(texture->data()[64 * 4], 0);
    EXPECT_EQ(texture->data()[64 * 4 + 7 * 4], 7);
    EXPECT_EQ(texture->data()[64 * 4 + 8 * 4], 0xCD);
    Color32 back[8];
    ASSERT_TRUE(texture->getPixels32(back, 1));
    EXPECT_EQ(std::memcmp(back, pixels.data(), sizeof(back)), 0);
    ColorF colors[8];
    ASSERT_TRUE(texture->getPixels(colors, 1));
    EXPECT_FLOAT_EQ(colors[7].r, 7 / 255.0f);

    // Rebuilding the chain from level 0 reaches the 1x1x1 level.
    ColorF white[64];
    std::fill(std::begin(white), std::end(white), ColorF{1, 1, 1, 1});
    ASSERT_TRUE(texture->setPixels(64, white, 0));
    texture->rebuildMipmaps();
    // Mip 2 still held the 0xCD fill before the rebuild, so 255 can only come from the white level
    // 0, by way of mip 1.
    EXPECT_EQ(texture->mipImage(2).pixels[0], 255);
}

TEST_F(VolumeTextureTest, UploadingAnUnreadableVolumeFreesItsPixels) {
    VolumeTexture* texture = makeVolume();
    ASSERT_TRUE(texture->create(4, 4, 2, kTexFormatRGBA32, true));
    texture->setReadable(false);
    // True while the pixels are still in memory; the same question is asked again once apply has
    // freed them.
    EXPECT_TRUE(texture->canReupload());
    texture->apply(false);
    const auto uploads = device->callsNamed("uploadVolumeTexture");
    ASSERT_EQ(uploads.size(), 1u);
    // The levels are 4x4x2, 2x2x1 and 1x1x1: 32 + 4 + 1 = 37 pixels, or 148 bytes. The depth
    // reaches 1 a level before the other sides do.
    const std::vector<int64_t> expected{(4 * 4 * 2 + 2 * 2 + 1) * 4, 4, 4, 2, kTexFormatRGBA32, 3};
    EXPECT_EQ(uploads[0].arguments, expected);
    EXPECT_TRUE(texture->isUploaded());
    EXPECT_EQ(texture->data(), nullptr);
    EXPECT_EQ(texture->dataSize(), 0u);
    // Not stored in an object file: nothing to upload again from.
    EXPECT_FALSE(texture->canReupload());
    EXPECT_FALSE(texture->hasStoredSource());
}

TEST_F(VolumeTextureTest, WithoutVolumeSupportNothingUploadsOrIsReported) {
    VolumeTexture* texture = makeVolume();
    ASSERT_TRUE(texture->create(4, 4, 4, kTexFormatRGBA32, false));
    // Switched off only after create, so what is tested is the upload and not the creation.
    getGpuCaps()->supportsVolumeTextures = false;
    ReportCapture capture;
    texture->apply(false);
    EXPECT_EQ(capture.count(), 0u);
    EXPECT_TRUE(device->callsNamed("uploadVolumeTexture").empty());
    // The skipped upload must not free the pixels either.
    EXPECT_NE(texture->data(), nullptr);
}

TEST_F(VolumeTextureTest, CopyToImageConvertsTheFirstSliceOfTheTopLevel) {
    VolumeTexture* texture = makeVolume();
    ImageBuffer image(2, 2, kTexFormatARGB32);
    // A volume without pixels is refused, and the image is not looked at until a later copy
    // succeeds.
    EXPECT_FALSE(texture->copyToImage(image, 0));
    ASSERT_TRUE(texture->create(2, 2, 2, kTexFormatRGBA32, false));
    std::vector<Color32> pixels(8);
    for (int32_t i = 0; i < 8; ++i) pixels[i] = Color32{uint8_t(10 * i), 0, 0, 255};
    ASSERT_TRUE(texture->setPixels32(8, pixels.data(), 0));
    ASSERT_TRUE(texture->copyToImage(image, 0));
    // ARGB: alpha first, then red.
    EXPECT_EQ(image.pixels[1], 0);
    // Row 1, column 1 of the first slice is pixel 3, whose red is 10 * 3 = 30. The second slice
    // would give 70 here, from pixel 7.
    EXPECT_EQ(image.row(1)[4 + 1], 30);
    EXPECT_EQ(image.row(1)[4 + 0], 255);
}

// The stored record (version 2) after the (empty) name.
struct StoredVolume {
    int32_t width = 2, height = 2, depth = 2, format = kTexFormatRGBA32, mipCount = 2;
    int32_t filter = 0, aniso = 4, wrap = 1;
    float bias = -0.5f;
    uint8_t readable = 1;
    std::vector<uint8_t> data;
    int64_t dataCount = -1;

    StoredVolume() {
        // 36 bytes are the 2x2x2 level with 32 and the 1x1x1 level with 4. Counting up from 100
        // makes each byte tell its position: level 1 starts with 132 and the last byte is 135.
        for (int i = 0; i < 36; ++i) data.push_back(static_cast<uint8_t>(100 + i));
    }
    std::vector<uint8_t> encode(bool big) const {
        const uint32_t count = dataCount < 0 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(dataCount);
        RecordBytes r{big, {}};
        r.word(0);
        // The byte count is stored twice, here as a field of its own and again in front of the
        // data as the array's length.
        r.word(width).word(height).word(depth).word(format).word(mipCount).word(count);
        r.word(filter).word(aniso).floatWord(bias).word(wrap);
        // The flag takes one byte and three of padding, so the next word starts on a four-byte
        // boundary.
        r.raw({readable, 0, 0, 0});
        r.word(count).raw(data).align();
        return r.bytes;
    }
};

TEST_F(VolumeTextureTest, HandWrittenRecordsReadInBothByteOrders) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "byte-swapped" : "native");
        VolumeTexture* texture = makeVolume();
        // The same flag goes to the encoder and the reader, so both passes must give equal values.
        readStreamed(*texture, toArray(StoredVolume().encode(big)), big);
        EXPECT_EQ(texture->getWidth(), 2);
        EXPECT_EQ(texture->getDepthOrSliceCount(), 2);
        EXPECT_EQ(texture->getMipCount(), 2);
        EXPECT_EQ(texture->samplerSettings().anisoLevel, 4);
        EXPECT_FLOAT_EQ(texture->samplerSettings().mipBias, -0.5f);
        EXPECT_EQ(texture->samplerSettings().wrapMode, 1);
        ASSERT_EQ(texture->dataSize(), 36u);
        EXPECT_EQ(texture->data()[35], 135);
        EXPECT_EQ(texture->mipImage(1).pixels[0], 132);
    }
}

TEST_F(VolumeTextureTest, StoredSizesThatDoNotDescribeTheChainAreReportedAndDropped) {
    struct Case {
        const char* name;
        StoredVolume record;
        const char* report;
    };
    std::vector<Case> cases;
    {
        // The 2x2x2 chain needs 36 bytes, and the record loses one in both of its counts.
        Case c{"one byte short", {}, "holds 35 bytes, but 2x2x2"};
        c.record.data.pop_back();
        cases.push_back(c);
    }
    {
        Case c{"a deeper volume than the bytes", {}, "holds 36 bytes, but 2x2x8"};
        // Two levels of 2x2x8 need 128 + 16 = 144 bytes, far more than the 36 stored.
        c.record.depth = 8;
        cases.push_back(c);
    }
    {
        Case c{"a block format", {}, "cannot hold pixel data"};
        c.record.format = kTexFormatDXT1;
        cases.push_back(c);
    }
    {
        Case c{"too many mips", {}, "cannot hold pixel data"};
        // A 2x2x2 volume has two levels at most, 2x2x2 and 1x1x1, so a third cannot exist.
        c.record.mipCount = 3;
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VolumeTexture* texture = makeVolume();
        ReportCapture capture;
        readStreamed(*texture, toArray(c.record.encode(false)), false);
        EXPECT_TRUE(capture.contains(c.report)) << (capture.count() ? capture.messages()[0] : "no report");
        EXPECT_EQ(texture->data(), nullptr);
        // Larger than the top level of any row, at most 2 * 2 * 8 = 32 pixels, so a read that
        // wrongly succeeded would stay inside the array.
        Color32 pixels[64];
        EXPECT_FALSE(texture->getPixels32(pixels, 0));
        // Called directly, without apply, to show that the upload itself sends nothing when there
        // are no pixels.
        texture->uploadToGpu();
        EXPECT_TRUE(device->callsNamed("uploadVolumeTexture").empty());
    }
}

// A volume stored before the mip count: a has-mips flag in its place.
struct VersionOneVolume {
    int32_t width = 4, height = 2, depth = 2, format = kTexFormatAlpha8;
    bool hasMips = true;
    uint32_t dataSize = 0;
    SamplerSettings sampler;
    bool readable = true;
    DynamicArray<uint8_t> data{kMemDefault};

    // The stream writer and the schema builder both run this one list, so the bytes and the schema
    // that describes them cannot drift apart. The order of the calls is the stored order, and each
    // align follows a bool so that the next field starts aligned.
    template <typename Kind>
    void transferFields(Kind& kind) {
        InternedString name;
        kind.field(kSchemaNameField, name);
        kind.setVersion(1);
        kind.field(kTextureWidthField, width);
        kind.field(kTextureHeightField, height);
        kind.field(kTextureDepthField, depth);
        kind.field(kTextureFormatField, format);
        kind.field(kTextureHasMipsField, hasMips);
        kind.align();
        kind.field(kTextureDataSizeField, dataSize);
        SamplerSettingsField field{sampler};
        kind.field(kTextureSamplerField, field);
        kind.field(kTextureReadableField, readable);
        kind.align();
        kind.field(kTextureImageDataField, data);
    }
    void transferSchema(SchemaTreeBuilder& builder) {
        SchemaKind kind{builder};
        transferFields(kind);
    }
};

TEST_F(VolumeTextureTest, VersionOneMipFlagGivesTheFullChainOfTheSides) {
    VersionOneVolume stored;
    // 4x2x2, 2x1x1, 1x1x1 in one-byte pixels.
    stored.data.resizeZeroed(16 + 2 + 1, kMemDefault);
    stored.dataSize = 19;
    // Byte 18 is the whole of the 1x1x1 level, so finding 77 there later proves that the levels
    // were located correctly.
    stored.data[18] = 77;
    DynamicArray<uint8_t> bytes(kMemDefault);
    {
        ByteArrayPageSink sink(&bytes);
        ArchiveWriter writer(0);
        writer.stream.attach(&sink);
        StreamWriteKind kind{writer};
        stored.transferFields(kind);
        // Ends the stream before bytes is read; the writer and its sink are gone once the block
        // closes.
        writer.stream.finish();
    }
    VolumeTexture* texture = makeVolume();
    ASSERT_TRUE(readConverting(*texture, stored, kClassNameVolumeTexture, bytes));
    // The record holds only a flag, so the count has to come from the sides: 4x2x2, 2x1x1 and
    // 1x1x1 make 3.
    EXPECT_EQ(texture->getMipCount(), 3);
    ASSERT_EQ(texture->dataSize(), 19u);
    EXPECT_EQ(texture->mipImage(2).pixels[0], 77);
}

TEST_F(VolumeTextureTest, ARoundTripKeepsEveryFieldInEveryReadKind) {
    VolumeTexture* original = makeVolume();
    ASSERT_TRUE(original->create(8, 4, 2, kTexFormatRGBA32, true));
    // data() gives read-only access, so the cast is needed to write a pattern over all levels at
    // once.
    uint8_t* bytes = const_cast<uint8_t*>(original->data());
    // Multiples of 5 modulo 256 repeat only after 256 bytes, so data shifted by a few bytes would
    // not compare equal.
    for (uint32_t i = 0; i < original->dataSize(); ++i) bytes[i] = static_cast<uint8_t>(i * 5);
    original->samplerSettings().filterMode = 2;
    const DynamicArray<uint8_t> stored = writtenBytes(*original);
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind == 0 ? "streamed" : "converting");
        VolumeTexture* copy = makeVolume();
        if (kind == 0) {
            readStreamed(*copy, stored, false);
        } else {
            // A fresh volume takes the place that VersionOneVolume had in the older-layout test:
            // it describes the stored layout, here the current one.
            VolumeTexture* shape = makeVolume();
            ASSERT_TRUE(readConverting(*copy, *shape, kClassNameVolumeTexture, stored));
        }
        // 8x4x2 halves through 4x2x1 and 2x1x1 to 1x1x1, which is four levels.
        EXPECT_EQ(copy->getMipCount(), 4);
        EXPECT_EQ(copy->samplerSettings().filterMode, 2);
        ASSERT_EQ(copy->dataSize(), original->dataSize());
        EXPECT_EQ(std::memcmp(copy->data(), original->data(), original->dataSize()), 0);
        // Writing the copy again and comparing the bytes also covers stored fields that have no
        // check of their own above.
        const DynamicArray<uint8_t> again = writtenBytes(*copy);
        ASSERT_EQ(again.size(), stored.size());
        EXPECT_EQ(std::memcmp(again.data(), stored.data(), static_cast<size_t>(stored.size())), 0);
    }
}

}  // namespace
}  // namespace engine::test
