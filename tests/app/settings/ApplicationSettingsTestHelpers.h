/*
 * Lets a test state a few field values and get the stored bytes they should produce, built apart
 * from the transfer code that is compared with them. storedSettingsBytes() appends the fields in a
 * fixed order, so a change in one variable-length value shifts what follows it. SettingsFixture
 * keeps process-wide state, the log severity modes and the installed settings, from leaking
 * between tests, and its makeSettings() gives them an object with the defaults applied.
 */
#pragma once
// Shared fixtures of the application-settings tests: the object-model fixture
// with the class hooks run (the field aliases registered), and the stored bytes
// of an ApplicationSettings written out by hand from its field table, little-
// or big-endian, with a handful of values a test may change.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/AppClasses.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/SettingsAccess.h"
#include "core/log/Log.h"
#include "objects/model/ObjectModelTestHelpers.h"
#include "objects/serialize/FieldRenameRegistry.h"
#include "objects/serialize/SerializeTestHelpers.h"

namespace engine::test {

// The values the hand-written bytes take from a test; everything else is the default.
struct StoredSettingsValues {
    uint8_t identifier[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 1, 2, 3, 4, 5, 6, 7, 8};
    const char* folderGroupName = "Studio";
    const char* folderApplicationName = "Game";
    int32_t cursorTexture = 0;  // instance id of the streamed reference
    float hotspotX = 0.0f;
    float hotspotY = 0.0f;
    float landscapeAspect = 1.0f;
    float portraitAspect = 1.0f;
    std::vector<std::pair<int32_t, float>> logos;  // {sprite instance id, duration}
    int32_t width = 1024;
    int32_t height = 768;
    int32_t colorSpace = 0;
    std::vector<uint32_t> stackTraceModes = {1, 1, 1, 1, 1, 1};
    uint8_t runInBackground = 0;
    uint8_t jobFenceFlag = 0;  // field 48
    int32_t field56 = 2;
    uint8_t aspects[5] = {1, 1, 1, 1, 1};  // entry 0 first
    std::vector<int32_t> field86;
    const char* field84 = kApplicationSettingsDefaultText84;
    const char* field93 = "";
    uint8_t field94 = 0;
};

// A reference as the streamed kinds without file references hold it.
inline void streamedReference(ByteBuilder& b, int32_t instanceId) { b.u32(uint32_t(instanceId)).u64(0); }

// The trailing numbers are field positions in the table. align() pads to a multiple of four, and
// its placement is part of the format: a missing or extra one can move the later fields.
inline std::vector<uint8_t> storedSettingsBytes(const StoredSettingsValues& v, bool bigEndian = false) {
    ByteBuilder b(bigEndian);
    // Written byte by byte, so the identifier is the same in both byte orders.
    for (uint8_t byte : v.identifier) b.u8(byte);       // 1
    b.u8(0).align();                                    // 2
    b.u32(4).u32(2).u8(0).align();                      // 3-5
    b.u32(60).align();                                  // 6
    // A text is a four-byte length, the characters and padding: "Studio" takes 4 + 6 + 2 = 12
    // bytes, "Game" 4 + 4 = 8.
    b.text(v.folderGroupName).align();                  // 7
    b.text(v.folderApplicationName).align();            // 8
    streamedReference(b, v.cursorTexture);              // 9
    b.f32(v.hotspotX).f32(v.hotspotY);                  // 10
    // 11: the splash part.
    const ColorRGBAf colour = defaultSplashBackgroundColour();
    b.f32(colour.r).f32(colour.g).f32(colour.b).f32(colour.a);
    b.u8(1).u8(1).align();
    b.f32(1.0f).u32(1).u32(1).u32(0).align();
    b.f32(1.0f).f32(1.0f).f32(v.landscapeAspect).f32(v.portraitAspect);
    for (int rect = 0; rect < 2; ++rect) b.f32(0).f32(0).f32(1).f32(1);
    // Up to here the splash part has a fixed 84 bytes: 16 for the colour, then 4, 16 and 16 for
    // the next three rows and 32 for the rectangles. Logo entries follow their count at 16 bytes
    // each, 12 of them the reference.
    b.u32(uint32_t(v.logos.size()));
    for (const auto& [sprite, duration] : v.logos) {
        streamedReference(b, sprite);
        b.f32(duration).align();
    }
    for (int reference = 0; reference < 3; ++reference) streamedReference(b, 0);
    streamedReference(b, 0);                                            // 12
    b.u32(uint32_t(v.width)).u32(uint32_t(v.height)).u32(960).u32(600);  // 13-16
    b.u32(0).u32(uint32_t(v.colorSpace));                               // 17, 18
    b.u8(1).u8(0).align();                                              // 19, 20
    b.u32(uint32_t(v.stackTraceModes.size()));                          // 21
    for (uint32_t mode : v.stackTraceModes) b.u32(mode);
    b.u32(uint32_t(-1)).u32(uint32_t(-1)).u32(uint32_t(-1)).u32(0).u32(1);  // 22-26
    for (uint8_t byte : {1, 1, 1, 1, 1, 1, 1, 0}) b.u8(byte);             // 27-34
    b.align();
    // Fields 35 to 55 are 21 single bytes in a row with one align at the end, which adds three
    // bytes.
    b.u8(1).u8(1).u8(v.runInBackground);  // 35-37
    b.u8(0).u8(0).u8(0).u8(1).u8(1);      // 38-42
    b.u8(0).u8(0).u8(0).u8(0);            // 43-46
    b.u8(0).u8(v.jobFenceFlag);           // 47, 48
    b.zeros(6).u8(1).align();             // 49-55
    b.u32(uint32_t(v.field56)).u32(1).u32(1).align();  // 56-58
    b.u32(0).u8(0).align();                            // 59, 60
    b.u8(0).align();                                   // 61
    b.u8(0).align();                                   // 62
    b.u8(0).u8(1).u8(0).u8(0).u8(0).align();           // 63-67
    b.u32(0).u32(0).u32(1).u32(0).u32(0).u8(1).align();  // 68-73
    b.u32(0).u32(1);                                     // 74, 75
    b.zeros(5).u8(1).align();                            // 76-81
    b.u32(0);                                            // 82
    // Entry 0 comes first in the array but is stored last, after entries 1 to 4.
    b.u8(v.aspects[1]).u8(v.aspects[2]).u8(v.aspects[3]).u8(v.aspects[4]).u8(v.aspects[0]).align();  // 83
    b.text(v.field84).align();                                                                       // 84
    b.text(kApplicationSettingsDefaultText85).align();                                               // 85
    b.u32(uint32_t(v.field86.size()));                                                               // 86
    for (int32_t id : v.field86) streamedReference(b, id);
    b.u32(0).u8(1).u8(0).align();  // 87-89
    b.u8(0).align();               // 90
    b.text("").align();            // 91
    b.text("").align();            // 92
    b.text(v.field93).align();     // 93
    // No align follows the last field, so the total is one more than a multiple of four.
    b.u8(v.field94);               // 94
    return b.bytes;
}

// The object-model fixture with the class hooks run: the settings' former
// field names are registered. Leaves no settings installed.
class SettingsFixture : public ObjectModelFixture {
protected:
    void SetUp() override {
        // Registrations are added before the base set-up and the hooks run after it; the hooks
        // register the former field names, which clearRenamedFields() removes again in TearDown().
        addAppClassRegistrations();
        ObjectModelFixture::SetUp();
        runStartupHooks();
        // finishSetup() changes these process-wide modes, so they are saved for TearDown() to put
        // back.
        for (int32_t severity = 0; severity < kLogSeverityCount; ++severity) {
            savedModes_[severity] = getSeverityMode(severity);
        }
    }
    void TearDown() override {
        for (int32_t severity = 0; severity < kLogSeverityCount; ++severity) {
            setSeverityMode(severity, savedModes_[severity]);
        }
        ObjectModelFixture::TearDown();
        clearRenamedFields();
        // Checked after the base teardown, when settings a test left behind should be gone. The
        // reset below runs even if the check fails, so one failure does not spread to the next
        // test.
        EXPECT_EQ(getApplicationSettingsAccess(), nullptr) << "destroyed settings uninstall themselves";
        setApplicationSettingsAccess(nullptr);
    }

    ApplicationSettings* makeSettings() {
        auto* settings = create<ApplicationSettings>(*ApplicationSettings::staticDescriptor());
        // A new object has an empty mode list and an empty field 84; the reset fills in the
        // default text and brings the list to six modes.
        settings->resetToDefaults();
        return settings;
    }

private:
    int32_t savedModes_[kLogSeverityCount] = {};
};

}  // namespace engine::test
