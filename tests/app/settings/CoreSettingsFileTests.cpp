// The first group of managers loaded from a settings file with the
// application layer's own classes in their slots.

#include <gtest/gtest.h>

#include <string>

#include "SettingsTestHelpers.h"

namespace engine::test {
namespace {

using CoreSettingsFileTest = SettingsFileFixture;

// Writes settings files object by object, runs the core loader on them and checks which manager
// ends up in which slot. An object's local id is its slot number plus one, so local id 11 fills
// slot 10. The loader returns an empty string on success and otherwise a text that names the class
// and slot it stopped at. A failed load leaves the managers bound before that point in their
// slots.
TEST_F(CoreSettingsFileTest, TheFirstGroupBindsTheApplicationLayersManagers) {
    tools::ObjectFileWriter writer;
    for (int32_t slot : kFirstGroupSlots)
        addManager(writer, slot);
    addFile("settings", writer);
    EXPECT_STREQ(loadCoreManagersFromSettingsFile("settings").c_str(), "");
    for (int32_t slot : kFirstGroupSlots) {
        ASSERT_NE(getGlobalManager(slot), nullptr) << slot;
        EXPECT_EQ(getGlobalManager(slot)->classDescriptor(), getGlobalManagerExpectedClass(slot)) << slot;
    }
    ASSERT_NE(getInputAxisManager(), nullptr);
    EXPECT_EQ(getInputAxisManager()->classDescriptor(), InputAxisManager::staticDescriptor());
    BuildConfiguration* config = getBuildConfigurationManager();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(getBuildConfigurationAccess(), config) << "loading finished its set-up";
    EXPECT_EQ(config->dataVersion(), kDefaultDataVersion);
}

TEST_F(CoreSettingsFileTest, AStoredBuildConfigurationIsReadIntoSlotTen) {
    tools::ObjectFileWriter writer;
    // Slot 10 is missing from this list because its object is added below with stored content, at
    // local id 10 + 1 = 11.
    for (int32_t slot : {0, 1, 6, 11, 19})
        addManager(writer, slot);
    StoredBuildConfiguration stored;
    stored.scenes = {"Content/First.scene", "Content/Second.scene"};
    stored.deviceKinds = {4};
    writer.addObject(11, writer.addType(kClassIdBuildConfiguration), stored.bytes());
    addFile("settings", writer);
    EXPECT_STREQ(loadCoreManagersFromSettingsFile("settings").c_str(), "");
    BuildConfiguration* config = getBuildConfigurationManager();
    ASSERT_NE(config, nullptr);
    // The bare scene name is enough for the lookup, without the folder or the extension.
    EXPECT_EQ(config->findSceneIndexByPath("Second"), 1);
    EXPECT_EQ(config->sceneDataFileNames().size(), 2u);
    ASSERT_EQ(getBuildConfigurationAccess()->graphicsDeviceKindCount(), 1);
    EXPECT_EQ(getBuildConfigurationAccess()->graphicsDeviceKinds()[0], 4);
}

TEST_F(CoreSettingsFileTest, AWrongClassAtLocalIdElevenNamesTheBuildConfigurationAndSlotTen) {
    tools::ObjectFileWriter writer;
    for (int32_t slot : {0, 1, 6, 11, 19})
        addManager(writer, slot);
    // Local id 11 holds the input manager's class instead.
    addObjectOfClass(writer, 11, *InputAxisManager::staticDescriptor());
    addFile("settings", writer);
    const std::string text = loadCoreManagersFromSettingsFile("settings").c_str();
    EXPECT_NE(text.find("BuildConfiguration"), std::string::npos) << text;
    EXPECT_NE(text.find("slot 10"), std::string::npos) << text;
    // Slot 0 and the input axis manager are bound before slot 10 is reached and stay bound. Slot 6
    // comes later in the load order despite its lower number, so it is still empty.
    EXPECT_NE(getGlobalManager(0), nullptr);
    EXPECT_NE(getInputAxisManager(), nullptr);
    EXPECT_EQ(getGlobalManager(10), nullptr);
    EXPECT_EQ(getBuildConfigurationManager(), nullptr);
    EXPECT_EQ(getGlobalManager(6), nullptr) << "loading stopped at slot 10";
}

}  // namespace
}  // namespace engine::test
