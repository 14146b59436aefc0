/*
 * Checks what a mesh derives from its bone weights: smaller weight arrays, the largest bone index,
 * one box per bone and the device copies of the weights. Each test lays out positions, adds weight
 * records and sometimes bind poses, then asks for a derived value, which the mesh computes on
 * demand and keeps. Several tests go on to change the weights, poses or vertex count and expect
 * the kept value to be dropped or rebuilt. The buffer tests run on a recording device, so they can
 * count writes and compare uploaded bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "MeshTestFixture.h"
#include "gfx/meshes/MeshAsset.h"

namespace engine::test {
namespace {

BoneWeightRecord weights(float w0, float w1, float w2, float w3, int32_t i0, int32_t i1, int32_t i2, int32_t i3) {
    BoneWeightRecord r;
    r.weight[0] = w0;
    r.weight[1] = w1;
    r.weight[2] = w2;
    r.weight[3] = w3;
    r.boneIndex[0] = i0;
    r.boneIndex[1] = i1;
    r.boneIndex[2] = i2;
    r.boneIndex[3] = i3;
    return r;
}

Matrix4x4 translation(float x, float y, float z) { return Matrix4x4().setTranslate({x, y, z}); }

class MeshSkinCachesTest : public MeshAssetTest {
protected:
    // Positions come first because they set the vertex count, and callers pass one record per
    // vertex. An empty pose list is passed on as a count of 0.
    MeshAsset* skinnedMesh(const std::vector<Vector3>& positions, const std::vector<BoneWeightRecord>& records,
                           const std::vector<Matrix4x4>& poses) {
        MeshAsset* mesh = makeMesh();
        setPositions(mesh, positions);
        EXPECT_TRUE(mesh->setBoneWeights(records.data(), uint32_t(records.size())));
        mesh->setBindPoses(poses.data(), uint32_t(poses.size()));
        return mesh;
    }
};

TEST_F(MeshSkinCachesTest, DerivedWeightArraysFollowTheRecords) {
    MeshAsset* mesh = skinnedMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}},
                                  {weights(0.6f, 0.2f, 0.2f, 0, 3, 1, 2, 0), weights(0, 0, 0.5f, 0.5f, 4, 5, 1, 2),
                                   weights(1, 0, 0, 0, 2, 0, 0, 0)},
                                  {});
    // The two-bone form keeps the first two slots and rescales them to add up to 1: 0.6 / (0.6 +
    // 0.2) = 0.75 and 0.2 / 0.8 = 0.25. The third slot's 0.2 is dropped.
    const auto* two = static_cast<const TwoBoneWeightRecord*>(mesh->getSkinWeights(kSkinTwoBones));
    ASSERT_NE(two, nullptr);
    EXPECT_FLOAT_EQ(two[0].weight[0], 0.75f);
    EXPECT_FLOAT_EQ(two[0].weight[1], 0.25f);
    EXPECT_EQ(two[0].boneIndex[0], 3);
    EXPECT_EQ(two[0].boneIndex[1], 1);
    EXPECT_EQ(two[1].weight[0], 1.0f) << "first two weights 0: the first bone takes all, no NaN";
    EXPECT_EQ(two[1].weight[1], 0.0f);
    EXPECT_EQ(two[1].boneIndex[0], 4);

    // The one-bone form is a bare index per vertex from slot 0 of its record, whatever the weight:
    // the second vertex gives bone 4 although that weight is 0.
    const auto* one = static_cast<const int32_t*>(mesh->getSkinWeights(kSkinOneBone));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(std::vector<int32_t>(one, one + 3), (std::vector<int32_t>{3, 4, 2}));
    EXPECT_EQ(mesh->getSkinWeights(kSkinFourBones), mesh->sharedData()->skin.boneWeights.data());
    EXPECT_EQ(mesh->getSkinWeights(3), nullptr);

    // A holder of the block keeps its arrays when the mesh drops them.
    MeshSharedData* held = mesh->acquireSharedData();
    // Because the block has a second holder, the clear has to leave that block alone and move the
    // mesh to another one; the sizes below differ for that reason.
    mesh->clearSkinDerivedData();
    EXPECT_EQ(held->skin.twoBoneWeights.size(), 3);
    EXPECT_TRUE(mesh->sharedData()->skin.twoBoneWeights.empty());
    EXPECT_TRUE(mesh->sharedData()->skin.oneBoneIndices.empty());
    MeshSharedData::release(held);

    MeshAsset* unskinned = makeMesh();
    setPositions(unskinned, {{0, 0, 0}});
    for (int32_t influences : {1, 2, 4}) EXPECT_EQ(unskinned->getSkinWeights(influences), nullptr);
}

TEST_F(MeshSkinCachesTest, BoneIndexCheckRemembersTheLargestOrANegativeIndex) {
    MeshAsset* mesh = skinnedMesh({{0, 0, 0}, {1, 0, 0}},
                                  {weights(1, 0, 0, 0, 5, 0, 0, 0), weights(1, 0, 0, 0, 2, 1, 0, 0)}, {});
    // The largest index is 5, in the first record, and the comparison is strict: 5 is below 6 but
    // not below 5. The index is kept, not the answer, so it serves any count.
    EXPECT_TRUE(mesh->boneIndicesBelow(6));
    EXPECT_FALSE(mesh->boneIndicesBelow(5));
    EXPECT_EQ(mesh->maxBoneIndexCache(), 5);

    // A negative index with weight 0 still counts: the indices are checked, not the weights.
    const std::vector<BoneWeightRecord> negative = {weights(1, 0, 0, 0, 0, 0, 0, 0), weights(1, 0, 0, 0, 1, -3, 0, 0)};
    ASSERT_TRUE(mesh->setBoneWeights(negative.data(), 2));
    // -1 means not yet checked. It must be read before boneIndicesBelow runs again and refills the
    // cache.
    EXPECT_EQ(mesh->maxBoneIndexCache(), -1) << "new weights forget the check";
    for (int32_t count : {0, 2, 1000}) EXPECT_FALSE(mesh->boneIndicesBelow(count)) << count;
    // -2 means a negative index was found, kept apart from -1 so that the result counts as known.
    EXPECT_EQ(mesh->maxBoneIndexCache(), -2);

    MeshAsset* unskinned = makeMesh();
    setPositions(unskinned, {{0, 0, 0}});
    EXPECT_TRUE(unskinned->boneIndicesBelow(1));
    EXPECT_FALSE(unskinned->boneIndicesBelow(0));
}

TEST_F(MeshSkinCachesTest, BoneBoxesCoverTheInfluencedVerticesInBoneSpace) {
    // Bone 0 at the origin, bone 1's bind pose moves by (10, 0, 0); vertex 2 has no weight at all.
    MeshAsset* mesh = skinnedMesh({{1, 2, 3}, {-1, 0, 4}, {100, 100, 100}},
                                  {weights(0.5f, 0.5f, 0, 0, 0, 1, 0, 0), weights(1, 0, 0, 0, 0, 1, 0, 0),
                                   weights(0, 0, 0, 0, 1, 1, 1, 1)},
                                  {Matrix4x4::identity(), translation(10, 0, 0)});
    // A vertex with a weight above 0 counts with its full position, not scaled by the weight. Bone
    // 0 takes (1, 2, 3) and (-1, 0, 4), which gives (-1, 0, 3) to (1, 2, 4). Bone 1 takes vertex 0
    // moved by its bind pose, 1 + 10 = 11. Vertex 1 names bone 1 with weight 0; counting it would
    // pull min.x down to 9.
    const DynamicArray<CornerBox>& boxes = mesh->getBoneBounds();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0].min, (Vector3{-1, 0, 3}));
    EXPECT_EQ(boxes[0].max, (Vector3{1, 2, 4}));
    EXPECT_EQ(boxes[1].min, (Vector3{11, 2, 3})) << "only vertex 0 (weight above 0); vertex 2 adds nowhere";
    EXPECT_EQ(boxes[1].max, (Vector3{11, 2, 3}));
}

TEST_F(MeshSkinCachesTest, BlendShapeMovesWidenTheBoxOfTheBone) {
    MeshAsset* mesh = skinnedMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}},
                                  {weights(1, 0, 0, 0, 0, 0, 0, 0), weights(1, 0, 0, 0, 0, 0, 0, 0),
                                   weights(1, 0, 0, 0, 0, 0, 0, 0), weights(1, 0, 0, 0, 1, 0, 0, 0)},
                                  {Matrix4x4::identity(), Matrix4x4::identity()});
    BlendShapeVertex moved;
    // The position is an offset from the rest position: vertex 3 goes from (3, 0, 0) to (3, 1, 0),
    // and the box of bone 1 must hold both.
    moved.position = {0, 1, 0};
    moved.index = 3;
    mesh->blendShapes().vertices.push_back(moved);
    BlendShapeVertex outside;  // stored data may name vertices the mesh lacks
    outside.position = {50, 50, 50};
    // The mesh has four vertices, so index 9 is past the end and must be skipped before it is used
    // to find a weight record.
    outside.index = 9;
    mesh->blendShapes().vertices.push_back(outside);

    const DynamicArray<CornerBox>& boxes = mesh->getBoneBounds();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[1].min, (Vector3{3, 0, 0})) << "the unmoved position";
    EXPECT_EQ(boxes[1].max, (Vector3{3, 1, 0})) << "and the moved one";
    EXPECT_EQ(boxes[0].max, (Vector3{2, 0, 0}));
}

TEST_F(MeshSkinCachesTest, BoneBoxesAreComputedOncePerBindPoseCount) {
    MeshAsset* mesh = skinnedMesh({{1, 1, 1}}, {weights(1, 0, 0, 0, 0, 0, 0, 0)}, {Matrix4x4::identity()});
    const DynamicArray<CornerBox>* first = &mesh->getBoneBounds();
    // An unchanged pointer shows the array was not reallocated; the box planted below also catches
    // a recompute that writes into the same storage.
    const CornerBox* storage = first->data();
    // A box changed behind the cache's back shows whether the second call recomputes.
    mesh->boneBoundsCache()[0].max = {7, 7, 7};
    EXPECT_EQ(mesh->getBoneBounds().data(), storage);
    EXPECT_EQ(mesh->getBoneBounds()[0].max, (Vector3{7, 7, 7}));

    const std::vector<Matrix4x4> two = {translation(1, 0, 0), Matrix4x4::identity()};
    mesh->setBindPoses(two.data(), 2);
    ASSERT_EQ(mesh->getBoneBounds().size(), 2);
    EXPECT_EQ(mesh->getBoneBounds()[0].max, (Vector3{2, 1, 1})) << "new bind poses recompute";
    const CornerBox empty = mesh->getBoneBounds()[1];
    EXPECT_GT(empty.min.x, empty.max.x) << "a bone without vertices keeps the empty box";

    const std::vector<Matrix4x4> moved = {translation(0, 5, 0), Matrix4x4::identity()};
    // The count stays 2, so comparing counts alone would keep the old box. Vertex (1, 1, 1) moves
    // by (0, 5, 0) to (1, 6, 1).
    mesh->setBindPoses(moved.data(), 2);
    EXPECT_EQ(mesh->getBoneBounds()[0].max, (Vector3{1, 6, 1})) << "new bind poses of the same count recompute too";
}

TEST_F(MeshSkinCachesTest, BadBoneIndicesReportAndLeaveNoBoxes) {
    MeshAsset* mesh = skinnedMesh({{0, 0, 0}}, {weights(1, 0, 0, 0, 2, 0, 0, 0)}, {Matrix4x4::identity()});
    // Created after the mesh is set up, so that the single entry comes from getBoneBounds. Bone 2
    // is out of range because one bind pose allows index 0 only.
    ReportRecorder reports;
    EXPECT_EQ(mesh->getBoneBounds().size(), 0);
    ASSERT_EQ(reports.entries.size(), 1u);
    EXPECT_EQ(reports.entries[0].instanceId, mesh->getInstanceId());
    EXPECT_NE(reports.entries[0].text.find("bind poses"), std::string::npos) << reports.entries[0].text;
}

class MeshSkinBufferTest : public MeshUploadTest {};

TEST_F(MeshSkinBufferTest, WeightBuffersAreMadeOnceAndDroppedWithTheSkinOrAnUpload) {
    MeshAsset* mesh = makeMesh();
    setPositions(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    setIndices(mesh, {0, 1, 2});
    const std::vector<BoneWeightRecord> records = {weights(1, 0, 0, 0, 0, 0, 0, 0), weights(0.5f, 0.5f, 0, 0, 0, 1, 0, 0),
                                                   weights(0.25f, 0.25f, 0.5f, 0, 0, 1, 2, 0)};
    ASSERT_TRUE(mesh->setBoneWeights(records.data(), 3));

    struct Case {
        int32_t influences;
        // Four bones take 4 floats and 4 int32 indices, 32 bytes; two bones take 16; one bone is a
        // single int32, 4 bytes. For 3 vertices the writes are 96, 48 and 12 bytes.
        int32_t bytesPerVertex;
    };
    std::vector<DeviceBuffer*> made;
    for (const Case& c : {Case{4, 32}, Case{2, 16}, Case{1, 4}}) {
        const size_t writes = device.writes.size();
        DeviceBuffer* buffer = mesh->getSkinWeightBuffer(c.influences);
        ASSERT_NE(buffer, nullptr) << c.influences;
        // Asks for at least one new write, not exactly one, so a call that uploads other buffers
        // as well still passes. The weights are expected last.
        ASSERT_GT(device.writes.size(), writes);
        const UploadRecordingDevice::Write& write = device.writes.back();
        EXPECT_EQ(write.buffer, buffer);
        EXPECT_EQ(write.bytes, 3 * c.bytesPerVertex);
        EXPECT_EQ(std::memcmp(device.bufferBytes(buffer), mesh->getSkinWeights(c.influences), size_t(write.bytes)), 0);
        const size_t after = device.writes.size();
        EXPECT_EQ(mesh->getSkinWeightBuffer(c.influences), buffer) << "made once";
        EXPECT_EQ(device.writes.size(), after);
        made.push_back(buffer);
    }
    EXPECT_EQ(mesh->getSkinWeightBuffer(3), nullptr);

    // Emptied so that the log holds just what the clear destroys. The comparison also fixes the
    // order, which is the order of making.
    device.destroyed.clear();
    mesh->clearSkinDerivedData();
    EXPECT_EQ(device.destroyed, made);

    DeviceBuffer* again = mesh->getSkinWeightBuffer(4);
    ASSERT_NE(again, nullptr);
    device.destroyed.clear();
    mesh->markChanged(channelBit(kChannelPosition), false);
    mesh->uploadToDevice();
    EXPECT_EQ(device.destroyed, std::vector<DeviceBuffer*>{again}) << "a vertex upload drops the weight buffers";

    mesh->getSkinWeightBuffer(2);
    mesh->prepareForDestruction();
    EXPECT_EQ(device.liveCounts().buffers, 0);
}

TEST_F(MeshSkinBufferTest, ANewVertexCountRebuildsTheDerivedArraysAndTheirBuffers) {
    MeshAsset* mesh = makeMesh();
    setPositions(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    setIndices(mesh, {0, 1, 2});
    const std::vector<BoneWeightRecord> records(4, weights(0.5f, 0.5f, 0, 0, 1, 2, 0, 0));
    ASSERT_TRUE(mesh->setBoneWeights(records.data(), 4));
    ASSERT_NE(mesh->getSkinWeights(kSkinOneBone), nullptr);
    ASSERT_NE(mesh->getSkinWeights(kSkinTwoBones), nullptr);
    DeviceBuffer* oldTwo = mesh->getSkinWeightBuffer(kSkinTwoBones);
    ASSERT_NE(oldTwo, nullptr);

    struct Case {
        uint32_t vertices;
    };
    // Grows from 4 to 8 vertices, then shrinks to 3, the smallest count at which the indices 0, 1
    // and 2 still name existing vertices.
    for (const Case& c : {Case{8}, Case{3}}) {
        std::vector<Vector3> positions(c.vertices, Vector3{2, 2, 2});
        device.destroyed.clear();
        mesh->setVertices(positions.data(), c.vertices);
        ASSERT_EQ(mesh->vertexCount(), c.vertices);
        const MeshSkinData& skin = mesh->sharedData()->skin;
        ASSERT_EQ(skin.boneWeights.size(), int32_t(c.vertices));
        EXPECT_EQ(device.destroyed, std::vector<DeviceBuffer*>{oldTwo}) << "the old copy goes with the old count";

        const auto* one = static_cast<const int32_t*>(mesh->getSkinWeights(kSkinOneBone));
        ASSERT_NE(one, nullptr);
        EXPECT_EQ(skin.oneBoneIndices.size(), int32_t(c.vertices)) << c.vertices;
        EXPECT_EQ(one[0], 1);
        ASSERT_NE(mesh->getSkinWeights(kSkinTwoBones), nullptr);
        EXPECT_EQ(skin.twoBoneWeights.size(), int32_t(c.vertices)) << c.vertices;

        // The next round expects this buffer to be destroyed. At 16 bytes per vertex it holds 128
        // bytes for 8 vertices and 48 for 3.
        oldTwo = mesh->getSkinWeightBuffer(kSkinTwoBones);
        ASSERT_NE(oldTwo, nullptr);
        const UploadRecordingDevice::Write& write = device.writes.back();
        EXPECT_EQ(write.buffer, oldTwo);
        EXPECT_EQ(write.bytes, int32_t(16 * c.vertices));
        EXPECT_EQ(std::memcmp(device.bufferBytes(oldTwo), skin.twoBoneWeights.data(), size_t(write.bytes)), 0);
    }
}

TEST_F(MeshSkinBufferTest, NoWeightBufferWithoutWeightsOrIndexBuffer) {
    MeshAsset* mesh = makeMesh();
    setPositions(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    EXPECT_EQ(mesh->getSkinWeightBuffer(4), nullptr) << "no weights";
    const std::vector<BoneWeightRecord> records(3, weights(1, 0, 0, 0, 0, 0, 0, 0));
    ASSERT_TRUE(mesh->setBoneWeights(records.data(), 3));
    EXPECT_EQ(mesh->getSkinWeightBuffer(4), nullptr) << "no indices, so no device index buffer";
}

}  // namespace
}  // namespace engine::test
