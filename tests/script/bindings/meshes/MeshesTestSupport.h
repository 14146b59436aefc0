#pragma once
// The renderer, mesh, line, sprite, detail-level and billboard-card binding
// tests' frame: the materials tests' process (a recording null device, the
// shader, material and texture services) with the renderer and lighting
// classes added; fixture classes in namespace MeshTests of this folder's
// Game.dll. Entities made here are destroyed by the motion tests' tear-down.

#include <vector>

#include "MaterialsTestSupport.h"
#include "gfx/meshes/MeshAsset.h"
#include "math/Vector3.h"

namespace engine {
class EntityComponent;
class MaterialAsset;
}  // namespace engine

namespace engine::test {

class MeshBindingTest : public RenderingBindingTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A root entity with a transform and the named component; the component.
    EntityComponent* makeComponent(const char* name, const char* componentClass, Vector3 position = Vector3::zero());
    template <typename Component>
    Component* make(const char* name, Vector3 position = Vector3::zero()) {
        return static_cast<Component*>(makeComponent(name, Component::staticDescriptor()->name, position));
    }
    // A material of the fixture shader, destroyed at tear-down.
    MaterialAsset* makeMaterial(const char* name);
    // An empty readable mesh, destroyed at tear-down.
    MeshAsset* makeMesh(const char* name);
    // A quad of four vertices and two triangles in submesh 0, size s around the origin.
    MeshAsset* makeQuadMesh(const char* name, float s = 1.0f);
    // Keeps an object made by a script until tear-down.
    void keep(ReflectedObject* object) { assets.push_back(object->getInstanceId()); }

    std::vector<InstanceId> assets;
};

}  // namespace engine::test
