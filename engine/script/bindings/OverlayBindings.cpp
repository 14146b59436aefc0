// The screen overlay calls of scripts: the border-offset record a script
// object owns (made zeroed by its constructor, freed by its finalizer on the
// runtime's finalizer thread), hit tests and screen rectangles of overlay
// elements, the texture element's inset, texture, colour and borders, and the
// overlay layer's hit test.

#include "script/bindings/OverlayBindings.h"

#include <atomic>
#include <new>

#include "core/memory/Memory.h"
#include "gfx/textures/TextureBase.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "render/camera/CameraComponent.h"
#include "render/gui/OverlayScreenRects.h"
#include "render/gui/ScreenOverlayElement.h"
#include "render/gui/ScreenTextureElement.h"
#include "script/bindings/RenderingArguments.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine {

namespace {

// Left, right, top, bottom.
struct BorderOffsets {
    int32_t values[4] = {0, 0, 0, 0};
};
static_assert(sizeof(BorderOffsets) == 16);

constexpr const char* kMissingBorders = "The border offsets object has no record (it was not constructed)";

std::atomic<int32_t> gLiveBorderRecords{0};

BorderOffsets* newBorderRecord() {
    void* memory = memAllocate(sizeof(BorderOffsets), alignof(BorderOffsets), kMemNewDelete, 0, ENGINE_MEM_SITE);
    gLiveBorderRecords.fetch_add(1, std::memory_order_relaxed);
    return new (memory) BorderOffsets();
}

template <typename Body>
auto onBorders(ScriptObject* self, Body&& body) {
    ScriptInternalCallScope scope;
    return callOnRecordOrRaise<BorderOffsets>(self, kMissingBorders, std::forward<Body>(body));
}

void constructBorders(ScriptObject* self) {
    ScriptInternalCallScope scope;
    if (self == nullptr) return;
    setScriptWrapperEngineObject(self, newBorderRecord());
}
void finalizeBorders(ScriptObject* self) {
    ScriptInternalCallScope scope;
    BorderOffsets* record = scriptReceiver<BorderOffsets>(self);
    if (record == nullptr) return;
    setScriptWrapperEngineObject(self, nullptr);
    memFree(record, kMemNewDelete);
    gLiveBorderRecords.fetch_sub(1, std::memory_order_relaxed);
}
template <int32_t Index>
int32_t getBorder(ScriptObject* self) {
    return onBorders(self, [](BorderOffsets& b) { return b.values[Index]; });
}
template <int32_t Index>
void setBorder(ScriptObject* self, int32_t value) {
    onBorders(self, [value](BorderOffsets& b) { b.values[Index] = value; });
}
int32_t horizontalSum(ScriptObject* self) {
    return onBorders(self, [](BorderOffsets& b) { return b.values[0] + b.values[1]; });
}
int32_t verticalSum(ScriptObject* self) {
    return onBorders(self, [](BorderOffsets& b) { return b.values[2] + b.values[3]; });
}
// sign +1 grows the rectangle by the offsets, -1 shrinks it.
template <int32_t Sign>
void resizeRect(ScriptObject* self, const FloatRect* rect, FloatRect* out) {
    const FloatRect in = readScriptValue<FloatRect>(rect);
    onBorders(self, [&in, out](BorderOffsets& b) {
        const float l = float(b.values[0]), r = float(b.values[1]), t = float(b.values[2]), bottom = float(b.values[3]);
        const float s = float(Sign);
        writeScriptValue(out, FloatRect{in.x - s * l, in.y - s * t, in.width + s * (l + r), in.height + s * (t + bottom)});
    });
}

// ---- Elements ----

uint8_t hitTestResult(ScriptObject* self, const Vector2* point, ScriptObject* camera) {
    const Vector2 p = readScriptValue<Vector2>(point);
    return callOnReceiver<ScreenOverlayElement>(self, [&p, camera](ScreenOverlayElement& element) {
        const FloatRect cameraRect = getCameraScreenRect(scriptArgumentOfClass<CameraComponent>(camera));
        return scriptBoolResult(elementContainsScreenPoint(element, p, cameraRect));
    });
}
void getScreenRect(ScriptObject* self, ScriptObject* camera, FloatRect* out) {
    callOnReceiver<ScreenOverlayElement>(self, [camera, out](ScreenOverlayElement& element) {
        FloatRect rect;
        element.getScreenRect(rect, getCameraScreenRect(scriptArgumentOfClass<CameraComponent>(camera)));
        writeScriptValue(out, rect);
    });
}

void getPixelInset(ScriptObject* self, FloatRect* out) {
    callOnReceiver<ScreenTextureElement>(self, [out](ScreenTextureElement& e) { writeScriptValue(out, e.pixelInset()); });
}
void setPixelInset(ScriptObject* self, const FloatRect* inset) {
    const FloatRect value = readScriptValue<FloatRect>(inset);
    callOnReceiver<ScreenTextureElement>(self, [&value](ScreenTextureElement& e) { e.setPixelInset(value); });
}
ScriptObject* getTexture(ScriptObject* self) {
    return callOnReceiver<ScreenTextureElement>(self, [](ScreenTextureElement& e) -> ScriptObject* {
        TextureBase* texture = e.getTexture();
        return texture != nullptr ? getOrCreateScriptWrapper(texture) : nullptr;
    });
}
void setTexture(ScriptObject* self, ScriptObject* texture) {
    callOnReceiver<ScreenTextureElement>(self, [texture](ScreenTextureElement& e) {
        e.setTexture(scriptArgumentOfClass<TextureBase>(texture));
    });
}
void getColor(ScriptObject* self, ColorRGBAf* out) {
    callOnReceiver<ScreenTextureElement>(self, [out](ScreenTextureElement& e) { writeScriptValue(out, e.color()); });
}
void setColor(ScriptObject* self, const ColorRGBAf* color) {
    const ColorRGBAf value = readScriptValue<ColorRGBAf>(color);
    callOnReceiver<ScreenTextureElement>(self, [&value](ScreenTextureElement& e) { e.setColor(value); });
}
// A new border offsets object holding a copy of the element's values.
ScriptObject* getElementBorder(ScriptObject* self) {
    return callOnReceiver<ScreenTextureElement>(self, [](ScreenTextureElement& e) -> ScriptObject* {
        ScriptClassCache* cache = getScriptClassCache();
        ScriptClass* bordersClass = cache != nullptr ? cache->classAt(kScriptCacheBorderOffsetsClass) : nullptr;
        ScriptObject* object = bordersClass != nullptr ? newScriptObject(bordersClass) : nullptr;
        if (object == nullptr) return nullptr;
        BorderOffsets* record = newBorderRecord();
        for (int32_t i = 0; i < 4; ++i) record->values[i] = e.borders()[i];
        setScriptWrapperEngineObject(object, record);
        return object;
    });
}
void setElementBorder(ScriptObject* self, ScriptObject* borders) {
    callOnReceiver<ScreenTextureElement>(self, [borders](ScreenTextureElement& e) {
        const BorderOffsets* record = scriptReceiver<BorderOffsets>(borders);
        if (record == nullptr) {
            raiseNullReferenceErrorFormatted("The border offsets argument is null");
            return;
        }
        e.setBorders(record->values[0], record->values[1], record->values[2], record->values[3]);
    });
}

ScriptObject* layerHitTest(ScriptObject* self, const Vector3* point) {
    const Vector3 p = readScriptValue<Vector3>(point);
    return callOnReceiver<ScreenOverlayLayer>(self, [&p](ScreenOverlayLayer& layer) -> ScriptObject* {
        ScreenOverlayElement* hit = ScreenOverlayLayer::hitTest(layer, p);
        return hit != nullptr ? getOrCreateScriptWrapper(hit) : nullptr;
    });
}

#define ENGINE_BORDER_CALL(name, function) \
    { "Engine.Rendering.ScreenBorderOffsets::" name, reinterpret_cast<const void*>(&function) }
#define ENGINE_ELEMENT_CALL(name, function) \
    { "Engine.Rendering.ScreenOverlayElement::" name, reinterpret_cast<const void*>(&function) }
#define ENGINE_TEXTURE_ELEMENT_CALL(name, function) \
    { "Engine.Rendering.ScreenTextureElement::" name, reinterpret_cast<const void*>(&function) }

const BindingCall kCalls[] = {
    ENGINE_BORDER_CALL("Construct", constructBorders),
    ENGINE_BORDER_CALL("FinalizeNative", finalizeBorders),
    ENGINE_BORDER_CALL("GetLeft", getBorder<0>),
    ENGINE_BORDER_CALL("SetLeft", setBorder<0>),
    ENGINE_BORDER_CALL("GetRight", getBorder<1>),
    ENGINE_BORDER_CALL("SetRight", setBorder<1>),
    ENGINE_BORDER_CALL("GetTop", getBorder<2>),
    ENGINE_BORDER_CALL("SetTop", setBorder<2>),
    ENGINE_BORDER_CALL("GetBottom", getBorder<3>),
    ENGINE_BORDER_CALL("SetBottom", setBorder<3>),
    ENGINE_BORDER_CALL("GetHorizontal", horizontalSum),
    ENGINE_BORDER_CALL("GetVertical", verticalSum),
    ENGINE_BORDER_CALL("GrowNative", resizeRect<1>),
    ENGINE_BORDER_CALL("ShrinkNative", resizeRect<-1>),
    ENGINE_ELEMENT_CALL("HitTestNative", hitTestResult),
    ENGINE_ELEMENT_CALL("GetScreenRectNative", getScreenRect),
    ENGINE_TEXTURE_ELEMENT_CALL("GetPixelInset", getPixelInset),
    ENGINE_TEXTURE_ELEMENT_CALL("SetPixelInset", setPixelInset),
    ENGINE_TEXTURE_ELEMENT_CALL("GetTexture", getTexture),
    ENGINE_TEXTURE_ELEMENT_CALL("SetTexture", setTexture),
    ENGINE_TEXTURE_ELEMENT_CALL("GetColor", getColor),
    ENGINE_TEXTURE_ELEMENT_CALL("SetColor", setColor),
    ENGINE_TEXTURE_ELEMENT_CALL("GetBorder", getElementBorder),
    ENGINE_TEXTURE_ELEMENT_CALL("SetBorder", setElementBorder),
    {"Engine.Rendering.ScreenOverlayLayer::HitTestNative", reinterpret_cast<const void*>(&layerHitTest)},
};
#undef ENGINE_BORDER_CALL
#undef ENGINE_ELEMENT_CALL
#undef ENGINE_TEXTURE_ELEMENT_CALL

}  // namespace

int32_t liveScreenBorderOffsetRecords() { return gLiveBorderRecords.load(std::memory_order_relaxed); }

void registerOverlayBindings() { registerBindingCalls(kCalls); }

}  // namespace engine
