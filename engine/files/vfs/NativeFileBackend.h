#pragma once
// The operating system's files and folders, through the platform layer. Serves
// every path that no other backend claims; a path beginning with '/' is its own,
// any other is completed against the base folder.
//
// An open file keeps a small record with the system's handle in the handle's
// openStream; positions are the system's file position. Failures set the
// handle's lastError to kFileErrorNativeBase plus the system's code (a rename
// across volumes gives kFileErrorCrossBackend, so moves fall back to copying)
// and are described by getLastErrorText on the failing thread.
//
// lock 2 takes an exclusive lock on the file (created when missing) that this
// backend keeps by path until lock 8; isInUse is true while this process or
// another one holds such a lock, and for a folder while a file directly in it
// is locked. Attribute bit 0 is read-only; attributeB of a listing marks names
// beginning with '.'.
//
// Threads: any; the lock table is guarded by its own mutex.

#include "core/containers/DynamicArray.h"
#include "core/sync/Mutex.h"
#include "files/vfs/FileSystemBackend.h"
#include "platform/File.h"

namespace engine::vfs {

class NativeFileBackend final : public FileSystemBackend {
public:
    NativeFileBackend() = default;
    ~NativeFileBackend() override;

    bool open(FileHandle& handle, uint32_t mode, uint32_t flags) override;
    bool read(FileHandle& handle, uint64_t count, void* buffer, uint64_t* done) override;
    bool readAt(FileHandle& handle, uint64_t position, uint64_t count, void* buffer, uint64_t* done) override;
    bool providesConcurrentReads(const FileHandle& handle) const override;
    bool readAtConcurrent(const FileHandle& handle, uint64_t position, uint64_t count, void* buffer,
                          uint64_t* done) override;
    bool write(FileHandle& handle, uint64_t count, const void* buffer, uint64_t* done) override;
    bool writeAt(FileHandle& handle, uint64_t position, uint64_t count, const void* buffer, uint64_t* done) override;
    bool close(FileHandle& handle) override;
    bool seek(FileHandle& handle, uint64_t offset, uint32_t origin) override;
    uint64_t tell(FileHandle& handle) override;
    bool setSize(FileHandle& handle, uint64_t size) override;
    uint64_t getSize(FileHandle& handle) override;

    bool claimsPath(const char* path) override;
    bool isOwnPath(const char* path) override;
    bool getParentFolder(const char* path, EngineString* out) override;

    bool isDirectory(FileHandle& handle) override;
    bool hasAttributeA(FileHandle& handle) override;
    bool hasAttributeB(FileHandle& handle) override;
    void getTime(uint64_t* out, FileHandle& handle) override;
    bool isInUse(FileHandle& handle) override;
    bool setAttributes(FileHandle& handle, uint32_t mask, uint32_t value) override;
    bool createFile(FileHandle& handle) override;
    bool createDirectory(FileHandle& handle) override;
    bool remove(FileHandle& handle, bool recursive) override;
    bool lock(FileHandle& handle, uint32_t operation) override;
    bool copy(FileHandle& source, FileHandle& destination) override;
    bool move(FileHandle& source, FileHandle& destination) override;
    bool enumerate(FileHandle& handle, FileList* entries, bool recursive, int32_t* reserved,
                   uint32_t filter) override;
    bool exists(FileHandle& handle) override;

    void getProgramPath(EngineString* out) override;
    void getProgramFolder(EngineString* out) override;
    void getLastErrorText(EngineString* out) override;
    bool getAvailableSpace(const char* path, uint64_t* out) override;

private:
    struct HeldLock {
        EngineString path;
        platform::FileHandle file;
    };

    int32_t findHeldLock(const char* path);
    bool isFileLocked(const char* path);

    Mutex locksMutex_;
    DynamicArray<HeldLock> heldLocks_{kMemFiles};
};

}  // namespace engine::vfs
