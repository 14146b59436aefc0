#pragma once
// The project-wide record of how the built game presents itself: default
// screen size and mode, running without focus, colour space, stereo mode, the
// splash screen, the default cursor, the log's stack-trace modes, the aspect
// ratios it accepts, folder names and many build-time switches that other
// subsystems read. A global manager in slot 0, loaded from the first settings
// file; it lives until the final destruction pass.
//
// Stored values are corrected, never refused: the colour space is clamped to
// 0..1, the stack-trace mode list padded to six entries, a stored 0 in field56
// becomes 1 and negative splash aspects become 0.
//
// Threads: the main thread. Each set-up (finishSetup) installs the object as
// the process's ApplicationSettingsAccess (read from any thread); the last one
// set up stays installed until it is destroyed.
// Memory: texts under label 66 (strings), arrays under label 68. Arrays are
// built with parentheses: braces would take the label for a first element.

#include <cstdint>

#include "app/settings/SettingsAccess.h"
#include "app/settings/SplashSettings.h"
#include "core/containers/DynamicArray.h"
#include "core/memory/LabelAllocator.h"
#include "loading/Identifier16.h"
#include "math/Vector2.h"
#include "objects/entities/ManagerBase.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

constexpr int32_t kApplicationSettingsSlot = 0;
constexpr int32_t kApplicationSettingsVersion = 10;
constexpr int32_t kLogSeverityCount = 6;
constexpr int32_t kAspectRatioCount = 4;

// Entry 0 answers for every ratio that is not one of the four known ones.
// Stored as entries 1 to 4, then entry 0, then aligned.
struct AllowedAspectRatios {
    static constexpr const char* kTypeName = "AspectRatioFlags";
    uint8_t entries[kAspectRatioCount + 1] = {1, 1, 1, 1, 1};

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("ratio4x3", entries[1]);
        kind.field("ratio5x4", entries[2]);
        kind.field("ratio16x10", entries[3]);
        kind.field("ratio16x9", entries[4]);
        kind.field("others", entries[0]);
        kind.align();
    }
};
static_assert(sizeof(AllowedAspectRatios) == 5, "five stored flag bytes");

class ApplicationSettings : public GlobalManagerBase, public ApplicationSettingsAccess {
public:
    ApplicationSettings(MemoryLabel label, int32_t mode);
    ~ApplicationSettings() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    // Validates; with mode 1 or 2 and a graphics device applies the default
    // cursor; applies the six stack-trace modes and installs the settings.
    void finishSetup(int32_t mode) override;
    // Runs validate: the object-file reader's check after a load.
    void preparePass() override;
    void validate();
    // Every default except the identifier, the folder names, the three last
    // texts, the aspect flags, the reference list and the splash logos; the
    // stack-trace list is padded to six, new entries 1.
    void resetToDefaults() override;

    // Whether the game accepts the aspect ratio width / height.
    bool isAspectRatioAllowed(int32_t width, int32_t height) const;
    // Hands the default cursor texture and hotspot to the window code when a
    // graphics device exists; nothing headless.
    void applyDefaultCursor() const;

    // ApplicationSettingsAccess.
    int32_t activeColorSpace() const override { return activeColorSpace_; }
    bool deviceJobFenceFlag() const override { return field48 != 0; }
    void setDeviceJobFenceFlag(bool enabled) override { field48 = enabled ? 1 : 0; }

    // Every archive kind visits the fields in one order (ApplicationSettingsTransfer.cpp).
    template <typename Kind>
    void transferFields(Kind& kind);
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;

    // Stored, in stored order. Fields named fieldNN have no reader in the
    // engine yet; they are kept and written back as read.
    Identifier16 settingsIdentifier;
    uint8_t field02 = 0;
    int32_t field03 = 4;
    int32_t field04 = 2;
    uint8_t field05 = 0;
    int32_t field06 = 60;
    StdString folderGroupName;
    StdString folderApplicationName;
    ObjectReference defaultCursorTexture;
    Vector2 defaultCursorHotspot;
    SplashSettings splashSettings;
    ObjectReference field12;
    int32_t defaultScreenWidth = 1024;
    int32_t defaultScreenHeight = 768;
    int32_t secondDefaultWidth = 960;
    int32_t secondDefaultHeight = 600;
    int32_t stereoRenderingMode = 0;
    int32_t activeColorSpace_ = 0;  // 0 gamma, 1 linear
    uint8_t field19 = 1;
    uint8_t field20 = 0;
    DynamicArray<uint32_t> logStackTraceModes = DynamicArray<uint32_t>(kMemSmallArray);
    int32_t field22 = -1;
    int32_t field23 = -1;
    int32_t field24 = -1;
    int32_t field25 = 0;
    int32_t field26 = 1;
    uint8_t fields27to34[8] = {1, 1, 1, 1, 1, 1, 1, 0};
    uint8_t defaultFullScreen = 1;
    uint8_t defaultUseDisplayResolution = 1;
    uint8_t runInBackground = 0;
    uint8_t fields38to40[3] = {0, 0, 0};
    uint8_t field41 = 1;  // read by a script query
    uint8_t logRedirectEnabled = 1;
    uint8_t fields43to46[4] = {0, 0, 0, 0};
    uint8_t gpuSkinning = 0;  // field 47: skinning on the graphics device
    uint8_t field48 = 0;      // the graphics device's job-fence flag
    uint8_t fields49to54[6] = {0, 0, 0, 0, 0, 0};
    uint8_t field55 = 1;
    int32_t field56 = 2;  // a stored 0 becomes 1
    int32_t field57 = 1;
    int32_t field58 = 1;
    int32_t field59 = 0;
    uint8_t field60 = 0;
    uint8_t field61 = 0;
    uint8_t field62 = 0;
    uint8_t field63 = 0;
    uint8_t field64 = 1;
    uint8_t field65 = 0;
    uint8_t field66 = 0;  // read by the camera code for temporary targets
    uint8_t field67 = 0;
    int32_t fields68to72[5] = {0, 0, 1, 0, 0};
    uint8_t field73 = 1;
    int32_t field74 = 0;
    int32_t field75 = 1;
    uint8_t fields76to81[6] = {0, 0, 0, 0, 0, 1};
    int32_t field82 = 0;
    AllowedAspectRatios allowedAspectRatios;
    StdString field84;
    StdString field85;
    DynamicArray<ObjectReference> field86 = DynamicArray<ObjectReference>(kMemSmallArray);
    int32_t field87 = 0;
    uint8_t field88 = 1;
    uint8_t field89 = 0;
    uint8_t field90 = 0;
    StdString field91;
    StdString field92;
    StdString field93;
    uint8_t field94 = 0;

    // Not stored; set by code outside the settings. The download cache appends
    // applicationTag to its entry folders' names; scriptText is read by scripts.
    StdString applicationTag;
    StdString scriptText;
    StdString unreadTexts[5];

private:
    // Undoes the installation when this object is the installed one.
    void uninstall();
};

// The two fixed default texts of fields 84 and 85.
extern const char* const kApplicationSettingsDefaultText84;
extern const char* const kApplicationSettingsDefaultText85;

// The seven former field names the converting read follows: {former, current}.
struct RenamedSettingsField {
    const char* formerName;
    const char* currentName;
};
extern const RenamedSettingsField kApplicationSettingsRenamedFields[7];

// The manager in slot 0, or null.
ApplicationSettings* getApplicationSettings();
// The four known aspect ratios (entries 1 to 4) and the tolerance of a match.
float knownAspectRatio(int32_t entry);
constexpr float kAspectRatioTolerance = 0.02f;

void registerApplicationSettingsClass();

}  // namespace engine
