/*
 * Forwards each data call on a handle to the stream found in that handle, so the backend itself
 * holds no position or other per-file state. Each operation first asks streamOf for the stream and
 * turns null into a failure value: false from the transfers, seek and setSize, 0 from tell.
 * Filling and clearing openStream is left to the derived backend.
 */
#include "files/vfs/StreamBackedBackend.h"

#include "files/vfs/FileDataStream.h"
#include "files/vfs/FileHandle.h"

namespace engine::vfs {

FileDataStream* StreamBackedBackend::streamOf(const FileHandle& handle) const {
    // Other backends may keep something else in openStream, as NativeFileBackend does with its
    // record, so the owner is compared before the pointer is cast. The comparison is by object,
    // not by type.
    return handle.fileBackend == this ? static_cast<FileDataStream*>(handle.openStream) : nullptr;
}

bool StreamBackedBackend::read(FileHandle& handle, uint64_t count, void* buffer, uint64_t* done) {
    *done = 0;
    FileDataStream* stream = streamOf(handle);
    return stream && stream->read(count, buffer, done);
}

bool StreamBackedBackend::readAt(FileHandle& handle, uint64_t position, uint64_t count, void* buffer,
                                 uint64_t* done) {
    *done = 0;
    FileDataStream* stream = streamOf(handle);
    return stream && stream->readAt(position, count, buffer, done);
}

bool StreamBackedBackend::write(FileHandle& handle, uint64_t count, const void* buffer, uint64_t* done) {
    *done = 0;
    FileDataStream* stream = streamOf(handle);
    return stream && stream->write(count, buffer, done);
}

bool StreamBackedBackend::writeAt(FileHandle& handle, uint64_t position, uint64_t count, const void* buffer,
                                  uint64_t* done) {
    *done = 0;
    FileDataStream* stream = streamOf(handle);
    return stream && stream->writeAt(position, count, buffer, done);
}

bool StreamBackedBackend::seek(FileHandle& handle, uint64_t offset, uint32_t origin) {
    FileDataStream* stream = streamOf(handle);
    return stream && stream->seek(offset, origin);
}

uint64_t StreamBackedBackend::tell(FileHandle& handle) {
    FileDataStream* stream = streamOf(handle);
    return stream ? stream->tell() : 0;
}

bool StreamBackedBackend::setSize(FileHandle& handle, uint64_t size) {
    FileDataStream* stream = streamOf(handle);
    return stream && stream->setSize(size);
}

}  // namespace engine::vfs
