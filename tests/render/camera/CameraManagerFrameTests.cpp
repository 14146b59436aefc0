// The camera manager with real cameras: list order, changes during the render
// loops, the current camera, displays and the per-frame services.

#include <gtest/gtest.h>

#include "gfx/textures/targets/RenderTargetTexture.h"
#include "render/camera/CameraFrameTestHelpers.h"
#include "render/nodes/RendererRegistry.h"

namespace engine::test {
namespace {

using Names = std::vector<std::string>;

class CameraManagerFrameTest : public CameraFrameFixture {
protected:
    Names frame(int32_t display = 0) {
        frameLog().drawn.clear();
        getCameraManager()->renderCamerasForDisplay(display, nullptr);
        return drawn();
    }
};

TEST_F(CameraManagerFrameTest, CamerasRenderInDepthOrderEqualDepthsInTheOrderAdded) {
    struct Row {
        const char* what;
        std::vector<float> depths;
        Names order;
    };
    const Row rows[] = {
        {"0, 1, 0", {0, 1, 0}, {"c0", "c2", "c1"}},
        {"descending", {3, 2, 1}, {"c2", "c1", "c0"}},
        {"all equal", {5, 5, 5}, {"c0", "c1", "c2"}},
        {"negative first", {0, -1, 2, -1}, {"c1", "c3", "c0", "c2"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<CameraComponent*> made;
        for (size_t i = 0; i < row.depths.size(); ++i)
            made.push_back(makeRunningCamera(("c" + std::to_string(i)).c_str(), row.depths[i]));
        EXPECT_EQ(frame(), row.order);
        for (CameraComponent* camera : made) camera->deactivate(0);
        EXPECT_EQ(getCameraManager()->onScreenCameraCount(), 0);
        frameLog().cameras.clear();
    }
}

TEST_F(CameraManagerFrameTest, ANewDepthOrTargetTextureMovesARunningCamera) {
    CameraComponent* a = makeRunningCamera("a", 0);
    makeRunningCamera("b", 1);
    a->setDepth(2);
    EXPECT_EQ(frame(), (Names{"b", "a"}));

    auto* texture = make<RenderTargetTexture>(*RenderTargetTexture::staticDescriptor());
    a->setTargetTexture(texture);
    CameraManager* manager = getCameraManager();
    ASSERT_EQ(manager->offScreenCameras().size(), 1);
    EXPECT_EQ(manager->offScreenCameras()[0], a->getInstanceId());
    EXPECT_EQ(frame(), (Names{"b"}));
    frameLog().drawn.clear();
    manager->renderOffscreenCameras();
    EXPECT_EQ(drawn(), (Names{"a"}));
    texture->release();  // the surfaces the render made
}

TEST_F(CameraManagerFrameTest, ChangesDuringALoopWaitForItsEndRemovalsFirst) {
    CameraComponent* first = makeRunningCamera("first", 0);
    CameraComponent* second = makeRunningCamera("second", 1);
    CameraComponent* late = makeWatchedCamera("late", 0.5f);
    frameLog().onPreRender = [&](CameraComponent* camera) {
        if (camera != first) return;
        late->finishSetup(kSetupActivated);  // enabled from a render handler
        second->setDepth(-1);                // removed and added again
        EXPECT_TRUE(getCameraManager()->isRendering());
        EXPECT_GT(getCameraManager()->pendingChangeCount(), 0);
    };
    EXPECT_EQ(frame(), (Names{"first", "second"})) << "the loop walks the lists as they were";
    EXPECT_EQ(getCameraManager()->pendingChangeCount(), 0);
    frameLog().onPreRender = nullptr;
    EXPECT_EQ(frame(), (Names{"second", "first", "late"}));

    // Stopped and started again inside one loop: the camera stays listed once.
    frameLog().onPreRender = [&](CameraComponent* camera) {
        if (camera != second) return;
        late->deactivate(0);
        late->finishSetup(kSetupActivated);
    };
    frame();
    frameLog().onPreRender = nullptr;
    EXPECT_EQ(frame(), (Names{"second", "first", "late"}));
}

TEST_F(CameraManagerFrameTest, RemovingTheCurrentCameraMakesTheFirstOnScreenOneCurrentOrNone) {
    CameraComponent* a = makeRunningCamera("a", 0);
    CameraComponent* b = makeRunningCamera("b", 1);
    CameraManager* manager = getCameraManager();
    manager->setCurrentCamera(b);
    b->deactivate(0);
    EXPECT_EQ(manager->getCurrentCamera(), a);
    a->deactivate(0);
    EXPECT_EQ(manager->getCurrentCamera(), nullptr);

    // Inside a loop the removed camera is still listed, yet does not stay current.
    CameraComponent* c = makeRunningCamera("c", 0);
    makeRunningCamera("d", 1);
    frameLog().onPreRender = [&](CameraComponent* camera) {
        if (camera == c) c->deactivate(0);
    };
    frame();
    EXPECT_NE(manager->getCurrentCamera(), c);
}

TEST_F(CameraManagerFrameTest, ADisplayRendersOnlyItsOwnCamerasAndOnlyWhileActive) {
    makeRunningCamera("main", 0);
    CameraComponent* side = makeRunningCamera("side", 0);
    side->displayIndex = 1;
    EXPECT_EQ(frame(0), (Names{"main"}));
    EXPECT_EQ(frame(1), (Names{"side"}));
    getCameraManager()->setDisplayActiveQuery([](int32_t display) { return display == 0; });
    EXPECT_EQ(frame(1), Names{});
    EXPECT_EQ(frame(0), (Names{"main"}));
}

// A rebuild asked for by a camera's handlers runs before the display's next camera culls.
TEST_F(CameraManagerFrameTest, ARequestedRegistryRebuildRunsBeforeEachDisplayCamera) {
    makeRunningCamera("first", 0);
    makeRunningCamera("second", 1);
    RendererRegistry* registry = getRendererRegistry();
    std::vector<bool> pendingAtCull;
    frameLog().onPreCull = [&](CameraComponent*) {
        pendingAtCull.push_back(registry->isRebuildPending());
        registry->requestRebuild();
    };
    frame();
    EXPECT_EQ(pendingAtCull, (std::vector<bool>{false, false}));
    EXPECT_TRUE(registry->isRebuildPending()) << "the last request waits for the next camera";
    frameLog().onPreCull = nullptr;
    frame(1);
    EXPECT_TRUE(registry->isRebuildPending()) << "display 1 has no camera: no rebuild";
    frame();
    EXPECT_FALSE(registry->isRebuildPending());
}

TEST_F(CameraManagerFrameTest, ACameraItsPreCullHandlerStopsIsCulledButNotRendered) {
    makeRunningCamera("kept", 0);
    makeRunningCamera("stopped", 1);
    frameLog().onPreCull = [](CameraComponent* camera) {
        if (std::string(camera->getEntity()->getName()) == "stopped") camera->deactivate(0);
    };
    EXPECT_EQ(frame(), (Names{"kept"}));
    EXPECT_NE(std::find(frameLog().messages.begin(), frameLog().messages.end(), "pre-cull stopped"),
              frameLog().messages.end());
    EXPECT_EQ(getCameraManager()->onScreenCameraCount(), 1) << "the removal was applied after the loop";
}

TEST_F(CameraManagerFrameTest, TheCallbackRunsAfterEachRenderedCamera) {
    makeRunningCamera("a", 0);
    makeRunningCamera("b", 1);
    static int calls;
    calls = 0;
    getCameraManager()->renderCamerasForDisplay(0, [] {
        ++calls;
        frameLog().drawn.push_back("after");
    });
    EXPECT_EQ(drawn(), (Names{"a", "after", "b", "after"}));
    EXPECT_EQ(calls, 2);
}

TEST_F(CameraManagerFrameTest, MotionVectorsAreWantedByARunningCameraOnly) {
    CameraComponent* camera = makeWatchedCamera("motion");
    camera->depthTextureRequest = kCameraDepthTexture | kCameraMotionVectors;
    CameraManager* manager = getCameraManager();
    EXPECT_FALSE(manager->anyCameraWantsMotionVectors());
    camera->finishSetup(kSetupActivated);
    EXPECT_TRUE(manager->anyCameraWantsMotionVectors());
    EXPECT_TRUE(manager->anyCameraWantsMotionVectors());
    camera->depthTextureRequest = kCameraDepthTexture;
    EXPECT_FALSE(manager->anyCameraWantsMotionVectors());
}

TEST_F(CameraManagerFrameTest, ADestroyedCameraIsSkipped) {
    makeRunningCamera("a", 0);
    CameraComponent* gone = makeRunningCamera("gone", 1);
    frameLog().cameras.pop_back();
    destroyObjectIgnoringFiles(gone);
    EXPECT_EQ(frame(), (Names{"a"}));
}

TEST_F(CameraManagerFrameTest, ProjectorsAreOrderedByQueueAndRemovedWithEveryEntry) {
    CameraManager* manager = getCameraManager();
    manager->addProjector(3000, 7);
    manager->addProjector(1000, 8);
    manager->addProjector(2000, 7);
    manager->removeProjector(7);
    ASSERT_EQ(manager->projectorOrder().size(), 1u);
    EXPECT_EQ(manager->projectorOrder().begin()->second, 8);
}

}  // namespace
}  // namespace engine::test
