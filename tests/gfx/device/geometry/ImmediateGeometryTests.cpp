/*
 * Exercises immediate drawing, where vertices are sent one call at a time between a begin and an
 * end, and compares the recorded chunks and draws with what was sent. Begin reserves a chunk of
 * 768 vertices, each vertex call stores the current attributes together with its position, and end
 * commits and draws. Longer primitives spill into further chunks, with a different rule for
 * triangle strips and line strips. Further tests cover the ready-made shapes and the creation of
 * the shared buffer from several threads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <map>
#include <thread>
#include <tuple>
#include <vector>

#include "gfx/device/geometry/GeometryTestSupport.h"
#include "gfx/device/geometry/ImmediateGeometry.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

TEST(ImmediateGeometry, TheVertexLayoutIsTheFixedEightyEightByteRecord) {
    // The offsets follow from tightly packed floats: 12 bytes of position, 12 of normal, 16 of
    // colour, then four texture coordinates of 12 each, 40 + 48 = 88 in total.
    EXPECT_EQ(offsetof(ImmediateVertex, normal), 12u);
    EXPECT_EQ(offsetof(ImmediateVertex, color), 24u);
    EXPECT_EQ(offsetof(ImmediateVertex, texCoords), 40u);
    const VertexLayout& layout = immediateVertexLayout();
    const int offsets[7] = {0, 12, 24, 40, 52, 64, 76};
    const int dimensions[7] = {3, 3, 4, 3, 3, 3, 3};
    for (int channel = 0; channel < 7; ++channel) {
        EXPECT_EQ(layout.channels[channel].offset, offsets[channel]) << channel;
        EXPECT_EQ(layout.channels[channel].dimension, dimensions[channel]) << channel;
        EXPECT_EQ(layout.channels[channel].format, kVertexFormatFloat32) << channel;
    }
    // Dimension 0 marks a channel the vertex does not carry.
    EXPECT_EQ(layout.channels[kChannelTangent].dimension, 0);
}

TEST(ImmediateGeometry, PrimitiveCountsFollowTheKind) {
    struct Case {
        // The two counts differ for quads (kind 2): 8 vertices are 2 quads drawn immediately but 4
        // triangles in a batch. Leftover vertices are dropped, so 7 give 1 quad. Strips that are
        // too short give 0 and not a negative number, and the unknown kind 6 also gives 0.
        int32_t kind, n, immediate, batch;
    } cases[] = {{0, 7, 2, 2}, {1, 5, 3, 3}, {1, 1, 0, 0}, {2, 8, 2, 4}, {2, 7, 1, 2},
                 {3, 5, 2, 2}, {4, 5, 4, 4}, {4, 0, 0, 0}, {5, 5, 5, 5}, {6, 9, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(immediatePrimitiveCount(c.kind, c.n), c.immediate) << c.kind << " " << c.n;
        EXPECT_EQ(batchPrimitiveCount(c.kind, c.n), c.batch) << c.kind << " " << c.n;
    }
}

TEST(ImmediateGeometry, VerticesOutsideAPrimitiveAndASecondBeginChangeNothing) {
    GeometryDeviceScope device;
    device->immediateVertex(1, 2, 3);
    // A vertex sent outside a primitive does not even cause the buffer to be created.
    EXPECT_EQ(device->bufferCreations, 0);
    const uint32_t lines = 0x3;
    device->immediateBegin(kPrimitiveLines, &lines);
    device->immediateColor(0.5f, 0.25f, 0, 1);
    device->immediateVertex(1, 2, 3);
    // Ignored while the line primitive is open: its kind and channel mask stay, and the next
    // vertex becomes its second one.
    device->immediateBegin(kPrimitiveTriangles, nullptr);
    EXPECT_EQ(device->immediateGeometry().kind(), kPrimitiveLines);
    EXPECT_EQ(device->immediateGeometry().channelMask(), lines);
    device->immediateVertex(4, 5, 6);
    device->immediateEnd();
    RecordingGeometryBuffer& buffer = device->buffer();
    ASSERT_EQ(buffer.chunks.size(), 1u);
    // One begin with stride 88, 768 vertices, no indices and topology 3 shows that the inner begin
    // reserved nothing.
    EXPECT_EQ(buffer.log, (std::vector<std::string>{"begin 88 768 0 3", "end 2 0", "draw 0"}));
    const ImmediateVertex second = buffer.vertexAt<ImmediateVertex>(0, 1);
    EXPECT_EQ(second.position[2], 6.0f);
    EXPECT_EQ(second.color[1], 0.25f);  // attributes carry over to later vertices
    ASSERT_EQ(buffer.draws.size(), 1u);
    EXPECT_EQ(buffer.draws[0].requestedMask, lines);
}

TEST(ImmediateGeometry, AttributesFillTheirSlotsAndUnitFourIsIgnored) {
    GeometryDeviceScope device;
    device->immediateBegin(kPrimitivePoints, nullptr);
    device->immediateNormal(0, 1, 0);
    // Sets the units together; the next call then replaces unit 2 alone. Units 4 and -1 are out of
    // range, and their value 5 must not turn up in a neighbouring slot.
    device->immediateTexCoord(7, 8, 9);
    device->immediateMultiTexCoord(2, 1, 2, 3);
    device->immediateMultiTexCoord(4, 5, 5, 5);
    device->immediateMultiTexCoord(-1, 5, 5, 5);
    device->immediateVertex(0, 0, 0);
    device->immediateEnd();
    const ImmediateVertex v = device->buffer().vertexAt<ImmediateVertex>(0, 0);
    EXPECT_EQ(v.normal[1], 1.0f);
    for (int unit : {0, 1, 3})
        EXPECT_EQ(v.texCoords[unit][2], 9.0f) << unit;
    EXPECT_EQ(v.texCoords[2][0], 1.0f);
    EXPECT_EQ(v.color[3], 1.0f);  // the default colour
}

// Vertex i of a long primitive carries x = i.
void emitNumbered(GraphicsDevice& device, int32_t kind, int32_t count) {
    device.immediateBegin(kind, nullptr);
    // Numbering starts at 1, so the last vertex carries x = count.
    for (int32_t i = 1; i <= count; ++i)
        device.immediateVertex(float(i), 0, 0);
    device.immediateEnd();
}

TEST(ImmediateGeometry, ALongTriangleStripContinuesFromItsLastTwoVertices) {
    GeometryDeviceScope device;
    emitNumbered(*device, kPrimitiveTriangleStrip, 1000);
    RecordingGeometryBuffer& buffer = device->buffer();
    ASSERT_EQ(buffer.chunks.size(), 2u);
    EXPECT_EQ(buffer.chunks[0].verticesWritten, 768u);
    // The second chunk repeats vertices 767 and 768 and adds the remaining 232, giving 234. The
    // repeated pair keeps the triangles that span the break, and because 768 is even the winding
    // continues unchanged.
    EXPECT_EQ(buffer.chunks[1].verticesWritten, 234u);
    EXPECT_EQ(buffer.vertexAt<ImmediateVertex>(1, 0).position[0], 767.0f);
    EXPECT_EQ(buffer.vertexAt<ImmediateVertex>(1, 1).position[0], 768.0f);
    EXPECT_EQ(buffer.vertexAt<ImmediateVertex>(1, 2).position[0], 769.0f);
    EXPECT_EQ(buffer.draws.size(), 2u);
}

TEST(ImmediateGeometry, ALongLineStripRestartsAndLosesOneSegment) {
    GeometryDeviceScope device;
    emitNumbered(*device, kPrimitiveLineStrip, 1000);
    RecordingGeometryBuffer& buffer = device->buffer();
    ASSERT_EQ(buffer.chunks.size(), 2u);
    EXPECT_EQ(buffer.chunks[0].verticesWritten, 768u);
    // No vertex is repeated here, so 768 + 232 is exactly 1000. The segment from 768 to 769 is
    // missing, leaving 767 + 231 = 998 segments where an unbroken strip has 999.
    EXPECT_EQ(buffer.chunks[1].verticesWritten, 232u);
    EXPECT_EQ(buffer.vertexAt<ImmediateVertex>(1, 0).position[0], 769.0f);
}

TEST(ImmediateGeometry, TwoTriangleVerticesCommitAndDrawNothing) {
    GeometryDeviceScope device;
    emitNumbered(*device, kPrimitiveTriangles, 2);
    // The reserved chunk must still be ended, but two vertices make no whole triangle, so no draw
    // follows.
    EXPECT_EQ(device->buffer().log, (std::vector<std::string>{"begin 88 768 0 0", "end 2 0"}));
}

TEST(ImmediateGeometry, WithoutRoomNothingIsWrittenAndTheNextBeginTriesAgain) {
    GeometryDeviceScope device;
    device->buffer().refuse = true;
    emitNumbered(*device, kPrimitiveTriangles, 3);
    // A refused reservation leaves the primitive closed, so its vertices and end do nothing and
    // the next begin is not mistaken for a nested one.
    EXPECT_FALSE(device->immediateGeometry().isOpen());
    device->buffer().refuse = false;
    emitNumbered(*device, kPrimitiveTriangles, 3);
    EXPECT_EQ(device->buffer().draws.size(), 1u);
}

TEST(ImmediateGeometry, ShapesAreTheCubeAndTheClosedPolyhedron) {
    GeometryDeviceScope device;
    device->drawImmediateShape(1, 2, 3, 0.5f, kImmediateShapeCube);
    device->drawImmediateShape(0, 0, 0, 2.0f, kImmediateShapePolyhedron);
    RecordingGeometryBuffer& buffer = device->buffer();
    ASSERT_EQ(buffer.chunks.size(), 2u);
    EXPECT_EQ(buffer.chunks[0].topology, kPrimitiveQuads);
    EXPECT_EQ(buffer.chunks[0].verticesWritten, 24u);
    for (uint32_t i = 0; i < 24; ++i) {
        const ImmediateVertex v = buffer.vertexAt<ImmediateVertex>(0, i);
        // The size is a half extent: centre x = 1 with 0.5 gives 0.5 and 1.5, and centre z = 3
        // gives 2.5 and 3.5. The 24 vertices are 6 faces of 4 corners.
        EXPECT_TRUE(v.position[0] == 0.5f || v.position[0] == 1.5f);
        EXPECT_TRUE(v.position[2] == 2.5f || v.position[2] == 3.5f);
    }
    EXPECT_EQ(buffer.chunks[1].topology, kPrimitiveTriangles);
    EXPECT_EQ(buffer.chunks[1].verticesWritten, 108u);
    for (uint32_t i = 0; i < 108; ++i) {
        const ImmediateVertex v = buffer.vertexAt<ImmediateVertex>(1, i);
        const float r2 = v.position[0] * v.position[0] + v.position[1] * v.position[1] + v.position[2] * v.position[2];
        // Each corner lies on a sphere of radius 2 about the origin, so the squared distance is 4.
        EXPECT_NEAR(r2, 4.0f, 1e-4f) << i;
    }
    // Closed: every edge is shared by exactly two triangles, once in each direction.
    std::map<std::pair<std::tuple<float, float, float>, std::tuple<float, float, float>>, int> edges;
    auto key = [](const ImmediateVertex& v) {
        // Rounding to thousandths makes corners computed along different paths compare equal, and
        // adding 0.0f turns negative zero into positive zero.
        auto r = [](float f) { return std::round(f * 1000.0f) / 1000.0f + 0.0f; };
        return std::make_tuple(r(v.position[0]), r(v.position[1]), r(v.position[2]));
    };
    for (uint32_t t = 0; t < 36; ++t) {
        for (uint32_t e = 0; e < 3; ++e) {
            const auto a = key(buffer.vertexAt<ImmediateVertex>(1, 3 * t + e));
            const auto b = key(buffer.vertexAt<ImmediateVertex>(1, 3 * t + (e + 1) % 3));
            // The modulo closes the triangle: for e = 2 the edge runs from the third corner back
            // to the first.
            ++edges[{a, b}];
        }
    }
    for (const auto& [edge, count] : edges) {
        // Edges are stored with their direction. A triangle wound the wrong way would repeat a
        // neighbour's directed edge and raise its count to 2, and a hole would leave an edge
        // without its reverse.
        EXPECT_EQ(count, 1);
        EXPECT_EQ(edges.count({edge.second, edge.first}), 1u);
    }
}

TEST(DynamicGeometryBufferCreation, ThreadsAskingAtOnceGetTheOneBuffer) {
    GeometryDeviceScope device;
    std::vector<DynamicGeometryBuffer*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t) {
        // The index is captured by value because the loop goes on changing it. The vector has its
        // full size already, so each thread writes its own element and nothing is reallocated.
        threads.emplace_back([&, t] { seen[t] = device->getDynamicGeometryBuffer(); });
    }
    for (std::thread& thread : threads)
        thread.join();
    // The counter is a plain integer, so it is read only after the joins.
    EXPECT_EQ(device->bufferCreations, 1);
    for (DynamicGeometryBuffer* buffer : seen)
        EXPECT_EQ(buffer, seen[0]);
    ASSERT_NE(seen[0], nullptr);
    device->destroyDynamicGeometryBuffer();
    EXPECT_NE(device->getDynamicGeometryBuffer(), nullptr);
    // The count is what proves a new buffer was made, since the allocator may hand out the old
    // address again.
    EXPECT_EQ(device->bufferCreations, 2);
}

TEST(ImmediateGeometry, AnUnknownShapeIsReportedAndDrawsNothing) {
    GeometryDeviceScope device;
    ReportCapture reports;
    device->drawImmediateShape(0, 0, 0, 1, 7);
    EXPECT_TRUE(reports.contains("unknown shape kind 7"));
    // The kind is rejected before the geometry buffer is asked for, so none has been created.
    EXPECT_EQ(device->bufferCreations, 0);
}

}  // namespace
}  // namespace engine::test
