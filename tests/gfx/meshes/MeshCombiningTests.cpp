/*
 * Checks how several meshes are joined into one. The full entry point validates the input records,
 * joins the vertices channel by channel and then rebuilds the indices; some tests call the vertex
 * and index passes directly. The vertex pass has to come first, because the index pass shifts each
 * input's indices by the vertices placed before it. Expected values are worked out by hand from
 * small quads, and the results are read back as plain floats and 16-bit indices.
 */
#include "gfx/meshes/MeshCombining.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/meshes/MeshTestFixture.h"

namespace engine::test {
namespace {

// Copies one channel out of the interleaved data into a tight array, so component c of vertex v is
// at v * dimension + c. It converts nothing: the channel must hold 32-bit floats and have at least
// the given dimension.
std::vector<float> floatsOf(const MeshAsset* mesh, int32_t channel, uint32_t dimension) {
    std::vector<float> out(static_cast<size_t>(mesh->vertexCount()) * dimension);
    const VertexData& data = mesh->sharedData()->vertexData;
    const ChannelIterator at = data.getChannelIterator(channel, 0);
    // A mesh without the channel gives an empty vector, which callers must expect before they
    // index into the result.
    if (at.pointer == nullptr) return {};
    for (uint32_t v = 0; v < mesh->vertexCount(); ++v) {
        std::memcpy(&out[v * dimension], at.pointer + static_cast<size_t>(v) * at.stride, 4 * dimension);
    }
    return out;
}

// The mesh hands out 32-bit indices, and building the vector from the iterator pair narrows them.
// That loses nothing while the vertex count fits 16-bit indices.
std::vector<uint16_t> subMeshIndices(const MeshAsset* mesh, int32_t subMesh) {
    DynamicArray<uint32_t> list(kMemScratch);
    mesh->getSubMeshIndices(list, subMesh);
    return {list.begin(), list.end()};
}

class MeshCombiningTest : public MeshAssetTest {
protected:
    // A quad of 4 vertices at x offset `x`, two triangles.
    MeshAsset* makeQuad(float x = 0.0f, const char* name = "quad") {
        MeshAsset* mesh = makeMesh();
        mesh->setName(name);
        // The corners run around the quad, so the triangles 0 1 2 and 0 2 3 share a diagonal and
        // have the same winding. Different x values keep quads apart in the combined bounds.
        const Vector3 positions[4] = {{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}};
        mesh->setVertices(positions, 4);
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        mesh->setIndices16(indices, 6, 0, kTopologyTriangles, true);
        return mesh;
    }
    // Only the mesh is filled in. Tests then change the single field they are about and leave the
    // rest at the record's defaults.
    static CombineInstance input(MeshAsset* mesh) {
        CombineInstance instance;
        instance.mesh = mesh;
        return instance;
    }
    static CombineInstanceArray inputs(std::initializer_list<CombineInstance> list) {
        CombineInstanceArray array(kMemDefault);
        for (const CombineInstance& instance : list) array.push_back(instance);
        return array;
    }
};

// Two of the seven records are usable. A bad record costs a warning at most, and the good ones
// around it are still combined.
TEST_F(MeshCombiningTest, InputsAreCheckedInOrderAndBadOnesLeftOut) {
    MeshAsset* a = makeQuad(0, "a");
    MeshAsset* b = makeQuad(5, "b");
    MeshAsset* hidden = makeQuad(9, "hidden");
    hidden->setReadable(false);
    MeshAsset* empty = makeMesh();
    MeshAsset* shortOverride = makeMesh();
    const Vector3 two[2] = {};
    shortOverride->setVertices(two, 2);
    CombineInstance badSubMesh = input(b);
    // A quad has one submesh, so index 1 is just past the end.
    badSubMesh.subMeshIndex = 1;
    CombineInstance mismatched = input(b);
    // An override mesh has to match the vertex count of the mesh it goes with. Here it has 2
    // vertices against 4.
    mismatched.streamOverrideMesh = shortOverride;

    MeshAsset* destination = makeMesh();
    ReportRecorder reports;
    combineMeshesEntry(inputs({input(a), input(nullptr), badSubMesh, input(hidden), input(empty), mismatched, input(b)}),
                       destination, true, false);
    // Five records are left out but four warnings come, so one of them is skipped without a
    // report.
    ASSERT_EQ(reports.entries.size(), 4u);
    for (const ReportRecorder::Entry& entry : reports.entries) EXPECT_EQ(entry.flags, kReportWarning) << entry.text;
    EXPECT_NE(reports.entries[0].text.find("1"), std::string::npos) << "the record's number";
    EXPECT_NE(reports.entries[1].text.find("'b'"), std::string::npos);
    EXPECT_NE(reports.entries[2].text.find("'hidden'"), std::string::npos);
    EXPECT_EQ(destination->vertexCount(), 8u) << "a and b";
    // Skipped records add no vertices, so b starts at 4 right after a, and its 0 1 2 0 2 3 becomes
    // 4 5 6 4 6 7.
    EXPECT_EQ(subMeshIndices(destination, 0), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    // The quads cover x from 0 to 1 and from 5 to 6. The whole range 0..6 has an extent of 3.
    EXPECT_EQ(destination->bounds().extent.x, 3.0f);

    // Errors stop everything and leave the destination as it was.
    for (bool unreadable : {false, true}) {
        reports.entries.clear();
        destination->setReadable(!unreadable);
        // The destination is also an input here, so writing it would destroy data still to be
        // read. This is refused with a single error, whether or not the destination is readable.
        combineMeshesEntry(inputs({input(a), input(destination)}), destination, true, false);
        ASSERT_EQ(reports.entries.size(), 1u) << unreadable;
        EXPECT_EQ(reports.entries[0].flags, kReportError);
        EXPECT_EQ(reports.entries[0].instanceId, destination->getInstanceId());
        EXPECT_EQ(destination->vertexCount(), 8u) << unreadable;
        EXPECT_EQ(destination->sharedData()->subMeshes[0].indexCount, 12u);
    }
}

// Combined vertices past 65535 would wrap the 16-bit indices.
TEST_F(MeshCombiningTest, MoreVerticesThanAMeshHoldsAreRefused) {
    MeshAsset* big = makeMesh();
    std::vector<Vector3> positions(40000, Vector3{1, 1, 1});
    big->setVertices(positions.data(), 40000);
    MeshAsset* destination = makeQuad();
    ReportRecorder reports;
    // Two times 40000 is 80000 vertices, more than 16-bit indices can address. The check must come
    // before anything is written, because the destination has to keep its own quad.
    combineMeshesEntry(inputs({input(big), input(big)}), destination, true, false);
    ASSERT_EQ(reports.entries.size(), 1u);
    EXPECT_EQ(reports.entries[0].flags, kReportError);
    EXPECT_EQ(destination->vertexCount(), 4u);
    EXPECT_EQ(destination->sharedData()->subMeshes[0].indexCount, 6u);
}

// A texture set in the result takes the largest dimension among the inputs. Lightmap coordinates
// come from set 0 when an input has no set 1, and then go through that record's scale and offset.
TEST_F(MeshCombiningTest, TextureSetsAreUnifiedAndLightmapCoordinatesRemapped) {
    MeshAsset* flat = makeQuad(0);
    const float uv2[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    flat->setTexCoords(0, uv2, 2, 4);
    MeshAsset* deep = makeQuad(2);
    const float uv3[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    deep->setTexCoords(0, uv3, 3, 4);

    CombineInstance lit = input(flat);
    // The first two numbers scale u and v and the last two are added. Vertex 1 at (1, 0) becomes
    // (0.6, 0.2), and v of vertex 2 becomes 0.45.
    lit.uv1ScaleOffset = Vector4{0.5f, 0.25f, 0.1f, 0.2f};
    MeshAsset* destination = makeMesh();
    combineMeshesEntry(inputs({lit, input(deep)}), destination, true, false);
    const VertexData& data = destination->sharedData()->vertexData;
    EXPECT_EQ(data.channel(kChannelUV0).dimension, 3) << "sets of 2 and 3 give 3";
    EXPECT_EQ(data.channel(kChannelUV1).dimension, 3) << "never below set 0";
    const std::vector<float> set0 = floatsOf(destination, kChannelUV0, 3);
    EXPECT_EQ(std::vector<float>(set0.begin(), set0.begin() + 6), (std::vector<float>{0, 0, 0, 1, 0, 0}))
        << "the 2-component input's third component is 0";
    // Element 12 is the first component of vertex 4, the first vertex of the second input. Its 1,
    // 2, 3 must arrive with the third component intact.
    EXPECT_EQ(set0[12], 1.0f);
    EXPECT_EQ(set0[14], 3.0f);
    const std::vector<float> set1 = floatsOf(destination, kChannelUV1, 3);
    EXPECT_FLOAT_EQ(set1[3], 1 * 0.5f + 0.1f) << "u of vertex 1 scaled and offset";
    EXPECT_FLOAT_EQ(set1[4], 0 * 0.25f + 0.2f);
    EXPECT_FLOAT_EQ(set1[7], 1 * 0.25f + 0.2f);
    EXPECT_EQ(set1[12], 1.0f) << "the second input copies its set 0 unchanged";
    EXPECT_FALSE(data.hasChannel(kChannelUV2));

    // Set 0 alone with a non-identity scale-offset: set 1 gets set 0's dimension.
    MeshAsset* single = makeMesh();
    combineMeshesEntry(inputs({lit}), single, true, false);
    EXPECT_EQ(single->sharedData()->vertexData.channel(kChannelUV1).dimension, 2);
    // Two components per vertex put u of vertex 1 at element 2: 1 * 0.5 + 0.1.
    EXPECT_FLOAT_EQ(floatsOf(single, kChannelUV1, 2)[2], 0.6f);
}

// When one input has a channel, the result has it for every vertex, so the others need filler:
// normal (0, 1, 0), tangent (1, 0, 0, 1) and opaque white. Left unfilled, those vertices would
// hold whatever the memory contained.
TEST_F(MeshCombiningTest, MissingChannelsGetTheirDefaults) {
    MeshAsset* bare = makeQuad(0);
    MeshAsset* full = makeQuad(2);
    const Vector3 normals[4] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    const Vector4 tangents[4] = {{0, 1, 0, -1}, {0, 1, 0, -1}, {0, 1, 0, -1}, {0, 1, 0, -1}};
    const ColorRGBA32 colors[4] = {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}};
    full->setNormals(normals, 4);
    full->setTangents(tangents, 4);
    getGpuCaps()->swappedColorOrder = false;
    full->setColors32(colors, 4);
    MeshAsset* destination = makeMesh();
    combineMeshesEntry(inputs({input(bare), input(full)}), destination, false, false);
    const std::vector<float> n = floatsOf(destination, kChannelNormal, 3);
    EXPECT_EQ(std::vector<float>(n.begin(), n.begin() + 3), (std::vector<float>{0, 1, 0}));
    // Floats 12 to 14 are the normal of vertex 4, the first that comes from the input with real
    // normals.
    EXPECT_EQ(std::vector<float>(n.begin() + 12, n.begin() + 15), (std::vector<float>{0, 0, 1}));
    const std::vector<float> t = floatsOf(destination, kChannelTangent, 4);
    EXPECT_EQ(std::vector<float>(t.begin(), t.begin() + 4), (std::vector<float>{1, 0, 0, 1}));
    EXPECT_EQ(std::vector<float>(t.begin() + 16, t.begin() + 20), (std::vector<float>{0, 1, 0, -1}));
    std::vector<ColorRGBA32> read(8);
    destination->getColors32(&read[0].r);
    EXPECT_EQ(read[0], (ColorRGBA32{255, 255, 255, 255}));
    EXPECT_EQ(read[7], colors[0]);
    // Without merging: one submesh per record.
    ASSERT_EQ(destination->getSubMeshCount(), 2);
    // Even in a submesh of its own, the second quad indexes the combined vertex array, so its
    // indices still start at 4.
    EXPECT_EQ(subMeshIndices(destination, 1), (std::vector<uint16_t>{4, 5, 6, 4, 6, 7}));
}

// Directions need different treatment from positions. Depending on the matrix they are rotated
// only, divided by a uniform scale, or fully renormalised.
TEST_F(MeshCombiningTest, TransformsTurnNormalsByTheirScaleClass) {
    MeshAsset* source = makeQuad(0);
    const float s = std::sqrt(0.5f);
    const Vector3 normals[4] = {{s, s, 0}, {s, s, 0}, {s, s, 0}, {s, s, 0}};
    const Vector4 tangents[4] = {{s, s, 0, -1}, {s, s, 0, -1}, {s, s, 0, -1}, {s, s, 0, -1}};
    source->setNormals(normals, 4);
    source->setTangents(tangents, 4);
    struct Case {
        const char* name;
        Vector3 scale;
        Vector3 normal;
        Vector3 tangent;
    };
    // With scale (2, 1, 1) the normal (s, s) is multiplied by (0.5, 1) and the tangent by (2, 1).
    // After normalising, that is (0.5, 1) and (1, 0.5), each over the square root of 1.25, about
    // 1.118.
    const float n5 = std::sqrt(1.25f);  // |(1, 0.5)| and |(0.5, 1)|
    const Case cases[] = {
        {"no scale", {1, 1, 1}, {s, s, 0}, {s, s, 0}},
        {"uniform: divided by the scale, not normalised", {3, 3, 3}, {s, s, 0}, {s, s, 0}},
        {"non-uniform: normals by the inverse transpose, tangents by the matrix", {2, 1, 1}, {0.5f / n5, 1 / n5, 0},
         {1 / n5, 0.5f / n5, 0}},
    };
    for (const Case& c : cases) {
        CombineInstance instance = input(source);
        instance.transform.setScale(c.scale);
        // Element 13 is the y translation. It has to move the positions and must leave normals and
        // tangents alone.
        instance.transform[13] = 7.0f;
        MeshAsset* destination = makeMesh();
        combineMeshesEntry(inputs({instance}), destination, true, true);
        const std::vector<float> p = floatsOf(destination, kChannelPosition, 3);
        // Elements 3 and 4 are x and y of vertex 1, which starts at (1, 0): x shows the scale and
        // y the translation.
        EXPECT_FLOAT_EQ(p[3], c.scale.x) << c.name;
        EXPECT_FLOAT_EQ(p[4], 7.0f) << c.name;
        const std::vector<float> n = floatsOf(destination, kChannelNormal, 3);
        EXPECT_NEAR(n[0], c.normal.x, 1e-6f) << c.name;
        EXPECT_NEAR(n[1], c.normal.y, 1e-6f) << c.name;
        const std::vector<float> t = floatsOf(destination, kChannelTangent, 4);
        EXPECT_NEAR(t[0], c.tangent.x, 1e-6f) << c.name;
        EXPECT_NEAR(t[1], c.tangent.y, 1e-6f) << c.name;
        EXPECT_EQ(t[3], -1.0f) << c.name << ": w copied";
    }
}

// A scale of -1 on one axis turns triangles inside out, so their corner order has to be turned
// back. The second quad's list 4 5 6 4 6 7 is written from back to front, giving 7 6 4 6 5 4.
TEST_F(MeshCombiningTest, AMirroringTransformReversesTheWinding) {
    MeshAsset* source = makeQuad(0);
    CombineInstance mirrored = input(source);
    mirrored.transform.setScale({-1, 1, 1});
    MeshAsset* destination = makeMesh();
    combineMeshesEntry(inputs({input(source), mirrored}), destination, true, true);
    EXPECT_EQ(subMeshIndices(destination, 0), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 7, 6, 4, 6, 5, 4}));
}

// A quad or strip submesh that was never uploaded has no triangle-list form:
// its triangles outnumber both stored counts, and the index buffer must hold them.
TEST_F(MeshCombiningTest, QuadAndStripInputsAreSizedByTheirTriangles) {
    MeshAsset* quads = makeMesh();
    const Vector3 eight[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {2, 1, 0}};
    quads->setVertices(eight, 8);
    const uint16_t quadIndices[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    quads->setIndices16(quadIndices, 8, 0, kTopologyQuads, true);
    MeshAsset* strip = makeMesh();
    strip->setVertices(eight, 4);
    const uint16_t stripIndices[4] = {0, 1, 2, 3};
    strip->setIndices16(stripIndices, 4, 0, kTopologyTriangleStrip, true);
    // The triangle-list form is made during an upload and none has happened, so the stored count
    // gives no hint of the size needed.
    ASSERT_EQ(quads->sharedData()->subMeshes[0].altIndexCount, 0u);

    MeshAsset* destination = makeMesh();
    combineMeshesEntry(inputs({input(quads), input(strip), input(quads)}), destination, true, false);
    const std::vector<uint16_t> merged = subMeshIndices(destination, 0);
    // Each quad mesh has 8 indices that become 12, and the strip has 4 that become 6. 12 + 6 + 12
    // is 30, while the stored counts add up to 20.
    ASSERT_EQ(merged.size(), 30u);
    // The strip's vertices start at 8. Its second triangle is odd, so the first two corners swap
    // and 1 2 3 becomes 2 1 3, here 10 9 11.
    EXPECT_EQ(std::vector<uint16_t>(merged.begin() + 12, merged.begin() + 18),
              (std::vector<uint16_t>{8, 9, 10, 10, 9, 11}));
    // The last quads start at 8 + 4 = 12, and their highest index is 7.
    EXPECT_EQ(merged.back(), 12 + 7);

    MeshAsset* apart = makeMesh();
    combineMeshesEntry(inputs({input(strip), input(quads)}), apart, false, false);
    EXPECT_EQ(subMeshIndices(apart, 0), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(subMeshIndices(apart, 1).size(), 12u);
}

// The passes are called without the entry point's checks, so a null mesh reaches both. It must
// keep its submesh slot so that submesh numbers still match record numbers.
TEST_F(MeshCombiningTest, TheIndexPassLeavesRecordsWithoutAMeshEmpty) {
    MeshAsset* a = makeQuad(0);
    MeshAsset* destination = makeMesh();
    const CombineInstanceArray list = inputs({input(a), input(nullptr), input(a)});
    ASSERT_TRUE(combineMeshes(list, "joined", destination, false));
    EXPECT_STREQ(destination->getName(), "joined");
    combineSubMeshes(list, destination, false, false);
    ASSERT_EQ(destination->getSubMeshCount(), 3);
    EXPECT_EQ(destination->sharedData()->subMeshes[1].indexCount, 0u);
    // The record without a mesh adds no vertices either, so the third record starts at 4 and not
    // at 8.
    EXPECT_EQ(subMeshIndices(destination, 2), (std::vector<uint16_t>{4, 5, 6, 4, 6, 7}));

    // Explicit bases replace the running offset.
    CombineInstanceArray based = inputs({input(a), input(a)});
    // The bases are the reverse of what a running offset would give. The result shows each
    // record's own base in use, with the first quad's indices starting at 4.
    based[0].baseVertex = 4;
    based[1].baseVertex = 0;
    combineSubMeshes(based, destination, true, true);
    EXPECT_EQ(subMeshIndices(destination, 0), (std::vector<uint16_t>{4, 5, 6, 4, 6, 7, 0, 1, 2, 0, 2, 3}));
}

// Weights are joined per vertex and bind poses per input. Each input's bone indices must therefore
// move up by the number of poses that came before it.
TEST_F(MeshCombiningTest, SkinsAreConcatenatedWithBoneIndicesRebased) {
    MeshAsset* rigid = makeQuad(0);
    std::vector<Matrix4x4> poses(3, Matrix4x4::identity());
    // This mesh has three poses but no weights. Its poses still go into the result and so shift
    // the next input's bones by 3.
    rigid->setBindPoses(poses.data(), 3);
    MeshAsset* skinned = makeQuad(2);
    std::vector<BoneWeightRecord> weights(4);
    for (BoneWeightRecord& record : weights) {
        record.weight[0] = 1.0f;
        record.boneIndex[0] = 1;
    }
    skinned->setBoneWeights(weights.data(), 4);
    std::vector<Matrix4x4> two(2, Matrix4x4::identity());
    two[1][12] = 5.0f;
    skinned->setBindPoses(two.data(), 2);
    skinned->boneNameHashes().push_back(11);
    skinned->boneNameHashes().push_back(22);
    rigid->setRootBoneNameHash(99);

    MeshAsset* destination = makeMesh();
    combineMeshesEntry(inputs({input(rigid), input(skinned)}), destination, true, false);
    const MeshSkinData& skin = destination->sharedData()->skin;
    ASSERT_EQ(skin.boneWeights.size(), 8);
    EXPECT_EQ(skin.boneWeights[0].weight[0], 0.0f) << "the unskinned input's weights are zero";
    EXPECT_EQ(skin.boneWeights[4].boneIndex[0], 1 + 3);
    // The slots with zero weight are shifted as well, so an unused index 0 becomes 3.
    EXPECT_EQ(skin.boneWeights[4].boneIndex[1], 0 + 3);
    ASSERT_EQ(skin.bindPoses.size(), 5);
    // Pose 4 is the second pose of the second input, after three from the first.
    EXPECT_EQ(skin.bindPoses[4][12], 5.0f);
    // The first input has three poses and no hashes, so three zeros hold its places. Without them
    // 11 and 22 would line up with the wrong poses.
    EXPECT_EQ(std::vector<uint32_t>(destination->boneNameHashes().begin(), destination->boneNameHashes().end()),
              (std::vector<uint32_t>{0, 0, 0, 11, 22})) << "hashes only where they match the poses";
    // Only the first input set a root hash, and the result takes it over.
    EXPECT_EQ(destination->rootBoneNameHash(), 99u);
}

// Half-float positions are read through a converting view, not as floats.
TEST_F(MeshCombiningTest, HalfFloatPositionsCombineThroughConversion) {
    MeshAsset* source = makeMesh();
    ChannelFormat formats[kVertexChannelCount];
    std::memcpy(formats, defaultChannelFormats, sizeof(formats));
    formats[kChannelPosition] = {kVertexFormatFloat16, 3};
    layOut(source, 2, channelBit(kChannelPosition), formats);
    const uint16_t halves[6] = {0x3C00, 0x4000, 0x4200, 0xC400, 0x3800, 0x0000};  // 1 2 3 / -4 0.5 0
    // The twelve bytes are copied to the start of the block as one run. This needs the positions
    // to be the only channel and packed at 6 bytes a vertex.
    std::memcpy(source->sharedData()->vertexData.data(), halves, sizeof(halves));
    MeshAsset* destination = makeMesh();
    combineMeshes(inputs({input(source)}), "halves", destination, false);
    // The values are read back as raw floats, so the destination has to store positions in 32 bits
    // even though the source did not.
    EXPECT_EQ(floatsOf(destination, kChannelPosition, 3), (std::vector<float>{1, 2, 3, -4, 0.5f, 0}));
}

}  // namespace
}  // namespace engine::test
