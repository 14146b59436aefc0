#include "objects/model/GlobalManagerTable.h"

#include <gtest/gtest.h>

#include "objects/model/ObjectModelTestHelpers.h"

namespace engine::test {
namespace {

ClassDescriptor gFakeTagLayerManagerDescriptor;
ClassDescriptor gFakeBuildConfigurationDescriptor;

// Stand-ins registered under the names the table expects.
void registerFakeManagers() {
    registerTestClass(&gFakeTagLayerManagerDescriptor, GlobalManagerBase::staticDescriptor(), nullptr,
                      "TagLayerManager", 78, 16, true);
    registerTestClass(&gFakeBuildConfigurationDescriptor, GlobalManagerBase::staticDescriptor(), nullptr,
                      "BuildConfiguration", 141, 16, true);
}

using GlobalManagerTableTest = ObjectModelFixture;

TEST_F(GlobalManagerTableTest, ExpectedClassesAreFoundByExactName) {
    // The fixture's registry lacks the real managers: every slot expects nothing.
    for (int32_t slot = 0; slot < kGlobalManagerSlotCount; ++slot) {
        EXPECT_EQ(getGlobalManagerExpectedClass(slot), nullptr) << slot;
    }

    shutdownObjectRegistry();
    initObjectRegistry();
    registerAllClasses();
    registerFakeManagers();
    getTypeRegistry()->finalize();
    initGlobalManagerTable();
    EXPECT_EQ(getGlobalManagerExpectedClass(kTagLayerManagerSlot), &gFakeTagLayerManagerDescriptor);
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
