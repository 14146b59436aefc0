// The flat texture's stored form: hand-written records in both byte orders,
// round trips through the streamed and converting reads, and reads of stored
// sizes that do not describe the stored bytes.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/textures/CubemapTexture.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/StoredFlatTexture.h"
#include "gfx/textures/TextureFixture.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/TextureSizes.h"
#include "objects/serialize/ArchiveFlags.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/SchemaNames.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/serialize/SchemaTree.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "gfx/textures/TextureTransferSupport.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// A texture stored before the mip count: a has-mips bool in its place.
struct VersionOneTexture {
    // Wraps the sampler settings so that the nested field carries the type name "TextureSettings".
    // It adds no fields of its own: transferFields hands the kind straight to the settings, so the
    // stored bytes are theirs alone.
    struct Sampler {
        static constexpr const char* kTypeName = "TextureSettings";
        SamplerSettings settings;
        template <typename Kind>
        void transferFields(Kind& kind) {
            settings.transferFields(kind);
        }
    };
    InternedString name;
    // The image size is the full RGBA32 chain of an 8x4 image at 4 bytes a pixel: 128 + 32 + 8 + 4
    // = 172 bytes for the levels 8x4, 4x2, 2x1 and 1x1. Changing a side or the format means
    // recomputing it, along with the loop bound and last byte used in the test below.
    int32_t width = 8, height = 4, imageSize = 172, format = kTexFormatRGBA32;
    bool hasMips = true;
    bool readable = true;
    int32_t imageCount = 1, dimension = 2;
    Sampler sampler;
    int32_t usage = 0, colorSpace = 0;
    DynamicArray<uint8_t> data = DynamicArray<uint8_t>(kMemDefault);
    StreamedDataInfo streamed;

    // One field list serves both the byte writer and the schema builder, which is what keeps the
    // bytes and the schema in step. The order here is the stored order, so a field moved or added
    // changes both together.
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field(kSchemaNameField, name);
        // The version is part of what the read goes by: with 1 the texture finds hasMipMap where
        // later records hold a mip count.
        kind.setVersion(1);
        kind.field("width", width);
        kind.field("height", height);
        kind.field("completeImageSize", imageSize);
        kind.field("textureFormat", format);
        kind.field("hasMipMap", hasMips);
        kind.field("isReadable", readable);
        // The two bools before this do not fill a whole word, so the stream is padded here before
        // the 32-bit imageCount.
        kind.align();
        kind.field("imageCount", imageCount);
        kind.field("textureDimension", dimension);
        kind.field("textureSettings", sampler);
        kind.field("usageMode", usage);
        kind.field("colorSpace", colorSpace);
        kind.field("imageData", data);
        kind.field("streamData", streamed);
    }
};

class FlatTextureTransferTest : public TextureFixture {
protected:
    // The cast is unchecked and relies on the descriptor being FlatTexture's own. The result has
    // no store yet: imageData() is filled by create() or by a read.
    FlatTexture* makeFlat() {
        return static_cast<FlatTexture*>(
            createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    }

    // A converting read of our own streamed bytes against our own schema.
    void readConvertingFlat(FlatTexture& texture, FlatTexture& shape, const DynamicArray<uint8_t>& bytes) {
        // A failed ASSERT in a helper returns from the helper alone. The calling test goes on,
        // which is why callers check the store and its bytes again before they look inside.
        ASSERT_TRUE(readConverting(texture, shape, kClassNameFlatTexture, bytes));
    }
};

TEST_F(FlatTextureTransferTest, HandWrittenRecordsReadInBothByteOrders) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "byte-swapped" : "native");
        // The default record is a 2x2 RGBA4444 image with one level and one image. Its pixels are
        // the bytes 1 to 8, and the other tests spoil or resize this same record.
        const StoredRecord record;
        FlatTexture* texture = makeFlat();
        // The flag given to encode and the one given to the read have to agree. Encoding swapped
        // and reading native would turn a width of 2 into 0x02000000.
        readStreamed(*texture, toArray(record.encode(big)), big);
        const TextureImageData* store = texture->imageData();
        // These two checks are ASSERTs because the lines after them dereference the store and copy
        // eight of its bytes.
        ASSERT_NE(store, nullptr);
        ASSERT_TRUE(store->hasBytes());
        EXPECT_EQ(store->width, 2);
        EXPECT_EQ(store->height, 2);
        EXPECT_EQ(store->format, kTexFormatRGBA4444);
        // Four pixels of 16 bits each make 8 bytes, with no further levels to add.
        EXPECT_EQ(store->imageSize, 8);
        EXPECT_EQ(store->imageCount, 1);
        EXPECT_EQ(store->mipCount, 1);
        EXPECT_EQ(texture->getDimensionKind(), 2);
        EXPECT_EQ(texture->samplerSettings().filterMode, 2);
        EXPECT_EQ(texture->samplerSettings().anisoLevel, 3);
        EXPECT_FLOAT_EQ(texture->samplerSettings().mipBias, 0.5f);
        EXPECT_EQ(texture->samplerSettings().wrapMode, 1);
        EXPECT_EQ(texture->colorSpaceFlag(), 1);
        EXPECT_TRUE(texture->isReadable());
        EXPECT_EQ(texture->streamedData().offset, 64u);
        EXPECT_EQ(texture->streamedData().path, "res");
        // Format 13 is swapped in 16-bit units when the stream is.
        const std::vector<uint8_t> expected =
            big ? std::vector<uint8_t>{2, 1, 4, 3, 6, 5, 8, 7} : std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_EQ(std::vector<uint8_t>(store->bytes(), store->bytes() + 8), expected);
    }
}

// Calls the swap directly, without a stream, so a wrong unit for a format shows up apart from any
// error in the read. The 16-bit formats turn 1 2 into 2 1, the float format turns 1 2 3 4 into 4 3
// 2 1, and RGBA32, made of single bytes, stays as it is.
TEST_F(FlatTextureTransferTest, PixelSwapsFollowTheFormat) {
    struct Case {
        int32_t format;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {kTexFormatARGB4444, {2, 1, 4, 3, 6, 5, 8, 7}},
        {kTexFormatRGB565, {2, 1, 4, 3, 6, 5, 8, 7}},
        {kTexFormatRGBA4444, {2, 1, 4, 3, 6, 5, 8, 7}},
        {kTexFormatARGBFloat, {4, 3, 2, 1, 8, 7, 6, 5}},
        {kTexFormatRGBA32, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        // The swap works in place, so each case needs its own fresh bytes. A shared vector would
        // carry one case's swap into the next.
        std::vector<uint8_t> bytes{1, 2, 3, 4, 5, 6, 7, 8};
        swapPixelBytesForFormat(c.format, bytes.data(), 8);
        EXPECT_EQ(bytes, c.expected) << "format " << c.format;
    }
}

// The byte-swapped read reverses the pixel values while it reads them, in
// chunks and in wide steps: sizes below one step, with a tail after the last
// step, and across chunks of the read.
TEST_F(FlatTextureTransferTest, SwappedReadsReverseEveryValueOfEverySize) {
    // The unit is the number of bytes in one swapped value, not in one pixel: a float format swaps
    // each 4-byte channel on its own.
    struct Case {
        int32_t format, width, height, unit;
    };
    // RGB565 shows the spread of sizes: 3 pixels are 6 bytes, 33 pixels are 66, and 600x500 pixels
    // are 600,000. The RGBA32 case has a unit of 1 and so must come back unchanged.
    const Case cases[] = {
        {kTexFormatARGBFloat, 1, 1, 4},   {kTexFormatARGBFloat, 3, 1, 4}, {kTexFormatARGBFloat, 7, 3, 4},
        {kTexFormatARGBFloat, 200, 200, 4}, {kTexFormatRGB565, 3, 1, 2},  {kTexFormatRGB565, 33, 1, 2},
        {kTexFormatRGB565, 600, 500, 2},  {kTexFormatRGBA32, 5, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " " << c.width << "x" << c.height);
        StoredRecord record;
        record.format = c.format;
        record.width = c.width;
        record.height = c.height;
        // Size and data are derived from the sides, since a record whose sizes disagree would be
        // read as an empty texture and never reach the swap.
        record.imageSize = mipLevelSize(c.width, c.height, c.format);
        record.data.resize(static_cast<size_t>(record.imageSize));
        // i * 7 alone repeats every 256 bytes, which would hide data shifted by a multiple of
        // that. The slow i / 251 term breaks the repeat: byte 0 is 0, while byte 256 is 1792 + 1,
        // stored as 1.
        for (size_t i = 0; i < record.data.size(); ++i)
            record.data[i] = static_cast<uint8_t>(i * 7 + i / 251);
        FlatTexture* texture = makeFlat();
        readStreamed(*texture, toArray(record.encode(true)), true);
        const TextureImageData* store = texture->imageData();
        ASSERT_NE(store, nullptr);
        ASSERT_TRUE(store->hasBytes());
        // Wrong bytes are counted and checked once after the loop, because an EXPECT on each of
        // several hundred thousand bytes could bury the log in failures.
        size_t wrong = 0;
        for (size_t i = 0; i < record.data.size(); ++i) {
            // Finds the start of the value that holds byte i, then mirrors the position inside it.
            // With a unit of 4 and i = 6, the value starts at 4 and the offset is 2, so the byte
            // must come from 4 + (3 - 2) = 5.
            const size_t value = i / c.unit * c.unit;
            const size_t mirrored = value + (c.unit - 1 - (i - value));
            if (store->bytes()[i] != record.data[mirrored]) ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
        // What follows the pixels still reads.
        EXPECT_EQ(texture->streamedData().path, "res");
    }
}

TEST_F(FlatTextureTransferTest, AMipmappedTextureRoundTripsInEveryReadKind) {
    FlatTexture* original = makeFlat();
    // The mip count of -1 asks for the whole chain. For 64x32 that is 7 levels, with longer sides
    // 64, 32, 16, 8, 4, 2 and 1.
    ASSERT_TRUE(original->create(64, 32, kTexFormatRGBA32, kFlatTextureMips, 1, -1, nullptr));
    TextureImageData* source = original->imageData();
    for (uint32_t i = 0; i < source->dataSize(); ++i) source->bytes()[i] = static_cast<uint8_t>(i * 7);
    original->samplerSettings().wrapMode = 1;
    // The bytes are taken after the pixels and the wrap mode are set, so both take part in the
    // round trip.
    const DynamicArray<uint8_t> bytes = writtenBytes(*original);

    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind == 0 ? "streamed" : "converting");
        FlatTexture* copy = makeFlat();
        if (kind == 0) {
            readStreamed(*copy, bytes, false);
        } else {
            // The schema comes from a separate texture, so the copy being filled is not also the
            // object that describes the layout.
            FlatTexture* shape = makeFlat();
            readConvertingFlat(*copy, *shape, bytes);
        }
        const TextureImageData* store = copy->imageData();
        ASSERT_NE(store, nullptr);
        ASSERT_TRUE(store->hasBytes());
        EXPECT_EQ(store->width, 64);
        EXPECT_EQ(store->height, 32);
        EXPECT_EQ(store->mipCount, 7);
        EXPECT_EQ(store->imageSize, source->imageSize);
        EXPECT_EQ(copy->getMipCount(), 7);
        EXPECT_EQ(copy->getWidth(), 64);
        EXPECT_EQ(copy->samplerSettings().wrapMode, 1);
        EXPECT_EQ(std::memcmp(store->bytes(), source->bytes(), source->dataSize()), 0);
        // Writing the copy again and comparing whole records also covers the fields that have no
        // check of their own above. The size is asserted first so that memcmp stays inside both
        // buffers.
        const DynamicArray<uint8_t> again = writtenBytes(*copy);
        ASSERT_EQ(again.size(), bytes.size());
        EXPECT_EQ(std::memcmp(again.data(), bytes.data(), static_cast<size_t>(bytes.size())), 0);
    }
}

TEST_F(FlatTextureTransferTest, VersionOneMipFlagGivesTheFullChainOfTheDeviceSize) {
    VersionOneTexture stored;
    stored.data.resizeZeroed(172, kMemDefault);
    // The values 0 to 171 fit a byte without wrapping, so each position holds its own number and a
    // shifted read would show.
    for (int32_t i = 0; i < 172; ++i) stored.data[i] = static_cast<uint8_t>(i);
    DynamicArray<uint8_t> bytes(kMemDefault);
    {
        ByteArrayPageSink sink(&bytes);
        ArchiveWriter writer(0);
        writer.stream.attach(&sink);
        StreamWriteKind kind{writer};
        stored.transferFields(kind);
        // finish() comes before the scope closes and before anything reads the bytes, so that
        // whatever the writer still holds reaches the array through the sink.
        writer.stream.finish();
    }
    SchemaTree tree(kMemSchema);
    SchemaTreeBuilder builder(0, &tree, &stored, static_cast<int32_t>(sizeof(stored)));
    // The root node carries the flat texture's class name, though the object is the test's own
    // struct. That name is what beginField asks for below.
    builder.beginNode(kSchemaRootName, kClassNameFlatTexture, &stored, 0);
    SchemaKind schema{builder};
    // The same transferFields that wrote the bytes now describes them. It has to run between
    // beginNode and endNode so that its fields become children of the root.
    stored.transferFields(schema);
    builder.endNode();

    FlatTexture* texture = makeFlat();
    ByteArrayPageSource source(&bytes);
    ConvertingReader reader;
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    reader.prepare(tree.root(), 0, length, 0, kMemDefault).attach(&source, 0, length);
    // The root has to be entered before the texture reads its fields and left afterwards with
    // endField. If name or type did not match, there would be nothing to convert, so the test
    // stops here.
    ASSERT_NE(reader.beginField(kSchemaRootName, kClassNameFlatTexture, nullptr, true), kFieldAbsent);
    texture->transferSafeRead(reader);
    reader.endField();
    reader.stream.detach();

    // No mip count was stored, only the flag, so the 4 is worked out from the 8x4 sides: 8, 4, 2,
    // 1.
    EXPECT_EQ(texture->getMipCount(), 4);
    const TextureImageData* store = texture->imageData();
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->hasBytes());
    EXPECT_EQ(store->mipCount, 4);
    // Byte 171 is the last one of the 1x1 level, so finding it shows that the chain was read to
    // its end.
    EXPECT_EQ(store->bytes()[171], 171);
}

TEST_F(FlatTextureTransferTest, ATextureWithoutAStoreWritesEmptySizes) {
    FlatTexture* texture = makeFlat();
    // The texture has never been given a store, so the writer has to supply sizes for one that
    // does not exist.
    const DynamicArray<uint8_t> bytes = writtenBytes(*texture);
    // Name, then width 0, height 0, image size 0, format 0, mip count 1.
    ASSERT_GE(bytes.size(), 24);
    uint32_t words[6];
    std::memcpy(words, bytes.data(), sizeof(words));
    // Word 0 belongs to the name, so the sizes start at word 1.
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(words[4], 0u);
    EXPECT_EQ(words[5], 1u);
    ReportCapture capture;
    FlatTexture* copy = makeFlat();
    readStreamed(*copy, bytes, false);
    // Zero sizes with one mip level are a valid record and must not be reported, unlike the
    // spoiled records further down.
    EXPECT_EQ(capture.count(), 0u);
    // After the read the copy has a store, but an empty one. The original had none, yet both stand
    // for a texture without pixels.
    EXPECT_EQ(copy->imageData()->width, 0);
    EXPECT_EQ(copy->imageData()->dataSize(), 0u);
}

TEST_F(FlatTextureTransferTest, AStreamedTextureKeepsBytesOnlyWhenReadableOrAsked) {
    // The bytes member is the expected outcome: whether the store holds memory after the read. The
    // flags go to the read itself, and the third case shows them keeping bytes for a texture that
    // is not readable.
    struct Case {
        uint8_t readable;
        uint32_t flags;
        bool bytes;
        int32_t format;
    };
    // A crunched stream's length comes only with its bytes: without them its
    // store has sizes only, readable or not.
    const Case cases[] = {{0, 0, false, kTexFormatRGBA4444},
                          {1, 0, true, kTexFormatRGBA4444},
                          {0, 0x1000000, true, kTexFormatRGBA4444},
                          {1, 0, false, kTexFormatCrunchedDXT1},
                          {0, 0x1000000, false, kTexFormatCrunchedDXT5}};
    for (const Case& c : cases) {
        StoredRecord record;
        record.readable = c.readable;
        record.format = c.format;
        // With no pixels in the record, the image is one whose data lives in the streamed
        // resource, and the read has to decide whether to allocate room for it.
        record.data.clear();
        FlatTexture* texture = makeFlat();
        readStreamed(*texture, toArray(record.encode(false)), false, c.flags);
        const TextureImageData* store = texture->imageData();
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->width, 2);
        EXPECT_EQ(store->imageSize, 8);
        // An ASSERT, since the next check looks at the last of the 8 bytes and needs them to be
        // there.
        ASSERT_EQ(store->hasBytes(), c.bytes) << int(c.readable) << " " << c.flags;
        if (c.bytes) {
            EXPECT_EQ(store->bytes()[7], 0xCD);
        }
        EXPECT_EQ(texture->streamedData().path, "res");
    }
}

// A record whose sizes do not describe a store of its sides, format, levels
// and images, or not its bytes, is reported once and read past; it leaves an
// empty texture (no sizes, no bytes, no streamed data) that writes back as
// one, as a flat texture and as the cube map built on it, whose source
// textures after the record still read.
TEST_F(FlatTextureTransferTest, StoredSizesThatDoNotDescribeAStoreLeaveAnEmptyTexture) {
    // The spoilers capture nothing, so they convert to plain function pointers and each changes a
    // fresh default record.
    struct Case {
        const char* what;
        void (*spoil)(StoredRecord&);
    };
    // Each case starts from 2x2, 8 bytes, one level and one image. A width of 4 would need 4 x 2 x
    // 2 = 16 bytes, two images would need 16 bytes of data, and 3 levels are one more than the 2
    // that a 2x2 image has.
    const Case cases[] = {
        {"count other than size x images", [](StoredRecord& r) { r.imageCount = 2; }},
        {"image size below the chain", [](StoredRecord& r) { r.width = 4; }},
        {"image size above the chain", [](StoredRecord& r) {
             r.imageSize = 0x100000;
             // Without data, the mismatch between data and image size is out of the way and the
             // size itself has to be refused.
             r.data.clear();
         }},
        {"negative side", [](StoredRecord& r) { r.height = -2; }},
        {"side above 16384", [](StoredRecord& r) { r.width = 16385; }},
        {"mips above the chain", [](StoredRecord& r) { r.mipCount = 3; }},
        {"mips far above the chain", [](StoredRecord& r) { r.mipCount = 56; }},
        {"no mips", [](StoredRecord& r) { r.mipCount = 0; }},
        {"no mips and no bytes", [](StoredRecord& r) {
             r.mipCount = 0;
             r.data.clear();
         }},
        {"negative image size", [](StoredRecord& r) { r.imageSize = -8; }},
        {"unknown format", [](StoredRecord& r) { r.format = 250; }},
        // No sides and no format, but an image to allocate: not the empty record.
        {"an image without sides or format", [](StoredRecord& r) {
             r.width = 0;
             r.height = 0;
             r.format = 0;
             r.imageSize = 4096;
             r.data.clear();
         }},
        {"more images than a cube map's faces", [](StoredRecord& r) {
             r.imageCount = 800;
             r.data.clear();
         }},
        {"count beyond the stream", [](StoredRecord& r) {
             // These sizes agree with each other: 512 x 512 x 4 = 0x100000. What is wrong is the
             // data count, which promises that many bytes while the record still holds 8.
             r.imageSize = 0x100000;
             r.width = 512;
             r.height = 512;
             r.format = kTexFormatRGBA32;
             r.dataCount = 0x100000;
         }},
    };
    for (const bool cube : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (cube ? " (cube map)" : ""));
            StoredRecord record;
            c.spoil(record);
            std::vector<uint8_t> bytes = record.encode(false);
            // The cube map's source textures: one reference.
            const std::vector<uint8_t> references{1, 0, 0, 0, 41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            // The count 1 is followed by the id 41, checked below, and zeros. Reading 41 back
            // shows that the refused record was still consumed to its exact end.
            if (cube) bytes.insert(bytes.end(), references.begin(), references.end());
            ReportCapture capture;
            FlatTexture* texture =
                cube ? static_cast<FlatTexture*>(createObjectOfClass(CubemapTexture::staticDescriptor(), 0,
                                                                     kMemDefault, kCreateRegisterLocked))
                     : makeFlat();
            readStreamed(*texture, toArray(bytes), false);
            // A count beyond the stream also ends the stream's reads, with their own reports.
            if (record.dataCount < 0) {
                // The dataCount is negative unless a case sets it, so this branch covers the cases
                // whose stream is long enough to be read to its end.
                EXPECT_EQ(capture.count(), 1u);
            } else {
                EXPECT_TRUE(capture.contains("left to read"));
            }
            EXPECT_TRUE(capture.contains("read as an empty texture"));
            const TextureImageData* store = texture->imageData();
            ASSERT_NE(store, nullptr);
            EXPECT_FALSE(store->hasBytes());
            EXPECT_EQ(store->width + store->height + store->format + store->imageSize + store->imageCount, 0);
            // An empty texture keeps one level, not zero, which matches what a texture without a
            // store writes.
            EXPECT_EQ(store->mipCount, 1);
            EXPECT_EQ(texture->getDataWidth(), 0);
            // The record named "res" as its resource. Keeping that path would leave an empty
            // texture pointing at pixels it has no sizes for.
            EXPECT_TRUE(texture->streamedData().path.empty());
            if (cube && record.dataCount < 0) {
                const DynamicArray<ObjectReference>& sources = static_cast<CubemapTexture*>(texture)->sourceTextures();
                ASSERT_EQ(sources.size(), 1);
                EXPECT_EQ(sources[0].instanceId, 41);
            }

            // Written back it is the record of a texture without a store, and reads as one.
            const DynamicArray<uint8_t> written = writtenBytes(*texture);
            uint32_t words[6];
            std::memcpy(words, written.data(), sizeof(words));
            EXPECT_EQ(words[1] | words[2] | words[3] | words[4], 0u);
            EXPECT_EQ(words[5], 1u);
            // A fresh capture is needed because the first already holds the report of the spoiled
            // record.
            ReportCapture quiet;
            // A flat texture reads the result in both rounds, since the cube map's record begins
            // with the flat one.
            FlatTexture* again = makeFlat();
            readStreamed(*again, written, false);
            EXPECT_EQ(quiet.count(), 0u);
            ASSERT_NE(again->imageData(), nullptr);
            EXPECT_EQ(again->imageData()->byteSize(), 0u);
            EXPECT_EQ(again->imageData()->imageCount, 0);
        }
    }
}

// Levels counted on the device-rounded sides (a block texture whose sides are
// not whole blocks) and images sized for the whole chain of fewer levels are
// what creation writes: they read back with their bytes.
TEST_F(FlatTextureTransferTest, WhatCreationSizesReadsBack) {
    struct Case {
        int32_t width, height, format, flags, mipCount;
    };
    // A 5x5 DXT1 image is not a whole number of 4x4 blocks, and 2x2 and 1x1 are smaller than one
    // block. The 16x8 case asks for mips but limits them to one level, and the last case has no
    // mips at all.
    const Case cases[] = {
        {5, 5, kTexFormatDXT1, kFlatTextureMips, -1},  {2, 2, kTexFormatDXT5, kFlatTextureMips, -1},
        {1, 1, kTexFormatDXT1, kFlatTextureMips, -1},  {100, 60, kTexFormatRGBA32, kFlatTextureMips, -1},
        {16, 8, kTexFormatRGBA32, kFlatTextureMips, 1}, {7, 3, kTexFormatAlpha8, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " format " << c.format);
        FlatTexture* original = makeFlat();
        ASSERT_TRUE(original->create(c.width, c.height, c.format, c.flags, 1, c.mipCount, nullptr));
        const TextureImageData* source = original->imageData();
        for (uint32_t i = 0; i < source->dataSize(); ++i) source->bytes()[i] = static_cast<uint8_t>(i * 3);
        const DynamicArray<uint8_t> bytes = writtenBytes(*original);
        ReportCapture capture;
        FlatTexture* copy = makeFlat();
        readStreamed(*copy, bytes, false);
        // The first report is added to the failure message, and the count is tested first so that
        // an empty list is not indexed.
        EXPECT_EQ(capture.count(), 0u) << (capture.count() != 0 ? capture.messages()[0] : "");
        const TextureImageData* store = copy->imageData();
        ASSERT_NE(store, nullptr);
        ASSERT_TRUE(store->hasBytes());
        // The expected values come from the created texture, not from numbers written here, since
        // the rounding of the sides is creation's work and the read has to accept its result.
        EXPECT_EQ(store->mipCount, source->mipCount);
        EXPECT_EQ(store->imageSize, source->imageSize);
        EXPECT_EQ(std::memcmp(store->bytes(), source->bytes(), source->dataSize()), 0);
    }
}

}  // namespace
}  // namespace engine::test
