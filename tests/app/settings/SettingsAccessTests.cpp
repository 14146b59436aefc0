/*
 * Checks the shared settings access pointer: the colour space reads -1 while nothing is installed,
 * follows the installed object's answer, and returns to -1 once null is installed. The test clears
 * the pointer before its stack-allocated settings object goes out of scope.
 */
#include "app/settings/SettingsAccess.h"

#include <gtest/gtest.h>

namespace {

class LinearSettings final : public engine::ApplicationSettingsAccess {
public:
    int32_t activeColorSpace() const override { return 1; }
    bool deviceJobFenceFlag() const override { return flag; }
    void setDeviceJobFenceFlag(bool enabled) override { flag = enabled; }
    bool flag = false;
};

TEST(SettingsAccess, ColorSpaceIsMinusOneUntilSettingsAreInstalled) {
    EXPECT_EQ(engine::getApplicationSettingsAccess(), nullptr);
    EXPECT_EQ(engine::getActiveColorSpace(), -1);
    LinearSettings settings;
    engine::setApplicationSettingsAccess(&settings);
    EXPECT_EQ(engine::getActiveColorSpace(), 1);
    engine::setApplicationSettingsAccess(nullptr);
    EXPECT_EQ(engine::getActiveColorSpace(), -1);
    EXPECT_EQ(engine::getBuildConfigurationAccess(), nullptr);
}

}  // namespace
