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
    handle.openStream = stream_;
    return true;
}

bool StreamHandleBackend::close(FileHandle& handle) {
    bool result = true;
    if (ownsStream_ && stream_) {
        result = stream_->close();
        destroyStream(stream_, label_);
    }
    handle.openStream = nullptr;
    handle.fileBackend = nullptr;
    const MemoryLabel label = label_;
    this->~StreamHandleBackend();
    memFree(this, label);
    return result;
}

uint64_t StreamHandleBackend::getSize(FileHandle&) { return stream_ ? stream_->getSize() : 0; }

void makeStreamHandle(FileHandle* out, MemoryLabel label, FileDataStream* stream, bool ownsStream) {
    out->release();
    out->clear();
    void* storage = memAllocate(sizeof(StreamHandleBackend), alignof(StreamHandleBackend), label, 0, ENGINE_MEM_SITE);
    out->fileBackend = new (storage) StreamHandleBackend(stream, label, ownsStream);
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
