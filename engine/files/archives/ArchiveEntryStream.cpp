/*
 * Maps positions within an entry to positions in the container's content by adding the entry's
 * start, after clipping each read to the entry's size. The inherited source pointer doubles as the
 * open flag: the constructor sets it, close clears it and readAt tests it before anything else. A
 * read also moves the stream's position, which seek uses for offsets from the current place.
 */
#include "files/archives/ArchiveEntryStream.h"

#include <cinttypes>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "files/containers/BlockCompressedReader.h"
#include "files/vfs/FileSystemBackend.h"

namespace engine::archives {

ArchiveEntryStream::ArchiveEntryStream(containers::BlockCompressedReader* reader,
                                       const containers::DirectoryEntry& entry)
    : offset_(entry.offset), size_(entry.size) {
    reader->retain();
    // A file that cannot be reopened is reported by the reader; the stream
    // still counts as open and its reads fail.
    reader->acquireFile();
    source = reader;
}

ArchiveEntryStream::~ArchiveEntryStream() { close(); }

bool ArchiveEntryStream::close() {
    if (containers::BlockCompressedReader* held = reader()) {
        // Cleared before the releases, so the destructor's close after an explicit one finds null
        // and gives nothing back twice. The file use goes first because release may drop the last
        // reference.
        source = nullptr;
        held->releaseFile();
        held->release();
    }
    return true;
}

bool ArchiveEntryStream::readAt(uint64_t at, uint64_t count, void* buffer, uint64_t* done) {
    *done = 0;
    containers::BlockCompressedReader* held = reader();
    if (!held || at > size_) return false;
    // Subtracting cannot wrap, as at <= size_ holds here, whereas at + count could. With size 100,
    // at 90 and count 50, the read shrinks to 10.
    if (count > size_ - at) count = size_ - at;
    if (count == 0) {
        position = at;
        return true;
    }
    uint64_t got = 0;
    if (!held->read(offset_ + at, count, buffer, &got)) {
        position = at;
        return false;
    }
    if (got < count) {
        const StdString text = formatString("'%s': an entry ends %" PRIu64 " bytes early at content offset %" PRIu64
                                            "; its stored data is cut short",
                                            held->path(), count - got, offset_ + at + got);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        position = at;
        return false;
    }
    position = at + got;
    *done = got;
    return true;
}

bool ArchiveEntryStream::seek(uint64_t offset, uint32_t origin) {
    uint64_t target = offset;
    if (origin == vfs::kSeekCurrent) target = position + offset;
    if (origin == vfs::kSeekFromEnd) target = size_ - offset;
    if (origin == vfs::kSeekFromEnd && offset > size_) return false;
    // From the end of a 100-byte entry, offset 1 gives 99 and passes; offset 0 gives 100 and is
    // refused.
    if (target >= size_) return false;
    position = target;
    return true;
}

}  // namespace engine::archives
