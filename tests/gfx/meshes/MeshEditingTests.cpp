/*
 * Edits small meshes through the public setters and checks what ends up in the shared vertex,
 * index and skin data. Most tests start from a quad of four vertices and two triangles, make one
 * call, and then look at the stored bytes, the state flags, the messages sent to a user of the
 * mesh and the reports. Refused input has to leave the stored geometry as it was. The upload tests
 * follow the data one step further, to the device writes and the release of the copies in memory,
 * and then fill a released mesh again. The device capabilities and the global mode flag are shared
 * state, so tests that depend on them set them first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gfx/meshes/BlendShapes.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/MeshTestFixture.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"

namespace engine::test {
namespace {

std::vector<Vector3> positionsOf(const MeshAsset* mesh) {
    std::vector<Vector3> out(mesh->vertexCount());
    // An empty vector may return a null data pointer, so a mesh without vertices is not asked for
    // any.
    if (!out.empty()) mesh->getVertices(out.data());
    return out;
}

std::vector<uint16_t> indexWords(const MeshAsset* mesh) {
    const DynamicArray<uint8_t>& bytes = mesh->sharedData()->indexBytes;
    // Indices are kept as raw bytes, two to an index. They are copied out with memcpy and not read
    // through a cast pointer.
    std::vector<uint16_t> out(static_cast<size_t>(bytes.size()) / 2);
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// Copied into a std::vector so that a whole list can be compared and printed by one EXPECT_EQ.
std::vector<uint32_t> listOf(const DynamicArray<uint32_t>& list) { return {list.begin(), list.end()}; }

// Exact comparison, with no tolerance: -0 equals 0, and a NaN equals nothing. The tests use it
// where the arithmetic has an exact result.
bool equal(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

using MeshEditingTest = MeshAssetTest;

TEST_F(MeshEditingTest, SetVerticesKeepsTheBoundsUnlessTheCountChanges) {
    MeshAsset* mesh = makeQuad();
    EXPECT_EQ(mesh->bounds().center.x, 0.5f);
    // The extent is half the size: the quad is 1 unit high, so 0.5.
    EXPECT_EQ(mesh->bounds().extent.y, 0.5f);
    MeshUser* user = addUser(mesh);
    // Building the quad may have set flags; clearing them leaves only what setVertices sets.
    mesh->setStateFlags(0);

    const Vector3 moved[4] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
    mesh->setVertices(moved, 4);
    EXPECT_TRUE(equal(positionsOf(mesh)[2], Vector3{4, 4, 0}));
    // The points now reach x = 4, so recomputed bounds would have an extent of 2. The old 0.5
    // shows that nothing was recomputed.
    EXPECT_EQ(mesh->bounds().extent.x, 0.5f) << "same count: the bounds stay";
    EXPECT_EQ(user->messages, (std::vector<std::string>{"data with mesh"}));
    EXPECT_EQ(mesh->stateFlags(), kMeshVertexDataChanged);

    user->messages.clear();
    // The fifth vertex changes the count, so the bounds are computed anew: x runs from -4 to 4,
    // giving centre 0 and extent 4, and z from 0 to 2, giving extent 1. The user hears of the data
    // first and of the bounds second.
    const Vector3 more[5] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {-4, 0, 2}};
    mesh->setVertices(more, 5);
    EXPECT_EQ(mesh->bounds().center.x, 0.0f);
    EXPECT_EQ(mesh->bounds().extent.x, 4.0f);
    EXPECT_EQ(mesh->bounds().extent.z, 1.0f);
    EXPECT_EQ(user->messages, (std::vector<std::string>{"data with mesh", "bounds with mesh"}));
}

TEST_F(MeshEditingTest, SetVerticesRefusesTooManyOrTooFewAndChangesNothing) {
    MeshAsset* mesh = makeQuad();
    const std::vector<Vector3> before = positionsOf(mesh);
    // Three vertices would leave index 3 of the quad pointing past the end, so the call has to be
    // refused.
    const Vector3 three[3] = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
    {
        ReportRecorder reports;
        mesh->setVertices(three, 3);
        ASSERT_EQ(reports.entries.size(), 1u);
        EXPECT_EQ(reports.entries[0].flags, kReportError);
        // Here the report names the mesh, unlike those of the channel setters further down, which
        // carry the id 0.
        EXPECT_EQ(reports.entries[0].instanceId, mesh->getInstanceId());
    }
    EXPECT_EQ(mesh->vertexCount(), 4u) << "index 3 is in use";
    EXPECT_TRUE(equal(positionsOf(mesh)[0], before[0]));

    // The limit is 65535 vertices. 65536 is one too many and is refused; the same buffer with a
    // count of 65535 is then accepted.
    std::vector<Vector3> many(65536, Vector3{1, 2, 3});
    {
        ReportRecorder reports;
        mesh->setVertices(many.data(), 65536);
        EXPECT_EQ(reports.entries.size(), 1u);
    }
    EXPECT_EQ(mesh->vertexCount(), 4u);
    mesh->setVertices(many.data(), 65535);
    EXPECT_EQ(mesh->vertexCount(), 65535u);
}

TEST_F(MeshEditingTest, GrowingAColouredMeshGivesTheNewVerticesWhite) {
    MeshAsset* mesh = makeQuad();
    const ColorRGBA32 red[4] = {{255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}};
    // The byte order is kept in the shared device capabilities, so it is pinned here and does not
    // depend on what ran before.
    getGpuCaps()->swappedColorOrder = false;
    mesh->setColors32(red, 4);
    const Vector3 six[6] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}};
    mesh->setVertices(six, 6);
    std::vector<ColorRGBA32> colors(6);
    mesh->getColors32(&colors[0].r);
    // Vertex 3 existed before and must keep its red; the vertices from 4 on are new. Were they
    // left zeroed, they would come out black and transparent.
    EXPECT_EQ(colors[3], (ColorRGBA32{255, 0, 0, 255}));
    EXPECT_EQ(colors[4], (ColorRGBA32{255, 255, 255, 255}));
    EXPECT_EQ(colors[5], (ColorRGBA32{255, 255, 255, 255}));
}

// Half-float positions are two bytes a component: writing three floats into
// them would run over the channel behind.
TEST_F(MeshEditingTest, SetVerticesMakesHalfFloatPositionsFloatsFirst) {
    MeshAsset* mesh = makeMesh();
    ChannelFormat formats[kVertexChannelCount];
    std::memcpy(formats, defaultChannelFormats, sizeof(formats));
    // Three halves take 6 bytes and three floats 12, so the layout has to be converted, and the
    // normals behind the positions moved, before the new positions are written.
    formats[kChannelPosition] = {kVertexFormatFloat16, 3};
    layOut(mesh, 2, channelBit(kChannelPosition) | channelBit(kChannelNormal), formats);
    const Vector3 normals[2] = {{0, 0, 1}, {0, 1, 0}};
    mesh->setNormals(normals, 2);
    const Vector3 positions[2] = {{1.25f, 2.5f, 3.75f}, {100.125f, -7.0f, 0.0009765625f}};
    mesh->setVertices(positions, 2);

    const ChannelInfo& info = mesh->sharedData()->vertexData.channel(kChannelPosition);
    EXPECT_EQ(info.format, kVertexFormatFloat32);
    EXPECT_EQ(info.dimension, 3);
    EXPECT_TRUE(equal(positionsOf(mesh)[1], positions[1])) << "exact, not through halves";
    const StridedChannel at = mesh->getNormalsChannel();
    Vector3 normal;
    // One stride past the start is vertex 1. Its normal is the one to check, since writing
    // positions too wide would spill into it.
    std::memcpy(&normal, at.pointer + at.stride, 12);
    EXPECT_TRUE(equal(normal, normals[1])) << "the normals behind the positions are intact";
}

TEST_F(MeshEditingTest, ChannelSettersCheckTheLengthAndRemoveOnNullOrZero) {
    MeshAsset* mesh = makeQuad();
    const Vector3 normals[4] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    const Vector4 tangents[4] = {{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}};
    // Twelve floats are four vertices of three components. The same buffer also serves the calls
    // below that are ignored, so those are turned down for their set or component number and not
    // for want of data.
    const float uv[12] = {0, 0, 1, 1, 0, 1, 1, 1, 0, 0, 1, 0};
    const ColorRGBAf colors[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 0}};
    struct Case {
        // std::function is needed because the setters differ in signature and the lambdas capture
        // the mesh and its arrays.
        const char* name;
        int32_t channel;
        std::function<void(uint32_t count, bool null)> set;
    };
    const std::vector<Case> cases = {
        {"normals", kChannelNormal, [&](uint32_t n, bool null) { mesh->setNormals(null ? nullptr : normals, n); }},
        {"tangents", kChannelTangent, [&](uint32_t n, bool null) { mesh->setTangents(null ? nullptr : tangents, n); }},
        {"uv2 of 3", kChannelUV2, [&](uint32_t n, bool null) { mesh->setTexCoords(2, null ? nullptr : uv, 3, n); }},
        {"float colours", kChannelColor, [&](uint32_t n, bool null) { mesh->setColors(null ? nullptr : colors, n); }},
    };
    for (const Case& c : cases) {
        {
            ReportRecorder reports;
            // Three values for four vertices: the call is refused with one report, and the channel
            // must not come into being half filled.
            c.set(3, false);
            ASSERT_EQ(reports.entries.size(), 1u) << c.name;
            EXPECT_EQ(reports.entries[0].instanceId, 0) << c.name << ": the report carries no object";
            EXPECT_FALSE(mesh->sharedData()->vertexData.hasChannel(c.channel)) << c.name;
        }
        c.set(4, false);
        EXPECT_TRUE(mesh->sharedData()->vertexData.hasChannel(c.channel)) << c.name;
        // Null and zero are tried separately. Here the pointer is null while the count is right;
        // further down the pointer is good and the count is 0. Either one alone removes the
        // channel, so it has to be set again in between.
        c.set(4, true);
        EXPECT_FALSE(mesh->sharedData()->vertexData.hasChannel(c.channel)) << c.name << ": null removes";
        c.set(4, false);
        c.set(0, false);
        EXPECT_FALSE(mesh->sharedData()->vertexData.hasChannel(c.channel)) << c.name << ": 0 removes";
    }
    // All three components of a set have to come back bit for bit, so the channel must hold three
    // and not be cut to two.
    mesh->setTexCoords(1, uv, 3, 4);
    float read[12];
    mesh->getTexCoords(1, read, 3);
    EXPECT_EQ(std::memcmp(read, uv, sizeof(read)), 0);
    EXPECT_EQ(mesh->sharedData()->vertexData.channel(kChannelUV1).dimension, 3);

    ReportRecorder reports;
    // Set 4, 0 components and 5 components are each ignored without a report, and UV0 does not
    // appear.
    mesh->setTexCoords(4, uv, 2, 4);
    mesh->setTexCoords(0, uv, 0, 4);
    mesh->setTexCoords(0, uv, 5, 4);
    EXPECT_TRUE(reports.entries.empty());
    EXPECT_FALSE(mesh->sharedData()->vertexData.hasChannel(kChannelUV0));
}

TEST_F(MeshEditingTest, Colors32FollowTheDeviceByteOrder) {
    MeshAsset* mesh = makeQuad();
    const ColorRGBA32 colors[4] = {{10, 20, 30, 40}, {1, 2, 3, 4}, {0, 0, 0, 0}, {255, 0, 128, 255}};
    // The swapped order comes first, so that the second pass also shows the flag being cleared
    // when colours are stored in plain order over swapped ones.
    for (bool swapped : {true, false}) {
        getGpuCaps()->swappedColorOrder = swapped;
        mesh->setColors32(colors, 4);
        const uint8_t* stored = mesh->getColorsChannel().pointer;
        // Swapping exchanges red and blue: 10, 20, 30, 40 is stored as 30, 20, 10, 40, and green
        // stays where it is.
        EXPECT_EQ(stored[0], swapped ? 30 : 10) << swapped;
        EXPECT_EQ(stored[2], swapped ? 10 : 30) << swapped;
        EXPECT_EQ(stored[1], 20);
        EXPECT_EQ((mesh->stateFlags() & kMeshColoursInDeviceOrder) != 0, swapped);
        ColorRGBA32 read[4];
        mesh->getColors32(&read[0].r);
        // Reading undoes the swap, so the caller gets red first in both passes. The flag checked
        // above is what tells the two layouts apart.
        EXPECT_EQ(read[0], colors[0]) << "read back in stored order";
    }
    getGpuCaps()->swappedColorOrder = true;
    mesh->setColors32(colors, 4);
    // The device still wants swapped colours at this point. The flag goes because there are no
    // colours left for it to describe.
    mesh->setColors32(nullptr, 0);
    EXPECT_EQ(mesh->stateFlags() & kMeshColoursInDeviceOrder, 0u) << "removing the colours clears the order";
}

TEST_F(MeshEditingTest, RecalculatedNormalsWeighTrianglesByArea) {
    MeshAsset* mesh = makeMesh();
    // Vertex 0 is shared by a large triangle facing +z and a small one facing -y;
    // triangle (5, 6, 5) is degenerate and vertex 7 unused: their normals stay zero.
    const Vector3 withSmall[8] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {1, 0, 0}, {0, 0, 1}, {5, 5, 5}, {6, 6, 6},
                                  {9, 9, 9}};
    mesh->setVertices(withSmall, 8);
    const uint16_t triangles[9] = {0, 1, 2, 0, 3, 4, 5, 6, 5};
    // The degenerate triangle passes as valid input: its indices are in range and their count
    // divides by 3.
    ASSERT_TRUE(mesh->setIndices16(triangles, 9, 0, kTopologyTriangles, true));
    mesh->recalculateNormals();

    // (4,0,0)x(0,4,0) = (0,0,16); (1,0,0)x(0,0,1) = (0,-1,0): summed (0,-1,16), then normalised.
    const StridedChannel at = mesh->getNormalsChannel();
    ASSERT_NE(at.pointer, nullptr);
    Vector3 n[8];
    // Normals may be interleaved with other channels, so each is found by the stride and copied
    // out.
    for (int v = 0; v < 8; ++v) std::memcpy(&n[v], at.pointer + v * at.stride, 12);
    // The summed normal (0, -1, 16) has the squared length 1 + 256 = 257. Had each triangle been
    // normalised before the sum, y and z would be equally large.
    const float length = std::sqrt(257.0f);
    EXPECT_FLOAT_EQ(n[0].y, -1.0f / length);
    EXPECT_FLOAT_EQ(n[0].z, 16.0f / length);
    // Vertex 1 belongs to the large triangle alone and vertex 3 to the small one alone, so each
    // has exactly that triangle's direction.
    EXPECT_TRUE(equal(n[1], Vector3{0, 0, 1}));
    EXPECT_TRUE(equal(n[3], Vector3{0, -1, 0}));
    // A sum of zero has no direction, and dividing by its length would give NaN. The zero vector
    // has to be kept.
    for (int v : {5, 6, 7}) EXPECT_TRUE(equal(n[v], Vector3{0, 0, 0})) << v;

    // Half-float normals are made floats before three floats a vertex go in.
    MeshAsset* halves = makeMesh();
    ChannelFormat formats[kVertexChannelCount];
    std::memcpy(formats, defaultChannelFormats, sizeof(formats));
    // Three halves are 6 bytes where recalculateNormals writes 12, and the colours checked at the
    // end would be overwritten if the format stayed.
    formats[kChannelNormal] = {kVertexFormatFloat16, 3};
    layOut(halves, 3, channelBit(kChannelPosition) | channelBit(kChannelNormal) | channelBit(kChannelColor), formats);
    const Vector3 corner[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    halves->setVertices(corner, 3);
    const ColorRGBA32 colors[3] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    getGpuCaps()->swappedColorOrder = false;
    halves->setColors32(colors, 3);
    // Only the first three entries of the list are used, the triangle 0, 1, 2; the later ones
    // would not fit a mesh of three vertices.
    ASSERT_TRUE(halves->setIndices16(triangles, 3, 0, kTopologyTriangles, true));
    halves->recalculateNormals();
    EXPECT_EQ(halves->sharedData()->vertexData.channel(kChannelNormal).format, kVertexFormatFloat32);
    Vector3 up;
    std::memcpy(&up, halves->getNormalsChannel().pointer, 12);
    EXPECT_TRUE(equal(up, Vector3{0, 0, 1}));
    ColorRGBA32 read[3];
    halves->getColors32(&read[0].r);
    EXPECT_EQ(read[0], colors[0]) << "the channel behind the normals is intact";
}

TEST_F(MeshEditingTest, SetIndicesStoresSixteenBitsAndRefusesBadInput) {
    MeshAsset* mesh = makeQuad();
    const uint32_t wide[6] = {3, 2, 1, 0, 1, 2};
    ASSERT_TRUE(mesh->setIndices32(wide, 6, 0, kTopologyTriangles, true));
    EXPECT_EQ(indexWords(mesh), (std::vector<uint16_t>{3, 2, 1, 0, 1, 2}));
    // The submesh records the span of vertices it uses: the lowest index is 0 and the highest 3,
    // which makes four from vertex 0.
    EXPECT_EQ(mesh->sharedData()->subMeshes[0].firstVertex, 0u);
    EXPECT_EQ(mesh->sharedData()->subMeshes[0].vertexCount, 4u);

    // The last index equals the vertex count of 4, the smallest value that is out of range.
    const uint32_t atCount[3] = {0, 1, 4};
    const uint16_t narrow[3] = {0, 1, 2};
    // indices is untyped because options decides the width: 16 bits with kIndicesAre16Bit,
    // otherwise 32.
    struct Case {
        const char* name;
        const void* indices;
        uint32_t count;
        int32_t subMesh;
        uint32_t options;
    };
    const Case cases[] = {
        {"null with a count", nullptr, 3, 0, kIndicesAre16Bit},
        {"submesh out of range", narrow, 3, 1, kIndicesAre16Bit},
        {"negative submesh", narrow, 3, -1, kIndicesAre16Bit},
        {"not a multiple of 3", narrow, 2, 0, kIndicesAre16Bit},
        {"an index equal to the vertex count", atCount, 3, 0, 0},
    };
    for (const Case& c : cases) {
        ReportRecorder reports;
        // The flags are cleared so that the check at the end of the loop can tell that a refused
        // call does not mark the data as changed.
        mesh->setStateFlags(0);
        EXPECT_FALSE(mesh->setIndices(c.indices, c.count, c.subMesh, kTopologyTriangles, c.options)) << c.name;
        ASSERT_EQ(reports.entries.size(), 1u) << c.name;
        EXPECT_EQ(reports.entries[0].instanceId, mesh->getInstanceId()) << c.name;
        // The indices stored before the loop have to be intact after each refusal, so input is
        // checked before anything is written.
        EXPECT_EQ(indexWords(mesh), (std::vector<uint16_t>{3, 2, 1, 0, 1, 2})) << c.name;
        EXPECT_EQ(mesh->stateFlags(), 0u) << c.name;
    }
    ReportRecorder reports;
    mesh->setIndices32(atCount, 3, 0, kTopologyTriangles, true);
    ASSERT_EQ(reports.entries.size(), 1u);
    EXPECT_NE(reports.entries[0].text.find(" 3 "), std::string::npos) << reports.entries[0].text;
    EXPECT_NE(reports.entries[0].text.find("count 4"), std::string::npos) << reports.entries[0].text;
}

TEST_F(MeshEditingTest, ReplacingOneSubmeshMovesTheNextAndKeepsItsIndices) {
    MeshAsset* mesh = makeQuad();
    mesh->setSubMeshCount(2, false);
    const uint16_t second[3] = {3, 2, 1};
    ASSERT_TRUE(mesh->setIndices16(second, 3, 1, kTopologyTriangles, true));
    // The quad's six indices of two bytes each come first, so the second submesh starts at byte
    // 12.
    EXPECT_EQ(mesh->sharedData()->subMeshes[1].firstByte, 12u);

    const uint16_t longer[12] = {0, 1, 2, 0, 2, 3, 0, 1, 3, 1, 2, 3};
    ASSERT_TRUE(mesh->setIndices16(longer, 12, 0, kTopologyTriangles, true));
    const SubMeshRecord& moved = mesh->sharedData()->subMeshes[1];
    // The first submesh grows from 6 to 12 indices, so the second moves by 2 * 6 bytes, from 12 to
    // 24. Its bytes have to move along with its start, which the read below confirms.
    EXPECT_EQ(moved.firstByte, 12u + 2 * 6) << "twice the change in count";
    EXPECT_EQ(moved.indexCount, 3u);
    DynamicArray<uint32_t> list(kMemScratch);
    mesh->getSubMeshIndices(list, 1);
    EXPECT_EQ(listOf(list), (std::vector<uint32_t>{3, 2, 1}));

    const uint16_t shorter[3] = {2, 1, 0};
    // The same in the other direction: 12 indices shrink to 3, so the next submesh moves back by
    // 18 bytes, from 24 to 6, and no gap is left between the two.
    ASSERT_TRUE(mesh->setIndices16(shorter, 3, 0, kTopologyTriangles, false));
    EXPECT_EQ(mesh->sharedData()->subMeshes[1].firstByte, 6u);
    EXPECT_EQ(indexWords(mesh), (std::vector<uint16_t>{2, 1, 0, 3, 2, 1}));
}

TEST_F(MeshEditingTest, SubmeshCountsCutAndAppendAtTheEndOfTheIndices) {
    MeshAsset* mesh = makeQuad();
    // With no submesh left, no index belongs to anything, so the buffer is emptied too.
    mesh->setSubMeshCount(0, true);
    EXPECT_EQ(mesh->getSubMeshCount(), 0);
    EXPECT_TRUE(mesh->sharedData()->indexBytes.empty());

    const uint16_t indices[3] = {0, 1, 2};
    mesh->setSubMeshCount(1, true);
    ASSERT_TRUE(mesh->setIndices16(indices, 3, 0, kTopologyTriangles, true));
    // Growing from one to three adds two empty submeshes. Both start at the current end, 3 indices
    // * 2 bytes = 6, and share that start because neither has any indices yet.
    mesh->setSubMeshCount(3, true);
    ASSERT_EQ(mesh->getSubMeshCount(), 3);
    for (int32_t s : {1, 2}) {
        const SubMeshRecord& record = mesh->sharedData()->subMeshes[s];
        EXPECT_EQ(record.firstByte, 6u) << s;
        EXPECT_EQ(record.indexCount, 0u);
        EXPECT_EQ(record.topology, kTopologyTriangles);
    }
    ASSERT_TRUE(mesh->setIndices16(indices, 3, 2, kTopologyTriangles, true));
    // The dropped submesh started at byte 6, so everything from there on goes. Submesh 1 is empty
    // and stays at the new end.
    mesh->setSubMeshCount(2, true);
    EXPECT_EQ(mesh->sharedData()->indexBytes.size(), 6) << "cut at the dropped submesh";
}

TEST_F(MeshEditingTest, TrianglesExpandStripsAndQuads) {
    MeshAsset* mesh = makeQuad();
    mesh->setSubMeshCount(3, false);
    // One whole quad and two left-over indices. The quad 0, 1, 2, 3 becomes the triangles 0, 1, 2
    // and 0, 2, 3, and the left-over pair yields nothing.
    const uint16_t quads[6] = {0, 1, 2, 3, 1, 2};
    // Five strip indices make three triangles. The second, 1, 2, 3, has its first two swapped to
    // 2, 1, 3 so that it faces the same way as the first; the third, 2, 3, 3, repeats an index and
    // is dropped.
    const uint16_t strip[5] = {0, 1, 2, 3, 3};
    ASSERT_TRUE(mesh->setIndices16(quads, 6, 1, kTopologyQuads, true));
    ASSERT_TRUE(mesh->setIndices16(strip, 5, 2, kTopologyTriangleStrip, true));
    DynamicArray<uint32_t> list(kMemScratch);
    mesh->getSubMeshTriangles(list, 1);
    EXPECT_EQ(listOf(list), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3})) << "the first four only";
    mesh->getSubMeshTriangles(list, 2);
    EXPECT_EQ(listOf(list), (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));
    // The count has to leave out the degenerate triangle just as the expansion does, or a buffer
    // sized by it would not match what is written.
    EXPECT_EQ(countSubMeshTriangleListIndices(*mesh->sharedData(), 2), 6u);
    mesh->appendAllTriangles(list);
    // Six indices from each of the three submeshes. The six that the list held before the call are
    // not in the total.
    EXPECT_EQ(list.size(), 18);

    uint32_t triangle[3] = {};
    // Triangles are numbered across the submeshes: 0 and 1 from the list, 2 and 3 from the quad, 4
    // and 5 from the strip. Number 5 is thus 2, 1, 3.
    EXPECT_TRUE(mesh->getTriangle(5, triangle));
    EXPECT_EQ(triangle[2], 3u);
    EXPECT_FALSE(mesh->getTriangle(6, triangle)) << "the triangle count itself";

    // Written straight into the record, so the indices stay and only their meaning changes.
    mesh->sharedData()->subMeshes[2].topology = kTopologyLines;
    ReportRecorder reports;
    mesh->getSubMeshTriangles(list, 2);
    // The list still held 18 entries, so a failed call has to empty it; otherwise the caller would
    // take old triangles for this submesh's.
    EXPECT_TRUE(list.empty());
    mesh->getSubMeshTriangles(list, 7);
    EXPECT_EQ(reports.entries.size(), 2u) << "a topology without triangles and a submesh out of range";
}

TEST_F(MeshEditingTest, BoneWeightsMatchTheVerticesOrGo) {
    MeshAsset* mesh = makeQuad();
    std::vector<BoneWeightRecord> weights(4);
    weights[2].boneIndex[0] = 7;
    // Stands in for an array derived from the weights, which must not outlive a change to them.
    mesh->sharedData()->skin.oneBoneIndices.resize(4);
    {
        ReportRecorder reports;
        // Three weights for four vertices are refused with a report.
        EXPECT_FALSE(mesh->setBoneWeights(weights.data(), 3));
        EXPECT_EQ(reports.entries.size(), 1u);
    }
    EXPECT_TRUE(mesh->sharedData()->skin.oneBoneIndices.empty()) << "the derived arrays went anyway";
    EXPECT_TRUE(mesh->setBoneWeights(weights.data(), 4));
    EXPECT_EQ(mesh->sharedData()->skin.boneWeights[2].boneIndex[0], 7);
    ReportRecorder reports;
    // Null with a count of 0 is a request to remove the weights: it succeeds and reports nothing,
    // unlike the wrong count above.
    EXPECT_TRUE(mesh->setBoneWeights(nullptr, 0));
    EXPECT_TRUE(mesh->sharedData()->skin.boneWeights.empty());
    EXPECT_TRUE(reports.entries.empty());
}

TEST_F(MeshEditingTest, BoundsCoverVerticesAndBlendShapeDeltas) {
    MeshAsset* mesh = makeMesh();
    // Bounds that are plainly not zero, so that the reset is visible. A mesh without vertices must
    // come out at zero and not at the inverted limits a search for a minimum and maximum starts
    // from.
    mesh->setBounds({5, 5, 5}, {1, 1, 1});
    mesh->recalculateBounds();
    EXPECT_TRUE(equal(mesh->bounds().center, Vector3{0, 0, 0}));
    EXPECT_TRUE(equal(mesh->bounds().extent, Vector3{0, 0, 0}));

    mesh = makeQuad();
    BlendShapeVertex pushed;
    pushed.index = 2;
    // The position is an offset from the vertex: vertex 2 at (1, 1, 0) reaches (1, 1, 4). With the
    // quad itself at z 0, z runs from 0 to 4, hence centre 2 and extent 2.
    pushed.position = {0, 0, 4};
    BlendShapeVertex stray;
    // The quad's vertices are 0 to 3. Had this entry counted, the bounds would have stretched to
    // about 100.
    stray.index = 4;  // not a vertex: skipped
    stray.position = {100, 100, 100};
    mesh->blendShapes().vertices.push_back(pushed);
    mesh->blendShapes().vertices.push_back(stray);
    mesh->recalculateBounds();
    EXPECT_TRUE(equal(mesh->bounds().center, Vector3{0.5f, 0.5f, 2.0f}));
    EXPECT_TRUE(equal(mesh->bounds().extent, Vector3{0.5f, 0.5f, 2.0f}));
}

TEST_F(MeshEditingTest, ClearKeepsOrDropsTheLayout) {
    for (bool keep : {true, false}) {
        MeshAsset* mesh = makeQuad();
        // Two submeshes, so that the single one found after clear is a result and not what the
        // quad started with.
        mesh->setSubMeshCount(2, false);
        const Vector3 normals[4] = {};
        mesh->setNormals(normals, 4);
        std::vector<BoneWeightRecord> weights(4);
        mesh->setBoneWeights(weights.data(), 4);
        // The device-order flag is set by hand. The final comparison is for equality, so clear has
        // to drop this flag as well as set the two that mark vertices and indices as changed.
        mesh->setStateFlags(kMeshColoursInDeviceOrder);
        mesh->clear(keep);
        EXPECT_EQ(mesh->getSubMeshCount(), 1);
        EXPECT_EQ(mesh->vertexCount(), 0u);
        EXPECT_TRUE(mesh->sharedData()->indexBytes.empty());
        EXPECT_TRUE(mesh->sharedData()->skin.boneWeights.empty());
        // With keep the normal channel stays in the layout although no vertex is left; without it
        // the channel is gone.
        EXPECT_EQ(mesh->sharedData()->vertexData.hasChannel(kChannelNormal), keep);
        EXPECT_EQ(mesh->stateFlags(), kMeshVertexDataChanged | kMeshIndexDataChanged);
    }
}

TEST_F(MeshEditingTest, AssignTransformedMovesPointsAndTurnsNormals) {
    MeshAsset* source = makeQuad();
    const Vector3 normals[4] = {{1, 1, 0}, {1, 1, 0}, {0, 0, 1}, {0, 0, 1}};
    const Vector4 tangents[4] = {{1, 0, 0, -1}, {1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}};
    source->setNormals(normals, 4);
    source->setTangents(tangents, 4);
    const AABB sourceBounds = source->bounds();

    Matrix4x4 matrix;
    // A scale that differs by axis is what separates the two treatments: normals multiplied by the
    // matrix like points would lean the wrong way.
    matrix.setScale({2, 1, 1});
    // Element 12 is the x translation. Vertex 2 at (1, 1, 0) goes to (1 * 2 + 10, 1, 0) = (12, 1,
    // 0); directions must not pick up the 10.
    matrix[12] = 10.0f;
    MeshAsset* mesh = makeMesh();
    mesh->assignTransformed(*source, matrix);
    EXPECT_TRUE(equal(positionsOf(mesh)[2], Vector3{12, 1, 0}));
    const StridedChannel n = mesh->getNormalsChannel();
    Vector3 normal;
    std::memcpy(&normal, n.pointer, 12);
    // The inverse transpose halves x: (0.5, 1, 0) normalised.
    EXPECT_FLOAT_EQ(normal.x, 0.5f / std::sqrt(1.25f));
    EXPECT_FLOAT_EQ(normal.y, 1.0f / std::sqrt(1.25f));
    float tangent[4];
    std::memcpy(tangent, mesh->getTangentsChannel().pointer, 16);
    // The x scale of 2 would make this tangent 2 long; it comes back with length 1.
    EXPECT_EQ(tangent[0], 1.0f);
    EXPECT_EQ(tangent[3], -1.0f) << "w carried over";
    EXPECT_EQ(indexWords(mesh), indexWords(source));
    EXPECT_TRUE(equal(mesh->bounds().extent, sourceBounds.extent)) << "the bounds are copied, not transformed";
}

TEST_F(MeshEditingTest, ASlotGetsOnePrivateMesh) {
    // Stands for a running game. The end of the test sets it to 0 to get the other behaviour.
    setGlobalModeFlag(1);
    MeshAsset* shared = makeQuad();
    shared->setName("Rock");
    auto* slot = make<MeshUser>(gMeshUserDescriptor);
    {
        ReportRecorder reports;
        MeshAsset* copy = copyMeshForSlot(shared, slot);
        ASSERT_NE(copy, shared);
        EXPECT_STREQ(copy->getName(), "Rock (Instance)");
        // The copy records the id of the slot it was made for, while the shared mesh stays without
        // an owner. The second call below returns the same mesh and does not copy the copy.
        EXPECT_EQ(copy->ownerSlotId(), slot->getInstanceId());
        EXPECT_EQ(shared->ownerSlotId(), 0);
        // The geometry comes across through the stored form.
        EXPECT_EQ(copy->vertexCount(), 4u);
        EXPECT_EQ(copy->getSubMeshCount(), 1);
        uint32_t triangle[3] = {};
        ASSERT_TRUE(copy->getTriangle(1, triangle));
        // The quad's second triangle, which shows that the index data was copied along with the
        // vertex count.
        EXPECT_EQ(std::vector<uint32_t>(triangle, triangle + 3), (std::vector<uint32_t>{0, 2, 3}));
        EXPECT_EQ(copy->bounds().center.x, 0.5f);
        EXPECT_EQ(copyMeshForSlot(copy, slot), copy) << "the second call keeps it";
        EXPECT_TRUE(reports.entries.empty());
        // The test destroys each mesh it gets from copyMeshForSlot itself.
        destroyObject(copy);
    }
    // Without a source mesh the slot still gets one of its own, already owned and with a mesh
    // handle, so a caller can fill it at once.
    MeshAsset* fresh = copyMeshForSlot(nullptr, slot);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->ownerSlotId(), slot->getInstanceId());
    EXPECT_NE(fresh->meshHandle(), 0u) << "set up";
    destroyObject(fresh);

    setGlobalModeFlag(0);
    ReportRecorder reports;
    // Outside a running game the copy is still made, but with one report, and that report names
    // the slot and not the mesh.
    MeshAsset* early = copyMeshForSlot(shared, slot);
    ASSERT_EQ(reports.entries.size(), 1u) << "made outside a running game";
    EXPECT_EQ(reports.entries[0].instanceId, slot->getInstanceId());
    destroyObject(early);
}

// ---- Upload ----

TEST_F(MeshUploadTest, UploadAdaptsFormatsThenFreesWhatAnUnreadableMeshNoLongerNeeds) {
    // The keep flags and the two kinds of deformation go in; the last three fields are what should
    // come out. writes counts device writes: one for each vertex stream and one for the indices,
    // so 2 with one stream and 3 with two.
    struct Case {
        const char* name;
        bool keepVertices;
        bool keepIndices;
        bool skinned;
        bool blendShaped;
        bool verticesStay;
        bool indicesStay;
        size_t writes;
    };
    // A deformed mesh's re-laid-out vertices go up in two streams. Its
    // deformation reads the vertices every frame, and a bake the indices.
    const Case cases[] = {
        {"both freed", false, false, false, false, false, false, 2},
        {"vertices kept", true, false, false, false, true, false, 2},
        {"indices kept", false, true, false, false, false, true, 2},
        {"a skinned mesh keeps both", false, false, true, false, true, true, 3},
        {"a blend-shaped mesh keeps both", false, false, false, true, true, true, 3},
    };
    // The device takes no half-float channels, so the normals of four halves must be turned into
    // three floats before the upload.
    getGpuCaps()->halfVertexChannels = false;
    getGpuCaps()->swappedColorOrder = true;
    for (const Case& c : cases) {
        MeshAsset* mesh = makeMesh();
        ChannelFormat formats[kVertexChannelCount];
        std::memcpy(formats, defaultChannelFormats, sizeof(formats));
        formats[kChannelNormal] = {kVertexFormatFloat16, 4};
        layOut(mesh, 3, channelBit(kChannelPosition) | channelBit(kChannelNormal) | channelBit(kChannelColor),
               formats);
        // Marks red of vertex 0 directly in the stored bytes. Once swapped for the device it has
        // to turn up in byte 2.
        mesh->getColorsChannel().pointer[0] = 11;
        setIndices(mesh, {0, 1, 2});
        if (c.skinned) mesh->sharedData()->skin.boneWeights.resize(3);
        if (c.blendShaped) {
            // A channel without any vertices behind it is enough to make the mesh count as
            // blend-shaped.
            BlendShapeChannel channel;
            makeBlendShapeChannel("smile", 0, 0, channel);
            mesh->blendShapes().channels.push_back(std::move(channel));
        }
        mesh->setKeepVertices(c.keepVertices);
        mesh->setKeepIndices(c.keepIndices);
        // The device's list goes on growing from case to case, so only the difference is compared.
        const size_t writes = device.writes.size();
        // Passing true gives up reading access, and that is what allows the copies in memory to be
        // freed. The upload has to come first, since it reads from them.
        mesh->uploadMeshData(true);

        EXPECT_FALSE(mesh->isReadable());
        const ChannelInfo& normal = mesh->sharedData()->vertexData.channel(kChannelNormal);
        EXPECT_EQ(normal.format, kVertexFormatFloat32) << c.name;
        EXPECT_EQ(normal.dimension, 3) << c.name;
        EXPECT_TRUE(mesh->stateFlags() & kMeshColoursInDeviceOrder) << c.name;
        EXPECT_EQ(device.writes.size(), writes + c.writes) << c.name << ": vertices and indices went up";
        EXPECT_EQ(mesh->stateFlags() & (kMeshVertexDataChanged | kMeshIndexDataChanged), 0u);
        EXPECT_EQ(mesh->sharedData()->vertexData.data() != nullptr, c.verticesStay) << c.name;
        EXPECT_EQ(!mesh->sharedData()->indexBytes.empty(), c.indicesStay) << c.name;
        // The swapped bytes can be looked at only where the vertices were kept; in the other cases
        // there is nothing left to read.
        if (c.verticesStay) {
            const uint8_t* colour = mesh->getColorsChannel().pointer;
            EXPECT_EQ(colour[2], 11) << c.name << ": swapped for the device";
        }
    }
}

TEST_F(MeshUploadTest, SetUpUploadsAndAFreedMeshCanBeFilledAgain) {
    MeshAsset* mesh = makeMesh();
    const Vector3 positions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->setVertices(positions, 3);
    // Readability is taken away before the setup, so that finishSetup uploads the vertices and
    // then lets go of them.
    mesh->setReadable(false);
    mesh->finishSetup(kSetupAfterLoad);
    EXPECT_EQ(device.writes.size(), 1u) << "the vertex stream; there are no indices";
    EXPECT_EQ(mesh->sharedData()->vertexData.data(), nullptr);
    EXPECT_EQ(mesh->getPositionsBegin().pointer, nullptr);

    // The vertex count is still 3, so the count alone does not show that the memory is gone.
    // setVertices has to notice the missing block and allocate one, or it would write through a
    // null pointer.
    mesh->setVertices(positions, 3);
    ASSERT_NE(mesh->getPositionsBegin().pointer, nullptr) << "a new block for the same count";
    EXPECT_TRUE(equal(positionsOf(mesh)[1], positions[1]));

    // Submeshes whose index bytes were freed take new indices without reading past them.
    MeshAsset* indexed = makeMesh();
    indexed->setVertices(positions, 3);
    indexed->setSubMeshCount(2, false);
    const uint16_t triangle[3] = {0, 1, 2};
    ASSERT_TRUE(indexed->setIndices16(triangle, 3, 0, kTopologyTriangles, true));
    ASSERT_TRUE(indexed->setIndices16(triangle, 3, 1, kTopologyTriangles, true));
    indexed->uploadMeshData(true);
    ASSERT_TRUE(indexed->sharedData()->indexBytes.empty());
    const uint16_t reversed[3] = {2, 1, 0};
    // The records still say that submesh 0 has three indices and that submesh 1 starts behind
    // them, but the buffer is empty. Moving old bytes aside as usual would read from memory that
    // was released.
    ASSERT_TRUE(indexed->setIndices16(reversed, 3, 1, kTopologyTriangles, true));
    DynamicArray<uint32_t> list(kMemScratch);
    indexed->getSubMeshIndices(list, 1);
    EXPECT_EQ(std::vector<uint32_t>(list.begin(), list.end()), (std::vector<uint32_t>{2, 1, 0}));
    // Room for both submeshes again, 2 * 3 indices * 2 bytes = 12, so the start of submesh 1 at
    // byte 6 still holds.
    EXPECT_EQ(indexed->sharedData()->indexBytes.size(), 12);
}

}  // namespace
}  // namespace engine::test
