// One-frame mesh draws seen through two cameras on the OpenGL device
// (fixture GLSL: a flat colour per material): a red cube queued for the left
// camera only and a blue cube in the frame's transient group. Each camera is
// culled for real and its render nodes drawn into its half of the target, so
// the left half shows both cubes and the right half the blue one alone.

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
#include "lighting/gl/GlBlitFixture.h"
#include "lighting/gl/GlFixtureShaders.h"
#include "objects/entities/GameEntity.h"
#include "objects/transform/TransformComponent.h"
#include "render/RenderClasses.h"
#include "render/StandaloneMeshDraw.h"
#include "render/camera/CameraComponent.h"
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

}  // namespace
}  // namespace engine
