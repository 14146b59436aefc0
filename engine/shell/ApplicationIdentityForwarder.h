#pragma once
// Answers the files layer's questions about the application's identity from
// the application settings and the data folder. Start-up installs it, the
// shut-down takes it out again.
//
// Main thread for both; the answers are read from any thread once the
// settings are loaded. Without settings the identity texts are empty.

namespace engine {

void installApplicationIdentityForwarder();
void uninstallApplicationIdentityForwarder();

}  // namespace engine
