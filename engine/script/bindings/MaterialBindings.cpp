// The material and shader calls of scripts: material creation, values by
// property name id (single values and arrays), texture scale and offset,
// keywords, tags, passes and the set-pass call that immediate drawing reads,
// interpolation between materials; shader look-up and queries; and the global
// shader state's keywords and values.

#include <cstring>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "drawing/nodes/ShaderPassLookup.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/KeywordRegistry.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderNameRegistry.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "gfx/device/shaders/ShaderVariantSet.h"
#include "gfx/textures/TextureBase.h"
#include "loading/BuiltinResourceTable.h"
#include "math/Matrix4x4.h"
#include "objects/model/ObjectRegistry.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/MaterialSetPass.h"
#include "script/bindings/ScriptArgumentObjects.h"
#include "script/bindings/ScriptStringArg.h"
#include "script/bindings/ScriptValueLists.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptExceptions.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine {

namespace {

// Serves the material, shader and variant set calls of scripts: each function resolves its script
// arguments and passes the work to a native object. Values by property id go to one material
// through callOnReceiver, or to the shader pass context for the global calls, and arrays and lists
// share helpers. Array reads first have the property table built and copy its bytes out before
// they make or fill anything for the script. This variable is the state kept between calls:
// setPass writes it, and the two functions near the end of the file hand it out and reset it.
ScriptSetPassResult gSetPassResult;

// The text is kept in a local so that the pointer from c_str() stays valid during the look-up.
PropertyNameId scriptStringToPropertyId(ScriptString* name) {
    const EngineString text = ScriptStringArg(name).asStdString();
    return propertyIdOf(text.c_str());
}

// The table a reader of arrays looks at, built first when it is not.
const PropertyTable* builtProperties(MaterialAsset& material) {
    // Either no data or data not yet built leads to a rebuild. The pointer is fetched again
    // afterwards, because the rebuild may have given the material other data. Callers still have
    // to handle null.
    MaterialSharedData* shared = material.sharedData();
    if (shared == nullptr || !shared->isBuilt()) material.rebuildProperties();
    shared = material.sharedData();
    return shared != nullptr ? &shared->properties : nullptr;
}

// ---- Creation ----

void createWithShaderText(ScriptObject* self, ScriptString*) {
    // The script's text is ignored: the call reports an error and goes on with the fallback
    // shader, so the script's object still gets a native material. It runs under callStatic
    // because self has no native object yet that callOnReceiver could resolve.
    callStatic([self] {
        reportError("Creating a material from shader source text is not available; the fallback shader is used", 0,
                    __FILE__, __LINE__, kReportError, 0);
        MaterialAsset* material = MaterialAsset::createForShader(getFallbackShader(), 0);
        if (material != nullptr && self != nullptr) bindWrapperToNative(self, material);
    });
}
// A new material made from a shader or a material; a null source raises.
template <typename Source, MaterialAsset* (*Create)(Source*, uint32_t)>
void createFrom(ScriptObject* self, ScriptObject* source) {
    // The factory is a template argument, so the shader and the material form share this body. The
    // source is resolved before anything is created; when that fails, the wrapper stays unbound
    // and no material is left behind.
    callStatic([self, source] {
        Source* from = scriptArgumentObject<Source>(source);
        if (from == nullptr) {
            raiseNullReferenceError();
            return;
        }
        MaterialAsset* material = Create(from, 0);
        // Ties the new material to the wrapper the script already holds; later calls find the
        // native object through it.
        if (material != nullptr && self != nullptr) bindWrapperToNative(self, material);
    });
}
void copyPropertiesFromMaterial(ScriptObject* self, ScriptObject* source) {
    callStatic([self, source] {
        MaterialAsset* from = scriptArgumentObject<MaterialAsset>(source);
        // The target is looked up only when the source was found, so the single null check below
        // covers both.
        MaterialAsset* to = from != nullptr ? scriptArgumentObject<MaterialAsset>(self) : nullptr;
        if (to == nullptr) {
            raiseNullReferenceError();
            return;
        }
        to->copyPropertiesFrom(*from);
    });
}

// ---- Values ----

ScriptObject* getShader(ScriptObject* self) {
    // Scripts get the fallback shader's wrapper when the material has no shader of its own to
    // give.
    return callOnReceiver<MaterialAsset>(
        self, [](MaterialAsset& m) { return getOrCreateScriptWrapper(m.shaderOrFallback()); });
}
void setShader(ScriptObject* self, ScriptObject* shader) {
    // Unlike the creation calls, a shader that does not resolve raises nothing here; the null is
    // passed on to the material.
    callOnReceiver<MaterialAsset>(
        self, [shader](MaterialAsset& m) { m.setShader(scriptArgumentObject<ShaderAsset>(shader)); });
}
void setFloat(ScriptObject* self, int32_t id, float value) {
    callOnReceiver<MaterialAsset>(self, [id, value](MaterialAsset& m) { m.setFloat(id, value); });
}
float getFloat(ScriptObject* self, int32_t id) {
    return callOnReceiver<MaterialAsset>(self, [id](MaterialAsset& m) { return m.getFloat(id); });
}
void setVector(ScriptObject* self, int32_t id, const Vector4* value) {
    callOnReceiver<MaterialAsset>(self, [id, value](MaterialAsset& m) { m.setVector(id, *value); });
}
void getVector(ScriptObject* self, int32_t id, Vector4* out) {
    callOnReceiver<MaterialAsset>(self, [id, out](MaterialAsset& m) {
        // The result is copied out as bytes, which asks no alignment of the script's struct.
        const Vector4 value = m.getVector(id);
        std::memcpy(out, &value, sizeof value);
    });
}
void setMatrix(ScriptObject* self, int32_t id, const Matrix4x4* value) {
    callOnReceiver<MaterialAsset>(self, [id, value](MaterialAsset& m) {
        // The material takes a matrix as 16 floats, so the 64 bytes are copied into a float array
        // first and not read through a cast pointer.
        float values[16];
        std::memcpy(values, value, sizeof values);
        m.setMatrix(id, values);
    });
}
void getMatrix(ScriptObject* self, int32_t id, Matrix4x4* out) {
    // 64 is the size in bytes of 16 floats and must equal the size of the script's matrix struct.
    callOnReceiver<MaterialAsset>(
        self, [id, out](MaterialAsset& m) { std::memcpy(static_cast<void*>(out), m.getMatrix(id), 64); });
}
void setTexture(ScriptObject* self, int32_t id, ScriptObject* texture) {
    callOnReceiver<MaterialAsset>(
        self, [id, texture](MaterialAsset& m) { m.setTexture(id, scriptArgumentObject<TextureBase>(texture)); });
}
ScriptObject* getTexture(ScriptObject* self, int32_t id) {
    return callOnReceiver<MaterialAsset>(self,
                                         [id](MaterialAsset& m) { return getOrCreateScriptWrapper(m.getTexture(id)); });
}
// A buffer wrapper's device id is its engine record's fourth word; 0 for null.
uint32_t bufferDeviceId(ScriptObject* buffer) {
    const void* record = scriptWrapperNativePointer(buffer);
    if (record == nullptr) return 0;
    uint32_t id = 0;
    // The fourth word starts at byte 12, after three words of 4 bytes. A change to the record's
    // layout has to be made here too.
    std::memcpy(&id, static_cast<const char*>(record) + 3 * sizeof(uint32_t), sizeof id);
    return id;
}
void setBuffer(ScriptObject* self, int32_t id, ScriptObject* buffer) {
    // A null buffer is passed on as device id 0.
    callOnReceiver<MaterialAsset>(self, [id, buffer](MaterialAsset& m) { m.setBuffer(id, bufferDeviceId(buffer)); });
}
// The four numbers are the scale in x and y and the offset in z and w; the two setters below rely
// on the same order.
void getTextureScaleOffset(ScriptObject* self, ScriptString* name, Vector4* out) {
    const PropertyNameId id = scriptStringToPropertyId(name);
    callOnReceiver<MaterialAsset>(self, [id, out](MaterialAsset& m) {
        const Vector4 value = m.getTextureScaleOffset(id);
        std::memcpy(out, &value, sizeof value);
    });
}
void setTextureOffset(ScriptObject* self, ScriptString* name, const Vector2* offset) {
    const PropertyNameId id = scriptStringToPropertyId(name);
    callOnReceiver<MaterialAsset>(self, [id, offset](MaterialAsset& m) {
        // Scale and offset are stored together, so the scale is read and written back unchanged.
        // With (2, 3, 0, 0) stored, an offset of (0.5, 0.25) gives (2, 3, 0.5, 0.25).
        const Vector4 current = m.getTextureScaleOffset(id);
        m.setTextureScaleOffset(id, Vector2(current.x, current.y), *offset);
    });
}
void setTextureScale(ScriptObject* self, ScriptString* name, const Vector2* scale) {
    const PropertyNameId id = scriptStringToPropertyId(name);
    callOnReceiver<MaterialAsset>(self, [id, scale](MaterialAsset& m) {
        // The mirror case: z and w are written back so that the offset survives a change of scale.
        const Vector4 current = m.getTextureScaleOffset(id);
        m.setTextureScaleOffset(id, *scale, Vector2(current.z, current.w));
    });
}
uint8_t hasProperty(ScriptObject* self, int32_t id) {
    return callOnReceiver<MaterialAsset>(self, [id](MaterialAsset& m) { return scriptBoolResult(m.hasProperty(id)); });
}

// ---- Arrays ----

void storeFloats(MaterialAsset& m, PropertyNameId id, const float* values, int32_t count) {
    // This function and the next two give the material's array setters one common shape, so that
    // they can serve as template arguments of setValueArray and setValueList.
    m.setFloatArray(id, values, count);
}
void storeVectors(MaterialAsset& m, PropertyNameId id, const Vector4* values, int32_t count) {
    m.setVectorArray(id, values, count);
}
void storeMatrices(MaterialAsset& m, PropertyNameId id, const Matrix4x4* values, int32_t count) {
    // The matrices are handed over as floats, but the count stays the number of matrices: two
    // matrices are passed as 2, not as 32.
    m.setMatrixArray(id, reinterpret_cast<const float*>(values), count);
}
// A pointer type that depends on the element, so a store function for another element type does
// not compile as the argument.
template <typename Element>
using StoreValues = void (*)(MaterialAsset&, PropertyNameId, const Element*, int32_t);

// The array form: all of the array's elements; an empty or null array changes nothing.
template <typename Element, StoreValues<Element> Store>
void setValueArray(ScriptObject* self, int32_t id, ScriptArray* values) {
    callOnReceiver<MaterialAsset>(self, [id, values](MaterialAsset& m) {
        const int32_t count = values != nullptr ? getScriptArrayLengthDirect(values) : 0;
        // The address of element 0 is asked for only when there is one.
        if (count > 0)
            Store(m, id, static_cast<const Element*>(getScriptArrayElementAddress(values, 0, int32_t(sizeof(Element)))),
                  count);
    });
}
// The list form: the list's items in use, as the array form takes the array's.
template <typename Element, StoreValues<Element> Store>
void setValueList(ScriptObject* self, int32_t id, ScriptObject* values) {
    callOnReceiver<MaterialAsset>(self, [id, values](MaterialAsset& m) {
        // The list's backing array can be longer than the list, so the count comes from the list
        // and not from the array: 3 items in an array of 4 store 3 values. Both start out empty,
        // so nothing is stored unless the reader fills them in.
        ScriptArray* items = nullptr;
        int32_t count = 0;
        readScriptValueList(values, &items, &count);
        if (count > 0)
            Store(m, id, static_cast<const Element*>(getScriptArrayElementAddress(items, 0, int32_t(sizeof(Element)))),
                  count);
    });
}

// The property's stored values and their count; 0 when it is absent or holds none.
const void* storedValues(MaterialAsset& material, PropertyNameId id, int32_t kind, int32_t* count) {
    *count = 0;
    // Going through builtProperties matters: a table that is not built yet could miss properties
    // the material has.
    const PropertyTable* table = builtProperties(material);
    if (table == nullptr) return nullptr;
    // The kind is part of the look-up, so the caller's element size has to fit the kind it asks
    // for. A negative position means there is no such entry.
    const int32_t position = table->findEntry(kind, id);
    if (position < 0) return nullptr;
    // An entry without array data is a single value and counts as an array of one, so a float set
    // alone can be read back as an array of length 1. The returned pointer leads into the property
    // table, so callers copy from it before doing anything that could change the table.
    const PropertyArrayRef values = table->getArrayAt(position);
    *count = values.data != nullptr ? values.count : 1;
    // A negative count is brought to 0, so callers can use it as a size.
    if (*count <= 0) *count = 0;
    return values.data != nullptr ? values.data : table->valueAt(position);
}

// A new script array of the property's stored values; null when the property
// is absent or holds none.
ScriptArray* readValueArray(MaterialAsset& material, PropertyNameId id, int32_t kind, ScriptClass* elementClass,
                            int32_t elementSize) {
    int32_t count = 0;
    const void* data = storedValues(material, id, kind, &count);
    // A missing element class also answers null, as no array could be made for it.
    if (count <= 0 || elementClass == nullptr) return nullptr;
    // The bytes first: making the array may run the collector, never the table.
    DynamicArray<uint8_t> copy(kMemScratch);
    // The size is count times element size: 3 vectors of 16 bytes take 48. The same number of
    // bytes is read from the table, so elementSize must be the size the table stores for this
    // kind.
    copy.resize(uint32_t(count) * uint32_t(elementSize));
    std::memcpy(copy.data(), data, copy.size());
    ScriptArray* array = newScriptArray(elementClass, elementSize, count);
    if (array == nullptr) return nullptr;
    // The bytes go in without conversion, so the script's element struct must have the same layout
    // as the stored value.
    std::memcpy(getScriptArrayElementAddress(array, 0, elementSize), copy.data(), copy.size());
    return array;
}
// The list form of the reads: the list holds the stored values, none when the
// property is absent. A null list raises, as there is nowhere to put them.
template <int32_t Kind, int32_t ElementSize>
void fillValueList(ScriptObject* self, int32_t id, ScriptObject* values) {
    callOnReceiver<MaterialAsset>(self, [id, values](MaterialAsset& m) {
        if (values == nullptr) {
            raiseScriptArgumentNullError("values");
            return;
        }
        int32_t count = 0;
        // When the property is absent the count is 0, yet the list is still passed to the fill
        // call below, so that old items do not stay in it.
        const void* data = storedValues(m, id, Kind, &count);
        DynamicArray<uint8_t> copy(kMemScratch);
        copy.resize(uint32_t(count) * uint32_t(ElementSize));
        // Skipped for an empty result, as the data pointer may then be null.
        if (count > 0) std::memcpy(copy.data(), data, copy.size());
        fillScriptValueList(values, ElementSize, copy.data(), count);
    });
}
ScriptArray* getFloatArray(ScriptObject* self, int32_t id) {
    return callOnReceiver<MaterialAsset>(self, [id](MaterialAsset& m) {
        ScriptManager* scripts = getScriptManager();
        // The class of a float comes from the manager's common classes, while the vector, colour
        // and matrix classes come from the class cache. Without a manager the class is null and
        // the script gets null.
        ScriptClass* floatClass = scripts != nullptr ? scripts->commonClasses().singleClass : nullptr;
        return readValueArray(m, id, kPropertyFloat, floatClass, int32_t(sizeof(float)));
    });
}
ScriptArray* getVectorArray(ScriptObject* self, int32_t id) {
    return callOnReceiver<MaterialAsset>(self, [id](MaterialAsset& m) {
        return readValueArray(m, id, kPropertyVector, cachedScriptClass(kScriptCacheVector4Class), 16);
    });
}
// Colours and vectors are stored as the same kind, four floats in 16 bytes. Only the element class
// of the script array differs, so values set as vectors can be read as colours.
ScriptArray* getColorArray(ScriptObject* self, int32_t id) {
    return callOnReceiver<MaterialAsset>(self, [id](MaterialAsset& m) {
        return readValueArray(m, id, kPropertyVector, cachedScriptClass(kScriptCacheColorClass), 16);
    });
}
ScriptArray* getMatrixArray(ScriptObject* self, int32_t id) {
    return callOnReceiver<MaterialAsset>(self, [id](MaterialAsset& m) {
        return readValueArray(m, id, kPropertyMatrix, cachedScriptClass(kScriptCacheMatrixClass), 64);
    });
}

// ---- Interpolation, queue and emission ----

MaterialAsset* builtOrNull(ScriptObject* wrapper) {
    // Has the property table built as well, so that lerpMaterials does not blend from or into an
    // unfinished table.
    MaterialAsset* material = scriptArgumentObject<MaterialAsset>(wrapper);
    if (material != nullptr) builtProperties(*material);
    return material;
}
void lerpMaterials(ScriptObject* self, ScriptObject* start, ScriptObject* end, float t) {
    callStatic([=] {
        // The three materials are resolved one after the other, and a failure leaves the rest
        // null, so one check on the target covers them all.
        MaterialAsset* from = builtOrNull(start);
        MaterialAsset* to = from != nullptr ? builtOrNull(end) : nullptr;
        MaterialAsset* target = to != nullptr ? builtOrNull(self) : nullptr;
        if (target == nullptr) {
            raiseNullReferenceError();
            return;
        }
        // Holds the factor between 0 and 1: 1.5 becomes 1 and gives the end material's values, and
        // -0.2 becomes 0 and gives the start's.
        const float clamped = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        // Must come before the data is fetched: the blend writes into the target's block, and on a
        // block still shared it would change the other materials too.
        target->unshareData();
        MaterialSharedData* shared = target->sharedData();
        if (shared == nullptr || from->sharedData() == nullptr || to->sharedData() == nullptr) return;
        // Cached pass state was made from the old values, so it is dropped before they change.
        shared->clearPassCache();
        // The sources' data is fetched only now, after the unsharing, so a target that is also the
        // start or the end is read from its current block.
        shared->properties.lerp(from->sharedData()->properties, to->sharedData()->properties, clamped);
    });
}
int32_t getRenderQueue(ScriptObject* self) {
    // This is the queue in effect, which need not be the custom one that setRenderQueue stores.
    return callOnReceiver<MaterialAsset>(self, [](MaterialAsset& m) { return m.getRenderQueue(); });
}
void setRenderQueue(ScriptObject* self, int32_t queue) {
    callOnReceiver<MaterialAsset>(self, [queue](MaterialAsset& m) {
        // The comparison is with the custom queue, not the one in effect. A value that equals the
        // effective queue but differs from the custom one is therefore still stored, and only a
        // true repeat is skipped.
        if (m.customRenderQueue() != queue) m.setCustomRenderQueue(queue);
    });
}
int32_t getEmissionFlags(ScriptObject* self) {
    return callOnReceiver<MaterialAsset>(self, [](MaterialAsset& m) { return m.optionWord(); });
}
void setEmissionFlags(ScriptObject* self, int32_t flags) {
    // The whole word is replaced, so a script that wants to change one flag has to read the others
    // first and pass them back.
    callOnReceiver<MaterialAsset>(self, [flags](MaterialAsset& m) { m.setOptionWord(flags); });
}

// ---- Keywords, tags and passes ----

void enableKeyword(ScriptObject* self, ScriptString* name) {
    // Converted outside the lambda, which only borrows the text by reference; the local lives
    // until the call is over. The other calls that take names follow the same pattern.
    const EngineString text = ScriptStringArg(name).asStdString();
    callOnReceiver<MaterialAsset>(self, [&text](MaterialAsset& m) { m.enableKeyword(text.c_str()); });
}
void disableKeyword(ScriptObject* self, ScriptString* name) {
    const EngineString text = ScriptStringArg(name).asStdString();
    callOnReceiver<MaterialAsset>(self, [&text](MaterialAsset& m) { m.disableKeyword(text.c_str()); });
}
uint8_t isKeywordEnabled(ScriptObject* self, ScriptString* name) {
    const EngineString text = ScriptStringArg(name).asStdString();
    return callOnReceiver<MaterialAsset>(
        self, [&text](MaterialAsset& m) { return scriptBoolResult(m.isKeywordEnabled(text.c_str())); });
}
ScriptArray* getKeywordNames(ScriptObject* self) {
    return callOnReceiver<MaterialAsset>(self, [](MaterialAsset& m) -> ScriptArray* {
        const StringList names = m.getKeywordNames();
        ScriptManager* scripts = getScriptManager();
        ScriptClass* stringClass = scripts != nullptr ? scripts->commonClasses().stringClass : nullptr;
        // Without keywords the script gets an array of length 0, not null. Null means that the
        // array could not be made.
        ScriptArray* array = newScriptArray(stringClass, int32_t(kScriptArrayRefSize), int32_t(names.size()));
        if (array == nullptr) return nullptr;
        for (size_t i = 0; i < names.size(); ++i) {
            // The elements are references to string objects, so they are set one by one and not
            // copied in as bytes the way readValueArray does it.
            scriptArraySetRef(array, int32_t(i),
                              reinterpret_cast<ScriptObject*>(newScriptStringUtf8(names[i].c_str())));
        }
        return array;
    });
}
void setKeywordNames(ScriptObject* self, ScriptArray* names) {
    StringList list;
    // A null array counts as empty. The empty list is still passed on, so unlike setValueArray
    // this call does not stop at an empty input.
    const int32_t count = names != nullptr ? getScriptArrayLengthDirect(names) : 0;
    list.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const EngineString text =
            convertScriptStringToUtf8(reinterpret_cast<ScriptString*>(getScriptArrayRef(names, i)));
        list[size_t(i)] = text.c_str();
    }
    callOnReceiver<MaterialAsset>(self, [&list](MaterialAsset& m) { m.setKeywordNames(list); });
}
ScriptString* getTag(ScriptObject* self, ScriptString* tag, int32_t searchFallbacks, ScriptString* defaultValue) {
    const EngineString tagText = ScriptStringArg(tag).asStdString();
    const EngineString defaultText = ScriptStringArg(defaultValue).asStdString();
    return callOnReceiver<MaterialAsset>(self, [&](MaterialAsset& m) {
        // The flag is turned round: scripts say whether to search the fallbacks, the material is
        // told whether to leave them out. A script's 1 is passed on as false.
        return newScriptStringUtf8(m.getTag(tagText.c_str(), !scriptBoolArg(searchFallbacks), defaultText.c_str()));
    });
}
void setOverrideTag(ScriptObject* self, ScriptString* tag, ScriptString* value) {
    const EngineString tagText = ScriptStringArg(tag).asStdString();
    const EngineString valueText = ScriptStringArg(value).asStdString();
    callOnReceiver<MaterialAsset>(self, [&](MaterialAsset& m) { m.setTag(tagText.c_str(), valueText.c_str()); });
}
int32_t getPassCount(ScriptObject* self) {
    return callOnReceiver<MaterialAsset>(self, [](MaterialAsset& m) { return m.getPassCount(); });
}
uint8_t setPass(ScriptObject* self, int32_t pass) {
    return callOnReceiver<MaterialAsset>(self, [pass](MaterialAsset& m) -> uint8_t {
        // Valid passes run from 0 to the count minus 1: with 3 passes, 2 is accepted and 3 is
        // reported with the material's name. This and the next two early returns leave the
        // recorded result as it was.
        if (pass < 0 || pass >= m.getPassCount()) {
            reportError(formatString("Shader pass %d does not exist on material '%s'", pass, m.getName()).c_str(), 0,
                        __FILE__, __LINE__, kReportError, m.getInstanceId());
            return 0;
        }
        // A pass ruled out by the quality check answers false without a report, as that is not a
        // mistake in the script.
        if (!isPassAllowedByQuality(pass, &m)) return 0;
        ShaderPassContext* context = getShaderPassContext();
        if (context == nullptr) return 0;
        // The shader is recorded by instance id, next to the pass state that applyPass returns.
        // Both fields are written even when the state is null; the script then gets false and a
        // reader of the record finds no state.
        gSetPassResult.shader = m.getShaderRef().instanceId;
        gSetPassResult.passState = m.applyPass(pass, *context, 0, true);
        return scriptBoolResult(gSetPassResult.passState != nullptr);
    });
}
ScriptString* getPassName(ScriptObject* self, int32_t pass) {
    return callOnReceiver<MaterialAsset>(self, [pass](MaterialAsset& m) {
        const char* name = m.getPassName(pass);
        // A pass without a name gives an empty string, so the script never receives null on that
        // account.
        return newScriptStringUtf8(name != nullptr ? name : "");
    });
}
int32_t findPass(ScriptObject* self, ScriptString* name) {
    const EngineString text = ScriptStringArg(name).asStdString();
    return callOnReceiver<MaterialAsset>(self, [&text](MaterialAsset& m) { return m.findPass(text.c_str()); });
}

// ---- Shaders ----

ScriptObject* findShader(ScriptString* name) {
    const EngineString text = ScriptStringArg(name).asStdString();
    return callStatic([&text]() -> ScriptObject* {
        ShaderNameRegistry* registry = getShaderNameRegistry();
        // A missing registry and an unknown name are not errors here: neither raises, and scripts
        // have to test the result for null.
        return registry != nullptr ? getOrCreateScriptWrapper(registry->findShader(text.c_str())) : nullptr;
    });
}
ScriptObject* findBuiltinShader(ScriptString* name) {
    const EngineString text = ScriptStringArg(name).asStdString();
    return callStatic([&text]() -> ScriptObject* {
        BuiltinResourceTable* table = getBuiltinResourceTable();
        // The table is searched by class as well as by name, so a built-in resource of another
        // class under the same name is not returned.
        return table != nullptr ? getOrCreateScriptWrapper(table->find(ShaderAsset::staticDescriptor(), text.c_str()))
                                : nullptr;
    });
}
int32_t propertyToId(ScriptString* name) {
    // The ids returned here are the ones the calls by id take, so a script can look a name up once
    // and keep the number.
    return callStatic([name] { return int32_t(scriptStringToPropertyId(name)); });
}
uint8_t isShaderSupported(ScriptObject* self) {
    return callOnReceiver<ShaderAsset>(self, [](ShaderAsset& s) { return scriptBoolResult(s.isSupported()); });
}
void setMaximumLod(ScriptObject* self, int32_t level) {
    callOnReceiver<ShaderAsset>(self, [level](ShaderAsset& s) { s.setLevelOverride(level); });
}
int32_t getShaderRenderQueue(ScriptObject* self) {
    return callOnReceiver<ShaderAsset>(self, [](ShaderAsset& s) {
        // A shader without runtime data answers with the default queue, so callers get a usable
        // number in either case.
        return s.runtimeData() != nullptr ? s.runtimeData()->renderQueue : kDefaultRenderQueue;
    });
}
int32_t getShaderTagMode(ScriptObject* self) {
    return callOnReceiver<ShaderAsset>(
        self, [](ShaderAsset& s) { return s.runtimeData() != nullptr ? s.runtimeData()->tagChoice : 0; });
}

// ---- The global shader state ----

template <typename Change>
void changeGlobalKeyword(ScriptString* name, Change&& change) {
    // Shared by the three global keyword calls: it resolves the context and the keyword's index,
    // and the callable does the rest on the context's own set. Without a context the callable is
    // not run.
    const EngineString text = ScriptStringArg(name).asStdString();
    callStatic([&] {
        ShaderPassContext* context = getShaderPassContext();
        if (context != nullptr) change(context->keywords, keywordIndexForName(text.c_str()));
    });
}
void enableGlobalKeyword(ScriptString* name) {
    changeGlobalKeyword(name, [](KeywordSet& set, int32_t index) { set.enable(index); });
}
void disableGlobalKeyword(ScriptString* name) {
    changeGlobalKeyword(name, [](KeywordSet& set, int32_t index) { set.disable(index); });
}
uint8_t isGlobalKeywordEnabled(ScriptString* name) {
    // Starts as false because the callable may not run at all; without a context a keyword counts
    // as disabled.
    bool enabled = false;
    changeGlobalKeyword(name, [&enabled](KeywordSet& set, int32_t index) { enabled = set.isEnabled(index); });
    return scriptBoolResult(enabled);
}
void setGlobalTexture(int32_t id, ScriptObject* texture) {
    callStatic([id, texture] {
        if (ShaderPassContext* context = getShaderPassContext())
            context->properties.setTexture(id, scriptArgumentObject<TextureBase>(texture));
    });
}
void setGlobalBuffer(int32_t id, ScriptObject* buffer) {
    callStatic([id, buffer] {
        if (ShaderPassContext* context = getShaderPassContext())
            // Set, or added when the table has no entry of the id: adding every
            // time would leave readers the first value.
            context->properties.setBuffer(id, bufferDeviceId(buffer), 0);
    });
}
template <int32_t Kind, int32_t ElementSize>
void storeGlobalValues(int32_t id, ScriptArray* items, int32_t count) {
    ShaderPassContext* context = getShaderPassContext();
    // The count is tested before the items are touched, which lets the array form pass a null
    // array with a count of 0.
    if (context == nullptr || count <= 0) return;
    // The element size is used twice, for the address in the script's array and for the size in
    // the property table, so Kind and ElementSize have to belong together, as 4 with floats and 64
    // with matrices.
    context->properties.setValues(id, Kind, getScriptArrayElementAddress(items, 0, ElementSize), ElementSize, count);
}
template <int32_t Kind, int32_t ElementSize>
void setGlobalValueArray(int32_t id, ScriptArray* values) {
    callStatic([id, values] {
        storeGlobalValues<Kind, ElementSize>(id, values, values != nullptr ? getScriptArrayLengthDirect(values) : 0);
    });
}
// The list form: the list's items in use; a null or empty list changes nothing, as the array form.
template <int32_t Kind, int32_t ElementSize>
void setGlobalValueList(int32_t id, ScriptObject* values) {
    callStatic([id, values] {
        ScriptArray* items = nullptr;
        int32_t count = 0;
        readScriptValueList(values, &items, &count);
        storeGlobalValues<Kind, ElementSize>(id, items, count);
    });
}

// ---- Shader variant sets ----

void createVariantSet(ScriptObject* self) {
    callStatic([self] {
        // The cast to ShaderVariantSet holds because the object is created from that class's own
        // descriptor.
        auto* set = static_cast<ShaderVariantSet*>(
            createObjectOfClass(ShaderVariantSet::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        if (set == nullptr) return;
        set->resetToDefaults();
        if (self != nullptr) bindWrapperToNative(self, set);
        // Comes last, so setup finishes on a set that has its defaults and is already bound to its
        // wrapper.
        set->finishSetup(kSetupEntityByCode);
    });
}
int32_t getVariantCount(ScriptObject* self) {
    return callOnReceiver<ShaderVariantSet>(self, [](ShaderVariantSet& set) { return set.getVariantCount(); });
}
// The keyword set of a script array of keyword names.
KeywordSet keywordsOf(ScriptArray* names) {
    KeywordSet keywords;
    const int32_t count = names != nullptr ? getScriptArrayLengthDirect(names) : 0;
    for (int32_t i = 0; i < count; ++i) {
        const EngineString name =
            convertScriptStringToUtf8(reinterpret_cast<ScriptString*>(getScriptArrayRef(names, i)));
        // Empty names are skipped, so an array with one name and two empty strings gives a set of
        // one keyword. A null array gives an empty set.
        if (name.size() > 0) keywords.enable(keywordIndexForName(name.c_str()));
    }
    return keywords;
}
using VariantChange = bool (*)(ShaderVariantSet&, const ShaderAsset*, int32_t, const KeywordSet&);
// The operation is a template argument, so add, remove and contains share one way of resolving the
// shader and the keywords, and the script gets the operation's own answer as a boolean.
template <VariantChange Change>
uint8_t changeVariant(ScriptObject* self, ScriptObject* shader, int32_t passType, ScriptArray* names) {
    const KeywordSet keywords = keywordsOf(names);
    return callOnReceiver<ShaderVariantSet>(self, [&](ShaderVariantSet& set) {
        return scriptBoolResult(Change(set, scriptArgumentObject<ShaderAsset>(shader), passType, keywords));
    });
}
// This function and the next two wrap member functions of the set, giving them the one signature
// that VariantChange asks for.
bool addVariant(ShaderVariantSet& set, const ShaderAsset* shader, int32_t passType, const KeywordSet& keywords) {
    return set.add(shader, passType, keywords);
}
bool removeVariant(ShaderVariantSet& set, const ShaderAsset* shader, int32_t passType, const KeywordSet& keywords) {
    return set.remove(shader, passType, keywords);
}
bool containsVariant(ShaderVariantSet& set, const ShaderAsset* shader, int32_t passType, const KeywordSet& keywords) {
    return set.contains(shader, passType, keywords);
}
void clearVariants(ScriptObject* self) {
    callOnReceiver<ShaderVariantSet>(self, [](ShaderVariantSet& set) { set.clear(); });
}
uint8_t isWarmedUp(ScriptObject* self) {
    return callOnReceiver<ShaderVariantSet>(self,
                                            [](ShaderVariantSet& set) { return scriptBoolResult(set.isWarmedUp()); });
}
void warmUpVariants(ScriptObject* self) {
    callOnReceiver<ShaderVariantSet>(self, [](ShaderVariantSet& set) { set.warmUp(); });
}

// Each macro adds the class part of the name, so an entry needs only the method. The function's
// type is lost in the cast, so a changed signature here must be matched in the script's
// declaration.
#define MATERIAL_CALL(name, function) \
    { "Engine.Rendering.MaterialAsset::" name, reinterpret_cast<const void*>(&function) }
#define SHADER_CALL(name, function) \
    { "Engine.Rendering.ShaderAsset::" name, reinterpret_cast<const void*>(&function) }
#define VARIANTS_CALL(name, function) \
    { "Engine.Rendering.ShaderVariantSet::" name, reinterpret_cast<const void*>(&function) }

struct NamedCall {
    const char* name;
    const void* function;
};

// Entries with a comma in their template arguments need the extra parentheses to stay one macro
// argument. FillVectorListById and FillColorListById name the same instantiation, since a list
// brings its own element type and only the bytes matter.
const NamedCall kCalls[] = {
    MATERIAL_CALL("CreateWithShaderText", createWithShaderText),
    MATERIAL_CALL("CreateWithShader", (createFrom<ShaderAsset, &MaterialAsset::createForShader>)),
    MATERIAL_CALL("CreateWithMaterial", (createFrom<MaterialAsset, &MaterialAsset::createCopy>)),
    MATERIAL_CALL("CopyPropertiesFromMaterial", copyPropertiesFromMaterial),
    MATERIAL_CALL("GetShader", getShader),
    MATERIAL_CALL("SetShader", setShader),
    MATERIAL_CALL("SetFloatById", setFloat),
    MATERIAL_CALL("GetFloatById", getFloat),
    MATERIAL_CALL("SetVectorById", setVector),
    MATERIAL_CALL("GetVectorById", getVector),
    MATERIAL_CALL("SetMatrixById", setMatrix),
    MATERIAL_CALL("GetMatrixById", getMatrix),
    MATERIAL_CALL("SetTextureById", setTexture),
    MATERIAL_CALL("GetTextureById", getTexture),
    MATERIAL_CALL("SetBufferById", setBuffer),
    MATERIAL_CALL("GetTextureScaleOffset", getTextureScaleOffset),
    MATERIAL_CALL("SetTextureOffsetByName", setTextureOffset),
    MATERIAL_CALL("SetTextureScaleByName", setTextureScale),
    MATERIAL_CALL("HasPropertyById", hasProperty),
    MATERIAL_CALL("SetFloatArrayById", (setValueArray<float, &storeFloats>)),
    MATERIAL_CALL("SetVectorArrayById", (setValueArray<Vector4, &storeVectors>)),
    MATERIAL_CALL("SetMatrixArrayById", (setValueArray<Matrix4x4, &storeMatrices>)),
    MATERIAL_CALL("SetFloatListById", (setValueList<float, &storeFloats>)),
    MATERIAL_CALL("SetVectorListById", (setValueList<Vector4, &storeVectors>)),
    MATERIAL_CALL("SetMatrixListById", (setValueList<Matrix4x4, &storeMatrices>)),
    MATERIAL_CALL("GetFloatArrayById", getFloatArray),
    MATERIAL_CALL("GetVectorArrayById", getVectorArray),
    MATERIAL_CALL("GetColorArrayById", getColorArray),
    MATERIAL_CALL("GetMatrixArrayById", getMatrixArray),
    MATERIAL_CALL("FillFloatListById", (fillValueList<kPropertyFloat, 4>)),
    MATERIAL_CALL("FillVectorListById", (fillValueList<kPropertyVector, 16>)),
    MATERIAL_CALL("FillColorListById", (fillValueList<kPropertyVector, 16>)),
    MATERIAL_CALL("FillMatrixListById", (fillValueList<kPropertyMatrix, 64>)),
    MATERIAL_CALL("Lerp", lerpMaterials),
    MATERIAL_CALL("GetRenderQueue", getRenderQueue),
    MATERIAL_CALL("SetRenderQueue", setRenderQueue),
    MATERIAL_CALL("GetEmissionFlags", getEmissionFlags),
    MATERIAL_CALL("SetEmissionFlags", setEmissionFlags),
    MATERIAL_CALL("EnableKeyword", enableKeyword),
    MATERIAL_CALL("DisableKeyword", disableKeyword),
    MATERIAL_CALL("IsKeywordEnabled", isKeywordEnabled),
    MATERIAL_CALL("GetKeywordNames", getKeywordNames),
    MATERIAL_CALL("SetKeywordNames", setKeywordNames),
    MATERIAL_CALL("GetTag", getTag),
    MATERIAL_CALL("SetOverrideTag", setOverrideTag),
    MATERIAL_CALL("GetPassCount", getPassCount),
    MATERIAL_CALL("SetPass", setPass),
    MATERIAL_CALL("GetPassName", getPassName),
    MATERIAL_CALL("FindPass", findPass),
    SHADER_CALL("Find", findShader),
    SHADER_CALL("FindBuiltin", findBuiltinShader),
    SHADER_CALL("PropertyToId", propertyToId),
    SHADER_CALL("GetIsSupported", isShaderSupported),
    SHADER_CALL("SetMaximumLod", setMaximumLod),
    SHADER_CALL("GetRenderQueue", getShaderRenderQueue),
    SHADER_CALL("GetTagMode", getShaderTagMode),
    SHADER_CALL("EnableKeyword", enableGlobalKeyword),
    SHADER_CALL("DisableKeyword", disableGlobalKeyword),
    SHADER_CALL("IsKeywordEnabled", isGlobalKeywordEnabled),
    SHADER_CALL("SetGlobalTextureById", setGlobalTexture),
    SHADER_CALL("SetGlobalBufferById", setGlobalBuffer),
    SHADER_CALL("SetGlobalFloatArrayById", (setGlobalValueArray<kPropertyFloat, 4>)),
    SHADER_CALL("SetGlobalVectorArrayById", (setGlobalValueArray<kPropertyVector, 16>)),
    SHADER_CALL("SetGlobalMatrixArrayById", (setGlobalValueArray<kPropertyMatrix, 64>)),
    SHADER_CALL("SetGlobalFloatListById", (setGlobalValueList<kPropertyFloat, 4>)),
    SHADER_CALL("SetGlobalVectorListById", (setGlobalValueList<kPropertyVector, 16>)),
    SHADER_CALL("SetGlobalMatrixListById", (setGlobalValueList<kPropertyMatrix, 64>)),
    VARIANTS_CALL("CreateVariantSet", createVariantSet),
    VARIANTS_CALL("GetVariantCount", getVariantCount),
    VARIANTS_CALL("AddVariant", changeVariant<&addVariant>),
    VARIANTS_CALL("RemoveVariant", changeVariant<&removeVariant>),
    VARIANTS_CALL("ContainsVariant", changeVariant<&containsVariant>),
    VARIANTS_CALL("Clear", clearVariants),
    VARIANTS_CALL("GetIsWarmedUp", isWarmedUp),
    VARIANTS_CALL("WarmUp", warmUpVariants),
};

#undef MATERIAL_CALL
#undef VARIANTS_CALL
#undef SHADER_CALL

}  // namespace

// Returns a reference to the live record, not a copy, so a later setPass or clear shows through
// it. Copy the fields if they have to outlast that.
const ScriptSetPassResult& lastScriptSetPassResult() { return gSetPassResult; }
// Puts both fields back to their initial state, so a later reader does not take an old pass for a
// current one.
void clearScriptSetPassResult() { gSetPassResult = ScriptSetPassResult{}; }

void registerMaterialBindings() {
    // The entries are registered one at a time, so their order in the table does not matter as
    // long as each name appears once.
    for (const NamedCall& call : kCalls)
        registerInternalCall(call.name, call.function);
}

}  // namespace engine
