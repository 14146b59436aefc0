#pragma once
// The object file format: the 20-byte big-endian header, the versions the
// runtime reads, the accepted target platforms, the class fix-ups, and the
// in-memory records of the metadata's type, object, script-reference and
// external-file tables.
//
// Layout of a file (offsets relative to the start of its byte range):
//   header (20 bytes, big-endian)
//   versions 9 and above: metadata (metadata size bytes) at 20, objects after it
//   versions below 9:     objects first; the last metadata size bytes are the
//                         endian flag (1 byte) and the metadata
// The metadata and the objects are little-endian (endian flag 0) or big-endian (1).

#include <cstdint>

#include "core/hash/Hash128.h"
#include "core/memory/LabelAllocator.h"
#include "objects/model/ClassDescriptor.h"

namespace engine {

class SchemaTree;

constexpr uint32_t kObjectFileHeaderSize = 20;
constexpr uint32_t kNewestObjectFileVersion = 17;
constexpr uint32_t kRefusedObjectFileVersion = 1;
constexpr uint32_t kRefusedMetadataSize = 0xffffffffu;

// Where items of the metadata appear, by format version.
constexpr uint32_t kVersionProducerText = 7;       // producer version text
constexpr uint32_t kVersionTargetPlatform = 8;     // target platform
constexpr uint32_t kVersionLeadingMetadata = 9;    // metadata after the header, endian flag in it
constexpr uint32_t kVersionObjectScriptIndex = 11; // script index in object entries, script reference table
constexpr uint32_t kVersionTreesFlag = 13;         // trees-present byte, type hashes; the skipped word ends
constexpr uint32_t kVersionWidePathIds = 14;       // 64-bit path ids aligned to 4
constexpr uint32_t kVersionObjectVariant = 15;     // variant flag in object entries (15 and 16)
constexpr uint32_t kVersionTypeClassIds = 16;      // type entries with class id and variant; objects by type index
constexpr uint32_t kVersionTypeScriptIndex = 17;   // type entries carry the script index
constexpr uint32_t kVersionExternalIdentifier = 5; // external identifier and kind; trailing skipped text
constexpr uint32_t kVersionExternalSkippedText = 6;

// Open results of ObjectFileReader::open and of the manager's file entries.
constexpr int32_t kObjectFileOpen = 0;
constexpr int32_t kObjectFileRefused = -1;
constexpr int32_t kObjectFileTooNew = 1;

// Archive flags of the reader (beyond those of ArchiveFlags.h).
constexpr uint32_t kReaderFlagsAlwaysSet = 0x100;
constexpr uint32_t kReaderBuiltinResourceFile = 0x1000000;
// The aux flags of objects read from a built-in resource file: bits 0-5 set, bit 6 clear.
constexpr uint32_t kBuiltinResourceAuxFlags = 63;

constexpr int32_t kAcceptedPlatformCount = 12;
constexpr int32_t kAcceptedPlatforms[kAcceptedPlatformCount] = {2, 3, 4, 5, 6, 7, 17, 19, 21, 24, 25, 27};

// Stored class ids the runtime reads as another class.
struct ClassFixUp {
    ClassId stored;
    ClassId used;
};
constexpr ClassId kScriptComponentClassId = 114;
constexpr ClassId kBuiltinScriptComponentClassId = 218;
constexpr int32_t kClassFixUpCount = 4;
constexpr ClassFixUp kClassFixUps[kClassFixUpCount] = {{241, 240}, {243, 273}, {245, 272}, {1012, 1011}};

// The header as stored: four big-endian words and the endian flag.
struct ObjectFileHeader {
    uint32_t metadataSize;
    uint32_t fileSize;
    uint32_t formatVersion;
    uint32_t dataOffset;
    uint8_t endianFlag;
    uint8_t reserved[3];
};
static_assert(sizeof(ObjectFileHeader) == kObjectFileHeaderSize, "the object file header is 20 bytes");

// Layout states of a type.
constexpr int32_t kLayoutNotCompared = -1;
constexpr int32_t kLayoutEqual = 0;
constexpr int32_t kLayoutDifferent = 1;

struct ObjectTypeEntry {
    ClassId classId = -1;                        // -1 = none (a script-defined type)
    const ClassDescriptor* descriptor = nullptr; // null when the class is unknown
    uint32_t scriptHash[4] = {0, 0, 0, 0};
    uint32_t typeHash[4] = {0, 0, 0, 0};
    uint8_t variantFlag = 0;
    uint8_t comparable = 1;         // 0: always read through the stored tree
    int16_t scriptTypeIndex = -1;   // into the script reference table
    SchemaTree* schemaTree = nullptr;  // owned, label kMemSchema
    int32_t layoutState = kLayoutNotCompared;

    bool hasTypeHash() const { return (typeHash[0] | typeHash[1] | typeHash[2] | typeHash[3]) != 0; }
};

struct ObjectTableEntry {
    int64_t pathId;
    uint32_t byteStart;  // data offset added, relative to the start offset
    uint32_t byteSize;
    int32_t typeIndex;
};

struct ScriptReferenceEntry {
    int32_t fileId;
    int32_t reserved;
    int64_t pathId;
};
static_assert(sizeof(ScriptReferenceEntry) == 16, "script references are 16-byte elements");

struct ExternalFileEntry {
    Hash128 identifier;
    int32_t kind = 0;
    StdString path;
};

}  // namespace engine
