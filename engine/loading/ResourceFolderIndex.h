#pragma once
// The resource folder index: every object the build stored under a resource
// path, by the lowercased path, with the instance id of the stored object.
// Entries of one path keep the order they were added in; allEntries walks
// them in path order. A path's lookup goes through a hash of the lowercased
// path to its first entry.
//
// Also the resource path rules: isPathInFolder, and the queued load of the
// entries of one path (startResourceLoadAsync).
//
// Threads: main thread. Memory: kMemFiles.

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "core/containers/DynamicArray.h"
#include "core/memory/LabelAllocator.h"
#include "loading/AsyncOperation.h"
#include "objects/model/InstanceId.h"

namespace engine {

class ReflectedObject;

struct ResourceFolderEntry {
    StdString path;  // lowercased
    InstanceId instanceId = 0;
};

class ResourceFolderIndex {
public:
    // The path is lowercased (ASCII) before it is stored.
    void addEntry(std::string_view path, InstanceId instanceId);
    void clear();
    int32_t size() const { return static_cast<int32_t>(entries_.size()); }

    // Every entry in path order (a path's entries in the order they were added).
    const DynamicArray<ResourceFolderEntry>& allEntries();
    // The entries whose path equals the path lowercased with its backslashes
    // as slashes, as [first, first + count) of allEntries.
    struct Range {
        int32_t first = 0;
        int32_t count = 0;
    };
    Range findPath(std::string_view path);
    // The object with the objects it refers to loaded; null when it is gone.
    static ReflectedObject* loadWithDependencies(InstanceId instanceId);

private:
    void sortIfNeeded();

    DynamicArray<ResourceFolderEntry> entries_ = DynamicArray<ResourceFolderEntry>(kMemFiles);
    using FirstOfPathMap = std::unordered_map<std::string_view, int32_t, std::hash<std::string_view>, std::equal_to<>,
                                              LabelAllocator<std::pair<const std::string_view, int32_t>, kMemFiles>>;
    FirstOfPathMap firstOfPath_;
    bool sorted_ = true;
};

ResourceFolderIndex* getResourceFolderIndex();
void destroyResourceFolderIndex();

// Case-insensitive: true for an empty folder, an equal path, or a folder that
// is the path's prefix followed by a slash (or that ends with a slash itself).
bool isPathInFolder(std::string_view path, std::string_view folder);

// Backslashes to slashes.
StdString normalizeResourcePath(std::string_view path);

// Loads the objects of the entries of the path (of every entry for an empty
// path) in the preload queue; with no entries it is complete at once. The
// caller owns the returned reference.
AsyncOperation* startResourceLoadAsync(std::string_view path);

}  // namespace engine
