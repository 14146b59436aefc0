#pragma once
// Transfers of a list of standard strings (StringList) in every archive kind:
// a u32 count, then each string as its u32 length and characters, padded to a
// multiple of 4 bytes. Settings classes store their name lists this way.

#include <cstdint>

#include "core/text/StringUtils.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaTransfers.h"

namespace engine {

template <bool Swapped>
void readField(ArchiveReader& reader, StringList& strings) {
    const uint32_t count = readStoredCount<Swapped>(reader);
    strings.clear();
    // Each element holds at least its length word.
    if (!acceptStoredCount(reader, count, 4, "string list")) return;
    strings.resize(count);
    for (StdString& text : strings) {
        readField<Swapped>(reader, text);
        reader.align4();
    }
}

// The list's streamed write: the count, then each string and its padding.
void writeStringVector(ArchiveWriter& writer, const StringList& strings);
inline void writeField(ArchiveWriter& writer, const StringList& strings) { writeStringVector(writer, strings); }

// A vector node whose string element aligns after its characters.
void schemaField(SchemaTreeBuilder& builder, const char* name, const StringList& strings, uint32_t metaFlags);

// Absent: the list keeps its entries; present: it takes the stored strings.
void convertField(ConvertingReader& reader, const char* name, StringList& strings);

}  // namespace engine
