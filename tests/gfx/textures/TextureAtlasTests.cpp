// Atlas packing over the recording device: repeats and nulls, the initial
// size and its growth, compressed atlases built from the sources' blocks,
// scaled sources, the shrink limit and the pixels that land in the atlas.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/TextureAtlas.h"
#include "gfx/textures/TextureFixture.h"
#include "gfx/textures/images/PixelAccess.h"
#include "gfx/textures/images/TextureFormat.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Makes source textures with known contents and reads texels back from the packed atlas.
// Rectangles come back as fractions of the atlas, so the tests scale them by its size to find
// texels or blocks.
class TextureAtlasTest : public TextureFixture {
protected:
    FlatTexture* makeTexture(int32_t width, int32_t height, int32_t format, int32_t flags = 0) {
        auto* texture = static_cast<FlatTexture*>(
            createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        EXPECT_TRUE(texture->create(width, height, format, flags, 1, -1, nullptr));
        return texture;
    }
    // An RGBA32 texture of one colour.
    FlatTexture* makeSolid(int32_t side, uint8_t red) {
        FlatTexture* texture = makeTexture(side, side, kTexFormatRGBA32);
        TextureImageData* store = texture->imageData();
        // Walks the whole store four bytes at a time, in RGBA order. Only red differs between
        // textures, so it identifies which source a texel came from.
        for (uint32_t i = 0; i < store->dataSize(); i += 4) {
            store->bytes()[i] = red;
            store->bytes()[i + 1] = 0;
            store->bytes()[i + 2] = 0;
            store->bytes()[i + 3] = 255;
        }
        return texture;
    }
    // Reads the atlas's CPU copy, so it works only while the atlas is readable. The fraction times
    // the size is cut down to a whole texel, and unpacking by the level's own format allows for an
    // atlas whose channel order differs from its sources.
    static Color32 atlasPixel(const FlatTexture& atlas, float u, float v) {
        ImageRef level;
        EXPECT_TRUE(atlas.imageData()->getMipImage(0, 0, &level));
        const int32_t x = static_cast<int32_t>(u * static_cast<float>(level.width));
        const int32_t y = static_cast<int32_t>(v * static_cast<float>(level.height));
        Color32 color{};
        unpackPixelRgba32(level.row(y) + x * bytesPerPixel(level.format), level.format, &color);
        return color;
    }
};

TEST_F(TextureAtlasTest, RepeatsArePackedOnceAndNullsGetAnEmptyRectangle) {
    FlatTexture* atlas = makeTexture(4, 4, kTexFormatRGBA32);
    FlatTexture* a = makeSolid(32, 10);
    FlatTexture* b = makeSolid(16, 20);
    FlatTexture* inputs[] = {a, nullptr, b, a};
    AtlasRect rects[4];
    // Filled with nonsense first, so the zero sum below shows that the rectangle of a null entry
    // is written and not just skipped.
    rects[1] = AtlasRect{9, 9, 9, 9};
    ASSERT_TRUE(packTexturesIntoAtlas(atlas, 1024, 4, inputs, rects, 0, false, false));
    // The fourth input is the first texture again. It gets the same rectangle as entry 0 and adds
    // nothing to the packed area.
    EXPECT_EQ(rects[0].x, rects[3].x);
    EXPECT_EQ(rects[0].y, rects[3].y);
    EXPECT_EQ(rects[0].width, rects[3].width);
    EXPECT_EQ(rects[1].x + rects[1].y + rects[1].width + rects[1].height, 0.0f);
    // 32 x 32 + 16 x 16 (a counted once): sqrt 35 -> 64 wide, 1280 / 64 -> 32 high.
    EXPECT_EQ(atlas->getDataWidth(), 64);
    EXPECT_EQ(atlas->getDataHeight(), 32);
    EXPECT_EQ(atlasPixel(*atlas, rects[0].x, rects[0].y).r, 10);
    EXPECT_EQ(atlasPixel(*atlas, rects[2].x, rects[2].y).r, 20);
}

TEST_F(TextureAtlasTest, TheInitialSizeHoldsTheTotalArea) {
    struct Case {
        int32_t textures;
        int32_t width, height;
    };
    // Four: 16384 -> 128 x 128. Five: sqrt 20480 = 143 -> 256; 20480 / 256 = 80 -> 128; no retry needed.
    const Case cases[] = {{4, 128, 128}, {5, 256, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.textures);
        FlatTexture* atlas = makeTexture(4, 4, kTexFormatRGBA32);
        std::vector<FlatTexture*> inputs;
        for (int32_t i = 0; i < c.textures; ++i) inputs.push_back(makeSolid(64, static_cast<uint8_t>(50 + i)));
        std::vector<AtlasRect> rects(inputs.size());
        ASSERT_TRUE(packTexturesIntoAtlas(atlas, 2048, c.textures, inputs.data(), rects.data(), 0, false, false));
        EXPECT_EQ(atlas->getDataWidth(), c.width);
        EXPECT_EQ(atlas->getDataHeight(), c.height);
        EXPECT_EQ(atlas->getFormat(), kTexFormatARGB32);
        for (int32_t i = 0; i < c.textures; ++i) {
            // Sizes are fractions of each side separately: with five textures a 64-texel square is
            // 64/256 = 0.25 wide but 64/128 = 0.5 high.
            EXPECT_FLOAT_EQ(rects[i].width, 64.0f / c.width);
            EXPECT_FLOAT_EQ(rects[i].height, 64.0f / c.height);
            // Samples the last column of the rectangle: 64 * 0.99 = 63.36, which is cut to 63. A
            // copy that stopped short or was overlapped by its neighbour would show another red.
            const Color32 inside = atlasPixel(*atlas, rects[i].x + rects[i].width * 0.99f, rects[i].y);
            EXPECT_EQ(inside.r, 50 + i) << "texture " << i;
            // No two textures may share a corner, so each one is compared with those before it.
            for (int32_t j = 0; j < i; ++j)
                EXPECT_FALSE(rects[i].x == rects[j].x && rects[i].y == rects[j].y) << i << " and " << j;
        }
    }
}

TEST_F(TextureAtlasTest, Dxt1AndDxt5SourcesMakeADxt5AtlasOfTheirBlocks) {
    FlatTexture* atlas = makeTexture(4, 4, kTexFormatRGBA32);
    FlatTexture* dxt1 = makeTexture(8, 8, kTexFormatDXT1);
    FlatTexture* dxt5 = makeTexture(8, 8, kTexFormatDXT5);
    // Each byte holds its own offset, so a block in the atlas can be traced to its source. The
    // Dxt1 texture has four 8-byte blocks, numbered 0 to 31, and the Dxt5 one four 16-byte blocks,
    // numbered from 100 to 163.
    for (uint32_t i = 0; i < dxt1->imageData()->dataSize(); ++i) dxt1->imageData()->bytes()[i] = static_cast<uint8_t>(i);
    for (uint32_t i = 0; i < dxt5->imageData()->dataSize(); ++i) dxt5->imageData()->bytes()[i] = static_cast<uint8_t>(100 + i);
    FlatTexture* inputs[] = {dxt1, dxt5};
    AtlasRect rects[2];
    ASSERT_TRUE(packTexturesIntoAtlas(atlas, 1024, 2, inputs, rects, 0, false, false));
    ASSERT_EQ(atlas->getFormat(), kTexFormatDXT5);
    const int32_t width = atlas->getDataWidth();
    const int32_t blocksWide = width / 4;
    const uint8_t* blocks = atlas->imageData()->bytes();
    // Turns a rectangle's corner into texels, then into 4 x 4 blocks, and adds the wanted column
    // and row. A Dxt5 block takes 16 bytes, and rows of blocks follow each other across the full
    // width of the atlas.
    const auto blockAt = [&](const AtlasRect& rect, int32_t column, int32_t row) {
        const int32_t x = static_cast<int32_t>(rect.x * static_cast<float>(width)) / 4 + column;
        const int32_t y = static_cast<int32_t>(rect.y * static_cast<float>(atlas->getDataHeight())) / 4 + row;
        return blocks + (static_cast<size_t>(y) * blocksWide + x) * 16;
    };
    // Block (1, 1) of the Dxt1 source is its fourth: opaque alpha, then its 8 bytes.
    const uint8_t* expanded = blockAt(rects[0], 1, 1);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(expanded[i], 0xFF);
    // The source is two blocks wide, so block (1, 1) has index 1 * 2 + 1 = 3 and its bytes begin
    // at 3 * 8 = 24.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(expanded[8 + i], 24 + i);
    const uint8_t* copied = blockAt(rects[1], 1, 0);
    // Block (1, 0) has index 1 and starts at byte 16, so its values run from 116 to 131, copied
    // without change.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(copied[i], static_cast<uint8_t>(100 + 16 + i));

    // Mips on one source only: uncompressed.
    FlatTexture* mipped = makeTexture(8, 8, kTexFormatDXT1, kFlatTextureMips);
    FlatTexture* mixed[] = {dxt1, mipped};
    // The same atlas is packed again, which shows that an earlier Dxt5 result does not fix its
    // format.
    ASSERT_TRUE(packTexturesIntoAtlas(atlas, 1024, 2, mixed, rects, 0, false, false));
    EXPECT_EQ(atlas->getFormat(), kTexFormatARGB32);
}

TEST_F(TextureAtlasTest, SourcesWiderThanTheLimitAreHalvedAndUncompressed) {
    FlatTexture* atlas = makeTexture(4, 4, kTexFormatRGBA32);
    // From 4096 to the limit of 1024 takes two halvings. A scaled source can no longer be copied
    // block by block, so the atlas is uncompressed even though its one source is Dxt1.
    FlatTexture* wide = makeTexture(4096, 4, kTexFormatDXT1);
    AtlasRect rect;
    ASSERT_TRUE(packTexturesIntoAtlas(atlas, 1024, 1, &wide, &rect, 0, false, false));
    EXPECT_EQ(atlas->getFormat(), kTexFormatARGB32);
    EXPECT_EQ(atlas->getDataWidth(), 1024);
    // The single source fills the atlas from edge to edge after scaling.
    EXPECT_FLOAT_EQ(rect.width, 1.0f);
}

TEST_F(TextureAtlasTest, FourBitSourcesKeepAFourBitAtlas) {
    FlatTexture* atlas = makeTexture(4, 4, kTexFormatRGBA32);
    // The two sources use different four-bit channel orders. The atlas settles on ARGB4444 instead
    // of widening to eight bits.
    FlatTexture* inputs[] = {makeTexture(8, 8, kTexFormatARGB4444), makeTexture(8, 8, kTexFormatRGBA4444)};
    AtlasRect rects[2];
    ASSERT_TRUE(packTexturesIntoAtlas(atlas, 1024, 2, inputs, rects, 0, false, false));
    EXPECT_EQ(atlas->getFormat(), kTexFormatARGB4444);
}

TEST_F(TextureAtlasTest, TexturesShrinkToFitAndPackingGivesUpAfterTheShrinkRounds) {
    // A limit that is not a power of two rounds down: 100 -> 64. Five 64-texel
    // squares only fit three to a row of 64: they shrink 64 -> 48 -> 36 -> 27 -> 20.
    FlatTexture* atlas = makeTexture(4, 4, kTexFormatRGBA32);
    std::vector<FlatTexture*> inputs;
    for (int32_t i = 0; i < 5; ++i) inputs.push_back(makeSolid(64, 1));
    std::vector<AtlasRect> rects(5);
    ASSERT_TRUE(packTexturesIntoAtlas(atlas, 100, 5, inputs.data(), rects.data(), 0, false, false));
    EXPECT_EQ(atlas->getDataWidth(), 64);
    EXPECT_EQ(atlas->getDataHeight(), 64);
    // Each round keeps three quarters of the side, rounded down. At 27 two fit across and two
    // down, which holds four of the five; at 20 three fit across (60 of 64) and all five have a
    // place.
    EXPECT_FLOAT_EQ(rects[0].width, 20.0f / 64.0f);

    // 4 x 4 textures never shrink: 17 of them cannot share a 16 x 16 atlas.
    std::vector<FlatTexture*> tiny;
    for (int32_t i = 0; i < 17; ++i) tiny.push_back(makeTexture(4, 4, kTexFormatRGBA32));
    std::vector<AtlasRect> tinyRects(17);
    // A 16-texel side holds 16 / 4 = 4 textures, so there are 16 places for 17 of them. With no
    // shrinking possible, the call has to answer false.
    EXPECT_FALSE(packTexturesIntoAtlas(atlas, 16, 17, tiny.data(), tinyRects.data(), 0, false, false));
}

TEST_F(TextureAtlasTest, PaddingSeparatesNeighbours) {
    FlatTexture* atlas = makeTexture(4, 4, kTexFormatRGBA32);
    FlatTexture* inputs[] = {makeSolid(16, 1), makeSolid(16, 2)};
    AtlasRect rects[2];
    ASSERT_TRUE(packTexturesIntoAtlas(atlas, 1024, 2, inputs, rects, 4, false, false));
    const float width = static_cast<float>(atlas->getDataWidth());
    const float height = static_cast<float>(atlas->getDataHeight());
    // The packer may place the two side by side or one above the other, so both gaps are measured
    // and the larger one counts.
    const float gapX = std::fabs(rects[1].x - rects[0].x) * width;
    const float gapY = std::fabs(rects[1].y - rects[0].y) * height;
    // The corners must lie at least one texture plus the padding apart: 16 + 4 = 20 texels.
    EXPECT_GE(std::max(gapX, gapY), 20.0f);
}

TEST_F(TextureAtlasTest, ApplyingRebuildsMipsAndUploads) {
    FlatTexture* atlas = makeTexture(4, 4, kTexFormatRGBA32);
    FlatTexture* inputs[] = {makeTexture(16, 16, kTexFormatRGBA32, kFlatTextureMips)};
    TextureImageData* source = inputs[0]->imageData();
    // Fills the source's whole mip chain, alpha included, with one byte value. Averaging equal
    // texels gives the same value again, and a change of channel order cannot alter it.
    std::memset(source->bytes(), 0x40, source->dataSize());
    AtlasRect rect;
    // Making the textures may have left calls in the log, so it is emptied to count just the
    // upload from packing.
    device->clearCalls();
    ASSERT_TRUE(packTexturesIntoAtlas(atlas, 1024, 1, inputs, &rect, 0, true, true));
    EXPECT_EQ(device->callsNamed("uploadTexture").size(), 1u);
    EXPECT_TRUE(atlas->isUploaded());
    EXPECT_FALSE(atlas->isReadable());
    // Once it is uploaded as unreadable, the atlas gives up its CPU copy, so its pixels can be
    // checked only in the recorded upload.
    EXPECT_EQ(atlas->imageData(), nullptr);
    const RecordedTextureCall upload = device->callsNamed("uploadTexture")[0];
    // Every level of the uploaded chain holds the source colour.
    ASSERT_FALSE(upload.bytes.empty());
    // The last byte belongs to the smallest level, the one furthest down the chain, so it also
    // shows that the mips were rebuilt.
    EXPECT_EQ(upload.bytes.back(), 0x40);
}

}  // namespace
}  // namespace engine::test
