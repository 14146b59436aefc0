#pragma once
// The calls a scene load makes into the layers above the loaders when it
// replaces the previous scenes, forwarded to the services that answer them:
// the pause listener, the current graphics device, the quality levels and the
// time keeper. Start-up installs it, the shut-down takes it out again.
//
// Main thread. Every service is looked up at the call; absent ones are skipped.

namespace engine {

void installSceneActivationForwarder();
void uninstallSceneActivationForwarder();

}  // namespace engine
