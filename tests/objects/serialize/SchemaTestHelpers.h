#pragma once
// Shared fixtures of the schema and converting-read tests: a record stored as
// its schema tree and streamed bytes (the layout an older build wrote), a
// converting read of such bytes into a record or an object, and trees written
// node by node.

#include <cstdint>
#include <cstring>
#include <string>

#include "core/containers/DynamicArray.h"
#include "objects/model/ReflectedObject.h"
#include "objects/serialize/ArchiveWriter.h"
#include "objects/serialize/ByteArrayPageSink.h"
#include "objects/serialize/ByteArrayPageSource.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/ConvertingTransfers.h"
#include "objects/serialize/SchemaNames.h"
#include "objects/serialize/SchemaTransfers.h"
#include "objects/serialize/SchemaTree.h"
#include "objects/serialize/SchemaTreeBuilder.h"

namespace engine::test {

// What an object file holds of one object: its class's tree and its bytes.
struct StoredObject {
    SchemaTree tree{kMemSchema};
    DynamicArray<uint8_t> bytes = DynamicArray<uint8_t>(kMemDefault);
};

// An int32, a bool and a float: the bool aligned after, as record transfers do.
struct IntBoolFloat {
    int32_t count = 0;
    bool enabled = false;
    float weight = 0;
    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("count", count);
        kind.field("enabled", enabled);
        kind.align();
        kind.field("weight", weight);
    }
};

// The record's tree (root named kSchemaRootName with the given type name) and
// its streamed bytes, little-endian.
template <typename R>
StoredObject storeRecord(R& record, const char* typeName) {
    StoredObject stored;
    SchemaTreeBuilder builder(0, &stored.tree, &record, static_cast<int32_t>(sizeof(R)));
    builder.beginNode(kSchemaRootName, typeName, &record, 0);
    SchemaKind schema{builder};
    record.transferFields(schema);
    builder.endNode();

    ByteArrayPageSink sink(&stored.bytes);
    ArchiveWriter writer(0);
    writer.stream.attach(&sink);
    StreamWriteKind write{writer};
    record.transferFields(write);
    writer.stream.finish();
    return stored;
}

// Runs `read` (given the reader, its root field open) over the stored bytes;
// returns the position the stream reached.
template <typename Read>
uint32_t readStored(StoredObject& stored, const char* typeName, uint32_t flags, Read&& read,
                    FieldRenameRegistry* renames = nullptr) {
    ConvertingReader reader;
    reader.renames = renames;
    ByteArrayPageSource source(&stored.bytes);
    const uint32_t size = static_cast<uint32_t>(stored.bytes.size());
    reader.prepare(stored.tree.root(), 0, size, flags, kMemDefault).attach(&source, 0, size);
    if (reader.beginField(kSchemaRootName, typeName, nullptr, true) != kFieldAbsent) {
        read(reader);
        reader.endField();
    }
    return reader.stream.detach();
}

template <typename R>
uint32_t convertRecord(StoredObject& stored, const char* typeName, R& record, uint32_t flags = 0,
                       FieldRenameRegistry* renames = nullptr) {
    return readStored(
        stored, typeName, flags,
        [&](ConvertingReader& reader) {
            ConvertingReadKind kind{reader};
            record.transferFields(kind);
        },
        renames);
}

// An object's converting read through its root wrapper.
inline uint32_t convertObject(StoredObject& stored, ReflectedObject* object, uint32_t flags = 0) {
    ConvertingReader reader;
    ByteArrayPageSource source(&stored.bytes);
    const uint32_t size = static_cast<uint32_t>(stored.bytes.size());
    reader.prepare(stored.tree.root(), 0, size, flags, object->getMemoryLabel()).attach(&source, 0, size);
    transferSafeReadAsRoot(object, reader);
    return reader.stream.detach();
}

// Builds a tree node by node: add(depth, field, type, size) in pre-order.
class TreeBuilder {
public:
    explicit TreeBuilder(const char* rootType = "Root") {
        tree.setFieldName(tree.root(), kSchemaRootName);
        tree.setTypeName(tree.root(), rootType);
    }
    TreeBuilder& add(uint8_t depth, const char* field, const char* type, int32_t size, uint32_t meta = 0,
                     bool isArray = false) {
        SchemaNode node = makeSchemaNode(depth);
        node.byteSize = size;
        node.metaFlags = meta;
        node.isArray = isArray ? 1 : 0;
        node.index = tree.nodes.size();
        tree.nodes.push_back(node);
        SchemaTreeIterator at{&tree, tree.nodes.size() - 1};
        tree.setFieldName(at, field);
        tree.setTypeName(at, type);
        return *this;
    }
    SchemaTree tree{kMemSchema};
};

inline std::string texts(SchemaTreeIterator node) {
    return std::string(node.fieldName()) + ":" + node.typeName();
}

}  // namespace engine::test
