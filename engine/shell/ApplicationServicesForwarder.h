#pragma once
// The shell's answers to the application calls of scripts
// (script/bindings/ApplicationShellSlot.h): the quit request after the
// frame, the application state, running without focus and the splash screen.
// Start-up installs them, the shut-down takes them out.
//
// Main thread.

namespace engine {

void installApplicationServicesForwarder();
void uninstallApplicationServicesForwarder();

// A quit a script asked for runs here, between frames: true when it was asked
// and the engine has shut down (an unforced quit the game refuses leaves it running).
bool runQuitRequestedByScript();

}  // namespace engine
