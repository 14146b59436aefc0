/*
 * Turns the runtime's step-by-step enumerations of methods, fields and nested classes into arrays.
 * The three collectors share one pattern: an iterator that starts null is passed back to the
 * runtime until it returns null, and results go through one append helper. A null class or list
 * leaves everything unchanged.
 */
#include "script/runtime/ScriptMemberCollection.h"

#include "script/runtime/ScriptApi.h"

namespace engine {

namespace {

// Growth by half the capacity (at least to the size needed); past the
// container's maximum, reserve throws its length error.
template <typename List, typename T>
void appendGrowingByHalf(List* list, const T& value) {
    if (list->size() == list->capacity()) {
        // A full capacity of 4 grows to 6. At 0 or 1, half rounds down to nothing, so the needed
        // size wins and gives 1 or 2.
        const size_t needed = list->size() + 1;
        const size_t grown = list->capacity() + list->capacity() / 2;
        list->reserve(grown > needed ? grown : needed);
    }
    list->push_back(value);
}

}  // namespace

void collectScriptMethodRefs(ScriptClass* scriptClass, ScriptMethodRefList* methods) {
    if (scriptClass == nullptr || methods == nullptr) return;
    void* iterator = nullptr;
    while (ScriptMethod* method = scriptApi().classNextMethod(scriptClass, &iterator)) {
        const ScriptMethodRef reference = makeScriptMethodRef(method);
        // An empty reference is skipped, so the list can be shorter than the class's method count.
        if (!reference.empty()) appendGrowingByHalf(methods, reference);
    }
}

void collectScriptFields(ScriptClass* scriptClass, ScriptFieldList* fields) {
    if (scriptClass == nullptr || fields == nullptr) return;
    void* iterator = nullptr;
    while (ScriptField* field = scriptApi().classNextField(scriptClass, &iterator)) appendGrowingByHalf(fields, field);
}

void collectScriptNestedClasses(ScriptClass* scriptClass, ScriptClassList* nested) {
    if (scriptClass == nullptr || nested == nullptr) return;
    void* iterator = nullptr;
    while (ScriptClass* inner = scriptApi().classNextNested(scriptClass, &iterator)) {
        appendGrowingByHalf(nested, inner);
    }
}

}  // namespace engine
