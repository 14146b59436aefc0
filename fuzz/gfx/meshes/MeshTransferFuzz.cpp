// Reads arbitrary bytes as a stored mesh (streamed, byte-swapped, or through
// the converting read against the mesh's own schema) or as a quantised mesh
// record that is then decompressed. Whatever the counts, ranges and packed
// vectors say, the read must end without a crash, an out-of-bounds access or
// an allocation the input does not describe, and what it leaves must fit
// together: submeshes inside the index bytes, indices below the vertex count,
// one bone weight per vertex or none, blend-shape ranges inside their arrays.
// Then every submesh's bounds are recomputed through its indices, the skin
// caches are built, the blend shapes are evaluated and the vertices skinned
// with each influence count on exact-size blocks, and the mesh is written
// again and quantised.
//
// Input: one selector byte (0 streamed, 1 swapped, 2 converting, 3 a quantised
// record, decompressed), then the stream.
// Seeds: the writer's streams of a plain and a quantised skinned mesh with
// blend shapes, in every kind, and its quantised records.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include <vector>

#include "gfx/meshes/BlendShapes.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/MeshCompression.h"
#include "gfx/meshes/SkinningJob.h"
#include "objects/model/ClassIds.h"
#include "objects/serialize/ArchiveFlags.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/SchemaNames.h"
#include "objects/serialize/SchemaTree.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

// Stringises the condition so that a failure names the exact test. It expands to a bare if without
// a closing semicolon: the caller supplies that, and an else written straight after a use would
// bind to the macro's own if.
#define MESH_CHECK(condition) \
    if (!(condition)) fuzz::failCheck(#condition, __FILE__, __LINE__)

// Serves both the seeds and the rewrite at the end of checkAndExercise. The sink appends to the
// local array, so the stream is finished before the array is returned.
DynamicArray<uint8_t> written(MeshAsset& mesh) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    mesh.transferWrite(writer);
    writer.stream.finish();
    return bytes;
}

// Writes the record alone, with no mesh around it and in native order, because selector 3 reads it
// back with readField<false> from the first byte of the stream.
DynamicArray<uint8_t> writtenRecord(const CompressedMesh& compressed) {
    DynamicArray<uint8_t> bytes(kMemDefault);
    ByteArrayPageSink sink(&bytes);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    writeField(writer, compressed);
    writer.stream.finish();
    return bytes;
}

// Four vertices of every channel kind, two submeshes, skin and a blend shape.
void buildSeedMesh(MeshAsset& mesh) {
    MeshSharedData& shared = *mesh.sharedData();
    const uint32_t mask = channelBit(kChannelPosition) | channelBit(kChannelNormal) | channelBit(kChannelColor) |
                          channelBit(kChannelUV0) | channelBit(kChannelTangent);
    // The layout has to exist before the loop asks for channel pointers, since this call fixes the
    // vertex count, streams and formats they are computed from.
    shared.vertexData.resize(4, mask, 0, skinnedStreamMasks, defaultChannelFormats);
    for (uint32_t v = 0; v < 4; ++v) {
        // The low bit of v gives x and the high bit y, so the four vertices are the corners of a
        // unit square, each lifted by a quarter step: v = 3 lands at (1, 1, 0.75). Normals and
        // tangent signs both take +1 and -1 values, so the quantised form has to carry signs too.
        const float position[3] = {float(v & 1), float(v >> 1), 0.25f * float(v)};
        const float normal[3] = {0, 0, v < 2 ? 1.0f : -1.0f};
        const float tangent[4] = {1, 0, 0, v == 3 ? -1.0f : 1.0f};
        const float uv[2] = {position[0], position[1]};
        const uint8_t color[4] = {uint8_t(60 * v), 20, 30, 255};
        // The byte counts follow the default formats: three floats are 12 bytes, four are 16, two
        // are 8, and the colour is four single bytes. A different format table would need other
        // sizes here.
        std::memcpy(shared.vertexData.getChannelIterator(kChannelPosition, v).pointer, position, 12);
        std::memcpy(shared.vertexData.getChannelIterator(kChannelNormal, v).pointer, normal, 12);
        std::memcpy(shared.vertexData.getChannelIterator(kChannelTangent, v).pointer, tangent, 16);
        std::memcpy(shared.vertexData.getChannelIterator(kChannelUV0, v).pointer, uv, 8);
        std::memcpy(shared.vertexData.getChannelIterator(kChannelColor, v).pointer, color, 4);
    }
    // The first six indices are the triangles 0-1-2 and 2-1-3, the last two a line from 0 to 3.
    // Eight 16-bit indices fill the 16 bytes, and the line submesh starts at byte 6 * 2 = 12.
    const uint16_t indices[8] = {0, 1, 2, 2, 1, 3, 0, 3};
    shared.indexBytes.resizeZeroed(16, kMemMesh);
    std::memcpy(shared.indexBytes.data(), indices, 16);
    // Relies on fresh shared data already holding one submesh; only the second one is appended.
    shared.subMeshes[0].indexCount = 6;
    SubMeshRecord lines;
    lines.firstByte = 12;
    lines.indexCount = 2;
    lines.topology = kTopologyLines;
    shared.subMeshes.push_back(lines);
    // One weight record per vertex, as checkAndExercise demands. The weights sum to 1, and bone
    // index 1 is valid because two bind poses follow.
    shared.skin.boneWeights.resize(4);
    for (int32_t v = 0; v < 4; ++v) {
        shared.skin.boneWeights[v].weight[0] = 0.75f;
        shared.skin.boneWeights[v].weight[1] = 0.25f;
        shared.skin.boneWeights[v].boneIndex[1] = 1;
    }
    shared.skin.bindPoses.resize(2);
    BlendShapeData& blend = mesh.blendShapes();
    BlendShapeVertex delta;
    // A single delta moves vertex 2 by one unit along z. The index must stay below the vertex
    // count of 4.
    delta.position = {0, 0, 1};
    delta.index = 2;
    blend.vertices.push_back(delta);
    blend.frames.push_back(BlendShapeFrame{0, 1, 1, 0});
    BlendShapeChannel channel;
    channel.name.assignText("open", kMemString);
    channel.firstFrame = 0;
    channel.frameCount = 1;
    blend.channels.push_back(channel);
    // The frame reaches full effect at 100, so of the weights deformStoredSkin tries, 37.5 falls
    // short of it and 1e30 lies far beyond.
    blend.fullWeights.push_back(100.0f);
}

void addSeed(const std::string& name, uint8_t selector, const DynamicArray<uint8_t>& bytes) {
    // The string is only a byte container: the selector comes first, just where the fuzz target
    // looks for it, and zero bytes in the stream are kept because the length is given.
    std::string seed(1, static_cast<char>(selector));
    seed.append(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(bytes.size()));
    fuzz::addSeed(name.c_str(), seed);
}

// Bone boxes, derived weights, blend shapes at a weight between frames and
// one past every channel's last, then skinning of the positions.
void deformStoredSkin(MeshAsset& mesh) {
    const uint32_t vertices = mesh.vertexCount();
    const MeshSharedData& shared = *mesh.sharedData();
    const int32_t bones = shared.skin.bindPoses.size();
    const DynamicArray<CornerBox>& boxes = mesh.getBoneBounds();
    MESH_CHECK(boxes.empty() || boxes.size() == bones);
    // The bone box check stands above this return so that it also covers a skin without vertices.
    if (vertices == 0) return;
    // Exactly 12 bytes per vertex with no slack, so a write one element too far leaves the block
    // and a memory checker can see it.
    std::vector<uint8_t> positions(size_t(vertices) * 12);
    mesh.getVertices(reinterpret_cast<Vector3*>(positions.data()));
    std::vector<uint8_t> blended(positions.size());
    BlendShapeData& blend = mesh.blendShapes();
    // One weight more than there are channels: the array is never empty, and the weight count
    // differs from the channel count.
    std::vector<float> weights(blend.channels.size() + 1, 0.0f);
    SkinningJob job;
    job.source = positions.data();
    job.sourceStride = job.destinationStride = 12;
    job.vertexCount = int32_t(vertices);
    job.blendWeights = weights.data();
    job.blendWeightCount = int32_t(weights.size());
    job.blendShapes = &blend;
    // Both rounds write to the same buffer, so the skinning below starts from the 1e30 result,
    // which may hold huge values.
    for (const float weight : {37.5f, 1e30f}) {
        for (float& w : weights) w = weight;
        applyBlendShapes(job, blended.data());
    }
    // Stored bone indices may be out of range without the mesh being refused, so such a skin is
    // skipped here rather than reported. Skinning it would look up matrices past the end of an
    // array that has just one per bind pose.
    if (shared.skin.boneWeights.empty() || bones == 0 || !mesh.boneIndicesBelow(bones)) return;
    std::vector<Matrix4x4> matrices(size_t(bones), Matrix4x4::identity());
    std::vector<uint8_t> skinned(positions.size());
    // The source already carries the blended positions, so the job is given no blend weights for
    // the skinning runs.
    job.blendWeightCount = 0;
    job.source = blended.data();
    job.destination = skinned.data();
    job.boneCount = bones;
    job.boneMatrices = matrices.data();
    for (const int32_t influences : {kSkinOneBone, kSkinTwoBones, kSkinFourBones}) {
        job.influences = influences;
        // The weight layout depends on the influence count, so the skin data is fetched anew for
        // each count and must match job.influences.
        job.skinData = mesh.getSkinWeights(influences);
        MESH_CHECK(job.skinData != nullptr);
        SkinningJob::run(&job);
    }
}

// What every read leaves must fit together.
void checkAndExercise(MeshAsset& mesh) {
    const MeshSharedData& shared = *mesh.sharedData();
    const uint32_t vertices = mesh.vertexCount();
    MESH_CHECK(vertices <= 65535);
    const uint32_t indexCount = static_cast<uint32_t>(shared.indexBytes.size()) / 2;
    const uint16_t* indices = reinterpret_cast<const uint16_t*>(shared.indexBytes.data());
    // In a mesh without vertices any index fails this test, so an empty mesh must have no indices
    // either.
    for (uint32_t i = 0; i < indexCount; ++i) MESH_CHECK(indices[i] < vertices);
    for (int32_t s = 0; s < shared.subMeshes.size(); ++s) {
        const SubMeshRecord& subMesh = shared.subMeshes[s];
        // The 2ull widens the sum to 64 bits. In 32 bits an index count of 0x80000000 would double
        // to 0 and pass. For the seed's line submesh the sum is 12 + 2 * 2 = 16, exactly the end
        // of the index bytes.
        MESH_CHECK(subMesh.firstByte + 2ull * subMesh.indexCount <= static_cast<uint64_t>(shared.indexBytes.size()));
        mesh.recalculateSubMeshBounds(s);
    }
    MESH_CHECK(shared.skin.boneWeights.empty() || static_cast<uint32_t>(shared.skin.boneWeights.size()) == vertices);
    BlendShapeData& blend = mesh.blendShapes();
    for (const BlendShapeChannel& channel : blend.channels) {
        // Both signed fields are tested for negatives first, and the sum is made in 64 bits, so a
        // first frame near the 32-bit limit cannot wrap into range.
        MESH_CHECK(channel.firstFrame >= 0 && channel.frameCount >= 0 &&
                   channel.firstFrame + int64_t{channel.frameCount} <= blend.frames.size());
    }
    for (const BlendShapeFrame& frame : blend.frames) {
        MESH_CHECK(frame.firstVertex + uint64_t{frame.vertexCount} <= static_cast<uint64_t>(blend.vertices.size()));
    }
    for (const BlendShapeVertex& vertex : blend.vertices) MESH_CHECK(vertex.index < vertices);
    // Runs after the range checks because it reads through the weights, frames and deltas they
    // cover.
    deformStoredSkin(mesh);
    const DynamicArray<uint8_t> again = written(mesh);
    CompressedMesh compressed;
    // A mesh that passed everything above must quantise into a record that our own consistency
    // test accepts.
    compressMesh(compressed, mesh, meshCompressionSettings(2));
    const char* why = nullptr;
    if (!CompressedMesh::isConsistent(compressed, &why)) {
        // The failed condition alone does not say which rule broke, so the reason, vertex count
        // and channel mask are printed first.
        std::fprintf(stderr, "quantised record of a sound mesh: %s (n %u, mask 0x%x)\n", why, vertices,
                     shared.vertexData.channelMask());
        fuzz::failCheck("CompressedMesh::isConsistent(compressed)", __FILE__, __LINE__);
    }
}

}  // namespace

void writeFuzzSeeds() {
    for (const uint8_t level : {uint8_t{0}, uint8_t{2}}) {
        MeshAsset mesh(kMemDefault, 0);
        buildSeedMesh(mesh);
        mesh.setMeshCompression(level);
        const DynamicArray<uint8_t> bytes = written(mesh);
        // The same native-order bytes go under all three selectors; only the leading byte differs.
        for (uint8_t selector = 0; selector < 3; ++selector) {
            addSeed("skinned-level" + std::to_string(level) + "-" + std::to_string(selector), selector, bytes);
        }
        CompressedMesh compressed;
        // The record is made at level 1 when the mesh's own level is 0. The seed name keeps the
        // loop's level, so "record-level0" holds a level 1 record.
        compressMesh(compressed, mesh, meshCompressionSettings(level == 0 ? 1 : level));
        addSeed("record-level" + std::to_string(level), 3, writtenRecord(compressed));
    }
    MeshAsset empty(kMemDefault, 0);
    addSeed("empty", 0, written(empty));

    // Faults found and mended. Normals without positions, a weight far past
    // 1, and a one-byte colour beside the positions (floats at odd offsets).
    {
        MeshAsset odd(kMemDefault, 0);
        ChannelFormat formats[kVertexChannelCount];
        // Starts from the default formats so that the colour channel alone differs.
        for (int32_t c = 0; c < kVertexChannelCount; ++c) formats[c] = defaultChannelFormats[c];
        formats[kChannelColor] = {kVertexFormatUNorm8, 1};
        odd.sharedData()->vertexData.resize(3, channelBit(kChannelPosition) | channelBit(kChannelColor), 0,
                                            defaultStreamMasks, formats);
        addSeed("mended-odd-offsets", 0, written(odd));
        MeshAsset normalsOnly(kMemDefault, 0);
        normalsOnly.sharedData()->vertexData.resize(2, channelBit(kChannelNormal), 0, defaultStreamMasks,
                                                    defaultChannelFormats);
        normalsOnly.sharedData()->skin.boneWeights.resize(2);
        normalsOnly.sharedData()->skin.boneWeights[0].weight[0] = 1e30f;
        addSeed("mended-normals-only", 0, written(normalsOnly));
    }
    // Records: 0-bit skin steps of a huge count, and colours whose minimum is NaN.
    {
        CompressedMesh record;
        const float positions[3] = {1, 2, 3};
        PackedBitVector::packFloats(record.quantizedPositions, positions, 3, 12, 1, 8, false);
        // The count claims 0x40000000 values while no packed bytes are supplied for them.
        // Multiplied by 4 in 32 bits it would wrap to 0.
        record.skinWeightSteps.valueCount = 0x40000000;
        addSeed("mended-zero-bit-skin", 3, writtenRecord(record));
        // The record is reused with its valid position, so the huge count is cleared to leave the
        // colours as its one oddity.
        record.skinWeightSteps.valueCount = 0;
        const float colors[4] = {0, 0, 0, 0};
        PackedBitVector::packFloats(record.quantizedColors, colors, 4, 16, 1, 8, false);
        // Set after packing, so the packed colours are otherwise ordinary. NaN makes every ordered
        // comparison false, so a range test written as "below or above" would let it through.
        record.quantizedColors.minValue = std::numeric_limits<float>::quiet_NaN();
        addSeed("mended-nan-colours", 3, writtenRecord(record));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size == 0) return 0;
    // The remainder lets every byte value pick a kind: 7, for example, selects the quantised
    // record.
    const uint8_t selector = input[0] % 4;
    DynamicArray<uint8_t> bytes(kMemDefault);
    bytes.resizeZeroed(static_cast<int32_t>(size - 1), kMemDefault);
    // A lone selector byte gives an empty stream, and the copy is skipped because the array may
    // then have no storage.
    if (size > 1) std::memcpy(bytes.data(), input + 1, size - 1);
    MeshAsset mesh(kMemDefault, 0);
    ByteArrayPageSource source(&bytes);
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    if (selector == 2) {
        // A separate default mesh serves only to describe the schema, so building the tree does
        // not touch the mesh being read.
        MeshAsset shape(kMemDefault, 0);
        SchemaTree tree(kMemSchema);
        SchemaTreeBuilder builder(0, &tree, &shape, static_cast<int32_t>(sizeof(MeshAsset)));
        builder.beginNode(kSchemaRootName, kClassNameMeshAsset, &shape, 0);
        shape.transferSchema(builder);
        builder.endNode();
        ConvertingReader reader;
        reader.prepare(tree.root(), 0, length, 0, kMemDefault).attach(&source, 0, length);
        // If the root is absent the mesh keeps its default state and still goes through the checks
        // below.
        if (reader.beginField(kSchemaRootName, kClassNameMeshAsset, nullptr, true) != kFieldAbsent) {
            mesh.transferSafeRead(reader);
            reader.endField();
        }
        reader.stream.detach();
    } else if (selector == 3) {
        ArchiveReader reader(0, kMemDefault);
        reader.stream.attach(&source, 0, length);
        CompressedMesh compressed;
        readField<false>(reader, compressed);
        reader.stream.detach();
        const bool consistent = CompressedMesh::isConsistent(compressed);
        // The verdict is taken before decompression, and decompressMesh must agree with it both
        // ways: refusing a consistent record is as much a failure as accepting an inconsistent
        // one.
        MESH_CHECK(decompressMesh(compressed, mesh) == consistent);
        // Positions are stored as three values per vertex, so 12 packed values must give 4
        // vertices.
        if (consistent) MESH_CHECK(mesh.vertexCount() == compressed.quantizedPositions.valueCount / 3);
    } else {
        ArchiveReader reader(selector == 1 ? kArchiveSwapped : 0, kMemDefault);
        reader.stream.attach(&source, 0, length);
        // The archive flag and the transfer method both depend on the selector and have to be
        // chosen together.
        if (selector == 1) {
            mesh.transferReadSwapped(reader);
        } else {
            mesh.transferRead(reader);
        }
        reader.stream.detach();
    }
    // Every kind of read meets here, including a refused record, whose mesh must still fit
    // together.
    checkAndExercise(mesh);
    return 0;
}
