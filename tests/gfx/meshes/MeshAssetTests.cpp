/*
 * Checks a mesh from creation to release: how its shared vertex and index block is edited, how
 * change flags steer uploads, and what the device then receives. Most tests build a mesh through
 * fixture helpers, change it, and read the shared block, the flags or a recording device. The
 * flags link the parts: edits set the vertex and index bits, an upload writes what they mark and
 * clears them, and asking for draw streams uploads first when something is pending. Both the
 * shared block and the holder of device buffers are reference counted, and a writer takes a
 * private copy while someone else holds them. The remaining tests run the index, normal and
 * triangle-list routines on small arrays with hand-worked results.
 */
#include "gfx/meshes/MeshAsset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/meshes/MeshTestFixture.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"

namespace engine::test {
namespace {


// Both change bits are set from the start, so the first upload writes everything without any edit
// having marked it. The handle stays 0 until finishSetup runs.
TEST_F(MeshAssetTest, ANewMeshHasOneEmptySubmeshAndEverythingToUpload) {
    MeshAsset* mesh = makeMesh();
    // This must stop the test on failure, because the next line takes a reference to element 0.
    ASSERT_EQ(mesh->getSubMeshCount(), 1);
    const SubMeshRecord& subMesh = mesh->sharedData()->subMeshes[0];
    EXPECT_EQ(subMesh.indexCount, 0u);
    EXPECT_TRUE(mesh->sharedData()->indexBytes.empty());
    EXPECT_TRUE(mesh->blendShapes().fullWeights.empty());
    EXPECT_EQ(subMesh.topology, kTopologyTriangles);
    EXPECT_EQ(mesh->vertexCount(), 0u);
    EXPECT_EQ(mesh->bounds().extent.x, 0.0f);
    EXPECT_EQ(mesh->stateFlags(), kMeshVertexDataChanged | kMeshIndexDataChanged);
    EXPECT_EQ(mesh->meshHandle(), 0u);
    mesh->finishSetup(0);
    EXPECT_NE(mesh->meshHandle(), 0u) << "the handle comes at set-up";
}

// An edit copies the shared block only while another reference to it exists. With a single
// reference the mesh changes the block in place and its address stays the same.
TEST_F(MeshAssetTest, AnEditUnsharesTheBlockAnotherHolderKeeps) {
    MeshAsset* mesh = makeMesh();
    setPositions(mesh, {{1, 2, 3}, {4, 5, 6}});
    mesh->sharedData()->skin.boneWeights.resize(2);
    MeshSharedData* own = mesh->sharedData();
    layOut(mesh, 3, channelBit(kChannelPosition));
    EXPECT_EQ(mesh->sharedData(), own) << "an unshared block is not copied";

    // This takes a second reference that the test owns and must release. It is what forces the
    // next layout to work on a copy.
    MeshSharedData* held = mesh->acquireSharedData();
    layOut(mesh, 5, channelBit(kChannelPosition));
    EXPECT_NE(mesh->sharedData(), held);
    EXPECT_EQ(held->vertexData.vertexCount(), 3u);
    EXPECT_EQ(held->skin.boneWeights.size(), 2);
    EXPECT_EQ(mesh->sharedData()->skin.boneWeights.size(), 2) << "the copy holds all four skin arrays";
    EXPECT_EQ(mesh->vertexCount(), 5u);
    float first;
    // Vertex 1 began as (4, 5, 6), so its x in the held block is still 4. The mesh's move to five
    // vertices must not touch bytes another holder can read.
    std::memcpy(&first, held->vertexData.getChannelIterator(kChannelPosition, 1).pointer, 4);
    EXPECT_EQ(first, 4.0f);
    // The mesh gave up its own reference when it switched to the copy, which leaves the test as
    // sole owner.
    EXPECT_EQ(held->referenceCount(), 1);
    MeshSharedData::release(held);
}

// Release has to undo everything set-up acquired: the users' links, the prebuilt data, the shared
// block and the handle.
TEST_F(MeshAssetTest, TheReleaseSequenceTellsUsersAndGivesEverythingBack) {
    RecordingExtension extension;
    // The recorder goes in before any prebuilt data is built, so its log holds the creates as well
    // as the releases.
    setGraphicsExtensionInterface(&extension);
    MeshAsset* mesh = makeMesh();
    const uint8_t blob[3] = {1, 2, 3};
    mesh->buildPrebuiltData(blob, 3, blob, 2);
    mesh->finishSetup(0);
    // The number is saved now because prepareForDestruction sets the mesh's own copy to 0, and the
    // last check needs the old value.
    const uint32_t handle = mesh->meshHandle();
    ASSERT_NE(handle, 0u);
    MeshUser* user = addUser(mesh);
    // The bits are cleared so that finding them set later proves the release sequence raised them,
    // not the mesh's creation.
    mesh->setStateFlags(0);
    mesh->prepareForDestruction();
    EXPECT_EQ(user->messages, (std::vector<std::string>{"destroyed with mesh"}));
    EXPECT_FALSE(mesh->hasUsers());
    EXPECT_FALSE(user->node.isLinked());
    // The sizes 3 and 2 are the two lengths given to buildPrebuiltData. Both creates come before
    // the releases, and each create has one release to match it.
    EXPECT_EQ(extension.calls,
              (std::vector<std::string>{"create 1 3", "create 0 2", "release B 100", "release A 101"}));
    EXPECT_EQ(mesh->stateFlags(), kMeshVertexDataChanged | kMeshIndexDataChanged);
    EXPECT_EQ(mesh->sharedData(), nullptr);
    EXPECT_EQ(mesh->meshHandle(), 0u);
    // The table hands out the number just returned, which shows it was freed. The test now holds
    // that index itself and must give it back.
    EXPECT_EQ(getMeshHandleTable()->allocateIndex(), handle) << "the handle went back to the table";
    getMeshHandleTable()->free(handle);
}

// markChanged takes a mask of changed channels and a flag for changed indices. It maps them to the
// two upload bits and decides which derived data no longer holds.
TEST_F(MeshAssetTest, ChangesSetTheirBitsDropDerivedDataAndTellUsers) {
    MeshAsset* mesh = makeMesh();
    MeshUser* user = addUser(mesh);
    mesh->setStateFlags(0);
    mesh->boneBoundsCache().resize(2);
    // Colour doesn't move any vertex, so the vertex data needs an upload but bounds computed from
    // positions remain valid.
    mesh->markChanged(channelBit(kChannelColor), false);
    EXPECT_EQ(mesh->stateFlags(), kMeshVertexDataChanged);
    EXPECT_EQ(mesh->boneBoundsCache().size(), 2) << "a colour change keeps the bone bounds";
    // An empty channel mask with the index flag adds the index bit to the vertex bit already
    // there. It also drops the bone bounds, since they depend on which vertices are referenced.
    mesh->markChanged(0, true);
    EXPECT_EQ(mesh->stateFlags(), kMeshVertexDataChanged | kMeshIndexDataChanged);
    EXPECT_TRUE(mesh->boneBoundsCache().empty());
    // The list is emptied so that the comparison sees just what the two markDynamic calls send.
    user->messages.clear();
    mesh->markDynamic();
    mesh->markDynamic();
    EXPECT_EQ(user->messages, (std::vector<std::string>{"data with mesh"})) << "dynamic once";
    EXPECT_TRUE(mesh->stateFlags() & kMeshDynamicBuffers);
    // A user that leaves while it is told does not stop the others hearing.
    MeshUser* second = addUser(mesh);
    // This user removes itself from the list inside its own callback. The walk over the users must
    // therefore not depend on the current node still being linked once the callback returns.
    user->unlinkOnChange = true;
    user->messages.clear();
    mesh->setBounds({1, 1, 1}, {2, 2, 2});
    EXPECT_EQ(user->messages, (std::vector<std::string>{"bounds with mesh"}));
    EXPECT_EQ(second->messages, (std::vector<std::string>{"bounds with mesh"}));
    EXPECT_EQ(mesh->bounds().extent.y, 2.0f);
}

// The expected 11 is a sum over four topologies: 6 indices give 2 triangles, 8 quad indices give 2
// quads counted as 4 triangles, 4 line indices give 2 lines, and 3 points count as 3.
TEST_F(MeshAssetTest, PrimitivesCountPerTopology) {
    MeshAsset* mesh = makeMesh();
    DynamicArray<SubMeshRecord>& subMeshes = mesh->sharedData()->subMeshes;
    // A new mesh already has one submesh, so the list is cleared to leave just the four records
    // added below.
    subMeshes.clear();
    for (auto [topology, count] : {std::pair{kTopologyTriangles, 6u}, std::pair{kTopologyQuads, 8u},
                                   std::pair{kTopologyLines, 4u}, std::pair{kTopologyPoints, 3u}}) {
        SubMeshRecord record;
        record.topology = topology;
        record.indexCount = count;
        subMeshes.push_back(record);
    }
    EXPECT_EQ(mesh->getPrimitiveCount(), 11);
}

// The fourth vertex at (100, 100, 100) is not in the index list and must not widen the box.
// Vertices 0 to 2 span 0..2 in x and 0..4 in y, which gives centre (1, 2) and a y extent of 2.
TEST_F(MeshAssetTest, SubmeshBoundsCoverTheReferencedPositionsInAnyFormat) {
    MeshAsset* mesh = makeMesh();
    setPositions(mesh, {{0, 0, 0}, {2, 0, 0}, {0, 4, 0}, {100, 100, 100}});
    setIndices(mesh, {0, 1, 2});
    mesh->recalculateSubMeshBounds(0);
    AABB bounds = mesh->sharedData()->subMeshes[0].localBounds;
    EXPECT_EQ(bounds.center.x, 1.0f);
    EXPECT_EQ(bounds.center.y, 2.0f);
    EXPECT_EQ(bounds.extent.y, 2.0f);
    EXPECT_EQ(bounds.extent.z, 0.0f);

    // Half-float positions, as a half-capable device keeps them.
    ChannelFormat halves[kVertexChannelCount];
    std::memcpy(halves, defaultChannelFormats, sizeof(halves));
    // Only the position entry differs from the default table. Laying out the same four vertices
    // again converts the stored values, so the same bounds are expected afterwards.
    halves[kChannelPosition] = {kVertexFormatFloat16, 3};
    layOut(mesh, 4, channelBit(kChannelPosition), halves);
    // A stride of 0 is how the typed accessor refuses a channel that isn't stored as 32-bit
    // floats. Code that walks positions through it has to check for that.
    EXPECT_EQ(mesh->getPositionsBegin().stride, 0u);
    mesh->recalculateSubMeshBounds(0);
    bounds = mesh->sharedData()->subMeshes[0].localBounds;
    EXPECT_EQ(bounds.center.x, 1.0f) << "read through a converting view";
    EXPECT_EQ(bounds.extent.y, 2.0f);

    // With no indices there is nothing to enclose. The box must collapse to zero extent instead of
    // keeping the last result, and the index pointer is null.
    setIndices(mesh, {});
    mesh->recalculateSubMeshBounds(0);
    EXPECT_EQ(mesh->sharedData()->subMeshes[0].localBounds.extent.x, 0.0f);
    EXPECT_EQ(mesh->getSubMeshIndexPointer(0), nullptr);
}

// The byte layout is fixed by position: 5 and 10 take four bytes each, low byte first, and the
// last two values share the final four bytes.
TEST_F(MeshAssetTest, ABlendShapeFrameIsTwelveBytes) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    writeBlendShapeFrame(writer, BlendShapeFrame{5, 10, 1, 0});
    // The stream is finished before the array is read, so that nothing written is still waiting in
    // the stream.
    writer.stream.finish();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()),
              (std::vector<uint8_t>{5, 0, 0, 0, 10, 0, 0, 0, 1, 0, 0, 0}));
}

// The stride of the returned view tells two failures apart. It is 0 when the channel is missing or
// has another format, and 1 when the channel is described but there is no data behind it.
TEST_F(MeshAssetTest, TypedChannelsInsistOnTheirFormatUntilTheDeviceFormatsAreAdopted) {
    MeshAsset* mesh = makeMesh();
    EXPECT_EQ(mesh->getPositionsBegin().stride, 0u) << "no position channel";
    layOut(mesh, 2, channelBit(kChannelPosition));
    // Freeing the data leaves the channel descriptions in place, which is how a mesh gets a
    // position channel with a null pointer.
    mesh->sharedData()->vertexData.freeData();
    EXPECT_EQ(mesh->getPositionsBegin().pointer, nullptr);
    EXPECT_EQ(mesh->getPositionsBegin().stride, 1u) << "no data block";

    ChannelFormat formats[kVertexChannelCount];
    std::memcpy(formats, defaultChannelFormats, sizeof(formats));
    formats[kChannelPosition] = {kVertexFormatFloat16, 3};
    // The half-float normal is stored with four components although a normal has three, so
    // adapting the formats must change the dimension as well as the type.
    formats[kChannelNormal] = {kVertexFormatFloat16, 4};
    layOut(mesh, 2, channelBit(kChannelPosition) | channelBit(kChannelNormal), formats);
    EXPECT_EQ(mesh->getPositionsBegin().stride, 0u);
    getGpuCaps()->halfVertexChannels = false;
    mesh->adaptFormatsToDevice();
    // 24 bytes are three floats of position plus three floats of normal. Had the normal kept its
    // fourth component, the stride would be 28.
    EXPECT_EQ(mesh->getPositionsBegin().stride, 24u);
    EXPECT_EQ(mesh->sharedData()->vertexData.channel(kChannelNormal).format, kVertexFormatFloat32);
    EXPECT_EQ(mesh->sharedData()->vertexData.channel(kChannelNormal).dimension, 3) << "a normal keeps three";
}

// A flag on the mesh records which byte order its stored colours use. The getters consult it, so
// callers see red first whichever order is in memory.
TEST_F(MeshAssetTest, ColoursFollowTheDeviceByteOrder) {
    MeshAsset* mesh = makeMesh();
    layOut(mesh, 1, channelBit(kChannelPosition) | channelBit(kChannelColor));
    const StridedChannel colors = mesh->getColorsChannel();
    const uint8_t stored[4] = {128, 0, 255, 255};  // (255, 0, 128, 255) in the device's order
    std::memcpy(colors.pointer, stored, 4);
    // The bytes were written straight into the block, so the flag has to be set by hand. Without
    // it the getters would take the first byte, 128, as red.
    mesh->setStateFlags(mesh->stateFlags() | kMeshColoursInDeviceOrder);
    float out[4];
    mesh->getColors(out);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 128.0f / 255.0f);
    EXPECT_EQ(out[3], 1.0f);
    uint8_t bytes[4];
    mesh->getColors32(bytes);
    EXPECT_EQ(bytes[0], 255);

    getGpuCaps()->swappedColorOrder = false;
    // With false the flag follows the device but the bytes stay, so the same memory now means a
    // different colour. That suits a caller about to overwrite the colours.
    mesh->syncColorByteOrder(false);
    EXPECT_FALSE(mesh->stateFlags() & kMeshColoursInDeviceOrder);
    EXPECT_EQ(colors.pointer[0], 128) << "without conversion only the flag changes";
    getGpuCaps()->swappedColorOrder = true;
    // With true the bytes move too. Red and blue change places, so the first byte goes from 128 to
    // the 255 that was third.
    mesh->syncColorByteOrder(true);
    EXPECT_TRUE(mesh->stateFlags() & kMeshColoursInDeviceOrder);
    EXPECT_EQ(mesh->getColorsChannel().pointer[0], 255);
}

// For a mesh without skin data, a channel keeps the stream it is in, and every channel the mesh
// lacks is assigned to stream 0. A colour added here would join the positions and leave the
// normals alone in stream 1.
TEST_F(MeshAssetTest, EditsPutNewChannelsInStreamZeroUnlessTheMeshDeforms) {
    MeshAsset* mesh = makeMesh();
    const uint32_t streams[4] = {channelBit(kChannelPosition), channelBit(kChannelNormal), 0, 0};
    mesh->sharedData()->vertexData.resize(2, channelBit(kChannelPosition) | channelBit(kChannelNormal), 0, streams,
                                          defaultChannelFormats);
    uint32_t edit[4];
    mesh->getStreamLayoutForEdit(edit);
    EXPECT_EQ(edit[0], kAllChannelsMask & ~channelBit(kChannelNormal));
    EXPECT_EQ(edit[1], channelBit(kChannelNormal));
    // Bone weights are enough to make the mesh count as deforming. From then on the fixed skinned
    // stream masks replace the layout derived from its present streams.
    mesh->sharedData()->skin.boneWeights.resize(2);
    mesh->getStreamLayoutForEdit(edit);
    EXPECT_EQ(edit[0], skinnedStreamMasks[0]);
    mesh->removeChannel(kChannelNormal);
    EXPECT_FALSE(mesh->sharedData()->vertexData.hasChannel(kChannelNormal));
    EXPECT_TRUE(mesh->sharedData()->vertexData.hasChannel(kChannelPosition));
}

TEST(MeshKernelsTest, IndexRangesAndTransformedNormals) {
    const uint16_t indices[3] = {5, 2, 9};
    EXPECT_EQ(computeIndexRange(indices, 3).smallest, 2);
    EXPECT_EQ(computeIndexRange(indices, 3).largest, 9);
    // An empty list gives an inverted range, smallest 0xFFFF and largest 0. Callers must treat
    // smallest greater than largest as no vertices, since a count taken from it would be
    // meaningless.
    EXPECT_EQ(computeIndexRange(indices, 0).smallest, 0xFFFF);
    EXPECT_EQ(computeIndexRange(indices, 0).largest, 0);
    // Past eight indices the words go eight at a time, both sides of 0x8000.
    std::vector<uint16_t> many(19, 40000);
    many[3] = 0x8000;
    // 0x7FFF is one below 0x8000 as an unsigned value. If the words were compared as signed,
    // 0x8000 would count as -32768 and wrongly become the smallest.
    many[11] = 0x7FFF;
    many[17] = 65535;
    EXPECT_EQ(computeIndexRange(many.data(), 19).smallest, 0x7FFF);
    EXPECT_EQ(computeIndexRange(many.data(), 19).largest, 65535);
    many[18] = 3;
    EXPECT_EQ(computeIndexRange(many.data(), 19).smallest, 3) << "from the tail";
    // A count of 16 ends exactly on a group, so the 65535 at position 17 must not be read.
    EXPECT_EQ(computeIndexRange(many.data(), 16).largest, 40000);

    Matrix3x3 scale;
    for (int i = 0; i < 9; ++i) scale[i] = 0.0f;
    scale[0] = 2.0f;  // only x survives
    // (3, 0, 0) scales to (6, 0, 0) and normalises to (1, 0, 0). The second normal has no x and
    // scales to zero length, where dividing by the length would give NaN.
    const float normals[2][3] = {{3, 0, 0}, {0, 1e-7f, 0}};
    // The output starts at 9 so that an element the routine never wrote can't pass for a computed
    // 0.
    float out[2][3] = {{9, 9, 9}, {9, 9, 9}};
    // The source is given as a begin pointer, a stride and an end pointer. Two normals of 12 bytes
    // put the end at 24.
    transformNormalsNormalized(scale, reinterpret_cast<const uint8_t*>(normals), 12,
                               reinterpret_cast<const uint8_t*>(normals) + 24, reinterpret_cast<uint8_t*>(out), 12);
    EXPECT_EQ(out[0][0], 1.0f);
    EXPECT_EQ(out[1][0], 0.0f);
    EXPECT_EQ(out[1][1], 0.0f) << "too short: the zero vector";
    const float tangent[4] = {0, 0, 5, -1};
    float tangentOut[4];
    Matrix3x3 identity;
    // Elements 0, 4 and 8 are the diagonal of the 3x3 matrix.
    for (int i = 0; i < 9; ++i) identity[i] = (i % 4 == 0) ? 1.0f : 0.0f;
    transformTangentsNormalized(identity, reinterpret_cast<const uint8_t*>(tangent), 16,
                                reinterpret_cast<const uint8_t*>(tangent) + 16, reinterpret_cast<uint8_t*>(tangentOut),
                                16);
    // Only x, y and z take part in the length, so (0, 0, 5) becomes (0, 0, 1). Including w would
    // give a length of about 5.1.
    EXPECT_EQ(tangentOut[2], 1.0f);
    EXPECT_EQ(tangentOut[3], -1.0f) << "w is kept";
    // Bytes 0x22 and 0x44 change places while 0x11 and 0x33 stay.
    EXPECT_EQ(swapColorRedBlue(0x11223344u), 0x11443322u);
}



// The triangle list is appended behind the original indices, which stay in place. The record notes
// where it starts in bytes: after 8 indices of 2 bytes that is 16.
TEST(TriangleListAlternatives, QuadsAndStripsBecomeTriangleLists) {
    struct Case {
        const char* name;
        int32_t topology;
        std::vector<uint16_t> indices;
        std::vector<uint16_t> appended;
        uint32_t altFirstByte;
        uint32_t altCount;
    };
    // A quad a b c d becomes a b c and a c d, and left-over indices are dropped. In a strip every
    // odd triangle swaps its first two corners to keep the winding, and triangles with a repeated
    // corner vanish. For 0 1 2 2 3 4 the triangles at 1 and 2 are degenerate, and the one at 3 is
    // written as 3 2 4.
    const std::vector<Case> cases = {
        {"two quads", kTopologyQuads, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}, 16, 12},
        {"a quad and a partial one", kTopologyQuads, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 0, 2, 3}, 12, 6},
        {"a strip with a degenerate join", kTopologyTriangleStrip, {0, 1, 2, 2, 3, 4}, {0, 1, 2, 3, 2, 4}, 12, 6},
        {"too short a strip", kTopologyTriangleStrip, {0, 1}, {}, 0, 0},
        {"triangles stay", kTopologyTriangles, {0, 1, 2}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SubMeshRecord record;
        record.topology = c.topology;
        record.indexCount = static_cast<uint32_t>(c.indices.size());
        DynamicArray<uint16_t> indices(kMemMesh);
        for (uint16_t i : c.indices) indices.push_back(i);
        buildTriangleListAlternatives(&record, 1, indices);
        // Everything after the original count is what the call added. It is empty when the
        // topology needs no other form or is too short to give a triangle.
        const std::vector<uint16_t> tail(indices.begin() + c.indices.size(), indices.end());
        EXPECT_EQ(tail, c.appended) << c.name;
        EXPECT_EQ(record.altFirstByte, c.altFirstByte) << c.name;
        EXPECT_EQ(record.altIndexCount, c.altCount) << c.name;
    }
}

TEST(TriangleListAlternatives, DrawRangesPickTheFormTheDeviceDraws) {
    SubMeshRecord record;
    record.firstByte = 4;
    record.indexCount = 8;
    record.altFirstByte = 20;
    record.altIndexCount = 12;
    record.firstVertex = 3;
    record.vertexCount = 9;
    struct Case {
        int32_t topology;
        bool stripFlag;
        int32_t topologyOut;
        int32_t firstByte;
        int32_t count;
    };
    // The flag works in opposite directions for the two topologies. Quads use the triangle list
    // when it is false, strips use it when it is true, and plain triangles ignore it.
    const Case cases[] = {
        {kTopologyQuads, false, kTopologyTriangles, 20, 12},
        {kTopologyQuads, true, kTopologyQuads, 4, 8},
        {kTopologyTriangleStrip, true, kTopologyTriangles, 20, 12},
        {kTopologyTriangleStrip, false, kTopologyTriangleStrip, 4, 8},
        {kTopologyTriangles, false, kTopologyTriangles, 4, 8},
    };
    for (const Case& c : cases) {
        record.topology = c.topology;
        DrawRange range;
        record.getDrawRange(range, c.stripFlag);
        EXPECT_EQ(range.topology, c.topologyOut) << c.topology << " " << c.stripFlag;
        EXPECT_EQ(range.firstIndexByte, c.firstByte);
        EXPECT_EQ(range.indexCount, c.count);
        EXPECT_EQ(range.baseVertex, 0);
        // Both forms index the same vertices, so the vertex range is the same whichever one is
        // picked.
        EXPECT_EQ(range.firstVertex, 3);
        EXPECT_EQ(range.vertexCount, 9);
    }
}

// An upload writes each vertex stream in slot order and the indices last, which is why the test
// can address the recorded writes by position.
TEST_F(MeshUploadTest, UploadFillsStreamAndIndexBuffers) {
    MeshAsset* mesh = makeMesh();
    layOutTwoStreams(mesh, 8);
    setIndices(mesh, {0, 1, 2, 3, 4, 5, 6, 7});
    mesh->sharedData()->subMeshes[0].topology = kTopologyQuads;
    mesh->setStateFlags(mesh->stateFlags() | kMeshSecondUsageFlag);
    mesh->uploadToDevice();

    const MeshGpuBuffers* holder = mesh->gpuBuffers();
    ASSERT_NE(holder->layoutEntry, nullptr);
    EXPECT_EQ(holder->layoutEntry->channelMask, channelBit(kChannelPosition) | channelBit(kChannelUV0));
    ASSERT_EQ(device.writes.size(), 3u);
    const VertexData& vertices = mesh->sharedData()->vertexData;
    for (int32_t slot = 0; slot < 2; ++slot) {
        const UploadRecordingDevice::Write& write = device.writes[size_t(slot)];
        EXPECT_EQ(write.buffer, holder->vertexStreams[slot].buffer);
        EXPECT_EQ(holder->vertexStreams[slot].stride, vertices.stream(slot).stride);
        EXPECT_EQ(write.dynamic, 0);
        EXPECT_EQ(write.usage, 1) << "bit 3 goes through";
        // The size covers one whole stream, its stride times the 8 vertices, and the bytes are
        // compared from that stream's offset in the shared block.
        EXPECT_EQ(write.bytes, int32_t(vertices.stream(slot).stride * 8));
        EXPECT_EQ(write.fromMesh, 1);
        EXPECT_EQ(std::memcmp(device.bufferBytes(write.buffer), vertices.data() + vertices.stream(slot).offset,
                              size_t(write.bytes)),
                  0);
    }
    EXPECT_EQ(holder->vertexStreams[2].buffer, nullptr);
    const UploadRecordingDevice::Write& indices = device.writes[2];
    EXPECT_EQ(indices.buffer, holder->indexBuffer);
    EXPECT_EQ(indices.fromMesh, 0) << "a temporary copy";
    // The 8 quad indices are followed by 12 for the triangle list, 20 words in all. They are
    // joined in a temporary array so that the mesh's own index list does not grow.
    EXPECT_EQ(indices.words,
              (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    EXPECT_EQ(mesh->sharedData()->subMeshes[0].altFirstByte, 16u);
    EXPECT_EQ(mesh->sharedData()->subMeshes[0].altIndexCount, 12u);
    EXPECT_EQ(device.finished, 1);
    EXPECT_EQ(mesh->sharedData()->referenceCount(), 1) << "the device released the reference it was given";
    // Clearing the two bits is what keeps the next draw from uploading the same data again.
    EXPECT_EQ(mesh->stateFlags() & (kMeshVertexDataChanged | kMeshIndexDataChanged), 0u);

    // Triangles only: the shared indices go up directly.
    mesh->sharedData()->subMeshes[0].topology = kTopologyTriangles;
    // With just the index bit set, exactly one more write may follow, and it holds the 8 original
    // indices without the triangle list.
    mesh->setStateFlags(kMeshIndexDataChanged);
    mesh->uploadToDevice();
    ASSERT_EQ(device.writes.size(), 4u);
    EXPECT_EQ(device.writes[3].fromMesh, 1);
    EXPECT_EQ(device.writes[3].words.size(), 8u);
    EXPECT_EQ(device.writes[3].buffer, holder->indexBuffer) << "the index buffer is kept";
}

// A slot that no longer has data must not keep its old device buffer, or a later draw could bind
// stale contents. Slot 0 still has positions and reuses the buffer it has.
TEST_F(MeshUploadTest, StreamsWithoutChannelsAndEmptyIndicesAreReleased) {
    MeshAsset* mesh = makeMesh();
    layOutTwoStreams(mesh, 4);
    setIndices(mesh, {0, 1, 2});
    mesh->uploadToDevice();
    // These pointers are kept only to compare addresses. Two of them name buffers that the second
    // upload destroys.
    DeviceBuffer* stream0 = mesh->gpuBuffers()->vertexStreams[0].buffer;
    DeviceBuffer* stream1 = mesh->gpuBuffers()->vertexStreams[1].buffer;
    DeviceBuffer* indexBuffer = mesh->gpuBuffers()->indexBuffer;
    ASSERT_NE(stream1, nullptr);

    mesh->removeChannel(kChannelUV0);
    setIndices(mesh, {});
    mesh->setStateFlags(kMeshVertexDataChanged | kMeshIndexDataChanged);
    mesh->uploadToDevice();
    EXPECT_EQ(mesh->gpuBuffers()->vertexStreams[0].buffer, stream0) << "kept";
    EXPECT_EQ(mesh->gpuBuffers()->vertexStreams[1].buffer, nullptr);
    EXPECT_EQ(mesh->gpuBuffers()->indexBuffer, nullptr);
    EXPECT_EQ(device.destroyed, (std::vector<DeviceBuffer*>{stream1, indexBuffer}));

    mesh->prepareForDestruction();
    EXPECT_EQ(device.liveCounts().buffers, 0) << "the release sequence frees the device buffers";
}

TEST_F(MeshUploadTest, LostBuffersOfDynamicMeshesUploadAgain) {
    MeshAsset* mesh = makeMesh();
    setPositions(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    setIndices(mesh, {0, 1, 2});
    DrawStreamBindings bindings;
    // No explicit upload came before this. Asking for draw streams uploads by itself because the
    // new mesh's change bits are still set.
    ASSERT_TRUE(mesh->getDrawStreams(bindings, channelBit(kChannelPosition), nullptr, false));
    const size_t uploads = device.writes.size();
    DeviceBuffer* stream0 = mesh->gpuBuffers()->vertexStreams[0].buffer;

    NullDevice::loseBuffer(stream0);
    mesh->getDrawStreams(bindings, channelBit(kChannelPosition), nullptr, false);
    EXPECT_EQ(device.writes.size(), uploads) << "a mesh without dynamic buffers is never checked";

    mesh->markDynamic();
    // The change bits are cleared by hand, so a write after this can come only from noticing that
    // the buffer was lost.
    mesh->setStateFlags(mesh->stateFlags() & ~(kMeshVertexDataChanged | kMeshIndexDataChanged));
    ASSERT_TRUE(mesh->getDrawStreams(bindings, channelBit(kChannelPosition), nullptr, false));
    ASSERT_EQ(device.writes.size(), uploads + 1) << "only the vertex data is written again";
    EXPECT_EQ(device.writes.back().dynamic, 1);
    EXPECT_EQ(device.destroyed, std::vector<DeviceBuffer*>{stream0}) << "the lost buffer is replaced";
    EXPECT_EQ(bindings.streams[0].buffer, mesh->gpuBuffers()->vertexStreams[0].buffer);
}

TEST_F(MeshUploadTest, DrawStreamsBindTheMeshExtraAndDefaultStreams) {
    MeshAsset* mesh = makeMesh();
    DrawStreamBindings bindings;
    bindings.streamCount = 3;
    // A failed call must also reset what the caller passed in. The count of 3 set above becomes 0,
    // so old streams can't be drawn by mistake.
    EXPECT_FALSE(mesh->getDrawStreams(bindings, channelBit(kChannelPosition), nullptr, false));
    EXPECT_EQ(bindings.streamCount, 0) << "no vertices: empty bindings";
    EXPECT_EQ(bindings.declaration, nullptr);

    layOutTwoStreams(mesh, 4);
    setIndices(mesh, {0, 1, 2});
    mesh->setStateFlags(kMeshVertexDataChanged | kMeshIndexDataChanged);
    MeshAsset* extra = makeMesh();
    layOut(extra, 4, channelBit(kChannelUV1));
    extra->uploadToDevice();

    // Each wanted channel has a different source: position is in the mesh, UV1 in the extra mesh,
    // and colour in neither.
    const uint32_t wanted = channelBit(kChannelPosition) | channelBit(kChannelUV1) | channelBit(kChannelColor);
    ASSERT_TRUE(mesh->getDrawStreams(bindings, wanted, extra, false));
    // Four is the mesh's two streams, one from the extra mesh and one constant stream for colour.
    // The mesh's UV0 stream is bound although nobody asked for UV0.
    ASSERT_EQ(bindings.streamCount, 4);
    EXPECT_EQ(bindings.indexBuffer, mesh->gpuBuffers()->indexBuffer);
    EXPECT_EQ(bindings.streams[0].buffer, mesh->gpuBuffers()->vertexStreams[0].buffer);
    EXPECT_EQ(bindings.streams[1].buffer, mesh->gpuBuffers()->vertexStreams[1].buffer);
    EXPECT_EQ(bindings.streams[2].buffer, extra->gpuBuffers()->vertexStreams[0].buffer);
    EXPECT_EQ(bindings.streams[3].buffer, device.getConstantVertexStream(0, 4).buffer) << "colour by default";
    EXPECT_EQ(bindings.declaration, VertexDeclarationCache::getOrCreate(mesh->gpuBuffers()->layoutEntry, wanted,
                                                                        extra->gpuBuffers()->layoutEntry));

    // Keep: the caller's streams stay and the mesh's follow; no defaults, no declaration change.
    DrawStreamBindings kept;
    kept.streamCount = 1;
    kept.streams[0] = {extra->gpuBuffers()->vertexStreams[0].buffer, 8};
    ASSERT_TRUE(mesh->getDrawStreams(kept, wanted, nullptr, true));
    // One stream from the caller plus two from the mesh. The index buffer also stays as the caller
    // left it, here null.
    EXPECT_EQ(kept.streamCount, 3);
    EXPECT_EQ(kept.indexBuffer, nullptr);
    EXPECT_EQ(kept.streams[1].buffer, mesh->gpuBuffers()->vertexStreams[0].buffer);

    // More than four streams: the fourth is the last, reported once.
    clearReportOnce();
    ReportCapture capture;
    DrawStreamBindings crowded;
    // Three streams in use plus the mesh's two would make five, so the last one has no slot.
    crowded.streamCount = 3;
    mesh->getDrawStreams(crowded, wanted, nullptr, true);
    mesh->getDrawStreams(crowded, wanted, nullptr, true);
    EXPECT_EQ(crowded.streamCount, DrawStreamBindings::kMaxStreams);
    EXPECT_EQ(capture.count(), 1u);
}

TEST_F(MeshUploadTest, CopiesOfTheHolderShareDeviceBuffers) {
    MeshAsset* mesh = makeMesh();
    setPositions(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    mesh->uploadToDevice();
    // This extra reference makes the next upload work on its own copy of the holder. The device
    // buffer in it is shared by both copies, so rewriting the data needs no second buffer.
    MeshGpuBuffers* held = mesh->acquireGpuBuffers();
    DeviceBuffer* stream0 = held->vertexStreams[0].buffer;
    mesh->setStateFlags(kMeshVertexDataChanged);
    mesh->uploadToDevice();
    EXPECT_NE(mesh->gpuBuffers(), held) << "the writer made the holder private";
    EXPECT_EQ(mesh->gpuBuffers()->vertexStreams[0].buffer, stream0) << "sharing the device buffer";
    EXPECT_EQ(held->referenceCount(), 1);
    releaseMeshGpuBuffers(held);
}

}  // namespace
}  // namespace engine::test
