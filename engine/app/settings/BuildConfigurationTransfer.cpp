// BuildConfiguration's stored form, version 2, the same in every archive kind:
// the scene paths, the preload plug-in names and the auxiliary names (string
// lists); the fourteen flag bytes, aligned; the data version and the auxiliary
// text, each aligned; the class type hashes {class id (-1 for none), 16 bytes};
// the script type hashes {16-byte key, 16 bytes}; the graphics-device kinds.
// The byte-swapped read swaps counts, class ids and device kinds; the 16-byte
// identifiers are byte sequences and stay as they are.

#include "app/settings/BuildConfiguration.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/StringListTransfers.h"

namespace engine {

namespace {

constexpr int32_t kBuildConfigurationVersion = 2;
constexpr const char* kClassTypeHashesField = "classTypeHashes";
constexpr const char* kScriptTypeHashesField = "scriptTypeHashes";
constexpr const char* kGraphicsDeviceKindsField = "graphicsDeviceKinds";
constexpr uint32_t kStoredClassHashSize = 4 + 16;
constexpr uint32_t kStoredScriptHashSize = 16 + 16;

// A class type hash as stored: the class by its persistent id.
struct StoredClassHash {
    static constexpr const char* kTypeName = "ClassTypeHash";
    int32_t classId = -1;
    Identifier16 hash;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("classId", classId);
        kind.field("hash", hash);
    }
};
using StoredClassHashes = std::vector<StoredClassHash, LabelAllocator<StoredClassHash, kMemManagers>>;

// Records of a fixed stored size: a u32 count, then the records.
template <bool Swapped, typename Records>
void readRecords(ArchiveReader& reader, Records& records, uint32_t recordSize, const char* what) {
    records.clear();
    const uint32_t count = readStoredCount<Swapped>(reader);
    if (!acceptStoredCount(reader, count, recordSize, what)) return;
    records.resize(count);
    for (auto& record : records)
        readField<Swapped>(reader, record);
}

template <typename Records>
void writeRecords(ArchiveWriter& writer, const Records& records) {
    writer.writeValue(static_cast<uint32_t>(records.size()));
    for (const auto& record : records)
        writeField(writer, record);
}

template <typename Records>
void schemaRecords(SchemaTreeBuilder& builder, const char* name, const Records& records) {
    schemaBeginContainer(builder, name, kSchemaVectorType, &records, 0);
    const typename Records::value_type element{};
    schemaField(builder, kSchemaElementName, element, 0);
    schemaEndContainer(builder);
}

// False (the records untouched) when the field is absent.
template <typename Records>
bool convertRecords(ConvertingReader& reader, const char* name, Records& records) {
    uint32_t count = 0;
    if (!convertBeginContainer(reader, name, kSchemaVectorType, &count)) return false;
    records.clear();
    records.resize(count);
    for (auto& record : records)
        convertField(reader, kSchemaElementName, record);
    convertEndContainer(reader);
    return true;
}

// An id that no registered class has keeps it through a placeholder class.
void resolveClassHashes(const StoredClassHashes& stored, BuildConfiguration::ClassHashTable& out) {
    out.clear();
    out.reserve(stored.size());
    for (const StoredClassHash& record : stored) {
        const ClassDescriptor* type = nullptr;
        if (record.classId != -1) {
            type = findClassById(record.classId);
            if (type == nullptr) type = getUnknownClassDescriptor(record.classId);
        }
        out.push_back(ClassTypeHash{type, record.hash});
    }
}

StoredClassHashes storedClassHashes(const BuildConfiguration::ClassHashTable& table) {
    StoredClassHashes stored;
    stored.reserve(table.size());
    for (const ClassTypeHash& record : table) {
        stored.push_back(StoredClassHash{record.type != nullptr ? record.type->classId : -1, record.hash});
    }
    return stored;
}

}  // namespace

// Everything up to the data version check, which follows the auxiliary text.
template <typename Kind>
void BuildConfiguration::transferHead(Kind& kind) {
    kind.field("scenePaths", scenePaths_);
    kind.field("preloadPluginNames", preloadPluginNames_);
    kind.field("auxiliaryNames", auxiliaryNames_);
    kind.field("scriptQueryFlagA", flags_.scriptQueryFlagA);
    kind.field("reservedFlagC", flags_.reservedFlagC);
    kind.field("reservedFlagD", flags_.reservedFlagD);
    kind.field("reservedFlagE", flags_.reservedFlagE);
    kind.field("reservedFlagA", flags_.reservedFlagA);
    kind.field("reservedFlagF", flags_.reservedFlagF);
    kind.field("shadowsAllowed", flags_.shadowsAllowed);
    kind.field("shadowMode2Allowed", flags_.shadowMode2Allowed);
    kind.field("otherLightShadowsAllowed", flags_.otherLightShadowsAllowed);
    kind.field("scriptQueryFlagB", flags_.scriptQueryFlagB);
    kind.field("renderPathFlag", flags_.renderPathFlag);
    kind.field("scriptQueryFlagC", flags_.scriptQueryFlagC);
    kind.field("frameScriptCallOn", flags_.frameScriptCallOn);
    kind.field("reservedFlagB", flags_.reservedFlagB);
    kind.align();
    kind.field("dataVersion", dataVersion_);
    kind.align();
    kind.field("auxiliaryText", auxiliaryText_);
    kind.align();
}

template <bool Swapped>
void BuildConfiguration::readStored(ArchiveReader& transfer) {
    StreamReadKind<Swapped> kind{transfer};
    transferHead(kind);
    // A version cut short by the end of the data is no version: the file is
    // damaged, which start-up reports, rather than data too old.
    if (transfer.stream.failed()) {
        readDamaged_ = 1;
        return;
    }
    checkDataVersion();
    StoredClassHashes stored;
    readRecords<Swapped>(transfer, stored, kStoredClassHashSize, "class type hash");
    resolveClassHashes(stored, classTypeHashes_);
    sortClassTypeHashes();
    readRecords<Swapped>(transfer, scriptTypeHashes_, kStoredScriptHashSize, "script type hash");
    readField<Swapped>(transfer, graphicsDeviceKinds_);
}

void BuildConfiguration::transferSafeRead(ConvertingReader& transfer) {
    GlobalManagerBase::transferSafeRead(transfer);
    transfer.setVersion(kBuildConfigurationVersion);
    ConvertingReadKind kind{transfer};
    transferHead(kind);
    // A version cut short by the end of the data is no version: the file is
    // damaged, which start-up reports, rather than data too old.
    if (transfer.stream.failed()) {
        readDamaged_ = 1;
        return;
    }
    checkDataVersion();
    StoredClassHashes stored;
    if (convertRecords(transfer, kClassTypeHashesField, stored)) {
        resolveClassHashes(stored, classTypeHashes_);
        sortClassTypeHashes();
    }
    convertRecords(transfer, kScriptTypeHashesField, scriptTypeHashes_);
    convertField(transfer, kGraphicsDeviceKindsField, graphicsDeviceKinds_);
}

void BuildConfiguration::transferSchema(SchemaTreeBuilder& transfer) {
    GlobalManagerBase::transferSchema(transfer);
    transfer.setVersion(kBuildConfigurationVersion);
    SchemaKind kind{transfer};
    transferHead(kind);
    schemaRecords(transfer, kClassTypeHashesField, StoredClassHashes());
    schemaRecords(transfer, kScriptTypeHashesField, scriptTypeHashes_);
    schemaField(transfer, kGraphicsDeviceKindsField, graphicsDeviceKinds_, 0);
}

void BuildConfiguration::transferReadSwapped(ArchiveReader& transfer) {
    GlobalManagerBase::transferReadSwapped(transfer);
    readStored<true>(transfer);
}

void BuildConfiguration::transferRead(ArchiveReader& transfer) {
    GlobalManagerBase::transferRead(transfer);
    readStored<false>(transfer);
}

void BuildConfiguration::transferWrite(ArchiveWriter& transfer) {
    GlobalManagerBase::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferHead(kind);
    writeRecords(transfer, storedClassHashes(classTypeHashes_));
    writeRecords(transfer, scriptTypeHashes_);
    writeField(transfer, graphicsDeviceKinds_);
}

}  // namespace engine
