#pragma once
// The system calls beneath the native file backend that File.h and Folder.h do
// not cover: positioned writes, seeking, truncation, advisory locks, path
// queries, single-level folder listings, free space and the running program's
// path. Paths are UTF-8 with '/'. Every result lands in caller memory.
//
// Callable from any thread; each call stands alone. A failing call leaves the
// system's error code for lastSystemError() on the calling thread.

#include <cstddef>
#include <cstdint>

#include "platform/File.h"

namespace platform {

enum class SeekOrigin : uint8_t {
    start,
    current,
    end,
};

struct PathInfo {
    bool exists = false;
    bool isFolder = false;
    bool readOnly = false;  // nobody may write it
    uint64_t size = 0;
    uint64_t fileTime = 0;  // last modification, 100-ns intervals since 1601-01-01 (0 before that)
};

// Bytes written, or -1. The file position is not moved.
int64_t writeFileAt(FileHandle handle, uint64_t offset, const void* data, uint64_t size);
// The new position from the start, or -1 (a position before the start is refused).
int64_t seekFileFrom(FileHandle handle, int64_t offset, SeekOrigin origin);
bool truncateFile(FileHandle handle, uint64_t size);
// An exclusive advisory lock that does not wait: false when another open file holds one.
bool tryLockFileExclusive(FileHandle handle);
bool unlockFile(FileHandle handle);

// Follows symbolic links. A missing path gives true with exists false; other
// failures give false.
bool queryPath(const char* path, PathInfo* outInfo);
// Sets or clears every write permission bit.
bool setPathReadOnly(const char* path, bool readOnly);

// Called once per entry of one folder, without "." and ".."; `info` describes
// the entry itself (a symbolic link is not followed).
using FolderEntryVisitor = void (*)(void* context, const char* name, const PathInfo& info);
bool listFolderEntries(const char* path, FolderEntryVisitor visitor, void* context);

// Bytes the calling user may still write on the volume that holds the path.
bool availableSpace(const char* path, uint64_t* outBytes);

// The running executable's full path; false when it does not fit the buffer.
bool getExecutablePath(char* buffer, size_t capacity);
// The process's current working folder; false when it does not fit the buffer.
bool getCurrentFolder(char* buffer, size_t capacity);

// The calling thread's last system error code (0 = none) and its text.
int lastSystemError();
// Names the cross-device failure of a rename, so callers can fall back to copying.
bool isCrossDeviceError(int code);
void describeSystemError(int code, char* buffer, size_t capacity);

}  // namespace platform
