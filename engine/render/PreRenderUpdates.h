#pragma once
// The updates that run before rendering once a scene is active: an optional
// service, the probe-lighting volumes and the renderers' dependent pass.
// Start-up installs runPreRenderUpdates in the scene loaders' hook slot
// (loading/PreRenderUpdatesHook.h).
// Threads: the main thread.

namespace engine {

// Before a frame's (or an out-of-loop) rendering: the renderers waiting on
// the pending-update list get their update and the list empties.
// runPreRenderUpdates is the same step, under the hook's name.
void prepareRenderersForFrame();
void runPreRenderUpdates();

}  // namespace engine
