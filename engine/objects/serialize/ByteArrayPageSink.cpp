#include "objects/serialize/ByteArrayPageSink.h"

#include <cstring>

namespace engine {

void ByteArrayPageSink::grow(uint32_t needed) {
    const uint32_t doubled = array_->capacity() * 2;
    if (array_->capacity() < needed) array_->reserve(doubled > needed ? doubled : needed);
    // The whole capacity at once, so the pages after this one map without a
    // resize. The stream writes every byte of a page before it maps the next,
    // and finish trims to what was written, so nothing needs a zero fill.
    const uint32_t whole = array_->capacity() / kPageSize * kPageSize;
    array_->resizeUnfilled(static_cast<int32_t>(whole > needed ? whole : needed), array_->label());
}

void ByteArrayPageSink::mapPage(uint32_t index, uint8_t** start, uint8_t** end) { map(index, start, end); }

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
