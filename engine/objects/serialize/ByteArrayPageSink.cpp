#include "objects/serialize/ByteArrayPageSink.h"

#include <cstring>

namespace engine {

void ByteArrayPageSink::cover(uint32_t last) {
    const uint32_t needed = (last + 1) * kPageSize;
    if (static_cast<uint32_t>(array_->size()) < needed) {
        const uint32_t doubled = array_->capacity() * 2;
        if (array_->capacity() < needed) array_->reserve(doubled > needed ? doubled : needed);
        // The stream writes every byte of a page before it maps the next, and
        // finish trims to what was written, so the page needs no zero fill.
        array_->resizeUnfilled(static_cast<int32_t>(needed), array_->label());
    }
}

void ByteArrayPageSink::mapPage(uint32_t index, uint8_t** start, uint8_t** end) {
    ++pagesMapped_;
    cover(index);
    *start = array_->data() + uint64_t(index) * kPageSize;
    *end = *start + kPageSize;
}

uint8_t* ByteArrayPageSink::extendMappedPage(uint32_t mapped, uint32_t more) {
    pagesMapped_ += more;
    cover(mapped + more);
    return array_->data() + uint64_t(mapped) * kPageSize;
}

bool ByteArrayPageSink::finish(uint32_t totalSize) {
    array_->resizeZeroed(static_cast<int32_t>(totalSize), array_->label());
    // Trimmed by reallocation: the allocator shrinks in place rather than copying.
    array_->shrinkToSize();
    return true;
}

}  // namespace engine
