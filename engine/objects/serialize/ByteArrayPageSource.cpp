#include "objects/serialize/ByteArrayPageSource.h"

#include <cstring>

#include "objects/serialize/StreamingCopy.h"

namespace engine {

void ByteArrayPageSource::copyOut(void* destination, uint32_t offset, uint32_t size, bool streaming) {
    const uint32_t total = totalSize();
    const uint32_t available = offset < total ? total - offset : 0;
    const uint32_t copied = size < available ? size : available;
    if (copied > 0) copyBytes(destination, array_->data() + offset, copied, streaming);
    if (copied < size) std::memset(static_cast<uint8_t*>(destination) + copied, 0, size - copied);
}

void ByteArrayPageSource::readDirect(void* destination, uint32_t offset, uint32_t size) {
    copyOut(destination, offset, size, false);
}

void ByteArrayPageSource::readDirectStreaming(void* destination, uint32_t offset, uint32_t size) {
    copyOut(destination, offset, size, true);
}

void ByteArrayPageSource::mapPage(uint32_t index, const uint8_t** start, const uint8_t** end) {
    ++pagesMapped_;
    const uint64_t begin = uint64_t(index) * kPageSize;
    const uint32_t total = totalSize();
    if (begin >= total) {
        *start = *end = emptyPageStart();
        return;
    }
    const uint64_t left = total - begin;
    *start = array_->data() + begin;
    *end = *start + (left < kPageSize ? left : kPageSize);
}

void ByteArrayPageSource::describe(StdString* text) { *text = "byte array"; }

}  // namespace engine
