#pragma once
// What the object-file reader asks of the schema library: the stored schema
// trees of a file's types (read from the metadata, copied, freed), the one
// comparison of a stored tree with the runtime's own layout of a class, the
// converting read of an object whose stored layout differs, and the walk over
// a tree's top-level fields that finds the script reference of old files.
//
// Threads: called under the object-file manager's main mutex, like the reader.

#include <cstdint>

#include "core/memory/MemoryLabel.h"

namespace engine {

class PageSource;
class ReflectedObject;
class SchemaTree;

// Reads the tree blob that starts at *offset in the metadata block, in the
// file's format version and byte order; *offset moves past it. False when the
// blob does not read (the file is then refused, without a report).
bool readStoredSchemaTree(const uint8_t* block, uint32_t blockSize, uint32_t* offset, uint32_t formatVersion,
                          bool swapped, SchemaTree** out);
// A copy under kMemSchema; null for null.
SchemaTree* copyStoredSchemaTree(const SchemaTree* tree);
// Null is ignored.
void freeStoredSchemaTree(SchemaTree* tree);

// Generates the object's own tree with `flags` and compares it with the stored one.
bool matchesRuntimeLayout(ReflectedObject* object, uint32_t flags, const SchemaTree* stored);

// Resets the object to its defaults and reads [start, start + size) of the
// source through the stored tree. Returns the bytes consumed.
uint32_t readObjectThroughSchema(ReflectedObject* object, const SchemaTree* stored, uint32_t flags,
                                 MemoryLabel label, PageSource* source, uint32_t start, uint32_t size);

// The walk of a type's top-level fields for a field named `name`: the running
// byte offset of that field, or false at a field of variable size or when no
// field has the name. Sizes of fields whose meta flags carry 0x4000 round up to 4.
bool findTopLevelFieldOffset(const SchemaTree* tree, const char* name, uint32_t* offset);

}  // namespace engine
