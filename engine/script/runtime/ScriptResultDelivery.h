#pragma once
// Fills the result broker's script slot (app/host/ResultBroker.h): callbacks
// are held by strong script handles and called through their Invoke method
// with (string, bool, string); an exception in a callback is logged.
//
// Threads: installed on the main thread once the runtime is up.

namespace engine {

void installScriptResultDelivery();
void uninstallScriptResultDelivery();

}  // namespace engine
