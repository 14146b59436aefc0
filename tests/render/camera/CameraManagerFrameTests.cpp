// The camera manager with real cameras: list order, changes during the render
// loops, the current camera, displays and the per-frame services.

#include <gtest/gtest.h>

#include "drawing/nodes/RendererRegistry.h"
#include "gfx/textures/CameraQueries.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "render/RenderLoop.h"
#include "render/camera/CameraFrameTestHelpers.h"

namespace engine::test {
namespace {

using Names = std::vector<std::string>;

// Drives the manager one display at a time through frame, which returns the names drawn by that
// call. Tests change cameras between frames, or during one through the log's actions, and compare
// the order of names.
class CameraManagerFrameTest : public CameraFrameFixture {
protected:
    Names frame(int32_t display = 0) {
        // Only the drawn names are cleared; the messages pile up over all frames of a test.
        frameLog().drawn.clear();
        getCameraManager()->renderCamerasForDisplay(display, nullptr);
        return drawn();
    }
};

// The sort must be stable. With depths 0, -1, 2, -1 the two cameras at -1 come first in the order
// they were added, c1 then c3, followed by c0 and c2.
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
        // All rows use the same manager, so each row's cameras leave it before the next row adds
        // its own under the same names. The count of 0 proves that the list is empty again.
        for (CameraComponent* camera : made) camera->deactivate(0);
        EXPECT_EQ(getCameraManager()->onScreenCameraCount(), 0);
        frameLog().cameras.clear();
    }
}

TEST_F(CameraManagerFrameTest, ANewDepthOrTargetTextureMovesARunningCamera) {
    CameraComponent* a = makeRunningCamera("a", 0);
    makeRunningCamera("b", 1);
    // Going from 0 to 2 puts a behind b, which is at 1, without a restart.
    a->setDepth(2);
    EXPECT_EQ(frame(), (Names{"b", "a"}));

    auto* texture = make<RenderTargetTexture>(*RenderTargetTexture::staticDescriptor());
    // A target texture moves the camera from the on-screen list to the off-screen one. The display
    // frame below then draws only b, and a appears when the off-screen cameras are rendered.
    a->setTargetTexture(texture);
    CameraManager* manager = getCameraManager();
    ASSERT_EQ(manager->offScreenCameras().size(), 1);
    EXPECT_EQ(manager->offScreenCameras()[0], a->getInstanceId());
    EXPECT_EQ(frame(), (Names{"b"}));
    // renderOffscreenCameras does not go through frame, so the names of the last frame are cleared
    // by hand.
    frameLog().drawn.clear();
    manager->renderOffscreenCameras();
    EXPECT_EQ(drawn(), (Names{"a"}));
    texture->release();  // the surfaces the render made
}

// While a loop runs, additions and removals are queued and applied at its end. Removals must go
// first: a new depth is a removal plus an addition of the same camera, and in the other order the
// removal would take out the entry just added.
TEST_F(CameraManagerFrameTest, ChangesDuringALoopWaitForItsEndRemovalsFirst) {
    CameraComponent* first = makeRunningCamera("first", 0);
    CameraComponent* second = makeRunningCamera("second", 1);
    CameraComponent* late = makeWatchedCamera("late", 0.5f);
    frameLog().onPreRender = [&](CameraComponent* camera) {
        // The handler runs for each camera rendered, so this limits the changes to a single
        // moment, before second has had its turn.
        if (camera != first) return;
        late->finishSetup(kSetupActivated);  // enabled from a render handler
        second->setDepth(-1);                // removed and added again
        EXPECT_TRUE(getCameraManager()->isRendering());
        EXPECT_GT(getCameraManager()->pendingChangeCount(), 0);
    };
    EXPECT_EQ(frame(), (Names{"first", "second"})) << "the loop walks the lists as they were";
    EXPECT_EQ(getCameraManager()->pendingChangeCount(), 0);
    frameLog().onPreRender = nullptr;
    // Both changes are now in: second at -1, first at 0, late at 0.5. The action was cleared
    // beforehand so that this frame does not queue the changes again.
    EXPECT_EQ(frame(), (Names{"second", "first", "late"}));

    // Stopped and started again inside one loop: the camera stays listed once.
    frameLog().onPreRender = [&](CameraComponent* camera) {
        // second now renders first, so late is stopped and started while its own turn is still to
        // come.
        if (camera != second) return;
        late->deactivate(0);
        late->finishSetup(kSetupActivated);
    };
    // What this frame draws is not checked; the list it leaves behind is, by the next one.
    frame();
    frameLog().onPreRender = nullptr;
    EXPECT_EQ(frame(), (Names{"second", "first", "late"}));
}

// Outside a loop the removal is immediate, so the first camera left on screen takes over: b gives
// way to a, and a to none.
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
    // The removal of c waits for the end of the loop, so c is still first in the list when a
    // replacement is looked for. Taking the first entry blindly would choose c again.
    frameLog().onPreRender = [&](CameraComponent* camera) {
        if (camera == c) c->deactivate(0);
    };
    frame();
    EXPECT_NE(manager->getCurrentCamera(), c);
}

TEST_F(CameraManagerFrameTest, ADisplayRendersOnlyItsOwnCamerasAndOnlyWhileActive) {
    makeRunningCamera("main", 0);
    CameraComponent* side = makeRunningCamera("side", 0);
    // Written to a running camera without listing it again: the display is compared when the frame
    // is rendered, not when the camera is added.
    side->displayIndex = 1;
    EXPECT_EQ(frame(0), (Names{"main"}));
    EXPECT_EQ(frame(1), (Names{"side"}));
    // Display 1 rendered above without a query in place; now the query's answer alone stops it,
    // though its camera still runs.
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
        // The flag is read before the new request is made, since afterwards it would be true every
        // time. The second false shows that the first camera's request was served between the two
        // culls.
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

// The manager has to look at the camera again after its pre-cull handler, because the queued
// removal leaves it in the list being walked.
TEST_F(CameraManagerFrameTest, ACameraItsPreCullHandlerStopsIsCulledButNotRendered) {
    makeRunningCamera("kept", 0);
    makeRunningCamera("stopped", 1);
    frameLog().onPreCull = [](CameraComponent* camera) {
        if (std::string(camera->getEntity()->getName()) == "stopped") camera->deactivate(0);
    };
    EXPECT_EQ(frame(), (Names{"kept"}));
    // The logged message shows that the camera got as far as culling, so its absence from the
    // drawn names comes from the stop and not from being skipped earlier.
    EXPECT_NE(std::find(frameLog().messages.begin(), frameLog().messages.end(), "pre-cull stopped"),
              frameLog().messages.end());
    EXPECT_EQ(getCameraManager()->onScreenCameraCount(), 1) << "the removal was applied after the loop";
}

TEST_F(CameraManagerFrameTest, TheCallbackRunsAfterEachRenderedCamera) {
    makeRunningCamera("a", 0);
    makeRunningCamera("b", 1);
    // The callback is a lambda without captures, so what it counts in must be static. It is set to
    // 0 separately because a static keeps its value if the test is repeated in one process.
    static int calls;
    calls = 0;
    getCameraManager()->renderCamerasForDisplay(0, [] {
        ++calls;
        frameLog().drawn.push_back("after");
    });
    // The callback adds to the same list as the recorder, which shows its place: after each
    // camera, not once after all of them.
    EXPECT_EQ(drawn(), (Names{"a", "after", "b", "after"}));
    EXPECT_EQ(calls, 2);
}

TEST_F(CameraManagerFrameTest, MotionVectorsAreWantedByARunningCameraOnly) {
    CameraComponent* camera = makeWatchedCamera("motion");
    camera->depthTextureRequest = kCameraDepthTexture | kCameraMotionVectors;
    CameraManager* manager = getCameraManager();
    // The request is already on the camera, but a camera that is not running does not count.
    EXPECT_FALSE(manager->anyCameraWantsMotionVectors());
    camera->finishSetup(kSetupActivated);
    EXPECT_TRUE(manager->anyCameraWantsMotionVectors());
    // Asked twice to show that the question does not use up the request.
    EXPECT_TRUE(manager->anyCameraWantsMotionVectors());
    camera->depthTextureRequest = kCameraDepthTexture;
    // The changed request counts at once, with no restart of the camera.
    EXPECT_FALSE(manager->anyCameraWantsMotionVectors());
}

TEST_F(CameraManagerFrameTest, ADestroyedCameraIsSkipped) {
    makeRunningCamera("a", 0);
    CameraComponent* gone = makeRunningCamera("gone", 1);
    // The camera made last is the last in the log. It must go before the destruction, or the
    // recorder would read a destroyed object in the next frame.
    frameLog().cameras.pop_back();
    // The camera is destroyed while running, without being deactivated by the test; the next frame
    // has to cope with that.
    destroyObjectIgnoringFiles(gone);
    EXPECT_EQ(frame(), (Names{"a"}));
}

TEST_F(CameraManagerFrameTest, ProjectorsAreOrderedByQueueAndRemovedWithEveryEntry) {
    CameraManager* manager = getCameraManager();
    manager->addProjector(3000, 7);
    manager->addProjector(1000, 8);
    manager->addProjector(2000, 7);
    // Projector 7 was added twice, at 3000 and 2000, and one call removes both entries, leaving
    // only projector 8.
    manager->removeProjector(7);
    ASSERT_EQ(manager->projectorOrder().size(), 1u);
    EXPECT_EQ(manager->projectorOrder().begin()->second, 8);
}

// The texture code's questions about the current camera go to the manager
// while the render loop runs: a camera-sized pool request takes the current
// camera's rounded pixel rectangle, and fails without a current camera.
TEST_F(CameraManagerFrameTest, TheLoopAnswersTheCameraQueriesWithTheCurrentCamera) {
    CameraQueries* queries = getCameraQueries();
    ASSERT_NE(queries, nullptr) << "installed by the start";
    createRenderTargetPool();
    TemporaryRenderTargetPool* pool = getTemporaryRenderTargetPool();
    // A width and height of 0 ask for the size of the current camera. With none there is nothing
    // to measure, so the pool returns null instead of a texture of some default size.
    EXPECT_EQ(pool->getTemporary(0, 0, kDepthNone, kRenderFormatDefault, 0, 0, 0, 1), nullptr)
        << "no current camera";
    int32_t rect[4] = {};
    EXPECT_FALSE(queries->currentCameraPixelRect(false, rect));
    EXPECT_FALSE(queries->currentCameraTargetPixelRect(rect));

    CameraComponent* camera = makeRunningCamera("cam");
    SurfaceRecord surface = surfaceOfSize(200, 100);
    targetSurface(camera, surface);
    // The right half of a 200 by 100 surface: x is 0.5 * 200 = 100 and the width is 100, at full
    // height. All sizes below follow from this rectangle.
    camera->setViewportRect(FloatRect{0.5f, 0.0f, 0.5f, 1.0f});
    getCameraManager()->setCurrentCamera(camera);
    const struct {
        int32_t width, height, expectWidth, expectHeight;
    } rows[] = {{0, 0, 100, 100}, {-2, 0, 50, 100}, {0, -4, 100, 25}, {30, 20, 30, 20}};
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.width << " x " << row.height);
        RenderTargetTexture* texture = pool->getTemporary(row.width, row.height, kDepthNone, kRenderFormatDefault, 0,
                                                          0, 0, 1);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getWidth(), row.expectWidth);
        EXPECT_EQ(texture->getHeight(), row.expectHeight);
        // Returned to the pool before the next row asks for its own.
        pool->release(texture);
    }
    // The first argument asks for a camera that is rendering at this moment. The same query with
    // false succeeds on the next line.
    EXPECT_FALSE(queries->currentCameraPixelRect(true, rect)) << "current, but not rendering";
    ASSERT_TRUE(queries->currentCameraPixelRect(false, rect));
    EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), (std::vector<int32_t>{100, 0, 100, 100}));
    ASSERT_TRUE(queries->currentCameraTargetPixelRect(rect));
    EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), (std::vector<int32_t>{100, 0, 100, 100}));
    EXPECT_FALSE(queries->currentCameraWantsHdrGrabs());
    // Set directly, without the camera's own decision, because only the passing on of the flag is
    // tested here.
    camera->highRangeActive = 1;
    EXPECT_TRUE(queries->currentCameraWantsHdrGrabs());

    stopRenderLoopModule();
    EXPECT_EQ(getCameraQueries(), nullptr) << "the stop removes them";
    // Started again because TearDown stops the module once more. The queries pointer taken at the
    // top belongs to the earlier start and is not used after this.
    startRenderLoopModule();
    releaseAllRenderTargets();
    destroyRenderTargetPool();
}

// Released surfaces and a destroyed texture reach the cameras through the
// queries' notices: the cameras drawing into them fall back.
TEST_F(CameraManagerFrameTest, ReleasedSurfacesAndADestroyedTargetTextureReachTheCameras) {
    auto makeTexture = [&] {
        auto* texture = make<RenderTargetTexture>(*RenderTargetTexture::staticDescriptor());
        texture->setWidth(32);
        texture->setHeight(16);
        // The surfaces must exist by now, since their handles are taken from the texture below.
        EXPECT_TRUE(texture->ensureCreated());
        return texture;
    };
    RenderTargetTexture* shared = makeTexture();
    CameraComponent* own = makeRunningCamera("own");
    own->setTargetTexture(shared);
    CameraComponent* explicitBuffers = makeRunningCamera("explicit");
    const SurfaceHandle color = shared->colorSurface();
    // Draws into the same surfaces as own but holds no reference to the texture, so only a
    // comparison of surfaces can find this camera when they are released.
    explicitBuffers->setTargetBuffers(nullptr, 1, &color, shared->depthSurface(), nullptr);
    CameraComponent* bystander = makeRunningCamera("bystander");
    SurfaceRecord surface = surfaceOfSize(8, 8);
    targetSurface(bystander, surface);
    // Makes sure that own really had a buffer, so that the null after the release means something.
    ASSERT_NE(own->targetColorBuffers[0], nullptr);

    {
        // Each step has its own capture, so reports from the release are not mistaken for reports
        // from the destruction.
        ReportCapture capture;
        shared->release();
        EXPECT_EQ(own->targetColorBuffers[0], nullptr) << "its target texture's surfaces went";
        EXPECT_EQ(explicitBuffers->targetColorBuffers[0], nullptr);
        EXPECT_EQ(explicitBuffers->targetDepthBuffer, nullptr);
        EXPECT_EQ(bystander->targetColorBuffers[0], &surface) << "other surfaces stay";
        // own loses its buffers without an error, as its texture was merely released; the camera
        // with explicit buffers has lost what it was told to draw into.
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u) << "once, for the explicit buffers";
        EXPECT_TRUE(capture.contains("explicit"));
    }
    {
        ReportCapture capture;
        // Unlike the release, the destruction also clears own's reference to the texture, and the
        // report names that camera.
        destroyObjectIgnoringFiles(shared);
        EXPECT_EQ(own->getTargetTexture(), nullptr) << "the off-screen camera renders to the display";
        EXPECT_TRUE(capture.contains("target texture was destroyed"));
        EXPECT_TRUE(capture.contains("own"));
    }
}

// The script side's nodes are told after each camera's attached passes; a
// notification may unlink a node still to come or link a new one.
TEST_F(CameraManagerFrameTest, NotificationsRunAfterTheAttachedPassesAndSurviveChangesToTheList) {
    // The node is a member of its owner and is linked in place, not copied, so a watcher must be
    // unlinked before it goes out of scope.
    struct Watcher {
        CameraNotificationNode node;
        std::string name;
        std::function<void()> action;
    };
    // notify captures nothing, so the list it writes to is static, and it finds its watcher
    // through the node's owner pointer.
    static std::vector<std::string> told;
    told.clear();
    auto notify = [](CameraNotificationNode* node) {
        auto* watcher = static_cast<Watcher*>(node->owner);
        told.push_back(watcher->name);
        if (watcher->action) watcher->action();
    };
    Watcher a{{}, "a", nullptr}, b{{}, "b", nullptr}, c{{}, "c", nullptr}, late{{}, "late", nullptr};
    CameraManager* manager = getCameraManager();
    // A new node goes to the front of the list, so linking c, b, a gives the order a, b, c.
    for (Watcher* w : {&c, &b, &a}) {
        w->node.notify = notify;
        w->node.owner = w;
        manager->linkNotification(&w->node);
    }
    late.node.notify = notify;
    late.node.owner = &late;
    // Runs while the list is being walked at a. It removes c, which has not had its turn, and puts
    // late at the front, which the walk has already passed.
    a.action = [&] {
        c.node.unlink();
        manager->linkNotification(&late.node);
    };
    ASSERT_EQ(manager->notificationCount(), 3);

    CameraComponent* camera = makeRunningCamera("cam");
    CullingResults results;
    results.init();
    // Called directly on the camera, without a frame; the attached passes are what trigger the
    // notifications.
    camera->renderAttachedPasses(results, nullptr, 0);
    EXPECT_EQ(told, (std::vector<std::string>{"a", "b"})) << "c went during the walk, late waits";
    // Still 3, because one node left and one came: late, a and b.
    EXPECT_EQ(manager->notificationCount(), 3);

    told.clear();
    // Without this the second walk would link late again while it is already in the list.
    a.action = nullptr;
    manager->runNotifications();
    EXPECT_EQ(told, (std::vector<std::string>{"late", "a", "b"}));
    results.release();
    // The watchers are locals, so their nodes must leave the manager before the test returns. c is
    // not in this list because a's action has already unlinked it.
    for (Watcher* w : {&a, &b, &late}) w->node.unlink();
    EXPECT_EQ(manager->notificationCount(), 0);
    // Walking an empty list must work too.
    manager->runNotifications();
}

}  // namespace
}  // namespace engine::test
