// The built-in textures over a recording device: their bytes, their formats
// by device capability, the device's built-in slots and the per-dimension
// defaults, and that a second creation makes nothing.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderPropertyLookup.h"
#include "gfx/textures/BuiltinTextures.h"
#include "gfx/textures/CubemapTexture.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/VolumeTexture.h"
#include "gfx/textures/images/TextureFormat.h"
#include "core/log/Report.h"
#include "support/ReportCapture.h"
#include "TextureFixture.h"

namespace engine::test {
namespace {

// A straight line from 1 at x = 0 down to 0 at x = 1, so the expected texels can be worked out by
// hand.
float rampDown(float x) { return 1.0f - x; }

// The built-in textures and the attenuation function are global state, so both are reset before
// and after each test. A test chooses its capabilities and its curve first and then calls
// createBuiltinTextures, which reads them while it builds the textures.
class BuiltinTexturesTest : public TextureFixture {
protected:
    void SetUp() override {
        TextureFixture::SetUp();
        resetBuiltinTexturesForTests();
        setLightAttenuationFunction(nullptr);
    }
    void TearDown() override {
        setLightAttenuationFunction(nullptr);
        resetBuiltinTexturesForTests();
        TextureFixture::TearDown();
    }

    // Searches the live textures by name and returns the first match, or null. If two live
    // textures share a name, the order of collection decides, so a test that creates the set again
    // must take care which one it gets.
    static TextureBase* named(const char* name) {
        DynamicArray<ReflectedObject*> live;
        collectObjectsOfType(TextureBase::staticDescriptor(), live, false);
        for (ReflectedObject* object : live)
            if (std::strcmp(object->getName(), name) == 0) return static_cast<TextureBase*>(object);
        return nullptr;
    }
    // A null texture or a refused image is recorded as a failure, and the reference is returned as
    // constructed, so callers assert on its pixels before reading. The cast is unchecked: the
    // texture has to be a FlatTexture.
    static ImageRef level0(TextureBase* texture, int32_t image = 0) {
        ImageRef level;
        EXPECT_NE(texture, nullptr);
        if (texture != nullptr) {
            EXPECT_TRUE(static_cast<FlatTexture*>(texture)->getWritableMipImage(image, 0, &level));
        }
        return level;
    }
    // Level 0 bytes, for formats an ImageRef does not view.
    static const uint8_t* rawLevel0(TextureBase* texture) {
        auto* flat = static_cast<FlatTexture*>(texture);
        return flat != nullptr && flat->imageData() != nullptr ? flat->imageData()->mipData(0, 0) : nullptr;
    }
    // Counts every live texture, not just the built-in ones.
    static size_t textureCount() {
        DynamicArray<ReflectedObject*> live;
        collectObjectsOfType(TextureBase::staticDescriptor(), live, false);
        return live.size();
    }
    // Puts the four bytes together lowest first, whatever the byte order of the host: bytes 7F 7F
    // FF 7F give 0x7FFF7F7F.
    static uint32_t texel32(const ImageRef& level, int32_t x, int32_t y) {
        const uint8_t* p = level.row(y) + x * 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
};

TEST_F(BuiltinTexturesTest, ConstantTexturesHoldTheirLittleEndianWords) {
    createBuiltinTextures();
    struct Case {
        const char* name;
        uint32_t word;
        int32_t side;
        int32_t colorSpace;
    };
    // In these words the lowest byte is red and the highest is alpha, so red is 0x000000FF with an
    // alpha of 0. The two greys differ on purpose in both value and size: 7F at side 4 and 80 at
    // side 16. Only the flat normal has a colour space flag of 0.
    const Case cases[] = {
        {"Built-in flat normal", 0x7FFF7F7Fu, 4, 0}, {"Built-in white", 0xFFFFFFFFu, 4, 1},
        {"Built-in black", 0u, 4, 1},                {"Built-in red", 0x000000FFu, 4, 1},
        {"Built-in grey", 0x7F7F7F7Fu, 4, 1},        {"Built-in grey 2D", 0x80808080u, 16, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextureBase* texture = named(c.name);
        const ImageRef level = level0(texture);
        // Fatal, because the loops below read through this pointer.
        ASSERT_NE(level.pixels, nullptr);
        EXPECT_EQ(level.width, c.side);
        EXPECT_EQ(level.format, kTexFormatRGBA32);
        EXPECT_EQ(texture->colorSpaceFlag(), c.colorSpace);
        EXPECT_EQ(texture->getAuxFlags(), 125u);
        for (int32_t y = 0; y < c.side; ++y)
            for (int32_t x = 0; x < c.side; ++x)
                ASSERT_EQ(texel32(level, x, y), c.word) << x << "," << y;
    }
    // The word 0x7FFF7F7F as it lies in memory. Comparing bytes checks the channel order without
    // relying on texel32.
    const uint8_t normal[4] = {0x7F, 0x7F, 0xFF, 0x7F};
    EXPECT_EQ(std::memcmp(level0(named("Built-in flat normal")).pixels, normal, 4), 0);
    EXPECT_TRUE(static_cast<FlatTexture*>(named("Built-in red"))->hasMipmaps());
}

TEST_F(BuiltinTexturesTest, RampFalloffAndDitherBytes) {
    createBuiltinTextures();
    const ImageRef ramp = level0(named("Built-in ramp"));
    ASSERT_NE(ramp.pixels, nullptr);
    // Each texel repeats its x in all four channels, so x = 200 gives C8 four times. Reading row 1
    // here and row 0 below shows that the ramp does not depend on y.
    EXPECT_EQ(texel32(ramp, 200, 1), 0xC8C8C8C8u);
    EXPECT_EQ(texel32(ramp, 0, 0), 0u);
    EXPECT_EQ(texel32(ramp, 255, 0), 0xFFFFFFFFu);
    EXPECT_EQ(named("Built-in ramp")->samplerSettings().wrapMode, 1);

    const ImageRef falloff = level0(getBuiltinFalloffTexture());
    ASSERT_NE(falloff.pixels, nullptr);
    EXPECT_EQ(falloff.format, kTexFormatAlpha8);
    // Two opposite corners are dark and a texel beside the centre is fully lit.
    EXPECT_EQ(falloff.row(0)[0], 0);
    EXPECT_EQ(falloff.row(32)[32], 255);
    EXPECT_EQ(falloff.row(63)[63], 0);

    TextureBase* pattern = named("Built-in dither pattern");
    const ImageRef dither = level0(pattern);
    ASSERT_NE(dither.pixels, nullptr);
    EXPECT_EQ(pattern->getAuxFlags(), 61u);
    EXPECT_EQ(pattern->samplerSettings().filterMode, 0);
    // Counts the lit texels of the 4 by 4 block that starts at the given row. Only 0 and 255 are
    // legal: any other byte adds 100, which is more than the 16 texels of a block, so the total
    // can no longer match an expected count.
    auto litInRows = [&](int32_t first) {
        int32_t lit = 0;
        for (int32_t y = first; y < first + 4; ++y)
            for (int32_t x = 0; x < 4; ++x) lit += dither.row(y)[x] == 255 ? 1 : (dither.row(y)[x] == 0 ? 0 : 100);
        return lit;
    };
    // Row 4k starts block k. Blocks 0 and 7 light as many texels as their number, while blocks 8
    // and 15 light one more, 9 and 16. The pattern therefore runs from fully dark to fully lit,
    // and blocks 7 and 8 add up to 16.
    EXPECT_EQ(litInRows(0), 0);
    EXPECT_EQ(litInRows(60), 16);
    EXPECT_EQ(litInRows(28), 7);
    EXPECT_EQ(litInRows(32), 16 - 7);
    // Level 7 lights the threshold positions 0 to 6; the 9s stay dark.
    EXPECT_EQ(dither.row(28)[0], 255);  // P 0
    EXPECT_EQ(dither.row(28)[1], 0);    // P 9
    EXPECT_EQ(dither.row(29)[1], 255);  // P 4
    EXPECT_EQ(dither.row(29)[3], 0);    // P 7 is not below 7

    // The volume's slice k is rows 4k to 4k + 3 of the pattern.
    auto* volume = static_cast<VolumeTexture*>(named("Built-in dither volume"));
    ASSERT_NE(volume, nullptr);
    ASSERT_NE(volume->data(), nullptr);
    // 4 by 4 texels in 16 slices at one byte each make 256 bytes. The size is asserted because the
    // comparison below reads that many.
    ASSERT_EQ(volume->dataSize(), 256u);
    EXPECT_EQ(std::memcmp(volume->data(), dither.pixels, 256), 0);
    EXPECT_EQ(volume->getDepthOrSliceCount(), 16);
}

// Each texel stores c, -s, s, c, with the range -1 to 1 spread over the bytes 0 to 255. The angles
// are random, so the test checks the relations between the channels and not fixed values.
TEST_F(BuiltinTexturesTest, RotationTexelsHoldARotationMatrix) {
    createBuiltinTextures();
    const ImageRef level = level0(named("Built-in random rotations"));
    ASSERT_NE(level.pixels, nullptr);
    ASSERT_EQ(level.width, 16);
    int32_t distinct = 0;
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            const uint8_t* p = level.row(y) + 4 * x;
            EXPECT_EQ(p[0], p[3]);                   // c, c
            // Opposite values mirror each other around 127.5 and so add up to 255. Each is turned
            // into a whole byte on its own, which can move the sum by one: for s = 0.5 the exact
            // values are 191.25 and 63.75.
            EXPECT_NEAR(int(p[1]) + int(p[2]), 255, 1);  // -s, s
            // Undoes the byte mapping: 0 becomes -1 and 255 becomes 1.
            const float c = (p[0] - 127.5f) / 127.5f;
            const float s = (p[2] - 127.5f) / 127.5f;
            // One byte step is about 0.008 in c or s, so the squares cannot add up to exactly 1.
            EXPECT_NEAR(c * c + s * s, 1.0f, 0.02f);
            // Counts the texels that differ from the first one, so it can reach 255 at most. A
            // table filled with a single rotation would give 0.
            distinct += std::memcmp(p, level.pixels, 4) != 0;
        }
    EXPECT_GT(distinct, 200);
}

// Runs the whole creation once with 16-bit support and once without, and checks that both lookup
// tables change format while their sizes and curves stay the same.
TEST_F(BuiltinTexturesTest, LookupFormatsFollowTheSixteenBitCapability) {
    for (const bool sixteen : {true, false}) {
        SCOPED_TRACE(sixteen);
        resetBuiltinTexturesForTests();
        // The capability and the curve have to be in place before the creation call, because the
        // format is chosen and the texels are computed there.
        getGpuCaps()->textureFormatSupported[kTexFormatR16] = sixteen;
        setLightAttenuationFunction(&rampDown);
        createBuiltinTextures();
        auto* attenuationTexture = static_cast<FlatTexture*>(getBuiltinAttenuationTexture());
        auto* power = static_cast<FlatTexture*>(named("Built-in power lookup"));
        ASSERT_NE(attenuationTexture, nullptr);
        ASSERT_NE(power, nullptr);
        const uint8_t* attenuation = rawLevel0(attenuationTexture);
        ASSERT_NE(attenuation, nullptr);
        EXPECT_EQ(attenuationTexture->getDataWidth(), 1024);
        EXPECT_EQ(power->getDataWidth(), 256);
        EXPECT_EQ(power->getDataHeight(), 64);
        // Row 0 fades the last column to nothing; every value is a clamped, finite curve.
        const uint8_t* lookup = rawLevel0(power);
        ASSERT_NE(lookup, nullptr);
        const int32_t texelBytes = sixteen ? 2 : 1;
        EXPECT_EQ(lookup[255 * texelBytes], 0);
        if (sixteen) {
            // A 16-bit texel is zero only if its second byte is zero as well.
            EXPECT_EQ(lookup[255 * 2 + 1], 0);
        }
        // The last byte of the last texel in the bottom row. With two bytes per texel this is
        // offset 32767, the high byte on a little-endian host, so a merely tiny value would not
        // pass. With one byte it is offset 16383.
        EXPECT_NE(lookup[(63 * 256 + 255) * texelBytes + texelBytes - 1], 0);
        if (sixteen) {
            EXPECT_EQ(attenuationTexture->getFormat(), kTexFormatR16);
            EXPECT_EQ(power->getFormat(), kTexFormatR16);
            uint16_t first, half, last;
            // Copied out with memcpy because the level is a plain byte pointer, and reading it
            // through a uint16_t pointer would break the aliasing rules.
            std::memcpy(&first, attenuation, 2);
            std::memcpy(&half, attenuation + 2 * 512, 2);
            std::memcpy(&last, attenuation + 2 * 1023, 2);
            // Texel i samples the curve at i / 1024, so texel 0 gives 1 and texel 512 gives
            // exactly 0.5. The sum with 0.5 is cut to an integer: 65535.5 becomes 65535.
            EXPECT_EQ(first, 65535);
            EXPECT_EQ(half, 32768);  // 0.5 * 65535 + 0.5
            EXPECT_EQ(last, 64);     // (1/1024) * 65535 + 0.5
        } else {
            EXPECT_EQ(attenuationTexture->getFormat(), kTexFormatAlpha8);
            EXPECT_EQ(power->getFormat(), kTexFormatAlpha8);
            EXPECT_EQ(attenuation[0], 255);
            // The same rounding with 255 as the top value: 0.5 * 255 + 0.5 is 128. The last texel
            // gives 255 / 1024 + 0.5, about 0.75, which is cut to 0, although its 16-bit
            // counterpart is still 64.
            EXPECT_EQ(attenuation[512], 128);
            EXPECT_EQ(attenuation[1023], 0);
        }
        // Resetting the built-ins only forgets them, and the next pass looks its power table up by
        // name. Restarting the classes keeps this pass's table out of that search, and it leaves
        // the classes running when the test body ends.
        stopTextureClasses();
        startTextureClasses(&registerStandInTextures);
    }
}

// Every byte of the power lookup in both formats, against the hashes of the
// tables as first written (a change in how the curve is worked out that moves
// one texel by one step shows here).
TEST_F(BuiltinTexturesTest, PowerLookupBytesStayAsFirstWritten) {
    // The index of the power lookup among the device's built-in textures, the same place it has in
    // the list of DeviceSlotsAndDimensionDefaults.
    constexpr int32_t kPowerLookupSlot = 18;
    struct Case {
        bool sixteen;
        uint64_t hash;
    };
    // One hash for each format, since the texel width changes both the bytes and their number.
    for (const Case& c : {Case{true, 12459357668820401181ull}, Case{false, 16333637755841243524ull}}) {
        SCOPED_TRACE(c.sixteen);
        resetBuiltinTexturesForTests();
        getGpuCaps()->textureFormatSupported[kTexFormatR16] = c.sixteen;
        createBuiltinTextures();
        // Forgetting the built-ins leaves the earlier tables alive: this creation's is the one in the device's slot.
        const TextureId bound = device->builtinValues().textures[kPowerLookupSlot].textureId;
        FlatTexture* newest = nullptr;
        DynamicArray<ReflectedObject*> live;
        collectObjectsOfType(TextureBase::staticDescriptor(), live, false);
        for (ReflectedObject* object : live) {
            // The match is made by id and not by name, because both rounds leave a live texture
            // called "Built-in power lookup".
            if (static_cast<TextureBase*>(object)->getTextureId() == bound) newest = static_cast<FlatTexture*>(object);
        }
        ASSERT_NE(newest, nullptr);
        EXPECT_STREQ(newest->getName(), "Built-in power lookup");
        EXPECT_EQ(newest->getFormat(), c.sixteen ? kTexFormatR16 : kTexFormatAlpha8);
        const uint8_t* lookup = rawLevel0(newest);
        ASSERT_NE(lookup, nullptr);
        // The 64-bit FNV-1a hash: starting from its offset basis, each byte is mixed in by XOR and
        // the result multiplied by the FNV prime. Position counts, so two swapped texels change
        // the result too.
        uint64_t hash = 0xcbf29ce484222325ull;
        // Covers 16384 bytes in the 8-bit format and 32768 in the 16-bit one.
        for (int32_t i = 0; i < 256 * 64 * (c.sixteen ? 2 : 1); ++i) hash = (hash ^ lookup[i]) * 0x100000001b3ull;
        EXPECT_EQ(hash, c.hash) << std::hex << hash;
    }
}

// SetUp has set the attenuation function to null, so creation must cope without a curve: the
// texture is still made, and it is filled with zeros.
TEST_F(BuiltinTexturesTest, AttenuationIsZeroWithoutTheLightingCurve) {
    createBuiltinTextures();
    auto* texture = static_cast<FlatTexture*>(getBuiltinAttenuationTexture());
    const uint8_t* level = rawLevel0(texture);
    ASSERT_NE(level, nullptr);
    // The size follows the format actually chosen, so the check covers the whole level with either
    // texel width.
    const int32_t bytes = 1024 * bytesPerPixel(texture->getFormat());
    for (int32_t i = 0; i < bytes; ++i) ASSERT_EQ(level[i], 0) << i;
}

TEST_F(BuiltinTexturesTest, DeviceSlotsAndDimensionDefaults) {
    createBuiltinTextures();
    const BuiltinTextureSlot* slots = device->builtinValues().textures;
    // The position in this list is the slot number. Some textures fill several slots: grey has 3
    // and 4, the ramp 5 and 6, black 1 and 9 to 14, and the black cube map 8 and 19.
    const TextureBase* expected[20] = {
        getBuiltinWhiteTexture(),  getBuiltinBlackTexture(),         named("Built-in red"),
        named("Built-in grey"),    named("Built-in grey"),           named("Built-in ramp"),
        named("Built-in ramp"),    named("Built-in flat normal"),    getBuiltinBlackCubemap(),
        getBuiltinBlackTexture(),  getBuiltinBlackTexture(),         getBuiltinBlackTexture(),
        getBuiltinBlackTexture(),  getBuiltinBlackTexture(),         getBuiltinBlackTexture(),
        named("Built-in dither volume"), named("Built-in dither pattern"), named("Built-in random rotations"),
        named("Built-in power lookup"),  getBuiltinBlackCubemap()};
    for (int32_t n = 0; n < 20; ++n) {
        SCOPED_TRACE(n);
        ASSERT_NE(expected[n], nullptr);
        // Checked separately, because two ids that are both 0 would pass the comparison below.
        EXPECT_NE(slots[n].textureId, 0);
        EXPECT_EQ(slots[n].textureId, expected[n]->getTextureId());
        EXPECT_EQ(slots[n].dimensionKind, expected[n]->getDimensionKind());
    }
    EXPECT_EQ(slots[8].dimensionKind, kTextureDimensionCube);
    EXPECT_EQ(slots[15].dimensionKind, kTextureDimension3D);
    EXPECT_EQ(getBuiltinBlackTextureId(), getBuiltinBlackTexture()->getTextureId());
    EXPECT_EQ(getBuiltinBlackCubemap()->getAuxFlags(), 61u);

    const TextureId grey2D = named("Built-in grey 2D")->getTextureId();
    EXPECT_EQ(getDefaultTextureIdForDimension(0), 0);
    // Kinds 1 and 2 share the 16 by 16 grey texture, not the 4 by 4 one that is bound to slots 3
    // and 4.
    EXPECT_EQ(getDefaultTextureIdForDimension(1), grey2D);
    EXPECT_EQ(getDefaultTextureIdForDimension(2), grey2D);
    EXPECT_EQ(getDefaultTextureIdForDimension(4), named("Built-in grey cube map")->getTextureId());
    for (int32_t kind = 3; kind <= 6; ++kind) EXPECT_NE(getDefaultTextureIdForDimension(kind), 0) << kind;
    // Entry 1 of the ids is set after the records were filled.
    EXPECT_EQ(getDefaultTextureForDimension(1)->textureId, 0);
    EXPECT_EQ(getDefaultTextureForDimension(1)->dimension, 1);
    // Kind 1 is left out, since its record still holds id 0 as checked above. For the other kinds
    // the record and the id table must agree.
    for (int32_t kind : {2, 3, 4, 5, 6}) {
        EXPECT_EQ(getDefaultTextureForDimension(kind)->textureId, getDefaultTextureIdForDimension(kind));
        EXPECT_EQ(getDefaultTextureForDimension(kind)->dimension, kind);
    }
    // Unbound slots of a kind read that default.
    TextureBinding binding{};
    // Starts from the bare entry, which names no texture, and sets only the kind, so the id in the
    // binding can come only from the default of that kind.
    TextureEntry unbound = kBareTextureEntry;
    unbound.dimension = kTextureDimensionCube;
    writeTextureBinding(unbound, 3, 0, &binding);
    EXPECT_EQ(binding.textureId, getDefaultTextureIdForDimension(kTextureDimensionCube));
}

// The capabilities are switched off before creation, because they decide which textures are made
// at all. Kinds 3, 5 and 6 then have the id 0 in both the id table and the records.
TEST_F(BuiltinTexturesTest, WithoutVolumesArraysOrCubeArraysTheirDefaultsAreEmpty) {
    getGpuCaps()->supportsVolumeTextures = false;
    getGpuCaps()->supportsTextureArrays = false;
    getGpuCaps()->supportsCubemapArrays = false;
    createBuiltinTextures();
    for (int32_t kind : {3, 5, 6}) {
        EXPECT_EQ(getDefaultTextureIdForDimension(kind), 0) << kind;
        EXPECT_EQ(getDefaultTextureForDimension(kind)->textureId, 0) << kind;
    }
    // The dither volume depends on volume support too. It is not created, so slot 15 keeps a zero
    // id and a zero kind.
    EXPECT_EQ(named("Built-in dither volume"), nullptr);
    EXPECT_EQ(device->builtinValues().textures[15].textureId, 0);
    EXPECT_EQ(device->builtinValues().textures[15].dimensionKind, 0);
}

TEST_F(BuiltinTexturesTest, ASecondCallCreatesNothing) {
    createBuiltinTextures();
    // Taken over all live textures, so a second set would be noticed even if the getters still
    // returned the first one.
    const size_t count = textureCount();
    const TextureId black = getBuiltinBlackTextureId();
    createBuiltinTextures();
    EXPECT_EQ(textureCount(), count);
    EXPECT_EQ(getBuiltinBlackTextureId(), black);
}

// checkTextureDimension stores the texture, the dimension and the auxiliary value in the entry
// whether or not it warns. The warning is advice and never blocks the assignment.
TEST(TextureDimensionCheck, WarnsOnlyWhenAKindIsExpectedAndDiffers) {
    struct Case {
        int32_t expected;
        TextureId texture;
        int32_t dimension;
        bool warns;
    };
    // The last case also differs from the expected 2D, but its texture id is 0, so there is no
    // texture to warn about.
    const Case cases[] = {
        {kTextureDimension2D, 5, kTextureDimensionCube, true},
        {kTextureDimension2D, 5, kTextureDimension2D, false},
        {kTextureDimensionAny, 5, kTextureDimensionCube, false},
        {kTextureDimension2D, 0, 0, false},
    };
    const PropertyNameId id = propertyIdOf("_CheckedTexture");
    for (const Case& c : cases) {
        ReportCapture capture;
        // Cleared for each case, so a warning already given for this property cannot silence a
        // later one.
        clearReportOnce();
        TextureEntry entry = kBareTextureEntry;
        entry.expectedDimension = c.expected;
        checkTextureDimension(&entry, c.texture, c.dimension, 77, id);
        EXPECT_EQ(entry.textureId, c.texture);
        EXPECT_EQ(entry.dimension, c.dimension);
        EXPECT_EQ(entry.auxiliary, 77);
        EXPECT_EQ(capture.contains("expects"), c.warns) << c.expected << " " << c.dimension;
        if (c.warns) {
            // The message has to name both kinds, the one supplied and the one expected.
            EXPECT_TRUE(capture.contains("cube") && capture.contains("2D"));
        }
    }
}

}  // namespace
}  // namespace engine::test
