#pragma once
// What transforms need of the scenes above the object model: the scene that
// new roots join, and each scene's list of root transforms. The scene list
// installs itself here; until it does, roots join no list.
//
// Main thread only.

#include "objects/transform/TransformComponent.h"

namespace engine {

class LoadedScene {
public:
    // Links the transform's sceneLink into this scene's root list and sets its owner scene.
    virtual void addRootTransform(TransformComponent& transform) = 0;
    // Unlinks it and clears its owner scene.
    virtual void removeRootTransform(TransformComponent& transform) = 0;

protected:
    ~LoadedScene() = default;
};

class SceneRootDirectory {
public:
    // The scene new objects belong to; null when none.
    virtual LoadedScene* currentScene() = 0;
    // The last entry of the loaded-scene array; null when the array is empty or the entry is.
    virtual LoadedScene* lastLoadedScene() = 0;

protected:
    ~SceneRootDirectory() = default;
};

// Not owned; null uninstalls.
void installSceneRootDirectory(SceneRootDirectory* directory);
SceneRootDirectory* getSceneRootDirectory();

}  // namespace engine
