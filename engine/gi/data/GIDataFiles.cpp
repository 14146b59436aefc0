/*
 * Locates GI data files by hash, kind and variant, and parses them into heap objects that the
 * caller owns. loadGIDataAsset builds the file name, opens it (with a second folder to try for
 * some paths), wraps it in a stream and lets readKind choose the parser. Sizes stored in a file
 * are compared with the bytes left in the stream before memory is allocated for them.
 * destroyGIDataAsset must be given the kind used for loading, because the objects come from
 * different allocators and need different clean-up.
 */
#include "gi/data/GIDataFiles.h"

#include <cstring>
#include <new>

#include "core/io/FileHelpers.h"
#include "core/log/Report.h"
#include "core/text/Format.h"
#include "files/vfs/FileSystemBackend.h"
#include "gi/data/GIFileStream.h"

namespace engine::gi {
namespace {

constexpr MemoryLabel kGIMemoryLabel = kMemProbeSets;
constexpr uint32_t kOpenFlags = 3;

// Reports and nothing more; the callers do the refusing.
void reportOversize(GIStream& stream, const char* what, uint64_t bytes) {
    StdString text = formatString("GI data file '%s': %s needs %llu bytes, but only %llu are left in the file",
                                  stream.name(), what, static_cast<unsigned long long>(bytes),
                                  static_cast<unsigned long long>(stream.bytesLeft()));
    reportError(text.c_str(), kGIErrorBadData, __FILE__, __LINE__, kReportError, 0);
}

// A block head is 8 bytes: two 2-byte tags, then a 4-byte signed size. The fields are zeroed first
// so that a head missing from the file reads as an empty block, and all three reads are attempted
// even after one fails.
bool readHead(GIBlobArray* block, GIStream& stream) {
    block->payload = nullptr;
    block->firstTag = block->secondTag = 0;
    block->size = 0;
    bool ok = stream.read(&block->firstTag, 2, 1) == 1;
    ok = stream.read(&block->secondTag, 2, 1) == 1 && ok;
    ok = stream.read(&block->size, 4, 1) == 1 && ok;
    return ok;
}

// Works on partly filled records because readRecord zeroes the block table beforehand. Resetting
// the entries keeps a freed payload pointer from being used again.
void freeBlocks(GIBlobArray* blocks, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        giLibraryFree(blocks[i].payload, __FILE__, __LINE__, "GI block");
        blocks[i] = GIBlobArray{nullptr, 0, 0, 0};
    }
}

// Ended means the data ran out, which readRecord leaves to its final stream check. Refused stops
// its loop at once and has already been reported, so no second message follows.
enum class BlockRead { Read, Ended, Refused };

// Refused: the stored size does not fit in the bytes left, or no memory (reported).
BlockRead readBlock(GIBlobArray* block, GIStream& stream) {
    if (!readHead(block, stream)) return BlockRead::Ended;
    // A size of zero or less is a valid empty block with a null payload.
    if (block->size <= 0) return BlockRead::Read;
    if (static_cast<uint64_t>(block->size) > stream.bytesLeft()) {
        reportOversize(stream, "an array block", static_cast<uint64_t>(block->size));
        // Keeps the size in step with the null payload.
        block->size = 0;
        return BlockRead::Refused;
    }
    void* payload = giLibraryAllocate(static_cast<size_t>(block->size), 16, __FILE__, __LINE__, "GI block");
    if (!payload) {
        giLibraryReportError(kGIErrorBadData, "GI record '%s': no memory for a block of %d bytes", stream.name(),
                             block->size);
        return BlockRead::Refused;
    }
    // The payload is attached before it is read, so after a short read the block still owns it and
    // freeBlocks can release it.
    block->payload = payload;
    return stream.read(payload, 1, static_cast<size_t>(block->size)) == static_cast<size_t>(block->size)
               ? BlockRead::Read
               : BlockRead::Ended;
}

// Which of a record's blocks a mask selects (bit 0 = always).
template <typename Record>
bool blockSelected(int32_t index, uint32_t mask);
// This layout has no optional blocks, which is why its reader passes a mask of 0.
template <>
bool blockSelected<GIRecordV12>(int32_t, uint32_t) { return true; }
template <>
bool blockSelected<GIRecordV16>(int32_t index, uint32_t mask) {
    // Entry 0 is a placeholder, as block 0 is let through by the index test. A mask of 0x0A takes
    // blocks 0, 1 and 2 and skips block 3.
    static constexpr uint32_t bits[4] = {0, 0x02, 0x08, 0x10};
    return index == 0 || (mask & bits[index]) != 0;
}
template <>
bool blockSelected<GIRecordV37>(int32_t index, uint32_t mask) {
    // The bits don't follow block order: block 1 needs 0x04 and block 2 needs 0x01.
    static constexpr uint32_t bits[3] = {0, 0x04, 0x01};
    return index == 0 || (mask & bits[index]) != 0;
}
template <>
bool blockSelected<GIRecordV30>(int32_t index, uint32_t mask) {
    // Here even the first block is optional. A mask of 0x06 takes blocks 2 and 3 alone.
    static constexpr uint32_t bits[5] = {0x01, 0x08, 0x02, 0x04, 0x10};
    return (mask & bits[index]) != 0;
}

// Reads magic, version, a fixed-size header and then the blocks in stored order. The result is
// either a complete record or null with everything freed again.
template <typename Record>
Record* readRecord(GIStream& stream, uint32_t mask) {
    uint32_t magic = 0;
    uint32_t version = 0;
    stream.read(&magic, 4, 1);
    stream.read(&version, 4, 1);
    if (magic != kGIRecordMagic) {
        giLibraryReportError(kGIErrorBadData, "'%s' is not a GI record (magic %08X)", stream.name(), magic);
        return nullptr;
    }
    // A version mismatch returns null without a report of its own, unlike a wrong magic. Nothing
    // has been allocated yet, so there is nothing to free.
    if (version != Record::kVersion) return nullptr;
    void* memory = giLibraryAllocate(sizeof(Record), alignof(Record), __FILE__, __LINE__, "GI record");
    if (!memory) return nullptr;
    Record* record = new (memory) Record;
    // The header gets its defaults before the file's bytes are laid over it: 0xFF bytes for V12
    // and V16, the library's own initialisation for the other kinds.
    if constexpr (Record::kKind == GIRecordKind::V12 || Record::kKind == GIRecordKind::V16) {
        std::memset(record->header, 0xFF, sizeof(record->header));
    } else {
        giLibraryInitRecord(Record::kKind, record);
    }
    // Must come before the first block is read: if the loop stops early, freeBlocks still walks
    // the whole table and has to find null payloads in it.
    std::memset(record->blocks, 0, sizeof(record->blocks));
    // The count isn't checked here; the isOk test after the blocks decides whether the record is
    // kept.
    stream.read(record->header, sizeof(record->header), 1);
    // This hook sees the header while the blocks are still empty; the final hook below runs once
    // they are filled.
    if constexpr (Record::kKind != GIRecordKind::V12) giLibraryRecordHeaderHook(Record::kKind, 0, record);
    bool fits = true;
    for (int32_t i = 0; i < Record::kBlockCount && fits; ++i) {
        if (blockSelected<Record>(i, mask)) {
            fits = readBlock(&record->blocks[i], stream) != BlockRead::Refused;
        } else {
            // An unselected block is still stored in the file, so its bytes must be stepped over
            // or the next head would be read from the middle of its payload.
            skipGIBlobArray(stream);
        }
    }
    if (fits && stream.isOk()) {
        giLibraryRecordFinalHook(Record::kKind, 0, record);
        return record;
    }
    // A refused block has already produced a message, so this one is kept for data that ran out.
    if (fits) giLibraryReportError(kGIErrorBadData, "GI record '%s' ends early", stream.name());
    freeBlocks(record->blocks, Record::kBlockCount);
    giLibraryFree(record, __FILE__, __LINE__, "GI record");
    return nullptr;
}

// Accepts a null argument or a null record, and nulls the caller's pointer, so a repeated call
// does nothing.
template <typename Record>
void destroyRecord(Record** record) {
    if (!record || !*record) return;
    // The payload pointers live inside the record, so they are freed before it.
    freeBlocks((*record)->blocks, Record::kBlockCount);
    giLibraryFree(*record, __FILE__, __LINE__, "GI record");
    *record = nullptr;
}

// Adapts destroyRecord to an untyped pointer. The pointer nulled is the local copy; the caller's
// own is unchanged.
template <typename Record>
void destroyRecordAt(void* record) {
    auto* typed = static_cast<Record*>(record);
    destroyRecord(&typed);
}

}  // namespace

// Ended and refused both give false. After a short read the block still holds its allocated
// payload, which the caller has to free.
bool readGIBlobArray(GIBlobArray* block, GIStream& stream) { return readBlock(block, stream) == BlockRead::Read; }

// The result speaks for the head alone; the seek over the payload isn't checked.
bool skipGIBlobArray(GIStream& stream) {
    GIBlobArray block;
    bool ok = readHead(&block, stream);
    if (block.size > 0) stream.seek(stream.tell() + static_cast<uint64_t>(block.size));
    return ok;
}

GIRecordV12* readGIRecordV12(GIStream& stream) { return readRecord<GIRecordV12>(stream, 0); }
GIRecordV16* readGIRecordV16(GIStream& stream, uint32_t mask) { return readRecord<GIRecordV16>(stream, mask); }
GIRecordV37* readGIRecordV37(GIStream& stream, uint32_t mask) { return readRecord<GIRecordV37>(stream, mask); }
GIRecordV30* readGIRecordV30(GIStream& stream, uint32_t mask) { return readRecord<GIRecordV30>(stream, mask); }

void destroyGIRecordV12(GIRecordV12** record) { destroyRecord(record); }
void destroyGIRecordV16(GIRecordV16** record) { destroyRecord(record); }
void destroyGIRecordV37(GIRecordV37** record) { destroyRecord(record); }
void destroyGIRecordV30(GIRecordV30** record) { destroyRecord(record); }

// Layout: a 4-byte size, then that many bytes. The size isn't handed back, and an empty payload
// gives null just as a failure does, so loadGIDataAsset counts it as unreadable.
void* readGISizedPayload(GIStream& stream) {
    int32_t size = 0;
    stream.read(&size, 4, 1);
    if (size <= 0) return nullptr;
    if (static_cast<uint64_t>(size) > stream.bytesLeft()) {
        reportOversize(stream, "a sized payload", static_cast<uint64_t>(size));
        return nullptr;
    }
    void* payload = giLibraryAllocate(static_cast<size_t>(size), 16, __FILE__, __LINE__, "GI payload");
    if (!payload) return nullptr;
    stream.read(payload, 1, static_cast<size_t>(size));
    if (!stream.isOk()) {
        giLibraryFree(payload, __FILE__, __LINE__, "GI payload");
        return nullptr;
    }
    // Runs on complete payloads only, after the stream check has passed.
    giLibrarySizedPayloadHook(0, payload);
    return payload;
}

// Makes a grid with all cells zero. A grid without cells, such as the 0 x 0 one readKind starts
// from, is valid and has a null cell pointer.
GICellGrid* GICellGrid::create(int32_t width, int32_t height) {
    if (width < 0 || height < 0) return nullptr;
    auto* grid = static_cast<GICellGrid*>(
        memAllocate(sizeof(GICellGrid), 16, kGIMemoryLabel, kAllocQuiet, __FILE__, __LINE__));
    if (!grid) return nullptr;
    *grid = GICellGrid{nullptr, width, height};
    uint64_t cells = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (cells > 0) {
        // Two non-negative 32-bit sizes times 4 still fit in 64 bits, so this comparison can't
        // wrap. It has to precede the casts to size_t.
        if (cells * 4u > SIZE_MAX / 2) {
            memFree(grid, kGIMemoryLabel);
            return nullptr;
        }
        grid->cells = static_cast<uint32_t*>(
            memAllocate(static_cast<size_t>(cells * 4u), 16, kGIMemoryLabel, kAllocQuiet, __FILE__, __LINE__));
        if (!grid->cells) {
            memFree(grid, kGIMemoryLabel);
            return nullptr;
        }
        std::memset(grid->cells, 0, static_cast<size_t>(cells * 4u));
    }
    return grid;
}

bool GICellGrid::read(GIStream& stream) {
    int32_t newWidth = 0;
    int32_t newHeight = 0;
    if (stream.read(&newWidth, 4, 1) != 1 || stream.read(&newHeight, 4, 1) != 1) return false;
    int64_t cellCount = static_cast<int64_t>(newWidth) * static_cast<int64_t>(newHeight);
    // Two negative sizes multiply to a positive count: -2 x -3 would pass as 6 cells without this
    // test.
    if (cellCount > 0 && (newWidth < 0 || newHeight < 0)) {
        StdString text = formatString("GI cell grid '%s' has a negative size %d x %d", stream.name(), newWidth,
                                      newHeight);
        reportError(text.c_str(), kGIErrorBadData, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    // With no cells to read, for instance 5 x 0, the sizes are stored as found and the cell
    // pointer is left alone.
    if (cellCount <= 0) {
        width = newWidth;
        height = newHeight;
        return true;
    }
    uint64_t bytes = static_cast<uint64_t>(cellCount) * 4u;
    // Checked before the old cells are freed, so an oversized grid leaves the existing contents
    // intact.
    if (bytes > stream.bytesLeft()) {
        reportOversize(stream, "a cell grid", bytes);
        return false;
    }
    memFree(cells, kGIMemoryLabel);
    cells = static_cast<uint32_t*>(
        memAllocate(static_cast<size_t>(bytes), 16, kGIMemoryLabel, kAllocQuiet, __FILE__, __LINE__));
    // The sizes stay 0 x 0 until the new memory is there, so a failed allocation leaves an empty
    // grid rather than sizes without cells.
    width = height = 0;
    if (!cells) return false;
    width = newWidth;
    height = newHeight;
    // After a short read the grid keeps its new sizes and memory; readKind destroys it in that
    // case.
    return stream.read(cells, 4, static_cast<size_t>(cellCount)) == static_cast<size_t>(cellCount);
}

void GICellGrid::destroy(GICellGrid* grid) {
    if (!grid) return;
    memFree(grid->cells, kGIMemoryLabel);
    memFree(grid, kGIMemoryLabel);
}

// The list itself comes from the library's allocator while its entries use their own label, so
// destroy has to run the destructor for the entries and then free the list separately.
GIHashList* GIHashList::create() {
    void* memory = giLibraryAllocate(sizeof(GIHashList), alignof(GIHashList), __FILE__, __LINE__, "GI hash list");
    if (!memory) return nullptr;
    return new (memory) GIHashList{DynamicArray<Hash128>(kMemSmallArray)};
}

bool GIHashList::read(GIStream& stream) {
    int32_t count = 0;
    if (stream.read(&count, 4, 1) != 1) return false;
    if (count < 0) {
        StdString text = formatString("GI hash list '%s' has a negative count %d", stream.name(), count);
        reportError(text.c_str(), kGIErrorBadData, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    // Entries take 16 bytes, so a count of 3 needs 48 bytes left in the stream.
    uint64_t bytes = static_cast<uint64_t>(count) * 16u;
    if (bytes > stream.bytesLeft()) {
        reportOversize(stream, "a hash list", bytes);
        return false;
    }
    entries.resizeZeroed(count, kMemSmallArray);
    // An empty list is a success and needs no read.
    if (count == 0) return true;
    return stream.read(entries.data(), 16, static_cast<size_t>(count)) == static_cast<size_t>(count);
}

void GIHashList::destroy(GIHashList* list) {
    if (!list) return;
    list->~GIHashList();
    giLibraryFree(list, __FILE__, __LINE__, "GI hash list");
}

const char* giDataExtension(GIDataKind kind) {
    // Indexed by the numeric value of the kind, so the order here must match the enum. Values
    // outside the range get an empty extension.
    static constexpr const char* extensions[kGIDataKindCount] = {"gtr", "gsp", "gis", "gsy",
                                                                 "gob", "gcg", "gps", "ghl"};
    int32_t index = static_cast<int32_t>(kind);
    return index >= 0 && index < kGIDataKindCount ? extensions[index] : "";
}

bool giDataKindHasVariant(GIDataKind kind) {
    return kind == GIDataKind::RecordV16 || kind == GIDataKind::RecordV37 || kind == GIDataKind::RecordV30;
}

// Codes 1 and -1 share one suffix, and any code not listed falls to "low".
const char* giVariantSuffix(int32_t code) {
    if (code == 0) return "full";
    if (code == 1 || code == -1) return "std";
    if (code == 5) return "lite";
    return "low";
}

// The first two hex digits double as a subfolder: a hash starting with 3f gives 3f/3f..., then the
// separator and the extension.
StdString giDataFileName(const Hash128& hash, const char* extension) {
    StdString digits = hash128ToHexString(hash);
    StdString name = digits.substr(0, 2);
    name += '/';
    name += digits;
    name += kGIExtensionSeparator;
    name += extension;
    return name;
}

// The variant code is ignored for kinds without variants. For the others, code 5 adds the
// separator and "lite".
StdString giDataExtensionWithVariant(GIDataKind kind, int32_t variantCode) {
    StdString extension = giDataExtension(kind);
    if (giDataKindHasVariant(kind) && giVariantSuffix(0)[0] != '\0') {
        extension += kGIExtensionSeparator;
        extension += giVariantSuffix(variantCode);
    }
    return extension;
}

StdString joinDataPath(const char* folder, const char* name) {
    StdString joined = folder;
    // An empty folder gets no slash, which would otherwise turn the name into a path from the
    // root.
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += name;
    // The test looks at the folder, not the joined path. Paths served by a mount are returned as
    // they are; the rest go through resolveFilePath.
    if (isPathHandledByMount(folder)) return joined;
    return resolveFilePath(joined.c_str());
}

StdString giFallbackFolder(const char* folder) {
    StdString text = folder;
    while (!text.empty() && text.back() == '/') text.pop_back();
    // Drops the last two path components: "a/b/c/" becomes "a", and the fallback name is then
    // added behind a slash. If no slash is left the whole text is erased, so "b/c" ends as the
    // fallback name alone.
    for (int32_t i = 0; i < 2; ++i) {
        size_t slash = text.rfind('/');
        text.erase(slash == StdString::npos ? 0 : slash);
        while (!text.empty() && text.back() == '/') text.pop_back();
    }
    if (!text.empty()) text += '/';
    text += kGIFallbackFolderName;
    return text;
}

// Tries the given folder first. The second folder is tried only when the path starts with the
// fallback prefix, and an error is reported only after the attempts have failed.
bool openGIDataFile(vfs::VfsFile& file, const char* folder, const char* name, bool quiet) {
    StdString path = joinDataPath(folder, name);
    if (file.openPath(path.c_str(), vfs::kFileModeRead, kOpenFlags)) return true;
    if (std::strncmp(folder, kGIFallbackPrefix, std::strlen(kGIFallbackPrefix)) == 0) {
        // The same file object is used for the second attempt, so it is closed first.
        file.close();
        StdString fallback = giFallbackFolder(folder);
        StdString second = joinDataPath(fallback.c_str(), name);
        if (file.openPath(second.c_str(), vfs::kFileModeRead, kOpenFlags)) return true;
    }
    if (!quiet) {
        StdString text = formatString("GI data file '%s' in '%s' could not be opened", name, folder);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
    }
    return false;
}

namespace {

// The returned pointer has lost its type; destroyGIDataAsset casts it back using the same kind.
// For the last three kinds an object is created first and then filled, and destroyed again if
// filling fails.
void* readKind(GIDataKind kind, GIStream& stream) {
    switch (kind) {
        case GIDataKind::RecordV16: return readGIRecordV16(stream, kGIRecordV16LoadMask);
        case GIDataKind::SizedPayload: return readGISizedPayload(stream);
        case GIDataKind::RecordV12: return readGIRecordV12(stream);
        case GIDataKind::RecordV37: return readGIRecordV37(stream, kGIRecordV37LoadMask);
        case GIDataKind::RecordV30: return readGIRecordV30(stream, kGIRecordV30LoadMask);
        case GIDataKind::LibraryObject: {
            GILibraryObject* object = giLibraryCreateObject();
            if (object && !giLibraryLoadObject(object, stream, -1)) {
                giLibraryDestroyObject(object);
                object = nullptr;
            }
            return object;
        }
        case GIDataKind::CellGrid: {
            GICellGrid* grid = GICellGrid::create(0, 0);
            if (grid && !grid->read(stream)) {
                GICellGrid::destroy(grid);
                grid = nullptr;
            }
            return grid;
        }
        case GIDataKind::HashList: {
            GIHashList* list = GIHashList::create();
            if (list && !list->read(stream)) {
                GIHashList::destroy(list);
                list = nullptr;
            }
            return list;
        }
    }
    return nullptr;
}

}  // namespace

bool loadGIDataAsset(GIDataKind kind, void** outRecord, const char* folder, const Hash128& hash, int32_t variantCode,
                     bool quiet) {
    *outRecord = nullptr;
    StdString extension = giDataExtensionWithVariant(kind, variantCode);
    StdString name = giDataFileName(hash, extension.c_str());
    vfs::VfsFile file;
    if (!openGIDataFile(file, folder, name.c_str(), quiet)) return false;
    void* record = nullptr;
    {
        GIFileStream stream(file, name.c_str());
        record = readKind(kind, stream);
    }
    file.close();
    *outRecord = record;
    if (record) return true;
    // quiet silences the messages about opening and this one; errors reported by the parsers still
    // appear.
    if (!quiet) {
        StdString text = formatString("GI data file '%s' in '%s' could not be read", name.c_str(), folder);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
    }
    return false;
}

// Null is ignored. The kind selects both the cast and the allocator, so a kind other than the one
// loaded would free the memory the wrong way.
void destroyGIDataAsset(GIDataKind kind, void* record) {
    if (!record) return;
    switch (kind) {
        case GIDataKind::RecordV16: destroyRecordAt<GIRecordV16>(record); break;
        case GIDataKind::RecordV12: destroyRecordAt<GIRecordV12>(record); break;
        case GIDataKind::RecordV37: destroyRecordAt<GIRecordV37>(record); break;
        case GIDataKind::RecordV30: destroyRecordAt<GIRecordV30>(record); break;
        case GIDataKind::SizedPayload: giLibraryFree(record, __FILE__, __LINE__, "GI payload"); break;
        case GIDataKind::LibraryObject: giLibraryDestroyObject(static_cast<GILibraryObject*>(record)); break;
        case GIDataKind::CellGrid: GICellGrid::destroy(static_cast<GICellGrid*>(record)); break;
        case GIDataKind::HashList: GIHashList::destroy(static_cast<GIHashList*>(record)); break;
    }
}

}  // namespace engine::gi
