#pragma once
// One hidden helper entity for services that need a component in the scene
// graph without being part of any scene: unnamed, active, holding a transform
// and in no scene, made on first need. Asking with the enable flag clear
// destroys it (when it still exists) and answers null.
//
// Main thread.

namespace engine {

class EntityComponent;

// The entity's transform, or null when `enabled` is false (or it cannot be made).
EntityComponent* getAuxiliaryComponent(bool enabled);

}  // namespace engine
