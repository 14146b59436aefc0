#pragma once
// The open state of one container entry: reads of the entry's range of the
// content go to the reader. The stream holds one reference to the reader and
// keeps its file open (acquireFile) until it is closed or destroyed.
//
// A read that the reader delivers short inside the entry (its stored bytes
// ended early) fails with a report: a cut file never reads as complete.
// Read-only: writes and resizing fail. One thread at a time.

#include "files/containers/ContainerFormat.h"
#include "files/vfs/FileDataStream.h"

namespace engine::containers {
class BlockCompressedReader;
}

namespace engine::archives {

class ArchiveEntryStream final : public vfs::FileDataStream {
public:
    ArchiveEntryStream(containers::BlockCompressedReader* reader, const containers::DirectoryEntry& entry);
    ~ArchiveEntryStream() override;

    bool close() override;
    // A position beyond the entry's size fails; at the size it delivers 0 bytes.
    bool readAt(uint64_t position, uint64_t count, void* buffer, uint64_t* done) override;
    bool writeAt(uint64_t, uint64_t, const void*, uint64_t* done) override {
        *done = 0;
        return false;
    }
    // Positions from the start (origins 0, 1 and any other), from the current
    // position (2) or back from the end (3); the entry's size itself is refused.
    bool seek(uint64_t offset, uint32_t origin) override;
    bool setSize(uint64_t) override { return false; }
    uint64_t getSize() override { return size_; }

private:
    containers::BlockCompressedReader* reader() const { return static_cast<containers::BlockCompressedReader*>(source); }

    uint64_t offset_;
    uint64_t size_;
};

}  // namespace engine::archives
