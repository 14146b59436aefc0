// The built-in shader table's calls of scripts: per shader kind (1 to 7, any
// other the default entry) its mode and its shader, and the table itself.

#include "lighting/DefaultShaderTable.h"
#include "objects/model/ObjectRegistry.h"
#include "script/bindings/RenderingArguments.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine {

namespace {

// Runs body(entry) on the kind's entry; without a table nothing (the default result).
template <typename Body>
auto onEntry(int32_t kind, Body&& body) {
    // The body is captured by reference, which works because callStatic runs the lambda and
    // returns its result before onEntry ends.
    return callStatic([kind, &body] {
        using Result = decltype(body(std::declval<BuiltinShaderEntry&>()));
        DefaultShaderTable* table = getDefaultShaderTable();
        // The default result is 0 for a mode and null for a shader, so a script cannot tell a
        // missing table from an entry that holds those values.
        if (table == nullptr) return Result{};
        return body(*table->entryForKind(kind));
    });
}

int32_t getMode(int32_t kind) {
    return onEntry(kind, [](BuiltinShaderEntry& entry) { return entry.mode; });
}
void setMode(int32_t kind, int32_t mode) {
    onEntry(kind, [mode](BuiltinShaderEntry& entry) {
        entry.mode = mode;
        // The value is not used. It gives the body a result type that onEntry can default when
        // there is no table.
        return 0;
    });
}
ScriptObject* getShader(int32_t kind) {
    return onEntry(kind, [](BuiltinShaderEntry& entry) -> ScriptObject* {
        // Two ways lead to null: an id of 0, which is not looked up at all, and an id that no
        // longer resolves to an object.
        ReflectedObject* shader = entry.shader.instanceId != 0 ? resolveInstanceId(entry.shader.instanceId) : nullptr;
        return shader != nullptr ? getOrCreateScriptWrapper(shader) : nullptr;
    });
}
void setShader(int32_t kind, ScriptObject* shader) {
    onEntry(kind, [shader](BuiltinShaderEntry& entry) {
        // The entry keeps an instance id and no pointer, so getShader has to resolve it anew on
        // each call.
        entry.shader.instanceId = getInstanceIdFromScriptWrapper(shader);
        return 0;
    });
}
ScriptObject* getTable() {
    return callStatic([]() -> ScriptObject* {
        DefaultShaderTable* table = getDefaultShaderTable();
        // The table is handed out through its own script wrapper, not as a copy, so it stands for
        // the same table the calls above change.
        return table != nullptr ? getOrCreateScriptWrapper(table) : nullptr;
    });
}

#define ENGINE_SHADER_TABLE_CALL(name, function) \
    { "Engine.Rendering.BuiltinShaders::" name, reinterpret_cast<const void*>(&function) }

// The casts erase the signatures: changing a thunk's parameters means changing the script-side
// declaration too, with no compiler error to point at it.
const BindingCall kCalls[] = {
    ENGINE_SHADER_TABLE_CALL("GetMode", getMode),
    ENGINE_SHADER_TABLE_CALL("SetMode", setMode),
    ENGINE_SHADER_TABLE_CALL("GetShader", getShader),
    ENGINE_SHADER_TABLE_CALL("SetShader", setShader),
    ENGINE_SHADER_TABLE_CALL("GetTable", getTable),
};
#undef ENGINE_SHADER_TABLE_CALL

}  // namespace

// Defined outside the unnamed namespace because the module list refers to it by name from another
// source file.
void registerBuiltinShaderBindings() { registerBindingCalls(kCalls); }

}  // namespace engine
