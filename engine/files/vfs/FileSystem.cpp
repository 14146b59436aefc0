/*
 * Keeps the process-wide file system object and routes each path to the backend that serves it.
 * Lookups scan the mounted list under the read lock and fall back to the default backend; the
 * pointer they return is used after that lock is released. The constructor builds the native and
 * memory backends, and mounting the main data file later swaps the default for a stack. The object
 * is published through an atomic pointer and also installed in the core's slot, and teardown
 * clears both before it destroys anything.
 */
#include "files/vfs/FileSystem.h"

#include <atomic>
#include <cstring>
#include <new>

#include "core/log/Log.h"
#include "core/memory/Memory.h"
#include "files/vfs/BackendStack.h"
#include "files/vfs/FileHandle.h"
#include "files/vfs/FileOperations.h"
#include "files/vfs/MemoryBackend.h"
#include "files/vfs/NativeFileBackend.h"

namespace engine::vfs {

// No native path holds these characters in a row.
const char kMemoryBackendRoot[] = "::memory::";

namespace {

std::atomic<FileSystem*> gFileSystem{nullptr};
// Null until setArchiveBackendFactory has run, so the factory has to be set before
// mountMainDataFile for the archive to be used.
std::atomic<ArchiveBackendFactory> gArchiveBackendFactory{nullptr};

// Written at start-up and at the final release only.
char gBaseFolder[kMaxPathLength + 1] = {};

// Whatever is built here must be ended by an explicit destructor call and memFree with kMemFiles,
// as destroyBackend and destroyFileSystem do; a plain delete would not match the allocation.
template <typename T, typename... Args>
T* createInFiles(Args&&... args) {
    void* storage = memAllocate(sizeof(T), alignof(T), kMemFiles, 0, ENGINE_MEM_SITE);
    return new (storage) T(static_cast<Args&&>(args)...);
}

}  // namespace

void setArchiveBackendFactory(ArchiveBackendFactory factory) { gArchiveBackendFactory.store(factory); }

void completeWithBaseFolder(EngineString* out, const char* path) {
    // Without a base folder a relative path stays relative to the working
    // folder; joining it to nothing would make it a path from the root.
    if (gBaseFolder[0] == 0) {
        *out = path;
        return;
    }
    StdString full(gBaseFolder);
    // back() needs a non-empty text, which the early return above ensures. Only the end of the
    // base folder is looked at: "/data" and "/data/" both turn "a.txt" into "/data/a.txt", while a
    // path that starts with '/' keeps its own slash.
    if (full.back() != '/') full.push_back('/');
    full += path;
    *out = full.c_str();
}

FileSystem::FileSystem() {
    nativeBackend_ = createInFiles<NativeFileBackend>();
    defaultBackend_ = nativeBackend_;
    memoryBackend_ = createInFiles<MemoryBackend>(kMemoryBackendRoot);
}

FileSystem::~FileSystem() {
    destroyBackend(memoryBackend_);
    destroyBackend(mainArchive_);
    // While no archive is mounted the default is the native backend itself, and this test keeps it
    // from being destroyed twice. Otherwise the default is the stack, a separate allocation.
    if (defaultBackend_ != nativeBackend_) destroyBackend(defaultBackend_);
    destroyBackend(nativeBackend_);
}

template <typename Test>
FileSystemBackend* FileSystem::findMounted(Test test) {
    ReadLockScope hold(mountLock_);
    // The index is signed so that an empty list starts at -1 and skips the loop.
    for (int32_t i = mounted_.size() - 1; i >= 0; --i) {
        if (test(mounted_[i])) return mounted_[i];
    }
    return nullptr;
}

FileSystemBackend* FileSystem::findBackend(const char* path) {
    FileSystemBackend* mounted = findMounted([&](FileSystemBackend* b) { return b->claimsPath(path); });
    return mounted ? mounted : defaultBackend_;
}

bool FileSystem::isHandledByMount(const char* path) {
    return findMounted([&](FileSystemBackend* b) { return b->claimsPath(path); }) != nullptr;
}

bool FileSystem::isOwnPath(const char* path) {
    if (findMounted([&](FileSystemBackend* b) { return b->isOwnPath(path); })) return true;
    return nativeBackend_->isOwnPath(path);
}

// Asks isOwnPath, not claimsPath as findBackend does. A null path is treated as empty text.
StdString FileSystem::resolvePath(const char* path) {
    const char* text = path ? path : "";
    {
        // The inner block ends the read lock before the native backend builds the full path.
        ReadLockScope hold(mountLock_);
        for (int32_t i = mounted_.size() - 1; i >= 0; --i) {
            if (mounted_[i]->isOwnPath(text)) return StdString(text);
        }
    }
    EngineString full;
    nativeBackend_->toFullPath(&full, text);
    return StdString(full.c_str(), full.size());
}

bool FileSystem::mount(FileSystemBackend* backend) {
    if (!backend) return false;
    WriteLockScope hold(mountLock_);
    for (FileSystemBackend* mounted : mounted_) {
        // A backend that is mounted already keeps its place; mounting it again does not make it
        // the newest.
        if (mounted == backend) return false;
    }
    mounted_.push_back(backend);
    return true;
}

// Takes the backend off the list without destroying it; that stays with whoever owns it.
bool FileSystem::unmount(FileSystemBackend* backend) {
    WriteLockScope hold(mountLock_);
    for (int32_t i = 0; i < mounted_.size(); ++i) {
        if (mounted_[i] == backend) {
            mounted_.erase(mounted_.begin() + i);
            return true;
        }
    }
    return false;
}

MemoryBackend* FileSystem::acquireMemoryBackend() {
    MutexLock hold(&memoryBackendMutex_);
    // The count is tested before it is raised. With two users it goes 0, 1, 2 and only the first
    // call mounts; the releases go 2, 1, 0 and only the second unmounts.
    if (memoryBackendUsers_++ <= 0) mount(memoryBackend_);
    return memoryBackend_;
}

void FileSystem::releaseMemoryBackend() {
    MutexLock hold(&memoryBackendMutex_);
    if (--memoryBackendUsers_ == 0) unmount(memoryBackend_);
}

EngineString FileSystem::getBaseFolder() { return EngineString(gBaseFolder); }

EngineString FileSystem::setBaseFolder(const char* folder) {
    // Copied before the buffer is overwritten, since the result must hold the old text.
    EngineString previous(gBaseFolder);
    size_t length = folder ? std::strlen(folder) : 0;
    // Longer text is cut, not refused. The buffer has one byte more than this limit, so the
    // terminator below still fits.
    if (length > kMaxPathLength) length = kMaxPathLength;
    // Null and empty text both give length 0: the copy is skipped and the terminator alone clears
    // the base folder.
    if (length > 0) std::memcpy(gBaseFolder, folder, length);
    gBaseFolder[length] = 0;
    return previous;
}

void FileSystem::mountMainDataFile(const char* name, const char* path) {
    FileHandle file(path);
    // Tested before the check for a mounted archive, so a missing file returns silently even on a
    // second call.
    if (!file.pathBackend || !file.exists()) return;
    if (mainArchive_) {
        logMessagef("The main data file is mounted already; '%s' is not mounted\n", path);
        return;
    }
    const ArchiveBackendFactory factory = gArchiveBackendFactory.load();
    if (!factory) {
        logMessagef("No archive backend can read the main data file '%s'; files are read from disk\n", path);
        return;
    }
    FileSystemBackend* archive = factory(name, path);
    if (!archive) {
        logMessagef("The main data file '%s' could not be opened; files are read from disk\n", path);
        return;
    }
    // The default backend is replaced only from here on, once the archive is open; each earlier
    // return leaves it as it was. The archive is kept in mainArchive_ as well, because the
    // destructor destroys it separately from the stack.
    BackendStack* stack = createInFiles<BackendStack>();
    stack->push(nativeBackend_);
    stack->push(archive);
    mainArchive_ = archive;
    defaultBackend_ = stack;
}

bool FileSystem::removePath(const char* path, bool recursive) {
    FileHandle handle(path);
    return handle.pathBackend && handle.pathBackend->remove(handle, recursive);
}

void FileSystem::getProgramPath(EngineString* out) { nativeBackend_->getProgramPath(out); }
void FileSystem::getProgramFolder(EngineString* out) { nativeBackend_->getProgramFolder(out); }
void FileSystem::getLastErrorText(EngineString* out) { nativeBackend_->getLastErrorText(out); }
// Asks the native backend whatever the path is; mounted backends are not consulted.
bool FileSystem::getAvailableSpace(const char* path, uint64_t* out) {
    return nativeBackend_->getAvailableSpace(path, out);
}

FileSystem* createFileSystem() {
    FileSystem* existing = gFileSystem.load();
    if (existing) return existing;
    FileSystem* created = createInFiles<FileSystem>();
    gFileSystem.store(created);
    engine::setFileSystem(created);
    return created;
}

// The acquire load pairs with the store in createFileSystem, so a thread that sees the pointer
// also sees the finished object.
FileSystem* getFileSystem() { return gFileSystem.load(std::memory_order_acquire); }

bool hasFileSystem() { return getFileSystem() != nullptr; }

void destroyFileSystem() {
    FileSystem* fileSystem = gFileSystem.load();
    if (!fileSystem) return;
    // The core's slot is cleared only if it still holds this object; another one installed there
    // meanwhile stays.
    if (engine::getFileSystem() == fileSystem) engine::setFileSystem(nullptr);
    // Cleared before the destructor runs, so getFileSystem gives null during the teardown.
    gFileSystem.store(nullptr);
    fileSystem->~FileSystem();
    memFree(fileSystem, kMemFiles);
}

bool enumeratePath(const char* path, FileList* entries, bool recursive, uint32_t filter) {
    FileSystem* fileSystem = getFileSystem();
    if (!fileSystem) return false;
    FileSystemBackend* backend = fileSystem->findBackend(path);
    FileHandle handle;
    std::strncpy(handle.path, path ? path : "", kMaxPathLength);
    backend->attach(handle);
    int32_t reserved = 0;
    // attach is virtual and decides which backend the handle gets, so the call goes through the
    // handle and not through the backend found above.
    return handle.pathBackend->enumerate(handle, entries, recursive, &reserved, filter);
}

}  // namespace engine::vfs
