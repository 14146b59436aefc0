#pragma once
// The wind library's classes (the wind source and the wind responder) join
// the engine's class registration list through this one call, made before
// start-up phase 1 registers the classes. Calling it again adds nothing.
//
// Main thread, before registerAllClasses.

namespace engine {

void addWindClassRegistrations();

}  // namespace engine
