#pragma once
// Adds the procedural classes (generator packages, generated materials) to
// the class registration list; call before the classes are registered.

namespace engine {

void addProceduralClassRegistrations();

}  // namespace engine
