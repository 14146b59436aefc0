/*
 * Checks the capability record, the values derived from it and the text that tells why a device is
 * refused. Most tests write fields into the shared record behind getGpuCaps, call a function that
 * reads it and compare the result, so the fixture resets that record around each test. The summary
 * tests also make a null device current, because its kind selects the rules that apply. Building
 * that device writes a preset into the same record, so they reset it again before filling in their
 * own values.
 */
#include "gfx/device/GpuCaps.h"

#include <gtest/gtest.h>

#include "core/log/CallbackHub.h"
#include "gfx/device/DeviceTestSupport.h"

namespace {

using namespace engine;
using FakeSettings = engine::test::FakeApplicationSettings;

class GpuCapsTest : public ::testing::Test {
protected:
    void SetUp() override { getGpuCaps()->resetToDefaults(); }
    void TearDown() override {
        getGpuCaps()->resetToDefaults();
        // These hooks are process-wide and can point at locals of a test body.
        // Kind1LaterRulesNameWhatIsMissing, for one, leaves its stack device current and relies on
        // the slot being cleared here.
        setDeferredQualifierQuery(nullptr);
        setCurrentGraphicsDevice(nullptr);
        setApplicationSettingsAccess(nullptr);
    }
};

TEST_F(GpuCapsTest, DefaultsAreTheDocumentedOnes) {
    const GpuCaps caps;
    EXPECT_EQ(caps.shaderLevel, 20);
    EXPECT_EQ(caps.graphicsTier, 2);
    EXPECT_EQ(caps.keptVertexChannels, 4);
    EXPECT_EQ(caps.maxTextureSize, 256);
    EXPECT_EQ(caps.maxCubemapSize, 64);
    EXPECT_EQ(caps.maxRenderTextureSize, 128);
    EXPECT_EQ(caps.maxTextureUnits, 8);
    EXPECT_EQ(caps.reservedCount1, 1);
    EXPECT_EQ(caps.reservedCount2, 4);
    EXPECT_TRUE(caps.reservedFlag1);
    EXPECT_TRUE(caps.supportsHalfFloatFiltering && caps.supportsFloatFiltering && caps.supportsDepthFiltering);
    EXPECT_TRUE(caps.supportsScreenRectBlit && caps.supportsCubeRenderTextures && caps.supportsShadows);
    EXPECT_TRUE(caps.supportsNativeShadowMaps && caps.renderPathFlagB && caps.supportsShadowsVariantB);
    for (int32_t f = 0; f < kRenderTextureFormatTableSize; ++f) {
        // Formats 7 and 9 alone start as supported. A mask of -1 has every bit set, so it limits
        // no sample count until something narrows it.
        EXPECT_EQ(caps.renderTextureFormatSupported[f], f == 7 || f == 9) << f;
        EXPECT_TRUE(caps.renderTextureFormatRandomWrite[f]);
        EXPECT_EQ(caps.renderTextureSampleMasks[f], -1);
        EXPECT_EQ(caps.renderTextureSampleMasksAlt[f], -1);
    }
    for (int32_t mask : caps.depthBufferSampleMasks) EXPECT_EQ(mask, -1);
    for (bool supported : caps.textureFormatSupported) EXPECT_FALSE(supported);
    EXPECT_TRUE(caps.deviceName.empty());
    EXPECT_FALSE(caps.supportsDeferredLighting);
    EXPECT_EQ(caps.renderer.acceptedProgramTypeCount, 0);
}

int32_t qualifierForTest = 0;
int32_t readQualifier() { return qualifierForTest; }

TEST_F(GpuCapsTest, DerivedFlagsTable) {
    struct Case {
        int32_t shaderLevel;
        bool format1;
        int32_t renderTargets;
        int32_t qualifier;
        bool lighting;
        bool shading;
    };
    // Every other row changes one input of the second, which passes both. Level 20 or a missing
    // format 1 turns both flags off, three render targets turn off shading alone, and a qualifier
    // fails at 449 but not at 450; 0 does not count as too low.
    const Case cases[] = {
        {20, true, 4, 0, false, false},   {30, true, 4, 0, true, true},     {30, true, 3, 0, true, false},
        {30, true, 4, 449, false, false}, {30, true, 4, 450, true, true},   {30, false, 4, 0, false, false},
    };
    setDeferredQualifierQuery(&readQualifier);
    for (const Case& c : cases) {
        GpuCaps& caps = *getGpuCaps();
        caps.shaderLevel = c.shaderLevel;
        caps.renderTextureFormatSupported[1] = c.format1;
        caps.maxRenderTargets = c.renderTargets;
        qualifierForTest = c.qualifier;
        // The record is not reset between rows, so this call must clear flags as well as set them:
        // row three has to take back the shading that row two granted.
        caps.updateDerivedFlags();
        EXPECT_EQ(caps.supportsDeferredLighting, c.lighting) << c.shaderLevel << " " << c.qualifier;
        EXPECT_EQ(caps.supportsDeferredShading, c.shading) << c.renderTargets << " " << c.qualifier;
    }
}

int capabilityChanges = 0;
void countChange() { ++capabilityChanges; }

TEST_F(GpuCapsTest, DerivingFiresTheCapabilityChangeList) {
    capabilityChanges = 0;
    getCallbackHub().gpuCapabilitiesReady().add(&countChange);
    getGpuCaps()->updateDerivedFlags();
    EXPECT_EQ(capabilityChanges, 1);
    getCallbackHub().gpuCapabilitiesReady().remove(&countChange);
}

struct SummaryCase {
    const char* name;
    int32_t kind;
    int32_t profile;
    int32_t major;
    int32_t minor;
    uint32_t vertexVersion;
    uint32_t fragmentVersion;
    const char* expected;  // a piece of the message, or null for empty
};

TEST_F(GpuCapsTest, SummaryRulesInOrder) {
    // Where there is a limit, rows sit on both sides of it: profile 2 fails at 2.5 and passes at
    // 3.0, profile 4 fails at 3.0, under the name profile 3, and passes at 3.1. For kind 1 the
    // fragment version 0x300 prints as 3.0, while 0x200 with vertex version 0 gets past the shader
    // model rule and stops at render textures.
    const SummaryCase cases[] = {
        {"kind 4 defaults", 4, 0, 0, 0, 0, 0, nullptr},
        {"kind 2 defaults", 2, 0, 0, 0, 0, 0, nullptr},
        {"kind 8 profile 0", 8, 0, 0, 0, 0, 0, nullptr},
        {"kind 8 profile 2 version 0", 8, 2, 0, 0, 0, 0, "could not be determined"},
        {"kind 11 profile 2 version 2.5", 11, 2, 2, 5, 0, 0, "profile 2 version 2.5"},
        {"kind 11 profile 2 version 3.0", 11, 2, 3, 0, 0, 0, nullptr},
        {"kind 8 profile 1 version 1.9", 8, 1, 1, 9, 0, 0, "profile 1 version 1.9"},
        {"kind 8 profile 4 version 3.0", 8, 4, 3, 0, 0, 0, "profile 3 version 3.0"},
        {"kind 8 profile 4 version 3.1", 8, 4, 3, 1, 0, 0, nullptr},
        {"kind 8 profile 7", 8, 7, 0, 0, 0, 0, nullptr},
        {"kind 17 version 0", 17, 0, 0, 0, 0, 0, "graphics API version 0.0"},
        {"kind 17 version 3.1", 17, 0, 3, 1, 0, 0, nullptr},
        {"kind 1 zero versions", 1, 0, 0, 0, 0, 0, "shader model 0.0"},
        {"kind 1 vertex 0 fragment 0x200", 1, 0, 0, 0, 0, 0x200, "render textures"},
        {"kind 1 vertex 0x101 fragment 0x300", 1, 0, 0, 0, 0x101, 0x300, "shader model 3.0"},
    };
    FakeSettings settings;
    for (const SummaryCase& c : cases) {
        SCOPED_TRACE(c.name);
        NullDevice device(0, c.kind);
        setCurrentGraphicsDevice(&device);
        GpuCaps& caps = *getGpuCaps();
        caps.resetToDefaults();  // the null device wrote its preset
        caps.deviceName = "test card";
        caps.renderer.apiProfile = c.profile;
        caps.renderer.apiVersionMajor = c.major;
        caps.renderer.apiVersionMinor = c.minor;
        caps.kind1DeviceCaps.vertexProgramVersion = c.vertexVersion;
        caps.kind1DeviceCaps.fragmentProgramVersion = c.fragmentVersion;
        StdString summary;
        // The settings are installed only for the second call, so the version rules decide this
        // one alone.
        formatGpuCapsSummary(summary);
        if (c.expected == nullptr) {
            EXPECT_TRUE(summary.empty()) << summary.c_str();
        } else {
            EXPECT_NE(summary.find(c.expected), StdString::npos) << summary.c_str();
            EXPECT_EQ(summary.find("test card"), 0u);
        }
        // Linear colour space without support is refused first, except on kind 4.
        settings.colorSpace = 1;
        setApplicationSettingsAccess(&settings);
        formatGpuCapsSummary(summary);
        EXPECT_EQ(summary.find("linear") != StdString::npos, c.kind != 4);
        setApplicationSettingsAccess(nullptr);
        setCurrentGraphicsDevice(nullptr);
    }
}

TEST_F(GpuCapsTest, Kind1LaterRulesNameWhatIsMissing) {
    NullDevice device(0, 1);
    setCurrentGraphicsDevice(&device);
    GpuCaps& caps = *getGpuCaps();
    caps.resetToDefaults();
    // Each step satisfies the rule that just refused and so uncovers the next one: blending, then
    // stencil, then nothing. This version and format 0 get past the shader model and render
    // texture rules.
    caps.kind1DeviceCaps.fragmentProgramVersion = 0x200;
    caps.renderTextureFormatSupported[0] = true;
    StdString summary;
    formatGpuCapsSummary(summary);
    EXPECT_NE(summary.find("blending"), StdString::npos);
    caps.kind1DeviceCaps.sourceBlendMask = 0x4;
    caps.kind1DeviceCaps.destinationBlendMask = 0x100;
    formatGpuCapsSummary(summary);
    EXPECT_NE(summary.find("stencil"), StdString::npos);
    caps.kind1DeviceCaps.stencilMask = 0x100;
    formatGpuCapsSummary(summary);
    // The string held a refusal before this call, so an empty one shows that the output is
    // replaced, not appended to.
    EXPECT_TRUE(summary.empty());
}

TEST_F(GpuCapsTest, SampleCountsFollowTheMasks) {
    GpuCaps& caps = *getGpuCaps();
    caps.renderTextureSampleMasks[0] = 1 << 2;
    EXPECT_EQ(antialiasingSampleCount(8, 0, false, 0), 1);  // no multisampling
    caps.supportsMultisampling = true;
    // Bit n of a mask allows n samples. With only bit 2 set for format 0, a request for 8 comes
    // down to 2.
    EXPECT_EQ(antialiasingSampleCount(8, 0, false, 0), 2);
    EXPECT_EQ(antialiasingSampleCount(8, 0, true, 0), 8);  // the alternative masks allow everything
    EXPECT_EQ(antialiasingSampleCount(20, 1, false, 0), 8);
    caps.depthBufferSampleMasks[1] = 1 << 4;
    // The last argument picks the depth mask: format 1 still allows everything, so bit 4 of depth
    // entry 1 is what brings 8 down to 4.
    EXPECT_EQ(antialiasingSampleCount(8, 1, false, 1), 4);
    EXPECT_EQ(antialiasingSampleCount(0, 1, false, 1), 1);
    EXPECT_EQ(antialiasingSampleCount(8, 99, false, 0), 1);
}

TEST_F(GpuCapsTest, HolderCreatesOnceAndDestroys) {
    GpuCapsHolder holder{nullptr, kMemDeviceObjects, 16, 0};
    createGpuCaps(holder);
    ASSERT_NE(holder.record, nullptr);
    GpuCaps* first = holder.record;
    first->deviceName = "a name long enough to leave the inline buffer";
    createGpuCaps(holder);
    EXPECT_EQ(holder.record, first);
    EXPECT_EQ(holder.record->maxTextureSize, 256);
    destroyGpuCaps(holder);
    EXPECT_EQ(holder.record, nullptr);
    destroyGpuCaps(holder);
}

TEST_F(GpuCapsTest, TierAndTexts) {
    EXPECT_EQ(setGraphicsTier(1), getGpuCaps());
    EXPECT_EQ(getGpuCaps()->graphicsTier, 1);
    getGpuCaps()->deviceText3 = "a text long enough to need heap storage of its own";
    releaseGpuCapsTexts();
    EXPECT_TRUE(getGpuCaps()->deviceText3.empty());
    // A capacity equal to a fresh string's shows that the heap storage was given back; clearing
    // the text alone would keep it.
    EXPECT_EQ(getGpuCaps()->deviceText3.capacity(), StdString().capacity());
}

}  // namespace
