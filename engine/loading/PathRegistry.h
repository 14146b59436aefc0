#pragma once
// The process-wide index of the loaded asset collections: which collection
// carries a name (collections name those they depend on), which holds a scene
// (by scene path or bare scene name) and where its object file lies, and which
// collection load operations exist, so their objects are not collected as
// unused. It also turns id lists into load lists (PathRegistryLoadOrder.cpp):
// completed with the preload ranges of the collections that hold not-yet-loaded
// objects, following dependency names, then sorted scripts first and file by
// file in stored order.
//
// Threads: the main thread, the loading thread and the background workers.
// Every operation takes `lock()` itself except findCollectionForScene,
// collectionSlotForName and eraseCollectionName, whose callers hold it. Lock
// order: this lock before the object registry's lock, never the reverse; the
// load-order operations also ask the object-file manager (its main mutex)
// inside the read hold. Not recursive: never call a locking operation while
// holding the lock.
// Memory: the registry under its holder's label, the string maps' keys and
// buckets under the files label, the visited sets under the hash-map label.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "core/containers/DynamicArray.h"
#include "core/hash/MurmurHash.h"
#include "core/memory/LabelAllocator.h"
#include "core/text/InternedString.h"
#include "files/ReaderWriterLock.h"
#include "objects/model/InstanceIdMap.h"
#include "objects/model/PathRegistryServices.h"
#include "platform/HashMap.h"

namespace engine {

class AssetCollection;
class AssetCollectionLoadOperation;
class ReflectedObject;

// h = 5381, then per byte up to the first zero h = (h * 33) ^ the byte taken
// as a signed 8-bit value.
uint32_t hashPathString(std::string_view text);
// The low 32 bits of the address times 0x5497FDB5 (mod 2^32).
uint32_t hashPointer(const void* pointer);

// The string maps' reserved deleted key: ten characters no path or name has.
constexpr const char kDeletedPathKey[] = "\x01<erased>\x01";
// findSceneFile's scene files are named this followed by the scene name.
constexpr const char kSceneFilePrefix[] = "scene-";

// The string maps' own bucket hash: 64-bit MurmurHash over the key's bytes (a
// word at a time), kept as 32 bits. Only the maps see it; their iteration order
// is never exposed or stored, so it may change; hashPathString above keeps
// its fixed values for the callers that compute it.
inline uint32_t hashScenePathKey(std::string_view text) {
    return static_cast<uint32_t>(murmurHash64A(text.data(), text.size(), kMurmurSeedScenePathKey));
}

// A key of the string maps: a view of characters and their map hash, taken once
// when the key is built. Keys in a map own a copy of the characters under the
// files label (made on insert, freed on erase), so a look-up builds its key
// without allocating; a probe compares the hashes and lengths before the bytes.
struct ScenePathKey {
    const char* text = "";
    uint32_t length = 0;
    uint32_t hash = 0;
    ScenePathKey() : ScenePathKey(std::string_view()) {}
    explicit ScenePathKey(std::string_view view)
        : text(view.data() != nullptr ? view.data() : ""),
          length(static_cast<uint32_t>(view.size())),
          hash(hashScenePathKey(view)) {}
    // The same characters elsewhere in memory (the map's own copy).
    ScenePathKey(const char* copy, const ScenePathKey& key) : text(copy), length(key.length), hash(key.hash) {}
    std::string_view view() const { return {text, length}; }
    friend bool operator==(const ScenePathKey& a, const ScenePathKey& b) {
        return a.hash == b.hash && a.length == b.length && std::memcmp(a.text, b.text, a.length) == 0;
    }
};
struct ScenePathKeyHash {
    size_t operator()(const ScenePathKey& key) const { return key.hash; }
};

class PathRegistry final : public PathRegistryServices {
public:
    using PathKey = ScenePathKey;
    using PathKeyHash = ScenePathKeyHash;
    struct PointerHash {
        size_t operator()(const AssetCollectionLoadOperation* operation) const { return hashPointer(operation); }
    };
    struct FilesBackend {
        static void* allocate(size_t bytes, size_t alignment);
        static void free(void* block);
    };
    using NameEntry = std::pair<InternedString, AssetCollection*>;
    using NameList = std::vector<NameEntry, LabelAllocator<NameEntry, kMemFiles>>;
    using OperationSet =
        platform::DenseHashSet<AssetCollectionLoadOperation*, PointerHash, std::equal_to<AssetCollectionLoadOperation*>,
                               platform::HashMapAllocator<AssetCollectionLoadOperation*, FilesBackend>>;
    using SceneMap = platform::DenseHashMap<PathKey, AssetCollection*, PathKeyHash, std::equal_to<PathKey>,
                                            platform::HashMapAllocator<std::pair<const PathKey, AssetCollection*>,
                                                                       FilesBackend>>;
    struct VisitedBackend {
        static void* allocate(size_t bytes, size_t alignment);
        static void free(void* block);
    };
    using VisitedSet = platform::DenseHashSet<InstanceId, InstanceIdHash, std::equal_to<InstanceId>,
                                              platform::HashMapAllocator<InstanceId, VisitedBackend>>;
    using NameRange = std::pair<const InternedString*, const InternedString*>;

    PathRegistry();
    ~PathRegistry();
    PathRegistry(const PathRegistry&) = delete;
    PathRegistry& operator=(const PathRegistry&) = delete;

    // A collection without the scene flag is entered under its name (a later
    // collection of the same name replaces it); a scene collection under each
    // of its scene paths and their scene names. A scene path already taken is
    // reported and stays with the first collection, as does its scene name.
    void addCollection(AssetCollection* collection);
    // Every entry that points at this collection goes; entries of other
    // collections stay. Null is ignored.
    void removeCollection(AssetCollection* collection);

    // Scene names (no '/') are looked up exactly; the collection's own path is
    // then found ignoring case. Scene paths are completed with the scene
    // folder prefix and extension where missing. Nothing is written when
    // nothing is found. The caller holds the lock.
    void findCollectionForScene(std::string_view text, AssetCollection** outCollection, StdString* outPath);
    // True when the scene's collection came from an archive whose directory is
    // loaded and not empty; then the registered scene path and the scene's
    // object file inside the archive's mount folder.
    bool findSceneFile(std::string_view text, StdString* outScenePath, StdString* outFilePath);

    // Null is ignored; an operation registered twice is held once.
    void registerLoadOperation(AssetCollectionLoadOperation* operation);
    void unregisterLoadOperation(AssetCollectionLoadOperation* operation);
    // Appends every id held by the completed registered operations, each once,
    // ascending. Without registered operations the output is left as it is.
    void collectIdsHeldByLoadOperations(DynamicArray<InstanceId>& out);
    void collectObjectIds(DynamicArray<InstanceId>& out) override { collectIdsHeldByLoadOperations(out); }

    // The caller holds the write lock. The slot is inserted empty when the
    // name is new; erasing reports whether an entry went.
    AssetCollection*& collectionSlotForName(const InternedString& name);
    bool eraseCollectionName(const char* name);
    // The caller holds the lock; null when no collection has the name.
    AssetCollection* findCollectionByName(const char* name) const;

    // ---- Load order (PathRegistryLoadOrder.cpp) ----

    // Puts the ids in load order through the collection `collectionId` names:
    // expanded through its dependency names when it is an asset collection,
    // only sorted when it is another object. An id of 0 or of no live object is
    // reported and leaves the list unchanged.
    void prepareLoadList(const InstanceId& collectionId, bool scriptsOnly, DynamicArray<InstanceId>& ids);
    // Without dependency names the ids given are only sorted (and filtered
    // with scriptsOnly); with names they are expanded first, each id listed
    // once. Takes the read lock for the whole operation.
    void sortIntoLoadOrder(const AssetCollection* collection, NameRange dependencyNames, bool scriptsOnly,
                           DynamicArray<InstanceId>& ids);
    // Under the read hold of sortIntoLoadOrder: visits every id once; a live
    // object ends its branch, another brings the preload range of the
    // collection that holds it, expanded through that collection's names.
    void expandDependencies(const AssetCollection* collection, NameRange dependencyNames,
                            const DynamicArray<InstanceId>& ids, VisitedSet& visited);
    // The collection (this one first, then the named ones) whose preload
    // look-up holds the object, its range appended to `out`; null when none.
    const AssetCollection* findCollectionHoldingObject(InstanceId id, const AssetCollection* collection,
                                                       NameRange dependencyNames, DynamicArray<InstanceId>& out) const;

    ReaderWriterLock& lock() { return lock_; }

    // For tests and diagnostics; the caller holds the lock.
    const NameList& collectionsByName() const { return collectionsByName_; }
    size_t liveLoadOperationCount() const { return liveLoadOperations_.size(); }
    const SceneMap& collectionsByScenePath() const { return collectionsByScenePath_; }
    const SceneMap& collectionsBySceneName() const { return collectionsBySceneName_; }

private:
    // Inserts (key -> collection) with a key copy the map owns; false, and
    // nothing changed, when the key was there already (then `existing` is its collection).
    bool insertSceneKey(SceneMap& map, std::string_view key, AssetCollection* collection, AssetCollection** existing);
    void eraseSceneKeyOf(SceneMap& map, std::string_view key, const AssetCollection* collection);
    static void freeSceneKeys(SceneMap& map);

    NameList collectionsByName_;
    OperationSet liveLoadOperations_;
    SceneMap collectionsByScenePath_;
    SceneMap collectionsBySceneName_;
    ReaderWriterLock lock_;
};

// The singleton. createPathRegistry makes it (under kMemFiles) and installs it
// as the object model's path-registry services, doing nothing when it exists;
// destroyPathRegistry destroys it and clears both. Main thread, while no other
// thread uses the registry.
void createPathRegistry();
void destroyPathRegistry();
// Null before creation and after destruction.
PathRegistry* getPathRegistry();

// The live object of an id from the instance-id map alone, under the object
// registry's lock; null when there is none (nothing is loaded).
ReflectedObject* findLiveObjectLocked(InstanceId id);

// The dependency names of a collection as the load-order operations take them.
PathRegistry::NameRange dependencyNameRange(const AssetCollection* collection);

}  // namespace engine
