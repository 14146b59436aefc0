#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/threads/JobScheduler.h"
#include "gfx/device/properties/PropertyTable.h"
#include "renderers/DrawBatching.h"
#include "renderers/MeshDrawData.h"
#include "renderers/RendererTestFixture.h"
#include "renderers/RigidMeshRenderer.h"

namespace engine::test {
namespace {

// A dynamic geometry buffer in plain memory that keeps what each draw covered.
class MemoryGeometryBuffer final : public DynamicGeometryBuffer {
public:
    struct Drawn {
        std::vector<uint8_t> vertices;
        std::vector<uint16_t> indices;
        uint32_t stride;
        uint32_t presentMask;
        int32_t topology;
    };
    bool beginChunk(uint32_t stride, uint32_t vertexCount, uint32_t indexCount, int32_t topology,
                    GeometryChunk& chunk) override {
        vertexMemory.assign(size_t(stride) * vertexCount + 16, 0xCD);
        indexMemory.assign(indexCount + 1, 0xCDCD);
        chunk.vertexPointer = vertexMemory.data();
        chunk.indexPointer = indexMemory.data();
        chunk.id = ++lastId;
        begunTopology = topology;
        return true;
    }
    void endChunk(GeometryChunk&, uint32_t, uint32_t) override {}
    void drawChunk(GeometryChunk& chunk, const uint32_t*, uint32_t presentMask, DeviceVertexDeclaration*,
                   const GeometrySubRange* ranges, int32_t count) override {
        if (calls != nullptr) calls->push_back("draw batch");
        EXPECT_EQ(chunk.id, lastId);
        ASSERT_EQ(count, 1);
        const GeometrySubRange& r = ranges[0];
        Drawn drawn{std::vector<uint8_t>(vertexMemory.begin(), vertexMemory.begin() + r.stride * r.vertexCount),
                    std::vector<uint16_t>(indexMemory.begin(), indexMemory.begin() + r.indexCount), r.stride,
                    presentMask, begunTopology};
        draws.push_back(std::move(drawn));
    }
    bool isChunkCurrent(const GeometryChunk& chunk) const override { return chunk.id == lastId; }

    std::vector<uint8_t> vertexMemory;
    std::vector<uint16_t> indexMemory;
    std::vector<Drawn> draws;
    std::vector<const char*>* calls = nullptr;  // the device's log, where one is kept
    int32_t lastId = 0;
    int32_t begunTopology = -1;
};

class BatchingDevice final : public NullDevice {
public:
    BatchingDevice() : NullDevice(0) {}
    DynamicGeometryBuffer* createDynamicGeometryBuffer() override { return new MemoryGeometryBuffer(); }
    void drawBuffers(DeviceBuffer* indexBuffer, const DrawStreamBindings::Stream* streams, int32_t,
                     const DrawRange* ranges, int32_t rangeCount, DeviceVertexDeclaration*, const uint32_t*) override {
        bufferDraws.emplace_back(ranges, ranges + rangeCount);
        drawnBuffers.emplace_back(indexBuffer, streams[0].buffer);
    }
    bool isProgramStageActive(int32_t stage) override { return tessellated && (stage == 4 || stage == 5); }
    // With logging on, the calls that make or end a batch and a single draw's matrix.
    void setBatchDrawMode(bool on) override { log(on ? "batch mode on" : "batch mode off"); }
    void scheduleGeometryJob(JobForEachFunction function, JobCompletionFunction completion,
                             GeometryJobChunkList* chunkList, uint32_t count, int32_t mode,
                             GeometryChunk* chunk) override {
        log("start jobs");
        NullDevice::scheduleGeometryJob(function, completion, chunkList, count, mode, chunk);
    }
    void finishGeometryJob(GeometryJobHandle handle) override {
        log("finish jobs");
        NullDevice::finishGeometryJob(handle);
    }
    void setPropertyOverrides(PropertyTable* table) override {
        log("property overrides");
        overrides.push_back(table);
    }
    void finishBufferUpload(RefCountedData* data, MemoryLabel label) override {
        log("give back mesh");
        NullDevice::finishBufferUpload(data, label);
    }
    void setWorldMatrixWithMode(const Matrix4x4* matrix, uint32_t transformFlags) override {
        log(matrix->m[12] == 0.0f && matrix->m[0] == 1.0f ? "identity matrix" : "node matrix");
        NullDevice::setWorldMatrixWithMode(matrix, transformFlags);
    }
    void log(const char* call) {
        if (logging) calls.push_back(call);
    }
    MemoryGeometryBuffer& buffer() { return *static_cast<MemoryGeometryBuffer*>(getDynamicGeometryBuffer()); }

    std::vector<std::vector<DrawRange>> bufferDraws;
    // Each draw's index buffer and first vertex stream.
    std::vector<std::pair<DeviceBuffer*, DeviceBuffer*>> drawnBuffers;
    bool tessellated = false;
    bool logging = false;
    std::vector<const char*> calls;
    std::vector<PropertyTable*> overrides;  // every table set, in order
};

std::vector<int32_t> gSingleDraws;
std::vector<const char*>* gSingleDrawLog = nullptr;
bool countSingleDraw(const RenderNode*, int32_t index, const uint32_t*, int32_t) {
    gSingleDraws.push_back(index);
    if (gSingleDrawLog != nullptr) gSingleDrawLog->push_back("single draw");
    return true;
}

// The draws hold the same bytes as those drawn on one thread.
void expectSameDraws(const std::vector<MemoryGeometryBuffer::Drawn>& draws,
                     const std::vector<MemoryGeometryBuffer::Drawn>& serial) {
    ASSERT_EQ(draws.size(), serial.size());
    for (size_t d = 0; d < draws.size(); ++d) {
        EXPECT_EQ(draws[d].vertices, serial[d].vertices) << d;
        EXPECT_EQ(draws[d].indices, serial[d].indices) << d;
        EXPECT_EQ(draws[d].stride, serial[d].stride) << d;
        EXPECT_EQ(draws[d].topology, serial[d].topology) << d;
    }
}

class DrawBatchingTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        setCurrentGraphicsDevice(&batching);
        gSingleDraws.clear();
    }
    void TearDown() override {
        for (MeshDrawData& data : drawData) MeshDrawData::release(data);
        batching.releaseBaseResources();
        RendererTest::TearDown();
    }

    // A mesh of `vertexCount` vertices (x = i, y = 0 or 1 alternately, z = 0)
    // with one submesh of the topology and indices.
    MeshAsset* meshWith(uint32_t vertexCount, int32_t topology, const std::vector<uint16_t>& indices) {
        MeshAsset* mesh = makeMesh();
        std::vector<Vector3> positions(vertexCount);
        for (uint32_t i = 0; i < vertexCount; ++i) positions[i] = Vector3{float(i), float(i & 1), 0.0f};
        mesh->setVertices(positions.data(), vertexCount);
        mesh->setSubMeshCount(1, false);
        EXPECT_TRUE(mesh->setIndices16(indices.data(), uint32_t(indices.size()), 0, topology, true));
        mesh->uploadToDevice();
        return mesh;
    }

    // A batchable rigid node drawing the mesh translated by x.
    int32_t addNode(MeshAsset* mesh, float x, int32_t submesh = 0) {
        drawData.emplace_back();
        MeshDrawData::init(drawData.back(), mesh, nullptr, 0, nullptr, nullptr);
        RenderNode node;
        node.renderData.renderFlags = kRendererKindRigidMesh;
        node.renderData.localToWorld = Matrix4x4::identity();
        node.renderData.localToWorld.m[12] = x;
        node.drawData = &drawData.back();
        node.nodeFlags = kRigidNodeBatchable | kRigidNodeNotCombined;
        node.drawCallback = &countSingleDraw;
        nodes.push_back(node);
        run.push_back(RenderNodeRunEntry{int32_t(nodes.size()) - 1, submesh});
        return int32_t(nodes.size()) - 1;
    }
    void draw(uint32_t channels = channelBit(kChannelPosition)) {
        const uint32_t pass[1] = {channels};
        drawBatchedMeshRenderers(nodes.data(), run.data(), int32_t(run.size()), pass);
    }

    // The run drawn with `workers` job workers (0: on this thread alone).
    const std::vector<MemoryGeometryBuffer::Drawn>& drawOnWorkers(int32_t workers) {
        if (workers != 0) createJobScheduler(nullptr, "Batch Worker", workers);
        batching.buffer().draws.clear();
        draw();
        if (workers != 0) destroyJobScheduler();
        return batching.buffer().draws;
    }

    // The same with the device's log kept: the calls it logged.
    std::vector<std::string> drawLoggedOnWorkers(int32_t workers) {
        if (workers != 0) createJobScheduler(nullptr, "Batch Worker", workers);
        batching.buffer().draws.clear();
        batching.calls.clear();
        gSingleDraws.clear();
        batching.logging = true;
        draw();
        batching.logging = false;
        if (workers != 0) destroyJobScheduler();
        return std::vector<std::string>(batching.calls.begin(), batching.calls.end());
    }

    std::vector<float> positionsOf(const MemoryGeometryBuffer::Drawn& drawn) {
        std::vector<float> xs;
        for (size_t at = 0; at + drawn.stride <= drawn.vertices.size(); at += drawn.stride) {
            float x;
            std::memcpy(&x, drawn.vertices.data() + at, 4);
            xs.push_back(x);
        }
        return xs;
    }

    BatchingDevice batching;
    std::deque<MeshDrawData> drawData;  // nodes point into it
    std::vector<RenderNode> nodes;
    std::vector<RenderNodeRunEntry> run;
};

TEST(DrawBatchingRules, CountsMasksAndBudgets) {
    struct MaskCase {
        uint32_t in, out;
    };
    for (const MaskCase& c : {MaskCase{0x01, 0x01}, MaskCase{0x04 | 0x01, 0x05}, MaskCase{0x04 | 0x40, 0x7C},
                              MaskCase{0x08 | 0x20 | 0x80, 0x38 | 0x80}, MaskCase{0x83, 0x83}}) {
        EXPECT_EQ(extendBatchChannelMask(c.in), c.out) << c.in;
    }
    // The three strips of 5, 4 and 4 indices write 6 + 6 + 6.
    EXPECT_EQ(batchedIndexCount(kTopologyTriangleStrip, 5, false), 6u);
    EXPECT_EQ(batchedIndexCount(kTopologyTriangleStrip, 4, true), 6u);
    EXPECT_EQ(batchedIndexCount(kTopologyTriangleStrip, 5, true), 8u);
    EXPECT_EQ(batchedIndexCount(kTopologyQuads, 8, true), 12u);
    EXPECT_EQ(batchedIndexCount(kTopologyTriangles, 9, true), 9u);
    for (auto [workers, budget] : {std::pair{0, 32000u}, {1, 32000u}, {4, 8000u}, {8, 4000u}, {15, 4000u}})
        EXPECT_EQ(batchJobIndexBudget(workers), budget) << workers;
    // A batch's job blocks: 64 meshes each, those the budget closes, and the open one.
    struct CapacityCase {
        int32_t meshes;
        uint32_t budget;
        uint32_t blocks;
    };
    const CapacityCase capacities[] = {{900, 32000, 15}, {900, 4571, 22}, {20, 4571, 8},
                                       {5, 4000, 5},     {0, 4000, 1},    {10000, 4000, 88}};
    for (const CapacityCase& c : capacities)
        EXPECT_EQ(batchJobBlockCapacity(c.meshes, c.budget), c.blocks) << c.meshes << " " << c.budget;
}

TEST(DrawBatchingRules, IndicesAreRebasedPerHalfAndStripsStitched) {
    // 0xFFFF + 1 wraps to 0 without carrying into its neighbour.
    const uint16_t source[5] = {10, 0xFFFE, 12, 13, 14};
    uint16_t out[8] = {};
    EXPECT_EQ(copyIndicesRebased(out, source, 4, 10, 11, false, false, 0), 4u);
    EXPECT_EQ(std::vector<uint16_t>(out, out + 4), (std::vector<uint16_t>{11, 0xFFFF, 13, 14}));
    EXPECT_EQ(copyIndicesRebased(out, source + 2, 3, 12, 12, false, false, 0), 3u);
    EXPECT_EQ(std::vector<uint16_t>(out, out + 3), (std::vector<uint16_t>{12, 13, 14}));
    // A following odd strip: previous index, its own first, its indices, its last once more.
    EXPECT_EQ(copyIndicesRebased(out, source + 2, 3, 12, 20, true, true, 7), 6u);
    EXPECT_EQ(std::vector<uint16_t>(out, out + 6), (std::vector<uint16_t>{7, 20, 20, 21, 22, 22}));
    const uint16_t quads[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    uint16_t triangles[12] = {};
    EXPECT_EQ(copyQuadIndicesAsTriangles(triangles, quads, 8, 0, 100), 12u);
    EXPECT_EQ(std::vector<uint16_t>(triangles, triangles + 12),
              (std::vector<uint16_t>{100, 101, 102, 100, 102, 103, 104, 105, 106, 104, 106, 107}));
}

TEST(DrawBatchingRules, AppendedGeometryIsTransformedFilledAndRebased) {
    // Three vertices of a position and a colour word; the colour is copied.
    struct SourceVertex {
        float position[3];
        uint32_t color;
    };
    const SourceVertex vertices[3] = {{{0, 0, 0}, 0x11223344u}, {{1, 0, 0}, 0x55667788u}, {{0, 1, 0}, 0x99AABBCCu}};
    const uint16_t indices[3] = {0, 2, 1};
    AppendedGeometry geometry;
    geometry.vertices = reinterpret_cast<const uint8_t*>(vertices);
    geometry.stride = sizeof(SourceVertex);
    geometry.vertexCount = 3;
    geometry.copySource = geometry.vertices + 12;
    geometry.copyStride = sizeof(SourceVertex);
    geometry.copyBytes = 4;
    geometry.indices = indices;
    geometry.indexCount = 3;
    Matrix4x4 matrix = Matrix4x4::identity();
    matrix.m[0] = 2.0f;
    matrix.m[12] = 1.0f, matrix.m[13] = 2.0f, matrix.m[14] = 3.0f;
    const uint32_t normalAndTangent = channelBit(kChannelNormal) | channelBit(kChannelTangent);
    struct Case {
        uint32_t mask;
        uint32_t base;
        uint32_t stride;  // position, [normal], colour, [tangent]
        std::vector<uint16_t> indices;
    };
    for (const Case& c : {Case{0, 0, 16, {0, 2, 1}}, Case{normalAndTangent, 7, 44, {7, 9, 8}}}) {
        uint8_t out[3 * 44 + 4] = {};
        uint16_t written[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
        uint16_t* indexOut = written;
        uint8_t* end = appendTransformedGeometry(out, indexOut, matrix, geometry, c.base, c.mask);
        EXPECT_EQ(end - out, ptrdiff_t(3 * c.stride)) << c.mask;
        EXPECT_EQ(indexOut - written, 3);
        EXPECT_EQ(std::vector<uint16_t>(written, written + 3), c.indices);
        EXPECT_EQ(written[3], 0xFFFF);  // nothing past the appended indices
        float second[3];
        std::memcpy(second, out + c.stride, 12);  // vertex 1: (1, 0, 0) scaled and moved
        EXPECT_EQ(second[0], 3.0f);
        EXPECT_EQ(second[1], 2.0f);
        EXPECT_EQ(second[2], 3.0f);
        const bool filled = c.mask != 0;
        uint32_t color = 0;
        std::memcpy(&color, out + c.stride + (filled ? 24 : 12), 4);
        EXPECT_EQ(color, 0x55667788u);
        if (!filled) continue;
        float normal[3], tangent[4];
        std::memcpy(normal, out + c.stride + 12, 12);
        std::memcpy(tangent, out + c.stride + 28, 16);
        EXPECT_EQ(normal[2], 1.0f);  // the default normal, rotated
        EXPECT_EQ(tangent[3], 1.0f);
    }
}

TEST_F(DrawBatchingTest, MeshSizeLimits) {
    MeshAsset* mesh = meshWith(301, kTopologyTriangles, {0, 1, 2});
    const MeshSharedData& shared = *mesh->sharedData();
    const uint32_t one = channelBit(kChannelPosition);
    const uint32_t four = 0x0F;
    EXPECT_TRUE(canDynamicBatchMesh(one, 300, shared));
    EXPECT_FALSE(canDynamicBatchMesh(one, 301, shared));
    EXPECT_TRUE(canDynamicBatchMesh(four, 225, shared));
    EXPECT_FALSE(canDynamicBatchMesh(four, 226, shared));
}

TEST_F(DrawBatchingTest, TwoMeshesBecomeOneTransformedDraw) {
    MeshAsset* mesh = meshWith(4, kTopologyTriangles, {0, 1, 2, 0, 2, 3});
    const int32_t before = mesh->sharedData()->referenceCount();
    addNode(mesh, 10.0f);
    addNode(mesh, 20.0f);
    draw();
    EXPECT_TRUE(gSingleDraws.empty());
    ASSERT_EQ(batching.buffer().draws.size(), 1u);
    const auto& drawn = batching.buffer().draws[0];
    EXPECT_EQ(drawn.stride, 12u);
    EXPECT_EQ(positionsOf(drawn), (std::vector<float>{10, 11, 12, 13, 20, 21, 22, 23}));
    EXPECT_EQ(drawn.indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    const Matrix4x4 identity = Matrix4x4::identity();
    EXPECT_EQ(std::memcmp(batching.getWorldMatrix(), &identity, sizeof(Matrix4x4)), 0);
    // The references the batch took are handed back once it is drawn.
    EXPECT_EQ(mesh->sharedData()->referenceCount(), before + 2);
}

TEST_F(DrawBatchingTest, QuadsAreDrawnAsTriangles) {
    MeshAsset* mesh = meshWith(8, kTopologyQuads, {0, 1, 2, 3, 4, 5, 6, 7});
    addNode(mesh, 0.0f);
    addNode(mesh, 0.0f);
    draw();
    ASSERT_EQ(batching.buffer().draws.size(), 1u);
    const auto& drawn = batching.buffer().draws[0];
    EXPECT_EQ(drawn.topology, kTopologyTriangles);
    ASSERT_EQ(drawn.indices.size(), 24u);
    EXPECT_EQ(std::vector<uint16_t>(drawn.indices.begin() + 12, drawn.indices.begin() + 18),
              (std::vector<uint16_t>{8, 9, 10, 8, 10, 11}));
}

TEST_F(DrawBatchingTest, StripsOfFiveFourAndFourWriteEighteenIndices) {
    MeshAsset* five = meshWith(5, kTopologyTriangleStrip, {0, 1, 2, 3, 4});
    MeshAsset* four = meshWith(4, kTopologyTriangleStrip, {0, 1, 2, 3});
    addNode(five, 0.0f);
    addNode(four, 0.0f);
    addNode(four, 0.0f);
    draw();
    ASSERT_EQ(batching.buffer().draws.size(), 1u);
    EXPECT_EQ(batching.buffer().draws[0].indices,
              (std::vector<uint16_t>{0, 1, 2, 3, 4, 4, 4, 5, 5, 6, 7, 8, 8, 9, 9, 10, 11, 12}));
}

// Strips spread over several jobs: each job's first stitching index comes
// from its inputs and matches what one pass over all meshes writes, with the
// jobs run inline or on workers.
TEST_F(DrawBatchingTest, StripBatchAcrossJobsStitchesAtEveryBoundary) {
    MeshAsset* odd = meshWith(3, kTopologyTriangleStrip, {2, 1, 0});
    MeshAsset* even = meshWith(4, kTopologyTriangleStrip, {3, 0, 1, 2});
    const int32_t count = 150;  // three jobs: 64, 64, 22
    for (int32_t i = 0; i < count; ++i) addNode(i % 3 == 0 ? odd : even, float(i));
    std::vector<uint16_t> expected;
    std::vector<float> firstX;
    uint32_t base = 0;
    for (int32_t i = 0; i < count; ++i) {
        const std::vector<uint16_t> own = i % 3 == 0 ? std::vector<uint16_t>{2, 1, 0} : std::vector<uint16_t>{3, 0, 1, 2};
        if (base != 0) {
            expected.push_back(expected.back());
            expected.push_back(uint16_t(own[0] + base));
        }
        for (uint16_t index : own) expected.push_back(uint16_t(index + base));
        if (own.size() % 2 == 1) expected.push_back(expected.back());
        firstX.push_back(float(i));
        base += uint32_t(i % 3 == 0 ? 3 : 4);
    }
    for (int32_t workers : {0, 3}) {
        SCOPED_TRACE(workers);
        if (workers != 0) createJobScheduler(nullptr, "Batch Worker", workers);
        batching.buffer().draws.clear();
        draw();
        if (workers != 0) destroyJobScheduler();
        ASSERT_EQ(batching.buffer().draws.size(), 1u);
        const auto& drawn = batching.buffer().draws[0];
        EXPECT_EQ(drawn.indices, expected);
        // Each mesh's first vertex sits at x = its translation.
        const std::vector<float> xs = positionsOf(drawn);
        ASSERT_EQ(xs.size(), size_t(base));
        uint32_t at = 0;
        for (int32_t i = 0; i < count; ++i) {
            EXPECT_EQ(xs[at], firstX[size_t(i)]) << i;
            at += i % 3 == 0 ? 3 : 4;
        }
    }
}

// A run longer than one batch: each batch's jobs run while the next one is
// collected, and it is drawn once that one is full. The draws, their bytes
// and their order are those of the run drawn without workers, whatever the
// worker count, and every reference the batches took is handed back.
TEST_F(DrawBatchingTest, RunOfSeveralBatchesDrawsTheSameBytesOnAnyWorkerCount) {
    // 3,000 indices per mesh: ten meshes fill a batch, the eleventh starts the next.
    std::vector<uint16_t> indices(3000);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint16_t((i * 7) % 100);
    MeshAsset* mesh = meshWith(100, kTopologyTriangles, indices);
    const int32_t before = mesh->sharedData()->referenceCount();
    const int32_t count = 45;
    for (int32_t i = 0; i < count; ++i) addNode(mesh, float(i * 1000));
    std::vector<MemoryGeometryBuffer::Drawn> serial;
    for (int32_t workers : {0, 1, 3, 7}) {
        SCOPED_TRACE(workers);
        const auto& draws = drawOnWorkers(workers);
        ASSERT_EQ(draws.size(), 5u);  // 10, 10, 10, 10 and 5 meshes
        EXPECT_TRUE(gSingleDraws.empty());
        EXPECT_EQ(mesh->sharedData()->referenceCount(), before + count);
        for (size_t d = 0; d < draws.size(); ++d) {
            const std::vector<float> xs = positionsOf(draws[d]);
            ASSERT_EQ(xs.size(), d + 1 < draws.size() ? 1000u : 500u);
            // The batch's first mesh is node 10 * d, translated by its index.
            EXPECT_EQ(xs[0], float(d * 10 * 1000)) << d;
            EXPECT_EQ(xs.back(), float((d * 10 + xs.size() / 100 - 1) * 1000 + 99)) << d;
        }
        if (workers == 0)
            serial = draws;
        else
            expectSameDraws(draws, serial);
    }
}

// A batch's header holds only the job blocks a batch of the run can fill,
// yet batches still end where the index limit ends them: runs whose blocks
// close at 64 meshes and runs whose blocks the job budget closes, on worker
// counts that give different budgets.
TEST_F(DrawBatchingTest, BatchesEndAtTheIndexLimitWhateverFillsTheirBlocks) {
    struct Case {
        const char* name;
        uint32_t vertices;
        uint32_t indices;
        int32_t count;
        std::vector<size_t> batches;  // meshes per draw
    };
    const Case cases[] = {
        // 36 indices: 888 meshes stay below 32,000 indices, in 14 blocks.
        {"cubes", 24, 36, 900, {888, 12}},
        // 4,572 indices: a block each at seven workers, six meshes a batch.
        {"budget-sized", 300, 4572, 20, {6, 6, 6, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> indices(c.indices);
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint16_t((i * 7) % c.vertices);
        MeshAsset* mesh = meshWith(c.vertices, kTopologyTriangles, indices);
        nodes.clear();
        run.clear();
        for (int32_t i = 0; i < c.count; ++i) addNode(mesh, float(i));
        for (int32_t workers : {0, 3, 7}) {
            SCOPED_TRACE(workers);
            const auto& draws = drawOnWorkers(workers);
            ASSERT_EQ(draws.size(), c.batches.size());
            size_t first = 0;
            for (size_t d = 0; d < draws.size(); ++d) {
                EXPECT_EQ(draws[d].indices.size(), c.batches[d] * c.indices) << d;
                const std::vector<float> xs = positionsOf(draws[d]);
                ASSERT_EQ(xs.size(), c.batches[d] * c.vertices) << d;
                EXPECT_EQ(xs[0], float(first)) << d;  // the batch's first node, at x = its index
                first += c.batches[d];
            }
            EXPECT_TRUE(gSingleDraws.empty());
        }
    }
}

// The scan counts a quad mesh's stored indices, the batch the triangles it
// writes, half as many again: quads the scan takes into one batch are split
// by the index limit. Every batch of them applies the first entry's property
// overrides (none where it has none), not those of the entry after a split.
TEST_F(DrawBatchingTest, BatchesTheIndexLimitSplitsOffApplyTheFirstEntrysOverrides) {
    std::vector<uint16_t> indices(4000);  // 1,000 quads: 6,000 triangle indices
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint16_t((i * 7) % 100);
    MeshAsset* mesh = meshWith(100, kTopologyQuads, indices);
    PropertyTable first(kMemDefault);
    PropertyTable other(kMemDefault);
    struct Case {
        const char* name;
        PropertyTable* firstTable;
        PropertyTable* secondSplitTable;  // of the split-off batch's second entry
        std::vector<PropertyTable*> applied;
    };
    const Case cases[] = {
        // The run's start sets the first entry's table, then each batch does.
        {"the first entry has overrides", &first, &other, {&first, &first, &first}},
        {"only an entry of the split-off batch has them", nullptr, &other, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nodes.clear();
        run.clear();
        for (int32_t i = 0; i < 8; ++i) addNode(mesh, float(i * 1000));
        nodes[0].renderData.propertyOverrides = c.firstTable;
        nodes[6].renderData.propertyOverrides = c.secondSplitTable;
        for (int32_t workers : {0, 3}) {
            SCOPED_TRACE(workers);
            batching.overrides.clear();
            const auto& draws = drawOnWorkers(workers);
            ASSERT_EQ(draws.size(), 2u);  // 5 meshes (30,000 indices), then 3
            EXPECT_EQ(positionsOf(draws[1]).size(), 300u);
            EXPECT_EQ(batching.overrides, c.applied);
        }
    }
}

// The scan describes the entries after a full batch while that batch's jobs
// run; the batch is drawn and its references given back before anything that
// follows reaches the device: the next batch, a single draw, another mesh's
// batch. The device's calls are those of each batch drawn at once, in order,
// on any worker count.
TEST_F(DrawBatchingTest, BatchInFlightIsDrawnBeforeWhatFollows) {
    std::vector<uint16_t> indices(3000);  // ten meshes fill a batch
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint16_t((i * 7) % 100);
    MeshAsset* first = meshWith(100, kTopologyTriangles, indices);
    MeshAsset* second = meshWith(100, kTopologyTriangles, indices);
    for (int32_t i = 0; i < 12; ++i) addNode(first, float(i + 1));
    nodes[addNode(first, 50.0f)].renderData.transformTypeFlags = 4u;  // mirrored: drawn alone
    for (int32_t i = 0; i < 2; ++i) addNode(second, float(i + 60));
    const auto batchOf = [](int32_t meshes, std::vector<const char*>& out) {
        for (const char* call : {"batch mode on", "start jobs", "finish jobs", "identity matrix", "draw batch"})
            out.push_back(call);
        for (int32_t i = 0; i < meshes; ++i) out.push_back("give back mesh");
        out.push_back("batch mode off");
    };
    std::vector<const char*> expected;
    batchOf(10, expected);
    batchOf(2, expected);
    expected.push_back("node matrix");
    expected.push_back("single draw");
    batchOf(2, expected);
    batching.buffer().calls = &batching.calls;
    gSingleDrawLog = &batching.calls;
    for (int32_t workers : {0, 3}) {
        SCOPED_TRACE(workers);
        EXPECT_EQ(drawLoggedOnWorkers(workers), std::vector<std::string>(expected.begin(), expected.end()));
        EXPECT_EQ(gSingleDraws, std::vector<int32_t>{12});
    }
    gSingleDrawLog = nullptr;
    batching.buffer().calls = nullptr;
}

// A run handed over in parts, each part a fresh copy of the run so far (as a
// growing list moves), makes the calls of the whole run in the same order,
// draws the same bytes and the same single and static draws, on any part
// size and worker count; a batch's jobs start as soon as a part closes it.
TEST_F(DrawBatchingTest, RunHandedOverInPartsMakesTheCallsOfTheWholeRun) {
    std::vector<uint16_t> indices(3000);  // ten meshes fill a batch
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint16_t((i * 7) % 100);
    MeshAsset* first = meshWith(100, kTopologyTriangles, indices);
    MeshAsset* second = meshWith(100, kTopologyTriangles, indices);
    MeshAsset* small = meshWith(4, kTopologyTriangles, {0, 1, 2, 0, 2, 3});
    for (int32_t i = 0; i < 12; ++i) addNode(first, float(i + 1));
    nodes[addNode(first, 50.0f)].renderData.transformTypeFlags = 4u;  // mirrored: drawn alone
    for (int32_t i = 0; i < 2; ++i) addNode(second, float(i + 60));
    nodes[addNode(small, 70.0f)].nodeFlags = kRigidNodeNotCombined;  // never batched
    for (int32_t i = 0; i < 3; ++i) nodes[addNode(small, float(i + 80))].renderData.combinedSubmeshCount = 1;
    for (int32_t i = 0; i < 25; ++i) addNode(small, float(i + 90));
    const int32_t count = int32_t(run.size());
    const uint32_t pass[1] = {channelBit(kChannelPosition)};
    batching.buffer().calls = &batching.calls;
    gSingleDrawLog = &batching.calls;
    struct Drawn {
        std::vector<std::string> calls;
        std::vector<MemoryGeometryBuffer::Drawn> batches;
        std::vector<std::vector<DrawRange>> bufferDraws;
        std::vector<int32_t> singles;
        bool startedBeforeTheEnd = false;
    };
    // part 0: the whole run at once.
    const auto drawInParts = [&](int32_t workers, int32_t part) {
        if (workers != 0) createJobScheduler(nullptr, "Batch Worker", workers);
        batching.buffer().draws.clear();
        batching.calls.clear();
        batching.bufferDraws.clear();
        gSingleDraws.clear();
        batching.logging = true;
        Drawn out;
        if (part == 0) {
            drawBatchedMeshRenderers(nodes.data(), run.data(), count, pass);
        } else {
            const RenderNodeBatchStream& stream = meshRunBatchStream();
            void* state = stream.begin(pass);
            for (int32_t given = part; given < count + part; given += part) {
                const int32_t n = std::min(given, count);
                const std::vector<RenderNodeRunEntry> copy(run.begin(), run.begin() + n);
                stream.draw(state, nodes.data(), copy.data(), n, n == count);
                // The first batch (ten meshes) closes with the eleventh entry.
                if (n >= 11 && n < count && !out.startedBeforeTheEnd)
                    out.startedBeforeTheEnd =
                        std::find(batching.calls.begin(), batching.calls.end(), std::string_view("start jobs")) !=
                        batching.calls.end();
            }
            stream.end(state);
        }
        batching.logging = false;
        if (workers != 0) destroyJobScheduler();
        out.calls.assign(batching.calls.begin(), batching.calls.end());
        out.batches = batching.buffer().draws;
        out.bufferDraws = batching.bufferDraws;
        out.singles = gSingleDraws;
        return out;
    };
    // Marked: every node carries the scan's flag as the rigid builder sets
    // it (neither combined nor mirrored, whether batchable or not), which
    // lets the scan take it on its flags; the calls stay the unmarked run's.
    const auto mark = [&](bool marked) {
        for (RenderNode& node : nodes) node.batchScanFlags = marked ? rigidBatchScanFlags(node.renderData) : 0u;
    };
    Drawn unmarked[2];
    for (const auto& [workers, marked] :
         {std::pair{0, false}, std::pair{3, false}, std::pair{0, true}, std::pair{3, true}}) {
        SCOPED_TRACE(testing::Message() << workers << (marked ? " workers, marked" : " workers"));
        mark(marked);
        const Drawn whole = drawInParts(workers, 0);
        ASSERT_EQ(whole.batches.size(), 4u);  // 10 and 2 of the first mesh, 2 of the second, 25 small
        EXPECT_EQ(whole.bufferDraws.size(), 1u);  // the static run
        EXPECT_EQ(whole.singles, (std::vector<int32_t>{12, 15}));
        Drawn& reference = unmarked[workers != 0 ? 1 : 0];
        if (!marked) reference = whole;
        EXPECT_EQ(whole.calls, reference.calls);
        expectSameDraws(whole.batches, reference.batches);
        for (int32_t part : {1, 2, 3, 10, 64}) {
            SCOPED_TRACE(part);
            const Drawn parts = drawInParts(workers, part);
            EXPECT_EQ(parts.calls, whole.calls);
            expectSameDraws(parts.batches, whole.batches);
            ASSERT_EQ(parts.bufferDraws.size(), whole.bufferDraws.size());
            for (size_t d = 0; d < whole.bufferDraws.size(); ++d) {
                ASSERT_EQ(parts.bufferDraws[d].size(), whole.bufferDraws[d].size());
                for (size_t r = 0; r < whole.bufferDraws[d].size(); ++r)
                    EXPECT_EQ(std::memcmp(&parts.bufferDraws[d][r], &whole.bufferDraws[d][r], sizeof(DrawRange)), 0);
            }
            EXPECT_EQ(parts.singles, whole.singles);
            EXPECT_EQ(parts.startedBeforeTheEnd, part < count);
        }
    }
    gSingleDrawLog = nullptr;
    batching.buffer().calls = nullptr;
}

// The scan's next batch is collected while the batch before it is still in
// flight, which is drawn only before the collected one's first device call;
// the writer may itself split a batch the scan ended (quads count six
// indices where the scan counts four), and that split may come while the
// batch before is still in flight. The device's calls are those of each batch
// drawn at once, the bytes those drawn on this thread alone, and every
// reference taken is given back.
TEST_F(DrawBatchingTest, NextBatchIsCollectedWhileTheLastIsInFlight) {
    struct Case {
        const char* name;
        int32_t topology;
        uint32_t indices;  // per mesh, of 100 vertices
        int32_t count;
        std::vector<std::vector<int32_t>> batches;  // per batch the scan ends: the meshes per draw
    };
    const Case cases[] = {
        // 3,000 indices: ten meshes fill a batch, the eleventh starts the next.
        {"full batches and two meshes", kTopologyTriangles, 3000, 22, {{10}, {10}, {2}}},
        // 500 quads: the scan takes 16 meshes (32,000 indices), the writer 10 and 6.
        {"quads split by the writer", kTopologyQuads, 2000, 36, {{10, 6}, {10, 6}, {4}}},
        // 400 quads: the scan takes 20 meshes, the writer 13 and 7.
        {"smaller quads split by the writer", kTopologyQuads, 1600, 45, {{13, 7}, {13, 7}, {5}}},
    };
    batching.buffer().calls = &batching.calls;
    gSingleDrawLog = &batching.calls;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> indices(c.indices);
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint16_t((i * 7) % 100);
        MeshAsset* mesh = meshWith(100, c.topology, indices);
        const int32_t before = mesh->sharedData()->referenceCount();
        nodes.clear();
        run.clear();
        for (int32_t i = 0; i < c.count; ++i) addNode(mesh, float(i * 1000));
        std::vector<const char*> expected;
        size_t drawCount = 0;
        for (const std::vector<int32_t>& parts : c.batches) {
            expected.push_back("batch mode on");
            expected.push_back("start jobs");
            int32_t meshes = 0;
            for (size_t p = 0; p < parts.size(); ++p) {
                for (const char* call : {"finish jobs", "identity matrix", "draw batch"}) expected.push_back(call);
                if (p + 1 < parts.size()) expected.push_back("start jobs");
                meshes += parts[p];
            }
            for (int32_t i = 0; i < meshes; ++i) expected.push_back("give back mesh");
            expected.push_back("batch mode off");
            drawCount += parts.size();
        }
        std::vector<MemoryGeometryBuffer::Drawn> serial;
        for (int32_t workers : {0, 1, 3, 7}) {
            SCOPED_TRACE(workers);
            EXPECT_EQ(drawLoggedOnWorkers(workers), std::vector<std::string>(expected.begin(), expected.end()));
            EXPECT_TRUE(gSingleDraws.empty());
            EXPECT_EQ(mesh->sharedData()->referenceCount(), before + c.count);
            const auto& draws = batching.buffer().draws;
            ASSERT_EQ(draws.size(), drawCount);
            // Every mesh once, in order: the draws' first and last positions.
            size_t first = 0;
            size_t d = 0;
            for (const std::vector<int32_t>& parts : c.batches) {
                for (int32_t meshes : parts) {
                    const std::vector<float> xs = positionsOf(draws[d]);
                    ASSERT_EQ(xs.size(), size_t(meshes) * 100) << d;
                    EXPECT_EQ(xs[0], float(first * 1000)) << d;
                    EXPECT_EQ(xs.back(), float((first + meshes - 1) * 1000 + 99)) << d;
                    first += size_t(meshes);
                    ++d;
                }
            }
            if (workers == 0)
                serial = draws;
            else
                expectSameDraws(draws, serial);
        }
    }
    gSingleDrawLog = nullptr;
    batching.buffer().calls = nullptr;
}

// The scan answers an entry that repeats the last one's submesh through the
// same set-up without checking it again: in runs that mix submeshes, words,
// channels, mirrored and unbatchable entries, every entry still ends where
// its own checks put it. Each number is a batch of that many vertices, -1 a
// draw through the entry's callback.
TEST_F(DrawBatchingTest, RepeatedSubmeshesAreAnsweredAsTheirOwnChecksWould) {
    MeshAsset* plain = uploadedMesh({kTopologyTriangles});
    MeshAsset* twoTopologies = uploadedMesh({kTopologyTriangles, kTopologyTriangleStrip});
    MeshAsset* withUv = uploadedMesh({kTopologyTriangles}, true);
    MeshAsset* quads = uploadedMesh({kTopologyQuads});
    struct Entry {
        MeshAsset* mesh;
        int32_t word;
        uint32_t transformFlags;
        bool batchable;
    };
    const Entry p{plain, 0, 0, true};
    const Entry mirrored{plain, 0, 4u, true};
    const Entry unbatchable{plain, 0, 0, false};
    const Entry uv{withUv, 0, 0, true};
    const Entry triangles{twoTopologies, 0, 0, true};
    const Entry strip{twoTopologies, 1, 0, true};
    const Entry clampedStrip{twoTopologies, 7, 0, true};
    const Entry quad{quads, 0, 0, true};
    struct Case {
        const char* name;
        std::vector<Entry> run;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        {"one submesh throughout", {p, p, p, p}, {16}},
        {"words of two topologies in pairs", {triangles, triangles, strip, strip}, {8, 8}},
        {"a word clamped to the same submesh", {strip, clampedStrip, strip}, {12}},
        {"a mirrored entry between", {p, p, mirrored, p, p}, {8, -1, 8}},
        {"an unbatchable entry between", {p, p, unbatchable, p, p}, {8, -1, 8}},
        {"other channels after the same submesh", {p, p, uv, uv}, {8, 8}},
        {"a lone entry of other channels between", {p, p, uv, p, p}, {8, -1, 8}},
        {"quads after triangles", {p, p, quad, quad}, {8, 8}},
        {"another mesh of the same formats between", {p, triangles, p, p}, {16}},
    };
    batching.buffer().calls = &batching.calls;
    gSingleDrawLog = &batching.calls;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nodes.clear();
        run.clear();
        for (const Entry& e : c.run) {
            RenderNode& node = nodes[addNode(e.mesh, 1.0f, e.word)];
            node.renderData.transformTypeFlags = e.transformFlags;
            if (!e.batchable) node.nodeFlags &= ~kRigidNodeBatchable;
        }
        batching.buffer().draws.clear();
        batching.calls.clear();
        batching.logging = true;
        draw(channelBit(kChannelPosition) | channelBit(kChannelUV0));
        batching.logging = false;
        std::vector<int32_t> drawn;
        size_t batch = 0;
        for (const std::string call : batching.calls) {
            if (call == "single draw") drawn.push_back(-1);
            if (call != "draw batch") continue;
            ASSERT_LT(batch, batching.buffer().draws.size());
            const auto& d = batching.buffer().draws[batch++];
            drawn.push_back(int32_t(d.vertices.size() / d.stride));
        }
        EXPECT_EQ(drawn, c.expected);
    }
    gSingleDrawLog = nullptr;
    batching.buffer().calls = nullptr;
}

TEST_F(DrawBatchingTest, ItemsThatCannotBatchDrawThroughTheirCallbacks) {
    MeshAsset* small = meshWith(4, kTopologyTriangles, {0, 1, 2, 0, 2, 3});
    MeshAsset* large = meshWith(301, kTopologyTriangles, {0, 150, 300});
    MeshAsset* lines = meshWith(4, kTopologyLineStrip, {0, 1, 2, 3});
    struct Case {
        const char* name;
        MeshAsset* second;
        uint32_t transformFlags;
    };
    for (const Case& c : {Case{"too many vertices", large, 0}, Case{"mirrored", small, 4u},
                          Case{"line strip", lines, 0}}) {
        SCOPED_TRACE(c.name);
        nodes.clear();
        run.clear();
        gSingleDraws.clear();
        batching.buffer().draws.clear();
        addNode(small, 0.0f);
        if (c.second == lines) {
            addNode(lines, 0.0f);
            addNode(lines, 0.0f);
        } else {
            nodes[addNode(c.second, 0.0f)].renderData.transformTypeFlags = c.transformFlags;
        }
        draw();
        EXPECT_TRUE(batching.buffer().draws.empty());
        EXPECT_EQ(gSingleDraws.size(), nodes.size());
    }
    // A lone batchable item uses its own callback.
    nodes.clear();
    run.clear();
    gSingleDraws.clear();
    addNode(small, 0.0f);
    draw();
    EXPECT_EQ(gSingleDraws, std::vector<int32_t>{0});
}

// Nodes of one combined mesh: contiguous triangle submeshes merge; strips never do.
TEST_F(DrawBatchingTest, StaticRunsMergeContiguousSubmeshes) {
    MeshAsset* mesh = uploadedMesh({kTopologyTriangles, kTopologyTriangles, kTopologyTriangleStrip,
                                    kTopologyTriangleStrip});
    for (int32_t submesh = 0; submesh < 4; ++submesh) {
        const int32_t index = addNode(mesh, 5.0f, submesh);
        nodes[index].renderData.combinedSubmeshCount = 4;
        nodes[index].nodeFlags = 0;
    }
    draw();
    ASSERT_EQ(batching.bufferDraws.size(), 2u);  // the triangles, then the strips (a new topology)
    ASSERT_EQ(batching.bufferDraws[0].size(), 1u);
    EXPECT_EQ(batching.bufferDraws[0][0].indexCount, 12);
    EXPECT_EQ(batching.bufferDraws[0][0].firstIndexByte, 0);
    ASSERT_EQ(batching.bufferDraws[1].size(), 2u);
    EXPECT_EQ(batching.bufferDraws[1][0].indexCount, 4);
    EXPECT_EQ(batching.bufferDraws[1][1].indexCount, 4);
    EXPECT_FLOAT_EQ(batching.getWorldMatrix()->m[12], 5.0f);
}

// Neighbouring runs of different combined meshes each bind their own mesh's
// buffers, however the scan reuses the set-up of the entry before.
TEST_F(DrawBatchingTest, StaticRunsOfDifferentMeshesBindTheirOwnBuffers) {
    MeshAsset* first = uploadedMesh({kTopologyTriangles, kTopologyTriangles});
    MeshAsset* second = uploadedMesh({kTopologyTriangles, kTopologyTriangles});
    for (MeshAsset* mesh : {first, first, second, second, first}) {
        const int32_t index = addNode(mesh, 0.0f, 0);
        nodes[index].renderData.combinedSubmeshCount = 2;
    }
    draw();
    const MeshGpuBuffers* a = drawData[0].gpuBuffers;
    const MeshGpuBuffers* b = drawData[2].gpuBuffers;
    ASSERT_NE(a, b);
    ASSERT_EQ(batching.drawnBuffers.size(), 3u);
    const std::pair<DeviceBuffer*, DeviceBuffer*> expected[3] = {{a->indexBuffer, a->vertexStreams[0].buffer},
                                                                 {b->indexBuffer, b->vertexStreams[0].buffer},
                                                                 {a->indexBuffer, a->vertexStreams[0].buffer}};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(batching.drawnBuffers[i], expected[i]) << i;
    EXPECT_TRUE(gSingleDraws.empty());
}

TEST_F(DrawBatchingTest, StaticQuadsWithoutTessellationDrawTheirTriangleLists) {
    MeshAsset* mesh = uploadedMesh({kTopologyQuads, kTopologyQuads});
    const SubMeshRecord first = mesh->sharedData()->subMeshes[0];
    for (bool tessellated : {false, true}) {
        SCOPED_TRACE(tessellated);
        nodes.clear();
        run.clear();
        batching.bufferDraws.clear();
        batching.tessellated = tessellated;
        for (int32_t submesh = 0; submesh < 2; ++submesh) {
            const int32_t index = addNode(mesh, 0.0f, submesh);
            nodes[index].renderData.combinedSubmeshCount = 2;
        }
        draw();
        ASSERT_EQ(batching.bufferDraws.size(), 1u);
        ASSERT_GE(batching.bufferDraws[0].size(), 1u);
        const DrawRange& range = batching.bufferDraws[0][0];
        if (tessellated) {
            EXPECT_EQ(range.topology, kTopologyQuads);
            EXPECT_EQ(range.indexCount, 8);
        } else {
            EXPECT_EQ(range.topology, kTopologyTriangles);
            EXPECT_EQ(range.firstIndexByte, int32_t(first.altFirstByte));
            int32_t total = 0;
            for (const DrawRange& r : batching.bufferDraws[0]) total += r.indexCount;
            EXPECT_EQ(total, 12);
        }
    }
}

}  // namespace
}  // namespace engine::test
