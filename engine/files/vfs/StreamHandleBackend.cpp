/*
 * Lets a handle stand for a stream instead of a path, with one heap-allocated backend per stream.
 * makeStreamHandle creates the backend and attaches the first handle; after that attach and detach
 * keep the user count, while open and close only set and clear the handle's stream pointer. The
 * backend must come from memAllocate, because the last detach frees it.
 */
#include "files/vfs/StreamHandleBackend.h"

#include <new>

#include "core/memory/Memory.h"
#include "files/vfs/FileHandle.h"
#include "files/vfs/MemoryBufferData.h"
#include "files/vfs/MemoryFileStream.h"

namespace engine::vfs {

StreamHandleBackend::StreamHandleBackend(FileDataStream* stream, MemoryLabel label, bool ownsStream)
    : stream_(stream), label_(label), ownsStream_(ownsStream) {}

bool StreamHandleBackend::open(FileHandle& handle, uint32_t, uint32_t) {
    // Every open hands out the same stream object, so files opened on this backend share its
    // position.
    handle.openStream = stream_;
    return true;
}

bool StreamHandleBackend::close(FileHandle& handle) {
    handle.openStream = nullptr;
    return true;
}

void StreamHandleBackend::attach(FileHandle& handle) {
    users_.fetch_add(1, std::memory_order_relaxed);
    handle.pathBackend = this;
    handle.fileBackend = this;
}

void StreamHandleBackend::detach(FileHandle& handle) {
    handle.pathBackend = nullptr;
    handle.fileBackend = nullptr;
    handle.openStream = nullptr;
    // The count before the subtraction is returned, so 1 means this was the last user; with two
    // handles attached, the first detach sees 2 and leaves everything alive.
    if (users_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (ownsStream_ && stream_) {
        stream_->close();
        destroyStream(stream_, label_);
    }
    // Copied first because the destructor ends the member's lifetime, and memFree still needs the
    // label.
    const MemoryLabel label = label_;
    this->~StreamHandleBackend();
    memFree(this, label);
}

uint64_t StreamHandleBackend::getSize(FileHandle&) { return stream_ ? stream_->getSize() : 0; }

void makeStreamHandle(FileHandle* out, MemoryLabel label, FileDataStream* stream, bool ownsStream) {
    out->release();
    out->clear();
    void* storage = memAllocate(sizeof(StreamHandleBackend), alignof(StreamHandleBackend), label, 0, ENGINE_MEM_SITE);
    (new (storage) StreamHandleBackend(stream, label, ownsStream))->attach(*out);
}

void openMemoryBufferAsFile(FileHandle* out, MemoryLabel label, uint32_t mode, void* data, uint64_t size,
                            bool takeOwnership) {
    void* storage = memAllocate(sizeof(MemoryBufferData), alignof(MemoryBufferData), label, 0, ENGINE_MEM_SITE);
    auto* buffer = new (storage) MemoryBufferData(label, data, size, takeOwnership);
    MemoryFileStream* stream = createMemoryFileStream(label, buffer, mode);
    buffer->release(label);
    makeStreamHandle(out, label, stream, true);
}

}  // namespace engine::vfs
