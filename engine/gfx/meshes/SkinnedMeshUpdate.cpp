#include "gfx/meshes/SkinnedMeshUpdate.h"

namespace engine {

void updateSkinnedMeshes(int32_t, void*) {
    // No renderer registers a skinned or deformable mesh yet: there is nothing to skin.
}

}  // namespace engine
