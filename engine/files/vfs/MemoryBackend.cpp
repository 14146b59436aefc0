/*
 * Serves files and folders from a sorted map of nodes held in memory. normalizeKey cuts a path
 * down to its key, the key finds a node, and the node leads to a reference-counted byte store or,
 * having none, stands for a folder. Opening wraps the store in a stream with a reference of its
 * own, so a reader's bytes outlive the removal or replacement of the node. Methods that work on a
 * node hold the mutex while they call findNode or findOrCreateNode, which lock it again, so the
 * code relies on a mutex that its owner can lock twice.
 */
#include "files/vfs/MemoryBackend.h"

#include <cstring>
#include <new>

#include "core/containers/DynamicArray.h"
#include "core/memory/Memory.h"
#include "core/text/StringUtils.h"
#include "files/vfs/ChunkedMemoryData.h"
#include "files/vfs/FileHandle.h"
#include "files/vfs/FileOperations.h"
#include "files/vfs/MemoryFileStream.h"

namespace engine::vfs {

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool startsWithText(const EngineString& text, const EngineString& prefix) {
    // The size test comes first so that memcmp stays inside the text. The comparison is exact to
    // the byte, which suits keys because normalizeKey has already lowered their letters.
    return text.size() >= prefix.size() && std::memcmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

// The key continues with a separator right after the folder's key (or the folder is the root).
bool isUnderFolder(const EngineString& key, const EngineString& folder) {
    if (folder.empty()) return !key.empty();
    // The size test keeps the index inside the key: for the folder "a", the key "a/b" passes,
    // while "ab" and "a" itself do not.
    return startsWithText(key, folder) && key.size() > folder.size() && isSeparator(key[folder.size()]);
}

EngineString joined(const EngineString& prefix, const char* rest) {
    StdString text(prefix.c_str(), prefix.size());
    text += rest;
    return EngineString(text.c_str(), text.size());
}

}  // namespace

MemoryBackend::MemoryBackend(const char* root) {
    size_t length = std::strlen(root);
    // Full paths are built as root, slash, rest, so one trailing slash is dropped here: "mem:/" is
    // kept as "mem:".
    if (length > 0 && root[length - 1] == '/') --length;
    root_ = EngineString(root, length);
    // The root folder is a node with the empty key, so looking up the bare root finds a folder
    // like any other.
    createNode(EngineString(), EngineString(), true);
}

// Gives up the nodes' references; a store that a stream still holds lives on until that stream
// closes.
MemoryBackend::~MemoryBackend() {
    while (!nodes_.empty()) freeNode(nodes_.begin(), true);
}

// Splits a path into lookup key and display text. With the root "mem:", "mem:/Maps/A.txt/" gives
// the text "Maps/A.txt" and the key "maps/a.txt". Lowering ASCII letters keeps the length, and
// move relies on that when it cuts both at the same offset. Separators inside the path stay as
// written, so a slash and a backslash there make different keys.
void MemoryBackend::normalizeKey(const char* path, EngineString* key, EngineString* text) const {
    const char* start = path;
    // The root may stand anywhere in the path, and what precedes it is ignored. Without a match
    // the whole path counts as relative to the root.
    if (const char* found = root_.empty() ? nullptr : std::strstr(path, root_.c_str())) start = found + root_.size();
    while (isSeparator(*start)) ++start;
    size_t length = std::strlen(start);
    if (length > 0 && isSeparator(start[length - 1])) --length;
    *text = EngineString(start, length);
    const StdString lower = stringToLowerAscii(std::string_view(start, length));
    *key = EngineString(lower.c_str(), lower.size());
}

// Callers look the key up first, because an entry already there would have its pointer overwritten
// and its node leaked.
MemoryFileNode* MemoryBackend::createNode(const EngineString& key, const EngineString& text, bool asFolder) {
    void* storage = memAllocate(sizeof(MemoryFileNode), alignof(MemoryFileNode), kMemFiles, 0, ENGINE_MEM_SITE);
    auto* node = new (storage) MemoryFileNode;
    // An empty originalName means that the key is also the display text; enumerate and move fall
    // back to the key on that sign.
    if (!(text == key)) node->originalName = text;
    if (!asFolder) {
        void* data = memAllocate(sizeof(ChunkedMemoryData), alignof(ChunkedMemoryData), kMemFiles, 0, ENGINE_MEM_SITE);
        // The store begins with a count of 1, and that reference belongs to the node.
        node->data = new (data) ChunkedMemoryData(kMemFiles, kMemoryFileChunkSize);
    }
    nodes_[key] = node;
    return node;
}

// Erases the entry last because the node pointer is read from it, and the iterator is dead
// afterwards. move passes false for releaseData, since by then the reference has gone to another
// node.
void MemoryBackend::freeNode(NodeMap::iterator node, bool releaseData) {
    MemoryFileNode* freed = node->second;
    if (releaseData && freed->data) freed->data->release(kMemFiles);
    freed->~MemoryFileNode();
    memFree(freed, kMemFiles);
    nodes_.erase(node);
}

void MemoryBackend::collectKeysInside(NodeMap::iterator folder, DynamicArray<EngineString>* out) {
    // Only keys that continue with a separator lie in the folder; a neighbour
    // such as "a.txt" beside the folder "a" sorts in between and is skipped.
    const EngineString& key = folder->first;
    // Sorted keys put those that share a prefix side by side, so the walk can stop at the first
    // one without it. The keys are copied out because callers erase nodes while they work through
    // the list.
    for (auto next = std::next(folder); next != nodes_.end() && startsWithText(next->first, key); ++next) {
        if (isUnderFolder(next->first, key)) out->push_back(next->first);
    }
}

// The lock ends with the return, so the pointer may be followed only while the caller holds the
// mutex itself. exists and getParentFolder merely test it for null.
MemoryFileNode* MemoryBackend::findNode(const char* path) {
    EngineString key;
    EngineString text;
    normalizeKey(path, &key, &text);
    MutexLock hold(&mutex_);
    auto found = nodes_.find(key);
    return found != nodes_.end() ? found->second : nullptr;
}

// asFolder matters for a new node alone; an existing one is returned whatever its kind. Missing
// parent folders are not created.
MemoryFileNode* MemoryBackend::findOrCreateNode(const char* path, bool asFolder) {
    EngineString key;
    EngineString text;
    normalizeKey(path, &key, &text);
    MutexLock hold(&mutex_);
    auto found = nodes_.find(key);
    return found != nodes_.end() ? found->second : createNode(key, text, asFolder);
}

// A match anywhere counts, in step with normalizeKey, while isOwnPath below wants the root at the
// very start.
bool MemoryBackend::claimsPath(const char* path) { return !root_.empty() && std::strstr(path, root_.c_str()); }

bool MemoryBackend::isOwnPath(const char* path) {
    return !root_.empty() && std::strncmp(path, root_.c_str(), root_.size()) == 0;
}

// With the root "mem:", "a.txt" becomes "mem:/a.txt". A path that starts with a slash gives two in
// a row, which normalizeKey skips.
void MemoryBackend::toFullPath(EngineString* out, const char* path) {
    StdString full(root_.c_str());
    full.push_back('/');
    full += path;
    *out = full.c_str();
}

bool MemoryBackend::getParentFolder(const char* path, EngineString* out) {
    // For "mem:/a.txt" the parent is "mem:", and without a slash it is the empty text; both
    // normalize to the empty key and so find the root node.
    const char* slash = std::strrchr(path, '/');
    *out = EngineString(path, slash ? static_cast<size_t>(slash - path) : 0);
    MemoryFileNode* parent = findNode(out->c_str());
    return parent != nullptr;
}

// Readers may share a node, but one marked as open for writing turns away readers and writers
// alike. Test, mark and stream creation happen under one lock, so two threads cannot both become
// the writer.
bool MemoryBackend::open(FileHandle& handle, uint32_t mode, uint32_t) {
    MemoryFileStream* stream = nullptr;
    {
        MutexLock hold(&mutex_);
        if (mode == kFileModeRead) {
            MemoryFileNode* node = findNode(handle.path);
            if (!node || node->openState == MemoryFileNode::kOpenForWriting) return false;
            node->openState = MemoryFileNode::kOpenForReading;
            stream = createMemoryFileStream(kMemFiles, node->data, kFileModeRead);
        } else if (mode <= kFileModeAppend) {
            // The remaining modes, read-write included, create a missing file. A folder is found
            // too, but is refused below for having no store.
            MemoryFileNode* node = findOrCreateNode(handle.path, false);
            if (!node->data || node->openState == MemoryFileNode::kOpenForWriting) return false;
            // After a copy two nodes point to one store, so the writer takes a private clone and
            // gives back its reference to the old one. The other node, and streams already
            // reading, keep the old bytes. The other node's flag stays set, so its next write-open
            // clones as well.
            if (node->sharedData) {
                MemoryFileData* own = node->data->clone();
                node->data->release(kMemFiles);
                node->data = own;
                node->sharedData = 0;
            }
            node->openState = MemoryFileNode::kOpenForWriting;
            stream = createMemoryFileStream(kMemFiles, node->data, mode);
            // Write mode empties the file, append starts at its end, and read-write leaves the
            // bytes alone. If the step fails, the stream is closed and the isOpen test below
            // reports the error.
            const bool placed = mode == kFileModeWrite    ? stream->setSize(0)
                                : mode == kFileModeAppend ? stream->seek(0, kSeekFromEnd)
                                                          : true;
            if (!placed) stream->close();
        } else {
            return false;
        }
    }
    if (!stream->isOpen()) {
        destroyStream(stream, kMemFiles);
        handle.lastError = kFileErrorOpenData;
        return false;
    }
    handle.pathBackend = this;
    handle.fileBackend = this;
    handle.openStream = stream;
    return true;
}

bool MemoryBackend::close(FileHandle& handle) {
    FileDataStream* stream = streamOf(handle);
    if (!stream) return true;
    // The stream goes first: its reference must be dropped before the count is read below.
    destroyStream(stream, kMemFiles);
    handle.lastError = kFileErrorNone;
    handle.openStream = nullptr;
    MutexLock hold(&mutex_);
    if (MemoryFileNode* node = findNode(handle.path)) {
        // At a count of 1 just the node's own reference is left. With a reader opened before a
        // writer the count runs 3, 2, 1 as the two close, and the node is closed at 1. A store
        // shared with a copy stays above 1, so its node keeps the reading mark, which blocks no
        // open, copy or move.
        if (!node->data || node->data->referenceCount() == 1) node->openState = MemoryFileNode::kClosed;
    }
    return true;
}

uint64_t MemoryBackend::getSize(FileHandle& handle) {
    if (FileDataStream* stream = streamOf(handle)) return stream->getSize();
    MutexLock hold(&mutex_);
    MemoryFileNode* node = findNode(handle.path);
    // The store's mutex is taken inside the backend's. Streams take the store's without asking for
    // the backend's, so the two orders cannot clash.
    return node && node->data ? node->data->getSize() : 0;
}

bool MemoryBackend::exists(FileHandle& handle) { return findNode(handle.path) != nullptr; }

bool MemoryBackend::isDirectory(FileHandle& handle) {
    MutexLock hold(&mutex_);
    MemoryFileNode* node = findNode(handle.path);
    return node && !node->data;
}

bool MemoryBackend::hasAttributeB(FileHandle& handle) {
    MutexLock hold(&mutex_);
    MemoryFileNode* node = findNode(handle.path);
    return node && (node->attributes & 4) != 0;
}

bool MemoryBackend::isInUse(FileHandle& handle) {
    MutexLock hold(&mutex_);
    MemoryFileNode* node = findNode(handle.path);
    // Being read does not count as use, and a folder is never in use here.
    return node && node->data && node->openState == MemoryFileNode::kOpenForWriting;
}

void MemoryBackend::getTime(uint64_t* out, FileHandle& handle) {
    MutexLock hold(&mutex_);
    MemoryFileNode* node = findNode(handle.path);
    *out = node ? node->time : 0;
}

bool MemoryBackend::setAttributes(FileHandle& handle, uint32_t mask, uint32_t value) {
    MutexLock hold(&mutex_);
    MemoryFileNode* node = findNode(handle.path);
    if (!node) return false;
    // Clears the bits of mask, then sets those of value: 5 with mask 4 and value 0 becomes 1.
    // value is not cut to the mask, so its other bits are set as well.
    node->attributes = value | (node->attributes & ~mask);
    return true;
}

bool MemoryBackend::createFile(FileHandle& handle) {
    // One lock spans the test and the creation, so of two threads creating the same path one gets
    // false.
    MutexLock hold(&mutex_);
    if (findNode(handle.path)) return false;
    findOrCreateNode(handle.path, false);
    return true;
}

bool MemoryBackend::createDirectory(FileHandle& handle) {
    MutexLock hold(&mutex_);
    if (findNode(handle.path)) return false;
    findOrCreateNode(handle.path, true);
    return true;
}

bool MemoryBackend::remove(FileHandle& handle, bool recursive) {
    EngineString key;
    EngineString text;
    normalizeKey(handle.path, &key, &text);
    // The empty key is the root node, which has to stay for lookups of the root.
    if (key.empty()) return false;
    MutexLock hold(&mutex_);
    auto node = nodes_.find(key);
    if (node == nodes_.end()) return false;
    if (node->second->data) {
        freeNode(node, true);
        return true;
    }
    // Keys are gathered before anything is freed, so a non-recursive call on a filled folder fails
    // with the tree untouched.
    DynamicArray<EngineString> inside(kMemSmallArray);
    collectKeysInside(node, &inside);
    if (!recursive && !inside.empty()) return false;
    for (const EngineString& doomed : inside) freeNode(nodes_.find(doomed), true);
    freeNode(nodes_.find(key), true);
    return true;
}

bool MemoryBackend::copy(FileHandle& source, FileHandle& destination) {
    MutexLock hold(&mutex_);
    MemoryFileNode* from = findNode(source.path);
    if (!from || !from->data || from->openState == MemoryFileNode::kOpenForWriting) return false;
    MemoryFileNode* existing = findNode(destination.path);
    // A stream open for writing would leave the node marked open for ever.
    if (existing && existing->openState == MemoryFileNode::kOpenForWriting) return false;
    // Made as a folder so that no empty store is allocated just to be released; the shared store
    // set below turns it into a file.
    MemoryFileNode* to = existing ? existing : findOrCreateNode(destination.path, true);
    // The new reference first: a copy onto itself must not free the data it keeps.
    from->data->retain();
    if (to->data) to->data->release(kMemFiles);
    to->data = from->data;
    // Both nodes are marked, since either may be the first to be opened for writing. Time and
    // attributes are not taken over.
    from->sharedData = 1;
    to->sharedData = 1;
    return true;
}

// Re-keys the source and, for a folder, the nodes below it by handing their stores to nodes under
// the new keys. No file bytes are copied.
bool MemoryBackend::move(FileHandle& source, FileHandle& destination) {
    EngineString sourceKey;
    EngineString sourceText;
    normalizeKey(source.path, &sourceKey, &sourceText);
    EngineString destinationKey;
    EngineString destinationText;
    normalizeKey(destination.path, &destinationKey, &destinationText);
    if (sourceKey.empty()) return false;
    MutexLock hold(&mutex_);
    auto from = nodes_.find(sourceKey);
    auto to = nodes_.find(destinationKey);
    if (from == nodes_.end() || sourceKey == destinationKey) return false;
    // A folder moved into itself would overwrite its own nodes.
    if (isUnderFolder(destinationKey, sourceKey)) return false;
    // A file may be replaced, but neither a folder nor a file being written. Moving onto the root
    // ends here too, as its node has no store.
    if (to != nodes_.end() && (!to->second->data || to->second->openState == MemoryFileNode::kOpenForWriting)) {
        return false;
    }
    DynamicArray<EngineString> moving(kMemSmallArray);
    moving.push_back(sourceKey);
    if (!from->second->data) collectKeysInside(from, &moving);
    // The whole set is checked before a node is touched, so one file being written stops the move
    // with nothing moved. The keys come from the map under the same lock, so the index operator
    // inserts nothing.
    for (const EngineString& key : moving) {
        if (nodes_[key]->data && nodes_[key]->openState == MemoryFileNode::kOpenForWriting) return false;
    }
    for (const EngineString& key : moving) {
        auto old = nodes_.find(key);
        MemoryFileNode* moved = old->second;
        const EngineString& written = moved->originalName.empty() ? key : moved->originalName;
        // Cuts off the moved prefix by length. When "maps" moves to "Old", the key "maps/a.txt"
        // written as "Maps/A.txt" leaves "/A.txt", which gives the key "old/a.txt" and the text
        // "Old/A.txt". The source node itself leaves an empty rest and lands on the destination's
        // key.
        const char* rest = written.c_str() + sourceKey.size();
        const EngineString newKey = joined(destinationKey, key.c_str() + sourceKey.size());
        const EngineString newText = joined(destinationText, rest);
        auto target = nodes_.find(newKey);
        // An existing target keeps its own spelling and gives up its store; a new one starts
        // without any.
        MemoryFileNode* node = target != nodes_.end() ? target->second : createNode(newKey, newText, true);
        if (node->data) node->data->release(kMemFiles);
        node->data = moved->data;
        node->time = moved->time;
        node->attributes = moved->attributes;
        // The flag travels with the store, because a copy elsewhere may still share it.
        node->sharedData = moved->sharedData;
        // The new node owns the reference now, so it is not released. This also destroys the text
        // that written may refer to, so newText has to be built before.
        freeNode(nodes_.find(key), false);
    }
    return true;
}

bool MemoryBackend::enumerate(FileHandle& handle, FileList* entries, bool recursive, int32_t*, uint32_t filter) {
    EngineString folder;
    EngineString text;
    normalizeKey(handle.path, &folder, &text);
    // Entries follow the caller's spelling: with the root in front if the path began with it,
    // otherwise relative to the root.
    const bool ownPath = isOwnPath(handle.path);
    MutexLock hold(&mutex_);
    if (!folder.empty() && nodes_.find(folder) == nodes_.end()) return false;
    // Starting at "a/" passes over the folder "a" itself and neighbours such as "a.txt".
    auto node = folder.empty() ? nodes_.begin() : nodes_.lower_bound(joined(folder, "/"));
    for (; node != nodes_.end(); ++node) {
        const EngineString& key = node->first;
        if (!isUnderFolder(key, folder)) {
            // The root sorts first; past the folder's own keys nothing else lies in it.
            if (key.empty()) continue;
            break;
        }
        const size_t part = folder.empty() ? 0 : folder.size() + 1;
        // For the folder "maps" part is 5: "maps/a" leaves "a" and is listed, "maps/old/b" leaves
        // "old/b" and is skipped.
        if (!recursive && std::strchr(key.c_str() + part, '/')) continue;
        const EngineString& name = node->second->originalName.empty() ? key : node->second->originalName;
        StdString path;
        if (ownPath) {
            path.assign(root_.c_str(), root_.size());
            path.push_back('/');
        }
        path += name.c_str();
        appendListEntry(entries, path.c_str(), node->second->data == nullptr, node->second->time, 0, 0, filter);
    }
    return true;
}

}  // namespace engine::vfs
