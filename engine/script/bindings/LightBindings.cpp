// The light calls of scripts: colour, type, intensity, range, spot shape,
// cookie, flare, every shadow setting, the culling mask, the light's event
// command lists and the lights of a type on a layer. Almost every value lives
// in the light's shared record, and every write first makes that record the
// light's own, so that a render holding the old record keeps its values.

#include <cmath>

#include "app/settings/QualitySettings.h"
#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/textures/TextureBase.h"
#include "lighting/lights/ActiveLightList.h"
#include "lighting/lights/LightComponent.h"
#include "lighting/lights/LightConstants.h"
#include "lighting/probes/ProbeVolumeSampling.h"
#include "objects/model/ObjectRegistry.h"
#include "render/commands/CameraEventCommandLists.h"
#include "render/commands/RenderCommandList.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/RenderingArguments.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine {

namespace {

using Light = LightComponent;

// The static constant scripts read.
constexpr float kLightScriptConstant = 1.0f;
// Inclusive upper bound. The check compares as unsigned, so this one constant also rejects
// negative types.
constexpr int32_t kMaxShadowType = 2;
// The lower bound is below zero, so the level needs a signed test of both ends instead of the
// single unsigned comparison used for the shadow type and the render mode.
constexpr int32_t kMinResolutionLevel = -1;
constexpr int32_t kMaxResolutionLevel = 3;
constexpr int32_t kMaxModeWord = 2;
// The index word set flag: -1 asks for an index, -2 for none.
constexpr int32_t kIndexWordWanted = -1;
// setBakeIndex receives one of these two words when a script sets the flag. Both are negative, and
// getIndexWordSet counts only 0 and above as set.
constexpr int32_t kIndexWordNone = -2;

// The member pointer is a template argument, not a run-time one, so each field gets a function of
// its own whose address can stand in the call table. The field is returned by copy, and a null
// receiver yields the field type's zero value. Reading does not make the record unique.
template <auto Field>
auto readShared(ScriptObject* self) {
    return callOnReceiver<Light>(self, [](Light& l) { return l.sharedData().*Field; });
}
// As readShared, but one level deeper, for the fields of the shadow settings nested in the shared
// record.
template <auto Field>
auto readShadow(ScriptObject* self) {
    return callOnReceiver<Light>(self, [](Light& l) { return l.sharedData().shadowSettings.*Field; });
}
// Copy on write, then the field; no refresh.
template <auto Field, typename Value>
void writeShadow(ScriptObject* self, Value value) {
    // The pointer must come from makeSharedDataUnique on each write; writing through sharedData()
    // would change the values for every other holder of the record. The value is stored as given,
    // with no clamp or range check, so a field that needs one has a setter of its own, such as
    // setShadowStrength.
    callOnReceiver<Light>(self, [value](Light& l) { l.makeSharedDataUnique()->shadowSettings.*Field = value; });
}

// Answers 0 when there is no quality manager, without raising.
int32_t getQualityLightCount() {
    return callStatic([]() -> int32_t {
        QualityLevelManager* quality = getQualityLevelManager();
        return quality != nullptr ? quality->current().detailCount : 0;
    });
}
float getScriptConstant() {
    return callStatic([] { return kLightScriptConstant; });
}

// Works in two passes: it first gathers the matching lights, then creates the script array, whose
// length must be known when it is made. The order is that of the active light list.
ScriptArray* getLightsOfType(int32_t type, int32_t layer) {
    return callStatic([type, layer]() -> ScriptArray* {
        DynamicArray<ReflectedObject*> kept(kMemDefault);
        // The remainder keeps the shift within 0..31, since shifting a 32-bit word by 32 or more
        // is undefined. Layers outside that range wrap: 33 tests bit 1, and -1 becomes 4294967295,
        // which tests bit 31.
        const uint32_t bit = 1u << (uint32_t(layer) % 32u);
        if (const ActiveLightList* list = getActiveLightList()) {
            // The list is circular, with the head as its end mark: the walk stops on coming back
            // to the head, not on a null pointer.
            for (const ActiveLightNode* node = list->first(); node != list->head(); node = node->next) {
                const LightComponent* light = node->light;
                if (light == nullptr) continue;
                // Both conditions must hold: the exact type, and the layer's bit in the light's
                // culling mask. A light with mask 0 is therefore never returned.
                if (light->sharedData().lightType == type && (light->sharedData().cullingMask & bit) != 0) {
                    kept.push_back(const_cast<LightComponent*>(light));
                }
            }
        }
        ScriptClass* lightClass = getScriptClassForNativeType(Light::staticDescriptor());
        // Without a script class for lights no array can be typed, so the result is null. That
        // differs from finding no light, or having no active list, where an array of length 0 is
        // requested.
        if (lightClass == nullptr) return nullptr;
        ScriptArray* array = newScriptArray(lightClass, sizeof(void*), kept.size());
        // The null test in the loop condition covers an array that could not be created: nothing
        // is stored and null is returned.
        for (int32_t i = 0; i < kept.size() && array != nullptr; ++i) {
            scriptArraySetRef(array, i, getOrCreateScriptWrapper(kept[i]));
        }
        return array;
    });
}

void setType(ScriptObject* self, int32_t type) {
    callOnReceiver<Light>(self, [type](Light& l) { l.setLightType(type); });
}
// The colour goes back through the out address. For a null receiver the body does not run, so the
// memory at out keeps what it held.
void getColor(ScriptObject* self, ColorRGBAf* out) {
    callOnReceiver<Light>(self, [out](Light& l) { writeScriptValue(out, l.sharedData().color); });
}
void setColor(ScriptObject* self, const ColorRGBAf* value) {
    callOnReceiver<Light>(self, [value](Light& l) { l.setColor(readScriptValue<ColorRGBAf>(value)); });
}
void setIntensity(ScriptObject* self, float value) {
    callOnReceiver<Light>(self, [value](Light& l) { l.setIntensity(value); });
}
// The value goes to the light's setScale, and the call table has no matching getter.
void setTrailingFloat(ScriptObject* self, float value) {
    callOnReceiver<Light>(self, [value](Light& l) { l.setScale(value); });
}

void setShadowType(ScriptObject* self, int32_t type) {
    callOnReceiver<Light>(self, [type](Light& l) {
        // As unsigned, -1 becomes 4294967295, so one comparison rejects negative types along with
        // 3 and above. The raise does not leave the body by itself; without the return the bad
        // type would still reach setShadowType.
        if (uint32_t(type) > uint32_t(kMaxShadowType)) {
            raiseScriptInvalidArgumentError("Shadow type %d is out of range 0..%d", type, kMaxShadowType);
            return;
        }
        l.setShadowType(type);
    });
}

// Clamped to 0..1, not-a-number to 1; a changed value is reported naming it.
void setShadowStrength(ScriptObject* self, float value) {
    callOnReceiver<Light>(self, [value](Light& l) {
        // The not-a-number test must come first: such a value compares false with both bounds and
        // would otherwise be stored as it is. So 1.5 gives 1, -0.25 gives 0 and 0.5 stays 0.5.
        const float stored = std::isnan(value) ? 1.0f : (value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value));
        // Not-a-number is equal to nothing, so its replacement by 1 is reported too; a value
        // already within 0..1 passes silently.
        if (!(stored == value)) {
            StdString text = formatString("Shadow strength %g of light '%s' is outside 0..1; %g is stored",
                                          double(value), l.getName(), double(stored));
            reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, l.getInstanceId());
        }
        // The report is only a warning, not a raise, so the corrected strength is stored in either
        // case.
        l.makeSharedDataUnique()->shadowSettings.strength = stored;
    });
}

void setShadowResolutionLevel(ScriptObject* self, int32_t level) {
    callOnReceiver<Light>(self, [level](Light& l) {
        // Accepts -1 to 3 inclusive. A level outside raises before makeSharedDataUnique is
        // reached, so a rejected call neither copies the record nor changes it.
        if (level < kMinResolutionLevel || level > kMaxResolutionLevel) {
            raiseScriptInvalidArgumentError("Shadow resolution level %d is out of range %d..%d", level,
                                            kMinResolutionLevel, kMaxResolutionLevel);
            return;
        }
        l.makeSharedDataUnique()->shadowSettings.resolution = level;
    });
}

// Serves GetRange with the result of getEffectiveRange instead of a plain field read, so a script
// should not count on reading back exactly what it passed to setRange.
float getEffectiveRange(ScriptObject* self) {
    return callOnReceiver<Light>(self, [](Light& l) { return l.sharedData().getEffectiveRange(); });
}
void setRange(ScriptObject* self, float value) {
    callOnReceiver<Light>(self, [value](Light& l) { l.setRange(value); });
}
void setSpotAngle(ScriptObject* self, float value) {
    callOnReceiver<Light>(self, [value](Light& l) { l.setSpotAngle(value); });
}
void setCookieSize(ScriptObject* self, float value) {
    callOnReceiver<Light>(self, [value](Light& l) { l.setCookieSize(value); });
}
// The record holds the cookie as an instance id, not as a pointer, so the wrapper is looked up or
// created from that id on each call.
ScriptObject* getCookie(ScriptObject* self) {
    return callOnReceiver<Light>(
        self, [](Light& l) { return getOrCreateScriptWrapperForId(l.sharedData().cookieTexture.instanceId); });
}
// The texture argument is converted inside the body, so a null receiver raises before the argument
// is looked at.
void setCookie(ScriptObject* self, ScriptObject* texture) {
    callOnReceiver<Light>(self,
                          [texture](Light& l) { l.setCookieTexture(scriptArgumentOfClass<TextureBase>(texture)); });
}
// Only the instance id is passed on; unlike the cookie, the argument is not checked here against
// an engine class.
void setFlare(ScriptObject* self, ScriptObject* flare) {
    callOnReceiver<Light>(self, [flare](Light& l) { l.setFlareAssetId(getInstanceIdFromScriptWrapper(flare)); });
}

// Same unsigned check as in setShadowType, so -1 and 3 both raise. The accepted mode is written
// straight into the light's own record, not through a setter of the light.
void setModeWord(ScriptObject* self, int32_t mode) {
    callOnReceiver<Light>(self, [mode](Light& l) {
        if (uint32_t(mode) > uint32_t(kMaxModeWord)) {
            raiseScriptInvalidArgumentError("Render mode %d is out of range 0..%d", mode, kMaxModeWord);
            return;
        }
        l.makeSharedDataUnique()->renderMode = mode;
    });
}
void setIndexWord(ScriptObject* self, int32_t index) {
    callOnReceiver<Light>(self, [index](Light& l) { l.setBakeIndex(index); });
}
// Index 0 is a real index and counts as set. The two words that setIndexFlag passes, -1 and -2,
// both read as not set, so this does not tell a light that asks for an index from one that wants
// none.
uint8_t getIndexWordSet(ScriptObject* self) {
    return callOnReceiver<Light>(self, [](Light& l) { return scriptBoolResult(l.sharedData().bakeIndex >= 0); });
}
void setIndexFlag(ScriptObject* self, int32_t value) {
    callOnReceiver<Light>(
        self, [value](Light& l) { l.setBakeIndex(scriptBoolArg(value) ? kIndexWordWanted : kIndexWordNone); });
}
// The mask crosses to scripts as a signed word with the same bits: a mask with all 32 layers reads
// as -1, and setCullingMask turns -1 back into 0xffffffff.
int32_t getCullingMask(ScriptObject* self) {
    return callOnReceiver<Light>(self, [](Light& l) { return int32_t(l.sharedData().cullingMask); });
}
void setCullingMask(ScriptObject* self, int32_t mask) {
    callOnReceiver<Light>(self, [mask](Light& l) { l.makeSharedDataUnique()->cullingMask = uint32_t(mask); });
}

// ---- Event command lists ----

bool raiseUnlessLightEvent(int32_t event) {
    // Returns true when it has raised, so that callers can leave with one test. The upper bound is
    // exclusive here, which is why the message prints the count minus one.
    if (event >= 0 && event < kLightCommandEventCount) return false;
    raiseScriptIndexOutOfRangeError("Light event %d is outside 0..%d", event, kLightCommandEventCount - 1);
    return true;
}

// The light's own lists, made unique with its record; null when the render
// library gave lights no lists.
CameraEventCommandLists* uniqueLists(Light& l) { return l.makeSharedDataUnique()->eventCommandLists; }

void removeCommandListsOfEvent(ScriptObject* self, int32_t event) {
    callOnReceiver<Light>(self, [event](Light& l) {
        // The event is checked before uniqueLists, so an invalid event does not cause the record
        // to be copied.
        if (raiseUnlessLightEvent(event)) return;
        if (CameraEventCommandLists* lists = uniqueLists(l)) lists->clearEvent(event);
    });
}
void removeAllCommandLists(ScriptObject* self) {
    callOnReceiver<Light>(self, [](Light& l) {
        if (CameraEventCommandLists* lists = uniqueLists(l)) lists->releaseAll();
    });
}
// Only reads, so it takes the lists from the shared record as it stands and does not make the
// record the light's own.
ScriptArray* getCommandListsOfEvent(ScriptObject* self, int32_t event) {
    return callOnReceiver<Light>(self, [event](Light& l) -> ScriptArray* {
        if (raiseUnlessLightEvent(event)) return nullptr;
        return newCommandListArray(l.sharedData().eventCommandLists, event);
    });
}
int32_t getCommandListCount(ScriptObject* self) {
    return callOnReceiver<Light>(self, [](Light& l) {
        const CameraEventCommandLists* lists = l.sharedData().eventCommandLists;
        return lists != nullptr ? lists->totalCount() : 0;
    });
}
// The list argument is checked before the receiver, and callOnReceiver opens its scope too late
// for that, so this thunk opens one itself and the inner one nests in it. The checks run in the
// order list, receiver, event, and the first to fail ends the call before the light's lists are
// touched.
void addCommandList(ScriptObject* self, int32_t event, ScriptObject* list) {
    ScriptInternalCallScope scope;
    RenderCommandList* native = requiredCommandList(list);
    if (native == nullptr) return;
    callOnReceiver<Light>(self, [event, native](Light& l) {
        if (raiseUnlessLightEvent(event)) return;
        if (CameraEventCommandLists* lists = uniqueLists(l)) lists->add(event, native);
    });
}
// Keeps the scope and the order of checks of addCommandList.
void removeCommandList(ScriptObject* self, int32_t event, ScriptObject* list) {
    ScriptInternalCallScope scope;
    RenderCommandList* native = requiredCommandList(list);
    if (native == nullptr) return;
    callOnReceiver<Light>(self, [event, native](Light& l) {
        if (raiseUnlessLightEvent(event)) return;
        if (CameraEventCommandLists* lists = uniqueLists(l)) lists->remove(event, native);
    });
}

// Creates an array of length 0 whose element class is the cached Vector3 class; it reads no light.
// When the cache or the class is missing the result is null, not an empty array.
ScriptArray* getEmptyValueArray() {
    return callStatic([]() -> ScriptArray* {
        ScriptClassCache* cache = getScriptClassCache();
        ScriptClass* valueClass = cache != nullptr ? cache->classAt(kScriptCacheVector3Class) : nullptr;
        return valueClass != nullptr ? newScriptArray(valueClass, sizeof(Vector3), 0) : nullptr;
    });
}
uint8_t getProbeVolumesSupported() {
    return callStatic([] { return scriptBoolResult(areProbeVolumesSupported()); });
}

// The class prefix and the name are joined as adjacent string literals, so name must be a literal.
// The preprocessor splits arguments at commas outside parentheses, so a template with two
// arguments, such as the writeShadow rows, must be wrapped in parentheses.
#define ENGINE_LIGHT_CALL(name, function) \
    { "Engine.Rendering.LightComponent::" name, reinterpret_cast<const void*>(&function) }

// Each row holds a name together with its function, so rows can be moved freely. The writeShadow
// rows spell out the value type, which fixes the thunk's parameter type; the cast then hides the
// signature, so a wrong type there would compile without complaint.
const BindingCall kCalls[] = {
    ENGINE_LIGHT_CALL("GetQualityLightCount", getQualityLightCount),
    ENGINE_LIGHT_CALL("GetScriptConstant", getScriptConstant),
    ENGINE_LIGHT_CALL("GetLightsOfType", getLightsOfType),
    ENGINE_LIGHT_CALL("GetLightType", readShared<&LightSharedData::lightType>),
    ENGINE_LIGHT_CALL("SetLightType", setType),
    ENGINE_LIGHT_CALL("GetColor", getColor),
    ENGINE_LIGHT_CALL("SetColor", setColor),
    ENGINE_LIGHT_CALL("GetIntensity", readShared<&LightSharedData::intensity>),
    ENGINE_LIGHT_CALL("SetIntensity", setIntensity),
    ENGINE_LIGHT_CALL("SetTrailingFloat", setTrailingFloat),
    ENGINE_LIGHT_CALL("GetShadowType", readShadow<&LightShadowSettings::shadowType>),
    ENGINE_LIGHT_CALL("SetShadowType", setShadowType),
    ENGINE_LIGHT_CALL("GetShadowStrength", readShadow<&LightShadowSettings::strength>),
    ENGINE_LIGHT_CALL("SetShadowStrength", setShadowStrength),
    ENGINE_LIGHT_CALL("GetShadowResolutionLevel", readShadow<&LightShadowSettings::resolution>),
    ENGINE_LIGHT_CALL("SetShadowResolutionLevel", setShadowResolutionLevel),
    ENGINE_LIGHT_CALL("GetShadowCustomResolution", readShadow<&LightShadowSettings::customResolution>),
    ENGINE_LIGHT_CALL("SetShadowCustomResolution", (writeShadow<&LightShadowSettings::customResolution, int32_t>)),
    ENGINE_LIGHT_CALL("GetShadowBias", readShadow<&LightShadowSettings::bias>),
    ENGINE_LIGHT_CALL("SetShadowBias", (writeShadow<&LightShadowSettings::bias, float>)),
    ENGINE_LIGHT_CALL("GetShadowNormalBias", readShadow<&LightShadowSettings::normalBias>),
    ENGINE_LIGHT_CALL("SetShadowNormalBias", (writeShadow<&LightShadowSettings::normalBias, float>)),
    ENGINE_LIGHT_CALL("GetShadowNearPlane", readShadow<&LightShadowSettings::nearPlane>),
    ENGINE_LIGHT_CALL("SetShadowNearPlane", (writeShadow<&LightShadowSettings::nearPlane, float>)),
    ENGINE_LIGHT_CALL("GetRange", getEffectiveRange),
    ENGINE_LIGHT_CALL("SetRange", setRange),
    ENGINE_LIGHT_CALL("GetSpotAngle", readShared<&LightSharedData::spotAngle>),
    ENGINE_LIGHT_CALL("SetSpotAngle", setSpotAngle),
    ENGINE_LIGHT_CALL("GetCookieSize", readShared<&LightSharedData::cookieSize>),
    ENGINE_LIGHT_CALL("SetCookieSize", setCookieSize),
    ENGINE_LIGHT_CALL("GetCookie", getCookie),
    ENGINE_LIGHT_CALL("SetCookie", setCookie),
    ENGINE_LIGHT_CALL("SetFlare", setFlare),
    ENGINE_LIGHT_CALL("GetRenderMode", readShared<&LightSharedData::renderMode>),
    ENGINE_LIGHT_CALL("SetRenderMode", setModeWord),
    ENGINE_LIGHT_CALL("GetIndexWord", readShared<&LightSharedData::bakeIndex>),
    ENGINE_LIGHT_CALL("SetIndexWord", setIndexWord),
    ENGINE_LIGHT_CALL("GetIndexWordSet", getIndexWordSet),
    ENGINE_LIGHT_CALL("SetIndexFlag", setIndexFlag),
    ENGINE_LIGHT_CALL("GetCullingMask", getCullingMask),
    ENGINE_LIGHT_CALL("SetCullingMask", setCullingMask),
    ENGINE_LIGHT_CALL("RemoveCommandListsOfEvent", removeCommandListsOfEvent),
    ENGINE_LIGHT_CALL("RemoveAllCommandLists", removeAllCommandLists),
    ENGINE_LIGHT_CALL("GetCommandListsOfEvent", getCommandListsOfEvent),
    ENGINE_LIGHT_CALL("GetCommandListCount", getCommandListCount),
    ENGINE_LIGHT_CALL("AddCommandList", addCommandList),
    ENGINE_LIGHT_CALL("RemoveCommandList", removeCommandList),
    ENGINE_LIGHT_CALL("GetEmptyValueArray", getEmptyValueArray),
    ENGINE_LIGHT_CALL("GetProbeVolumesSupported", getProbeVolumesSupported),
};
#undef ENGINE_LIGHT_CALL

}  // namespace

// The thunks and the table have internal linkage, so this function is what makes them reachable
// from outside.
void registerLightBindings() { registerBindingCalls(kCalls); }

}  // namespace engine
