/*
 * Runs the registration routines of the binding modules and hands their calls to the script
 * runtime. One list, BindingModules.inc, is expanded several times with different macros: to
 * declare the routines, to build rows that are checked at compile time, and to fill the run-time
 * table. installScriptBindings stores runBindingStartup in a slot; when that runs, it walks the
 * table first and then triggers the engine's start-up and the binding start-up list.
 */
#include "script/bindings/BindingRegistration.h"

#include "app/callbacks/EngineCallbackLists.h"
#include "script/runtime/BindingStartupSlot.h"
#include "script/runtime/ScriptApi.h"

namespace engine {

// Declares the routines directly in namespace engine, so a module has to define its routine there
// and outside its unnamed namespace, or linking fails.
#define ENGINE_BINDING_MODULE(position, routine) void routine();
#define ENGINE_BINDING_MODULE_EMPTY(position)
#include "script/bindings/BindingModules.inc"
#undef ENGINE_BINDING_MODULE
#undef ENGINE_BINDING_MODULE_EMPTY

namespace {

// Exists for the compile-time check: it keeps the position number, which the run-time table drops.
struct PositionedRoutine {
    int32_t position;
    BindingRegistration routine;
};

constexpr PositionedRoutine kRows[] = {
#define ENGINE_BINDING_MODULE(position, routine) {position, &routine},
#define ENGINE_BINDING_MODULE_EMPTY(position) {position, nullptr},
#include "script/bindings/BindingModules.inc"
#undef ENGINE_BINDING_MODULE
#undef ENGINE_BINDING_MODULE_EMPTY
};

constexpr bool rowsCoverEveryPositionInOrder() {
    // Tested before the loop, so the loop cannot index past the rows.
    if (sizeof kRows / sizeof kRows[0] != size_t(kBindingModuleCount)) return false;
    for (int32_t i = 0; i < kBindingModuleCount; ++i) {
        // Positions start at 1 and indices at 0: row 0 must say 1 and row 65 must say 66. A
        // swapped, doubled or missing row stops the build.
        if (kRows[i].position != i + 1) return false;
    }
    return true;
}
static_assert(rowsCoverEveryPositionInOrder(), "BindingModules.inc: one row for each position 1..66, in order");

// The script runtime's own internal calls; none registers yet.
constexpr const char* kRuntimeCallNames[] = {nullptr};
// The null first name ends registerInternalCalls at once, so this entry is not read.
constexpr const void* kRuntimeCallFunctions[] = {nullptr};

}  // namespace

// Expanded from the same list as kRows, so the check above also covers this order. Empty positions
// stay as null entries, which keeps later ones at position minus one.
BindingRegistration BindingRegistrationTable[kBindingModuleCount] = {
#define ENGINE_BINDING_MODULE(position, routine) &routine,
#define ENGINE_BINDING_MODULE_EMPTY(position) nullptr,
#include "script/bindings/BindingModules.inc"
#undef ENGINE_BINDING_MODULE
#undef ENGINE_BINDING_MODULE_EMPTY
};

void registerInternalCall(const char* name, const void* function) { scriptApi().addInternalCall(name, function); }

void registerInternalCalls(const char* const* names, const void* const* functions) {
    // The names alone end the loop; the function table needs at least as many entries as there are
    // names before the null.
    for (int32_t i = 0; names[i] != nullptr; ++i) registerInternalCall(names[i], functions[i]);
}

void registerScriptRuntimeBindings() { registerInternalCalls(kRuntimeCallNames, kRuntimeCallFunctions); }

void runBindingStartup() {
    for (BindingRegistration routine : BindingRegistrationTable) {
        // Empty positions are skipped here.
        if (routine != nullptr) routine();
    }
    // Comes after the loop, so the internal calls are registered before the engine's start-up and
    // the listeners of the start-up list run.
    EngineCallbackLists* lists = EngineCallbackLists::instance();
    runEngineStartupOnce(lists);
    lists->bindingStartupList.invokeAllWithoutArgs();
}

void installScriptBindings() { installBindingStartupRoutine(&runBindingStartup); }

}  // namespace engine
