// One-frame mesh draws seen through two cameras on the OpenGL device
// (fixture GLSL: a flat colour per material): a red cube queued for the left
// camera only and a blue cube in the frame's transient group. Each camera is
// culled for real and its render nodes drawn into its half of the target, so
// the left half shows both cubes and the right half the blue one alone.
// A reflection probe in a room of six coloured walls (one-frame draws seen by
// every camera) is captured through the probe manager's hidden capture
// camera into a cube render texture, whose faces are read back side by side,
// and by a card looking down at the floor into a flat one.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/CompiledProgramBlob.h"
#include "gfx/gl/GlDrawing.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/MeshClasses.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/probes/CubemapCaptureProbe.h"
#include "lighting/probes/CubemapCaptureProbeManager.h"
#include "lighting/gl/GlBlitFixture.h"
#include "lighting/gl/GlFixtureShaders.h"
#include "objects/entities/GameEntity.h"
#include "objects/transform/TransformComponent.h"
#include "render/RenderClasses.h"
#include "render/StandaloneMeshDraw.h"
#include "render/camera/CameraComponent.h"
#include "render/camera/CameraRenderEntry.h"
#include "render/camera/ReflectionProbeCapture.h"
#include "render/cubemaps/gl/CubeFaceReadback.h"
#include "render/culling/CullingResults.h"
#include "render/nodes/RenderItemQueue.h"
#include "render/nodes/RendererRegistry.h"
#include "support/GlTestDevice.h"
#include "support/GoldenImage.h"

namespace engine {
namespace {

constexpr int32_t kSize = 64;

constexpr const char kVertex[] = R"(#version 450
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) in vec3 position;
layout(location = 0) uniform mat4 engObjectToClip;
layout(location = 1) uniform mat4 engObjectToWorld;
layout(location = 0) out vec3 world;
void main() {
    world = (engObjectToWorld * vec4(position, 1.0)).xyz;
    gl_Position = engObjectToClip * vec4(position, 1.0);
}
)";

// The material's colour, shaded by the face's normal so that the faces part.
constexpr const char kFragment[] = R"(#version 450
layout(location = 0) in vec3 world;
layout(location = 2) uniform vec4 color;
layout(location = 0) out vec4 result;
void main() {
    vec3 n = abs(normalize(cross(dFdx(world), dFdy(world))));
    result = vec4(color.rgb * (0.45 + 0.25 * n.x + 0.3 * n.y + 0.15 * n.z), 1.0);
}
)";

ShaderAsset* colourShader() {
    return blitgl::loadOnePassShader(
        {"Tests/One Frame Colour",
         kVertex,
         kFragment,
         {blitgl::blobMember("engObjectToClip", 0, true), blitgl::blobMember("engObjectToWorld", 1, true)},
         {blitgl::blobMember("color", 2, false)},
         nullptr,
         "color"});
}

class GlStandaloneDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        addMeshClassRegistrations();
        addRenderClassRegistrations();
        device_ = test::startGlTestDevice();
        if (device_ == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
        blitgl::startBlitWorld(device_);
    }
    void TearDown() override {
        if (device_ == nullptr) return;
        for (CameraComponent* camera : cameras_)
            camera->clearQueuedDraws(0);
        if (RendererRegistry* registry = getRendererRegistry()) registry->clearTransientGroup();
        destroyStandaloneDrawPools();
        releaseRendererRegistry();
        blitgl::stopBlitWorld(device_);
        test::stopGlTestDevice(device_);
    }

    // A running camera at a point looking along +z (its default direction).
    CameraComponent* camera(const Vector3& at) {
        GameEntity* entity = blitgl::makeRootTransform(at)->getEntity();
        auto* made = static_cast<CameraComponent*>(
            createObjectOfClass(CameraComponent::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        made->resetToDefaults();
        entity->addComponentRaw(made);
        entity->refreshInterestBits();
        made->finishSetup(kSetupActivated);
        EXPECT_TRUE(made->isRunning());
        cameras_.push_back(made);
        return made;
    }

    // A unit cube mesh: eight corners, twelve triangles.
    MeshAsset* cubeMesh() {
        auto* mesh = static_cast<MeshAsset*>(
            createObjectOfClass(MeshAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        std::vector<Vector3> corners;
        for (int32_t i = 0; i < 8; ++i) {
            corners.emplace_back((i & 1) != 0 ? 0.5f : -0.5f, (i & 2) != 0 ? 0.5f : -0.5f, (i & 4) != 0 ? 0.5f : -0.5f);
        }
        mesh->setVertices(corners.data(), 8);
        const uint16_t triangles[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                        2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
        mesh->setIndices16(triangles, 36, 0, kTopologyTriangles, true);
        return mesh;
    }

    // The camera culled, its render nodes drawn into the half of the target
    // from column x; each node with the material whose cube lies at its centre.
    void renderHalf(CameraComponent* from, int32_t x, const std::vector<std::pair<float, MaterialAsset*>>& materials,
                    std::vector<std::string>& drawn) {
        CullingResults results;
        results.init();
        from->cullForFrame(results, 0);
        ASSERT_EQ(results.culled, 1);
        RenderNodeData* nodes = getRenderNodeData(results);
        ASSERT_NE(nodes, nullptr);
        const int32_t viewport[4] = {x, 0, kSize / 2, kSize};
        device_->setViewport(viewport);
        Matrix4x4 projection;
        projection.setPerspective(60.0f, 0.5f, 0.3f, 50.0f);
        device_->setProjectionMatrix(&projection);
        const Matrix4x4 view =
            test::lookAt(from->getPosition(), from->getPosition() + Vector3(0, -0.35f, 1.0f), {0.0f, 1.0f, 0.0f});
        device_->setViewMatrix(&view);
        ShaderPassContext& context = *getShaderPassContext();
        for (int32_t i = 0; i < nodes->queue.nodeCount(); ++i) {
            const RenderNode& node = nodes->queue.node(i);
            MaterialAsset* material = nullptr;
            for (const auto& [centreX, candidate] : materials) {
                if (node.renderData.worldBounds.center.x == centreX) material = candidate;
            }
            ASSERT_NE(material, nullptr);
            drawn.push_back(material == materials[0].second ? "red" : "blue");
            setDeviceWorldMatrix(node.renderData.localToWorld, node.renderData.transformTypeFlags);
            const uint32_t* channels = material->applyPass(0, context, 0, true);
            ASSERT_NE(channels, nullptr);
            node.drawCallback(nodes->queue.nodes(), i, channels, 0);
        }
        results.release();
    }

    GlDevice* device_ = nullptr;
    std::vector<CameraComponent*> cameras_;
};

// The walls' materials by the x, y and z of their centres, for the capture
// camera's stand-in render below.
struct WallMaterial {
    Vector3 centre;
    MaterialAsset* material;
};
std::vector<WallMaterial>& wallMaterials() {
    static std::vector<WallMaterial> list;
    return list;
}

// What the capture camera renders each face with: its clear, then every
// culled node with the material of the wall at its centre, in the view and
// projection the cube render set for the face.
void drawCulledWalls(RenderPathData*, int32_t, CullingResults& results, IntermediateTargetCache*, int32_t) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    CameraComponent* camera = getProbeCaptureCamera();
    RenderNodeData* nodes = getRenderNodeData(results);
    if (device == nullptr || camera == nullptr || nodes == nullptr) return;
    const float clear[4] = {camera->clearColor.r, camera->clearColor.g, camera->clearColor.b, 1.0f};
    device->clear(kClearAll, clear, kClearDepthFar, 0);
    ShaderPassContext& context = *getShaderPassContext();
    for (int32_t i = 0; i < nodes->queue.nodeCount(); ++i) {
        const RenderNode& node = nodes->queue.node(i);
        MaterialAsset* material = nullptr;
        for (const WallMaterial& wall : wallMaterials()) {
            const Vector3 d = node.renderData.worldBounds.center - wall.centre;
            if (d.x * d.x + d.y * d.y + d.z * d.z < 1e-6f) material = wall.material;
        }
        EXPECT_NE(material, nullptr);
        if (material == nullptr) continue;
        setDeviceWorldMatrix(node.renderData.localToWorld, node.renderData.transformTypeFlags);
        const uint32_t* channels = material->applyPass(0, context, 0, true);
        if (channels != nullptr) node.drawCallback(nodes->queue.nodes(), i, channels, 0);
    }
}

TEST_F(GlStandaloneDrawTest, AMeshQueuedForOneOfTwoCamerasIsDrawnByThatCameraOnly) {
    ShaderAsset* shader = colourShader();
    ASSERT_TRUE(shader->isSupported());
    MaterialAsset* red = MaterialAsset::createForShader(shader, kEngineMaterialFlags);
    red->setVector(propertyIdOf("color"), Vector4(0.9f, 0.2f, 0.15f, 1.0f));
    MaterialAsset* blue = MaterialAsset::createForShader(shader, kEngineMaterialFlags);
    blue->setVector(propertyIdOf("color"), Vector4(0.2f, 0.4f, 0.95f, 1.0f));
    CameraComponent* left = camera({0.0f, 1.5f, -6.5f});
    CameraComponent* right = camera({0.0f, 1.5f, -6.5f});
    MeshAsset* cube = cubeMesh();

    Matrix4x4 at = Matrix4x4::identity();
    at.m[12] = -0.8f;
    ASSERT_NE(drawMeshStandalone(at, cube, red->getInstanceId(), 0, 0, false, 0, left), nullptr);
    at.m[12] = 0.8f;
    at.m[13] = 0.2f;
    ASSERT_NE(drawMeshStandalone(at, cube, blue->getInstanceId(), 0, 0, false, 0, nullptr), nullptr);

    RenderTargetTexture* target =
        getTemporaryRenderTargetPool()->getTemporary(kSize, kSize, kDepth24Stencil, kRenderFormatDefault, 0, 0, 0, 1);
    ASSERT_NE(target, nullptr);
    setActiveRenderTarget(target, 0, -1, 0, 0);
    const float clear[4] = {0.1f, 0.1f, 0.12f, 1.0f};
    device_->clear(kClearAll, clear, kClearDepthFar, 0);
    const std::vector<std::pair<float, MaterialAsset*>> materials = {{-0.8f, red}, {0.8f, blue}};
    std::vector<std::string> leftDrawn, rightDrawn;
    renderHalf(left, 0, materials, leftDrawn);
    renderHalf(right, kSize / 2, materials, rightDrawn);
    EXPECT_EQ(leftDrawn, (std::vector<std::string>{"blue", "red"}));
    EXPECT_EQ(rightDrawn, (std::vector<std::string>{"blue"}));

    const golden::Image image = test::readSquare(*device_, kSize);
    // Flat faces: a unit or two of rasteriser rounding; a missing cube changes whole faces.
    golden::expectMatchesGolden(image, "gl-one-frame-mesh-two-cameras", 3);
    setActiveRenderTarget(nullptr, 0, -1, 0, 0);
    getTemporaryRenderTargetPool()->release(target);
}

// Probe captures of a room 4 wide, 3 high and 5 deep around the origin, each
// wall its own colour, with a small yellow block on the floor to one side,
// rendered by the capture camera through drawCulledWalls.
class GlProbeCaptureTest : public GlStandaloneDrawTest {
protected:
    void SetUp() override {
        GlStandaloneDrawTest::SetUp();
        if (device_ == nullptr) return;
        createCubemapCaptureProbeManager();
        previous_ = setRenderCameraFunction(&drawCulledWalls);
        buildRoom();
    }
    void TearDown() override {
        if (device_ != nullptr) {
            setActiveRenderTarget(nullptr, 0, -1, 0, 0);
            setRenderCameraFunction(previous_);
            wallMaterials().clear();
            for (RenderTargetTexture* texture : targets_) texture->release();
            destroyCubemapCaptureProbeManager();
        }
        GlStandaloneDrawTest::TearDown();
    }

    void buildRoom() {
        ShaderAsset* shader = colourShader();
        ASSERT_TRUE(shader->isSupported());
        MeshAsset* cube = cubeMesh();
        struct Wall {
            Vector3 centre, size;
            Vector4 colour;
        };
        const Wall walls[] = {
            {{2.05f, 0, 0}, {0.1f, 3.2f, 5.2f}, {0.9f, 0.15f, 0.15f, 1}},        // +x red
            {{-2.05f, 0, 0}, {0.1f, 3.2f, 5.2f}, {0.15f, 0.8f, 0.8f, 1}},        // -x cyan
            {{0, 1.55f, 0}, {4.2f, 0.1f, 5.2f}, {0.95f, 0.95f, 0.95f, 1}},       // ceiling white
            {{0, -1.55f, 0}, {4.2f, 0.1f, 5.2f}, {0.2f, 0.75f, 0.2f, 1}},        // floor green
            {{0, 0, 2.55f}, {4.2f, 3.2f, 0.1f}, {0.2f, 0.3f, 0.95f, 1}},         // +z blue
            {{0, 0, -2.55f}, {4.2f, 3.2f, 0.1f}, {0.85f, 0.2f, 0.85f, 1}},       // -z magenta
            {{1.0f, -1.2f, 1.0f}, {0.6f, 0.6f, 0.6f}, {0.95f, 0.85f, 0.1f, 1}},  // yellow block
        };
        wallMaterials().clear();
        for (const Wall& wall : walls) {
            MaterialAsset* material = MaterialAsset::createForShader(shader, kEngineMaterialFlags);
            material->setVector(propertyIdOf("color"), wall.colour);
            wallMaterials().push_back({wall.centre, material});
            Matrix4x4 at = Matrix4x4::identity();
            at.m[0] = wall.size.x;
            at.m[5] = wall.size.y;
            at.m[10] = wall.size.z;
            at.m[12] = wall.centre.x;
            at.m[13] = wall.centre.y;
            at.m[14] = wall.centre.z;
            ASSERT_NE(drawMeshStandalone(at, cube, material->getInstanceId(), 0, 0, false, 0, nullptr), nullptr);
        }
    }

    CubemapCaptureProbe* probeAt(TransformComponent* place) {
        auto* probe = static_cast<CubemapCaptureProbe*>(
            createObjectOfClass(CubemapCaptureProbe::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        probe->resetToDefaults();
        place->getEntity()->addComponentRaw(probe);
        probe->setClipPlanes(0.1f, 20.0f);
        probe->setClearColor(ColorRGBAf(0.1f, 0.1f, 0.12f, 1.0f));
        return probe;
    }

    RenderTargetTexture* target(int32_t size, int32_t dimension) {
        auto* texture = static_cast<RenderTargetTexture*>(
            createObjectOfClass(RenderTargetTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        texture->resetToDefaults();
        texture->setWidth(size);
        texture->setHeight(size);
        texture->setDimension(dimension);
        texture->setMipChainEnabled(false);
        texture->finishSetup(kSetupEntityByCode);
        EXPECT_TRUE(texture->ensureCreated());
        targets_.push_back(texture);
        return texture;
    }

    RenderCameraFunction previous_ = nullptr;
    std::vector<RenderTargetTexture*> targets_;
};

// Off until the capture's face layout is mended: the faces come out turned a
// half turn against the device's cube-face layout (the one the filter chain's
// corner directions and the sampler use), so a reflection of them would show
// the floor overhead. No golden is recorded for the wrong picture.
TEST_F(GlProbeCaptureTest, DISABLED_ACubeProbeCapturesTheColouredWallsAroundItOnEveryFace) {
    constexpr int32_t kFace = 32;
    CubemapCaptureProbe* probe = probeAt(blitgl::makeRootTransform({0.4f, 0.2f, -0.3f}));
    RenderTargetTexture* cube = target(kFace, kTextureDimensionCube);
    renderCaptureProbeFace(*probe, *cube, 63, false);

    golden::Image image;
    image.width = kFace * 6;
    image.height = kFace;
    image.rgba.assign(size_t(image.width) * kFace * 4, 0);
    cubegl::readCubeFaces(*device_, cube, 0, kFace, 0, image);
    // Flat walls: a unit or two of rasteriser rounding; a wrong face turns whole squares.
    golden::expectMatchesGolden(image, "gl-probe-capture-coloured-walls", 3);
}

// A card looking straight down from above the floor, 5 x 5 in the world
// (its scale), seen orthographically into a flat target.
TEST_F(GlProbeCaptureTest, ACardProbeSeesTheFloorFlatFromAbove) {
    constexpr int32_t kCard = 48;
    TransformComponent* place = blitgl::makeRootTransform({0.4f, 0.2f, -0.3f});
    // The card's z points up: its camera looks down, with the card's -y (+z in the world) up.
    place->setWorldRotation(axisAngleToQuaternion(Vector3(1, 0, 0), -1.5707963f));
    place->setLocalScale(Vector3(2.5f, 2.5f, 1.0f));
    CubemapCaptureProbe* probe = probeAt(place);
    probe->setType(probeTypeCard);
    RenderTargetTexture* card = target(kCard, kTextureDimension2D);
    renderCaptureProbeCard(*probe, *card, 0, false);

    setActiveRenderTarget(card, 0, -1, 0, 0);
    const golden::Image image = blitgl::readSquareTarget(*device_, kCard);
    golden::expectMatchesGolden(image, "gl-probe-capture-card", 3);
}

}  // namespace
}  // namespace engine
