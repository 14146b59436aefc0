// Render-target textures over the recording device: creation's checks in
// order, sample counts and surface ids, the setters before and after
// creation, binding, copies, the memory total and the stored form.

#include "gfx/textures/targets/RenderTargetTexture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/device/GpuCaps.h"
#include "gfx/device/PixelRect.h"
#include "gfx/textures/CameraQueries.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/TextureFixture.h"
#include "gfx/textures/TextureIdTable.h"
#include "gfx/textures/TextureTransferSupport.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Drives render-target textures against a device that records calls by name with their texture ids
// and arguments, so a test can read back what creation, binding, copying and release asked for.
// makeTarget builds a texture and runs its set-up; a test then changes the descriptor, has the
// surfaces made by ensureCreated or by binding, and compares the recorded calls and captured
// reports. The capability record and the device's switches are shared with the code under test, so
// they must be set before creation and put back where later steps need the old values. Clearing
// the calls between steps keeps earlier surfaces out of a count.
class RenderTargetTextureTest : public TextureFixture {
protected:
    void SetUp() override {
        TextureFixture::SetUp();
        createTextureIdTable();
    }
    void TearDown() override {
        // The id table outlives the base fixture's tear-down, so it is still there for whatever
        // that step takes apart.
        TextureFixture::TearDown();
        destroyTextureIdTable();
    }

    RenderTargetTexture* makeTarget(int32_t width = 64, int32_t height = 64) {
        // The cast holds because the descriptor passed in is that of the same class.
        auto* texture = static_cast<RenderTargetTexture*>(
            createObjectOfClass(RenderTargetTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        texture->setWidth(width);
        texture->setHeight(height);
        // Set-up runs after the sizes are in place because it repairs them: a height of 0 comes
        // out as 1. A test that wants a bad value to reach creation must set it after this call.
        texture->finishSetup(kSetupEntityByCode);
        return texture;
    }

    // Returned by value in recorded order, so front is the oldest call, back the newest, and a
    // result stays valid after the calls are cleared.
    std::vector<RecordedTextureCall> surfaceCalls(const char* name) { return device->callsNamed(name); }
    // This is the live record, not a copy: a write through it changes what the next creation sees.
    GpuCaps& caps() { return *getGpuCaps(); }
};

TEST_F(RenderTargetTextureTest, AFreshTextureHasTheDefaultDescriptor) {
    RenderTargetTexture* texture = makeTarget(256, 256);
    EXPECT_EQ(texture->getWidth(), 256);
    EXPECT_EQ(texture->getHeight(), 256);
    EXPECT_EQ(texture->antiAliasing(), 1);
    EXPECT_EQ(texture->depthMode(), kDepth24Stencil);
    EXPECT_EQ(texture->dimension(), kRenderDimensionFlat);
    EXPECT_TRUE(texture->autoGenerateMips());
    EXPECT_EQ(texture->samplerSettings().wrapMode, 1);
    EXPECT_FALSE(texture->hasSurfaces());
    // The depth id is already reserved here, although no surface exists yet.
    EXPECT_NE(texture->depthTextureId(), 0);
    EXPECT_EQ(RenderTargetTexture::firstInList(), texture);
}

// Every row starts from a 64 by 64 flat target and full capabilities and spoils what one check
// looks at, so the single report expected can be tied to that check by a piece of its text.
TEST_F(RenderTargetTextureTest, CreationChecksInOrderEachReportingOnce) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the rows cannot capture; all they may touch
        // is the texture and the capability record handed to them.
        void (*prepare)(RenderTargetTexture&, GpuCaps&);
        const char* report;
    };
    const Case cases[] = {
        {"side below one", [](RenderTargetTexture& t, GpuCaps&) { t.setWidth(0); }, "at least 1"},
        {"cube not square",
         [](RenderTargetTexture& t, GpuCaps&) {
             t.setDimension(kRenderDimensionCube);
             // 64 by 32 is no longer square. Set-up would make the height follow the width again,
             // which is why it must not run after this.
             t.setHeight(32);
         },
         "square"},
        {"unsupported format", [](RenderTargetTexture& t, GpuCaps& c) { c.renderTextureFormatSupported[t.colorFormat()] = false; },
         "format 0"},
        {"no random write",
         [](RenderTargetTexture& t, GpuCaps& c) {
             t.setRandomWrite(true);
             // Index 0 is the colour format of a fresh texture, the same one the row above reports
             // as format 0.
             c.renderTextureFormatRandomWrite[0] = false;
         },
         "at random"},
        {"power of two only",
         [](RenderTargetTexture& t, GpuCaps& c) {
             // 60 is not a power of two, so the size is refused once the support value is 0; the
             // default 64 would not reach this report.
             t.setWidth(60);
             c.renderTextureSupport = 0;
         },
         "power-of-two"},
        {"no cube render textures",
         [](RenderTargetTexture& t, GpuCaps& c) {
             t.setDimension(kRenderDimensionCube);
             c.supportsCubeRenderTextures = false;
         },
         "cube"},
        {"no volume render textures",
         [](RenderTargetTexture& t, GpuCaps& c) {
             t.setDimension(kRenderDimensionVolume);
             c.supportsVolumeRenderTextures = false;
         },
         "volume"},
        {"no arrays",
         [](RenderTargetTexture& t, GpuCaps& c) {
             t.setDimension(kRenderDimensionArray);
             c.supportsTextureArrays = false;
         },
         "arrays"},
        {"no cube arrays",
         [](RenderTargetTexture& t, GpuCaps& c) {
             t.setDimension(kRenderDimensionCubeArray);
             c.supportsCubemapArrays = false;
         },
         "cube-map arrays"},
        {"render size limit below four",
         [](RenderTargetTexture&, GpuCaps& c) { c.maxRenderTextureSize = 2; },
         "at most 2 texels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A full copy, because the row edits the live record; assigning it back at the end gives
        // the next row unspoiled capabilities.
        const GpuCaps saved = caps();
        RenderTargetTexture* texture = makeTarget();
        c.prepare(*texture, caps());
        // The capture starts after the row's setters, so only reports from creation are counted.
        ReportCapture capture;
        EXPECT_FALSE(texture->ensureCreated());
        EXPECT_FALSE(texture->hasSurfaces());
        EXPECT_EQ(capture.count(), 1u);
        // The first record is read for the failure text only when there is one, as indexing an
        // empty list would be undefined.
        EXPECT_TRUE(capture.contains(c.report)) << (capture.count() ? capture.records()[0].message : "");
        // A refusal must come before the device is asked for a colour surface. No clearing is
        // needed between rows, since not one of them gets that far.
        EXPECT_TRUE(surfaceCalls("createColorRenderSurface").empty());
        caps() = saved;
        destroyObjectIgnoringFiles(texture);
    }
}

// A refused side is halved until the device takes it: 1024 goes to 512 and then 256. 1000 is not a
// power of two, so it fails at once and keeps its size. 16 goes to 8 and 4, stops there and fails,
// leaving the texture at 4; 8 succeeds at 4, so the lower limit itself is still tried.
TEST_F(RenderTargetTextureTest, ARefusedPowerOfTwoSizeIsHalvedDownToFourPerSide) {
    struct Case {
        int32_t side;
        int32_t accepted;  // sides the device takes; 0 none
        bool created;
        int32_t finalSide;
    };
    const Case cases[] = {{1024, 256, true, 256}, {1000, 256, false, 1000}, {16, 0, false, 4}, {8, 4, true, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        // The lambda is kept by the device beyond this statement, so it captures a plain copy of
        // the number instead of a reference to the row.
        const int32_t accepted = c.accepted;
        device->renderTextureSupported = [accepted](int32_t w, int32_t h, int32_t, int32_t) {
            return w <= accepted && h <= accepted;
        };
        RenderTargetTexture* texture = makeTarget(c.side, c.side);
        ReportCapture capture;
        EXPECT_EQ(texture->ensureCreated(), c.created);
        EXPECT_EQ(texture->getWidth(), c.finalSide);
        // Shrinking to an accepted size is silent; only a final refusal reports, and just once
        // however many sizes were tried.
        EXPECT_EQ(capture.count(), c.created ? 0u : 1u);
        destroyObjectIgnoringFiles(texture);
    }
    device->renderTextureSupported = nullptr;
}

// Bit n of a format's mask allows n samples, and a count whose bit is missing is lowered. With
// only bit 2 set, 8 comes down to 2. A stored 3 without bit 3 ends at 1 although bits 2 and 4 are
// set, while with bit 3 it stays 3. A cube gets 1 whatever the mask says.
TEST_F(RenderTargetTextureTest, SampleCountsFollowTheMasksAndTheDimension) {
    struct Case {
        const char* name;
        int32_t requested;
        int32_t colorMask;
        int32_t dimension;
        bool loaded;  // set as stored (3 survives set-up), not through the setter
        int32_t samples;
    };
    const Case cases[] = {
        {"eight on masks for two", 8, 1 << 2, kRenderDimensionFlat, false, 2},
        {"four on full masks", 4, -1, kRenderDimensionFlat, false, 4},
        {"cube gets one", 8, -1, kRenderDimensionCube, false, 1},
        {"loaded three without bit three", 3, (1 << 2) | (1 << 4), kRenderDimensionFlat, true, 1},
        {"loaded three with bit three", 3, 1 << 3, kRenderDimensionFlat, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        caps().renderTextureSampleMasks[0] = c.colorMask;
        // With sampleable multisampled textures creation makes one colour surface; otherwise a
        // resolve surface would join it and the count below would be 2.
        caps().msaaTexturesSampleable = true;
        RenderTargetTexture* texture = makeTarget();
        texture->setDimension(c.dimension);
        if (c.loaded) {
            // The setter reports a count of 3 as invalid, so the value is planted in the written
            // record instead. Byte 12 comes after three four-byte words: name length, width and
            // height. Replacing that one byte is enough because the count is small and the word is
            // stored low byte first.
            DynamicArray<uint8_t> bytes = writtenBytes(*texture);
            // Stored sample count: the third word after the empty name.
            bytes[12] = static_cast<uint8_t>(c.requested);
            readStreamed(*texture, bytes, false);
            texture->finishSetup(kSetupAfterLoad);
            EXPECT_EQ(texture->antiAliasing(), c.requested) << "set-up clamps, it does not round";
        } else {
            texture->setAntiAliasing(c.requested);
        }
        // Drops earlier rows' calls, so the one colour surface found below belongs to this
        // texture.
        device->clearCalls();
        ASSERT_TRUE(texture->ensureCreated());
        const auto colors = surfaceCalls("createColorRenderSurface");
        ASSERT_EQ(colors.size(), 1u);
        // Argument 2 of the colour call is the sample count.
        EXPECT_EQ(colors[0].arguments[2], c.samples);
        destroyObjectIgnoringFiles(texture);
        // All bits set again, so the next test of format 0 in this loop or after it is not limited
        // by this row.
        caps().renderTextureSampleMasks[0] = -1;
    }
}

TEST_F(RenderTargetTextureTest, AnUnsampleableMultisampledTextureResolvesIntoItsMainId) {
    caps().msaaTexturesSampleable = false;
    RenderTargetTexture* texture = makeTarget();
    texture->setAntiAliasing(4);
    ASSERT_TRUE(texture->ensureCreated());
    const auto colors = surfaceCalls("createColorRenderSurface");
    // Order matters to the checks below: the four-sample surface is made first, the single-sample
    // one it resolves into second.
    ASSERT_EQ(colors.size(), 2u);
    EXPECT_EQ(colors[0].texture, 0) << "the multisampled surface has no id";
    EXPECT_EQ(colors[0].arguments[2], 4);
    EXPECT_EQ(colors[1].texture, texture->gpuTextureId()) << "the resolve surface samples";
    EXPECT_EQ(colors[1].arguments[2], 1);
    ASSERT_NE(texture->resolveSurface(), nullptr);

    // The resolve happens on leaving the target, not on creation, so the texture is bound first
    // and the calls are cleared before the switch back to the back buffer.
    ASSERT_TRUE(setActiveRenderTarget(texture, 0, -1, 0, 0));
    device->clearCalls();
    ASSERT_TRUE(setActiveRenderTarget(nullptr, 0, -1, 0, 0));
    const auto resolves = surfaceCalls("resolveMultisampleSurface");
    ASSERT_EQ(resolves.size(), 1u);
    // The recorder keeps surface pointers as integers. The multisampled source comes first and the
    // resolve destination second; swapped, the unresolved picture would be overwritten.
    EXPECT_EQ(resolves[0].arguments[0], reinterpret_cast<intptr_t>(texture->colorSurface()));
    EXPECT_EQ(resolves[0].arguments[1], reinterpret_cast<intptr_t>(texture->resolveSurface()));
}

// The blocks share one texture fixture and one device, so each destroys its texture and reads its
// own calls with back() or after clearing.
TEST_F(RenderTargetTextureTest, SurfaceIdsAndFlags) {
    caps().supportsDepthRenderTextures = true;
    caps().canSampleDepthBuffer = true;
    {
        SCOPED_TRACE("depth-only without a depth buffer");
        RenderTargetTexture* texture = makeTarget();
        texture->setColorFormat(kRenderFormatDepth);
        // A depth-only texture without a depth buffer would have nothing to hold its picture, so
        // creation raises the mode to 16 bits and reports that it did.
        texture->setDepthMode(kDepthNone);
        ReportCapture capture;
        ASSERT_TRUE(texture->ensureCreated());
        EXPECT_TRUE(capture.contains("16-bit"));
        EXPECT_EQ(texture->depthMode(), kDepth16);
        const auto color = surfaceCalls("createColorRenderSurface").back();
        EXPECT_NE(color.arguments[6] & 0x40, 0) << "no colour texture";
        const auto depth = surfaceCalls("createDepthRenderSurface").back();
        // The depth surface takes the main id, because depth is what gets sampled here; hence
        // there is no separately sampled depth.
        EXPECT_EQ(depth.texture, texture->gpuTextureId());
        EXPECT_FALSE(texture->depthSampledSeparately());
        destroyObjectIgnoringFiles(texture);
    }
    {
        SCOPED_TRACE("colour with a sampled depth buffer");
        device->clearCalls();
        RenderTargetTexture* texture = makeTarget();
        texture->setSrgbConversion(false);
        texture->setStereoUsage(1);
        ASSERT_TRUE(texture->ensureCreated());
        const auto color = surfaceCalls("createColorRenderSurface").back();
        EXPECT_EQ(color.texture, texture->gpuTextureId());
        // The flags are compared whole, unlike the single bit tested above, so a flag too many
        // fails as well as one missing.
        EXPECT_EQ(static_cast<uint32_t>(color.arguments[6]), 0x80u | 0x400u);
        const auto depth = surfaceCalls("createDepthRenderSurface").back();
        // Colour already holds the main id, so the depth buffer is sampled through the id of its
        // own.
        EXPECT_EQ(depth.texture, texture->depthTextureId());
        EXPECT_TRUE(texture->depthSampledSeparately());
        // Both lookups must lead back to the texture: the extra depth id and the colour surface
        // used as a key.
        EXPECT_EQ(findTextureByGpuId(texture->depthTextureId()), texture);
        EXPECT_EQ(getTextureIdTable()->findShared(texture->colorSurface()), texture);
        destroyObjectIgnoringFiles(texture);
    }
    {
        SCOPED_TRACE("shadow map, no depth, script texture");
        device->clearCalls();
        RenderTargetTexture* texture = makeTarget();
        texture->setColorFormat(kRenderFormatShadowMap);
        texture->setCreatedByScript(true);
        texture->setDepthSurfaceHint(true);
        ASSERT_TRUE(texture->ensureCreated());
        const auto depth = surfaceCalls("createDepthRenderSurface").back();
        // Again an exact match, so both bits must be set and no others.
        EXPECT_EQ(static_cast<uint32_t>(depth.arguments[5]), 0x8u | 0x20u);
        EXPECT_EQ(texture->shadowSamplingMode(), 0);
        EXPECT_EQ(surfaceCalls("adjustSurfaceFlags").size(), 2u);
        destroyObjectIgnoringFiles(texture);
    }
    {
        SCOPED_TRACE("a failed depth surface");
        device->clearCalls();
        // Colour is made before depth, so this failure strikes halfway and leaves a surface that
        // creation has to undo.
        device->failDepthSurfaces = true;
        RenderTargetTexture* texture = makeTarget();
        ReportCapture capture;
        EXPECT_FALSE(texture->ensureCreated());
        EXPECT_FALSE(texture->hasSurfaces());
        // One report for the whole failed creation, not another for the clean-up.
        EXPECT_EQ(capture.count(), 1u);
        EXPECT_EQ(surfaceCalls("destroyRenderSurface").size(), 1u) << "the colour surface made goes again";
        // Switched off before the block ends, so the device makes depth surfaces again.
        device->failDepthSurfaces = false;
        destroyObjectIgnoringFiles(texture);
    }
}

TEST_F(RenderTargetTextureTest, SettersRefuseOnceCreated) {
    RenderTargetTexture* texture = makeTarget(64, 64);
    {
        ReportCapture capture;
        texture->setWidth(512);
        // The texel size follows the width at once, without waiting for surfaces.
        EXPECT_FLOAT_EQ(texture->getTexelWidth(), 1.0f / 512);
        EXPECT_EQ(texture->getMipCount(), 1);
        texture->setAntiAliasing(3);
        texture->setAntiAliasing(16);
        // Both 3 and 16 are refused with a report each; the accepted counts used in these tests
        // are 2, 4 and 8.
        EXPECT_EQ(capture.count(), 2u);
        texture->setColorFormat(kRenderFormatDefault);
        // The default is replaced by the device's real format as it is set, so the getter does not
        // return the placeholder.
        EXPECT_EQ(texture->colorFormat(), device->getDefaultRenderTargetFormat());
        texture->setColorFormat(23);
        // The unknown format adds the third report. The count is checked before the dimension
        // setter runs, which reports as well.
        ASSERT_EQ(capture.count(), 3u);
        texture->setDimension(1);
        EXPECT_TRUE(capture.contains("not 1"));
        texture->setWidth(64);
        // Leaves the texture at 4 samples, so the same value can be offered again once it is
        // created.
        texture->setAntiAliasing(4);
    }
    ASSERT_TRUE(texture->ensureCreated());
    ReportCapture capture;
    texture->setAntiAliasing(4);
    texture->setDepthMode(kDepth24Stencil);
    EXPECT_EQ(capture.count(), 0u) << "unchanged values of setters with an equality test are silent";
    texture->setWidth(64);
    texture->setColorFormat(texture->colorFormat());
    EXPECT_EQ(capture.count(), 2u) << "width and format refuse even the same value";
    texture->setDepthMode(kDepth16);
    EXPECT_EQ(capture.count(), 3u);
    // A refused setter leaves the old value standing, so the descriptor keeps describing the
    // surfaces that exist.
    EXPECT_EQ(texture->depthMode(), kDepth24Stencil);
    EXPECT_EQ(texture->getWidth(), 64);
}

TEST_F(RenderTargetTextureTest, SetUpRepairsTheDescriptor) {
    RenderTargetTexture* texture = makeTarget(100, 0);
    EXPECT_EQ(texture->getHeight(), 1);
    EXPECT_EQ(texture->samplerSettings().wrapMode, 1);
    // Undoes the clamp on purpose, so the later check shows that set-up restores it and not that
    // it was merely left over.
    texture->samplerSettings().wrapMode = 0;
    // The texture is 100 by 1 at this point; set-up takes the width as the side and raises the
    // height to 100.
    texture->setDimension(kRenderDimensionCube);
    texture->finishSetup(kSetupAfterLoad);
    EXPECT_EQ(texture->getHeight(), 100) << "a cube is square";
    EXPECT_EQ(texture->samplerSettings().wrapMode, 1) << "clamp for a side that is not a power of two";
    texture->setColorFormat(kRenderFormatDepth);
    // A depth format cannot keep a mip chain, so set-up must switch this off again.
    texture->setMipChainEnabled(true);
    texture->finishSetup(kSetupAfterLoad);
    EXPECT_FALSE(texture->mipChain());
}

TEST_F(RenderTargetTextureTest, ReleasingTheActiveTargetBindsTheBackBuffer) {
    RenderTargetTexture* texture = makeTarget();
    ASSERT_TRUE(setActiveRenderTarget(texture, 0, -1, 0, 0));
    EXPECT_EQ(getActiveRenderTargetTexture(0), texture);
    {
        ReportCapture capture;
        // Releasing a bound target is reported but still carried out: the back buffer is bound
        // first in its place, so no destroyed surface stays active.
        texture->release();
        EXPECT_EQ(capture.count(), 1u);
    }
    EXPECT_FALSE(texture->hasSurfaces());
    EXPECT_EQ(getActiveRenderTargetTexture(0), nullptr);
    // Release must take off exactly what creation added to the total.
    EXPECT_EQ(device->statistics().renderTextureBytes, 0);
    ASSERT_TRUE(setActiveRenderTarget(texture, 0, -1, 0, 0));
    EXPECT_TRUE(texture->hasSurfaces()) << "binding re-creates the surfaces";
    // The texture is bound again here, so releasing all must also cope with the active target.
    releaseAllRenderTargets();
    EXPECT_FALSE(texture->hasSurfaces());
}

TEST_F(RenderTargetTextureTest, BindingSetsViewportProjectionAndActions) {
    RenderTargetTexture* texture = makeTarget(64, 32);
    texture->setMipChainEnabled(true);
    getGpuCaps()->supportsRenderTextureMips = true;
    texture->setMipChainEnabled(true);
    ASSERT_TRUE(texture->ensureCreated());
    // A leftover load action that binding is expected to use up; it must read 0 afterwards or it
    // would apply to a later bind too.
    texture->colorSurface()->pendingLoadAction = 1;
    device->clearCalls();
    ASSERT_TRUE(setActiveRenderTarget(texture, 1, -1, 0, kBindLoadDepth));
    EXPECT_EQ(device->recordedMipLevel(), 1);
    const auto viewports = surfaceCalls("setViewport");
    ASSERT_EQ(viewports.size(), 1u);
    // Level 1 of 64 by 32 halves both sides, giving 32 by 16.
    EXPECT_EQ(viewports[0].arguments, (std::vector<int64_t>{0, 0, 32, 16})) << "the level's size";
    const auto inverts = surfaceCalls("setInvertProjection");
    ASSERT_FALSE(inverts.empty());
    // Several calls may be recorded; the last one is what stays in force for the texture.
    EXPECT_EQ(inverts.back().arguments[0], 1);
    EXPECT_EQ(texture->colorSurface()->pendingLoadAction, 0);

    // A camera-viewport texture takes the rendering camera's rectangle.
    struct Camera final : CameraQueries {
        bool currentCameraPixelRect(bool, int32_t out[4]) override {
            const int32_t rect[4] = {3, 4, 20, 10};
            std::copy(rect, rect + 4, out);
            return true;
        }
        void onRenderSurfaceDestroyed(SurfaceRecord*, TextureBase*) override { ++surfaces; }
        void onRenderTextureDestroyed(TextureBase*) override { ++textures; }
        int32_t surfaces = 0;
        int32_t textures = 0;
    } camera;
    // The camera is a local object and only its address is installed, so it must be taken out
    // again before the test returns.
    installCameraQueries(&camera);
    RenderTargetTexture* viewportTexture = makeTarget(64, 64);
    viewportTexture->setUseCameraViewport(true);
    device->clearCalls();
    ASSERT_TRUE(setActiveRenderTarget(viewportTexture, 0, -1, 0, 0));
    // The camera's rectangle replaces the full 0, 0, 64, 64 of the texture.
    EXPECT_EQ(surfaceCalls("setViewport").back().arguments, (std::vector<int64_t>{3, 4, 20, 10}));
    // Unbinding first keeps the destruction below from being the release of an active target.
    ASSERT_TRUE(setActiveRenderTarget(nullptr, 0, -1, 0, 0));
    destroyObjectIgnoringFiles(viewportTexture);
    // Counted over the destruction of the one texture: a notice for each surface, then one for the
    // texture itself.
    EXPECT_EQ(camera.surfaces, 2) << "colour and depth";
    EXPECT_EQ(camera.textures, 1);
    installCameraQueries(nullptr);
}

TEST_F(RenderTargetTextureTest, ReleasingAllSurvivesNoticesThatDestroyTextures) {
    // A camera that, told a surface goes, destroys another render texture of the list.
    struct Destroyer final : CameraQueries {
        bool currentCameraPixelRect(bool, int32_t*) override { return false; }
        void onRenderSurfaceDestroyed(SurfaceRecord*, TextureBase* texture) override {
            // Destroying the victim sends the same notices again. The pointer is cleared before
            // the call, so the nested notice finds null and does not destroy it twice.
            if (victim != nullptr && texture != victim) {
                RenderTargetTexture* doomed = victim;
                victim = nullptr;
                destroyObjectIgnoringFiles(doomed);
            }
        }
        void onRenderTextureDestroyed(TextureBase*) override {}
        RenderTargetTexture* victim = nullptr;
    } camera;
    RenderTargetTexture* first = makeTarget();
    RenderTargetTexture* second = makeTarget();
    ASSERT_TRUE(first->ensureCreated());
    ASSERT_TRUE(second->ensureCreated());
    // The victim is the texture that is not at the head. A walk from the head that saved its next
    // pointer before the notice would then step onto a destroyed object.
    camera.victim = RenderTargetTexture::firstInList() == second ? first : second;
    installCameraQueries(&camera);
    releaseAllRenderTargets();
    installCameraQueries(nullptr);
    // Null shows that the notice really fired; without it the test would pass having tested
    // nothing.
    EXPECT_EQ(camera.victim, nullptr);
    for (RenderTargetTexture* texture = RenderTargetTexture::firstInList(); texture != nullptr;
         texture = texture->nextInList())
        EXPECT_FALSE(texture->hasSurfaces());
}

TEST_F(RenderTargetTextureTest, CopiesFromTheActiveTargetClampToTheTexture) {
    RenderTargetTexture* texture = makeTarget(64, 64);
    device->statistics().beginTiming(0.0);
    // The span from -10 to 90 is cut to 0 to 64, and the height of 50 already fits, so the region
    // becomes 0, 0, 64, 50.
    texture->copyFromActiveTarget(-10, 0, 100, 50);
    const auto copies = surfaceCalls("copyRenderSurfaceRegion");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].arguments[0], reinterpret_cast<intptr_t>(texture->colorSurface()));
    // The first two arguments are skipped; the four that follow are the clamped region.
    EXPECT_EQ(std::vector<int64_t>(copies[0].arguments.begin() + 2, copies[0].arguments.end()),
              (std::vector<int64_t>{0, 0, 64, 50}));
    EXPECT_EQ(device->statistics().counters.surfaceCopies, 1);
}

TEST_F(RenderTargetTextureTest, MemoryOfHugeTargetsStaysPositive) {
    // 16384² four-byte colour with a 32-bit depth buffer is 2 GiB: past int32.
    EXPECT_EQ(estimateRenderTextureMemory(16384, 16384, 1, 0, kDepth24Stencil, kRenderDimensionFlat, false),
              0x7FFFFFFF);
    // Eight bytes a texel: four of colour and four of depth, 32768 in all.
    EXPECT_EQ(estimateRenderTextureMemory(64, 64, 1, 0, kDepth24Stencil, kRenderDimensionFlat, false), 64 * 64 * 8);
    // Stored sizes may be anything: the products saturate instead of overflowing.
    EXPECT_EQ(estimateRenderTextureMemory(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 11, kDepth24Stencil,
                                          kRenderDimensionArray, true),
              0x7FFFFFFF);
    // Six faces of 1024 bytes each, 6144 together.
    EXPECT_EQ(estimateRenderTextureMemory(16, 16, 1, 0, kDepthNone, kRenderDimensionCube, false), 16 * 16 * 4 * 6);
    getGpuCaps()->supportsRenderTextureMips = true;
    // The smaller levels are counted as a third of the first, rounded down: 1024 + 341 = 1365.
    EXPECT_EQ(estimateRenderTextureMemory(16, 16, 1, 0, kDepthNone, kRenderDimensionFlat, true), 1024 + 1024 / 3);
    RenderTargetTexture* texture = makeTarget(16384, 16384);
    texture->setAntiAliasing(4);
    EXPECT_EQ(texture->getRuntimeMemorySize(), 0x7FFFFFFF);
    ASSERT_TRUE(texture->ensureCreated());
    // The running total must not wrap negative for a target whose own size is capped, and must
    // return to exactly 0 on release, so the same amount has to be added and subtracted.
    EXPECT_GT(device->statistics().renderTextureBytes, 0);
    texture->release();
    EXPECT_EQ(device->statistics().renderTextureBytes, 0);
}

TEST_F(RenderTargetTextureTest, StoredFormInBothByteOrdersAndConverting) {
    RenderTargetTexture* texture = makeTarget(128, 32);
    texture->setAntiAliasing(2);
    texture->setDepthMode(kDepth16);
    texture->setColorFormat(2);
    texture->samplerSettings().filterMode = 2;
    texture->samplerSettings().anisoLevel = 3;
    texture->samplerSettings().mipBias = 0.5f;
    const DynamicArray<uint8_t> bytes = writtenBytes(*texture);
    // Field order of the record: name length, width, height, samples, depth mode, colour format,
    // four flag bytes, then filter, anisotropy, mip bias and wrap. The flag bytes begin with mip
    // chain, automatic mips and sRGB conversion.
    RecordBytes expected;
    expected.word(0).word(128).word(32).word(2).word(1).word(2).raw({0, 1, 0, 0});
    expected.word(2).word(3).floatWord(0.5f).word(1);
    EXPECT_EQ(toVector(bytes), expected.bytes);

    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "swapped" : "native");
        RecordBytes record{big, {}};
        // Only whole words are swapped for the other byte order; the flag bytes are single and
        // stay as they are.
        record.word(0).word(16).word(8).word(4).word(2).word(11).raw({1, 0, 1, 0});
        record.word(0).word(5).floatWord(-1.0f).word(0);
        // A fresh texture differs from the record in the fields checked below, so a field left
        // unread shows up.
        RenderTargetTexture* read = makeTarget();
        readStreamed(*read, toArray(record.bytes), big);
        EXPECT_EQ(read->getWidth(), 16);
        EXPECT_EQ(read->getHeight(), 8);
        EXPECT_EQ(read->antiAliasing(), 4);
        EXPECT_EQ(read->depthMode(), 2);
        EXPECT_EQ(read->colorFormat(), 11);
        EXPECT_TRUE(read->mipChain());
        EXPECT_FALSE(read->autoGenerateMips());
        EXPECT_TRUE(read->srgbConversion());
        EXPECT_EQ(read->samplerSettings().anisoLevel, 5);
        EXPECT_FLOAT_EQ(read->samplerSettings().mipBias, -1.0f);
    }

    RenderTargetTexture* converted = makeTarget();
    RenderTargetTexture* shape = makeTarget();
    // Reads the bytes written by the first texture, so the converting path has to arrive at the
    // same values as the direct one.
    ASSERT_TRUE(readConverting(*converted, *shape, kClassNameRenderTargetTexture, bytes));
    EXPECT_EQ(converted->getWidth(), 128);
    EXPECT_EQ(converted->antiAliasing(), 2);
    EXPECT_EQ(converted->colorFormat(), 2);
    EXPECT_EQ(converted->samplerSettings().anisoLevel, 3);
}

TEST_F(RenderTargetTextureTest, DamagedAndShortRecordsReadWithoutHarmAndSetUpRepairsThem) {
    // A negative width, a huge height, a sample count far out of range, an
    // unknown depth mode (9) and colour format.
    RecordBytes damaged;
    damaged.word(0).word(static_cast<uint32_t>(-5)).word(0x7FFFFFFF).word(300).word(9).word(0x40000000);
    // 7 and 255 stand where a flag should be 0 or 1, so the read has to cope with any byte value.
    damaged.raw({7, 0, 255, 0}).word(0).word(0).floatWord(0.0f).word(0);
    RenderTargetTexture* texture = makeTarget();
    readStreamed(*texture, toArray(damaged.bytes), false);
    texture->finishSetup(kSetupAfterLoad);
    // Set-up brings -5 up to 1 and 300 down to 8, the ends of their ranges.
    EXPECT_EQ(texture->getWidth(), 1);
    EXPECT_EQ(texture->antiAliasing(), 8);
    EXPECT_EQ(texture->getRuntimeMemorySize(), 0) << "an unknown format and depth mode count no bytes";
    ReportCapture capture;
    EXPECT_FALSE(texture->ensureCreated()) << "refused with a report";
    EXPECT_GE(capture.count(), 1u);

    // A record cut short ends the read; what was read stands.
    RecordBytes cut;
    // Twelve bytes: name length, width and height. The record ends before the sample count.
    cut.word(0).word(32).word(16);
    RenderTargetTexture* shortRead = makeTarget();
    readStreamed(*shortRead, toArray(cut.bytes), false);
    shortRead->finishSetup(kSetupAfterLoad);
    EXPECT_EQ(shortRead->getWidth(), 32);
    EXPECT_EQ(shortRead->getHeight(), 16);
}

// The two corners are rounded, halves away from zero, and the size is their difference. For x =
// -1.5 and width 3 the corners -1.5 and 1.5 become -2 and 2, so the width is 4; rounding the width
// alone would give 3 and could leave gaps between neighbours.
TEST(PixelRectTest, RoundsCornersAndKeepsTheSizeBetweenThem) {
    struct Case {
        float rect[4];
        int32_t expected[4];
    };
    const Case cases[] = {{{0.5f, 0.5f, 10, 10}, {1, 1, 10, 10}}, {{-1.5f, 0, 3, 2}, {-2, 0, 4, 2}},
                          {{0, 0, 640, 480}, {0, 0, 640, 480}}};
    for (const Case& c : cases) {
        int32_t out[4];
        roundRectToPixels(c.rect, out);
        // Vectors compare element by element, where bare arrays would compare addresses.
        EXPECT_EQ(std::vector<int32_t>(out, out + 4), std::vector<int32_t>(c.expected, c.expected + 4));
    }
}

}  // namespace
}  // namespace engine::test
