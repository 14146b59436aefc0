// BakedProbeSet's stored form, after the NamedAsset part:
//   data: tetrahedralization (the cells: u32 count, each four vertex and four
//         neighbour int32s and the matrix as 12 floats row by row; the hull
//         rays: u32 count, three floats each), the subsets (u32 count; each
//         16 id bytes, first probe, probe count), the positions (u32 count,
//         three floats each), the subset index (u32 count; each 16 id bytes
//         and the subset's int32 index, in stored order);
//   coefficients: u32 count, 27 floats each;
//   occlusion: u32 count; each a one-element array of the int32 light index
//         and one of the float occlusion (a u32 count, 1 when written, then
//         the value).
// The byte-swapped read swaps every 4-byte value, never identifier bytes.
// A one-element array stored with another count keeps its first value; with
// none, the record's default (no light, fully visible).
//
// After every transfer the set fires the change list; after each read it
// checks its indices (BakedProbeSet::checkStoredData).

#include "lighting/probes/BakedProbeSet.h"
#include "lighting/probes/HarmonicsRecord.h"
#include "loading/RecordArrayTransfers.h"
#include "objects/serialize/CurveTransfers.h"

namespace engine {

namespace {

constexpr const char* kVertexNames[4] = {"vertex0", "vertex1", "vertex2", "vertex3"};
constexpr const char* kNeighbourNames[4] = {"neighbour0", "neighbour1", "neighbour2", "neighbour3"};

// The 3x4 matrix: twelve floats named e<row><column>, row by row.
struct MatrixRecord {
    static constexpr const char* kTypeName = "Matrix3x4";
    Matrix3x4& matrix;

    template <typename Kind>
    void transferFields(Kind& kind) {
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 4; ++column)
                kind.field(kMatrixElementNames[4 * row + column], matrix.get(row, column));
        }
    }
};

struct CellRecord {
    static constexpr const char* kTypeName = "ProbeTetrahedron";
    static constexpr uint32_t kMinimumStoredSize = 8 * 4 + 12 * 4;
    ProbeTetrahedron& cell;

    template <typename Kind>
    void transferFields(Kind& kind) {
        for (int k = 0; k < 4; ++k) kind.field(kVertexNames[k], cell.vertices[k]);
        for (int k = 0; k < 4; ++k) kind.field(kNeighbourNames[k], cell.neighbours[k]);
        MatrixRecord matrix{cell.matrix};
        kind.field("matrix", matrix);
    }
};

struct SubsetRecord {
    static constexpr const char* kTypeName = "ProbeSubset";
    static constexpr uint32_t kMinimumStoredSize = 16 + 8;
    ProbeSubset& subset;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("id", subset.id);
        kind.field("firstProbe", subset.firstProbe);
        kind.field("probeCount", subset.probeCount);
    }
};

struct SubsetIndexRecord {
    static constexpr const char* kTypeName = kSchemaPairType;
    static constexpr uint32_t kMinimumStoredSize = 16 + 4;
    ProbeSubsetIndexEntry& entry;

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field(kSchemaFirstName, entry.key);
        kind.field(kSchemaSecondName, entry.value);
    }
};

// A fixed-length array of one value: a u32 count, then the values.
template <typename T>
struct SingleValueArray {
    T& value;
};

template <bool Swapped, typename T>
void readField(ArchiveReader& reader, SingleValueArray<T>& array) {
    const uint32_t count = readStoredCount<Swapped>(reader);
    if (count == 0 || !acceptStoredCount(reader, count, sizeof(T), "one-value array")) return;
    readField<Swapped>(reader, array.value);
    for (uint32_t i = 1; i < count; ++i) {
        T ignored{};
        readField<Swapped>(reader, ignored);
    }
}

template <typename T>
void writeField(ArchiveWriter& writer, const SingleValueArray<T>& array) {
    writer.writeValue(uint32_t{1});
    writeField(writer, array.value);
}

template <typename T>
void schemaField(SchemaTreeBuilder& builder, const char* name, const SingleValueArray<T>& array, uint32_t metaFlags) {
    schemaBeginContainer(builder, name, kSchemaVectorType, &array, metaFlags);
    schemaField(builder, kSchemaElementName, array.value, 0);
    schemaEndContainer(builder);
}

template <typename T>
void convertField(ConvertingReader& reader, const char* name, SingleValueArray<T>& array) {
    DynamicArray<T> values(kMemScratch);
    values.push_back(array.value);
    convertField(reader, name, values);
    if (!values.empty()) array.value = values[0];
}

struct OcclusionRecord {
    static constexpr const char* kTypeName = "ProbeOcclusion";
    static constexpr uint32_t kMinimumStoredSize = 8;
    ProbeOcclusion& record;

    template <typename Kind>
    void transferFields(Kind& kind) {
        SingleValueArray<int32_t> light{record.lightIndex};
        SingleValueArray<float> occlusion{record.occlusion};
        kind.field("lightIndex", light);
        kind.field("occlusion", occlusion);
    }
};

// An array of in-memory elements, each stored through the record Proxy(element&).
template <typename Element, typename Proxy>
struct ProxiedArray {
    DynamicArray<Element>& array;
};

template <bool Swapped, typename Element, typename Proxy>
void readField(ArchiveReader& reader, ProxiedArray<Element, Proxy>& stored) {
    const uint32_t count = readStoredCount<Swapped>(reader);
    stored.array.clear();
    if (!acceptStoredCount(reader, count, Proxy::kMinimumStoredSize, Proxy::kTypeName)) return;
    stored.array.resize(static_cast<int32_t>(count));
    for (Element& element : stored.array) {
        Proxy record{element};
        readField<Swapped>(reader, record);
    }
}

template <typename Element, typename Proxy>
void writeField(ArchiveWriter& writer, const ProxiedArray<Element, Proxy>& stored) {
    writer.writeValue(static_cast<uint32_t>(stored.array.size()));
    for (Element& element : stored.array) {
        Proxy record{element};
        writeField(writer, record);
    }
}

template <typename Element, typename Proxy>
void schemaField(SchemaTreeBuilder& builder, const char* name, const ProxiedArray<Element, Proxy>& stored,
                 uint32_t metaFlags) {
    schemaBeginContainer(builder, name, Proxy::kTypeName == kSchemaPairType ? kSchemaMapType : kSchemaVectorType,
                         &stored.array, metaFlags);
    Element element{};
    Proxy record{element};
    schemaField(builder, kSchemaElementName, record, 0);
    schemaEndContainer(builder);
}

template <typename Element, typename Proxy>
void convertField(ConvertingReader& reader, const char* name, ProxiedArray<Element, Proxy>& stored) {
    uint32_t count = 0;
    const char* type = Proxy::kTypeName == kSchemaPairType ? kSchemaMapType : kSchemaVectorType;
    if (!convertBeginContainer(reader, name, type, &count)) return;
    stored.array.clear();
    stored.array.resize(static_cast<int32_t>(count));
    for (Element& element : stored.array) {
        Proxy record{element};
        convertField(reader, kSchemaElementName, record);
    }
    convertEndContainer(reader);
}

struct TetrahedralizationRecord {
    static constexpr const char* kTypeName = "ProbeTetrahedralization";
    ProbeTetrahedralization& cells;

    template <typename Kind>
    void transferFields(Kind& kind) {
        ProxiedArray<ProbeTetrahedron, CellRecord> tetrahedra{cells.tetrahedra};
        kind.field("tetrahedra", tetrahedra);
        kind.field("hullRays", cells.hullRays);
    }
};

struct ProbeSetDataRecord {
    static constexpr const char* kTypeName = "ProbeSetData";
    ProbeSetData& data;

    template <typename Kind>
    void transferFields(Kind& kind) {
        TetrahedralizationRecord cells{data.tetrahedralization};
        kind.field("tetrahedralization", cells);
        ProxiedArray<ProbeSubset, SubsetRecord> subsets{data.subsets};
        kind.field("subsets", subsets);
        kind.field("positions", data.positions);
        ProxiedArray<ProbeSubsetIndexEntry, SubsetIndexRecord> subsetIndex{data.subsetIndex};
        kind.field("subsetIndex", subsetIndex);
    }
};

}  // namespace

template <typename Kind>
void BakedProbeSet::transferFields(Kind& kind) {
    ProbeSetDataRecord data{data_};
    kind.field("data", data);
    ProxiedArray<SphericalHarmonicsL2, HarmonicsRecord> coefficients{coefficients_};
    kind.field("coefficients", coefficients);
    ProxiedArray<ProbeOcclusion, OcclusionRecord> occlusion{occlusion_};
    kind.field("occlusion", occlusion);
}

void BakedProbeSet::transferSafeRead(ConvertingReader& transfer) {
    NamedAsset::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    transferFields(kind);
    checkStoredData();
    announceChange();
}

void BakedProbeSet::transferSchema(SchemaTreeBuilder& transfer) {
    NamedAsset::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferFields(kind);
    announceChange();
}

void BakedProbeSet::transferReadSwapped(ArchiveReader& transfer) {
    NamedAsset::transferReadSwapped(transfer);
    StreamReadKind<true> kind{transfer};
    transferFields(kind);
    checkStoredData();
    announceChange();
}

void BakedProbeSet::transferRead(ArchiveReader& transfer) {
    NamedAsset::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferFields(kind);
    checkStoredData();
    announceChange();
}

void BakedProbeSet::transferWrite(ArchiveWriter& transfer) {
    NamedAsset::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferFields(kind);
    announceChange();
}

void BakedProbeSet::transferRemap(ReferenceRemapper& transfer) {
    NamedAsset::transferRemap(transfer);
    announceChange();
}

}  // namespace engine
