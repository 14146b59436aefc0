// The glow pass on a device that records its dynamic geometry: selection into
// one chunk and one draw, the matrices it sets and restores, and the strips
// the geometry jobs write beside a plain scalar reference, with 0, 1, 3 and 7
// workers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/threads/JobScheduler.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/geometry/GeometryTestSupport.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/shaders/ShaderAssetTestSupport.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "gfx/textures/TextureClasses.h"
#include "lighting/DefaultShaderTable.h"
#include "lighting/LightingClasses.h"
#include "lighting/effects/GlowManager.h"
#include "lighting/effects/GlowStrips.h"
#include "math/Quaternion.h"
#include "objects/model/GlobalManagerTable.h"

namespace engine::test {
namespace {

// Tests the glow pass from entry selection to the vertices it writes. The fixture puts a shader
// table with a glow shader into the global slot, and addGlow fills the manager; render then
// selects the visible glows and writes 21 vertices for each into one chunk, which the recording
// device keeps for inspection. Most checks look at draw ranges and matrices, while the worker
// tests compare the vertices with referenceStrip. The scheduler is left out of SetUp so that a
// test can choose its worker count or run without one.
class GlowDevice final : public ApplyRecordingDevice {
public:
    GlowDevice() : ApplyRecordingDevice(17) {}
    ~GlowDevice() override { releaseBaseResources(); }
    DynamicGeometryBuffer* createDynamicGeometryBuffer() override { return new RecordingGeometryBuffer(); }
};

// The global manager slot of the built-in shader table.
constexpr int32_t kShaderTableSlot = 6;

class GlowPassTest : public ShaderAssetTest {
protected:
    // The classes are registered before the base SetUp and before the table object is created, and
    // the table is in its slot before its glow entry gets the shader.
    void SetUp() override {
        addTextureClassRegistrations();
        addLightingClassRegistrations();
        ShaderAssetTest::SetUp();
        installFallback();
        VertexDeclarationCache::createIfMissing();
        rebuildPredefinedVertexLayouts();
        table = static_cast<DefaultShaderTable*>(createObjectOfClass(DefaultShaderTable::staticDescriptor(), 0,
                                                                     kMemObjectCreation, kCreateRegisterLocked));
        setGlobalManager(kShaderTableSlot, table);
        ShaderAsset* shader = makeShader("Tests/Glows", {"Always"});
        shader->finishSetup(kSetupAfterLoad);
        table->entryForKind(kGlowSprites)->shader.instanceId = shader->getInstanceId();
    }
    void TearDown() override {
        // Only the worker tests with a count above zero create a scheduler, so its existence has
        // to be checked first.
        if (jobSchedulerExists()) destroyJobScheduler();
        setGlobalManager(kShaderTableSlot, nullptr);
        VertexDeclarationCache::destroy();
        ShaderAssetTest::TearDown();
    }
    ApplyDeviceScope* makeDevice() override { return new ApplyDeviceScope(new GlowDevice()); }
    RecordingGeometryBuffer& geometry() {
        return *static_cast<RecordingGeometryBuffer*>(device_->get()->getDynamicGeometryBuffer());
    }
    // A glow `depth` in front of a camera at the origin looking down -z.
    int32_t addGlow(float x, float y, float depth, float size, uint32_t color, uint32_t layerBit = 1) {
        const int32_t id = manager.addEntry();
        // The depth is negated because the camera looks down -z: a depth of 10 is stored as z =
        // -10, and a negative depth lies behind the camera.
        manager.updateEntry(id, Vector3{x, y, -depth}, color, size, layerBit);
        return id;
    }

    DefaultShaderTable* table = nullptr;
    GlowManager manager;
    GlowCameraView camera;
    ShaderPassContext context;
};

// Has to match the 24 bytes the pass writes for a vertex, since vertexAt reads the recorded buffer
// as this type.
struct Vertex {
    float x, y, z;
    uint8_t rgba[4];
    float u, v;
};
static_assert(sizeof(Vertex) == 24);

// One view-space glow written out by hand: centre lifted by size / 4, the
// ring of eight points around it, the near fade and a plain byte colour.
std::vector<Vertex> referenceStrip(const Vector3& p, float size, uint32_t rgba) {
    const float d = -p.z;
    uint32_t bytes[4] = {rgba & 0xff, (rgba >> 8) & 0xff, (rgba >> 16) & 0xff, rgba >> 24};
    // Between one and two sizes away the colour fades. At 1.5 sizes k is 128 + 1 = 129 and a byte
    // of 255 becomes 128; at exactly one size k is 1 and the byte becomes 0. Nearer glows must not
    // be passed in, as k would come from a negative number.
    if (d < 2.0f * size) {
        const uint32_t k = uint32_t(std::floor((d / size - 1.0f) * 255.0f + 0.5f)) + 1;
        for (uint32_t& b : bytes) b = b * k / 256;
    }
    const Vertex centre{p.x, p.y, p.z + size * 0.25f, {uint8_t(bytes[0]), uint8_t(bytes[1]), uint8_t(bytes[2]),
                                                       uint8_t(bytes[3])}, 0.5f, 0.5f};
    // Eight points, with the first repeated as the ninth to close the ring.
    const float ring[9][4] = {{-1, 0, 0, 0.5f}, {-1, -1, 0, 0}, {0, -1, 0.5f, 0}, {1, -1, 1, 0},  {1, 0, 1, 0.5f},
                              {1, 1, 1, 1},     {0, 1, 0.5f, 1}, {-1, 1, 0, 1},   {-1, 0, 0, 0.5f}};
    // The strip is two centres, nine pairs of ring point and centre, and a last centre: 2 + 18 + 1
    // = 21 vertices. The centres repeated at both ends give triangles without area where one
    // glow's strip meets the next, so many glows fit into one draw.
    std::vector<Vertex> out{centre, centre};
    for (const auto& r : ring) {
        Vertex point = centre;
        point.x = p.x + r[0] * size;
        point.y = p.y + r[1] * size;
        point.z = p.z;
        point.u = r[2];
        point.v = r[3];
        out.push_back(point);
        out.push_back(centre);
    }
    out.push_back(centre);
    return out;
}

TEST_F(GlowPassTest, SelectedGlowsBecomeOneStripInOneDrawWithTheMatricesRestored) {
    struct Case {
        const char* what;
        int32_t inFront;
        uint32_t vertices;
    };
    // At 21 vertices a glow, 64 glows make 1344 and one more makes 1365; the count must not split
    // the draw.
    const Case cases[] = {{"one", 1, 21}, {"sixty-four", 64, 1344}, {"sixty-five", 65, 1344 + 21}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share the fixture's manager and device, so entries and recordings of the case
        // before have to go.
        manager.entries().clear();
        geometry().draws.clear();
        geometry().chunks.clear();
        addGlow(0, 0, 0.5f, 1.0f, 0xffffffffu);         // nearer than its size
        addGlow(0, 0, -5.0f, 1.0f, 0xffffffffu);        // behind the camera
        addGlow(0, 0, 5.0f, 1.0f, 0xffffffffu, 1u << 9);  // on a layer the camera does not draw
        for (int32_t i = 0; i < c.inFront; ++i) addGlow(float(i), 0, 10.0f, 1.0f, 0xff808080u);
        camera.cullingMask = 1;
        Matrix4x4 view;
        view.setTRS(Vector3(1, 2, 3), Quaternion(0, 0, 0, 1), Vector3(1, 1, 1));
        Matrix4x4 world;
        world.setTRS(Vector3(4, 5, 6), Quaternion(0, 0, 0, 1), Vector3(2, 2, 2));
        device_->get()->setViewMatrix(&view);
        device_->get()->setWorldMatrix(&world);

        // The camera matrix passed in is the identity, unlike the view set on the device. If the
        // pass took the device's view, the view depths checked below would be off by 3.
        manager.render(Matrix4x4::identity(), camera, context);

        ASSERT_EQ(geometry().draws.size(), 1u);
        ASSERT_EQ(geometry().draws[0].ranges.size(), 1u);
        const GeometrySubRange& range = geometry().draws[0].ranges[0];
        EXPECT_EQ(range.stride, 24u);
        EXPECT_EQ(range.firstVertexByte, 0u);
        EXPECT_EQ(range.vertexCount, c.vertices);
        EXPECT_EQ(range.indexCount, 0u) << "no index buffer";
        ASSERT_EQ(geometry().chunks.size(), 1u);
        EXPECT_EQ(geometry().chunks[0].topology, int32_t(kPrimitiveTriangleStrip));
        EXPECT_EQ(geometry().chunks[0].verticesWritten * geometry().chunks[0].stride, c.vertices * 24u);
        EXPECT_EQ(std::memcmp(device_->get()->getViewMatrix()->m, view.m, sizeof(view.m)), 0) << "view restored";
        EXPECT_EQ(std::memcmp(device_->get()->getWorldMatrix()->m, world.m, sizeof(world.m)), 0) << "world restored";
        // This covers the three rejected glows too, since view positions are computed before the
        // selection.
        for (const GlowEntry& entry : manager.entries()) {
            EXPECT_FLOAT_EQ(entry.viewPosition.z, entry.position.z) << "every view position is written";
        }
    }
}

TEST_F(GlowPassTest, NothingIsDrawnWithoutSelectedGlowsOrMaterial) {
    manager.render(Matrix4x4::identity(), camera, context);  // no entries
    addGlow(0, 0, 0.5f, 1.0f, 0xffffffffu);
    manager.render(Matrix4x4::identity(), camera, context);  // none selected: the block is freed
    EXPECT_TRUE(geometry().chunks.empty());
    EXPECT_TRUE(geometry().draws.empty());
    // This glow passes the selection, so the missing material is the only thing left to prevent a
    // draw.
    addGlow(0, 0, 10.0f, 1.0f, 0xffffffffu);
    table->entryForKind(kGlowSprites)->shader.instanceId = 0;
    manager.glowMaterial() = nullptr;
    manager.render(Matrix4x4::identity(), camera, context);
    EXPECT_TRUE(geometry().draws.empty()) << "no GlowSprites material";
}

// In world space the vertices go out untransformed, so the device's view matrix must stay in
// place.
TEST_F(GlowPassTest, StereoKeepsTheViewMatrixAndWritesWorldSpaceStrips) {
    addGlow(0, 0, 10.0f, 1.0f, 0xffffffffu);
    camera.worldSpace = true;
    Matrix4x4 view;
    view.setTRS(Vector3(1, 2, 3), Quaternion(0, 0, 0, 1), Vector3(1, 1, 1));
    device_->get()->setViewMatrix(&view);
    manager.render(Matrix4x4::identity(), camera, context);
    ASSERT_EQ(geometry().draws.size(), 1u);
    // A strip begins with its centre. In view space it would be lifted to -9.75; here it has to be
    // at -10.25.
    const Vertex centre = geometry().vertexAt<Vertex>(0, 0);
    EXPECT_NEAR(centre.z, -10.0f - 0.25f, 1e-5f) << "the centre moves away from the camera";
    EXPECT_EQ(std::memcmp(device_->get()->getViewMatrix()->m, view.m, sizeof(view.m)), 0);
}

// The jobs write every batch's strips wherever the batches run.
class GlowPassWorkersTest : public GlowPassTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(GlowPassWorkersTest, JobsWriteTheStripsOfAScalarReference) {
    // With a parameter of 0 no scheduler exists and the pass has to write the strips without one.
    if (GetParam() > 0) createJobScheduler(nullptr, "Glow Pass Test", GetParam());
    std::vector<GlowEntry> want;
    for (int32_t i = 0; i < 300; ++i) {
        // Depths from 1 to 3 sizes: faded, near-faded and full.
        const float size = 0.5f + float(i % 3);
        // Some depths equal the size exactly. Those glows are still selected, with a colour faded
        // to zero, which is why all 300 are expected below.
        const float depth = size * (1.0f + float(i % 41) / 20.0f);
        // Adds i to each colour byte, with carries, so neighbouring glows differ and a strip
        // written to the wrong place shows in its colours.
        addGlow(float(i % 17) - 8.0f, float(i % 5), depth, size, 0x10204080u + uint32_t(i) * 0x01010101u);
    }
    manager.render(Matrix4x4::identity(), camera, context);
    ASSERT_EQ(geometry().draws.size(), 1u);
    ASSERT_EQ(geometry().draws[0].ranges[0].vertexCount, 300u * 21u);
    for (int32_t g = 0; g < 300; ++g) {
        const GlowEntry& entry = manager.entries()[g];
        // The reference starts from the view position the pass stored, so this checks the strips
        // and not the transform.
        const std::vector<Vertex> strip = referenceStrip(entry.viewPosition, entry.size, entry.color);
        for (uint32_t v = 0; v < 21; ++v) {
            // Strips keep the order of the entries whichever worker wrote them: glow 2 begins at
            // vertex 42.
            const Vertex got = geometry().vertexAt<Vertex>(0, uint32_t(g) * 21 + v);
            const Vertex& w = strip[v];
            ASSERT_FLOAT_EQ(got.x, w.x) << g << " " << v;
            ASSERT_FLOAT_EQ(got.y, w.y) << g << " " << v;
            ASSERT_FLOAT_EQ(got.z, w.z) << g << " " << v;
            ASSERT_EQ(std::memcmp(got.rgba, w.rgba, 4), 0) << g << " " << v;
            // Exact comparison works for the texture coordinates because 0, 0.5 and 1 have exact
            // float values; the positions above may differ by a few rounding steps.
            ASSERT_EQ(got.u, w.u);
            ASSERT_EQ(got.v, w.v);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, GlowPassWorkersTest, ::testing::Values(0, 1, 3, 7));

}  // namespace
}  // namespace engine::test
