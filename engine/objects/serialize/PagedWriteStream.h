#pragma once
// The write cursor beneath the streamed writer: bytes go into the mapped page
// of a PageSink, the next page is mapped when a write reaches the page end (a
// write ending exactly on the boundary maps the following page). No range
// checks and no error state: the sink grows as far as it is written.
//
// Owns no memory. One thread at a time.

#include <cstddef>
#include <cstdint>

#include "objects/serialize/PageSource.h"

namespace engine {

class PagedWriteStream {
public:
    uint8_t* cursor = nullptr;
    uint8_t* pageStart = nullptr;
    uint8_t* pageEnd = nullptr;
    uint32_t pageIndex = 0;
    PageSink* sink = nullptr;
    uint32_t pageSize = 0;  // the sink's, read once at attach

    void attach(PageSink* sink);
    uint32_t position() const { return pageSize * pageIndex + static_cast<uint32_t>(cursor - pageStart); }
    // Releases the page and tells the sink the final size.
    bool finish();

    // A span over at most two pages.
    void write(const void* bytes, uint32_t count);
    // The inline paths' way out: write, then hand back the cursor and the page
    // end (see PagedStream::readPastPage). The caller stores both, so the next
    // inline write compares against a page end it holds rather than reloading it.
    struct Mapped {
        uint8_t* cursor;
        uint8_t* pageEnd;
    };
    Mapped writePastPage(const void* bytes, uint32_t count);
    // The same for a value of 1, 2, 4 or 8 bytes, given as an unsigned number
    // of its size so that it travels in a register.
    Mapped writeValuePastPage(uint8_t bits);
    Mapped writeValuePastPage(uint16_t bits);
    Mapped writeValuePastPage(uint32_t bits);
    Mapped writeValuePastPage(uint64_t bits);
    // Any size.
    void writeChunked(const void* bytes, uint32_t count);
    // Zero bytes up to the next multiple of 4.
    void padTo4();

    // True when `size` bytes at the cursor end strictly before the page end.
    bool fitsBefore(size_t size) const { return pageEnd - cursor > static_cast<ptrdiff_t>(size); }
};

}  // namespace engine
