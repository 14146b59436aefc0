// The rect layout transform calls of scripts: its rectangle and its five
// layout values (anchor minimum and maximum, anchored position, size delta,
// pivot), and the outside operations of RectLayoutBindings.h. A value within
// a few units in the last place of the stored one changes nothing; another
// is stored and the rectangle applied again.

#include "script/bindings/RectLayoutBindings.h"

#include "lighting/probes/CubemapCaptureProbeManager.h"
#include "math/Vector2.h"
#include "objects/transform/RectLayoutTransform.h"
#include "script/bindings/RenderingArguments.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine {

// The table is a function-local static, built on the first call, so start-up code in any source
// file may fill a slot through this reference whatever order the files initialise in. The outside
// calls below read their slot afresh at each call, so a slot filled later takes effect from the
// next call on.
RectLayoutOutsideHooks& rectLayoutOutsideHooks() {
    static RectLayoutOutsideHooks hooks;
    return hooks;
}

namespace {

using Rect = RectLayoutTransform;

void getRect(ScriptObject* self, RectValues* out) {
    callOnReceiver<Rect>(self, [out](Rect& rect) { writeScriptValue(out, rect.getRect()); });
}

template <Vector2 Rect::*Field>
void getSetting(ScriptObject* self, Vector2* out) {
    // The field is a template argument because a table entry holds just a name and a function
    // address. Each of the five layout values therefore needs a function of its own.
    callOnReceiver<Rect>(self, [out](Rect& rect) { writeScriptValue(out, rect.*Field); });
}
template <Vector2 Rect::*Field>
void setSetting(ScriptObject* self, const Vector2* value) {
    const Vector2 v = readScriptValue<Vector2>(value);
    callOnReceiver<Rect>(self, [&v](Rect& rect) {
        // Leaving here also keeps rectDirty as it was, so a script that assigns an unchanged value
        // each frame pays for a comparison and not for a new layout.
        if (vector2NearlyEqual(rect.*Field, v, kRectNearlyEqualUlps)) return;
        rect.*Field = v;
        // The field and the dirty mark are set before applyRect, which is not handed the new value
        // and has to find it in the object.
        rect.rectDirty = 1;
        rect.applyRect(true);
    });
}

ScriptObject* outsideFirst(ScriptObject* self) {
    return callOnReceiver<ReflectedObject>(self, [](ReflectedObject& receiver) -> ScriptObject* {
        auto hook = rectLayoutOutsideHooks().first;
        // The receiver is taken as a plain ReflectedObject, not as a Rect, and the hook gets it in
        // that form. A null result skips the wrapper call and reaches the script as null.
        ReflectedObject* result = hook != nullptr ? hook(&receiver) : nullptr;
        return result != nullptr ? getOrCreateScriptWrapper(result) : nullptr;
    });
}
int32_t outsideSecond(ScriptObject* self, ScriptObject* other) {
    return callOnReceiver<ReflectedObject>(self, [other](ReflectedObject& receiver) {
        auto hook = rectLayoutOutsideHooks().second;
        // The second object is resolved only when the slot is filled, since the conditional skips
        // that branch otherwise.
        return hook != nullptr ? hook(&receiver, scriptReceiver<ReflectedObject>(other)) : 0;
    });
}
int32_t outsideThird(ScriptObject* self) {
    return callOnReceiver<ReflectedObject>(self, [](ReflectedObject& receiver) {
        auto hook = rectLayoutOutsideHooks().third;
        return hook != nullptr ? hook(&receiver) : 0;
    });
}
int32_t outsideFourth(ScriptObject* self, int32_t value) {
    return callOnReceiver<ReflectedObject>(self, [value](ReflectedObject& receiver) {
        auto hook = rectLayoutOutsideHooks().fourth;
        return hook != nullptr ? hook(&receiver, value) : 0;
    });
}
int32_t managerOperation(int32_t (*hook)(CubemapCaptureProbeManager*)) {
    CubemapCaptureProbeManager* manager = getCubemapCaptureProbeManager();
    // A hook runs only with a live manager, so it need not test its argument. The 0 given without
    // one looks to the script the same as a hook that answered 0.
    return hook != nullptr && manager != nullptr ? hook(manager) : 0;
}
int32_t firstManagerOperation() {
    return callStatic([] { return managerOperation(rectLayoutOutsideHooks().firstManagerOperation); });
}
int32_t secondManagerOperation() {
    return callStatic([] { return managerOperation(rectLayoutOutsideHooks().secondManagerOperation); });
}

// The cast to a plain address drops the signature, so the compiler does not check a function
// against its script declaration. Change both together.
#define ENGINE_RECT_CALL(name, function) \
    { "Engine.RectLayoutTransform::" name, reinterpret_cast<const void*>(&function) }

const BindingCall kCalls[] = {
    ENGINE_RECT_CALL("GetRectNative", getRect),
    ENGINE_RECT_CALL("GetAnchorMin", getSetting<&Rect::anchorMin>),
    ENGINE_RECT_CALL("SetAnchorMin", setSetting<&Rect::anchorMin>),
    ENGINE_RECT_CALL("GetAnchorMax", getSetting<&Rect::anchorMax>),
    ENGINE_RECT_CALL("SetAnchorMax", setSetting<&Rect::anchorMax>),
    ENGINE_RECT_CALL("GetAnchoredPosition", getSetting<&Rect::anchoredPosition>),
    ENGINE_RECT_CALL("SetAnchoredPosition", setSetting<&Rect::anchoredPosition>),
    ENGINE_RECT_CALL("GetSizeDelta", getSetting<&Rect::sizeDelta>),
    ENGINE_RECT_CALL("SetSizeDelta", setSetting<&Rect::sizeDelta>),
    ENGINE_RECT_CALL("GetPivot", getSetting<&Rect::pivot>),
    ENGINE_RECT_CALL("SetPivot", setSetting<&Rect::pivot>),
    ENGINE_RECT_CALL("OutsideFirst", outsideFirst),
    ENGINE_RECT_CALL("OutsideSecond", outsideSecond),
    ENGINE_RECT_CALL("OutsideThird", outsideThird),
    ENGINE_RECT_CALL("OutsideFourth", outsideFourth),
    ENGINE_RECT_CALL("ProbeManagerFirst", firstManagerOperation),
    ENGINE_RECT_CALL("ProbeManagerSecond", secondManagerOperation),
};
#undef ENGINE_RECT_CALL

}  // namespace

void registerRectLayoutBindings() { registerBindingCalls(kCalls); }

}  // namespace engine
