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
    EXPECT_EQ(getDefaultShaderTable(), nullptr);
    tools::ObjectFileWriter writer;
    for (int32_t slot : kFirstGroupSlots)
        addManager(writer, slot);
    addFile("settings", writer);
    EXPECT_STREQ(loadCoreManagersFromSettingsFile("settings").c_str(), "");
    ASSERT_NE(getDefaultShaderTable(), nullptr);
    EXPECT_EQ(getDefaultShaderTable()->classDescriptor(), DefaultShaderTable::staticDescriptor());

    setGlobalManager(6, getGlobalManager(1));
    EXPECT_EQ(getDefaultShaderTable(), nullptr) << "another class in the slot is not a table";
}

}  // namespace
}  // namespace engine::test
