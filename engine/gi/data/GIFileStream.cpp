#include "gi/data/GIFileStream.h"

#include <cstring>

namespace engine::gi {

bool GIFileStream::readFile(uint64_t position, uint64_t count, void* buffer, uint64_t* done) {
    ++fileReads_;
    lastFileReadSize_ = count;
    // The stream keeps its own position, so where the backend offers one
    // positioned read that leaves the file's offset alone, that one is enough.
    if (concurrentReads_) return file_->readAtConcurrent(position, count, buffer, done);
    return file_->readAt(position, count, buffer, done);
}

GIFileStream::GIFileStream(vfs::VfsFile& file, const char* name)
    : file_(&file), size_(file.getSize()), concurrentReads_(file.providesConcurrentReads()), name_(name ? name : "") {}

uint64_t GIFileStream::size() const {
    // Bytes written through the stream count too, buffered or not.
    uint64_t buffered = windowStart_ + windowLength_;
    uint64_t end = size_ > writtenEnd_ ? size_ : writtenEnd_;
    return end > buffered ? end : buffered;
}

size_t GIFileStream::read(void* buffer, size_t elementSize, size_t count) {
    if (elementSize == 0 || count == 0) return 0;
    if (count > UINT64_MAX / elementSize) {
        ok_ = false;
        return 0;
    }
    uint64_t n = static_cast<uint64_t>(elementSize) * count;
    auto insideWindow = [&] {
        return position_ >= windowStart_ && position_ - windowStart_ <= windowLength_ &&
               n <= windowLength_ - (position_ - windowStart_);
    };
    bool inWindow = insideWindow();
    if (!inWindow) {
        uint64_t pageStart = position_ & ~(kPageSize - 1);
        // A request of one whole page goes straight into the caller's buffer:
        // the same one file read, without the copy through the window.
        bool wholePage = n == kPageSize && position_ == pageStart;
        if (!wholePage && n <= kPageSize && position_ - pageStart <= kPageSize - n) {
            // Bytes written into the window and not yet flushed go out before the page is replaced.
            if (dirty_ && !flush()) {
                ok_ = false;
                return 0;
            }
            uint64_t done = 0;
            if (!readFile(pageStart, kPageSize, page_, &done)) {
                windowStart_ = windowLength_ = 0;
                ok_ = false;
                return 0;
            }
            windowStart_ = pageStart;
            windowLength_ = done;
            inWindow = insideWindow();
        }
    }
    if (inWindow) {
        std::memcpy(buffer, page_ + (position_ - windowStart_), static_cast<size_t>(n));
        position_ += n;
        return count;
    }
    uint64_t done = 0;
    bool ran = readFile(position_, n, buffer, &done);
    if (ran && done == n) {
        position_ += n;
    } else {
        ok_ = false;
        if (!ran) done = 0;
    }
    return static_cast<size_t>(done / elementSize);
}

size_t GIFileStream::write(const void* buffer, size_t elementSize, size_t count) {
    if (elementSize != 0 && count > UINT64_MAX / elementSize) {
        ok_ = false;
        return 0;
    }
    uint64_t n = static_cast<uint64_t>(elementSize) * count;
    auto fitsWindow = [&] {
        return position_ >= windowStart_ && position_ - windowStart_ <= windowLength_ &&
               n <= kPageSize - (position_ - windowStart_);
    };
    if (!fitsWindow()) {
        if (!flush()) {
            ok_ = false;
            return 0;
        }
        windowStart_ = position_;
        windowLength_ = 0;
    }
    if (fitsWindow()) {
        uint64_t offset = position_ - windowStart_;
        if (n) std::memcpy(page_ + offset, buffer, static_cast<size_t>(n));
        if (offset + n > windowLength_) windowLength_ = offset + n;
        if (n) dirty_ = true;
        position_ += n;
        return count;
    }
    uint64_t done = 0;
    if (file_->writeAt(position_, n, buffer, &done) && done == n) {
        position_ += n;
        if (position_ > writtenEnd_) writtenEnd_ = position_;
        return count;
    }
    ok_ = false;
    return 0;
}

bool GIFileStream::flush() {
    if (windowLength_ == 0) return true;
    if (!dirty_) {
        // A window of read bytes has nothing to write back.
        windowLength_ = 0;
        return true;
    }
    uint64_t done = 0;
    if (!file_->writeAt(windowStart_, windowLength_, page_, &done) || done != windowLength_) return false;
    if (windowStart_ + windowLength_ > writtenEnd_) writtenEnd_ = windowStart_ + windowLength_;
    windowLength_ = 0;
    dirty_ = false;
    return true;
}

bool GIFileStream::seek(uint64_t position) {
    position_ = position;
    return true;
}

}  // namespace engine::gi
