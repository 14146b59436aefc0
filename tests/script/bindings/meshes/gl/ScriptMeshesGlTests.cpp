// Geometry scripts make, drawn on the OpenGL device and judged by golden
// images (tolerance kDefaultTolerance per channel): a quad whose vertices,
// texture coordinates and triangles a script sets and whose normals and
// bounds it recalculates, shaded by its texture coordinates and normal; and a
// sprite a script creates from a texture and gives to a sprite quad renderer
// with a tint and a flip, drawn through the renderer's node data.

#include <gtest/gtest.h>

#include <vector>

#include "MeshesTestSupport.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/ProgramTypes.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/gl/GlDrawState.h"
#include "gfx/gl/GlDrawing.h"
#include "gfx/meshes/GeometryBufferFrame.h"
#include "gfx/meshes/GeometryBufferPool.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "gfx/textures/FlatTexture.h"
#include "objects/model/ObjectRegistry.h"
#include "renderers/RenderNodeDrawing.h"
#include "renderers/sprites/SpriteQuadRenderer.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "support/GlTestDevice.h"
#include "support/GoldenImage.h"
#include "support/SpriteTestShaders.h"

namespace engine::test {
namespace {

constexpr int32_t kSize = 64;

// The mesh's position under the device's world-view-projection matrix; its
// colour (u, v, -normal.z): the quad faces -z, so blue is full where the
// normals were recalculated.
std::string meshVertexSource() {
    return std::string("#version 450\n") + kGlBuiltinBlockSource +
           "layout(location = 0) in vec3 position;\n"
           "layout(location = 1) in vec3 normal;\n"
           "layout(location = 3) in vec2 texcoord;\n"
           "out gl_PerVertex { vec4 gl_Position; };\n"
           "layout(location = 0) out vec3 shade;\n"
           "void main() {\n"
           "    shade = vec3(texcoord, -normal.z);\n"
           "    gl_Position = engine_WorldViewProjection * vec4(position, 1.0);\n"
           "}\n";
}
constexpr const char* kShadeFragment =
    "#version 450\n"
    "layout(location = 0) in vec3 shade;\n"
    "layout(location = 0) out vec4 result;\n"
    "void main() { result = vec4(shade, 1.0); }\n";

class ScriptMeshesGlTest : public MeshBindingTest {
protected:
    GraphicsDevice* createDevice() override { return startGlTestDevice(); }
    void SetUp() override {
        MeshBindingTest::SetUp();
        if (IsSkipped()) return;
        VertexDeclarationCache::createIfMissing();
        rebuildPredefinedVertexLayouts();
        const int32_t viewport[4] = {0, 0, kSize, kSize};
        gl().setViewport(viewport);
        setFlatDrawState(gl());
        const float background[4] = {0.1f, 0.1f, 0.3f, 1};
        gl().clear(kClearAll, background, kClearDepthFar, 0);
    }
    void TearDown() override {
        if (device() != nullptr) {
            DeviceProgram* none[kGlStageCount] = {};
            gl().setProgramPipeline(none);
            for (DeviceProgram* program : programs_) gl().releaseProgramSet(program);
            if (texture_ != 0) gl().deleteTexture(texture_);
        }
        MeshBindingTest::TearDown();
    }
    GlDevice& gl() const { return *static_cast<GlDevice*>(device()); }
    void usePrograms(const char* vertex, const char* fragment) {
        programs_[0] = createDeviceProgramForType(15, vertex, nullptr);
        programs_[1] = createDeviceProgramForType(16, fragment, nullptr);
        ASSERT_TRUE(programs_[0] != nullptr && programs_[0]->isValid());
        ASSERT_TRUE(programs_[1] != nullptr && programs_[1]->isValid());
        gl().setProgramPipeline(programs_);
    }

    DeviceProgram* programs_[kGlStageCount] = {};
    TextureId texture_ = 0;
};

TEST_F(ScriptMeshesGlTest, AScriptBuiltQuadDrawsWithItsTextureCoordinatesAndNormals) {
    usePrograms(meshVertexSource().c_str(), kShadeFragment);
    auto* mesh = static_cast<MeshAsset*>(scriptWrapperEngineObject(call("Meshes", "Quad", {0.75f})));
    ASSERT_NE(mesh, nullptr);
    keep(mesh);
    mesh->uploadToDevice();
    const uint32_t channels[1] = {channelBit(kChannelPosition) | channelBit(kChannelNormal) | channelBit(kChannelUV0)};
    drawMeshImmediatelyWithMatrix(channels, *mesh, Matrix4x4::identity(), 0);
    const golden::Image image = readSquare(gl(), kSize);
    // The lower-left corner is the background; the quad's lower-left is (0, 0, 1).
    EXPECT_NEAR(image.rgba[0], 26, 2);
    const size_t inside = (size_t(12) * kSize + 12) * 4;
    EXPECT_LT(image.rgba[inside], 40);
    EXPECT_GT(image.rgba[inside + 2], 250);
    golden::expectMatchesGolden(image, "gl-script-built-quad");

    // The buffers it was drawn from, as OpenGL names them; an index past them raises quoting both.
    EXPECT_EQ(text("Meshes", "DeviceBuffers", {wrap(mesh), 0}), "1 1 1");
    EXPECT_EQ(text("Meshes", "DeviceBuffers", {wrap(mesh), 1}),
              "1 1 1 EngineException: Vertex buffer 1 is out of range: the mesh has 1");
    // A mesh whose engine object is gone.
    MeshAsset* gone = makeQuadMesh("gone");
    ScriptObject* goneWrapper = wrap(gone);
    destroyObject(gone);
    const std::string raised = text("Meshes", "DeviceBuffers", {goneWrapper, 0});
    EXPECT_NE(raised.find("NullReferenceException: The mesh whose device buffers"), std::string::npos) << raised;
}

TEST_F(ScriptMeshesGlTest, ASpriteQuadRendererDrawsTheScriptsSpriteTintedAndFlipped) {
    constexpr int32_t kWidth = 32, kHeight = 16;
    // A red-to-green ramp across with a white bar near the left edge: the flip moves it right.
    std::vector<Color32> pixels(size_t(kWidth) * kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const bool bar = x >= 3 && x < 7;
            pixels[size_t(y * kWidth + x)] =
                bar ? Color32{255, 255, 255, 255} : Color32{uint8_t(255 - x * 8), uint8_t(x * 8), 64, 255};
        }
    }
    FlatTexture* texture = makeTexture(kWidth, kHeight);
    keep(texture);
    texture->writePixelsRgba32(0, pixels.data(), int32_t(pixels.size()));
    gl().createTextureId(&texture_);
    gl().uploadTexture(texture_, kTextureDimension2D, pixels.data(), int32_t(pixels.size() * 4), kWidth, kHeight, 4,
                       1, 0, 0, 0);
    gl().setTextureSampler(texture_, kTextureDimension2D, 0, 1, 1, 0.0f, false, false, 0);
    const TextureBinding binding = {0, 0, texture_};
    gl().setTextureBindings(1, 1, &binding);
    usePrograms(kSpriteVertex, kSpriteFragment);

    auto* renderer = make<SpriteQuadRenderer>("sprite");
    call("Sprites", "Configure", {wrap(renderer), wrap(texture)});
    ASSERT_NE(renderer->getSpriteReference().instanceId, 0);
    keep(resolveInstanceId(renderer->getSpriteReference().instanceId));
    SpriteNodeData data;
    renderer->writeNodeData(data);
    ASSERT_NE(data.geometry, nullptr);
    RenderNode node;
    node.drawData = &data;
    const uint32_t channels[1] = {channelBit(kChannelPosition) | channelBit(kChannelColor) | channelBit(kChannelUV0)};
    installGeometryBufferPoolFactory();
    beginGeometryBufferFrame();
    auto* pool = static_cast<DeviceGeometryBufferPool*>(gl().getDynamicGeometryBuffer());
    ASSERT_NE(pool, nullptr);
    pool->beginFrame(geometryBufferFrameNumber());
    EXPECT_TRUE(drawSpriteNode(&node, 0, channels, 0));
    releaseSpriteNode(&node, 0);
    golden::expectMatchesGolden(readSquare(gl(), kSize), "gl-script-sprite-quad-renderer");
}

}  // namespace
}  // namespace engine::test
