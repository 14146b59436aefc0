#pragma once
// The drawing library's classes (the occlusion region, the visibility gate and
// the visibility data asset) join the engine's class registration list
// (objects/entities/EngineClasses.h) through this one call, and the occlusion
// module's start-up routine takes its place among the module routines (it
// registers the scene visibility settings). Made before start-up phase 1
// registers the classes; calling it again adds nothing.
//
// Main thread, before registerAllClasses.

namespace engine {

void addDrawingClassRegistrations();

}  // namespace engine
