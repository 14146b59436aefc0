// Quantised meshes: a round trip through every channel, the skin-weight
// steps, colours outside [0, 1], z from x, y and a sign, records written
// before the layout word, and records whose parts do not fit together.

#include "gfx/meshes/MeshCompression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gfx/meshes/MeshStoredForm.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

using MeshCompressionTest = MeshStoredFormTest;

// The output is sized from valueCount before the call, because unpackInt32 is handed a bare
// pointer and no length. A vector holding no values gives an empty list.
std::vector<uint32_t> unpacked(const PackedIntBits& vector) {
    std::vector<uint32_t> out(vector.valueCount);
    PackedBitVector::unpackInt32(vector, out.data());
    return out;
}

// The values go in as one flat run, so valueCount ends up as the number of floats and not of
// vertices: nine for the positions of three vertices. The tests lean on this when they choose
// counts that divide badly.
template <typename T>
void packFloats(PackedFloatBits& vector, const std::vector<T>& values, int32_t bits) {
    PackedBitVector::packFloats(vector, values.data(), 1, 4, static_cast<uint32_t>(values.size()), bits, false);
}

// Unlike packFloats this passes no bit width; the packing settles it. Signs, which are 0 or 1, and
// indices both go through here.
void packInts(PackedIntBits& vector, const std::vector<uint32_t>& values) {
    PackedBitVector::packUInt32(vector, values.data(), static_cast<uint32_t>(values.size()));
}

// Three vertices: positions only, no indices.
CompressedMesh threeVertices() {
    // The base record for the tests that spoil one part at a time. It has to be consistent by
    // itself, or a refusal would prove nothing about the part that was spoiled. Nine floats at
    // three a vertex make the three vertices.
    CompressedMesh c;
    packFloats(c.quantizedPositions, std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}, 16);
    return c;
}

TEST_F(MeshCompressionTest, EveryChannelSurvivesTheRoundTrip) {
    const StoredMeshForm form = StoredMeshForm::sample();
    MeshAsset* mesh = meshFrom(form);
    // Add tangents and a three-component UV2.
    ChannelFormat formats[kVertexChannelCount];
    // The defaults are copied into a local table because UV2 alone departs from them, with three
    // components.
    for (int c = 0; c < kVertexChannelCount; ++c) formats[c] = defaultChannelFormats[c];
    formats[kChannelUV2] = {kVertexFormatFloat32, 3};
    uint32_t streams[kVertexStreamCount];
    mesh->getStreamLayoutForEdit(streams);
    // The mask names just the two channels to add. The sample's positions, normals, UV0 and
    // colours stay in place, and the checks below depend on them.
    mesh->sharedData()->vertexData.resize(4, channelBit(kChannelTangent) | channelBit(kChannelUV2), 0, streams, formats);
    const VertexData& data = mesh->sharedData()->vertexData;
    // Each xyz has length 1 and each w is 1 or -1, since only x, y and two sign bits are kept for
    // a tangent. In the third, z comes back as -sqrt(1 - 0.6 * 0.6) = -0.8; a tangent of another
    // length would not survive.
    const float tangents[4][4] = {{1, 0, 0, 1}, {0, 1, 0, -1}, {0, 0.6f, -0.8f, 1}, {-1, 0, 0, -1}};
    for (uint32_t v = 0; v < 4; ++v) {
        std::memcpy(data.getChannelIterator(kChannelTangent, v).pointer, tangents[v], 16);
        const float uv2[3] = {float(v), -float(v), 0.5f};
        std::memcpy(data.getChannelIterator(kChannelUV2, v).pointer, uv2, 12);
    }

    CompressedMesh compressed;
    compressMesh(compressed, *mesh, meshCompressionSettings(1));
    // Each texture coordinate set has four bits in the word: 4 marks it present and the low two
    // bits hold its component count less one. UV0 with 2 components is 4 | 1 in the lowest four
    // bits; UV2 with 3 is 4 | 2, shifted by 2 * 4 = 8. UV1 is absent, so its four bits stay 0.
    EXPECT_EQ(compressed.texCoordLayout, (1u | 4u) | ((2u | 4u) << 8)) << "UV0 of 2, UV2 of 3 components";
    EXPECT_EQ(compressed.quantizedTexCoords.valueCount, 4u * 5);
    EXPECT_EQ(unpacked(compressed.normalZSigns), (std::vector<uint32_t>{1, 0, 0, 0}));
    // Two entries a vertex, first for z and then for w, with 1 only for a value above 0. Vertex 0
    // has z 0 and w 1 and gives 0, 1; vertex 2 has z -0.8 and w 1 and also gives 0, 1; the two
    // with w -1 give 0, 0.
    EXPECT_EQ(unpacked(compressed.tangentSignBits), (std::vector<uint32_t>{0, 1, 0, 0, 0, 1, 0, 0}));

    MeshAsset* back = makeMesh();
    ReportCapture capture;
    ASSERT_TRUE(decompressMesh(compressed, *back));
    // A sound record has to decompress without a single report, not merely return true.
    EXPECT_EQ(capture.count(), 0u);
    const VertexData& got = back->sharedData()->vertexData;
    EXPECT_EQ(got.channelMask(), data.channelMask());
    EXPECT_EQ(got.channel(kChannelUV2).dimension, 3);
    EXPECT_EQ(got.channel(kChannelColor).format, kVertexFormatUNorm8);
    for (uint32_t v = 0; v < 4; ++v) {
        SCOPED_TRACE(v);
        for (int32_t channel : {kChannelPosition, kChannelNormal, kChannelTangent, kChannelUV0, kChannelUV2}) {
            // The component count comes from the source layout, so UV2 is compared in all three
            // components and the tangents in four, w included.
            const uint32_t n = data.channel(channel).dimension;
            const float* want = reinterpret_cast<const float*>(data.getChannelIterator(channel, v).pointer);
            const float* have = reinterpret_cast<const float*>(got.getChannelIterator(channel, v).pointer);
            // These channels are quantised, so they are compared within a tolerance, unlike the
            // colours and indices, which must match exactly.
            for (uint32_t c = 0; c < n; ++c) EXPECT_NEAR(have[c], want[c], 0.01f) << "channel " << channel;
        }
        const uint8_t* want = data.getChannelIterator(kChannelColor, v).pointer;
        const uint8_t* have = got.getChannelIterator(kChannelColor, v).pointer;
        for (int c = 0; c < 4; ++c) EXPECT_EQ(have[c], want[c]) << "8 bits a colour component are exact";
    }
    std::vector<uint8_t> indices(back->sharedData()->indexBytes.data(),
                                 back->sharedData()->indexBytes.data() + back->sharedData()->indexBytes.size());
    // The left side is the whole of the returned index buffer, the right side the source's first
    // 16 bytes. A result of any other length fails as well as one with a wrong index.
    EXPECT_EQ(indices, std::vector<uint8_t>(mesh->sharedData()->indexBytes.data(),
                                            mesh->sharedData()->indexBytes.data() + 16));
}

TEST_F(MeshCompressionTest, SkinWeightsBecomeStepsOfOneThirtyFirst) {
    // steps and slots are what one vertex adds to the packed streams; back is the set of four
    // weights it should yield after decompression.
    struct Case {
        BoneWeightRecord weights;
        std::vector<uint32_t> steps;
        std::vector<uint32_t> slots;
        float back[4];
    };
    // Weights are stored as whole steps that sum to 31, and a vertex stops storing once that sum
    // is reached or three steps are out. 0.5 twice gives 15 and 16, then stops with two slots.
    // 0.4, 0.3 and 0.2 give 12, 9 and 6; the fourth weight is not stored but comes back as the
    // rest, 31 - 27 = 4, which is why there are three steps but four slots. Weights that are all
    // zero turn into a full weight on the first bone.
    const Case cases[] = {
        {{{1, 0, 0, 0}, {5, 6, 7, 8}}, {31}, {5}, {1, 0, 0, 0}},
        {{{0.5f, 0.5f, 0, 0}, {5, 6, 7, 8}}, {15, 16}, {5, 6}, {15 / 31.f, 16 / 31.f, 0, 0}},
        {{{0.4f, 0.3f, 0.2f, 0.1f}, {5, 6, 7, 8}}, {12, 9, 6}, {5, 6, 7, 8}, {12 / 31.f, 9 / 31.f, 6 / 31.f, 4 / 31.f}},
        {{{0, 0, 0, 0}, {5, 6, 7, 8}}, {31}, {5}, {1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps.size());
        MeshAsset* mesh = meshFrom(StoredMeshForm::sample());
        DynamicArray<BoneWeightRecord>& weights = mesh->sharedData()->skin.boneWeights;
        // Each of the four vertices gets the same weights, so the expected streams are one
        // vertex's entries repeated four times.
        for (BoneWeightRecord& record : weights) record = c.weights;
        CompressedMesh compressed;
        compressMesh(compressed, *mesh, meshCompressionSettings(2));
        std::vector<uint32_t> steps, slots;
        for (int v = 0; v < 4; ++v) {
            steps.insert(steps.end(), c.steps.begin(), c.steps.end());
            slots.insert(slots.end(), c.slots.begin(), c.slots.end());
        }
        EXPECT_EQ(unpacked(compressed.skinWeightSteps), steps);
        EXPECT_EQ(unpacked(compressed.skinBoneSlots), slots);
        MeshAsset* back = makeMesh();
        ASSERT_TRUE(decompressMesh(compressed, *back));
        const DynamicArray<BoneWeightRecord>& got = back->sharedData()->skin.boneWeights;
        ASSERT_EQ(got.size(), 4);
        // The last vertex is the telling one. Vertices take a varying number of steps and slots,
        // so it reads correctly only if the three before it consumed exactly their own entries.
        for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(got[3].weight[j], c.back[j]) << j;
        // Only the slots that were stored are compared; the indices beside weights of zero are not
        // carried by the record.
        for (size_t j = 0; j < c.slots.size(); ++j) EXPECT_EQ(got[3].boneIndex[j], int32_t(c.slots[j]));
    }
}

TEST_F(MeshCompressionTest, ColoursOutsideTheUnitRangeComeBackAsFloats) {
    // The single value that changes is the alpha of the last vertex. It sets the top of the
    // quantised range, and with it the format the colours get.
    for (const float high : {1.0f, 1.5f}) {
        CompressedMesh c = threeVertices();
        packFloats(c.quantizedColors, std::vector<float>{0, 0.5f, 1, 1, 0, 0, 0, 1, 0.25f, 0.25f, 0.25f, high}, 8);
        MeshAsset* mesh = makeMesh();
        ASSERT_TRUE(decompressMesh(c, *mesh));
        const VertexData& data = mesh->sharedData()->vertexData;
        if (high > 1.0f) {
            ASSERT_EQ(data.channel(kChannelColor).format, kVertexFormatFloat32);
            float color[4];
            std::memcpy(color, data.getChannelIterator(kChannelColor, 2).pointer, 16);
            // 1.5 is the maximum of the range and so the highest quantised step, which is why it
            // can be compared exactly even at 8 bits.
            EXPECT_EQ(color[3], 1.5f);
        } else {
            ASSERT_EQ(data.channel(kChannelColor).format, kVertexFormatUNorm8);
            // Green of vertex 0 was 0.5: 0.5 * 255 = 127.5, which ends up as byte 128.
            EXPECT_EQ(data.getChannelIterator(kChannelColor, 0).pointer[1], 128);
        }
    }
}

TEST_F(MeshCompressionTest, ZComesFromXYAndItsSign) {
    // A pair outside the unit circle is normalised with z 0, and -0 for sign 0.
    CompressedMesh c = threeVertices();
    // Three x, y pairs. For (0.8, 0.8) the squares sum to 1.28, which leaves nothing for z, so the
    // pair is divided by sqrt(1.28) and both become sqrt(0.5). (0.6, 0) leaves z = 0.8, and (0, 0)
    // leaves a full 1.
    packFloats(c.quantizedNormalXY, std::vector<float>{0.8f, 0.8f, 0.6f, 0, 0, 0}, 8);
    packInts(c.normalZSigns, {0, 1, 0});
    MeshAsset* mesh = makeMesh();
    ASSERT_TRUE(decompressMesh(c, *mesh));
    float normal[3];
    std::memcpy(normal, mesh->sharedData()->vertexData.getChannelIterator(kChannelNormal, 0).pointer, 12);
    EXPECT_NEAR(normal[0], std::sqrt(0.5f), 1e-6f);
    EXPECT_EQ(normal[2], 0.0f);
    // -0 compares equal to 0, so the sign bit has to be looked at separately to see that sign 0
    // was applied.
    EXPECT_TRUE(std::signbit(normal[2]));
    std::memcpy(normal, mesh->sharedData()->vertexData.getChannelIterator(kChannelNormal, 1).pointer, 12);
    // The tolerance is wider here because 0.6 is not on a step of the 8-bit range 0 to 0.8: it is
    // stored as 191 of 255, about 0.599, and z is computed from that.
    EXPECT_NEAR(normal[2], 0.8f, 1e-2f);
    std::memcpy(normal, mesh->sharedData()->vertexData.getChannelIterator(kChannelNormal, 2).pointer, 12);
    EXPECT_EQ(normal[2], -1.0f);
}

TEST_F(MeshCompressionTest, WithoutALayoutWordTheCountNamesTheSets) {
    // With three vertices, 6 values are two a vertex and mean UV0 alone; 12 values are four a
    // vertex and mean UV0 and UV1. Both sets are read as having two components.
    for (const uint32_t perVertex : {2u, 4u}) {
        CompressedMesh c = threeVertices();
        packFloats(c.quantizedTexCoords, std::vector<float>(3 * perVertex, 0.25f), 8);
        MeshAsset* mesh = makeMesh();
        ASSERT_TRUE(decompressMesh(c, *mesh));
        const VertexData& data = mesh->sharedData()->vertexData;
        EXPECT_TRUE(data.hasChannel(kChannelUV0));
        EXPECT_EQ(data.hasChannel(kChannelUV1), perVertex == 4);
        EXPECT_EQ(data.channel(kChannelUV0).dimension, 2);
    }
}

TEST_F(MeshCompressionTest, RecordsThatDoNotFitTogetherLeaveTheMeshAsItWas) {
    // spoil damages one aspect of an otherwise consistent record. The lambdas capture nothing, so
    // they convert to plain function pointers.
    struct Case {
        const char* what;
        void (*spoil)(CompressedMesh&);
    };
    const Case cases[] = {
        {"10 position values", [](CompressedMesh& c) {
             packFloats(c.quantizedPositions, std::vector<float>(10, 1.0f), 8);
             c.quantizedPositions.minValue = 0;
         }},
        {"normals without their signs", [](CompressedMesh& c) { packFloats(c.quantizedNormalXY, std::vector<float>(6, 0.5f), 8); }},
        {"tangents of another count", [](CompressedMesh& c) {
             // Four values make two pairs where three vertices need three. The six sign bits do
             // match three vertices, so the pairs alone are at odds.
             packFloats(c.quantizedTangentXY, std::vector<float>(4, 0.5f), 8);
             packInts(c.tangentSignBits, {1, 1, 1, 1, 1, 1});
         }},
        {"colours of another count", [](CompressedMesh& c) { packFloats(c.quantizedColors, std::vector<float>(8, 0.5f), 8); }},
        {"bytes shorter than the values", [](CompressedMesh& c) { c.quantizedPositions.packedBytes.pop_back(); }},
        {"more than 32 bits a value", [](CompressedMesh& c) {
             // Eight bytes are more than enough for one 33-bit value, so the width is what gets
             // refused and not the length of the bytes.
             c.packedIndices.valueCount = 1;
             c.packedIndices.bitsPerValue = 33;
             c.packedIndices.packedBytes.resizeZeroed(8, kMemDefault);
         }},
        {"texture coordinates against their layout", [](CompressedMesh& c) {
             // The layout word asks for UV0 with three components, 9 values for three vertices,
             // and only 6 are present.
             packFloats(c.quantizedTexCoords, std::vector<float>(6, 0.5f), 8);
             c.texCoordLayout = (2u | 4u);
         }},
        {"an index past the vertices", [](CompressedMesh& c) { packInts(c.packedIndices, {0, 1, 3}); }},
        {"more than 65535 vertices", [](CompressedMesh& c) {
             // At 0 bits a value the vector needs no bytes, so its length fits any count. That
             // leaves the 65536 vertices as the reason for the refusal.
             c.quantizedPositions.valueCount = 3 * 65536;
             c.quantizedPositions.bitsPerValue = 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CompressedMesh compressed = threeVertices();
        c.spoil(compressed);
        EXPECT_FALSE(CompressedMesh::isConsistent(compressed));
        // The target starts with four vertices, 16 index bytes and four weights, while the record
        // describes three vertices and no skin. A refusal that came after part of the record had
        // been written would show in the counts below.
        MeshAsset* mesh = meshFrom(StoredMeshForm::sample());
        ReportCapture capture;
        EXPECT_FALSE(decompressMesh(compressed, *mesh));
        EXPECT_TRUE(capture.contains("does not fit together"));
        EXPECT_EQ(mesh->vertexCount(), 4u);
        EXPECT_EQ(mesh->sharedData()->indexBytes.size(), 16);
        EXPECT_EQ(mesh->sharedData()->skin.boneWeights.size(), 4);
    }
    EXPECT_TRUE(CompressedMesh::isConsistent(threeVertices()));
}

TEST_F(MeshCompressionTest, EverySoundMeshQuantisesIntoAConsistentRecord) {
    // build fills an empty mesh with one sound but awkward layout or content.
    struct Case {
        const char* what;
        void (*build)(MeshAsset&);
    };
    const Case cases[] = {
        {"normals without positions",
         [](MeshAsset& mesh) {
             // The vertex count has to survive even though there is no position channel to carry
             // it.
             mesh.sharedData()->vertexData.resize(3, channelBit(kChannelNormal), 0, defaultStreamMasks,
                                                  defaultChannelFormats);
         }},
        {"a weight far past 1",
         [](MeshAsset& mesh) {
             mesh.sharedData()->vertexData.resize(2, channelBit(kChannelPosition), 0, defaultStreamMasks,
                                                  defaultChannelFormats);
             mesh.sharedData()->skin.boneWeights.resize(2);
             // Multiplied by 31, 1e30 is far outside the range of a 32-bit integer, and the next
             // vertex has a weight below zero. Neither may lead to a step outside 0 to 31.
             mesh.sharedData()->skin.boneWeights[0].weight[0] = 1e30f;
             mesh.sharedData()->skin.boneWeights[1].weight[1] = -4.0f;
         }},
        {"floats at odd byte offsets",
         [](MeshAsset& mesh) {
             ChannelFormat formats[kVertexChannelCount];
             for (int c = 0; c < kVertexChannelCount; ++c) formats[c] = defaultChannelFormats[c];
             // A colour of a single byte puts what follows it off the four-byte grid. Without
             // padding a vertex takes 12 + 12 + 1 + 12 = 37 bytes, so vertex 1 starts at an odd
             // offset and its floats must be moved by memcpy, not through a float pointer.
             formats[kChannelColor] = {kVertexFormatUNorm8, 1};
             formats[kChannelUV0] = {kVertexFormatFloat32, 3};
             mesh.sharedData()->vertexData.resize(3, channelBit(kChannelPosition) | channelBit(kChannelColor) |
                                                         channelBit(kChannelNormal) | channelBit(kChannelUV0),
                                                  0, defaultStreamMasks, formats);
             const float position[3] = {1, 2, 3};
             std::memcpy(mesh.sharedData()->vertexData.getChannelIterator(kChannelPosition, 1).pointer, position, 12);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeshAsset* mesh = makeMesh();
        c.build(*mesh);
        CompressedMesh compressed;
        compressMesh(compressed, *mesh, meshCompressionSettings(3));
        const char* why = "";
        // The reason is passed out through why, so a failure prints which rule the record broke.
        EXPECT_TRUE(CompressedMesh::isConsistent(compressed, &why)) << why;
        MeshAsset* back = makeMesh();
        ASSERT_TRUE(decompressMesh(compressed, *back));
        EXPECT_EQ(back->vertexCount(), mesh->vertexCount());
        // Only the second case has weights; for the other meshes there is no record to look at.
        if (!mesh->sharedData()->skin.boneWeights.empty()) {
            const BoneWeightRecord& first = back->sharedData()->skin.boneWeights[0];
            EXPECT_EQ(first.weight[0], 1.0f) << "a weight past 1 takes all 31 steps";
        }
    }
    // The odd-offset positions come back where they were.
    MeshAsset* mesh = makeMesh();
    cases[2].build(*mesh);
    CompressedMesh compressed;
    // The values themselves are compared here, within 0.001, so the mesh is compressed with
    // setting 1; the loop above used 3 and compared vertex counts.
    compressMesh(compressed, *mesh, meshCompressionSettings(1));
    MeshAsset* back = makeMesh();
    ASSERT_TRUE(decompressMesh(compressed, *back));
    std::vector<Vector3> positions(3);
    back->getVertices(positions.data());
    EXPECT_NEAR(positions[1].z, 3.0f, 1e-3f);
}

TEST_F(MeshCompressionTest, RecordsThatCostNothingCannotAskForUnboundedMemory) {
    // 0-bit vectors hold any count in no bytes: skin counts are bounded by the
    // vertices, indices by 2^26.
    CompressedMesh c = threeVertices();
    c.skinWeightSteps.valueCount = 0x40000000;
    EXPECT_FALSE(CompressedMesh::isConsistent(c));
    // The limits for three vertices are 3 * 3 = 9 steps and 3 * 4 = 12 slots. Nine steps are
    // allowed, so in the next check the 13th slot is what fails.
    c.skinWeightSteps.valueCount = 9;
    c.skinBoneSlots.valueCount = 13;
    EXPECT_FALSE(CompressedMesh::isConsistent(c));
    c.skinBoneSlots.valueCount = 12;
    EXPECT_TRUE(CompressedMesh::isConsistent(c));
    c.packedIndices.valueCount = (1u << 26) + 1;
    EXPECT_FALSE(CompressedMesh::isConsistent(c));
    // Indices of 0 bits (all 0) cost nothing either: three to a possible vertex at most.
    CompressedMesh zeros = threeVertices();
    zeros.packedIndices.bitsPerValue = 0;
    zeros.packedIndices.packedBytes.clear();
    // 65535 is the highest vertex count a record may have, which puts the limit at 196605 indices;
    // one more is refused.
    zeros.packedIndices.valueCount = 3 * 65535;
    EXPECT_TRUE(CompressedMesh::isConsistent(zeros));
    zeros.packedIndices.valueCount = 3 * 65535 + 1;
    EXPECT_FALSE(CompressedMesh::isConsistent(zeros));

    // Colours whose minimum is NaN become byte 0.
    CompressedMesh nan = threeVertices();
    packFloats(nan.quantizedColors, std::vector<float>(12, 0.5f), 8);
    // Each decoded component becomes NaN. Converting NaN to an integer is undefined in C++, so it
    // has to be replaced before the cast to a byte.
    nan.quantizedColors.minValue = std::nanf("");
    MeshAsset* mesh = makeMesh();
    ASSERT_TRUE(decompressMesh(nan, *mesh));
    EXPECT_EQ(mesh->sharedData()->vertexData.getChannelIterator(kChannelColor, 1).pointer[2], 0);
}

}  // namespace
}  // namespace engine::test
