#pragma once
// GI data files: the library's versioned records and their array blocks, the
// three containers of our own (a sized payload, a cell grid and a hash list),
// the names of the files and the loaders that turn (folder, hash) into a record.
//
// Every number in a file is little-endian. Record files start with the magic
// word kGIRecordMagic and their version; an array block is {uint16 first tag,
// uint16 second tag, int32 byte size N, N bytes}. The containers:
//   sized payload  int32 N, then N bytes
//   cell grid      int32 width, int32 height, width x height cells of 4 bytes
//   hash list      int32 count, count entries of 16 bytes
// Stored sizes and counts are checked against the bytes left in the stream
// before anything is allocated for them; a size that does not fit is reported
// with the file's name.
//
// Readers run on the loading thread; the records they return are owned by the
// caller (the data store) and freed with the library's allocator.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/hash/Hash128.h"
#include "core/memory/LabelAllocator.h"
#include "files/vfs/VfsFile.h"
#include "gi/library/GILibrary.h"

namespace engine::gi {

// Selection masks the loaders pass.
constexpr uint32_t kGIRecordV16LoadMask = 255;
constexpr uint32_t kGIRecordV37LoadMask = 4;
constexpr uint32_t kGIRecordV30LoadMask = 255;

GIRecordV12* readGIRecordV12(GIStream& stream);
GIRecordV16* readGIRecordV16(GIStream& stream, uint32_t mask);
GIRecordV37* readGIRecordV37(GIStream& stream, uint32_t mask);
GIRecordV30* readGIRecordV30(GIStream& stream, uint32_t mask);
// Null for a stored size of 0 or less.
void* readGISizedPayload(GIStream& stream);
// False when the stream ended, or the size does not fit in the bytes left (reported).
bool readGIBlobArray(GIBlobArray* block, GIStream& stream);
bool skipGIBlobArray(GIStream& stream);

// Frees the payloads and the record and clears the pointer; null does nothing.
void destroyGIRecordV12(GIRecordV12** record);
void destroyGIRecordV16(GIRecordV16** record);
void destroyGIRecordV37(GIRecordV37** record);
void destroyGIRecordV30(GIRecordV30** record);

struct GICellGrid {
    uint32_t* cells;  // width x height, row by row; null without cells
    int32_t width;
    int32_t height;

    // Null when the cells cannot be allocated or the size is negative.
    static GICellGrid* create(int32_t width, int32_t height);
    bool read(GIStream& stream);
    static void destroy(GICellGrid* grid);
};

struct GIHashList {
    DynamicArray<Hash128> entries;

    static GIHashList* create();
    bool read(GIStream& stream);
    static void destroy(GIHashList* list);
};

enum class GIDataKind : int32_t {
    RecordV16 = 0,
    SizedPayload,
    RecordV12,
    RecordV37,
    LibraryObject,
    CellGrid,
    RecordV30,
    HashList,
};
constexpr int32_t kGIDataKindCount = 8;

const char* giDataExtension(GIDataKind kind);
bool giDataKindHasVariant(GIDataKind kind);
// The variant texts by code: 0, then 1 and -1, then 5, then every other code.
const char* giVariantSuffix(int32_t code);
constexpr char kGIExtensionSeparator = '.';
// A folder starting with this text has a fallback: itself without its last two
// path components, joined with kGIFallbackFolderName.
constexpr const char* kGIFallbackPrefix = "Baked/";
constexpr const char* kGIFallbackFolderName = "GIDefault";
StdString giFallbackFolder(const char* folder);

// "<first two digits>/<32 digits>.<extension>".
StdString giDataFileName(const Hash128& hash, const char* extension);
// The extension of a kind with the variant suffix when it carries one.
StdString giDataExtensionWithVariant(GIDataKind kind, int32_t variantCode);
StdString joinDataPath(const char* folder, const char* name);
bool openGIDataFile(vfs::VfsFile& file, const char* folder, const char* name, bool quiet);

// One loader per kind, all of this shape; `outRecord` receives the record (a
// GIRecordV16*, void* payload, ... GIHashList* by kind). False, with a report
// naming the file unless quiet, when the file is missing or does not read; the
// out record is then null.
bool loadGIDataAsset(GIDataKind kind, void** outRecord, const char* folder, const Hash128& hash, int32_t variantCode,
                     bool quiet);
// Frees a record of the kind as the store does; null does nothing.
void destroyGIDataAsset(GIDataKind kind, void* record);

}  // namespace engine::gi
