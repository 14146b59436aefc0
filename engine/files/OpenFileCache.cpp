/*
 * Keeps files open in stamped slots: a hit renews the stamp, a miss closes the slot with the
 * smallest stamp and opens the new file there. Stamps come from a counter raised on each getFile
 * call. The cache owns the files it returns; a pointer is good until its slot is cleared by a
 * later miss, closeByPath or closeAll.
 */
#include "files/OpenFileCache.h"

#include <cstring>

#include "core/log/Report.h"
#include "core/text/Format.h"

namespace engine {

void OpenFileCache::clearSlot(Slot* slot) {
    destroyOpenFile(slot->file, kMemFiles);
    slot->file = nullptr;
    slot->path.clear();
    // Stamp 0 makes getFile choose this slot before occupied ones.
    slot->stamp = 0;
}

OpenFile* OpenFileCache::getFile(const char* path) {
    ++useCounter_;
    const size_t length = std::strlen(path);
    for (Slot& slot : slots_) {
        if (slot.path.size() == length && std::memcmp(slot.path.data(), path, length) == 0 && slot.file) {
            slot.stamp = useCounter_;
            return slot.file;
        }
    }

    // Free slots carry stamp 0 and are taken first; on equal stamps the lower slot wins.
    Slot* victim = &slots_[0];
    for (Slot& slot : slots_) {
        if (slot.stamp < victim->stamp) victim = &slot;
    }
    // Cleared before the open, so a failed open also costs the old file its slot.
    clearSlot(victim);

    FileSystemInterface* fileSystem = getFileSystem();
    OpenFile* file = fileSystem ? fileSystem->openFile(path, FileOpenMode::read, kMemFiles) : nullptr;
    if (!file) {
        StdString text = formatString("The file request service could not open '%s'%s", path,
                                      fileSystem ? "" : " (no file system is installed)");
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return nullptr;
    }
    victim->file = file;
    victim->path.assign(path, length);
    victim->stamp = useCounter_;
    return file;
}

void OpenFileCache::closeByPath(const char* path) {
    const size_t length = std::strlen(path);
    for (Slot& slot : slots_) {
        // Free slots have an empty path, which would otherwise match an empty argument.
        if (slot.stamp != 0 && slot.path.size() == length && std::memcmp(slot.path.data(), path, length) == 0) {
            clearSlot(&slot);
            return;
        }
    }
}

void OpenFileCache::closeAll() {
    for (Slot& slot : slots_) clearSlot(&slot);
}

}  // namespace engine
