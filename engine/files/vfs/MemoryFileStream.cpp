/*
 * Gives a byte store the behaviour of an open file by adding a mode and a position. The stream
 * takes a reference on construction and drops it in close, after which reads, writes, seeks and
 * resizing fail. The position lives here and not in the store, so several streams on one store
 * move independently.
 */
#include "files/vfs/MemoryFileStream.h"

#include <new>

#include "core/memory/Memory.h"
#include "files/vfs/ChunkedMemoryData.h"
#include "files/vfs/FileSystemBackend.h"

namespace engine::vfs {

MemoryFileStream::MemoryFileStream(MemoryLabel label, MemoryFileData* data, uint32_t mode)
    : mode_(mode), label_(label) {
    if (data) {
        // The caller keeps its own reference. A store made in the other branch already starts with
        // a count of 1, which becomes the stream's.
        data->retain();
    } else {
        void* storage =
            memAllocate(sizeof(ChunkedMemoryData), alignof(ChunkedMemoryData), label, 0, ENGINE_MEM_SITE);
        data = new (storage) ChunkedMemoryData(label, kMemoryFileChunkSize);
    }
    source = data;
}

MemoryFileStream::~MemoryFileStream() { close(); }

bool MemoryFileStream::close() {
    // A second close finds no source and does nothing, so the destructor may call this after an
    // explicit close.
    if (MemoryFileData* held = data()) {
        source = nullptr;
        held->release(label_);
    }
    return true;
}

bool MemoryFileStream::readAt(uint64_t at, uint64_t count, void* buffer, uint64_t* done) {
    *done = 0;
    if (!source || mode_ == kFileModeWrite || mode_ == kFileModeAppend) return false;
    // Reading at or past the end succeeds with 0 bytes and leaves the position alone.
    if (at >= data()->getSize()) return true;
    const uint64_t bytes = data()->readAt(at, count, buffer);
    position = at + bytes;
    *done = bytes;
    return true;
}

bool MemoryFileStream::writeAt(uint64_t at, uint64_t count, const void* buffer, uint64_t* done) {
    *done = 0;
    if (!source || mode_ == kFileModeRead) return false;
    // The store may take fewer bytes than asked, or none if it cannot grow, and the call still
    // returns true; the caller has to compare done with count.
    const uint64_t bytes = data()->writeAt(at, count, buffer);
    position = at + bytes;
    *done = bytes;
    return true;
}

bool MemoryFileStream::seek(uint64_t offset, uint32_t origin) {
    if (!source) return false;
    const uint64_t size = data()->getSize();
    uint64_t target = offset;
    // A step backwards arrives as a wrapped unsigned value: 100 plus the 64-bit form of -10 gives
    // 90. A step to before the start wraps to a huge target, which the size test below refuses.
    if (origin == kSeekCurrent) target = position + offset;
    if (origin == kSeekFromEnd) {
        if (offset > size) return false;
        // The offset counts back from the end: size 100 and offset 10 give 90, and offset 0 gives
        // the end itself.
        target = size - offset;
    }
    if (target > size) return false;
    position = target;
    return true;
}

bool MemoryFileStream::setSize(uint64_t size) {
    if (!source || mode_ == kFileModeRead) return false;
    return data()->setSize(size);
}

uint64_t MemoryFileStream::getSize() { return source ? data()->getSize() : 0; }

MemoryFileStream* createMemoryFileStream(MemoryLabel label, MemoryFileData* data, uint32_t mode) {
    void* storage = memAllocate(sizeof(MemoryFileStream), alignof(MemoryFileStream), label, 0, ENGINE_MEM_SITE);
    return new (storage) MemoryFileStream(label, data, mode);
}

void destroyStream(FileDataStream* stream, MemoryLabel label) {
    if (!stream) return;
    // The storage came from memAllocate, so the destructor is run by hand and the memory returned
    // with the label it was allocated under.
    stream->~FileDataStream();
    memFree(stream, label);
}

}  // namespace engine::vfs
