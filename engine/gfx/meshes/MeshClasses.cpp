#include "gfx/meshes/MeshClasses.h"

#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/renderers/BillboardCardAsset.h"
#include "gfx/meshes/renderers/BillboardCardRenderer.h"
#include "gfx/meshes/renderers/DeformableMeshRenderer.h"
#include "gfx/meshes/renderers/DetailLevelGroup.h"
#include "gfx/meshes/renderers/GeometryRenderer.h"
#include "gfx/meshes/renderers/PolylineRenderer.h"
#include "gfx/meshes/renderers/RendererBase.h"
#include "gfx/meshes/renderers/RigidMeshRenderer.h"
#include "gfx/meshes/sprites/SpriteAsset.h"
#include "gfx/meshes/sprites/SpriteQuadRenderer.h"
#include "objects/entities/EngineClasses.h"

namespace engine {

void addMeshClassRegistrations() {
    static bool added = false;
    if (added) return;
    added = true;
    // One line per class of this library.
    addClassRegistrationFunction(&registerMeshAssetClass);
    addClassRegistrationFunction(&registerRendererBaseClass);
    addClassRegistrationFunction(&registerRigidMeshRendererClass);
    addClassRegistrationFunction(&registerMeshSlotComponentClass);
    addClassRegistrationFunction(&registerDetailLevelGroupClass);
    addClassRegistrationFunction(&registerPolylineRendererClass);
    addClassRegistrationFunction(&registerGeometryRendererClass);
    addClassRegistrationFunction(&registerDeformableMeshRendererClass);
    addClassRegistrationFunction(&registerBillboardCardAssetClass);
    addClassRegistrationFunction(&registerBillboardCardRendererClass);
    addClassRegistrationFunction(&registerSpriteAssetClass);
    addClassRegistrationFunction(&registerSpriteQuadRendererClass);
}

}  // namespace engine
