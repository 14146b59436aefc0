#pragma once
// The managed runtime's arrays, strings, element classes and raises, handed to
// the engine side of the mesh, shader-value and render-target script calls
// (gfx/meshes/script/ScriptBindingServices.h). Installed by the binding modules
// that use those helpers when they register; installing again is harmless.
//
// Threads: the main thread.

namespace engine {

void installScriptArrayServices();

}  // namespace engine
