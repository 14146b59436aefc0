// The global shader values of scripts: the values every draw sees unless its
// material or property block sets its own. Ordinary names live in the global
// pass context's property table; built-in vector and matrix ids (tagged in
// their top bits) write and read the device's built-in block instead and
// leave the table alone. Also: names to ids, value arrays and lists on the
// global table, the global shader detail level and the shader warm-up.

#include <cstring>

#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderWarmUp.h"
#include "gfx/meshes/script/ShaderValueScriptAccess.h"
#include "math/Matrix4x4.h"
#include "math/Vector4.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/RenderingArguments.h"
#include "script/bindings/ScriptStringArg.h"
#include "script/runtime/ScriptApi.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {

namespace {

// Null while there is no pass context. Both users test for that: setGlobalArray then drops the
// call, and storedValues answers as if nothing were stored.
PropertyTable* globalTable() {
    ShaderPassContext* context = getShaderPassContext();
    return context != nullptr ? &context->properties : nullptr;
}

// A null name is no error here: it yields kNoPropertyId, and no script exception is raised.
int32_t propertyToId(ScriptString* name) {
    return callStatic([name]() -> int32_t {
        if (name == nullptr) return kNoPropertyId;
        // The converted text stays in a local until the return, so the character pointer given to
        // propertyIdOf is valid for the whole lookup.
        const EngineString text = ScriptStringArg(name).asStdString();
        return propertyIdOf(text.c_str());
    });
}

void setGlobalFloat(int32_t id, float value) {
    callStatic([=] { setGlobalShaderFloat(id, value); });
}
void setGlobalVector(int32_t id, const Vector4* value) {
    // The value is copied out of script memory into a local first. The lambda can hold that local
    // by reference because callStatic runs it before this function returns.
    const Vector4 v = readScriptValue<Vector4>(value);
    callStatic([id, &v] { setGlobalShaderVector(id, v); });
}
void setGlobalMatrix(int32_t id, const Matrix4x4* value) {
    const Matrix4x4 m = readScriptValue<Matrix4x4>(value);
    callStatic([id, &m] { setGlobalShaderMatrix(id, m); });
}
float getGlobalFloat(int32_t id) {
    return callStatic([id] { return getGlobalShaderFloat(id); });
}
// There is no separate integer read: the stored float is fetched and cast, which cuts toward zero,
// so 2.9 gives 2 and -2.9 gives -2. A float holds every whole number exactly only up to 16777216,
// so larger integers may come back rounded.
int32_t getGlobalInt(int32_t id) {
    return callStatic([id] { return int32_t(getGlobalShaderFloat(id)); });
}
// Bound to both GetVectorById and GetColorById, so a colour is returned as the plain four
// components of the vector, with no colour conversion at this level.
void getGlobalVector(int32_t id, Vector4* out) {
    callStatic([id, out] { writeScriptValue(out, getGlobalShaderVector(id)); });
}
void getGlobalMatrix(int32_t id, Matrix4x4* out) {
    callStatic([id, out] { writeScriptValue(out, getGlobalShaderMatrix(id)); });
}
ScriptObject* getGlobalTexture(int32_t id) {
    return callStatic([id] { return getGlobalShaderTexture(id); });
}

// ---- Value arrays on the global table ----

struct ValueKind {
    // The table's code for the value type. It is passed both when storing and when searching, so
    // the setter and the getters of one ValueKind must share it to meet at the same entry.
    int32_t kind;
    // Bytes per element. Values move as raw bytes between table and script array, so this must
    // equal the element size of the script class as well as that of the stored type.
    int32_t elementSize;
    int32_t scriptClassEntry;  // the element class in the class-handle cache; -1: the core float class
};
// These are namespace-scope constants so that they can serve as reference template arguments. Each
// one stamps out its own plain function, whose address the binding table can hold. The sizes are
// one float (4), four floats (16) and sixteen floats (64).
constexpr ValueKind kFloats{kPropertyFloat, 4, -1};
constexpr ValueKind kVectors{kPropertyVector, 16, kScriptCacheVector4Class};
constexpr ValueKind kMatrices{kPropertyMatrix, 64, kScriptCacheMatrixClass};

// Picks the source by the sign of scriptClassEntry: a negative entry asks the script manager for
// its float class, any other is looked up in the class cache. Null when that source does not
// exist, in which case the callers create no array.
ScriptClass* elementClassOf(const ValueKind& kind) {
    if (kind.scriptClassEntry < 0) {
        ScriptManager* scripts = getScriptManager();
        return scripts != nullptr ? scripts->commonClasses().singleClass : nullptr;
    }
    ScriptClassCache* cache = getScriptClassCache();
    return cache != nullptr ? cache->classAt(kind.scriptClassEntry) : nullptr;
}

template <const ValueKind& Kind>
void setGlobalArray(int32_t id, ScriptArray* values) {
    callStatic([id, values] {
        // A null array counts as length 0 and so leaves by the same return as an empty one.
        // Neither clears an entry stored earlier under the id; it keeps its old values.
        const int32_t count = values != nullptr ? getScriptArrayLengthDirect(values) : 0;
        PropertyTable* table = globalTable();
        if (table == nullptr || count <= 0) return;
        // The table gets the address of element 0, the element size and the count. Three vectors,
        // for example, are described as 3 elements of 16 bytes, 48 bytes in a row.
        table->setValues(id, Kind.kind, getScriptArrayElementAddress(values, 0, Kind.elementSize), Kind.elementSize,
                         count);
    });
}

// The stored values of the id's entry of that kind; {null, 0} when absent.
PropertyArrayRef storedValues(int32_t id, const ValueKind& kind) {
    const PropertyTable* table = globalTable();
    if (table == nullptr) return {nullptr, 0};
    // The search uses kind and id together, so an id is looked up as a float, a vector or a matrix
    // entry according to the ValueKind of the calling template.
    const int32_t position = table->findEntry(kind.kind, id);
    if (position < 0) return {nullptr, 0};
    return table->getArrayAt(position);
}

// A missing or empty entry gives the script null, not an array of length 0. Script callers must
// therefore expect null as the ordinary answer for an id that was never set.
template <const ValueKind& Kind>
ScriptArray* getGlobalArray(int32_t id) {
    return callStatic([id]() -> ScriptArray* {
        const PropertyArrayRef stored = storedValues(id, Kind);
        if (stored.data == nullptr || stored.count <= 0) return nullptr;
        ScriptClass* elementClass = elementClassOf(Kind);
        if (elementClass == nullptr) return nullptr;
        ScriptArray* array = newScriptArray(elementClass, Kind.elementSize, stored.count);
        if (array == nullptr) return nullptr;
        // A raw copy is enough because the elements are plain float data. Ten matrices move 10 *
        // 64 = 640 bytes, and both factors are widened to size_t before the multiplication so that
        // it is not done in 32 bits.
        std::memcpy(getScriptArrayElementAddress(array, 0, Kind.elementSize), stored.data,
                    size_t(stored.count) * size_t(Kind.elementSize));
        return array;
    });
}

// The offsets of a script list's item array, count and version, found by the
// list class's field names; false when the class lacks one.
struct ListLayout {
    // All three offsets are counted from the start of the list object. -1 means that the field has
    // not been found yet.
    int32_t items = -1;
    int32_t size = -1;
    int32_t version = -1;
};
bool findListLayout(ScriptObject* list, ListLayout* layout) {
    // The walk goes from the object's own class up through its parents, so a class derived from
    // the list type also qualifies. It does not stop at the first hit: if two classes on the way
    // declare the same field name, the one nearer the root is kept.
    for (ScriptClass* c = getScriptObjectClass(list); c != nullptr; c = getScriptClassParent(c)) {
        // The iterator holds the position within one class's fields and has to start at null again
        // for each class, which is why it is declared inside the outer loop.
        void* iterator = nullptr;
        while (ScriptField* field = scriptApi().classNextField(c, &iterator)) {
            const char* name = getScriptFieldName(field);
            const int32_t offset = int32_t(getScriptFieldOffset(field));
            if (std::strcmp(name, "_items") == 0) layout->items = offset;
            if (std::strcmp(name, "_size") == 0) layout->size = offset;
            if (std::strcmp(name, "_version") == 0) layout->version = offset;
        }
    }
    // One missing field rejects the object, because fillGlobalList reads or writes at all three
    // offsets.
    return layout->items >= 0 && layout->size >= 0 && layout->version >= 0;
}

// From index 0: the stored values, the count set and the version raised; the
// item array is replaced only when it is too short.
template <const ValueKind& Kind>
void fillGlobalList(int32_t id, ScriptObject* list) {
    callStatic([id, list] {
        if (list == nullptr) {
            raiseScriptArgumentNullError("values");
            return;
        }
        ListLayout layout;
        if (!findListLayout(list, &layout)) {
            raiseScriptInvalidArgumentError("The list argument is not a list");
            return;
        }
        const PropertyArrayRef stored = storedValues(id, Kind);
        // With nothing stored the count is 0 and the function still goes on, so the list ends up
        // empty instead of keeping its earlier contents.
        const int32_t count = stored.data != nullptr && stored.count > 0 ? stored.count : 0;
        char* base = reinterpret_cast<char*>(list);
        ScriptArray* items = nullptr;
        std::memcpy(&items, base + layout.items, sizeof items);
        // The array's length is the list's capacity, not its count. With capacity 4, three stored
        // values reuse the array, while six values get a new array of exactly 6 elements.
        if (getScriptArrayLengthApi(items) < count) {
            ScriptClass* elementClass = elementClassOf(Kind);
            items = elementClass != nullptr ? newScriptArray(elementClass, Kind.elementSize, count) : nullptr;
            // Nothing in the list has been written up to here, so a failed allocation leaves its
            // items, count and version as they were.
            if (items == nullptr) return;
            // The new array is put in place before the count is written below, so the count never
            // exceeds the length of the array that the list holds.
            scriptStoreRef(base + layout.items, reinterpret_cast<ScriptObject*>(items));
        }
        // Only the first count slots are overwritten. If a list of 5 is refilled with 2 values,
        // slots 2 to 4 keep their old contents but lie beyond the new count.
        if (count > 0) {
            std::memcpy(getScriptArrayElementAddress(items, 0, Kind.elementSize), stored.data,
                        size_t(count) * size_t(Kind.elementSize));
        }
        // The version changes on every successful fill, even one with no values, because list
        // enumerators compare it to notice that the list was modified while they were running.
        int32_t version = 0;
        std::memcpy(&version, base + layout.version, sizeof version);
        ++version;
        std::memcpy(base + layout.size, &count, sizeof count);
        std::memcpy(base + layout.version, &version, sizeof version);
    });
}

// ---- Levels and warm-up ----

int32_t getDetailLevel() {
    return callStatic([] { return getGlobalShaderLevel(); });
}
void setDetailLevel(int32_t level) {
    callStatic([level] { setGlobalShaderLevel(level); });
}
void warmUpAll() {
    callStatic([] { warmUpAllShaders(); });
}
// The string is taken and dropped.
void dropString(ScriptString* text) {
    // The wrapper is a temporary that is gone at the end of this statement. TakeName and TakeLabel
    // are both bound here, and neither stores the text.
    callStatic([text] { (void)ScriptStringArg(text); });
}

// The name must be a string literal, since it is joined to the class prefix at compile time. The
// cast discards the function's type, so the compiler cannot compare its parameters with the script
// declaration; both sides have to be changed together.
#define ENGINE_GLOBALS_CALL(name, function) \
    { "Engine.Rendering.ShaderGlobals::" name, reinterpret_cast<const void*>(&function) }

// Each row carries its own name and function, so the order of the rows does not pair anything. The
// list has no terminating row.
const BindingCall kCalls[] = {
    ENGINE_GLOBALS_CALL("PropertyToId", propertyToId),
    ENGINE_GLOBALS_CALL("SetFloatById", setGlobalFloat),
    ENGINE_GLOBALS_CALL("SetVectorById", setGlobalVector),
    ENGINE_GLOBALS_CALL("SetMatrixById", setGlobalMatrix),
    ENGINE_GLOBALS_CALL("SetFloatArrayById", setGlobalArray<kFloats>),
    ENGINE_GLOBALS_CALL("SetVectorArrayById", setGlobalArray<kVectors>),
    ENGINE_GLOBALS_CALL("SetMatrixArrayById", setGlobalArray<kMatrices>),
    ENGINE_GLOBALS_CALL("GetFloatById", getGlobalFloat),
    ENGINE_GLOBALS_CALL("GetIntById", getGlobalInt),
    ENGINE_GLOBALS_CALL("GetVectorById", getGlobalVector),
    ENGINE_GLOBALS_CALL("GetColorById", getGlobalVector),
    ENGINE_GLOBALS_CALL("GetMatrixById", getGlobalMatrix),
    ENGINE_GLOBALS_CALL("GetTextureById", getGlobalTexture),
    ENGINE_GLOBALS_CALL("FillFloatListById", fillGlobalList<kFloats>),
    ENGINE_GLOBALS_CALL("GetFloatArrayById", getGlobalArray<kFloats>),
    ENGINE_GLOBALS_CALL("FillVectorListById", fillGlobalList<kVectors>),
    ENGINE_GLOBALS_CALL("GetVectorArrayById", getGlobalArray<kVectors>),
    ENGINE_GLOBALS_CALL("FillMatrixListById", fillGlobalList<kMatrices>),
    ENGINE_GLOBALS_CALL("GetMatrixArrayById", getGlobalArray<kMatrices>),
    ENGINE_GLOBALS_CALL("GetDetailLevel", getDetailLevel),
    ENGINE_GLOBALS_CALL("SetDetailLevel", setDetailLevel),
    ENGINE_GLOBALS_CALL("WarmUpAll", warmUpAll),
    ENGINE_GLOBALS_CALL("TakeName", dropString),
    ENGINE_GLOBALS_CALL("TakeLabel", dropString),
};
#undef ENGINE_GLOBALS_CALL

}  // namespace

void registerGlobalShaderBindings() { registerBindingCalls(kCalls); }

}  // namespace engine
