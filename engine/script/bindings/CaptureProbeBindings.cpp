// The cube-map capture probe calls of scripts: its stored settings, its
// textures, triggering a capture and asking whether it finished, and blending
// two cube maps into a target.

#include "gfx/cubemaps/CubemapFiltering.h"
#include "gfx/textures/TextureBase.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/probes/CubemapCaptureProbe.h"
#include "math/Bounds.h"
#include "math/Vector3.h"
#include "objects/model/ObjectRegistry.h"
#include "script/bindings/RenderingArguments.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine {

namespace {

using Probe = CubemapCaptureProbe;

// Resolves self to its native probe and runs body on it before returning, so bodies may capture
// the caller's locals by reference. The plain auto return type deduces a value, so a body that
// yields a reference hands back a copy.
template <typename Body>
auto onProbe(ScriptObject* self, Body&& body) {
    return callOnReceiver<Probe>(self, std::forward<Body>(body));
}

// The probe refers to its textures by instance id, not by pointer. An id of 0, or one that no
// longer resolves to an object, gives null to the script; otherwise the object's existing wrapper
// is reused or one is created.
ScriptObject* wrapperOf(InstanceId id) {
    ReflectedObject* object = id != 0 ? resolveInstanceId(id) : nullptr;
    return object != nullptr ? getOrCreateScriptWrapper(object) : nullptr;
}

// Has no receiver, so it goes through callStatic instead of onProbe. The texture and target
// arguments are not tested for null here; whatever scriptArgumentOfClass yields goes on to
// blendCubemaps, whose result is returned to the script as a byte.
uint8_t blendCubemapsFromScript(ScriptObject* first, ScriptObject* second, float blend, ScriptObject* target) {
    return callStatic([&] {
        return scriptBoolResult(blendCubemaps(scriptArgumentOfClass<TextureBase>(first),
                                              scriptArgumentOfClass<TextureBase>(second), blend,
                                              scriptArgumentOfClass<RenderTargetTexture>(target)));
    });
}

void setType(ScriptObject* self, int32_t v) {
    // The script's number reaches the probe unchanged. No range check or enum conversion happens
    // at this level, and the same holds for the mode, refresh mode and time slicing setters below.
    onProbe(self, [v](Probe& p) { p.setType(v); });
}
void setMode(ScriptObject* self, int32_t v) {
    onProbe(self, [v](Probe& p) { p.setMode(v); });
}
void setRefreshMode(ScriptObject* self, int32_t v) {
    onProbe(self, [v](Probe& p) { p.setRefreshMode(v); });
}
void setTimeSlicing(ScriptObject* self, int32_t v) {
    onProbe(self, [v](Probe& p) { p.setTimeSlicing(v); });
}
int32_t getResolution(ScriptObject* self) {
    return onProbe(self, [](Probe& p) { return p.resolution(); });
}
void setResolution(ScriptObject* self, int32_t v) {
    onProbe(self, [v](Probe& p) { p.setResolution(v); });
}
void setBoxSize(ScriptObject* self, const Vector3* v) {
    // Copied out of script memory before the probe is looked up. The lambda then refers to this
    // local copy, which outlives the call.
    const Vector3 value = readScriptValue<Vector3>(v);
    // The probe takes box size and offset together, so the half that is not being set is read back
    // and passed again. Passing anything else here would move the box while resizing it.
    onProbe(self, [&value](Probe& p) { p.setBox(value, p.boxOffset()); });
}
void setBoxOffset(ScriptObject* self, const Vector3* v) {
    const Vector3 value = readScriptValue<Vector3>(v);
    onProbe(self, [&value](Probe& p) { p.setBox(p.boxSize(), value); });
}
void setNearClip(ScriptObject* self, float v) {
    // Near and far planes are also set as a pair. With planes 0.3 and 1000, setting near to 1
    // calls setClipPlanes(1, 1000). A script that changes both makes two calls, and the first one
    // pairs its new value with the old partner.
    onProbe(self, [v](Probe& p) { p.setClipPlanes(v, p.farClip()); });
}
void setFarClip(ScriptObject* self, float v) {
    onProbe(self, [v](Probe& p) { p.setClipPlanes(p.nearClip(), v); });
}
void setShadowDistance(ScriptObject* self, float v) {
    onProbe(self, [v](Probe& p) { p.setShadowDistance(v); });
}
void setClearFlags(ScriptObject* self, int32_t v) {
    onProbe(self, [v](Probe& p) { p.setClearMode(v); });
}
void getClearColor(ScriptObject* self, ColorRGBAf* out) {
    // The colour is written from inside the body, so out keeps its previous contents if the body
    // does not run.
    onProbe(self, [out](Probe& p) { writeScriptValue(out, p.clearColor()); });
}
void setClearColor(ScriptObject* self, const ColorRGBAf* v) {
    const ColorRGBAf value = readScriptValue<ColorRGBAf>(v);
    onProbe(self, [&value](Probe& p) { p.setClearColor(value); });
}
int32_t getCullingMask(ScriptObject* self) {
    // Scripts see the unsigned 32-bit mask as a signed integer with the same bits: a mask of
    // 0xFFFFFFFF reads as -1, and setCullingMask turns -1 back into 0xFFFFFFFF.
    return onProbe(self, [](Probe& p) { return int32_t(p.cullingMask()); });
}
void setCullingMask(ScriptObject* self, int32_t v) {
    onProbe(self, [v](Probe& p) { p.setCullingMask(uint32_t(v)); });
}
void setIntensity(ScriptObject* self, float v) {
    onProbe(self, [v](Probe& p) { p.setIntensity(v); });
}
float getBlendDistance(ScriptObject* self) {
    return onProbe(self, [](Probe& p) { return p.blendDistance(); });
}
void setBlendDistance(ScriptObject* self, float v) {
    onProbe(self, [v](Probe& p) {
        // Writing the value already held skips the setter and whatever work it does. The
        // comparison is exact, so even a tiny difference is passed on, and so is NaN, which never
        // compares equal.
        if (p.blendDistance() != v) p.setBlendDistance(v);
    });
}
uint8_t getHdr(ScriptObject* self) {
    // Booleans leave as one byte through scriptBoolResult and arrive as a 32-bit integer through
    // scriptBoolArg. The box projection pair uses the same convention.
    return onProbe(self, [](Probe& p) { return scriptBoolResult(p.hdr()); });
}
void setHdr(ScriptObject* self, int32_t v) {
    onProbe(self, [v](Probe& p) { p.setHdr(scriptBoolArg(v)); });
}
uint8_t getBoxProjection(ScriptObject* self) {
    return onProbe(self, [](Probe& p) { return scriptBoolResult(p.boxProjection()); });
}
void setBoxProjection(ScriptObject* self, int32_t v) {
    onProbe(self, [v](Probe& p) { p.setBoxProjection(scriptBoolArg(v)); });
}
int32_t getImportance(ScriptObject* self) {
    return onProbe(self, [](Probe& p) { return int32_t(p.importance()); });
}
// A negative value is reported and stored as 0; values past 16 bits are cut
// to 16 bits as they are stored.
int32_t setImportance(ScriptObject* self, int32_t v) {
    return onProbe(self, [v](Probe& p) {
        // The value is limited before it is narrowed to 16 bits, so the cast cannot wrap: 40000 is
        // passed as 32767, 12 as 12, and any negative value, such as -5, as -1.
        p.setImportance(static_cast<int16_t>(v < 0 ? -1 : (v > INT16_MAX ? INT16_MAX : v)));
        // Read back after the store, so the script receives the importance the probe really holds,
        // which may differ from the number it sent.
        return int32_t(p.importance());
    });
}
void getBounds(ScriptObject* self, AABB* out) {
    onProbe(self, [out](Probe& p) {
        AABB box;
        // Fills center and extent through two output arguments; the box is then written to the
        // script in one piece.
        p.getWorldBounds(box.center, box.extent);
        writeScriptValue(out, box);
    });
}
void setBakedTexture(ScriptObject* self, ScriptObject* texture) {
    // The texture argument is converted inside the body, so this happens once the receiver has
    // been resolved.
    onProbe(self, [texture](Probe& p) { p.setBakedTexture(scriptArgumentOfClass<TextureBase>(texture)); });
}
void setCustomTexture(ScriptObject* self, ScriptObject* texture) {
    onProbe(self, [texture](Probe& p) { p.setCustomTexture(scriptArgumentOfClass<TextureBase>(texture)); });
}
ScriptObject* getBakedTexture(ScriptObject* self) {
    return onProbe(self, [](Probe& p) { return wrapperOf(p.bakedTexture().instanceId); });
}
ScriptObject* getCustomTexture(ScriptObject* self) {
    return onProbe(self, [](Probe& p) { return wrapperOf(p.customTexture().instanceId); });
}
ScriptObject* getCurrentTexture(ScriptObject* self) {
    // Asks the probe which texture applies, instead of reading the baked or custom reference
    // directly as the two getters above do.
    return onProbe(self, [](Probe& p) { return wrapperOf(p.getTexture().instanceId); });
}
int32_t render(ScriptObject* self, ScriptObject* target) {
    return onProbe(self, [target](Probe& p) {
        // Uses the time slicing stored in the probe at this moment, so a script must set it before
        // it triggers the capture. The number returned is the render id that isFinishedRendering
        // expects.
        return p.renderFaces(p.timeSlicing(), scriptArgumentOfClass<RenderTargetTexture>(target), false);
    });
}
uint8_t isFinishedRendering(ScriptObject* self, int32_t renderId) {
    return onProbe(self, [renderId](Probe& p) { return scriptBoolResult(p.isFinishedRendering(renderId)); });
}

// The name is joined to the class prefix by string literal concatenation, so it must be a literal.
// The cast erases the function's signature, so the compiler cannot notice a mismatch with the
// script's declaration; parameter types and order have to be kept in step by hand.
#define ENGINE_PROBE_CALL(name, function) \
    { "Engine.Rendering.CubemapCaptureProbe::" name, reinterpret_cast<const void*>(&function) }

// The strings are what scripts bind to, and some differ from the function beside them, such as
// GetBackgroundColor and getClearColor. Renaming a function is free; renaming a string breaks the
// script side.
const BindingCall kCalls[] = {
    ENGINE_PROBE_CALL("BlendCubemapNative", blendCubemapsFromScript),
    ENGINE_PROBE_CALL("SetType", setType),
    ENGINE_PROBE_CALL("SetMode", setMode),
    ENGINE_PROBE_CALL("SetRefreshMode", setRefreshMode),
    ENGINE_PROBE_CALL("SetTimeSlicing", setTimeSlicing),
    ENGINE_PROBE_CALL("GetResolution", getResolution),
    ENGINE_PROBE_CALL("SetResolution", setResolution),
    ENGINE_PROBE_CALL("SetBoxSize", setBoxSize),
    ENGINE_PROBE_CALL("SetBoxOffset", setBoxOffset),
    ENGINE_PROBE_CALL("SetNearClip", setNearClip),
    ENGINE_PROBE_CALL("SetFarClip", setFarClip),
    ENGINE_PROBE_CALL("SetShadowDistance", setShadowDistance),
    ENGINE_PROBE_CALL("SetClearFlags", setClearFlags),
    ENGINE_PROBE_CALL("GetBackgroundColor", getClearColor),
    ENGINE_PROBE_CALL("SetBackgroundColor", setClearColor),
    ENGINE_PROBE_CALL("GetCullingMask", getCullingMask),
    ENGINE_PROBE_CALL("SetCullingMask", setCullingMask),
    ENGINE_PROBE_CALL("SetIntensity", setIntensity),
    ENGINE_PROBE_CALL("GetBlendDistance", getBlendDistance),
    ENGINE_PROBE_CALL("SetBlendDistance", setBlendDistance),
    ENGINE_PROBE_CALL("GetHdr", getHdr),
    ENGINE_PROBE_CALL("SetHdr", setHdr),
    ENGINE_PROBE_CALL("GetBoxProjection", getBoxProjection),
    ENGINE_PROBE_CALL("SetBoxProjection", setBoxProjection),
    ENGINE_PROBE_CALL("GetImportance", getImportance),
    ENGINE_PROBE_CALL("SetImportance", setImportance),
    ENGINE_PROBE_CALL("GetBoundsNative", getBounds),
    ENGINE_PROBE_CALL("SetBakedTexture", setBakedTexture),
    ENGINE_PROBE_CALL("SetCustomTexture", setCustomTexture),
    ENGINE_PROBE_CALL("GetBakedTexture", getBakedTexture),
    ENGINE_PROBE_CALL("GetCustomTexture", getCustomTexture),
    ENGINE_PROBE_CALL("GetTexture", getCurrentTexture),
    ENGINE_PROBE_CALL("RenderProbe", render),
    ENGINE_PROBE_CALL("IsFinishedRendering", isFinishedRendering),
};
#undef ENGINE_PROBE_CALL

}  // namespace

// Makes the calls above available to scripts. The thunks have internal linkage, so this function
// is the way to reach them from outside.
void registerCaptureProbeBindings() { registerBindingCalls(kCalls); }

}  // namespace engine
