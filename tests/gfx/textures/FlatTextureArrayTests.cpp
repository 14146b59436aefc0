/*
 * Checks texture arrays through creation, pixel access, upload and the stored form, over a device
 * that records its calls. An array gets its contents either from create or from a hand-encoded
 * StoredArray record passed to readStreamed, and the tests then compare sizes, raw bytes and
 * recorded calls. The byte checks rest on one layout: slices lie one after another, each with its
 * whole mip chain, so a mip is found at slice times sliceSize() plus the levels before it.
 * Refusals are recognised by the text of the captured report. Array support is a switch in the
 * shared getGpuCaps(), which two of the tests change.
 */
#include "gfx/textures/FlatTextureArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/TextureFixture.h"
#include "gfx/textures/TextureTransferSupport.h"
#include "gfx/textures/images/TextureSizes.h"
#include "gfx/textures/ReportedIds.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class FlatTextureArrayTest : public TextureFixture {
protected:
    // The new array has no pixel data until create or a stored read supplies it; pixel access
    // before that is refused with a report.
    FlatTextureArray* makeArray() {
        return static_cast<FlatTextureArray*>(
            createObjectOfClass(FlatTextureArray::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    }
};

TEST_F(FlatTextureArrayTest, CreateChecksInOrderAndAFailureKeepsTheOldContents) {
    struct Case {
        const char* name;
        bool arrays;
        int32_t width, height, slices, format;
        const char* report;
    };
    // Most rows break more than one rule, so the report shows which check runs first: array
    // support, power-of-two sides, format, largest side, slice count, then total size. The first
    // row breaks the first three and must mention only support. A side of 32768 is a power of two,
    // so it gets past that check and fails on the limit. The last row needs 16384 x 16384 x 16 =
    // 4294967296 bytes, which would wrap to 0 in 32 bits.
    const Case cases[] = {
        {"no array support, bad sides too", false, 3, 3, 0, 999, "not supported"},
        {"width not a power of two", true, 48, 16, 1, 999, "power-of-two sides, not 48x16"},
        {"height not a power of two", true, 16, 0, 1, 4, "power-of-two sides, not 16x0"},
        {"unknown format", true, 16, 16, 0, 22 + 40, "format 62"},
        {"width above the largest", true, 32768, 16, 0, 4, "width 32768 is outside 1..16384"},
        {"height above the largest", true, 16, 32768, 0, 4, "height 32768 is outside 1..16384"},
        {"no slices", true, 256, 256, 0, 5, "slice count 0 is outside 1..2048"},
        {"too many slices", true, 16, 16, 2049, 5, "slice count 2049 is outside 1..2048"},
        {"a total of 2 GiB or more (4 GiB in one slice)", true, 16384, 16384, 1, kTexFormatRGBAFloat,
         "needs 4294967296 bytes"},
    };
    FlatTextureArray* texture = makeArray();
    // A valid array for the failing calls to leave alone. Its sides, slice count and buffer are
    // compared after every row.
    ASSERT_TRUE(texture->create(4, 4, 2, kTexFormatRGBA32, false));
    const uint8_t* before = texture->data();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        getGpuCaps()->supportsTextureArrays = c.arrays;
        ReportCapture capture;
        // Collects the object ids attached to reports, so that each refusal can be traced to this
        // texture.
        ReportedIds ids;
        EXPECT_FALSE(texture->create(c.width, c.height, c.slices, c.format, false));
        EXPECT_TRUE(ids.allCarry(texture->getInstanceId()));
        // Exactly one report: the first failed check ends the call, and the later ones add
        // nothing.
        EXPECT_EQ(capture.count(), 1u);
        EXPECT_TRUE(capture.contains(c.report)) << (capture.count() ? capture.messages()[0] : "");
        // The same pointer, not just equal bytes: a failing create must neither free nor replace
        // the buffer.
        EXPECT_EQ(texture->data(), before);
        EXPECT_EQ(texture->getWidth(), 4);
        EXPECT_EQ(texture->getDepthOrSliceCount(), 2);
    }
}

TEST_F(FlatTextureArrayTest, CreateSizesTheSlicesFromTheLargerSideAndFillsWithFF) {
    FlatTextureArray* texture = makeArray();
    ASSERT_TRUE(texture->create(256, 128, 4, kTexFormatRGBA32, true));
    // The larger side sets the count: 256 halves down to 1 in nine levels, while the height
    // reaches 1 a level earlier and stays there.
    EXPECT_EQ(texture->getMipCount(), 9);
    EXPECT_EQ(texture->getDimensionKind(), kTextureDimension2DArray);
    // 43691 texels over the nine levels make 174764 bytes a slice, and 699056 for the four.
    const uint32_t slice = static_cast<uint32_t>(mipChainSize(256, 128, kTexFormatRGBA32, 9));
    EXPECT_EQ(texture->sliceSize(), slice);
    ASSERT_EQ(texture->dataSize(), 4 * slice);
    const std::vector<uint8_t> bytes(texture->data(), texture->data() + texture->dataSize());
    // Every byte must be 0xFF, the smaller mips included, so no part of a new array is left unset.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0xFF), static_cast<std::ptrdiff_t>(bytes.size()));
    // The last mip of slice 3 is 1x1 and ends the buffer.
    EXPECT_EQ(texture->mipData(3, 8) + 4, texture->data() + texture->dataSize());
    float texel[2];
    texture->getTexelSize(texel);
    EXPECT_FLOAT_EQ(texel[0], 1.0f / 256);
    EXPECT_FLOAT_EQ(texel[1], 1.0f / 128);
}

TEST_F(FlatTextureArrayTest, PixelAccessChecksItsArgumentsAndAddressesTheMipOfTheSlice) {
    FlatTextureArray* texture = makeArray();
    Color32 pixels[16] = {};
    {
        ReportCapture capture;
        EXPECT_FALSE(texture->getPixels32(16, pixels, 0, 0));
        EXPECT_TRUE(capture.contains("no pixel data"));
    }
    // Sides of 8 give four levels, so mip 3 is the last valid one and mip 4 the first beyond it,
    // just as slice 3 is the first beyond three slices.
    ASSERT_TRUE(texture->create(8, 8, 3, kTexFormatARGB32, true));
    struct Case {
        int32_t count;
        bool buffer;
        int32_t slice, mip;
        const char* report;  // null: false without a report
    };
    // A count of zero or a missing buffer fails silently, while bad indices and short buffers are
    // reported. The slice and mip are checked before the size: the rows naming slice 3 and -1 also
    // pass only 16 pixels for the 64 of mip 0, yet the report is about the slice.
    const Case cases[] = {
        {0, true, 0, 0, nullptr},
        {16, false, 0, 0, nullptr},
        {16, true, 3, 0, "slice 3 is outside its 3 slices"},
        {16, true, -1, 0, "slice -1 is outside its 3 slices"},
        {16, true, 0, 4, "mip 4 is outside its 4 mip levels"},
        {15, true, 2, 1, "buffer of 15 pixels is too small for the 4x4 mip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report ? c.report : "silent");
        ReportCapture capture;
        EXPECT_FALSE(texture->getPixels32(c.count, c.buffer ? pixels : nullptr, c.slice, c.mip));
        EXPECT_EQ(capture.count(), c.report ? 1u : 0u);
        if (c.report) {
            EXPECT_TRUE(capture.contains(c.report)) << capture.messages()[0];
        }
    }
    {
        ReportCapture capture;
        // Writing asks for the exact count, where reading only asks for enough room, and the two
        // reports are worded accordingly.
        EXPECT_FALSE(texture->setPixels32(15, pixels, 2, 1));
        EXPECT_TRUE(capture.contains("15 does not match the 4x4 mip"));
    }

    // Each channel gets its own multiple of the index, so swapped channels or pixels cannot pass.
    // Pixel 5 is red 5, green 10, blue 15, alpha 205.
    for (int32_t i = 0; i < 16; ++i) pixels[i] = Color32{uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), uint8_t(200 + i)};
    ASSERT_TRUE(texture->setPixels32(16, pixels, 2, 1));
    // ARGB bytes at slice 2's second mip; everything else keeps 0xFF.
    const uint8_t* mip = texture->mipData(2, 1);
    // Two whole slices, then the 256 bytes of slice 2's own level 0.
    EXPECT_EQ(mip, texture->data() + 2 * texture->sliceSize() + 8 * 8 * 4);
    EXPECT_EQ(mip[4 * 5 + 0], 205);
    EXPECT_EQ(mip[4 * 5 + 1], 5);
    EXPECT_EQ(mip[4 * 5 + 3], 15);
    // The byte just before belongs to mip 0 and byte 64 to mip 2, since a 4x4 mip takes 64 bytes.
    // Both must still hold the fill, so the write stayed within its mip.
    EXPECT_EQ(mip[-1], 0xFF);
    EXPECT_EQ(mip[64], 0xFF);
    Color32 back[16];
    ASSERT_TRUE(texture->getPixels32(16, back, 2, 1));
    EXPECT_EQ(std::memcmp(back, pixels, sizeof(back)), 0);
    ColorF colors[16];
    ASSERT_TRUE(texture->getPixels(16, colors, 2, 1));
    EXPECT_FLOAT_EQ(colors[5].a, 205 / 255.0f);
    colors[0] = ColorF{1, 0, 0, 1};
    // Mip 3 is a single pixel, so the exact count is 1. In ARGB order byte 1 is red and byte 2
    // green, and the zero replaces a fill of 0xFF.
    ASSERT_TRUE(texture->setPixels(1, colors, 0, 3));
    EXPECT_EQ(texture->mipData(0, 3)[1], 255);
    EXPECT_EQ(texture->mipData(0, 3)[2], 0);
}

TEST_F(FlatTextureArrayTest, ApplyRebuildsEachSliceAndUploadsWithTheDataResident) {
    FlatTextureArray* texture = makeArray();
    ASSERT_TRUE(texture->create(4, 4, 2, kTexFormatRGBA32, true));
    Color32 red[16];
    for (Color32& pixel : red) pixel = Color32{255, 0, 0, 255};
    // Only slice 1 turns red. Slice 0 stays white, so its last mip still shows 0xFF in green after
    // the rebuild, and any mixing between slices would lower it.
    ASSERT_TRUE(texture->setPixels32(16, red, 1, 0));
    texture->apply(true);
    EXPECT_EQ(texture->mipData(1, 2)[0], 255);
    EXPECT_EQ(texture->mipData(1, 2)[1], 0);
    EXPECT_EQ(texture->mipData(0, 2)[1], 0xFF);

    const auto uploads = device->callsNamed("uploadTextureArray");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].texture, texture->gpuTextureId());
    // A slice is 64 + 16 + 4 = 84 bytes for its three levels. The device gets that size with the
    // slice count, and the two slices together make up the 168 bytes sent.
    const std::vector<int64_t> expected{texture->sliceSize(), 4, 4, 2, kTexFormatRGBA32, 3, 0, 0};
    EXPECT_EQ(uploads[0].arguments, expected);
    EXPECT_EQ(uploads[0].bytes.size(), texture->dataSize());
    EXPECT_TRUE(texture->isUploaded());
    // The upload keeps the pixels in memory; they go only when releaseData is called below.
    EXPECT_NE(texture->data(), nullptr);
    EXPECT_EQ(findTextureByGpuId(texture->gpuTextureId()), texture);
    EXPECT_EQ(device->callsNamed("setTextureDebugName").size(), 1u);

    // Releasing drops both sides at once: the pixels in memory and the texture on the device,
    // which then no longer counts as uploaded.
    texture->releaseData();
    EXPECT_EQ(texture->data(), nullptr);
    EXPECT_FALSE(texture->isUploaded());
    EXPECT_EQ(device->callsNamed("deleteTexture").size(), 1u);
}

TEST_F(FlatTextureArrayTest, WithoutArraySupportNothingUploads) {
    FlatTextureArray* texture = makeArray();
    ASSERT_TRUE(texture->create(4, 4, 1, kTexFormatRGBA32, false));
    // Switched off only after creation, because create itself refuses without array support and
    // there would be nothing to upload.
    getGpuCaps()->supportsTextureArrays = false;
    texture->apply(false);
    EXPECT_TRUE(device->callsNamed("uploadTextureArray").empty());
    EXPECT_FALSE(texture->isUploaded());
}

TEST_F(FlatTextureArrayTest, RebuildingBlockMipsIsReported) {
    FlatTextureArray* texture = makeArray();
    // Creating a block-compressed array with mips is allowed. It is the rebuild that is refused,
    // as this call does not encode blocks.
    ASSERT_TRUE(texture->create(8, 8, 1, kTexFormatDXT1, true));
    ReportCapture capture;
    texture->rebuildMipmaps();
    EXPECT_TRUE(capture.contains("cannot be rebuilt"));
}

// The stored record after the (empty) name.
struct StoredArray {
    // The defaults describe a consistent record: a slice of 2x2 RGBA32 with two levels is 16 + 4 =
    // 20 bytes, and two slices use the 40 bytes filled in below. A test changes a single field or
    // a few to break that agreement.
    int32_t width = 2, height = 2, slices = 2, format = kTexFormatRGBA32, mipCount = 2;
    int32_t filter = 2, aniso = 3, wrap = 1;
    float bias = 0.25f;
    int32_t colorSpace = 1;
    uint8_t readable = 1;
    std::vector<uint8_t> data;
    // Lets a record claim a length that differs from the bytes it carries.
    int64_t dataCount = -1;  // -1: data.size()

    StoredArray() {
        for (int i = 0; i < 40; ++i) data.push_back(static_cast<uint8_t>(i));
    }
    std::vector<uint8_t> encode(bool big) const {
        const uint32_t count = dataCount < 0 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(dataCount);
        RecordBytes r{big, {}};
        r.word(0);
        // The data length appears twice, here after the mip count and again just before the bytes.
        // Both come from the same count, so a false length is false in both places.
        r.word(width).word(height).word(slices).word(format).word(mipCount).word(count);
        r.word(filter).word(aniso).floatWord(bias).word(wrap);
        r.word(colorSpace).raw({readable, 0, 0, 0});
        r.word(count).raw(data).align();
        return r.bytes;
    }
};

TEST_F(FlatTextureArrayTest, HandWrittenRecordsReadInBothByteOrders) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "byte-swapped" : "native");
        FlatTextureArray* texture = makeArray();
        readStreamed(*texture, toArray(StoredArray().encode(big)), big);
        EXPECT_EQ(texture->getWidth(), 2);
        EXPECT_EQ(texture->getHeight(), 2);
        EXPECT_EQ(texture->getDepthOrSliceCount(), 2);
        EXPECT_EQ(texture->getFormat(), kTexFormatRGBA32);
        EXPECT_EQ(texture->getMipCount(), 2);
        EXPECT_EQ(texture->samplerSettings().filterMode, 2);
        EXPECT_EQ(texture->samplerSettings().anisoLevel, 3);
        EXPECT_FLOAT_EQ(texture->samplerSettings().mipBias, 0.25f);
        EXPECT_EQ(texture->samplerSettings().wrapMode, 1);
        EXPECT_EQ(texture->colorSpaceFlag(), 1);
        EXPECT_TRUE(texture->isReadable());
        ASSERT_EQ(texture->dataSize(), 40u);
        EXPECT_EQ(texture->sliceSize(), 20u);
        // Pixels are bytes as stored, in either order.
        EXPECT_EQ(texture->data()[1], 1);
        // Slice 1 begins at byte 20 and its second mip 16 bytes later. The bytes count up from 0,
        // so that mip must start with 36.
        EXPECT_EQ(texture->mipData(1, 1)[0], 36);
    }
}

TEST_F(FlatTextureArrayTest, StoredSizesThatDoNotDescribeTheDataAreReportedAndDropped) {
    struct Case {
        const char* name;
        StoredArray record;
        const char* report;
    };
    std::vector<Case> cases;
    {
        // Two slices of 20 bytes need 40, and dropping one byte leaves 39.
        Case c{"one byte short of the slices", {}, "holds 39 bytes, but 2 slices"};
        c.record.data.pop_back();
        cases.push_back(c);
    }
    {
        // Sides of 4 with two levels need 64 + 16 = 80 bytes a slice, 160 in all, against the 40
        // present.
        Case c{"sides claim more than the bytes", {}, "holds 40 bytes, but 2 slices of 4x4"};
        c.record.width = 4;
        c.record.height = 4;
        cases.push_back(c);
    }
    {
        // A side of 2 has only two levels, so five cannot exist whatever the length of the data.
        Case c{"a mip count beyond the chain", {}, "cannot hold pixel data"};
        c.record.mipCount = 5;
        cases.push_back(c);
    }
    {
        Case c{"no slices", {}, "cannot hold pixel data"};
        c.record.slices = 0;
        cases.push_back(c);
    }
    {
        // The fields agree with each other here: one 64x64 level is 16384 bytes, and that is the
        // length claimed. Only the stream gives it away, since it carries just 40 bytes.
        Case c{"a count beyond the stream", {}, "claims"};
        c.record.width = 64;
        c.record.height = 64;
        c.record.mipCount = 1;
        c.record.slices = 1;
        c.record.dataCount = 64 * 64 * 4;
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlatTextureArray* texture = makeArray();
        ReportCapture capture;
        readStreamed(*texture, toArray(c.record.encode(false)), false);
        EXPECT_TRUE(capture.contains(c.report)) << (capture.count() ? capture.messages()[0] : "no report");
        EXPECT_EQ(texture->data(), nullptr);
        // The slice size is cleared along with the data, so nothing left behind can be used to
        // compute an address.
        EXPECT_EQ(texture->sliceSize(), 0u);
        Color32 pixels[16];
        EXPECT_FALSE(texture->getPixels32(16, pixels, 0, 0));
        // An upload of the emptied array must not reach the device. The record is not cleared
        // between rows, so the check also covers the rows before.
        texture->uploadToGpu();
        EXPECT_TRUE(device->callsNamed("uploadTextureArray").empty());
    }
}

TEST_F(FlatTextureArrayTest, ARoundTripKeepsEveryFieldInEveryReadKind) {
    FlatTextureArray* original = makeArray();
    ASSERT_TRUE(original->create(8, 4, 3, kTexFormatRGBA32, true));
    // data() gives read-only access, so the cast is what lets the test fill every mip of every
    // slice directly.
    uint8_t* bytes = const_cast<uint8_t*>(original->data());
    // Multiplying by 13 repeats only every 256 bytes. A slice is 172 bytes, so the three slices
    // begin with different values, and a shifted or swapped slice would not compare equal.
    for (uint32_t i = 0; i < original->dataSize(); ++i) bytes[i] = static_cast<uint8_t>(i * 13);
    original->samplerSettings().wrapMode = 1;
    original->setColorSpaceFlagNoApply(1);
    const DynamicArray<uint8_t> stored = writtenBytes(*original);
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind == 0 ? "streamed" : "converting");
        FlatTextureArray* copy = makeArray();
        if (kind == 0) {
            readStreamed(*copy, stored, false);
        } else {
            // A separate object passed next to the copy for the converting read; the checks below
            // look only at the copy.
            FlatTextureArray* shape = makeArray();
            ASSERT_TRUE(readConverting(*copy, *shape, kClassNameFlatTextureArray, stored));
        }
        EXPECT_EQ(copy->getWidth(), 8);
        EXPECT_EQ(copy->getMipCount(), 4);
        EXPECT_EQ(copy->getDepthOrSliceCount(), 3);
        EXPECT_EQ(copy->sliceSize(), original->sliceSize());
        EXPECT_EQ(copy->colorSpaceFlag(), 1);
        ASSERT_EQ(copy->dataSize(), original->dataSize());
        EXPECT_EQ(std::memcmp(copy->data(), original->data(), original->dataSize()), 0);
        // Writing the copy again also covers fields that have no check of their own here, such as
        // the wrap mode.
        const DynamicArray<uint8_t> again = writtenBytes(*copy);
        ASSERT_EQ(again.size(), stored.size());
        EXPECT_EQ(std::memcmp(again.data(), stored.data(), static_cast<size_t>(stored.size())), 0);
    }
}

}  // namespace
}  // namespace engine::test
