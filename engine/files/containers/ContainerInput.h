#pragma once
// The byte source the container parsers read: an open file from a base offset
// (the container's first byte), or bytes in memory. Positions count from the
// base. Reads go through a small buffer, so texts read byte by byte cost no
// call each. The end is the file's size (or the memory's), and may be brought
// nearer with limitTo: every count and text is bounded by what is left.
//
// One thread at a time; reads of the file go through VfsFile::readAt.

#include <cstdint>

namespace engine::vfs {
class VfsFile;
}

namespace engine::containers {

class ContainerInput {
public:
    ContainerInput(vfs::VfsFile& file, uint64_t base);
    ContainerInput(const void* data, uint64_t size);
    ContainerInput(const ContainerInput&) = delete;
    ContainerInput& operator=(const ContainerInput&) = delete;

    uint64_t tell() const { return position_; }
    // Any position; reads beyond the end deliver nothing.
    void seek(uint64_t position) { position_ = position; }
    // Bytes copied: short at the end or when the file read fails.
    uint64_t read(void* out, uint64_t count);
    // One byte; false at the end.
    bool readByte(uint8_t* out);
    uint64_t bytesLeft() const { return position_ < end_ ? end_ - position_ : 0; }
    uint64_t end() const { return end_; }
    // Brings the end to `end` when that is nearer.
    void limitTo(uint64_t end) {
        if (end < end_) end_ = end;
    }

private:
    bool fill();

    static constexpr uint32_t kBufferSize = 4096;

    vfs::VfsFile* file_ = nullptr;
    const uint8_t* memory_ = nullptr;
    uint64_t base_ = 0;
    uint64_t position_ = 0;
    uint64_t end_ = 0;
    uint64_t bufferStart_ = 0;  // position of buffer_[0]
    uint32_t bufferLength_ = 0;
    uint8_t buffer_[kBufferSize];
};

}  // namespace engine::containers
