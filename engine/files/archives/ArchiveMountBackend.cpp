/*
 * Passes handles for paths under the mount prefix on to the backend that serves them. addContainer
 * mounts this object and creates the archive on first need; attach then chooses an alias's
 * replacement path, the archive or the default backend, in that order. The mutex covers the alias
 * table and container changes, while archive_ and isMounted_ are atomics read without it. A single
 * shared instance is made on demand and stays until destroyArchiveMountBackend.
 */
#include "files/archives/ArchiveMountBackend.h"

#include <cstring>
#include <new>

#include "core/memory/Memory.h"
#include "files/archives/ArchiveBackend.h"
#include "files/vfs/FileHandle.h"
#include "files/vfs/FileSystem.h"

namespace engine::archives {

// No native path holds these characters in a row.
const char kArchiveMountPrefix[] = "::archives::";

namespace {

std::atomic<ArchiveMountBackend*> gArchiveMountBackend{nullptr};
Mutex gInstanceMutex;

}  // namespace

ArchiveMountBackend::ArchiveMountBackend() = default;

ArchiveMountBackend::~ArchiveMountBackend() {
    if (isMounted()) {
        if (vfs::FileSystem* fileSystem = vfs::getFileSystem()) fileSystem->unmount(this);
        isMounted_.store(false, std::memory_order_release);
    }
    // Destroyed after unmounting, so the file system has let go of this backend before the archive
    // behind it disappears.
    vfs::destroyBackend(archive_.exchange(nullptr));
}

bool ArchiveMountBackend::addContainer(containers::BlockCompressedReader* reader) {
    MutexLock hold(&mutex_);
    if (!isMounted()) {
        if (vfs::FileSystem* fileSystem = vfs::getFileSystem()) fileSystem->mount(this);
        isMounted_.store(true, std::memory_order_release);
    }
    ArchiveBackend* backend = archive();
    if (!backend) {
        void* storage = memAllocate(sizeof(ArchiveBackend), alignof(ArchiveBackend), kMemFiles, 0, ENGINE_MEM_SITE);
        backend = new (storage) ArchiveBackend(kArchiveMountPrefix);
        // Stored only once construction is complete, because attach loads the pointer without the
        // mutex. The archive outlives its last container and is reused by the next one added.
        archive_.store(backend, std::memory_order_release);
    }
    return backend->addReader(reader);
}

void ArchiveMountBackend::removeContainer(containers::BlockCompressedReader* reader) {
    MutexLock hold(&mutex_);
    ArchiveBackend* backend = archive();
    if (!backend) return;
    backend->removeReader(reader);
    // Aliases need the mount as much as readers do, so either one keeps it in place.
    if (isMounted() && aliases_.empty() && !backend->hasReaders()) {
        if (vfs::FileSystem* fileSystem = vfs::getFileSystem()) fileSystem->unmount(this);
        isMounted_.store(false, std::memory_order_release);
    }
}

bool ArchiveMountBackend::claimsPath(const char* path) {
    // sizeof counts the terminating zero; without the - 1 only a path equal to the bare prefix
    // would match. The comparison covers 12 characters.
    return path && std::strncmp(path, kArchiveMountPrefix, sizeof(kArchiveMountPrefix) - 1) == 0;
}

bool ArchiveMountBackend::isOwnPath(const char* path) { return claimsPath(path); }

void ArchiveMountBackend::attach(vfs::FileHandle& handle) {
    const char* relative = handle.path;
    // Only the alias lookup uses the shortened text: "::archives::/maps/a.bin" is searched as
    // "maps/a.bin", while the archive receives the handle with its full path.
    if (claimsPath(relative)) relative += sizeof(kArchiveMountPrefix) - 1;
    while (*relative == '/' || *relative == '\\') ++relative;
    vfs::FileSystem* fileSystem = vfs::getFileSystem();
    bool redirected = false;
    {
        // The replacement belongs to the map, so it is copied into the handle while the lock is
        // held. The lock ends before the next attach, which may lead back to this backend.
        MutexLock hold(&mutex_);
        const auto alias = aliases_.find(EngineString::borrow(relative, std::strlen(relative), kMemFiles));
        if (alias != aliases_.end()) {
            const EngineString& replacement = alias->second;
            const size_t length = replacement.size() < vfs::kMaxPathLength ? replacement.size() : vfs::kMaxPathLength;
            std::memmove(handle.path, replacement.c_str(), length);
            handle.path[length] = 0;
            redirected = true;
        }
    }
    if (redirected && fileSystem) {
        fileSystem->findBackend(handle.path)->attach(handle);
        return;
    }
    // Null until the first container has been added; the handle then goes to the default backend.
    if (ArchiveBackend* backend = archive()) {
        backend->attach(handle);
    } else if (fileSystem) {
        fileSystem->defaultBackend()->attach(handle);
    }
}

ArchiveMountBackend* getArchiveMountBackend() {
    ArchiveMountBackend* existing = gArchiveMountBackend.load(std::memory_order_acquire);
    if (existing) return existing;
    MutexLock hold(&gInstanceMutex);
    // Looked up again under the lock, since another thread may have created the instance after the
    // first load.
    existing = gArchiveMountBackend.load(std::memory_order_acquire);
    if (existing) return existing;
    void* storage =
        memAllocate(sizeof(ArchiveMountBackend), alignof(ArchiveMountBackend), kMemFiles, 0, ENGINE_MEM_SITE);
    auto* created = new (storage) ArchiveMountBackend();
    gArchiveMountBackend.store(created, std::memory_order_release);
    return created;
}

void destroyArchiveMountBackend() {
    MutexLock hold(&gInstanceMutex);
    // The slot is emptied first, so a later get call creates a new instance. Pointers obtained
    // earlier become invalid here.
    ArchiveMountBackend* existing = gArchiveMountBackend.exchange(nullptr);
    if (!existing) return;
    existing->~ArchiveMountBackend();
    memFree(existing, kMemFiles);
}

}  // namespace engine::archives
