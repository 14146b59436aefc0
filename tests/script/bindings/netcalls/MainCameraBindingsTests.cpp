// The main-camera call of the small modules through a fixture script: the
// running camera of the first active entity tagged as the main camera, or
// null, with cameras on a recording device.

#include <gtest/gtest.h>

#include <string>

#include "GameplayTestSupport.h"
#include "app/AppClasses.h"
#include "gfx/meshes/MeshClasses.h"
#include "gfx/textures/TextureClasses.h"
#include "lighting/LightingClasses.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "render/RenderClasses.h"
#include "render/camera/CameraComponent.h"
#include "support/CameraFrameManagers.h"

namespace engine::test {
namespace {

// Before the process's set-up registers the classes.
const bool renderingClassesAdded =
    (addAppClassRegistrations(), addTextureClassRegistrations(), addMeshClassRegistrations(),
     addLightingClassRegistrations(), addRenderClassRegistrations(), true);

constexpr uint16_t kMainCameraTag = 5;

// Joins the gameplay fixture with the managers that cameras need, so that enabled cameras really
// run during a test.
class MainCameraBindingsTest : public GameplayTest, protected CameraFrameManagers {
protected:
    void SetUp() override {
        // The registration itself happened during static initialisation; asking for the constant
        // here ties the fixture to it.
        ASSERT_TRUE(renderingClassesAdded);
        GameplayTest::SetUp();
        if (IsSkipped()) return;
        installCameraFrameManagers();
    }
    void TearDown() override {
        GameplayTest::TearDown();
        // The managers leave after the base tear-down, the reverse of SetUp, where they are
        // installed last.
        removeCameraFrameManagers();
    }

    CameraComponent* camera(const char* name, uint16_t tag, bool enabled) {
        // The null pointer ends the variable list of component names.
        GameEntity* owner = createEntityWithComponents(name, "TransformComponent", "CameraComponent",
                                                       static_cast<const char*>(nullptr));
        // Remembered in the base fixture's list by instance id rather than by pointer.
        made.push_back(owner->getInstanceId());
        owner->setTag(tag);
        auto* component = static_cast<CameraComponent*>(owner->queryComponent(*CameraComponent::staticDescriptor()));
        if (!enabled) component->setEnabled(0);
        return component;
    }
};

// Each camera fails one of the two conditions: the tagged one does not run, the running one is not
// tagged. Enabling the tagged one then changes the answer, which shows that the earlier null came
// from its disabled state and not from the tag.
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
