#pragma once
// Reads a file in pages through the file-request thread, reading ahead: a ring
// of page buffers that the worker fills with the pages after the one the
// stream parses, and a further request for direct reads of whole ranges. The
// stream blocks only in the wait for the page it maps. With several pages in
// flight the worker may sleep between its wake-ups without the stream waiting
// for it: a page is asked for a few pages before the stream reaches it.
//
// A page read that fails is reported with the path and offset and its bytes
// read as zeros; the slot gives up its claim to the page, so a later map reads
// it again. A direct read past the end of the file is reported and the part
// past the end reads as zeros. Files of 4 GiB or more are seen as 4 GiB - 1
// bytes long.
//
// Threads: the owner's thread only (the worker only fills the buffers). The
// file-request service must run while the source is used; the destructor waits
// for the reads in flight and closes the worker's cached handle of the file.

#include <cstdint>

#include "files/AsyncFileRequest.h"
#include "objects/serialize/PageSource.h"

namespace engine {

class FilePageSource final : public PageSource {
public:
    // The path is resolved through the installed file system.
    FilePageSource(const char* path, uint32_t pageSize);
    ~FilePageSource() override;
    FilePageSource(const FilePageSource&) = delete;
    FilePageSource& operator=(const FilePageSource&) = delete;

    void readDirect(void* destination, uint32_t offset, uint32_t size) override;
    void mapPage(uint32_t index, const uint8_t** start, const uint8_t** end) override;
    void releasePage(uint32_t index) override;
    uint32_t pageSize() override { return pageSize_; }
    void describe(StdString* text) override { *text = path_; }
    uint32_t totalSize() override { return fileSize_; }

    const StdString& path() const { return path_; }
    // Pages in flight at most: the one mapped and those read ahead of it.
    static constexpr int32_t kSlotCount = 8;
    // The pages ahead are asked for again when fewer than this many are held.
    static constexpr int32_t kRefillBelow = kSlotCount / 2;
    // For tests: the page a slot holds (-1 empty) and whether the stream maps it.
    int32_t slotPage(int32_t slot) const { return slots_[slot].pageIndex; }
    bool slotMapped(int32_t slot) const { return slots_[slot].mapped != 0; }
    // For tests: the slot that holds the page (requested or read), or -1.
    int32_t slotOfPage(uint32_t index) const;

private:
    struct Slot {
        uint8_t* buffer = nullptr;
        int32_t pageIndex = -1;
        int32_t mapped = 0;
        uint32_t size = 0;  // bytes the slot's request reads
    };

    bool isPending(int32_t slot) const { return requests_[slot].currentStatus() == kFileRequestQueued; }
    bool pageInFile(uint32_t index) const { return uint64_t(index) * pageSize_ < fileSize_; }
    // A slot for a page nobody holds: a finished one outside the window of the
    // pages read ahead of first, mapped ones last; when every slot is still
    // being read, the wait for one.
    int32_t freeSlotFor(uint32_t first);
    // Queues reads of the pages after index that no slot holds, while slots are free.
    void readAhead(uint32_t index, int32_t chosen);
    void startRead(int32_t slot, uint32_t index);
    // Fills the slot's request for the page without queuing it.
    void prepareRead(int32_t slot, uint32_t index);
    void reportFailedRead(uint32_t offset, uint32_t size, const char* what);

    uint32_t pageSize_;
    uint32_t fileSize_ = 0;
    uint32_t aheadOf_ = 0xffffffffu;  // the page the last look ahead started from
    // The slot last mapped. A stream maps the same page for object after
    // object: while this slot still holds page aheadOf_, its read has been
    // waited for and succeeded (a failed read gives up the page; a new read
    // into the slot is for a page nobody holds), so the page is mapped again
    // without the search and the wait.
    int32_t lastSlot_ = 0;
    StdString path_;
    Slot slots_[kSlotCount];
    AsyncFileRequest requests_[kSlotCount];
    AsyncFileRequest directRequest_;
};

}  // namespace engine
