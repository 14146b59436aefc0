#pragma once
// The one entry through which the engine names, opens, lists, copies and
// deletes files. Every path is served by a backend: mounted backends are asked
// newest first whether they claim it, and the default backend (the native one,
// or after mountMainDataFile a stack of the native backend and the main archive)
// serves the rest. Relative paths are completed against the base folder.
//
// The file system is also the core's FileSystemInterface: createFileSystem fills
// the core's slot, so the core's file helpers reach these backends.
//
// Threads: any thread may use it. The mount lock is held only around the
// mounted backends' claimsPath/isOwnPath (reading) and inside mount/unmount
// (writing); the memory-backend mutex is taken before it. Mounted backends carry
// no reference count: detach every handle of a backend before unmounting and
// destroying it. The base folder has no lock: it is set at start-up and at the
// final release only.

#include "core/containers/DynamicArray.h"
#include "core/containers/EngineString.h"
#include "core/io/FileSystemInterface.h"
#include "core/sync/Mutex.h"
#include "files/ReaderWriterLock.h"
#include "files/vfs/FileSystemBackend.h"

namespace engine::vfs {

class MemoryBackend;

// Fills the slot of the archive backend for the data folder's main file: opens
// the container at `path` under the folder `prefix` and returns the backend
// (allocated with kMemFiles; the file system destroys it), or null after its own
// report when the container cannot be opened.
using ArchiveBackendFactory = FileSystemBackend* (*)(const char* prefix, const char* path);
void setArchiveBackendFactory(ArchiveBackendFactory factory);

// The root text of the memory backend: a path that contains it is a memory file.
extern const char kMemoryBackendRoot[];

class FileSystem final : public FileSystemInterface {
public:
    FileSystem();
    ~FileSystem() override;
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    // Never null.
    FileSystemBackend* findBackend(const char* path);
    // Whether the path already names a location of a backend (it is not completed).
    bool isOwnPath(const char* path);
    // True when the list changed.
    bool mount(FileSystemBackend* backend);
    bool unmount(FileSystemBackend* backend);
    // The first acquire mounts the memory backend, the last release unmounts it.
    MemoryBackend* acquireMemoryBackend();
    void releaseMemoryBackend();
    EngineString getBaseFolder();
    // Stores at most 1039 characters; returns the previous text.
    EngineString setBaseFolder(const char* folder);
    // A missing file is no error; a second call or a container that no backend
    // can open is logged and changes nothing.
    void mountMainDataFile(const char* name, const char* path);
    bool removePath(const char* path, bool recursive);

    void getProgramPath(EngineString* out);
    void getProgramFolder(EngineString* out);
    void getLastErrorText(EngineString* out);
    bool getAvailableSpace(const char* path, uint64_t* out);

    FileSystemBackend* nativeBackend() const { return nativeBackend_; }
    FileSystemBackend* defaultBackend() const { return defaultBackend_; }
    FileSystemBackend* mainArchive() const { return mainArchive_; }
    MemoryBackend* memoryBackend() const { return memoryBackend_; }

    // A path a mounted backend owns stays; any other is the native backend's full path.
    StdString resolvePath(const char* path) override;

    // FileSystemInterface, for the core's file helpers.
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
    // The newest mounted backend for which `test` is true, or null; under the read lock.
    template <typename Test>
    FileSystemBackend* findMounted(Test test);

    FileSystemBackend* defaultBackend_ = nullptr;
    FileSystemBackend* nativeBackend_ = nullptr;
    FileSystemBackend* mainArchive_ = nullptr;
    MemoryBackend* memoryBackend_ = nullptr;
    DynamicArray<FileSystemBackend*> mounted_{kMemFiles};
    ReaderWriterLock mountLock_;
    Mutex memoryBackendMutex_;
    int32_t memoryBackendUsers_ = 0;
};

// The single instance: created at process start-up, destroyed at the final
// release. createFileSystem also installs it in the core's slot.
FileSystem* createFileSystem();
FileSystem* getFileSystem();
bool hasFileSystem();
void destroyFileSystem();

// The base folder and the path joined by one '/'; with no base folder the path
// stays as it is.
void completeWithBaseFolder(EngineString* out, const char* path);

// Lists a folder through the backend that serves the path; the backend's result.
bool enumeratePath(const char* path, FileList* entries, bool recursive, uint32_t filter);

}  // namespace engine::vfs
