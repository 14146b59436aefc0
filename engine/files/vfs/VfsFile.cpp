/*
 * Passes each operation on to the file backend that the handle points to, with a null test in
 * front, so an object without a backend answers false or 0 and makes no call. Opening fills the
 * handle, and the later calls hand the backend that same handle. One operation, the complete
 * write, is built on another and adds a check of the byte count.
 */
#include "files/vfs/VfsFile.h"

#include "files/vfs/FileSystemBackend.h"

namespace engine::vfs {

VfsFile::~VfsFile() {
    // The close comes before the release because it still needs the backend pointer and state in
    // the handle.
    if (openMark && handle.fileBackend) handle.fileBackend->close(handle);
    handle.release();
}

bool VfsFile::open(const FileHandle& source, uint32_t mode, uint32_t flags) {
    handle.assign(source);
    // The backend's open starts with no stream, whatever the assignment above left in this field.
    handle.openStream = nullptr;
    openMark = 1;
    return handle.fileBackend && handle.fileBackend->open(handle, mode, flags);
}

bool VfsFile::openPath(const char* path, uint32_t mode, uint32_t flags) {
    const FileHandle named(path);
    return open(named, mode, flags);
}

bool VfsFile::close() {
    // The mark is 0 only until the first open, so closing an object that was never opened counts
    // as success.
    if (!openMark) return true;
    return handle.fileBackend && handle.fileBackend->close(handle);
}

// The byte count is zeroed before the backend is tested, so a failed call without a backend still
// leaves 0 there. The pointer must not be null; the same holds for the other transfers.
bool VfsFile::read(uint64_t count, void* buffer, uint64_t* done) {
    *done = 0;
    return handle.fileBackend && handle.fileBackend->read(handle, count, buffer, done);
}

bool VfsFile::readAt(uint64_t position, uint64_t count, void* buffer, uint64_t* done) {
    *done = 0;
    return handle.fileBackend && handle.fileBackend->readAt(handle, position, count, buffer, done);
}

bool VfsFile::providesConcurrentReads() const {
    return handle.fileBackend && handle.fileBackend->providesConcurrentReads(handle);
}

bool VfsFile::readAtConcurrent(uint64_t position, uint64_t count, void* buffer, uint64_t* done) const {
    *done = 0;
    return handle.fileBackend && handle.fileBackend->readAtConcurrent(handle, position, count, buffer, done);
}

bool VfsFile::write(uint64_t count, const void* buffer, uint64_t* done) {
    *done = 0;
    return handle.fileBackend && handle.fileBackend->write(handle, count, buffer, done);
}

bool VfsFile::writeAt(uint64_t position, uint64_t count, const void* buffer, uint64_t* done) {
    *done = 0;
    return handle.fileBackend && handle.fileBackend->writeAt(handle, position, count, buffer, done);
}

bool VfsFile::writeAll(uint64_t count, const void* buffer) {
    uint64_t done = 0;
    // A short write counts as failure: with 100 bytes asked and 60 moved the result is false,
    // although those 60 were written.
    return write(count, buffer, &done) && done == count;
}

bool VfsFile::seek(uint64_t offset, uint32_t origin) {
    return handle.fileBackend && handle.fileBackend->seek(handle, offset, origin);
}

uint64_t VfsFile::tell() { return handle.fileBackend ? handle.fileBackend->tell(handle) : 0; }

bool VfsFile::setSize(uint64_t size) { return handle.fileBackend && handle.fileBackend->setSize(handle, size); }

uint64_t VfsFile::getSize() { return handle.fileBackend ? handle.fileBackend->getSize(handle) : 0; }

}  // namespace engine::vfs
