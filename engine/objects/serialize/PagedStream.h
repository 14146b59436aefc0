#pragma once
// The read cursor beneath the streamed archives: a window [base, limit) of a
// PageSource, read through one mapped page at a time. Positions are absolute
// u32 offsets in the source: cursor - pageStart + pageIndex * pageSize.
//
// Archive code reads inline at the cursor when the whole value lies inside the
// mapped page (fits) and calls the operations here otherwise. Every mapped page
// is clamped to the window, so the inline paths never read past it.
//
// Errors: a read past the source, past the window or before it is reported
// once per failing check and sets errorFlag for good. The mapped page then
// collapses, so the inline paths take the slow path too, and every later read
// gives zero bytes without a report and without moving the cursor. detach still
// releases the page and returns the position.
//
// Owns no memory. One thread at a time; the source serves one stream at a time.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "objects/serialize/PageSource.h"

namespace engine {

class PagedStream {
public:
    static constexpr uint32_t kNoPage = 0xffffffffu;

    const uint8_t* cursor = nullptr;
    const uint8_t* pageStart = nullptr;
    const uint8_t* pageEnd = nullptr;
    PageSource* source = nullptr;
    uint32_t pageIndex = kNoPage;
    uint32_t pageSize = 0;
    uint32_t base = 0;
    uint32_t limit = 0;
    uint8_t errorFlag = 0;
    // While set, failing checks fail the stream without a report (a reader
    // going over bytes once more to find where they ran out).
    uint8_t quiet = 0;
    // Whole companion files held in memory, installed by the object-file reader
    // for the transfers; never interpreted here.
    const void* companionBlobs[3] = {nullptr, nullptr, nullptr};

    // Reads [base, base + length) of the source; the window end saturates at 4 GiB - 1.
    void attach(PageSource* source, uint32_t base, uint32_t length);
    // Releases the page; returns the position (checked against the window first).
    uint32_t detach();

    void checkRange(uint32_t position, uint32_t count);
    void seekPage(uint32_t position);
    void skip(uint32_t count);
    // A span over any number of pages; ends with the page holding the span's end mapped.
    void read(void* destination, uint32_t count);
    // Large spans: whole pages go straight from the source into the destination;
    // a long span of a large window is stored around the cache.
    void readBulk(void* destination, uint32_t count);
    // The inline paths' way out: read, then hand back the cursor and the page
    // end. The caller stores both, so on both paths the cursor and the end it
    // compares with next are values it already holds, not reloads of what the
    // slow path wrote.
    struct Mapped {
        const uint8_t* cursor;
        const uint8_t* pageEnd;
    };
    Mapped readPastPage(void* destination, uint32_t count);

    // Page sizes are multiples of 4, so this aligns the absolute position.
    void align4() { cursor = pageStart + ((static_cast<size_t>(cursor - pageStart) + 3) & ~size_t(3)); }

    uint32_t position() const { return static_cast<uint32_t>(cursor - pageStart) + pageIndex * pageSize; }
    // True when `size` bytes at the cursor lie inside the mapped page.
    bool fits(size_t size) const { return pageEnd - cursor >= static_cast<ptrdiff_t>(size); }
    bool failed() const { return errorFlag != 0; }
    // Marks the stream failed: later reads give zeros (the caller has reported why).
    void fail();
    // Clears a failure and puts the cursor at `position` of the window with its
    // page mapped again, for going over bytes once more.
    void rewind(uint32_t position);
    // The end of what can be read: the window's end, or the source's when that comes first.
    uint32_t readableEnd() const;
    // Before a container is resized: true when `needed` bytes (a stored count of
    // `count` elements) fit between `from` and readableEnd(). Otherwise reports
    // once, naming `what`, fails the stream and returns false. A failed stream
    // accepts only a count of 0.
    bool acceptStoredCount(uint32_t count, uint64_t needed, uint32_t from, const char* what);

    void setCompanionBlobs(const void* first, const void* second, const void* third) {
        companionBlobs[0] = first;
        companionBlobs[1] = second;
        companionBlobs[2] = third;
    }

private:
    void mapCurrentPage();
    void copyFromPage(uint8_t* destination, uint32_t position, uint32_t count, bool streaming) const;
    // read, with copyBytes's choice of stores.
    void readSpan(void* destination, uint32_t count, bool streaming);
    void reportRange(uint32_t position, uint32_t count, const char* what);
};

}  // namespace engine
