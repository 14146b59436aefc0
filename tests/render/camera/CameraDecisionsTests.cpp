// The camera's decisions as tables over the null device's capability preset,
// the quality level's samples and the tier settings.

#include <gtest/gtest.h>

#include "render/camera/CameraComponent.h"
#include "render/camera/CameraTestHelpers.h"
#include "render/paths/RenderPathData.h"

namespace engine::test {
namespace {

// Two empty callbacks, so the opaque and the final effect in IntermediateTargetsAndTheirSamples
// are different functions. That test asks the camera for decisions and renders nothing, so an
// effect only has to be attached.
void noEffect(EntityComponent*, TextureBase*, TextureBase*) {}
void otherEffect(EntityComponent*, TextureBase*, TextureBase*) {}


// Each test walks a table. Every row calls apply, which writes the capabilities and makes a
// device, then configures a new camera and compares its answers. SetUp runs once per test, not per
// row, so apply writes every Caps field and the sample count each time and no row inherits a
// setting from the one before.
class CameraDecisionTest : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        table = make<DefaultShaderTable>(*DefaultShaderTable::staticDescriptor());
        // The path test changes tier settings through this table and expects the camera to see
        // them, so the table has to be registered before a camera is asked for its path.
        setGlobalManager(6, table);
    }

    // Capabilities of one row; the preset starts as a capable desktop device.
    struct Caps {
        // A row written as {} gets everything supported. msaaForbidden is the one flag that takes
        // an ability away when true, so its default is false.
        bool deferredLighting = true;
        bool deferredShading = true;
        bool hdrFormat = true;
        bool hdrDeferredShading = true;
        bool msaaTargets = true;
        bool msaaForbidden = false;
        bool msaaEffectSources = true;
    };

    // The order matters: the five preset values go in before makeDevice so that the new device
    // starts with them, and the two deferred flags follow it, since the start-up would overwrite
    // them.
    void apply(const Caps& caps, int32_t samples) {
        GpuCaps& preset = nullDevicePreset().caps;
        // Only the preset's default high-range format is switched; the other entries of the
        // support table keep their values.
        preset.renderTextureFormatSupported[nullDevicePreset().defaultHdrFormat] = caps.hdrFormat;
        preset.supportsHdrDeferredShading = caps.hdrDeferredShading;
        preset.supportsMsaaRenderTextures = caps.msaaTargets;
        // A multisampled back buffer is how a row forbids multisampling: with it set, the forward
        // rows that ask for 4 samples expect a count of 1.
        preset.backBufferMultisampled = caps.msaaForbidden;
        preset.msaaTexturesSampleable = caps.msaaEffectSources;
        makeDevice();
        // The derived deferred flags are computed by the device's start-up; a row sets them as it needs.
        getGpuCaps()->supportsDeferredLighting = caps.deferredLighting;
        getGpuCaps()->supportsDeferredShading = caps.deferredShading;
        // The quality level outlives a row, so the count is written even when it is 0.
        quality->setAntiAliasingSamples(samples);
    }

    DefaultShaderTable* table = nullptr;
};

// A setting of -1 takes the tier's path; any other setting stands for itself. An unsupported
// deferred path, or a deferred path on an orthographic or oblique camera, falls back to 1. For
// example, setting 3 on an orthographic camera gives 1, while setting 0 stays 0 even when the
// camera is both orthographic and oblique.
TEST_F(CameraDecisionTest, TheActualRenderingPath) {
    struct Case {
        const char* name;
        int32_t setting;
        // Read only when the setting is -1. The first two rows put 3 here to show that an explicit
        // setting of 0 or 1 wins over it.
        int32_t tierPath;
        Caps caps;
        bool orthographic;
        bool oblique;
        int32_t expected;
    };
    // Each deferred path depends on its own flag: without deferred lighting, path 2 drops to 1 but
    // path 3 stays 3.
    Caps noLighting;
    noLighting.deferredLighting = false;
    Caps noShading;
    noShading.deferredShading = false;
    const Case cases[] = {
        {"forward", 0, 3, {}, false, false, 0},
        {"forward 1", 1, 3, {}, false, false, 1},
        {"deferred lighting", 2, 0, {}, false, false, 2},
        {"deferred shading", 3, 0, {}, false, false, 3},
        {"tier path", -1, 3, {}, false, false, 3},
        {"tier forward", -1, 0, {}, false, false, 0},
        {"tier deferred unsupported", -1, 2, noLighting, false, false, 1},
        {"deferred lighting unsupported", 2, 0, noLighting, false, false, 1},
        {"deferred shading unsupported", 3, 0, noShading, false, false, 1},
        {"shading without lighting", 3, 0, noLighting, false, false, 3},
        {"orthographic", 3, 0, {}, true, false, 1},
        {"oblique", 2, 0, {}, false, true, 1},
        {"orthographic forward", 0, 0, {}, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        apply(c.caps, 0);
        // The index comes from the current device, so this has to follow apply.
        table->tierSettings[getGpuCaps()->graphicsTier].defaultRenderingPath = c.tierPath;
        CameraComponent* camera = makeCamera();
        camera->renderPathSetting = c.setting;
        camera->setOrthographic(c.orthographic);
        if (c.oblique) {
            // The row starts from the camera's own matrix, read after setOrthographic, and changes
            // one element, which is enough for the projection to count as oblique.
            Matrix4x4 projection = camera->getProjectionMatrix();
            projection.m[6] = 0.2f;
            camera->setProjectionMatrix(projection);
        }
        EXPECT_EQ(camera->getActualRenderingPath(), c.expected);
    }
}

// High range needs permission and a supported format. Forward also needs anti-aliasing off: path 1
// with 4 samples is refused, path 2 with 4 samples is not. Path 3 needs high range in deferred
// shading, which path 2 does without.
TEST_F(CameraDecisionTest, HighRangeIsActiveOnlyWhereItCanBeRendered) {
    struct Case {
        const char* name;
        bool allowed;
        int32_t path;
        int32_t samples;
        Caps caps;
        bool expected;
    };
    Caps noFormat;
    noFormat.hdrFormat = false;
    Caps noHdrShading;
    noHdrShading.hdrDeferredShading = false;
    const Case cases[] = {
        {"forward", true, 1, 0, {}, true},
        {"not allowed", false, 1, 0, {}, false},
        {"no format", true, 1, 0, noFormat, false},
        {"forward with anti-aliasing", true, 1, 4, {}, false},
        {"deferred lighting with anti-aliasing", true, 2, 4, {}, true},
        {"deferred shading", true, 3, 0, {}, true},
        {"deferred shading without its high range", true, 3, 0, noHdrShading, false},
        {"deferred lighting without shading's high range", true, 2, 0, noHdrShading, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        apply(c.caps, c.samples);
        CameraComponent* camera = makeCamera();
        camera->highRangeAllowed = c.allowed;
        camera->renderPathSetting = c.path;
        EXPECT_EQ(camera->computeHdrActive(), c.expected);
        // A warning is due only when high range was allowed but could not be used. "no format"
        // gives false || false, so there must be a warning; "not allowed" gives false || true, so
        // the list must be empty.
        EXPECT_EQ(camera->getHdrWarnings().empty(), c.expected || !c.allowed);
    }
}

// Path 3 always needs an intermediate target, with one sample even when 4 are asked for. In
// forward, an opaque effect needs one; a final effect needs one only when the camera is really
// multisampled. So a final effect gives no target at 0 samples and a target with 4 samples at 4.
TEST_F(CameraDecisionTest, IntermediateTargetsAndTheirSamples) {
    struct Case {
        const char* name;
        int32_t path;
        int32_t samples;
        Caps caps;
        bool opaqueEffect;
        bool finalEffect;
        bool needs;
        int32_t sampleCount;
    };
    Caps noMsaa;
    noMsaa.msaaTargets = false;
    Caps forbidden;
    forbidden.msaaForbidden = true;
    // When multisampled textures cannot be read by effects, the count drops to 1 and no
    // intermediate is wanted, even with both effects attached.
    Caps noSources;
    noSources.msaaEffectSources = false;
    const Case cases[] = {
        {"deferred", 3, 4, {}, false, false, true, 1},
        {"plain forward", 1, 0, {}, false, false, false, 1},
        {"forward, opaque effect", 1, 0, {}, true, false, true, 1},
        {"forward, final effect only", 1, 0, {}, false, true, false, 1},
        {"multisampled, final effect", 1, 4, {}, false, true, true, 4},
        {"multisampled, no effect", 1, 4, {}, false, false, false, 4},
        {"multisampled without effect sources", 1, 4, noSources, true, true, false, 1},
        {"multisampling forbidden", 1, 4, forbidden, false, true, false, 1},
        {"multisampling forbidden, opaque effect", 1, 4, forbidden, true, false, true, 1},
        {"no multisampled targets", 1, 4, noMsaa, true, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        apply(c.caps, c.samples);
        CameraComponent* camera = makeCamera();
        camera->renderPathSetting = c.path;
        CameraEffectEntry opaque;
        opaque.callback = &noEffect;
        // The stage is what makes this entry an opaque effect; the other entry keeps the default
        // and counts as final.
        opaque.opaqueStage = 1;
        CameraEffectEntry final;
        final.callback = &otherEffect;
        if (c.opaqueEffect) camera->addEffect(opaque);
        if (c.finalEffect) camera->addEffect(final);
        EXPECT_EQ(camera->needsIntermediateTarget(), c.needs);
        EXPECT_EQ(camera->getIntermediateSampleCount(), c.sampleCount);
        // Both removals run for every row, including rows that attached one effect or none, so
        // removing an entry that is not attached must do no harm.
        camera->removeEffect(opaque);
        camera->removeEffect(final);
        // With the effects gone only the deferred path still needs the target: "multisampled,
        // final effect" goes from true to false.
        EXPECT_EQ(camera->needsIntermediateTarget(), c.path == 3);
    }
}

// The need for an intermediate target is passed in, so it is tested apart from the rules above.
// Without multisampling only the depth-only and nothing clear modes go straight to the display;
// with 4 samples the skybox mode does too.
TEST_F(CameraDecisionTest, RenderingDirectlyToTheDisplay) {
    struct Case {
        const char* name;
        bool needs;
        int32_t samples;
        int32_t clearMode;
        bool explicitBuffer;
        bool targetTexture;
        bool expected;
    };
    const Case cases[] = {
        {"needs an intermediate", true, 0, kCameraClearDepthOnly, false, false, false},
        {"target texture", false, 0, kCameraClearDepthOnly, false, true, false},
        {"explicit colour buffer", false, 0, kCameraClearDepthOnly, true, false, false},
        {"multisampled", false, 4, kCameraClearSkybox, false, false, true},
        {"skybox", false, 0, kCameraClearSkybox, false, false, false},
        {"solid colour", false, 0, kCameraClearSolidColor, false, false, false},
        {"depth only", false, 0, kCameraClearDepthOnly, false, false, true},
        {"nothing", false, 0, kCameraClearNothing, false, false, true},
    };
    // Declared outside the loop because a camera given this surface keeps a pointer to it.
    SurfaceRecord surface = surfaceOfSize(16, 16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        apply(Caps{}, c.samples);
        CameraComponent* camera = makeCamera();
        camera->clearMode = c.clearMode;
        if (c.explicitBuffer) targetSurface(camera, surface);
        // Only the reference is filled in, no texture is made: a set reference is enough to rule
        // out the display.
        if (c.targetTexture) camera->targetTexture.instanceId = 7;
        EXPECT_EQ(camera->rendersDirectlyToDisplay(c.needs), c.expected);
    }
    // The back buffer's own surface counts as the display.
    apply(Caps{}, 0);
    CameraComponent* camera = makeCamera();
    camera->clearMode = kCameraClearNothing;
    camera->setTargetTexture(nullptr);
    // Clearing the target texture leaves a real colour buffer in the slot. Without this check the
    // next line could pass on an empty slot, which the "nothing" row already covers.
    ASSERT_NE(camera->targetColorBuffers[0], nullptr);
    EXPECT_TRUE(camera->rendersDirectlyToDisplay(false));
}

}  // namespace
}  // namespace engine::test
