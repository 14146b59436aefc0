// The spherical-harmonics, GI settings and GI debug-view calls of scripts:
// clearing and adding to a harmonics value, the scene's two GI lighting
// values and its GI factor, refreshing the environment lighting, the GI
// manager's synchronous update and per-object operations, and the debug
// view's controls. Everything of the GI module goes through
// GIBindingServices: without a GI manager (or view) the calls do nothing.

#include "script/bindings/GIBindingServices.h"

#include <cmath>

#include "app/settings/SceneTextureSettings.h"
#include "core/log/Report.h"
#include "core/text/Format.h"
#include "lighting/environment/SceneEnvironmentSettings.h"
#include "math/SphericalHarmonics.h"
#include "math/Vector3.h"
#include "math/Vector4.h"
#include "script/bindings/RenderingArguments.h"

namespace engine {

// One table of function slots, made on the first call and handed out by reference, so whoever
// fills a slot and the calls below share the same object. The calls fetch it anew each time and
// test a slot for null before using it, so a slot filled late is picked up by the next script
// call.
GIBindingServices& giBindingServices() {
    static GIBindingServices services;
    return services;
}

// Needs both an installed slot and a true answer from it; the null test comes first because &&
// then skips the call through an empty slot.
bool giManagerAvailable() {
    const GIBindingServices& gi = giBindingServices();
    return gi.hasManager != nullptr && gi.hasManager();
}

// Says nothing about the manager. Code that needs both, such as onDebugView, asks both questions.
bool giDebugViewAvailable() {
    const GIBindingServices& gi = giBindingServices();
    return gi.hasDebugView != nullptr && gi.hasDebugView();
}

namespace {

// The largest scene GI factor a script may set.
constexpr float kMaxSceneGIValue = 5.0f;

// ---- Harmonics ----

void clearHarmonics(SphericalHarmonicsL2* harmonics) {
    callStatic([harmonics] {
        SphericalHarmonicsL2 value;
        // Cleared explicitly, so the result does not hang on what default construction leaves in
        // the coefficients. The script's old value is overwritten without being read.
        value.clear();
        writeScriptValue(harmonics, value);
    });
}
void addAmbient(const ColorRGBAf* color, SphericalHarmonicsL2* harmonics) {
    callStatic([color, harmonics] {
        // Read, add, write back: repeated calls accumulate in the same script value, so a script
        // that wants a fresh sum clears it first.
        SphericalHarmonicsL2 value = readScriptValue<SphericalHarmonicsL2>(harmonics);
        value.addAmbient(readScriptValue<ColorRGBAf>(color));
        writeScriptValue(harmonics, value);
    });
}
void addDirectionalLight(const Vector3* direction, const ColorRGBAf* color, SphericalHarmonicsL2* harmonics) {
    callStatic([direction, color, harmonics] {
        SphericalHarmonicsL2 value = readScriptValue<SphericalHarmonicsL2>(harmonics);
        const Vector3 d = readScriptValue<Vector3>(direction);
        // The direction is passed on as given, without normalising it here; the fourth component
        // is filled with 0.
        value.addDirectionalLight(Vector4(d.x, d.y, d.z, 0.0f), readScriptValue<ColorRGBAf>(color));
        writeScriptValue(harmonics, value);
    });
}

// ---- Scene GI values ----

float getLightingValueA() {
    // Reads giFactor0, for which this table has no setter. Without a scene record it gives 0,
    // which a script cannot tell from a stored 0.
    return callStatic([] {
        const SceneGISettings* record = getSceneTextureSubRecord();
        return record != nullptr ? record->giFactor0 : 0.0f;
    });
}
float getLightingValueB() {
    return callStatic([] {
        const SceneGISettings* record = getSceneTextureSubRecord();
        return record != nullptr ? record->giFactor2 : 0.0f;
    });
}
void setLightingValueB(float value) {
    callStatic([value] {
        // Stored as given: the 0..5 range of setSceneGIValue applies to giFactor1 alone. Without a
        // record the value is dropped.
        if (SceneGISettings* record = getSceneTextureSubRecord()) record->giFactor2 = value;
    });
}
// Clamped to 0..5; a value outside is reported first.
void setSceneGIValue(float value) {
    callStatic([value] {
        SceneGISettings* record = getSceneTextureSubRecord();
        if (record == nullptr) return;
        float stored = value;
        // Written as a negated range test so that NaN is caught too: both comparisons are false
        // for NaN, and the negation makes the branch run.
        if (!(value >= 0.0f && value <= kMaxSceneGIValue)) {
            // The limit is printed through %d, so the message is exact only while kMaxSceneGIValue
            // is a whole number.
            const auto message = formatString("The scene GI value %g is outside 0..%d; it is clamped", double(value),
                                              int32_t(kMaxSceneGIValue));
            reportError(message.c_str(), 0, __FILE__, __LINE__, kReportWarning, 0);
            // 7 becomes 5 and -1 becomes 0. NaN also becomes 0, because NaN > 5 is false, so no
            // NaN reaches the record.
            stored = value > kMaxSceneGIValue ? kMaxSceneGIValue : 0.0f;
        }
        record->giFactor1 = stored;
    });
}

void refreshEnvironmentLighting() {
    callStatic([] {
        // The two steps are independent: the probe is recomputed even without a GI manager, and
        // the hash is invalidated even when the scene has no environment settings.
        if (SceneEnvironmentSettings* settings = getSceneEnvironmentSettings()) settings->recomputeAmbientProbe();
        const GIBindingServices& gi = giBindingServices();
        if (giManagerAvailable() && gi.invalidateEnvironmentHash != nullptr) gi.invalidateEnvironmentHash();
    });
}
uint8_t getSynchronousUpdate() {
    return callStatic([] {
        const GIBindingServices& gi = giBindingServices();
        // A missing manager, an empty slot and an update that is switched off all read as false.
        return scriptBoolResult(giManagerAvailable() && gi.synchronousUpdate != nullptr && gi.synchronousUpdate());
    });
}
void setSynchronousUpdate(int32_t on) {
    callStatic([on] {
        const GIBindingServices& gi = giBindingServices();
        if (giManagerAvailable() && gi.setSynchronousUpdate != nullptr) gi.setSynchronousUpdate(scriptBoolArg(on));
    });
}

// ---- Per-object operations ----

int32_t objectOperation(ScriptObject* renderer, int32_t value) {
    return callStatic([renderer, value] {
        const GIBindingServices& gi = giBindingServices();
        if (!giManagerAvailable() || gi.objectOperation == nullptr) return 0;
        // The receiver is resolved only after both tests, so without a manager the call gives 0
        // whatever the script passed.
        return gi.objectOperation(scriptReceiver<ReflectedObject>(renderer), value);
    });
}
int32_t objectQuery(ScriptObject* object) {
    // Unlike objectOperation, the receiver is resolved before the manager is looked for, and the
    // service gets the instance id instead of the object.
    return callOnReceiver<ReflectedObject>(object, [](ReflectedObject& native) {
        const GIBindingServices& gi = giBindingServices();
        if (!giManagerAvailable() || gi.objectQuery == nullptr) return 0;
        return gi.objectQuery(native.getInstanceId());
    });
}
uint8_t setObjectFlag(ScriptObject* object, int32_t flag) {
    return callOnReceiver<ReflectedObject>(object, [flag](ReflectedObject& native) {
        const GIBindingServices& gi = giBindingServices();
        // The cast matters: all return statements of a lambda without a declared return type must
        // have the same type, and the other one gives a uint8_t.
        if (!giManagerAvailable() || gi.setObjectFlag == nullptr) return uint8_t(0);
        return scriptBoolResult(gi.setObjectFlag(native.getInstanceId(), flag));
    });
}

// ---- Debug view ----

void refreshDebugData() {
    callStatic([] {
        const GIBindingServices& gi = giBindingServices();
        if (!giManagerAvailable()) return;
        // The state needs only the manager, while the view step below also needs a view. With a
        // manager and no view, this half still runs.
        if (gi.refreshDebugState != nullptr) gi.refreshDebugState();
        if (giDebugViewAvailable() && gi.refreshDebugView != nullptr) gi.refreshDebugView();
    });
}
// Runs body(services) when the view exists.
template <typename Body>
auto onDebugView(Body&& body) {
    // Shared guard of the debug-view calls: the body runs only when manager and view both exist,
    // and tests its own slot for null. Otherwise the caller gets a value-initialised result, 0 for
    // the integer types used here. That is why bodies with nothing to answer return 0: Result must
    // be a type that can hold a value.
    return callStatic([&body] {
        using Result = decltype(body(giBindingServices()));
        if (!giManagerAvailable() || !giDebugViewAvailable()) return Result{};
        return body(giBindingServices());
    });
}
// Turns the view on and clears flag B, so showing also ends an earlier holdDebugView.
void showDebugView() {
    onDebugView([](const GIBindingServices& gi) {
        if (gi.setDebugViewEnabled != nullptr) gi.setDebugViewEnabled(true);
        if (gi.setDebugFlagB != nullptr) gi.setDebugFlagB(false);
        return 0;
    });
}
// Sets flag B only and leaves the enabled state as it is; holding a hidden view does not show it.
void holdDebugView() {
    onDebugView([](const GIBindingServices& gi) {
        if (gi.setDebugFlagB != nullptr) gi.setDebugFlagB(true);
        return 0;
    });
}
// Clears flag B along with the enabled state, so a hold does not carry over to the next
// showDebugView.
void hideDebugView() {
    onDebugView([](const GIBindingServices& gi) {
        if (gi.setDebugViewEnabled != nullptr) gi.setDebugViewEnabled(false);
        if (gi.setDebugFlagB != nullptr) gi.setDebugFlagB(false);
        return 0;
    });
}
// Gives 0 for a false flag, an empty slot or a missing view alike.
uint8_t debugFlagA() {
    return onDebugView([](const GIBindingServices& gi) {
        return scriptBoolResult(gi.debugFlagA != nullptr && gi.debugFlagA());
    });
}
uint8_t debugFlagB() {
    return onDebugView([](const GIBindingServices& gi) {
        return scriptBoolResult(gi.debugFlagB != nullptr && gi.debugFlagB());
    });
}
int32_t getDebugValue() {
    return onDebugView([](const GIBindingServices& gi) { return gi.debugValue != nullptr ? gi.debugValue() : 0; });
}
void setDebugValue(int32_t value) {
    onDebugView([value](const GIBindingServices& gi) {
        if (gi.setDebugValue != nullptr) gi.setDebugValue(value);
        return 0;
    });
}
// The count goes through unchanged; the meaning of zero or a negative count is left to the
// installed function.
void stepSelection(int32_t count) {
    onDebugView([count](const GIBindingServices& gi) {
        if (gi.stepSelection != nullptr) gi.stepSelection(count);
        return 0;
    });
}
void stepSelectionSkipping(int32_t count) {
    onDebugView([count](const GIBindingServices& gi) {
        if (gi.stepSelectionSkipping != nullptr) gi.stepSelectionSkipping(count);
        return 0;
    });
}

// The prefix and name join as adjacent string literals, so name must be a literal: "ClearNative"
// gives "Engine.Rendering.SphericalHarmonicsL2::ClearNative". The cast drops the function's type,
// so the compiler cannot notice when a parameter list here and its script declaration drift apart.
#define ENGINE_HARMONICS_CALL(name, function) \
    { "Engine.Rendering.SphericalHarmonicsL2::" name, reinterpret_cast<const void*>(&function) }
#define ENGINE_GI_CALL(name, function) \
    { "Engine.Rendering.GlobalIllumination::" name, reinterpret_cast<const void*>(&function) }

// The strings are the contract with the scripts, and they often differ from the function names:
// "SetSceneValue" is setSceneGIValue. A C++ function may be renamed freely, a string only together
// with its script declaration.
const BindingCall kCalls[] = {
    ENGINE_HARMONICS_CALL("ClearNative", clearHarmonics),
    ENGINE_HARMONICS_CALL("AddAmbientNative", addAmbient),
    ENGINE_HARMONICS_CALL("AddDirectionalNative", addDirectionalLight),
    ENGINE_GI_CALL("GetLightingValueA", getLightingValueA),
    ENGINE_GI_CALL("GetLightingValueB", getLightingValueB),
    ENGINE_GI_CALL("SetLightingValueB", setLightingValueB),
    ENGINE_GI_CALL("SetSceneValue", setSceneGIValue),
    ENGINE_GI_CALL("RefreshEnvironmentLighting", refreshEnvironmentLighting),
    ENGINE_GI_CALL("GetSynchronousUpdate", getSynchronousUpdate),
    ENGINE_GI_CALL("SetSynchronousUpdate", setSynchronousUpdate),
    ENGINE_GI_CALL("ObjectOperation", objectOperation),
    ENGINE_GI_CALL("ObjectQuery", objectQuery),
    ENGINE_GI_CALL("SetObjectFlag", setObjectFlag),
    ENGINE_GI_CALL("RefreshDebugData", refreshDebugData),
    ENGINE_GI_CALL("ShowDebugView", showDebugView),
    ENGINE_GI_CALL("HoldDebugView", holdDebugView),
    ENGINE_GI_CALL("HideDebugView", hideDebugView),
    ENGINE_GI_CALL("GetDebugFlagA", debugFlagA),
    ENGINE_GI_CALL("GetDebugFlagB", debugFlagB),
    ENGINE_GI_CALL("GetDebugValue", getDebugValue),
    ENGINE_GI_CALL("SetDebugValue", setDebugValue),
    ENGINE_GI_CALL("StepSelection", stepSelection),
    ENGINE_GI_CALL("StepSelectionSkipping", stepSelectionSkipping),
};
#undef ENGINE_HARMONICS_CALL
#undef ENGINE_GI_CALL

}  // namespace

// The script-facing functions have internal linkage, so this table is the way to reach them from
// outside; a new one does nothing until it has an entry there.
void registerHarmonicsBindings() { registerBindingCalls(kCalls); }

}  // namespace engine
