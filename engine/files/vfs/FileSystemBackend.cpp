/*
 * Supplies the standard behaviour of each backend operation, so that a derived backend overrides
 * just what it can do. Most operations refuse through notProvided, which leaves the reason in the
 * handle; those that receive no handle, or a const one, can report only by their result. Outputs
 * are set to zero or empty text before a refusal returns, so a caller does not read stale values.
 * Attaching and completing a path do real work here, and destroyBackend ends a backend's life.
 */
#include "files/vfs/FileSystemBackend.h"

#include "core/memory/Memory.h"
#include "files/vfs/FileHandle.h"
#include "files/vfs/FileSystem.h"

namespace engine::vfs {

// Returns false so that an operation can record the error and fail in one statement.
bool FileSystemBackend::notProvided(FileHandle& handle) {
    handle.lastError = kFileErrorNotProvided;
    return false;
}

bool FileSystemBackend::open(FileHandle& handle, uint32_t, uint32_t) { return notProvided(handle); }

bool FileSystemBackend::read(FileHandle& handle, uint64_t, void*, uint64_t* done) {
    *done = 0;
    return notProvided(handle);
}

bool FileSystemBackend::readAt(FileHandle& handle, uint64_t, uint64_t, void*, uint64_t* done) {
    *done = 0;
    return notProvided(handle);
}

bool FileSystemBackend::providesConcurrentReads(const FileHandle&) const { return false; }

// The handle is const and may be shared by several threads at this moment, so no error is recorded
// in it.
bool FileSystemBackend::readAtConcurrent(const FileHandle&, uint64_t, uint64_t, void*, uint64_t* done) {
    *done = 0;
    return false;
}

bool FileSystemBackend::write(FileHandle& handle, uint64_t, const void*, uint64_t* done) {
    *done = 0;
    return notProvided(handle);
}

bool FileSystemBackend::writeAt(FileHandle& handle, uint64_t, uint64_t, const void*, uint64_t* done) {
    *done = 0;
    return notProvided(handle);
}

bool FileSystemBackend::close(FileHandle& handle) { return notProvided(handle); }

bool FileSystemBackend::seek(FileHandle& handle, uint64_t, uint32_t) { return notProvided(handle); }

uint64_t FileSystemBackend::tell(FileHandle& handle) {
    notProvided(handle);
    return 0;
}

bool FileSystemBackend::setSize(FileHandle& handle, uint64_t) { return notProvided(handle); }

// A result of 0 is also what an empty file would give; lastError tells the two apart.
uint64_t FileSystemBackend::getSize(FileHandle& handle) {
    notProvided(handle);
    return 0;
}

// A mounted backend that keeps this form is passed over by FileSystem::findBackend, whatever the
// path.
bool FileSystemBackend::claimsPath(const char*) { return false; }

// isOwnPath is virtual, so a backend that overrides it changes the outcome here too. With the
// standard isOwnPath, which is false for every path, each path is completed with the base folder.
void FileSystemBackend::toFullPath(EngineString* out, const char* path) {
    if (isOwnPath(path)) {
        *out = path;
        return;
    }
    completeWithBaseFolder(out, path);
}

bool FileSystemBackend::isOwnPath(const char*) { return false; }

void FileSystemBackend::attach(FileHandle& handle) {
    handle.pathBackend = this;
    handle.fileBackend = this;
}

// The handle's backend pointers set by attach stay as they are; a backend that keeps state for a
// handle has to override this to release it.
void FileSystemBackend::detach(FileHandle&) {}

bool FileSystemBackend::getParentFolder(const char*, EngineString* out) {
    *out = "";
    return false;
}

bool FileSystemBackend::isDirectory(FileHandle& handle) { return notProvided(handle); }
bool FileSystemBackend::hasAttributeA(FileHandle& handle) { return notProvided(handle); }
bool FileSystemBackend::hasAttributeB(FileHandle& handle) { return notProvided(handle); }

void FileSystemBackend::getTime(uint64_t* out, FileHandle& handle) {
    *out = 0;
    notProvided(handle);
}

bool FileSystemBackend::isInUse(FileHandle& handle) { return notProvided(handle); }
bool FileSystemBackend::setAttributes(FileHandle& handle, uint32_t, uint32_t) { return notProvided(handle); }
bool FileSystemBackend::createFile(FileHandle& handle) { return notProvided(handle); }
bool FileSystemBackend::createDirectory(FileHandle& handle) { return notProvided(handle); }
bool FileSystemBackend::remove(FileHandle& handle, bool) { return notProvided(handle); }
bool FileSystemBackend::lock(FileHandle& handle, uint32_t) { return notProvided(handle); }
// The refusal is recorded in the source handle and the destination is left untouched, so a caller
// that wants to fall back to another way must look at the source's lastError. The same holds for
// move.
bool FileSystemBackend::copy(FileHandle& source, FileHandle&) { return notProvided(source); }
bool FileSystemBackend::move(FileHandle& source, FileHandle&) { return notProvided(source); }

bool FileSystemBackend::enumerate(FileHandle& handle, FileList*, bool, int32_t*, uint32_t) {
    return notProvided(handle);
}

// False can mean a missing file or an operation that is not provided; only the latter leaves
// kFileErrorNotProvided through this form.
bool FileSystemBackend::exists(FileHandle& handle) { return notProvided(handle); }

void FileSystemBackend::getProgramPath(EngineString* out) { *out = ""; }
void FileSystemBackend::getProgramFolder(EngineString* out) { *out = ""; }
void FileSystemBackend::getLastErrorText(EngineString* out) { *out = ""; }
bool FileSystemBackend::getAvailableSpace(const char*, uint64_t* out) {
    *out = 0;
    return false;
}

void destroyBackend(FileSystemBackend* backend) {
    if (!backend) return;
    // The virtual destructor runs the derived one first. memFree then gets the same pointer, so
    // FileSystemBackend has to lie at the start of the derived object for it to be the allocated
    // address.
    backend->~FileSystemBackend();
    memFree(backend, kMemFiles);
}

}  // namespace engine::vfs
