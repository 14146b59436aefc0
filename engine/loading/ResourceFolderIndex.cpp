/*
 * Keeps a list of resource paths with instance ids and answers path lookups from it. Adding an
 * entry appends it and marks the list unsorted; the next lookup or full listing sorts it by path
 * and rebuilds a hash from each path to its first entry, so equal paths form one run.
 * startResourceLoadAsync copies the matching ids into an operation and hands it to the preload
 * queue, and the objects load when the queue completes that operation.
 */
#include "loading/ResourceFolderIndex.h"

#include <algorithm>
#include <new>

#include "core/memory/Memory.h"
#include "core/text/StringUtils.h"
#include "loading/PreloadQueue.h"
#include "objects/model/ObjectRegistry.h"

namespace engine {
namespace {

ResourceFolderIndex* gIndex = nullptr;

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
// The index's form of one path character: lower case, backslashes as slashes.
char indexForm(char c) { return c == '\\' ? '/' : lowerAscii(c); }

// Loads the listed objects when the queue completes it.
class ResourceLoadOperation final : public AsyncOperation {
public:
    ResourceLoadOperation(MemoryLabel label, DynamicArray<InstanceId> ids) : AsyncOperation(label), ids_(std::move(ids)) {}
    void completeOnMainThread() override {
        // Id 0 is skipped, and a null result is ignored, so a missing object does not keep the
        // rest from loading.
        for (InstanceId id : ids_) ResourceFolderIndex::loadWithDependencies(id);
        setProgress(kAsyncOperationFinalProgress);
    }

private:
    // The operation's own list: adding to or clearing the index while it waits does not change
    // what it loads.
    DynamicArray<InstanceId> ids_;
};

}  // namespace

void ResourceFolderIndex::addEntry(std::string_view path, InstanceId instanceId) {
    ResourceFolderEntry entry;
    entry.path = toLowerAscii(path);
    entry.instanceId = instanceId;
    entries_.push_back(std::move(entry));
    // The hash keys are views into the entries' strings, which the append may have moved, so the
    // hash stays empty until the next sort.
    firstOfPath_.clear();
    sorted_ = false;
}

void ResourceFolderIndex::clear() {
    entries_.clear();
    firstOfPath_.clear();
    sorted_ = true;
}

void ResourceFolderIndex::sortIfNeeded() {
    if (sorted_) return;
    // Stable: the entries of one path keep the order they were added in.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const ResourceFolderEntry& a, const ResourceFolderEntry& b) { return a.path < b.path; });
    firstOfPath_.clear();
    firstOfPath_.reserve(entries_.size());
    for (int32_t i = 0; i < static_cast<int32_t>(entries_.size()); ++i) {
        const StdString& path = entries_[i].path;
        // emplace keeps the first index given for a key, and i ascends: sorted paths a, b, b, c
        // give a 0, b 1 and c 3.
        firstOfPath_.emplace(std::string_view(path.data(), path.size()), i);
    }
    sorted_ = true;
}

const DynamicArray<ResourceFolderEntry>& ResourceFolderIndex::allEntries() {
    sortIfNeeded();
    return entries_;
}

ResourceFolderIndex::Range ResourceFolderIndex::findPath(std::string_view path) {
    sortIfNeeded();
    char small[256];
    StdString large;
    std::string_view lowered;
    // Up to 256 characters are converted on the stack. Both buffers are declared outside the
    // branches because lowered points into one of them.
    if (path.size() <= sizeof small) {
        for (size_t i = 0; i < path.size(); ++i) small[i] = indexForm(path[i]);
        lowered = std::string_view(small, path.size());
    } else {
        large = toLowerAscii(path);
        std::replace(large.begin(), large.end(), '\\', '/');
        lowered = std::string_view(large.data(), large.size());
    }
    const auto found = firstOfPath_.find(lowered);
    if (found == firstOfPath_.end()) return {};
    Range range{found->second, 0};
    // Extends the range over the run of equal paths. With a, b, b, c a lookup of "B" starts at 1
    // and stops at c, giving first 1 and count 2.
    while (range.first + range.count < static_cast<int32_t>(entries_.size()) &&
           std::string_view(entries_[range.first + range.count].path.data(),
                            entries_[range.first + range.count].path.size()) == lowered) {
        ++range.count;
    }
    return range;
}

ReflectedObject* ResourceFolderIndex::loadWithDependencies(InstanceId instanceId) {
    return instanceId != 0 ? resolveInstanceId(instanceId, true) : nullptr;
}

ResourceFolderIndex* getResourceFolderIndex() {
    if (gIndex == nullptr) {
        void* storage = memAllocate(sizeof(ResourceFolderIndex), alignof(ResourceFolderIndex), kMemFiles, 0,
                                    ENGINE_MEM_SITE);
        gIndex = new (storage) ResourceFolderIndex();
    }
    return gIndex;
}

void destroyResourceFolderIndex() {
    if (gIndex == nullptr) return;
    // The storage came from memAllocate and placement new, so the destructor is called by hand and
    // the memory returned under the same label.
    gIndex->~ResourceFolderIndex();
    memFree(gIndex, kMemFiles);
    gIndex = nullptr;
}

bool isPathInFolder(std::string_view path, std::string_view folder) {
    if (folder.empty()) return true;
    if (path.size() < folder.size()) return false;
    for (size_t i = 0; i < folder.size(); ++i) {
        if (lowerAscii(path[i]) != lowerAscii(folder[i])) return false;
    }
    // The size test comes first, so the character after the prefix is read only when there is one.
    // For folder "ui/icons", "ui/icons/a" has a slash at index 8 and matches; "ui/iconset" has an
    // 'e' there and does not.
    return path.size() == folder.size() || folder.back() == '/' || path[folder.size()] == '/';
}

StdString normalizeResourcePath(std::string_view path) {
    StdString normalized(path.data(), path.size());
    std::replace(normalized.begin(), normalized.end(), '\\', '/');
    return normalized;
}

AsyncOperation* startResourceLoadAsync(std::string_view path) {
    ResourceFolderIndex* index = getResourceFolderIndex();
    DynamicArray<InstanceId> ids(kMemFiles);
    const DynamicArray<ResourceFolderEntry>& entries = index->allEntries();
    if (path.empty()) {
        for (const ResourceFolderEntry& entry : entries) ids.push_back(entry.instanceId);
    } else {
        // allEntries has just sorted the list, so findPath leaves it in place and its range
        // indexes the same order as entries.
        const ResourceFolderIndex::Range range = index->findPath(path);
        for (int32_t i = 0; i < range.count; ++i) ids.push_back(entries[range.first + i].instanceId);
    }
    // Read before the move below takes the ids out of the array.
    const bool empty = ids.empty();
    auto* operation = createAsyncOperation<ResourceLoadOperation>(kMemFiles, std::move(ids));
    if (empty) {
        // With nothing to load the operation is finished here and does not enter the queue.
        operation->setProgress(kAsyncOperationFinalProgress);
        operation->setState(kAsyncOperationComplete);
    } else {
        getPreloadQueue()->enqueue(operation);
    }
    return operation;
}

}  // namespace engine
