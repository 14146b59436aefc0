// Render targets chosen by scripts, over a device that records every set-up
// it is given: the argument checks, the count limit, the back-buffer
// fallback and the pending actions taken once.

#include "gfx/meshes/script/RenderTargetScriptSelection.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "gfx/meshes/script/FakeScriptServices.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/TextureFixture.h"
#include "gfx/textures/TextureIdTable.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "support/RecordingDevice.h"

namespace engine::test {
namespace {

// Keeps a copy of each set-up that reaches the backend, then lets the base class handle it as
// usual. The tests count the copies to tell whether a call bound anything, and read them to see
// what it bound.
class SetupRecordingDevice final : public RecordingDevice {
public:
    void applyRenderTargetSetupToBackend(const RenderTargetSetup* setup) override {
        setups.push_back(*setup);
        RecordingDevice::applyRenderTargetSetupToBackend(setup);
    }
    std::vector<RenderTargetSetup> setups;
};

class RenderTargetScriptTest : public ::testing::Test {
protected:
    // The caps preset is applied before the device exists, and the device before the texture
    // classes and the target that draws its surfaces from it. The target is 32 by 32, the same
    // size as the surfaces from makeSurface, so both can be bound in one set-up.
    void SetUp() override {
        applyCapsPreset(CapsPreset::Full);
        device = std::make_unique<SetupRecordingDevice>();
        startTextureClasses();
        createTextureIdTable();
        target = static_cast<RenderTargetTexture*>(
            createObjectOfClass(RenderTargetTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        target->setWidth(32);
        target->setHeight(32);
        target->finishSetup(kSetupEntityByCode);
        target->create(nullptr, nullptr);
        // A fatal failure in SetUp skips the test body, so no test runs with a target that has
        // null surfaces.
        ASSERT_TRUE(target->hasSurfaces());
        device->getBackBufferColorSurface(&backColor);
        device->getBackBufferDepthSurface(&backDepth);
        // Drops whatever was recorded while the target was created, so each test counts its
        // set-ups from zero.
        device->setups.clear();
    }
    // Nothing may stay bound when its surface goes, so the active target is reset first. The extra
    // surfaces are destroyed through the device, which is therefore released last.
    void TearDown() override {
        setActiveRenderTarget(nullptr, 0, -1, 0, 0);
        for (SurfaceHandle& surface : extraSurfaces) device->destroyRenderSurface(&surface);
        stopTextureClasses();
        destroyTextureIdTable();
        device.reset();
    }

    // The handle is also stored in extraSurfaces, and TearDown destroys it from there. A test must
    // not destroy it itself.
    SurfaceHandle makeSurface() {
        SurfaceHandle surface = nullptr;
        device->createColorRenderSurface(&surface, 0, 32, 32, 1, 1, kTextureDimension2D, 0, 0);
        extraSurfaces.push_back(surface);
        return surface;
    }
    // A reference pairs a texture's instance id with one of its surfaces. The tests break either
    // half on its own to see which check answers.
    RenderBufferRef targetColor() const { return {target->getInstanceId(), target->colorSurface()}; }
    RenderBufferRef targetDepth() const { return {target->getInstanceId(), target->depthSurface()}; }

    std::unique_ptr<SetupRecordingDevice> device;
    FakeScriptServices scripts;
    RenderTargetTexture* target = nullptr;
    SurfaceHandle backColor = nullptr;
    SurfaceHandle backDepth = nullptr;
    std::vector<SurfaceHandle> extraSurfaces;
};

// Each case spoils one thing and keeps the other arguments valid, so a refusal can only come from
// the fault that the case names.
TEST_F(RenderTargetScriptTest, BrokenArgumentsRaiseAndBindNothing) {
    const RenderBufferRef color = targetColor();
    const RenderBufferRef depth = targetDepth();
    // The two screen references are valid as a pair, as the end of the test shows. They are
    // refused only when combined with a reference to the target.
    const RenderBufferRef screenColor{5, backColor};
    const RenderBufferRef screenDepth{5, backDepth};
    // The surface is real and only the id is 0; noSurface is the reverse, a real id with a null
    // surface.
    const RenderBufferRef noId{0, target->colorSurface()};
    const RenderBufferRef noSurface{target->getInstanceId(), nullptr};
    const RenderBufferRef mixed[2] = {color, screenColor};
    struct Case {
        const char* what;
        int32_t count;
        const RenderBufferRef* colors;
        const RenderBufferRef* depth;
    };
    const Case cases[] = {
        {"count 0", 0, &color, &depth},
        {"negative count", -2, &color, &depth},
        {"no depth buffer", 1, &color, nullptr},
        {"a depth buffer without surface", 1, &color, &noSurface},
        {"a colour buffer without texture", 1, &noId, &depth},
        {"a colour buffer without surface", 1, &noSurface, &depth},
        {"no colour buffers", 1, nullptr, &depth},
        {"screen and texture colours", 2, mixed, &depth},
        {"a screen colour with a texture's depth", 1, &screenColor, &depth},
        {"a texture colour with the screen's depth", 1, &color, &screenDepth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The raises are cleared for each case but the set-ups are not. A bind in an early case
        // would therefore make the later cases fail as well.
        scripts.raises.clear();
        EXPECT_FALSE(validateRenderTargetArguments(c.count, c.colors, c.depth));
        // The binding function checks the arguments again by itself. That gives the second raise,
        // and it must return before any set-up reaches the device.
        setRenderTargetsTakingActions(c.count, c.colors, c.depth, 0, -1, 0);
        EXPECT_EQ(scripts.raises.size(), 2u) << "once from each call";
        EXPECT_TRUE(device->setups.empty());
    }
    // The references used in the mixed cases pass once colour and depth belong together, so it was
    // the mixing that was refused.
    EXPECT_TRUE(validateRenderTargetArguments(1, &screenColor, &screenDepth));
    EXPECT_TRUE(validateRenderTargetArguments(1, &color, &depth));
}

// All nine references share the target's id and differ only in their surface, so the surface
// comparison shows which were kept and in what order. The ninth is dropped without a raise.
TEST_F(RenderTargetScriptTest, NineColourBuffersBindTheFirstEight) {
    std::vector<RenderBufferRef> colors;
    for (int32_t i = 0; i < 9; ++i) colors.push_back({target->getInstanceId(), makeSurface()});
    const RenderBufferRef depth = targetDepth();
    // Loads and stores alternate in opposite phase: index 0 has load 1 and store 2, index 1 has
    // load 2 and store 1. Swapping the two arrays, or shifting one by a place, would fail at every
    // index.
    const uint8_t loads[9] = {1, 2, 1, 2, 1, 2, 1, 2, 1};
    const uint8_t stores[9] = {2, 1, 2, 1, 2, 1, 2, 1, 2};
    setRenderTargetsFromScript(9, colors.data(), &depth, 0, -1, 0, loads, stores, 1, 2);
    EXPECT_TRUE(scripts.raises.empty());
    // Asserted rather than expected, because the next line indexes the vector.
    ASSERT_EQ(device->setups.size(), 1u);
    const RenderTargetSetup& setup = device->setups[0];
    EXPECT_EQ(setup.colorCount, 8);
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(setup.colors[i], colors[size_t(i)].surface) << i;
        EXPECT_EQ(setup.colorLoadActions[i], loads[i]) << i;
        EXPECT_EQ(setup.colorStoreActions[i], stores[i]) << i;
    }
    EXPECT_EQ(setup.depth, target->depthSurface());
    EXPECT_EQ(setup.depthLoadAction, 1);
    EXPECT_EQ(setup.depthStoreAction, 2);
    EXPECT_EQ(setup.cubeFace, -1);
}

TEST_F(RenderTargetScriptTest, AFirstColourThatDoesNotResolveSelectsTheBackBuffer) {
    // The surface is a real one, so only the lookup of the instance id can fail here.
    const RenderBufferRef lost{target->getInstanceId() - 2000, target->colorSurface()};
    const RenderBufferRef depth = targetDepth();
    const uint8_t actions[1] = {1};
    // Mip 3, face 2 and slice 1 differ from the values expected below. The 0, -1 and 0 in the
    // set-up therefore show that the request was replaced as a whole, depth included, and not just
    // its colour surface.
    setRenderTargetsFromScript(1, &lost, &depth, 3, 2, 1, actions, actions, 1, 1);
    EXPECT_TRUE(scripts.raises.empty());
    ASSERT_EQ(device->setups.size(), 1u);
    const RenderTargetSetup& setup = device->setups[0];
    EXPECT_EQ(setup.colorCount, 1);
    EXPECT_EQ(setup.colors[0], backColor);
    EXPECT_EQ(setup.depth, backDepth);
    EXPECT_EQ(setup.mipLevel, 0);
    EXPECT_EQ(setup.cubeFace, -1);
    EXPECT_EQ(setup.slice, 0);
    EXPECT_EQ(setup.flags, 0);
}

TEST_F(RenderTargetScriptTest, TakingTheActionsPassesThemOnceThenZeros) {
    SurfaceHandle second = makeSurface();
    const RenderBufferRef colors[2] = {targetColor(), {target->getInstanceId(), second}};
    const RenderBufferRef depth = targetDepth();
    // The pending actions live on the surfaces, not in the arguments. Different values on the
    // first and second colour show that each surface's actions land at its own index.
    target->colorSurface()->pendingLoadAction = 1;
    target->colorSurface()->pendingStoreAction = 2;
    second->pendingLoadAction = 2;
    target->depthSurface()->pendingStoreAction = 1;
    // Two identical calls: the first moves the pending values into its set-up and zeroes them on
    // the surfaces, so the second finds only zeros.
    for (int32_t call = 0; call < 2; ++call) setRenderTargetsTakingActions(2, colors, &depth, 0, 0, 0);
    EXPECT_TRUE(scripts.raises.empty());
    ASSERT_EQ(device->setups.size(), 2u);
    const RenderTargetSetup& first = device->setups[0];
    EXPECT_EQ(first.colorLoadActions[0], 1);
    EXPECT_EQ(first.colorStoreActions[0], 2);
    EXPECT_EQ(first.colorLoadActions[1], 2);
    EXPECT_EQ(first.depthStoreAction, 1);
    const RenderTargetSetup& again = device->setups[1];
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(again.colorLoadActions[i], 0);
        EXPECT_EQ(again.colorStoreActions[i], 0);
    }
    EXPECT_EQ(again.depthStoreAction, 0);
    EXPECT_EQ(target->colorSurface()->pendingLoadAction, 0);
    EXPECT_EQ(second->pendingLoadAction, 0);
    // Both colours carry the target's id, and slot 0 reports the texture behind that id.
    EXPECT_EQ(getActiveRenderTargetTexture(0), target);
}

}  // namespace
}  // namespace engine::test
