#include "script/runtime/PlainTextAsset.h"

#include "objects/model/ClassIds.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"

namespace engine {

namespace {
ClassDescriptor gPlainTextDescriptor;
constexpr uint32_t kTextMetaFlags = 0x4000001u;
constexpr uint32_t kPathMetaFlags = 1u;
}  // namespace

PlainTextAsset::PlainTextAsset(MemoryLabel label, int32_t mode) : NamedAsset(label, mode) {}
PlainTextAsset::~PlainTextAsset() = default;

ClassDescriptor* PlainTextAsset::staticDescriptor() { return &gPlainTextDescriptor; }
const ClassDescriptor* PlainTextAsset::classDescriptor() const { return &gPlainTextDescriptor; }

void PlainTextAsset::transferWrite(ArchiveWriter& writer) {
    NamedAsset::transferWrite(writer);
    writeField(writer, text_);
    writer.align4();
    writeField(writer, path_);
    writer.align4();
}

void PlainTextAsset::transferRead(ArchiveReader& reader) {
    NamedAsset::transferRead(reader);
    readField<false>(reader, text_);
    reader.align4();
    readField<false>(reader, path_);
    reader.align4();
}

void PlainTextAsset::transferReadSwapped(ArchiveReader& reader) {
    NamedAsset::transferReadSwapped(reader);
    readField<true>(reader, text_);
    reader.align4();
    readField<true>(reader, path_);
    reader.align4();
}

void PlainTextAsset::transferSchema(SchemaTreeBuilder& builder) {
    NamedAsset::transferSchema(builder);
    schemaField(builder, "text", text_, kTextMetaFlags);
    builder.align();
    schemaField(builder, "path", path_, kPathMetaFlags);
    builder.align();
}

void PlainTextAsset::transferSafeRead(ConvertingReader& reader) {
    NamedAsset::transferSafeRead(reader);
    convertField(reader, "text", text_);
    convertField(reader, "path", path_);
}

void registerPlainTextAssetClass() {
    registerClassRecord(makeClassRegistration(&gPlainTextDescriptor, NamedAsset::staticDescriptor(),
                                              &createObjectFactory<PlainTextAsset>, kClassNamePlainTextAsset,
                                              kClassIdPlainTextAsset, sizeof(PlainTextAsset), false));
}

}  // namespace engine
