#pragma once
// What the loaders read of the build configuration, which lives in the
// application layer above them: the full scene path of a scene name. The build
// configuration implements this and installs itself once it is loaded; until
// then the getter gives null and callers use the text as given.
//
// Threads: installed on the main thread during start-up and shut-down, while
// no load runs; read from any thread afterwards. The slot does not own the object.

#include <cstdint>
#include <string_view>

#include "core/memory/LabelAllocator.h"

namespace engine {

class ScenePathAccess {
public:
    // The name with the scene folder prefix in front and the scene file
    // extension behind, each only when missing (both compared ignoring ASCII
    // case), so a complete scene path comes back unchanged.
    virtual StdString completeScenePath(std::string_view name) const = 0;
    // The scenes in build order. The bodies answer as a build without scenes.
    virtual int32_t sceneCount() const { return 0; }
    // The build index of the scene a path or bare name names; -1 when none.
    virtual int32_t sceneIndexForPath(std::string_view text) const {
        (void)text;
        return -1;
    }
    // Empty for an index outside the list.
    virtual StdString scenePathAt(int32_t index) const {
        (void)index;
        return StdString();
    }
    virtual StdString sceneFileNameAt(int32_t index) const {
        (void)index;
        return StdString();
    }

protected:
    ~ScenePathAccess() = default;
};

ScenePathAccess* getScenePathAccess();
void setScenePathAccess(ScenePathAccess* access);

}  // namespace engine
