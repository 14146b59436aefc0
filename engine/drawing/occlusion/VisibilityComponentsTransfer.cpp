// The stored forms of the four visibility classes, one field order for every
// archive kind:
//   OcclusionRegion (2)          component; size; centre; flag byte, aligned
//   VisibilityGate (1)           component; open byte, aligned; centre; size
//   SceneVisibilitySettings (2)  manager; sceneId (four words); visibilityData;
//                                staticRenderers; gates
//   VisibilityDataAsset (1)      asset; the blob (u32 count, bytes, aligned);
//                                sceneRecords (u32 count; four words and the id each)
// The byte-swapped read swaps every word, never the blob's bytes: the
// occlusion service recognises swapped data itself.

#include "core/log/Report.h"
#include "core/services/ServiceSlots.h"
#include "drawing/occlusion/VisibilityComponents.h"
#include "loading/RecordArrayTransfers.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/serialize/SchemaTransfers.h"

namespace engine {

namespace {

constexpr int32_t kOcclusionRegionVersion = 2;
constexpr int32_t kVisibilityGateVersion = 1;
constexpr int32_t kSceneVisibilitySettingsVersion = 2;
constexpr int32_t kVisibilityDataAssetVersion = 1;

// These names go into the schema and are what the converting read looks fields up by, so a changed
// name no longer matches data stored under the old one.
constexpr const char* kSizeField = "size";
constexpr const char* kCentreField = "centre";
constexpr const char* kRegionFlagField = "flag";
constexpr const char* kOpenField = "open";
constexpr const char* kSceneIdField = "sceneId";
constexpr const char* kVisibilityDataField = "visibilityData";
constexpr const char* kStaticRenderersField = "staticRenderers";
constexpr const char* kGatesField = "gates";
constexpr const char* kBlobField = "dataBlob";
constexpr const char* kSceneRecordsField = "sceneRecords";

}  // namespace

// ---- OcclusionRegion ----

template <typename Kind>
void OcclusionRegion::transferFields(Kind& kind) {
    // The five transfer methods below share this body, so the order of the calls is the stored
    // layout, and a change here reaches reading, writing and schema together. The template is
    // defined in this source file, so its uses have to stay here too.
    kind.setVersion(kOcclusionRegionVersion);
    kind.field(kSizeField, regionSize);
    kind.field(kCentreField, regionCentre);
    kind.field(kRegionFlagField, regionFlag);
    // The flag takes a single byte; aligning after it makes whatever is stored next start at the
    // same place for reader and writer.
    kind.align();
}

void OcclusionRegion::transferSafeRead(ConvertingReader& transfer) {
    // The base part is stored first. Each transfer method here calls its base before its own
    // fields, and a stream read in another order would take the wrong bytes.
    EntityComponent::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    transferFields(kind);
}

void OcclusionRegion::transferReadSwapped(ArchiveReader& transfer) {
    EntityComponent::transferReadSwapped(transfer);
    // The true argument selects the byte-swapped read; transferRead passes false and otherwise
    // runs the same fields.
    StreamReadKind<true> kind{transfer};
    transferFields(kind);
}

void OcclusionRegion::transferSchema(SchemaTreeBuilder& transfer) {
    EntityComponent::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferFields(kind);
}

void OcclusionRegion::transferRead(ArchiveReader& transfer) {
    EntityComponent::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferFields(kind);
}

void OcclusionRegion::transferWrite(ArchiveWriter& transfer) {
    EntityComponent::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferFields(kind);
}

// ---- VisibilityGate ----

template <typename Kind>
void VisibilityGate::transferFields(Kind& kind) {
    kind.setVersion(kVisibilityGateVersion);
    kind.field(kOpenField, open);
    // Here the one-byte flag comes before the vectors, so the alignment sits in the middle:
    // without it the centre would be read from the padding after the flag.
    kind.align();
    kind.field(kCentreField, gateCentre);
    kind.field(kSizeField, gateSize);
}

void VisibilityGate::transferSafeRead(ConvertingReader& transfer) {
    EntityComponent::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    transferFields(kind);
}

void VisibilityGate::transferReadSwapped(ArchiveReader& transfer) {
    EntityComponent::transferReadSwapped(transfer);
    StreamReadKind<true> kind{transfer};
    transferFields(kind);
}

void VisibilityGate::transferSchema(SchemaTreeBuilder& transfer) {
    EntityComponent::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferFields(kind);
}

void VisibilityGate::transferRead(ArchiveReader& transfer) {
    EntityComponent::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferFields(kind);
}

void VisibilityGate::transferWrite(ArchiveWriter& transfer) {
    EntityComponent::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferFields(kind);
}

// ---- SceneVisibilitySettings ----

template <typename Kind>
void SceneVisibilitySettings::transferFields(Kind& kind) {
    kind.setVersion(kSceneVisibilitySettingsVersion);
    // The id goes through its own transferFields as four separate words, so a swapped read turns
    // the bytes within each word and keeps the order of the words.
    kind.field(kSceneIdField, sceneId);
    kind.field(kVisibilityDataField, visibilityData);
    kind.field(kStaticRenderersField, staticRenderers);
    kind.field(kGatesField, gates);
}

void SceneVisibilitySettings::checkObsoleteData(ConvertingReader& transfer) {
    if (!transfer.versionAtLeast(1)) return;
    // Only whether this array ends up empty matters. The bytes are never passed to the service and
    // go with the scratch array on return.
    DynamicArray<uint8_t> obsolete(kMemScratch);
    convertField(transfer, kBlobField, obsolete);
    if (obsolete.empty()) return;
    reportError("These scene visibility settings carry visibility data of the old embedded kind, which is no longer "
                "read; the scene has no occlusion data until its visibility data is prepared again",
                0, __FILE__, __LINE__, kReportError, getInstanceId());
}

void SceneVisibilitySettings::transferSafeRead(ConvertingReader& transfer) {
    PerSceneManagerBase::transferSafeRead(transfer);
    ConvertingReadKind kind{transfer};
    transferFields(kind);
    // Only the converting read looks for the old blob; the plain and swapped stream reads take the
    // current layout alone. The fields read above stay as they are, whether or not an error is
    // reported.
    checkObsoleteData(transfer);
}

void SceneVisibilitySettings::transferReadSwapped(ArchiveReader& transfer) {
    PerSceneManagerBase::transferReadSwapped(transfer);
    StreamReadKind<true> kind{transfer};
    transferFields(kind);
}

void SceneVisibilitySettings::transferSchema(SchemaTreeBuilder& transfer) {
    PerSceneManagerBase::transferSchema(transfer);
    SchemaKind kind{transfer};
    transferFields(kind);
}

void SceneVisibilitySettings::transferRemap(ReferenceRemapper& transfer) {
    // Covers the three members that hold object references; sceneId is plain words and needs no
    // remapping. A reference member added to this class needs its own line here as well as in
    // transferFields.
    PerSceneManagerBase::transferRemap(transfer);
    remapField(transfer, visibilityData, 0);
    remapField(transfer, staticRenderers, 0);
    remapField(transfer, gates, 0);
}

void SceneVisibilitySettings::transferRead(ArchiveReader& transfer) {
    PerSceneManagerBase::transferRead(transfer);
    StreamReadKind<false> kind{transfer};
    transferFields(kind);
}

void SceneVisibilitySettings::transferWrite(ArchiveWriter& transfer) {
    PerSceneManagerBase::transferWrite(transfer);
    StreamWriteKind kind{transfer};
    transferFields(kind);
}

// ---- VisibilityDataAsset ----

template <bool Swapped>
void VisibilityDataAsset::readStored(ArchiveReader& transfer) {
    // The bytes pass through a scratch array because the service keeps its own copy. Both stream
    // reads come through here; Swapped affects the count and the records, while the blob's bytes
    // stay in stored order.
    DynamicArray<uint8_t> blob(kMemScratch);
    readField<Swapped>(transfer, blob);
    transfer.align4();
    // Called for an empty blob too, which releases the handle from an earlier read.
    setData(blob.data(), static_cast<uint32_t>(blob.size()));
    // Assigning a fresh array lets the scratch bytes go before the records are read, so a large
    // blob is not held longer than needed.
    blob = DynamicArray<uint8_t>(kMemScratch);
    readField<Swapped>(transfer, sceneRecords);
}

void VisibilityDataAsset::transferRead(ArchiveReader& transfer) {
    NamedAsset::transferRead(transfer);
    readStored<false>(transfer);
}

void VisibilityDataAsset::transferReadSwapped(ArchiveReader& transfer) {
    NamedAsset::transferReadSwapped(transfer);
    readStored<true>(transfer);
}

void VisibilityDataAsset::transferWrite(ArchiveWriter& transfer) {
    NamedAsset::transferWrite(transfer);
    OcclusionServiceInterface* service = getOcclusionService();
    // With no handle or no service the size is 0: the count is still written, no bytes follow, and
    // the records come next as usual.
    const uint32_t size = dataHandle != 0 && service != nullptr ? service->getDataSize(dataHandle) : 0;
    transfer.writeValue(size);
    // The handle doubles as the address of the blob's first byte, so the service has to keep
    // handles of that form for this write to work.
    if (size != 0) transfer.writeBytes(size, reinterpret_cast<const uint8_t*>(dataHandle));
    // From an aligned start, a blob of 5 bytes takes 4 for the count and 5 for the data, and the 9
    // are padded to 12. readStored skips the same padding.
    transfer.align4();
    writeField(transfer, sceneRecords);
}

void VisibilityDataAsset::transferSchema(SchemaTreeBuilder& transfer) {
    NamedAsset::transferSchema(transfer);
    transfer.setVersion(kVisibilityDataAssetVersion);
    // The schema describes the field's type and not its content, so an empty array is enough and
    // the loaded data is not touched.
    const DynamicArray<uint8_t> blob(kMemScratch);
    schemaField(transfer, kBlobField, blob, 0);
    transfer.align();
    schemaField(transfer, kSceneRecordsField, sceneRecords, 0);
}

void VisibilityDataAsset::transferSafeRead(ConvertingReader& transfer) {
    NamedAsset::transferSafeRead(transfer);
    transfer.setVersion(kVisibilityDataAssetVersion);
    DynamicArray<uint8_t> blob(kMemScratch);
    // Cleared first because an earlier field may have left it set; after the call a non-zero value
    // means that the blob field itself was found. A field that is found but empty still reaches
    // setData and drops the old handle.
    transfer.lastFieldFound = 0;
    convertField(transfer, kBlobField, blob);
    // Data without the blob field keeps the handle it has.
    if (transfer.lastFieldFound != 0) setData(blob.data(), static_cast<uint32_t>(blob.size()));
    blob = DynamicArray<uint8_t>(kMemScratch);
    // Read whether or not the blob was found, so the records can change while the handle stays.
    convertField(transfer, kSceneRecordsField, sceneRecords);
}

}  // namespace engine
