#include "gfx/meshes/MeshClasses.h"

#include "gfx/meshes/MeshAsset.h"
#include "objects/entities/EngineClasses.h"

namespace engine {

void addMeshClassRegistrations() {
    static bool added = false;
    if (added) return;
    added = true;
    // One line per class of this library.
    addClassRegistrationFunction(&registerMeshAssetClass);
}

}  // namespace engine
