#pragma once
// The file system over the local disk: every path is served, relative paths are
// joined to the data folder. No mounts yet; the virtual file system will take
// this place and keep this backend as its default.
//
// Threads: the data folder is guarded by a lock; everything else is a direct
// system call. Error texts are kept per thread.

#include "core/sync/Mutex.h"
#include "core/io/FileSystemInterface.h"

namespace engine {

class LocalFileSystem final : public FileSystemInterface {
public:
    StdString resolvePath(const char* path) override;
    bool isHandledByMount(const char* path) override;
    bool exists(const char* path) override;
    bool isDirectory(const char* path) override;
    uint64_t fileSize(const char* path) override;
    bool createDirectory(const char* path) override;
    bool createFile(const char* path) override;
    bool deletePath(const char* path, bool recursive) override;
    bool copyFile(const char* from, const char* to) override;
    bool fileTime(const char* path, uint64_t* fileTime) override;
    bool setAttributes(const char* path, uint32_t mask, uint32_t values) override;
    bool isProtected(const char* path) override;
    bool applyOperation(const char* path, uint32_t value) override;
    OpenFile* openFile(const char* path, FileOpenMode mode, MemoryLabel label) override;
    void enumerate(const char* path, bool recursive, FileSystemEntryList* entries) override;
    StdString dataFolder() override;
    void setDataFolder(const char* path) override;
    StdString primaryLocation() override;
    StdString secondaryLocation() override;
    StdString lastErrorText() override;

private:
    Mutex lock_;
    StdString dataFolder_;
};

// Installs the process-wide local file system (created on first call) in the
// core's slot and returns it. Call at start-up on the main thread.
LocalFileSystem* installLocalFileSystem();
// Clears the slot when it holds the local file system.
void uninstallLocalFileSystem();

}  // namespace engine
