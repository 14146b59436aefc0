#pragma once
// The updates that run before rendering once a scene is active, as the scene
// loaders reach them: an optional service, the probe-lighting volumes and the
// renderers' dependent pass. The render library defines the step
// (render/PreRenderUpdates.h); start-up installs it in this hook slot. Until
// then the hook is null and callers skip it.
//
// Declarations only, with the slot inline.
// Threads: installed at start-up and shut-down on the main thread; called on the main thread.

#include <atomic>

namespace engine {

using PreRenderUpdatesHook = void (*)();

inline std::atomic<PreRenderUpdatesHook> gPreRenderUpdatesHook{nullptr};

inline PreRenderUpdatesHook getPreRenderUpdatesHook() { return gPreRenderUpdatesHook.load(std::memory_order_acquire); }
inline void installPreRenderUpdatesHook(PreRenderUpdatesHook hook) {
    gPreRenderUpdatesHook.store(hook, std::memory_order_release);
}

}  // namespace engine
