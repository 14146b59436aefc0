#include "renderers/RendererClasses.h"

#include "gfx/meshes/MeshClasses.h"
#include "objects/entities/EngineClasses.h"
#include "renderers/BillboardCardAsset.h"
#include "renderers/BillboardCardRenderer.h"
#include "renderers/DeformableMeshRenderer.h"
#include "renderers/DetailLevelGroup.h"
#include "renderers/GeometryRenderer.h"
#include "renderers/PolylineRenderer.h"
#include "renderers/RendererBase.h"
#include "renderers/RigidMeshRenderer.h"
#include "renderers/sprites/SpriteAsset.h"
#include "renderers/sprites/SpriteQuadRenderer.h"

namespace engine {

void addRendererClassRegistrations() {
    static bool added = false;
    if (added) return;
    added = true;
    // The renderers draw meshes: the mesh asset's class comes first.
    addMeshClassRegistrations();
    // One line per class of this library.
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
