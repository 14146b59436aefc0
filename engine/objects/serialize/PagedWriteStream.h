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

    // Neither gives a call the stream's address (see writePastPage), nor the
    // stream as a copy: a record passed by value goes on the stack, and the
    // caller then keeps a frame pointer, one register fewer for its loops.
    void attach(PageSink* newSink) { *this = attachedTo(newSink); }
    uint32_t position() const { return pageSize * pageIndex + static_cast<uint32_t>(cursor - pageStart); }
    // Releases the page and tells the sink the final size.
    bool finish() { return finishAt(sink, pageIndex, position()); }

    // A span over at most two pages.
    void write(const void* bytes, uint32_t count);
    // The inline paths' ways out. They are given the stream's fields, not the
    // stream: a caller's stream whose address no call receives is kept in
    // registers, so a run of inline writes holds the cursor and the page end
    // there and stores them once, after the run, instead of after every value.
    // The cursor, the page end and the sink go in registers, the page start
    // and index in a PagePlace the caller fills from its stream; the new page
    // comes back in the PagePlace, the new cursor as the result. They ask the
    // sink for its page size, so that a call site stays small enough for the
    // compiler to unroll a loop of inline writes. runPastPage makes the calls.
    struct PagePlace {
        uint8_t* pageStart;
        uint8_t* pageEnd;  // given back by the call
        uint32_t pageIndex;
    };
    // write, for a span reaching the page end.
    static uint8_t* writePastPage(PagePlace* place, uint8_t* cursor, uint8_t* pageEnd, PageSink* sink,
                                  const void* bytes, uint32_t count);
    // The same for a value of 1, 2, 4 or 8 bytes, given as an unsigned number
    // of its size so that it travels in a register.
    // Defined for uint8_t, uint16_t, uint32_t and uint64_t.
    template <typename Unsigned>
    static uint8_t* writeValuePastPage(PagePlace* place, uint8_t* cursor, uint8_t* pageEnd, PageSink* sink,
                                       Unsigned bits);
    // writeChunked and padTo4 the same way.
    static uint8_t* writeChunkedPastPage(PagePlace* place, uint8_t* cursor, uint8_t* pageEnd, PageSink* sink,
                                         const void* bytes, uint32_t count);
    static uint8_t* padTo4PastPage(PagePlace* place, uint8_t* cursor, uint8_t* pageEnd, PageSink* sink);
    // Runs one of those on this stream's fields and takes the new page back.
    template <typename Call>
    void runPastPage(Call call) {
        PagePlace place;
        place.pageStart = pageStart;
        place.pageIndex = pageIndex;
        cursor = call(&place, cursor, pageEnd, sink);
        pageStart = place.pageStart;
        pageEnd = place.pageEnd;
        pageIndex = place.pageIndex;
    }
    // Any size.
    void writeChunked(const void* bytes, uint32_t count);
    // Zero bytes up to the next multiple of 4.
    void padTo4();

    // True when `size` bytes at the cursor end strictly before the page end.
    bool fitsBefore(size_t size) const { return pageEnd - cursor > static_cast<ptrdiff_t>(size); }

private:
    static PagedWriteStream attachedTo(PageSink* sink);
    static bool finishAt(PageSink* sink, uint32_t pageIndex, uint32_t total);
};

}  // namespace engine
