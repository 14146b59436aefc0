// Fixture scripts drawing on the OpenGL device. One frame: a point-sampled
// checker blitted into the frame's render texture through the drawing
// bindings (the copy shader under its built-in name), then a quad mesh
// queued for the camera with a property block; the camera culls the frame
// and its render nodes draw over the blit. And a screen texture drawn from a
// script's request over a rectangle in pixels. Judged by golden images
// (tolerance 3: flat colours, a unit of rasteriser rounding).

#include <gtest/gtest.h>

#include "GlDrawing.h"
#include "MaterialsTestSupport.h"
#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RendererRegistry.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/shaders/ShaderNameRegistry.h"
#include "gfx/meshes/GeometryBufferFrame.h"
#include "gfx/meshes/GeometryBufferPool.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/MeshClasses.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/RenderTargetBinding.h"
#include "gfx/textures/TextureUploadQueue.h"
#include "gfx/textures/images/PixelAccess.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/LightingClasses.h"
#include "lighting/effects/TextureBlitting.h"
#include "lighting/gl/GlBlitFixture.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "render/CameraManager.h"
#include "render/RenderClasses.h"
#include "render/RenderLoop.h"
#include "render/ScreenTextureDrawing.h"
#include "render/StandaloneDrawPools.h"
#include "render/camera/CameraComponent.h"
#include "render/culling/CullingResults.h"
#include "renderers/RendererClasses.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "support/GlTestDevice.h"
#include "support/GoldenImage.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Side in pixels of the render texture, the viewports and the squares read back. The golden images
// are tied to it.
constexpr int32_t kSize = 64;
// The shader name registry's global manager slot.
constexpr int32_t kShaderNameRegistrySlot = 4;

// Before the process's set-up registers the classes.
const bool frameClassesAdded = (addMeshClassRegistrations(), addLightingClassRegistrations(),
                                addRendererClassRegistrations(), addRenderClassRegistrations(), true);

// Input location 0 has to agree with the channel table given to loadFixtureShader, which maps the
// position channel to 0.
constexpr const char kPlacedVertex[] = R"(#version 450
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) in vec3 position;
layout(location = 0) uniform mat4 engObjectToClip;
void main() { gl_Position = engObjectToClip * vec4(position, 1.0); }
)";
// One constant colour, so the image depends on which pixels the quad covers and not on any
// shading.
constexpr const char kOrange[] = R"(#version 450
layout(location = 0) out vec4 result;
void main() { result = vec4(0.95, 0.55, 0.1, 1.0); }
)";

// The texture at the quad's texture coordinates, placed by the object-to-clip matrix.
constexpr const char kTexturedVertex[] = R"(#version 450
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) in vec3 position;
layout(location = 3) in vec2 texcoord;
layout(location = 0) uniform mat4 engObjectToClip;
layout(location = 0) out vec2 uv;
void main() {
    uv = texcoord;
    gl_Position = engObjectToClip * vec4(position, 1.0);
}
)";

// Brings up the real OpenGL device with what a frame needs around it: upload queue, render loop,
// vertex layouts, a geometry pool and the copy shader. Some of these last for the process and are
// made once; the pool's frame and the copy shader are renewed for each test.
class ScriptFrameGlTest : public RenderingBindingTest {
protected:
    GraphicsDevice* createDevice() override { return startGlTestDevice(); }
    void SetUp() override {
        // The constant's initialiser ran the four class registrations and ended in true, so
        // reading it here ties the fixture to them.
        ASSERT_TRUE(frameClassesAdded);
        RenderingBindingTest::SetUp();
        if (IsSkipped()) return;
        fixtureNamespace = "DeviceTests";
        // A function-local static is shared by all tests of this fixture, so the upload queue is
        // created by the first one that gets this far and not again.
        static bool made = false;
        if (!made) {
            createTextureUploadQueue();
            made = true;
        }
        if (getCameraManager() == nullptr) startRenderLoopModule();
        VertexDeclarationCache::createIfMissing();
        rebuildPredefinedVertexLayouts();
        installGeometryBufferPoolFactory();
        beginGeometryBufferFrame();
        // The cast is unchecked and holds because the factory installed above makes pools of this
        // type. The pool is then given the same frame number as the frame just begun.
        auto* pool = static_cast<DeviceGeometryBufferPool*>(gl()->getDynamicGeometryBuffer());
        ASSERT_NE(pool, nullptr);
        pool->beginFrame(geometryBufferFrameNumber());
        // Blit materials kept from an earlier test belong to that test's copy shader, so they are
        // dropped before a new one is loaded.
        forgetBlitMaterials();
        ShaderAsset* copy = blitgl::loadFixtureShader({kBlitCopyShaderName,
                                                        {{kChannelPosition, 0}, {kChannelUV0, 3}},
                                                        "engMainTexture",
                                                        false,
                                                        blitgl::kCopyVertex,
                                                        blitgl::kCopyFragment});
        auto* names = static_cast<ShaderNameRegistry*>(getGlobalManager(kShaderNameRegistrySlot));
        ASSERT_NE(names, nullptr);
        // Blitting looks the copy shader up by its built-in name. Registering the fixture's shader
        // under that name is what makes the script's blit use it.
        names->setShaderName(copy->getInstanceId(), kBlitCopyShaderName);
    }
    // Draws, pools and blit materials go while the device still exists, and the base class ends
    // the device side last. Each pointer is tested since a skipped or stopped set-up, or a test
    // without a camera, leaves it null.
    void TearDown() override {
        if (camera_ != nullptr) camera_->clearQueuedDraws(0);
        destroyStandaloneDrawPools();
        forgetBlitMaterials();
        if (gl() != nullptr) setActiveRenderTarget(nullptr, 0, -1, 0, 0);
        RenderingBindingTest::TearDown();
    }
    GlDevice* gl() const { return static_cast<GlDevice*>(device()); }

    CameraComponent* makeCamera(const Vector3& at) {
        // The typed null ends the list of component names. The entity is noted by id in the base
        // fixture's list.
        GameEntity* entity =
            createEntityWithComponents("camera", "TransformComponent", "CameraComponent", static_cast<const char*>(nullptr));
        entities.push_back(entity->getInstanceId());
        entity->getTransform()->setLocalPosition(at);
        // Only the latest camera is remembered, and only its queue is emptied by the tear-down. A
        // test that makes a second one has to clear the first itself.
        camera_ = static_cast<CameraComponent*>(entity->queryComponent(*CameraComponent::staticDescriptor()));
        return camera_;
    }

    // A 4 x 4 checker of dark teal and white, point-sampled.
    FlatTexture* makeChecker() {
        FlatTexture* checker = makeTexture(4, 4);
        std::vector<Color32> texels(16);
        for (int32_t i = 0; i < 16; ++i) {
            // Column plus row, even for light: texel 0 is 0 + 0 and light, texel 1 is 1 + 0 and
            // dark, texel 4 starts the next row with 0 + 1 and is dark too.
            const bool light = ((i % 4) + (i / 4)) % 2 == 0;
            texels[size_t(i)] = light ? Color32{235, 235, 235, 255} : Color32{20, 70, 80, 255};
        }
        checker->writePixelsRgba32(0, texels.data(), 16);
        // Without point sampling the sixteen texels would blend into each other when stretched,
        // and the flat colours the golden image expects would be lost.
        checker->setFilterMode(0);
        checker->apply(false, false);
        return checker;
    }

    CameraComponent* camera_ = nullptr;
};

TEST_F(ScriptFrameGlTest, AScriptsBlitAndQueuedMeshShowInTheFrame) {
    FlatTexture* checker = makeChecker();

    auto* target = static_cast<RenderTargetTexture*>(scriptWrapperEngineObject(call("Device", "MakeTexture", {kSize})));
    ASSERT_NE(target, nullptr);

    ShaderAsset* orange = blitgl::loadFixtureShader(
        {"Tests/Orange", {{kChannelPosition, 0}}, nullptr, true, kPlacedVertex, kOrange});
    // Stops here if the device did not accept the stages, which is easier to understand than an
    // image that does not match.
    ASSERT_TRUE(orange->isSupported());
    MaterialAsset* material = MaterialAsset::createForShader(orange, kEngineMaterialFlags);
    auto* mesh = static_cast<MeshAsset*>(
        createObjectOfClass(MeshAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    // A square of side 1 around the origin, in the plane z = 0. The two triangles below share the
    // diagonal from corner 0 to corner 2.
    const Vector3 corners[4] = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
    mesh->setVertices(corners, 4);
    const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
    mesh->setIndices16(quad, 6, 0, kTopologyTriangles, true);
    CameraComponent* camera = makeCamera({0.0f, 0.0f, -3.0f});

    // The blit reaches the target during this call, while the mesh only waits in the camera's
    // queue until the cull below.
    call("Frame", "BlitAndQueue", {wrap(checker), wrap(target), wrap(material), wrap(mesh), wrap(camera)});
    ASSERT_EQ(camera->queuedDrawCount(0), 1);

    // The camera's part of the frame: cull, then draw its nodes over the blit.
    CullingResults results;
    // The node data read below lives in these results, so they are released only after the draw
    // callback has run.
    results.init();
    camera->cullForFrame(results, 0);
    RenderNodeData* nodes = getRenderNodeData(results);
    ASSERT_NE(nodes, nullptr);
    ASSERT_EQ(nodes->queue.nodeCount(), 1);
    // The target is bound without a clear, so the blitted checker stays as the background of the
    // quad.
    setActiveRenderTarget(target, 0, -1, 0, 0);
    const int32_t viewport[4] = {0, 0, kSize, kSize};
    gl()->setViewport(viewport);
    Matrix4x4 projection;
    // At distance 3 a 45 degree view is 2 x 3 x tan(22.5) = 2.49 units high, so the quad of side 1
    // covers about 26 of the 64 pixels and leaves the checker visible around it.
    projection.setPerspective(45.0f, 1.0f, 0.3f, 20.0f);
    gl()->setProjectionMatrix(&projection);
    const Matrix4x4 view = lookAt({0.0f, 0.0f, -3.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    gl()->setViewMatrix(&view);
    ShaderPassContext& context = *getShaderPassContext();
    const RenderNode& node = nodes->queue.node(0);
    EXPECT_NE(node.renderData.propertyOverrides, nullptr) << "the block went with the draw";
    // The test does the render loop's work by hand for the single node: world matrix, then the
    // material's pass, then the node's callback. The callback needs the channels that applying the
    // pass returned.
    setDeviceWorldMatrix(node.renderData.localToWorld, node.renderData.transformTypeFlags);
    const uint32_t* channels = material->applyPass(0, context, 0, true);
    ASSERT_NE(channels, nullptr);
    node.drawCallback(nodes->queue.nodes(), 0, channels, 0);
    results.release();

    // The pixels are read while the target is still the active one; it is unbound further down,
    // before it is destroyed.
    const golden::Image image = readSquare(*gl(), kSize);
    golden::expectMatchesGolden(image, "gl-script-blit-and-queued-mesh", 3);
    // The queued draw refers to the mesh and material, so it leaves the queue before they are
    // destroyed. The shader goes last, after the material made from it.
    camera->clearQueuedDraws(0);
    setActiveRenderTarget(nullptr, 0, -1, 0, 0);
    destroyObject(target);
    destroyObject(checker);
    destroyObject(mesh);
    destroyObject(material);
    destroyObject(orange);
}

// The request's texture, rectangles, borders, colour, material and pass are
// read where the script's value type puts them.
TEST_F(ScriptFrameGlTest, AScriptsScreenTextureDrawsOverItsRectangle) {
    FlatTexture* checker = makeChecker();
    ShaderAsset* textured = blitgl::loadFixtureShader({"Tests/Screen Textured",
                                                        {{kChannelPosition, 0}, {kChannelUV0, 3}},
                                                        kGuiTextureProperty,
                                                        true,
                                                        kTexturedVertex,
                                                        blitgl::kCopyFragment});
    ASSERT_TRUE(textured->isSupported());
    MaterialAsset* material = MaterialAsset::createForShader(textured, kEngineMaterialFlags);
    // Into the display's corner, whose rows read back upright (y down in pixels: top row first).
    setActiveRenderTarget(nullptr, 0, -1, 0, 0);
    const int32_t viewport[4] = {0, 0, kSize, kSize};
    gl()->setViewport(viewport);
    // A dark backdrop that differs from both checker colours, so the edges of the drawn rectangle
    // show in the image.
    const float clear[4] = {0.1f, 0.1f, 0.12f, 1.0f};
    gl()->clear(kClearAll, clear, kClearDepthFar, 0);
    const Matrix4x4 identity = Matrix4x4::identity();
    // Keeps a world matrix left by earlier drawing from moving the rectangle.
    gl()->setWorldMatrix(&identity);
    // Capturing starts just before the script's call, so the count covers that draw and not the
    // set-up.
    ReportCapture reports;
    call("Screen", "Draw", {wrap(checker), wrap(material)});
    // The first message is read only when there is one, so a passing run does not index an empty
    // list.
    EXPECT_EQ(reports.count(), 0u) << (reports.count() > 0 ? reports.messages()[0] : "");
    const golden::Image image = readSquare(*gl(), kSize);
    golden::expectMatchesGolden(image, "gl-script-screen-texture", 3);
    destroyObject(checker);
    destroyObject(material);
    destroyObject(textured);
}

}  // namespace
}  // namespace engine::test
