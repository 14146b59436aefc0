#pragma once
// The script bindings' start-up step as the script manager reaches it: the
// bindings library sits above this one, so it stores its start-up routine in
// this slot at start-up (installScriptBindings, script/bindings/), and the
// manager's runtime set-up runs it once the runtime is configured and before
// any assembly loads. Until then the slot is null and nothing registers.
//
// Declarations only, with the slot inline.
// Threads: filled at start-up and run on the main thread.

#include <atomic>

namespace engine {

using BindingStartupRoutine = void (*)();

inline std::atomic<BindingStartupRoutine> gBindingStartupRoutine{nullptr};

inline BindingStartupRoutine getBindingStartupRoutine() {
    return gBindingStartupRoutine.load(std::memory_order_acquire);
}
inline void installBindingStartupRoutine(BindingStartupRoutine routine) {
    gBindingStartupRoutine.store(routine, std::memory_order_release);
}
// Runs the installed routine; false when none is installed.
inline bool runInstalledBindingStartup() {
    BindingStartupRoutine routine = getBindingStartupRoutine();
    if (routine == nullptr) return false;
    routine();
    return true;
}

}  // namespace engine
