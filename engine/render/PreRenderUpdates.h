#pragma once
// The updates that run before rendering once a scene is active: an optional
// service, the probe-lighting volumes and the renderers' dependent pass.
// engine_render defines runPreRenderUpdates; start-up installs it in the hook
// slot, through which lower libraries (the scene loaders) call it without
// linking the render library. Until then the hook is null and callers skip it.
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

// In engine_render. Before a frame's (or an out-of-loop) rendering: the
// renderers waiting on the pending-update list get their update and the list
// empties. runPreRenderUpdates is the same step, under the hook's name.
void prepareRenderersForFrame();
void runPreRenderUpdates();

}  // namespace engine
