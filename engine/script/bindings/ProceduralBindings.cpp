// The procedural-material calls: a generated material's inputs by name, its
// state and generation, freezing, preset texts, its input descriptions and
// generated textures (the material module), and the manager's worker (a
// module of its own). Changes to a frozen material raise the
// invalid-operation exception naming the material and the operation.

#include <cstring>
#include <vector>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "objects/model/ReflectedObject.h"
#include "script/bindings/BindingCallTable.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/ProceduralSlot.h"
#include "script/bindings/ScriptStringArg.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {
namespace {

// Holds the one services object that the material, texture and manager calls reach through
// services(). Per-object calls go through onMaterial, which supplies the receiver and the
// services, and changes add the frozen check in changeMaterial before their body runs. The pointer
// is null until setProceduralMaterialServices installs an object, and the calls then answer with
// neutral values.
ProceduralMaterialServices* gServices = nullptr;

// Gives the installed services, or reports the missing ones and gives null, so each caller must
// test the result. The call text only serves to name the operation in the report.
ProceduralMaterialServices* services(const char* call) {
    if (gServices != nullptr) return gServices;
    reportOnce(formatString("Procedural materials are not available (no procedural-material services are "
                            "installed): %s does nothing",
                            call)
                   .c_str(),
               kReportError, 0);
    return nullptr;
}

// Passes the stored length, so the script string does not depend on a terminating zero.
ScriptString* newText(const StdString& text) { return newScriptStringWithLength(text.data(), uint32_t(text.size())); }
// A null object becomes a null script reference, which lets lookups that find nothing pass their
// result straight through.
ScriptObject* wrapperOf(ReflectedObject* object) {
    return object != nullptr ? getOrCreateScriptWrapper(object) : nullptr;
}

// The material's body after the null check; none without services.
template <typename Result, typename Body>
Result onMaterial(ScriptObject* wrapper, const char* call, Body&& body) {
    // The receiver is typed as a plain ReflectedObject, so the same path serves materials and
    // generated textures; no check here tells the two apart.
    return callOnReceiver<ReflectedObject>(wrapper, [&](ReflectedObject& material) -> Result {
        ProceduralMaterialServices* active = services(call);
        // Result{} is the zero of the call's type: 0, 0.0f, false as 0, or a null reference. A
        // script therefore cannot tell missing services from a real zero by the value alone.
        if (active == nullptr) return Result{};
        return body(*active, material);
    });
}

// As onMaterial, for a change: a frozen material raises instead.
template <typename Body>
void changeMaterial(ScriptObject* wrapper, const char* operation, Body&& body) {
    // The int32_t result is a placeholder to satisfy onMaterial and is dropped. Setters that must
    // give something back capture a local of their own, as setPackageSettingThunk does.
    onMaterial<int32_t>(wrapper, operation, [&](ProceduralMaterialServices& s, ReflectedObject& material) {
        // The frozen state is asked on each change just before the body, so new setters should
        // come through here instead of calling onMaterial directly.
        if (s.isFrozen(material)) {
            // The operation text completes the sentence, so callers pass phrases such as "setting
            // a float input", giving "... is frozen: setting a float input is not allowed".
            raiseScriptInvalidOperationError("The procedural material '%s' is frozen: %s is not allowed",
                                             material.getName(), operation);
            return 0;
        }
        body(s, material);
        return 0;
    });
}

// Gives an owning copy of the text. Callers keep it in a local, since the services take bare
// character pointers.
EngineString utf8(ScriptString* text) { return ScriptStringArg(text).asStdString(); }

// Builds a script string array holding one new string per text, in the same order. Without a
// script manager or its string class the result is null; an empty list still asks for an array, of
// length 0.
ScriptArray* newStringArray(const std::vector<StdString>& texts) {
    ScriptManager* manager = getScriptManager();
    ScriptClass* stringClass = manager != nullptr ? manager->commonClasses().stringClass : nullptr;
    if (stringClass == nullptr) return nullptr;
    ScriptArray* array = newScriptArray(stringClass, int32_t(kScriptArrayRefSize), int32_t(texts.size()));
    // The null test sits in the loop condition, so a failed array allocation skips the filling and
    // null is returned.
    for (size_t i = 0; array != nullptr && i < texts.size(); ++i)
        scriptArraySetRef(array, int32_t(i), reinterpret_cast<ScriptObject*>(newText(texts[i])));
    return array;
}

// Gives null when there is no class cache. Callers must also expect a null class and then return
// no array.
ScriptClass* cachedClass(int32_t index) {
    ScriptClassCache* cache = getScriptClassCache();
    return cache != nullptr ? cache->classAt(index) : nullptr;
}

// ---- Inputs by name ----

uint8_t hasInputThunk(ScriptObject* material, ScriptString* name) {
    // The name is converted before the receiver is looked at, and the local outlives the lambda
    // that captures it by reference. The other calls that take a name follow the same order.
    const EngineString input = utf8(name);
    return onMaterial<uint8_t>(material, "has input", [&](ProceduralMaterialServices& s, ReflectedObject& m) {
        return scriptBoolResult(s.hasInput(m, input.c_str()));
    });
}
uint8_t boolInputThunk(ScriptObject* material, ScriptString* name) {
    const EngineString input = utf8(name);
    return onMaterial<uint8_t>(material, "bool input", [&](ProceduralMaterialServices& s, ReflectedObject& m) {
        return scriptBoolResult(s.boolInput(m, input.c_str()));
    });
}
void setBoolInputThunk(ScriptObject* material, ScriptString* name, int32_t value) {
    const EngineString input = utf8(name);
    changeMaterial(material, "setting a bool input", [&](ProceduralMaterialServices& s, ReflectedObject& m) {
        // The script's bool arrives as an int32_t and is turned into a C++ bool by scriptBoolArg
        // before the services see it.
        s.setBoolInput(m, input.c_str(), scriptBoolArg(value));
    });
}
float floatInputThunk(ScriptObject* material, ScriptString* name) {
    const EngineString input = utf8(name);
    return onMaterial<float>(material, "float input", [&](ProceduralMaterialServices& s, ReflectedObject& m) {
        return s.floatInput(m, input.c_str());
    });
}
void setFloatInputThunk(ScriptObject* material, ScriptString* name, float value) {
    const EngineString input = utf8(name);
    changeMaterial(material, "setting a float input", [&](ProceduralMaterialServices& s, ReflectedObject& m) {
        s.setFloatInput(m, input.c_str(), value);
    });
}
// Four-float inputs (vectors and colours): read into `out`, or written from `value`.
using FourFloatRead = void (ProceduralMaterialServices::*)(ReflectedObject&, const char*, float[4]);
using FourFloatWrite = void (ProceduralMaterialServices::*)(ReflectedObject&, const char*, const float[4]);

// Shared by the vector and colour getters, which differ only in the member function passed as read
// and in the text used for the report.
void readFourFloats(ScriptObject* material, ScriptString* name, float* out, const char* call, FourFloatRead read) {
    const EngineString input = utf8(name);
    // Starts as zeros so that the copy to out below has defined contents even when no services are
    // installed and read never runs.
    float value[4] = {0, 0, 0, 0};
    onMaterial<int32_t>(material, call, [&](ProceduralMaterialServices& s, ReflectedObject& m) {
        (s.*read)(m, input.c_str(), value);
        return 0;
    });
    // The copy happens after onMaterial returns, so the services fill a local buffer and do not
    // write to the script's memory themselves.
    std::memcpy(out, value, sizeof value);
}
// The counterpart of readFourFloats for setters; it goes through changeMaterial and so is refused
// on a frozen material.
void writeFourFloats(ScriptObject* material, ScriptString* name, const float* value, const char* operation,
                     FourFloatWrite write) {
    const EngineString input = utf8(name);
    // The four floats are taken from the script's memory up front, and the services are given this
    // local copy.
    float copy[4];
    std::memcpy(copy, value, sizeof copy);
    changeMaterial(material, operation,
                   [&](ProceduralMaterialServices& s, ReflectedObject& m) { (s.*write)(m, input.c_str(), copy); });
}

// Vectors and colours have the same four-float layout here but reach different services functions,
// so the two pairs of calls are not interchangeable.
void vectorInputThunk(ScriptObject* material, ScriptString* name, float* out) {
    readFourFloats(material, name, out, "vector input", &ProceduralMaterialServices::vectorInput);
}
void setVectorInputThunk(ScriptObject* material, ScriptString* name, const float* value) {
    writeFourFloats(material, name, value, "setting a vector input", &ProceduralMaterialServices::setVectorInput);
}
void colorInputThunk(ScriptObject* material, ScriptString* name, float* out) {
    readFourFloats(material, name, out, "colour input", &ProceduralMaterialServices::colorInput);
}
void setColorInputThunk(ScriptObject* material, ScriptString* name, const float* value) {
    writeFourFloats(material, name, value, "setting a colour input", &ProceduralMaterialServices::setColorInput);
}
int32_t enumInputThunk(ScriptObject* material, ScriptString* name) {
    const EngineString input = utf8(name);
    // Returns the option's index as the services give it; the setter below takes the same kind of
    // index.
    return onMaterial<int32_t>(material, "enumeration input", [&](ProceduralMaterialServices& s, ReflectedObject& m) {
        return s.enumInput(m, input.c_str());
    });
}
// An index outside the option list changes nothing.
void setEnumInputThunk(ScriptObject* material, ScriptString* name, int32_t index) {
    const EngineString input = utf8(name);
    changeMaterial(material, "setting an enumeration input", [&](ProceduralMaterialServices& s, ReflectedObject& m) {
        // With three options, 0 to 2 are passed on, while -1 and 3 are dropped silently. The
        // frozen check has already run, so on a frozen material even an index out of range raises.
        if (index >= 0 && index < s.enumOptionCount(m, input.c_str())) s.setEnumInput(m, input.c_str(), index);
    });
}
ScriptObject* textureInputThunk(ScriptObject* material, ScriptString* name) {
    const EngineString input = utf8(name);
    return onMaterial<ScriptObject*>(material, "texture input", [&](ProceduralMaterialServices& s, ReflectedObject& m) {
        // An input without a texture gives null; otherwise the texture's existing wrapper is
        // reused or one is made.
        return wrapperOf(s.textureInput(m, input.c_str()));
    });
}
void setTextureInputThunk(ScriptObject* material, ScriptString* name, ScriptObject* texture) {
    const EngineString input = utf8(name);
    changeMaterial(material, "setting a texture input", [&](ProceduralMaterialServices& s, ReflectedObject& m) {
        // The services work with engine objects, so the script wrapper is resolved to its object
        // here.
        s.setTextureInput(m, input.c_str(), scriptWrapperEngineObject(texture));
    });
}
uint8_t isInputVisibleThunk(ScriptObject* material, ScriptString* name) {
    const EngineString input = utf8(name);
    return onMaterial<uint8_t>(material, "is input visible", [&](ProceduralMaterialServices& s, ReflectedObject& m) {
        return scriptBoolResult(s.isInputVisible(m, input.c_str()));
    });
}
uint8_t isInputCachedThunk(ScriptObject* material, ScriptString* name) {
    const EngineString input = utf8(name);
    return onMaterial<uint8_t>(material, "is input cached", [&](ProceduralMaterialServices& s, ReflectedObject& m) {
        return scriptBoolResult(s.isInputCached(m, input.c_str()));
    });
}
void setInputCachedThunk(ScriptObject* material, ScriptString* name, int32_t cached) {
    const EngineString input = utf8(name);
    // Switching the caching of an input counts as a change to the material, so it is refused when
    // frozen, while isInputCachedThunk still answers.
    changeMaterial(material, "caching an input", [&](ProceduralMaterialServices& s, ReflectedObject& m) {
        s.setInputCached(m, input.c_str(), scriptBoolArg(cached));
    });
}
void clearInputCachesThunk(ScriptObject* material) {
    changeMaterial(material, "clearing the input caches",
                   [](ProceduralMaterialServices& s, ReflectedObject& m) { s.clearInputCaches(m); });
}

// ---- State and generation ----

int32_t packageSettingThunk(ScriptObject* material) {
    return onMaterial<int32_t>(material, "package setting", [](ProceduralMaterialServices& s, ReflectedObject& m) {
        // A material without package settings answers 4, whereas missing services answer 0 through
        // onMaterial. The test keeps packageSetting from being asked of a material that has none.
        return s.hasPackageSettings(m) ? s.packageSetting(m) : 4;
    });
}
int32_t setPackageSettingThunk(ScriptObject* material, int32_t value) {
    // Stays 0 when the material is frozen, has no package settings or no services are installed,
    // because the body that assigns it then does not run or picks 0 itself. Otherwise it carries
    // what setPackageSetting returned.
    int32_t result = 0;
    changeMaterial(material, "setting the package setting", [&](ProceduralMaterialServices& s, ReflectedObject& m) {
        result = s.hasPackageSettings(m) ? s.setPackageSetting(m, value) : 0;
    });
    return result;
}
int32_t animationIntervalThunk(ScriptObject* material) {
    return onMaterial<int32_t>(
        material, "animation update interval",
        [](ProceduralMaterialServices& s, ReflectedObject& m) { return s.animationInterval(m); });
}
void setAnimationIntervalThunk(ScriptObject* material, int32_t interval) {
    changeMaterial(material, "setting the animation update interval",
                   [&](ProceduralMaterialServices& s, ReflectedObject& m) { s.setAnimationInterval(m, interval); });
}
int32_t loadingBehaviourThunk(ScriptObject* material) {
    return onMaterial<int32_t>(material, "loading behaviour",
                               [](ProceduralMaterialServices& s, ReflectedObject& m) { return s.loadingBehaviour(m); });
}
void setLoadingBehaviourThunk(ScriptObject* material, int32_t fromBool) {
    changeMaterial(material, "setting the loading behaviour", [&](ProceduralMaterialServices& s, ReflectedObject& m) {
        // This setter can store only 0 or 1, since the script side passes a bool. The getter
        // returns the services' number unchanged, so it may give other values that cannot be set
        // back through this call.
        s.setLoadingBehaviour(m, scriptBoolArg(fromBool) ? 1 : 0);
    });
}
// Asks the services for generation through requestGeneration, while regenerateNowThunk calls
// generateNow. Both use the same operation text, so on a frozen material their exceptions read
// alike.
void regenerateThunk(ScriptObject* material) {
    changeMaterial(material, "regenerating",
                   [](ProceduralMaterialServices& s, ReflectedObject& m) { s.requestGeneration(m); });
}
void regenerateNowThunk(ScriptObject* material) {
    changeMaterial(material, "regenerating",
                   [](ProceduralMaterialServices& s, ReflectedObject& m) { s.generateNow(m); });
}
uint8_t isGeneratingThunk(ScriptObject* material) {
    return onMaterial<uint8_t>(material, "is generating", [](ProceduralMaterialServices& s, ReflectedObject& m) {
        // The services give a count of requests, and any count other than zero reads as true: 3 in
        // flight gives true, 0 gives false.
        return scriptBoolResult(s.requestsInFlight(m) != 0);
    });
}
uint8_t hasCachedDataThunk(ScriptObject* material) {
    return onMaterial<uint8_t>(material, "has cached data", [](ProceduralMaterialServices& s, ReflectedObject& m) {
        return scriptBoolResult(s.hasCachedData(m));
    });
}
uint8_t keepsReadableThunk(ScriptObject* material) {
    return onMaterial<uint8_t>(
        material, "keeps pixels readable",
        [](ProceduralMaterialServices& s, ReflectedObject& m) { return scriptBoolResult(s.keepsPixelsReadable(m)); });
}
void setKeepsReadableThunk(ScriptObject* material, int32_t readable) {
    changeMaterial(material, "setting readable pixels", [&](ProceduralMaterialServices& s, ReflectedObject& m) {
        s.setKeepsPixelsReadable(m, scriptBoolArg(readable));
    });
}
// A frozen material is left as it is (no lock check).
void freezeThunk(ScriptObject* material) {
    // Uses onMaterial and not changeMaterial, which would raise on a material that is already
    // frozen. That makes a second freeze harmless to the script.
    onMaterial<int32_t>(material, "freeze", [](ProceduralMaterialServices& s, ReflectedObject& m) {
        if (!s.isFrozen(m)) s.freeze(m);
        return 0;
    });
}
uint8_t isFrozenThunk(ScriptObject* material) {
    return onMaterial<uint8_t>(material, "is frozen", [](ProceduralMaterialServices& s, ReflectedObject& m) {
        return scriptBoolResult(s.isFrozen(m));
    });
}
ScriptString* presetTextThunk(ScriptObject* material) {
    return onMaterial<ScriptString*>(material, "preset text", [](ProceduralMaterialServices& s, ReflectedObject& m) {
        // Reading the preset is allowed on a frozen material; only applying one goes through the
        // frozen check.
        return newText(s.presetText(m));
    });
}
void applyPresetThunk(ScriptObject* material, ScriptString* text) {
    const EngineString preset = utf8(text);
    changeMaterial(material, "applying a preset",
                   [&](ProceduralMaterialServices& s, ReflectedObject& m) { s.applyPresetText(m, preset.c_str()); });
}
ScriptObject* generatedTextureThunk(ScriptObject* material, ScriptString* name) {
    const EngineString texture = utf8(name);
    return onMaterial<ScriptObject*>(material, "generated texture",
                                     [&](ProceduralMaterialServices& s, ReflectedObject& m) {
                                         // A name that matches no generated texture gives the
                                         // script null, by way of wrapperOf.
                                         return wrapperOf(s.findGeneratedTexture(m, texture.c_str()));
                                     });
}
ScriptArray* generatedTexturesThunk(ScriptObject* material) {
    return onMaterial<ScriptArray*>(
        material, "generated textures", [](ProceduralMaterialServices& s, ReflectedObject& m) -> ScriptArray* {
            // The services fill a plain vector first, because the script array needs its length
            // when it is created.
            std::vector<ReflectedObject*> textures;
            s.generatedTextures(m, &textures);
            // The elements are typed with the cached texture base class. If it is not available
            // the script receives null, which differs from the empty array given for a material
            // without textures.
            ScriptClass* element = cachedClass(kScriptCacheTextureBaseClass);
            if (element == nullptr) return nullptr;
            ScriptArray* array = newScriptArray(element, int32_t(kScriptArrayRefSize), int32_t(textures.size()));
            // Order and count follow the vector, and a null entry in it stays a null element.
            for (size_t i = 0; array != nullptr && i < textures.size(); ++i)
                scriptArraySetRef(array, int32_t(i), wrapperOf(textures[i]));
            return array;
        });
}

// Fills a new description object's fields in declaration order.
ScriptObject* newDescription(ScriptClass* descriptionClass, const ProceduralInputDescription& input) {
    ScriptObject* object = newScriptObject(descriptionClass);
    if (object == nullptr) return nullptr;
    // Fields are written by byte offset from the start of the object, so values land in it without
    // running any script setter.
    char* base = reinterpret_cast<char*>(object);
    // The order must follow the 't' letters of kKinds, as t simply counts upward. The same holds
    // for floats with 'f' and lists with 'a'.
    const StdString* texts[] = {&input.name, &input.label, &input.group};
    // Brought to a one-byte 0 or 1 because exactly one byte is copied into the script's bool
    // field.
    const uint8_t hasRange = input.hasRange ? 1 : 0;
    const float floats[] = {input.minimum, input.maximum, input.step};
    const std::vector<StdString>* lists[] = {&input.optionNames, &input.componentLabels};
    // name, label, group, type, has range, minimum, maximum, step, option names, component labels.
    constexpr char kKinds[] = "tttibfffaa";
    // index walks the fields, while t, f and l each count only their own kind. At index 6 the kind
    // is 'f' for the second time, so f is 1 and the maximum is stored; index 9 is the second 'a'
    // and takes the component labels.
    int32_t t = 0, f = 0, l = 0, index = 0;
    void* iterator = nullptr;
    // A null iterator starts the walk and the call moves it on. The mapping rests on field order
    // alone, with no check of names or types, so reordering the script class's fields means
    // changing kKinds and the source arrays too.
    while (ScriptField* field = scriptApi().classNextField(descriptionClass, &iterator)) {
        // kKinds has ten letters, so further fields are left as the new object has them. A class
        // with fewer fields just ends the loop earlier.
        if (index >= 10) break;
        char* slot = base + scriptApi().fieldOffset(field);
        switch (kKinds[index]) {
            case 't':
                // References go through scriptStoreRef and not memcpy, so the script runtime is
                // told about the stored object; plain numbers need no such step.
                scriptStoreRef(slot, reinterpret_cast<ScriptObject*>(newText(*texts[t++])));
                break;
            case 'i':
                std::memcpy(slot, &input.type, sizeof(int32_t));
                break;
            case 'b':
                std::memcpy(slot, &hasRange, 1);
                break;
            case 'f':
                std::memcpy(slot, &floats[f++], sizeof(float));
                break;
            // Stands for 'a', the one remaining letter. A new letter in kKinds needs its own case,
            // or it would be handled as a list.
            default:
                scriptStoreRef(slot, reinterpret_cast<ScriptObject*>(newStringArray(*lists[l++])));
        }
        // Must advance for every field visited, since it is the only link between a field and its
        // kind.
        ++index;
    }
    return object;
}

ScriptArray* inputDescriptionsThunk(ScriptObject* material) {
    return onMaterial<ScriptArray*>(
        material, "input descriptions", [](ProceduralMaterialServices& s, ReflectedObject& m) -> ScriptArray* {
            // Collected completely before any script object is made, so the array length is known.
            std::vector<ProceduralInputDescription> inputs;
            s.inputDescriptions(m, &inputs);
            // One class serves both as the array's element type and as the class of each
            // description that newDescription creates.
            ScriptClass* element = cachedClass(kScriptCacheInputDescriptionClass);
            if (element == nullptr) return nullptr;
            ScriptArray* array = newScriptArray(element, int32_t(kScriptArrayRefSize), int32_t(inputs.size()));
            for (size_t i = 0; array != nullptr && i < inputs.size(); ++i)
                scriptArraySetRef(array, int32_t(i), newDescription(element, inputs[i]));
            return array;
        });
}

// ---- Generated textures ----

int32_t furtherIntegerThunk(ScriptObject* texture) {
    // The receiver is a generated texture here; onMaterial is reused because it needs only a
    // ReflectedObject and the services.
    return onMaterial<int32_t>(texture, "generated texture", [](ProceduralMaterialServices& s, ReflectedObject& t) {
        return s.textureFurtherInteger(t);
    });
}
ScriptObject* owningMaterialThunk(ScriptObject* texture) {
    return onMaterial<ScriptObject*>(texture, "owning material", [](ProceduralMaterialServices& s, ReflectedObject& t) {
        return wrapperOf(s.owningMaterial(t));
    });
}
uint8_t hasUsableDataThunk(ScriptObject* texture) {
    return onMaterial<uint8_t>(texture, "has usable data", [](ProceduralMaterialServices& s, ReflectedObject& t) {
        // Read once into a local so that both comparisons judge the same value. States 0 and 1
        // count as usable and any other, such as 2, does not.
        const int32_t state = s.dataState(t);
        return scriptBoolResult(state == 0 || state == 1);
    });
}
uint8_t isUploadedThunk(ScriptObject* texture) {
    return onMaterial<uint8_t>(texture, "is uploaded", [](ProceduralMaterialServices& s, ReflectedObject& t) {
        // Only the state 4 counts as uploaded; every other value gives false.
        return scriptBoolResult(s.uploadState(t) == 4);
    });
}
ScriptArray* readPixelsThunk(ScriptObject* texture) {
    return onMaterial<ScriptArray*>(
        texture, "read pixels", [](ProceduralMaterialServices& s, ReflectedObject& t) -> ScriptArray* {
            // Both start at 1 and are raised to at least 1 below, so a size of 0 by 0 gives a
            // one-element array and element 0 can be addressed.
            int32_t width = 1, height = 1;
            s.textureSize(t, &width, &height);
            width = width < 1 ? 1 : width;
            height = height < 1 ? 1 : height;
            ScriptClass* element = cachedClass(kScriptCachePackedColorClass);
            // The product is taken in 64 bits because two large int32_t sizes could overflow.
            // 16384 by 16384 is exactly 2^28 and passes; one more column gives null.
            if (element == nullptr || int64_t(width) * height > (int64_t(1) << 28)) return nullptr;
            // The limit above guarantees that this 32-bit product fits. The element size of 4 must
            // match the uint32_t pixels written below.
            ScriptArray* array = newScriptArray(element, 4, width * height);
            // The services write directly into the array's own storage, starting at element 0, so
            // there is no second buffer to copy from.
            if (array != nullptr)
                s.readPixels(t, width, height, static_cast<uint32_t*>(getScriptArrayElementAddress(array, 0, 4)));
            return array;
        });
}

// ---- The manager ----

void stopAllThunk() {
    // Has no material as receiver, so it uses callStatic and tests the services itself.
    callStatic([] {
        if (ProceduralMaterialServices* active = services("stop all generation")) active->stopAll();
    });
}
uint8_t isSupportedThunk() {
    // Answers true whether or not services are installed, so a script cannot use it to find out if
    // the other calls will have an effect.
    return callStatic([] { return scriptBoolResult(true); });
}
int32_t workerUsageThunk() {
    return callStatic([] {
        ProceduralMaterialServices* active = services("worker usage");
        // 0 is both the answer without services and a value the services may return.
        return active != nullptr ? active->workerUsage() : 0;
    });
}
void setWorkerUsageThunk(int32_t usage) {
    callStatic([=] {
        // The usage number is passed on without a range check here.
        if (ProceduralMaterialServices* active = services("set worker usage")) active->setWorkerUsage(usage);
    });
}

// Joins the class prefix to the literal name at compile time, so name must be a string literal.
// The cast drops the signature, leaving the match with the script declaration to whoever edits the
// table.
#define MATERIAL(name, function) \
    { "Engine.Rendering.GeneratedMaterial::" name, reinterpret_cast<const void*>(&function) }
#define TEXTURE(name, function) \
    { "Engine.Rendering.GeneratedTexture::" name, reinterpret_cast<const void*>(&function) }

// Each entry holds its name and function together, so entries may be reordered freely. Both
// texture and material calls stand here and are registered in one step.
const BindingCall kMaterialCalls[] = {
    MATERIAL("HasInput", hasInputThunk),
    MATERIAL("GetInputBool", boolInputThunk),
    MATERIAL("SetInputBool", setBoolInputThunk),
    MATERIAL("GetInputFloat", floatInputThunk),
    MATERIAL("SetInputFloat", setFloatInputThunk),
    MATERIAL("GetInputVectorInternal", vectorInputThunk),
    MATERIAL("SetInputVectorInternal", setVectorInputThunk),
    MATERIAL("GetInputColorInternal", colorInputThunk),
    MATERIAL("SetInputColorInternal", setColorInputThunk),
    MATERIAL("GetInputEnum", enumInputThunk),
    MATERIAL("SetInputEnum", setEnumInputThunk),
    MATERIAL("GetInputTexture", textureInputThunk),
    MATERIAL("SetInputTexture", setTextureInputThunk),
    MATERIAL("IsInputVisible", isInputVisibleThunk),
    MATERIAL("IsInputCached", isInputCachedThunk),
    MATERIAL("CacheInput", setInputCachedThunk),
    MATERIAL("ClearInputCaches", clearInputCachesThunk),
    MATERIAL("GetPackageSetting", packageSettingThunk),
    MATERIAL("SetPackageSetting", setPackageSettingThunk),
    MATERIAL("GetAnimationUpdateInterval", animationIntervalThunk),
    MATERIAL("SetAnimationUpdateInterval", setAnimationIntervalThunk),
    MATERIAL("GetLoadingBehaviour", loadingBehaviourThunk),
    MATERIAL("SetGeneratedAtLoad", setLoadingBehaviourThunk),
    MATERIAL("Regenerate", regenerateThunk),
    MATERIAL("RegenerateNow", regenerateNowThunk),
    MATERIAL("GetIsGenerating", isGeneratingThunk),
    MATERIAL("GetHasCachedData", hasCachedDataThunk),
    MATERIAL("GetKeepsPixelsReadable", keepsReadableThunk),
    MATERIAL("SetKeepsPixelsReadable", setKeepsReadableThunk),
    MATERIAL("Freeze", freezeThunk),
    MATERIAL("GetIsFrozen", isFrozenThunk),
    MATERIAL("GetPresetText", presetTextThunk),
    MATERIAL("ApplyPresetText", applyPresetThunk),
    MATERIAL("GetGeneratedTexture", generatedTextureThunk),
    MATERIAL("GetGeneratedTextures", generatedTexturesThunk),
    MATERIAL("GetInputDescriptions", inputDescriptionsThunk),
    TEXTURE("GetFurtherInteger", furtherIntegerThunk),
    TEXTURE("GetOwningMaterial", owningMaterialThunk),
    TEXTURE("GetHasUsableData", hasUsableDataThunk),
    TEXTURE("GetIsUploaded", isUploadedThunk),
    TEXTURE("ReadPixels", readPixelsThunk),
};

// These use the material prefix as well, because the script side declares them on the same class
// even though they take no instance and are registered separately.
const BindingCall kManagerCalls[] = {
    MATERIAL("StopAllGeneration", stopAllThunk),
    MATERIAL("GetIsSupported", isSupportedThunk),
    MATERIAL("GetWorkerUsage", workerUsageThunk),
    MATERIAL("SetWorkerUsage", setWorkerUsageThunk),
};
#undef MATERIAL
#undef TEXTURE

}  // namespace

// Stores the pointer without taking ownership, so the installed object must outlive its use by
// these calls; passing null uninstalls it. The parameter hides the services() function inside this
// body.
void setProceduralMaterialServices(ProceduralMaterialServices* services) { gServices = services; }
// Returns the raw pointer without the report that services() makes, so callers can test for null
// quietly.
ProceduralMaterialServices* getProceduralMaterialServices() { return gServices; }

// The table's length is not passed separately, so a new entry in kMaterialCalls needs no change
// here.
void registerProceduralMaterialBindings() { registerBindingCalls(kMaterialCalls); }
// Independent of the registration above; both must run for all the calls to be available.
void registerProceduralManagerBindings() { registerBindingCalls(kManagerCalls); }

}  // namespace engine
