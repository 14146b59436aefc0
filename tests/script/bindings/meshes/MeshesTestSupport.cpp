/*
 * Prepares the fixture that the mesh and renderer binding tests share, and makes the objects they
 * work on. The renderer, lighting and drawing classes are registered while meshClassesAdded is
 * initialised, ahead of the set-up that needs them. Materials and meshes are noted by instance id
 * through keep, entities in their own list, and the tear-down works from those ids.
 */
#include "MeshesTestSupport.h"

#include "drawing/DrawingClasses.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "lighting/LightingClasses.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "renderers/RendererClasses.h"

namespace engine::test {
namespace {

// Before the process's set-up registers the classes.
const bool meshClassesAdded =
    (addRendererClassRegistrations(), addLightingClassRegistrations(), addDrawingClassRegistrations(), true);

}  // namespace

void MeshBindingTest::SetUp() {
    ASSERT_TRUE(meshClassesAdded);
    RenderingBindingTest::SetUp();
    fixtureNamespace = "MeshTests";
}

void MeshBindingTest::TearDown() {
    RenderingBindingTest::TearDown();
    // Ids are looked up again instead of pointers being held, so an object already destroyed, or
    // kept twice, resolves to null and is skipped.
    for (InstanceId id : assets) {
        if (ReflectedObject* object = resolveInstanceId(id)) destroyObject(object);
    }
    assets.clear();
}

EntityComponent* MeshBindingTest::makeComponent(const char* name, const char* componentClass, Vector3 position) {
    // The null ends the list of component names; the cast makes it a character pointer like the
    // others.
    GameEntity* entity =
        createEntityWithComponents(name, "TransformComponent", componentClass, static_cast<const char*>(nullptr));
    entities.push_back(entity->getInstanceId());
    entity->getTransform()->setLocalPosition(position);
    const ClassDescriptor* descriptor = findClassByName(componentClass, false);
    return descriptor != nullptr ? entity->queryComponent(*descriptor) : nullptr;
}

MaterialAsset* MeshBindingTest::makeMaterial(const char* name) {
    MaterialAsset* material = MaterialAsset::createForShader(shader(), 0);
    material->setName(name);
    keep(material);
    return material;
}

MeshAsset* MeshBindingTest::makeMesh(const char* name) {
    auto* mesh = static_cast<MeshAsset*>(
        createObjectOfClass(MeshAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    mesh->resetToDefaults();
    mesh->finishSetup(kSetupEntityByCode);
    mesh->setName(name);
    keep(mesh);
    return mesh;
}

MeshAsset* MeshBindingTest::makeQuadMesh(const char* name, float s) {
    MeshAsset* mesh = makeMesh(name);
    const Vector3 positions[4] = {{-s, -s, 0}, {s, -s, 0}, {s, s, 0}, {-s, s, 0}};
    // Vertices go in before the indices, since an index past the vertex count is refused.
    mesh->setVertices(positions, 4);
    // Both triangles wind so that their normals point along -z.
    const uint32_t indices[6] = {0, 2, 1, 0, 3, 2};
    mesh->setIndices32(indices, 6, 0, kTopologyTriangles, true);
    return mesh;
}

}  // namespace engine::test
