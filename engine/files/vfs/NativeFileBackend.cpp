/*
 * Carries file operations out on the platform's own files. open hangs a small allocated object
 * with the system handle on the FileHandle, and reading, writing, seeking and closing fetch it
 * from there. The helper fail records a system code twice: on the handle, offset by a base, and
 * per thread for getLastErrorText. Locks are separate from open files: an exclusive lock keeps a
 * file of its own open in a list guarded by locksMutex_, until it is released or the backend is
 * destroyed.
 */
#include "files/vfs/NativeFileBackend.h"

#include <cstring>
#include <new>

#include "core/memory/Memory.h"
#include "core/text/PathUtils.h"
#include "files/vfs/FileHandle.h"
#include "files/vfs/FileOperations.h"
#include "platform/Folder.h"
#include "platform/FileSystemCalls.h"

namespace engine::vfs {

namespace {

// The system code of the calling thread's last failure here, for getLastErrorText.
thread_local int tLastSystemError = 0;

// Gives the system handle an address of its own, so that it fits the pointer kept in FileHandle.
struct NativeOpenFile {
    platform::FileHandle file;
};

// Call this straight after the failing system call, before another one can replace the code. It
// returns false so that callers can write "return ok || fail(handle)".
bool fail(FileHandle& handle) {
    const int code = platform::lastSystemError();
    tLastSystemError = code;
    handle.lastError = kFileErrorNativeBase + code;
    return false;
}

// The cast holds only for a stream that this backend's open stored; null means that no file is
// open.
NativeOpenFile* openFileOf(const FileHandle& handle) { return static_cast<NativeOpenFile*>(handle.openStream); }

platform::PathInfo infoOf(const char* path) {
    platform::PathInfo info;
    // A failed query is noted for getLastErrorText alone; the handle's lastError stays as it was,
    // since asking about a missing path is no failed operation.
    if (!platform::queryPath(path, &info)) tLastSystemError = platform::lastSystemError();
    return info;
}

// "/a/.b" gives ".b"; a path without a slash is its own name.
const char* nameOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// What the listing callback needs, passed through its untyped context pointer. subfolders is null
// when the listing is not recursive.
struct ListContext {
    FileList* entries;
    const char* folder;
    uint32_t filter;
    DynamicArray<EngineString>* subfolders;
};

void addListedEntry(void* context, const char* name, const platform::PathInfo& info) {
    auto* list = static_cast<ListContext*>(context);
    StdString path(list->folder);
    // Adds the separator only where it is needed: "/" and "a" give "/a", not "//a".
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path += name;
    appendListEntry(list->entries, path.c_str(), info.isFolder, info.fileTime, info.readOnly ? 1 : 0,
                    name[0] == '.' ? 1 : 0, list->filter);
    // Subfolders are noted here and visited later, so no listing starts inside the callback of
    // another.
    if (list->subfolders && info.isFolder) list->subfolders->emplace_back(path.c_str());
}

bool listInto(const char* folder, FileList* entries, bool recursive, uint32_t filter) {
    DynamicArray<EngineString> subfolders(kMemSmallArray);
    ListContext context{entries, folder, filter, recursive ? &subfolders : nullptr};
    if (!platform::listFolderEntries(folder, addListedEntry, &context)) {
        tLastSystemError = platform::lastSystemError();
        return false;
    }
    // The folder's own entries come first, then those of its subfolders. A subfolder that cannot
    // be listed does not fail the call; the result speaks for the top folder alone.
    for (const EngineString& subfolder : subfolders) listInto(subfolder.c_str(), entries, true, filter);
    return true;
}

}  // namespace

NativeFileBackend::~NativeFileBackend() {
    for (HeldLock& held : heldLocks_) {
        // Locks that were never released are given up here, each before its file is closed.
        platform::unlockFile(held.file);
        platform::closeFile(&held.file);
    }
}

bool NativeFileBackend::open(FileHandle& handle, uint32_t mode, uint32_t) {
    // Also keeps the index into kModes within its four entries.
    if (mode > kFileModeAppend) return false;
    // A folder opens for reading on POSIX; it is not a file.
    if (mode == kFileModeRead && infoOf(handle.path).isFolder) return false;
    // Indexed by the mode number, so the order must match the kFileMode values.
    static constexpr platform::FileMode kModes[] = {platform::FileMode::read, platform::FileMode::write,
                                                    platform::FileMode::readWrite, platform::FileMode::append};
    platform::FileHandle file;
    if (!platform::openFile(handle.path, kModes[mode], &file)) return fail(handle);
    void* storage = memAllocate(sizeof(NativeOpenFile), alignof(NativeOpenFile), kMemFiles, 0, ENGINE_MEM_SITE);
    handle.openStream = new (storage) NativeOpenFile{file};
    handle.pathBackend = this;
    handle.fileBackend = this;
    return true;
}

bool NativeFileBackend::read(FileHandle& handle, uint64_t count, void* buffer, uint64_t* done) {
    *done = 0;
    NativeOpenFile* open = openFileOf(handle);
    if (!open) return false;
    // A negative count means failure. 0 is a success with nothing read, so callers look at done to
    // notice the end.
    const int64_t got = platform::readFile(open->file, buffer, count);
    if (got < 0) return fail(handle);
    *done = static_cast<uint64_t>(got);
    return true;
}

bool NativeFileBackend::readAt(FileHandle& handle, uint64_t position, uint64_t count, void* buffer,
                               uint64_t* done) {
    *done = 0;
    NativeOpenFile* open = openFileOf(handle);
    if (!open) return false;
    const int64_t got = platform::readFileAt(open->file, position, buffer, count);
    if (got < 0) return fail(handle);
    *done = static_cast<uint64_t>(got);
    // Moves the file position behind the bytes just read, so that a plain read carries on from
    // there: 20 bytes read at 100 leave it at 120.
    if (platform::seekFileFrom(open->file, static_cast<int64_t>(position + *done), platform::SeekOrigin::start) < 0) {
        return fail(handle);
    }
    return true;
}

bool NativeFileBackend::providesConcurrentReads(const FileHandle& handle) const {
    return openFileOf(handle) != nullptr;
}

// One positioned system read that leaves the descriptor's offset alone, so
// threads sharing the descriptor need no lock around it.
bool NativeFileBackend::readAtConcurrent(const FileHandle& handle, uint64_t position, uint64_t count, void* buffer,
                                         uint64_t* done) {
    *done = 0;
    NativeOpenFile* open = openFileOf(handle);
    if (!open) return false;
    const int64_t got = platform::readFileAt(open->file, position, buffer, count);
    // Does not go through fail: the handle is const and may be shared by several threads, so its
    // lastError is left alone.
    if (got < 0) return false;
    *done = static_cast<uint64_t>(got);
    return true;
}

bool NativeFileBackend::write(FileHandle& handle, uint64_t count, const void* buffer, uint64_t* done) {
    *done = 0;
    NativeOpenFile* open = openFileOf(handle);
    if (!open) return false;
    // The system may take fewer bytes than asked; done tells how many.
    const int64_t wrote = platform::writeFile(open->file, buffer, count);
    if (wrote < 0) return fail(handle);
    *done = static_cast<uint64_t>(wrote);
    return true;
}

bool NativeFileBackend::writeAt(FileHandle& handle, uint64_t position, uint64_t count, const void* buffer,
                                uint64_t* done) {
    *done = 0;
    NativeOpenFile* open = openFileOf(handle);
    if (!open) return false;
    const int64_t wrote = platform::writeFileAt(open->file, position, buffer, count);
    if (wrote < 0) return fail(handle);
    *done = static_cast<uint64_t>(wrote);
    // As in readAt, the position ends up behind the bytes just written.
    if (platform::seekFileFrom(open->file, static_cast<int64_t>(position + *done), platform::SeekOrigin::start) < 0) {
        return fail(handle);
    }
    return true;
}

bool NativeFileBackend::close(FileHandle& handle) {
    NativeOpenFile* open = openFileOf(handle);
    // A stream that belongs to another backend is left alone, since the cast above would be wrong
    // for it.
    if (!open || handle.fileBackend != this) return true;
    // Cleared before closing, so that the handle no longer points to the object even if the close
    // fails and a second call does nothing.
    handle.openStream = nullptr;
    const bool closed = platform::closeFile(&open->file);
    memFree(open, kMemFiles);
    return closed || fail(handle);
}

bool NativeFileBackend::seek(FileHandle& handle, uint64_t offset, uint32_t origin) {
    NativeOpenFile* open = openFileOf(handle);
    if (!open) return false;
    int64_t moved;
    // A wrapped unsigned offset turns negative in the cast, which allows steps backwards from the
    // current position.
    if (origin == kSeekCurrent) {
        moved = platform::seekFileFrom(open->file, static_cast<int64_t>(offset), platform::SeekOrigin::current);
    } else if (origin == kSeekFromEnd) {
        // The offset counts back from the end, as in the memory streams: 10 means ten bytes before
        // it.
        moved = platform::seekFileFrom(open->file, -static_cast<int64_t>(offset), platform::SeekOrigin::end);
    } else {
        moved = platform::seekFileFrom(open->file, static_cast<int64_t>(offset), platform::SeekOrigin::start);
    }
    return moved >= 0 || fail(handle);
}

uint64_t NativeFileBackend::tell(FileHandle& handle) {
    NativeOpenFile* open = openFileOf(handle);
    if (!open) return 0;
    // Moving by 0 from the current position changes nothing and returns where the file stands.
    const int64_t position = platform::seekFileFrom(open->file, 0, platform::SeekOrigin::current);
    return position < 0 ? 0 : static_cast<uint64_t>(position);
}

bool NativeFileBackend::setSize(FileHandle& handle, uint64_t size) {
    NativeOpenFile* open = openFileOf(handle);
    if (!open) return false;
    return platform::truncateFile(open->file, size) || fail(handle);
}

uint64_t NativeFileBackend::getSize(FileHandle& handle) {
    // An open file is asked through its handle, which holds even if the path has been renamed or
    // deleted meanwhile.
    if (NativeOpenFile* open = openFileOf(handle)) {
        const int64_t size = platform::fileSize(open->file);
        return size < 0 ? 0 : static_cast<uint64_t>(size);
    }
    return infoOf(handle.path).size;
}

// Accepts every path, so a search that asks this backend before others would end here.
bool NativeFileBackend::claimsPath(const char*) { return true; }

bool NativeFileBackend::isOwnPath(const char* path) { return path && path[0] == '/'; }

bool NativeFileBackend::getParentFolder(const char* path, EngineString* out) {
    const StdString parent = deleteLastPathComponent(path);
    *out = parent.c_str();
    return infoOf(parent.c_str()).isFolder;
}

bool NativeFileBackend::isDirectory(FileHandle& handle) { return infoOf(handle.path).isFolder; }

bool NativeFileBackend::hasAttributeA(FileHandle& handle) { return infoOf(handle.path).readOnly; }

bool NativeFileBackend::hasAttributeB(FileHandle& handle) {
    // The name alone is not enough: a path such as ".x" with nothing behind it gives false.
    return infoOf(handle.path).exists && nameOf(handle.path)[0] == '.';
}

void NativeFileBackend::getTime(uint64_t* out, FileHandle& handle) { *out = infoOf(handle.path).fileTime; }

// Requires locksMutex_ to be held, also for as long as the index is used, because a release shifts
// the entries behind it. Paths are compared as text, so "a//b" and "a/b" are different locks.
int32_t NativeFileBackend::findHeldLock(const char* path) {
    for (int32_t i = 0; i < heldLocks_.size(); ++i) {
        if (std::strcmp(heldLocks_[i].path.c_str(), path) == 0) return i;
    }
    return -1;
}

bool NativeFileBackend::isFileLocked(const char* path) {
    {
        MutexLock hold(&locksMutex_);
        // Locks of this backend are found in the list without touching the file. The block ends
        // the mutex before the slower system calls below.
        if (findHeldLock(path) >= 0) return true;
    }
    // The probe is an open file of its own, so it finds a lock that any other
    // open file holds, in this process or another one.
    platform::FileHandle probe;
    // A file that cannot be opened, for example because it is missing, counts as not locked.
    if (!platform::openFile(path, platform::FileMode::read, &probe)) return false;
    // Getting the lock proves that nobody else held it. It is given back at once, but another
    // process that tries in this short moment is turned away.
    const bool free = platform::tryLockFileExclusive(probe);
    if (free) platform::unlockFile(probe);
    platform::closeFile(&probe);
    return !free;
}

bool NativeFileBackend::isInUse(FileHandle& handle) {
    if (!infoOf(handle.path).isFolder) return isFileLocked(handle.path);
    // A folder is in use while a file directly in it is locked: the download
    // cache keeps a lock file in each folder it uses.
    DynamicArray<EngineString> files(kMemSmallArray);
    auto collectFile = [](void* context, const char* name, const platform::PathInfo& info) {
        if (!info.isFolder) static_cast<DynamicArray<EngineString>*>(context)->emplace_back(name);
    };
    // The names are collected first and probed afterwards, so no files are opened from within the
    // listing. Subfolders are not searched.
    if (!platform::listFolderEntries(handle.path, collectFile, &files)) return false;
    StdString path;
    for (const EngineString& name : files) {
        path.assign(handle.path);
        // Joined in the same way as in addListedEntry, without doubling the slash, as isFileLocked
        // compares the text with the paths of held locks.
        if (path.empty() || path.back() != '/') path.push_back('/');
        path += name.c_str();
        if (isFileLocked(path.c_str())) return true;
    }
    return false;
}

bool NativeFileBackend::setAttributes(FileHandle& handle, uint32_t mask, uint32_t value) {
    if (!infoOf(handle.path).exists) return false;
    // Only the read-only bit has a counterpart here; the others are accepted and have no effect.
    if ((mask & 1) && !platform::setPathReadOnly(handle.path, (value & 1) != 0)) return fail(handle);
    return true;
}

bool NativeFileBackend::createFile(FileHandle& handle) {
    return platform::createEmptyFile(handle.path) || fail(handle);
}

bool NativeFileBackend::createDirectory(FileHandle& handle) {
    return platform::createFolder(handle.path) || fail(handle);
}

bool NativeFileBackend::remove(FileHandle& handle, bool recursive) {
    // An empty path is refused before a delete, recursive or not, can be tried with it.
    if (!handle.path[0]) return false;
    const bool removed = recursive ? platform::deleteRecursive(handle.path) : platform::deletePathEntry(handle.path);
    return removed || fail(handle);
}

bool NativeFileBackend::lock(FileHandle& handle, uint32_t operation) {
    MutexLock hold(&locksMutex_);
    const int32_t held = findHeldLock(handle.path);
    if (operation == kLockExclusive) {
        // Locks do not nest: a second request for the same path fails even for the caller that
        // holds it.
        if (held >= 0) return false;
        platform::FileHandle file;
        // Read-write creates nothing; the append mode creates a missing lock file and truncates none.
        if (!platform::openFile(handle.path, platform::FileMode::append, &file)) return fail(handle);
        if (!platform::tryLockFileExclusive(file)) {
            // Called before the file is closed, so that the code is the one from the lock attempt
            // and not from the close.
            fail(handle);
            platform::closeFile(&file);
            return false;
        }
        // The file stays open inside the list, because closing it would give the lock up.
        heldLocks_.push_back(HeldLock{EngineString(handle.path), file});
        return true;
    }
    if (operation == kLockRelease) {
        if (held < 0) return false;
        // Unlocked and closed before the entry goes, since the entry holds the only copy of the
        // handle kept here.
        platform::unlockFile(heldLocks_[held].file);
        platform::closeFile(&heldLocks_[held].file);
        heldLocks_.erase(heldLocks_.begin() + held);
        return true;
    }
    return notProvided(handle);
}

bool NativeFileBackend::copy(FileHandle& source, FileHandle& destination) {
    // For copy and move the error is put on the source handle; the destination's lastError is not
    // set.
    return platform::copyFile(source.path, destination.path) || fail(source);
}

bool NativeFileBackend::move(FileHandle& source, FileHandle& destination) {
    if (platform::renamePath(source.path, destination.path)) return true;
    fail(source);
    // A rename cannot cross from one device to another. That case gets an error code of its own,
    // so the caller can tell it from other failures. fail has to run first because it fills in
    // tLastSystemError.
    if (platform::isCrossDeviceError(tLastSystemError)) source.lastError = kFileErrorCrossBackend;
    return false;
}

bool NativeFileBackend::enumerate(FileHandle& handle, FileList* entries, bool recursive, int32_t*,
                                  uint32_t filter) {
    return listInto(handle.path, entries, recursive, filter) || fail(handle);
}

// An empty path is answered without a system call, so it leaves no error behind.
bool NativeFileBackend::exists(FileHandle& handle) { return handle.path[0] && infoOf(handle.path).exists; }

void NativeFileBackend::getProgramPath(EngineString* out) {
    // One more than the longest path, for the terminating zero.
    char buffer[kMaxPathLength + 1];
    if (!platform::getExecutablePath(buffer, sizeof(buffer))) {
        tLastSystemError = platform::lastSystemError();
        buffer[0] = 0;
    }
    *out = buffer;
}

void NativeFileBackend::getProgramFolder(EngineString* out) {
    // out serves as the working buffer: it first takes the program's path, then the folder. If the
    // path is unknown, the text cut here is empty.
    getProgramPath(out);
    const StdString folder = deleteLastPathComponent(out->c_str());
    *out = folder.c_str();
}

void NativeFileBackend::getLastErrorText(EngineString* out) {
    // Successful calls do not reset the code, so the text may describe a failure from some calls
    // ago, on this thread.
    if (tLastSystemError == 0) {
        *out = "";
        return;
    }
    char buffer[256];
    platform::describeSystemError(tLastSystemError, buffer, sizeof(buffer));
    *out = buffer;
}

bool NativeFileBackend::getAvailableSpace(const char* path, uint64_t* out) {
    *out = 0;
    // No handle is at hand here, so the code is recorded for the thread directly.
    if (platform::availableSpace(path, out)) return true;
    tLastSystemError = platform::lastSystemError();
    return false;
}

}  // namespace engine::vfs
