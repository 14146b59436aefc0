/*
 * Serves file requests by passing them straight to platform calls and turning their signed results
 * into counts and success flags. resolvePath is the step that joins a relative path to the data
 * folder; the other path calls use the text as given. openFile wraps a platform handle in a heap
 * object that the caller then owns. One process-wide instance is created by the first install and
 * kept after an uninstall, so a later install puts the same object, with its data folder, back
 * into the slot.
 */
#include "files/LocalFileSystem.h"

#include <new>

#include "core/memory/Memory.h"
#include "core/text/StringUtils.h"
#include "platform/Environment.h"
#include "platform/File.h"
#include "platform/Folder.h"

namespace engine {

namespace {

// Owns one platform handle from construction on: destroying the object closes the file if close
// was not called before.
class LocalOpenFile final : public OpenFile {
public:
    explicit LocalOpenFile(platform::FileHandle handle) : handle_(handle) {}
    ~LocalOpenFile() override { close(); }

    bool close() override {
        // Closing a handle that is not open counts as success, so the destructor can call close
        // without checking.
        if (!handle_.isOpen()) return true;
        return platform::closeFile(&handle_);
    }

    bool isOpen() const override { return handle_.isOpen(); }

    // A negative platform result is a failure and reports a count of 0. A short read is a success:
    // asking for 100 bytes with 40 left gives true and a count of 40, so callers have to look at
    // the count.
    bool read(uint64_t size, void* buffer, uint64_t* count) override {
        const int64_t done = platform::readFile(handle_, buffer, size);
        *count = done > 0 ? static_cast<uint64_t>(done) : 0;
        return done >= 0;
    }

    bool readAt(uint64_t offset, uint64_t size, void* buffer, uint64_t* count) override {
        const int64_t done = platform::readFileAt(handle_, offset, buffer, size);
        *count = done > 0 ? static_cast<uint64_t>(done) : 0;
        return done >= 0;
    }

    // Stricter than read: a short write fails. If 40 of 100 bytes are written, the result is false
    // while the count still says 40.
    bool write(uint64_t size, const void* data, uint64_t* count) override {
        const int64_t done = platform::writeFile(handle_, data, size);
        *count = done > 0 ? static_cast<uint64_t>(done) : 0;
        return done >= 0 && static_cast<uint64_t>(done) == size;
    }

    uint64_t size() override {
        const int64_t size = platform::fileSize(handle_);
        // A failed size query and an empty file both give 0.
        return size > 0 ? static_cast<uint64_t>(size) : 0;
    }

private:
    platform::FileHandle handle_;
};

// The context is the list that enumerate passes along; the path text is copied into the new entry.
void collectEntry(void* context, const char* path, bool isFolder) {
    auto* entries = static_cast<FileSystemEntryList*>(context);
    entries->push_back(FileSystemEntry{StdString(path), isFolder});
}

LocalFileSystem* gLocalFileSystem = nullptr;

}  // namespace

// With the data folder "/data", "a/b.txt" becomes "/data/a/b.txt" and an empty or null path
// becomes "/data". Absolute paths return before the lock is taken, as they do not need the folder.
StdString LocalFileSystem::resolvePath(const char* path) {
    const char* text = path ? path : "";
    if (text[0] == '/') return StdString(text);
    MutexLock hold(&lock_);
    if (dataFolder_.empty()) return StdString(text);
    StdString resolved(dataFolder_);
    if (text[0] != 0) {
        // setDataFolder leaves a trailing slash just on the root "/", and this test keeps that
        // case from giving "//a".
        if (resolved.back() != '/') resolved.push_back('/');
        resolved += text;
    }
    return resolved;
}

bool LocalFileSystem::isHandledByMount(const char*) { return true; }

bool LocalFileSystem::exists(const char* path) {
    return path && *path && (platform::fileExists(path) || platform::folderExists(path));
}

bool LocalFileSystem::isDirectory(const char* path) { return path && *path && platform::folderExists(path); }

// 0 stands for a missing file, a failed open and an empty file alike; callers that must tell them
// apart need exists as well.
uint64_t LocalFileSystem::fileSize(const char* path) {
    platform::FileHandle handle;
    if (!path || !platform::fileExists(path) || !platform::openFile(path, platform::FileMode::read, &handle)) return 0;
    const int64_t size = platform::fileSize(handle);
    platform::closeFile(&handle);
    return size > 0 ? static_cast<uint64_t>(size) : 0;
}

bool LocalFileSystem::createDirectory(const char* path) { return path && *path && platform::createFolder(path); }

bool LocalFileSystem::createFile(const char* path) { return path && *path && platform::createEmptyFile(path); }

bool LocalFileSystem::deletePath(const char* path, bool recursive) {
    if (!path || !*path) return false;
    return recursive ? platform::deleteRecursive(path) : platform::deletePathEntry(path);
}

bool LocalFileSystem::copyFile(const char* from, const char* to) { return platform::copyFile(from, to); }

bool LocalFileSystem::fileTime(const char* path, uint64_t* fileTime) {
    return platform::fileModificationTime(path, fileTime);
}

// The local disk has no engine attributes, protected entries or handle operations.
bool LocalFileSystem::setAttributes(const char*, uint32_t, uint32_t) { return false; }
bool LocalFileSystem::isProtected(const char*) { return false; }
bool LocalFileSystem::applyOperation(const char*, uint32_t) { return false; }

OpenFile* LocalFileSystem::openFile(const char* path, FileOpenMode mode, MemoryLabel label) {
    if (!path || !*path) return nullptr;
    // Opening a folder for reading succeeds on POSIX; it is not a file.
    if (mode == FileOpenMode::read && !platform::fileExists(path)) return nullptr;
    platform::FileHandle handle;
    // Modes other than write open the file for reading.
    const platform::FileMode systemMode = mode == FileOpenMode::write ? platform::FileMode::write
                                                                      : platform::FileMode::read;
    if (!platform::openFile(path, systemMode, &handle)) return nullptr;
    void* storage = memAllocate(sizeof(LocalOpenFile), alignof(LocalOpenFile), label, 0, ENGINE_MEM_SITE);
    if (!storage) {
        // No LocalOpenFile owns the handle yet, so it has to be closed here or it would leak.
        platform::closeFile(&handle);
        return nullptr;
    }
    // The object lies in memory taken with the caller's label, so it is to be given back with the
    // same label, as OpenFileCache does with destroyOpenFile and kMemFiles.
    return new (storage) LocalOpenFile(handle);
}

void LocalFileSystem::enumerate(const char* path, bool recursive, FileSystemEntryList* entries) {
    if (!path || !*path) return;
    platform::listFolder(path, recursive, collectEntry, entries);
}

StdString LocalFileSystem::dataFolder() {
    // The copy is made while the lock is held, so a later setDataFolder does not change the text
    // the caller got.
    MutexLock hold(&lock_);
    return dataFolder_;
}

void LocalFileSystem::setDataFolder(const char* path) {
    MutexLock hold(&lock_);
    // Null clears the folder, after which resolvePath returns relative paths unchanged. Trailing
    // slashes are cut, "/data//" to "/data", but a lone "/" stays.
    dataFolder_ = path ? path : "";
    while (dataFolder_.size() > 1 && dataFolder_.back() == '/') dataFolder_.pop_back();
}

StdString LocalFileSystem::primaryLocation() { return textFromPlatformCall(&platform::userConfigFolder); }

StdString LocalFileSystem::secondaryLocation() { return textFromPlatformCall(&platform::temporaryFolder); }

StdString LocalFileSystem::lastErrorText() { return textFromPlatformCall(&platform::lastFileErrorText); }

LocalFileSystem* installLocalFileSystem() {
    if (!gLocalFileSystem) {
        void* storage = memAllocate(sizeof(LocalFileSystem), alignof(LocalFileSystem), kMemFiles, 0, ENGINE_MEM_SITE);
        // The slot keeps its former file system when the allocation fails.
        if (!storage) return nullptr;
        gLocalFileSystem = new (storage) LocalFileSystem;
    }
    // Runs on each call, not just the first, so that installing again after an uninstall fills the
    // slot.
    setFileSystem(gLocalFileSystem);
    return gLocalFileSystem;
}

void uninstallLocalFileSystem() {
    // Another file system placed in the slot since then is left alone. The local object is not
    // destroyed, so pointers to it stay valid.
    if (gLocalFileSystem && getFileSystem() == gLocalFileSystem) setFileSystem(nullptr);
}

}  // namespace engine
