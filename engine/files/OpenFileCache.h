#pragma once
// The files the file-request worker keeps open between requests: five slots,
// the least recently used one is closed to make room. Files are opened for
// reading through the installed file system (getFileSystem).
//
// Threads: the worker thread only; no lock.

#include <cstdint>

#include "core/io/FileSystemInterface.h"

namespace engine {

class OpenFileCache {
public:
    static constexpr int32_t kSlotCount = 5;

    OpenFileCache() = default;
    ~OpenFileCache() { closeAll(); }
    OpenFileCache(const OpenFileCache&) = delete;
    OpenFileCache& operator=(const OpenFileCache&) = delete;

    // The open file of `path`, opening it (and closing the least recently used
    // slot) when it is not cached. Null, with an error report naming the path,
    // when the file cannot be opened; the slot is then left free.
    OpenFile* getFile(const char* path);
    // Closes the first slot holding `path`; nothing when none does.
    void closeByPath(const char* path);
    void closeAll();

    // For tests and diagnostics: the path of a slot (empty when free) and its stamp.
    const StdString& slotPath(int32_t slot) const { return slots_[slot].path; }
    uint32_t slotStamp(int32_t slot) const { return slots_[slot].stamp; }

private:
    struct Slot {
        OpenFile* file = nullptr;
        StdString path;
        uint32_t stamp = 0;  // 0 with an empty path: free
    };

    static void clearSlot(Slot* slot);

    Slot slots_[kSlotCount];
    uint32_t useCounter_ = 0;
};

}  // namespace engine
