#pragma once
// Reads a file in pages through the file-request thread, reading one page
// ahead: two page buffers, one filled by the worker while the stream parses the
// other, and a third request for direct reads of whole pages. The stream
// blocks only in the wait for the page it maps.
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
    // For tests: the page a slot holds (-1 empty) and whether the stream maps it.
    int32_t slotPage(int32_t slot) const { return slots_[slot].pageIndex; }
    bool slotMapped(int32_t slot) const { return slots_[slot].mapped != 0; }

private:
    struct Slot {
        uint8_t* buffer = nullptr;
        int32_t pageIndex = -1;
        int32_t mapped = 0;
        uint32_t size = 0;  // bytes the slot's request reads
    };

    bool isPending(int32_t slot) const { return requests_[slot].currentStatus() == kFileRequestQueued; }
    void startRead(int32_t slot, uint32_t index);
    void reportFailedRead(uint32_t offset, uint32_t size, const char* what);

    uint32_t pageSize_;
    uint32_t fileSize_ = 0;
    StdString path_;
    Slot slots_[2];
    AsyncFileRequest requests_[2];
    AsyncFileRequest directRequest_;
};

}  // namespace engine
