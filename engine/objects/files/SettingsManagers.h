#pragma once
// Binding the global managers stored in the settings files to their slots at
// start-up: the first group (application settings, input, build configuration,
// default shaders, quality levels, scene-load method table) in phase 1, the
// rest and the resources file's objects after phase 2. A manager's local id in
// the settings file is its slot number + 1.
//
// A slot is bound only to an object of its expected class or a class derived
// from it. Both return the empty text on success, else a text naming what went
// wrong; the slots bound before stay bound.
//
// Threads: the main thread during start-up, with the object-file manager created.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/containers/EngineString.h"
#include "objects/model/InstanceId.h"

namespace engine {

class ReflectedObject;

// The scene-management asset (class 150) belongs to the scene code above the
// object model; it hands over its list of instance ids through this hook.
// Without the hook the resources step fails.
using SceneManagementIdsHook = void (*)(ReflectedObject* asset, DynamicArray<InstanceId>& out);
void setSceneManagementIdsHook(SceneManagementIdsHook hook);

EngineString loadCoreManagersFromSettingsFile(const char* path);
// Slots 0 to 23 whose mask bit is set and whose expected class is registered.
EngineString loadRemainingManagers(const char* path, const char* resourcesPath, uint32_t slotMask);

}  // namespace engine
