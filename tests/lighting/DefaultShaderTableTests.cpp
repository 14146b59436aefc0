/*
 * Checks how the shader table class reaches global manager slot 6, first through its registered
 * class and then through a loaded settings file. The fixture's override adds the lighting
 * registrations, so class lookups give the real descriptor. The loading tests write one manager
 * for each first-group slot into an object file, add it under the name "settings" and load it by
 * that name. An empty string from the loader means success, and the slots are read only after
 * that.
 */
#include <gtest/gtest.h>

#include "app/settings/SettingsTestHelpers.h"
#include "lighting/DefaultShaderTable.h"
#include "lighting/LightingClasses.h"

namespace engine::test {
namespace {

class DefaultShaderTableTest : public SettingsFileFixture {
protected:
    void addAboveAppClasses() override { addLightingClassRegistrations(); }
};

TEST_F(DefaultShaderTableTest, RegistersAsTheExpectedClassOfSlotSix) {
    const ClassDescriptor* type = findClassById(kClassIdDefaultShaderTable);
    ASSERT_EQ(type, DefaultShaderTable::staticDescriptor()) << "the real class, not a stand-in";
    EXPECT_TRUE(type->isDerivedFrom(*GlobalManagerBase::staticDescriptor()));
    EXPECT_EQ(getGlobalManagerExpectedClass(6), type);
}

TEST_F(DefaultShaderTableTest, TheSettingsFileBindsItToSlotSix) {
    // The slot is empty before the load, so the table found further down must come from the file.
    EXPECT_EQ(getDefaultShaderTable(), nullptr);
    tools::ObjectFileWriter writer;
    for (int32_t slot : kFirstGroupSlots)
        addManager(writer, slot);
    addFile("settings", writer);
    EXPECT_STREQ(loadCoreManagersFromSettingsFile("settings").c_str(), "");
    ASSERT_NE(getDefaultShaderTable(), nullptr);
    EXPECT_EQ(getDefaultShaderTable()->classDescriptor(), DefaultShaderTable::staticDescriptor());

    // Slot 6 now holds slot 1's manager, so the getter must compare the class and give null
    // instead of casting what it finds.
    setGlobalManager(6, getGlobalManager(1));
    EXPECT_EQ(getDefaultShaderTable(), nullptr) << "another class in the slot is not a table";
}

// With every library's classes registered, the first group binds the real
// managers, each from local id slot + 1.
TEST_F(DefaultShaderTableTest, TheFirstGroupBindsEveryRealManager) {
    struct Expected {
        int32_t slot;
        ClassId classId;
        const char* className;
    };
    const Expected expected[] = {{0, 129, "ApplicationSettings"}, {1, 13, "InputAxisManager"},
                                 {10, 141, "BuildConfiguration"}, {6, 30, "DefaultShaderTable"},
                                 {11, 47, "QualityLevelManager"}, {19, 300, "SceneLoadMethodTable"}};
    tools::ObjectFileWriter writer;
    for (int32_t slot : kFirstGroupSlots)
        addManager(writer, slot);
    addFile("settings", writer);
    EXPECT_STREQ(loadCoreManagersFromSettingsFile("settings").c_str(), "");
    for (const Expected& row : expected) {
        SCOPED_TRACE(row.slot);
        ReflectedObject* manager = getGlobalManager(row.slot);
        // Stops the test on an empty slot, because the next checks dereference the manager.
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->classDescriptor()->classId, row.classId);
        EXPECT_STREQ(manager->classDescriptor()->name, row.className);
    }
}

}  // namespace
}  // namespace engine::test
