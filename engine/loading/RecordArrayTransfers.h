#pragma once
// The transfers of arrays of records (DynamicArray<R> where R has
// transferFields), one per archive kind, beside those of ContainerTransfers.h:
//
//     stored form   u32 count, then each record's fields (aligning where the record does)
//     schema        the field's node of the container type (the vector type
//                   unless named), its array node with the count and one element
//     converting    resized to the stored count, each element read by name
//
// A stored count that the bytes left cannot hold (at R::kMinimumStoredSize
// bytes an element, 1 when the record names none) is refused with one report:
// the array reads empty and the stream is marked failed.

#include <cstdint>

#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"

namespace engine {

template <typename R>
constexpr uint32_t minimumStoredRecordSize() {
    if constexpr (requires { R::kMinimumStoredSize; }) {
        return R::kMinimumStoredSize;
    } else {
        return 1;
    }
}

template <bool Swapped, TransferRecord R>
void readField(ArchiveReader& reader, DynamicArray<R>& array) {
    const uint32_t count = readStoredCount<Swapped>(reader);
    array.clear();
    if (!acceptStoredCount(reader, count, minimumStoredRecordSize<R>(), R::kTypeName)) return;
    array.resize(static_cast<int32_t>(count));
    for (R& record : array) readField<Swapped>(reader, record);
}

template <TransferRecord R>
void writeField(ArchiveWriter& writer, const DynamicArray<R>& array) {
    writer.writeValue(static_cast<uint32_t>(array.size()));
    for (const R& record : array) writeField(writer, record);
}

template <TransferRecord R>
void remapField(ReferenceRemapper& remapper, DynamicArray<R>& array, uint32_t metaFlags) {
    for (R& record : array) remapField(remapper, record, metaFlags);
}

template <TransferRecord R>
void schemaRecordArray(SchemaTreeBuilder& builder, const char* name, const char* containerType,
                       const DynamicArray<R>& array, uint32_t metaFlags) {
    schemaBeginContainer(builder, name, containerType, &array, metaFlags);
    R element;
    schemaField(builder, kSchemaElementName, element, 0);
    schemaEndContainer(builder);
}

template <TransferRecord R>
void schemaField(SchemaTreeBuilder& builder, const char* name, const DynamicArray<R>& array, uint32_t metaFlags) {
    schemaRecordArray(builder, name, kSchemaVectorType, array, metaFlags);
}

// A missing field keeps the array as it is.
template <TransferRecord R>
void convertRecordArray(ConvertingReader& reader, const char* name, const char* containerType,
                        DynamicArray<R>& array) {
    uint32_t count = 0;
    if (!convertBeginContainer(reader, name, containerType, &count)) return;
    array.clear();
    array.resize(static_cast<int32_t>(count));
    for (R& record : array) convertField(reader, kSchemaElementName, record);
    convertEndContainer(reader);
}

template <TransferRecord R>
void convertField(ConvertingReader& reader, const char* name, DynamicArray<R>& array) {
    convertRecordArray(reader, name, kSchemaVectorType, array);
}

}  // namespace engine
