/*
 * Serializes a schema tree into one of two layouts, chosen by the format version. The flat layout
 * dumps the node array and string buffer as stored, while the nested one walks the tree
 * recursively and spells out each name. Both go through one small byte appender that applies the
 * byte order, so neither layout handles swapping itself.
 */
#include "schema/SchemaBlobWriter.h"

#include <cstring>

#include "objects/serialize/ByteSwap.h"

namespace engine {

namespace {

// Appends to an array it does not own, which must outlive it. Swapping happens per value in u16
// and u32; bytes and text go out unchanged.
class BlobBytes {
public:
    BlobBytes(DynamicArray<uint8_t>* out, bool swapped) : out_(out), swapped_(swapped) {}

    void bytes(const void* data, size_t count) {
        const uint8_t* at = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < count; ++i) out_->push_back(at[i]);
    }
    void u16(uint16_t value) {
        if (swapped_) value = swapBytes16(value);
        bytes(&value, 2);
    }
    void u32(uint32_t value) {
        if (swapped_) value = swapBytes32(value);
        bytes(&value, 4);
    }
    void i32(int32_t value) { u32(static_cast<uint32_t>(value)); }
    // The added 1 includes the terminating zero, so an empty name still takes one byte.
    void text(const char* value) { bytes(value, std::strlen(value) + 1); }

private:
    DynamicArray<uint8_t>* out_;
    bool swapped_;
};

// Field order and widths make up the 24 bytes of a node: 2 + 1 + 1 + five words of 4.
void writeFlat(const SchemaTree& tree, BlobBytes& blob) {
    blob.u32(static_cast<uint32_t>(tree.nodes.size()));
    blob.u32(static_cast<uint32_t>(tree.strings.size()));
    for (const SchemaNode& node : tree.nodes) {
        blob.u16(node.version);
        blob.bytes(&node.depth, 1);
        blob.bytes(&node.isArray, 1);
        // Name offsets are not remapped, so the string buffer below must follow unmodified.
        blob.i32(node.typeName);
        blob.i32(node.fieldName);
        blob.i32(node.byteSize);
        blob.i32(node.index);
        blob.u32(node.metaFlags);
    }
    if (!tree.strings.empty()) blob.bytes(tree.strings.data(), static_cast<size_t>(tree.strings.size()));
}

// After the two names, version 3 writes four words (size, array state, version, child count) and
// version 2 writes seven.
void writeNested(SchemaTreeIterator node, int32_t formatVersion, BlobBytes& blob) {
    const SchemaNode& stored = node.node();
    blob.text(node.typeName());
    blob.text(node.fieldName());
    blob.i32(stored.byteSize);
    if (formatVersion == 2) blob.i32(0);
    if (formatVersion != 3) blob.i32(stored.index);
    blob.i32(stored.isArray);
    blob.i32(stored.version);
    if (formatVersion != 3) blob.u32(stored.metaFlags);
    uint32_t children = 0;
    // The count precedes the children in the blob, so the siblings are walked once to count and
    // again to write.
    for (SchemaTreeIterator child = node.firstChild(); child; child = child.nextSibling()) ++children;
    blob.u32(children);
    for (SchemaTreeIterator child = node.firstChild(); child; child = child.nextSibling()) {
        writeNested(child, formatVersion, blob);
    }
}

}  // namespace

void writeSchemaBlob(const SchemaTree& tree, int32_t formatVersion, bool swapped, DynamicArray<uint8_t>* out) {
    BlobBytes blob(out, swapped);
    if (isFlatSchemaBlobVersion(formatVersion)) {
        writeFlat(tree, blob);
        return;
    }
    // Iterators only read here.
    SchemaTreeIterator root = const_cast<SchemaTree&>(tree).root();
    // An empty tree appends nothing here, whereas the flat form still writes its two zero counts.
    if (root) writeNested(root, formatVersion, blob);
}

}  // namespace engine
