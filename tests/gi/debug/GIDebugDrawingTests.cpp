// The GI debug panel and wire box on a device that records immediate
// geometry and viewports, with the debug shaders made as plain one-pass
// shaders and named in the shader name registry.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/display/DisplayManager.h"
#include "support/FakeDisplayManager.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/geometry/DynamicGeometryBuffer.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/shaders/ShaderAssetTestSupport.h"
#include "gfx/device/shaders/ShaderNameRegistry.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/TextureClasses.h"
#include "renderers/RendererClasses.h"
#include "renderers/RigidMeshRenderer.h"
#include "core/services/ServiceSlots.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/meshes/MeshAsset.h"
#include "gi/debug/GIDebugDrawing.h"
#include "objects/model/ObjectRegistry.h"

namespace engine::gi {
namespace {

// What one immediateBegin and the calls after it produced. Vertices and texture coordinates are
// kept in separate lists in call order, so index i of one belongs to index i of the other only
// when the drawing sends both for each corner.
struct Primitive {
    int32_t kind;
    std::vector<Vector3> vertices;
    std::vector<Vector3> texCoords;
};

// Records immediate geometry, viewport changes and wireframe switches in call order, so the tests
// can check what was drawn and in which sequence.
class PanelDevice final : public engine::test::ApplyRecordingDevice {
public:
    PanelDevice() : ApplyRecordingDevice(kNullRendererKind) {}
    // Starts a new entry; the vertex and texture coordinate calls append to the last one, so they
    // are valid only after a begin.
    void immediateBegin(int32_t kind, const uint32_t*) override { primitives.push_back({kind, {}, {}}); }
    void immediateVertex(float x, float y, float z) override { primitives.back().vertices.push_back({x, y, z}); }
    void immediateTexCoord(float u, float v, float w) override { primitives.back().texCoords.push_back({u, v, w}); }
    void immediateEnd() override {}
    // Keeps the history for the tests and the current value for getRenderModeFlag, so code that
    // reads the flag in order to restore it gets the right answer.
    void setRenderModeFlag(bool wireframe) override {
        wireframeSets.push_back(wireframe);
        wireframe_ = wireframe;
    }
    bool getRenderModeFlag() override { return wireframe_; }
    std::vector<bool> wireframeSets;
    bool wireframe_ = false;
    void setViewport(const int32_t rect[4]) override {
        viewports.push_back({rect[0], rect[1], rect[2], rect[3]});
        // Passed on as well as recorded, because expectStateKept reads the viewport back from the
        // device.
        ApplyRecordingDevice::setViewport(rect);
    }
    std::vector<Primitive> primitives;
    std::vector<std::vector<int32_t>> viewports;
};


// Each side loses 5 units, border 1 plus margin 4, and the scale applies to what remains. A square
// on 1000 x 600 is limited by the height: 600 - 10 = 590, and at scale 0.5 it is 295. A 200 x 100
// texture is limited by the width: 990 wide, so 495 high. The border rectangle is one unit larger
// on each side. Scale 0 keeps the texture's own size, and a 6 x 6 screen gives size 0 instead of a
// negative one.
TEST(GIDebugPanelLayout, KeepsTheTexturesAspectWithinTheScreen) {
    struct Case {
        const char* name;
        int32_t screenWidth, screenHeight;
        float scale;
        int32_t textureWidth, textureHeight;
        GIPanelRect texture, border;
    };
    // Border 1 and margin 4: the texture starts 5 in, the border 4 in.
    const Case cases[] = {
        {"own size", 1000, 600, 0.0f, 256, 128, {5, 5, 256, 128}, {4, 4, 258, 130}},
        {"square, height-limited", 1000, 600, 1.0f, 64, 64, {5, 5, 590, 590}, {4, 4, 592, 592}},
        {"wide, width-limited", 1000, 600, 1.0f, 200, 100, {5, 5, 990, 495}, {4, 4, 992, 497}},
        {"half the screen", 1000, 600, 0.5f, 64, 64, {5, 5, 295, 295}, {4, 4, 297, 297}},
        {"tall", 1000, 600, 1.0f, 50, 100, {5, 5, 295, 590}, {4, 4, 297, 592}},
        {"screen smaller than the gaps", 6, 6, 1.0f, 64, 64, {5, 5, 0, 0}, {4, 4, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GIPanelRect texture;
        GIPanelRect border;
        layoutGIDebugPanel(0, c.screenWidth, c.screenHeight, 1, c.scale, 4, c.textureWidth, c.textureHeight, &texture,
                           &border);
        EXPECT_EQ(texture.x, c.texture.x);
        EXPECT_EQ(texture.y, c.texture.y);
        EXPECT_EQ(texture.width, c.texture.width);
        EXPECT_EQ(texture.height, c.texture.height);
        EXPECT_EQ(border.x, c.border.x);
        EXPECT_EQ(border.y, c.border.y);
        EXPECT_EQ(border.width, c.border.width);
        EXPECT_EQ(border.height, c.border.height);
    }
    GIPanelRect shifted;
    // The first argument moves the panel to the right: 300 + 5 = 305. The border output may be
    // null.
    layoutGIDebugPanel(300, 1000, 600, 1, 0.0f, 4, 8, 8, &shifted, nullptr);
    EXPECT_EQ(shifted.x, 305);
}

// Sets up what the debug drawing looks up globally: a 1000 x 600 display, a shader name registry
// and a shader pass context. No debug shader is registered at first, so a test can check the
// behaviour without them before it calls addDebugShaders.
class GIDebugDrawingTest : public engine::test::ShaderAssetTest {
protected:
    engine::test::ApplyDeviceScope* makeDevice() override {
        return new engine::test::ApplyDeviceScope(new PanelDevice());
    }
    void SetUp() override {
        addTextureClassRegistrations();
        addRendererClassRegistrations();
        ShaderAssetTest::SetUp();
        createShaderPassContext();
        display.width = 1000;
        display.height = 600;
        setDisplayManager(&display);
        registry = static_cast<ShaderNameRegistry*>(createObjectOfClass(ShaderNameRegistry::staticDescriptor(), 0,
                                                                        kMemObjectCreation, kCreateRegisterLocked));
        setGlobalManager(4, registry);  // the shader name registry's slot
        installFallback();
        // The debug materials are cached outside the fixture, so one made in an earlier test must
        // not be reused with this test's shaders.
        forgetGIDebugMaterials();
        texture = static_cast<FlatTexture*>(
            createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        ASSERT_NE(texture, nullptr);
        texture->resetToDefaults();
        texture->finishSetup(kSetupEntityByCode);
        // The 32 x 16 size is what the viewport numbers in the own-size panel test come from.
        ASSERT_TRUE(texture->create(32, 16, 4, 0, 1, -1, nullptr));
    }
    void TearDown() override {
        forgetGIDebugMaterials();
        setGlobalManager(4, nullptr);
        // display is a member of the fixture, so the global pointer must be cleared before the
        // fixture is destroyed.
        setDisplayManager(nullptr);
        destroyShaderPassContext();
        ShaderAssetTest::TearDown();
    }
    // Makes the three debug shaders and enters them in the registry by name. Without the texture
    // shader the border can still be drawn but the texture cannot, which stops a panel halfway.
    void addDebugShaders(bool withTexture = true) {
        const char* names[] = {kGIDebugColorShaderName, kGIDebugOverlayShaderName, kGIDebugTextureShaderName};
        for (const char* name : names) {
            // Compares pointers, not text; this works because the array holds the constant itself.
            if (!withTexture && name == kGIDebugTextureShaderName) continue;
            ShaderAsset* shader = makeShader(name, {"Always"});
            shader->finishSetup(kSetupAfterLoad);
            registry->setShaderName(shader->getInstanceId(), name);
        }
    }
    // The cast is valid because makeDevice puts a PanelDevice into the scope.
    PanelDevice& recorded() { return *static_cast<PanelDevice*>(device_->get()); }
    // The viewport and matrices the drawing must leave as they were.
    void arrangeState() {
        // The values are unusual on purpose: a viewport away from the origin, an off-size
        // projection and a shifted world matrix cannot be mistaken for what a panel sets itself.
        const int32_t viewport[4] = {10, 20, 300, 200};
        recorded().setViewport(viewport);
        Matrix4x4 projection;
        projection.setOrtho(-2, 2, -3, 3, 0.5f, 50);
        recorded().setProjectionMatrix(&projection);
        Matrix4x4 world = Matrix4x4::identity();
        world.m[12] = 7.0f;
        recorded().setWorldMatrix(&world);
        // Drops the viewport set just above, so index 0 is the first one set by the drawing under
        // test.
        recorded().viewports.clear();
    }
    // Call after arrangeState and a draw. The projection is built again with the same arguments,
    // so its elements can be compared exactly.
    void expectStateKept() {
        int32_t viewport[4];
        recorded().getViewport(viewport);
        EXPECT_EQ(viewport[0], 10);
        EXPECT_EQ(viewport[1], 20);
        EXPECT_EQ(viewport[2], 300);
        EXPECT_EQ(viewport[3], 200);
        Matrix4x4 projection;
        projection.setOrtho(-2, 2, -3, 3, 0.5f, 50);
        for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(recorded().getProjectionMatrix()->m[i], projection.m[i]) << i;
        EXPECT_EQ(recorded().getWorldMatrix()->m[12], 7.0f);
    }

    engine::test::FakeDisplayManager display;
    ShaderNameRegistry* registry = nullptr;
    FlatTexture* texture = nullptr;
};

// The first request comes before the shaders exist and gives null. That null must not be cached,
// or the request after addDebugShaders would fail too.
TEST_F(GIDebugDrawingTest, TheMaterialsComeFromTheirShadersAndAMissingOneIsAskedForAgain) {
    EXPECT_EQ(giDebugColorMaterial(), nullptr);
    addDebugShaders();
    MaterialAsset* colour = giDebugColorMaterial();
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(giDebugColorMaterial(), colour) << "made once";
    EXPECT_NE(giDebugTextureMaterial(), nullptr);
    EXPECT_NE(giDebugOverlayMaterial(), nullptr);
    const float rect[4] = {1, 1, 0, 0};
    // Pass -1 applies nothing and gives null, while pass 0 of the same material succeeds.
    EXPECT_EQ(applyGIDebugOverlay(kGIDebugOverlayColor, rect, -1), nullptr);
    EXPECT_NE(applyGIDebugOverlay(kGIDebugOverlayColor, rect, 0), nullptr);
}

TEST_F(GIDebugDrawingTest, APanelAtOwnSizeDrawsTheBorderThenTheTexture) {
    addDebugShaders();
    arrangeState();
    drawGIDebugTexture(texture, 1, nullptr, GIOutputKind::Output0, 0.0f);
    // The border viewport is the texture's 32 x 16 grown by one on each side, so 34 x 18 at (4,
    // 4).
    ASSERT_EQ(recorded().viewports.size(), 3u);  // border, texture, restore
    EXPECT_EQ(recorded().viewports[0], (std::vector<int32_t>{4, 4, 34, 18}));
    EXPECT_EQ(recorded().viewports[1], (std::vector<int32_t>{5, 5, 32, 16}));
    ASSERT_EQ(recorded().primitives.size(), 2u);
    for (const Primitive& quad : recorded().primitives) {
        EXPECT_EQ(quad.kind, kPrimitiveQuads);
        ASSERT_EQ(quad.vertices.size(), 4u);
        ASSERT_EQ(quad.texCoords.size(), 4u);
        // Both quads cover the unit square, and the viewport alone decides where they land.
        // Texture coordinates equal the corner positions, so the whole texture is shown unflipped
        // in these coordinates.
        const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(quad.vertices[i].x, corners[i][0]);
            EXPECT_EQ(quad.vertices[i].y, corners[i][1]);
            EXPECT_EQ(quad.texCoords[i].x, corners[i][0]);
            EXPECT_EQ(quad.texCoords[i].y, corners[i][1]);
        }
    }
    expectStateKept();
}

TEST_F(GIDebugDrawingTest, AFittedSquarePanelOnAWideScreenStaysSquare) {
    addDebugShaders();
    FlatTexture* square = static_cast<FlatTexture*>(
        createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    square->resetToDefaults();
    square->finishSetup(kSetupEntityByCode);
    ASSERT_TRUE(square->create(16, 16, 4, 0, 1, -1, nullptr));
    arrangeState();
    // Scale 1 fits the panel to the screen, and the height limits it: 600 - 10 = 590 on both
    // sides. Stretching to the screen's shape would give a width of 990.
    drawGIDebugTexture(square, 1, nullptr, GIOutputKind::Output0, 1.0f);
    ASSERT_GE(recorded().viewports.size(), 2u);
    EXPECT_EQ(recorded().viewports[1], (std::vector<int32_t>{5, 5, 590, 590}));
    expectStateKept();
}

// The order of the cases matters: shaders registered for the second one stay for the rest of the
// test, so the case without shaders has to come first.
TEST_F(GIDebugDrawingTest, AMissingDebugShaderFailsTheDrawAndTheStateIsRestored) {
    struct Case {
        const char* name;
        bool anyShaders;
        size_t quads;
    };
    const Case cases[] = {{"no shaders", false, 0}, {"no texture shader", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.anyShaders) addDebugShaders(false);
        arrangeState();
        // The quad count is for the direct panel call alone. It is 0 when the border material is
        // missing, and 1 when the border is drawn and the texture material then fails.
        recorded().primitives.clear();
        EXPECT_FALSE(drawGIDebugPanel(recorded(), texture, 0.0f, kGIDebugOwnSizeBorderColor, GIOutputKind::Output0));
        EXPECT_EQ(recorded().primitives.size(), c.quads);
        // Arranged again because the check below is about drawGIDebugTexture, not about what the
        // direct panel call left behind.
        arrangeState();
        drawGIDebugTexture(texture, 1, nullptr, GIOutputKind::Output0, 1.0f);
        expectStateKept();
    }
    drawGIDebugTexture(nullptr, 1, nullptr, GIOutputKind::Output0, 1.0f);  // draws nothing
}

// The box has centre (1, 2, 3) and half sizes (1, 2, 4). The world matrix holds a shift that the
// drawing has to put back afterwards.
TEST_F(GIDebugDrawingTest, TheWireBoxIsTheInflatedBoxsTwelveEdges) {
    addDebugShaders();
    Matrix4x4 world = Matrix4x4::identity();
    world.m[12] = 3.0f;
    recorded().setWorldMatrix(&world);
    drawGIDebugBounds(AABB{Vector3(1, 2, 3), Vector3(1, 2, 4)});
    EXPECT_EQ(recorded().getWorldMatrix()->m[12], 3.0f);
    const std::vector<Primitive>& lines = recorded().primitives;
    // Two faces of 8 vertices give 4 edges each, and four primitives of 2 vertices give the
    // upright edges: 8 + 4 = 12.
    ASSERT_EQ(lines.size(), 6u);
    // The inflation scales the half sizes and leaves the centre alone. The corners are compared
    // exactly, so they are computed here as centre plus or minus half size times factor.
    const float f = 1.0f + kGIDebugBoxInflation;
    const Vector3 lo(1 - 1 * f, 2 - 2 * f, 3 - 4 * f);
    const Vector3 hi(1 + 1 * f, 2 + 2 * f, 3 + 4 * f);
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].kind, kPrimitiveLines);
        ASSERT_EQ(lines[i].vertices.size(), i < 2 ? 8u : 2u);
        for (const Vector3& v : lines[i].vertices) {
            EXPECT_TRUE(v.x == lo.x || v.x == hi.x);
            EXPECT_TRUE(v.z == lo.z || v.z == hi.z);
            if (i < 2) {
                // The lower face comes first, then the upper one; the uprights that follow run
                // from low y to high y.
                EXPECT_EQ(v.y, i == 0 ? lo.y : hi.y);
            }
        }
        if (i >= 2) {
            EXPECT_EQ(lines[i].vertices[0].y, lo.y);
            EXPECT_EQ(lines[i].vertices[1].y, hi.y);
        }
    }
    // Each face's four segments run round the face: consecutive ends meet.
    for (size_t face = 0; face < 2; ++face) {
        const std::vector<Vector3>& v = lines[face].vertices;
        // Compares the end of segment s with the start of segment s + 1, so vertices 1 and 2, 3
        // and 4, 5 and 6. The y values were checked above.
        for (size_t s = 0; s + 1 < 4; ++s) {
            EXPECT_EQ(v[2 * s + 1].x, v[2 * s + 2].x);
            EXPECT_EQ(v[2 * s + 1].z, v[2 * s + 2].z);
        }
    }
}

// The overlay needs three things together: a scale above 0, an atlas choice of 0 or more and an
// object that has a mesh to draw. The last three cases each take one of them away. An expected
// {true, false} means wireframe was switched on once and off again; an empty list means it was
// never touched.
TEST_F(GIDebugDrawingTest, OnlyAFittedPanelOfAMeshRendererGetsTheWireframeOverlay) {
    addDebugShaders();
    auto* renderer = static_cast<RigidMeshRenderer*>(
        createObjectOfClass(RigidMeshRenderer::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    ASSERT_NE(renderer, nullptr);
    struct Case {
        const char* name;
        ReflectedObject* object;
        int32_t atlasChoice;
        float scale;
        std::vector<bool> wireframe;
    };
    const Case cases[] = {
        {"fitted", renderer, 1, 1.0f, {true, false}},
        {"own lightmap", renderer, 0, 0.5f, {true, false}},
        {"own size", renderer, 1, 0.0f, {}},
        {"no atlas", renderer, -1, 1.0f, {}},
        {"not a renderer", texture, 1, 1.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list grows with each draw, so it is emptied to hold this case's switches only.
        recorded().wireframeSets.clear();
        arrangeState();
        drawGIDebugTexture(texture, c.atlasChoice, c.object, GIOutputKind::Output0, c.scale);
        EXPECT_EQ(recorded().wireframeSets, c.wireframe);
        expectStateKept();
    }
}

// One object (by id) with a mesh, its own placement per atlas choice and bounds.
struct OneObjectExtension final : RenderExtensionInterface {
    void onRendererIndicesShifted(int32_t, int32_t, int32_t, int32_t) override {}
    void onAddedRenderersShifted(LoadIntegrationQueue*, int32_t, int32_t) override {}
    bool isGIObject(int32_t instanceId) override { return instanceId == id; }
    void* giObjectMesh(int32_t instanceId) override { return instanceId == id ? mesh : nullptr; }
    // Answers only for the one object, with placements kept and an atlas choice of 0 or 1.
    // Otherwise it returns false and leaves scaleOffset as it was.
    bool giObjectScaleOffset(int32_t instanceId, int32_t atlasChoice, float scaleOffset[4]) override {
        if (instanceId != id || !keepsPlacement || atlasChoice < 0 || atlasChoice > 1) return false;
        for (int32_t i = 0; i < 4; ++i) scaleOffset[i] = placements[atlasChoice][i];
        return true;
    }
    // Reports the fixed centre (1, 2, 3) and half sizes of 0.5, and depends on keepsPlacement just
    // as the scale and offset do.
    bool giObjectBounds(int32_t instanceId, float centre[3], float extents[3]) override {
        if (instanceId != id || !keepsPlacement) return false;
        for (int32_t i = 0; i < 3; ++i) {
            centre[i] = float(i + 1);
            extents[i] = 0.5f;
        }
        return true;
    }
    int32_t id = 0;
    MeshAsset* mesh = nullptr;
    bool keepsPlacement = true;
    // Indexed by atlas choice. The two rows differ from each other and from the panel's {1, 1, 0,
    // 0}, so the vector left on the device tells which one was used.
    float placements[2][4] = {{0.5f, 0.25f, 0.125f, 0.75f}, {0.25f, 0.5f, 0.5f, 0.0f}};
};

// An object known only to the render extension gets the same overlay as a mesh renderer, placed by
// the extension's own scale and offset. Without a kept placement the mesh is still drawn in
// wireframe, but over the whole panel. Without a mesh, at own size or with no atlas there is no
// overlay, and the panel's vector stays in place.
TEST_F(GIDebugDrawingTest, ARenderExtensionObjectGetsItsMeshInWireframeAtItsOwnPlacement) {
    addDebugShaders();
    // Any object with an instance id would do here; a texture is no renderer, so only the
    // extension can supply its mesh.
    FlatTexture* object = static_cast<FlatTexture*>(
        createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    auto* mesh = static_cast<MeshAsset*>(
        createObjectOfClass(MeshAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    ASSERT_NE(object, nullptr);
    ASSERT_NE(mesh, nullptr);
    OneObjectExtension extension;
    extension.id = object->getInstanceId();
    // The extension lives on this function's stack, so it has to be unregistered before the test
    // returns.
    setRenderExtensionInterface(&extension);
    struct Case {
        const char* name;
        ReflectedObject* object;
        int32_t atlasChoice;
        float scale;
        MeshAsset* mesh;
        bool keepsPlacement;
        std::vector<bool> wireframe;
        std::vector<float> rect;  // the placement vector left by the last material applied
    };
    const std::vector<float> panel = {1, 1, 0, 0};
    const Case cases[] = {
        {"own lightmap", object, 0, 1.0f, mesh, true, {true, false}, {0.5f, 0.25f, 0.125f, 0.75f}},
        {"GI atlas, no scene record", object, 1, 0.5f, mesh, true, {true, false}, {0.25f, 0.5f, 0.5f, 0.0f}},
        {"no placement kept", object, 1, 1.0f, mesh, false, {true, false}, panel},
        {"own size", object, 1, 0.0f, mesh, true, {}, panel},
        {"no atlas", object, -1, 1.0f, mesh, true, {}, panel},
        {"no mesh", object, 1, 1.0f, nullptr, true, {}, panel},
        {"not the extension's", texture, 1, 1.0f, mesh, true, {}, panel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        extension.mesh = c.mesh;
        extension.keepsPlacement = c.keepsPlacement;
        recorded().wireframeSets.clear();
        arrangeState();
        drawGIDebugTexture(texture, c.atlasChoice, c.object, GIOutputKind::Output0, c.scale);
        EXPECT_EQ(recorded().wireframeSets, c.wireframe);
        // The device keeps the vector after the draw. With an overlay it holds the overlay's
        // placement, since that is applied after the panel; without one it still holds the
        // panel's.
        const float* rect = recorded().builtinValues().vectors[kBuiltinVectorLightmapScaleOffset];
        EXPECT_EQ(std::vector<float>(rect, rect + 4), c.rect);
        expectStateKept();
    }

    AABB bounds;
    // The last case left keepsPlacement true, which giObjectBounds needs in order to answer.
    EXPECT_TRUE(giExtensionObjectBounds(object->getInstanceId(), bounds));
    EXPECT_EQ(bounds.center.z, 3.0f);
    EXPECT_EQ(bounds.extent.x, 0.5f);
    EXPECT_FALSE(giExtensionObjectBounds(texture->getInstanceId(), bounds));
    // Unregistered before the mesh is destroyed, because the extension still holds a pointer to a
    // mesh from the cases above.
    setRenderExtensionInterface(nullptr);
    destroyObject(mesh);
    destroyObject(object);
}

}  // namespace
}  // namespace engine::gi
