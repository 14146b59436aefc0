#pragma once
// The byte layout of block-compressed containers: one file holding many files,
// whose content (the files end to end) is cut into blocks, each stored or
// compressed with its own method. A block table finds any byte range, a
// directory names the files and their ranges of the content.
//
// Every integer is big-endian (a 64-bit value as its high word, then its low
// word); every text ends with a NUL and has no length in front. Four kinds are
// read, told apart by the signature text; only the current kind is written.
// Positions count from the container's first byte, which may lie inside a
// larger file.
//
// The parsers answer kParseOk, kParseShort (the data ended early or a read
// failed) or kParseUnsupported (not a container this code reads). They report
// nothing: the reader reports what the container was. Every count and text is
// bounded by the bytes left in the input, so a claim the input cannot hold
// fails before anything is sized for it. Any thread; no shared state.

#include <cstddef>
#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/containers/EngineString.h"
#include "core/io/Compression.h"

namespace engine::vfs {
class VfsFile;
}

namespace engine::containers {

class ContainerInput;

constexpr int kParseOk = 0;
constexpr int kParseShort = 1;
constexpr int kParseUnsupported = -1;

enum class ContainerKind : uint8_t { unknown, current, legacyCompressed, legacyStored, indexed };

// The signature texts of the four kinds, and the text whose containers carry an
// 8-byte gap after the first 5 bytes of their data (that of legacyCompressed).
extern const char kCurrentSignature[];
extern const char kLegacyCompressedSignature[];
extern const char kLegacyStoredSignature[];
extern const char kIndexedSignature[];
extern const char kGapSignature[];  // 8 characters
// The header texts the writer puts in: a 5-character version text and the
// engine's 7-character version text.
extern const char kContainerVersionText[];
extern const char kEngineVersionText[];
// The extensions (6 and 12 characters) that, beside no extension at all, mark a
// legacy directory entry as an object file.
extern const char kLegacyObjectExtension[];
extern const char kLegacyObjectStreamExtension[];

constexpr uint32_t kCurrentVersion = 6;
constexpr uint32_t kIndexedVersion = 5;

// Header flags.
constexpr uint32_t kHeaderMethodMask = 0x3F;
constexpr uint32_t kHeaderHasDirectory = 0x40;
constexpr uint32_t kHeaderMetadataAtEnd = 0x80;
constexpr uint32_t kHeaderLongSignatureField = 0x100;
constexpr uint32_t kLongSignatureFieldSize = 10;

// Block flags.
constexpr uint16_t kBlockMethodMask = 0x3F;
constexpr uint16_t kBlockStreamed = 0x40;

// Directory entry flags; other bits are carried unchanged.
constexpr uint32_t kEntryFolder = 0x1;
constexpr uint32_t kEntryObjectFile = 0x4;

// On-disk sizes of the fixed parts.
constexpr uint32_t kHeaderFixedSize = 26;
constexpr uint32_t kBlockTableFixedSize = 20;
constexpr uint32_t kBlockEntrySize = 10;
constexpr uint32_t kDirectoryFixedSize = 4;
constexpr uint32_t kDirectoryEntryFixedSize = 21;
constexpr uint32_t kContentHashSize = 16;

struct ContainerHeader {
    EngineString signature{kMemFiles};
    uint32_t version = 0;
    EngineString versionText{kMemFiles};
    EngineString producerText{kMemFiles};
    uint64_t totalSize = 0;
    uint32_t metadataStoredSize = 0;  // legacy and indexed kinds: the data offset
    uint32_t metadataSize = 0;        // legacy and indexed kinds: the data offset
    uint32_t flags = 0;
    ContainerKind kind = ContainerKind::unknown;
};

struct BlockEntry {
    uint32_t uncompressedSize;
    uint32_t storedSize;
    uint16_t flags;

    CompressionMethod method() const { return flags & kBlockMethodMask; }
    bool isStreamed() const { return (flags & kBlockStreamed) != 0; }
};

struct BlockTable {
    uint8_t contentHash[kContentHashSize] = {};
    DynamicArray<BlockEntry> blocks{kMemFiles};
};

struct DirectoryEntry {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t flags = 0;
    EngineString name{kMemFiles};
};

using Directory = DynamicArray<DirectoryEntry>;

ContainerKind classifySignature(const char* text);

int readContainerSignature(ContainerInput& in, ContainerHeader* header);
int readCurrentHeader(ContainerInput& in, ContainerHeader* header);
int readLegacyHeader(ContainerInput& in, ContainerHeader* header, BlockTable* blockTable);
int readIndexedLayout(ContainerInput& in, ContainerHeader* header, BlockTable* blockTable, Directory* directory);
int readLegacyOrIndexedLayout(ContainerInput& in, ContainerHeader* header, BlockTable* blockTable,
                              Directory* directory);
int readBlockTable(ContainerInput& in, BlockTable* blockTable);
int readDirectory(ContainerInput& in, const ContainerHeader& header, Directory* directory);
int readLegacyDirectory(ContainerInput& in, Directory* directory);
// The block table, then the directory when the header says there is one.
int readMetadataTables(ContainerInput& in, const ContainerHeader& header, BlockTable* blockTable,
                       Directory* directory);
// Reads one text at the file's position and answers whether it is one of the four signatures.
bool isContainerSignature(vfs::VfsFile& file);

// The writers append to a byte array; the file forms write it in one piece.
void appendContainerHeader(DynamicArray<uint8_t>* out, const ContainerHeader& header);
void appendBlockTable(DynamicArray<uint8_t>* out, const BlockTable& blockTable);
void appendDirectory(DynamicArray<uint8_t>* out, const Directory& directory);
bool writeContainerHeader(vfs::VfsFile& file, const ContainerHeader& header);
bool writeBlockTable(vfs::VfsFile& file, const BlockTable& blockTable);
bool writeDirectory(vfs::VfsFile& file, const Directory& directory);

uint64_t containerHeaderSize(const ContainerHeader& header);
uint64_t blockTableSize(const BlockTable& blockTable);
uint64_t directorySize(const Directory& directory);
constexpr uint64_t kInvalidPosition = ~uint64_t{0};
// kInvalidPosition for a one-pass container whose totalSize is 0 (or below its metadata).
uint64_t metadataOffset(const ContainerHeader& header);
uint64_t dataOffset(const ContainerHeader& header);
uint64_t metadataEnd(const ContainerHeader& header);

// Low-level pieces.
bool readU32BE(ContainerInput& in, uint32_t* out);
bool readU64BE(ContainerInput& in, uint64_t* out);
bool readExact(ContainerInput& in, void* out, uint64_t count);
// Up to the NUL, at most `limit` characters before it (and never past the input's end).
bool readCString(ContainerInput& in, EngineString* out, uint64_t limit);
// Grows by doubling; borrowed storage is first copied into owned storage.
void appendBytes(DynamicArray<uint8_t>* out, const void* data, size_t count);
void appendU32BE(DynamicArray<uint8_t>* out, uint32_t value);
void appendU64BE(DynamicArray<uint8_t>* out, uint64_t value);
void appendCString(DynamicArray<uint8_t>* out, const char* text, uint32_t length);

}  // namespace engine::containers
