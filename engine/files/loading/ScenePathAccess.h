#pragma once
// What the loaders read of the build configuration, which lives in the
// application layer above them: the full scene path of a scene name. The build
// configuration implements this and installs itself once it is loaded; until
// then the getter gives null and callers use the text as given.
//
// Threads: installed on the main thread during start-up and shut-down, while
// no load runs; read from any thread afterwards. The slot does not own the object.

#include <string_view>

#include "core/memory/LabelAllocator.h"

namespace engine {

class ScenePathAccess {
public:
    // The name with the scene folder prefix in front and the scene file
    // extension behind, each only when missing (both compared ignoring ASCII
    // case), so a complete scene path comes back unchanged.
    virtual StdString completeScenePath(std::string_view name) const = 0;

protected:
    ~ScenePathAccess() = default;
};

ScenePathAccess* getScenePathAccess();
void setScenePathAccess(ScenePathAccess* access);

}  // namespace engine
