// IdentifierTableAsset's stored form, after the NamedAsset part: namesById as
// a map (u32 count; each id, the name's u32 length and characters, zero
// padding to 4), markedIds (u32 count, the ids) and entriesById (u32 count;
// each id, the 16 identifier bytes, the dependencies' u32 count and ids).
// The byte-swapped read swaps counts, lengths and ids, never identifier bytes.

#include "loading/IdentifierTableAsset.h"
#include "loading/RecordArrayTransfers.h"

namespace engine {

namespace {

constexpr const char* kNamesField = "namesById";
constexpr const char* kMarkedField = "markedIds";
constexpr const char* kEntriesField = "entriesById";

}  // namespace

template <bool Swapped>
void IdentifierTableAsset::readStored(ArchiveReader& transfer) {
    readField<Swapped>(transfer, namesById_);
    readField<Swapped>(transfer, markedIds_);
    readField<Swapped>(transfer, entriesById_);
}

void IdentifierTableAsset::transferSafeRead(ConvertingReader& transfer) {
    NamedAsset::transferSafeRead(transfer);
    convertRecordArray(transfer, kNamesField, kSchemaMapType, namesById_);
    convertField(transfer, kMarkedField, markedIds_);
    convertField(transfer, kEntriesField, entriesById_);
}

void IdentifierTableAsset::transferSchema(SchemaTreeBuilder& transfer) {
    NamedAsset::transferSchema(transfer);
    schemaRecordArray(transfer, kNamesField, kSchemaMapType, namesById_, 0);
    schemaField(transfer, kMarkedField, markedIds_, 0);
    schemaField(transfer, kEntriesField, entriesById_, 0);
}

void IdentifierTableAsset::transferReadSwapped(ArchiveReader& transfer) {
    NamedAsset::transferReadSwapped(transfer);
    readStored<true>(transfer);
}

void IdentifierTableAsset::transferRead(ArchiveReader& transfer) {
    NamedAsset::transferRead(transfer);
    readStored<false>(transfer);
}

void IdentifierTableAsset::transferWrite(ArchiveWriter& transfer) {
    NamedAsset::transferWrite(transfer);
    writeField(transfer, namesById_);
    writeField(transfer, markedIds_);
    writeField(transfer, entriesById_);
}

}  // namespace engine
