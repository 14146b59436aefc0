// The mesh's stored form: the writer against a hand-written encoding, every
// read kind against the same mesh, quantised and in-memory copies, version-5
// vertex arrays, the device colour order, prebuilt blobs, and stored data
// whose parts do not fit together.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gfx/meshes/MeshStoredForm.h"
#include "gfx/meshes/PackedBitVector.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/serialize/ObjectStateCopy.h"
#include "objects/serialize/ValueArrayTransfers.h"
#include "loading/RecordArrayTransfers.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Reinterprets the mesh's raw index bytes as 16-bit values in host order, so 16 bytes give 8
// indices. An odd trailing byte would be cut off by the division.
std::vector<uint16_t> indicesOf(const MeshAsset& mesh) {
    const DynamicArray<uint8_t>& bytes = mesh.sharedData()->indexBytes;
    std::vector<uint16_t> out(static_cast<size_t>(bytes.size()) / 2);
    // The guard keeps memcpy from being handed the pointer of an empty array, which may be null.
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// Compares a mesh with the form it should have come from, part by part. The ASSERT lines stop a
// comparison before a loop would index past the shorter side, but a failed ASSERT leaves this
// helper alone, and the calling test carries on.
void expectMatchesForm(const MeshAsset& mesh, const StoredMeshForm& form) {
    const MeshSharedData& shared = *mesh.sharedData();
    ASSERT_EQ(mesh.vertexCount(), form.vertices.size());
    const VertexData& data = shared.vertexData;
    for (size_t v = 0; v < form.vertices.size(); ++v) {
        const FixtureVertex& want = form.vertices[v];
        float position[3], normal[3], uv[2];
        // Channel data is copied out by byte count, 12 for three floats and 8 for two, so the
        // check relies neither on the alignment of the vertex stream nor on a float pointer into
        // it.
        std::memcpy(position, data.getChannelIterator(kChannelPosition, static_cast<uint32_t>(v)).pointer, 12);
        std::memcpy(normal, data.getChannelIterator(kChannelNormal, static_cast<uint32_t>(v)).pointer, 12);
        std::memcpy(uv, data.getChannelIterator(kChannelUV0, static_cast<uint32_t>(v)).pointer, 8);
        const uint8_t* color = data.getChannelIterator(kChannelColor, static_cast<uint32_t>(v)).pointer;
        // Exact equality is right here because the floats are expected to be carried over bit for
        // bit. The quantised path has its own check with a tolerance.
        for (int c = 0; c < 3; ++c) EXPECT_EQ(position[c], want.position[c]) << "vertex " << v;
        for (int c = 0; c < 3; ++c) EXPECT_EQ(normal[c], want.normal[c]) << "vertex " << v;
        for (int c = 0; c < 2; ++c) EXPECT_EQ(uv[c], want.uv[c]) << "vertex " << v;
        for (int c = 0; c < 4; ++c) EXPECT_EQ(color[c], want.color[c]) << "colour bytes keep their order, vertex " << v;
    }
    EXPECT_EQ(indicesOf(mesh), form.indices);
    ASSERT_EQ(static_cast<size_t>(shared.subMeshes.size()), form.subMeshes.size());
    for (size_t i = 0; i < form.subMeshes.size(); ++i) {
        const SubMeshRecord& got = shared.subMeshes[static_cast<int32_t>(i)];
        EXPECT_EQ(got.firstByte, form.subMeshes[i].firstByte);
        EXPECT_EQ(got.indexCount, form.subMeshes[i].indexCount);
        EXPECT_EQ(got.topology, form.subMeshes[i].topology);
        EXPECT_EQ(got.vertexCount, form.subMeshes[i].vertexCount);
        // Slot 5 of the box is the z extent, so the six floats run centre x, y, z and then extent
        // x, y, z. Checking the last one also catches a shift in the fields before it.
        EXPECT_EQ(got.localBounds.extent.z, form.subMeshes[i].box[5]);
    }
    ASSERT_EQ(static_cast<size_t>(shared.skin.boneWeights.size()), form.weights.size());
    for (size_t i = 0; i < form.weights.size(); ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(shared.skin.boneWeights[static_cast<int32_t>(i)].weight[j], form.weights[i].weight[j]);
            EXPECT_EQ(shared.skin.boneWeights[static_cast<int32_t>(i)].boneIndex[j], form.weights[i].boneIndex[j]);
        }
    }
    ASSERT_EQ(static_cast<size_t>(shared.skin.bindPoses.size()), form.bindPoses.size());
    for (size_t i = 0; i < form.bindPoses.size(); ++i) {
        for (int e = 0; e < 16; ++e) {
            // Element e sits at row e / 4 and column e % 4, so e = 6 is row 1, column 2. A
            // transposed matrix fails here unless it is symmetric.
            EXPECT_EQ(shared.skin.bindPoses[static_cast<int32_t>(i)].get(e / 4, e % 4), form.bindPoses[i][e])
                << "matrices are stored row by row";
        }
    }
    // The cast is there for the blendShapes() call. Its result is bound to a const reference, so
    // the comparisons below cannot write through it.
    MeshAsset& editable = const_cast<MeshAsset&>(mesh);
    const BlendShapeData& blend = editable.blendShapes();
    ASSERT_EQ(static_cast<size_t>(blend.vertices.size()), form.blendVertices.size());
    // Element 0 stands for each blend array. A form that has blend vertices must therefore also
    // have at least one channel, frame and full weight, since index 0 is read from all of them.
    if (!form.blendVertices.empty()) {
        EXPECT_EQ(blend.vertices[0].index, form.blendVertices[0].index);
        EXPECT_EQ(blend.vertices[0].tangent.z, form.blendVertices[0].tangent.z);
        ASSERT_EQ(blend.channels.size(), form.channels.size());
        EXPECT_STREQ(blend.channels[0].name.text(), form.channels[0].name.c_str());
        EXPECT_EQ(blend.channels[0].nameHash, form.channels[0].hash);
        EXPECT_EQ(blend.frames[0].hasNormals, form.frames[0].hasNormals);
        EXPECT_EQ(blend.fullWeights[0], form.fullWeights[0]);
    }
    EXPECT_EQ(mesh.bounds().center.x, form.bounds[0]);
    EXPECT_EQ(mesh.bounds().extent.z, form.bounds[5]);
}

using MeshPersistenceTest = MeshStoredFormTest;

// Loads the hand-encoded sample, checks the loaded mesh field by field, then writes it and
// compares the bytes. With the field check first, a failure in the byte comparison alone points to
// the writer and not to the reader.
TEST_F(MeshPersistenceTest, TheWriterStoresEveryFieldInItsStoredForm) {
    const StoredMeshForm form = StoredMeshForm::sample();
    MeshAsset* mesh = meshFrom(form);
    expectMatchesForm(*mesh, form);
    EXPECT_SAME_BYTES(toVector(written(*mesh)), form.encode(false))
        << "v8 fields in order, 44-byte submeshes, 32-byte weights, row-major matrices, 40-byte blend vertices, "
           "12-byte frames and an empty quantised record";
}

// Writes a mesh that was never loaded or filled, and compares it with a default form adjusted to
// the same state.
TEST_F(MeshPersistenceTest, ANewMeshWritesNoIndexBytesAndNoFullWeights) {
    // Arrays of bytes and floats built from a label alone hold no element.
    MeshAsset* mesh = makeMesh();
    EXPECT_TRUE(mesh->sharedData()->indexBytes.empty());
    EXPECT_TRUE(mesh->blendShapes().fullWeights.empty());
    StoredMeshForm empty;
    empty.name.clear();
    // A new mesh is expected to carry one submesh with default values, not an empty list. The
    // rejected loads in the last test end in the same state.
    empty.subMeshes = {StoredMeshForm::SubMesh{}};
    EXPECT_SAME_BYTES(toVector(written(*mesh)), empty.encode(false));
}

// Runs the same sample through the streamed and converting readers in both byte orders. All four
// must give the same mesh, and none may file a report.
TEST_F(MeshPersistenceTest, EveryReadKindGivesTheStoredMesh) {
    const StoredMeshForm form = StoredMeshForm::sample();
    struct Case {
        const char* what;
        bool big;
        bool converting;
    };
    for (const Case& c : {Case{"streamed", false, false}, Case{"byte-swapped streamed", true, false},
                          Case{"converting", false, true}, Case{"byte-swapped converting", true, true}}) {
        SCOPED_TRACE(c.what);
        ReportCapture capture;
        MeshAsset* mesh = makeMesh();
        // The flag chooses the byte order of the encoding, and the reader must be told the same
        // order: through its bool when streaming, through kArchiveSwapped when converting.
        const DynamicArray<uint8_t> bytes = toBytes(form.encode(c.big));
        if (c.converting) {
            // The second argument of readConverting describes the layout the bytes were stored in.
            // A fresh mesh gives the current layout, so here the converting reader meets no
            // difference in fields.
            MeshAsset* shape = makeMesh();
            readConverting(*mesh, *shape, bytes, c.big ? kArchiveSwapped : 0);
        } else {
            readStreamed(*mesh, bytes, c.big);
        }
        expectMatchesForm(*mesh, form);
        EXPECT_EQ(capture.count(), 0u);
        // The expected bytes are in native order for every case, because the order a mesh was read
        // in must leave no trace in what it writes.
        EXPECT_SAME_BYTES(toVector(written(*mesh)), form.encode(false)) << "written again, byte for byte";
    }
}

// Builds the mesh's schema by hand, with the root node opened and closed around transferSchema,
// then walks the root's children. The names are compared as a list, so a field that moves fails as
// surely as one that is added or renamed.
TEST_F(MeshPersistenceTest, TheSchemaListsSixteenFieldsAtVersionEight) {
    MeshAsset* mesh = meshFrom(StoredMeshForm::sample());
    SchemaTree tree(kMemSchema);
    SchemaTreeBuilder builder(0, &tree, mesh, static_cast<int32_t>(sizeof(MeshAsset)));
    builder.beginNode(kSchemaRootName, kClassNameMeshAsset, mesh, 0);
    mesh->transferSchema(builder);
    builder.endNode();
    EXPECT_EQ(tree.root().node().version, 8);
    std::vector<std::string> names;
    SchemaTreeIterator field = tree.root().firstChild();
    // The iterator has to be valid before nextSibling is called on it. The loop then begins at the
    // second child, so the first child, which precedes subMeshes, is left out of the list.
    ASSERT_TRUE(field);
    for (field = field.nextSibling(); field; field = field.nextSibling()) {
        names.push_back(field.fieldName());
        // Bit 0 of the flags has to be set on each field listed, and the field name in the message
        // tells which one lacks it.
        EXPECT_EQ(field.node().metaFlags & 1u, 1u) << field.fieldName();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"subMeshes", "blendShapes", "bindPoses", "boneNameHashes",
                                               "rootBoneNameHash", "meshCompression", "isReadable", "keepVertices",
                                               "keepIndices", "indexBuffer", "boneWeights", "vertexData",
                                               "compressedMesh", "localBounds", "usageWord", "prebuiltBlobA",
                                               "prebuiltBlobB"}));
}

// Writes one mesh in two ways. A normal write puts the geometry into the quantised record and
// leaves the plain fields empty, while a write with kArchiveMemoryCopy does the reverse. The
// compression setting is 2 in both.
TEST_F(MeshPersistenceTest, AQuantisedMeshStoresPlaceholdersWhileAMemoryCopyStaysExact) {
    StoredMeshForm form = StoredMeshForm::sample();
    MeshAsset* mesh = meshFrom(form);
    mesh->setMeshCompression(2);
    form.compression = 2;

    const std::vector<uint8_t> file = toVector(written(*mesh));
    const std::vector<uint8_t> placeholders = form.encode(false);
    // The placeholder encoding is a head, an empty quantised record and a fixed-size tail. Taking
    // off the last two sizes gives the length of the head, which the written file must share byte
    // for byte.
    const size_t head = placeholders.size() - StoredMeshForm::kEmptyCompressedSize - StoredMeshForm::kTailSize;
    // This must hold before the ranges below are formed: a file longer than the placeholders is
    // long enough for the head and tail iterators to stay inside it.
    ASSERT_GT(file.size(), placeholders.size()) << "the quantised record holds the geometry";
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(head)),
              std::vector<uint8_t>(placeholders.begin(), placeholders.begin() + static_cast<std::ptrdiff_t>(head)))
        << "empty index, weight and vertex fields";
    // The tail is measured from the end of both files, because the filled quantised record in
    // front of it has a different length from the empty one.
    EXPECT_EQ(std::vector<uint8_t>(file.end() - StoredMeshForm::kTailSize, file.end()),
              std::vector<uint8_t>(placeholders.end() - StoredMeshForm::kTailSize, placeholders.end()));

    // Read back: the geometry from the quantised record, close to the original.
    for (const bool converting : {false, true}) {
        SCOPED_TRACE(converting ? "converting" : "streamed");
        MeshAsset* back = makeMesh();
        if (converting) {
            readConverting(*back, *mesh, toBytes(file));
        } else {
            readStreamed(*back, toBytes(file), false);
        }
        ASSERT_EQ(back->vertexCount(), 4u);
        // Indices must return exactly. Rounding is tolerable in a position, but an index off by
        // one would name another vertex.
        EXPECT_EQ(indicesOf(*back), form.indices);
        EXPECT_EQ(back->meshCompression(), 2);
        std::vector<Vector3> positions(4);
        back->getVertices(positions.data());
        for (size_t v = 0; v < 4; ++v) {
            // Walks x, y and z through a pointer to x, which relies on the three floats lying next
            // to each other in Vector3.
            for (int c = 0; c < 3; ++c) EXPECT_NEAR((&positions[v].x)[c], form.vertices[v].position[c], 1e-4f);
        }
        const DynamicArray<BoneWeightRecord>& weights = back->sharedData()->skin.boneWeights;
        ASSERT_EQ(weights.size(), 4);
        EXPECT_EQ(weights[0].weight[0], 1.0f);
        EXPECT_EQ(weights[2].boneIndex[3], 3);
        // Weights are held in steps of 1/31. Three are stored and the fourth is what remains: 31 -
        // (7 + 7 + 7) = 10, which gives 10/31.
        EXPECT_NEAR(weights[2].weight[3], 10.0f / 31.0f, 1e-6f) << "7, 7, 7 steps and the implied rest";
    }

    // Switches the form to the encoding expected of an in-memory copy. Its compression stays at 2,
    // since the setting is copied even though the geometry is not quantised.
    form.memoryCopy = true;
    EXPECT_SAME_BYTES(toVector(written(*mesh, kArchiveMemoryCopy)), form.encode(false))
        << "an in-memory copy keeps the exact geometry and an empty quantised record";
    MeshAsset* copy = makeMesh();
    // The read is given the same flag as the write, so both sides agree on which fields hold the
    // geometry.
    readStreamed(*copy, toBytes(form.encode(false)), false, kArchiveMemoryCopy);
    expectMatchesForm(*copy, form);
    // The object model's copy of a mesh takes that path.
    MeshAsset* cloned = makeMesh();
    copySerializedState(mesh, cloned);
    expectMatchesForm(*cloned, form);
    EXPECT_EQ(cloned->meshCompression(), 2);
}

// A mesh stored at version 5: separate vertex arrays under names of their
// own, submeshes of version 1 with a strip flag.
struct VersionFiveMesh {
    // Wraps Vector3 so that it reports a type name and three named fields, which is what the
    // schema and both writers ask of an array element.
    struct Vec3 {
        static constexpr const char* kTypeName = builtinStringText(BuiltinString::Vector3);
        Vector3 v;
        template <typename Kind>
        void transferFields(Kind& kind) {
            kind.field(builtinStringText(BuiltinString::X), v.x);
            kind.field(builtinStringText(BuiltinString::Y), v.y);
            kind.field(builtinStringText(BuiltinString::Z), v.z);
        }
    };
    // A colour travels as one 32-bit word, so a byte-swapped stream would turn its bytes round.
    // The test below prepares the word to allow for that.
    struct Colour {
        static constexpr const char* kTypeName = kPackedColourTypeName;
        uint32_t rgba = 0;
        template <typename Kind>
        void transferFields(Kind& kind) {
            kind.setVersion(2);
            kind.field("rgba", rgba);
        }
    };
    // The older submesh has a strip flag where the current one has a topology, and it stores no
    // bounds.
    struct OldSubMesh {
        static constexpr const char* kTypeName = "SubMesh";
        uint32_t firstByte = 0, indexCount = 0, strip = 0, firstVertex = 0, vertexCount = 0;
        template <typename Kind>
        void transferFields(Kind& kind) {
            kind.setVersion(1);
            kind.field("firstByte", firstByte);
            kind.field("indexCount", indexCount);
            kind.field("isTriStrip", strip);
            kind.field("firstVertex", firstVertex);
            kind.field("vertexCount", vertexCount);
        }
    };
    InternedString name;
    DynamicArray<OldSubMesh> subMeshes{kMemDefault};
    uint8_t compression = 0;
    DynamicArray<uint8_t> indexBuffer = DynamicArray<uint8_t>(kMemDefault);
    DynamicArray<Vec3> positions{kMemDefault};
    DynamicArray<Vec3> normals{kMemDefault};
    DynamicArray<Colour> colors{kMemDefault};

    template <typename Kind>
    void transferFields(Kind& kind) {
        // The order of these calls is the stored layout. The schema and both writers run through
        // this one function, so the description of the old data cannot drift from its bytes.
        kind.field(kSchemaNameField, name);
        kind.setVersion(5);
        kind.field("subMeshes", subMeshes);
        kind.field("meshCompression", compression);
        // The compression value is a single byte, so padding is needed before the next 32-bit
        // count. The index bytes below need the same, as their number may not be a multiple of
        // four.
        kind.align();
        kind.field("indexBuffer", indexBuffer);
        kind.align();
        // Despite the word in their names, this array and the next hold plain float vectors. The
        // names matter because they are what the stored schema shows to the converting reader.
        kind.field("quantizedPositions", positions);
        kind.field("quantizedNormalXY", normals);
        kind.field("colors", colors);
    }
    // Runs the same field list with a kind that records the schema instead of writing values.
    void transferSchema(SchemaTreeBuilder& builder) {
        SchemaKind kind{builder};
        transferFields(kind);
    }
};

// The streamed form of the other byte order: words swapped, bytes as they are.
struct BigEndianWriteKind {
    ArchiveWriter& writer;
    // On a little-endian host the value 3 becomes 0x03000000 and is laid down as the bytes 00 00
    // 00 03.
    void word(uint32_t value) { writer.writeValue(__builtin_bswap32(value)); }
    void field(const char*, uint32_t& value, uint32_t = 0) { word(value); }
    void field(const char*, float& value, uint32_t = 0) {
        uint32_t bits;
        // The float's bits are moved into an integer first, so they are swapped as a pattern and
        // never converted as a number.
        std::memcpy(&bits, &value, 4);
        word(bits);
    }
    void field(const char*, uint8_t& value, uint32_t = 0) { writer.writeValue(value); }
    void field(const char*, InternedString& text, uint32_t = 0) {
        // A null text is written like an empty one: a zero length and no characters.
        const uint32_t length = static_cast<uint32_t>(std::strlen(text.text() != nullptr ? text.text() : ""));
        word(length);
        if (length != 0) writer.writeBytes(length, text.text());
        writer.align4();
    }
    // Swaps the count but not the contents, as the element size inside a byte array is unknown
    // here. Whoever fills it with wider values must swap them beforehand, as the test does for its
    // indices.
    void field(const char*, DynamicArray<uint8_t>& bytes, uint32_t = 0) {
        word(static_cast<uint32_t>(bytes.size()));
        if (!bytes.empty()) writer.writeBytes(static_cast<uint32_t>(bytes.size()), bytes.data());
    }
    // Writes the count and then each record through its own transferFields, which comes back to
    // the overloads above for the single values.
    template <TransferRecord R>
    void field(const char*, DynamicArray<R>& records, uint32_t = 0) {
        word(static_cast<uint32_t>(records.size()));
        for (R& record : records) record.transferFields(*this);
    }
    void align() { writer.align4(); }
    // The version belongs to the schema and takes no bytes in the stream, so there is nothing to
    // write.
    void setVersion(int32_t) {}
    bool versionEquals(int32_t) const { return false; }
};

// Writes a version 5 mesh in each byte order and reads it with the converting reader. Only the
// channels with a stored array may appear, and the strip flag must become a topology.
TEST_F(MeshPersistenceTest, VersionFiveArraysGiveExactlyTheirChannels) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "byte-swapped" : "native");
        VersionFiveMesh old;
        old.subMeshes.resize(2);
        // The values are first byte, index count, strip flag, first vertex and vertex count. The
        // two submeshes differ in the strip flag alone, so the topology checks below depend on
        // nothing else.
        old.subMeshes[0] = {0, 3, 1, 0, 3};
        old.subMeshes[1] = {0, 3, 0, 0, 3};
        const uint16_t indices[3] = {0, 1, 2};
        old.indexBuffer.resizeZeroed(6, kMemDefault);
        for (int i = 0; i < 3; ++i) {
            // The index buffer is written as raw bytes, so the swap is done here. The shift is a
            // full swap only for values below 256: 2 becomes 0x0200.
            const uint16_t index = big ? static_cast<uint16_t>(indices[i] << 8) : indices[i];
            std::memcpy(old.indexBuffer.data() + 2 * i, &index, 2);
        }
        old.positions.resize(3);
        old.positions[0].v = {1, 2, 3};
        old.positions[1].v = {4, 5, 6};
        old.positions[2].v = {7, 8, 9};
        // There are two normals for three vertices on purpose. The third vertex must end up with a
        // zero normal, not with leftover memory.
        old.normals.resize(2);
        old.normals[0].v = {0, 0, 1};
        old.normals[1].v = {0, 1, 0};
        old.colors.resize(3);
        for (int i = 0; i < 3; ++i) {
            // A colour's bytes are red, green, blue, alpha in both byte orders.
            const uint32_t word = ColorRGBA32(uint8_t(10 * i), 1, 2, 3).toWord();
            // BigEndianWriteKind swaps every word, so the word is swapped once beforehand. The two
            // swaps cancel and the stream holds red, green, blue, alpha as in the native case.
            old.colors[i].rgba = big ? __builtin_bswap32(word) : word;
        }

        DynamicArray<uint8_t> bytes(kMemDefault);
        {
            ByteArrayPageSink sink(&bytes);
            ArchiveWriter writer(0);
            writer.stream.attach(&sink);
            if (big) {
                BigEndianWriteKind kind{writer};
                old.transferFields(kind);
            } else {
                StreamWriteKind kind{writer};
                old.transferFields(kind);
            }
            // The stream is finished while its sink is still alive, and before the bytes are
            // handed to the reader.
            writer.stream.finish();
        }
        ReportCapture capture;
        MeshAsset* mesh = makeMesh();
        // The old struct is passed as the description of the stored layout, so the reader has to
        // match its fields by name against the current mesh.
        readConverting(*mesh, old, bytes, big ? kArchiveSwapped : 0);
        EXPECT_EQ(capture.count(), 0u);
        const VertexData& data = mesh->sharedData()->vertexData;
        // The mask is compared as a whole, so a channel made up for an array that was not stored,
        // such as a UV set, fails too.
        EXPECT_EQ(data.channelMask(),
                  channelBit(kChannelPosition) | channelBit(kChannelNormal) | channelBit(kChannelColor));
        ASSERT_EQ(mesh->vertexCount(), 3u);
        std::vector<Vector3> positions(3);
        mesh->getVertices(positions.data());
        EXPECT_EQ(positions[2].z, 9.0f);
        float normal[3];
        std::memcpy(normal, data.getChannelIterator(kChannelNormal, 1).pointer, 12);
        EXPECT_EQ(normal[1], 1.0f);
        std::memcpy(normal, data.getChannelIterator(kChannelNormal, 2).pointer, 12);
        EXPECT_EQ(normal[0] + normal[1] + normal[2], 0.0f) << "a normal the short array lacks stays zero";
        const uint8_t* color = data.getChannelIterator(kChannelColor, 2).pointer;
        // For vertex 2, red is 10 * 2 = 20 and alpha is 3. Swapped bytes would put 3 first.
        EXPECT_EQ(color[0], 20);
        EXPECT_EQ(color[3], 3);
        EXPECT_EQ(mesh->sharedData()->subMeshes[0].topology, kTopologyTriangleStrip);
        EXPECT_EQ(mesh->sharedData()->subMeshes[1].topology, kTopologyTriangles);
        EXPECT_EQ(indicesOf(*mesh), (std::vector<uint16_t>{0, 1, 2}));
    }
}

// Puts the colours into device order, writes the mesh, and checks that the output is in stored
// order while the mesh itself ends in device order.
TEST_F(MeshPersistenceTest, ColoursInDeviceOrderAreWrittenInStoredOrderAndRestored) {
    const StoredMeshForm form = StoredMeshForm::sample();
    MeshAsset* mesh = meshFrom(form);
    getGpuCaps()->swappedColorOrder = true;
    mesh->syncColorByteOrder(true);
    ASSERT_TRUE(mesh->stateFlags() & kMeshColoursInDeviceOrder);
    const uint8_t* color = mesh->sharedData()->vertexData.getChannelIterator(kChannelColor, 0).pointer;
    // The sample's first colour has 10 in byte 0 and 30 in byte 2. Device order exchanges the two,
    // so finding 30 here proves that the swap took place before the write is tested.
    ASSERT_EQ(color[0], 30);
    EXPECT_SAME_BYTES(toVector(written(*mesh)), form.encode(false));
    // The pointer is fetched again, so the check does not depend on the vertex data staying in
    // place during the write.
    color = mesh->sharedData()->vertexData.getChannelIterator(kChannelColor, 0).pointer;
    EXPECT_EQ(color[0], 30) << "device order again after the write";
    EXPECT_EQ(color[2], 10);
    EXPECT_TRUE(mesh->stateFlags() & kMeshColoursInDeviceOrder);
}

TEST_F(MeshPersistenceTest, PrebuiltBlobsAreHandedOnWhenReadAndWrittenEmpty) {
    RecordingExtension extension;
    // The interface has to be set before the mesh is loaded, because the create calls are made
    // during the read.
    setGraphicsExtensionInterface(&extension);
    StoredMeshForm form = StoredMeshForm::sample();
    form.blobA = {1, 2, 3};
    form.blobB = {4, 5};
    MeshAsset* mesh = meshFrom(form);
    // The last number of each call is the blob's size, 3 bytes for A and 2 for B. The whole list
    // is compared, so an extra or repeated call fails.
    EXPECT_EQ(extension.calls, (std::vector<std::string>{"create 1 3", "create 0 2"}));
    EXPECT_NE(mesh->getPrebuiltHandleA(), 0u);
    // The mesh keeps its handles, but the blobs it was loaded from are not written back. The form
    // is emptied to match, and loading that form must give handles of 0.
    form.blobA.clear();
    form.blobB.clear();
    EXPECT_SAME_BYTES(toVector(written(*mesh)), form.encode(false));
    MeshAsset* back = meshFrom(form);
    EXPECT_EQ(back->getPrebuiltHandleA(), 0u);
    EXPECT_EQ(back->getPrebuiltHandleB(), 0u);
}

// Damages one part of the sample at a time and checks both the report and what survives. Bad
// indices or submeshes cost the whole geometry with its weights and blend shapes, a wrong weight
// count costs the weights alone, and bad blend data costs the blend shapes alone.
TEST_F(MeshPersistenceTest, StoredPartsThatDoNotFitTogetherAreReportedAndDropped) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. It can also be
        // compared, which the loop uses to recognise the first case.
        void (*spoil)(StoredMeshForm&);
        const char* report;
        bool geometryKept;
        bool weightsKept;
        bool blendKept;
    };
    // The reported numbers follow from the sample's 16 index bytes and 4 vertices. Submesh 1
    // starts at byte 12, and 3 indices of 2 bytes end at 18, beyond 16. Index 4 fails because
    // valid indices are 0 to 3.
    const Case cases[] = {
        {"index bytes beyond the stream", [](StoredMeshForm& f) { f.indexByteCount = 0x7FFFFFF0; }, "byte array",
         false, false, false},
        {"a submesh past the index bytes", [](StoredMeshForm& f) { f.subMeshes[1].indexCount = 3; },
         "submesh 1 covering bytes 12 to 18 of 16", false, false, false},
        {"an odd first byte", [](StoredMeshForm& f) { f.subMeshes[1].firstByte = 11; }, "submesh 1", false, false,
         false},
        {"an index past the vertices", [](StoredMeshForm& f) { f.indices[7] = 4; }, "index 4 with 4 vertices", false,
         false, false},
        {"fewer weights than vertices", [](StoredMeshForm& f) { f.weights.pop_back(); },
         "3 bone weights for 4 vertices", true, false, true},
        {"a blend vertex past the vertices", [](StoredMeshForm& f) { f.blendVertices[0].index = 4; },
         "naming vertex 4 of 4", true, true, false},
        {"a frame past the blend vertices", [](StoredMeshForm& f) { f.frames[0].vertexCount = 2; },
         "frame 0 naming vertices 0 to 2 of 1", true, true, false},
        {"a channel past the frames", [](StoredMeshForm& f) { f.channels[0].frameCount = 2; },
         "channel 0 naming frames 0 to 2 of 1", true, true, false},
        {"a negative first frame", [](StoredMeshForm& f) { f.channels[0].firstFrame = -1; }, "channel 0", true, true,
         false},
    };
    for (const Case& c : cases) {
        for (const bool converting : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (converting ? ", converting" : ", streamed"));
            if (converting && c.spoil == cases[0].spoil) continue;  // the converting reader checks its own counts
            // Each run starts from a fresh sample, so damage from one case cannot carry over into
            // the next.
            StoredMeshForm form = StoredMeshForm::sample();
            c.spoil(form);
            ReportCapture capture;
            MeshAsset* mesh = makeMesh();
            if (converting) {
                MeshAsset* shape = makeMesh();
                readConverting(*mesh, *shape, toBytes(form.encode(false)));
            } else {
                readStreamed(*mesh, toBytes(form.encode(false)), false);
            }
            EXPECT_TRUE(capture.contains(c.report)) << c.report;
            const MeshSharedData& shared = *mesh->sharedData();
            if (c.geometryKept) {
                EXPECT_EQ(mesh->vertexCount(), 4u);
                EXPECT_EQ(shared.indexBytes.size(), 16);
            } else {
                EXPECT_EQ(mesh->vertexCount(), 0u);
                EXPECT_TRUE(shared.indexBytes.empty());
                // Dropped geometry leaves one submesh without indices, the state of a newly made
                // mesh, rather than an empty submesh list.
                ASSERT_EQ(shared.subMeshes.size(), 1);
                EXPECT_EQ(shared.subMeshes[0].indexCount, 0u);
            }
            // The sample has weights, blend vertices and channels, so an empty array here means
            // the part was dropped and not that it was never stored.
            EXPECT_EQ(shared.skin.boneWeights.empty(), !c.weightsKept);
            EXPECT_EQ(mesh->blendShapes().vertices.empty(), !c.blendKept);
            EXPECT_EQ(mesh->blendShapes().channels.empty(), !c.blendKept);
        }
    }
}

}  // namespace
}  // namespace engine::test
