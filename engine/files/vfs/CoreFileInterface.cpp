// The file system as the core's FileSystemInterface: the core's file helpers
// reach the backends through these.
#include <new>

#include "core/memory/Memory.h"
#include "files/vfs/FileHandle.h"
#include "files/vfs/FileOperations.h"
#include "files/vfs/FileSystem.h"
#include "files/vfs/VfsFile.h"

namespace engine::vfs {

namespace {

// An open VfsFile behind the core's OpenFile.
class VfsOpenFile final : public OpenFile {
public:
    // Any mode other than write opens the file for reading.
    bool open(const char* path, FileOpenMode mode) {
        const bool opened = file_.openPath(path, mode == FileOpenMode::write ? kFileModeWrite : kFileModeRead, 0);
        open_ = opened;
        return opened;
    }

    bool close() override {
        // Closing a file that is not open counts as success. The flag drops before the real close,
        // so a close that fails is not tried again by a second call.
        if (!open_) return true;
        open_ = false;
        return file_.close();
    }

    bool isOpen() const override { return open_; }

    bool read(uint64_t size, void* buffer, uint64_t* count) override { return file_.read(size, buffer, count); }

    bool readAt(uint64_t offset, uint64_t size, void* buffer, uint64_t* count) override {
        return file_.readAt(offset, size, buffer, count);
    }

    bool write(uint64_t size, const void* data, uint64_t* count) override {
        // A short write is a failure here, even if the file itself reports success: 100 bytes
        // asked and 60 written gives false, with 60 in count.
        return file_.write(size, data, count) && *count == size;
    }

    uint64_t size() override { return file_.getSize(); }

private:
    VfsFile file_;
    bool open_ = false;
};

StdString toStdString(const EngineString& text) { return StdString(text.c_str(), text.size()); }

}  // namespace

// The temporary handle attaches to the backend for this path and detaches at the end of the
// statement. The one-line helpers below work in the same way.
bool FileSystem::exists(const char* path) { return FileHandle(path).exists(); }

bool FileSystem::isDirectory(const char* path) { return FileHandle(path).isDirectory(); }

// 0 is also the answer when the handle has no file backend, so it does not prove that an empty
// file exists.
uint64_t FileSystem::fileSize(const char* path) { return FileHandle(path).getSize(); }

bool FileSystem::createDirectory(const char* path) { return FileHandle(path).createDirectory(); }

bool FileSystem::createFile(const char* path) { return FileHandle(path).createFile(); }

bool FileSystem::deletePath(const char* path, bool recursive) { return removePath(path, recursive); }

bool FileSystem::copyFile(const char* from, const char* to) {
    FileHandle source(from);
    FileHandle destination(to);
    // The qualifier is needed, since inside this member a plain copyFile would find the member and
    // hide the free function. With flags of 0, an existing destination is not removed first.
    return vfs::copyFile(source, destination, 0);
}

bool FileSystem::fileTime(const char* path, uint64_t* fileTime) {
    FileHandle handle(path);
    // Checked before asking for the time, because getTime has no result to tell a missing file by.
    // On false, fileTime is left untouched.
    if (!handle.pathBackend || !handle.exists()) return false;
    handle.pathBackend->getTime(fileTime, handle);
    return true;
}

bool FileSystem::setAttributes(const char* path, uint32_t mask, uint32_t values) {
    return FileHandle(path).setAttributes(mask, values);
}

bool FileSystem::isProtected(const char* path) { return FileHandle(path).isInUse(); }

// The value goes to the backend as the lock operation. With no out file, the open state is not
// handed on to the caller.
bool FileSystem::applyOperation(const char* path, uint32_t value) { return FileHandle(path).lock(value, nullptr); }

// Gives null when the file cannot be opened. Otherwise the caller owns the result.
OpenFile* FileSystem::openFile(const char* path, FileOpenMode mode, MemoryLabel label) {
    void* storage = memAllocate(sizeof(VfsOpenFile), alignof(VfsOpenFile), label, 0, ENGINE_MEM_SITE);
    auto* file = new (storage) VfsOpenFile;
    if (file->open(path, mode)) return file;
    // The label must match the allocation above.
    destroyOpenFile(file, label);
    return nullptr;
}

void FileSystem::enumerate(const char* path, bool recursive, FileSystemEntryList* entries) {
    FileList listed(kMemSmallArray);
    // The filter of 0 asks for no entry to be dropped.
    enumeratePath(path, &listed, recursive, 0);
    for (const FileListEntry& entry : listed) {
        // Adds to the caller's list without clearing it. The path is copied into its own string
        // because listed ends with this function.
        entries->push_back(FileSystemEntry{StdString(entry.path), entry.isDirectory != 0});
    }
}

StdString FileSystem::dataFolder() { return toStdString(getBaseFolder()); }

void FileSystem::setDataFolder(const char* path) { setBaseFolder(path); }

StdString FileSystem::primaryLocation() {
    EngineString folder;
    getProgramFolder(&folder);
    return toStdString(folder);
}

StdString FileSystem::secondaryLocation() {
    EngineString path;
    getProgramPath(&path);
    return toStdString(path);
}

StdString FileSystem::lastErrorText() {
    EngineString text;
    getLastErrorText(&text);
    return toStdString(text);
}

}  // namespace engine::vfs
