#pragma once
// The GI library's stream over an open engine file, with a window of one
// 4,096-byte page: small reads inside one page cost one positioned file read
// per page; a request larger than a page or crossing a page end goes straight
// to the file (a whole page at a page start too: one file read, no copy
// through the window). Every failed transfer clears the ok flag. The stream does not
// flush when it is destroyed: a writer flushes before releasing it. Written
// bytes still in the window are flushed before a read replaces the window, and
// a window of read bytes is never written back.
//
// The file is not owned and stays open while the stream lives. One thread.

#include <cstdint>

#include "core/memory/LabelAllocator.h"
#include "files/vfs/VfsFile.h"
#include "gi/library/GIStream.h"

namespace engine::gi {

class GIFileStream final : public GIStream {
public:
    static constexpr uint64_t kPageSize = 4096;

    // `name` names the file in reports; the size is taken from the file once.
    GIFileStream(vfs::VfsFile& file, const char* name);

    size_t read(void* buffer, size_t elementSize, size_t count) override;
    size_t write(const void* buffer, size_t elementSize, size_t count) override;
    bool flush() override;
    bool seek(uint64_t position) override;
    uint64_t tell() const override { return position_; }
    bool isOk() const override { return ok_; }
    bool secondStatus() const override { return secondStatus_; }
    uint64_t size() const override;
    const char* name() const override { return name_.c_str(); }
    // Positioned reads the stream has made of its file, and the bytes the last one asked for.
    uint32_t fileReadCount() const { return fileReads_; }
    uint64_t lastFileReadSize() const { return lastFileReadSize_; }

private:
    bool readFile(uint64_t position, uint64_t count, void* buffer, uint64_t* done);

    vfs::VfsFile* file_;
    bool ok_ = true;
    bool secondStatus_ = false;
    bool dirty_ = false;  // the window holds written bytes not yet flushed
    uint64_t position_ = 0;
    uint64_t windowStart_ = 0;
    uint64_t windowLength_ = 0;
    uint64_t size_ = 0;
    uint64_t writtenEnd_ = 0;
    bool concurrentReads_ = false;
    uint32_t fileReads_ = 0;
    uint64_t lastFileReadSize_ = 0;
    StdString name_;
    uint8_t page_[kPageSize];
};

}  // namespace engine::gi
