// Colour gradients for scripts: a script gradient object holds its native
// Gradient in its first field (made by the object's constructor; freed by its
// finaliser or an explicit release, whichever comes first, both through the
// record's own destroy call). These calls read
// and replace the colour and alpha keys, converting between the script's
// floats and the gradient's bytes and 16-bit times, set the blend mode and
// evaluate the gradient.
//
// A null key array or one of more than eight keys is reported and changes
// nothing; a gradient object without its native gradient raises the
// null-reference exception with a message.

#include <algorithm>
#include <cstring>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "math/Gradient.h"
#include "math/MathUtils.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {

namespace {

constexpr const char* kMissingGradientMessage = "The gradient argument is null (its native gradient is freed)";

// The script's colour key: red, green, blue, alpha, time.
static_assert(sizeof(GradientColorKey) == 20 && sizeof(GradientAlphaKey) == 8);

// After the key lists are copied: body(gradient) on the receiver's
// gradient, or the null-reference exception with the message.
template <typename Body>
auto callOnGradient(ScriptObject* self, Body&& body) {
    return callOnRecordOrRaise<Gradient>(self, kMissingGradientMessage, std::forward<Body>(body));
}

// Copies up to eight script keys into buffer; the count, or -1 after a report
// for a null array or one that is too long.
template <typename Key>
int32_t copyScriptKeys(ScriptArray* array, Key (&buffer)[kGradientMaxKeys], const char* what) {
    if (array == nullptr) {
        reportError(formatString("The gradient's %s keys are null", what).c_str(), 0, __FILE__, __LINE__,
                    kReportError, 0);
        return -1;
    }
    const int32_t count = getScriptArrayLengthDirect(array);
    if (count > kGradientMaxKeys) {
        reportError(formatString("A gradient holds at most %d %s keys; %d were given", kGradientMaxKeys, what, count)
                        .c_str(),
                    0, __FILE__, __LINE__, kReportError, 0);
        return -1;
    }
    if (count > 0) {
        std::memcpy(buffer, getScriptArrayElementAddress(array, 0, int32_t(sizeof(Key))), sizeof(Key) * size_t(count));
    }
    return count;
}
int32_t copyScriptColorKeys(ScriptArray* array, GradientColorKey (&buffer)[kGradientMaxKeys]) {
    return copyScriptKeys(array, buffer, "colour");
}
int32_t copyScriptAlphaKeys(ScriptArray* array, GradientAlphaKey (&buffer)[kGradientMaxKeys]) {
    return copyScriptKeys(array, buffer, "alpha");
}

// A new script array of the key class at cacheIndex holding keys[0, count).
template <typename Key>
ScriptArray* newKeyArray(int32_t cacheIndex, const Key* keys, int32_t count) {
    ScriptClassCache* cache = getScriptClassCache();
    ScriptClass* keyClass = cache != nullptr ? cache->classAt(cacheIndex) : nullptr;
    if (keyClass == nullptr) return nullptr;
    ScriptArray* array = newScriptArray(keyClass, int32_t(sizeof(Key)), count);
    if (array != nullptr && count > 0) {
        std::memcpy(getScriptArrayElementAddress(array, 0, int32_t(sizeof(Key))), keys, sizeof(Key) * size_t(count));
    }
    return array;
}

float byteToUnit(uint8_t value) { return float(value) / 255.0f; }
float timeToUnit(uint16_t value) { return float(value) / 65535.0f; }

ScriptArray* getColorKeys(ScriptObject* self) {
    ScriptInternalCallScope scope;
    return callOnGradient(self, [](Gradient& gradient) {
        GradientColorKey keys[kGradientMaxKeys];
        const int32_t count = std::min<int32_t>(gradient.colorKeyCount, kGradientMaxKeys);
        for (int32_t i = 0; i < count; ++i) {
            const ColorRGBA32 bytes = gradient.keys[i];
            keys[i].color = ColorRGBAf{byteToUnit(bytes.r), byteToUnit(bytes.g), byteToUnit(bytes.b), 1.0f};
            keys[i].time = timeToUnit(gradient.colorTimes[i]);
        }
        return newKeyArray(kScriptCacheGradientColorKeyClass, keys, count);
    });
}
ScriptArray* getAlphaKeys(ScriptObject* self) {
    ScriptInternalCallScope scope;
    return callOnGradient(self, [](Gradient& gradient) {
        GradientAlphaKey keys[kGradientMaxKeys];
        const int32_t count = std::min<int32_t>(gradient.alphaKeyCount, kGradientMaxKeys);
        for (int32_t i = 0; i < count; ++i) {
            keys[i].alpha = byteToUnit(gradient.keys[i].a);
            keys[i].time = timeToUnit(gradient.alphaTimes[i]);
        }
        return newKeyArray(kScriptCacheGradientAlphaKeyClass, keys, count);
    });
}
void setColorKeys(ScriptObject* self, ScriptArray* array) {
    ScriptInternalCallScope scope;
    GradientColorKey keys[kGradientMaxKeys];
    const int32_t count = copyScriptColorKeys(array, keys);
    if (count < 0) return;
    callOnGradient(self, [&](Gradient& gradient) { gradient.setColorKeys(keys, count); });
}
void setAlphaKeys(ScriptObject* self, ScriptArray* array) {
    ScriptInternalCallScope scope;
    GradientAlphaKey keys[kGradientMaxKeys];
    const int32_t count = copyScriptAlphaKeys(array, keys);
    if (count < 0) return;
    callOnGradient(self, [&](Gradient& gradient) { gradient.setAlphaKeys(keys, count); });
}
void setKeys(ScriptObject* self, ScriptArray* colorArray, ScriptArray* alphaArray) {
    ScriptInternalCallScope scope;
    GradientColorKey colorKeys[kGradientMaxKeys];
    GradientAlphaKey alphaKeys[kGradientMaxKeys];
    const int32_t colorCount = copyScriptColorKeys(colorArray, colorKeys);
    if (colorCount < 0) return;
    const int32_t alphaCount = copyScriptAlphaKeys(alphaArray, alphaKeys);
    if (alphaCount < 0) return;
    callOnGradient(self,
                   [&](Gradient& gradient) { gradient.setKeys(colorKeys, colorCount, alphaKeys, alphaCount); });
}
void setBlendMode(ScriptObject* self, int32_t mode) {
    ScriptInternalCallScope scope;
    callOnGradient(self, [mode](Gradient& gradient) { gradient.blendMode = mode; });
}
void evaluate(ScriptObject* self, float time, ColorRGBAf* out) {
    ScriptInternalCallScope scope;
    const float clamped = time < 0.0f ? 0.0f : (time > 1.0f ? 1.0f : time);
    callOnGradient(self, [clamped, out](Gradient& gradient) {
        const float times[4] = {clamped, clamped, clamped, clamped};
        ColorRGBA32 colours[4];
        if (gradient.blendMode == kGradientBlendModeBlend) {
            evaluateGradientBlended(gradient, colours, times);
        } else {
            evaluateGradientStepped(gradient, colours, times);
        }
        writeScriptValue(out, ColorRGBAf{byteToUnit(colours[0].r), byteToUnit(colours[0].g),
                                         byteToUnit(colours[0].b), byteToUnit(colours[0].a)});
    });
}

constexpr const char* kNames[] = {
    "Engine.Gradient::GetColorKeys",
    "Engine.Gradient::GetAlphaKeys",
    "Engine.Gradient::SetColorKeys",
    "Engine.Gradient::SetAlphaKeys",
    "Engine.Gradient::SetKeysInternal",
    "Engine.Gradient::SetBlendMode",
    "Engine.Gradient::EvaluateInto",
    nullptr,
};
const void* const kFunctions[] = {
    reinterpret_cast<const void*>(&getColorKeys),
    reinterpret_cast<const void*>(&getAlphaKeys),
    reinterpret_cast<const void*>(&setColorKeys),
    reinterpret_cast<const void*>(&setAlphaKeys),
    reinterpret_cast<const void*>(&setKeys),
    reinterpret_cast<const void*>(&setBlendMode),
    reinterpret_cast<const void*>(&evaluate),
    nullptr,
};

}  // namespace

void registerGradientBindings() { registerInternalCalls(kNames, kFunctions); }

}  // namespace engine
