#pragma once
// The engine's own callback lists: modules that start-up does not call by name
// (culling, rendering extensions, script bindings, ...) register into them once,
// and the engine fires them at initialisation, at the script bindings' start-up
// and at shut-down.
//
// Modules live in libraries above this one, so start-up cannot name their
// registration routines. Each module's routine is handed up into its fixed
// position of the routine table instead; the start-up run calls the positions
// that are filled, in position order.
//
// Threads: main thread only; nothing here is locked.
// Ownership: one record per process, made on first use; releaseInstance frees it
// at the end of the process (after which instance makes a fresh, empty one).

#include <cstdint>

#include "core/threads/CallbackList.h"

namespace engine {

class EngineCallbackLists {
public:
    // Fired by the engine's initialisation right after the start-up run; no arguments.
    CallbackList initializationList;
    // Fired by the script bindings' start-up right after the start-up run; no arguments.
    CallbackList bindingStartupList;
    // Fired by the engine's shut-down; no arguments.
    CallbackList shutdownList;
    // Fired by the start-up run with the record as its argument
    // (CallbackList::invokeWithArgument; the entries take a uintptr_t).
    CallbackList registrationList;
    bool startupDone = false;

    // The record, allocated and constructed empty on the first call.
    static EngineCallbackLists* instance();
    // Frees the record; the next instance call starts again from an empty one.
    // For the end of the process, once nothing fires the lists any more.
    static void releaseInstance();

private:
    EngineCallbackLists() = default;
};

// A module's registration routine: adds the module's entries to the lists.
using ModuleCallbackRoutine = void (*)();

// Routine positions 1..28. The positions of the modules that are not part of the
// engine yet stay empty until their module fills them.
constexpr int32_t kModuleCallbackRoutineCount = 28;
constexpr int32_t kOcclusionCallbacksPosition = 22;  // the culling module's routine

// Stores the routine at its position (null empties it). A position outside 1..28
// is reported and nothing is stored. Filled before the start-up run; a routine
// stored afterwards is never called.
void setModuleCallbackRoutine(int32_t position, ModuleCallbackRoutine routine);
ModuleCallbackRoutine getModuleCallbackRoutine(int32_t position);

// Calls the filled routine positions from 1 to 28.
void registerModuleCallbacks();

// The one-time start-up run: the module registrations, the module initialisers
// that have not run yet, then registrationList with the record as the argument.
// Only the first call on a record does anything; a null record is reported.
void runEngineStartupOnce(EngineCallbackLists* lists);

// Makes the object model's class registration end with the start-up run on
// instance() (the object model cannot call up into this library by name).
void installEngineStartupHook();

}  // namespace engine
