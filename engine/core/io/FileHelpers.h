#pragma once
// A small uniform file API over the installed file system (FileSystemInterface.h):
// whole-file reads and writes, existence and kind tests, folder creation,
// deletion, sizes, folder listings, and FileStream for streamed access. Path
// operations resolve the path first unless noted.
//
// Failure: every operation gives false, 0 or an empty text when no file system
// is installed (reported) or the backend refuses (not reported except where
// noted). Holds no locks; a FileStream belongs to one thread at a time.

#include <cstdint>
#include <functional>
#include <set>

#include "core/memory/LabelAllocator.h"
#include "core/io/FileSystemInterface.h"

namespace engine {

// Converted file time. Seconds since 1970 in 48 bits (high 16, low 32). The
// sub-second part is a 16-bit binary fraction of a second (value / 65536 s), so
// every value of a second fits and converts back to the same record.
struct FileTimeRecord {
    uint16_t secondsHigh;  // bits 32 to 47 of the seconds
    uint16_t subSecond;    // 1/65536 s units
    uint32_t secondsLow;   // bits 0 to 31
};
static_assert(sizeof(FileTimeRecord) == 8, "file-time record layout");

// `fileTime` counts 100-ns intervals since 1601-01-01.
void fileTimeToUnixSeconds(uint64_t fileTime, FileTimeRecord* out);
// The inverse: the earliest file time that gives the same record.
uint64_t unixSecondsToFileTime(const FileTimeRecord& record);

using PathSet = std::set<StdString, std::less<>, LabelAllocator<StdString, kMemString>>;

StdString resolveFilePath(const char* path);
// A path that came from data, made plain in place (normalizeDataPath); false,
// with an error report naming `what` and the path, when it is absolute or
// climbs out of its folder.
bool acceptDataPath(StdString* path, const char* what);
bool pathExists(const char* path);
bool isDirectory(const char* path);
bool isFile(const char* path);
uint64_t fileSize(const char* path);
// True when the path already is a folder. A failed creation is reported with the
// backend's reason; an existing file at the path gives false silently.
bool createDirectory(const char* path);
bool ensureDirectory(const char* path);
bool ensureFile(const char* path);
bool createDirectoryRecursive(const char* path);
// Tries up to `attempts` new names of the form base + 32 hex characters; returns
// the created folder's path, or the empty text (each failed attempt is reported).
StdString createUniqueDirectory(const char* base, int32_t attempts);
bool deletePath(const char* path);
bool deleteIfExists(const char* path, bool recursive);
bool setPathAttributes(const char* path, uint32_t mask, uint32_t values);
// Asks about the unresolved path.
bool isPathProtected(const char* path);
bool isPathHandledByMount(const char* path);
bool writeFile(const void* data, uint64_t size, const char* path);
// Opens the unresolved path and reads exactly `size` bytes at `offset`.
bool readFileRange(const char* path, void* buffer, uint64_t offset, uint64_t size);
// On failure (missing file, larger than 0x7FFFFFFE bytes) the text is left as it
// was; a failed read clears it.
bool readFileToString(StdString* text, const char* path);
void setDataFolder(const char* path);
StdString getDataFolder();
StdString getPrimaryLocation();
StdString getSecondaryLocation();

enum class EnumerateMode : int32_t {
    relativeToDataFolder = 0,
    relativeToBase = 1,
    unchanged = 2,
};
// Lists the resolved path into the sorted set. Relative modes remove the base
// when it is a whole leading part of the path (followed by a separator or the
// end), together with the separators after it; other paths are inserted whole.
// Always true.
bool enumeratePath(const char* path, bool recursive, PathSet* set, EnumerateMode mode, const char* base);
bool enumeratePath(const char* path, PathSet* set, EnumerateMode mode, const char* base);

// A path bound to the file system that serves it.
struct FileSystemHandle {
    StdString path;
    FileSystemInterface* fileSystem = nullptr;
};

// The position-keeping part of a stream; its operations work on any FileStream.
struct FileCursor {
    FileSystemHandle* handle = nullptr;  // owned, label 51
    OpenFile* file = nullptr;            // owned, label 51
    uint64_t position = 0;

    // Return the bytes read; the position becomes offset + bytes read (or advances by them).
    uint64_t readAt(uint64_t offset, void* buffer, uint64_t size);
    uint64_t read(void* buffer, uint64_t size);
    // True only when all bytes were written; the position advances by the bytes written in any case.
    bool write(const void* data, uint64_t size);
    uint64_t size() const;
};

constexpr uint32_t kFileOpenRetry = 2;  // retry a failed open a few times (files briefly held by others)

class FileStream : public FileCursor {
public:
    FileStream() = default;
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    bool isOpen() const { return handle && file; }
    bool open(const FileSystemHandle& fileHandle, FileOpenMode mode, uint32_t flags);
    bool openPath(const char* path, FileOpenMode mode, uint32_t flags);
    // A failed close is reported with the path; the stream is emptied in any case.
    bool close();
    bool applyHandleOperation(uint32_t value);

    StdString path;
    bool openFlag = false;

private:
    void releaseParts();
};

}  // namespace engine
