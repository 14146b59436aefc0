// The light's stored form: version 7 against bytes written out by hand, the
// streamed read back, and the converting reads of versions 2, 5 and 6.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "LightTestHelpers.h"
#include "lighting/lights/LightConstants.h"
#include "lighting/lights/LightStoredForm.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/ObjectStateCopy.h"
#include "objects/serialize/SchemaTestHelpers.h"

namespace engine::test {
namespace {

using LightTransferTest = LightFixture;

// Builds the expected bytes by hand, independent of the writer under test. The methods return the
// object itself so that calls chain in stored order.
struct Bytes {
    std::vector<uint8_t> data;
    Bytes& u32(uint32_t v) {
        // Lowest byte first, whatever the host's order: 0x00ff00ff becomes ff 00 ff 00.
        for (int i = 0; i < 4; ++i) data.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Bytes& i32(int32_t v) { return u32(uint32_t(v)); }
    Bytes& f32(float v) {
        // The bit pattern is copied, not the value converted: 1.0f is 0x3f800000 and is stored as
        // 00 00 80 3f.
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    Bytes& u8(uint8_t v) {
        data.push_back(v);
        return *this;
    }
    // A stored reference takes 12 bytes: the id and eight bytes that are zero here.
    Bytes& reference(int32_t id) { return i32(id).u32(0).u32(0); }
};

// The values differ from the defaults where the tests read them back, and the floats are exact in
// binary, so they can be compared with EXPECT_EQ.
void fillSample(LightComponent* light) {
    LightSharedData& d = *light->makeSharedDataUnique();
    d.lightType = kLightSpot;
    d.color = ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f);
    d.intensity = 2.0f;
    d.range = 7.0f;
    d.spotAngle = 40.0f;
    d.cookieSize = 3.0f;
    d.shadowSettings = {1, 2, 512, 0.5f, 0.125f, 0.25f, 0.375f};
    d.glowEnabled = 1;
    d.bakeIndex = 5;
    d.renderMode = 1;
    d.cullingMask = 0x00ff00ffu;
    d.bakeMode = 2;
    d.areaSize = Vector2(2.0f, 3.0f);
    // The scale belongs to the component, not to the shared record, so it is set separately.
    light->setScale(1.5f);
}

TEST_F(LightTransferTest, VersionSevenIsWrittenFieldByFieldAndReadBack) {
    LightComponent* light = makeLight();
    fillSample(light);
    Bytes want;
    // The reference fills bytes 0 to 11, the enabled byte sits at 12, and three bytes of padding
    // bring the next field to 16.
    want.reference(light->getEntity()->getInstanceId()).u8(1).u8(0).u8(0).u8(0);  // entity, enabled, padding
    want.i32(kLightSpot).f32(0.25f).f32(0.5f).f32(0.75f).f32(1.0f).f32(2.0f).f32(7.0f).f32(40.0f).f32(3.0f);
    want.i32(1).i32(2).i32(512).f32(0.5f).f32(0.125f).f32(0.25f).f32(0.375f);
    // The type, colour and four floats end at 52 and the shadow settings at 80. The empty cookie
    // reference then ends at 92, where the glow byte stands with its padding. The bake index
    // follows at 96.
    want.reference(0).u8(1).u8(0).u8(0).u8(0).i32(5).reference(0);
    // These six words run from 112 to the total of 136 bytes.
    want.i32(1).u32(0x00ff00ffu).i32(2).f32(2.0f).f32(3.0f).f32(1.5f);

    DynamicArray<uint8_t> written(kMemDefault);
    writeObjectToBuffer(light, &written, 0);
    ASSERT_EQ(size_t(written.size()), want.data.size());
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), want.data);

    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        LightComponent* copy = makeLight("copy");
        LightSharedData* held = copy->sharedDataPointer();
        // The extra reference makes the record shared, which forces the read to take a private
        // copy, and it keeps the old record alive for the checks below.
        held->retain();
        DynamicArray<uint8_t> bytes(kMemDefault);
        if (swapped) {
            // The byte-swapped stream: every 4-byte word reversed, bytes kept.
            Bytes s;
            for (size_t i = 0; i < want.data.size(); i += 4) {
                const bool byteWord = i == 12 || i == 92;  // enabled and glow bytes with their padding
                // Byte 3 - k reverses a word: 7.0f, stored as 00 00 e0 40, becomes 40 e0 00 00.
                // Single bytes have no order to swap, so their words are copied as they are.
                for (int k = 0; k < 4; ++k) s.data.push_back(want.data[i + size_t(byteWord ? k : 3 - k)]);
            }
            for (uint8_t b : s.data) bytes.push_back(b);
        } else {
            for (uint8_t b : want.data) bytes.push_back(b);
        }
        ByteArrayPageSource source(&bytes);
        ArchiveReader reader(swapped ? kArchiveSwapped : 0, copy->getMemoryLabel());
        reader.stream.attach(&source, 0, uint32_t(bytes.size()));
        if (swapped) {
            copy->transferReadSwapped(reader);
        } else {
            copy->transferRead(reader);
        }
        // Detached while the source and its bytes still exist; both go out of scope at the end of
        // this pass.
        reader.stream.detach();
        const LightSharedData& d = copy->sharedData();
        EXPECT_NE(&d, held);  // the read wrote into a private copy
        // Still the default type, so the spot light that was read did not leak into the shared
        // record.
        EXPECT_EQ(held->lightType, kLightPoint);
        held->releaseReference();
        EXPECT_EQ(d.lightType, kLightSpot);
        EXPECT_EQ(d.color.b, 0.75f);
        EXPECT_EQ(d.shadowSettings.customResolution, 512);
        EXPECT_EQ(d.shadowSettings.nearPlane, 0.375f);
        EXPECT_EQ(d.glowEnabled, 1);
        EXPECT_EQ(d.bakeIndex, 5);
        EXPECT_EQ(d.cullingMask, 0x00ff00ffu);
        EXPECT_EQ(d.bakeMode, 2);
        EXPECT_EQ(d.areaSize.y, 3.0f);
        EXPECT_EQ(copy->scale(), 1.5f);
    }
}

// A light as an older build stored it: the fields of its version only.
struct OldLight {
    int32_t version = 6;
    int32_t lightType = kLightSpot;
    ColorRGBAf color{1, 1, 1, 1};
    float intensity = 0.5f;
    float range = 6.0f;
    float spotAngle = 20.0f;
    float cookieSize = 9.0f;
    LightShadowSettings shadows{};
    ObjectReference cookie;
    uint8_t glow = 0;
    // Decides whether the former baked flag is stored at all; it is not a stored field itself.
    bool hasFlag = true;
    bool baked = false;
    template <typename Kind>
    void transferFields(Kind& kind) {
        // The version goes in ahead of the fields, since the conversion depends on it.
        kind.setVersion(version);
        kind.field(kLightTypeField, lightType);
        kind.field(kLightColorField, color);
        kind.field(kLightIntensityField, intensity);
        kind.field(kLightRangeField, range);
        kind.field(kLightSpotAngleField, spotAngle);
        // Version 2 has no cookie size, so the 9 above is never stored for it and the converted
        // light has to get a size from elsewhere.
        if (version > 2) kind.field(kLightCookieSizeField, cookieSize);
        kind.field(kLightShadowSettingsField, shadows);
        kind.field(kLightCookieField, cookie);
        kind.field(kLightGlowField, glow);
        if (hasFlag) kind.field(kLightFormerBakedFlagField, baked);
        // The glow and flag are single bytes, so the record is padded after them.
        kind.align();
    }
};

TEST_F(LightTransferTest, OlderVersionsAreConverted) {
    struct Case {
        const char* name;
        int32_t version;
        bool hasFlag;
        bool baked;
        float wantCookieSize;
        float wantIntensity;
        int32_t wantBakeIndex;
    };
    const float f = kLightLegacyConversionFactor;
    // Version 2 gets its cookie size from the spot angle, 20 x f. Intensity is scaled by f in
    // versions 2 and 5 and left at 0.5 in version 6. A set flag gives bake index -1; a clear or
    // absent one gives -2.
    const Case cases[] = {
        {"version 2", 2, true, true, 20.0f * f, 0.5f * f, -1},
        {"version 5", 5, true, false, 9.0f, 0.5f * f, -2},
        {"version 6, flag set", 6, true, true, 9.0f, 0.5f, -1},
        {"version 6, flag clear", 6, true, false, 9.0f, 0.5f, -2},
        {"version 6, no flag", 6, false, false, 9.0f, 0.5f, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OldLight old;
        old.version = c.version;
        old.hasFlag = c.hasFlag;
        old.baked = c.baked;
        // Stored under the light's class name, so that the old record is taken for a light when it
        // is converted.
        StoredObject stored = storeRecord(old, kClassNameLightComponent);
        LightComponent* light = makeLight(c.name);
        LightSharedData* held = light->sharedDataPointer();
        held->retain();
        convertObject(stored, light);
        EXPECT_NE(light->sharedDataPointer(), held);
        held->releaseReference();
        const LightSharedData& d = light->sharedData();
        EXPECT_EQ(d.lightType, kLightSpot);
        EXPECT_EQ(d.range, 6.0f);
        EXPECT_EQ(d.spotAngle, 20.0f);
        EXPECT_FLOAT_EQ(d.cookieSize, c.wantCookieSize);
        EXPECT_FLOAT_EQ(d.intensity, c.wantIntensity);
        EXPECT_EQ(d.bakeIndex, c.wantBakeIndex);
        // Fields the old data lacks keep their defaults.
        EXPECT_EQ(d.bakeMode, kLightBakeMixed);
        EXPECT_EQ(d.cullingMask, 0xffffffffu);
    }
}

TEST_F(LightTransferTest, TheCurrentVersionConvertsWithoutChange) {
    LightComponent* light = makeLight();
    fillSample(light);
    StoredObject stored;
    {
        // The schema is taken from the light's own transfer, so the tree describes the same layout
        // as the bytes written below. The block ends the builder before the tree is used.
        SchemaTreeBuilder builder(0, &stored.tree, light, int32_t(sizeof(LightComponent)));
        transferSchemaAsRoot(light, builder);
    }
    writeObjectToBuffer(light, &stored.bytes, 0);
    LightComponent* copy = makeLight("copy");
    convertObject(stored, copy);
    const LightSharedData& d = copy->sharedData();
    // Unscaled, and the bake index below stays 5 instead of -1 or -2: the conversions for older
    // versions must not touch current data.
    EXPECT_EQ(d.intensity, 2.0f);
    EXPECT_EQ(d.cookieSize, 3.0f);
    EXPECT_EQ(d.bakeIndex, 5);
    EXPECT_EQ(d.cullingMask, 0x00ff00ffu);
    EXPECT_EQ(copy->scale(), 1.5f);
}

}  // namespace
}  // namespace engine::test
