#pragma once
// Adds the registration functions of the renderer library's classes to the
// type registry's list (once), after those of the mesh library below it.

namespace engine {

void addRendererClassRegistrations();

}  // namespace engine
