#include "RenderingTestSupport.h"

#include "gfx/meshes/MeshClasses.h"
#include "gfx/textures/TextureClasses.h"
#include "lighting/LightingClasses.h"
#include "lighting/lights/ActiveLightList.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "render/CameraManager.h"
#include "render/RenderClasses.h"
#include "render/RenderLoop.h"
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
    if (IsSkipped()) return;
    fixtureNamespace = "RenderingTests";
    device = std::make_unique<RecordingDevice>();
    quality = static_cast<QualityLevelManager*>(
        createObjectOfClass(QualityLevelManager::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    quality->resetToDefaults();
    setGlobalManager(kQualityLevelManagerSlot, quality);
    settings = static_cast<ApplicationSettings*>(
        createObjectOfClass(ApplicationSettings::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    settings->resetToDefaults();
    setGlobalManager(kApplicationSettingsSlot, settings);
    if (getCameraManager() == nullptr) startRenderLoopModule();
    if (getActiveLightList() == nullptr) createActiveLightList();
}

void RenderingBindingTest::TearDown() {
    MotionBindingTest::TearDown();
    setGlobalManager(kApplicationSettingsSlot, nullptr);
    setGlobalManager(kQualityLevelManagerSlot, nullptr);
    destroyObject(settings);
    destroyObject(quality);
    device.reset();
}

CameraComponent* RenderingBindingTest::makeCamera(const char* name, Vector3 position) {
    GameEntity* entity =
        createEntityWithComponents(name, "TransformComponent", "CameraComponent", static_cast<const char*>(nullptr));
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
