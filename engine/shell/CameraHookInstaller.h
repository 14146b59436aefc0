#pragma once
// The cameras' hooks into the subsystems above the renderer: start-up installs
// every one that exists, the shut-down takes them out again.
//
// Main thread (start-up and shut-down).

namespace engine {

// One entry per hook; a subsystem with a camera hook adds its line here.
void installEngineCameraHooks();
// Removes every camera hook.
void uninstallEngineCameraHooks();

}  // namespace engine
