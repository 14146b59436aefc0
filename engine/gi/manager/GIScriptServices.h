#pragma once
// The GI manager's operations in the scripts' GI service slot
// (script/bindings/GIBindingServices.h): installed when the module starts,
// removed when it stops.
//
// Threads: the main thread.

namespace engine::gi {

void installGIManagerScriptServices();
void removeGIManagerScriptServices();

}  // namespace engine::gi
