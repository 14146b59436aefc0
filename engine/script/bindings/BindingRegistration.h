#pragma once
// Registration of the binding modules' internal calls. Each module keeps a
// null-terminated table of script-side method names ("Namespace.Class::Method")
// and a parallel table of its thunks, and one routine that registers them;
// BindingRegistrationTable holds the routines of every position of
// BindingModules.inc. runBindingStartup registers all modules, then runs the
// engine's one-time start-up and the binding start-up event list. The script
// manager reaches it through the slot of script/runtime/BindingStartupSlot.h,
// which installScriptBindings fills.
//
// Threads: main thread, once per runtime set-up, before any assembly loads.

#include <cstdint>

namespace engine {

constexpr int32_t kBindingModuleCount = 66;

using BindingRegistration = void (*)();

// Position p of BindingModules.inc is entry p - 1; null for an empty position.
extern BindingRegistration BindingRegistrationTable[kBindingModuleCount];

// Registers one internal call with the runtime.
void registerInternalCall(const char* name, const void* function);
// For i = 0, 1, ... while names[i] is not null: registerInternalCall(names[i], functions[i]).
void registerInternalCalls(const char* const* names, const void* const* functions);

// The 66 routines in table order, the engine's one-time start-up, then the
// binding start-up list.
void runBindingStartup();

// Stores runBindingStartup in the script manager's binding start-up slot.
void installScriptBindings();

// Position 66: the script runtime's own internal calls.
void registerScriptRuntimeBindings();

}  // namespace engine
