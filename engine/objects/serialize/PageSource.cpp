#include "objects/serialize/PageSource.h"

#include <cstring>

#include "core/log/Report.h"
#include "objects/serialize/StreamingCopy.h"

namespace engine {

namespace {

void reportMissingOperation(const char* operation) {
    StdString text("A page provider does not provide ");
    text += operation;
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
}

alignas(16) const uint8_t kEmptyPage[16] = {};

}  // namespace

const uint8_t* emptyPageStart() { return kEmptyPage; }

PageSource::~PageSource() = default;

void PageSource::readDirect(void*, uint32_t, uint32_t) { reportMissingOperation("readDirect"); }

void PageSource::readDirectStreaming(void* destination, uint32_t offset, uint32_t size) {
    readDirect(destination, offset, size);
}

void PageSource::mapPage(uint32_t, const uint8_t** start, const uint8_t** end) {
    reportMissingOperation("mapPage");
    *start = *end = kEmptyPage;
}

void PageSource::releasePage(uint32_t) { reportMissingOperation("releasePage"); }

uint32_t PageSource::pageSize() {
    reportMissingOperation("pageSize");
    return 0;
}

void PageSource::describe(StdString* text) {
    reportMissingOperation("describe");
    text->clear();
}

uint32_t PageSource::totalSize() {
    reportMissingOperation("totalSize");
    return 0;
}

PageSink::~PageSink() = default;

bool PageSink::finish(uint32_t) {
    reportMissingOperation("finish");
    return false;
}

void PageSink::mapPage(uint32_t, uint8_t** start, uint8_t** end) {
    reportMissingOperation("mapPage");
    *start = *end = nullptr;
}

void PageSink::releasePage(uint32_t) { reportMissingOperation("releasePage"); }

uint8_t* PageSink::extendMappedPage(uint32_t, uint32_t) { return nullptr; }

void PageSink::switchPage(uint32_t released, uint32_t mapped, uint8_t** start, uint8_t** end) {
    releasePage(released);
    mapPage(mapped, start, end);
}

uint32_t PageSink::pageSize() {
    reportMissingOperation("pageSize");
    return 0;
}

void readRangeThroughPages(PageSource* source, void* destination, uint32_t offset, uint32_t size, bool streaming) {
    if (size == 0) return;
    const uint32_t pageSize = source->pageSize();
    if (pageSize == 0) return;
    const uint64_t end = uint64_t(offset) + size;
    for (uint64_t page = offset / pageSize; page <= (end - 1) / pageSize; ++page) {
        const uint8_t* start = nullptr;
        const uint8_t* stop = nullptr;
        source->mapPage(static_cast<uint32_t>(page), &start, &stop);
        const uint64_t pageBegin = page * pageSize;
        const uint64_t from = offset > pageBegin ? offset : pageBegin;
        const uint64_t pageLimit = pageBegin + static_cast<uint64_t>(stop - start);
        const uint64_t to = end < pageLimit ? end : pageLimit;
        if (from < to) {
            copyBytes(static_cast<uint8_t*>(destination) + (from - offset), start + (from - pageBegin), to - from,
                      streaming);
        }
        source->releasePage(static_cast<uint32_t>(page));
    }
}

}  // namespace engine
