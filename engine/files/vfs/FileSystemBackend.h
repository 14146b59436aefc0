#pragma once
// What a path is served by. The file system picks a backend for a path, a
// FileHandle is attached to it, and every path and file operation on the handle
// is one of these virtual operations.
//
// Operations a backend does not provide fail: false, 0 or a zero time, and the
// handle's lastError becomes kFileErrorNotProvided. Operations that only read a
// path take the text; the others take the handle.
//
// Threads: a backend is shared by every thread; it guards its own state. A
// handle is used by one thread at a time.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/containers/EngineString.h"

namespace engine::vfs {

struct FileHandle;
struct FileListEntry;

using FileList = DynamicArray<FileListEntry>;

// Open modes.
enum FileMode : uint32_t {
    kFileModeRead = 0,
    kFileModeWrite = 1,      // created when missing, truncated to 0
    kFileModeReadWrite = 2,  // no truncation, position 0
    kFileModeAppend = 3,     // writes go to the end
};

// Seek origins: 0 and 1 from the start, 2 from the current position, 3 back from the end.
enum SeekOrigin : uint32_t {
    kSeekStart = 0,
    kSeekStartAlias = 1,
    kSeekCurrent = 2,
    kSeekFromEnd = 3,
};

// `lock` operations.
constexpr uint32_t kLockExclusive = 2;
constexpr uint32_t kLockRelease = 8;

class FileSystemBackend {
public:
    virtual ~FileSystemBackend() = default;

    // Opens the file of an attached handle. On success the backend keeps its open
    // state in the handle and is the handle's path and file backend.
    virtual bool open(FileHandle& handle, uint32_t mode, uint32_t flags);
    virtual bool read(FileHandle& handle, uint64_t count, void* buffer, uint64_t* done);
    // Afterwards the position is position + done.
    virtual bool readAt(FileHandle& handle, uint64_t position, uint64_t count, void* buffer, uint64_t* done);
    // Whether readAtConcurrent serves this open handle. When it does, any
    // number of threads may run it at once on the handle while no other
    // operation runs on it; it leaves the position and lastError alone, so a
    // caller repeats a failed read through readAt to have the failure recorded.
    virtual bool providesConcurrentReads(const FileHandle& handle) const;
    virtual bool readAtConcurrent(const FileHandle& handle, uint64_t position, uint64_t count, void* buffer,
                                  uint64_t* done);
    virtual bool write(FileHandle& handle, uint64_t count, const void* buffer, uint64_t* done);
    virtual bool writeAt(FileHandle& handle, uint64_t position, uint64_t count, const void* buffer, uint64_t* done);
    // A second close of the same handle has no effect on any data.
    virtual bool close(FileHandle& handle);
    virtual bool seek(FileHandle& handle, uint64_t offset, uint32_t origin);
    virtual uint64_t tell(FileHandle& handle);
    virtual bool setSize(FileHandle& handle, uint64_t size);
    // The open file's size, or the named file's when it is not open.
    virtual uint64_t getSize(FileHandle& handle);

    virtual bool claimsPath(const char* path);
    // The standard form keeps an own path and joins any other to the base folder with one '/'.
    virtual void toFullPath(EngineString* out, const char* path);
    virtual bool isOwnPath(const char* path);
    // The standard attach makes this backend the handle's path and file backend.
    virtual void attach(FileHandle& handle);
    virtual void detach(FileHandle& handle);

    // The folder above the path (through `out`) and whether it exists here.
    virtual bool getParentFolder(const char* path, EngineString* out);

    virtual bool isDirectory(FileHandle& handle);
    // The two attribute bytes that listings carry as attributeA and attributeB.
    virtual bool hasAttributeA(FileHandle& handle);
    virtual bool hasAttributeB(FileHandle& handle);
    // In 100-ns intervals since 1601-01-01; zero when the backend keeps no time.
    virtual void getTime(uint64_t* out, FileHandle& handle);
    virtual bool isInUse(FileHandle& handle);
    // attributes = value | (attributes & ~mask)
    virtual bool setAttributes(FileHandle& handle, uint32_t mask, uint32_t value);
    virtual bool createFile(FileHandle& handle);
    virtual bool createDirectory(FileHandle& handle);
    virtual bool remove(FileHandle& handle, bool recursive);
    virtual bool lock(FileHandle& handle, uint32_t operation);
    // Inside this backend only: the callers check that both handles share both backends.
    virtual bool copy(FileHandle& source, FileHandle& destination);
    virtual bool move(FileHandle& source, FileHandle& destination);
    // Appends one entry per file and folder in the folder of the handle, then
    // drops those the filter names (FileOperations.h). `reserved` is set to 0 by
    // every caller.
    virtual bool enumerate(FileHandle& handle, FileList* entries, bool recursive, int32_t* reserved,
                           uint32_t filter);
    virtual bool exists(FileHandle& handle);

    // Answered by the native backend only.
    virtual void getProgramPath(EngineString* out);
    virtual void getProgramFolder(EngineString* out);
    virtual void getLastErrorText(EngineString* out);
    virtual bool getAvailableSpace(const char* path, uint64_t* out);

protected:
    // Sets the handle's lastError to kFileErrorNotProvided and returns false.
    static bool notProvided(FileHandle& handle);
};

// Destroys a backend that was allocated with kMemFiles; null is ignored.
void destroyBackend(FileSystemBackend* backend);

}  // namespace engine::vfs
