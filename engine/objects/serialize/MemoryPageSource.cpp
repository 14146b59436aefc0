#include "objects/serialize/MemoryPageSource.h"

namespace engine {

void MemoryPageSource::readDirect(void* destination, uint32_t offset, uint32_t size) {
    readRangeThroughPages(this, destination, offset, size);
}

void MemoryPageSource::readDirectStreaming(void* destination, uint32_t offset, uint32_t size) {
    readRangeThroughPages(this, destination, offset, size, true);
}

void MemoryPageSource::mapPage(uint32_t index, const uint8_t** start, const uint8_t** end) {
    const uint64_t begin = uint64_t(index) * pageSize_;
    if (begin >= totalBytes_) {
        // No entry of the page table stands behind this index.
        *start = *end = emptyPageStart();
        return;
    }
    const uint64_t left = totalBytes_ - begin;
    *start = pages_[index];
    *end = *start + (left < pageSize_ ? left : pageSize_);
}

void MemoryPageSource::describe(StdString* text) { *text = "memory pages"; }

}  // namespace engine
