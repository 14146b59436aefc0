// The render settings of scripts: the active scene's environment (fog,
// ambient light, glows and flares, default reflection, the sun), the current
// quality level, the scene's texture mode and the display. Every call is
// static and fetches its settings object anew; without one, readers answer
// the defaults and writers change nothing. Quality values are clamped as the
// quality levels keep them; only an unknown texture mode raises.

#include <cstring>

#include "app/display/DisplayManager.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/QualitySettings.h"
#include "app/settings/SceneTextureSettings.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/CubemapTexture.h"
#include "lighting/environment/SceneEnvironmentSettings.h"
#include "lighting/lights/LightComponent.h"
#include "math/Color.h"
#include "math/SphericalHarmonics.h"
#include "math/Vector3.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypedResolve.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/RenderingArguments.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {

namespace {

using Environment = SceneEnvironmentSettings;

// ---- Scene environment ----

template <auto Getter>
auto readEnvironment() {
    // The value type is taken from the getter itself, with reference and const stripped, so one
    // template serves integers and floats and the result is a copy that does not depend on the
    // settings object.
    return callStatic([] {
        using Value = std::decay_t<decltype((std::declval<const Environment&>().*Getter)())>;
        const Environment* settings = getSceneEnvironmentSettings();
        // Both branches need the same type, hence the explicit Value. For a number Value{} is
        // zero, so the fog density reads 0 while there is no settings object.
        return settings != nullptr ? Value((settings->*Getter)()) : Value{};
    });
}
template <auto Getter>
uint8_t readEnvironmentFlag() {
    return callStatic([] {
        const Environment* settings = getSceneEnvironmentSettings();
        // The null test comes first and stops the getter from being called without an object, so a
        // missing settings object reads as false. Flags have their own reader because scripts
        // receive them as a byte made by scriptBoolResult.
        return scriptBoolResult(settings != nullptr && (settings->*Getter)());
    });
}
template <auto Getter>
void readEnvironmentColour(ColorRGBAf* out) {
    callStatic([out] {
        const Environment* settings = getSceneEnvironmentSettings();
        // The output is written in both cases, so the script's variable does not keep an old
        // colour when there are no settings; it gets a default-built one.
        writeScriptValue(out, settings != nullptr ? (settings->*Getter)() : ColorRGBAf());
    });
}
template <typename Value, void (Environment::*Setter)(Value)>
void writeEnvironment(Value value) {
    callStatic([value] {
        // The setter is fixed at compile time and receives the script's number unchanged. Any
        // limit on the value is up to the setter.
        if (Environment* settings = getSceneEnvironmentSettings()) (settings->*Setter)(value);
    });
}
void setFogEnabled(int32_t value) {
    callStatic([value] {
        // This does not use writeEnvironment because a script boolean arrives as an int32_t and
        // has to pass through scriptBoolArg before it can be a bool.
        if (Environment* settings = getSceneEnvironmentSettings()) settings->setFogEnabled(scriptBoolArg(value));
    });
}
template <void (Environment::*Setter)(const ColorRGBAf&)>
void writeEnvironmentColour(const ColorRGBAf* value) {
    // The colour is copied out of script memory first. The lambda can hold the copy by reference
    // because it runs before this function returns.
    const ColorRGBAf colour = readScriptValue<ColorRGBAf>(value);
    callStatic([&colour] {
        if (Environment* settings = getSceneEnvironmentSettings()) (settings->*Setter)(colour);
    });
}
// The probe travels as an array of its 27 coefficients.
constexpr int32_t kProbeCoefficients = 27;
// Answers a new array at each call, so a script that changes the elements does not change the
// scene until it hands the array to setAmbientProbe. The 27 values are the nine second-order
// coefficients for each of three colour channels.
ScriptArray* getAmbientProbe() {
    return callStatic([]() -> ScriptArray* {
        const Environment* settings = getSceneEnvironmentSettings();
        // Without settings a default-built probe is sent, so the script still gets an array of the
        // full length. Null is answered when there is no script manager or the array could not be
        // made.
        const SphericalHarmonicsL2 probe = settings != nullptr ? settings->ambientProbe() : SphericalHarmonicsL2();
        ScriptManager* scripts = getScriptManager();
        if (scripts == nullptr) return nullptr;
        ScriptArray* array = newScriptArray(scripts->commonClasses().singleClass, 4, kProbeCoefficients);
        // The copy takes its size from the probe and not from the array. The element size of 4 and
        // the count of 27, which make 108 bytes, must therefore stay equal to the size of the
        // coefficients.
        if (array != nullptr) std::memcpy(getScriptArrayElementAddress(array, 0, 4), probe.coefficients, sizeof probe.coefficients);
        return array;
    });
}
void setAmbientProbe(ScriptArray* values) {
    callStatic([values] {
        // A null array counts as length 0, so it falls into the length error below and is reported
        // as having 0 coefficients.
        const int32_t length = values != nullptr ? getScriptArrayLengthDirect(values) : 0;
        if (length != kProbeCoefficients) {
            raiseScriptInvalidArgumentError("An ambient probe has %d coefficients, not %d", kProbeCoefficients, length);
            // The return keeps the copy below away from an array of the wrong length. With 26
            // elements the copy would read 4 bytes past the end. The test also comes before the
            // settings are fetched, so a wrong array raises even when there is no scene to change.
            return;
        }
        SphericalHarmonicsL2 probe;
        std::memcpy(probe.coefficients, getScriptArrayElementAddress(values, 0, 4), sizeof probe.coefficients);
        // The probe is filled completely in a local and handed over in one call, so the settings
        // do not see a half-written one.
        if (Environment* settings = getSceneEnvironmentSettings()) settings->setAmbientProbe(probe);
    });
}
ScriptObject* getSunLight() {
    return callStatic([]() -> ScriptObject* {
        const Environment* settings = getSceneEnvironmentSettings();
        return settings != nullptr ? getOrCreateScriptWrapper(settings->getSunLight()) : nullptr;
    });
}
ScriptObject* getCustomReflection() {
    return callStatic([]() -> ScriptObject* {
        const Environment* settings = getSceneEnvironmentSettings();
        if (settings == nullptr) return nullptr;
        // The settings keep the cube map as an instance id, which is resolved to an object at each
        // call. The script can therefore get null for an id whose object is gone.
        return getOrCreateScriptWrapper(resolveInstanceIdAs<CubemapTexture>(settings->customReflectionId()));
    });
}
void resetEnvironment() {
    callStatic([] {
        if (Environment* settings = getSceneEnvironmentSettings()) {
            // Both calls go through the base type. The defaults are restored first so that
            // finishSetup works on them and not on the old values. resetTextureSettings follows
            // the same order.
            ReflectedObject* object = settings;
            object->resetToDefaults();
            object->finishSetup(0);
        }
    });
}
ScriptObject* getEnvironmentObject() {
    return callStatic([] { return getOrCreateScriptWrapper(getSceneEnvironmentSettings()); });
}

// ---- Quality levels ----

template <typename Body>
void onQuality(Body&& body) {
    // The body runs before this returns, which is why callers may pass lambdas that hold
    // references to their locals. Without a quality manager the body is not run and the write is
    // dropped silently.
    callStatic([&body] {
        if (QualityLevelManager* quality = getQualityLevelManager()) body(*quality);
    });
}
int32_t getCurrentLevel() {
    return callStatic([] {
        const QualityLevelManager* quality = getQualityLevelManager();
        // The 0 for a missing manager is also the index of the first level, so a script cannot
        // tell the two apart.
        return quality != nullptr ? quality->currentLevel() : 0;
    });
}
void setCurrentLevel(int32_t index, int32_t applyExpensive) {
    onQuality([=](QualityLevelManager& q) { q.setCurrentLevel(index, scriptBoolArg(applyExpensive)); });
}
void setCurrentLevelShort(int32_t index) {
    // Gives the same result as setCurrentLevel with a true second argument, so the expensive
    // changes are asked for as well.
    onQuality([=](QualityLevelManager& q) { q.setCurrentLevel(index, true); });
}
void nextLevel(int32_t applyExpensive) {
    // The step is relative to the level at the time of the call: from level 2 it asks for 3. No
    // upper bound is tested here, so what happens at the last level is decided by setCurrentLevel.
    onQuality([=](QualityLevelManager& q) { q.setCurrentLevel(q.currentLevel() + 1, scriptBoolArg(applyExpensive)); });
}
void previousLevel(int32_t applyExpensive) {
    // From level 0 this asks for -1, and setCurrentLevel decides what that means.
    onQuality([=](QualityLevelManager& q) { q.setCurrentLevel(q.currentLevel() - 1, scriptBoolArg(applyExpensive)); });
}
template <void (QualityLevelManager::*Setter)(int32_t)>
void writeQualityInt(int32_t value) {
    // The three writers differ in the type of the setter's parameter. The value goes on as the
    // script gave it, and clamping is left to the quality manager's setter, so a later read may
    // give another number than the one written.
    onQuality([value](QualityLevelManager& q) { (q.*Setter)(value); });
}
template <void (QualityLevelManager::*Setter)(float)>
void writeQualityFloat(float value) {
    onQuality([value](QualityLevelManager& q) { (q.*Setter)(value); });
}
template <void (QualityLevelManager::*Setter)(bool)>
void writeQualitySwitch(int32_t value) {
    // Quality switches arrive as int32_t and are turned into a bool here, as setFogEnabled does
    // for the fog.
    onQuality([value](QualityLevelManager& q) { (q.*Setter)(scriptBoolArg(value)); });
}
void setFourCascadeSplits(const Vector3* value) {
    const Vector3 v = readScriptValue<Vector3>(value);
    // The vector is just the carrier for three split values: x goes in as the first, y as the
    // second and z as the third.
    onQuality([&v](QualityLevelManager& q) { q.setFourCascadeSplits(v.x, v.y, v.z); });
}
int32_t getDeviceColorSpace() {
    return callStatic([] {
        GraphicsDevice* device = getCurrentGraphicsDevice();
        // The conditional binds more loosely than &&, so the whole test picks the answer: 1 when a
        // device exists and its output is linear, 0 for another output or for no device.
        return device != nullptr && device->getLinearColorOutput() ? 1 : 0;
    });
}
int32_t getProjectColorSpace() {
    return callStatic([] {
        const ApplicationSettings* settings = getApplicationSettings();
        // This is the colour space the project asks for, read from the application settings, while
        // getDeviceColorSpace asks the device. The two can differ, so a script should choose the
        // one it means.
        return settings != nullptr ? settings->activeColorSpace() : 0;
    });
}

// ---- Scene texture settings ----

int32_t getTextureMode() {
    return callStatic([] {
        SceneTextureSettings* settings = getSceneTextureSettings();
        // The fallback is mode 1 here, not 0 as for the other integer readers in this file.
        return settings != nullptr ? settings->textureMode() : 1;
    });
}
void setTextureMode(int32_t mode) {
    callStatic([mode] {
        // The range is tested before the settings are fetched, so a bad mode raises even when
        // there is nothing to write to. Valid modes run from 0 to kTextureModeCount - 1, which is
        // the upper bound the message prints.
        if (mode < 0 || mode >= kTextureModeCount) {
            raiseScriptInvalidArgumentError("Texture mode %d is out of range 0..%d", mode, kTextureModeCount - 1);
            return;
        }
        if (SceneTextureSettings* settings = getSceneTextureSettings()) settings->setTextureMode(mode);
    });
}
ScriptObject* getProbeSet() {
    return callStatic([]() -> ScriptObject* {
        const SceneTextureSettings* settings = getSceneTextureSettings();
        // The reference is resolved at each call, so the answer follows a change of the stored
        // reference.
        return settings != nullptr ? getOrCreateScriptWrapper(settings->resolveFirstReference()) : nullptr;
    });
}
void resetTextureSettings() {
    callStatic([] {
        // The pointer is converted to the base type inside the condition. A null pointer stays
        // null through that conversion, so the test still covers a missing settings object.
        if (ReflectedObject* settings = getSceneTextureSettings()) {
            settings->resetToDefaults();
            settings->finishSetup(0);
        }
    });
}

// ---- Display ----

template <typename Result, typename Body>
Result onDisplay(Result fallback, Body&& body) {
    // The result type comes from the fallback, so a caller fixes it there: uint8_t(0) makes a byte
    // result, a plain 0 an int32_t. Writers have nothing to answer but must still return a value,
    // which is why their bodies end with return 0.
    return callStatic([&]() -> Result {
        DisplayManager* display = getDisplayManager();
        return display != nullptr ? Result(body(*display)) : fallback;
    });
}
void setResolution(int32_t width, int32_t height, int32_t fullScreen, int32_t refreshRate) {
    onDisplay(0, [=](DisplayManager& d) {
        // This is a request to the display manager. A script should not count on the width and
        // height calls giving the new size straight after it.
        d.requestResolution(width, height, scriptBoolArg(fullScreen), refreshRate);
        return 0;
    });
}
int32_t getScreenWidth() {
    return onDisplay(0, [](DisplayManager& d) { return d.getWidth(); });
}
int32_t getScreenHeight() {
    return onDisplay(0, [](DisplayManager& d) { return d.getHeight(); });
}
// The state a request would change: the pending one, else the display's.
bool currentFullScreen(const DisplayManager& d) {
    // A requested state of -1 means that nothing is pending; otherwise 1 stands for full screen.
    // With a windowed display and a pending 1 this answers true.
    return d.requestedFullScreen() != -1 ? d.requestedFullScreen() == 1 : d.isFullScreenMode();
}
uint8_t getFullScreen() {
    // Reads the mode the display is in now, without the pending request, so it can still give the
    // old state after setFullScreen.
    return onDisplay(uint8_t(0), [](DisplayManager& d) { return scriptBoolResult(d.isFullScreenMode()); });
}
void setFullScreen(int32_t value) {
    onDisplay(0, [value](DisplayManager& d) {
        const bool wanted = scriptBoolArg(value);
        // The comparison is with the pending state so that a request can be taken back. Say the
        // display is windowed and full screen is pending: writing false differs from the pending
        // true and is recorded. Compared with the display alone it would look like no change, and
        // the switch would still happen.
        if (wanted != currentFullScreen(d)) d.setRequestedFullScreen(wanted);
        return 0;
    });
}
// The display flags: bit 0 the first flag, 1 the second, 2 the focus flag, 3 the fourth.
template <int32_t Bit>
uint8_t getDisplayFlag() {
    // The bit number becomes a mask, so bit 2 tests the value 4. With flag bits of 5, which is 4 +
    // 1, flags 0 and 2 read true and flags 1 and 3 read false.
    return onDisplay(uint8_t(0), [](DisplayManager& d) { return scriptBoolResult((d.flagBits() & (1 << Bit)) != 0); });
}
template <int32_t Bit>
void setDisplayFlag(int32_t value) {
    onDisplay(0, [value](DisplayManager& d) {
        // setFlagBit takes the mask and not the bit number: flag 3 is passed as 8.
        d.setFlagBit(1 << Bit, scriptBoolArg(value));
        return 0;
    });
}
int32_t getRefreshRate() {
    // The rate is one field of the current display mode, so it describes the mode in use and not
    // the one last asked for through setResolution.
    return onDisplay(0, [](DisplayManager& d) { return d.getCurrentMode().refreshRate; });
}
int32_t selectDisplay(int32_t index) {
    // The script gets its own index back in both cases, with or without a display manager. The
    // answer does not show whether the display was changed.
    return onDisplay(index, [index](DisplayManager& d) {
        d.selectDisplay(index);
        return index;
    });
}
int32_t getCursorLockMode() {
    return onDisplay(0, [](DisplayManager& d) { return d.getCursorLockMode(); });
}
void setCursorLockMode(int32_t mode) {
    onDisplay(0, [mode](DisplayManager& d) {
        d.setCursorLockMode(mode);
        return 0;
    });
}
int32_t getAuxValue() {
    return onDisplay(0, [](DisplayManager& d) { return d.auxValue(); });
}
void setAuxValue(int32_t value) {
    onDisplay(0, [value](DisplayManager& d) {
        d.setAuxValue(value);
        return 0;
    });
}

// Each of the four macros puts the name of its own script class in front of the call name. The
// full text is the key a script call is bound by, so renaming a class or a call here means
// renaming it in the scripts too.
#define ENV_CALL(name, function) \
    { "Engine.Rendering.RenderSettings::" name, reinterpret_cast<const void*>(&function) }
#define QUALITY_CALL(name, function) \
    { "Engine.Rendering.QualityLevelSettings::" name, reinterpret_cast<const void*>(&function) }
#define TEXTURE_CALL(name, function) \
    { "Engine.Rendering.SceneTextureModes::" name, reinterpret_cast<const void*>(&function) }
#define DISPLAY_CALL(name, function) \
    { "Engine.Rendering.DisplaySettings::" name, reinterpret_cast<const void*>(&function) }

// Entries whose template has two arguments stand in parentheses, because the preprocessor would
// otherwise split them at the comma. Some script names differ from the native setter behind them:
// SetLightCount reaches setDetailCount, and SetShadowNearPlaneOffset reaches setSecondaryDistance.
// The sun and the custom reflection have a reader here but no writer.
const BindingCall kCalls[] = {
    ENV_CALL("GetFogEnabled", readEnvironmentFlag<&Environment::fogEnabled>),
    ENV_CALL("SetFogEnabled", setFogEnabled),
    ENV_CALL("GetFogMode", readEnvironment<&Environment::fogMode>),
    ENV_CALL("SetFogMode", (writeEnvironment<int32_t, &Environment::setFogMode>)),
    ENV_CALL("GetFogColor", readEnvironmentColour<&Environment::fogColour>),
    ENV_CALL("SetFogColor", writeEnvironmentColour<&Environment::setFogColour>),
    ENV_CALL("GetFogDensity", readEnvironment<&Environment::fogDensity>),
    ENV_CALL("SetFogDensity", (writeEnvironment<float, &Environment::setFogDensity>)),
    ENV_CALL("GetFogStart", readEnvironment<&Environment::fogStart>),
    ENV_CALL("SetFogStart", (writeEnvironment<float, &Environment::setFogStart>)),
    ENV_CALL("GetFogEnd", readEnvironment<&Environment::fogEnd>),
    ENV_CALL("SetFogEnd", (writeEnvironment<float, &Environment::setFogEnd>)),
    ENV_CALL("GetAmbientMode", readEnvironment<&Environment::ambientMode>),
    ENV_CALL("SetAmbientMode", (writeEnvironment<int32_t, &Environment::setAmbientMode>)),
    ENV_CALL("GetAmbientSkyColor", readEnvironmentColour<&Environment::getAmbientSkyColour>),
    ENV_CALL("SetAmbientSkyColor", writeEnvironmentColour<&Environment::setAmbientSkyColour>),
    ENV_CALL("GetAmbientEquatorColor", readEnvironmentColour<&Environment::ambientEquatorColour>),
    ENV_CALL("SetAmbientEquatorColor", writeEnvironmentColour<&Environment::setAmbientEquatorColour>),
    ENV_CALL("GetAmbientGroundColor", readEnvironmentColour<&Environment::ambientGroundColour>),
    ENV_CALL("SetAmbientGroundColor", writeEnvironmentColour<&Environment::setAmbientGroundColour>),
    ENV_CALL("GetAmbientIntensity", readEnvironment<&Environment::ambientIntensity>),
    ENV_CALL("SetAmbientIntensity", (writeEnvironment<float, &Environment::setAmbientIntensity>)),
    ENV_CALL("GetAmbientProbe", getAmbientProbe),
    ENV_CALL("SetAmbientProbe", setAmbientProbe),
    ENV_CALL("GetReflectionIntensity", readEnvironment<&Environment::reflectionIntensity>),
    ENV_CALL("SetReflectionIntensity", (writeEnvironment<float, &Environment::setReflectionIntensity>)),
    ENV_CALL("GetReflectionBounces", readEnvironment<&Environment::reflectionBounces>),
    ENV_CALL("SetReflectionBounces", (writeEnvironment<int32_t, &Environment::setReflectionBounces>)),
    ENV_CALL("GetGlowStrength", readEnvironment<&Environment::glowStrength>),
    ENV_CALL("SetGlowStrength", (writeEnvironment<float, &Environment::setGlowStrength>)),
    ENV_CALL("GetFlareStrength", readEnvironment<&Environment::flareStrength>),
    ENV_CALL("SetFlareStrength", (writeEnvironment<float, &Environment::setFlareStrength>)),
    ENV_CALL("GetFlareFadeSpeed", readEnvironment<&Environment::flareFadeSpeed>),
    ENV_CALL("SetFlareFadeSpeed", (writeEnvironment<float, &Environment::setFlareFadeSpeed>)),
    ENV_CALL("GetSun", getSunLight),
    ENV_CALL("GetDefaultReflectionMode", readEnvironment<&Environment::defaultReflectionMode>),
    ENV_CALL("SetDefaultReflectionMode", (writeEnvironment<int32_t, &Environment::setDefaultReflectionMode>)),
    ENV_CALL("GetDefaultReflectionResolution", readEnvironment<&Environment::reflectionResolution>),
    ENV_CALL("SetDefaultReflectionResolution", (writeEnvironment<int32_t, &Environment::setReflectionResolution>)),
    ENV_CALL("GetCustomReflection", getCustomReflection),
    ENV_CALL("Reset", resetEnvironment),
    ENV_CALL("GetSettingsObject", getEnvironmentObject),
    QUALITY_CALL("GetCurrentLevel", getCurrentLevel),
    QUALITY_CALL("SetCurrentLevel", setCurrentLevel),
    QUALITY_CALL("SetCurrentLevelAndApply", setCurrentLevelShort),
    QUALITY_CALL("IncreaseLevel", nextLevel),
    QUALITY_CALL("DecreaseLevel", previousLevel),
    QUALITY_CALL("SetLightCount", writeQualityInt<&QualityLevelManager::setDetailCount>),
    QUALITY_CALL("SetShadowMode", writeQualityInt<&QualityLevelManager::setShadowMode>),
    QUALITY_CALL("SetShadowResolution", writeQualityInt<&QualityLevelManager::setShadowResolution>),
    QUALITY_CALL("SetShadowProjection", writeQualityInt<&QualityLevelManager::setShadowProjection>),
    QUALITY_CALL("SetShadowCascadeCount", writeQualityInt<&QualityLevelManager::setShadowCascadeCount>),
    QUALITY_CALL("SetShadowDistance", writeQualityFloat<&QualityLevelManager::setShadowDistance>),
    QUALITY_CALL("SetShadowNearPlaneOffset", writeQualityFloat<&QualityLevelManager::setSecondaryDistance>),
    QUALITY_CALL("SetTwoCascadeSplit", writeQualityFloat<&QualityLevelManager::setTwoCascadeSplit>),
    QUALITY_CALL("SetFourCascadeSplits", setFourCascadeSplits),
    QUALITY_CALL("SetBoneInfluences", writeQualityInt<&QualityLevelManager::setSkinWeightCount>),
    QUALITY_CALL("SetTextureResolutionLimit", writeQualityInt<&QualityLevelManager::setTextureMipLimit>),
    QUALITY_CALL("SetAnisotropicFiltering", writeQualityInt<&QualityLevelManager::setAnisotropicMode>),
    QUALITY_CALL("SetDetailLevelBias", writeQualityFloat<&QualityLevelManager::setLodBias>),
    QUALITY_CALL("SetMaximumDetailLevel", writeQualityInt<&QualityLevelManager::setMaximumLodLevel>),
    QUALITY_CALL("SetBudgetCount", writeQualityInt<&QualityLevelManager::setBudgetCount>),
    QUALITY_CALL("SetDepthKeywordSwitch", writeQualitySwitch<&QualityLevelManager::setDepthKeywordEnabled>),
    QUALITY_CALL("SetMarkedPassesSwitch", writeQualitySwitch<&QualityLevelManager::setMarkedPassesEnabled>),
    QUALITY_CALL("SetRealtimeProbesSwitch", writeQualitySwitch<&QualityLevelManager::setRealtimeCaptureProbesEnabled>),
    QUALITY_CALL("SetBillboardSwitch", writeQualitySwitch<&QualityLevelManager::setBillboardOrientationMode>),
    QUALITY_CALL("SetVSyncCount", writeQualityInt<&QualityLevelManager::setVSyncCount>),
    QUALITY_CALL("SetAntiAliasing", writeQualityInt<&QualityLevelManager::setAntiAliasingSamples>),
    QUALITY_CALL("SetUploadTimeSlice", writeQualityInt<&QualityLevelManager::setUploadTimeSlice>),
    QUALITY_CALL("SetUploadBufferSize", writeQualityInt<&QualityLevelManager::setUploadBufferSize>),
    QUALITY_CALL("GetDeviceColorSpace", getDeviceColorSpace),
    QUALITY_CALL("GetProjectColorSpace", getProjectColorSpace),
    TEXTURE_CALL("GetMode", getTextureMode),
    TEXTURE_CALL("SetMode", setTextureMode),
    TEXTURE_CALL("GetProbeSet", getProbeSet),
    TEXTURE_CALL("Reset", resetTextureSettings),
    DISPLAY_CALL("SetResolution", setResolution),
    DISPLAY_CALL("GetWidth", getScreenWidth),
    DISPLAY_CALL("GetHeight", getScreenHeight),
    DISPLAY_CALL("GetFullScreen", getFullScreen),
    DISPLAY_CALL("SetFullScreen", setFullScreen),
    DISPLAY_CALL("GetFlag0", getDisplayFlag<0>),
    DISPLAY_CALL("GetFlag1", getDisplayFlag<1>),
    DISPLAY_CALL("GetFlag2", getDisplayFlag<2>),
    DISPLAY_CALL("GetFlag3", getDisplayFlag<3>),
    DISPLAY_CALL("SetFlag0", setDisplayFlag<0>),
    DISPLAY_CALL("SetFlag1", setDisplayFlag<1>),
    DISPLAY_CALL("SetFlag2", setDisplayFlag<2>),
    DISPLAY_CALL("SetFlag3", setDisplayFlag<3>),
    DISPLAY_CALL("GetRefreshRate", getRefreshRate),
    DISPLAY_CALL("SelectDisplay", selectDisplay),
    DISPLAY_CALL("GetCursorLockMode", getCursorLockMode),
    DISPLAY_CALL("SetCursorLockMode", setCursorLockMode),
    DISPLAY_CALL("GetAuxValue", getAuxValue),
    DISPLAY_CALL("SetAuxValue", setAuxValue),
};
#undef ENV_CALL
#undef QUALITY_CALL
#undef TEXTURE_CALL
#undef DISPLAY_CALL

}  // namespace

// The table has static storage, so its entries remain valid after this returns. A function above
// that is missing from the table cannot be reached through it by a script.
void registerRenderSettingsBindings() { registerBindingCalls(kCalls); }

}  // namespace engine
