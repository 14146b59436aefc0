#pragma once
// The application layer's classes join the engine's class registration list
// (objects/entities/EngineClasses.h) through this one call, made before start-up
// phase 1 registers the classes. Calling it again adds nothing.
//
// Main thread, before registerAllClasses.

namespace engine {

void addAppClassRegistrations();

}  // namespace engine
