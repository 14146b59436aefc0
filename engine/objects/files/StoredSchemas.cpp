/*
 * Manages the lifetime of stored schema trees and uses them to compare, read and search object
 * layouts. Trees are built by placement new in memory labelled kMemSchema, so those returned by
 * the read and copy functions belong to the caller and go back through freeStoredSchemaTree.
 */
#include "objects/files/StoredSchemas.h"

#include <cstring>
#include <new>

#include "core/memory/Memory.h"
#include "objects/model/ReflectedObject.h"
#include "objects/serialize/ConvertingReader.h"
#include "objects/serialize/SchemaTree.h"
#include "objects/serialize/SchemaTreeBuilder.h"

namespace engine {

namespace {

SchemaTree* newTree() {
    void* block = memAllocate(sizeof(SchemaTree), alignof(SchemaTree), kMemSchema, 0, ENGINE_MEM_SITE);
    return block ? new (block) SchemaTree(kMemSchema) : nullptr;
}

}  // namespace

bool readStoredSchemaTree(const uint8_t* block, uint32_t blockSize, uint32_t* offset, uint32_t formatVersion,
                          bool swapped, SchemaTree** out) {
    *out = nullptr;
    // An offset equal to the block size passes and hands the tree reader an empty range.
    if (*offset > blockSize) return false;
    SchemaTree* tree = newTree();
    if (tree == nullptr) return false;
    const uint8_t* cursor = block + *offset;
    // The reader advances a local cursor, so on failure the caller's offset keeps its value and
    // the half-read tree is freed.
    if (!tree->readSchemaBlob(&cursor, block + blockSize, static_cast<int32_t>(formatVersion), swapped)) {
        freeStoredSchemaTree(tree);
        return false;
    }
    *offset = static_cast<uint32_t>(cursor - block);
    *out = tree;
    return true;
}

SchemaTree* copyStoredSchemaTree(const SchemaTree* tree) {
    if (tree == nullptr) return nullptr;
    void* block = memAllocate(sizeof(SchemaTree), alignof(SchemaTree), kMemSchema, 0, ENGINE_MEM_SITE);
    return block ? new (block) SchemaTree(*tree) : nullptr;
}

void freeStoredSchemaTree(SchemaTree* tree) {
    if (tree == nullptr) return;
    // Placement new needs this explicit destructor call before the block is released under its
    // label.
    tree->~SchemaTree();
    memFree(tree, kMemSchema);
}

bool matchesRuntimeLayout(ReflectedObject* object, uint32_t flags, const SchemaTree* stored) {
    if (stored == nullptr) return false;
    SchemaTree generated(kMemSchema);
    generateSchemaForObject(object, &generated, flags);
    // The comparison walks the trees without changing them.
    return typeTreesEqual(generated.root(), const_cast<SchemaTree*>(stored)->root());
}

uint32_t readObjectThroughSchema(ReflectedObject* object, const SchemaTree* stored, uint32_t flags,
                                 MemoryLabel label, PageSource* source, uint32_t start, uint32_t size) {
    ConvertingReader reader;
    PagedStream& stream = reader.prepare(const_cast<SchemaTree*>(stored)->root(), start, size, flags, label);
    stream.attach(source, start, size);
    // Defaults go in before the transfer, so a field it does not write holds its default and not
    // an earlier value.
    object->resetToDefaults();
    transferSafeReadAsRoot(object, reader);
    // The detached position counts from the source's beginning: start 100 and end 160 give 60
    // bytes.
    return stream.detach() - start;
}

bool findTopLevelFieldOffset(const SchemaTree* tree, const char* name, uint32_t* offset) {
    if (tree == nullptr) return false;
    SchemaTreeIterator root = const_cast<SchemaTree*>(tree)->root();
    if (!root) return false;
    uint32_t running = 0;
    for (SchemaTreeIterator field = root.firstChild(); field; field = field.nextSibling()) {
        const SchemaNode& node = field.node();
        // Tested before the name, so a variable-size field fails the search even if it is the one
        // wanted.
        if (node.byteSize == -1) return false;
        if (std::strcmp(field.fieldName(), name) == 0) {
            *offset = running;
            return true;
        }
        running += static_cast<uint32_t>(node.byteSize);
        // The running offset is what gets rounded: fields of 4 and 1 bytes, the second flagged,
        // give 4, then 5, then 8 for the next field.
        if (node.metaFlags & kMetaAlignAfter) running = (running + 3u) & ~3u;
    }
    return false;
}

}  // namespace engine
