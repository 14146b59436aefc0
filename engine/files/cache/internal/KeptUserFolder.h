#pragma once
// A per-user folder asked of the system once and kept for the process, in
// static storage that needs no allocator (it outlives the memory manager).
// A folder longer than the file system's path limit counts as none.

#include <cstddef>

#include "core/memory/LabelAllocator.h"
#include "files/vfs/FileHandle.h"
#include "platform/Environment.h"

namespace engine::cache {

class KeptUserFolder {
public:
    using Query = size_t (*)(char* buffer, size_t capacity);

    explicit KeptUserFolder(Query query) {
        length_ = query(text_, sizeof(text_));
        if (length_ >= sizeof(text_)) {
            length_ = 0;
            text_[0] = 0;
        }
    }

    StdString text() const { return StdString(text_, length_); }

private:
    char text_[vfs::kMaxPathLength + 1] = {};
    size_t length_ = 0;
};

}  // namespace engine::cache
