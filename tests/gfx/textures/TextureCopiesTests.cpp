// The three texture copies: their checks in order (each refusal reported with
// its values, nothing touched), the CPU copies and the device calls.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gfx/textures/CubemapTexture.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/FlatTextureArray.h"
#include "gfx/textures/images/PixelAccess.h"
#include "gfx/textures/TextureCopies.h"
#include "gfx/textures/TextureFixture.h"
#include "gfx/textures/images/TextureFormat.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class TextureCopiesTest : public TextureFixture {
protected:
    // The type needs a create with the flat texture's parameters, which the cubemap shares. Byte i
    // becomes fill + i modulo 256, so different fills give textures whose contents differ at every
    // byte.
    template <typename T = FlatTexture>
    T* makeTexture(int32_t width, int32_t height, int32_t format, int32_t flags = 0, uint8_t fill = 0) {
        auto* texture = static_cast<T*>(
            createObjectOfClass(T::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        EXPECT_TRUE(texture->create(width, height, format, flags, 1, -1, nullptr));
        TextureImageData* store = texture->imageData();
        for (uint32_t i = 0; i < store->dataSize(); ++i) store->bytes()[i] = static_cast<uint8_t>(fill + i);
        return texture;
    }
    // Returns a copy, so a snapshot taken before a refused copy can be compared afterwards. The
    // texture must still hold its pixels.
    static std::vector<uint8_t> bytesOf(const FlatTexture& texture) {
        const TextureImageData* store = texture.imageData();
        return std::vector<uint8_t>(store->bytes(), store->bytes() + store->dataSize());
    }
};

TEST_F(TextureCopiesTest, WholeCopiesCheckInOrderAndNameTheValues) {
    FlatTexture* source = makeTexture(8, 8, kTexFormatRGBA32, 0, 1);
    // The closures capture local textures, so std::function is needed where a plain function
    // pointer would not do. The reported text is only a part of the full message.
    struct Case {
        const char* name;
        std::function<bool()> copy;
        const char* reported;
    };
    FlatTexture* wider = makeTexture(16, 8, kTexFormatRGBA32);
    FlatTexture* mipped = makeTexture(8, 8, kTexFormatRGBA32, kFlatTextureMips);
    CubemapTexture* cube = makeTexture<CubemapTexture>(8, 8, kTexFormatRGBA32);
    const std::vector<uint8_t> before = bytesOf(*wider);
    // Each pair passes the checks that come before its own. The mipped texture matches in size but
    // has the levels 8, 4, 2 and 1, so 4 against 1; the source against itself agrees in everything
    // and so reaches the last check.
    const Case cases[] = {
        {"null source", [&] { return copyTexture(nullptr, source); }, "from a null"},
        {"null destination", [&] { return copyTexture(source, nullptr); }, "into a null"},
        {"dimension", [&] { return copyTexture(source, cube); }, "dimension 2 into one of dimension 4"},
        {"size", [&] { return copyTexture(source, wider); }, "8x8 texture of 1 elements into a 16x8"},
        {"mips", [&] { return copyTexture(source, mipped); }, "1 mip levels into one of 4"},
        {"itself", [&] { return copyTexture(source, source); }, "onto itself"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportCapture capture;
        device->clearCalls();
        EXPECT_FALSE(c.copy());
        EXPECT_TRUE(capture.contains(c.reported)) << (capture.messages().empty() ? "" : capture.messages()[0]);
        EXPECT_TRUE(device->callsNamed("copyTexture").empty());
    }
    // The refused size case must not have written anything into its destination.
    EXPECT_EQ(bytesOf(*wider), before);

    FlatTexture* destination = makeTexture(8, 8, kTexFormatRGBA32);
    device->clearCalls();
    ASSERT_TRUE(copyTexture(source, destination));
    EXPECT_EQ(bytesOf(*destination), bytesOf(*source));
    ASSERT_EQ(device->callsNamed("copyTexture").size(), 1u);
    EXPECT_EQ(device->callsNamed("copyTexture")[0].arguments[0], destination->gpuTextureId());

    // A cube copies all six faces.
    CubemapTexture* other = makeTexture<CubemapTexture>(8, 8, kTexFormatRGBA32, 0, 9);
    // The two cubes were filled from 0 and from 9, so they can only be equal if the copy reached
    // all the data.
    ASSERT_TRUE(copyTexture(cube, other));
    EXPECT_EQ(bytesOf(*other), bytesOf(*cube));
}

TEST_F(TextureCopiesTest, ElementCopiesCheckMipsElementsAndSelf) {
    CubemapTexture* cube = makeTexture<CubemapTexture>(8, 8, kTexFormatRGBA32, kFlatTextureMips, 3);
    FlatTexture* flat = makeTexture(4, 4, kTexFormatRGBA32);
    struct Case {
        const char* name;
        int32_t sourceElement, sourceMip, destinationElement, destinationMip;
        TextureBase* destination;
        const char* reported;
    };
    // The source is the cube in each row. The destination element row takes source level 1, which
    // is 4x4 like the flat texture, so only the element is wrong; the last row takes level 0 and
    // fails on 8x8 against 4x4.
    const Case cases[] = {
        {"source mip", 0, 4, 1, 0, cube, "Source mip level 4 is outside 0..3"},
        {"destination mip", 0, 0, 0, 1, flat, "Destination mip level 1 is outside 0..0"},
        {"source element", 6, 0, 1, 0, cube, "Source element 6 is outside 0..5"},
        {"destination element", 0, 1, 1, 0, flat, "Destination element 1 is outside 0..0"},
        {"onto itself", 2, 1, 2, 1, cube, "element 2, mip level 1 of a texture onto itself"},
        {"level sizes", 0, 0, 0, 0, flat, "8x8 level into a 4x4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportCapture capture;
        EXPECT_FALSE(copyTextureElement(cube, c.sourceElement, c.sourceMip, c.destination, c.destinationElement,
                                        c.destinationMip));
        EXPECT_TRUE(capture.contains(c.reported)) << (capture.messages().empty() ? "" : capture.messages()[0]);
    }

    // Face 0, level 1 onto face 1, level 1 of the same cube.
    const TextureImageData* store = cube->imageData();
    const size_t levelBytes = 4 * 4 * 4;
    // The source level is saved before the call, so the check also holds if the copy were to
    // disturb the face it reads from.
    std::vector<uint8_t> expected(store->mipData(0, 1), store->mipData(0, 1) + levelBytes);
    device->clearCalls();
    ASSERT_TRUE(copyTextureElement(cube, 0, 1, cube, 1, 1));
    EXPECT_EQ(std::vector<uint8_t>(cube->imageData()->mipData(1, 1), cube->imageData()->mipData(1, 1) + levelBytes),
              expected);
    ASSERT_EQ(device->callsNamed("copyTextureLevel").size(), 1u);
    // The arguments name the source element and level first, then the destination's id, element
    // and level.
    EXPECT_EQ(device->callsNamed("copyTextureLevel")[0].arguments,
              (std::vector<int64_t>{0, 1, 4, cube->gpuTextureId(), 1, 1, 4}));
}

TEST_F(TextureCopiesTest, OneArraysSlicesCopyOntoEachOther) {
    auto* array = static_cast<FlatTextureArray*>(
        createObjectOfClass(FlatTextureArray::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    ASSERT_TRUE(array->create(4, 4, 3, kTexFormatRGBA32, false));
    // One slice of 4x4 needs exactly 16 colours.
    std::vector<Color32> colors(16, Color32{7, 8, 9, 10});
    ASSERT_TRUE(array->setPixels32(16, colors.data(), 0, 0));
    // The source and destination may be the same texture as long as the element or the level
    // differs. Here the slices are the elements.
    ASSERT_TRUE(copyTextureElement(array, 0, 0, array, 1, 0));
    EXPECT_EQ(std::memcmp(array->mipData(1, 0), array->mipData(0, 0), 64), 0);
    // Slice 2 was never written, so it still holds the 0xFF it had after creation, which shows
    // that the copy stayed inside slice 1.
    EXPECT_EQ(array->mipData(2, 0)[0], 0xFF);
    ReportCapture capture;
    EXPECT_FALSE(copyTextureElement(array, 2, 0, array, 2, 0));
    EXPECT_TRUE(capture.contains("onto itself"));

    // A region of one slice into a flat texture, converting.
    FlatTexture* flat = makeTexture(4, 4, kTexFormatARGB32);
    ASSERT_TRUE(copyTextureRegion(array, 1, 0, 0, 0, 2, 2, flat, 0, 0, 1, 1));
    // The 2x2 region lands at (1, 1), so its first texel is at byte (1 * 4 + 1) * 4 = 20. In ARGB
    // order the alpha 10 comes first and the red 7 second.
    const uint8_t* texel = flat->imageData()->bytes() + (1 * 4 + 1) * 4;
    EXPECT_EQ(texel[0], 10);
    EXPECT_EQ(texel[1], 7);
}

TEST_F(TextureCopiesTest, RegionCopiesBlitPixelsAndLeaveBlocksToTheDevice) {
    FlatTexture* source = makeTexture(8, 8, kTexFormatRGBA32, 0, 0);
    FlatTexture* destination = makeTexture(8, 8, kTexFormatARGB32);
    // Clears the pattern written by makeTexture, so that texels outside the region can be
    // recognised as untouched.
    std::memset(destination->imageData()->bytes(), 0, destination->imageData()->dataSize());
    ASSERT_TRUE(copyTextureRegion(source, 0, 0, 2, 1, 3, 2, destination, 0, 0, 4, 5));
    // The region starts at (2, 1) in the source, byte (1 * 8 + 2) * 4 = 40, and at (4, 5) in the
    // destination, byte (5 * 8 + 4) * 4 = 176.
    const uint8_t* from = source->imageData()->bytes() + (1 * 8 + 2) * 4;
    const uint8_t* to = destination->imageData()->bytes() + (5 * 8 + 4) * 4;
    // RGBA becomes ARGB.
    EXPECT_EQ(to[0], from[3]);
    EXPECT_EQ(to[1], from[0]);
    EXPECT_EQ(to[3], from[2]);
    EXPECT_EQ(destination->imageData()->bytes()[0], 0);
    ASSERT_EQ(device->callsNamed("copyTextureRegion").size(), 1u);
    EXPECT_EQ(device->callsNamed("copyTextureRegion")[0].arguments,
              (std::vector<int64_t>{0, 0, 2, 1, 3, 2, destination->gpuTextureId(), 0, 0, 4, 5}));

    struct Case {
        const char* name;
        int32_t sourceX, sourceY, width, height, destinationX, destinationY;
        const char* reported;
    };
    // The reported rectangle gives its far corner, not its size: x 6 plus width 3 is 9, past the 8
    // texels of the source, and x 5 plus width 4 is 9 in the destination.
    const Case cases[] = {
        {"negative", -1, 0, 2, 2, 0, 0, "source (-1, 0), size 2x2, destination (0, 0)"},
        {"outside the source", 6, 6, 3, 2, 0, 0, "(6, 6, 9, 8) lies outside mip level 0 of the source"},
        {"outside the destination", 0, 0, 4, 4, 5, 0, "(5, 0, 9, 4) lies outside mip level 0 of the destination"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportCapture capture;
        EXPECT_FALSE(copyTextureRegion(source, 0, 0, c.sourceX, c.sourceY, c.width, c.height, destination, 0, 0,
                                       c.destinationX, c.destinationY));
        EXPECT_TRUE(capture.contains(c.reported)) << (capture.messages().empty() ? "" : capture.messages()[0]);
    }

    FlatTexture* blocksA = makeTexture(8, 8, kTexFormatDXT1, 0, 1);
    FlatTexture* blocksB = makeTexture(8, 8, kTexFormatDXT1, 0, 100);
    const std::vector<uint8_t> before = bytesOf(*blocksB);
    ReportCapture capture;
    device->clearCalls();
    // For block formats the call still succeeds and reaches the device, but the pixels in memory
    // are not copied. One report naming the format tells the caller so, and the destination's
    // bytes stay as they were.
    EXPECT_TRUE(copyTextureRegion(blocksA, 0, 0, 0, 0, 4, 4, blocksB, 0, 0, 4, 4));
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_TRUE(capture.contains("format 10"));
    EXPECT_EQ(bytesOf(*blocksB), before);
    EXPECT_EQ(device->callsNamed("copyTextureRegion").size(), 1u);
}

TEST_F(TextureCopiesTest, AsFlatTextureAcceptsFlatTexturesAndTheirKin) {
    FlatTexture* flat = makeTexture(4, 4, kTexFormatRGBA32);
    CubemapTexture* cube = makeTexture<CubemapTexture>(4, 4, kTexFormatRGBA32);
    EXPECT_EQ(asFlatTexture(flat), flat);
    EXPECT_EQ(asFlatTexture(cube), cube);
    EXPECT_EQ(asFlatTexture(nullptr), nullptr);
    auto* other = static_cast<OrdinaryTexture*>(
        createObjectOfClass(OrdinaryTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    EXPECT_EQ(asFlatTexture(other), nullptr);
}

}  // namespace
}  // namespace engine::test
