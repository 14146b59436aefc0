#pragma once
// The classes of the loading library join the engine's class registration
// (objects/model/EngineClasses.h): the identifier table, the resource id
// groups and the scene-load method table.
//
// Main thread, before start-up phase 1 registers the classes. This file's
// static registrar adds them whenever the library's classes are linked in;
// calling addLoadingClassRegistration again does nothing.

namespace engine {

void registerLoadingClasses();
void addLoadingClassRegistration();

}  // namespace engine
