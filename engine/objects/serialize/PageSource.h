#pragma once
// The page providers beneath the paged streams. A stream sees its data as
// fixed-size pages; a PageSource maps them for reading, a PageSink for writing.
// A source or sink serves one stream at a time and one thread at a time; the
// stream maps one page at a time and releases it before mapping the next.
//
// Pages at or past a source's end are empty (start == end), never a null or
// out-of-bounds pointer.
//
// The base bodies stand for operations a derived class failed to provide:
// they report an error and answer 0.

#include <cstdint>

#include "core/memory/LabelAllocator.h"

namespace engine {

class PageSource {
public:
    virtual ~PageSource();
    // Copies `size` bytes at absolute `offset` straight into `destination`, without mapping them for a stream.
    virtual void readDirect(void* destination, uint32_t offset, uint32_t size);
    // As readDirect, for a span of a large transfer that is not read again
    // soon: sources that copy out of memory store it around the cache (the
    // caller ends the run with finishStreamingCopies). By default, readDirect.
    virtual void readDirectStreaming(void* destination, uint32_t offset, uint32_t size);
    // Makes page `index` addressable; end - start is the page size, or less for the last page.
    virtual void mapPage(uint32_t index, const uint8_t** start, const uint8_t** end);
    virtual void releasePage(uint32_t index);
    // A multiple of 4.
    virtual uint32_t pageSize();
    // Names the source in messages.
    virtual void describe(StdString* text);
    virtual uint32_t totalSize();
};

class PageSink {
public:
    virtual ~PageSink();
    // Called once when writing ends, with the final size.
    virtual bool finish(uint32_t totalSize);
    virtual void mapPage(uint32_t index, uint8_t** start, uint8_t** end);
    virtual void releasePage(uint32_t index);
    virtual uint32_t pageSize();
    // For sinks whose pages lie back to back in memory: keeps the mapped page
    // `mapped` and maps the `more` pages after it as one run, as if each had
    // been mapped in turn and the one before released; returns the start of
    // page `mapped`, or null (and changes nothing) when the sink has no runs.
    virtual uint8_t* extendMappedPage(uint32_t mapped, uint32_t more);
    // Releases page `released`, then maps page `mapped`: the stream's page
    // switch in one call. By default, releasePage and mapPage in that order.
    virtual void switchPage(uint32_t released, uint32_t mapped, uint8_t** start, uint8_t** end);
};

// Serves readDirect for sources without a faster way: maps, copies and
// releases each page the range touches.
// With `streaming`, as copyBytes copies.
void readRangeThroughPages(PageSource* source, void* destination, uint32_t offset, uint32_t size,
                           bool streaming = false);

// The bounds of an empty page: a valid address with nothing readable behind it.
const uint8_t* emptyPageStart();

}  // namespace engine
