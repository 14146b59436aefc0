#pragma once
// Operations across backends: copying a file or a whole folder, moving by a
// rename with a fallback to copying and removing, and the records and filter of
// folder listings. Copy and move first ask the backend that serves both paths;
// only across backends, or when the backend does not provide the operation
// (lastError 10 or 15), do they read and write through open files, with one
// buffer of at most 65,536 bytes.
//
// They run on the calling thread and take no lock of their own; two moves of
// the same paths at the same time are not guarded against. Failures are false
// results, reported where a partial result is left behind.

#include <cstdint>

#include "files/vfs/FileHandle.h"
#include "files/vfs/FileSystemBackend.h"

namespace engine::vfs {

struct FileListEntry {
    char path[kMaxPathLength + 1];
    uint8_t nativeArea[32];  // the native backend's own
    uint64_t time;           // 100-ns intervals since 1601-01-01; 0 when the backend keeps none
    uint8_t isDirectory;
    uint8_t attributeA;
    uint8_t attributeB;  // the byte the filter tests
};
static_assert(sizeof(FileListEntry) == 1088, "FileListEntry layout");

// Listing filter flags; 0 keeps every entry.
constexpr uint32_t kFilterFilesWithAttribute = 0x2;
constexpr uint32_t kFilterFoldersWithAttribute = 0x4;
constexpr uint32_t kFilterFilesWithoutAttribute = 0x8;
constexpr uint32_t kFilterFoldersWithoutAttribute = 0x10;
// Names beginning with '.', the name kIgnoredListName, names ending with kIgnoredListSuffix.
constexpr uint32_t kFilterHiddenNames = 0x20;
// Files whose name ends with kTemporaryFileSuffix.
constexpr uint32_t kFilterTemporaryFiles = 0x40;

extern const char kIgnoredListName[];   // compared without regard to ASCII case
constexpr char kIgnoredListSuffix = '~';
// The container writer's temporary files end with it.
extern const char kTemporaryFileSuffix[];  // 4 characters

// Flags of copyFile, moveByCopy and movePath.
constexpr uint32_t kCopyReplaceDestination = 0x1;  // remove the destination first
constexpr uint32_t kMoveKeepBackup = 0x2;          // movePath: keep the old destination until the move succeeded
constexpr uint32_t kCopyRestoreFolder = 0x4;       // a folder copied back after a failed move (no effect otherwise)

// Whether the filter drops the entry; `name` is the text after the last '/'.
bool filterDropsEntry(const FileListEntry& entry, const char* name, uint32_t filter);
// Appends a listing entry, then removes it again when the filter drops it.
// Returns the entry while it is kept, else null.
FileListEntry* appendListEntry(FileList* entries, const char* path, bool isDirectory, uint64_t time,
                               uint8_t attributeA, uint8_t attributeB, uint32_t filter);

bool copyFile(FileHandle& source, FileHandle& destination, uint32_t flags);
bool moveByCopy(FileHandle& source, FileHandle& destination, uint32_t flags);
bool movePath(FileHandle& source, FileHandle& destination, uint32_t flags);

}  // namespace engine::vfs
