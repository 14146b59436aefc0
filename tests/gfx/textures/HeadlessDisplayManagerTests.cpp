/*
 * Drives the headless display manager through the free functions that create, find and destroy it,
 * and through the size interface it installs beside itself. The fixture creates a manager before
 * each test and destroys it afterwards, so a test starts with the default size and may destroy the
 * manager early. Refused requests are checked from two sides: the report they make and the state
 * they must leave alone.
 */
#include "gfx/textures/HeadlessDisplayManager.h"

#include <gtest/gtest.h>

#include "app/display/DisplaySizeAccess.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class HeadlessDisplayManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        createDisplayManager();
        // The cast is unchecked, so these tests rely on createDisplayManager() building the
        // headless kind.
        manager = static_cast<HeadlessDisplayManager*>(getDisplayManager());
    }
    void TearDown() override { destroyDisplayManager(); }

    HeadlessDisplayManager* manager = nullptr;
};

TEST_F(HeadlessDisplayManagerTest, CreationInstallsTheManagerAndItsSize) {
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(getDisplaySizeAccess(), manager);
    EXPECT_EQ(manager->getWidth(), kHeadlessDisplayWidth);
    EXPECT_EQ(manager->getHeight(), kHeadlessDisplayHeight);
    destroyDisplayManager();
    EXPECT_EQ(getDisplayManager(), nullptr);
    EXPECT_EQ(getDisplaySizeAccess(), nullptr);
    // Destroying with nothing installed must do no harm; TearDown() then does it once more.
    destroyDisplayManager();
}

TEST_F(HeadlessDisplayManagerTest, ASecondCreationIsReportedAndKeepsTheFirst) {
    ReportCapture capture;
    createDisplayManager();
    EXPECT_TRUE(capture.contains("exists already"));
    EXPECT_EQ(getDisplayManager(), manager);
}

TEST_F(HeadlessDisplayManagerTest, TheScreenModeFixesTheSize) {
    EXPECT_TRUE(manager->setScreenMode(1280, 720, true, 0));
    EXPECT_EQ(manager->getWidth(), 1280);
    EXPECT_EQ(manager->getHeight(), 720);
    EXPECT_EQ(getDisplaySizeAccess()->displayWidth(), 1280);
    EXPECT_TRUE(manager->isFullScreenMode());
    const DisplayMode mode = manager->getCurrentMode();
    EXPECT_EQ(mode.width, 1280);
    EXPECT_EQ(mode.height, 720);
    EXPECT_EQ(mode.refreshRate, 0);
    EXPECT_FALSE(manager->hasPendingChange());

    // Width 0 and height -1 are refused with one report each, hence the count of 2. Both calls
    // pass false for full screen, so the flag still being true shows that a refused call changes
    // nothing.
    ReportCapture capture;
    EXPECT_FALSE(manager->setScreenMode(0, 720, false, 0));
    EXPECT_FALSE(manager->setScreenMode(1280, -1, false, 0));
    EXPECT_EQ(capture.count(), 2u);
    EXPECT_EQ(manager->getWidth(), 1280);
    EXPECT_TRUE(manager->isFullScreenMode());
}

TEST_F(HeadlessDisplayManagerTest, AlwaysFocusedWithoutStereoOrRenderTarget) {
    EXPECT_TRUE(manager->hasFocus());
    EXPECT_FALSE(manager->isStereoEnabled());
    EXPECT_EQ(getDisplayRenderTarget(manager), nullptr);
    EXPECT_EQ(getDisplayRenderTarget(nullptr), nullptr);
    EXPECT_EQ(manager->selectDisplay(0), 0);
    ReportCapture capture;
    // Index 1 is reported and the answer is 0, the display that stays selected.
    EXPECT_EQ(manager->selectDisplay(1), 0);
    EXPECT_TRUE(capture.contains("only display 0"));
}

TEST_F(HeadlessDisplayManagerTest, TheCursorLockRequestIsStoredAndFalseUnlocks) {
    manager->setCursorLocked(true);
    setCursorLockRequest(manager, true);
    EXPECT_TRUE(getCursorLockRequest());
    EXPECT_TRUE(manager->isCursorLocked());
    // The lock was set directly on the manager above; a false request has to clear it as well as
    // the stored request.
    setCursorLockRequest(manager, false);
    EXPECT_FALSE(getCursorLockRequest());
    EXPECT_FALSE(manager->isCursorLocked());
    // Without a manager the request is still stored. It is read back without naming a manager, so
    // the test sets it to false again before it ends.
    setCursorLockRequest(nullptr, true);
    EXPECT_TRUE(getCursorLockRequest());
    setCursorLockRequest(nullptr, false);
    EXPECT_FALSE(getCursorLockRequest());
}

}  // namespace
}  // namespace engine::test
