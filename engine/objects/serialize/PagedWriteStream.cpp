#include "objects/serialize/PagedWriteStream.h"

#include <cstring>

#include "objects/serialize/StreamedValue.h"
#include "objects/serialize/StreamingCopy.h"

namespace engine {

PagedWriteStream PagedWriteStream::attachedTo(PageSink* newSink) {
    PagedWriteStream stream;
    stream.sink = newSink;
    stream.pageSize = newSink->pageSize();
    stream.pageIndex = 0;
    newSink->mapPage(0, &stream.pageStart, &stream.pageEnd);
    stream.cursor = stream.pageStart;
    return stream;
}

bool PagedWriteStream::finishAt(PageSink* sink, uint32_t pageIndex, uint32_t total) {
    sink->releasePage(pageIndex);
    return sink->finish(total);
}

void PagedWriteStream::write(const void* bytes, uint32_t count) {
    const uint8_t* source = static_cast<const uint8_t*>(bytes);
    const uint32_t start = position();
    const ptrdiff_t room = pageEnd - cursor;
    const uint32_t first = room <= 0 ? 0 : (static_cast<uint64_t>(room) < count ? static_cast<uint32_t>(room) : count);
    if (first > 0) std::memcpy(cursor, source, first);

    const uint32_t end = start + count;
    // A span ends in this page or the next: no division for those.
    const uint64_t intoPage = uint64_t(end) - uint64_t(pageIndex) * pageSize;
    uint32_t newIndex = 0;
    if (pageSize == 0) {
        newIndex = 0;
    } else if (intoPage < pageSize) {
        newIndex = pageIndex;
    } else if (intoPage < 2 * uint64_t(pageSize)) {
        newIndex = pageIndex + 1;
    } else {
        newIndex = end / pageSize;
    }
    if (newIndex != pageIndex) {
        sink->switchPage(pageIndex, newIndex, &pageStart, &pageEnd);
        pageIndex = newIndex;
    }
    cursor = pageStart + (end - pageIndex * pageSize);
    // The part of the span that falls into the new page.
    const uint32_t newBegin = pageIndex * pageSize;
    if (end > newBegin && start + first < end) {
        const uint32_t from = start + first > newBegin ? start + first : newBegin;
        std::memcpy(pageStart + (from - newBegin), source + (from - start), end - from);
    }
}

namespace {

using PagePlace = PagedWriteStream::PagePlace;

// The record the general slow paths run on, built from the fields the inline
// path gives, and what goes back from it.
PagedWriteStream streamOf(const PagePlace* place, uint8_t* cursor, uint8_t* pageEnd, PageSink* sink,
                          uint32_t pageSize) {
    PagedWriteStream stream;
    stream.cursor = cursor;
    stream.pageStart = place->pageStart;
    stream.pageEnd = pageEnd;
    stream.pageIndex = place->pageIndex;
    stream.sink = sink;
    stream.pageSize = pageSize;
    return stream;
}

uint8_t* handBack(const PagedWriteStream& stream, PagePlace* place) {
    place->pageStart = stream.pageStart;
    place->pageEnd = stream.pageEnd;
    place->pageIndex = stream.pageIndex;
    return stream.cursor;
}

// A span of a few bytes that reaches the end of a whole page ends in the next
// page: that page is mapped straight away, without the general span
// arithmetic of write, which takes the rest.
uint8_t* writeReachingPageEnd(PagePlace* place, uint8_t* cursor, uint8_t* pageEnd, PageSink* sink,
                              const uint8_t* source, uint32_t count) {
    const ptrdiff_t room = pageEnd - cursor;
    const uint32_t pageSize = sink->pageSize();
    if (room >= 0 && pageEnd - place->pageStart == static_cast<ptrdiff_t>(pageSize) &&
        count >= static_cast<size_t>(room) && count - static_cast<size_t>(room) < pageSize) [[likely]] {
        const size_t first = static_cast<size_t>(room);
        copySpan(cursor, source, first);
        const uint32_t next = place->pageIndex + 1;
        place->pageEnd = pageEnd;
        sink->switchPage(place->pageIndex, next, &place->pageStart, &place->pageEnd);
        place->pageIndex = next;
        copySpan(place->pageStart, source + first, count - first);
        return place->pageStart + (count - first);
    }
    PagedWriteStream stream = streamOf(place, cursor, pageEnd, sink, pageSize);
    stream.write(source, count);
    return handBack(stream, place);
}

// The rest, out of line so that the case below saves no registers.
template <typename Unsigned>
[[gnu::noinline]] uint8_t* writeNumberSplit(PagePlace* place, uint8_t* cursor, uint8_t* pageEnd, PageSink* sink,
                                            Unsigned bits) {
    uint8_t bytes[sizeof(Unsigned)];
    std::memcpy(bytes, &bits, sizeof(Unsigned));
    return writeReachingPageEnd(place, cursor, pageEnd, sink, bytes, sizeof(Unsigned));
}

template <typename Unsigned>
uint8_t* writeNumberPastPage(PagePlace* place, uint8_t* cursor, uint8_t* pageEnd, PageSink* sink, Unsigned bits) {
    // Aligned values usually end exactly on the page end of a whole page:
    // stored whole, then the next page is mapped with nothing of the value in it.
    if (pageEnd - cursor == static_cast<ptrdiff_t>(sizeof(Unsigned)) &&
        pageEnd - place->pageStart == static_cast<ptrdiff_t>(sink->pageSize())) [[likely]] {
        storeAt(cursor, bits);
        const uint32_t next = place->pageIndex + 1;
        place->pageEnd = pageEnd;
        sink->switchPage(place->pageIndex, next, &place->pageStart, &place->pageEnd);
        place->pageIndex = next;
        return place->pageStart;
    }
    return writeNumberSplit(place, cursor, pageEnd, sink, bits);
}

}  // namespace

uint8_t* PagedWriteStream::writePastPage(PagePlace* place, uint8_t* cursor, uint8_t* pageEnd, PageSink* sink,
                                         const void* bytes, uint32_t count) {
    return writeReachingPageEnd(place, cursor, pageEnd, sink, static_cast<const uint8_t*>(bytes), count);
}

template <typename Unsigned>
uint8_t* PagedWriteStream::writeValuePastPage(PagePlace* place, uint8_t* cursor, uint8_t* pageEnd, PageSink* sink,
                                              Unsigned bits) {
    return writeNumberPastPage(place, cursor, pageEnd, sink, bits);
}
template uint8_t* PagedWriteStream::writeValuePastPage(PagePlace*, uint8_t*, uint8_t*, PageSink*, uint8_t);
template uint8_t* PagedWriteStream::writeValuePastPage(PagePlace*, uint8_t*, uint8_t*, PageSink*, uint16_t);
template uint8_t* PagedWriteStream::writeValuePastPage(PagePlace*, uint8_t*, uint8_t*, PageSink*, uint32_t);
template uint8_t* PagedWriteStream::writeValuePastPage(PagePlace*, uint8_t*, uint8_t*, PageSink*, uint64_t);

uint8_t* PagedWriteStream::writeChunkedPastPage(PagePlace* place, uint8_t* cursor, uint8_t* pageEnd, PageSink* sink,
                                                const void* bytes, uint32_t count) {
    PagedWriteStream stream = streamOf(place, cursor, pageEnd, sink, sink->pageSize());
    stream.writeChunked(bytes, count);
    return handBack(stream, place);
}

uint8_t* PagedWriteStream::padTo4PastPage(PagePlace* place, uint8_t* cursor, uint8_t* pageEnd, PageSink* sink) {
    PagedWriteStream stream = streamOf(place, cursor, pageEnd, sink, sink->pageSize());
    stream.padTo4();
    return handBack(stream, place);
}

void PagedWriteStream::writeChunked(const void* bytes, uint32_t count) {
    if (fitsBefore(count)) {
        if (count > 0) std::memcpy(cursor, bytes, count);
        cursor += count;
        return;
    }
    const uint8_t* source = static_cast<const uint8_t*>(bytes);
    // A span reaching past the next page goes in one copy where the sink's
    // pages lie back to back; the last page the span touches (the one after
    // it when it ends on a page end) stays mapped, as page by page.
    const uint32_t offset = static_cast<uint32_t>(cursor - pageStart);
    if (pageSize > 0 && uint64_t(offset) + count >= 2 * uint64_t(pageSize)) {
        const uint32_t more = static_cast<uint32_t>((uint64_t(offset) + count) / pageSize);
        if (uint8_t* run = sink->extendMappedPage(pageIndex, more)) {
            // The bytes written so far stand for the size of the whole transfer.
            const bool streaming = copiesStreaming(count, uint64_t(position()) + count);
            copyBytes(run + offset, source, count, streaming);
            if (streaming) finishStreamingCopies();
            pageIndex += more;
            pageStart = run + uint64_t(more) * pageSize;
            pageEnd = pageStart + pageSize;
            cursor = pageStart + (uint64_t(offset) + count - uint64_t(more) * pageSize);
            return;
        }
    }
    while (count > 0) {
        const uint32_t part = count < pageSize ? count : pageSize;
        write(source, part);
        source += part;
        count -= part;
    }
}

void PagedWriteStream::padTo4() {
    static const uint8_t zero = 0;
    while ((cursor - pageStart) & 3) {
        if (fitsBefore(1)) {
            *cursor++ = 0;
        } else {
            write(&zero, 1);
        }
    }
}

}  // namespace engine
