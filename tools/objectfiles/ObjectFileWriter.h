#pragma once
// Writes object files the way the runtime's reader expects them, in every
// format version (0 to 17, and the refused 1) and both byte orders: the
// header, the metadata block (before the objects from version 9, after them
// below), and the objects, each at a multiple of 8 from the file's start
// (the streamed reader aligns absolute positions).
//
// Object bytes come from the runtime's own ArchiveWriter (writeObjectBytes),
// with references stored as {file id, path id}; big-endian bytes are the same
// values reversed one by one along the class's list of value widths.
//
// Everything the reader checks can be broken on purpose: header words,
// counts, byte ranges and raw patches are overridable, so refusal tables are
// writer edits. Test code only; single thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "objects/files/ObjectFileConstants.h"
#include "objects/model/ObjectFileManager.h"

namespace engine {
class GameEntity;
class ReflectedObject;
}

namespace engine::tools {

using Bytes = std::vector<uint8_t>;

struct WrittenType {
    int32_t classId = -1;     // version 16 on; below, the type id stands for it
    int32_t typeId = 0;       // below 16: the key object entries name
    uint8_t variantFlag = 0;  // 16 on
    int16_t scriptTypeIndex = -1;  // 17 on
    uint32_t scriptHash[4] = {0, 0, 0, 0};  // 13 on, class 114 or -1 only
    uint32_t typeHash[4] = {0, 0, 0, 0};    // 13 on
    Bytes schemaTree;  // a schema-tree blob, written when trees are present
};

struct WrittenObject {
    int64_t pathId = 0;
    int32_t type = 0;              // 16 on: type index; below: a type id
    int16_t classId = 0;           // below 16
    int16_t scriptTypeIndex = -1;  // 11 to 16
    uint8_t variantFlag = 0;       // 15 and 16
    Bytes bytes;                   // in the file's byte order
    std::optional<uint32_t> byteStart;  // relative to the data offset; default: its place
    std::optional<uint32_t> byteSize;   // default: bytes.size()
};

struct WrittenScriptReference {
    int32_t fileId = 0;
    int64_t pathId = 0;
};

struct WrittenExternal {
    std::string skippedText;  // 6 on
    uint32_t identifier[4] = {0, 0, 0, 0};
    int32_t kind = 0;
    std::string path;
};

class ObjectFileWriter {
public:
    uint32_t version = kNewestVersion;
    bool bigEndian = false;
    std::string producerText = std::string("producer\n") + kRuntimeBuildText;
    int32_t targetPlatform = 5;
    bool schemaTreesPresent = false;  // 13 on; below 13 trees are always present
    std::string trailingText;         // 5 on
    uint32_t skippedWord = 0;         // 7 to 13

    std::vector<WrittenType> types;
    std::vector<WrittenObject> objects;
    std::vector<WrittenScriptReference> scriptReferences;
    std::vector<WrittenExternal> externals;

    // Edits for refusal tables.
    std::optional<uint32_t> headerMetadataSize;
    std::optional<uint32_t> headerFileSize;
    std::optional<uint32_t> headerVersion;
    std::optional<uint32_t> headerDataOffset;
    std::optional<uint8_t> endianFlag;
    std::optional<int32_t> typeCount;
    std::optional<int32_t> objectCount;
    std::optional<int32_t> scriptReferenceCount;
    std::optional<int32_t> externalCount;
    // The metadata block is cut to this many bytes (the header still says the cut size).
    std::optional<uint32_t> metadataLength;
    // Raw bytes laid over the finished file: {offset, bytes}.
    std::vector<std::pair<uint32_t, Bytes>> patches;

    static constexpr uint32_t kNewestVersion = 17;

    // A type for the class; the type id is the class id. Returns its index.
    int32_t addType(int32_t classId, uint8_t variantFlag = 0, int16_t scriptTypeIndex = -1);
    // An object of type index `typeIndex` (the writer names it as the version needs).
    void addObject(int64_t pathId, int32_t typeIndex, Bytes bytes);
    // The reader expects the table in ascending path-id order.
    void sortObjectsByPathId();

    Bytes build() const;
    // Where build() put the metadata block and the first object (for patches and tests).
    uint32_t metadataOffset() const;
    uint32_t objectOffset(size_t index) const;

private:
    Bytes metadata() const;
    struct Layout {
        uint32_t metadataStart;
        uint32_t dataStart;
        std::vector<uint32_t> objectStarts;
        uint32_t fileSize;
    };
    Layout layout(uint32_t metadataBytes) const;
};

// Writes the object with its transferWrite through the runtime's ArchiveWriter,
// references in file form: every reference's in-memory id is looked up in
// `references` ({0, 0} when absent). Little-endian.
Bytes writeObjectBytes(ReflectedObject* object, const std::map<InstanceId, StoredObjectReference>& references = {});
// Adds root entities, each with its transform, to a scene file: entity i at
// local id 2i + 1, its transform at 2i + 2 (the object registry and its
// classes must be set up).
void addRootEntities(ObjectFileWriter& writer, int32_t entities);
// Adds live entities, each with its transform, to a scene file at the same
// local ids (entity i at 2i + 1, its transform at 2i + 2); references among
// them (parents, children, owners) are stored as those ids. The entities may
// form hierarchies; each must have a transform and no other component.
void addEntities(ObjectFileWriter& writer, const std::vector<GameEntity*>& entities);
// The runtime's schema tree of the object's class as a stored blob of the
// format version and byte order (the tools' schema-blob writer).
Bytes schemaBlobFor(ReflectedObject* object, uint32_t formatVersion, bool bigEndian);

// Reverses each value of the given widths (1, 2, 4 or 8), in order; bytes past the plan stay.
Bytes swapValues(const Bytes& bytes, const std::vector<uint8_t>& widths);

// Writes the bytes to a file; false when it cannot.
bool writeBytesToFile(const Bytes& bytes, const std::string& path);

}  // namespace engine::tools
