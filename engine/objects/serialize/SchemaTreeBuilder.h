#pragma once
// The schema archive: runs a class's transfer over a live object and records a
// node for every field it visits, so the tree describes the layout the
// streamed kinds produce for that class. Transfers call these operations in
// the order their streamed forms read and write the fields.
//
// Node values: a field whose address lies inside the object records its byte
// offset (the difference taken as a signed 32-bit value); one inside the second
// range (the script-side data of script components) records its offset with
// bit 31 set; temporaries on the stack record nothing.
//
// Built on the stack for one generation; the tree is the caller's. One thread.

#include <cstdint>

#include "objects/serialize/SchemaTree.h"

namespace engine {

class ReflectedObject;

class SchemaTreeBuilder {
public:
    uint32_t flags = 0;
    uint32_t reserved[2] = {0, 0};
    SchemaTree* tree = nullptr;
    SchemaTreeIterator current;  // the node opened last and not yet closed; end before the first
    const void* objectBase = nullptr;
    int32_t objectSize = 0;
    const void* secondBase = nullptr;
    int32_t secondSize = 0;
    int32_t nextIndex = 0;
    int32_t runningOffset = 0;  // rounded up to 4 by align; transfers may read and adjust it

    SchemaTreeBuilder(uint32_t archiveFlags, SchemaTree* target, const void* object, int32_t size)
        : flags(archiveFlags), tree(target), objectBase(object), objectSize(size) {}

    // The first node opened becomes the tree's root; later ones are children of
    // `current` with the parent's flags (without kMetaAlignInside) added.
    void beginNode(const char* fieldName, const char* typeName, const void* address, uint32_t metaFlags);
    // Adds the closed node's size to its parent's (-1 when either is variable)
    // and passes kMetaAlignInside up.
    void endNode();
    void endNodeVariable();
    void setVersion(int32_t version) { current.node().version = static_cast<uint16_t>(version); }
    void setByteSize(int32_t size) { current.node().byteSize = size; }
    // The stream aligns here: the last child of `current` gets kMetaAlignAfter
    // and `current` kMetaAlignInside. Marks nothing without an open child.
    void align();
    // Opens an array node with its count child; the caller adds the element
    // node and closes the array with endNodeVariable.
    void arrayNode(const char* fieldName, const char* typeName, const void* countAddress, uint32_t metaFlags);
    // A whole byte-vector field: the array node, its count and byte element, then align.
    void vectorNode(const char* fieldName, uint32_t metaFlags);
    void setSecondRange(const void* base, int32_t size) {
        secondBase = base;
        secondSize = size;
    }
};

// A fresh tree for the object's class, through its schema transfer wrapped in
// the root node. Script components describe their script-side data as the
// second range when the script runtime is installed.
void generateSchemaForObject(ReflectedObject* object, SchemaTree* tree, uint32_t flags);
// The schema slot as a top-level record: the root node (the root field name and
// the class's name) around the class's transfer.
void transferSchemaAsRoot(ReflectedObject* object, SchemaTreeBuilder& builder);

}  // namespace engine
