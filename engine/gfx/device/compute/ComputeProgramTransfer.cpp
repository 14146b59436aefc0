// ComputeProgram's stored form: the NamedAsset part, then the variants list
// (ComputeRecords.h lists every record's fields). The thread-group size is an
// array of int32 written as count 3 and x, y, z; a read keeps at most three
// values. Code bytes are copied as they are by the byte-swapped read too.

#include "gfx/device/compute/ComputeProgram.h"
#include "loading/RecordArrayTransfers.h"

namespace engine {

template <typename R>
concept ComputeStoredRecord =
    TransferRecord<R> && (std::is_same_v<R, ComputeVariant> || std::is_same_v<R, ComputeKernel> ||
                          std::is_same_v<R, ComputeBinding> || std::is_same_v<R, ComputeSampler> ||
                          std::is_same_v<R, ComputeConstantBuffer> || std::is_same_v<R, ComputeParameter>);

template <bool Swapped>
void readField(ArchiveReader& reader, ThreadGroupSize& size) {
    const uint32_t count = readStoredCount<Swapped>(reader);
    if (!acceptStoredCount(reader, count, 4, "thread-group size")) return;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t value = 0;
        readField<Swapped>(reader, value);
        if (i < 3) size.values[i] = value;
    }
}

void writeField(ArchiveWriter& writer, const ThreadGroupSize& size) {
    writer.writeValue(uint32_t(3));
    for (int32_t value : size.values) writer.writeValue(value);
}

void schemaField(SchemaTreeBuilder& builder, const char* name, const ThreadGroupSize& size, uint32_t metaFlags) {
    schemaBeginContainer(builder, name, kSchemaVectorType, &size, metaFlags);
    schemaField(builder, kSchemaElementName, size.values[0], 0);
    schemaEndContainer(builder);
}

void convertField(ConvertingReader& reader, const char* name, ThreadGroupSize& size) {
    DynamicArray<int32_t> values(kMemScratch);
    values.push_back(kAbsentThreadGroupValue);
    convertField(reader, name, values);
    if (values.size() == 1 && values[0] == kAbsentThreadGroupValue) return;
    for (int32_t i = 0; i < values.size() && i < 3; ++i) size.values[i] = values[i];
}

// The lists of the compute records are resized to the stored count, keeping
// the records they hold (fields a short record does not store keep their value).
template <bool Swapped, ComputeStoredRecord R>
void readField(ArchiveReader& reader, DynamicArray<R>& array) {
    const uint32_t count = readStoredCount<Swapped>(reader);
    if (!acceptStoredCount(reader, count, minimumStoredRecordSize<R>(), R::kTypeName)) {
        array.clear();
        return;
    }
    array.resize(static_cast<int32_t>(count));
    for (R& record : array) readField<Swapped>(reader, record);
}

template <bool Swapped>
void ComputeProgram::readStored(ArchiveReader& transfer) {
    readField<Swapped>(transfer, variants_);
}

void ComputeProgram::transferSafeRead(ConvertingReader& transfer) {
    NamedAsset::transferSafeRead(transfer);
    convertField(transfer, "variants", variants_);
}

void ComputeProgram::transferSchema(SchemaTreeBuilder& transfer) {
    NamedAsset::transferSchema(transfer);
    schemaField(transfer, "variants", variants_, 0);
}

void ComputeProgram::transferReadSwapped(ArchiveReader& transfer) {
    NamedAsset::transferReadSwapped(transfer);
    readStored<true>(transfer);
}

void ComputeProgram::transferRead(ArchiveReader& transfer) {
    NamedAsset::transferRead(transfer);
    readStored<false>(transfer);
}

void ComputeProgram::transferWrite(ArchiveWriter& transfer) {
    NamedAsset::transferWrite(transfer);
    writeField(transfer, variants_);
}

}  // namespace engine
