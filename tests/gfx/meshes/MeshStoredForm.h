/*
 * Spells out the bytes of a mesh by hand, so that the engine's reading and writing can be held
 * against a fixed layout. StoredMeshForm::sample fills a small mesh, encode walks its fields in
 * stored order through StreamBytes, and the fixture feeds the result to a plain, swapped or
 * converting read, or collects what transferWrite produces. EXPECT_SAME_BYTES then compares two
 * streams. The order of fields and the padding in encode are the layout itself, so they must
 * change together with the mesh's own transfer functions.
 */
#pragma once
// Test-only writer of the mesh's stored form, independent of the engine's:
// a plain description of a mesh encoded word by word in either byte order, and
// a fixture that writes, reads and copies meshes through every archive kind.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/MeshTestFixture.h"
#include "objects/model/ClassIds.h"
#include "objects/serialize/ArchiveFlags.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/SchemaNames.h"
#include "objects/serialize/SchemaTree.h"
#include "objects/serialize/SchemaTreeBuilder.h"

namespace engine::test {

// Words in either byte order, raw bytes and alignment.
struct StreamBytes {
    bool big = false;
    std::vector<uint8_t> bytes;
    StreamBytes& word(uint32_t value) {
        // The shifts run 24, 16, 8, 0 for big and 0, 8, 16, 24 for little: 0x01020304 becomes 01
        // 02 03 04 or 04 03 02 01.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (big ? 24 - 8 * i : 8 * i)));
        return *this;
    }
    StreamBytes& f32(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return word(bits);
    }
    StreamBytes& u16(uint16_t value) {
        bytes.push_back(static_cast<uint8_t>(big ? value >> 8 : value));
        bytes.push_back(static_cast<uint8_t>(big ? value : value >> 8));
        return *this;
    }
    StreamBytes& byte(uint8_t value) {
        bytes.push_back(value);
        return *this;
    }
    // Pads to a multiple of 4 counted from the start of the stream: 5 bytes become 8, while 8 stay
    // 8.
    StreamBytes& align() {
        while (bytes.size() % 4 != 0) bytes.push_back(0);
        return *this;
    }
    // The stored length leaves out the padding. "smile" takes 4 + 5 + 3 = 12 bytes; an empty
    // string is just its zero length word.
    StreamBytes& text(const std::string& s) {
        word(static_cast<uint32_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return align();
    }
};

// One vertex of the fixture layout: position, normal (3 floats each), colour
// (4 bytes), UV0 (2 floats), all in stream 0: 36 bytes.
struct FixtureVertex {
    float position[3];
    float normal[3];
    uint8_t color[4];
    float uv[2];
};

struct StoredMeshForm {
    struct SubMesh {
        // firstByte is a byte offset into the 16-bit indices, not an index number: the second
        // submesh of the sample starts after 6 indices, at byte 12.
        uint32_t firstByte = 0, indexCount = 0;
        int32_t topology = 0;
        uint32_t firstVertex = 0, vertexCount = 0;
        // Centre, then half extents: the sample spans 0 to 0.5 in z, which gives 0.25 for both.
        float box[6] = {};
    };
    struct Channel {
        std::string name;
        uint32_t hash = 0;
        int32_t firstFrame = 0, frameCount = 0;
    };
    std::string name = "fixture";
    std::vector<SubMesh> subMeshes;
    std::vector<BlendShapeVertex> blendVertices;
    std::vector<BlendShapeFrame> frames;
    std::vector<Channel> channels;
    std::vector<float> fullWeights;
    std::vector<std::array<float, 16>> bindPoses;  // row by row
    std::vector<uint32_t> boneHashes;
    uint32_t rootHash = 0;
    // A compression other than 0 makes encode write empty geometry unless memoryCopy is set. The
    // four bytes fill one word together.
    uint8_t compression = 0, readable = 1, keepVertices = 0, keepIndices = 0;
    std::vector<uint16_t> indices;
    std::vector<BoneWeightRecord> weights;
    std::vector<FixtureVertex> vertices;
    float bounds[6] = {};
    uint32_t usage = 0;
    std::vector<uint8_t> blobA, blobB;
    // An in-memory copy stores the geometry as it is at any compression level.
    bool memoryCopy = false;
    // Overrides of stored counts, for faults.
    int64_t indexByteCount = -1;

    static StoredMeshForm sample() {
        StoredMeshForm form;
        form.vertices = {{{0, 0, 0}, {0, 0, 1}, {10, 20, 30, 255}, {0, 0}},
                         {{1, 0, 0}, {0, 1, 0}, {40, 50, 60, 128}, {1, 0}},
                         {{0, 1, 0}, {1, 0, 0}, {70, 80, 90, 0}, {0, 1}},
                         {{1, 1, 0.5f}, {0, 0, -1}, {1, 2, 3, 4}, {1, 1}}};
        form.indices = {0, 1, 2, 2, 1, 3, 0, 3};
        form.subMeshes = {{0, 6, kTopologyTriangles, 0, 4, {0.5f, 0.5f, 0.25f, 0.5f, 0.5f, 0.25f}},
                          {12, 2, kTopologyLines, 0, 4, {0.5f, 0.5f, 0.25f, 0.5f, 0.5f, 0.25f}}};
        form.weights = {{{1, 0, 0, 0}, {0, 0, 0, 0}},
                        {{0.5f, 0.5f, 0, 0}, {0, 1, 0, 0}},
                        {{0.25f, 0.25f, 0.25f, 0.25f}, {0, 1, 2, 3}},
                        {{1, 0, 0, 0}, {3, 0, 0, 0}}};
        // The translation 5, 6, 7 ends the first three rows, so a reader that took the values by
        // columns would give a visibly different matrix.
        form.bindPoses = {{1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1}, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}};
        form.boneHashes = {11, 22, 33, 44};
        form.rootHash = 99;
        BlendShapeVertex delta;
        delta.position = {0.5f, 0, 0};
        delta.normal = {0, 0.25f, 0};
        delta.tangent = {0, 0, 0.125f};
        delta.index = 3;
        form.blendVertices = {delta};
        // One frame covers the one blend vertex, and the channel and full weight below cover that
        // one frame, so these ranges must grow together.
        form.frames = {{0, 1, 1, 0}};
        form.channels = {{"smile", 1234, 0, 1}};
        form.fullWeights = {100.0f};
        const float box[6] = {0.5f, 0.5f, 0.25f, 0.5f, 0.5f, 0.25f};
        std::memcpy(form.bounds, box, sizeof(box));
        form.usage = 7;
        return form;
    }

    // The compressed record, bounds, usage word and blobs: what follows the placeholders.
    static constexpr size_t kEmptyCompressedSize = 5 * 20 + 5 * 12 + 4;
    // Bounds are 6 floats, 24 bytes, the usage word 4, and the two blob counts 8. The sum holds
    // only while both blobs are empty.
    static constexpr size_t kTailSize = 24 + 4 + 8;

    // Takes 4 + 4 + 4 + 4 + 1 bytes and 3 of padding, 20 in all; emptyIntBits takes 12. Both sizes
    // count on starting at a multiple of 4, and kEmptyCompressedSize is built from them.
    static void emptyFloatBits(StreamBytes& s) { s.word(0).f32(0).f32(0).word(0).byte(0).align(); }
    static void emptyIntBits(StreamBytes& s) { s.word(0).word(0).byte(0).align(); }

    std::vector<uint8_t> encode(bool big) const {
        StreamBytes s{big, {}};
        s.text(name);
        s.word(static_cast<uint32_t>(subMeshes.size()));
        for (const SubMesh& m : subMeshes) {
            s.word(m.firstByte).word(m.indexCount).word(static_cast<uint32_t>(m.topology)).word(m.firstVertex).word(m.vertexCount);
            for (float f : m.box) s.f32(f);
        }
        s.word(static_cast<uint32_t>(blendVertices.size()));
        for (const BlendShapeVertex& v : blendVertices) {
            s.f32(v.position.x).f32(v.position.y).f32(v.position.z).f32(v.normal.x).f32(v.normal.y).f32(v.normal.z);
            s.f32(v.tangent.x).f32(v.tangent.y).f32(v.tangent.z).word(v.index);
        }
        s.word(static_cast<uint32_t>(frames.size()));
        for (const BlendShapeFrame& f : frames) s.word(f.firstVertex).word(f.vertexCount).byte(f.hasNormals).byte(f.hasTangents).align();
        s.word(static_cast<uint32_t>(channels.size()));
        for (const Channel& c : channels) s.text(c.name).word(c.hash).word(static_cast<uint32_t>(c.firstFrame)).word(static_cast<uint32_t>(c.frameCount));
        s.word(static_cast<uint32_t>(fullWeights.size()));
        for (float w : fullWeights) s.f32(w);
        s.word(static_cast<uint32_t>(bindPoses.size()));
        for (const auto& m : bindPoses) {
            for (float f : m) s.f32(f);
        }
        s.word(static_cast<uint32_t>(boneHashes.size()));
        for (uint32_t h : boneHashes) s.word(h);
        s.word(rootHash).byte(compression).byte(readable).byte(keepVertices).byte(keepIndices).align();
        // An in-memory copy keeps its geometry even when a compression level is set, so the level
        // alone does not decide.
        const bool raw = compression == 0 || memoryCopy;
        if (raw) {
            s.word(indexByteCount >= 0 ? static_cast<uint32_t>(indexByteCount) : static_cast<uint32_t>(2 * indices.size()));
            for (uint16_t i : indices) s.u16(i);
            s.align();
            s.word(static_cast<uint32_t>(weights.size()));
            for (const BoneWeightRecord& w : weights) {
                for (float f : w.weight) s.f32(f);
                for (int32_t b : w.boneIndex) s.word(static_cast<uint32_t>(b));
            }
            encodeVertexData(s);
        } else {
            // No indices and no weights, then the same twelve words that encodeVertexData writes
            // for a mesh without vertices. The two places must stay alike.
            s.word(0).word(0);
            s.word(0).word(0).word(8);
            for (int i = 0; i < 8; ++i) s.word(0);
            s.word(0);
        }
        // Ten empty records in a fixed order, four float, three int, one float and two int, then
        // one word: 5 * 20 + 5 * 12 + 4 = 164 bytes.
        for (int i = 0; i < 4; ++i) emptyFloatBits(s);
        for (int i = 0; i < 3; ++i) emptyIntBits(s);
        emptyFloatBits(s);
        emptyIntBits(s);
        emptyIntBits(s);
        s.word(0);
        for (float f : bounds) s.f32(f);
        s.word(usage);
        for (const std::vector<uint8_t>* blob : {&blobA, &blobB}) {
            s.word(static_cast<uint32_t>(blob->size()));
            s.bytes.insert(s.bytes.end(), blob->begin(), blob->end());
            s.align();
        }
        return s.bytes;
    }

    void encodeVertexData(StreamBytes& s) const {
        if (vertices.empty()) {
            s.word(0).word(0).word(8);
            for (int i = 0; i < 8; ++i) s.word(0);
            s.word(0);
            return;
        }
        const uint32_t mask = channelBit(kChannelPosition) | channelBit(kChannelNormal) | channelBit(kChannelColor) |
                              channelBit(kChannelUV0);
        s.word(mask).word(static_cast<uint32_t>(vertices.size())).word(8);
        // Each record holds stream, byte offset, format and component count, and the offsets
        // follow FixtureVertex: 0, 12, 24, 28. The unused channels stay zero but are still
        // written, since the count above is 8. They go out as single bytes, so the byte order does
        // not touch them.
        const uint8_t records[8][4] = {{0, 0, kVertexFormatFloat32, 3}, {0, 12, kVertexFormatFloat32, 3},
                                       {0, 24, kVertexFormatUNorm8, 4},  {0, 28, kVertexFormatFloat32, 2},
                                       {}, {}, {}, {}};
        for (const auto& r : records) s.byte(r[0]).byte(r[1]).byte(r[2]).byte(r[3]);
        // Counts on FixtureVertex having no padding: 12 + 12 + 4 + 8 = 36 bytes, so 144 for the
        // sample's four vertices.
        s.word(static_cast<uint32_t>(vertices.size() * sizeof(FixtureVertex)));
        for (const FixtureVertex& v : vertices) {
            for (float f : v.position) s.f32(f);
            for (float f : v.normal) s.f32(f);
            for (uint8_t c : v.color) s.byte(c);
            for (float f : v.uv) s.f32(f);
        }
        s.align();
    }
};

inline DynamicArray<uint8_t> toBytes(const std::vector<uint8_t>& bytes) {
    DynamicArray<uint8_t> out(kMemDefault);
    out.resizeZeroed(static_cast<int32_t>(bytes.size()), kMemDefault);
    if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

inline std::vector<uint8_t> toVector(const DynamicArray<uint8_t>& bytes) {
    return std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size());
}

// The first offset where two streams differ, for messages; -1 when equal.
inline std::string firstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    const size_t common = std::min(got.size(), want.size());
    for (size_t i = 0; i < common; ++i) {
        if (got[i] != want[i]) {
            return "byte " + std::to_string(i) + ": " + std::to_string(got[i]) + " instead of " + std::to_string(want[i]);
        }
    }
    if (got.size() != want.size()) return std::to_string(got.size()) + " bytes instead of " + std::to_string(want.size());
    return "none";
}
// Relies on firstDifference returning exactly "none" for equal streams. A failure then prints the
// first differing byte, or the two lengths when one stream is the start of the other.
#define EXPECT_SAME_BYTES(got, want) EXPECT_EQ(firstDifference(got, want), "none")

// Mesh tests that write and read meshes through every archive kind.
class MeshStoredFormTest : public MeshAssetTest {
protected:
    DynamicArray<uint8_t> written(MeshAsset& mesh, uint32_t flags = 0) {
        DynamicArray<uint8_t> bytes(kMemDefault);
        ByteArrayPageSink sink(&bytes);
        ArchiveWriter writer(flags);
        writer.stream.attach(&sink);
        mesh.transferWrite(writer);
        writer.stream.finish();
        return bytes;
    }

    void readStreamed(MeshAsset& mesh, const DynamicArray<uint8_t>& bytes, bool swapped, uint32_t flags = 0) {
        DynamicArray<uint8_t> copy = bytes;
        ByteArrayPageSource source(&copy);
        // The flag and the transfer method chosen below both follow from swapped and must agree.
        // The source reads a copy, so the caller's bytes stay untouched.
        ArchiveReader reader((swapped ? kArchiveSwapped : 0) | flags, kMemDefault);
        reader.stream.attach(&source, 0, static_cast<uint32_t>(copy.size()));
        if (swapped) {
            mesh.transferReadSwapped(reader);
        } else {
            mesh.transferRead(reader);
        }
        reader.stream.detach();
    }

    // A converting read of the bytes against the schema `shape` builds.
    template <typename Shape>
    void readConverting(MeshAsset& mesh, Shape& shape, const DynamicArray<uint8_t>& bytes, uint32_t flags = 0) {
        DynamicArray<uint8_t> copy = bytes;
        SchemaTree tree(kMemSchema);
        // The schema is built in memory from the shape, so the swap flag is taken out here; the
        // reader below still gets it, because the bytes may be swapped.
        SchemaTreeBuilder builder(flags & ~kArchiveSwapped, &tree, &shape, static_cast<int32_t>(sizeof(Shape)));
        builder.beginNode(kSchemaRootName, kClassNameMeshAsset, &shape, 0);
        shape.transferSchema(builder);
        builder.endNode();
        ByteArrayPageSource source(&copy);
        ConvertingReader reader;
        const uint32_t length = static_cast<uint32_t>(copy.size());
        reader.prepare(tree.root(), 0, length, flags, kMemDefault).attach(&source, 0, length);
        // Opens the same root name and class that the builder used above. On failure the assertion
        // leaves only this helper, and the calling test goes on with an unread mesh.
        ASSERT_NE(reader.beginField(kSchemaRootName, kClassNameMeshAsset, nullptr, true), kFieldAbsent);
        mesh.transferSafeRead(reader);
        reader.endField();
        reader.stream.detach();
    }

    MeshAsset* meshFrom(const StoredMeshForm& form) {
        MeshAsset* mesh = makeMesh();
        readStreamed(*mesh, toBytes(form.encode(false)), false);
        return mesh;
    }
};

}  // namespace engine::test
