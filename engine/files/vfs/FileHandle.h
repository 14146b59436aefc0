#pragma once
// A FileHandle names one file or folder: the path text and the backends that
// serve it. Path operations go to the path backend; the open file's state (kept
// by the file backend in openStream and backendWord) belongs to a VfsFile.
//
// A handle is attached to its path backend when its path is set and detached
// when it is released (its destructor); a copy attaches on its own. Used by one
// thread at a time; takes no lock. Operations without the backend they need
// return false or 0 and leave lastError alone.

#include <cstdint>

#include "core/io/FileSystemInterface.h"

namespace engine::vfs {

class FileSystemBackend;
class VfsFile;

// Characters; the buffers hold one more for the terminator.
constexpr uint32_t kMaxPathLength = kMaxFilePathLength;

// lastError codes. The native backend adds its own, from kFileErrorNativeBase up.
constexpr int32_t kFileErrorNone = 0;
constexpr int32_t kFileErrorCrossBackend = 10;  // a move between handles served by different backends
constexpr int32_t kFileErrorOpenData = 14;      // the backend found the file but could not open its data
constexpr int32_t kFileErrorNotProvided = 15;   // the backend does not provide the operation
constexpr int32_t kFileErrorNativeBase = 100;   // the native backend's codes: this plus the system's code

struct FileHandle {
    FileHandle() { clear(); }
    explicit FileHandle(const char* path);
    FileHandle(const FileHandle& other);
    FileHandle& operator=(const FileHandle& other) {
        assign(other);
        return *this;
    }
    ~FileHandle() { release(); }

    // Detaches, stores at most kMaxPathLength characters with every '\' as '/',
    // and attaches to the backend chosen from the caller's text.
    void setPath(const char* path);
    void assign(const FileHandle& other);
    // Detaches from the path backend; false without one. The path stays.
    bool release();
    // Zeroes every field without detaching: for fresh storage only.
    void clear();

    bool exists();
    bool isDirectory();
    bool isExistingDirectory();
    bool isInUse();
    bool createFile();
    bool createDirectory();
    bool remove(bool recursive);
    bool setAttributes(uint32_t mask, uint32_t value);
    // A rename inside one backend; across backends lastError becomes kFileErrorCrossBackend.
    bool moveTo(FileHandle& destination);
    // On success with an out file, the handle and its open state go into the file
    // so the caller can keep the locked file.
    bool lock(uint32_t operation, VfsFile* outFile);
    uint64_t getSize();

    // True when both handles have the same path backend and the same file backend.
    bool sharesBackendsWith(const FileHandle& other) const;

    char path[kMaxPathLength + 1];
    FileSystemBackend* pathBackend;
    FileSystemBackend* fileBackend;
    uint32_t backendWord;  // the backend's own; cleared by copy and assignment
    void* openStream;      // the open file's state, owned by the file backend
    int32_t lastError;

private:
    void copyFrom(const FileHandle& other);
};

}  // namespace engine::vfs
