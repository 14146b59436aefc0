// Textured meshes drawn on the OpenGL device: immediately under a matrix, and
// through a mesh slot and a rigid renderer turned into a render node. Each of
// the mesh's two submeshes has its own material, here its own texture bound
// before the submesh draws; the vertex stage places the mesh through the
// device's built-in world-view-projection matrix.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/log/CallbackHub.h"
#include "core/threads/JobScheduler.h"
#include "drawing/nodes/CameraView.h"
#include "gfx/device/GpuProgramStages.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/GpuProgram.h"
#include "gfx/device/shaders/InstancedDrawing.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/gl/GlDrawState.h"
#include "gfx/gl/GlDrawing.h"
#include "gfx/meshes/BlendShapes.h"
#include "gfx/meshes/GeometryBufferFrame.h"
#include "gfx/meshes/GeometryBufferPool.h"
#include "renderers/DeformableMeshRenderer.h"
#include "renderers/DrawBatching.h"
#include "renderers/InstancedRunDrawing.h"
#include "renderers/GeometryRenderer.h"
#include "renderers/MeshDrawData.h"
#include "renderers/RenderNodeDrawing.h"
#include "renderers/RendererTestFixture.h"
#include "support/GlTestDevice.h"
#include "support/GoldenImage.h"
#include "support/SoftwareGl.h"

namespace engine::test {
namespace {

// Draws small meshes, instances, skinned shapes and trails on an OpenGL device and compares a 64 x
// 64 readback with stored images. The fixture builds a texturing program, two checker textures
// that act as materials, and a unit square mesh; a test then either calls a draw function directly
// or takes a renderer through its node and callback. Where two paths should agree, both are
// compared with the same stored image, with a clear in between if they share a test. Paths that
// need the geometry pool, the job scheduler or other programs set these up themselves and take
// them down before TearDown stops the device.
constexpr int32_t kSize = 64;

// The version directive has to be the first thing in the source, so the built-in block is joined
// in after it. That block supplies engine_WorldViewProjection, through which the device's current
// world matrix reaches the vertices.
std::string texturedVertexSource() {
    return std::string("#version 450\n") + kGlBuiltinBlockSource +
           "layout(location = 0) in vec3 position;\n"
           "layout(location = 3) in vec2 texcoord;\n"
           "out gl_PerVertex { vec4 gl_Position; };\n"
           "layout(location = 0) out vec2 uv;\n"
           "void main() {\n"
           "    uv = texcoord;\n"
           "    gl_Position = engine_WorldViewProjection * vec4(position, 1.0);\n"
           "}\n";
}

// The sampler's binding 0 is the unit that bindMaterial fills.
constexpr const char* kTexturedFragment =
    "#version 450\n"
    "layout(location = 0) in vec2 uv;\n"
    "layout(location = 0) out vec4 result;\n"
    "layout(binding = 0) uniform sampler2D image;\n"
    "void main() { result = texture(image, uv); }\n";

// Holds the GL device next to the base fixture's own device and owns the programs and textures
// made on it.
class RendererGlTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        gl_ = startGlTestDevice();
        // After a skip gl_ stays null; TearDown still runs and has to cope with that.
        if (gl_ == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
        // Declarations are dropped and built again after the switch to the GL device, so that
        // meshes do not pick up layouts from before it.
        VertexDeclarationCache::destroy();
        VertexDeclarationCache::createIfMissing();
        rebuildPredefinedVertexLayouts();
        vertex_ = createDeviceProgramForType(15, texturedVertexSource().c_str(), nullptr);
        fragment_ = createDeviceProgramForType(16, kTexturedFragment, nullptr);
        ASSERT_TRUE(vertex_ != nullptr && vertex_->isValid());
        ASSERT_TRUE(fragment_ != nullptr && fragment_->isValid());
        const int32_t viewport[4] = {0, 0, kSize, kSize};
        gl_->setViewport(viewport);
        setFlatDrawState(*gl_);
        const float black[4] = {0, 0, 0, 1};
        gl_->clear(kClearAll, black, kClearDepthFar, 0);
        DeviceProgram* stages[kGlStageCount] = {vertex_, fragment_};
        gl_->setProgramPipeline(stages);
        // Two materials: a red and green checker, and a blue and yellow one.
        checkers_[0] = checker({255, 0, 0, 255}, {0, 255, 0, 255});
        // The colours differ completely between the two textures, so a submesh drawn with the
        // wrong material shows at once.
        checkers_[1] = checker({0, 0, 255, 255}, {255, 255, 0, 255});
    }
    void TearDown() override {
        if (gl_ != nullptr) {
            // Null stages unbind the pipeline, so the programs are no longer in use when they are
            // released.
            DeviceProgram* none[kGlStageCount] = {};
            gl_->setProgramPipeline(none);
            gl_->releaseProgramSet(vertex_);
            gl_->releaseProgramSet(fragment_);
            for (TextureId texture : checkers_) gl_->deleteTexture(texture);
        }
        // The meshes release their device buffers on the device that made them.
        DynamicArray<ReflectedObject*> live(kMemDefault);
        // The live meshes are gathered into a list first and destroyed afterwards, which keeps the
        // search over live objects apart from their destruction. This has to happen before the
        // device is stopped below.
        collectObjectsOfType(MeshAsset::staticDescriptor(), live, false);
        for (ReflectedObject* object : live) destroyObjectIgnoringFiles(object);
        VertexDeclarationCache::destroy();
        stopGlTestDevice(gl_);
        // The base fixture's teardown expects its own device to be current, whether or not a GL
        // device was started.
        setCurrentGraphicsDevice(&device);
        RendererTest::TearDown();
    }

    // Makes a 2 x 2 texture with colour a on one diagonal and b on the other: texels 0 and 3 take
    // a, 1 and 2 take b. That is 4 texels of 4 bytes, 16 bytes in all.
    TextureId checker(std::array<uint8_t, 4> a, std::array<uint8_t, 4> b) {
        TextureId id = 0;
        gl_->createTextureId(&id);
        std::vector<uint8_t> pixels;
        for (int32_t i = 0; i < 4; ++i) {
            const std::array<uint8_t, 4>& colour = (i == 0 || i == 3) ? a : b;
            pixels.insert(pixels.end(), colour.begin(), colour.end());
        }
        gl_->uploadTexture(id, kTextureDimension2D, pixels.data(), int32_t(pixels.size()), 2, 2, 4, 1, 0, 0, 0);
        gl_->setTextureSampler(id, kTextureDimension2D, 0, 1, 1, 0.0f, false, false, 0);
        return id;
    }
    // A material is just a texture here. The binding stays in force until the next call, so it
    // must come before the draw it is meant for.
    void bindMaterial(int32_t index) {
        const TextureBinding binding = {0, 0, checkers_[index]};
        gl_->setTextureBindings(1, 1, &binding);
    }
    // The unit square's lower-left triangle is submesh 0, its upper-right one
    // submesh 1 (or one quad submesh), with UVs 0..1; uploaded on the GL device.
    MeshAsset* texturedMesh(bool quad) {
        MeshAsset* mesh = makeMesh();
        const Vector3 positions[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        // The texture coordinates equal the corner positions, so each of the four texels covers
        // one quarter of the square.
        const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        mesh->setVertices(positions, 4);
        mesh->setTexCoords(0, uvs, 2, 4);
        if (quad) {
            // One quad is four corner indices, given with the quad topology; the mesh then has a
            // single submesh.
            const uint16_t indices[4] = {0, 1, 2, 3};
            EXPECT_TRUE(mesh->setIndices16(indices, 4, 0, kTopologyQuads, true));
        } else {
            // The count goes up before the indices are set, because submesh 1 must exist to
            // receive its own.
            mesh->setSubMeshCount(2, false);
            // The triangles share the diagonal from corner 1 to corner 3, so together they cover
            // the square without overlap.
            const uint16_t lower[3] = {0, 1, 3};
            const uint16_t upper[3] = {1, 2, 3};
            EXPECT_TRUE(mesh->setIndices16(lower, 3, 0, kTopologyTriangles, true));
            EXPECT_TRUE(mesh->setIndices16(upper, 3, 1, kTopologyTriangles, true));
        }
        // Uploading comes last, when vertices and indices are complete. A test that changes the
        // mesh afterwards has to upload it again.
        mesh->uploadToDevice();
        return mesh;
    }
    // Scales the unit square to 1.6 and centres it in clip space.
    static Matrix4x4 placement() {
        Matrix4x4 matrix;
        matrix.setScale(Vector3{1.6f, 1.6f, 1.0f});
        // Elements 12 and 13 are the translation in x and y. Corner 0 lands at -0.8 and corner 1
        // at 1.6 - 0.8 = 0.8, which leaves an even border.
        matrix.m[12] = -0.8f;
        matrix.m[13] = -0.8f;
        return matrix;
    }
    golden::Image readBack() { return readSquare(*gl_, kSize); }

    GlDevice* gl_ = nullptr;
    DeviceProgram* vertex_ = nullptr;
    DeviceProgram* fragment_ = nullptr;
    TextureId checkers_[2] = {};
    // Position and first UV set, matching the two inputs of the texturing vertex shader.
    const uint32_t channels_[1] = {channelBit(kChannelPosition) | channelBit(kChannelUV0)};
};

TEST_F(RendererGlTest, TwoMaterialMeshDrawnImmediately) {
    MeshAsset* mesh = texturedMesh(false);
    for (int32_t submesh = 0; submesh < 2; ++submesh) {
        bindMaterial(submesh);
        drawMeshImmediatelyWithMatrix(channels_, *mesh, placement(), submesh);
    }
    // Had the draw left its own matrix on the device, this element would read -0.8, and later
    // draws would be shifted.
    EXPECT_EQ(gl_->getWorldMatrix()->m[12], 0.0f) << "the world matrix comes back";
    golden::expectMatchesGolden(readBack(), "gl-mesh-two-materials");
}

TEST_F(RendererGlTest, TwoMaterialMeshDrawnThroughARigidRendererNode) {
    MeshAsset* mesh = texturedMesh(false);
    GameEntity* entity = entityNamed("textured");
    TransformComponent* transform = entity->getTransform();
    // This scale and position make the same matrix as placement(), which is why the stored image
    // of the immediate draw serves here too.
    transform->setLocalScale(Vector3{1.6f, 1.6f, 1.0f});
    transform->setLocalPosition(Vector3{-0.8f, -0.8f, 0.0f});
    MeshSlotComponent* slot = addSlot(entity);
    RigidMeshRenderer* renderer = addRenderer(entity);
    // One material for each submesh; the node's material count drives the draw loop below.
    renderer->setMaterialCount(2);
    slot->setMeshObject(mesh);
    // Handles the renderer's queued changes and gives it its place in the registry. The index must
    // be 0, because the list of visible renderers below names entry 0.
    processPendingRenderers(true);
    ASSERT_EQ(renderer->registryIndex(), 0);

    RenderItemQueue queue(kMemFrame);
    // The queue needs room for the node before the builder writes into it.
    queue.resize(1);
    RenderJobChunk chunk;
    const int32_t visible[1] = {0};
    chunk.queue = &queue;
    chunk.registry = &registry();
    chunk.visibleIndices = visible;
    // The chunk covers one entry of the visible list, so exactly one node is expected and
    // outputIndex ends at 1.
    chunk.end = 1;
    // Node data is taken from the queue's own block pool, which ties its lifetime to the queue.
    chunk.blockWriter.init(&queue.blockPool());
    buildRigidMeshNodes(chunk);
    ASSERT_EQ(chunk.outputIndex, 1);
    const RenderNode& node = queue.node(0);
    // The callback does not receive a matrix; the placement taken from the transform has to be set
    // on the device first.
    setDeviceWorldMatrix(node.renderData.localToWorld, node.renderData.transformTypeFlags);
    for (int32_t material = 0; material < node.materialCount; ++material) {
        bindMaterial(material);
        // The callback takes a submesh, not a material, so the renderer translates one into the
        // other.
        EXPECT_TRUE(node.drawCallback(queue.nodes(), 0, channels_, renderer->getSubmeshForMaterial(material)));
    }
    // node is a reference into the queue, so the queue can be cleared only after its last use.
    queue.clear();
    golden::expectMatchesGolden(readBack(), "gl-mesh-two-materials");
}

TEST_F(RendererGlTest, QuadSubmeshDrawnFromItsTriangleList) {
    MeshAsset* mesh = texturedMesh(true);
    bindMaterial(1);
    // The mesh was given four quad indices, while core OpenGL has no quad primitive; a full square
    // in the image shows that both halves were drawn.
    drawMeshImmediatelyWithMatrix(channels_, *mesh, placement(), 0);
    golden::expectMatchesGolden(readBack(), "gl-mesh-quad-as-triangles");
}

// Both submeshes of the mesh at two places: four batchable nodes drawn as one
// dynamic batch give the image of the same nodes drawn one by one.
TEST_F(RendererGlTest, DynamicBatchMatchesItsMeshesDrawnSingly) {
    // The batch writes its combined vertices into the device's dynamic geometry, so the pool has
    // to exist and be in the current frame.
    installGeometryBufferPoolFactory();
    beginGeometryBufferFrame();
    auto* pool = static_cast<DeviceGeometryBufferPool*>(gl_->getDynamicGeometryBuffer());
    ASSERT_NE(pool, nullptr);
    pool->beginFrame(geometryBufferFrameNumber());
    MeshAsset* mesh = texturedMesh(false);
    MeshDrawData data[4];
    RenderNode nodes[4];
    RenderNodeRunEntry run[4];
    for (int32_t i = 0; i < 4; ++i) {
        // Each init is paired with a release at the end of the test, after both ways of drawing
        // are done.
        MeshDrawData::init(data[i], mesh, nullptr, 0, nullptr, nullptr);
        Matrix4x4 matrix;
        matrix.setScale(Vector3{0.8f, 0.8f, 1.0f});
        // Nodes 0 and 1 cover -0.9 to -0.1 on both axes, nodes 2 and 3 cover 0.1 to 0.9, so the
        // two squares do not touch.
        matrix.m[12] = i < 2 ? -0.9f : 0.1f;
        matrix.m[13] = i < 2 ? -0.9f : 0.1f;
        nodes[i].renderData.renderFlags = kRendererKindRigidMesh;
        nodes[i].renderData.localToWorld = matrix;
        nodes[i].drawData = &data[i];
        nodes[i].nodeFlags = kRigidNodeBatchable | kRigidNodeNotCombined;
        nodes[i].drawCallback = &drawMeshRenderNode;
        // The second value is the submesh. Even entries take 0 and odd ones 1, so each pair of
        // nodes completes one square.
        run[i] = RenderNodeRunEntry{i, i % 2};
    }
    // One texture for all four nodes, since a single batch cannot change its binding between
    // meshes.
    bindMaterial(0);
    for (int32_t i = 0; i < 4; ++i) {
        setDeviceWorldMatrix(nodes[i].renderData.localToWorld, 0);
        ASSERT_TRUE(drawMeshRenderNode(nodes, i, channels_, run[i].word));
    }
    golden::expectMatchesGolden(readBack(), "gl-dynamic-batch-meshes");

    const float black[4] = {0, 0, 0, 1};
    // Wipes the single draws; otherwise a batch that drew nothing would still match the image.
    gl_->clear(kClearAll, black, kClearDepthFar, 0);
    // Without callbacks nothing but the batch can draw.
    for (RenderNode& node : nodes) node.drawCallback = nullptr;
    drawBatchedMeshRenderers(nodes, run, 4, channels_);
    golden::expectMatchesGolden(readBack(), "gl-dynamic-batch-meshes");
    for (MeshDrawData& d : data) MeshDrawData::release(d);
    // Done here because TearDown does not handle the geometry pool, and it must go before the
    // device stops.
    gl_->destroyDynamicGeometryBuffer();
}

// A colour from a square's own origin, so that a square drawn with another
// instance's matrix shows; both vertex stages below share it.
constexpr const char* kOriginColour =
    "vec4 colourOf(mat4 m) { return vec4(fract(m[3].x * 3.7 + 0.35), fract(m[3].y * 2.9 + 0.6), 0.5, 1.0); }\n";
// Used for the shader's array, for the constant buffer's size and for the expected instance limit;
// the three have to agree.
constexpr int32_t kInstanceArraySize = 128;

// Multiplies by the world matrix first and the view-projection second, as the instanced shader
// does, so that both round alike and cover the same pixels.
std::string singleVertexSource() {
    return std::string("#version 450\n") + kGlBuiltinBlockSource + kOriginColour +
           "layout(location = 0) in vec3 position;\n"
           "out gl_PerVertex { vec4 gl_Position; };\n"
           "layout(location = 0) out vec4 colour;\n"
           "void main() {\n"
           "    colour = colourOf(engine_World);\n"
           "    gl_Position = engine_ViewProjection * (engine_World * vec4(position, 1.0));\n"
           "}\n";
}

// gl_InstanceID starts from 0 in each draw, so instanceBase.x is added to reach that draw's part
// of the array. Under std140 the base vector takes 16 bytes and each matrix 64, the offsets which
// the test describes to the engine by hand.
std::string instancedVertexSource() {
    return std::string("#version 450\n") + kGlBuiltinBlockSource + kOriginColour +
           "layout(std140, binding = 1) uniform EngineInstances {\n"
           "    vec4 instanceBase;\n"
           "    mat4 objectToWorld[" + std::to_string(kInstanceArraySize) + "];\n"
           "};\n"
           "layout(location = 0) in vec3 position;\n"
           "out gl_PerVertex { vec4 gl_Position; };\n"
           "layout(location = 0) out vec4 colour;\n"
           "void main() {\n"
           "    mat4 m = objectToWorld[int(instanceBase.x) + gl_InstanceID];\n"
           "    colour = colourOf(m);\n"
           "    gl_Position = engine_ViewProjection * (m * vec4(position, 1.0));\n"
           "}\n";
}

constexpr const char* kColourFragment =
    "#version 450\n"
    "layout(location = 0) in vec4 colour;\n"
    "layout(location = 0) out vec4 result;\n"
    "void main() { result = colour; }\n";

// Copies one byte more than the text length, so the terminating zero goes along; c_str guarantees
// that it can be read.
DynamicArray<uint8_t> sourceBytes(const std::string& text) {
    DynamicArray<uint8_t> bytes(kMemSmallArray);
    bytes.resize(int32_t(text.size()) + 1);
    std::memcpy(bytes.data(), text.c_str(), text.size() + 1);
    return bytes;
}

// Square i of a 20 x 15 grid of 3 x 4-pixel cells: 2 x 3 pixels, its edges on
// pixel boundaries, so both ways of drawing cover the same pixels.
Matrix4x4 gridPlacement(int32_t i) {
    // Clip space is 2 wide, so a pixel is 2 / 64 = 0.03125.
    const float pixel = 2.0f / float(kSize);
    Matrix4x4 matrix;
    matrix.setScale(Vector3{2.0f * pixel, 3.0f * pixel, 1.0f});
    // Square 21 is in column 1 and row 1, so it starts at pixel 2 + 3 = 5 across and 2 + 4 = 6 up.
    // Square 299 starts at 59 and 58 and still ends inside the 64 pixels.
    matrix.m[12] = -1.0f + float(2 + (i % 20) * 3) * pixel;
    matrix.m[13] = -1.0f + float(2 + (i / 20) * 4) * pixel;
    return matrix;
}

// 300 squares drawn one by one, then as instanced draws of at most 128 from
// their render nodes (128 + 128 + 44): the same image.
TEST_F(RendererGlTest, ThreeHundredInstancesMatchTheirSingleDraws) {
    constexpr int32_t kCount = 300;
    // The instance arrays are told apart by their registered names.
    const bool ownsNames = !isPropertyNameRegistryCreated();
    if (ownsNames) createPropertyNameRegistry();
    MeshAsset* mesh = makeMesh();
    const Vector3 positions[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    mesh->setVertices(positions, 4);
    const uint16_t triangles[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(mesh->setIndices16(triangles, 6, 0, kTopologyTriangles, true));
    mesh->uploadToDevice();
    const uint32_t channels[1] = {channelBit(kChannelPosition)};

    // Sized once up front: the nodes keep pointers to elements of data, which must not move.
    std::vector<MeshDrawData> data(kCount);
    std::vector<RenderNode> nodes(kCount);
    std::vector<RenderNodeRunEntry> run(kCount);
    for (int32_t i = 0; i < kCount; ++i) {
        MeshDrawData::init(data[i], mesh, nullptr, 0, nullptr, nullptr);
        nodes[i].renderData.renderFlags = kRendererKindRigidMesh;
        nodes[i].renderData.localToWorld = gridPlacement(i);
        nodes[i].meshHandle = mesh->meshHandle();
        nodes[i].drawData = &data[i];
        // Each entry names its node and submesh 0, so the run is uniform and differs only in the
        // matrices.
        run[i] = RenderNodeRunEntry{i, 0};
    }

    DeviceProgram* single = createDeviceProgramForType(15, singleVertexSource().c_str(), nullptr);
    DeviceProgram* colour = createDeviceProgramForType(16, kColourFragment, nullptr);
    ASSERT_TRUE(single != nullptr && single->isValid() && colour != nullptr && colour->isValid());
    DeviceProgram* stages[kGlStageCount] = {single, colour};
    gl_->setProgramPipeline(stages);
    for (int32_t i = 0; i < kCount; ++i) {
        setDeviceWorldMatrix(nodes[i].renderData.localToWorld, 0);
        ASSERT_TRUE(drawMeshRenderNode(nodes.data(), i, channels, 0));
    }
    golden::expectMatchesGolden(readBack(), "gl-instances-against-single-draws");

    const float black[4] = {0, 0, 0, 1};
    // The instanced draws start from an empty image; without this the earlier squares would hide
    // missing ones.
    gl_->clear(kClearAll, black, kClearDepthFar, 0);
    GpuProgram vertex("instanced", 15, sourceBytes(instancedVertexSource()), nullptr, KeywordSet());
    GpuProgram fragment("colour", 16, sourceBytes(kColourFragment), nullptr, KeywordSet());
    ConstantBufferParameter instances;
    instances.nameId = propertyIdOf("EngineInstances");
    // 16 bytes for the base vector and 128 x 64 for the matrices make 8208.
    instances.size = 16 + kInstanceArraySize * 64;
    // The same number as the binding of EngineInstances in the shader source.
    instances.bindPoint = 1;
    instances.kind = kConstantBufferEngineFilled;
    instances.values.push_back(ValueParameter{instanceBaseId(), 0, 0, 0, 1, 4, 0, 0});
    // The matrix array starts at byte 16, right after the base vector, and has 128 elements of 4 x
    // 4.
    instances.values.push_back(ValueParameter{instanceObjectToWorldId(), 16, kInstanceArraySize, 0, 4, 4, 1, 0});
    vertex.parameters->constantBuffers().push_back(instances);
    // Parameters are finalized after the buffer has been added and before the instance layout is
    // built from them.
    vertex.parameters->finalize();
    fragment.parameters->finalize();
    GpuProgramStages programs;
    // Slot 1 holds the vertex program and slot 2 the fragment program; the parameter array below
    // keeps the same slots and leaves slot 0 null.
    programs.programs[1] = &vertex;
    programs.programs[2] = &fragment;
    gl_->setGpuPrograms(&programs, nullptr, nullptr);
    const GpuProgramParameters* parameters[kProgramStageSlots] = {nullptr, vertex.parameters, fragment.parameters};
    InstancedPropertyLayout layout;
    layout.build(parameters);
    // The layout takes its limit from the declared array size, and this limit splits the 300
    // squares into three draws.
    ASSERT_EQ(layout.maximumInstances, kInstanceArraySize);
    drawInstancedRenderers(layout, nodes.data(), run.data(), kCount, channels);
    golden::expectMatchesGolden(readBack(), "gl-instances-against-single-draws");

    // The same 300 from one caller table of matrices, as one-frame instanced
    // renderers draw them: the first draw reads the table itself, the others
    // a table of their own range.
    gl_->clear(kClearAll, black, kClearDepthFar, 0);
    std::vector<Matrix4x4> matrices(kCount);
    for (int32_t i = 0; i < kCount; ++i) matrices[i] = gridPlacement(i);
    PropertyTable arrays(kMemShaderRuntime);
    // Passes the first float of the first matrix: the vector is contiguous, so the other 299
    // matrices follow directly.
    buildInstanceMatrixTable(arrays, matrices[0].m, kCount, nullptr);
    DrawStreamBindings streams;
    DrawRange range;
    // Fills in the streams and range without drawing. The first node's data is enough, since all
    // 300 share one mesh and submesh.
    ASSERT_TRUE(MeshDrawData::prepareSubmeshDraw(data[0], channels[0], 0, streams, range, false));
    layout.drawFromArrays(*gl_, arrays, streams, range, channels);
    golden::expectMatchesGolden(readBack(), "gl-instances-against-single-draws");

    // The programs are local objects, so the device has to let go of them before they are
    // destroyed.
    gl_->setGpuPrograms(nullptr, nullptr, nullptr);
    vertex.destroy();
    fragment.destroy();
    DeviceProgram* none[kGlStageCount] = {};
    gl_->setProgramPipeline(none);
    gl_->releaseProgramSet(single);
    gl_->releaseProgramSet(colour);
    for (MeshDrawData& d : data) MeshDrawData::release(d);
    if (ownsNames) destroyPropertyNameRegistry();
}

}  // namespace
}  // namespace engine::test

namespace engine::test {
namespace {

// A two-bone, blend-shaped square posed by transform bones: the left edge on
// bone 0, the right edge on bone 1 (moved right and up), the top-right
// corner lifted further by a blend shape at half weight. Skinned on the
// processor through the device's buffer fill and drawn by the deformed node.
TEST_F(RendererGlTest, DeformedMeshSkinnedThroughTheFillAndDrawnByItsNode) {
    MeshAsset* mesh = texturedMesh(false);
    BoneWeightRecord records[4];
    // Corners 1 and 2 are the ones at x = 1. The full weight set below makes each corner follow a
    // single bone without blending.
    for (int32_t v : {1, 2}) records[v].boneIndex[0] = 1;
    for (BoneWeightRecord& record : records) record.weight[0] = 1.0f;
    ASSERT_TRUE(mesh->setBoneWeights(records, 4));
    // With identity bind poses mesh space and bone space coincide, so a bone's matrix places its
    // corners directly.
    const Matrix4x4 poses[2] = {Matrix4x4::identity(), Matrix4x4::identity()};
    mesh->setBindPoses(poses, 2);
    BlendShapeVertex lift;
    lift.position = {0, 0.5f, 0};
    // Corner 2 is (1, 1). At half weight it rises by 0.25, and bone 1 then takes it to x = 1.4 -
    // 0.6 = 0.8 and y = 1.25 x 1.4 - 0.6 = 1.15, just past the top of the image.
    lift.index = 2;
    mesh->blendShapes().vertices.push_back(lift);
    mesh->blendShapes().frames.push_back(BlendShapeFrame{0, 1, 0, 0});
    BlendShapeChannel channel;
    makeBlendShapeChannel("lift", 0, 1, channel);
    mesh->blendShapes().channels.push_back(std::move(channel));
    // Full effect is at 100, so the weight of 50 set on the renderer applies half of the shape.
    mesh->blendShapes().fullWeights.push_back(100.0f);
    // texturedMesh has already uploaded the plain square; bones and blend shape were added since,
    // so it is uploaded again.
    mesh->uploadToDevice();

    GameEntity* entity = entityNamed("deformed");
    auto* renderer = make<DeformableMeshRenderer>(*DeformableMeshRenderer::staticDescriptor());
    renderer->resetToDefaults();
    renderer->setMaterialCount(2);
    entity->addComponent(renderer);
    renderer->setMesh(mesh);
    renderer->setBlendShapeWeight(0, 50.0f);
    DynamicArray<ObjectReference> bones(kMemSmallArray);
    const Vector3 places[2] = {{-0.8f, -0.8f, 0.0f}, {-0.6f, -0.6f, 0.0f}};
    for (const Vector3& place : places) {
        GameEntity* bone = entityNamed("bone");
        bone->getTransform()->setLocalScale(Vector3{1.4f, 1.4f, 1.0f});
        bone->getTransform()->setLocalPosition(place);
        // The position in this list is the bone index used in the weights, so the first place
        // belongs to bone 0.
        bones.push_back(ObjectReference{bone->getTransform()->getInstanceId()});
    }
    renderer->setBones(bones);
    renderer->onEntityBecameVisible();

    RenderItemQueue queue(kMemFrame);
    queue.resize(1);
    // The writer draws on the queue's block pool, so what it writes must not be used after the
    // queue is cleared.
    GrowableBlockBuffer writer(&queue.blockPool());
    ASSERT_EQ(renderer->addRenderNode(queue, RenderNodeFillRequest{renderer, 0.0f, 0, &writer}), 0);
    const RenderNode& node = queue.node(0);
    for (int32_t material = 0; material < 2; ++material) {
        bindMaterial(material);
        // Material and submesh numbers match here. Unlike the rigid node test, no world matrix is
        // set: the entity was not moved, and the bones supply the placement.
        EXPECT_TRUE(node.drawCallback(queue.nodes(), 0, channels_, material));
    }
    queue.clear();
    // Follows the queue's clearing, so the node is gone before its renderer is prepared for
    // destruction.
    renderer->prepareForDestruction();
    golden::expectMatchesGolden(readBack(), "gl-deformed-mesh");
}

// Positions and vertex colours, for line vertices in world space near the origin.
constexpr const char* kLineVertex =
    "#version 450\n"
    "out gl_PerVertex { vec4 gl_Position; };\n"
    "layout(location = 0) in vec3 position;\n"
    "layout(location = 2) in vec4 colour;\n"
    "layout(location = 0) out vec4 shade;\n"
    "void main() {\n"
    "    shade = vec4(colour.rgb, 1.0);\n"
    "    gl_Position = vec4(position.xy * 0.3, 0.0, 1.0);\n"
    "}\n";

constexpr const char* kLineShade =
    "#version 450\n"
    "layout(location = 0) in vec4 shade;\n"
    "layout(location = 0) out vec4 result;\n"
    "void main() { result = shade; }\n";

// A global because the trail clock is a plain function pointer and cannot carry state of its own.
float gTrailNow = 0.0f;
float trailTestClock() { return gTrailNow; }

// Identity matrices and a fixed change counter: the view is the same whenever it is asked for.
class StillGlCamera final : public CameraView {
public:
    const Matrix4x4& getWorldToCameraMatrix() const override { return view; }
    const Matrix4x4& getWorldToClipMatrix() const override { return view; }
    Vector3 getWorldPosition() const override { return {}; }
    uint32_t getChangeCounter() const override { return 1; }
    Matrix4x4 view = Matrix4x4::identity();
};

TEST_F(RendererGlTest, ATrailRecordedOverScriptedFramesDrawnThroughItsNode) {
    // The fixture starts no scheduler, so the test creates one for the geometry jobs and destroys
    // it at the end.
    createJobScheduler(nullptr, "trail-gl", 2);
    installGeometryBufferPoolFactory();
    beginGeometryBufferFrame();
    auto* pool = static_cast<DeviceGeometryBufferPool*>(gl_->getDynamicGeometryBuffer());
    ASSERT_NE(pool, nullptr);
    pool->beginFrame(geometryBufferFrameNumber());
    DeviceProgram* line[kGlStageCount] = {createDeviceProgramForType(15, kLineVertex, nullptr),
                                          createDeviceProgramForType(16, kLineShade, nullptr)};
    ASSERT_TRUE(line[0] != nullptr && line[0]->isValid() && line[1] != nullptr && line[1]->isValid());
    // Replaces the fixture's texturing programs in the pipeline; those remain owned by the fixture
    // and are released in TearDown.
    gl_->setProgramPipeline(line);

    // Reset before the clock is installed, so the trail never sees a time left over from
    // elsewhere.
    gTrailNow = 0.0f;
    setTrailClock(&trailTestClock);
    GameEntity* entity = entityNamed("comet");
    auto* trail = make<GeometryRenderer>(*GeometryRenderer::staticDescriptor());
    trail->resetToDefaults();
    entity->addComponent(trail);
    trail->setPointLifetime(0.55f);
    trail->setMinPointSpacing(0.2f);
    trail->editLineParameters().widthScale = 0.6f;
    trail->editLineParameters().capSteps = 2;
    const GradientColorKey colours[2] = {{ColorRGBAf(1, 1, 1, 1), 0.0f}, {ColorRGBAf(1, 0, 0.5f, 1), 1.0f}};
    const GradientAlphaKey alphas[2] = {{1.0f, 0.0f}, {1.0f, 1.0f}};
    trail->editLineParameters().colourProfile.setKeys(colours, 2, alphas, 2);
    // Puts the trail in the queue that processPendingRenderers works through in the loop below.
    trail->queueForUpdate(true);
    // Twelve frames along a spiral; the oldest points have expired by the end.
    for (int i = 0; i < 12; ++i) {
        const float a = 0.5f * float(i);
        // Time advances before the move, so the first point is recorded at 0.1 and the last at
        // 1.2.
        gTrailNow += 0.1f;
        // The radius grows from 0.8 to 2.45, and neighbouring positions lie more than the 0.2
        // minimum spacing apart, so each frame adds a point. Scaled by 0.3, the outermost centre
        // is at most 0.735 from the middle of the image.
        entity->getTransform()->setLocalPosition(
            Vector3{std::cos(a) * (0.8f + 0.15f * float(i)), std::sin(a) * (0.8f + 0.15f * float(i)), -5.0f});
        processPendingRenderers(true);
    }
    // Removes the test clock as soon as recording is over, before any check can end the test
    // early.
    setTrailClock(nullptr);
    // At time 1.2 a lifetime of 0.55 keeps points recorded after 0.65: those of 0.7, 0.8, 0.9,
    // 1.0, 1.1 and 1.2.
    EXPECT_EQ(trail->pointCount(), 6);
    trail->updateBounds();

    StillGlCamera camera;
    RendererDrawInfo* visible[1] = {trail};
    const CameraView* view = &camera;
    // No camera pass runs here, so the test itself announces the visible trail to the registered
    // callbacks, before asking for its node. The argument types are spelled out because deduction
    // would give other ones, such as a pointer without the const.
    getCallbackHub().rendererList(5).invokeAll<RendererDrawInfo* const*, int32_t, const CameraView*,
                                               const Matrix4x4*>(visible, 1, view, &camera.view);
    RenderItemQueue queue(kMemFrame);
    queue.resize(1);
    GrowableBlockBuffer writer(&queue.blockPool());
    RenderNodeFillRequest request{trail, 0.0f, 0, &writer};
    ASSERT_EQ(trail->addRenderNode(queue, request), 0);
    const RenderNodeRunEntry run[1] = {{0, 0}};
    const uint32_t channels[1] = {channelBit(kChannelPosition) | channelBit(kChannelColor)};
    // Draws through the node's own batch callback with a run of one entry, as a larger batch would
    // be drawn.
    queue.node(0).batchDrawCallback(queue.nodes(), run, 1, channels);
    queue.clear();
    golden::expectMatchesGolden(readBack(), "gl-lines-trail-recorded");

    DeviceProgram* none[kGlStageCount] = {};
    // The line programs are unbound before release, and the pool and scheduler go here because
    // TearDown does not know of them.
    gl_->setProgramPipeline(none);
    gl_->releaseProgramSet(line[0]);
    gl_->releaseProgramSet(line[1]);
    gl_->destroyDynamicGeometryBuffer();
    destroyJobScheduler();
}

}  // namespace
}  // namespace engine::test
