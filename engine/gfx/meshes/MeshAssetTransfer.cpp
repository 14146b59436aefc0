// The mesh's stored form, version 8, after the asset name:
//
//   subMeshes (44 bytes each), blendShapes (vertices of 40 bytes, frames of
//   12, channels, full weights), bindPoses (64 bytes, row by row),
//   boneNameHashes, rootBoneNameHash, meshCompression, isReadable,
//   keepVertices, keepIndices (bytes, then alignment), indexBuffer (aligned),
//   boneWeights (32 bytes each), vertexData, compressedMesh, localBounds,
//   usageWord, prebuiltBlobA, prebuiltBlobB (aligned)
//
// With a compression level, files hold the geometry quantised in
// compressedMesh and empty index, weight and vertex fields; an in-memory copy
// keeps it as it is. Colours held in the device's byte order are visited in
// stored order. Prebuilt blobs are written empty.
//
// Reads take nothing on trust: array counts the bytes left cannot hold are
// refused, and afterwards submesh ranges, indices, the vertex count, bone
// weights and blend-shape ranges are checked (checkStoredGeometry).

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/MeshCompression.h"
#include "loading/RecordArrayTransfers.h"
#include "objects/serialize/ArchiveFlags.h"
#include "objects/serialize/ArchiveReader.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteSwap.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaNames.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/serialize/SchemaTreeBuilder.h"
#include "objects/serialize/ValueArrayTransfers.h"

namespace engine {

namespace {

// Carries a mesh's fields through the archive kinds: native and byte-swapped reads, writing,
// schema building, converting reads by field name, and the remap pass. Small record wrappers hold
// references to the mesh's own data and name its fields once in a shared order, while overloads
// for wrapped arrays add the count and the loop. Each mesh-level transfer runs the base class's
// part first, then holds a StoredColourOrder guard while it touches the shared data. Both read
// paths finish inside that guard by taking the blobs and calling checkStoredGeometry. The native
// read, the swapped read and the writer depend on identical field order and alignment, because the
// stream carries no names.
constexpr int32_t kMeshVersion = 8;
constexpr int32_t kSubMeshVersion = 2;
// Version 1 submeshes held a strip flag instead of a topology; safeReadSubMeshRecordFields handles
// them.
constexpr uint32_t kMeshFieldMeta = 1;
// Indices are two bytes wide, so with 65535 vertices the highest index in use is 65534.
constexpr uint32_t kMaxMeshVertices = 65535;

// The schema and the converting read share these names. A changed name no longer matches the field
// in data that was stored under the old one.
constexpr const char* kSubMeshesField = "subMeshes";
constexpr const char* kBlendShapesField = "blendShapes";
constexpr const char* kBindPosesField = "bindPoses";
constexpr const char* kBoneNameHashesField = "boneNameHashes";
constexpr const char* kRootBoneField = "rootBoneNameHash";
constexpr const char* kCompressionField = "meshCompression";
constexpr const char* kReadableField = "isReadable";
constexpr const char* kKeepVerticesField = "keepVertices";
constexpr const char* kKeepIndicesField = "keepIndices";
constexpr const char* kIndexBufferField = "indexBuffer";
constexpr const char* kBoneWeightsField = "boneWeights";
constexpr const char* kVertexDataField = "vertexData";
constexpr const char* kCompressedMeshField = "compressedMesh";
constexpr const char* kBoundsField = "localBounds";
constexpr const char* kUsageWordField = "usageWord";
constexpr const char* kBlobAField = "prebuiltBlobA";
constexpr const char* kBlobBField = "prebuiltBlobB";
// Version 5 and older: separate vertex arrays; four share the names of the
// quantised vectors.
constexpr const char* kOldPositionsField = "quantizedPositions";
constexpr const char* kOldTexCoords0Field = "quantizedTexCoords";
constexpr const char* kOldTexCoords1Field = "texCoords1";
constexpr const char* kOldTangentsField = "quantizedTangentXY";
constexpr const char* kOldNormalsField = "quantizedNormalXY";
constexpr const char* kOldColorsField = "colors";
// Submesh version 1: the topology as a strip flag.
constexpr const char* kOldStripFlagField = "isTriStrip";

// readBoneWeights and writeBoneWeights copy whole records as raw bytes, so padding or a resized
// member would change the stored form without any other error.
static_assert(sizeof(BoneWeightRecord) == 32, "bone weights are streamed as they lie in memory");
static_assert(sizeof(BlendShapeVertex) == 40, "blend-shape vertices are streamed as they lie in memory");

// ---- Records ----

struct SubMeshField {
    static constexpr const char* kTypeName = "SubMesh";
    // Five four-byte values make 20 bytes and the bounds add 24, which gives 44. This size is what
    // a stored count is tested against, so it must follow any change to the fields.
    static constexpr uint32_t kMinimumStoredSize = 44;
    SubMeshRecord& subMesh;
    // One body serves whichever kind is passed in, so the order of the calls is the stored order.
    // Moving a line changes the streamed form for reading and writing alike.
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.setVersion(kSubMeshVersion);
        kind.field("firstByte", subMesh.firstByte);
        kind.field("indexCount", subMesh.indexCount);
        kind.field("topology", subMesh.topology);
        kind.field("firstVertex", subMesh.firstVertex);
        kind.field("vertexCount", subMesh.vertexCount);
        AABBRecord box{subMesh.localBounds};
        kind.field("localBounds", box);
    }
};

struct BoneWeightField {
    static constexpr const char* kTypeName = "BoneWeight";
    // The streamed read of bone weights goes through readBoneWeights, which uses sizeof instead.
    // This wrapper serves the schema and the converting read.
    [[maybe_unused]] static constexpr uint32_t kMinimumStoredSize = 32;
    BoneWeightRecord& record;
    template <typename Kind>
    void transferFields(Kind& kind) {
        static constexpr const char* weightNames[4] = {"weight0", "weight1", "weight2", "weight3"};
        static constexpr const char* boneNames[4] = {"boneIndex0", "boneIndex1", "boneIndex2", "boneIndex3"};
        // The four weights come before the four bone indices because the streamed forms copy the
        // record raw; the schema built from this visit has to describe the same byte order.
        for (int i = 0; i < 4; ++i) kind.field(weightNames[i], record.weight[i]);
        for (int i = 0; i < 4; ++i) kind.field(boneNames[i], record.boneIndex[i]);
    }
};

struct BlendVertexField {
    static constexpr const char* kTypeName = "BlendShapeVertex";
    // Three vectors of 12 bytes and a four-byte index: 3 * 12 + 4 = 40.
    static constexpr uint32_t kMinimumStoredSize = 40;
    BlendShapeVertex& vertex;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("vertex", vertex.position);
        kind.field("normal", vertex.normal);
        kind.field("tangent", vertex.tangent);
        kind.field("index", vertex.index);
    }
};

// Every kind visits the frame's fields in this one order.
struct FrameRecord {
    static constexpr const char* kTypeName = BlendShapeFrame::kTypeName;
    static constexpr uint32_t kMinimumStoredSize = BlendShapeFrame::kMinimumStoredSize;
    BlendShapeFrame& frame;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("firstVertex", frame.firstVertex);
        kind.field("vertexCount", frame.vertexCount);
        kind.field("hasNormals", frame.hasNormals);
        kind.field("hasTangents", frame.hasTangents);
        // The two counts take 8 bytes and the two flags one byte each, so the frame ends at byte
        // 10 and is padded to 12. Without the alignment the next frame would be read from the
        // wrong place.
        kind.align();
    }
};

struct BlendChannelField {
    static constexpr const char* kTypeName = "BlendShapeChannel";
    // The smallest channel has an empty name: four bytes for its length, then the hash, the first
    // frame and the frame count. Longer names only add to this, so the test on the count stays a
    // lower bound.
    static constexpr uint32_t kMinimumStoredSize = 16;
    BlendShapeChannel& channel;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("name", channel.name);
        kind.field("nameHash", channel.nameHash);
        kind.field("firstFrame", channel.firstFrame);
        kind.field("frameCount", channel.frameCount);
    }
};

// Serves as a tag and a size only. It has no transferFields, so the array overloads test for this
// type and hand the matrix itself to the matrix functions.
struct MatrixField {
    static constexpr uint32_t kMinimumStoredSize = 64;
    Matrix4x4& matrix;
};

// An array whose elements are visited through a record wrapper: the stored
// count, then each element; counts the bytes left cannot hold are refused.
template <typename Wrap, typename Array>
struct WrappedArray {
    // A reference, so filling the wrapper fills the mesh's array, and the array must outlive the
    // wrapper.
    Array& array;
};
// Wrap is named by the caller and Array is deduced. The reading overloads take the wrapper by
// non-const reference, so readers keep it in a local variable, while writers can pass the
// temporary straight on.
template <typename Wrap, typename Array>
WrappedArray<Wrap, Array> wrapArray(Array& array) {
    return {array};
}

// The element size bounds the count before any memory is taken. With 100 bytes left, two submeshes
// need 88 and can pass, while three need 132 and are refused.
template <bool Swapped, typename Wrap, typename Array>
void readField(ArchiveReader& reader, WrappedArray<Wrap, Array>& wrapped) {
    const uint32_t count = readStoredCount<Swapped>(reader);
    // Clearing comes before the test, so a refused count leaves an empty array and not the
    // previous contents.
    wrapped.array.clear();
    if (!acceptStoredCount(reader, count, Wrap::kMinimumStoredSize, "mesh array")) return;
    wrapped.array.resize(count);
    for (auto& element : wrapped.array) {
        if constexpr (std::is_same_v<Wrap, MatrixField>) {
            readField<Swapped>(reader, element);
        } else {
            // The record refers to the element, so the fields read through it land directly in the
            // array.
            Wrap record{element};
            readField<Swapped>(reader, record);
        }
    }
}

// The constness of the wrapper does not reach through its reference member, so the elements can
// still bind to the records' non-const references.
template <typename Wrap, typename Array>
void writeField(ArchiveWriter& writer, const WrappedArray<Wrap, Array>& wrapped) {
    writer.writeValue(static_cast<uint32_t>(wrapped.array.size()));
    for (auto& element : wrapped.array) {
        if constexpr (std::is_same_v<Wrap, MatrixField>) {
            writeField(writer, element);
        } else {
            Wrap record{element};
            writeField(writer, record);
        }
    }
}

template <typename Wrap, typename Array>
void schemaField(SchemaTreeBuilder& builder, const char* name, const WrappedArray<Wrap, Array>& wrapped,
                 uint32_t metaFlags) {
    schemaBeginContainer(builder, name, kSchemaVectorType, &wrapped.array, metaFlags);
    // The schema describes one element whatever the array's length, so a default one is made here;
    // an empty array would have none to show.
    typename std::remove_reference_t<decltype(wrapped.array)>::value_type element{};
    if constexpr (std::is_same_v<Wrap, MatrixField>) {
        schemaField(builder, kSchemaElementName, element, 0);
    } else {
        const Wrap record{element};
        schemaField(builder, kSchemaElementName, record, 0);
    }
    schemaEndContainer(builder);
}

// Submeshes of version 1 derive their topology from the strip flag.
void safeReadSubMeshRecordFields(ConvertingReader& reader, SubMeshRecord& subMesh) {
    SubMeshField field{subMesh};
    ConvertingReadKind kind{reader};
    field.transferFields(kind);
    // The strip flag is looked up while the submesh's own field is still open, and its result
    // replaces whatever topology the common visit left. A flag of 1 gives a triangle strip, 0
    // gives a triangle list.
    if (reader.versionEquals(1)) {
        uint32_t strip = 0;
        convertField(reader, kOldStripFlagField, strip);
        subMesh.topology = strip != 0 ? kTopologyTriangleStrip : kTopologyTriangles;
    }
}

template <typename Wrap, typename Array>
void convertField(ConvertingReader& reader, const char* name, WrappedArray<Wrap, Array>& wrapped) {
    uint32_t count = 0;
    // Leaves before the clear, so an array whose container cannot be opened keeps what it held.
    if (!convertBeginContainer(reader, name, kSchemaVectorType, &count)) return;
    wrapped.array.clear();
    wrapped.array.resize(count);
    for (auto& element : wrapped.array) {
        if constexpr (std::is_same_v<Wrap, MatrixField>) {
            safeReadMatrix4x4(reader, kSchemaElementName, element);
        } else if constexpr (std::is_same_v<Wrap, SubMeshField>) {
            const int32_t result = reader.beginField(kSchemaElementName, SubMeshField::kTypeName, nullptr, false);
            // An absent element opened nothing, so there is no endField to match. A field of
            // another type was opened and is closed below without being read.
            if (result == kFieldAbsent) continue;
            if (result != kFieldOtherType) safeReadSubMeshRecordFields(reader, element);
            reader.endField();
        } else {
            Wrap record{element};
            convertField(reader, kSchemaElementName, record);
        }
    }
    convertEndContainer(reader);
}

// Groups the four blend-shape arrays under one field. Channels name ranges of frames, frames name
// ranges of vertices, and the full weights run parallel to the frames; checkStoredGeometry tests
// these links once everything is read.
struct BlendShapesField {
    static constexpr const char* kTypeName = "BlendShapeData";
    BlendShapeData& data;
    template <typename Kind>
    void transferFields(Kind& kind) {
        auto vertices = wrapArray<BlendVertexField>(data.vertices);
        auto frames = wrapArray<FrameRecord>(data.frames);
        auto channels = wrapArray<BlendChannelField>(data.channels);
        kind.field("vertices", vertices);
        kind.field("frames", frames);
        kind.field("channels", channels);
        kind.field("fullWeights", data.fullWeights);
    }
};

// ---- Bone weights: one block of 32-byte records in the streamed forms ----

template <bool Swapped>
void readBoneWeights(ArchiveReader& reader, DynamicArray<BoneWeightRecord>& weights) {
    // Reads the count and then all records in one raw copy. A refused count leaves the array
    // empty, and the multiplication below relies on the accepted count fitting the bytes left.
    const uint32_t count = readStoredCount<Swapped>(reader);
    weights.clear();
    if (!acceptStoredCount(reader, count, sizeof(BoneWeightRecord), "bone-weight array")) return;
    weights.resizeZeroed(static_cast<int32_t>(count), weights.label());
    if (count == 0) return;
    reader.readRaw(weights.data(), count * static_cast<uint32_t>(sizeof(BoneWeightRecord)));
    // Each 32-byte record is eight four-byte values, so 3 records mean 24 values to swap. Weights
    // and bone indices have the same width and need no separate treatment.
    if constexpr (Swapped) swapElementBytes(weights.data(), 4, count * 8);
}

void writeBoneWeights(ArchiveWriter& writer, const DynamicArray<BoneWeightRecord>& weights) {
    const uint32_t count = static_cast<uint32_t>(weights.size());
    writer.writeValue(count);
    // An empty array is stored as its zero count alone, which is also what transferWrite emits for
    // a compressed mesh.
    if (count != 0) writer.writeBytes(count * static_cast<uint32_t>(sizeof(BoneWeightRecord)), weights.data());
}

void swapIndexBytes(DynamicArray<uint8_t>& bytes) {
    // The stream sees the index buffer as plain bytes, so the two-byte order must be corrected
    // separately. The halving leaves an odd last byte untouched.
    swapElementBytes(bytes.data(), 2, static_cast<uint32_t>(bytes.size()) / 2);
}

// Writer, readers and schema all ask this same question and must get the same answer, or they
// disagree on which fields are filled. Level 2 in a file gives false; level 2 with the memory-copy
// flag gives true, as does level 0 anywhere.
bool holdsRawGeometry(uint8_t compression, uint32_t flags) {
    return compression == 0 || (flags & kArchiveMemoryCopy) != 0;
}

void writeEmptyByteArray(ArchiveWriter& writer) {
    // A zero count of four bytes; the alignment adds nothing when the stream already stood on a
    // four-byte boundary.
    writer.writeValue(uint32_t{0});
    writer.align4();
}

}  // namespace

// ---- The frame shared by every kind ----

namespace {

// Colours held in device order are visited in stored order.
struct StoredColourOrder {
    MeshAsset& mesh;
    bool wasDeviceOrder;
    explicit StoredColourOrder(MeshAsset& target)
        : mesh(target), wasDeviceOrder((target.stateFlags() & kMeshColoursInDeviceOrder) != 0) {
        // Detaches the data before anything is changed, so other holders of it are not affected.
        // Callers must therefore take their reference to sharedData_ after the guard is built; one
        // taken earlier could point at the data that was left behind.
        mesh.unshareSharedData();
        if (wasDeviceOrder) mesh.restoreColorByteOrder(true);
    }
    ~StoredColourOrder() {
        // A mesh that came in with stored-order colours leaves that way, including colours that
        // were just read.
        if (!wasDeviceOrder) return;
        // restoreColorByteOrder's inverse: swap and mark, whatever the device asks now.
        const uint32_t flags = mesh.stateFlags();
        // The flag is set before the call, matching the state in which the constructor makes it,
        // and set again afterwards so that it stands whatever the call did to it.
        mesh.setStateFlags(flags | kMeshColoursInDeviceOrder);
        mesh.restoreColorByteOrder(true);
        mesh.setStateFlags(mesh.stateFlags() | kMeshColoursInDeviceOrder);
        const MeshSharedData* shared = mesh.sharedData();
        // The transfer may have replaced or cleared the vertex data. Without a four-byte colour
        // channel nothing is in device order, and a flag left standing would have later code swap
        // data that needs no swap.
        if (shared == nullptr || !shared->vertexData.hasChannel(kChannelColor) ||
            shared->vertexData.channel(kChannelColor).format != kVertexFormatUNorm8) {
            mesh.setStateFlags(mesh.stateFlags() & ~kMeshColoursInDeviceOrder);
        }
    }
};

}  // namespace

// Writes the fields without names, so any change of order, width or alignment here must be made in
// readStored and transferSchema too.
void MeshAsset::transferWrite(ArchiveWriter& transfer) {
    NamedAsset::transferWrite(transfer);
    StoredColourOrder order(*this);
    MeshSharedData& shared = *sharedData_;
    writeField(transfer, wrapArray<SubMeshField>(shared.subMeshes));
    writeField(transfer, BlendShapesField{blendShapes_});
    writeField(transfer, wrapArray<MatrixField>(shared.skin.bindPoses));
    writeField(transfer, boneNameHashes_);
    transfer.writeValue(rootBoneNameHash_);
    transfer.writeValue(meshCompression_);
    transfer.writeValue(isReadable_);
    transfer.writeValue(keepVertices_);
    transfer.writeValue(keepIndices_);
    transfer.align4();
    // Stays empty for raw geometry but is written all the same, which keeps the sequence of fields
    // equal in both forms.
    CompressedMesh compressed;
    if (holdsRawGeometry(meshCompression_, transfer.flags)) {
        writeField(transfer, shared.indexBytes);
        transfer.align4();
        writeBoneWeights(transfer, shared.skin.boneWeights);
        shared.vertexData.transferWrite(transfer);
    } else {
        // Empty index bytes, a zero bone-weight count and an empty vertex block keep their places,
        // so the reader walks the same sequence of fields whichever form was chosen.
        writeEmptyByteArray(transfer);
        transfer.writeValue(uint32_t{0});
        const VertexData empty;
        empty.transferWrite(transfer);
        // Runs while the guard is alive, so the colours it takes from the mesh are in stored
        // order.
        compressMesh(compressed, *this, meshCompressionSettings(meshCompression_));
    }
    transfer.align4();
    writeField(transfer, compressed);
    writeAABB(transfer, bounds_);
    transfer.writeValue(usageWord_);
    // One empty array for each of the two blobs.
    writeEmptyByteArray(transfer);
    writeEmptyByteArray(transfer);
}

template <bool Swapped>
void MeshAsset::readStored(ArchiveReader& transfer) {
    {
        // Must come before the reference to the shared data below, since the guard may replace
        // that data.
        StoredColourOrder order(*this);
        MeshSharedData& shared = *sharedData_;
        auto subMeshes = wrapArray<SubMeshField>(shared.subMeshes);
        readField<Swapped>(transfer, subMeshes);
        BlendShapesField blendShapes{blendShapes_};
        readField<Swapped>(transfer, blendShapes);
        auto bindPoses = wrapArray<MatrixField>(shared.skin.bindPoses);
        readField<Swapped>(transfer, bindPoses);
        readField<Swapped>(transfer, boneNameHashes_);
        readField<Swapped>(transfer, rootBoneNameHash_);
        readField<Swapped>(transfer, meshCompression_);
        readField<Swapped>(transfer, isReadable_);
        readField<Swapped>(transfer, keepVertices_);
        readField<Swapped>(transfer, keepIndices_);
        transfer.align4();
        // Can only be decided here, after meshCompression_ has been read, as the stored level
        // settles where the geometry lies.
        const bool raw = holdsRawGeometry(meshCompression_, transfer.flags);
        if (raw) {
            readField<Swapped>(transfer, shared.indexBytes);
            transfer.align4();
            // Follows the alignment because it works on the array in memory and reads nothing from
            // the stream.
            if constexpr (Swapped) swapIndexBytes(shared.indexBytes);
            readBoneWeights<Swapped>(transfer, shared.skin.boneWeights);
            if constexpr (Swapped) {
                shared.vertexData.transferReadSwapped(transfer);
                // The swapped read leaves the block of vertex bytes in stored order; this second
                // step turns the values inside it according to the channel formats.
                shared.vertexData.swapBytes();
            } else {
                shared.vertexData.transferRead(transfer);
            }
        } else {
            // The three geometry fields are still in the stream and must be consumed to reach
            // compressedMesh. They go into scratch objects and are dropped, so no byte swapping is
            // needed for them.
            DynamicArray<uint8_t> indices(kMemScratch);
            readField<Swapped>(transfer, indices);
            transfer.align4();
            DynamicArray<BoneWeightRecord> weights(kMemScratch);
            readBoneWeights<Swapped>(transfer, weights);
            VertexData vertices;
            if constexpr (Swapped) {
                vertices.transferReadSwapped(transfer);
            } else {
                vertices.transferRead(transfer);
            }
        }
        transfer.align4();
        {
            CompressedMesh compressed;
            readField<Swapped>(transfer, compressed);
            // Raw geometry is already in place, so the record is read only to move past it.
            // Otherwise this call fills the mesh, and it must do so before checkStoredGeometry so
            // that unpacked geometry is checked as well.
            if (!raw) decompressMesh(compressed, *this);
        }
        readAABB(transfer, bounds_, Swapped);
        readField<Swapped>(transfer, usageWord_);
        DynamicArray<uint8_t> blobA(kMemScratch);
        DynamicArray<uint8_t> blobB(kMemScratch);
        readField<Swapped>(transfer, blobA);
        transfer.align4();
        readField<Swapped>(transfer, blobB);
        transfer.align4();
        takeStoredBlobs(blobA, blobB);
        // Comes last, when the submeshes, geometry and blend shapes it compares are all in place,
        // and still inside the guard, whose destructor copes with a mesh that was cleared.
        checkStoredGeometry();
    }
}

void MeshAsset::transferRead(ArchiveReader& transfer) {
    NamedAsset::transferRead(transfer);
    readStored<false>(transfer);
}

void MeshAsset::transferReadSwapped(ArchiveReader& transfer) {
    NamedAsset::transferReadSwapped(transfer);
    readStored<true>(transfer);
}

// Describes the stored form field by field in the order transferWrite uses, with the alignments at
// matching points. A field added to one of them needs its counterpart in the other.
void MeshAsset::transferSchema(SchemaTreeBuilder& transfer) {
    NamedAsset::transferSchema(transfer);
    StoredColourOrder order(*this);
    MeshSharedData& shared = *sharedData_;
    transfer.setVersion(kMeshVersion);
    schemaField(transfer, kSubMeshesField, wrapArray<SubMeshField>(shared.subMeshes), kMeshFieldMeta);
    schemaField(transfer, kBlendShapesField, BlendShapesField{blendShapes_}, kMeshFieldMeta);
    schemaField(transfer, kBindPosesField, wrapArray<MatrixField>(shared.skin.bindPoses), kMeshFieldMeta);
    schemaTreeUInt32Array(transfer, kBoneNameHashesField, boneNameHashes_, kMeshFieldMeta);
    schemaField(transfer, kRootBoneField, rootBoneNameHash_, kMeshFieldMeta);
    schemaField(transfer, kCompressionField, meshCompression_, kMeshFieldMeta);
    schemaField(transfer, kReadableField, isReadable_, kMeshFieldMeta);
    schemaField(transfer, kKeepVerticesField, keepVertices_, kMeshFieldMeta);
    schemaField(transfer, kKeepIndicesField, keepIndices_, kMeshFieldMeta);
    transfer.align();
    const bool raw = holdsRawGeometry(meshCompression_, transfer.flags);
    // For a compressed mesh the schema shows the geometry fields as empty arrays, in line with
    // what transferWrite stores in that case.
    const DynamicArray<uint8_t> noIndices(kMemScratch);
    // Not const, unlike its neighbours: the conditional passed to wrapArray needs both operands to
    // be lvalues of one type.
    DynamicArray<BoneWeightRecord> noWeights(kMemScratch);
    const VertexData noVertices;
    schemaField(transfer, kIndexBufferField, raw ? shared.indexBytes : noIndices, kMeshFieldMeta);
    transfer.align();
    schemaField(transfer, kBoneWeightsField, wrapArray<BoneWeightField>(raw ? shared.skin.boneWeights : noWeights),
                kMeshFieldMeta);
    transfer.beginNode(kVertexDataField, "VertexData", raw ? &shared.vertexData : &noVertices, kMeshFieldMeta);
    (raw ? shared.vertexData : noVertices).transferSchema(transfer);
    transfer.endNode();
    transfer.align();
    // An empty record is enough, since only its field layout is described here and no geometry is
    // packed.
    const CompressedMesh compressed;
    schemaField(transfer, kCompressedMeshField, compressed, kMeshFieldMeta);
    schemaTreeAABB(transfer, kBoundsField, bounds_, kMeshFieldMeta);
    schemaField(transfer, kUsageWordField, usageWord_, kMeshFieldMeta);
    const DynamicArray<uint8_t> noBlob(kMemScratch);
    schemaField(transfer, kBlobAField, noBlob, kMeshFieldMeta);
    schemaField(transfer, kBlobBField, noBlob, kMeshFieldMeta);
}

// Rebuilds interleaved vertex data from separate arrays. The positions set the vertex count, and
// each non-empty array adds its channel: 3 positions and 3 normals give 3 vertices with a position
// and a normal channel. Arrays without positions give a count of 0.
void MeshAsset::readStoredVerticesVersion5(ConvertingReader& transfer) {
    DynamicArray<Vector3> positions(kMemSmallArray);
    DynamicArray<Vector2> texCoords0(kMemSmallArray);
    DynamicArray<Vector2> texCoords1(kMemSmallArray);
    DynamicArray<Vector4> tangents(kMemSmallArray);
    DynamicArray<Vector3> normals(kMemSmallArray);
    DynamicArray<ColorRGBA32> colors(kMemSmallArray);
    safeReadVector3Array(transfer, kOldPositionsField, positions);
    safeReadVector2Array(transfer, kOldTexCoords0Field, texCoords0);
    safeReadVector2Array(transfer, kOldTexCoords1Field, texCoords1);
    safeReadVector4Array(transfer, kOldTangentsField, tangents);
    safeReadVector3Array(transfer, kOldNormalsField, normals);
    safeReadPackedColourArray(transfer, kOldColorsField, colors);
    uint32_t mask = 0;
    if (!positions.empty()) mask |= channelBit(kChannelPosition);
    if (!normals.empty()) mask |= channelBit(kChannelNormal);
    if (!colors.empty()) mask |= channelBit(kChannelColor);
    if (!texCoords0.empty()) mask |= channelBit(kChannelUV0);
    if (!texCoords1.empty()) mask |= channelBit(kChannelUV1);
    if (!tangents.empty()) mask |= channelBit(kChannelTangent);
    const uint32_t count = static_cast<uint32_t>(positions.size());
    VertexData& data = sharedData_->vertexData;
    if (count > kMaxMeshVertices) {
        // checkStoredGeometry reports it; no block that size is made.
        VertexData none;
        data.swap(none);
        ChannelFormat formats[kVertexChannelCount];
        data.getChannelFormats(formats);
        // The layout records the excessive count without a vertex block behind it. With 70000
        // positions, checkStoredGeometry then sees a count above 65535, reports it and clears the
        // mesh.
        data.setLayout(count, 0, kAllChannelsMask, defaultStreamMasks, formats);
        return;
    }
    // A layout that already has this count and these channels is kept, along with its formats.
    // Those may differ from the defaults, which is why copyInto checks the format itself.
    if (count != data.vertexCount() || mask != data.channelMask()) {
        uint32_t streams[kVertexStreamCount];
        getStreamLayoutForEdit(streams);
        data.resize(count, mask, ~mask, streams, defaultChannelFormats);
    }
    // Without a block there is nothing to copy into, as with a mesh of no vertices.
    if (data.data() == nullptr) return;
    const auto copyInto = [&](int32_t channel, const void* from, uint32_t length, uint32_t elementSize,
                              uint32_t format, uint32_t minimumDimension) {
        if (!data.hasChannel(channel)) return;
        const ChannelInfo& info = data.channel(channel);
        // The copy does not convert. A channel in another format, or with fewer components than
        // the source, is left as it is, since raw bytes would be misread there or run into the
        // neighbouring channel.
        if (info.format != format || info.dimension < minimumDimension) return;
        const ChannelIterator at = data.getChannelIterator(channel, 0);
        // Arrays may differ in length from the positions. Two texture coordinates for three
        // vertices fill the first two, and a longer array is cut at the vertex count.
        const uint32_t copied = std::min(count, length);
        const uint8_t* source = static_cast<const uint8_t*>(from);
        for (uint32_t v = 0; v < copied; ++v) {
            // The target advances by the stream's stride and the source by the packed element
            // size, so with interleaved channels only this channel's bytes are written. The
            // widening to size_t keeps the offsets from wrapping.
            std::memcpy(at.pointer + static_cast<size_t>(v) * at.stride, source + static_cast<size_t>(v) * elementSize,
                        elementSize);
        }
    };
    // Each element size is the component count times its width: 12 is three floats, 16 is four, 8
    // is two, and a colour is four single bytes.
    copyInto(kChannelPosition, positions.data(), static_cast<uint32_t>(positions.size()), 12, kVertexFormatFloat32, 3);
    copyInto(kChannelNormal, normals.data(), static_cast<uint32_t>(normals.size()), 12, kVertexFormatFloat32, 3);
    copyInto(kChannelTangent, tangents.data(), static_cast<uint32_t>(tangents.size()), 16, kVertexFormatFloat32, 4);
    copyInto(kChannelUV0, texCoords0.data(), static_cast<uint32_t>(texCoords0.size()), 8, kVertexFormatFloat32, 2);
    copyInto(kChannelUV1, texCoords1.data(), static_cast<uint32_t>(texCoords1.size()), 8, kVertexFormatFloat32, 2);
    copyInto(kChannelColor, colors.data(), static_cast<uint32_t>(colors.size()), 4, kVertexFormatUNorm8, 4);
}

// Finds fields by name, so data of an older layout can be read. It follows the same stages as
// readStored, but most conversions are per field and leave only the opaque byte blocks to be
// swapped here.
void MeshAsset::transferSafeRead(ConvertingReader& transfer) {
    NamedAsset::transferSafeRead(transfer);
    {
        StoredColourOrder order(*this);
        MeshSharedData& shared = *sharedData_;
        transfer.setVersion(kMeshVersion);
        auto subMeshes = wrapArray<SubMeshField>(shared.subMeshes);
        convertField(transfer, kSubMeshesField, subMeshes);
        BlendShapesField blendShapes{blendShapes_};
        convertField(transfer, kBlendShapesField, blendShapes);
        auto bindPoses = wrapArray<MatrixField>(shared.skin.bindPoses);
        convertField(transfer, kBindPosesField, bindPoses);
        convertField(transfer, kBoneNameHashesField, boneNameHashes_);
        convertField(transfer, kRootBoneField, rootBoneNameHash_);
        convertField(transfer, kCompressionField, meshCompression_);
        convertField(transfer, kReadableField, isReadable_);
        convertField(transfer, kKeepVerticesField, keepVertices_);
        convertField(transfer, kKeepIndicesField, keepIndices_);
        // The converter sees index and vertex data as plain bytes and cannot know the width of the
        // values inside, so both are swapped by hand below. Bone weights are visited field by
        // field and need no such step.
        const bool swapped = (transfer.flags & kArchiveSwapped) != 0;
        const bool raw = holdsRawGeometry(meshCompression_, transfer.flags);
        if (raw) {
            safeReadByteVector(transfer, kIndexBufferField, shared.indexBytes);
            if (swapped) swapIndexBytes(shared.indexBytes);
            auto weights = wrapArray<BoneWeightField>(shared.skin.boneWeights);
            convertField(transfer, kBoneWeightsField, weights);
            if (transfer.versionAtLeast(5)) {
                readStoredVerticesVersion5(transfer);
            } else {
                safeReadVertexDataField(transfer, kVertexDataField, shared.vertexData);
                if (swapped) shared.vertexData.swapBytes();
            }
        } else {
            // The local arrays take the geometry fields so that they do not overwrite the mesh's
            // own; the geometry comes from compressedMesh further down.
            DynamicArray<uint8_t> indices(kMemScratch);
            safeReadByteVector(transfer, kIndexBufferField, indices);
            DynamicArray<BoneWeightRecord> weightRecords(kMemScratch);
            auto weights = wrapArray<BoneWeightField>(weightRecords);
            convertField(transfer, kBoneWeightsField, weights);
            VertexData vertices;
            safeReadVertexDataField(transfer, kVertexDataField, vertices);
        }
        {
            CompressedMesh compressed;
            const int32_t result = transfer.beginField(kCompressedMeshField, CompressedMesh::kTypeName, nullptr, false);
            // Every result other than absent has opened the field and needs the endField below,
            // even when the type differs and nothing is read from it. If the field is absent,
            // decompressMesh is not called.
            if (result != kFieldAbsent) {
                if (result != kFieldOtherType) {
                    ConvertingReadKind kind{transfer};
                    compressed.transferFields(kind);
                }
                transfer.endField();
                if (!raw) decompressMesh(compressed, *this);
            }
        }
        safeReadAABB(transfer, kBoundsField, bounds_);
        convertField(transfer, kUsageWordField, usageWord_);
        DynamicArray<uint8_t> blobA(kMemScratch);
        DynamicArray<uint8_t> blobB(kMemScratch);
        safeReadByteVector(transfer, kBlobAField, blobA);
        safeReadByteVector(transfer, kBlobBField, blobB);
        takeStoredBlobs(blobA, blobB);
        checkStoredGeometry();
    }
}

void MeshAsset::transferRemap(ReferenceRemapper& transfer) {
    NamedAsset::transferRemap(transfer);
    // The mesh holds no references: only the frame's unsharing and colour order.
    StoredColourOrder order(*this);
}

// A non-empty blob becomes a handle of the graphics extension.
void MeshAsset::takeStoredBlobs(const DynamicArray<uint8_t>& blobA, const DynamicArray<uint8_t>& blobB) {
    if (blobA.empty() && blobB.empty()) return;
    // The old handle is given up before the new data is built, so the two never exist together in
    // prebuilt_.
    prebuilt_.release();
    // Both blobs are passed even when just one holds data; the other then has length 0.
    buildPrebuiltData(blobA.data(), static_cast<uint32_t>(blobA.size()), blobB.data(),
                      static_cast<uint32_t>(blobB.size()));
}

// ---- Checks after every read ----

void MeshAsset::checkStoredGeometry() {
    // Checks in three stages. Bad geometry clears the mesh and ends the check, a wrong number of
    // bone weights drops only the weights, and bad blend shapes drop only those. Within a stage
    // the first problem found stops the search, so each stage reports at most one.
    MeshSharedData& shared = *sharedData_;
    const auto fault = [this](const StdString& text) {
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
    };
    const uint32_t vertices = shared.vertexData.vertexCount();
    const uint64_t indexBytes = static_cast<uint64_t>(shared.indexBytes.size());
    StdString problem;
    if (vertices > kMaxMeshVertices) {
        problem = formatString("%u vertices (at most %u)", vertices, kMaxMeshVertices);
    }
    for (int32_t i = 0; problem.empty() && i < shared.subMeshes.size(); ++i) {
        const SubMeshRecord& subMesh = shared.subMeshes[i];
        // Offsets count bytes while indices take two, so an odd start is refused. A submesh
        // starting at byte 6 with 3 indices ends at byte 12: 12 index bytes are enough, 10 are
        // not.
        if ((subMesh.firstByte & 1u) != 0 ||
            subMesh.firstByte + 2 * static_cast<uint64_t>(subMesh.indexCount) > indexBytes) {
            problem = formatString("submesh %d covering bytes %u to %llu of %llu index bytes", i, subMesh.firstByte,
                                   static_cast<unsigned long long>(subMesh.firstByte + 2ull * subMesh.indexCount),
                                   static_cast<unsigned long long>(indexBytes));
        }
    }
    // Finding the largest index once covers the whole buffer, including indices that no submesh
    // uses.
    if (problem.empty()) {
        const uint16_t* indices = reinterpret_cast<const uint16_t*>(shared.indexBytes.data());
        const uint32_t count = static_cast<uint32_t>(indexBytes / 2);
        uint16_t largest = 0;
        for (uint32_t i = 0; i < count; ++i) largest = std::max(largest, indices[i]);
        // An index must be below the vertex count, so 3 is refused with 3 vertices. The test on
        // count lets a mesh with neither indices nor vertices pass, where 0 >= 0 would otherwise
        // report a fault.
        if (count != 0 && largest >= vertices) {
            problem = formatString("index %u with %u vertices", largest, vertices);
        }
    }
    if (!problem.empty()) {
        fault(formatString("Mesh '%s' is stored with %s; it is read without geometry", getName(), problem.c_str()));
        clear(false);
        // The later stages would compare against geometry that has just been cleared.
        return;
    }

    DynamicArray<BoneWeightRecord>& weights = shared.skin.boneWeights;
    // An empty array is valid and means the mesh has no weights. Otherwise there must be exactly
    // one record for each vertex, as the two are matched by position.
    if (!weights.empty() && static_cast<uint32_t>(weights.size()) != vertices) {
        fault(formatString("Mesh '%s' is stored with %d bone weights for %u vertices; it is read without them",
                           getName(), weights.size(), vertices));
        weights.clear();
    }

    BlendShapeData& blend = blendShapes_;
    const uint64_t frameCount = static_cast<uint64_t>(blend.frames.size());
    const uint64_t blendVertexCount = static_cast<uint64_t>(blend.vertices.size());
    problem.clear();
    for (size_t c = 0; problem.empty() && c < blend.channels.size(); ++c) {
        const BlendShapeChannel& channel = blend.channels[c];
        // Negative values are tested before the casts to unsigned. A first frame of -1 with 2
        // frames would otherwise wrap round to 1 and pass. Frames 2 and 3 of 4 end at 4 and are
        // accepted.
        if (channel.firstFrame < 0 || channel.frameCount < 0 ||
            static_cast<uint64_t>(channel.firstFrame) + static_cast<uint64_t>(channel.frameCount) > frameCount) {
            problem = formatString("channel %zu naming frames %d to %lld of %llu", c, channel.firstFrame,
                                   static_cast<long long>(channel.firstFrame) + channel.frameCount,
                                   static_cast<unsigned long long>(frameCount));
        }
    }
    // Each frame needs a full weight under its own position. Surplus weights are accepted, missing
    // ones are not.
    if (problem.empty() && static_cast<uint64_t>(blend.fullWeights.size()) < frameCount) {
        problem = formatString("%d full weights for %llu frames", blend.fullWeights.size(),
                               static_cast<unsigned long long>(frameCount));
    }
    for (int32_t f = 0; problem.empty() && f < blend.frames.size(); ++f) {
        const BlendShapeFrame& frame = blend.frames[f];
        // Added in 64 bits, since two large 32-bit values could wrap to a small sum and slip under
        // the limit.
        if (static_cast<uint64_t>(frame.firstVertex) + frame.vertexCount > blendVertexCount) {
            problem = formatString("frame %d naming vertices %u to %llu of %llu", f, frame.firstVertex,
                                   static_cast<unsigned long long>(frame.firstVertex) + frame.vertexCount,
                                   static_cast<unsigned long long>(blendVertexCount));
        }
    }
    for (int32_t v = 0; problem.empty() && v < blend.vertices.size(); ++v) {
        // The index refers to the mesh's vertices, not to the blend-shape array, so it is held
        // against the mesh's count. The loop also covers blend vertices that no frame names.
        if (blend.vertices[v].index >= vertices) {
            problem = formatString("a blend-shape vertex naming vertex %u of %u", blend.vertices[v].index, vertices);
        }
    }
    if (!problem.empty()) {
        fault(formatString("Mesh '%s' is stored with blend shapes whose %s; it is read without blend shapes",
                           getName(), problem.c_str()));
        // All four arrays go together, because channels refer to frames and frames to vertices;
        // clearing only some would leave ranges that point at nothing.
        blend.vertices.clear();
        blend.frames.clear();
        blend.channels.clear();
        blend.fullWeights.clear();
    }
}

// ---- The frame record alone ----

void readBlendShapeFrame(ArchiveReader& reader, BlendShapeFrame& frame) {
    FrameRecord record{frame};
    readField<false>(reader, record);
}

// The byte order is settled by the template argument alone; the fields and the alignment are those
// of the native read.
void readBlendShapeFrameSwapped(ArchiveReader& reader, BlendShapeFrame& frame) {
    FrameRecord record{frame};
    readField<true>(reader, record);
}

void writeBlendShapeFrame(ArchiveWriter& writer, const BlendShapeFrame& frame) {
    // FrameRecord holds a non-const reference because reading fills through it, so a const frame
    // is copied first to be visited.
    BlendShapeFrame copy = frame;
    FrameRecord record{copy};
    writeField(writer, record);
}

// Uses no meta flags, unlike the fields of the mesh itself, and works on a copy for the same
// reason as the writer.
void schemaTreeBlendShapeFrame(SchemaTreeBuilder& builder, const char* name, const BlendShapeFrame& frame) {
    BlendShapeFrame copy = frame;
    FrameRecord record{copy};
    schemaField(builder, name, record, 0);
}

// Looks the frame up by name through the converting reader and fills the caller's frame in place
// through the record's reference.
void safeReadBlendShapeFrame(ConvertingReader& reader, const char* name, BlendShapeFrame& frame) {
    FrameRecord record{frame};
    convertField(reader, name, record);
}

// Makes no alignment call of its own; transferWrite, for one, follows the same writeField with
// align4 for the index bytes.
void writeByteVector(ArchiveWriter& writer, const DynamicArray<uint8_t>& bytes) { writeField(writer, bytes); }

}  // namespace engine
