#pragma once
// The archive flags every archive record carries in its first word, as this
// system sets and tests them. Further bits pass through to transfers untouched.

#include <cstdint>

namespace engine {

// References travel in file form {file id, path id}, resolved through the object-file manager.
constexpr uint32_t kArchiveFileReferences = 0x1;
// Schema generation: nodes with meta flag 0x1000 get no running index.
constexpr uint32_t kArchiveSchemaNoIndex = 0x20;
// The data is in the other byte order.
constexpr uint32_t kArchiveSwapped = 0x200;
// Schemas generated while loading; passed through to remap transfers.
constexpr uint32_t kArchiveLoadingSchema = 0x2000;
// An in-memory copy: classes carry state they otherwise leave out.
constexpr uint32_t kArchiveMemoryCopy = 0x4000;
// A read mode of the object-file reader, passed through to transfers.
constexpr uint32_t kArchiveReaderMode = 0x800000;

// Transfer meta flags the remapper's functors test.
constexpr uint32_t kMetaFollowReference = 0x40;

}  // namespace engine
