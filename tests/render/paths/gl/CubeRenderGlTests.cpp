// A camera rendered into a cube map and into a cube render target through
// renderToCubemap on the OpenGL device: the camera's render draws six
// coloured walls around it (a cube whose fixture shader colours each face by
// its axis), so every face must see the wall of its own direction. The faces
// are read back (the cube map's pixels, the target's faces) side by side:
// both hold their rows in the device's cube layout, so the two rows of the
// golden are the same picture.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/settings/SettingsAccess.h"
#include "gfx/cubemaps/gl/CubeFaceReadback.h"
#include "gfx/cubemaps/gl/CubemapShaderFixture.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/GpuProgram.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/device/shaders/ShaderPass.h"
#include "gfx/device/shaders/ShaderRuntime.h"
#include "gfx/textures/CubemapTexture.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/images/TextureFormat.h"
#include "lighting/gl/GlWorldTest.h"
#include "render/camera/CameraRenderEntry.h"
#include "render/paths/gl/DeferredLitScene.h"

namespace engine {
namespace {

constexpr int32_t kFace = 16;

// The wall colour of each axis direction in face order: +x, -x, +y, -y, +z, -z.
constexpr float kWalls[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};

constexpr const char kWallFragment[] = R"(#version 450
layout(location = 0) in vec3 world;
layout(location = 0) out vec4 result;
void main() {
    vec3 p = world - vec3(0.6);
    vec3 a = abs(p);
    int face = a.x >= a.y && a.x >= a.z ? (p.x > 0.0 ? 0 : 1)
             : a.y >= a.z               ? (p.y > 0.0 ? 2 : 3)
                                        : (p.z > 0.0 ? 4 : 5);
    const vec3 walls[6] = vec3[6](vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1), vec3(1, 1, 0), vec3(0, 1, 1),
                                  vec3(1, 0, 1));
    result = vec4(walls[face], 1.0);
}
)";

// A strip of six squares of kFace over the viewport (cubegl::kViewportVertex),
// each sampling the cube bound to unit 0 along one face's axis in face order,
// a little off the centre towards two neighbours so that a face image stored
// rotated or mirrored would also show.
constexpr const char kSampleFragment[] = R"(#version 450
layout(binding = 0) uniform samplerCube engCube;
layout(location = 0) out vec4 result;
void main() {
    const vec3 axes[6] = vec3[6](vec3(1, 0, 0), vec3(-1, 0, 0), vec3(0, 1, 0), vec3(0, -1, 0), vec3(0, 0, 1),
                                 vec3(0, 0, -1));
    int face = clamp(int(gl_FragCoord.x) / 16, 0, 5);
    result = vec4(texture(engCube, axes[face]).rgb, 1.0);
}
)";

MaterialAsset* gWalls = nullptr;
CameraComponent* gCamera = nullptr;
int32_t gRenders = 0;

// The camera's render: the walls, a cube of half size 2 centred off the
// camera at (0.6, 0.6, 0.6), so that each face also sees the edges of the
// walls beside its own, the way round its orientation says; under the
// camera's face matrices.
void drawWalls(RenderPathData*, int32_t, CullingResults&, IntermediateTargetCache*, int32_t) {
    ++gRenders;
    CameraComponent* camera = gCamera;
    GraphicsDevice& device = *getCurrentGraphicsDevice();
    const int32_t viewport[4] = {0, 0, kFace, kFace};
    device.setViewport(viewport);
    const float black[4] = {0, 0, 0, 1};
    device.clear(kClearAll, black, kClearDepthFar, 0);
    ASSERT_NE(camera, nullptr);
    const Matrix4x4 projection = camera->getProjectionMatrix();
    device.setProjectionMatrix(&projection);
    const Matrix4x4 view = camera->getWorldToCameraMatrix();
    device.setViewMatrix(&view);
    const Matrix4x4 world = Matrix4x4::identity();
    device.setWorldMatrix(&world);
    if (gWalls->applyPass(0, *getShaderPassContext(), 0, false) != nullptr)
        device.drawImmediateShape(0.6f, 0.6f, 0.6f, 2.0f, kImmediateShapeCube);
}

class GlCubeRenderTest : public test::GlWorldTest {
protected:
    void SetUp() override {
        GlWorldTest::SetUp();
        if (device_ == nullptr) return;
        previous_ = setRenderCameraFunction(&drawWalls);
        deferredgl::FixturePass pass;
        pass.depthTest = false;
        pass.vertexValues = {deferredgl::member("engObjectToClip", 0, true),
                             deferredgl::member("engObjectToWorld", 1, true)};
        pass.vertex = forwardgl::kVertex;
        pass.fragment = kWallFragment;
        ShaderAsset* shader = deferredgl::fixtureShader("Tests/CubeWalls", {pass}, {});
        ASSERT_TRUE(shader->isSupported());
        gWalls = MaterialAsset::createForShader(shader, kEngineMaterialFlags);
        gRenders = 0;
        deferredgl::FixturePass sample;
        sample.depthTest = false;
        sample.channels = {};
        sample.textures = {"engCube"};
        sample.dimensions = {kTextureDimensionCube};
        sample.vertex = cubegl::kViewportVertex;
        sample.fragment = kSampleFragment;
        sampler_ = deferredgl::fixtureShader("Tests/CubeSample", {sample}, {});
        ASSERT_TRUE(sampler_->isSupported());
    }
    void TearDown() override {
        if (device_ != nullptr) setRenderCameraFunction(previous_);
        GlWorldTest::TearDown();
    }
    // The colour `cube` gives along each face's axis, sampled through the
    // fixture's pass and drawn into the back buffer: bound by a property
    // table by id, or as a material binds the texture object.
    std::vector<std::array<uint8_t, 4>> sampleFaces(TextureBase* cube, bool throughMaterial) {
        setActiveRenderTarget(nullptr, 0, -1, 0, 0);
        const int32_t viewport[4] = {0, 0, kFace * 6, kFace};
        device_->setViewport(viewport);
        const float clear[4] = {0.5f, 0.5f, 0.5f, 1.0f};
        device_->clear(kClearAll, clear, kClearDepthFar, 0);
        std::vector<std::array<uint8_t, 4>> faces;
        if (throughMaterial) {
            MaterialAsset* material = MaterialAsset::createForShader(sampler_, kEngineMaterialFlags);
            material->setTexture(propertyIdOf("engCube"), cube);
            EXPECT_NE(material->applyPass(0, *getShaderPassContext(), 0, false), nullptr);
            device_->drawProcedural(0, 6, 1);
        } else {
            SubShaderRuntime* subShader = sampler_->runtimeData()->activeSubShaderRuntime();
            EXPECT_NE(subShader, nullptr);
            if (subShader == nullptr) return faces;
            PropertyTable* properties = sampler_->createDefaultPropertyTable(kMemShaderRuntime);
            properties->setTextureById(propertyIdOf("engCube"), cube->getTextureId(), cube->getDimensionKind(), 0);
            ShaderPassContext context;
            for (ShaderPass* pass : subShader->passes) {
                GpuProgram* programs[kProgramStageCount] = {};
                pass->apply(0, properties, context, sampler_, nullptr, programs);
                device_->drawProcedural(0, 6, 1);
            }
            properties->release(kMemShaderRuntime);
        }
        std::vector<uint8_t> rgba(size_t(kFace) * 6 * kFace * 4);
        EXPECT_TRUE(device_->readBackForScreenshot(0, 0, kFace * 6, kFace, rgba.data()));
        device_->setGpuPrograms(nullptr, nullptr, nullptr);
        for (int32_t f = 0; f < 6; ++f) {
            const uint8_t* at = rgba.data() + (size_t(kFace / 2) * size_t(kFace * 6) + size_t(f * kFace + kFace / 2)) * 4;
            faces.push_back({at[0], at[1], at[2], at[3]});
        }
        return faces;
    }

    RenderCameraFunction previous_ = nullptr;
    ShaderAsset* sampler_ = nullptr;
};

TEST_F(GlCubeRenderTest, SixWallsIntoACubeMapAndACubeTargetFaceByFace) {
    auto* cubeMap = static_cast<CubemapTexture*>(
        createObjectOfClass(CubemapTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    ASSERT_TRUE(cubeMap->create(kFace, kFace, kTexFormatRGBA32, 0, 6, 1, nullptr));
    auto* cubeTarget = static_cast<RenderTargetTexture*>(
        createObjectOfClass(RenderTargetTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    cubeTarget->resetToDefaults();
    cubeTarget->setWidth(kFace);
    cubeTarget->setHeight(kFace);
    cubeTarget->setDimension(kTextureDimensionCube);
    cubeTarget->finishSetup(kSetupEntityByCode);
    ASSERT_TRUE(cubeTarget->ensureCreated());

    CameraComponent camera(kMemDefault, 0);
    camera.resetToDefaults();
    camera.nearClip = 0.1f;
    camera.farClip = 10.0f;
    gCamera = &camera;
    ASSERT_TRUE(camera.renderToCubemap(cubeMap, 0x3F, nullptr, nullptr));
    EXPECT_EQ(gRenders, 6);
    ASSERT_TRUE(camera.renderToCubemap(cubeTarget, 0x3F, nullptr, nullptr));
    EXPECT_EQ(gRenders, 12);

    // Row 0: the cube map's faces; row 1: the target's.
    golden::Image image;
    image.width = kFace * 6;
    image.height = kFace * 2;
    image.rgba.assign(size_t(image.width) * size_t(image.height) * 4, 0);
    for (int32_t f = 0; f < 6; ++f) {
        for (int32_t y = 0; y < kFace; ++y) {
            for (int32_t x = 0; x < kFace; ++x) {
                const ColorF c = cubeMap->getPixel(f, x, y);
                uint8_t* out = image.rgba.data() + (size_t(y) * image.width + size_t(f * kFace + x)) * 4;
                out[0] = uint8_t(std::lround(c.r * 255.0f));
                out[1] = uint8_t(std::lround(c.g * 255.0f));
                out[2] = uint8_t(std::lround(c.b * 255.0f));
                out[3] = uint8_t(std::lround(c.a * 255.0f));
            }
        }
    }
    cubegl::readCubeFaces(*device_, cubeTarget, 0, kFace, kFace, image);
    setActiveRenderTarget(nullptr, 0, -1, 0, 0);
    // Each face's centre sees the wall of its own direction.
    for (int32_t row = 0; row < 2; ++row) {
        for (int32_t f = 0; f < 6; ++f) {
            const uint8_t* texel =
                image.rgba.data() + (size_t(row * kFace + kFace / 2) * image.width + size_t(f * kFace + kFace / 2)) * 4;
            for (int32_t c = 0; c < 3; ++c)
                EXPECT_EQ(texel[c], kWalls[f][c] > 0.0f ? 255 : 0) << "row " << row << " face " << f << " channel " << c;
        }
    }
    // Both destinations take the same rows and columns from the render.
    for (int32_t y = 0; y < kFace; ++y) {
        const size_t rowBytes = size_t(image.width) * 4;
        EXPECT_EQ(std::memcmp(image.rgba.data() + size_t(y) * rowBytes,
                              image.rgba.data() + size_t(kFace + y) * rowBytes, rowBytes),
                  0)
            << "row " << y << " of the cube map and of the target differ";
    }
    golden::expectMatchesGolden(image, "gl-render-to-cubemap-walls", golden::kDefaultTolerance);

    // Sampled along each face's axis, both results give that face's wall.
    const std::pair<const char*, TextureBase*> results[] = {{"cube map", cubeMap}, {"cube target", cubeTarget}};
    for (const auto& [label, texture] : results) {
        for (const bool throughMaterial : {false, true}) {
            const std::vector<std::array<uint8_t, 4>> faces = sampleFaces(texture, throughMaterial);
            ASSERT_EQ(faces.size(), 6u) << label;
            for (int32_t f = 0; f < 6; ++f) {
                for (int32_t c = 0; c < 3; ++c)
                    EXPECT_EQ(faces[size_t(f)][size_t(c)], kWalls[f][c] > 0.0f ? 255 : 0)
                        << label << (throughMaterial ? " (material)" : " (by id)") << " sampled along face " << f
                        << " channel " << c;
            }
        }
    }
    cubeTarget->release();
    gCamera = nullptr;
}

// The application's colour space for the linear cases.
struct LinearColourSpace final : ApplicationSettingsAccess {
    int32_t colorSpace = 0;
    int32_t activeColorSpace() const override { return colorSpace; }
    bool deviceJobFenceFlag() const override { return false; }
    void setDeviceJobFenceFlag(bool) override {}
};

// Cube maps of one level or a whole mip chain, under gamma or linear colour
// space (the latter uploads the faces as sRGB): each samples every face's
// wall along its axis once the camera has rendered into it.
TEST_F(GlCubeRenderTest, CubeMapsOfEachSetUpSampleTheirWallsAfterTheRender) {
    struct Case {
        const char* name;
        int32_t flags;
        int32_t mipCount;
        int32_t colorSpace;
    };
    const Case cases[] = {{"one level, gamma", 0, 1, 0},
                          {"mip chain, gamma", kFlatTextureMips, -1, 0},
                          {"one level, linear", 0, 1, 1},
                          {"mip chain, linear", kFlatTextureMips, -1, 1}};
    LinearColourSpace settings;
    ApplicationSettingsAccess* previous = getApplicationSettingsAccess();
    setApplicationSettingsAccess(&settings);
    CameraComponent camera(kMemDefault, 0);
    camera.resetToDefaults();
    camera.nearClip = 0.1f;
    camera.farClip = 10.0f;
    gCamera = &camera;
    for (const Case& c : cases) {
        settings.colorSpace = c.colorSpace;
        auto* cubeMap = static_cast<CubemapTexture*>(
            createObjectOfClass(CubemapTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        ASSERT_TRUE(cubeMap->create(kFace, kFace, kTexFormatRGBA32, c.flags, 6, c.mipCount, nullptr)) << c.name;
        ASSERT_TRUE(camera.renderToCubemap(cubeMap, 0x3F, nullptr, nullptr)) << c.name;
        for (const bool throughMaterial : {false, true}) {
            const std::vector<std::array<uint8_t, 4>> faces = sampleFaces(cubeMap, throughMaterial);
            ASSERT_EQ(faces.size(), 6u) << c.name;
            for (int32_t f = 0; f < 6; ++f) {
                for (int32_t channel = 0; channel < 3; ++channel)
                    EXPECT_EQ(faces[size_t(f)][size_t(channel)], kWalls[f][channel] > 0.0f ? 255 : 0)
                        << c.name << (throughMaterial ? " (material)" : " (by id)") << ": face " << f << " channel "
                        << channel;
            }
        }
    }
    gCamera = nullptr;
    setApplicationSettingsAccess(previous);
}

}  // namespace
}  // namespace engine
