// The GI debug view's drawing on the OpenGL device against a golden image
// (default tolerance): the GI sample scene (its 10 x 10 ground and the unit
// cube on it, seen from the sample's camera, their faces shaded as the sun
// from behind the camera's left lights them, the cube warmed by its
// emission) with the wire box around the cube, then the system's albedo
// atlas (the meta pass's golden) in its fitted panel, small enough to leave
// the cube in view, with the cube's UV layout over its half, through the
// built-in resource file's debug shaders.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/display/DisplayManager.h"
#include "support/FakeDisplayManager.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/shaders/ShaderNameRegistry.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "gi/debug/GIDebugDrawing.h"
#include "lighting/gl/GlBlitFixture.h"
#include "lighting/gl/GlFixtureShaders.h"
#include "render/RenderClasses.h"
#include "renderers/RendererClasses.h"
#include "renderers/RigidMeshRenderer.h"
#include "sampledata/SampleData.h"
#include "sampledata/SampleScene.h"
#include "sampledata/SampleShaders.h"
#include "support/GlTestDevice.h"
#include "support/GoldenImage.h"

namespace engine::gi {
namespace {

constexpr int32_t kSize = 128;
constexpr int32_t kShaderNameSlot = 4;

// The target is read bottom row first; the golden holds the picture as it is
// seen on screen, top row first.
golden::Image topRowFirst(golden::Image image) {
    const size_t rowBytes = size_t(image.width) * 4;
    for (int32_t top = 0, bottom = image.height - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(image.rgba.begin() + top * rowBytes, image.rgba.begin() + (top + 1) * rowBytes,
                         image.rgba.begin() + bottom * rowBytes);
    }
    return image;
}

// A debug shader of the built-in resource file, from its stored bytes.
ShaderAsset* loadDebugShader(tools::GIDebugShader which) {
    auto* shader = static_cast<ShaderAsset*>(
        createObjectOfClass(ShaderAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    blitgl::readShader(shader, tools::giDebugShaderBytes(which));
    shader->finishSetup(kSetupAfterLoad);
    return shader;
}

class GlGIDebugPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        addRenderClassRegistrations();
        addRendererClassRegistrations();
        device_ = engine::test::startGlTestDevice();
        if (device_ == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
        blitgl::startBlitWorld(device_);
        display_.width = kSize;
        display_.height = kSize;
        setDisplayManager(&display_);
        auto* names = static_cast<ShaderNameRegistry*>(getGlobalManager(kShaderNameSlot));
        colour_ = loadDebugShader(tools::GIDebugShader::Colour);
        names->setShaderName(colour_->getInstanceId(), kGIDebugColorShaderName);
        ShaderAsset* texture = loadDebugShader(tools::GIDebugShader::Texture);
        names->setShaderName(texture->getInstanceId(), kGIDebugTextureShaderName);
        ShaderAsset* overlay = loadDebugShader(tools::GIDebugShader::Overlay);
        names->setShaderName(overlay->getInstanceId(), kGIDebugOverlayShaderName);
        forgetGIDebugMaterials();
        target_ = getTemporaryRenderTargetPool()->getTemporary(kSize, kSize, 2, kRenderFormatDefault, 0, 0, 0, 1);
        ASSERT_NE(target_, nullptr);
        setActiveRenderTarget(target_, 0, -1, 0, 0);
        const float dark[4] = {0.05f, 0.05f, 0.1f, 1};
        device_->clear(kClearAll, dark, kClearDepthFar, 0);
    }
    void TearDown() override {
        if (device_ == nullptr) return;
        forgetGIDebugMaterials();
        setDisplayManager(nullptr);
        if (target_ != nullptr) getTemporaryRenderTargetPool()->release(target_);
        blitgl::stopBlitWorld(device_);
        engine::test::stopGlTestDevice(device_);
    }

    // The system's albedo atlas as the meta pass reads it back (its golden image).
    FlatTexture* albedoAtlas() {
        golden::Image atlas;
        EXPECT_TRUE(golden::decodePng(std::string(ENGINE_GOLDEN_DIR) + "/gi-albedo.png", atlas));
        auto* texture = static_cast<FlatTexture*>(
            createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        texture->resetToDefaults();
        EXPECT_TRUE(texture->create(atlas.width, atlas.height, kTexFormatRGBA32, 0, 1, 1, nullptr));
        std::memcpy(texture->imageData()->bytes(), atlas.rgba.data(), atlas.rgba.size());
        texture->setFilterMode(0);
        texture->uploadToGpu();
        return texture;
    }

    // The sample's cube renderer, placed in the atlas's right-hand chart.
    RigidMeshRenderer* cubeRenderer() {
        auto* renderer = static_cast<RigidMeshRenderer*>(
            createObjectOfClass(RigidMeshRenderer::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        ObjectReference mesh;
        mesh.instanceId = tools::buildSampleMesh()->getInstanceId();
        renderer->setMeshReference(mesh);
        renderer->setMaterialCount(1);
        renderer->renderData.lightmapScaleOffset = tools::kGISampleCubePlacement;
        return renderer;
    }

    void quad(const float colour[4], const Vector3 corners[4]) {
        const uint32_t* channels = applyGIDebugColor(colour);
        ASSERT_NE(channels, nullptr);
        device_->immediateBegin(kPrimitiveQuads, channels);
        for (int32_t i = 0; i < 4; ++i) device_->immediateVertex(corners[i].x, corners[i].y, corners[i].z);
        device_->immediateEnd();
    }

    // The sample's camera at (0, 2, -6) looking at the origin (60 degrees);
    // the ground's grey and the cube's light grey plus its emission, the
    // faces the sun reaches brighter than the ground's shade.
    void drawScene() {
        Matrix4x4 projection;
        projection.setPerspective(60.0f, 1.0f, 0.3f, 100.0f);
        device_->setProjectionMatrix(&projection);
        const Vector3 eye(0.0f, 2.0f, -6.0f);
        const Vector3 back = normalize(eye);
        const Vector3 right = normalize(cross(Vector3(0.0f, 1.0f, 0.0f), back));
        const Vector3 up = cross(back, right);
        Matrix4x4 view;
        view.setIdentity();
        view.setAxes(right, up, back);
        view.m[12] = -dot(right, eye);
        view.m[13] = -dot(up, eye);
        view.m[14] = -dot(back, eye);
        device_->setViewMatrix(&view);
        const Matrix4x4 identity = Matrix4x4::identity();
        device_->setWorldMatrix(&identity);
        const float ground[4] = {0.42f, 0.41f, 0.38f, 1.0f};
        const Vector3 plane[4] = {{-5, 0, -5}, {-5, 0, 5}, {5, 0, 5}, {5, 0, -5}};
        quad(ground, plane);
        const float front[4] = {0.7f, 0.58f, 0.42f, 1.0f};
        const Vector3 frontFace[4] = {{-0.5f, 0, -0.5f}, {-0.5f, 1, -0.5f}, {0.5f, 1, -0.5f}, {0.5f, 0, -0.5f}};
        quad(front, frontFace);
        const float top[4] = {0.85f, 0.72f, 0.56f, 1.0f};
        const Vector3 topFace[4] = {{-0.5f, 1, -0.5f}, {-0.5f, 1, 0.5f}, {0.5f, 1, 0.5f}, {0.5f, 1, -0.5f}};
        quad(top, topFace);
    }

    GlDevice* device_ = nullptr;
    RenderTargetTexture* target_ = nullptr;
    ShaderAsset* colour_ = nullptr;
    engine::test::FakeDisplayManager display_;
};

TEST_F(GlGIDebugPanelTest, AnAlbedoPanelOverTheGISampleSceneWithTheCubesWireBoxAndUVLayout) {
    drawScene();
    drawGIDebugBounds(AABB{Vector3(0.0f, 0.5f, 0.0f), Vector3(0.5f, 0.5f, 0.5f)});
    drawGIDebugTexture(albedoAtlas(), 0, cubeRenderer(), GIOutputKind::Albedo, 0.3f);
    golden::expectMatchesGolden(topRowFirst(blitgl::readSquareTarget(*device_, kSize)), "gi-debug-panel");
}

}  // namespace
}  // namespace engine::gi
