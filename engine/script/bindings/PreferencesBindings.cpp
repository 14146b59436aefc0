// Stored preferences and the global random numbers for scripts. The
// preferences are the process's StoredPreferences: integers, floats and texts
// under text keys that survive restarts. The random calls draw from the one
// global xorshift state that engine code shares (getGlobalRandomState), so a
// script's draws and the engine's interleave in one sequence. No call raises.

#include <cstring>

#include "core/io/StoredPreferences.h"
#include "math/Random.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/ScriptStringArg.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {

namespace {

// ---- Stored preferences ----

uint8_t storeInteger(ScriptString* key, int32_t value) {
    // The temporary text made from the key lives until the end of the full expression, so the
    // pointer from c_str() stays valid for the whole store call. Splitting this into a stored
    // pointer and a later call would leave the pointer dangling.
    return callStatic([&] {
        return scriptBoolResult(StoredPreferences::storeInteger(ScriptStringArg(key).asStdString().c_str(), value));
    });
}
uint8_t storeFloat(ScriptString* key, float value) {
    return callStatic([&] {
        return scriptBoolResult(StoredPreferences::storeFloat(ScriptStringArg(key).asStdString().c_str(), value));
    });
}
uint8_t storeText(ScriptString* key, ScriptString* value) {
    return callStatic([&] {
        // Both texts are held in named locals because the store call needs the two pointers alive
        // at once.
        const EngineString keyText = ScriptStringArg(key).asStdString();
        const EngineString valueText = ScriptStringArg(value).asStdString();
        return scriptBoolResult(StoredPreferences::storeText(keyText.c_str(), valueText.c_str()));
    });
}
int32_t readInteger(ScriptString* key, int32_t defaultValue) {
    return callStatic(
        [&] { return StoredPreferences::readInteger(ScriptStringArg(key).asStdString().c_str(), defaultValue); });
}
float readFloat(ScriptString* key, float defaultValue) {
    return callStatic(
        [&] { return StoredPreferences::readFloat(ScriptStringArg(key).asStdString().c_str(), defaultValue); });
}
ScriptString* readText(ScriptString* key, ScriptString* defaultValue) {
    return callStatic([&] {
        const EngineString keyText = ScriptStringArg(key).asStdString();
        const EngineString fallback = ScriptStringArg(defaultValue).asStdString();
        // The fallback goes in as UTF-8 and the answer is held as an engine string, so even when
        // the default is returned the script gets a newly made string, not the object it passed
        // in.
        const StdString text = StoredPreferences::readText(keyText.c_str(), fallback.c_str());
        // The length is passed explicitly, so the new string does not depend on a terminating
        // zero.
        return newScriptStringWithLength(text.data(), uint32_t(text.size()));
    });
}
uint8_t containsKey(ScriptString* key) {
    return callStatic(
        [&] { return scriptBoolResult(StoredPreferences::containsKey(ScriptStringArg(key).asStdString().c_str())); });
}
void removeKey(ScriptString* key) {
    callStatic([&] { StoredPreferences::removeKey(ScriptStringArg(key).asStdString().c_str()); });
}
void removeAllKeys() {
    callStatic([] { StoredPreferences::removeAllKeys(); });
}
void save() {
    callStatic([] { StoredPreferences::saveAll(); });
}

// ---- Random numbers ----

int32_t getSeed() {
    // Reads the x word of the state as it stands now; no seed is remembered separately here. The
    // cast keeps the bits, so an x of 4294967295 reads as -1.
    return callStatic([] { return int32_t(getGlobalRandomState().x); });
}
void setSeed(int32_t seed) {
    // A negative seed is taken by its bit pattern: -1 seeds with 4294967295. This reseeds the
    // shared state, so engine code that draws from it is affected as well.
    callStatic([seed] { getGlobalRandomState().seed(uint32_t(seed)); });
}
void getState(RandomState* out) {
    // Copies the whole state out, not just x, so a script can hand it to setState later and replay
    // the same draws.
    callStatic([out] { writeScriptValue(out, getGlobalRandomState()); });
}
void setState(const RandomState* state) {
    // Replaces every word of the shared state at once. Draws that engine code made since the
    // matching getState are rewound too.
    callStatic([state] { getGlobalRandomState() = readScriptValue<RandomState>(state); });
}
float randomValue() {
    return callStatic([] { return getGlobalRandomState().nextFloat(); });
}
float rangeOfFloats(float first, float second) {
    // The two bounds are passed on in the order given; nothing here sorts or checks them.
    return callStatic([first, second] { return randomRangeFloat(getGlobalRandomState(), first, second); });
}
int32_t rangeOfIntegers(int32_t first, int32_t second) {
    return callStatic([first, second] { return randomRangeInt(getGlobalRandomState(), first, second); });
}
void pointInUnitSphere(Vector3* out) {
    // The result is written through the out pointer instead of being returned, as for the other
    // vector and rotation results here. Each such call advances the shared state, so adding or
    // reordering calls changes later draws.
    callStatic([out] { writeScriptValue(out, randomPointInUnitSphere(getGlobalRandomState())); });
}
void pointInUnitCircle(Vector2* out) {
    callStatic([out] { writeScriptValue(out, randomPointInUnitCircle(getGlobalRandomState())); });
}
void pointOnUnitSphere(Vector3* out) {
    callStatic([out] { writeScriptValue(out, randomPointOnUnitSphere(getGlobalRandomState())); });
}
void rotationUniform(Quaternion* out) {
    callStatic([out] { writeScriptValue(out, randomRotationUniform(getGlobalRandomState())); });
}
void rotationNormalized(Quaternion* out) {
    callStatic([out] { writeScriptValue(out, randomRotationNormalized(getGlobalRandomState())); });
}

// Matched by position with kPreferenceFunctions and ended by nullptr: entry 14, counted from 0, is
// GetValue and must face randomValue. Insert, remove or move entries in both tables together.
constexpr const char* kPreferenceNames[] = {
    "Engine.Preferences::StoreInteger",
    "Engine.Preferences::StoreFloat",
    "Engine.Preferences::StoreText",
    "Engine.Preferences::ReadInteger",
    "Engine.Preferences::ReadFloat",
    "Engine.Preferences::ReadText",
    "Engine.Preferences::ContainsKey",
    "Engine.Preferences::RemoveKey",
    "Engine.Preferences::RemoveAllKeys",
    "Engine.Preferences::Save",
    "Engine.Random::GetSeed",
    "Engine.Random::SetSeed",
    "Engine.Random::GetState",
    "Engine.Random::SetState",
    "Engine.Random::GetValue",
    "Engine.Random::RangeOfFloats",
    "Engine.Random::RangeOfIntegers",
    "Engine.Random::PointInUnitSphere",
    "Engine.Random::PointInUnitCircle",
    "Engine.Random::PointOnUnitSphere",
    nullptr,
};
// The casts to const void* drop the signatures, so the compiler cannot notice a function standing
// at the wrong index or one whose parameters differ from the script declaration.
const void* const kPreferenceFunctions[] = {
    reinterpret_cast<const void*>(&storeInteger),
    reinterpret_cast<const void*>(&storeFloat),
    reinterpret_cast<const void*>(&storeText),
    reinterpret_cast<const void*>(&readInteger),
    reinterpret_cast<const void*>(&readFloat),
    reinterpret_cast<const void*>(&readText),
    reinterpret_cast<const void*>(&containsKey),
    reinterpret_cast<const void*>(&removeKey),
    reinterpret_cast<const void*>(&removeAllKeys),
    reinterpret_cast<const void*>(&save),
    reinterpret_cast<const void*>(&getSeed),
    reinterpret_cast<const void*>(&setSeed),
    reinterpret_cast<const void*>(&getState),
    reinterpret_cast<const void*>(&setState),
    reinterpret_cast<const void*>(&randomValue),
    reinterpret_cast<const void*>(&rangeOfFloats),
    reinterpret_cast<const void*>(&rangeOfIntegers),
    reinterpret_cast<const void*>(&pointInUnitSphere),
    reinterpret_cast<const void*>(&pointInUnitCircle),
    reinterpret_cast<const void*>(&pointOnUnitSphere),
    nullptr,
};

// Kept apart from the main tables because the two rotation calls are registered by their own
// function. The same pairing by position and the same closing nullptr apply.
constexpr const char* kRotationNames[] = {
    "Engine.Random::RotationUniform",
    "Engine.Random::RotationNormalized",
    nullptr,
};
const void* const kRotationFunctions[] = {
    reinterpret_cast<const void*>(&rotationUniform),
    reinterpret_cast<const void*>(&rotationNormalized),
    nullptr,
};

}  // namespace

// Registers the preference calls together with the random calls, except for the two rotations.
void registerPreferencesBindings() { registerInternalCalls(kPreferenceNames, kPreferenceFunctions); }

// Needed in addition to registerPreferencesBindings; without it the two rotation names stay
// unregistered by this code.
void registerRandomRotationBindings() { registerInternalCalls(kRotationNames, kRotationFunctions); }

}  // namespace engine
