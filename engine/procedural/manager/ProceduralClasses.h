#pragma once
// Adds the procedural classes (generator packages, generated materials) to
// the class registration list; call before the classes are registered. The
// generated material's hooks make the procedural manager in the second
// start-up phase and remove it at shut-down.

namespace engine {

void addProceduralClassRegistrations();

}  // namespace engine
