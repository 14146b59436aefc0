/*
 * Ties a path to the backends that serve it and passes operations on to them. Setting a path
 * detaches from the old backend, resets the fields, stores the text and attaches to the backend
 * the file system picks. Copies repeat the attach but start without an open stream, so the open
 * state stays with one handle unless lock hands it over.
 */
#include "files/vfs/FileHandle.h"

#include <cstring>

#include "files/vfs/FileSystem.h"
#include "files/vfs/FileSystemBackend.h"
#include "files/vfs/VfsFile.h"

namespace engine::vfs {

namespace {

// Copies at most kMaxPathLength characters and terminates them.
void copyPathText(char* destination, const char* source) {
    size_t length = 0;
    // A null source gives an empty path.
    if (source) {
        while (length < kMaxPathLength && source[length] != 0) ++length;
        std::memcpy(destination, source, length);
    }
    destination[length] = 0;
}

}  // namespace

FileHandle::FileHandle(const char* text) {
    clear();
    setPath(text);
}

FileHandle::FileHandle(const FileHandle& other) {
    clear();
    copyFrom(other);
}

// Overwrites the fields without detaching, so a handle in use must be released first, as assign
// does. The attach comes last, when the backend can see the finished path.
void FileHandle::copyFrom(const FileHandle& other) {
    copyPathText(path, other.path);
    pathBackend = other.pathBackend;
    fileBackend = other.fileBackend;
    backendWord = 0;
    openStream = nullptr;
    lastError = kFileErrorNone;
    if (pathBackend) pathBackend->attach(*this);
}

// The text must not point into this handle's own path, which is zeroed before the text is read.
void FileHandle::setPath(const char* text) {
    // Has to precede clear, which forgets the backend to detach from.
    release();
    clear();
    copyPathText(path, text);
    for (char* c = path; *c; ++c) {
        if (*c == '\\') *c = '/';
    }
    FileSystem* fileSystem = getFileSystem();
    if (!fileSystem) return;
    // The caller's text picks the backend, separators as they were given.
    fileSystem->findBackend(text ? text : "")->attach(*this);
}

void FileHandle::assign(const FileHandle& other) {
    // Without this check, the handle would detach and then copy its path onto itself.
    if (this == &other) return;
    release();
    copyFrom(other);
}

// pathBackend stays set after the detach; setPath and assign overwrite it right afterwards.
bool FileHandle::release() {
    if (!pathBackend) return false;
    pathBackend->detach(*this);
    return true;
}

void FileHandle::clear() {
    std::memset(path, 0, sizeof(path));
    pathBackend = nullptr;
    fileBackend = nullptr;
    backendWord = 0;
    openStream = nullptr;
    lastError = kFileErrorNone;
}

bool FileHandle::exists() { return pathBackend && pathBackend->exists(*this); }

bool FileHandle::isDirectory() { return pathBackend && pathBackend->isDirectory(*this); }

bool FileHandle::isExistingDirectory() { return isDirectory() && exists(); }

bool FileHandle::isInUse() { return pathBackend && pathBackend->isInUse(*this); }

bool FileHandle::createFile() { return pathBackend && pathBackend->createFile(*this); }

bool FileHandle::createDirectory() { return pathBackend && pathBackend->createDirectory(*this); }

bool FileHandle::remove(bool recursive) { return pathBackend && pathBackend->remove(*this, recursive); }

bool FileHandle::setAttributes(uint32_t mask, uint32_t value) {
    return pathBackend && pathBackend->setAttributes(*this, mask, value);
}

bool FileHandle::sharesBackendsWith(const FileHandle& other) const {
    return pathBackend == other.pathBackend && fileBackend == other.fileBackend;
}

bool FileHandle::moveTo(FileHandle& destination) {
    if (pathBackend && sharesBackendsWith(destination)) return pathBackend->move(*this, destination);
    lastError = kFileErrorCrossBackend;
    return false;
}

bool FileHandle::lock(uint32_t operation, VfsFile* outFile) {
    if (!pathBackend || !pathBackend->lock(*this, operation)) return false;
    if (outFile) {
        outFile->handle.assign(*this);
        // Set after assign, which resets openStream to null. Both handles then point to the same
        // stream.
        outFile->handle.openStream = openStream;
    }
    return true;
}

// Asks the file backend, unlike the path queries above.
uint64_t FileHandle::getSize() { return fileBackend ? fileBackend->getSize(*this) : 0; }

}  // namespace engine::vfs
