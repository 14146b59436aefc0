/*
 * Delivers bytes from memory by direct copy, or from a file through a 4096-byte buffer. position_
 * is the one cursor: seeking leaves the buffer alone, and each file read checks whether the cursor
 * still lies in the buffered range, calling fill when it does not.
 */
#include "files/containers/ContainerInput.h"

#include <cstring>

#include "files/vfs/VfsFile.h"

namespace engine::containers {

ContainerInput::ContainerInput(vfs::VfsFile& file, uint64_t base) : file_(&file), base_(base) {
    // A base at or beyond the file's size gives an empty input instead of a wrapped length.
    const uint64_t size = file.getSize();
    end_ = size > base ? size - base : 0;
}

ContainerInput::ContainerInput(const void* data, uint64_t size)
    : memory_(static_cast<const uint8_t*>(data)), end_(data ? size : 0) {}

// Starts the buffer at the current position, and is called for file sources only. The range is
// emptied first and a failed read counts as zero bytes, so stale bytes are never taken for the new
// position.
bool ContainerInput::fill() {
    bufferStart_ = position_;
    bufferLength_ = 0;
    const uint64_t left = bytesLeft();
    if (left == 0) return false;
    const uint64_t want = left < kBufferSize ? left : kBufferSize;
    uint64_t done = 0;
    if (!file_->readAt(base_ + position_, want, buffer_, &done)) done = 0;
    bufferLength_ = static_cast<uint32_t>(done);
    return bufferLength_ > 0;
}

bool ContainerInput::readByte(uint8_t* out) {
    if (position_ >= end_) return false;
    if (memory_) {
        *out = memory_[position_++];
        return true;
    }
    if (position_ < bufferStart_ || position_ >= bufferStart_ + bufferLength_) {
        if (!fill()) return false;
    }
    *out = buffer_[position_ - bufferStart_];
    ++position_;
    return true;
}

uint64_t ContainerInput::read(void* out, uint64_t count) {
    const uint64_t left = bytesLeft();
    if (count > left) count = left;
    if (count == 0) return 0;
    auto* destination = static_cast<uint8_t*>(out);
    if (memory_) {
        std::memcpy(destination, memory_ + position_, count);
        position_ += count;
        return count;
    }
    uint64_t copied = 0;
    while (copied < count) {
        if (position_ >= bufferStart_ && position_ < bufferStart_ + bufferLength_) {
            const uint64_t inBuffer = bufferStart_ + bufferLength_ - position_;
            const uint64_t take = inBuffer < count - copied ? inBuffer : count - copied;
            std::memcpy(destination + copied, buffer_ + (position_ - bufferStart_), take);
            copied += take;
            position_ += take;
            continue;
        }
        // Buffered bytes are used up first. A read of 10000 with 1000 buffered copies those, then
        // fetches 9000 straight from the file; whatever that one call delivers ends the loop.
        const uint64_t rest = count - copied;
        if (rest >= kBufferSize) {
            // Large pieces go straight to the caller's memory.
            uint64_t done = 0;
            if (!file_->readAt(base_ + position_, rest, destination + copied, &done)) done = 0;
            copied += done;
            position_ += done;
            break;
        }
        if (!fill()) break;
    }
    return copied;
}

}  // namespace engine::containers
