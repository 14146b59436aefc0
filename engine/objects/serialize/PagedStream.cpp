#include "objects/serialize/PagedStream.h"

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "objects/serialize/StreamingCopy.h"

namespace engine {

namespace {

constexpr uint32_t kStreamRangeReportFlags = 0x8011;

}  // namespace

void PagedStream::attach(PageSource* newSource, uint32_t newBase, uint32_t length) {
    source = newSource;
    pageSize = source->pageSize();
    const uint64_t end = uint64_t(newBase) + length;
    limit = end > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(end);
    base = newBase;
    if (pageSize == 0 || pageSize % 4 != 0) {
        StdString name;
        source->describe(&name);
        StdString text = formatString("Read from '%s' refused: its page size %u is not a positive multiple of 4",
                                      name.c_str(), pageSize);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kStreamRangeReportFlags, 0);
        pageSize = 4;
        pageIndex = kNoPage;
        pageStart = pageEnd = cursor = emptyPageStart();
        errorFlag = 1;
        return;
    }
    pageIndex = base / pageSize;
    mapCurrentPage();
    // A valid cursor before the first check: a window that starts past the
    // source's end fails the stream, and the inline paths must see an empty page.
    cursor = pageStart;
    // seekPage(base) with the page it needs already mapped.
    checkRange(base, 0);
    if (errorFlag) return;
    cursor = pageStart + (base - pageIndex * pageSize);
}

void PagedStream::mapCurrentPage() {
    source->mapPage(pageIndex, &pageStart, &pageEnd);
    // Every page, not only the first, ends at the window's end: the inline
    // paths must never read the bytes of whatever follows the window.
    const uint64_t pageBegin = uint64_t(pageIndex) * pageSize;
    const uint64_t pageLimit = pageBegin + static_cast<uint64_t>(pageEnd - pageStart);
    if (pageLimit > limit) pageEnd = pageStart + (limit > pageBegin ? limit - pageBegin : 0);
    if (errorFlag) pageEnd = pageStart;
}

void PagedStream::reportRange(uint32_t position, uint32_t count, const char* what) {
    if (quiet) {
        fail();
        return;
    }
    StdString name;
    source->describe(&name);
    StdString text = formatString("Read from '%s' of %u bytes at %u goes %s; the data is damaged or does not match "
                                  "the reading code",
                                  name.c_str(), count, position, what);
    reportError(text.c_str(), 0, __FILE__, __LINE__, kStreamRangeReportFlags, 0);
    fail();
}

void PagedStream::fail() {
    errorFlag = 1;
    pageEnd = pageStart;
}

void PagedStream::rewind(uint32_t position) {
    if (!source) return;
    errorFlag = 0;
    if (pageIndex != kNoPage) source->releasePage(pageIndex);
    pageIndex = kNoPage;
    const uint32_t at = position < base ? base : position;
    pageIndex = at / pageSize;
    mapCurrentPage();
    cursor = pageStart;
    checkRange(at, 0);
    if (errorFlag) return;
    cursor = pageStart + (at - pageIndex * pageSize);
}

uint32_t PagedStream::readableEnd() const {
    if (!source) return 0;
    const uint32_t total = source->totalSize();
    return limit < total ? limit : total;
}

bool PagedStream::acceptStoredCount(uint32_t count, uint64_t needed, uint32_t from, const char* what) {
    if (errorFlag) return count == 0;
    const uint32_t end = readableEnd();
    const uint32_t left = from < end ? end - from : 0;
    if (needed <= left) return true;
    if (quiet) {
        fail();
        return false;
    }
    StdString name;
    if (source) source->describe(&name);
    StdString text = formatString(
        "A stored %s count of %u needs at least %llu bytes but %u are left at %u in '%s'; it reads empty", what,
        count, static_cast<unsigned long long>(needed), left, from, name.c_str());
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
    fail();
    return false;
}

void PagedStream::checkRange(uint32_t position, uint32_t count) {
    if (errorFlag) return;
    // In 64 bits: a stored count near 2^32 must not wrap past the checks.
    const uint64_t end = uint64_t(position) + count;
    if (end > source->totalSize()) reportRange(position, count, "past the end of the data");
    if (end > limit) reportRange(position, count, "past the end of the object");
    if (position < base) reportRange(position, count, "before the start of the object");
}

void PagedStream::seekPage(uint32_t position) {
    checkRange(position, 0);
    if (errorFlag) return;
    if (position / pageSize != pageIndex) {
        if (pageIndex != kNoPage) source->releasePage(pageIndex);
        pageIndex = position / pageSize;
        mapCurrentPage();
    }
    cursor = pageStart + (position - pageIndex * pageSize);
}

void PagedStream::skip(uint32_t count) {
    if (fits(count)) {
        cursor += count;
        return;
    }
    // Checked in 64 bits before the move: a count near 2^32 must not wrap the position.
    const uint32_t at = position();
    checkRange(at, count);
    if (errorFlag) return;
    seekPage(at + count);
}

void PagedStream::copyFromPage(uint8_t* destination, uint32_t position, uint32_t count, bool streaming) const {
    const uint64_t pageBegin = uint64_t(pageIndex) * pageSize;
    const uint64_t pageLimit = pageBegin + static_cast<uint64_t>(pageEnd - pageStart);
    const uint64_t spanEnd = uint64_t(position) + count;
    const uint64_t from = position > pageBegin ? position : pageBegin;
    const uint64_t to = spanEnd < pageLimit ? spanEnd : pageLimit;
    if (from < to) copyBytes(destination + (from - position), pageStart + (from - pageBegin), to - from, streaming);
}

void PagedStream::read(void* destination, uint32_t count) { readSpan(destination, count, false); }

void PagedStream::readSpan(void* destination, uint32_t count, bool streaming) {
    uint8_t* bytes = static_cast<uint8_t*>(destination);
    const uint32_t start = position();
    checkRange(start, count);
    if (errorFlag) {
        if (count > 0) std::memset(bytes, 0, count);
        return;
    }
    seekPage(start);
    copyFromPage(bytes, start, count, streaming);
    if (fits(count)) {
        cursor += count;
        return;
    }
    // The range check passed, so the span ends inside the window.
    const uint32_t end = start + count;
    for (uint64_t page = uint64_t(pageIndex) + 1; page < end / pageSize; ++page) {
        seekPage(static_cast<uint32_t>(page * pageSize));
        copyFromPage(bytes, start, count, streaming);
    }
    seekPage(end);
    copyFromPage(bytes, start, count, streaming);
}

PagedStream::Mapped PagedStream::readPastPage(void* destination, uint32_t count) {
    read(destination, count);
    return {cursor, pageEnd};
}

void PagedStream::readBulk(void* destination, uint32_t count) {
    if (fits(count)) {
        if (count > 0) std::memcpy(destination, cursor, count);
        cursor += count;
        return;
    }
    uint8_t* bytes = static_cast<uint8_t*>(destination);
    uint32_t at = position();
    checkRange(at, count);
    if (errorFlag) {
        if (count > 0) std::memset(bytes, 0, count);
        return;
    }
    const uint32_t end = readableEnd();
    const bool streaming = copiesStreaming(count, end > base ? end - base : 0);
    uint32_t remaining = count;
    if (at % pageSize != 0) {
        const uint32_t toBoundary = pageSize - at % pageSize;
        const uint32_t head = remaining < toBoundary ? remaining : toBoundary;
        readSpan(bytes, head, streaming);
        bytes += head;
        at += head;
        remaining -= head;
    }
    const uint32_t whole = remaining / pageSize * pageSize;
    if (whole > 0) {
        if (streaming) {
            source->readDirectStreaming(bytes, at, whole);
        } else {
            source->readDirect(bytes, at, whole);
        }
        // The cursor now lies past the mapped page; the next slow path maps the
        // page its position encodes.
        cursor += whole;
        bytes += whole;
        remaining -= whole;
    }
    while (remaining > 0) {
        const uint32_t part = remaining < pageSize ? remaining : pageSize;
        readSpan(bytes, part, streaming);
        bytes += part;
        remaining -= part;
    }
    if (streaming) finishStreamingCopies();
}

uint32_t PagedStream::detach() {
    if (!source) return 0;
    const uint32_t at = position();
    checkRange(at, 0);
    if (pageIndex != kNoPage) source->releasePage(pageIndex);
    pageIndex = kNoPage;
    return at;
}

}  // namespace engine
