// A projector drawn on the OpenGL device with fixture shaders (GLSL): a plane
// and two cubes drawn flat-lit grey, then the projector's node re-draws its
// receivers with a checker texture through the projector matrix, multiplied
// over what is there. The right cube lies on a layer the projector ignores
// and stays plain grey, against a golden image.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/memory/BlockPool.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/CompiledProgramBlob.h"
#include "gfx/gl/GlDrawing.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/images/PixelAccess.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/gl/GlBlitFixture.h"
#include "lighting/gl/GlFixtureShaders.h"
#include "lighting/gl/GlWorldTest.h"
#include "lighting/lights/ProjectorComponent.h"
#include "lighting/lights/ProjectorNodes.h"
#include "math/Quaternion.h"
#include "objects/entities/GameEntity.h"
#include "objects/transform/TransformComponent.h"
#include "support/GoldenImage.h"

namespace engine {
namespace {

// Queues three boxes as render nodes, adds the projector's node behind them, and draws the queue
// by hand: first the receivers with the plain material, then the projector's node, which lays the
// checker over them. The order matters twice. The projector's node has to be added once the boxes
// are in the queue, because the test finds it at the index after the last box. It also has to be
// drawn after them, because it multiplies the colour already in the target and writes no depth.
constexpr int32_t kSize = 96;
// Used both as the right cube's layer and as the bit in the projector's ignore mask, so the two
// cannot drift apart.
constexpr int32_t kIgnoredLayer = 3;

// Both shaders use this vertex program, so a receiver gets its position from the same expression
// in both passes and the second passes the less-or-equal depth test. The projector matrix is
// applied to the object-space position, so it has to include the receiver's own placement.
constexpr const char kVertex[] = R"(#version 450
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) in vec3 position;
layout(location = 0) uniform mat4 engObjectToClip;
layout(location = 1) uniform mat4 engObjectToWorld;
layout(location = 2) uniform mat4 engMatrixProjector;
layout(location = 0) out vec3 world;
layout(location = 1) out vec4 projected;
void main() {
    world = (engObjectToWorld * vec4(position, 1.0)).xyz;
    projected = engMatrixProjector * vec4(position, 1.0);
    gl_Position = engObjectToClip * vec4(position, 1.0);
}
)";

// Grey, lit flat from a fixed direction (the face normal from the
// derivatives of the world position, turned towards the camera).
constexpr const char kPlainFragment[] = R"(#version 450
layout(location = 0) in vec3 world;
layout(location = 0) out vec4 result;
void main() {
    vec3 n = normalize(cross(dFdx(world), dFdy(world)));
    if (dot(n, vec3(0.0, 4.0, 5.0) - world) < 0.0) n = -n;
    float light = 0.35 + 0.65 * max(dot(n, normalize(vec3(0.4, 1.0, 0.6))), 0.0);
    result = vec4(vec3(0.8 * light), 1.0);
}
)";

// The checker through the projected coordinates; nothing outside 0..1 or behind.
constexpr const char kProjectorFragment[] = R"(#version 450
layout(location = 1) in vec4 projected;
layout(binding = 0) uniform sampler2D checker;
layout(location = 0) out vec4 result;
void main() {
    if (projected.w <= 0.0) discard;
    vec2 uv = projected.xy / projected.w;
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) discard;
    result = vec4(texture(checker, uv).rgb, 1.0);
}
)";

// One pass; the projector's multiplies over the colour there, at equal depth.
ShaderAsset* fixtureShader(const char* name, bool projector) {
    // The locations 0, 1 and 2 repeat the layout qualifiers in kVertex and must change with them.
    // The name "checker" is the sampler in kProjectorFragment and also the property the test sets
    // on the material. The last argument turns on multiplying and turns off depth writes.
    return blitgl::loadOnePassShader(
        {name,
         kVertex,
         projector ? kProjectorFragment : kPlainFragment,
         {blitgl::blobMember("engObjectToClip", 0, true), blitgl::blobMember("engObjectToWorld", 1, true),
          blitgl::blobMember("engMatrixProjector", 2, true)},
         {},
         projector ? "checker" : nullptr,
         nullptr,
         projector});
}

// Ignores its node arguments, so a box gets its size and place only from the world matrix set on
// the device before the call.
bool drawUnitCube(const RenderNode*, int32_t, const uint32_t*, int32_t) {
    getCurrentGraphicsDevice()->drawImmediateShape(0.0f, 0.0f, 0.0f, 0.5f, kImmediateShapeCube);
    return true;
}

// The base class starts and stops the device and the blit world; this one adds the queue and the
// builders for boxes, texture and projector.
class GlProjectorTest : public test::GlWorldTest {
protected:
    // A unit cube node scaled and placed, on a layer.
    void addBox(const Vector3& centre, const Vector3& size, int32_t layer) {
        const int32_t index = queue.appendNode();
        RenderNode& node = queue.node(index);
        // Clears the whole node first, so that fields not set below hold their defaults.
        node = RenderNode{};
        node.drawCallback = &drawUnitCube;
        node.layer = layer;
        node.materialCount = 1;
        // Each box points at the same fixture member, which keeps its default value: the draw loop
        // applies the plain material itself and does not look here.
        node.materials = &slot;
        node.renderData.localToWorld.setIdentity();
        // Scale goes on the diagonal and translation in elements 12 to 14, the column-major
        // layout. The plane, centred at y = -0.05 with height 0.1, has its top at y = 0, where the
        // cubes centred at 0.5 with height 1 stand.
        node.renderData.localToWorld.m[0] = size.x;
        node.renderData.localToWorld.m[5] = size.y;
        node.renderData.localToWorld.m[10] = size.z;
        node.renderData.localToWorld.m[12] = centre.x;
        node.renderData.localToWorld.m[13] = centre.y;
        node.renderData.localToWorld.m[14] = centre.z;
        // The second value is half the size, so the 6 x 0.1 x 6 plane gets (3, 0.05, 3). The
        // bounds must agree with the matrix above.
        node.renderData.worldBounds = AABB{centre, size * 0.5f};
    }

    // 8 x 8 texels, sampled nearest: white and brick red.
    FlatTexture* checkerTexture() {
        auto* made = static_cast<FlatTexture*>(
            createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        EXPECT_TRUE(made->create(8, 8, kTexFormatRGBA32, 0, 1, -1, nullptr));
        ImageRef level;
        EXPECT_TRUE(made->imageData()->getMipImage(0, 0, &level));
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x) {
                // Even cells are white and leave the receiver's colour unchanged when multiplied;
                // odd ones redden it. A grey of 0.8 under a red cell becomes 0.64, 0.12, 0.08.
                setImagePixel(level, x, y, false, (x + y) % 2 == 0 ? ColorF{1, 1, 1, 1} : ColorF{0.8f, 0.15f, 0.1f, 1});
            }
        made->setFilterMode(0);
        // Comes after the pixel writes, which go to the texture's image data in memory.
        made->uploadToGpu();
        return made;
    }

    // An orthographic projector 4 x 4 units wide, 6 units up, looking down.
    ProjectorComponent* makeProjector(MaterialAsset* material) {
        TransformComponent* transform = blitgl::makeRootTransform(Vector3(0.0f, 6.0f, 0.0f));
        GameEntity* entity = transform->getEntity();
        // A quarter turn about +x takes the local +z axis to -y, straight down.
        transform->setLocalRotation(axisAngleToQuaternion(Vector3(1.0f, 0.0f, 0.0f), 1.5707963f));
        auto* projector = static_cast<ProjectorComponent*>(
            createObjectOfClass(ProjectorComponent::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
        projector->resetToDefaults();
        entity->addComponentRaw(projector);
        projector->setOrthographic(true);
        // Half height 2 with aspect 1 covers -2 to 2 in x and z, so a checker cell is 0.5 units
        // wide and the plane keeps a plain rim one unit wide. The ignored cube, from x = 0.7 to
        // 1.7, lies wholly inside this area, so only its layer can keep it grey.
        projector->setOrthoHalfHeight(2.0f);
        projector->setAspect(1.0f);
        // From a height of 6, the cube tops are 5 units away and the plane's top 6, both well
        // within this range.
        projector->setClipPlanes(0.5f, 20.0f);
        projector->setIgnoredLayers(1u << kIgnoredLayer);
        projector->setMaterial(material);
        return projector;
    }

    RenderItemQueue queue{kMemFrame};
    RenderMaterialEntry slot;
};

// Checks the receiver list first and the picture after it, so a wrong choice of receivers shows up
// before any pixel is compared.
TEST_F(GlProjectorTest, ACheckerProjectedOnAPlaneAndACubeWithACubeOnAnIgnoredLayer) {
    ShaderAsset* plain = fixtureShader("Tests/Projector Receiver", false);
    ShaderAsset* projected = fixtureShader("Tests/Projector Checker", true);
    ASSERT_TRUE(plain->isSupported());
    ASSERT_TRUE(projected->isSupported());
    MaterialAsset* plainMaterial = MaterialAsset::createForShader(plain, kEngineMaterialFlags);
    MaterialAsset* checker = MaterialAsset::createForShader(projected, kEngineMaterialFlags);
    checker->setTexture(propertyIdOf("checker"), checkerTexture());

    addBox({0.0f, -0.05f, 0.0f}, {6.0f, 0.1f, 6.0f}, 0);
    addBox({-0.9f, 0.5f, 0.2f}, {1.0f, 1.0f, 1.0f}, 0);
    addBox({1.2f, 0.5f, -0.3f}, {1.0f, 1.0f, 1.0f}, kIgnoredLayer);
    // Three boxes so far; the number is also the index the projector's node gets next.
    const int32_t receivers = queue.nodeCount();
    ProjectorComponent* projector = makeProjector(checker);
    GrowableBlockBuffer blocks(&queue.blockPool());
    ASSERT_TRUE(addProjectorRenderNode(*projector, 3000, queue, blocks, ProjectorCameraFilter{}));
    const int32_t* listed = nullptr;
    ASSERT_EQ(projectorNodeReceivers(queue.node(receivers), &listed), 2) << "the ignored cube is no receiver";

    RenderTargetTexture* target =
        getTemporaryRenderTargetPool()->getTemporary(kSize, kSize, kDepth24Stencil, kRenderFormatDefault, 0, 0, 0, 1);
    ASSERT_NE(target, nullptr);
    setActiveRenderTarget(target, 0, -1, 0, 0);
    const int32_t viewport[4] = {0, 0, kSize, kSize};
    device_->setViewport(viewport);
    const float clear[4] = {0.1f, 0.1f, 0.15f, 1.0f};
    device_->clear(kClearAll, clear, kClearDepthFar, 0);
    Matrix4x4 projection;
    projection.setPerspective(50.0f, 1.0f, 0.5f, 50.0f);
    device_->setProjectionMatrix(&projection);
    // The eye point is repeated as a constant in kPlainFragment, which turns face normals towards
    // it; move both together.
    const Matrix4x4 view = test::lookAt({0.0f, 4.0f, 5.0f}, {0.0f, 0.3f, 0.0f}, {0.0f, 1.0f, 0.0f});
    device_->setViewMatrix(&view);

    ShaderPassContext& context = *getShaderPassContext();
    for (int32_t i = 0; i < receivers; ++i) {
        const RenderNode& node = queue.node(i);
        device_->setWorldMatrix(&node.renderData.localToWorld);
        // A box is drawn only if its pass could be applied; otherwise it would be drawn with
        // whatever state was set before.
        if (plainMaterial->applyPass(0, context, 0, true) != nullptr) node.drawCallback(queue.nodes(), i, nullptr, 0);
    }
    const RenderNode& projectorNode = queue.node(receivers);
    ASSERT_TRUE(projectorNode.drawCallback(queue.nodes(), receivers, nullptr, 0));

    // Reads the target that is bound, so it has to come before the unbinding below.
    const golden::Image image = test::readSquare(*device_, kSize);
    // Rasterisers round the flat-lit faces and the checker's cell edges a unit
    // or two apart; a missing or misplaced projection changes whole cells.
    golden::expectMatchesGolden(image, "gl-projector-checker-plane-cube", 3);
    // Unbinds the target before the pool gets it back, so that the device does not keep drawing
    // into a texture the pool may hand out again.
    setActiveRenderTarget(nullptr, 0, -1, 0, 0);
    getTemporaryRenderTargetPool()->release(target);
    queue.clear();
}

}  // namespace
}  // namespace engine
