/*
 * Drives dynamic batching through begin, add chunk and end on a device whose geometry buffer
 * records what it is given. The tests then read back the recorded indices, vertices and log to see
 * how separate chunks were merged into one draw. Indices count as written only after the batch has
 * ended, so the checks on them come after endDynamicBatch, whose return value is the number of
 * primitives drawn.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/geometry/DynamicBatch.h"
#include "gfx/device/geometry/GeometryTestSupport.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

constexpr uint32_t kStride = 12;

// Cuts the first chunk's index storage down to the part reported at its end, leaving out reserved
// but unused entries. Before the chunk ends the result is empty, and if no chunk was begun at(0)
// throws.
std::vector<uint16_t> writtenIndices(RecordingGeometryBuffer& buffer) {
    const RecordingGeometryBuffer::Chunk& chunk = buffer.chunks.at(0);
    return std::vector<uint16_t>(chunk.indices.begin(), chunk.indices.begin() + chunk.indicesWritten);
}

TEST(DynamicBatch, QuadsBecomeRebasedTrianglesAndCountOnTheIndicesGiven) {
    GeometryDeviceScope device;
    device->statistics().beginTiming(0.0);
    const float vertices[8 * 3] = {};
    const uint16_t quad[4] = {0, 1, 2, 3};
    // Room for 8 quad indices becomes 8 / 4 x 6 = 12 triangle indices, with topology 0 in the
    // request.
    ASSERT_TRUE(device->beginDynamicBatch(0x1, 0x1, kStride, nullptr, 8, 8, kPrimitiveQuads));
    EXPECT_EQ(device->buffer().log[0], "begin 12 8 12 0");  // quads are asked for as triangles
    ASSERT_TRUE(device->addDynamicBatchChunk(4, reinterpret_cast<const uint8_t*>(vertices), 0, 0, quad, 4, nullptr));
    ASSERT_TRUE(device->addDynamicBatchChunk(4, reinterpret_cast<const uint8_t*>(vertices), 0, 0, quad, 4, nullptr));
    EXPECT_EQ(device->endDynamicBatch(0), 4);
    // Each quad a, b, c, d turns into a, b, c and a, c, d. The second chunk's indices are raised
    // by 4, the number of vertices already in the batch.
    EXPECT_EQ(writtenIndices(device->buffer()), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    EXPECT_EQ(device->buffer().chunks[0].verticesWritten, 8u);
    const FrameCounters& counters = device->statistics().counters;
    EXPECT_EQ(counters.drawCalls, 1);
    // Two chunks were merged, so batches is 2 although only one draw call was made.
    EXPECT_EQ(counters.batches, 2);
    EXPECT_EQ(counters.primitives, 4);
    EXPECT_EQ(counters.vertices, 8);
    EXPECT_FALSE(device->dynamicBatchStarted());
    EXPECT_EQ(device->endDynamicBatch(0), 0);
}

TEST(DynamicBatch, StripsJoinWithDegenerateTrianglesKeepingTheirWinding) {
    GeometryDeviceScope device;
    const float vertices[5 * 3] = {};
    const uint16_t five[5] = {0, 1, 2, 3, 4};
    const uint16_t four[4] = {0, 1, 2, 3};
    const auto* source = reinterpret_cast<const uint8_t*>(vertices);
    ASSERT_TRUE(device->beginDynamicBatch(0x1, 0x1, kStride, nullptr, 13, 32, kPrimitiveTriangleStrip));
    device->addDynamicBatchChunk(5, source, 0, 0, five, 5, nullptr);
    device->addDynamicBatchChunk(4, source, 0, 0, four, 4, nullptr);
    device->addDynamicBatchChunk(4, source, 0, 0, four, 4, nullptr);
    device->endDynamicBatch(0);
    // The first strip ends after an odd 5 indices, so the join takes three extras (4, 4, 5) and
    // the next strip starts at even position 8. The second strip ends at 12, already even, so two
    // extras (8, 9) are enough. Starting at an even position is what keeps the winding, and the
    // total is 5 + 3 + 4 + 2 + 4 = 18.
    EXPECT_EQ(writtenIndices(device->buffer()),
              (std::vector<uint16_t>{0, 1, 2, 3, 4, 4, 4, 5, 5, 6, 7, 8, 8, 9, 9, 10, 11, 12}));
}

TEST(DynamicBatch, VerticesAreCopiedFromTheFirstVertexOrThroughTheInstalledCopy) {
    GeometryDeviceScope device;
    const float vertices[3][3] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    const uint16_t indices[2] = {0, 1};
    const auto* source = reinterpret_cast<const uint8_t*>(vertices);
    // Static, because a lambda passed as a plain function pointer cannot capture a local.
    static int copies = 0;
    setBatchVertexCopyFunction(
        [](uint8_t* out, const uint8_t*, uint32_t count, uint32_t stride, uint32_t, const Matrix4x4& m) {
            ++copies;
            for (uint32_t i = 0; i < count * stride / 4; ++i)
                reinterpret_cast<float*>(out)[i] = m.m[12];
            return out + count * stride;
        });
    Matrix4x4 moved;
    moved.setIdentity();
    moved.m[12] = 9.0f;
    ASSERT_TRUE(device->beginDynamicBatch(0x1, 0x1, kStride, nullptr, 8, 8, kPrimitiveLines));
    // Starting at source vertex 1, this copies the vertices holding 2 and 3. With no matrix it
    // bypasses the installed function, which is why copies ends at 1.
    device->addDynamicBatchChunk(2, source, 1, 0, indices, 2, nullptr);
    device->addDynamicBatchChunk(2, source, 0, 0, indices, 2, &moved);
    device->endDynamicBatch(0);
    // The copy function is installed outside the device, so the device scope's end is not relied
    // on to remove it.
    setBatchVertexCopyFunction(nullptr);
    RecordingGeometryBuffer& buffer = device->buffer();
    EXPECT_EQ(buffer.vertexAt<float>(0, 0), 2.0f);
    EXPECT_EQ(buffer.vertexAt<float>(0, 1), 3.0f);
    EXPECT_EQ(buffer.vertexAt<float>(0, 2), 9.0f);
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(writtenIndices(buffer), (std::vector<uint16_t>{0, 1, 2, 3}));
}

TEST(DynamicBatch, AChunkPastTheLimitsIsReportedAndLeftOut) {
    GeometryDeviceScope device;
    ReportCapture reports;
    const float vertices[4 * 3] = {};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    const auto* source = reinterpret_cast<const uint8_t*>(vertices);
    EXPECT_FALSE(device->addDynamicBatchChunk(4, source, 0, 0, indices, 6, nullptr));  // not begun
    ASSERT_TRUE(device->beginDynamicBatch(0x1, 0x1, kStride, nullptr, 6, 9, kPrimitiveTriangles));
    EXPECT_TRUE(device->addDynamicBatchChunk(4, source, 0, 0, indices, 6, nullptr));
    // The batch has 6 vertices and 9 indices of room, and the first chunk took 4 and 6. This
    // chunk's indices would fit (9) but its vertices would not (8); the next one is the reverse,
    // with 6 vertices and 12 indices.
    EXPECT_FALSE(device->addDynamicBatchChunk(4, source, 0, 0, indices, 3, nullptr));  // vertices
    EXPECT_FALSE(device->addDynamicBatchChunk(2, source, 0, 0, indices, 6, nullptr));  // indices
    // Refused chunks add nothing to the total: only the first chunk's 6 indices are drawn, as 2
    // triangles.
    EXPECT_EQ(device->endDynamicBatch(0), 2);
    EXPECT_TRUE(reports.contains("does not fit"));
}

TEST(DynamicBatch, WithoutRoomTheBatchDoesNotStart) {
    GeometryDeviceScope device;
    device->buffer().refuse = true;
    EXPECT_FALSE(device->beginDynamicBatch(0x1, 0x1, kStride, nullptr, 8, 8, kPrimitiveTriangles));
    // Ending a batch that never started returns 0, so a caller may pair the calls even after a
    // failed begin.
    EXPECT_EQ(device->endDynamicBatch(0), 0);
}

}  // namespace
}  // namespace engine::test
