#pragma once
// The renderer's classes join the engine's class registration list
// (objects/entities/EngineClasses.h) through this one call, made before start-up
// phase 1 registers the classes. Calling it again adds nothing.
//
// Main thread, before registerAllClasses.

namespace engine {

void addRenderClassRegistrations();

}  // namespace engine
