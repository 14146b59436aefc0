/*
 * Starts and stops the render loop module and checks what comes and goes with it: the camera
 * manager, the glow manager and one handler in the frame-end callback list. All of these are
 * reached through global functions, so each test stops the loop before it ends; one left running
 * would upset the null checks and handler counts of the next. The start and stop are called
 * directly or through the installed entries, and the last test runs the manager's passes without a
 * camera.
 */
#include "render/CameraManager.h"
#include "render/RenderLoop.h"

#include <gtest/gtest.h>

#include "core/log/CallbackHub.h"
#include "lighting/RenderLoopModule.h"
#include "lighting/effects/GlowManager.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

TEST(CameraManagerTest, TheRenderLoopModuleMakesTheManagerAndItsStopReleasesIt) {
    // A stop with nothing running is accepted, so this gives a known state whatever ran before.
    stopRenderLoopModule();
    EXPECT_EQ(getCameraManager(), nullptr) << "none before the start";
    startRenderLoopModule();
    CameraManager* manager = getCameraManager();
    ASSERT_NE(manager, nullptr);
    manager->renderOffscreenCameras();
    GlowManager* glows = getGlowManager();
    ASSERT_NE(glows, nullptr) << "the start makes the glow manager";
    const int32_t id = glows->addEntry();
    startRenderLoopModule();
    EXPECT_EQ(getCameraManager(), manager) << "a second start keeps the manager";
    // The 1 comes from the single renderOffscreenCameras call above; a second start that replaced
    // or reset the manager would lose it.
    EXPECT_EQ(manager->preparedFrameCount(), 1);
    EXPECT_EQ(getGlowManager(), glows);
    EXPECT_NE(getGlowManager()->findEntry(id), nullptr) << "and the glow entries";
    stopRenderLoopModule();
    EXPECT_EQ(getGlowManager(), nullptr);
    EXPECT_EQ(getCameraManager(), nullptr) << "the stop released it";
    stopRenderLoopModule();
    EXPECT_EQ(getCameraManager(), nullptr);
}

TEST(CameraManagerTest, TheFrameEndHandlerIsRegisteredOnceWhileTheLoopRuns) {
    CallbackList& frameEnd = getCallbackHub().frameEnded();
    // The list may already hold other handlers, so sizes are compared with this count and not with
    // 0.
    const uint32_t before = frameEnd.size();
    startRenderLoopModule();
    startRenderLoopModule();
    EXPECT_EQ(frameEnd.size(), before + 1u);
    frameEnd.invokeAllWithoutArgs();
    stopRenderLoopModule();
    EXPECT_EQ(frameEnd.size(), before);
    frameEnd.invokeAllWithoutArgs();
}

// The class hooks below the renderer reach the loop through the installed entries.
TEST(CameraManagerTest, TheInstalledEntriesStartAndStopTheLoop) {
    // The entries are global: this copy is put back at the end, or later tests would run with the
    // ones installed here.
    const RenderLoopModuleEntries saved = gRenderLoopModuleEntries;
    installRenderLoopModuleEntries(RenderLoopModuleEntries{});
    callRenderLoopModuleStart();
    EXPECT_EQ(getCameraManager(), nullptr) << "nothing installed: nothing starts";
    installRenderLoopModuleEntries(RenderLoopModuleEntries{&startRenderLoopModule, &stopRenderLoopModule});
    callRenderLoopModuleStart();
    EXPECT_NE(getCameraManager(), nullptr);
    callRenderLoopModuleStop();
    EXPECT_EQ(getCameraManager(), nullptr);
    installRenderLoopModuleEntries(saved);
}

TEST(CameraManagerTest, WithoutCamerasThePassesRenderNothing) {
    startRenderLoopModule();
    CameraManager* manager = getCameraManager();
    EXPECT_FALSE(manager->anyCameraWantsMotionVectors());
    EXPECT_EQ(manager->onScreenCameraCount(), 0);
    ReportCapture capture;
    manager->storePreviousMatrices();
    manager->renderCamerasForDisplay(0, nullptr);
    manager->endFrameWithoutRendering();
    EXPECT_EQ(capture.count(), 0u);
    manager->renderCamerasForDisplay(-1, nullptr);
    EXPECT_TRUE(capture.contains("negative display"));
    stopRenderLoopModule();
}

}  // namespace
}  // namespace engine::test
