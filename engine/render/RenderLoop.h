#pragma once
// The render loop's module entries, run through the built-in shader table's
// class hooks (lighting/RenderLoopModule.h): the start makes the camera
// manager with its camera queries and frame-end handler, makes the glow
// manager and installs the out-of-loop render state saver, the projector
// list and the reflection probes' capture rendering; the stop takes them down
// in the same order, then destroys the camera manager. Either may run again.
// Threads: the main thread, during start-up and shut-down.

namespace engine {

void startRenderLoopModule();
void stopRenderLoopModule();

}  // namespace engine
