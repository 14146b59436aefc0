/*
 * Indexes the entries of archive containers by name and serves them as read-only files.
 * openContainer parses a container, and addReader maps each directory entry to its reader; path
 * queries strip the prefix and search that index, and open attaches an entry stream to the handle.
 * The recursive mutex guards the index, the reader list and the opened containers. Index values
 * point into the readers' directories, so a reader has to stay alive, with its directory
 * unchanged, while it is indexed.
 */
#include "files/archives/ArchiveBackend.h"

#include <cstring>
#include <new>

#include "core/memory/Memory.h"
#include "core/services/ModuleTable.h"
#include "files/archives/ArchiveEntryStream.h"
#include "files/containers/BlockCompressedReader.h"
#include "files/vfs/FileHandle.h"
#include "files/vfs/FileOperations.h"
#include "files/vfs/FileSystem.h"
#include "files/vfs/MemoryFileStream.h"

namespace engine::archives {

using containers::BlockCompressedReader;
using containers::DirectoryEntry;

ArchiveBackend::ArchiveBackend(const char* prefix) {
    size_t length = prefix ? std::strlen(prefix) : 0;
    // One trailing slash is dropped, since the other methods add or skip the separator themselves:
    // "arc:/" is kept as "arc:".
    if (length > 0 && prefix[length - 1] == '/') --length;
    prefix_.assign(prefix ? prefix : "", length);
}

// Releases the readers that openContainer stored; those handed directly to addReader are not
// released here.
ArchiveBackend::~ArchiveBackend() {
    for (auto& opened : openedContainers_) {
        if (opened.second) opened.second->release();
    }
}

// Joins the two names without a separator: mount name "data/" and entry "a.txt" give "data/a.txt".
// addReader and removeReader must build the same key, so both go through here.
EngineString ArchiveBackend::entryKey(const BlockCompressedReader* reader, const DirectoryEntry& entry) {
    EngineString key(kMemFiles);
    key.reserve(reader->mountName().size() + entry.name.size());
    key.assign(reader->mountName().c_str(), reader->mountName().size());
    key.replace(key.size(), 0, entry.name.c_str(), entry.name.size());
    return key;
}

// Parsing happens before the mutex is taken, so lookups are not held up by it. Opening the same
// path twice returns false and keeps the first reader.
bool ArchiveBackend::openContainer(const char* path, const char* mountName) {
    BlockCompressedReader* reader = containers::createBlockCompressedReader();
    if (reader->openPath(path, 0) != containers::kParseOk) {
        reader->release();
        return false;
    }
    // Must come before addReader, which builds the index keys from the mount name.
    reader->setMountName(mountName);
    bool added = false;
    {
        // The mutex is recursive: addReader takes it again.
        MutexLock hold(&mutex_);
        const EngineString key(path, std::strlen(path), kMemFiles);
        added = openedContainers_.emplace(key, reader).second;
        if (added) addReader(reader);
    }
    // Entry streams open the file again while they are read.
    reader->releaseFile();
    // The map did not take the duplicate reader, so nothing else would release it.
    if (!added) reader->release();
    return added;
}

bool ArchiveBackend::addReader(BlockCompressedReader* reader) {
    MutexLock hold(&mutex_);
    readers_.push_back(reader);
    // A reader without a loaded directory is listed, and counts for hasReaders, but adds no
    // entries.
    if (!reader->directoryLoaded()) return true;
    for (const DirectoryEntry& entry : reader->directory()) {
        // A key that exists already is overwritten, so the reader added last wins for a name found
        // in several archives.
        entries_[entryKey(reader, entry)] = ArchiveEntryRef{reader, &entry};
    }
    return true;
}

// Undoes addReader without releasing the reader. An unknown reader is not an error and gives true.
bool ArchiveBackend::removeReader(BlockCompressedReader* reader) {
    MutexLock hold(&mutex_);
    int32_t index = -1;
    for (int32_t i = 0; i < readers_.size(); ++i) {
        if (readers_[i] == reader) {
            index = i;
            break;
        }
    }
    if (index < 0) return true;
    if (reader->directoryLoaded()) {
        for (const DirectoryEntry& entry : reader->directory()) {
            auto found = entries_.find(entryKey(reader, entry));
            // The reader test spares names that a later reader has taken over: if A and then B
            // both added "a.txt", removing A leaves B's entry.
            if (found != entries_.end() && found->second.reader == reader) entries_.erase(found);
        }
    }
    readers_.erase(readers_.begin() + index);
    return true;
}

bool ArchiveBackend::hasReaders() {
    MutexLock hold(&mutex_);
    return !readers_.empty();
}

// Turns a path into an index key. With the prefix "arc:", the paths "arc:/a/b", "/a/b" and "a/b"
// all give "a/b". The result points into the argument's text and lives no longer than it does.
const char* ArchiveBackend::keyOf(const char* path) const {
    const char* key = path ? path : "";
    if (std::strncmp(key, prefix_.c_str(), prefix_.size()) == 0) key += prefix_.size();
    if (*key == '/') ++key;
    return key;
}

// The caller holds the mutex. A miss gives a reference whose entry is null, which is what the
// callers test.
ArchiveEntryRef ArchiveBackend::findLocked(const char* path) {
    const char* key = keyOf(path);
    const auto found = entries_.find(EngineString::borrow(key, std::strlen(key), kMemFiles));
    return found == entries_.end() ? ArchiveEntryRef{} : found->second;
}

// The mutex is free again on return, so the result is usable just as long as its reader stays
// alive.
ArchiveEntryRef ArchiveBackend::findEntry(const char* path) {
    MutexLock hold(&mutex_);
    return findLocked(path);
}

// Matches the prefix anywhere in the path, while isOwnPath wants it at the start. An empty prefix
// claims any path that is not null.
bool ArchiveBackend::claimsPath(const char* path) { return path && std::strstr(path, prefix_.c_str()) != nullptr; }

bool ArchiveBackend::isOwnPath(const char* path) {
    return path && std::strncmp(path, prefix_.c_str(), prefix_.size()) == 0;
}

// Puts the prefix in front without checking whether it is there already. The text is built apart
// from the output, so the path may point into the output string.
void ArchiveBackend::toFullPath(EngineString* out, const char* path) {
    StdString full(prefix_.c_str(), prefix_.size());
    full.push_back('/');
    full += path ? path : "";
    *out = full.c_str();
}

// "a/b/c.txt" gives "a/b"; a path without a slash gives an empty text. The result says whether
// that folder is itself an entry, and the output is written in both cases.
bool ArchiveBackend::getParentFolder(const char* path, EngineString* out) {
    const char* text = path ? path : "";
    const char* slash = std::strrchr(text, '/');
    out->assign(text, slash ? static_cast<size_t>(slash - text) : 0);
    MutexLock hold(&mutex_);
    return findLocked(out->c_str()).entry != nullptr;
}

bool ArchiveBackend::open(vfs::FileHandle& handle, uint32_t mode, uint32_t) {
    if (mode != vfs::kFileModeRead) return false;
    // Held until the stream is built, so removeReader cannot take the entry out between the lookup
    // and its use.
    MutexLock hold(&mutex_);
    const ArchiveEntryRef found = findLocked(handle.path);
    if (!found.entry) return false;
    void* storage = memAllocate(sizeof(ArchiveEntryStream), alignof(ArchiveEntryStream), kMemFiles, 0, ENGINE_MEM_SITE);
    auto* stream = new (storage) ArchiveEntryStream(found.reader, *found.entry);
    if (!stream->isOpen()) {
        vfs::destroyStream(stream, kMemFiles);
        // Set just when the entry exists but its data cannot be opened; a wrong mode or an unknown
        // path leaves the handle untouched.
        handle.lastError = vfs::kFileErrorOpenData;
        return false;
    }
    handle.pathBackend = this;
    handle.fileBackend = this;
    handle.openStream = stream;
    return true;
}

bool ArchiveBackend::close(vfs::FileHandle& handle) {
    vfs::FileDataStream* stream = streamOf(handle);
    if (!stream) return false;
    vfs::destroyStream(stream, kMemFiles);
    // The stream is gone, so the handle must not keep pointing at it.
    handle.openStream = nullptr;
    handle.lastError = vfs::kFileErrorNone;
    return true;
}

// An open handle asks its stream; otherwise the index answers, with 0 for an unknown path as for
// an empty entry.
uint64_t ArchiveBackend::getSize(vfs::FileHandle& handle) {
    if (vfs::FileDataStream* stream = streamOf(handle)) return stream->getSize();
    MutexLock hold(&mutex_);
    const ArchiveEntryRef found = findLocked(handle.path);
    return found.entry ? found.entry->size : 0;
}

bool ArchiveBackend::exists(vfs::FileHandle& handle) { return findEntry(handle.path).entry != nullptr; }

bool ArchiveBackend::isDirectory(vfs::FileHandle& handle) {
    MutexLock hold(&mutex_);
    const ArchiveEntryRef found = findLocked(handle.path);
    return found.entry && (found.entry->flags & containers::kEntryFolder) != 0;
}

// Entry times are not looked up; the answer is 0 for any path.
void ArchiveBackend::getTime(uint64_t* out, vfs::FileHandle&) { *out = 0; }

// Relies on the index being sorted, so that names starting with the folder's text follow its own
// entry. For the folder "a" and the keys "a", "a-b", "a/c", "a/c/d", "b", the walk starts after
// "a", skips "a-b", lists "a/c", lists "a/c/d" if recursive, and stops at "b". A folder without an
// entry of its own gives false.
bool ArchiveBackend::enumerate(vfs::FileHandle& handle, vfs::FileList* entries, bool recursive, int32_t*,
                               uint32_t filter) {
    const char* key = keyOf(handle.path);
    size_t length = std::strlen(key);
    if (length > 0 && (key[length - 1] == '/' || key[length - 1] == '\\')) --length;
    const EngineString folder(key, length, kMemFiles);
    const bool ownPath = isOwnPath(handle.path);
    MutexLock hold(&mutex_);
    auto element = entries_.begin();
    if (!folder.empty()) {
        element = entries_.find(folder);
        if (element == entries_.end()) return false;
        ++element;
    }
    StdString path;
    for (; element != entries_.end(); ++element) {
        const EngineString& name = element->first;
        if (std::strncmp(name.c_str(), folder.c_str(), folder.size()) != 0) break;
        // The root holds every key; any other folder the keys that go on with '/'.
        const size_t part = folder.empty() ? 0 : folder.size() + 1;
        // Skips rather than stops, because a name such as "a-b" sorts before "a/c".
        if (!folder.empty() && name.c_str()[folder.size()] != '/') continue;
        // A further slash after the folder part means the entry lies deeper than one level.
        if (!recursive && std::strchr(name.c_str() + part, '/')) continue;
        path.clear();
        // Results take the form of the question: a path asked with the prefix gets its entries
        // back with the prefix.
        if (ownPath) {
            path.assign(prefix_.c_str(), prefix_.size());
            path.push_back('/');
        }
        path += name.c_str();
        vfs::appendListEntry(entries, path.c_str(), (element->second.entry->flags & containers::kEntryFolder) != 0, 0,
                             0, 0, filter);
    }
    return true;
}

namespace {

// A container that cannot be opened destroys the new backend and gives null, so a returned backend
// has its main archive indexed under the given path.
vfs::FileSystemBackend* createMainArchiveBackend(const char* prefix, const char* path) {
    void* storage = memAllocate(sizeof(ArchiveBackend), alignof(ArchiveBackend), kMemFiles, 0, ENGINE_MEM_SITE);
    auto* backend = new (storage) ArchiveBackend(prefix);
    if (!backend->openContainer(path, nullptr)) {
        vfs::destroyBackend(backend);
        return nullptr;
    }
    return backend;
}

void installAtStartup(uint32_t) { installArchiveBackendFactory(); }

// Built during static initialization; the factory itself is set when installAtStartup is called.
const ModuleRegistrar gArchiveFactoryRegistrar(installAtStartup, nullptr, 0, 0);

}  // namespace

void installArchiveBackendFactory() { vfs::setArchiveBackendFactory(createMainArchiveBackend); }

}  // namespace engine::archives
