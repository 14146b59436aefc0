/*
 * Supplies the defaults, corrections and installation of the settings manager and answers aspect
 * ratio queries. After a load, preparePass and finishSetup bring the values into range;
 * finishSetup also passes on the cursor and the log modes, and last of all makes the object the
 * process-wide access point. Destruction takes that back only if no other object has been
 * installed since. Registration hands over the class with two hooks, one for former field names
 * and one that applies the cursor of the manager in slot 0.
 */
#include "app/settings/ApplicationSettings.h"

#include <cmath>

#include "app/display/DefaultCursor.h"
#include "core/log/Log.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/serialize/FieldRenameRegistry.h"

namespace engine {

namespace {

// Registration, both descriptor methods and the type check in getApplicationSettings use the
// address of this one object.
ClassDescriptor gApplicationSettingsDescriptor;

// 4:3, 5:4, 16:10 and 16:9.
constexpr float kKnownAspectRatios[kAspectRatioCount] = {4.0f / 3.0f, 5.0f / 4.0f, 16.0f / 10.0f, 16.0f / 9.0f};

// Pads the list to six entries; only the new entries become 1.
void padStackTraceModes(DynamicArray<uint32_t>& modes) {
    // The size test matters: resize alone would cut a longer list down to six.
    if (modes.size() < kLogSeverityCount) modes.resize(kLogSeverityCount, 1u);
}

// First class hook: settings files written under the former names still read.
void registerSettingsFieldAliases() {
    for (const RenamedSettingsField& renamed : kApplicationSettingsRenamedFields) {
        registerRenamedField(kClassNameApplicationSettings, renamed.formerName, renamed.currentName);
    }
}

// Second class hook: the graphics device exists by now.
void applyDefaultCursorOfSettings() {
    if (const ApplicationSettings* settings = getApplicationSettings()) settings->applyDefaultCursor();
}

}  // namespace

const char* const kApplicationSettingsDefaultText84 = "engine.default.identity";
const char* const kApplicationSettingsDefaultText85 = "1.0";

// The second name of a pair must equal the name given to kind.field in the transfer, not the
// member's name: colorSpace leads to activeColorSpace, while the member is activeColorSpace_.
const RenamedSettingsField kApplicationSettingsRenamedFields[7] = {
    {"screenWidth", "defaultScreenWidth"},
    {"screenHeight", "defaultScreenHeight"},
    {"fullScreen", "defaultFullScreen"},
    {"useDisplayResolution", "defaultUseDisplayResolution"},
    {"colorSpace", "activeColorSpace"},
    {"stackTraceModes", "logStackTraceModes"},
    {"aspectRatios", "allowedAspectRatios"},
};

// The colour parts are 35, 31 and 32 divided by 255. The constructor and the reset share this
// function, so both give the same colour.
ColorRGBAf defaultSplashBackgroundColour() { return ColorRGBAf(0.1372549f, 0.1215686f, 0.1254902f, 1.0f); }

// The logo list and the owner pointer keep their values.
void SplashSettings::resetToDefaults() {
    backgroundColour = defaultSplashBackgroundColour();
    showSplash = 1;
    showEngineLogo = 1;
    overlayStrength = 1.0f;
    animationMode = kSplashAnimationFixedRates;
    splashStyle = 1;
    field07 = 0;
    backgroundRate = 1.0f;
    logoRate = 1.0f;
    landscapeBackgroundAspect = 1.0f;
    portraitBackgroundAspect = 1.0f;
    splashRectA = SplashRect();
    splashRectB = SplashRect();
    landscapeBackgroundSprite = ObjectReference();
    portraitBackgroundSprite = ObjectReference();
    field17 = ObjectReference();
}

void SplashSettings::clampAspects() {
    // NaN is not negative and stays.
    if (landscapeBackgroundAspect < 0.0f) landscapeBackgroundAspect = 0.0f;
    if (portraitBackgroundAspect < 0.0f) portraitBackgroundAspect = 0.0f;
}

ApplicationSettings::ApplicationSettings(MemoryLabel label, int32_t mode) : GlobalManagerBase(label, mode) {
    splashSettings.owner = this;
    splashSettings.backgroundColour = defaultSplashBackgroundColour();
}

ApplicationSettings::~ApplicationSettings() {
    uninstall();
    unregisterGlobalManager(this);
}

ClassDescriptor* ApplicationSettings::staticDescriptor() { return &gApplicationSettingsDescriptor; }
const ClassDescriptor* ApplicationSettings::classDescriptor() const { return &gApplicationSettingsDescriptor; }

// Repeats the member initialisers of the class, so a changed default has to be changed in both
// places. Fields 84 and 85 get their texts here, not from an initialiser.
void ApplicationSettings::resetToDefaults() {
    field02 = 0;
    field03 = 4;
    field04 = 2;
    field05 = 0;
    field06 = 60;
    defaultCursorTexture = ObjectReference();
    defaultCursorHotspot = Vector2(0.0f, 0.0f);
    splashSettings.resetToDefaults();
    field12 = ObjectReference();
    defaultScreenWidth = 1024;
    defaultScreenHeight = 768;
    secondDefaultWidth = 960;
    secondDefaultHeight = 600;
    stereoRenderingMode = 0;
    activeColorSpace_ = 0;
    field19 = 1;
    field20 = 0;
    // Entries already present survive a reset: {0, 2} becomes {0, 2, 1, 1, 1, 1}, and a list of
    // six stays as it is.
    padStackTraceModes(logStackTraceModes);
    field22 = -1;
    field23 = -1;
    field24 = -1;
    field25 = 0;
    field26 = 1;
    // Entry i belongs to field 27 + i, so field34 is the one that starts at 0.
    const uint8_t bytes27to34[8] = {1, 1, 1, 1, 1, 1, 1, 0};
    for (int32_t i = 0; i < 8; ++i) fields27to34[i] = bytes27to34[i];
    defaultFullScreen = 1;
    defaultUseDisplayResolution = 1;
    runInBackground = 0;
    for (uint8_t& value : fields38to40) value = 0;
    field41 = 1;
    logRedirectEnabled = 1;
    for (uint8_t& value : fields43to46) value = 0;
    gpuSkinning = 0;
    field48 = 0;
    for (uint8_t& value : fields49to54) value = 0;
    field55 = 1;
    field56 = 2;
    field57 = 1;
    field58 = 1;
    field59 = 0;
    field60 = 0;
    field61 = 0;
    field62 = 0;
    field63 = 0;
    field64 = 1;
    field65 = 0;
    field66 = 0;
    field67 = 0;
    const int32_t words68to72[5] = {0, 0, 1, 0, 0};
    for (int32_t i = 0; i < 5; ++i) fields68to72[i] = words68to72[i];
    field73 = 1;
    field74 = 0;
    field75 = 1;
    const uint8_t bytes76to81[6] = {0, 0, 0, 0, 0, 1};
    for (int32_t i = 0; i < 6; ++i) fields76to81[i] = bytes76to81[i];
    field82 = 0;
    field84 = kApplicationSettingsDefaultText84;
    field85 = kApplicationSettingsDefaultText85;
    field87 = 0;
    field88 = 1;
    field89 = 0;
    field90 = 0;
    field94 = 0;
}

// A stored colour space of 7 becomes 1 and -3 becomes 0.
void ApplicationSettings::validate() {
    if (activeColorSpace_ < 0) activeColorSpace_ = 0;
    if (activeColorSpace_ > 1) activeColorSpace_ = 1;
    padStackTraceModes(logStackTraceModes);
}

void ApplicationSettings::preparePass() { validate(); }

void ApplicationSettings::applyDefaultCursor() const {
    if (!isGraphicsDevicePresent()) return;
    // An instance id of 0 means no texture is set; null is then passed on together with the
    // hotspot.
    ReflectedObject* texture =
        defaultCursorTexture.instanceId != 0 ? resolveInstanceId(defaultCursorTexture.instanceId) : nullptr;
    setDefaultCursor(texture, defaultCursorHotspot.x, defaultCursorHotspot.y);
}

void ApplicationSettings::finishSetup(int32_t mode) {
    // Loads that integrate at once skip the preparation pass; validating twice changes nothing.
    validate();
    if (mode == 1 || mode == 2) applyDefaultCursor();
    // A list read with more than six entries keeps them; only six severities exist.
    for (int32_t severity = 0; severity < kLogSeverityCount && severity < logStackTraceModes.size(); ++severity) {
        setSeverityMode(severity, static_cast<int32_t>(logStackTraceModes[severity]));
    }
    // Installed last, when validate has already clamped the colour space that other threads may
    // read through this pointer.
    setApplicationSettingsAccess(this);
}

void ApplicationSettings::uninstall() {
    // The access interface is the second base class, so the comparison uses this object's pointer
    // to that base. If another settings object was installed later, the pointers differ and its
    // installation stays.
    if (getApplicationSettingsAccess() == static_cast<ApplicationSettingsAccess*>(this)) {
        setApplicationSettingsAccess(nullptr);
    }
}

bool ApplicationSettings::isAspectRatioAllowed(int32_t width, int32_t height) const {
    bool matchedDisallowed = false;
    // A zero width or height skips the division and is answered by entry 0. Otherwise 1366 x 768
    // gives about 1.779, within 0.02 of 16:9, so entry 4 decides; 1024 x 600 gives about 1.707,
    // matches none and falls to entry 0.
    if (width != 0 && height != 0) {
        const float ratio = static_cast<float>(width) / static_cast<float>(height);
        for (int32_t entry = 1; entry <= kAspectRatioCount; ++entry) {
            if (std::fabs(ratio - knownAspectRatio(entry)) >= kAspectRatioTolerance) continue;
            if (allowedAspectRatios.entries[entry] != 0) return true;
            // The closest known ratios, 5:4 and 4:3, lie about 0.083 apart, more than twice the
            // tolerance, so at most one entry can match. Remembering the match keeps entry 0 from
            // allowing a ratio that its own entry forbids.
            matchedDisallowed = true;
        }
    }
    if (matchedDisallowed) return false;
    return allowedAspectRatios.entries[0] != 0;
}

float knownAspectRatio(int32_t entry) {
    return entry >= 1 && entry <= kAspectRatioCount ? kKnownAspectRatios[entry - 1] : 0.0f;
}

ApplicationSettings* getApplicationSettings() {
    ReflectedObject* manager = getGlobalManager(kApplicationSettingsSlot);
    // The cast below is valid only after this check, as the table hands out plain object pointers.
    if (manager == nullptr || !manager->isDerivedFrom(gApplicationSettingsDescriptor)) return nullptr;
    return static_cast<ApplicationSettings*>(manager);
}

void registerApplicationSettingsClass() {
    ClassRegistration record = makeClassRegistration(
        &gApplicationSettingsDescriptor, GlobalManagerBase::staticDescriptor(),
        &createObjectFactory<ApplicationSettings>, kClassNameApplicationSettings, kClassIdApplicationSettings,
        sizeof(ApplicationSettings), false);
    record.startupHook = &registerSettingsFieldAliases;
    record.secondHook = &applyDefaultCursorOfSettings;
    registerClassRecord(record);
}

}  // namespace engine
