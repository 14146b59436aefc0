// Reflection probe captures through the hidden capture camera: what the
// camera renders each face and card with, the quality level's shadow distance
// around it, the capture depth the sky reads, and the camera's own state.

#include "render/camera/ReflectionProbeCapture.h"

#include <gtest/gtest.h>

#include <vector>

#include "gfx/device/DeviceClasses.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/TextureIdTable.h"
#include "lighting/probes/CubemapCaptureProbe.h"
#include "lighting/probes/CubemapCaptureProbeManager.h"
#include "lighting/sky/SkyRendering.h"
#include "render/camera/CameraFrameTestHelpers.h"
#include "render/culling/CullingResults.h"

namespace engine::test {
namespace {

// Values copied out of the camera and the global state while a capture is running. The same camera
// serves each face, and the shadow distance and capture depth are put back afterwards, so checks
// made after the render call could not see them.
struct CaptureSeen {
    ColorRGBAf background;
    float nearClip, farClip, aspect, orthoHalfHeight;
    int32_t clearMode;
    uint32_t cullingMask;
    uint8_t occlusion, orthographic;
    float shadowDistance;
    int32_t captureDepth;
    InstanceId target;
};

// The render hook is a plain function pointer with no room for a test object, so its results go to
// this static list. It outlives a single test, which is why SetUp empties it.
std::vector<CaptureSeen>& captures() {
    static std::vector<CaptureSeen> list;
    return list;
}

// Stands in for the real camera render and draws nothing. It finds the camera through
// getProbeCaptureCamera and ignores its arguments. With no camera it records nothing, so a test
// notices through the number of captures.
void recordCapture(RenderPathData*, int32_t, CullingResults&, IntermediateTargetCache*, int32_t) {
    CameraComponent* camera = getProbeCaptureCamera();
    if (camera == nullptr) return;
    CaptureSeen s{};
    s.background = camera->clearColor;
    s.nearClip = camera->nearClip;
    s.farClip = camera->farClip;
    s.aspect = camera->aspect;
    s.orthoHalfHeight = camera->orthoHalfHeight;
    s.clearMode = camera->clearMode;
    s.cullingMask = camera->cullingMask;
    s.occlusion = camera->occlusionCullingOn;
    s.orthographic = camera->orthographic;
    s.shadowDistance = getCurrentShadowDistance();
    s.captureDepth = skyProbeCaptureDepth();
    s.target = camera->targetTexture.instanceId;
    captures().push_back(s);
}

class ProbeCaptureTest : public CameraFrameFixture {
protected:
    // The render hook goes in last, once the registries, pool and probe manager exist, and the
    // earlier hook is kept so that TearDown can restore it. The quality distance of 40 differs
    // from the probe distances used below (0 and 25), so an override and its restoration can be
    // told apart.
    void SetUp() override {
        addDeviceClassRegistrations();
        CameraFrameFixture::SetUp();
        createPropertyNameRegistry();
        createTextureIdTable();
        createRenderTargetPool();
        createShaderPassContext();
        createCubemapCaptureProbeManager();
        captures().clear();
        previous = setRenderCameraFunction(&recordCapture);
        quality->setShadowDistance(40.0f);
    }
    // The hook is restored first. The test's textures are then released while the target pool and
    // the texture id table are still there, and the property registry goes last, mirroring its
    // early creation.
    void TearDown() override {
        setRenderCameraFunction(previous);
        for (RenderTargetTexture* texture : textures) texture->release();
        releaseAllRenderTargets();
        getTemporaryRenderTargetPool()->destroyAll();
        destroyRenderTargetPool();
        destroyCubemapCaptureProbeManager();
        CameraFrameFixture::TearDown();
        destroyTextureIdTable();
        destroyShaderPassContext();
        destroyPropertyNameRegistry();
    }
    // Builds a probe with settings that the captures can be checked against. The scale matters for
    // cards, whose view size comes from it.
    CubemapCaptureProbe* makeProbe(Vector3 position, Vector3 scale = {1, 1, 1}) {
        TransformComponent* transform = node("probe");
        build(transform);
        transform->setLocalPosition(position);
        transform->setLocalScale(scale);
        auto* probe = make<CubemapCaptureProbe>(*CubemapCaptureProbe::staticDescriptor());
        probe->resetToDefaults();
        transform->getEntity()->addComponentRaw(probe);
        // Blue lies above one and alpha below one on purpose, to show the clamping and the forced
        // alpha.
        probe->setClearColor(ColorRGBAf(0.5f, 0.25f, 1.2f, 0.3f));
        probe->setClipPlanes(0.5f, 60.0f);
        probe->setShadowDistance(0.0f);
        probe->setClearMode(2);
        probe->setCullingMask(0x55u);
        return probe;
    }
    // Makes a 16 by 16 target, cube or flat by its dimension, and remembers it so that TearDown
    // releases it.
    RenderTargetTexture* target(int32_t dimension) {
        auto* texture = make<RenderTargetTexture>(*RenderTargetTexture::staticDescriptor());
        texture->setWidth(16);
        texture->setHeight(16);
        texture->setDimension(dimension);
        textures.push_back(texture);
        return texture;
    }

    RenderCameraFunction previous = nullptr;
    std::vector<RenderTargetTexture*> textures;
};

TEST_F(ProbeCaptureTest, TheBackgroundIsRoundedToBytesWithAlphaOne) {
    const ColorRGBAf c = probeCaptureBackground(ColorRGBAf(0.5f, 0.25f, 1.2f, 0.3f));
    // 0.5 * 255 = 127.5 rounds to 128, and 0.25 * 255 = 63.75 rounds to 64. Blue 1.2 is limited to
    // 1, and the alpha of 0.3 is replaced by 1.
    EXPECT_FLOAT_EQ(c.r, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(c.g, 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(c.b, 1.0f);
    EXPECT_FLOAT_EQ(c.a, 1.0f);
}

TEST_F(ProbeCaptureTest, CubeFacesRenderWithTheProbesSettingsAndTheShadowDistanceComesBack) {
    CubemapCaptureProbe* probe = makeProbe({1, 2, 3});
    // A box away from its defaults makes a camera placed with the box offset miss the position
    // expected below.
    probe->setBox(Vector3(4, 4, 4), Vector3(5, 5, 5));
    EXPECT_EQ(skyProbeCaptureDepth(), 0);
    // 63 has its six lowest bits set, one for each cube face, hence six captures.
    renderCaptureProbeFace(*probe, *target(kRenderDimensionCube), 63, false);
    ASSERT_EQ(captures().size(), 6u);
    for (const CaptureSeen& s : captures()) {
        EXPECT_FLOAT_EQ(s.background.r, 128.0f / 255.0f);
        EXPECT_FLOAT_EQ(s.background.a, 1.0f);
        EXPECT_EQ(s.nearClip, 0.5f);
        EXPECT_EQ(s.farClip, 60.0f);
        EXPECT_EQ(s.clearMode, 2);
        EXPECT_EQ(s.cullingMask, 0x55u);
        EXPECT_EQ(s.occlusion, 0);
        EXPECT_EQ(s.orthographic, 0);
        EXPECT_EQ(s.shadowDistance, 0.0f) << "the probe's shadow distance while it renders";
        EXPECT_EQ(s.captureDepth, 1) << "the sky knows it draws into a probe";
    }
    // Both values were different during the captures, so these checks prove that they were put
    // back.
    EXPECT_EQ(getCurrentShadowDistance(), 40.0f);
    EXPECT_EQ(skyProbeCaptureDepth(), 0);
    CameraComponent* camera = getProbeCaptureCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_FALSE(camera->isEnabled()) << "the camera loop never renders it";
    EXPECT_EQ(camera->getEntity()->getAuxFlags(), 61u);
    const Vector3 where = camera->getEntity()->getTransform()->getWorldPosition();
    EXPECT_EQ(where.x, 1.0f) << "the transform position, without the box offset";
    EXPECT_EQ(where.z, 3.0f);
    EXPECT_EQ(getProbeCaptureCamera(), camera) << "made once";
}

TEST_F(ProbeCaptureTest, ACardWithZeroYScaleUsesTheMinimumClipDistanceAsItsSize) {
    // With a y scale of 0 the card has no height, which would make the aspect a division by zero.
    // kProbeMinimumNear takes its place as the half height, and the x scale of 2 over that minimum
    // gives the aspect.
    CubemapCaptureProbe* probe = makeProbe({0, 0, 0}, {2, 0, 1});
    probe->setType(probeTypeCard);
    // Replaces the 0 set by makeProbe, so that the value seen is neither that nor the quality
    // level's 40.
    probe->setShadowDistance(25.0f);
    RenderTargetTexture* flat = target(kRenderDimensionFlat);
    renderCaptureProbeCard(*probe, *flat, 0, true);
    ASSERT_EQ(captures().size(), 1u);
    const CaptureSeen& s = captures()[0];
    EXPECT_EQ(s.orthographic, 1);
    EXPECT_FLOAT_EQ(s.orthoHalfHeight, kProbeMinimumNear);
    EXPECT_FLOAT_EQ(s.aspect, 2.0f / kProbeMinimumNear);
    EXPECT_EQ(s.shadowDistance, 25.0f);
    EXPECT_EQ(s.captureDepth, 0) << "only cube captures raise it";
    EXPECT_EQ(s.occlusion, 1);
    EXPECT_EQ(s.target, flat->getInstanceId());
    EXPECT_EQ(getCurrentShadowDistance(), 40.0f);
}

}  // namespace
}  // namespace engine::test
