/*
 * Tests how render targets are bound on a null device: the back buffer, single colour surfaces and
 * complete setups. A binding picks the surfaces, limits the mip level to those that exist, and
 * sets the viewport unless told to keep it. The ordinary back-buffer binding uses up the load and
 * store actions waiting on the surfaces, while a setup brings its own and leaves those in place.
 * The last test follows the main device from creation to destruction, with the texture hooks
 * installed. Current device, display size and hooks are process-wide, so tests put them back.
 */
#include "gfx/textures/RenderTargetBinding.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/display/DisplaySizeAccess.h"
#include "app/frame/FrameHookTable.h"
#include "core/services/CommandLine.h"
#include "gfx/device/DeviceCreation.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/textures/TextureIdTable.h"
#include "support/ReportCapture.h"

namespace {

using namespace engine;

// 800 x 600 differs from the null device's 640 x 480 back buffer, so a viewport width shows which
// of the two sizes was used.
class Display final : public DisplaySizeAccess {
public:
    int32_t displayWidth() const override { return 800; }
    int32_t displayHeight() const override { return 600; }
};

class RenderTargetBindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetNullDevicePreset();
        device_ = static_cast<NullDevice*>(createNullDevice(0));
        setCurrentGraphicsDevice(device_);
    }
    void TearDown() override {
        // The current-device slot is emptied before the device is destroyed, so it does not point
        // to a dead object.
        setCurrentGraphicsDevice(nullptr);
        device_->deletingDestructor(1);
        // The display installed by the viewport test is a local of that test, so the slot must not
        // keep its address for the next one.
        setDisplaySizeAccess(nullptr);
    }
    NullDevice* device_ = nullptr;
};

TEST_F(RenderTargetBindingTest, BackBufferBindingConsumesPendingActions) {
    SurfaceHandle color = nullptr;
    SurfaceHandle depth = nullptr;
    device_->getBackBufferColorSurface(&color);
    device_->getBackBufferDepthSurface(&depth);
    color->pendingLoadAction = 1;
    color->pendingStoreAction = 1;
    depth->pendingLoadAction = 1;
    // The old viewport and the inverted projection are values a binding has to replace; if they
    // were left at their defaults, the checks below could pass without it doing anything.
    const int32_t elsewhere[4] = {5, 5, 5, 5};
    device_->setViewport(elsewhere);
    device_->setInvertProjection(true);

    ASSERT_TRUE(setActiveRenderTarget(nullptr, 3, -1, 0, 0));
    // The actions are taken over by this binding and set back to 0, so they do not apply a second
    // time to the next one.
    EXPECT_EQ(color->pendingLoadAction, 0);
    EXPECT_EQ(color->pendingStoreAction, 0);
    EXPECT_EQ(depth->pendingLoadAction, 0);
    SurfaceHandle active = nullptr;
    device_->getActiveColorSurface(&active, 0);
    EXPECT_EQ(active, color);
    device_->getActiveDepthSurface(&active);
    EXPECT_EQ(active, depth);
    EXPECT_EQ(device_->recordedMipLevel(), 0);  // the back buffer has one level
    EXPECT_EQ(device_->recordedCubeFace(), -1);
    int32_t viewport[4];
    device_->getViewport(viewport);
    EXPECT_EQ(viewport[2], 640);  // no display manager: the back buffer's size
    EXPECT_EQ(viewport[3], 480);
    EXPECT_FALSE(device_->invertProjection());
    EXPECT_EQ(getActiveRenderTargetTexture(0), nullptr);
}

TEST_F(RenderTargetBindingTest, ViewportFollowsTheDisplayUnlessKept) {
    Display display;
    setDisplaySizeAccess(&display);
    ASSERT_TRUE(setActiveRenderTarget(nullptr, 0, -1, 0, 0));
    int32_t viewport[4];
    EXPECT_EQ(device_->getViewport(viewport)[2], 800);
    const int32_t kept[4] = {1, 2, 3, 4};
    device_->setViewport(kept);
    // With the keep flag the viewport set by hand survives, so its width is 3 and not the
    // display's 800.
    ASSERT_TRUE(setActiveRenderTarget(nullptr, 0, -1, 0, kBindKeepViewport));
    EXPECT_EQ(device_->getViewport(viewport)[2], 3);
}

TEST_F(RenderTargetBindingTest, ColourSurfacesBindWithClampedMips) {
    SurfaceHandle surface = nullptr;
    device_->createColorRenderSurface(&surface, 3, 16, 8, 1, 1, kTextureDimension2D, 0, 0);
    surface->pendingLoadAction = 1;
    // Mip 9 is cut to the last level, 4. The sizes run 16x8, 8x4, 4x2, 2x1, 1x1, and the viewport
    // follows the chosen level, hence 1 x 1.
    ASSERT_TRUE(setRenderTargets(1, &surface, nullptr, nullptr, 9, 0, 0, kBindLoadColor));
    EXPECT_EQ(device_->recordedMipLevel(), 4);  // 16x8 has five levels
    int32_t viewport[4];
    device_->getViewport(viewport);
    EXPECT_EQ(viewport[2], 1);
    EXPECT_EQ(viewport[3], 1);
    {
        engine::test::ReportCapture capture;
        // Only one handle lies behind the pointer, so a count of 9 has to be refused before the
        // handles are read.
        EXPECT_FALSE(setRenderTargets(9, &surface, nullptr, nullptr, 0, 0, 0, 0));
        EXPECT_EQ(capture.count(), 1u);
    }
    // The back buffer is bound again first, so the surface is not the active target when it is
    // destroyed.
    setActiveRenderTarget(nullptr, 0, -1, 0, 0);
    device_->destroyRenderSurface(&surface);
}

TEST_F(RenderTargetBindingTest, ASetupBindsWithItsOwnActionsAndLeavesThePendingOnes) {
    SurfaceHandle colors[2] = {};
    device_->createColorRenderSurface(&colors[0], 3, 16, 8, 1, 1, kTextureDimension2D, 0, 0);
    device_->createColorRenderSurface(&colors[1], 4, 16, 8, 1, 1, kTextureDimension2D, 0, 0);
    colors[0]->pendingLoadAction = 2;
    RenderTargetSetup setup;
    // Zeroing the setup leaves the depth surface null and the first load action 0; the fields set
    // below are the only others.
    std::memset(&setup, 0, sizeof(setup));
    setup.colorCount = 2;
    setup.colors[0] = colors[0];
    setup.colors[1] = colors[1];
    setup.mipLevel = 9;
    setup.cubeFace = 3;
    setup.colorLoadActions[1] = 1;
    ASSERT_TRUE(setRenderTargetsFromSetup(setup, nullptr, 0));
    EXPECT_EQ(colors[0]->pendingLoadAction, 2) << "left for the next binding that takes them";
    EXPECT_EQ(device_->recordedMipLevel(), 4) << "clamped to the first surface's levels";
    EXPECT_EQ(device_->recordedCubeFace(), 3);
    SurfaceHandle active = nullptr;
    device_->getActiveColorSurface(&active, 1);
    EXPECT_EQ(active, colors[1]);
    SurfaceHandle backDepth = nullptr;
    device_->getBackBufferDepthSurface(&backDepth);
    device_->getActiveDepthSurface(&active);
    EXPECT_EQ(active, backDepth) << "no depth surface: the back buffer's";
    {
        engine::test::ReportCapture capture;
        // A setup needs at least one colour surface: a count of 0 is refused with a report, even
        // though the handles are still filled in.
        setup.colorCount = 0;
        EXPECT_FALSE(setRenderTargetsFromSetup(setup, nullptr, 0));
        EXPECT_EQ(capture.count(), 1u);
    }
    setActiveRenderTarget(nullptr, 0, -1, 0, 0);
    // The loop variable is a reference, so destroyRenderSurface() gets the address of the array's
    // own handle and not that of a copy.
    for (SurfaceHandle& surface : colors) device_->destroyRenderSurface(&surface);
}

// Uses no fixture, so there is no current device. Binding then fails and the lookup gives null,
// without either one touching a device.
TEST(RenderTargetBindingWithoutDevice, NothingToBind) {
    EXPECT_FALSE(setActiveRenderTarget(nullptr, 0, -1, 0, 0));
    EXPECT_EQ(getActiveRenderTargetTexture(0), nullptr);
}

TEST(TextureDeviceHooks, CreationMakesTheTableAndBindsTheBackBuffer) {
    const char* arguments[] = {"engine-tests", "-headless"};
    setCommandLine(2, arguments);
    parseGraphicsCommandLine();
    resetNullDevicePreset();
    // The hooks go in before the device is initialized, because the id table and the first binding
    // are made during that call.
    installTextureDeviceHooks();
    // Without a build configuration only the fallback kinds are tried; this
    // factory answers any kind with a null device.
    static constexpr GraphicsBackendEntries kNullOnly = {
        [](int32_t, uint32_t flags) { return createNullDevice(flags); }, [](GraphicsDevice*) {}};
    // The entries are passed by address, and the slot is set back to null below; being static,
    // they outlive each use in between.
    setGraphicsBackendEntries(&kNullOnly);
    GraphicsDevice* device = initializeGraphicsDevice(0);
    ASSERT_NE(device, nullptr);
    EXPECT_NE(getTextureIdTable(), nullptr);
    EXPECT_EQ(device->recordedCubeFace(), -1);  // the back buffer was made the active target
    EXPECT_EQ(getFrameHookTable().getSlot(FrameHookTable::kSlotGraphicsDevice), &deviceFrameHook);
    // Destroying the main device also takes down the id table that its creation made.
    destroyMainGraphicsDevice();
    EXPECT_EQ(getTextureIdTable(), nullptr);
    // From here on the process-wide state is put back: backend entries, creation hooks, frame
    // hooks, caps and command line would otherwise carry over into later tests.
    setGraphicsBackendEntries(nullptr);
    setDeviceCreationHooks(nullptr);
    getFrameHookTable().clearAll();
    getGpuCaps()->resetToDefaults();
    setCommandLine(0, nullptr);
}

}  // namespace
