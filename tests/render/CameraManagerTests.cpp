#include "render/CameraManager.h"

#include <gtest/gtest.h>

#include "lighting/effects/GlowManager.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

TEST(CameraManagerTest, OnePerProcessMadeOnFirstUseUntilReleased) {
    releaseCameraManager();
    CameraManager* manager = getCameraManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(getCameraManager(), manager);
    manager->prepareFrame();
    EXPECT_EQ(manager->preparedFrameCount(), 1);
    releaseCameraManager();
    releaseCameraManager();
    EXPECT_EQ(getCameraManager()->preparedFrameCount(), 0);
    releaseCameraManager();
}

TEST(CameraManagerTest, TheRenderLoopModuleMakesTheManagerAndItsStopReleasesIt) {
    releaseCameraManager();
    startRenderLoopModule();
    CameraManager* manager = getCameraManager();
    manager->prepareFrame();
    GlowManager* glows = getGlowManager();
    ASSERT_NE(glows, nullptr) << "the start makes the glow manager";
    const int32_t id = glows->addEntry();
    startRenderLoopModule();
    EXPECT_EQ(getCameraManager(), manager) << "a second start keeps the manager";
    EXPECT_EQ(manager->preparedFrameCount(), 1);
    EXPECT_EQ(getGlowManager(), glows);
    EXPECT_NE(getGlowManager()->findEntry(id), nullptr) << "and the glow entries";
    stopRenderLoopModule();
    EXPECT_EQ(getGlowManager(), nullptr);
    stopRenderLoopModule();
    EXPECT_EQ(getCameraManager()->preparedFrameCount(), 0) << "the stop released it";
    releaseCameraManager();
}

TEST(CameraManagerTest, WithoutCamerasThePassesRenderNothing) {
    CameraManager* manager = getCameraManager();
    EXPECT_FALSE(manager->hasCameraNeedingPreFramePass());
    EXPECT_EQ(manager->onScreenCameraCount(), 0);
    ReportCapture capture;
    manager->preFramePass();
    manager->renderCamerasForDisplay(0, nullptr);
    manager->renderAllCameras();
    EXPECT_EQ(capture.count(), 0u);
    manager->renderCamerasForDisplay(-1, nullptr);
    EXPECT_TRUE(capture.contains("negative display"));
    releaseCameraManager();
}

}  // namespace
}  // namespace engine::test
