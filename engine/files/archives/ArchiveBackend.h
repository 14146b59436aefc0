#pragma once
// Makes the entries of opened containers appear as read-only files under a
// folder prefix. A path's key is the path with the prefix and one '/' after it
// skipped, looked up exactly (bytes, letter case kept). Keys are each reader's
// mount name followed directly by the entry's name; a container added later
// serves a key that an earlier one also holds.
//
// Readers added with addReader stay their owner's; those the backend opened
// itself (openContainer) hold one reference that the backend drops when it is
// destroyed. Writing is not provided: open refuses every mode but 0.
//
// Threads: any. The mutex guards the reader list, the opened containers and
// the entry table; open creates the stream under it. Reads through an open
// stream take no lock of this backend.

#include <map>

#include "core/containers/DynamicArray.h"
#include "core/containers/EngineString.h"
#include "core/memory/LabelAllocator.h"
#include "core/sync/Mutex.h"
#include "files/containers/ContainerFormat.h"
#include "files/vfs/StreamBackedBackend.h"

namespace engine::containers {
class BlockCompressedReader;
}

namespace engine::archives {

struct ArchiveEntryRef {
    containers::BlockCompressedReader* reader = nullptr;
    const containers::DirectoryEntry* entry = nullptr;
};

class ArchiveBackend final : public vfs::StreamBackedBackend {
public:
    // A trailing '/' of the prefix is removed.
    explicit ArchiveBackend(const char* prefix);
    ~ArchiveBackend() override;

    // Opens the container at `path` and adds it under the mount name (none:
    // empty). False when it cannot be opened or was opened before.
    bool openContainer(const char* path, const char* mountName);
    bool addReader(containers::BlockCompressedReader* reader);
    // Erases the keys this reader serves; keys a later container took over stay.
    bool removeReader(containers::BlockCompressedReader* reader);
    bool hasReaders();
    // Both null when the path names no entry.
    ArchiveEntryRef findEntry(const char* path);
    const char* prefix() const { return prefix_.c_str(); }

    bool open(vfs::FileHandle& handle, uint32_t mode, uint32_t flags) override;
    bool close(vfs::FileHandle& handle) override;
    uint64_t getSize(vfs::FileHandle& handle) override;
    bool claimsPath(const char* path) override;
    bool isOwnPath(const char* path) override;
    void toFullPath(EngineString* out, const char* path) override;
    bool getParentFolder(const char* path, EngineString* out) override;
    bool exists(vfs::FileHandle& handle) override;
    bool isDirectory(vfs::FileHandle& handle) override;
    void getTime(uint64_t* out, vfs::FileHandle& handle) override;
    bool enumerate(vfs::FileHandle& handle, vfs::FileList* entries, bool recursive, int32_t* reserved,
                   uint32_t filter) override;

private:
    using EntryMap = std::map<EngineString, ArchiveEntryRef, EngineString::Less,
                              LabelAllocator<std::pair<const EngineString, ArchiveEntryRef>, kMemFiles>>;
    using ContainerMap = std::map<EngineString, containers::BlockCompressedReader*, EngineString::Less,
                                  LabelAllocator<std::pair<const EngineString, containers::BlockCompressedReader*>,
                                                 kMemFiles>>;

    // The key of a path: the text after the prefix and one '/'.
    const char* keyOf(const char* path) const;
    ArchiveEntryRef findLocked(const char* path);
    static EngineString entryKey(const containers::BlockCompressedReader* reader,
                                 const containers::DirectoryEntry& entry);

    EngineString prefix_{kMemFiles};
    DynamicArray<containers::BlockCompressedReader*> readers_ =
        DynamicArray<containers::BlockCompressedReader*>(kMemSmallArray);
    ContainerMap openedContainers_;
    EntryMap entries_;
    Mutex mutex_;
};

// Fills the file system's slot for the data folder's main container. Start-up
// installs it through the module table; tests call it directly.
void installArchiveBackendFactory();

}  // namespace engine::archives
