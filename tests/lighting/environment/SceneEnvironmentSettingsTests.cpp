// The scene environment settings: the stored form of version 7 against bytes
// written out by hand, the converting reads of versions 1, 4, 5 and 6, the
// fog and ambient values on the device's built-in values and the global
// shader state, the clamps, the reflection hand-over, the lights' glows and
// the sun, and the sky's use of that sun.

#include <gtest/gtest.h>

#include <cmath>

#include "app/settings/SettingsAccess.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/DeviceClasses.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "lighting/environment/SceneEnvironmentSettings.h"
#include "lighting/lights/LightConstants.h"
#include "lighting/lights/LightTestHelpers.h"
#include "lighting/probes/CubemapCaptureProbeManager.h"
#include "lighting/probes/ProbeVolumeRegistry.h"
#include "lighting/sky/SkyRendering.h"
#include "core/log/CallbackHub.h"
#include "math/ColorSpace.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/serialize/SchemaTestHelpers.h"

namespace engine {
// The scene event below passes two null SceneEntry pointers, and a pointer type needs no more than
// this declaration.
class SceneEntry;
}

namespace engine::test {
namespace {

// Each test starts with default settings placed in the global manager slot, which makes them the
// live settings: their setters and set-up reach the device values, the shader properties and the
// keywords that the helpers below read back. Tests that need settings outside the slot make a
// second object.
class EnvironmentTest : public EnvironmentFixture {
protected:
    void SetUp() override {
        addDeviceClassRegistrations();
        EnvironmentFixture::SetUp();
        settings = make<SceneEnvironmentSettings>(*SceneEnvironmentSettings::staticDescriptor());
        settings->resetToDefaults();
        setGlobalManager(kSceneEnvironmentSettingsSlot, settings);
    }

    // The pointer leads into the device's own values rather than to a copy, so it has to be read
    // before a later push overwrites them.
    const float* builtin(int32_t index) { return device->builtinValues().vectors[index]; }
    // A property that was never set comes back as -9 in all four components. No test expects that
    // value, so an absent property fails the comparison instead of passing for zero.
    Vector4 global(const char* name) {
        const PropertyTable& table = getShaderPassContext()->properties;
        const int32_t position = table.findEntry(kPropertyVector, propertyIdOf(name));
        return position >= 0 ? table.getVectorAt(position) : Vector4(-9.0f, -9.0f, -9.0f, -9.0f);
    }
    KeywordSet& keywords() { return getShaderPassContext()->keywords; }
    MaterialAsset* makeSky() { return make<MaterialAsset>(*MaterialAsset::staticDescriptor()); }
    CubemapTexture* makeCubemap() { return make<CubemapTexture>(*CubemapTexture::staticDescriptor()); }
    // Type, colour and intensity are in place before finishSetup, so the light starts running as a
    // white directional light of the given strength and can compete to be the sun at once.
    LightComponent* makeDirectional(const char* name, float intensity) {
        LightComponent* light = makeLight(name);
        light->setLightType(kLightDirectional);
        light->setColor(ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f));
        light->setIntensity(intensity);
        light->finishSetup(0);
        return light;
    }

    SceneEnvironmentSettings* settings = nullptr;
};

// Takes a bare pointer to four floats, so it serves directions and other built-in vectors as well
// as colours.
void expectColour(const float* actual, const ColorRGBAf& want) {
    for (int32_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(actual[i], want[i]) << "channel " << i;
}

void expectVector(const Vector4& actual, const Vector4& want) {
    EXPECT_FLOAT_EQ(actual.x, want.x);
    EXPECT_FLOAT_EQ(actual.y, want.y);
    EXPECT_FLOAT_EQ(actual.z, want.z);
    EXPECT_FLOAT_EQ(actual.w, want.w);
}

ByteBuilder& colour(ByteBuilder& b, float r, float g, float bl, float a) { return b.f32(r).f32(g).f32(bl).f32(a); }
// A stored reference is a 4-byte id followed by 8 zero bytes, 12 bytes in all. The size sum in the
// next test counts on this.
ByteBuilder& reference(ByteBuilder& b, uint32_t id) { return b.u32(id).u64(0); }

// ---- Stored form ----

TEST_F(EnvironmentTest, VersionSevenIsWrittenInFieldOrderAndReadBackNativeAndSwapped) {
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        // The record is built by hand in stored order, so moving, adding or resizing a field in
        // the settings breaks this test. Nearly all values differ from their neighbours, which
        // makes two swapped fields visible.
        ByteBuilder b(swapped);
        b.u8(1).align();
        colour(b, 0.1f, 0.2f, 0.3f, 0.4f).u32(uint32_t(kFogLinear)).f32(0.25f).f32(10.0f).f32(30.0f);
        colour(b, 0.5f, 0.6f, 0.7f, 1.0f);
        colour(b, 0.4f, 0.3f, 0.2f, 1.0f);
        colour(b, 0.05f, 0.04f, 0.03f, 1.0f).f32(1.5f).u32(uint32_t(kAmbientGradient)).align();
        reference(b, 0x100).f32(0.75f).f32(0.5f).f32(2.0f);
        reference(b, 0x104);
        reference(b, 0x108).u32(uint32_t(1)).u32(uint32_t(256)).u32(uint32_t(3)).f32(0.8f);
        reference(b, 0x10C);
        // The 27 probe coefficients rise by 0.5 from 0, so the last one, index 26, is 13. Checking
        // that one shows that the whole run was read with the right length.
        for (int32_t i = 0; i < 27; ++i) b.f32(float(i) * 0.5f);
        reference(b, 0x110);
        reference(b, 0x114);
        colour(b, 0.9f, 0.8f, 0.7f, 0.6f);
        // Fog 36, ambient 56, sky and flares 24, two textures 24, reflection
        // 16 + 12, probe 108, two references 24, fallback colour 16.
        ASSERT_EQ(b.bytes.size(), 316u);

        auto* read = make<SceneEnvironmentSettings>(*SceneEnvironmentSettings::staticDescriptor());
        readStreamed(read, b.bytes, 0, swapped);
        EXPECT_TRUE(read->fogEnabled());
        EXPECT_EQ(read->fogColour().a, 0.4f);
        EXPECT_EQ(read->fogMode(), kFogLinear);
        EXPECT_EQ(read->fogDensity(), 0.25f);
        EXPECT_EQ(read->fogStart(), 10.0f);
        EXPECT_EQ(read->fogEnd(), 30.0f);
        EXPECT_EQ(read->getAmbientSkyColour().g, 0.6f);
        EXPECT_EQ(read->ambientEquatorColour().r, 0.4f);
        EXPECT_EQ(read->ambientGroundColour().b, 0.03f);
        EXPECT_EQ(read->ambientIntensity(), 1.5f);
        EXPECT_EQ(read->ambientMode(), kAmbientGradient);
        EXPECT_EQ(read->skyboxMaterialId(), 0x100);
        EXPECT_EQ(read->glowStrength(), 0.75f);
        EXPECT_EQ(read->flareStrength(), 0.5f);
        EXPECT_EQ(read->flareFadeSpeed(), 2.0f);
        EXPECT_EQ(read->glowTextureId(), 0x104);
        EXPECT_EQ(read->defaultLightTextureId(), 0x108);
        EXPECT_EQ(read->defaultReflectionMode(), 1);
        EXPECT_EQ(read->reflectionResolution(), 256);
        EXPECT_EQ(read->reflectionBounces(), 3);
        EXPECT_EQ(read->reflectionIntensity(), 0.8f);
        EXPECT_EQ(read->customReflectionId(), 0x10C);
        EXPECT_EQ(read->ambientProbe()[26], 13.0f);
        EXPECT_EQ(read->generatedReflectionId(), 0x110);
        EXPECT_EQ(read->sunLightId(), 0x114);
        EXPECT_EQ(read->reflectionFallbackColour().g, 0.8f);
        // The written form is compared for the native order only, as writeStreamed has no switch
        // for swapping.
        if (!swapped) {
            EXPECT_EQ(writeStreamed(read, 0), b.bytes);
        }
    }
}

TEST_F(EnvironmentTest, TheRemapVisitsTheSixReferencesInOrder) {
    ByteBuilder b;
    b.u8(0).align();
    // The ids 11 to 16 stand at the six reference positions of the record and the other values
    // hardly matter. Reading the record is a short way to give the settings ids that belong to no
    // real object.
    colour(b, 0, 0, 0, 0).u32(uint32_t(0)).f32(0).f32(0).f32(1);
    for (int32_t i = 0; i < 3; ++i) colour(b, 0, 0, 0, 0);
    b.f32(1).u32(uint32_t(0));
    reference(b, 11).f32(0).f32(0).f32(0);
    reference(b, 12);
    reference(b, 13).u32(uint32_t(0)).u32(uint32_t(2)).u32(uint32_t(1)).f32(1);
    reference(b, 14).zeros(108);
    reference(b, 15);
    reference(b, 16);
    colour(b, 0, 0, 0, 1);
    readStreamed(settings, b.bytes, 0, false);
    // Each id is noted and handed back unchanged, so the walk records the order without altering
    // the references.
    struct Collect final : ReferenceFunctor {
        std::vector<InstanceId> ids;
        InstanceId operator()(InstanceId id, uint32_t) override {
            ids.push_back(id);
            return id;
        }
    } collect;
    ReferenceRemapper remapper(0, false);
    remapper.functor = &collect;
    settings->transferRemap(remapper);
    // The order is that of the stored fields: sky material, glow texture, default light texture,
    // custom reflection, generated reflection, sun.
    EXPECT_EQ(collect.ids, (std::vector<InstanceId>{11, 12, 13, 14, 15, 16}));
}

// The environment as older builds stored it.
struct OldEnvironment {
    // Selects which fields transferFields writes and is also stored as the record's version, so
    // the reader sees the layout and the number that belong together.
    int32_t version = 6;
    ColorRGBAf single{0.2f, 0.4f, 0.6f, 1.0f};
    ColorRGBAf sky{0.5f, 0.5f, 0.5f, 1.0f};
    ColorRGBAf equator{0.25f, 0.5f, 0.75f, 1.0f};
    ColorRGBAf ground{0.1f, 0.2f, 0.3f, 1.0f};
    float intensity = 0.5f;
    int32_t mode = kAmbientGradient;
    float reflectionIntensity = 0.25f;

    // Version 1 has one ambient colour and no mode; later versions have three colours and a mode.
    // The intensity goes under the name "ambientLightScale" in all of them. Fields are matched by
    // name on the way in, so these strings must stay as they are even if the settings rename their
    // members.
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.setVersion(version);
        if (version <= 1) {
            kind.field("ambientLight", single);
        } else {
            kind.field("ambientSkyColour", sky);
            kind.field("ambientEquatorColour", equator);
            kind.field("ambientGroundColour", ground);
            kind.field("ambientMode", mode);
        }
        kind.field("ambientLightScale", intensity);
        kind.field("reflectionIntensity", reflectionIntensity);
    }
};

TEST_F(EnvironmentTest, OlderVersionsAreUpgraded) {
    struct Case {
        const char* name;
        int32_t version;
        int32_t mode;
        int32_t colourSpace;
        int32_t wantMode;
        ColorRGBAf wantSky;
        ColorRGBAf wantEquator;
        ColorRGBAf wantGround;
        float wantIntensity;
        float wantReflection;
    };
    // The intensity 0.5 and the reflection intensity 0.25 after conversion from linear to gamma,
    // which some of the upgrades below apply.
    const float g = linearToGamma(0.5f);
    const float r = linearToGamma(0.25f);
    // Colours are multiplied by the intensity, alpha included: 0.2, 0.4, 0.6, 1 times 0.5 gives
    // 0.1, 0.2, 0.3, 0.5. The intensity itself turns into its gamma value g only for version 5
    // with a skybox in linear space, and the colours then use g too. The reflection intensity
    // becomes r for each version before 6, in either colour space, and stays 0.25 in version 6.
    const Case cases[] = {
        {"version 1: one colour, flat", 1, 0, 0, kAmbientFlat, {0.1f, 0.2f, 0.3f, 0.5f}, {0.1f, 0.2f, 0.3f, 0.5f},
         {0.1f, 0.2f, 0.3f, 0.5f}, 0.5f, r},
        {"version 4, flat: the equator is the sky", 4, kAmbientFlat, 0, kAmbientFlat, {0.125f, 0.25f, 0.375f, 0.5f},
         {0.125f, 0.25f, 0.375f, 0.5f}, {0.05f, 0.1f, 0.15f, 0.5f}, 0.5f, r},
        {"version 4, gradient", 4, kAmbientGradient, 0, kAmbientGradient, {0.25f, 0.25f, 0.25f, 0.5f},
         {0.125f, 0.25f, 0.375f, 0.5f}, {0.05f, 0.1f, 0.15f, 0.5f}, 0.5f, r},
        {"version 5, skybox, linear", 5, kAmbientSkybox, 1, kAmbientSkybox, {0.5f * g, 0.5f * g, 0.5f * g, g},
         {0.25f * g, 0.5f * g, 0.75f * g, g}, {0.1f * g, 0.2f * g, 0.3f * g, g}, g, r},
        {"version 5, gradient, linear", 5, kAmbientGradient, 1, kAmbientGradient, {0.25f, 0.25f, 0.25f, 0.5f},
         {0.125f, 0.25f, 0.375f, 0.5f}, {0.05f, 0.1f, 0.15f, 0.5f}, 0.5f, r},
        {"version 5, skybox, gamma", 5, kAmbientSkybox, 0, kAmbientSkybox, {0.25f, 0.25f, 0.25f, 0.5f},
         {0.125f, 0.25f, 0.375f, 0.5f}, {0.05f, 0.1f, 0.15f, 0.5f}, 0.5f, r},
        {"version 6: colours times the intensity once", 6, kAmbientGradient, 1, kAmbientGradient,
         {0.25f, 0.25f, 0.25f, 0.5f}, {0.125f, 0.25f, 0.375f, 0.5f}, {0.05f, 0.1f, 0.15f, 0.5f}, 0.5f, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The colour space has to be chosen before convertObject, because the upgrade of version 5
        // depends on it.
        colourSpace.colorSpace = c.colourSpace;
        OldEnvironment old;
        old.version = c.version;
        old.mode = c.mode;
        StoredObject stored = storeRecord(old, kClassNameSceneEnvironmentSettings);
        auto* read = make<SceneEnvironmentSettings>(*SceneEnvironmentSettings::staticDescriptor());
        // The defaults fill whatever the old record does not hold. The default ambient mode is
        // skybox and a version 1 record stores no mode, so the flat mode expected there must come
        // from the upgrade.
        read->resetToDefaults();
        convertObject(stored, read);
        EXPECT_EQ(read->ambientMode(), c.wantMode);
        const ColorRGBAf* got[3] = {&read->getAmbientSkyColour(), &read->ambientEquatorColour(),
                                    &read->ambientGroundColour()};
        const ColorRGBAf* want[3] = {&c.wantSky, &c.wantEquator, &c.wantGround};
        for (int32_t k = 0; k < 3; ++k) {
            for (int32_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ((*got[k])[i], (*want[k])[i]) << "colour " << k << "." << i;
        }
        EXPECT_FLOAT_EQ(read->ambientIntensity(), c.wantIntensity);
        EXPECT_FLOAT_EQ(read->reflectionIntensity(), c.wantReflection);
    }
}

// The fixture has already called resetToDefaults and no setter has run since, so these are the
// plain defaults. Other tests lean on some of them, such as the reflection intensity of 1 and the
// ambient intensity of 1.
TEST_F(EnvironmentTest, ResetGivesTheDefaults) {
    EXPECT_FALSE(settings->fogEnabled());
    EXPECT_EQ(settings->fogMode(), kFogExponentialSquared);
    EXPECT_EQ(settings->fogStart(), 0.0f);
    EXPECT_EQ(settings->fogColour().r, 0.5f);
    EXPECT_EQ(settings->fogColour().a, 1.0f);
    EXPECT_EQ(settings->glowStrength(), 0.5f);
    EXPECT_EQ(settings->ambientMode(), kAmbientSkybox);
    EXPECT_EQ(settings->ambientIntensity(), 1.0f);
    EXPECT_EQ(settings->flareStrength(), 1.0f);
    EXPECT_EQ(settings->reflectionIntensity(), 1.0f);
    EXPECT_EQ(settings->defaultReflectionMode(), 0);
    EXPECT_EQ(settings->reflectionResolution(), 128);
    EXPECT_EQ(settings->reflectionBounces(), 1);
    const ColorRGBAf& fallback = settings->reflectionFallbackColour();
    EXPECT_EQ(fallback.r + fallback.g + fallback.b, 0.0f);
    EXPECT_EQ(fallback.a, 1.0f);
    EXPECT_EQ(settings->getAmbientSkyColour().a, 1.0f);
    EXPECT_EQ(settings->ambientGroundColour().a, 1.0f);
}

// ---- Fog ----

TEST_F(EnvironmentTest, FogReachesTheDeviceAndTheKeywords) {
    struct Case {
        const char* name;
        bool enabled;
        int32_t mode;
        float start, end, density;
        Vector4 parameters;
        int32_t keyword;  // -1 none
        float wantStart, wantEnd, wantDensity;
    };
    const float k1 = kFogDensityScaleExp;
    const float k2 = kFogDensityScaleExpSquared;
    // The third and fourth parameters are -1 / (end - start) and end / (end - start). For 10..30
    // that is -0.05 and 1.5, so the factor -0.05 * distance + 1.5 falls from 1 at distance 10 to 0
    // at 30. With start equal to end both are 0, which avoids a division by zero. The two density
    // terms are filled in for each enabled mode, even an unknown one, while the keyword depends on
    // the mode.
    const Case cases[] = {
        {"linear 10..30", true, kFogLinear, 10, 30, 0.5f, {0.5f * k1, 0.5f * k2, -0.05f, 1.5f},
         kKeywordFogRampLinear, 10, 30, 0.5f},
        {"linear, start = end", true, kFogLinear, 20, 20, 0.5f, {0.5f * k1, 0.5f * k2, 0, 0}, kKeywordFogRampLinear,
         20, 20, 0.5f},
        {"exponential", true, kFogExponential, 10, 30, 0.5f, {0.5f * k1, 0.5f * k2, 0, 0}, kKeywordFogRampExp, 10, 30,
         0.5f},
        {"exponential squared", true, kFogExponentialSquared, 0, 30, 0.25f, {0.25f * k1, 0.25f * k2, 0, 0},
         kKeywordFogRampExpSquared, 0, 30, 0.25f},
        {"off", false, kFogLinear, 10, 30, 0.5f, {0, 0, 0, 0}, -1, kFogOffStart, kFogOffEnd, 0},
        {"unknown mode", true, 7, 10, 30, 0.5f, {0.5f * k1, 0.5f * k2, 0, 0}, -1, 10, 30, 0.5f},
    };
    const int32_t fogKeywords[3] = {kKeywordFogRampLinear, kKeywordFogRampExp, kKeywordFogRampExpSquared};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three fog keywords are switched on first, so a case passes only if the settings
        // switch off those that do not belong to its mode.
        for (int32_t k : fogKeywords) keywords().enable(k);
        settings->setFogStart(c.start);
        settings->setFogEnd(c.end);
        settings->setFogDensity(c.density);
        settings->setFogMode(c.mode);
        settings->setFogEnabled(c.enabled);
        const float* parameters = builtin(kBuiltinVectorFogParams);
        EXPECT_FLOAT_EQ(parameters[0], c.parameters.x);
        EXPECT_FLOAT_EQ(parameters[1], c.parameters.y);
        EXPECT_FLOAT_EQ(parameters[2], c.parameters.z);
        EXPECT_FLOAT_EQ(parameters[3], c.parameters.w);
        for (int32_t k : fogKeywords) EXPECT_EQ(keywords().isEnabled(k), k == c.keyword) << "keyword " << k;
        // A single number is published as a vector with the same value in all four components.
        expectVector(global(kFogStartProperty), Vector4(c.wantStart, c.wantStart, c.wantStart, c.wantStart));
        expectVector(global(kFogEndProperty), Vector4(c.wantEnd, c.wantEnd, c.wantEnd, c.wantEnd));
        expectVector(global(kFogDensityProperty), Vector4(c.wantDensity, c.wantDensity, c.wantDensity, c.wantDensity));
    }
}

TEST_F(EnvironmentTest, TheFogColourIsLinearisedOnlyInLinearSpace) {
    const ColorRGBAf entered(0.5f, 0.25f, 0.75f, 0.3f);
    for (int32_t space : {0, 1}) {
        SCOPED_TRACE(space);
        colourSpace.colorSpace = space;
        // The second round sets the same colour again but expects a different device value, so the
        // setter has to push even when the colour has not changed. Alpha stays 0.3 in both spaces.
        settings->setFogColour(entered);
        const ColorRGBAf want = space == 1 ? ColorRGBAf(gammaToLinear(0.5f), gammaToLinear(0.25f), gammaToLinear(0.75f), 0.3f)
                                           : entered;
        expectColour(builtin(kBuiltinVectorFogColor), want);
    }
    // The amount is 1 - exp(-(distance * density)^2). A distance of 2 at density 0.5 gives a
    // product of 1 and so 1 - exp(-1); at distance 0 there is no fog.
    EXPECT_FLOAT_EQ(fogAmountExpSquared(2.0f, 0.5f), 1.0f - std::exp(-1.0f));
    EXPECT_EQ(fogAmountExpSquared(0.0f, 0.5f), 0.0f);
}

// ---- Ambient ----

SphericalHarmonicsL2 sampleProbe() {
    SphericalHarmonicsL2 probe;
    // All 27 coefficients differ, from 0.1 at index 0 to 0.36 at index 26, so a mixed-up index
    // shows. The first coefficients of red, green and blue sit at 0, 9 and 18 and are 0.1, 0.19
    // and 0.28.
    for (int32_t i = 0; i < 27; ++i) probe[i] = 0.1f + 0.01f * float(i);
    return probe;
}

TEST_F(EnvironmentTest, TheProbeInUseFollowsTheAmbientMode) {
    colourSpace.colorSpace = 1;
    const ColorRGBAf sky(0.8f, 0.6f, 0.4f, 1.0f);
    const ColorRGBAf equator(0.3f, 0.3f, 0.3f, 1.0f);
    const ColorRGBAf ground(0.1f, 0.05f, 0.0f, 1.0f);
    auto lin = [](const ColorRGBAf& c) { return ColorRGBAf(gammaToLinear(c.r), gammaToLinear(c.g), gammaToLinear(c.b), c.a); };
    // The equator colour is the even base; one light along +Y adds the difference to the sky and
    // one along -Y the difference to the ground. With three equal colours both differences are
    // zero and only the even base remains, which is how the flat cases are expressed.
    auto gradient = [&](const ColorRGBAf& s, const ColorRGBAf& e, const ColorRGBAf& gr) {
        SphericalHarmonicsL2 probe;
        probe.addAmbient(e);
        probe.addDirectionalLight(Vector4(0, 1, 0, 0), s - e);
        probe.addDirectionalLight(Vector4(0, -1, 0, 0), gr - e);
        return probe;
    };
    SphericalHarmonicsL2 scaled;
    // The ambient intensity of 0.5 is converted to linear before it scales the probe. Of the cases
    // below only the skybox one expects this factor; the custom probe and the gradients are
    // expected without it although the intensity is set for them too.
    scaled.addWeighted(sampleProbe(), gammaToLinear(0.5f));
    struct Case {
        const char* name;
        int32_t mode;
        bool sky;
        SphericalHarmonicsL2 want;
    };
    const Case cases[] = {
        {"skybox with a sky: the stored probe scaled", kAmbientSkybox, true, scaled},
        {"custom probe", kAmbientCustomProbe, false, sampleProbe()},
        {"gradient", kAmbientGradient, false, gradient(lin(sky), lin(equator), lin(ground))},
        {"other modes are gradients", 2, true, gradient(lin(sky), lin(equator), lin(ground))},
        {"flat", kAmbientFlat, true, gradient(lin(sky), lin(sky), lin(sky))},
        {"skybox without a sky is flat", kAmbientSkybox, false, gradient(lin(sky), lin(sky), lin(sky))},
    };
    MaterialAsset* material = makeSky();
    settings->setAmbientProbe(sampleProbe());
    settings->setAmbientSkyColour(sky);
    settings->setAmbientEquatorColour(equator);
    settings->setAmbientGroundColour(ground);
    settings->setAmbientIntensity(0.5f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both the sky and the mode decide which probe is used, and both are set again for each
        // case, so no case depends on the one before it. The probe is compared after the second
        // setter, when the pair is complete.
        settings->setSkyboxMaterial(c.sky ? material : nullptr);
        settings->setAmbientMode(c.mode);
        for (int32_t i = 0; i < 27; ++i) EXPECT_NEAR(settings->ambientProbeInUse()[i], c.want[i], 1e-6f) << i;
    }
}

TEST_F(EnvironmentTest, AProbeWithinTheEpsilonChangesNothing) {
    colourSpace.colorSpace = 1;
    settings->setSkyboxMaterial(makeSky());
    settings->setAmbientMode(kAmbientCustomProbe);
    const SphericalHarmonicsL2 first = sampleProbe();
    settings->setAmbientProbe(first);
    // Taken by value, so it keeps the colour as it was after the first probe. In linear space and
    // with a reflection intensity of 1, that colour is simply the first coefficient of each
    // channel.
    const ColorRGBAf fallback = settings->reflectionFallbackColour();
    EXPECT_FLOAT_EQ(fallback.r, first[0]);
    EXPECT_FLOAT_EQ(fallback.g, first[9]);
    EXPECT_FLOAT_EQ(fallback.b, first[18]);
    SphericalHarmonicsL2 near = first;
    // Every coefficient moves by half the epsilon, and the setter then drops the new probe as a
    // whole. The stored values are therefore compared exactly: a tiny change that was let through
    // would fail.
    for (int32_t i = 0; i < 27; ++i) near[i] += kAmbientProbeEpsilon * 0.5f;
    settings->setAmbientProbe(near);
    for (int32_t i = 0; i < 27; ++i) EXPECT_EQ(settings->ambientProbe()[i], first[i]);
    for (int32_t i = 0; i < 27; ++i) EXPECT_EQ(settings->ambientProbeInUse()[i], first[i]);
    SphericalHarmonicsL2 far = first;
    // One coefficient moving by more than the epsilon is enough for the whole probe to be taken.
    far[13] += 0.5f;
    settings->setAmbientProbe(far);
    EXPECT_EQ(settings->ambientProbeInUse()[13], far[13]);
}

TEST_F(EnvironmentTest, TheDeviceGetsTheAmbientColoursInTheActiveSpace) {
    settings->setAmbientSkyColour(ColorRGBAf(0.5f, 0.25f, 1.0f, 0.8f));
    settings->setAmbientEquatorColour(ColorRGBAf(0.2f, 0.2f, 0.2f, 1.0f));
    settings->setAmbientGroundColour(ColorRGBAf(0.1f, 0.0f, 0.3f, 1.0f));
    settings->setSkyboxMaterial(makeSky());
    settings->setAmbientMode(kAmbientCustomProbe);
    settings->setAmbientProbe(sampleProbe());
    for (int32_t space : {0, 1}) {
        SCOPED_TRACE(space);
        colourSpace.colorSpace = space;
        auto dev = [space](float v) { return space == 1 ? gammaToLinear(v) : v; };
        // Changing the fixture's colour space pushes nothing by itself, so the ambient values are
        // pushed by hand after each change.
        settings->pushAmbientToDevice(*device);
        // The plain ambient colour is the converted sky colour halved, alpha included: in gamma
        // space 0.5, 0.25, 1, 0.8 becomes 0.25, 0.125, 0.5, 0.4. The half is a fixed factor and
        // not the ambient intensity, which is still 1 here. The sky, equator and ground values are
        // not halved.
        expectColour(builtin(kBuiltinVectorAmbientColor),
                     ColorRGBAf(dev(0.5f) * 0.5f, dev(0.25f) * 0.5f, dev(1.0f) * 0.5f, 0.4f));
        expectColour(builtin(kBuiltinVectorAmbientSky), ColorRGBAf(dev(0.5f), dev(0.25f), dev(1.0f), 0.8f));
        expectColour(builtin(kBuiltinVectorAmbientEquator), ColorRGBAf(dev(0.2f), dev(0.2f), dev(0.2f), 1.0f));
        expectColour(builtin(kBuiltinVectorAmbientGround), ColorRGBAf(dev(0.1f), dev(0.0f), dev(0.3f), 1.0f));
        // The fallback colour is published just as it is stored, with no conversion at this point.
        const ColorRGBAf& fallback = settings->reflectionFallbackColour();
        expectVector(global(kReflectionFallbackProperty), Vector4(fallback.r, fallback.g, fallback.b, fallback.a));
    }
}

// ---- Clamps ----

TEST_F(EnvironmentTest, ClampingKeepsTheValuesInRange) {
    struct Case {
        const char* name;
        int32_t bounces, resolution;
        float density, glow, start, end;
        int32_t wantBounces, wantResolution;
        float wantDensity, wantGlow, wantEnd;
    };
    // Bounces end up within 1 to 5, the resolution is at least 2, and density and glow lie within
    // 0 to 1. A fog end that lies before the start is moved to the start plus a margin, so 20 and
    // 5 give 20 + kFogEndMargin and the fog range keeps a positive length.
    const Case cases[] = {
        {"too many bounces", 9, 128, 0.5f, 0.5f, 0, 10, 5, 128, 0.5f, 0.5f, 10},
        {"no bounce", 0, 128, 0.5f, 0.5f, 0, 10, 1, 128, 0.5f, 0.5f, 10},
        {"resolution 1", 1, 1, 0.5f, 0.5f, 0, 10, 1, 2, 0.5f, 0.5f, 10},
        {"density and glow above 1", 2, 64, 3.0f, 2.0f, 0, 10, 2, 64, 1.0f, 1.0f, 10},
        {"negative density and glow", 2, 64, -1.0f, -2.0f, 0, 10, 2, 64, 0.0f, 0.0f, 10},
        {"fog end before start", 2, 64, 0.5f, 0.5f, 20, 5, 2, 64, 0.5f, 0.5f, 20 + kFogEndMargin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setFogDensity(c.density);
        settings->setGlowStrength(c.glow);
        settings->setFogStart(c.start);
        settings->setFogEnd(c.end);
        settings->setReflectionResolution(c.resolution);
        settings->setReflectionBounces(c.bounces);
        // The values are checked after preparePass, the step that is relied on to bring them into
        // range. All six inputs are set again for each case, so nothing carries over.
        settings->preparePass();
        EXPECT_EQ(settings->reflectionBounces(), c.wantBounces);
        EXPECT_EQ(settings->reflectionResolution(), c.wantResolution);
        EXPECT_EQ(settings->fogDensity(), c.wantDensity);
        EXPECT_EQ(settings->glowStrength(), c.wantGlow);
        EXPECT_FLOAT_EQ(settings->fogEnd(), c.wantEnd);
    }
}

// ---- Reflection ----

TEST_F(EnvironmentTest, TheDefaultReflectionFollowsTheModeAndTheSky) {
    CubemapCaptureProbeManager* probes = getCubemapCaptureProbeManager();
    ASSERT_NE(probes, nullptr);
    // The probe manager and the volume list both have to exist before the settings can hand a
    // reflection on, so the test stops here if either is absent.
    ASSERT_NE(getProbeLightingVolumeList(), nullptr);
    CubemapTexture* custom = makeCubemap();
    CubemapTexture* generated = makeCubemap();
    settings->setSkyboxMaterial(makeSky());
    settings->setGeneratedReflection(generated);
    settings->setCustomReflection(custom);
    EXPECT_EQ(probes->defaultReflection(), generated->getInstanceId()) << "mode 0 hands the generated one";
    // The mode picks between two textures that are both set already, so the switch alone must hand
    // the other one to the probe manager.
    settings->setDefaultReflectionMode(1);
    EXPECT_EQ(probes->defaultReflection(), custom->getInstanceId());

    // Mode 1 keeps the generated cube map when the sky goes.
    settings->setSkyboxMaterial(nullptr);
    EXPECT_EQ(settings->generatedReflectionId(), generated->getInstanceId());
    EXPECT_EQ(probes->defaultReflection(), custom->getInstanceId());

    // Mode 0 drops it and hands the default reflection on.
    settings->setSkyboxMaterial(makeSky());
    // The sky is back before mode 0 is chosen, which leaves the later removal of the sky as the
    // one step that can drop the generated cube map.
    settings->setDefaultReflectionMode(0);
    EXPECT_EQ(probes->defaultReflection(), generated->getInstanceId());
    settings->setSkyboxMaterial(nullptr);
    EXPECT_EQ(settings->generatedReflectionId(), 0);
    EXPECT_EQ(probes->defaultReflection(), 0);
    // With the generated reflection gone, the fallback colour is opaque black.
    const ColorRGBAf& fallback = settings->reflectionFallbackColour();
    EXPECT_EQ(fallback.r + fallback.g + fallback.b, 0.0f);
    EXPECT_EQ(fallback.a, 1.0f);
}

TEST_F(EnvironmentTest, TheReflectionIntensityActsOnlyWhenItChanges) {
    CubemapCaptureProbeManager* probes = getCubemapCaptureProbeManager();
    settings->setSkyboxMaterial(makeSky());
    settings->setAmbientProbe(sampleProbe());
    // The marker 7 is written straight into the probe manager behind the settings' back. Setting
    // the intensity to 1, which it already has, must leave the marker in place; a setter that
    // always pushed would replace it.
    probes->setDefaultReflection(nullptr, 7.0f);
    settings->setReflectionIntensity(1.0f);
    EXPECT_EQ(probes->defaultReflectionIntensity(), 7.0f) << "the stored value does nothing";
    colourSpace.colorSpace = 1;
    settings->setReflectionIntensity(0.5f);
    EXPECT_EQ(probes->defaultReflectionIntensity(), 0.5f);
    const ColorRGBAf& fallback = settings->reflectionFallbackColour();
    // Each channel is the probe's first coefficient times the intensity: red 0.1 * 0.5 = 0.05,
    // blue 0.28 * 0.5 = 0.14. Alpha carries the intensity itself.
    EXPECT_FLOAT_EQ(fallback.r, sampleProbe()[0] * 0.5f);
    EXPECT_FLOAT_EQ(fallback.b, sampleProbe()[18] * 0.5f);
    EXPECT_FLOAT_EQ(fallback.a, 0.5f);
    // In gamma space the fallback colour is converted.
    colourSpace.colorSpace = 0;
    // The new value has to differ from 0.5, or the setter would do nothing and the colour would
    // remain as computed in linear space. Green is 0.19 * 0.25 = 0.0475 before the conversion;
    // alpha is left at 0.25.
    settings->setReflectionIntensity(0.25f);
    EXPECT_FLOAT_EQ(settings->reflectionFallbackColour().g, linearToGamma(sampleProbe()[9] * 0.25f));
    EXPECT_FLOAT_EQ(settings->reflectionFallbackColour().a, 0.25f);
}

// ---- Lights and the sun ----

TEST_F(EnvironmentTest, TheGlowStrengthRefreshesEveryActiveLightsGlow) {
    LightComponent* first = makeRunningLight("first");
    LightComponent* second = makeRunningLight("second");
    first->setGlowEnabled(true);
    second->setGlowEnabled(true);
    ASSERT_NE(first->glowId(), 0);
    // The strength starts at 0.5, so this is a real change. A light's glow entry is as large as
    // its range times the strength, and the setter has to renew the entries itself because nothing
    // touches the lights in between.
    settings->setGlowStrength(1.0f);
    for (LightComponent* light : {first, second}) {
        const GlowEntry* entry = getGlowManager()->findEntry(light->glowId());
        ASSERT_NE(entry, nullptr);
        EXPECT_FLOAT_EQ(entry->size, light->getRange() * 1.0f);
    }
    settings->setGlowStrength(0.25f);
    EXPECT_FLOAT_EQ(getGlowManager()->findEntry(second->glowId())->size, second->getRange() * 0.25f);
}

TEST_F(EnvironmentTest, WithoutASunReferenceTheBrightestDirectionalLightIsTheSun) {
    EXPECT_EQ(settings->getSunLight(), nullptr);
    LightComponent* dim = makeDirectional("dim", 0.5f);
    LightComponent* bright = makeDirectional("bright", 2.0f);
    // The third light is never made directional, so it takes no part in the choice.
    makeRunningLight("point");
    EXPECT_EQ(settings->getSunLight(), bright);
    // A sun named by reference wins over a brighter light, here 0.5 against 2. Clearing the
    // reference sets the id back to 0 and brings the search by brightness back.
    settings->setSunLight(dim);
    EXPECT_EQ(settings->getSunLight(), dim);
    settings->setSunLight(nullptr);
    EXPECT_EQ(settings->sunLightId(), 0);
    EXPECT_EQ(settings->getSunLight(), bright);
}

TEST_F(EnvironmentTest, TheSkyTakesTheSunOfTheLiveSettings) {
    struct Case {
        const char* name;
        bool sun;
        bool capturing;
        bool colour;
    };
    // The case without a sun has to come first, as the light made for the second case stays alive
    // for the rest of the test.
    const Case cases[] = {
        {"no sun", false, false, false},
        {"a sun", true, false, true},
        {"a sun while a probe captures", true, true, false},
    };
    LightComponent* sun = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.sun && sun == nullptr) sun = makeDirectional("sun", 1.5f);
        if (c.capturing) beginSkyProbeCapture();
        // A value other than zero is planted in the probe constants, so the zero expected at the
        // end proves that the sky call cleared them.
        device->builtinValues().vectors[kBuiltinVectorProbeRedA][0] = 3.0f;
        setSkyLightingValues(*device);
        if (c.capturing) endSkyProbeCapture();
        const float* direction = builtin(kBuiltinVectorMainLightDirection);
        const float* colour = builtin(kBuiltinVectorMainLightColor);
        if (!c.sun) {
            // Without a sun the direction falls back to 0, 0, -1.
            expectColour(direction, ColorRGBAf(0, 0, -1, 0));
        } else {
            // The direction is still the sun's while a probe captures; only the colour goes to
            // zero then.
            const Vector3 forward = sun->sharedData().getForward();
            expectColour(direction, ColorRGBAf(forward.x, forward.y, forward.z, 0));
        }
        // When no colour is expected the light is not looked at, which matters in the first case
        // where the sun pointer is still null.
        const Vector4 want = c.colour ? sun->sharedData().gpuRecord.color : Vector4(0, 0, 0, 0);
        expectColour(colour, ColorRGBAf(want.x, want.y, want.z, want.w));
        // A sun colour of zero would make the comparison above hold for a sky that took nothing,
        // so the test also asks for a red value above 0.
        if (c.colour) {
            EXPECT_GT(colour[0], 0.0f);
        }
        EXPECT_EQ(builtin(kBuiltinVectorProbeRedA)[0], 0.0f) << "no ambient on the sky";
    }
    // Each begin of a capture must be matched by an end, because the depth is a count that
    // outlives this test.
    EXPECT_EQ(skyProbeCaptureDepth(), 0);
}

// ---- Everything at once ----

TEST_F(EnvironmentTest, ApplyingPushesTheNeutralLightValuesTheGlowTextureAndTheFog) {
    settings->setFogMode(kFogExponential);
    settings->setFogDensity(0.5f);
    settings->setFogEnabled(true);
    // The setters may already have switched the fog keyword on. Clearing the keywords leaves
    // applyGlobalState as the only source of the one checked next.
    keywords().reset();
    settings->applyGlobalState();
    EXPECT_TRUE(keywords().isEnabled(kKeywordFogRampExp));
    expectVector(global("engLightPositionW"), Vector4(0, 0, 0, 1));
    expectVector(global("engLightDirectionW"), Vector4(0, 0, 1, 0));
    const PropertyTable& table = getShaderPassContext()->properties;
    // For the textures and the quad flag only the presence of an entry is checked, not its value,
    // since findEntry gives a negative position for an unknown name.
    EXPECT_GE(table.findEntry(kPropertyTexture, propertyIdOf(kGlowTextureProperty)), 0);
    EXPECT_GE(table.findEntry(kPropertyFloat, propertyIdOf("engLightAsQuad")), 0);
    for (const char* name : {"engLightAttenuationTexture", "engLightCookieTexture", "engLightShadowTexture"}) {
        EXPECT_GE(table.findEntry(kPropertyTexture, propertyIdOf(name)), 0) << name;
    }
    expectVector(global("engLightColorW"), Vector4(0, 0, 0, 0));
}

TEST_F(EnvironmentTest, AnActiveSceneChangeAppliesTheLiveSettings) {
    settings->setFogMode(kFogLinear);
    settings->setFogEnabled(true);
    keywords().reset();
    // Both scene pointers are null, so the listener must apply the settings in the slot without
    // looking at either scene.
    getCallbackHub().sceneEvents().invokeAll<SceneEntry*, SceneEntry*>(nullptr, nullptr);
    EXPECT_TRUE(keywords().isEnabled(kKeywordFogRampLinear));

    // Settings that are not in the slot push nothing.
    auto* other = make<SceneEnvironmentSettings>(*SceneEnvironmentSettings::staticDescriptor());
    other->resetToDefaults();
    keywords().reset();
    other->finishSetup(0);
    EXPECT_FALSE(keywords().isEnabled(kKeywordFogRampLinear));
    // The same call on the settings in the slot does push, and as the keywords were reset just
    // before, the linear fog keyword can only come from here.
    settings->finishSetup(0);
    EXPECT_TRUE(keywords().isEnabled(kKeywordFogRampLinear));
}


TEST_F(EnvironmentTest, ACutShortRecordFailsTheStreamAndLeavesUsableSettings) {
    auto* written = make<SceneEnvironmentSettings>(*SceneEnvironmentSettings::staticDescriptor());
    written->setFogEnabled(true);
    const std::vector<uint8_t> whole = writeStreamed(written, 0);
    // The whole record is 316 bytes, so the cuts fall at 0, 3, 158 and 315: nothing at all, inside
    // the first padded flag, inside the custom reflection's reference, and one byte short of the
    // end.
    for (size_t keep : {size_t(0), size_t(3), whole.size() / 2, whole.size() - 1}) {
        SCOPED_TRACE(keep);
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep));
        auto* read = make<SceneEnvironmentSettings>(*SceneEnvironmentSettings::staticDescriptor());
        // The page source reads from this array and the reader from the page source, so they are
        // declared in that order and both outlive the reader.
        DynamicArray<uint8_t> array = toByteArray(cut);
        ByteArrayPageSource source(&array);
        ArchiveReader reader(0, read->getMemoryLabel());
        // The stream is told the length of the cut data, so running past it counts as a failure of
        // the stream and not as a read beyond the array.
        reader.stream.attach(&source, 0, static_cast<uint32_t>(cut.size()));
        read->transferRead(reader);
        // The failure is read before the stream is detached, while it still describes this record.
        EXPECT_TRUE(reader.stream.failed()) << "the record ends early";
        reader.stream.detach();
        read->preparePass();  // what set-up does after every read
        EXPECT_GE(read->reflectionBounces(), 1);
        EXPECT_LE(read->reflectionBounces(), kMaxReflectionBounces);
        // A NaN compares false with any bound, so it is tested for by name instead of through a
        // range.
        EXPECT_FALSE(std::isnan(read->fogEnd()));
    }
}

}  // namespace
}  // namespace engine::test
