#pragma once
// Start-up phase 1's class registration: the primitives, the object model's own
// classes, then the registration functions that libraries above the object
// model added, then the application layer's start-up-once hook. The caller
// numbers the classes (TypeRegistry::finalize) right after.
//
// Threads: main thread, before other threads use the registry. Libraries add
// their functions before phase 1 (from their module initialisers or static
// registrars); the list is plain static storage, usable during static construction.

#include <cstdint>

namespace engine {

using ClassRegistrationFunction = void (*)();
using EngineStartupHook = void (*)();

constexpr int32_t kMaxClassRegistrationFunctions = 512;

// Functions run in the order they were added. A full list reports and drops the function.
void addClassRegistrationFunction(ClassRegistrationFunction function);
// The application layer's start-up-once call; null (the default) skips it.
void setEngineStartupHook(EngineStartupHook hook);

void registerAllClasses();

}  // namespace engine
