// The main-camera call of the small modules through a fixture script: the
// running camera of the first active entity tagged as the main camera, or
// null, with cameras on a recording device.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "GameplayTestSupport.h"
#include "app/AppClasses.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/QualitySettings.h"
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
#include "render/camera/CameraComponent.h"
#include "support/RecordingDevice.h"

namespace engine::test {
namespace {

// Before the process's set-up registers the classes.
const bool renderingClassesAdded =
    (addAppClassRegistrations(), addTextureClassRegistrations(), addMeshClassRegistrations(),
     addLightingClassRegistrations(), addRenderClassRegistrations(), true);

constexpr uint16_t kMainCameraTag = 5;

class MainCameraBindingsTest : public GameplayTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(renderingClassesAdded);
        GameplayTest::SetUp();
        if (IsSkipped()) return;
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
    void TearDown() override {
        GameplayTest::TearDown();
        setGlobalManager(kApplicationSettingsSlot, nullptr);
        setGlobalManager(kQualityLevelManagerSlot, nullptr);
        destroyObject(settings);
        destroyObject(quality);
        device.reset();
    }

    CameraComponent* camera(const char* name, uint16_t tag, bool enabled) {
        GameEntity* owner = createEntityWithComponents(name, "TransformComponent", "CameraComponent",
                                                       static_cast<const char*>(nullptr));
        made.push_back(owner->getInstanceId());
        owner->setTag(tag);
        auto* component = static_cast<CameraComponent*>(owner->queryComponent(*CameraComponent::staticDescriptor()));
        if (!enabled) component->setEnabled(0);
        return component;
    }

    std::unique_ptr<RecordingDevice> device;
    QualityLevelManager* quality = nullptr;
    ApplicationSettings* settings = nullptr;
};

TEST_F(MainCameraBindingsTest, WithoutARunningCameraOnAMainCameraEntityThereIsNoneEvenWhileOthersRun) {
    CameraComponent* tagged = camera("Tagged", kMainCameraTag, false);
    CameraComponent* other = camera("Other", 0, true);
    ASSERT_TRUE(other->isRunning());
    ASSERT_FALSE(tagged->isRunning());
    EXPECT_EQ(callFixture("Small", "MainCamera"), "null null");
    tagged->setEnabled(1);
    ASSERT_TRUE(tagged->isRunning());
    EXPECT_EQ(callFixture("Small", "MainCamera"), "Tagged Tagged");
}

}  // namespace
}  // namespace engine::test
