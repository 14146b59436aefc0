// Scalar animation curves for scripts: a script curve object holds its native
// KeyframeCurve in its first field (made by the object's constructor, freed by
// its finaliser). These calls replace, add, move, remove and read keys,
// smooth tangents, translate the wrap modes and evaluate the curve. A curve
// object without its native curve raises the null-reference exception with a
// message; a key index outside the keys raises the index-out-of-range
// exception.

#include "script/bindings/CurveBindings.h"

#include <algorithm>
#include <cstring>

#include "math/KeyframeCurve.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {

namespace {

// Gives scripts access to a native KeyframeCurve by forwarding each call to the curve behind the
// script object. Calls pass through callOnCurve, which finds the curve or raises, and those that
// take a key index then check it before touching a key. Keys cross as whole Keyframe records,
// singly or as arrays. Replacing all keys is also offered to engine code through
// setCurveKeysFromScript, which leaves them sorted by time. Two parallel tables tie the functions
// to their script names.
constexpr const char* kMissingCurveMessage = "The curve has no native curve (it was never made or is already freed)";

// body(curve) on the receiver's native curve; a missing one raises.
template <typename Body>
auto callOnCurve(ScriptObject* self, Body&& body) {
    // Opened before the lookup, so that both the raise for a missing curve and the body run inside
    // the scope.
    ScriptInternalCallScope scope;
    return callOnRecordOrRaise<KeyframeCurve>(self, kMissingCurveMessage, std::forward<Body>(body));
}

// False (after raising) when index is not a key of the curve.
bool checkKeyIndex(const KeyframeCurve& curve, int32_t index, const char* call) {
    // With 3 keys, indices 0 to 2 pass and 3 raises; on an empty curve every index raises.
    if (index >= 0 && index < curve.keyCount()) return true;
    raiseScriptIndexOutOfRangeError("%s: key index %d is outside the curve's %d keys", call, index,
                                    curve.keyCount());
    return false;
}

void setKeysCall(ScriptObject* self, ScriptArray* keys) {
    callOnCurve(self, [keys](KeyframeCurve& curve) { setCurveKeysFromScript(curve, keys); });
}
float evaluate(ScriptObject* self, float time) {
    return callOnCurve(self, [time](KeyframeCurve& curve) { return curve.evaluate(time); });
}
int32_t addKeySmoothed(ScriptObject* self, float time, float value) {
    return callOnCurve(self, [time, value](KeyframeCurve& curve) { return curve.addKeySmoothed(time, value); });
}
int32_t addKeyRecord(ScriptObject* self, const Keyframe* key) {
    return callOnCurve(self, [key](KeyframeCurve& curve) {
        // The record is read inside the body, so the script's key is not touched when the curve is
        // missing.
        return curve.addKey(readScriptValue<Keyframe>(key));
    });
}
int32_t moveKey(ScriptObject* self, int32_t index, const Keyframe* key) {
    return callOnCurve(self, [index, key](KeyframeCurve& curve) {
        // The -1 accompanies the raised exception and can never be a key index.
        if (!checkKeyIndex(curve, index, "Move key")) return int32_t(-1);
        return curve.moveKey(index, readScriptValue<Keyframe>(key));
    });
}
void removeKey(ScriptObject* self, int32_t index) {
    callOnCurve(self, [index](KeyframeCurve& curve) {
        if (!checkKeyIndex(curve, index, "Remove key")) return;
        const Keyframe* key = &curve.key(index);
        // The range is half open, so key to key + 1 removes exactly one key. For the last key, key
        // + 1 is the end of the storage, which may be pointed at but not read.
        curve.removeKeys(key, key + 1);
    });
}
void getKey(ScriptObject* self, int32_t index, Keyframe* out) {
    callOnCurve(self, [index, out](KeyframeCurve& curve) {
        // After a raise, out is left unwritten.
        if (!checkKeyIndex(curve, index, "Key")) return;
        writeScriptValue(out, curve.key(index));
    });
}
ScriptArray* getKeys(ScriptObject* self) {
    return callOnCurve(self, [](KeyframeCurve& curve) -> ScriptArray* {
        ScriptClassCache* cache = getScriptClassCache();
        ScriptClass* keyClass = cache != nullptr ? cache->classAt(kScriptCacheKeyframeClass) : nullptr;
        // Without the script's key class no array can be made, so the script gets null, not an
        // empty array.
        if (keyClass == nullptr) return nullptr;
        const int32_t count = curve.keyCount();
        ScriptArray* array = newScriptArray(keyClass, int32_t(sizeof(Keyframe)), count);
        if (array != nullptr && count > 0) {
            // The keys are copied as raw bytes, so the script's key struct must have the same
            // layout and size as Keyframe. The result is a copy: changing it leaves the curve
            // alone until the keys are set again.
            std::memcpy(getScriptArrayElementAddress(array, 0, int32_t(sizeof(Keyframe))), curve.keys().data(),
                        size_t(count) * sizeof(Keyframe));
        }
        return array;
    });
}
void smoothTangents(ScriptObject* self, int32_t index, float weight) {
    callOnCurve(self, [index, weight](KeyframeCurve& curve) {
        if (!checkKeyIndex(curve, index, "Smooth tangents")) return;
        curve.smoothTangent(index, weight);
    });
}
int32_t getPreWrapMode(ScriptObject* self) {
    return callOnCurve(self, [](KeyframeCurve& curve) { return curve.getPreWrapMode(); });
}
void setPreWrapMode(ScriptObject* self, int32_t mode) {
    // Mode numbers pass through this layer unchanged in both directions.
    callOnCurve(self, [mode](KeyframeCurve& curve) { curve.setPreWrapMode(mode); });
}
int32_t getPostWrapMode(ScriptObject* self) {
    return callOnCurve(self, [](KeyframeCurve& curve) { return curve.getPostWrapMode(); });
}
void setPostWrapMode(ScriptObject* self, int32_t mode) {
    callOnCurve(self, [mode](KeyframeCurve& curve) { curve.setPostWrapMode(mode); });
}

// Entry i here belongs to entry i of kFunctions: index 4 pairs MoveKeyRecord with moveKey. Add or
// remove in both tables at the same place, since a shift would bind names to functions with other
// signatures, and keep the closing nullptr in each.
constexpr const char* kNames[] = {
    "Engine.KeyframeCurve::SetKeysInternal",
    "Engine.KeyframeCurve::Evaluate",
    "Engine.KeyframeCurve::AddKeySmoothed",
    "Engine.KeyframeCurve::AddKeyRecord",
    "Engine.KeyframeCurve::MoveKeyRecord",
    "Engine.KeyframeCurve::RemoveKey",
    "Engine.KeyframeCurve::GetKey",
    "Engine.KeyframeCurve::GetKeys",
    "Engine.KeyframeCurve::SmoothTangents",
    "Engine.KeyframeCurve::GetPreWrapMode",
    "Engine.KeyframeCurve::SetPreWrapMode",
    "Engine.KeyframeCurve::GetPostWrapMode",
    "Engine.KeyframeCurve::SetPostWrapMode",
    nullptr,
};
const void* const kFunctions[] = {
    reinterpret_cast<const void*>(&setKeysCall),
    reinterpret_cast<const void*>(&evaluate),
    reinterpret_cast<const void*>(&addKeySmoothed),
    reinterpret_cast<const void*>(&addKeyRecord),
    reinterpret_cast<const void*>(&moveKey),
    reinterpret_cast<const void*>(&removeKey),
    reinterpret_cast<const void*>(&getKey),
    reinterpret_cast<const void*>(&getKeys),
    reinterpret_cast<const void*>(&smoothTangents),
    reinterpret_cast<const void*>(&getPreWrapMode),
    reinterpret_cast<const void*>(&setPreWrapMode),
    reinterpret_cast<const void*>(&getPostWrapMode),
    reinterpret_cast<const void*>(&setPostWrapMode),
    nullptr,
};

}  // namespace

void setCurveKeysFromScript(KeyframeCurve& curve, ScriptArray* keys) {
    const int32_t count = keys != nullptr ? getScriptArrayLengthDirect(keys) : 0;
    const auto* first =
        count > 0 ? static_cast<const Keyframe*>(getScriptArrayElementAddress(keys, 0, int32_t(sizeof(Keyframe))))
                  : nullptr;
    // A null or empty script array arrives as null and 0, which leaves the curve without keys.
    curve.assignKeys(first, count);
    curve.invalidateCache();
    DynamicArray<Keyframe>& stored = curve.editKeys();
    // Script arrays may come in any order: times 2, 0, 1 are stored as 0, 1, 2. The comparison is
    // a valid order only without NaN times, so keys that are not finite must be gone before this
    // line.
    std::sort(stored.begin(), stored.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
    // Sorting moves keys after the reset above, so a segment cached in between could join the
    // wrong neighbours; any later edit of the stored keys needs a reset after it too.
    curve.invalidateCache();
}

void registerCurveBindings() { registerInternalCalls(kNames, kFunctions); }

}  // namespace engine
