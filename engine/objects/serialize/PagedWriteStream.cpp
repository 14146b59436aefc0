#include "objects/serialize/PagedWriteStream.h"

#include <cstring>

#include "objects/serialize/StreamedValue.h"
#include "objects/serialize/StreamingCopy.h"

namespace engine {

void PagedWriteStream::attach(PageSink* newSink) {
    sink = newSink;
    pageSize = sink->pageSize();
    pageIndex = 0;
    sink->mapPage(0, &pageStart, &pageEnd);
    cursor = pageStart;
}

bool PagedWriteStream::finish() {
    const uint32_t total = position();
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

// writePastPage's work, shared by it and by the number entries below.
inline PagedWriteStream::Mapped writeReachingPageEnd(PagedWriteStream& stream, const uint8_t* source, uint32_t count) {
    // The inline writes come here with a value of a few bytes that reaches the
    // end of a whole page, so it ends in the next page: that page is mapped
    // straight away, without the general span arithmetic of write.
    const ptrdiff_t room = stream.pageEnd - stream.cursor;
    if (room >= 0 && stream.pageEnd - stream.pageStart == static_cast<ptrdiff_t>(stream.pageSize) &&
        count >= static_cast<size_t>(room) && count - static_cast<size_t>(room) < stream.pageSize) [[likely]] {
        const size_t first = static_cast<size_t>(room);
        copySpan(stream.cursor, source, first);
        stream.sink->switchPage(stream.pageIndex, stream.pageIndex + 1, &stream.pageStart, &stream.pageEnd);
        ++stream.pageIndex;
        copySpan(stream.pageStart, source + first, count - first);
        stream.cursor = stream.pageStart + (count - first);
        return {stream.cursor, stream.pageEnd};
    }
    stream.write(source, count);
    return {stream.cursor, stream.pageEnd};
}

// The rest, out of line so that the case above saves no registers.
template <typename Unsigned>
[[gnu::noinline]] PagedWriteStream::Mapped writeNumberSplit(PagedWriteStream& stream, Unsigned bits) {
    uint8_t bytes[sizeof(Unsigned)];
    std::memcpy(bytes, &bits, sizeof(Unsigned));
    return writeReachingPageEnd(stream, bytes, sizeof(Unsigned));
}

template <typename Unsigned>
PagedWriteStream::Mapped writeNumberPastPage(PagedWriteStream& stream, Unsigned bits) {
    // Aligned values usually end exactly on the page end: stored whole, then
    // the next page is mapped with nothing of the value in it.
    if (stream.pageEnd - stream.cursor == static_cast<ptrdiff_t>(sizeof(Unsigned)) &&
        stream.pageEnd - stream.pageStart == static_cast<ptrdiff_t>(stream.pageSize)) [[likely]] {
        storeAt(stream.cursor, bits);
        stream.sink->switchPage(stream.pageIndex, stream.pageIndex + 1, &stream.pageStart, &stream.pageEnd);
        ++stream.pageIndex;
        stream.cursor = stream.pageStart;
        return {stream.cursor, stream.pageEnd};
    }
    return writeNumberSplit(stream, bits);
}

}  // namespace

PagedWriteStream::Mapped PagedWriteStream::writePastPage(const void* bytes, uint32_t count) {
    return writeReachingPageEnd(*this, static_cast<const uint8_t*>(bytes), count);
}

PagedWriteStream::Mapped PagedWriteStream::writeValuePastPage(uint8_t bits) { return writeNumberPastPage(*this, bits); }
PagedWriteStream::Mapped PagedWriteStream::writeValuePastPage(uint16_t bits) { return writeNumberPastPage(*this, bits); }
PagedWriteStream::Mapped PagedWriteStream::writeValuePastPage(uint32_t bits) { return writeNumberPastPage(*this, bits); }
PagedWriteStream::Mapped PagedWriteStream::writeValuePastPage(uint64_t bits) { return writeNumberPastPage(*this, bits); }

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
