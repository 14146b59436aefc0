#pragma once
// The file system as the core sees it. The core's file helpers (FileHelpers.h)
// work through this interface; the file-system library above the core
// implements it and installs itself with setFileSystem at start-up, so the core
// never links it. Without an installed file system the helpers report an error
// and fail.
//
// Threads: implementations serialise their own state (mount tables); an OpenFile
// belongs to one thread at a time. Paths are UTF-8 with '/'.

#include <cstdint>
#include <vector>

#include "core/containers/EngineString.h"
#include "core/memory/LabelAllocator.h"

namespace engine {

// The longest path the file system keeps (characters, without the terminator);
// a longer one is cut, so it names another file.
constexpr uint32_t kMaxFilePathLength = 1039;

enum class FileOpenMode : uint32_t {
    read = 0,
    write = 1,  // created or truncated
};

// An open file. Destroying it closes it when it is still open.
class OpenFile {
public:
    virtual ~OpenFile() = default;
    // True when the file was closed cleanly or was not open.
    virtual bool close() = 0;
    virtual bool isOpen() const = 0;
    // Sequential read at the file's own position; *count receives the bytes read.
    virtual bool read(uint64_t size, void* buffer, uint64_t* count) = 0;
    virtual bool readAt(uint64_t offset, uint64_t size, void* buffer, uint64_t* count) = 0;
    // *count receives the bytes actually written, also when the write fails part way.
    virtual bool write(uint64_t size, const void* data, uint64_t* count) = 0;
    virtual uint64_t size() = 0;
};

struct FileSystemEntry {
    StdString path;
    bool isDirectory = false;
};
using FileSystemEntryList = std::vector<FileSystemEntry, LabelAllocator<FileSystemEntry, kMemFiles>>;

class FileSystemInterface {
public:
    virtual ~FileSystemInterface() = default;

    // The path as the backend that serves it names it (relative paths join the data folder).
    virtual StdString resolvePath(const char* path) = 0;
    // Whether a backend claims the path (mounted backends first, then the default one).
    virtual bool isHandledByMount(const char* path) = 0;

    virtual bool exists(const char* path) = 0;
    virtual bool isDirectory(const char* path) = 0;
    virtual uint64_t fileSize(const char* path) = 0;
    virtual bool createDirectory(const char* path) = 0;
    // Creates an empty file.
    virtual bool createFile(const char* path) = 0;
    virtual bool deletePath(const char* path, bool recursive) = 0;
    virtual bool copyFile(const char* from, const char* to) = 0;
    // Last modification, in 100-ns intervals since 1601-01-01 (the input of fileTimeToUnixSeconds).
    virtual bool fileTime(const char* path, uint64_t* fileTime) = 0;
    virtual bool setAttributes(const char* path, uint32_t mask, uint32_t values) = 0;
    virtual bool isProtected(const char* path) = 0;
    virtual bool applyOperation(const char* path, uint32_t value) = 0;

    // Opens the path; null on failure. The object is allocated under `label` and
    // the caller ends it with destroyOpenFile(file, label).
    virtual OpenFile* openFile(const char* path, FileOpenMode mode, MemoryLabel label) = 0;

    // Appends every file and folder below the path (all levels when recursive).
    virtual void enumerate(const char* path, bool recursive, FileSystemEntryList* entries) = 0;

    virtual StdString dataFolder() = 0;
    // The empty text clears it.
    virtual void setDataFolder(const char* path) = 0;
    virtual StdString primaryLocation() = 0;
    virtual StdString secondaryLocation() = 0;
    // The backend's description of its last failure.
    virtual StdString lastErrorText() = 0;
};

// Ends an OpenFile made by FileSystemInterface::openFile (closing it when open).
void destroyOpenFile(OpenFile* file, MemoryLabel label);

// The process-wide slot. Set it at start-up before other threads use files, and
// clear it (null) only after they stopped; the caller keeps ownership.
FileSystemInterface* getFileSystem();
void setFileSystem(FileSystemInterface* fileSystem);
// A copy of the installed file system's base folder (the data folder); empty
// when no file system is installed.
EngineString getFileSystemBaseFolder();

}  // namespace engine
