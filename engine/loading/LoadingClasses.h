#pragma once
// The classes of the loading library join the engine's class registration
// (objects/entities/EngineClasses.h): the identifier table, the resource id
// groups, the scene-load method table and the asset collection.
//
// Main thread, before start-up phase 1 registers the classes; the application
// layer's addAppClassRegistrations makes this call. Calling it again does
// nothing.

namespace engine {

void registerLoadingClasses();
void addLoadingClassRegistration();

}  // namespace engine
