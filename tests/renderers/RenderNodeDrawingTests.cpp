/*
 * Draws meshes, procedural geometry and geometry nodes, then checks what reached the graphics
 * device. Mesh draws are read back from the draws list of the fixture's device, which grows over a
 * test unless the test clears it. Tests that need a recording pool or a counter install a local
 * device with setCurrentGraphicsDevice before drawing. They set the fixture's device again as
 * their last step, because the local one is destroyed when the test returns.
 */
#include <gtest/gtest.h>

#include <vector>

#include "renderers/GeometryNodeData.h"
#include "renderers/MeshDrawData.h"
#include "renderers/RenderNodeDrawing.h"
#include "renderers/RendererTestFixture.h"

namespace engine::test {
namespace {

using RenderNodeDrawingTest = RendererTest;

const uint32_t kPositions[1] = {channelBit(kChannelPosition)};

// An index past the end is clamped to the last submesh: 5 of two submeshes draws submesh 1, and 3
// of one draws submesh 0.
TEST_F(RenderNodeDrawingTest, SubmeshIndexPastTheLastDrawsTheLast) {
    MeshAsset* mesh = uploadedMesh({kTopologyTriangles, kTopologyQuads});
    drawMeshImmediatelyWithMatrix(kPositions, *mesh, Matrix4x4::identity(), 5);
    ASSERT_EQ(device.draws.size(), 1u);
    // The last submesh is made of quads, which this device draws from the alternate index range,
    // so the offset to match is altFirstByte and not firstByte.
    EXPECT_EQ(device.draws[0].ranges[0].firstIndexByte, int32_t(mesh->sharedData()->subMeshes[1].altFirstByte));
    MeshAsset* single = uploadedMesh({kTopologyTriangles});
    drawMeshImmediatelyWithMatrix(kPositions, *single, Matrix4x4::identity(), 3);
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[1].ranges[0].indexCount, 6);
}

// Each submesh holds two index forms and the device feature picks one. With no feature (-1) the
// strip stays a strip and the quads become triangles; with either strips-as-lists feature the
// strip becomes triangles and the quads stay quads.
TEST_F(RenderNodeDrawingTest, StripAndQuadSubmeshesSwapFormsWithTheDeviceFeature) {
    MeshAsset* mesh = uploadedMesh({kTopologyTriangleStrip, kTopologyQuads});
    struct Case {
        int32_t feature;
        int32_t stripTopology;
        int32_t quadTopology;
    } cases[] = {{-1, kTopologyTriangleStrip, kTopologyTriangles},
                 {kDeviceFeatureStripsAsLists, kTopologyTriangles, kTopologyQuads},
                 {kDeviceFeatureStripsAsListsAlt, kTopologyTriangles, kTopologyQuads}};
    for (const Case& c : cases) {
        device.answeredFeature = c.feature;
        // The list is emptied for each case, so that entries 0 and 1 are the strip and the quads
        // of this case.
        device.draws.clear();
        drawMeshImmediatelyWithMatrix(kPositions, *mesh, Matrix4x4::identity(), -1);
        ASSERT_EQ(device.draws.size(), 2u) << c.feature;
        EXPECT_EQ(device.draws[0].ranges[0].topology, c.stripTopology) << c.feature;
        EXPECT_EQ(device.draws[1].ranges[0].topology, c.quadTopology) << c.feature;
        const int32_t listIndices = 6;
        // One four-cornered face takes 4 indices as a strip or a quad, but 6 as two separate
        // triangles, so the count shows which form was really drawn.
        EXPECT_EQ(device.draws[0].ranges[0].indexCount, c.stripTopology == kTopologyTriangles ? listIndices : 4);
        EXPECT_EQ(device.draws[1].ranges[0].indexCount, c.quadTopology == kTopologyTriangles ? listIndices : 4);
    }
}

// Submesh index -1 draws the whole mesh in submesh order. The draw sets its own world matrix and
// puts the earlier one back: x translation, m[12], is 7 during the draws and 1 again afterwards.
TEST_F(RenderNodeDrawingTest, ImmediateDrawOfEverySubmeshRestoresTheWorldMatrix) {
    MeshAsset* mesh = uploadedMesh({kTopologyTriangles, kTopologyTriangles, kTopologyQuads});
    Matrix4x4 before;
    before.setTranslate(Vector3{1, 2, 3});
    device.setWorldMatrix(&before);
    Matrix4x4 placed;
    placed.setTranslate(Vector3{7, 0, 0});
    drawMeshImmediatelyWithMatrix(kPositions, *mesh, placed, -1);
    ASSERT_EQ(device.draws.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(device.draws[i].ranges[0].firstIndexByte,
                  int32_t(i == 2 ? mesh->sharedData()->subMeshes[2].altFirstByte
                                 : mesh->sharedData()->subMeshes[i].firstByte))
            << "submeshes draw in order";
        EXPECT_EQ(device.draws[i].world.m[12], 7.0f);
    }
    EXPECT_EQ(device.getWorldMatrix()->m[12], 1.0f);
    EXPECT_EQ(device.getWorldMatrix()->m[13], 2.0f);
}

// With an empty submesh list there is no last submesh to clamp to, so index 0 is already out of
// range. The immediate draw, the stream draw and the render node draw each have to stop before
// they index the list.
TEST_F(RenderNodeDrawingTest, MeshWithoutSubmeshesDrawsNothing) {
    MeshAsset* mesh = uploadedMesh({kTopologyTriangles});
    mesh->unshareSharedData();
    mesh->sharedData()->subMeshes.resize(0);
    drawMeshImmediatelyWithMatrix(kPositions, *mesh, Matrix4x4::identity(), 0);
    DrawStreamBindings streams;
    // The streams still resolve, so the missing draw below comes from the empty submesh list and
    // not from missing vertex data.
    ASSERT_TRUE(mesh->getDrawStreams(streams, kPositions[0], nullptr, false));
    drawSubmeshWithStreams(streams, *mesh, kPositions, 0);

    RenderItemQueue queue(kMemFrame);
    queue.resize(1);
    MeshDrawData data;
    MeshDrawData::init(data, mesh, nullptr, 0, nullptr, nullptr);
    queue.node(0).drawData = &data;
    EXPECT_FALSE(drawMeshRenderNode(queue.nodes(), 0, kPositions, 0));
    EXPECT_TRUE(device.draws.empty());
    // The record lives on the stack and the node merely points at it, so the references taken by
    // init are given back here by hand.
    MeshDrawData::release(data);
}

// The queue's release callback gives back every reference the node's record
// took (the main and the extra mesh's data and device buffers) and leaves the
// node without its record; a node without one is passed over.
TEST_F(RenderNodeDrawingTest, ReleaseCallbackGivesBackEveryReferenceOfTheRecord) {
    MeshAsset* mesh = uploadedMesh({kTopologyTriangles});
    MeshAsset* extra = uploadedMesh({kTopologyTriangles});
    // Reads the four counts in a fixed order: data and buffers of the main mesh, then of the extra
    // one. Checks are made against the counts before init, so other holders of the meshes do not
    // matter.
    const auto counts = [&] {
        return std::vector<int32_t>{mesh->sharedData()->referenceCount(), mesh->gpuBuffers()->referenceCount(),
                                    extra->sharedData()->referenceCount(), extra->gpuBuffers()->referenceCount()};
    };
    const std::vector<int32_t> before = counts();
    RenderItemQueue queue(kMemFrame);
    queue.resize(2);
    MeshDrawData data;
    MeshDrawData::init(data, mesh, extra, 0, nullptr, nullptr);
    EXPECT_EQ(counts(), (std::vector<int32_t>{before[0] + 1, before[1] + 1, before[2] + 1, before[3] + 1}));
    queue.node(0).drawData = &data;
    releaseMeshRenderNode(queue.nodes(), 0);
    releaseMeshRenderNode(queue.nodes(), 1);
    EXPECT_EQ(counts(), before);
    // The queue discards its nodes after their release: the node is left as it was.
    EXPECT_EQ(queue.node(0).drawData, &data);
}

TEST_F(RenderNodeDrawingTest, MeshFromCpuDataGoesThroughTheDescriptionsLayout) {
    MeshAsset* mesh = uploadedMesh({kTopologyTriangles}, true);
    // The layouts are rebuilt first, because the description copies its entry pointer from
    // gLayoutPositionUV0 on the next line.
    rebuildPredefinedVertexLayouts();
    VertexDescription description{gLayoutPositionUV0.channelMask, gLayoutPositionUV0.entry};
    ASSERT_NE(description.layoutEntry, nullptr);
    // Stand-in for the device's pool: records what it is given.
    struct RecordingPool final : DynamicGeometryBuffer {
        std::vector<uint8_t> vertices = std::vector<uint8_t>(4096);
        std::vector<uint16_t> indices = std::vector<uint16_t>(256);
        uint32_t stride = 0, vertexCount = 0, indexCount = 0;
        int32_t draws = 0;
        // Hands out the pool's own vectors as chunk memory and returns true, so the draw goes on
        // to fill them. The mesh needs 4 * 20 = 80 bytes and 6 indices, well inside both vectors.
        bool beginChunk(uint32_t s, uint32_t v, uint32_t i, int32_t, GeometryChunk& handle) override {
            stride = s, vertexCount = v, indexCount = i;
            handle.vertexPointer = vertices.data();
            handle.indexPointer = indices.data();
            return true;
        }
        void endChunk(GeometryChunk&, uint32_t, uint32_t) override {}
        void drawChunk(GeometryChunk&, const uint32_t*, uint32_t, DeviceVertexDeclaration*, const GeometrySubRange*,
                       int32_t) override {
            ++draws;
        }
        bool isChunkCurrent(const GeometryChunk&) const override { return true; }
    };
    struct PoolDevice final : NullDevice {
        PoolDevice() : NullDevice(0) {}
        DynamicGeometryBuffer* createDynamicGeometryBuffer() override { return new RecordingPool(); }
    } poolDevice;
    setCurrentGraphicsDevice(&poolDevice);
    auto* pool = static_cast<RecordingPool*>(poolDevice.getDynamicGeometryBuffer());
    ASSERT_NE(pool, nullptr);
    drawMeshFromCpuData(*mesh, kPositions, description);
    EXPECT_EQ(pool->stride, 20u) << "three position floats and two UV floats";
    EXPECT_EQ(pool->vertexCount, 4u);
    EXPECT_EQ(pool->indexCount, 6u);
    EXPECT_EQ(pool->draws, 1);
    float vertex[5];
    // Vertex 2 starts at byte 2 * 20 = 40. Floats 0 to 2 are its position and floats 3 and 4 its
    // UV, so this also proves that the UV follows the position directly.
    std::memcpy(vertex, pool->vertices.data() + 2 * 20, sizeof(vertex));
    EXPECT_EQ(vertex[0], 1.0f);
    EXPECT_EQ(vertex[1], 1.0f);
    EXPECT_EQ(vertex[3], 1.0f);
    EXPECT_EQ(vertex[4], 1.0f);

    // Without CPU vertices there is nothing to copy.
    mesh->unshareSharedData();
    mesh->sharedData()->vertexData.freeData();
    pool->draws = 0;
    drawMeshFromCpuData(*mesh, kPositions, description);
    EXPECT_EQ(pool->draws, 0);
    setCurrentGraphicsDevice(&device);
}

// Each accepted draw adds vertices * instances to the counter. The first adds 3 * 1 = 3; the
// second would bring it to 9, but without instancing it is refused with a report and the counter
// stays at 3.
TEST_F(RenderNodeDrawingTest, ProceduralDrawsNeedInstancingForSeveralInstances) {
    struct CountingDevice final : NullDevice {
        CountingDevice() : NullDevice(0) {}
        void drawProcedural(int32_t, int32_t vertices, int32_t instances) override { drawn += vertices * instances; }
        int32_t drawn = 0;
    } counting;
    setCurrentGraphicsDevice(&counting);
    ReportRecorder reports;
    getGpuCaps()->supportsInstancing = false;
    drawProceduralGeometry(0, 3, 1);
    EXPECT_EQ(counting.drawn, 3);
    drawProceduralGeometry(0, 3, 2);
    EXPECT_EQ(counting.drawn, 3);
    EXPECT_EQ(reports.entries.size(), 1u);
    drawProceduralIndirect(0, 0, 0);
    EXPECT_EQ(reports.entries.size(), 2u);
    getGpuCaps()->supportsInstancing = true;
    getGpuCaps()->supportsComputeShaders = true;
    // With both capabilities on, the call gets past the capability check and is stopped by the
    // argument buffer instead, which is why the text of the third report is checked.
    drawProceduralIndirect(0, 0, 0);
    ASSERT_EQ(reports.entries.size(), 3u);
    EXPECT_NE(reports.entries[2].text.find("argument buffer"), std::string::npos);
    setCurrentGraphicsDevice(&device);
}

// A pool that records the ranges it is asked to draw.
struct RangePool final : DynamicGeometryBuffer {
    std::vector<std::vector<GeometrySubRange>> calls;
    bool beginChunk(uint32_t, uint32_t, uint32_t, int32_t, GeometryChunk&) override { return false; }
    void endChunk(GeometryChunk&, uint32_t, uint32_t) override {}
    void drawChunk(GeometryChunk&, const uint32_t*, uint32_t, DeviceVertexDeclaration*,
                   const GeometrySubRange* ranges, int32_t count) override {
        // The ranges are copied, so the checks do not depend on the caller's array outliving the
        // call.
        calls.emplace_back(ranges, ranges + count);
    }
    bool isChunkCurrent(const GeometryChunk&) const override { return true; }
};

// A run of nodes becomes one drawChunk call that carries one range per node, in run order. An
// empty run makes no call, and a single node drawn alone makes a call of its own.
TEST_F(RenderNodeDrawingTest, RunOfGeometryNodesIsOneDrawWithARangePerNode) {
    struct PoolDevice final : NullDevice {
        PoolDevice() : NullDevice(0) {}
        DynamicGeometryBuffer* createDynamicGeometryBuffer() override { return new RangePool(); }
    } poolDevice;
    setCurrentGraphicsDevice(&poolDevice);
    auto* pool = static_cast<RangePool*>(poolDevice.getDynamicGeometryBuffer());
    RenderItemQueue queue(kMemFrame);
    queue.resize(4);
    GeometryNodeData data[3];
    for (int32_t i = 0; i < 3; ++i) {
        // Offsets and counts differ from node to node (0, 240, 480 and 10, 11, 12), so a swapped
        // or repeated range would show.
        data[i].vertexByteOffset = 240u * uint32_t(i);
        data[i].vertexCount = 10u + uint32_t(i);
        queue.node(i).drawData = &data[i];
    }
    const RenderNodeRunEntry run[3] = {{0, 0}, {1, 0}, {2, 0}};
    drawGeometryRenderNodeBatch(queue.nodes(), run, 3, kPositions);
    ASSERT_EQ(pool->calls.size(), 1u);
    ASSERT_EQ(pool->calls[0].size(), 3u);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pool->calls[0][i].stride, 24u);
        EXPECT_EQ(pool->calls[0][i].firstVertexByte, 240u * uint32_t(i));
        EXPECT_EQ(pool->calls[0][i].vertexCount, 10u + uint32_t(i));
    }
    EXPECT_FALSE(drawGeometryRenderNode(queue.nodes(), 3, kPositions, 0)) << "a node without data is skipped";
    drawGeometryRenderNodeBatch(queue.nodes(), run, 0, kPositions);
    EXPECT_EQ(pool->calls.size(), 1u);
    EXPECT_TRUE(drawGeometryRenderNode(queue.nodes(), 1, kPositions, 0));
    EXPECT_EQ(pool->calls.size(), 2u);
    EXPECT_EQ(poolDevice.getWorldMatrix()->m[12], 0.0f);
    setCurrentGraphicsDevice(&device);
}

}  // namespace
}  // namespace engine::test
