// The temporary render-texture pool: descriptors and camera-sized requests,
// reuse of the oldest exact match, aging, releases and destroying it all.

#include "gfx/textures/RenderTargetPoolCreation.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/settings/SettingsAccess.h"
#include "gfx/textures/CameraQueries.h"
#include "gfx/textures/TextureFixture.h"
#include "gfx/textures/TextureIdTable.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Stands in for the current camera, with a view of 1280 x 720. When present is false it answers
// false and leaves the output untouched, which is the case of a request made with no camera.
struct FakeCamera final : CameraQueries {
    bool currentCameraPixelRect(bool, int32_t out[4]) override {
        if (!present) return false;
        const int32_t rect[4] = {0, 0, 1280, 720};
        std::copy(rect, rect + 4, out);
        return true;
    }
    void onRenderSurfaceDestroyed(SurfaceRecord*, TextureBase*) override {}
    void onRenderTextureDestroyed(TextureBase*) override {}
    bool present = true;
};

class RenderTargetPoolTest : public TextureFixture {
protected:
    void SetUp() override {
        TextureFixture::SetUp();
        createTextureIdTable();
        createRenderTargetPool();
        pool = getTemporaryRenderTargetPool();
        installCameraQueries(&camera);
    }
    void TearDown() override {
        // The camera is a member of the fixture, so its address leaves the slot before the fixture
        // goes away.
        installCameraQueries(nullptr);
        pool->destroyAll();
        destroyRenderTargetPool();
        TextureFixture::TearDown();
        // The id table goes last, so it still exists while the pool and the base fixture destroy
        // their textures.
        destroyTextureIdTable();
    }

    // Puts size, flags and samples first because the tests vary those most. The order differs from
    // getTemporary(), where depth and format precede the flags, and the colour read-write choice
    // is fixed at 0.
    RenderTargetTexture* get(int32_t width, int32_t height, uint32_t flags = 0, int32_t samples = 1,
                             int32_t format = 0, int32_t depth = kDepth24Stencil, int32_t stereo = 0) {
        return pool->getTemporary(width, height, depth, format, flags, 0, stereo, samples);
    }

    TemporaryRenderTargetPool* pool = nullptr;
    FakeCamera camera;
};

TEST_F(RenderTargetPoolTest, CreationInstallsTheSlotAndDestructionEmptiesIt) {
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(getRenderTargetPool(), pool);
    // Creating a second time must keep the first pool; replacing it would lose track of the
    // textures it has handed out.
    createRenderTargetPool();
    EXPECT_EQ(getTemporaryRenderTargetPool(), pool);
}

TEST_F(RenderTargetPoolTest, SizesComeFromTheRequestOrTheCamera) {
    struct Case {
        int32_t width, height;
        uint32_t flags;
        int32_t samples;
        bool camera;
        int32_t expectedWidth, expectedHeight;  // 0: null
    };
    // A side of zero or less asks for a camera-sized texture. -2 halves the view to 640 x 360, and
    // (0, -3) gives the full width and 720 / 3 = 240. In (300, 0) the 0 makes the whole request
    // camera-sized, so 300 is dropped and the width is 1280. Cubes cannot follow the camera and
    // need equal sides that are a power of two: 64 x 32 and 48 x 48 fail, 64 x 64 works. 3 samples
    // are refused, 8 accepted.
    const Case cases[] = {
        {-2, -2, 0, 1, true, 640, 360},   {0, -3, 0, 1, true, 1280, 240}, {300, 0, 0, 1, true, 1280, 720},
        {-1, -1, 0, 1, false, 0, 0},      {-1, -1, kPoolCube, 1, true, 0, 0}, {64, 32, kPoolCube, 1, true, 0, 0},
        {48, 48, kPoolCube, 1, true, 0, 0}, {64, 64, kPoolCube, 1, true, 64, 64}, {64, 64, 0, 3, true, 0, 0},
        {64, 64, 0, 8, true, 64, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " flags " << c.flags << " samples "
                                        << c.samples);
        camera.present = c.camera;
        ReportCapture capture;
        RenderTargetTexture* texture = get(c.width, c.height, c.flags, c.samples);
        EXPECT_EQ(capture.count(), 0u) << "invalid requests are not reported";
        if (c.expectedWidth == 0) {
            EXPECT_EQ(texture, nullptr);
            continue;
        }
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getWidth(), c.expectedWidth);
        EXPECT_EQ(texture->getHeight(), c.expectedHeight);
        EXPECT_EQ(texture->dimension(), (c.flags & kPoolCube) != 0 ? kRenderDimensionCube : kRenderDimensionFlat);
        EXPECT_EQ(texture->getAuxFlags(), 61u);
        EXPECT_TRUE(texture->hasSurfaces());
        pool->release(texture);
    }
}

TEST_F(RenderTargetPoolTest, AReleasedTextureServesTheSameDescriptorAgain) {
    RenderTargetTexture* first = get(128, 64);
    RenderTargetTexture* second = get(128, 64);
    ASSERT_NE(first, second) << "both in use";
    // The user's sampler changes must not reach the next one. On reuse the pool sets wrap mode 1,
    // anisotropy 0 and filter mode 1 again, as checked below.
    first->samplerSettings().filterMode = 0;
    first->samplerSettings().wrapMode = 0;
    first->samplerSettings().anisoLevel = 7;
    pool->release(first);
    EXPECT_EQ(pool->freeCount(), 1);
    EXPECT_EQ(get(128, 64), first);
    EXPECT_EQ(first->samplerSettings().wrapMode, 1);
    EXPECT_EQ(first->samplerSettings().anisoLevel, 0);
    EXPECT_EQ(first->samplerSettings().filterMode, 1);
    // Free again, so that each of the next requests would wrongly get this texture if its
    // differing field were left out of the comparison.
    pool->release(first);

    // Any other field gives a new texture; format 7 is the device's default.
    EXPECT_NE(get(128, 64, kPoolDepthSurfaceHint), first);
    EXPECT_NE(get(128, 64, 0, 1, 0, kDepth24Stencil, 2), first);
    EXPECT_NE(get(128, 64, 0, 2), first);
    // The default format is replaced by the device's actual one before descriptors are compared,
    // so a texture asked for by the actual format also serves a request for the default.
    RenderTargetTexture* defaultFormat = get(32, 32, 0, 1, device->getDefaultRenderTargetFormat());
    pool->release(defaultFormat);
    EXPECT_EQ(get(32, 32, 0, 1, kRenderFormatDefault), defaultFormat);
    // The six are the first two, the three variants and the one in the default format. Reuse does
    // not add to the count.
    EXPECT_EQ(pool->createdCount(), 6);
}

TEST_F(RenderTargetPoolTest, TheOldestFreeMatchIsTakenFirst) {
    RenderTargetTexture* a = get(16, 16);
    RenderTargetTexture* b = get(16, 16);
    RenderTargetTexture* c = get(32, 32);
    pool->release(b);
    pool->release(c);
    pool->release(a);
    // The free list now holds b, c, a in order of release. Two requests for 16 x 16 take b and
    // then a, passing over c, whose size differs.
    EXPECT_EQ(get(16, 16), b);
    EXPECT_EQ(get(16, 16), a);
    EXPECT_EQ(get(32, 32), c);
    EXPECT_EQ(pool->freeCount(), 0);
    // Nodes given back are used again, in order.
    pool->release(c);
    pool->release(a);
    // The older entry, c, comes first in the list but does not match; it is skipped and stays as
    // the one free texture.
    EXPECT_EQ(get(16, 16), a);
    EXPECT_EQ(pool->freeCount(), 1);
}

TEST_F(RenderTargetPoolTest, TheSrgbChoiceIsPartOfTheDescriptor) {
    struct LinearSettings final : ApplicationSettingsAccess {
        int32_t activeColorSpace() const override { return 1; }
        bool deviceJobFenceFlag() const override { return false; }
        void setDeviceJobFenceFlag(bool) override {}
    } settings;
    setApplicationSettingsAccess(&settings);
    // Both requests agree in all but the colour read-write choice. In colour space 1 a choice of 0
    // turns sRGB conversion on, while the linear choice keeps it off.
    RenderTargetTexture* linear = pool->getTemporary(16, 16, 0, 0, 0, kPoolReadWriteLinear, 0, 1);
    RenderTargetTexture* srgb = pool->getTemporary(16, 16, 0, 0, 0, 0, 0, 1);
    EXPECT_FALSE(linear->srgbConversion());
    EXPECT_TRUE(srgb->srgbConversion());
    pool->release(linear);
    // The linear texture is free and has the right size, yet it must not be handed out, because
    // its conversion setting is wrong for this request.
    EXPECT_NE(pool->getTemporary(16, 16, 0, 0, 0, 0, 0, 1), linear);
    // The settings object is a local, so the slot is emptied before it goes out of scope.
    setApplicationSettingsAccess(nullptr);
}

TEST_F(RenderTargetPoolTest, FreeTexturesAgeOutAfterTheirFrames) {
    RenderTargetTexture* texture = get(16, 16);
    // The id is kept because the pointer cannot be used once the pool has destroyed the texture;
    // an id that resolves to null shows that it is gone.
    const InstanceId id = texture->getInstanceId();
    pool->release(texture);
    for (int32_t frame = 0; frame < 15; ++frame) pool->releaseUnused(15);
    EXPECT_NE(resolveInstanceId(id), nullptr) << "15 calls later it is still free";
    pool->releaseUnused(15);
    EXPECT_EQ(resolveInstanceId(id), nullptr) << "the 16th destroys it";
    EXPECT_EQ(pool->freeCount(), 0);

    RenderTargetTexture* a = get(16, 16);
    RenderTargetTexture* b = get(16, 16);
    pool->release(a);
    pool->release(b);
    // With a limit of 0 the first call is enough, and one pass has to remove both neighbouring
    // entries.
    pool->releaseUnused(0);
    EXPECT_EQ(pool->freeCount(), 0);
}

TEST_F(RenderTargetPoolTest, ReleasesNotFromThePoolAreReported) {
    // Runs before the capture starts, so the counts below belong to the later two releases only.
    pool->release(nullptr);
    RenderTargetTexture* texture = get(16, 16);
    pool->release(texture);
    ReportCapture capture;
    pool->release(texture);
    EXPECT_EQ(capture.count(), 1u) << "a second release";
    // Made directly and not by the pool, so the pool has no record of it being in use.
    auto* foreign = static_cast<RenderTargetTexture*>(
        createObjectOfClass(RenderTargetTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    pool->release(foreign);
    EXPECT_EQ(capture.count(), 2u);
    // Neither refused release added an entry. A texture listed twice could be handed to two users
    // at once.
    EXPECT_EQ(pool->freeCount(), 1);
}

TEST_F(RenderTargetPoolTest, ATextureDestroyedElsewhereIsNeverMatched) {
    RenderTargetTexture* texture = get(16, 16);
    pool->release(texture);
    // Destroyed without telling the pool, whose free entry now refers to a texture that no longer
    // exists.
    destroyObjectIgnoringFiles(texture);
    RenderTargetTexture* fresh = get(16, 16);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(pool->createdCount(), 2);
    EXPECT_EQ(pool->freeCount(), 1) << "the dead entry waits for its age";
    // The new texture is in use and does not age; the dead entry goes on the 16th call, like any
    // other free one.
    for (int32_t frame = 0; frame < 16; ++frame) pool->releaseUnused(15);
    EXPECT_EQ(pool->freeCount(), 0);
}

TEST_F(RenderTargetPoolTest, ScriptRequestsAreMadeLazilyAndDiscardedOnReuse) {
    RenderTargetTexture* texture = get(16, 16, kPoolScriptRequest);
    EXPECT_FALSE(texture->hasSurfaces());
    EXPECT_FALSE(texture->createdByScript()) << "new textures keep the flag clear";
    // Script requests put off making the surfaces, unlike the requests above. They are made here
    // so that there is something to discard on reuse.
    ASSERT_TRUE(texture->ensureCreated());
    pool->release(texture);
    // Drops earlier calls, so that any discard found below comes from the reuse itself.
    device->clearCalls();
    EXPECT_EQ(get(16, 16, kPoolScriptRequest), texture);
    // The script flag is set when a texture is handed out again, though it was clear when the same
    // request made it new.
    EXPECT_TRUE(texture->createdByScript());
    EXPECT_FALSE(device->callsNamed("discardSurfaceContents").empty());
}

TEST_F(RenderTargetPoolTest, DestroyAllTakesTexturesInUseToo) {
    RenderTargetTexture* held = get(16, 16);
    RenderTargetTexture* free = get(32, 32);
    const InstanceId heldId = held->getInstanceId();
    const InstanceId freeId = free->getInstanceId();
    pool->release(free);
    // Goes through the general pool interface, which is the same object as the pool pointer.
    // Holders of a texture in use are left with a dead pointer, so the test keeps ids.
    getRenderTargetPool()->releaseAll();
    EXPECT_EQ(resolveInstanceId(heldId), nullptr);
    EXPECT_EQ(resolveInstanceId(freeId), nullptr);
    EXPECT_EQ(pool->inUseCount(), 0);
    EXPECT_EQ(pool->freeCount(), 0);
    EXPECT_EQ(pool->createdCount(), 2) << "the counts stay";
}

}  // namespace
}  // namespace engine::test
