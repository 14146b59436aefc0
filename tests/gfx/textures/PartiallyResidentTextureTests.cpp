/*
 * Tests sparse textures against the null device: creation, tile checks, tile uploads and the
 * stored form. An object is first made empty and create() then gives it a device texture, after
 * which tiles can be uploaded one at a time. Checks happen in two places: the texture compares a
 * tile index with the grid of its top level, and the device compares it with the level that is
 * addressed. The tests read the device's recorded calls to see what got through, and the captured
 * reports to see what was refused.
 */
#include "gfx/textures/PartiallyResidentTexture.h"

#include <gtest/gtest.h>

#include <vector>

#include "gfx/textures/TextureFixture.h"
#include "gfx/textures/TextureTransferSupport.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/ReportedIds.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// The null device with sparse textures of 128 x 128 tiles.
class SparseTextureTest : public TextureFixture {
protected:
    void adjustCaps(GpuCaps& caps) const override { caps.sparseTextureSupport = 1; }

    // Returns an object with no device texture yet. Until create() succeeds, isCreated() is false
    // and validateTile() reports the texture as not created.
    PartiallyResidentTexture* makeSparse() {
        return static_cast<PartiallyResidentTexture*>(createObjectOfClass(
            PartiallyResidentTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    }
};

TEST_F(SparseTextureTest, CreateRefusesInItsOrder) {
    struct Case {
        const char* name;
        int32_t sparse;
        bool formatSupported;
        int32_t width, height, format;
        const char* report;
    };
    // Rows break several rules at once to fix the order of the checks. The first has an unknown
    // format, no sparse support and a width of 0, yet only the format is reported; the second has
    // a known format and stops at the missing support; the third stops at the width. Device
    // support for the format comes last.
    const Case cases[] = {
        {"unknown format before support", 0, true, 0, 16, 62, "Invalid sparse texture format 62"},
        {"no sparse support", 0, true, 0, 16, kTexFormatRGBA32, "not supported on this device"},
        {"a side of 0", 1, true, 0, 16, kTexFormatRGBA32, "0x16 has a side outside 1..16384"},
        {"a side above 16384", 1, true, 16, 16385, kTexFormatRGBA32, "16x16385 has a side outside"},
        {"format not on the device", 1, false, 16, 16, kTexFormatRGBA32, "format 4 is not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both caps are written on every pass, so a row does not inherit the values of the row
        // before it.
        getGpuCaps()->sparseTextureSupport = c.sparse;
        getGpuCaps()->textureFormatSupported[kTexFormatRGBA32] = c.formatSupported;
        PartiallyResidentTexture* texture = makeSparse();
        ReportCapture capture;
        ReportedIds ids;
        EXPECT_FALSE(texture->create(c.width, c.height, c.format, -1, false));
        EXPECT_TRUE(ids.allCarry(0)) << "create reports carry no instance id";
        EXPECT_EQ(capture.count(), 1u);
        // The message is looked up only when there is one, since the count check above does not
        // stop the test.
        EXPECT_TRUE(capture.contains(c.report)) << (capture.count() ? capture.messages()[0] : "");
        EXPECT_FALSE(texture->isCreated());
    }
    // All refusals come before the device is asked for anything.
    EXPECT_TRUE(device->callsNamed("createSparseTexture").empty());
}

TEST_F(SparseTextureTest, CreateMakesTheDeviceTextureAndTakesItsTileSize) {
    PartiallyResidentTexture* texture = makeSparse();
    // 16384 is the largest side allowed. A mip request of -1 asks for the full chain: 16384 is 2
    // to the power 14, which gives 14 + 1 = 15 levels.
    ASSERT_TRUE(texture->create(16384, 16384, kTexFormatRGBA32, -1, false));
    EXPECT_TRUE(texture->isCreated());
    EXPECT_EQ(texture->getMipCount(), 15);
    EXPECT_EQ(texture->tileWidth(), 128);
    EXPECT_EQ(texture->tileHeight(), 128);
    // The flag is the inverse of the last create() argument: false gives 1 here, and true gives 0
    // in the loop below.
    EXPECT_EQ(texture->colorSpaceFlag(), 1);
    const auto created = device->callsNamed("createSparseTexture");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].texture, texture->gpuTextureId());
    // Creation also registers the device id, so the texture can be found from it.
    EXPECT_EQ(findTextureByGpuId(texture->gpuTextureId()), texture);

    struct MipCase {
        int32_t requested, expected;
    };
    // A 256 x 256 texture has 9 levels at most. A request of 100 is cut to 9, 0 and -5 are raised
    // to 1, 4 is kept, and -1 alone among the negative requests means the full chain.
    for (const MipCase c : {MipCase{100, 9}, MipCase{0, 1}, MipCase{-5, 1}, MipCase{4, 4}, MipCase{-1, 9}}) {
        PartiallyResidentTexture* other = makeSparse();
        ASSERT_TRUE(other->create(256, 256, kTexFormatRGBA32, c.requested, true));
        EXPECT_EQ(other->getMipCount(), c.expected) << "request " << c.requested;
        EXPECT_EQ(other->colorSpaceFlag(), 0);
    }

    // One delete is expected although the textures made in the loop still exist: releasing touches
    // this texture's device object only.
    texture->releaseGpuTexture(false);
    EXPECT_FALSE(texture->isCreated());
    EXPECT_EQ(device->callsNamed("deleteTexture").size(), 1u);
}

TEST_F(SparseTextureTest, TileIndexesAreCheckedAgainstTheTopLevelAtEveryMip) {
    PartiallyResidentTexture* texture = makeSparse();
    {
        ReportCapture capture;
        EXPECT_FALSE(texture->validateTile(0, 0, 0));
        EXPECT_TRUE(capture.contains("has not been created"));
    }
    // 1000 / 128 is 7.8, rounded up to 8 tiles a side, so indexes run from 0 to 7. Halving 1000
    // down to 1 gives 10 levels, so mip 9 is the last one.
    ASSERT_TRUE(texture->create(1000, 1000, kTexFormatRGBA32, -1, false));
    struct Case {
        int32_t x, y, mip;
        const char* report;  // null: valid
    };
    // The index range does not shrink with the mip. Tile (7, 0) passes at mip 3 although that
    // level is 125 wide and holds a single tile; code that needs the tighter limit gets it from
    // the device, not from validateTile().
    const Case cases[] = {
        {0, 0, 0, nullptr},
        {7, 7, 0, nullptr},
        {7, 0, 3, nullptr},
        {8, 0, 0, "tile x 8 is outside 0..7"},
        {8, 0, 3, "tile x 8 is outside 0..7"},
        {-1, 0, 0, "tile x -1"},
        {0, 8, 0, "tile y 8 is outside 0..7"},
        {0, 0, 10, "mip 10 is outside its 10 mip levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " mip " << c.mip);
        ReportCapture capture;
        ReportedIds ids;
        EXPECT_EQ(texture->validateTile(c.x, c.y, c.mip), c.report == nullptr);
        EXPECT_EQ(capture.count(), c.report ? 1u : 0u);
        if (c.report) {
            // Unlike the reports of create(), these carry the texture's instance id.
            EXPECT_TRUE(ids.allCarry(texture->getInstanceId()));
            EXPECT_TRUE(capture.contains(c.report)) << capture.messages()[0];
        }
    }
    int32_t width = 0, height = 0;
    // 1000 halved three times is 125, less than a whole tile of 128, so the tile is cut to the
    // size of the level.
    texture->tileSizeAtMip(3, &width, &height);
    EXPECT_EQ(width, 125);
    EXPECT_EQ(height, 125);
    // Without sparse support every tile is refused quietly.
    getGpuCaps()->sparseTextureSupport = 0;
    // The support flag is read at each check, not remembered from creation: this texture exists
    // and tile (0, 0) was valid above.
    ReportCapture capture;
    EXPECT_FALSE(texture->validateTile(0, 0, 0));
    EXPECT_EQ(capture.count(), 0u);
}

TEST_F(SparseTextureTest, TileUploadsCheckTheirBytesAndNullFreesTheTile) {
    PartiallyResidentTexture* texture = makeSparse();
    ASSERT_TRUE(texture->create(256, 256, kTexFormatRGBA32, -1, false));
    // A whole RGBA32 tile takes 128 * 128 * 4 = 65536 bytes.
    std::vector<uint8_t> bytes(128 * 128 * 4, 7);
    {
        ReportCapture capture;
        // One byte short is enough for a refusal, and the upload must not reach the device, which
        // would otherwise read past the given length.
        texture->updateTile(1, 1, 0, bytes.data(), static_cast<int32_t>(bytes.size()) - 1);
        EXPECT_TRUE(capture.contains("65535 bytes is shorter than the 65536 bytes of a 128x128 tile"));
        EXPECT_TRUE(device->callsNamed("uploadSparseTextureTile").empty());
    }
    texture->updateTile(1, 1, 0, bytes.data(), static_cast<int32_t>(bytes.size()));
    // Null data skips the length check, so a length of 0 is fine, and the call still goes to the
    // device as a request to free the tile.
    texture->updateTile(1, 0, 0, nullptr, 0);
    // Mip 2 is 64 x 64: one tile of that size.
    texture->updateTile(0, 0, 2, bytes.data(), 64 * 64 * 4);
    const auto tiles = device->callsNamed("uploadSparseTextureTile");
    ASSERT_EQ(tiles.size(), 3u);
    // The recorded arguments are x, y, mip, byte count and bytes per row. A full tile has rows of
    // 128 * 4 = 512 bytes; the 64-wide tile of mip 2 has 64 * 4 = 256.
    EXPECT_EQ(tiles[0].arguments, (std::vector<int64_t>{1, 1, 0, 65536, 512}));
    EXPECT_EQ(tiles[0].bytes.size(), 65536u);
    EXPECT_EQ(tiles[1].arguments, (std::vector<int64_t>{1, 0, 0, 0, 512}));
    EXPECT_EQ(tiles[1].pointer, nullptr);
    EXPECT_EQ(tiles[2].arguments, (std::vector<int64_t>{0, 0, 2, 64 * 64 * 4, 256}));
}

TEST_F(SparseTextureTest, TheDeviceRefusesATileOutsideItsOwnLevel) {
    PartiallyResidentTexture* texture = makeSparse();
    ASSERT_TRUE(texture->create(1000, 1000, kTexFormatRGBA32, -1, false));
    std::vector<uint8_t> bytes(128 * 128 * 4, 1);
    ReportCapture capture;
    // Tile 1 passes the top-level check but mip 3 is 125 wide: one tile only.
    texture->updateTile(1, 0, 3, bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_TRUE(capture.contains("Sparse tile (1, 0) lies outside mip 3 of 125x125"));
    // Without the clear, the report of the refused tile would still be counted below.
    capture.clear();
    // The tile needs 125 * 125 * 4 = 62500 bytes here; the 65536 given are more than that, and
    // extra bytes are not an error.
    texture->updateTile(0, 0, 3, bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(capture.count(), 0u);
}

TEST_F(SparseTextureTest, ColourTilesConvertToTheFormatThroughScratchMemory) {
    PartiallyResidentTexture* texture = makeSparse();
    ASSERT_TRUE(texture->create(128, 128, kTexFormatARGB32, 1, false));
    std::vector<Color32> pixels(128 * 128, Color32{10, 20, 30, 40});
    {
        ReportCapture capture;
        // The length is counted in pixels, not bytes as in updateTile().
        texture->updateTileFromRgba32(0, 0, 0, pixels.data(), 128 * 128 - 1);
        EXPECT_TRUE(capture.contains("needs 16384 pixels, 16383 were given"));
    }
    // ARGB32 stores alpha first, so the colour (10, 20, 30, 40) has to arrive as 40, 10, 20, 30.
    // The null call after it frees the tile without converting anything.
    texture->updateTileFromRgba32(0, 0, 0, pixels.data(), 128 * 128);
    texture->updateTileFromRgba32(0, 0, 0, nullptr, 0);
    const auto tiles = device->callsNamed("uploadSparseTextureTile");
    ASSERT_EQ(tiles.size(), 2u);
    ASSERT_EQ(tiles[0].bytes.size(), 128u * 128 * 4);
    EXPECT_EQ(tiles[0].bytes[0], 40);
    EXPECT_EQ(tiles[0].bytes[1], 10);
    EXPECT_EQ(tiles[1].pointer, nullptr);

    PartiallyResidentTexture* rgba = makeSparse();
    ASSERT_TRUE(rgba->create(128, 128, kTexFormatRGBA32, 1, false));
    rgba->updateTileFromRgba32(0, 0, 0, pixels.data(), 128 * 128);
    // RGBA32 already has the layout of the given pixels, so the caller's own pointer goes to the
    // device with no scratch copy.
    EXPECT_EQ(device->callsNamed("uploadSparseTextureTile").back().pointer, pixels.data());

    PartiallyResidentTexture* blocks = makeSparse();
    ASSERT_TRUE(blocks->create(128, 128, kTexFormatDXT1, 1, false));
    ReportCapture capture;
    // Single pixels cannot be stored one by one in a block format, so the request is reported.
    blocks->updateTileFromRgba32(0, 0, 0, pixels.data(), 128 * 128);
    EXPECT_TRUE(capture.contains("block-compressed format 10"));
}

TEST_F(SparseTextureTest, TheStoredFormKeepsNoPixelsOrTileSizeInBothByteOrders) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "byte-swapped" : "native");
        RecordBytes r{big, {}};
        // The words read back below are the width, height, mip count, format and colour space
        // flag. On the next line come the sampler settings, with the anisotropy level 8 and the
        // mip bias 1.5. The 10 mips are the full chain of a side of 512.
        r.word(0).word(512).word(256).word(10).word(kTexFormatRGBA32).word(1);
        r.word(2).word(8).floatWord(1.5f).word(1);
        PartiallyResidentTexture* texture = makeSparse();
        readStreamed(*texture, toArray(r.bytes), big);
        EXPECT_EQ(texture->getWidth(), 512);
        EXPECT_EQ(texture->getHeight(), 256);
        EXPECT_EQ(texture->getMipCount(), 10);
        EXPECT_EQ(texture->getFormat(), kTexFormatRGBA32);
        EXPECT_EQ(texture->colorSpaceFlag(), 1);
        EXPECT_EQ(texture->samplerSettings().anisoLevel, 8);
        EXPECT_FLOAT_EQ(texture->samplerSettings().mipBias, 1.5f);
        // Reading restores the description only; no device texture exists until one is created.
        EXPECT_FALSE(texture->isCreated());
        // Writing is compared with the native record only. An exact match shows that neither
        // pixels nor a tile size are added to the words above.
        if (!big) {
            const DynamicArray<uint8_t> again = writtenBytes(*texture);
            ASSERT_EQ(static_cast<size_t>(again.size()), r.bytes.size());
            EXPECT_EQ(std::memcmp(again.data(), r.bytes.data(), r.bytes.size()), 0);
        }
    }
}

}  // namespace
}  // namespace engine::test
