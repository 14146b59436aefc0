#include <gtest/gtest.h>

#include "app/input/InputAxisManager.h"
#include "app/settings/SettingsTestHelpers.h"
#include "objects/entities/EntityTransferTestHelpers.h"

namespace engine::test {
namespace {

using InputAxisManagerTest = AppClassesFixture;

TEST_F(InputAxisManagerTest, RegistersAsAGlobalManagerWithAnEmptyStoredForm) {
    const ClassDescriptor* type = findClassById(kClassIdInputAxisManager);
    ASSERT_EQ(type, InputAxisManager::staticDescriptor());
    EXPECT_STREQ(type->name, kClassNameInputAxisManager);
    EXPECT_TRUE(type->isDerivedFrom(*GlobalManagerBase::staticDescriptor()));
    EXPECT_EQ(getGlobalManagerExpectedClass(1), type);

    auto* axes = make<InputAxisManager>(*type);
    EXPECT_TRUE(writeStreamed(axes, 0).empty());
    EXPECT_STREQ(axes->getName(), kClassNameInputAxisManager);
}

TEST_F(InputAxisManagerTest, TheGetterAnswersOnlyForAnInputManagerInSlotOne) {
    EXPECT_EQ(getInputAxisManager(), nullptr);
    auto* axes = make<InputAxisManager>(*InputAxisManager::staticDescriptor());
    setGlobalManager(1, make<BuildConfiguration>(*BuildConfiguration::staticDescriptor()));
    EXPECT_EQ(getInputAxisManager(), nullptr);
    setGlobalManager(1, axes);
    EXPECT_EQ(getInputAxisManager(), axes);
    destroyObjectIgnoringFiles(axes);
    EXPECT_EQ(getGlobalManager(1), nullptr) << "a destroyed manager leaves its slot";
}

}  // namespace
}  // namespace engine::test
