/*
 * Serves a file as fixed-size pages read asynchronously into a small set of reusable slots, each
 * paired with the request of the same index. Mapping a page finds or starts its read, asks for
 * pages ahead when the stream moves on, and then waits for the one wanted. Releasing only clears a
 * flag, so the bytes stay until the slot is reused. Direct reads bypass the slots and block until
 * done. Failed reads are reported and give zeros.
 */
#include "objects/serialize/FilePageSource.h"

#include <cstring>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"

namespace engine {

namespace {

constexpr uint32_t kFileReadReportFlags = 0x8011;

}  // namespace

FilePageSource::FilePageSource(const char* path, uint32_t pageSize) : pageSize_(pageSize) {
    // Without a file system the path stays as given and the file counts as empty.
    FileSystemInterface* fileSystem = getFileSystem();
    path_ = fileSystem ? fileSystem->resolvePath(path) : StdString(path);
    const uint64_t size = fileSystem ? fileSystem->fileSize(path_.c_str()) : 0;
    // Positions are 32-bit: a larger file is read as far as they reach.
    fileSize_ = size > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(size);
    for (Slot& slot : slots_) {
        slot.buffer = static_cast<uint8_t*>(memAllocate(pageSize_ ? pageSize_ : 16, 16, kMemFiles, 0, ENGINE_MEM_SITE));
    }
}

FilePageSource::~FilePageSource() {
    // Requests write into the slot buffers, so they must finish before the buffers are freed.
    for (AsyncFileRequest& request : requests_) request.waitForCompletion();
    for (Slot& slot : slots_) memFree(slot.buffer, kMemFiles);
    if (AsyncFileRequestQueue* queue = getFileRequestQueue()) queue->closeCachedFileAndWait(path_.c_str());
}

void FilePageSource::startRead(int32_t slot, uint32_t index) {
    prepareRead(slot, index);
    queueAsyncFileRequest(&requests_[slot]);
}

// The page must begin inside the file, or the subtraction wraps. With 100-byte pages and a
// 250-byte file, page 2 starts at 200 and gets size 50. The slot takes the page number before the
// bytes arrive, so slotOfPage also finds pages in flight and they are not read twice.
void FilePageSource::prepareRead(int32_t slot, uint32_t index) {
    const uint32_t offset = index * pageSize_;
    const uint32_t left = fileSize_ - offset;
    Slot& target = slots_[slot];
    target.pageIndex = static_cast<int32_t>(index);
    target.size = left < pageSize_ ? left : pageSize_;
    AsyncFileRequest& request = requests_[slot];
    request.path = path_;
    request.destination = target.buffer;
    request.size = static_cast<int32_t>(target.size);
    request.offset = offset;
    request.kind = kFileRequestRead;
}

void FilePageSource::reportFailedRead(uint32_t offset, uint32_t size, const char* what) {
    StdString text = formatString("Reading %u bytes at offset %u of '%s' failed: %s", size, offset, path_.c_str(), what);
    reportError(text.c_str(), 0, __FILE__, __LINE__, kFileReadReportFlags, 0);
}

int32_t FilePageSource::slotOfPage(uint32_t index) const {
    const int32_t wanted = static_cast<int32_t>(index);
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        if (slots_[slot].pageIndex == wanted) return slot;
    }
    return -1;
}

namespace {

// Whether a slot's page is one of the pages from first that the source keeps
// in flight (an empty slot's -1 is none).
bool inWindow(int32_t page, uint32_t first, int32_t count) {
    return page >= 0 && uint32_t(page) >= first && uint64_t(uint32_t(page)) < uint64_t(first) + uint32_t(count);
}

}  // namespace

// Picks the slot whose loss costs least: rank 0 is unmapped and outside the window, 1 an unmapped
// page the stream will soon want, 2 a mapped page. The first slot of the lowest rank wins. When
// all are pending, it waits for slot 0.
int32_t FilePageSource::freeSlotFor(uint32_t first) {
    int32_t best = -1;
    int32_t bestRank = 3;
    for (int32_t slot = 0; slot < kSlotCount && bestRank > 0; ++slot) {
        if (isPending(slot)) continue;
        const int32_t rank = slots_[slot].mapped ? 2 : inWindow(slots_[slot].pageIndex, first, kSlotCount) ? 1 : 0;
        if (rank < bestRank) {
            best = slot;
            bestRank = rank;
        }
    }
    if (best >= 0) return best;
    requests_[0].waitForCompletion();
    return 0;
}

void FilePageSource::readAhead(uint32_t index, int32_t chosen) {
    // The pages ahead are asked for in groups, once half of them are used, so
    // that the worker reads several per wake-up.
    uint32_t ready = 0;
    // Counts pages held without a gap after index: from page 10, with 11 held and 12 absent, ready
    // is 1 even if 13 is held. The first test stops at 32-bit wrap-around.
    while (ready < uint32_t(kRefillBelow) && index + ready + 1 > index && pageInFile(index + ready + 1) &&
           slotOfPage(index + ready + 1) >= 0) {
        ++ready;
    }
    if (ready == uint32_t(kRefillBelow)) return;
    AsyncFileRequest* group[kSlotCount];
    int32_t grouped = 0;
    for (uint32_t step = ready + 1; step < uint32_t(kSlotCount); ++step) {
        const uint32_t next = index + step;
        if (next < index || !pageInFile(next)) break;
        if (slotOfPage(next) >= 0) continue;
        // Reading ahead is optional, so unlike freeSlotFor this neither waits nor gives up a
        // mapped page or one in the window.
        int32_t free = -1;
        for (int32_t slot = 0; slot < kSlotCount && free < 0; ++slot) {
            const Slot& candidate = slots_[slot];
            if (slot != chosen && !isPending(slot) && !candidate.mapped &&
                !inWindow(candidate.pageIndex, index, kSlotCount)) {
                free = slot;
            }
        }
        if (free < 0) break;
        // This gives the slot a page inside the window, which keeps the next turn from choosing it
        // again although its request is not queued yet.
        prepareRead(free, next);
        group[grouped++] = &requests_[free];
    }
    queueAsyncFileRequests(group, grouped);
}

void FilePageSource::mapPage(uint32_t index, const uint8_t** start, const uint8_t** end) {
    // A repeated map of the current page needs no wait: the call that set lastSlot_ already
    // waited, and a failed read left -1 there.
    Slot& last = slots_[lastSlot_];
    // (An empty slot's -1 is no page, whatever the index.)
    if (index == aheadOf_ && last.pageIndex >= 0 && last.pageIndex == static_cast<int32_t>(index)) {
        last.mapped = 1;
        *start = last.buffer;
        *end = last.buffer + last.size;
        return;
    }
    int32_t chosen = slotOfPage(index);
    if (chosen < 0) {
        if (!pageInFile(index)) {
            // Nothing of the file lies in this page.
            *start = *end = emptyPageStart();
            return;
        }
        chosen = freeSlotFor(index);
        startRead(chosen, index);
        readAhead(index, chosen);
    } else if (index != aheadOf_) {
        // A stream maps its page for every object it reads: the pages ahead
        // are looked at when it moves to another page.
        readAhead(index, chosen);
    }
    aheadOf_ = index;

    lastSlot_ = chosen;
    Slot& slot = slots_[chosen];
    AsyncFileRequest& request = requests_[chosen];
    // Needed for a page found in a slot too, since it may still be in flight from reading ahead.
    request.waitForCompletion();
    if (request.currentStatus() != kFileRequestDone) {
        reportFailedRead(index * pageSize_, slot.size, "the page reads as zeros");
        std::memset(slot.buffer, 0, slot.size);
        // Forgetting the page keeps the zeros from being served again; the next map retries the
        // read.
        slot.pageIndex = -1;
    } else {
        slot.mapped = 1;
    }
    *start = slot.buffer;
    *end = slot.buffer + slot.size;
}

// The mapped mark is a flag and not a count, so one release undoes repeated maps of a page. The
// last slot is tried first as the likeliest.
void FilePageSource::releasePage(uint32_t index) {
    Slot& last = slots_[lastSlot_];
    if (last.pageIndex == static_cast<int32_t>(index) && last.mapped == 1) {
        last.mapped = 0;
        return;
    }
    for (Slot& slot : slots_) {
        if (slot.pageIndex == static_cast<int32_t>(index) && slot.mapped == 1) {
            slot.mapped = 0;
            return;
        }
    }
}

void FilePageSource::readDirect(void* destination, uint32_t offset, uint32_t size) {
    uint32_t inFile = size;
    // Compared by subtraction because offset + size could overflow. For a 100-byte file, offset 90
    // and size 30 leave inFile at 10, and the last 20 bytes are zeroed.
    if (offset > fileSize_ || size > fileSize_ - offset) {
        inFile = offset < fileSize_ ? fileSize_ - offset : 0;
        reportFailedRead(offset, size, "the range passes the end of the file; the rest reads as zeros");
        std::memset(static_cast<uint8_t*>(destination) + inFile, 0, size - inFile);
    }
    // A request's size is a signed 32-bit count: very large ranges go in parts.
    constexpr uint32_t kLargestRequest = 0x40000000u;
    uint8_t* bytes = static_cast<uint8_t*>(destination);
    for (uint32_t done = 0; done < inFile;) {
        // A range of 0xA0000000 bytes goes as two parts of 0x40000000 and one of 0x20000000.
        const uint32_t part = inFile - done < kLargestRequest ? inFile - done : kLargestRequest;
        directRequest_.path = path_;
        directRequest_.destination = bytes + done;
        directRequest_.size = static_cast<int32_t>(part);
        directRequest_.offset = offset + done;
        directRequest_.kind = kFileRequestRead;
        queueAsyncFileRequest(&directRequest_);
        directRequest_.waitForCompletion();
        if (directRequest_.currentStatus() != kFileRequestDone) {
            reportFailedRead(offset + done, part, "the range reads as zeros");
            // Only the failed part is zeroed; the loop goes on with the next one.
            std::memset(bytes + done, 0, part);
        }
        done += part;
    }
}

}  // namespace engine
