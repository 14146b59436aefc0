// NamedAsset's transfers live beside the archives they run against: the
// object model below this folder only declares them. The name is a string
// field (schema meta flag kMetaReferencePart) followed by alignment.

#include "objects/entities/NamedAsset.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"

namespace engine {

void NamedAsset::transferSafeRead(ConvertingReader& transfer) {
    ContentObject::transferSafeRead(transfer);
    convertField(transfer, kSchemaNameField, name_);
}

void NamedAsset::transferSchema(SchemaTreeBuilder& transfer) {
    ContentObject::transferSchema(transfer);
    schemaField(transfer, kSchemaNameField, name_, kMetaReferencePart);
}

void NamedAsset::transferReadSwapped(ArchiveReader& transfer) {
    ContentObject::transferReadSwapped(transfer);
    readField<true>(transfer, name_);
}

void NamedAsset::transferRead(ArchiveReader& transfer) {
    ContentObject::transferRead(transfer);
    readField<false>(transfer, name_);
}

void NamedAsset::transferWrite(ArchiveWriter& transfer) {
    ContentObject::transferWrite(transfer);
    writeField(transfer, name_);
}

}  // namespace engine
