#pragma once
// Writes a schema tree as the blobs SchemaTree::readSchemaBlob reads, in the
// form the format version selects:
//   flat (10, 12 and later): u32 node count, u32 string-buffer size, the
//     24-byte nodes with their name offsets as they are, the string buffer;
//   nested (the others): per node, depth first, the type and field names as
//     zero-terminated texts, the byte size, one extra zero word in version 2,
//     the index (not in version 3), the array state and version as words, the
//     meta flags (not in version 3), the child count, then the children.
// `swapped` writes every multi-byte value in the other byte order.
//
// Appends to `out`; any thread, one tree and one array at a time.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "objects/serialize/SchemaTree.h"

namespace engine {

void writeSchemaBlob(const SchemaTree& tree, int32_t formatVersion, bool swapped, DynamicArray<uint8_t>* out);

}  // namespace engine
