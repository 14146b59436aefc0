/*
 * Exercises the script texture calls: pixel reads and writes, image encoding, raw loads, atlas
 * packing, resizing, compression and global settings. Tests usually make a texture by a fixture
 * call, act on it through script, then check both the script's answer and the engine object or its
 * stored bytes. Two kinds of failure are kept apart: some calls raise an EngineException, read
 * through text, while others only report an error, counted by a ReportCapture. Applying a texture
 * with its last argument set to 1 makes it unreadable, which many of the refusal tests rely on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "MaterialsTestSupport.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/textures/CubemapArrayTexture.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/PartiallyResidentTexture.h"
#include "gfx/textures/TextureBase.h"
#include "gfx/textures/TextureImageData.h"
#include "gfx/textures/VolumeTexture.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "objects/model/ObjectRegistry.h"
#include "script/runtime/PlainTextAsset.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Format codes handed to script as plain integers and compared with the integers it returns.
constexpr int32_t kRgba32 = 4;
constexpr int32_t kRgbaHalf = 17;
constexpr int32_t kRgbaFloat = 20;
constexpr int32_t kDxt1 = 10;

class TextureBindingsTest : public RenderingBindingTest {
protected:
    // The cast is unchecked, so pass only wrappers of flat textures.
    FlatTexture* flat(ScriptObject* wrapper) { return static_cast<FlatTexture*>(scriptWrapperEngineObject(wrapper)); }
    // With mips at 0 the texture has a single level; 1 asks for the whole chain.
    ScriptObject* newTexture(int32_t width, int32_t height, int32_t format = kRgba32, int32_t mips = 0) {
        return call("Textures", "Make", {width, height, format, mips});
    }
    // Returns a copy, so a snapshot taken before a call stays as it was when the call writes to
    // the texture. A texture without stored pixels gives an empty vector.
    std::vector<uint8_t> storeBytes(FlatTexture* texture) {
        const TextureImageData* store = texture->imageData();
        if (store == nullptr || !store->hasBytes()) return {};
        return std::vector<uint8_t>(store->bytes(), store->bytes() + store->dataSize());
    }
};

TEST_F(TextureBindingsTest, ThirtyTwoBitPixelsOfABlockFormatMipAreRaisedToTheBlockSide) {
    ScriptObject* t = newTexture(64, 16, kDxt1, 1);
    ASSERT_NE(flat(t), nullptr);
    struct Case {
        int32_t mip;
        int32_t count;
    };
    // Mip 3 of 64 x 16 is 8 x 2 and is raised to 8 x 4, giving 32 pixels. Mip 5 is 2 x 1 and is
    // raised to 4 x 4, giving 16. Mips 0 and 2 already have sides of at least 4 and keep their
    // size.
    for (const Case& c : {Case{0, 64 * 16}, Case{2, 16 * 4}, Case{3, 8 * 4}, Case{5, 4 * 4}})
        EXPECT_EQ(integer("Textures", "Pixels32Count", {t, c.mip}), c.count) << "mip " << c.mip;
    ReportCapture capture;
    // The chain runs from 64 down to 1, which is levels 0 to 6, so 7 is the first level past the
    // end. Each bad level answers -1 and reports one error.
    EXPECT_EQ(integer("Textures", "Pixels32Count", {t, 7}), -1) << "past the last level";
    EXPECT_EQ(integer("Textures", "Pixels32Count", {t, -1}), -1);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 2u);
}

TEST_F(TextureBindingsTest, ABlockWriteNeedsAColourForEveryTexel) {
    ScriptObject* t = newTexture(8, 8);
    const std::vector<uint8_t> before = storeBytes(flat(t));
    {
        ReportCapture capture;
        // A 4 x 4 block needs 16 colours. With 15 the whole write is refused instead of being done
        // in part.
        call("Textures", "SetPixelBlock32", {t, 2, 2, 4, 4, 15, 9});
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
        EXPECT_EQ(storeBytes(flat(t)), before) << "nothing written";
    }
    call("Textures", "SetPixelBlock32", {t, 2, 2, 4, 4, 16, 9});
    EXPECT_NE(storeBytes(flat(t)), before);
    // Pixels come row by row, so texel (x, y) of this 8-wide texture is at index y * 8 + x.
    const std::vector<int32_t> pixels = ints("Textures", "Pixels32", {t, 0});
    ASSERT_EQ(pixels.size(), 64u);
    // Colour i of the block (seed 9): r = i * 7 + 9; the block's first texel is (2, 2).
    EXPECT_EQ(pixels[2 * 8 + 2] & 0xff, 9);
    // The block's last texel, (5, 5), is at index 45 and holds colour 15, whose red is 15 * 7 + 9
    // = 114.
    EXPECT_EQ(pixels[5 * 8 + 5] & 0xff, 15 * 7 + 9);
    EXPECT_EQ(storeBytes(flat(t))[0], before[0]) << "outside the block untouched";
}

TEST_F(TextureBindingsTest, PixelsRoundTripInEachFormatFamily) {
    // 32-bit colours through RGBA32.
    ScriptObject* t32 = newTexture(4, 4);
    // The arguments after the texture are the seed, the number of colours and the mip level.
    call("Textures", "SetPixels32", {t32, 3, 16, 0});
    const std::vector<int32_t> written = ints("Textures", "Pixels32", {t32, 0});
    ASSERT_EQ(written.size(), 16u);
    // Red is the lowest byte of the packed pixel and blue the third. For colour 5 with seed 3, red
    // is 38 and blue is 250.
    EXPECT_EQ(written[5] & 0xff, 5 * 7 + 3);
    EXPECT_EQ((written[5] >> 16) & 0xff, 255 - 5);

    // Float colours through the half and float formats: exact for values a half holds.
    const std::vector<float> block = {0.5f, 0.25f, 2.0f, 1.0f, -1.5f, 0.125f, 0.0f, 0.75f,
                                      1.0f, 0.0f,  0.0f, 1.0f, 0.0f,  0.0f,   8.0f, 0.5f};
    for (int32_t format : {kRgbaHalf, kRgbaFloat}) {
        ScriptObject* t = newTexture(2, 2, format);
        // Every value in the block is a short sum of powers of two, so neither format rounds it
        // and the comparison can be exact.
        call("Textures", "SetPixelBlock", {t, 0, 0, 2, 2, block});
        EXPECT_EQ(floats("Textures", "GetPixelBlock", {t, 0, 0, 2, 2}), block) << "format " << format;
        // Pixel (1, 1) is the fourth of the 2 x 2 block, so it is the last four floats.
        EXPECT_EQ(floats("Textures", "GetPixel", {t, 1, 1}), (std::vector<float>{0.0f, 0.0f, 8.0f, 0.5f}));
    }

    // Block-compressed reads: a DXT1 block of one colour decodes to it.
    ScriptObject* dxt = newTexture(4, 4, kDxt1);
    // Colour 0 = colour 1 = pure red in 5:6:5 (0xF800), every index 0.
    call("Textures", "LoadRaw", {dxt, byteArray({0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0})});
    // One 8-byte block covers the whole 4 x 4 texture: two little-endian 16-bit colours, then 2
    // bits of index for each of the 16 texels.
    const std::vector<int32_t> decoded = ints("Textures", "Pixels32", {dxt, 0});
    ASSERT_EQ(decoded.size(), 16u);
    // In the packed form red is the low byte and alpha the high byte, so opaque red is 0xff0000ff.
    for (int32_t pixel : decoded)
        EXPECT_EQ(uint32_t(pixel), 0xff0000ffu);
}

TEST_F(TextureBindingsTest, JpegQualityAbove100EncodesAt100) {
    ScriptObject* t = newTexture(16, 16);
    call("Textures", "SetPixels32", {t, 40, 256, 0});
    const std::vector<uint8_t> at100 = bytes("Textures", "Jpeg", {t, 100});
    ASSERT_FALSE(at100.empty());
    EXPECT_EQ(bytes("Textures", "Jpeg", {t, 150}), at100);
    // Shows that quality does change the output; without it, the equality at 150 would also hold
    // for an encoder that ignored the setting.
    EXPECT_NE(bytes("Textures", "Jpeg", {t, 50}), at100);
    // The lower end is clamped as well: -20 encodes as 0.
    EXPECT_EQ(bytes("Textures", "Jpeg", {t, -20}), bytes("Textures", "Jpeg", {t, 0}));
}

TEST_F(TextureBindingsTest, PngBytesDecodeToTheWrittenPixels) {
    ScriptObject* t = newTexture(8, 4);
    call("Textures", "SetPixels32", {t, 17, 32, 0});
    const std::vector<int32_t> pixels = ints("Textures", "Pixels32", {t, 0});
    const std::vector<uint8_t> png = bytes("Textures", "Png", {t});
    // The PNG signature is 8 bytes long and starts with 0x89, so a usable file must be longer than
    // that.
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png[0], 0x89);
    // Starts at 2 x 2, so a width of 8 afterwards shows that loading took the image's own size.
    ScriptObject* loaded = newTexture(2, 2);
    ASSERT_TRUE(boolean("Textures", "LoadImage", {loaded, byteArray(png)}));
    EXPECT_EQ(ints("Textures", "Size", {loaded})[0], 8);
    // PNG is lossless, so the pixels must match exactly, in the same order as they were written.
    EXPECT_EQ(ints("Textures", "Pixels32", {loaded, 0}), pixels);
}

TEST_F(TextureBindingsTest, AnAtlasWithOneUnreadableTextureReportsOnceAndPacksTheRest) {
    ScriptObject* a = newTexture(16, 16);
    ScriptObject* b = newTexture(16, 16);
    ScriptObject* c = newTexture(32, 16);
    // Makes the second texture unreadable while the other two keep their pixels.
    call("Textures", "Apply", {b, 0, 1});
    ScriptObject* atlas = newTexture(4, 4);
    ReportCapture capture;
    const std::vector<float> rects = floats("Textures", "Pack", {atlas, a, b, c});
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    // Four floats for each of the three textures, in argument order: a starts at 0, b at 4 and c
    // at 8. The left-out texture keeps its place as four zeros, so the later rectangles do not
    // move up.
    ASSERT_EQ(rects.size(), 12u);
    EXPECT_GT(rects[2], 0.0f) << "the first texture packed";
    EXPECT_EQ(std::vector<float>(rects.begin() + 4, rects.begin() + 8), (std::vector<float>{0, 0, 0, 0}))
        << "the unreadable one is left out";
    EXPECT_GT(rects[10], 0.0f) << "the third texture packed";
}

TEST_F(TextureBindingsTest, RawDataLoadsCheckTheirBytes) {
    ScriptObject* t = newTexture(4, 4);
    call("Textures", "SetPixels32", {t, 1, 16, 0});
    const std::vector<uint8_t> before = storeBytes(flat(t));
    {
        ReportCapture capture;
        // An empty array is only reported: no exception is raised and the pixels stay as they
        // were.
        EXPECT_EQ(text("Textures", "LoadRaw", {t, byteArray({})}), "none");
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
        EXPECT_EQ(storeBytes(flat(t)), before);
    }
    // A 4 x 4 texture of 4-byte pixels needs 64 bytes. One byte short raises the exception and
    // must not write the first 63.
    EXPECT_NE(text("Textures", "LoadRaw", {t, byteArray(std::vector<uint8_t>(63, 7))}).find("EngineException"),
              std::string::npos);
    EXPECT_EQ(storeBytes(flat(t)), before);

    // Byte i holds i * 3, from 0 to 189 without wrapping, so all 64 differ and a shifted or
    // reordered copy would show.
    std::vector<uint8_t> all(64);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = uint8_t(i * 3);
    EXPECT_EQ(text("Textures", "LoadRaw", {t, byteArray(all)}), "none");
    EXPECT_EQ(storeBytes(flat(t)), all);
    // Reading back through script must give the same bytes as the engine's own store checked just
    // above.
    EXPECT_EQ(bytes("Textures", "RawData", {t}), all);
}

TEST_F(TextureBindingsTest, TheCountedRawLoadNeverReadsPastTheScriptsBytes) {
    ScriptObject* t = newTexture(4, 4);
    const std::vector<uint8_t> before = storeBytes(flat(t));
    // A count beyond the array: the engine exception, nothing read.
    EXPECT_NE(
        text("Textures", "LoadRawCounted", {t, byteArray(std::vector<uint8_t>(8, 1)), 64}).find("EngineException"),
        std::string::npos);
    // The 8-byte array was claimed to hold 64, as many as the texture needs, so the refusal has to
    // come from comparing the count with the array's real length.
    EXPECT_EQ(storeBytes(flat(t)), before);
    // Too few bytes counted: the engine exception as for the array form.
    EXPECT_NE(
        text("Textures", "LoadRawCounted", {t, byteArray(std::vector<uint8_t>(64, 1)), 10}).find("EngineException"),
        std::string::npos);
    {
        ReportCapture capture;
        // A count of 0 is treated like an empty array, even though 64 bytes are present: one
        // reported error and no exception.
        EXPECT_EQ(text("Textures", "LoadRawCounted", {t, byteArray(std::vector<uint8_t>(64, 1)), 0}), "none");
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
    }
    // An array longer than the count is accepted: 64 of the 80 bytes fill the texture.
    EXPECT_EQ(text("Textures", "LoadRawCounted", {t, byteArray(std::vector<uint8_t>(80, 5)), 64}), "none");
    EXPECT_EQ(storeBytes(flat(t)), std::vector<uint8_t>(64, 5));
}

TEST_F(TextureBindingsTest, APixelBlockBeyondTheArrayLimitReadsNull) {
    ScriptObject* t = newTexture(4, 4);
    // 65536 * 65536 is 2^32, which wraps to 0 in 32-bit arithmetic, so a check on a wrapped
    // product would let it through.
    EXPECT_TRUE(boolean("Textures", "PixelBlockIsNull", {t, 65536, 65536}));
    // 46341 is the smallest side whose square, 2147488281, passes the largest signed 32-bit value,
    // 2147483647.
    EXPECT_TRUE(boolean("Textures", "PixelBlockIsNull", {t, 46341, 46341}));
    // An ordinary 2 x 2 block must still give an array, so that null is tied to the size.
    EXPECT_FALSE(boolean("Textures", "PixelBlockIsNull", {t, 2, 2}));
}

TEST_F(TextureBindingsTest, UnreadableTexturesRefusePixelReadsWithTheEngineException) {
    ScriptObject* volume = call("Textures", "MakeVolume", {4, 4, 2});
    ASSERT_NE(scriptWrapperEngineObject(volume), nullptr);
    // The volume is 4 x 4 x 2, so one full write takes 32 colours.
    call("Textures", "SetVolumePixels32", {volume, 32, 2});
    EXPECT_EQ(ints("Textures", "VolumePixels32", {volume}).size(), 32u);
    // The same read works before ApplyVolume, so the exception after it comes from the loss of
    // readability.
    EXPECT_EQ(text("Textures", "VolumeReadRaised", {volume}), "none");
    call("Textures", "ApplyVolume", {volume, 1});
    EXPECT_NE(text("Textures", "VolumeReadRaised", {volume}).find("EngineException"), std::string::npos);

    ScriptObject* t = newTexture(4, 4);
    call("Textures", "Apply", {t, 0, 1});
    const std::string raised = text("Textures", "GetPixelRaised", {t});
    EXPECT_NE(raised.find("EngineException"), std::string::npos);
    EXPECT_NE(raised.find("not readable"), std::string::npos);
}

TEST_F(TextureBindingsTest, TheRawDataOfATextureWithoutPixelsIsEmpty) {
    ScriptObject* t = newTexture(4, 4);
    call("Textures", "Apply", {t, 0, 1});
    // The rest of the test depends on the pixels being gone, so it stops here if they are still
    // held.
    ASSERT_EQ(flat(t)->imageData(), nullptr) << "an unreadable texture drops its pixels at upload";
    ReportCapture capture;
    // Uses call directly because bytes would return an empty vector for a null result too, and the
    // array must exist with length 0.
    ScriptObject* raw = call("Textures", "RawData", {t});
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(getScriptArrayLengthDirect(reinterpret_cast<ScriptArray*>(raw)), 0);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u) << "reported: the texture is not readable";
}

TEST_F(TextureBindingsTest, FailedCreationRaisesTheEngineException) {
    // One call has a bad width with a valid format, the next a valid size with an unknown format,
    // so each cause is tested alone.
    EXPECT_NE(text("Textures", "MakeRaised", {-1, 4, kRgba32}).find("EngineException"), std::string::npos);
    EXPECT_NE(text("Textures", "MakeRaised", {4, 4, 9999}).find("EngineException"), std::string::npos);
}

TEST_F(TextureBindingsTest, VolumesArraysAndCubeMapsReadBackTheirLevels) {
    ScriptObject* array = call("Textures", "MakeArray", {2, 2, 3});
    ASSERT_NE(scriptWrapperEngineObject(array), nullptr);
    // For an array texture the third size value is the number of slices.
    EXPECT_EQ(ints("Textures", "Size", {array})[2], 3);
    // Writes the 4 colours of slice 1 with seed 50. The last one, colour 3, has red 3 * 7 + 50 =
    // 71.
    call("Textures", "SetSlice32", {array, 1, 4, 50});
    const std::vector<int32_t> slice = ints("Textures", "Slice32", {array, 1});
    ASSERT_EQ(slice.size(), 4u);
    EXPECT_EQ(slice[3] & 0xff, 3 * 7 + 50);

    ScriptObject* cube = call("Textures", "MakeCube", {4});
    ASSERT_NE(scriptWrapperEngineObject(cube), nullptr);
    // Sets the pixel at x = 1, y = 2 of face 3 to opaque red.
    call("Textures", "SetCubePixel", {cube, 3, 1, 2, std::vector<float>{1.0f, 0.0f, 0.0f, 1.0f}});
    const std::vector<float> face = floats("Textures", "CubeFace", {cube, 3});
    // A 4 x 4 face has 16 pixels of four floats each. The pixel written is number 2 * 4 + 1 = 9,
    // which is floats 36 to 39.
    ASSERT_EQ(face.size(), 64u);
    EXPECT_EQ(std::vector<float>(face.begin() + (2 * 4 + 1) * 4, face.begin() + (2 * 4 + 2) * 4),
              (std::vector<float>{1.0f, 0.0f, 0.0f, 1.0f}));
}

TEST_F(TextureBindingsTest, ACubeMapArrayKeepsEachFaceOfEachCubeAndRefusesPixelCallsOnceMadeUnreadable) {
    ScriptObject* array = call("Textures", "MakeCubeArray", {4, 2});
    auto* texture = static_cast<CubemapArrayTexture*>(scriptWrapperEngineObject(array));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(integer("Textures", "CubeCount", {array}), 2);
    EXPECT_EQ(ints("Textures", "Size", {array})[2], 12) << "six faces per cube";

    // Face 4 of cube 1 and face 0 of cube 0 hold their own pixels.
    call("Textures", "SetCubeArrayFace32", {array, 4, 1, 16, 30});
    call("Textures", "SetCubeArrayFace", {array, 0, 0, std::vector<float>(64, 0.5f)});
    const std::vector<int32_t> face = ints("Textures", "CubeArrayFace32", {array, 4, 1});
    ASSERT_EQ(face.size(), 16u);
    EXPECT_EQ(face[5] & 0xff, 5 * 7 + 30);
    const std::vector<float> first = floats("Textures", "CubeArrayFace", {array, 0, 0});
    ASSERT_EQ(first.size(), 64u);
    // 0.5 falls between two 8-bit steps, 127 and 128 of 255, so the value read back may be off by
    // up to one step.
    EXPECT_NEAR(first[0], 0.5f, 1.0f / 255.0f);
    // Reads the same face of the other cube, which would match if the cube index were ignored.
    EXPECT_NE(ints("Textures", "CubeArrayFace32", {array, 4, 0})[5], face[5]) << "cube 0 is untouched";

    // All five calls must succeed while the pixels are readable; otherwise the exceptions expected
    // after ApplyCubeArray would prove nothing.
    for (int32_t which = 0; which < 5; ++which)
        EXPECT_EQ(text("Textures", "CubeArrayCallRaised", {array, which}), "none") << which;
    call("Textures", "ApplyCubeArray", {array, 1});
    EXPECT_FALSE(texture->keepsPixelsReadable());
    EXPECT_TRUE(texture->madeUnreadable());
    for (int32_t which = 0; which < 5; ++which) {
        const std::string raised = text("Textures", "CubeArrayCallRaised", {array, which});
        EXPECT_NE(raised.find("EngineException"), std::string::npos) << which << ": " << raised;
        EXPECT_NE(raised.find("not readable"), std::string::npos) << which;
    }
    EXPECT_EQ(integer("Textures", "CubeCount", {array}), 2) << "the cube count needs no readable pixels";
}

TEST_F(TextureBindingsTest, ResizeMakesTheNewSizeAndTheFormKeepingTheFormatChecksReadable) {
    ScriptObject* t = newTexture(8, 8, kRgba32, 1);
    struct Case {
        const char* name;
        bool keepFormat;
        int32_t width, height, format, mips;
        std::vector<int32_t> expected;  // done, width, height, format, mip count
    };
    // The cases run in order on one texture, and each starts from what the last one left. The
    // refused block format leaves 4 x 4 half floats from the case before it, and the final case
    // has 2 levels because the fourth made a mip chain. A full chain for 8 x 8 has 4 levels: 8, 4,
    // 2 and 1. Reordering the rows changes the expected values.
    const Case cases[] = {
        {"to 16 x 4 half floats without mips", false, 16, 4, kRgbaHalf, 0, {1, 16, 4, kRgbaHalf, 1}},
        {"to 4 x 4 keeping the half floats", true, 4, 4, 0, 0, {1, 4, 4, kRgbaHalf, 1}},
        {"to a block format", false, 4, 4, kDxt1, 0, {0, 4, 4, kRgbaHalf, 1}},
        {"to 8 x 8 with mips", false, 8, 8, kRgba32, 1, {1, 8, 8, kRgba32, 4}},
        {"to 2 x 2 keeping the mip chain", true, 2, 2, 0, 0, {1, 2, 2, kRgba32, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportCapture capture;
        // The form that keeps the format takes only a size, so the zeros for format and mips in
        // those rows are not used.
        const std::vector<int32_t> got = c.keepFormat ? ints("Textures", "ResizeKeepingFormat", {t, c.width, c.height})
                                                      : ints("Textures", "Resize", {t, c.width, c.height, c.format, c.mips});
        EXPECT_EQ(got, c.expected);
        // A refused resize reports exactly one error, and a successful one none.
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), c.expected[0] != 0 ? 0u : 1u);
    }

    // On an unreadable texture the two forms fail differently: the one keeping the format raises,
    // while the one given a format answers 0 and reports.
    call("Textures", "Apply", {t, 0, 1});
    const std::string raised = text("Textures", "ResizeKeepingFormatRaised", {t});
    EXPECT_NE(raised.find("EngineException"), std::string::npos) << raised;
    ReportCapture capture;
    EXPECT_EQ(ints("Textures", "Resize", {t, 4, 4, kRgba32, 0})[0], 0) << "the engine refuses an unreadable texture";
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u) << "reported, not raised";
}

TEST_F(TextureBindingsTest, CompressTurnsReadablePixelsIntoABlockFormatOnce) {
    ScriptObject* t = newTexture(8, 8);
    call("Textures", "SetPixels32", {t, 3, 64, 0});
    const int32_t compressed = integer("Textures", "Compress", {t, 0});
    // Either of two block formats is accepted; the next check compares with whichever one was
    // chosen.
    EXPECT_TRUE(compressed == kDxt1 || compressed == 12) << compressed;
    // The second call passes a different argument, yet must leave the format alone.
    EXPECT_EQ(integer("Textures", "Compress", {t, 1}), compressed) << "a block format stays as it is";

    ScriptObject* unreadable = newTexture(8, 8);
    call("Textures", "Apply", {unreadable, 0, 1});
    ReportCapture capture;
    // An unreadable texture keeps its format and the call reports an error.
    EXPECT_EQ(integer("Textures", "Compress", {unreadable, 0}), kRgba32);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
}

TEST_F(TextureBindingsTest, GlobalMipLimitAndAnisotropicSettingsReadBackAndTheLimitsTakeTheirDefaults) {
    // These settings belong to the process, not to a texture, so they are saved here and put back
    // at the end for later tests.
    const int32_t savedLimit = getGlobalMipLimit();
    const int32_t savedMode = getAnisotropicMode();
    struct Case {
        int32_t mipLimit, mode;
    };
    // Both values change from each case to the next, so a setter that did nothing would be
    // noticed.
    for (const Case& c : {Case{2, 0}, Case{1, 2}, Case{0, 1}}) {
        EXPECT_EQ(ints("Textures", "GlobalSettings", {c.mipLimit, c.mode}), (std::vector<int32_t>{c.mipLimit, c.mode}));
        EXPECT_EQ(getGlobalMipLimit(), c.mipLimit);
        EXPECT_EQ(getAnisotropicMode(), c.mode);
    }
    // The limits apply while anisotropic filtering is forced on.
    ints("Textures", "GlobalSettings", {0, 2});
    struct Limits {
        int32_t minimum, maximum, expectedMinimum, expectedMaximum;
    };
    // Each -1 is replaced on its own: the minimum by 9 and the maximum by 16. In the last case the
    // given 4 stays and only the maximum takes its default.
    for (const Limits& l : {Limits{2, 8, 2, 8}, Limits{-1, -1, 9, 16}, Limits{4, -1, 4, 16}}) {
        call("Textures", "SetAnisotropicLimits", {l.minimum, l.maximum});
        int32_t minimum = 0, maximum = 0;
        getAnisotropicLimits(&minimum, &maximum);
        EXPECT_EQ(minimum, l.expectedMinimum) << l.minimum << ", " << l.maximum;
        EXPECT_EQ(maximum, l.expectedMaximum) << l.minimum << ", " << l.maximum;
    }
    setGlobalMipLimit(savedLimit, true);
    // The limits go back to their defaults while filtering is still forced on, so this has to come
    // before the mode is restored.
    setAnisotropicLimits(-1, -1);
    setAnisotropicMode(savedMode);
}

// A device that keeps the texture values scripts hand it and answers with the value plus 1.
class TextureValueDevice final : public NullDevice {
public:
    TextureValueDevice() : NullDevice(0) {}
    // Records the call before answering. Since the answer differs from the value passed in, a test
    // can tell that the device's reply came back and not its own argument.
    int32_t setTextureValueForScript(TextureId texture, int32_t value, int32_t kind) override {
        calls.push_back({int32_t(texture), value, kind});
        return value + 1;
    }
    // One entry per call, in call order: texture id, value, kind.
    std::vector<std::vector<int32_t>> calls;
};

TEST_F(TextureBindingsTest, TheDeviceSideValueReachesTheDeviceWithTheTexturesGpuIdAndKindTwo) {
    ScriptObject* t = newTexture(4, 4);
    const TextureId id = flat(t)->gpuTextureId();
    // The 7 goes to the shared device, so it must not appear in the recorded calls checked at the
    // end.
    EXPECT_EQ(integer("Textures", "SetDeviceValue", {t, 7}), 0) << "a device that keeps no values answers 0";
    // Lives on the stack, so it must stop being the current device before the test returns. The
    // saved device is put back right after the one call, ahead of the checks.
    TextureValueDevice valueDevice;
    GraphicsDevice* saved = getCurrentGraphicsDevice();
    setCurrentGraphicsDevice(&valueDevice);
    const int32_t answer = integer("Textures", "SetDeviceValue", {t, 41});
    setCurrentGraphicsDevice(saved);
    EXPECT_EQ(answer, 42);
    // Exactly one call is expected, with the id read from the engine texture and the value
    // unchanged.
    EXPECT_EQ(valueDevice.calls, (std::vector<std::vector<int32_t>>{{int32_t(id), 41, 2}}));
}

TEST_F(TextureBindingsTest, APartiallyResidentTextureTheDeviceCannotMakeRaisesAndLeavesNoObject) {
    // Counts such textures before and after, so any already alive in the process do not upset the
    // result.
    DynamicArray<ReflectedObject*> before(kMemDefault);
    collectObjectsOfType(PartiallyResidentTexture::staticDescriptor(), before, false);
    ReportCapture capture;
    EXPECT_NE(text("Textures", "MakeSparseRaised", {64, 64}).find("EngineException"), std::string::npos);
    DynamicArray<ReflectedObject*> after(kMemDefault);
    collectObjectsOfType(PartiallyResidentTexture::staticDescriptor(), after, false);
    EXPECT_EQ(after.size(), before.size()) << "the half-made texture is destroyed";
}

TEST_F(TextureBindingsTest, ATextAssetGivesItsTextAndItsUtf8Bytes) {
    auto* asset = static_cast<PlainTextAsset*>(
        createObjectOfClass(PlainTextAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    // The accented letter takes two bytes in UTF-8, so the text is 13 bytes long for 12
    // characters, and a conversion that lost or split that letter would show.
    const char utf8[] = "caf\xc3\xa9 au lait";
    asset->setText(EngineString(utf8), true);
    EXPECT_EQ(text("Textures", "AssetText", {wrap(asset)}), utf8);
    // The array sizeof includes the terminating zero, which the script's bytes must not contain,
    // hence the minus 1.
    EXPECT_EQ(bytes("Textures", "AssetBytes", {wrap(asset)}), std::vector<uint8_t>(utf8, utf8 + sizeof utf8 - 1));
    // The asset was created by the test itself and not through a script call, so the test destroys
    // it.
    destroyObject(asset);
}

}  // namespace
}  // namespace engine::test
