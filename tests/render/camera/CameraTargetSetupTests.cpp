// The camera's target set-up and per-camera passes: the clear and depth-texture
// decisions as tables, the built-in shader values, and on a recording null
// device the viewport, the eye matrices, the clear, the depth textures and
// the hooks of the attached passes.

#include "render/camera/CameraTargetSetup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/DeviceClasses.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "render/camera/CameraFrameTestHelpers.h"
#include "lighting/DefaultShaderTable.h"
#include "lighting/effects/CameraEffectChain.h"
#include "render/camera/CameraHooks.h"
#include "render/commands/RenderCommandList.h"
#include "render/culling/CullingResults.h"
#include "render/paths/RenderPathData.h"
#include "render/paths/RenderPathPasses.h"

namespace engine::test {
namespace {

TEST(CameraClearTest, TheMaskFollowsTheClearModeTheSkyAndTheForcedFullClears) {
    constexpr uint32_t kDepthStencil = kClearDepth | kClearStencil;
    // A skybox camera with a sky leaves the colour bit out, as the sky is drawn over it, and a
    // forced full clear puts it back. Colour only then keeps just the colour bit: depth and
    // stencil without colour become 0, a full clear becomes kClearColor. The nothing mode stays 0
    // even when a full clear is forced, and mode values outside the named ones, 0 and 7 here,
    // clear everything.
    const struct {
        int32_t mode;
        bool sky;
        bool forceFull;
        bool colorOnly;
        uint32_t mask;
        // Set for a skybox camera that has a sky, whatever the mask: the fourth row clears nothing
        // and still reports it.
        bool skyColor;
    } rows[] = {
        {kCameraClearSkybox, true, false, false, kDepthStencil, true},
        {kCameraClearSkybox, true, true, false, kClearAll, true},
        {kCameraClearSkybox, false, false, false, kClearAll, false},
        {kCameraClearSkybox, true, false, true, 0, true},
        {kCameraClearSolidColor, true, false, false, kClearAll, false},
        {kCameraClearSolidColor, false, false, true, kClearColor, false},
        {kCameraClearDepthOnly, false, false, false, kDepthStencil, false},
        {kCameraClearDepthOnly, false, false, true, 0, false},
        {kCameraClearNothing, true, false, false, 0, false},
        {kCameraClearNothing, false, true, true, 0, false},
        {0, false, false, false, kClearAll, false},
        {7, true, false, false, kClearAll, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << "mode " << row.mode << " sky " << row.sky << " full " << row.forceFull
                                          << " colour only " << row.colorOnly);
        const CameraClearDecision decision = decideCameraClear(row.mode, row.sky, row.forceFull, row.colorOnly);
        EXPECT_EQ(decision.mask, row.mask);
        EXPECT_EQ(decision.skyColor, row.skyColor);
    }
}

TEST(CameraDepthTextureTest, TheBitsFollowThePathTheNativeDepthAndTheShadowConditions) {
    constexpr int32_t D = kCameraDepthTexture;
    constexpr int32_t N = kCameraDepthNormalsTexture;
    // Paths 0 and 1 are treated as forward, 2 and 3 as deferred. Forward keeps the requested bits
    // and adds depth when cascades, a shadowed light and shadows are all there and the replacement
    // shader is not flagged; the four rows after the first shadow row each turn one of these
    // conditions round. Deferred does not follow the request: it gives depth without a native
    // depth texture, and nothing with one.
    const struct {
        const char* name;
        int32_t requested;
        int32_t path;
        bool native;
        bool cascades;
        bool flaggedShader;
        bool shadowedLight;
        bool shadowsOn;
        int32_t bits;
    } rows[] = {
        {"nothing asked, forward", 0, 1, false, false, false, false, false, 0},
        {"depth asked, forward", D, 1, false, false, false, false, false, D},
        {"both asked, forward", D | N, 1, false, false, false, false, false, D | N},
        {"deferred without native depth adds depth", 0, 2, false, false, false, false, false, D},
        {"deferred with native depth removes it", D, 3, true, false, false, false, false, 0},
        {"deferred never draws depth+normals", N, 2, true, false, false, false, false, 0},
        {"deferred shading: depth, no normals", D | N, 3, false, false, false, false, false, D},
        {"forward shadows with cascades add depth", 0, 1, false, true, false, true, true, D},
        {"no cascades: none", 0, 1, false, false, false, true, true, 0},
        {"a flagged replacement shader: none", 0, 1, false, true, true, true, true, 0},
        {"no shadowed light: none", 0, 1, false, true, false, false, true, 0},
        {"shadows off: none", 0, 1, false, true, false, true, false, 0},
        {"vertex lit counts as forward", N, 0, false, true, false, true, true, D | N},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CameraDepthTextureInputs in;
        in.requested = row.requested;
        in.renderingPath = row.path;
        in.nativeDepthTexture = row.native;
        in.cascadedShadowsAllowed = row.cascades;
        in.flaggedReplacementShader = row.flaggedShader;
        in.shadowedLight = row.shadowedLight;
        in.shadowsOn = row.shadowsOn;
        EXPECT_EQ(decideDepthTextureBits(in), row.bits);
    }
}

TEST(CameraShaderValuesTest, ProjectionScreenDepthBufferAndOrthographicVectors) {
    // Row one has far / near = 200, so the depth vector is (1 - 200, 200, -199 / 100, 200 / 100).
    // Its last two turn a stored depth d into a distance as 1 / (z * d + w): d = 0 gives 1 / 2 =
    // 0.5, the near plane, and d = 1 gives 1 / 0.01 = 100, the far plane. With reversed depth z is
    // 1.99 and w is 0.01, so d = 1 gives the near plane and d = 0 the far one.
    const struct {
        const char* name;
        float nearPlane, farPlane, width, height;
        bool flipped, reversed;
        float orthoSize, aspect;
        bool noPerspective;
        // The projection vector holds the flip sign, near, far and 1 / far, with 1 in place of the
        // reciprocal when far is 0. The screen vector holds the size and 1 + 1 / size, and the
        // orthographic one size * aspect, size, 0 and a 0-or-1 flag: 5 * 2 = 10 in the first row,
        // 3 * 0.5 = 1.5 in the last.
        float projection[4], screen[4], depth[4], ortho[4];
    } rows[] = {
        {"perspective", 0.5f, 100.0f, 800.0f, 400.0f, false, false, 5.0f, 2.0f, false,
         {1.0f, 0.5f, 100.0f, 0.01f},
         {800.0f, 400.0f, 1.0f + 1.0f / 800.0f, 1.0f + 1.0f / 400.0f},
         {1.0f - 200.0f, 200.0f, (1.0f - 200.0f) / 100.0f, 2.0f},
         {10.0f, 5.0f, 0.0f, 0.0f}},
        {"flipped and reversed", 0.5f, 100.0f, 800.0f, 400.0f, true, true, 5.0f, 2.0f, false,
         {-1.0f, 0.5f, 100.0f, 0.01f},
         {800.0f, 400.0f, 1.0f + 1.0f / 800.0f, 1.0f + 1.0f / 400.0f},
         {-(1.0f - 200.0f), 1.0f, -(1.0f - 200.0f) / 100.0f, 2.0f + (1.0f - 200.0f) / 100.0f},
         {10.0f, 5.0f, 0.0f, 0.0f}},
        {"orthographic, far 0", 1.0f, 0.0f, 64.0f, 32.0f, false, false, 3.0f, 0.5f, true,
         {1.0f, 1.0f, 0.0f, 1.0f},
         {64.0f, 32.0f, 1.0f + 1.0f / 64.0f, 1.0f + 1.0f / 32.0f},
         {1.0f, 0.0f, 0.0f, 1.0f},
         {1.5f, 3.0f, 0.0f, 1.0f}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CameraShaderVectors v;
        computeCameraShaderVectors(row.nearPlane, row.farPlane, row.width, row.height, row.flipped, row.reversed,
                                   row.orthoSize, row.aspect, row.noPerspective, v);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_FLOAT_EQ(v.projection[i], row.projection[i]);
            EXPECT_FLOAT_EQ(v.screen[i], row.screen[i]);
            // The depth values divide by the far plane, so with far 0 they are not compared; that
            // row's depth column is just a filler.
            if (row.farPlane != 0.0f) {
                EXPECT_FLOAT_EQ(v.depthBuffer[i], row.depth[i]);
            }
            EXPECT_FLOAT_EQ(v.orthographic[i], row.ortho[i]);
        }
    }
}

// Records the clears, scissor rectangles and stereo modes it is given.
class ClearRecordingDevice final : public NullDevice {
public:
    ClearRecordingDevice() : NullDevice(0) {}
    // The state is read before the call is passed on, so each record shows the scissor and stereo
    // mode as they were when the clear arrived. A check made after the camera returns would see
    // the restored state.
    void clear(uint32_t flags, const float color[4], float depthValue, int32_t stencil) override {
        clears.push_back({flags, {color[0], color[1], color[2], color[3]}, depthValue, stencil, isScissorEnabled(),
                          stereoMode()});
        NullDevice::clear(flags, color, depthValue, stencil);
    }
    void setScissorRect(const int32_t rect[4]) override {
        scissors.push_back({rect[0], rect[1], rect[2], rect[3]});
        NullDevice::setScissorRect(rect);
    }
    // Camera-event command lists issue device events: "event <n>".
    int32_t queryIntegerPairForScript(int32_t first, int32_t) override {
        log.push_back("event " + std::to_string(first));
        return 0;
    }
    // Logs to the same list as the device events, which makes their relative order visible: the
    // skybox test uses it to see that matrices are set between two events.
    void setProjectionMatrix(const Matrix4x4* matrix) override {
        log.push_back("projection");
        NullDevice::setProjectionMatrix(matrix);
    }
    std::vector<std::string> log;
    struct Clear {
        uint32_t flags;
        std::vector<float> color;
        float depth;
        int32_t stencil;
        bool scissored;
        int32_t stereoMode;
    };
    std::vector<Clear> clears;
    std::vector<std::vector<int32_t>> scissors;
};

class CameraTargetSetupTest : public CameraFrameFixture {
protected:
    void SetUp() override {
        addDeviceClassRegistrations();
        CameraFrameFixture::SetUp();
        // The assignment to device below destroys the device the base fixture made, so the
        // current-device pointer is cleared first and set to the new one after.
        setCurrentGraphicsDevice(nullptr);
        auto recording = std::make_unique<ClearRecordingDevice>();
        // Taken before the move, which leaves recording empty. The pointer does not own the device
        // and is valid as long as device holds it.
        recorder = recording.get();
        device = std::move(recording);
        setCurrentGraphicsDevice(device.get());
        // Hooks are global, so the installed set is kept here and put back in TearDown; a test may
        // then install its own without cleaning up.
        savedHooks = getCameraHooks();
    }
    void TearDown() override {
        installCameraHooks(savedHooks);
        CameraFrameFixture::TearDown();
    }
    ClearRecordingDevice* recorder = nullptr;
    CameraHooks savedHooks;
};

TEST_F(CameraTargetSetupTest, TheClearCoversTheRoundedTargetRectangleOutsideStereoAndUnscissoredAfter) {
    CameraComponent* camera = makeRunningCamera("cam");
    SurfaceRecord surface = surfaceOfSize(200, 100);
    targetSurface(camera, surface);
    // On a 200 by 100 surface this is x 20, y 25, 100 wide and 50 high, the scissor rectangle
    // expected further down.
    camera->setViewportRect(FloatRect{0.1f, 0.25f, 0.5f, 0.5f});
    camera->clearMode = kCameraClearSolidColor;
    camera->clearColor = ColorRGBAf{0.25f, 0.5f, 0.75f, 1.0f};
    // Stereo is switched on beforehand, so the record can show that the clear runs with it off and
    // that the earlier mode returns, not just some default.
    device->setStereoRenderingMode(1);
    camera->clearViewport(false);
    ASSERT_EQ(recorder->clears.size(), 1u);
    const auto& clear = recorder->clears[0];
    EXPECT_EQ(clear.flags, kClearAll);
    EXPECT_EQ(clear.color, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(clear.depth, 1.0f);
    EXPECT_EQ(clear.stencil, 0);
    EXPECT_TRUE(clear.scissored);
    EXPECT_EQ(clear.stereoMode, 0) << "stereo off for the clear";
    EXPECT_EQ(device->stereoMode(), 1) << "and back on after it";
    EXPECT_FALSE(device->isScissorEnabled());
    ASSERT_EQ(recorder->scissors.size(), 1u);
    EXPECT_EQ(recorder->scissors[0], (std::vector<int32_t>{20, 25, 100, 50}));

    recorder->clears.clear();
    camera->clearMode = kCameraClearNothing;
    camera->clearViewport(false);
    camera->clearViewport(true);
    EXPECT_TRUE(recorder->clears.empty()) << "mode 4 clears nothing, also colour only";
}

TEST_F(CameraTargetSetupTest, ASkyboxCameraWithASkyClearsDepthAndStencilToTransparentBlack) {
    CameraComponent* camera = makeRunningCamera("cam");
    camera->clearMode = kCameraClearSkybox;
    // Red differs from the transparent black expected with a sky, so the two halves of the test
    // show which colour reached the device.
    camera->clearColor = ColorRGBAf{1.0f, 0.0f, 0.0f, 1.0f};
    camera->clearViewport(false);
    ASSERT_EQ(recorder->clears.size(), 1u);
    EXPECT_EQ(recorder->clears[0].flags, kClearAll) << "no sky: a full clear";
    EXPECT_EQ(recorder->clears[0].color[0], 1.0f);

    // The hook's lambda has no captures and can reach the material only because it is static. The
    // pointer is assigned on its own line because a static initialiser would run once and keep an
    // old object if the test is repeated in one process.
    static MaterialAsset* sky;
    sky = make<MaterialAsset>(*MaterialAsset::staticDescriptor());
    CameraHooks hooks;
    hooks.sceneSkyboxMaterial = [] { return sky; };
    installCameraHooks(hooks);
    recorder->clears.clear();
    camera->clearViewport(false);
    ASSERT_EQ(recorder->clears.size(), 1u);
    EXPECT_EQ(recorder->clears[0].flags, kClearDepth | kClearStencil);
    EXPECT_EQ(recorder->clears[0].color, (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}));
}

TEST_F(CameraTargetSetupTest, TheTargetSetUpSetsTheHighRangeBitTheViewportAndTheMonoEyeMatrices) {
    CameraComponent* camera = makeRunningCamera("cam");
    SurfaceRecord surface = surfaceOfSize(300, 200);
    targetSurface(camera, surface);
    camera->setViewportRect(FloatRect{0.0f, 0.0f, 0.5f, 0.5f});
    ShaderPassContext context;
    // Set in advance, so that the check proves the set-up clears the bit rather than finding it
    // clear already.
    context.keywords.words[0] = kCameraHighRangeKeywordBit;
    const CameraMatrices matrices = camera->getMatrices();
    camera->setupRenderTarget(&context, matrices, kCameraRenderSetTarget);
    EXPECT_EQ(context.keywords.words[0] & kCameraHighRangeKeywordBit, 0u) << "no high range: the bit is cleared";
    int32_t viewport[4];
    device->getViewport(viewport);
    EXPECT_EQ(std::vector<int32_t>(viewport, viewport + 4), (std::vector<int32_t>{0, 0, 150, 100}));

    // The screen vector follows the viewport, not the surface: 0.5 * 300 = 150 wide and 0.5 * 200
    // = 100 high, hence 1 + 1 / 100 in the last place.
    const float* screen = device->builtinValues().vectors[kBuiltinVectorScreenParams];
    EXPECT_FLOAT_EQ(screen[0], 150.0f);
    EXPECT_FLOAT_EQ(screen[3], 1.0f + 1.0f / 100.0f);
    Matrix4x4 projection;
    device->getStereoEyeMatrix(kCameraNoEye, kEyeMatrixProjection, &projection);
    EXPECT_TRUE(Matrix4x4::approximatelyEqual(projection, matrices.projection, 1e-6f));
    Matrix4x4 inverse;
    device->getStereoEyeMatrix(kCameraNoEye, kEyeMatrixInverseProjection, &inverse);
    Matrix4x4 product;
    // Checks the stored inverse by what it must do: times the projection it gives the identity.
    // The tolerance is looser because the product adds up the rounding errors of both matrices.
    multiplyMatrix4x4(projection, inverse, product);
    EXPECT_TRUE(Matrix4x4::approximatelyEqual(product, Matrix4x4::identity(), 1e-4f));
    Matrix4x4 cameraMatrix;
    device->getStereoEyeMatrix(kCameraNoEye, kEyeMatrixCamera, &cameraMatrix);
    EXPECT_FLOAT_EQ(cameraMatrix.m[10], -matrices.worldToCamera.m[10]) << "the view's third row negated";
}

TEST_F(CameraTargetSetupTest, ADepthTextureIsMadeClearedToWhiteAndPublishedForAForwardCamera) {
    getGpuCaps()->renderTextureFormatSupported[kRenderFormatDepth] = true;
    // The pool must exist before the camera asks for a depth texture, and it is emptied and
    // destroyed at the end, after the camera has given its texture back.
    createRenderTargetPool();
    CameraComponent* camera = makeRunningCamera("cam");
    SurfaceRecord surface = surfaceOfSize(64, 32);
    targetSurface(camera, surface);
    camera->depthTextureRequest = kCameraDepthTexture;
    camera->renderPathSetting = 1;
    CullingResults results;
    results.init();
    camera->cullForFrame(results, 0);
    recorder->clears.clear();
    // No render nodes are passed, yet the texture is still made, cleared and published: the clear
    // does not depend on there being geometry.
    camera->renderDepthTextures(results, nullptr, 0);
    ASSERT_NE(camera->depthTexture, nullptr);
    EXPECT_EQ(camera->depthTexture->getWidth(), 64) << "the camera's size";
    ASSERT_FALSE(recorder->clears.empty());
    EXPECT_EQ(recorder->clears[0].flags, kClearAll);
    EXPECT_EQ(recorder->clears[0].color, (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(recorder->clears[0].depth, 1.0f);
    EXPECT_EQ(camera->depthNormalsTexture, nullptr) << "not asked for";

    // Takes the texture from the camera before the second round; otherwise the later null check
    // could not tell an unmade texture from a left-over one.
    camera->releaseFrameResources(&results);
    EXPECT_EQ(camera->depthTexture, nullptr) << "back in the pool";
    results.release();

    getGpuCaps()->renderTextureFormatSupported[kRenderFormatDepth] = false;
    results.init();
    camera->cullForFrame(results, 0);
    camera->renderDepthTextures(results, nullptr, 0);
    EXPECT_EQ(camera->depthTexture, nullptr) << "no depth format: none";
    results.release();
    releaseAllRenderTargets();
    destroyRenderTargetPool();
}

TEST_F(CameraTargetSetupTest, TheAttachedPassesRunOncePerEyeInSideBySideStereoAndOnceOtherwise) {
    // Static because the capture-free hooks write to it, and cleared at the start because it
    // outlives the test body.
    static std::vector<std::string> passes;
    passes.clear();
    CameraHooks hooks;
    hooks.glowPass = [](CameraComponent*, const Matrix4x4& view, ShaderPassContext&) {
        passes.push_back("glow " + std::to_string(view.m[12]));
    };
    hooks.flarePass = [](CameraComponent*, const Matrix4x4&, ShaderPassContext&) { passes.push_back("flare"); };
    installCameraHooks(hooks);
    CameraComponent* camera = makeRunningCamera("cam");
    camera->setStereoViewMatrix(kCameraLeftEye, Matrix4x4::identity());
    Matrix4x4 right = Matrix4x4::identity();
    // Element 12 is the x translation, so the two eyes' views print as 0.000000 and 2.000000, and
    // the log shows which view each glow pass was given.
    right.m[12] = 2.0f;
    camera->setStereoViewMatrix(kCameraRightEye, right);
    CullingResults results;
    results.init();
    ShaderPassContext context;
    camera->renderAttachedPasses(results, &context, kCameraRenderStereoSideBySide);
    // Both passes finish for the left eye before the right eye begins; the order is by eye, not by
    // pass.
    EXPECT_EQ(passes, (std::vector<std::string>{"glow 0.000000", "flare", "glow 2.000000", "flare"}));
    passes.clear();
    camera->renderAttachedPasses(results, &context, 0);
    EXPECT_EQ(passes.size(), 2u);
    results.release();
}

TEST_F(CameraTargetSetupTest, TheScriptCallbacksFollowThePreCullAndRenderMessagesUnlessQuiet) {
    CameraHooks hooks;
    hooks.scriptPreCull = [](CameraComponent* c) { frameLog().messages.push_back("script pre-cull " + std::string(c->getEntity()->getName())); };
    hooks.scriptPreRender = [](CameraComponent*) { frameLog().messages.push_back("script pre-render"); };
    hooks.scriptPostRender = [](CameraComponent*) { frameLog().messages.push_back("script post-render"); };
    installCameraHooks(hooks);
    CameraComponent* camera = makeRunningCamera("cam");
    // The no-callbacks flag goes to renderForFrame alone. cullForFrame is not told about it, which
    // is why the pre-cull messages remain in the quiet round while the pre-render and post-render
    // ones go.
    for (uint32_t flags : {kCameraRenderSetTarget, kCameraRenderSetTarget | kCameraRenderNoCallbacks}) {
        frameLog().messages.clear();
        CullingResults results;
        results.init();
        camera->cullForFrame(results, 0);
        camera->renderForFrame(results, nullptr, flags);
        results.release();
        if ((flags & kCameraRenderNoCallbacks) == 0) {
            EXPECT_EQ(frameLog().messages,
                      (std::vector<std::string>{"pre-cull cam", "script pre-cull cam", "pre-render cam",
                                                "script pre-render", "post-render cam", "script post-render"}));
        } else {
            EXPECT_EQ(frameLog().messages, (std::vector<std::string>{"pre-cull cam", "script pre-cull cam"}));
        }
    }
}

TEST_F(CameraTargetSetupTest, TheGIDebugViewFollowsEveryDrawnCamerasPassesEvenWhenQuiet) {
    CameraHooks hooks;
    hooks.scriptPostRender = [](CameraComponent*) { frameLog().messages.push_back("script post-render"); };
    hooks.giDebugView = [] { frameLog().messages.push_back("gi debug view"); };
    installCameraHooks(hooks);
    CameraComponent* camera = makeRunningCamera("cam");
    struct Case {
        uint32_t flags;
        std::vector<std::string> after;  // the messages after pre-render
    };
    // The quiet render drops both post-render messages and still shows the debug view, so that
    // hook is not governed by the no-callbacks flag.
    const Case cases[] = {
        {kCameraRenderSetTarget, {"post-render cam", "script post-render", "gi debug view"}},
        {kCameraRenderSetTarget | kCameraRenderNoCallbacks, {"gi debug view"}},
    };
    for (const Case& c : cases) {
        frameLog().messages.clear();
        CullingResults results;
        results.init();
        camera->cullForFrame(results, 0);
        camera->renderForFrame(results, nullptr, c.flags);
        results.release();
        std::vector<std::string> after;
        // Keeps the messages of interest in the order they came and drops the cull and pre-render
        // ones, so the expected lists hold just the end of the frame.
        for (const std::string& message : frameLog().messages) {
            if (message == "post-render cam" || message == "script post-render" || message == "gi debug view") {
                after.push_back(message);
            }
        }
        EXPECT_EQ(after, c.after) << c.flags;
    }
}

TEST_F(CameraTargetSetupTest, TheCullHandsTheDetailLevelStatesToTheParameters) {
    CameraComponent* camera = makeRunningCamera("cam");
    CullingResults results;
    results.init();
    camera->cullForFrame(results, 0);
    ASSERT_NE(results.parameters.detailLevels, nullptr);
    EXPECT_GE(results.parameters.detailLevels->setCount, 1) << "the group manager's slot first";
    // The parameters point into storage owned by the results, not at a copy. The pointer is good
    // until release, which is why release has to reset it, as the last check demands.
    EXPECT_EQ(results.parameters.detailLevels->sets, results.detailLevelSets.data());
    results.release();
    EXPECT_EQ(results.parameters.detailLevels, nullptr);
}

// Does nothing: a registered effect is enough to make the camera need an intermediate target, and
// its output is not looked at.
void noEffect(EntityComponent*, TextureBase*, TextureBase*) {}

// With an intermediate target (an opaque image effect here), a camera that
// draws over its target texture's earlier content (depth only, no clear)
// has it copied in first, unless the render says not to. The camera-sized
// intermediate comes from the pool through the current camera. The copy is
// seen by its report: the test data has no copy shader.
TEST_F(CameraTargetSetupTest, ADepthOnlyOrNoClearCameraCopiesItsTargetTextureIntoTheIntermediate) {
    createRenderTargetPool();
    auto* texture = make<RenderTargetTexture>(*RenderTargetTexture::staticDescriptor());
    texture->setWidth(64);
    texture->setHeight(32);
    ASSERT_TRUE(texture->ensureCreated());
    CameraComponent* camera = makeRunningCamera("cam");
    camera->setTargetTexture(texture);
    CameraEffectEntry effect;
    effect.callback = &noEffect;
    effect.opaqueStage = 1;
    camera->addEffect(effect);
    getCameraManager()->setCurrentCamera(camera);
    // A copy is expected for the two modes that leave the colour in place; solid colour and skybox
    // replace it anyway. The no-copy flag wins over the mode, also with the set-target flag beside
    // it.
    const struct {
        int32_t clearMode;
        uint32_t flags;
        bool copies;
    } rows[] = {
        {kCameraClearDepthOnly, 0, true},
        {kCameraClearNothing, 0, true},
        {kCameraClearSolidColor, 0, false},
        {kCameraClearSkybox, 0, false},
        {kCameraClearDepthOnly, kCameraRenderNoTargetCopy, false},
        {kCameraClearNothing, kCameraRenderNoTargetCopy | kCameraRenderSetTarget, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << "clear mode " << row.clearMode << " flags " << row.flags);
        camera->clearMode = row.clearMode;
        ShaderPassContext context;
        // Made anew for each row, so a copy report from an earlier row cannot satisfy a later one.
        ReportCapture capture;
        camera->setupRenderTarget(&context, camera->getMatrices(), kCameraRenderPrepareEffectTarget | row.flags);
        ASSERT_NE(camera->currentTarget, nullptr);
        EXPECT_NE(camera->currentTarget, texture) << "the intermediate";
        EXPECT_EQ(camera->currentTarget->getWidth(), 64) << "of the camera's size";
        EXPECT_EQ(camera->currentTarget->getHeight(), 32);
        EXPECT_EQ(capture.contains("copies textures"), row.copies);
        camera->renderPathData->effectChain.releaseTargets();
    }
    camera->removeEffect(effect);
    getCameraManager()->setCurrentCamera(nullptr);
    // The texture is detached from the camera before its surfaces are released, so the camera is
    // not left with a target that has none.
    camera->setTargetTexture(nullptr);
    texture->release();  // the surfaces it was created with
    releaseAllRenderTargets();
    destroyRenderTargetPool();
}

// The skybox draws only for a skybox camera that has a sky, between the
// camera's events 14 and 15.
TEST_F(CameraTargetSetupTest, TheSkyboxDrawsBetweenItsEventsOnlyInSkyboxModeWithASky) {
    createShaderPassContext();
    CameraComponent* camera = makeRunningCamera("cam");
    for (int32_t event : {14, 15}) {
        RenderCommandList* list = RenderCommandList::create(kMemScriptCommandLists);
        list->issueDeviceEvent(event, 0);
        camera->eventCommandLists.add(event, list);
        // Gives up the reference from create. The list is replayed by the renders below, so it
        // must be the camera's collection that keeps it going from here.
        list->releaseReference();
    }
    static MaterialAsset* sky;
    sky = make<MaterialAsset>(*MaterialAsset::staticDescriptor());
    const struct {
        int32_t clearMode;
        bool hasSky;
        bool draws;
    } rows[] = {
        {kCameraClearSkybox, true, true},
        {kCameraClearSkybox, false, false},
        {kCameraClearSolidColor, true, false},
        {kCameraClearDepthOnly, true, false},
        {kCameraClearNothing, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << "clear mode " << row.clearMode << " sky " << row.hasSky);
        CameraHooks hooks;
        // Without a sky the hook stays unset, so that row also covers a camera for which no skybox
        // hook is installed at all.
        if (row.hasSky) hooks.sceneSkyboxMaterial = [] { return sky; };
        installCameraHooks(hooks);
        camera->clearMode = row.clearMode;
        recorder->log.clear();
        camera->renderSkybox();
        if (!row.draws) {
            EXPECT_TRUE(recorder->log.empty());
            continue;
        }
        std::string all;
        for (const std::string& line : recorder->log) all += line + "; ";
        SCOPED_TRACE(all);
        const auto& log = recorder->log;
        EXPECT_EQ(std::count(log.begin(), log.end(), "event 14"), 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), "event 15"), 1);
        const auto before = std::find(log.begin(), log.end(), "event 14");
        const auto after = std::find(log.begin(), log.end(), "event 15");
        // Fatal, like the next one, because the search below runs from before to after and needs
        // both to be real positions. With before at the start of the log, after cannot precede it.
        ASSERT_TRUE(before == log.begin()) << "nothing before the opening event";
        ASSERT_TRUE(after != log.end());
        // The search stops short of event 15 and returns that position when nothing matches, so a
        // projection set after the closing event does not count.
        EXPECT_NE(std::find(before, after, "projection"), after) << "the sky's matrices between the events";
    }
    destroyShaderPassContext();
}

// What the depth-texture draws of the render path see: the render nodes, the
// results' replacement, the depth+normals shader under its tag, and the
// surfaces bound.
struct DepthDraw {
    std::string what;
    SurfaceHandle color = nullptr;
    SurfaceHandle depth = nullptr;
};
struct DepthDrawLog {
    std::vector<DepthDraw> draws;
    RenderNodeData* nodes = nullptr;
};
// One shared log behind a function, because the pass callbacks take no captures. The test replaces
// it with an empty one before each round.
DepthDrawLog& depthDraws() {
    static DepthDrawLog log;
    return log;
}
// Runs inside the draw callback and reads the bound surfaces at that moment; after
// renderDepthTextures returns, other targets may be bound. The node pointer is that of the last
// draw, while surfaces are kept per draw.
void recordDepthDraw(RenderNodeData* nodes, std::string what) {
    DepthDraw draw{std::move(what)};
    getCurrentGraphicsDevice()->getActiveColorSurface(&draw.color, 0);
    getCurrentGraphicsDevice()->getActiveDepthSurface(&draw.depth);
    depthDraws().nodes = nodes;
    depthDraws().draws.push_back(draw);
}

TEST_F(CameraTargetSetupTest, TheDepthTexturesDrawTheRenderNodesIntoTheCamerasOwnTextures) {
    getGpuCaps()->renderTextureFormatSupported[kRenderFormatDepth] = true;
    createRenderTargetPool();
    createShaderPassContext();
    // Starts from the installed passes and replaces two of them, so the rest keep working.
    // setRenderPathPasses hands back the earlier set, which is restored at the end.
    RenderPathPasses passes = getRenderPathPasses();
    passes.renderNodesIntoDepth = [](RenderNodeData* nodes, const ReplacementPair& replacement, bool noBatch,
                                     ShaderPassContext&) {
        recordDepthDraw(nodes, "depth, replacement " + std::to_string(replacement.shader) + "/" +
                                   std::to_string(replacement.tagIndex) + (noBatch ? ", no batch" : ""));
    };
    passes.renderNodesWithReplacementShader = [](RenderNodeData* nodes, ShaderAsset* shader, const char* tag,
                                                 ShaderPassContext&) {
        recordDepthDraw(nodes, "normals, shader " + std::to_string(shader->getInstanceId()) + " tag " + tag);
    };
    const RenderPathPasses saved = setRenderPathPasses(passes);
    auto* table = make<DefaultShaderTable>(*DefaultShaderTable::staticDescriptor());
    setGlobalManager(6, table);
    auto* shader = make<ShaderAsset>(*ShaderAsset::staticDescriptor());
    // The camera finds the depth+normals shader through this table, by instance id. The id then
    // shows up in the recorded text, which ties the draw to this very shader.
    table->entryForKind(kDepthNormalsTexture)->shader.instanceId = shader->getInstanceId();

    CameraComponent* camera = makeRunningCamera("cam");
    SurfaceRecord surface = surfaceOfSize(64, 32);
    targetSurface(camera, surface);
    camera->depthTextureRequest = kCameraDepthTexture | kCameraDepthNormalsTexture;
    camera->renderPathSetting = 1;
    // The setting decides the depth buffer of the depth+normals texture: 0 gives kDepth16, 1 gives
    // kDepth24Stencil. The two draws are expected to be the same in both rounds.
    for (uint8_t fullDepth : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(fullDepth));
        settings->field66 = fullDepth;
        depthDraws() = DepthDrawLog{};
        CullingResults results;
        results.init();
        camera->cullForFrame(results, 0);
        RenderNodeData* nodes = getRenderNodeData(results);
        camera->renderDepthTextures(results, nodes, 0);
        ASSERT_EQ(depthDraws().draws.size(), 2u);
        // 0/-1 is the pair of a cull without a replacement shader, and the missing suffix says
        // that batching is allowed.
        EXPECT_EQ(depthDraws().draws[0].what, "depth, replacement 0/-1");
        EXPECT_EQ(depthDraws().draws[1].what, "normals, shader " + std::to_string(shader->getInstanceId()) +
                                                  " tag " + kDepthNormalsTagName);
        EXPECT_EQ(depthDraws().nodes, nodes);
        ASSERT_NE(camera->depthTexture, nullptr);
        ASSERT_NE(camera->depthNormalsTexture, nullptr);
        EXPECT_EQ(depthDraws().draws[0].depth, camera->depthTexture->depthSurface()) << "into its own texture";
        EXPECT_EQ(depthDraws().draws[1].color, camera->depthNormalsTexture->colorSurface());
        EXPECT_EQ(camera->depthNormalsTexture->depthMode(), fullDepth ? kDepth24Stencil : kDepth16)
            << "the application settings choose its depth buffer";
        camera->releaseFrameResources(&results);
        results.release();
    }
    setGlobalManager(6, nullptr);
    setRenderPathPasses(saved);
    destroyShaderPassContext();
    releaseAllRenderTargets();
    destroyRenderTargetPool();
}

// Side by side in stereo the overlay covers the device's whole stereo target
// with the device's GUI-in-stereo byte set for its draw only.
TEST_F(CameraTargetSetupTest, TheOverlayInSideBySideStereoCoversTheStoredTargetWithTheStereoByteSet) {
    struct Seen {
        FloatRect rect;
        bool stereoByte;
    };
    static std::vector<Seen> seen;
    seen.clear();
    CameraHooks hooks;
    hooks.overlayGui = [](CameraComponent*, const FloatRect& rect, uint32_t, ShaderPassContext&) {
        // Read here and not after the render, since by then the byte is cleared again.
        seen.push_back({rect, getCurrentGraphicsDevice()->guiInStereo()});
    };
    installCameraHooks(hooks);
    CameraComponent* camera = makeRunningCamera("cam");
    SurfaceRecord surface = surfaceOfSize(200, 100);
    targetSurface(camera, surface);
    camera->setViewportRect(FloatRect{0.0f, 0.0f, 0.5f, 0.5f});
    ShaderPassContext context;
    camera->renderOverlayGui(&context, 0);
    // 400 is neither the surface's width of 200 nor the camera's 0.5 * 200 = 100, so the width
    // seen tells which rectangle was used.
    const float stored[4] = {0.0f, 0.0f, 400.0f, 100.0f};
    device->setGuiStereoRect(stored);
    camera->renderOverlayGui(&context, kCameraRenderStereoSideBySide);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].rect.width, 100.0f) << "mono: the camera's pixel rectangle";
    EXPECT_FALSE(seen[0].stereoByte);
    EXPECT_EQ(seen[1].rect.width, 400.0f) << "the stored full target";
    EXPECT_EQ(seen[1].rect.height, 100.0f);
    EXPECT_TRUE(seen[1].stereoByte);
    EXPECT_FALSE(device->guiInStereo()) << "cleared after the draw";
}

}  // namespace
}  // namespace engine::test
