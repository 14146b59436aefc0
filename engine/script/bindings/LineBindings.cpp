// The line and trail calls of scripts: the look both renderers keep in their
// copy-on-write parameter block (widths, width curve, colours, gradient and
// the settings words), the polyline's positions and world-space flag, and the
// trail's lifetime, spacing and clearing. Every write to the block first
// makes it the renderer's own, so a renderer it was shared with keeps its look.

#include <cmath>
#include <new>

#include "core/memory/Memory.h"
#include "gfx/meshes/LineParameters.h"
#include "renderers/GeometryRenderer.h"
#include "renderers/PolylineRenderer.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/RenderingArguments.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {

namespace {

// Turns script calls on the two renderers into reads and writes of native state, mostly as small
// lambdas run by callOnReceiver. The calls on the look are templates over the renderer type: reads
// go through look(), writes through editLineParameters(). Widths are kept as curve keys under a
// separate multiplier and colours as byte keys, so getters and setters convert both ways. Curves
// and gradients cross to scripts as copies. The kCalls table pairs each function with its script
// name, and registerLineBindings hands the table over.
constexpr const char kNullCurve[] = "The width curve is null (its native curve is freed)";
constexpr const char kNullGradient[] = "The colour gradient is null (its native gradient is freed)";
constexpr const char kNullPositions[] = "The positions array is null";
constexpr uint16_t kGradientEndTime = 65535;

// One overload per renderer lets the templates below read either kind by the same name. The result
// is const, so a change has to go through editLineParameters().
const LineParameters& look(PolylineRenderer& r) { return r.lineParameters(); }
const LineParameters& look(GeometryRenderer& r) { return r.lineParameters(); }

// The stored key value of a width: the width over the multiplier, or the
// width itself while the multiplier is 0 (which would give an infinite or
// undefined key).
float keyValueOf(float width, float multiplier) { return multiplier != 0.0f ? width / multiplier : width; }

// The test is written as !(value > 0) so that NaN gives 0 along with zero and negative input. From
// 1 upwards the result is 255. In between the nearest step is taken: 0.5 gives 127.5 and so 128.
// The early returns keep the cast within a byte.
uint8_t floatToByteRounded(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return 255;
    return static_cast<uint8_t>(std::lround(value * 255.0f));
}
ColorRGBA32 packColour(const ColorRGBAf& c) {
    return ColorRGBA32{floatToByteRounded(c.r), floatToByteRounded(c.g), floatToByteRounded(c.b),
                       floatToByteRounded(c.a)};
}
// Undoes packColour only up to rounding and clamping: 0.5 is stored as 128 and comes back as about
// 0.502, and 2.0 comes back as 1.0.
ColorRGBAf unpackColour(const ColorRGBA32& c) {
    return ColorRGBAf{float(c.r) / 255.0f, float(c.g) / 255.0f, float(c.b) / 255.0f, float(c.a) / 255.0f};
}

// The engine record behind a script curve or gradient (its first field).
template <typename Record>
Record* scriptRecordOf(ScriptObject* object) {
    // A null object and an object whose record pointer is null both give null, so callers need
    // only one check.
    if (object == nullptr) return nullptr;
    Record* record = nullptr;
    // The caller must name the record type that the script class really holds, as the bytes behind
    // the header carry no type.
    std::memcpy(&record, reinterpret_cast<const char*>(object) + kScriptObjectHeaderSize, sizeof record);
    return record;
}
// A script curve or gradient owning a copy of the record; the script
// object's finaliser frees it as it frees the records it makes itself.
template <typename Record>
ScriptObject* newScriptRecordCopy(int32_t cacheIndex, const Record& source) {
    // A missing cache or class ends the call before anything is allocated, so there is nothing to
    // undo.
    ScriptClassCache* cache = getScriptClassCache();
    ScriptClass* scriptClass = cache != nullptr ? cache->classAt(cacheIndex) : nullptr;
    if (scriptClass == nullptr) return nullptr;
    void* storage = memAllocateSimple(sizeof(Record), kMemSmallArray, alignof(Record), ENGINE_MEM_SITE);
    if (storage == nullptr) return nullptr;
    Record* copy = new (storage) Record(source);
    ScriptObject* object = newScriptObject(scriptClass);
    if (object == nullptr) {
        // Without a script object no finaliser will free the copy, so it is destroyed here and
        // released under the label it was allocated with.
        copy->~Record();
        memFree(copy, kMemSmallArray);
        return nullptr;
    }
    // From here the script object owns the copy, stored where scriptRecordOf looks for it.
    std::memcpy(reinterpret_cast<char*>(object) + kScriptObjectHeaderSize, &copy, sizeof copy);
    return object;
}

// ---- The parameter block, for both renderers ----

template <typename R>
float getStartWidth(ScriptObject* self) {
    // The width is the first key's value times the multiplier: a key of 1.5 under a multiplier of
    // 2 reads as 3. A curve without keys reads as 0.
    return callOnReceiver<R>(self, [](R& r) {
        const LineParameters& p = look(r);
        return p.widthProfile.keyCount() > 0 ? p.widthProfile.key(0).value * p.widthScale : 0.0f;
    });
}
template <typename R>
float getEndWidth(ScriptObject* self) {
    return callOnReceiver<R>(self, [](R& r) {
        const LineParameters& p = look(r);
        // The last key counts, whatever its time. With a single key, start and end width are the
        // same.
        const int32_t n = p.widthProfile.keyCount();
        return n > 0 ? p.widthProfile.key(n - 1).value * p.widthScale : 0.0f;
    });
}
template <typename R>
float getWidthMultiplier(ScriptObject* self) {
    return callOnReceiver<R>(self, [](R& r) { return look(r).widthScale; });
}
template <typename R>
void setStartWidth(ScriptObject* self, float width) {
    callOnReceiver<R>(self, [width](R& r) {
        LineParameters& p = r.editLineParameters();
        // Dividing the multiplier out makes getStartWidth give the width back: 3 under a
        // multiplier of 2 is stored as 1.5. Under a multiplier of 0 the key holds 3, but the
        // getter reads 0.
        const float value = keyValueOf(width, p.widthScale);
        // An empty curve gets a key at time 0. Otherwise only the first key's value changes; its
        // time and the other keys stay.
        if (p.widthProfile.keyCount() == 0) {
            p.widthProfile.addKey(Keyframe(0.0f, value));
        } else {
            p.widthProfile.editKeys()[0].value = value;
        }
    });
}
template <typename R>
void setEndWidth(ScriptObject* self, float width) {
    callOnReceiver<R>(self, [width](R& r) {
        LineParameters& p = r.editLineParameters();
        const float value = keyValueOf(width, p.widthScale);
        const int32_t n = p.widthProfile.keyCount();
        // Only with two or more keys is the last one overwritten. A lone key is also the start
        // key, so a new key is added at time 1 and the start width is not replaced.
        if (n > 1) {
            p.widthProfile.editKeys()[n - 1].value = value;
        } else {
            p.widthProfile.addKey(Keyframe(1.0f, value));
        }
    });
}
template <typename R>
void setWidthMultiplier(ScriptObject* self, float multiplier) {
    // The keys stay, so both end widths scale: a key of 1.5 goes from 3 to 6 when the multiplier
    // goes from 2 to 4. Order matters to scripts: a width set earlier is scaled by the new
    // multiplier, while one set later has it divided out.
    callOnReceiver<R>(self, [multiplier](R& r) { r.editLineParameters().widthScale = multiplier; });
}
template <typename R>
ScriptObject* getWidthCurve(ScriptObject* self) {
    // Edits to the returned curve reach the renderer only when it is passed back to setWidthCurve.
    // The multiplier is not worked into its keys.
    return callOnReceiver<R>(self, [](R& r) {
        return newScriptRecordCopy<KeyframeCurve>(kScriptCacheKeyframeCurveClass, look(r).widthProfile);
    });
}
template <typename R>
void setWidthCurve(ScriptObject* self, ScriptObject* curve) {
    callOnReceiver<R>(self, [curve](R& r) {
        const KeyframeCurve* source = scriptRecordOf<KeyframeCurve>(curve);
        // Checked before editLineParameters(), so a failed call neither changes the look nor
        // splits a shared block.
        if (source == nullptr) {
            raiseNullReferenceErrorFormatted("%s", kNullCurve);
            return;
        }
        LineParameters& p = r.editLineParameters();
        p.widthProfile.assignKeys(source->keys().data(), source->keyCount());
        // The extra needs its own call, as assignKeys is given only the keys and their count.
        p.widthProfile.setExtra(source->extra());
    });
}
template <typename R>
void getStartColour(ScriptObject* self, ColorRGBAf* out) {
    callOnReceiver<R>(self, [out](R& r) { writeScriptValue(out, unpackColour(look(r).colourProfile.keys[0])); });
}
template <typename R>
void getEndColour(ScriptObject* self, ColorRGBAf* out) {
    callOnReceiver<R>(self, [out](R& r) {
        const Gradient& g = look(r).colourProfile;
        // With a key count of 0 the index is held at 0 instead of becoming -1; with 3 keys it is
        // 2.
        const int32_t last = g.colorKeyCount > 0 ? g.colorKeyCount - 1 : 0;
        writeScriptValue(out, unpackColour(g.keys[last]));
    });
}
template <typename R>
void setStartColour(ScriptObject* self, const ColorRGBAf* value) {
    callOnReceiver<R>(self, [value](R& r) {
        const ColorRGBA32 packed = packColour(readScriptValue<ColorRGBAf>(value));
        // Only the colour of key 0 changes, alpha included; its time and the key count stay.
        r.editLineParameters().colourProfile.keys[0] = packed;
    });
}
template <typename R>
void setEndColour(ScriptObject* self, const ColorRGBAf* value) {
    callOnReceiver<R>(self, [value](R& r) {
        const ColorRGBA32 packed = packColour(readScriptValue<ColorRGBAf>(value));
        Gradient& g = r.editLineParameters().colourProfile;
        // With fewer than two keys the gradient grows to two, the second at the end time;
        // otherwise the write below would land on key 0, the start colour, or before it. With 4
        // keys it is key 3 that changes, and its time stays.
        if (g.colorKeyCount < 2) {
            g.colorKeyCount = 2;
            g.colorTimes[1] = kGradientEndTime;
        }
        g.keys[g.colorKeyCount - 1] = packed;
    });
}
template <typename R>
ScriptObject* getColourGradient(ScriptObject* self) {
    return callOnReceiver<R>(
        self, [](R& r) { return newScriptRecordCopy<Gradient>(kScriptCacheGradientClass, look(r).colourProfile); });
}
template <typename R>
void setColourGradient(ScriptObject* self, ScriptObject* gradient) {
    callOnReceiver<R>(self, [gradient](R& r) {
        const Gradient* source = scriptRecordOf<Gradient>(gradient);
        if (source == nullptr) {
            raiseNullReferenceErrorFormatted("%s", kNullGradient);
            return;
        }
        // Replaces the whole gradient record, key times and counts included, unlike the start and
        // end setters, which write a single colour key.
        r.editLineParameters().colourProfile = *source;
    });
}
// The field is a template argument, so each pair of setting and renderer yields a plain function
// whose address can go into the table.
template <typename R, int32_t LineParameters::*Field>
int32_t getSetting(ScriptObject* self) {
    return callOnReceiver<R>(self, [](R& r) { return look(r).*Field; });
}
template <typename R, int32_t LineParameters::*Field>
void setSetting(ScriptObject* self, int32_t value) {
    callOnReceiver<R>(self, [value](R& r) { r.editLineParameters().*Field = value; });
}

// ---- Polyline ----

int32_t getPositionCount(ScriptObject* self) {
    return callOnReceiver<PolylineRenderer>(self, [](PolylineRenderer& r) { return r.positionCount(); });
}
void setPositionCount(ScriptObject* self, int32_t count) {
    callOnReceiver<PolylineRenderer>(self, [count](PolylineRenderer& r) { r.setPositionCount(count); });
}
void setPosition(ScriptObject* self, int32_t index, const Vector3* value) {
    callOnReceiver<PolylineRenderer>(
        self, [index, value](PolylineRenderer& r) { r.setPosition(index, readScriptValue<Vector3>(value)); });
}
void getPosition(ScriptObject* self, int32_t index, Vector3* out) {
    callOnReceiver<PolylineRenderer>(self,
                                     [index, out](PolylineRenderer& r) { writeScriptValue(out, r.getPosition(index)); });
}
void setPositions(ScriptObject* self, ScriptArray* positions) {
    callOnReceiver<PolylineRenderer>(self, [positions](PolylineRenderer& r) {
        if (positions == nullptr) {
            raiseScriptInvalidArgumentError("%s", kNullPositions);
            return;
        }
        const int32_t length = getScriptArrayLengthApi(positions);
        // The elements are passed in place, so the script's array must hold values laid out as
        // Vector3, one after the other.
        r.setPositions(static_cast<const Vector3*>(getScriptArrayElementAddress(positions, 0, sizeof(Vector3))),
                       length);
    });
}
int32_t getPositions(ScriptObject* self, ScriptArray* positions) {
    return callOnReceiver<PolylineRenderer>(self, [positions](PolylineRenderer& r) -> int32_t {
        if (positions == nullptr) {
            raiseScriptInvalidArgumentError("%s", kNullPositions);
            return 0;
        }
        const int32_t length = getScriptArrayLengthApi(positions);
        // The renderer writes straight into the script's array and is told its length as the room
        // there is. Its result goes back to the script unchanged.
        return r.getPositions(static_cast<Vector3*>(getScriptArrayElementAddress(positions, 0, sizeof(Vector3))),
                              length);
    });
}
// Script booleans leave as one byte and arrive as a 32-bit word, so both directions use a
// conversion helper.
uint8_t getWorldSpace(ScriptObject* self) {
    return callOnReceiver<PolylineRenderer>(self,
                                            [](PolylineRenderer& r) { return scriptBoolResult(r.useWorldSpace()); });
}
void setWorldSpace(ScriptObject* self, int32_t value) {
    callOnReceiver<PolylineRenderer>(self, [value](PolylineRenderer& r) { r.setUseWorldSpace(scriptBoolArg(value)); });
}

// ---- Trail ----

using Trail = GeometryRenderer;

// Scripts know this value as the trail's time: the table registers the pair as GetTime and
// SetTime.
float getPointLifetime(ScriptObject* self) {
    return callOnReceiver<Trail>(self, [](Trail& t) { return t.pointLifetime(); });
}
void setPointLifetime(ScriptObject* self, float seconds) {
    callOnReceiver<Trail>(self, [seconds](Trail& t) { t.setPointLifetime(seconds); });
}
float getMinVertexDistance(ScriptObject* self) {
    return callOnReceiver<Trail>(self, [](Trail& t) { return t.minPointSpacing(); });
}
void setMinVertexDistance(ScriptObject* self, float distance) {
    callOnReceiver<Trail>(self, [distance](Trail& t) { t.setMinPointSpacing(distance); });
}
uint8_t getDestroyWhenEmpty(ScriptObject* self) {
    return callOnReceiver<Trail>(self, [](Trail& t) { return scriptBoolResult(t.destroyWhenEmpty()); });
}
void setDestroyWhenEmpty(ScriptObject* self, int32_t value) {
    callOnReceiver<Trail>(self, [value](Trail& t) { t.setDestroyWhenEmpty(scriptBoolArg(value)); });
}
void clearTrail(ScriptObject* self) {
    callOnReceiver<Trail>(self, [](Trail& t) { t.clear(); });
}

// cls and name must be string literals, as they are joined with the prefix at compile time. The
// cast to const void* drops the function's type, so parameters and result have to be kept in step
// with the script's declaration by hand.
#define ENGINE_LINE_CALL(cls, name, function) \
    { "Engine.Rendering." cls "::" name, reinterpret_cast<const void*>(&function) }
// The block's calls, under one renderer class.
#define ENGINE_LOOK_CALLS(cls, R)                                                                         \
    ENGINE_LINE_CALL(cls, "GetStartWidth", getStartWidth<R>),                                             \
        ENGINE_LINE_CALL(cls, "GetEndWidth", getEndWidth<R>),                                             \
        ENGINE_LINE_CALL(cls, "GetWidthMultiplier", getWidthMultiplier<R>),                               \
        ENGINE_LINE_CALL(cls, "SetStartWidth", setStartWidth<R>),                                         \
        ENGINE_LINE_CALL(cls, "SetEndWidth", setEndWidth<R>),                                             \
        ENGINE_LINE_CALL(cls, "SetWidthMultiplier", setWidthMultiplier<R>),                               \
        ENGINE_LINE_CALL(cls, "GetWidthCurve", getWidthCurve<R>),                                         \
        ENGINE_LINE_CALL(cls, "SetWidthCurve", setWidthCurve<R>),                                         \
        ENGINE_LINE_CALL(cls, "GetStartColor", getStartColour<R>),                                        \
        ENGINE_LINE_CALL(cls, "GetEndColor", getEndColour<R>),                                            \
        ENGINE_LINE_CALL(cls, "SetStartColor", setStartColour<R>),                                        \
        ENGINE_LINE_CALL(cls, "SetEndColor", setEndColour<R>),                                            \
        ENGINE_LINE_CALL(cls, "GetColorGradient", getColourGradient<R>),                                  \
        ENGINE_LINE_CALL(cls, "SetColorGradient", setColourGradient<R>),                                  \
        ENGINE_LINE_CALL(cls, "GetCornerVertices", (getSetting<R, &LineParameters::cornerSteps>)),        \
        ENGINE_LINE_CALL(cls, "SetCornerVertices", (setSetting<R, &LineParameters::cornerSteps>)),        \
        ENGINE_LINE_CALL(cls, "GetEndCapVertices", (getSetting<R, &LineParameters::capSteps>)),           \
        ENGINE_LINE_CALL(cls, "SetEndCapVertices", (setSetting<R, &LineParameters::capSteps>)),           \
        ENGINE_LINE_CALL(cls, "GetTextureMode", (getSetting<R, &LineParameters::uMode>)),                 \
        ENGINE_LINE_CALL(cls, "SetTextureMode", (setSetting<R, &LineParameters::uMode>))

// The look calls stand here twice, once per renderer class. The getSetting and setSetting entries
// are wrapped in parentheses, because the comma between their template arguments would otherwise
// split the macro argument.
const BindingCall kCalls[] = {
    ENGINE_LOOK_CALLS("PolylineRenderer", PolylineRenderer),
    ENGINE_LOOK_CALLS("GeometryRenderer", GeometryRenderer),
    ENGINE_LINE_CALL("PolylineRenderer", "GetPositionCount", getPositionCount),
    ENGINE_LINE_CALL("PolylineRenderer", "SetPositionCount", setPositionCount),
    ENGINE_LINE_CALL("PolylineRenderer", "SetPosition", setPosition),
    ENGINE_LINE_CALL("PolylineRenderer", "GetPositionInto", getPosition),
    ENGINE_LINE_CALL("PolylineRenderer", "SetPositions", setPositions),
    ENGINE_LINE_CALL("PolylineRenderer", "GetPositions", getPositions),
    ENGINE_LINE_CALL("PolylineRenderer", "GetUseWorldSpace", getWorldSpace),
    ENGINE_LINE_CALL("PolylineRenderer", "SetUseWorldSpace", setWorldSpace),
    ENGINE_LINE_CALL("GeometryRenderer", "GetTime", getPointLifetime),
    ENGINE_LINE_CALL("GeometryRenderer", "SetTime", setPointLifetime),
    ENGINE_LINE_CALL("GeometryRenderer", "GetMinVertexDistance", getMinVertexDistance),
    ENGINE_LINE_CALL("GeometryRenderer", "SetMinVertexDistance", setMinVertexDistance),
    ENGINE_LINE_CALL("GeometryRenderer", "GetAutoDestruct", getDestroyWhenEmpty),
    ENGINE_LINE_CALL("GeometryRenderer", "SetAutoDestruct", setDestroyWhenEmpty),
    ENGINE_LINE_CALL("GeometryRenderer", "Clear", clearTrail),
};
#undef ENGINE_LOOK_CALLS
#undef ENGINE_LINE_CALL

}  // namespace

void registerLineBindings() { registerBindingCalls(kCalls); }

}  // namespace engine
