/*
 * Prepares the process for the rendering binding tests and makes the cameras and lights they use.
 * Class registrations are added during static initialisation, before a fixture runs; each test
 * then installs the frame managers on top of the motion fixture.
 */
#include "RenderingTestSupport.h"

#include "gfx/meshes/MeshClasses.h"
#include "gfx/textures/TextureClasses.h"
#include "lighting/LightingClasses.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ObjectRegistry.h"
#include "render/RenderClasses.h"
#include "script/bindings/InternalCallConventions.h"

namespace engine::test {
namespace {

// Before the process's set-up registers the classes.
const bool renderingClassesAdded = (addTextureClassRegistrations(), addMeshClassRegistrations(),
                                    addLightingClassRegistrations(), addRenderClassRegistrations(), true);

}  // namespace

void RenderingBindingTest::SetUp() {
    ASSERT_TRUE(renderingClassesAdded);
    MotionBindingTest::SetUp();
    // A skip in the base set-up returns only from that function, so it has to be checked here
    // before anything is installed.
    if (IsSkipped()) return;
    fixtureNamespace = "RenderingTests";
    installCameraFrameManagers();
}

void RenderingBindingTest::TearDown() {
    // The base tear-down runs while the frame managers are still in place.
    MotionBindingTest::TearDown();
    removeCameraFrameManagers();
}

CameraComponent* RenderingBindingTest::makeCamera(const char* name, Vector3 position) {
    // The null pointer ends the list of component names.
    GameEntity* entity =
        createEntityWithComponents(name, "TransformComponent", "CameraComponent", static_cast<const char*>(nullptr));
    // Registers the entity by id with the fixture's list.
    entities.push_back(entity->getInstanceId());
    entity->getTransform()->setLocalPosition(position);
    return static_cast<CameraComponent*>(entity->queryComponent(*CameraComponent::staticDescriptor()));
}

LightComponent* RenderingBindingTest::makeLight(const char* name) {
    GameEntity* entity =
        createEntityWithComponents(name, "TransformComponent", "LightComponent", static_cast<const char*>(nullptr));
    entities.push_back(entity->getInstanceId());
    return static_cast<LightComponent*>(entity->queryComponent(*LightComponent::staticDescriptor()));
}

RenderCommandList* RenderingBindingTest::nativeList(ScriptObject* list) {
    return scriptReceiver<RenderCommandList>(list);
}

}  // namespace engine::test
