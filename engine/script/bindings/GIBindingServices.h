#pragma once
// What the harmonics, GI settings and GI debug-view calls of scripts ask of
// the global-illumination module, which lies above the bindings: one slot of
// operations the GI module fills while it runs. An empty slot, or one whose
// hasManager / hasDebugView answers false, means "no GI": every call then
// does nothing and answers false or 0.
//
// Threads: filled and cleared on the main thread; called on the script's thread.

#include <cstdint>

namespace engine {

class ReflectedObject;

struct GIBindingServices {
    bool (*hasManager)() = nullptr;
    // The four words of the cached environment-lighting hash become -1, so
    // the next update rebuilds the environment input.
    void (*invalidateEnvironmentHash)() = nullptr;
    bool (*synchronousUpdate)() = nullptr;
    void (*setSynchronousUpdate)(bool on) = nullptr;
    // The manager's per-object operations (renderer or null with an integer,
    // an instance id, an instance id with a flag).
    int32_t (*objectOperation)(ReflectedObject* renderer, int32_t value) = nullptr;
    int32_t (*objectQuery)(int32_t instanceId) = nullptr;
    bool (*setObjectFlag)(int32_t instanceId, int32_t flag) = nullptr;
    // The manager's debug step before the view's refresh.
    void (*refreshDebugState)() = nullptr;

    // The debug view.
    bool (*hasDebugView)() = nullptr;
    void (*refreshDebugView)() = nullptr;
    void (*setDebugViewEnabled)(bool on) = nullptr;
    // Flag A, flag B (held), and the 32-bit value.
    bool (*debugFlagA)() = nullptr;
    bool (*debugFlagB)() = nullptr;
    void (*setDebugFlagB)(bool on) = nullptr;
    int32_t (*debugValue)() = nullptr;
    void (*setDebugValue)(int32_t value) = nullptr;
    void (*stepSelection)(int32_t count) = nullptr;
    void (*stepSelectionSkipping)(int32_t count) = nullptr;
};
GIBindingServices& giBindingServices();

// The services' own answers: hasManager and hasDebugView filled and true.
bool giManagerAvailable();
bool giDebugViewAvailable();

}  // namespace engine
