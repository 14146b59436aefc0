#pragma once
// The one backend for containers that arrive after start-up (downloads): it
// mounts itself in the file system with its first container and unmounts after
// its last, serving paths that begin with kArchiveMountPrefix from an
// ArchiveBackend of that prefix. A relative path found in the alias table is
// redirected to its replacement and served by whichever backend takes that
// (nothing of the engine's own adds aliases, so the table stays empty).
//
// It serves no data itself: attach hands every handle to another backend.
// Threads: any; adding and removing containers are serialised, and mounting
// takes the file system's mount lock outside the archive's mutex.

#include <atomic>
#include <map>

#include "core/containers/EngineString.h"
#include "core/memory/LabelAllocator.h"
#include "core/sync/Mutex.h"
#include "files/vfs/FileSystemBackend.h"

namespace engine::containers {
class BlockCompressedReader;
}

namespace engine::archives {

class ArchiveBackend;

extern const char kArchiveMountPrefix[];

class ArchiveMountBackend final : public vfs::FileSystemBackend {
public:
    ArchiveMountBackend();
    ~ArchiveMountBackend() override;

    // The caller keeps its reference to the reader; always true.
    bool addContainer(containers::BlockCompressedReader* reader);
    void removeContainer(containers::BlockCompressedReader* reader);
    bool isMounted() const { return isMounted_.load(std::memory_order_acquire); }
    ArchiveBackend* archive() const { return archive_.load(std::memory_order_acquire); }

    bool claimsPath(const char* path) override;
    // A path under the prefix names a place of its own: it is never joined to
    // the base folder.
    bool isOwnPath(const char* path) override;
    void attach(vfs::FileHandle& handle) override;

private:
    using AliasMap = std::map<EngineString, EngineString, EngineString::Less,
                              LabelAllocator<std::pair<const EngineString, EngineString>, kMemFiles>>;

    AliasMap aliases_;
    std::atomic<ArchiveBackend*> archive_{nullptr};
    std::atomic<bool> isMounted_{false};
    Mutex mutex_;
};

// The start of every path the backend serves.
extern const char kArchiveMountPrefix[];

// Created on first use under kMemFiles.
ArchiveMountBackend* getArchiveMountBackend();
void destroyArchiveMountBackend();

}  // namespace engine::archives
