#include "objects/model/GlobalManagerTable.h"

#include <gtest/gtest.h>

#include "objects/entities/ScheduledCallManager.h"
#include "objects/entities/TagLayerManager.h"
#include "objects/model/ObjectModelTestHelpers.h"

namespace engine::test {
namespace {

ClassDescriptor gFakeBuildConfigurationDescriptor;

// A stand-in registered under the name the table expects.
void registerFakeManagers() {
    registerTestClass(&gFakeBuildConfigurationDescriptor, GlobalManagerBase::staticDescriptor(), nullptr,
                      "BuildConfiguration", 141, 16, true);
}

using GlobalManagerTableTest = ObjectModelFixture;

TEST_F(GlobalManagerTableTest, ExpectedClassesAreFoundByExactName) {
    // The fixture's registry holds only the object model's own managers.
    for (int32_t slot = 0; slot < kGlobalManagerSlotCount; ++slot) {
        if (slot == kTagLayerManagerSlot || slot == kScheduledCallManagerSlot) continue;
        EXPECT_EQ(getGlobalManagerExpectedClass(slot), nullptr) << slot;
    }
    EXPECT_EQ(getGlobalManagerExpectedClass(kScheduledCallManagerSlot), ScheduledCallManager::staticDescriptor());

    shutdownObjectRegistry();
    initObjectRegistry();
    registerAllClasses();
    registerFakeManagers();
    getTypeRegistry()->finalize();
    initGlobalManagerTable();
    EXPECT_EQ(getGlobalManagerExpectedClass(kTagLayerManagerSlot), TagLayerManager::staticDescriptor());
    EXPECT_EQ(getGlobalManagerExpectedClass(kBuildConfigurationSlot), &gFakeBuildConfigurationDescriptor);
    for (int32_t slot : {0, 1, 3, 9, 15, 16, 17, 18, 20, 21, 22, 23, 24, 27}) {
        EXPECT_EQ(getGlobalManagerExpectedClass(slot), nullptr) << slot;
    }
}

TEST_F(GlobalManagerTableTest, SlotsHoldManagersAndUnregisteringClearsEveryCopy) {
    TestGlobalManager* manager = create<TestGlobalManager>(gTestGlobalManagerDescriptor);
    TestGlobalManager* other = create<TestGlobalManager>(gTestGlobalManagerDescriptor);
    EXPECT_FALSE(hasGlobalManager(kTagLayerManagerSlot));
    setGlobalManager(kTagLayerManagerSlot, manager);
    setGlobalManager(kBuildConfigurationSlot, manager);
    setGlobalManager(25, other);
    EXPECT_EQ(getTagLayerManager(), manager);
    EXPECT_EQ(getBuildConfiguration(), manager);
    EXPECT_EQ(getGlobalManagerForward(kTagLayerManagerSlot), manager);
    EXPECT_EQ(getGlobalManagerTable()[25], other);
    EXPECT_TRUE(hasGlobalManager(kBuildConfigurationSlot));

    unregisterGlobalManager(manager);
    EXPECT_EQ(getTagLayerManager(), nullptr);
    EXPECT_EQ(getBuildConfiguration(), nullptr);
    EXPECT_EQ(getGlobalManager(25), other);
    unregisterGlobalManager(nullptr);
    EXPECT_EQ(getGlobalManager(25), other);
}

TEST(GlobalModeFlag, IsAByteTheHostSets) {
    EXPECT_EQ(getGlobalModeFlag(), 0);
    setGlobalModeFlag(3);
    EXPECT_EQ(getGlobalModeFlag(), 3);
    setGlobalModeFlag(0);
}

}  // namespace
}  // namespace engine::test
