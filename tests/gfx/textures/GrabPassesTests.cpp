// Grab passes over the recording device: shared and named grab textures taken
// from the pool, their size and format, the copies they make, the forward
// path's cache, and handing them back.

#include "gfx/textures/targets/GrabPasses.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/shaders/ShaderPass.h"
#include "gfx/device/shaders/ShaderRuntimeServices.h"
#include "gfx/textures/CameraQueries.h"
#include "gfx/textures/PooledTargetFixture.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Answers the camera questions from plain fields that a test can change between grabs. Clearing
// present makes both rectangle queries return false and leave the output untouched. The rectangles
// are x, y, width and height.
struct GrabCamera final : CameraQueries {
    bool currentCameraPixelRect(bool, int32_t out[4]) override {
        if (!present) return false;
        std::copy(pixelRect, pixelRect + 4, out);
        return true;
    }
    bool currentCameraTargetPixelRect(int32_t out[4]) override {
        if (!present) return false;
        std::copy(targetRect, targetRect + 4, out);
        return true;
    }
    bool currentCameraWantsHdrGrabs() override { return hdr; }
    void onRenderSurfaceDestroyed(SurfaceRecord*, TextureBase*) override {}
    void onRenderTextureDestroyed(TextureBase*) override {}
    bool present = true;
    bool hdr = false;
    int32_t pixelRect[4] = {0, 0, 64, 32};
    int32_t targetRect[4] = {0, 0, 64, 32};
};

// The GPU id bound under the name in the table, 0 for none.
TextureId boundTexture(const PropertyTable& table, PropertyNameId id) {
    // A negative position means the name has no entry. Otherwise the position leads to a value
    // offset, and the offset to the texture entry.
    const int32_t position = table.findEntry(kPropertyTexture, id);
    if (position < 0) return 0;
    return table.textureEntryAtOffset(int32_t(table.valueOffsetAt(position)))->textureId;
}

class GrabPassTest : public PooledTargetFixture {
protected:
    // The base fixture goes first, since the tests need its device and pool. The camera is
    // installed by address and has to be uninstalled before this fixture goes away.
    void SetUp() override {
        PooledTargetFixture::SetUp();
        installCameraQueries(&camera);
        named = propertyIdOf("_Refraction");
    }
    void TearDown() override {
        // The order matters: grab textures go back while the pool still has them, the pool then
        // destroys its textures, and forgetting afterwards drops what might still point at them.
        // The base fixture is torn down last.
        releaseGrabTextures();
        installCameraQueries(nullptr);
        pool->destroyAll();
        forgetGrabTextures();
        PooledTargetFixture::TearDown();
    }

    size_t copies() const { return device->callsNamed("copyRenderSurfaceRegion").size(); }

    GrabCamera camera;
    ShaderPassContext context;
    PropertyNameId named = kNoPropertyId;
};

TEST_F(GrabPassTest, GrabTexturesTakeTheScreenSizeWithoutDepthAtOneSample) {
    struct Case {
        bool hdr;
        bool renderTextureActive;
        int32_t width, height, format;
    };
    const int32_t ldr = device->getDefaultRenderTargetFormat();
    const int32_t hdr = device->getDefaultHdrRenderTargetFormat();
    // If both formats were equal, the HDR case would pass without showing anything.
    ASSERT_NE(ldr, hdr);
    // Without an active render texture the size is the camera's 64x32. The third case activates a
    // 128x16 one, and the grab must follow it instead.
    const Case cases[] = {{false, false, 64, 32, ldr}, {true, false, 64, 32, hdr}, {false, true, 128, 16, ldr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hdr " << c.hdr << " render texture " << c.renderTextureActive);
        camera.hdr = c.hdr;
        RenderTargetTexture* active = nullptr;
        if (c.renderTextureActive) {
            // The active target has depth and stencil, so the check for no depth below shows that
            // the grab does not inherit it.
            active = pool->getTemporary(128, 16, kDepth24Stencil, 0, 0, 0, 0, 1);
            ASSERT_TRUE(setActiveRenderTarget(active, 0, -1, 0, 0));
        }
        RenderTargetTexture* texture = grabScreenTexture(defaultGrabTextureNameId(), true, false, nullptr);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getWidth(), c.width);
        EXPECT_EQ(texture->getHeight(), c.height);
        EXPECT_EQ(texture->colorFormat(), c.format);
        EXPECT_EQ(texture->depthMode(), kDepthNone);
        EXPECT_EQ(texture->antiAliasing(), 1);
        EXPECT_TRUE(texture->hasSurfaces());
        EXPECT_EQ(texture->getName(), std::string(kGrabTextureName));
        EXPECT_EQ(texture->samplerSettings().filterMode, 1);
        EXPECT_LT(texture->getTexelHeight(), 0.0f);  // not stored upside down
        // Handing the texture back in each round makes the next case take one for its own size and
        // format.
        releaseGrabTextures();
        if (active != nullptr) {
            // The target is made inactive before it goes back, so the pool does not receive a
            // texture that is still being rendered to.
            setActiveRenderTarget(nullptr, 0, -1, 0, 0);
            pool->release(active);
        }
    }
}

TEST_F(GrabPassTest, UnnamedGrabsGrabAgainNamedOnesOnce) {
    grabNow(kNoPropertyId, context);
    grabNow(kNoPropertyId, context);
    EXPECT_EQ(copies(), 2u);
    EXPECT_EQ(pool->inUseCount(), 1);  // the first shared texture went back before the second was taken
    EXPECT_NE(boundTexture(context.properties, defaultGrabTextureNameId()), 0);

    // found starts as true so that the false below must have been written by the call.
    bool found = true;
    RenderTargetTexture* first = grabScreenTexture(named, false, true, &found);
    EXPECT_FALSE(found);
    RenderTargetTexture* second = grabScreenTexture(named, false, true, &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(first, second);
    // Two copies came from the unnamed grabs and one from the first named grab. The second named
    // request found the texture and copied nothing.
    EXPECT_EQ(copies(), 3u);
    // One shared texture and one named texture.
    EXPECT_EQ(heldGrabTextureCount(), 2);
    // A named grab that is already held is just bound again, so the copy count stays at 3.
    grabNow(named, context);
    EXPECT_EQ(copies(), 3u);
    EXPECT_EQ(boundTexture(context.properties, named), first->getSamplingGpuId());
}

TEST_F(GrabPassTest, NothingIsGrabbedWithoutACamera) {
    camera.present = false;
    grabNow(kNoPropertyId, context);
    grabNow(named, context);
    EXPECT_EQ(heldGrabTextureCount(), 0);
    EXPECT_EQ(pool->inUseCount(), 0);
    EXPECT_EQ(copies(), 0u);
    // Without a camera the table must stay empty, so no stale or zero entry is left under either
    // name.
    EXPECT_EQ(context.properties.entryCount(), 0);
}

// Handing the grab textures back used to keep the shared one: the next unnamed
// grab handed it back again, though another caller had taken it meanwhile.
TEST_F(GrabPassTest, ReleasedSharedTextureIsNotHandedBackAgain) {
    ReportCapture reports;
    grabNow(kNoPropertyId, context);
    releaseGrabTextures();
    EXPECT_EQ(heldGrabTextureCount(), 0);
    // Another caller with the same descriptor gets the same texture back.
    RenderTargetTexture* other = pool->getTemporary(64, 32, kDepthNone, kRenderFormatDefault, 0, 0, 0, 1);
    ASSERT_NE(other, nullptr);
    grabNow(kNoPropertyId, context);
    // One is the other caller's and one the new shared texture. A count of 1 would mean both had
    // been given the same one.
    EXPECT_EQ(pool->inUseCount(), 2);
    EXPECT_NE(boundTexture(context.properties, defaultGrabTextureNameId()), other->getSamplingGpuId());
    releaseGrabTextures();
    EXPECT_EQ(pool->inUseCount(), 1);  // the other caller's texture stays in use
    pool->release(other);
    EXPECT_EQ(reports.count(), 0u);
}

TEST_F(GrabPassTest, ForgottenTexturesAreNotHandedBackAfterTheyWereDestroyed) {
    ReportCapture reports;
    grabNow(kNoPropertyId, context);
    grabNow(named, context);
    // The pool destroys textures that are still held here, so forgetting has to drop them without
    // handing them back.
    pool->destroyAll();
    forgetGrabTextures();
    EXPECT_EQ(heldGrabTextureCount(), 0);
    releaseGrabTextures();
    // A named grab whose texture was destroyed elsewhere takes a new one.
    grabNow(named, context);
    // This time nothing is forgotten, so the named entry is out of date and the next grab has to
    // notice that by itself.
    pool->destroyAll();
    bool found = true;
    EXPECT_NE(grabScreenTexture(named, false, false, &found), nullptr);
    EXPECT_FALSE(found);
    // The new texture takes the place of the destroyed one under the same name, so the count is 1
    // and not 2.
    EXPECT_EQ(heldGrabTextureCount(), 1);
    EXPECT_EQ(reports.count(), 0u);
}

TEST_F(GrabPassTest, CachedGrabsFillSharedEntriesEachTimeAndNamedOnesOnce) {
    ShaderPass* unnamedPass = ShaderPass::create(kShaderPassGrab);
    ShaderPass* namedPass = ShaderPass::create(kShaderPassGrab);
    namedPass->grabTextureNameId = named;
    // With x = -10 and a width of 64 the right edge is at 54, so the cut rectangle is 0, 0, 54,
    // 32.
    camera.targetRect[0] = -10;  // a target rectangle left of the screen is cut at 0
    {
        GrabCache cache(kMemShaderRuntime);
        ASSERT_TRUE(prepareGrabPass(cache, *unnamedPass));
        ASSERT_TRUE(prepareGrabPass(cache, *namedPass));
        EXPECT_TRUE(prepareGrabPass(cache, *namedPass));  // already there
        EXPECT_EQ(cache.size(), 2);
        // Preparing takes the textures and binds them but copies nothing. The copies wait for
        // applyCachedGrab.
        EXPECT_EQ(copies(), 0u);
        const GrabEntry* entry = cache.find(named);
        ASSERT_NE(entry, nullptr);
        // Neither shared nor filled yet: the first apply copies into it, and later ones just bind
        // it.
        EXPECT_EQ(entry->flags, 0);
        EXPECT_EQ(std::vector<int32_t>(entry->rect, entry->rect + 4), (std::vector<int32_t>{0, 0, 54, 32}));
        EXPECT_EQ(cache.find(defaultGrabTextureNameId())->flags, GrabEntry::kShared);
        ShaderPassContext* global = getShaderPassContext();
        EXPECT_EQ(boundTexture(global->properties, named), entry->textureId);

        for (int32_t i = 0; i < 2; ++i) {
            applyCachedGrab(kNoPropertyId, context, &cache);
            applyCachedGrab(named, context, &cache);
        }
        const auto copyCalls = device->callsNamed("copyRenderSurfaceRegion");
        ASSERT_EQ(copyCalls.size(), 3u);  // shared twice, named once
        for (const RecordedTextureCall& call : copyCalls) {
            // The first two arguments are skipped, and the remaining four are the copied
            // rectangle.
            EXPECT_EQ(std::vector<int64_t>(call.arguments.begin() + 2, call.arguments.end()),
                      (std::vector<int64_t>{0, 0, 54, 32}));
        }
        EXPECT_EQ(boundTexture(context.properties, named), entry->textureId);
        // A name without an entry and a missing cache must both be accepted and copy nothing.
        applyCachedGrab(propertyIdOf("_NotPrepared"), context, &cache);
        applyCachedGrab(named, context, nullptr);
        EXPECT_EQ(device->callsNamed("copyRenderSurfaceRegion").size(), 3u);
    }
    // A later forward pass of the same camera rendering finds the named grab
    // already taken: its entry starts filled and is never copied into.
    GrabCache later(kMemShaderRuntime);
    ASSERT_TRUE(prepareGrabPass(later, *namedPass));
    EXPECT_EQ(later.find(named)->flags, GrabEntry::kFilled);
    applyCachedGrab(named, context, &later);
    EXPECT_EQ(device->callsNamed("copyRenderSurfaceRegion").size(), 3u);

    camera.present = false;
    GrabCache none(kMemShaderRuntime);
    // Without a camera there is no rectangle to size the grab by, so preparing fails and leaves no
    // half-made entry.
    EXPECT_FALSE(prepareGrabPass(none, *unnamedPass));
    EXPECT_EQ(none.size(), 0);
    unnamedPass->release();
    namedPass->release();
}

TEST_F(GrabPassTest, TheShaderRuntimeReachesGrabsThroughItsServices) {
    ShaderRuntimeServices services{};
    services.fallbackRuntime = []() -> ShaderRuntime* { return nullptr; };
    setShaderRuntimeServices(&services);
    // Installing comes after the table is set, because it fills in the grab functions of the
    // current table. The fallback set before it has to survive.
    installGrabPassServices();
    EXPECT_EQ(shaderRuntimeServices().grabNow, &grabNow);
    EXPECT_EQ(shaderRuntimeServices().applyCachedGrab, &applyCachedGrab);
    EXPECT_NE(shaderRuntimeServices().fallbackRuntime, nullptr);
    // The table is a local variable, so it has to be unset before the test returns.
    setShaderRuntimeServices(nullptr);
}

}  // namespace
}  // namespace engine::test
