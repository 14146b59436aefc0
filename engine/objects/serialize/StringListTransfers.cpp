/*
 * Carries a string list through three archive kinds: streamed writing, schema nodes and conversion
 * by field name. All three keep the element order that the header's streamed read expects.
 */
#include "objects/serialize/StringListTransfers.h"

namespace engine {

void writeStringVector(ArchiveWriter& writer, const StringList& strings) {
    writer.writeValue(static_cast<uint32_t>(strings.size()));
    for (const StdString& text : strings) {
        writeField(writer, text);
        // Padding follows each string, not the whole list, so the next length word starts aligned:
        // 5 characters take 4 + 5 bytes and 3 of padding.
        writer.align4();
    }
}

void schemaField(SchemaTreeBuilder& builder, const char* name, const StringList& strings, uint32_t metaFlags) {
    schemaBeginContainer(builder, name, kSchemaVectorType, &strings, metaFlags);
    builder.beginNode(kSchemaElementName, kSchemaStringType, nullptr, 0);
    transferStringSchema(builder);
    builder.endNode();
    schemaEndContainer(builder);
}

void convertField(ConvertingReader& reader, const char* name, StringList& strings) {
    uint32_t count = 0;
    if (!convertBeginContainer(reader, name, kSchemaVectorType, &count)) return;
    strings.clear();
    strings.resize(count);
    for (StdString& text : strings)
        convertField(reader, kSchemaElementName, text);
    convertEndContainer(reader);
}

}  // namespace engine
