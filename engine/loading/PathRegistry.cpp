/*
 * Keeps the registered asset collections findable by collection name, by scene path and by bare
 * scene name, and tracks the live load operations. Collection names sit in a vector sorted by
 * text; the scene keys sit in two hash maps that own copies of their key text. Adding and removing
 * a collection update these indexes under the write lock, and scene file lookups read them under
 * the read lock. For a collection name the latest registration wins, for a scene key the first.
 * The single registry lives in a holder and is also installed as the path registry services.
 */
#include "loading/PathRegistry.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <set>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "core/text/PathUtils.h"
#include "core/text/StringUtils.h"
#include "files/containers/BlockCompressedReader.h"
#include "loading/ArchiveFolders.h"
#include "loading/AssetCollection.h"
#include "loading/AssetCollectionLoadOperation.h"
#include "loading/BuildConfigurationQueries.h"

namespace engine {

namespace {

struct PathRegistryHolder {
    PathRegistry* instance = nullptr;
    MemoryLabel label = kMemFiles;
    size_t alignment = alignof(PathRegistry);
    bool created = false;
};

PathRegistryHolder gHolder;

// The all-ones address marks erased slots of the operation set; like null, the empty marker, it
// can never be stored as an operation.
AssetCollectionLoadOperation* deletedOperationKey() {
    return reinterpret_cast<AssetCollectionLoadOperation*>(~uintptr_t(0));
}

// Names without text count as "", so strcmp never sees null and all unnamed collections share one
// slot.
const char* nameText(const InternedString& name) { return name.text() != nullptr ? name.text() : ""; }

bool nameLess(const PathRegistry::NameEntry& entry, const char* name) {
    return std::strcmp(nameText(entry.first), name) < 0;
}

// The hash maps use these two texts to mark empty and erased slots, so every insert, erase or find
// must filter them out first.
bool isReservedKey(std::string_view text) { return text.empty() || text == kDeletedPathKey; }

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && compareIgnoreCaseN(a.data(), b.data(), a.size()) == 0;
}

// The first entry path of the collection whose scene name is `name`, ASCII case ignored.
const StdString* findPathWithBaseName(const AssetCollection& collection, std::string_view name) {
    // A linear scan of the path map; if several paths share the scene name, the first in the map's
    // order is returned.
    for (const auto& entry : collection.lookup().pathMap) {
        if (equalsIgnoreCase(fileNameWithoutExtension(entry.first), name)) return &entry.first;
    }
    return nullptr;
}

}  // namespace

uint32_t hashPathString(std::string_view text) {
    uint32_t h = 5381;
    for (char c : text) {
        if (c == 0) break;
        // Arithmetic wraps at 32 bits. For "a": 5381 * 33 = 177573, xor 97 gives 177604. The cast
        // through int8_t sign-extends, so a byte from 0x80 up also flips the upper 24 bits,
        // whether or not plain char is signed; an empty text yields 5381.
        h = (h * 33) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
    }
    return h;
}

uint32_t hashPointer(const void* pointer) {
    // Only the low 32 address bits count. The multiplier is odd, so different low halves always
    // give different hashes, while addresses that differ only above bit 31 collide.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)) * 0x5497FDB5u;
}

void* PathRegistry::FilesBackend::allocate(size_t bytes, size_t alignment) {
    return memAllocate(bytes, alignment, kMemFiles, 0, ENGINE_MEM_SITE);
}
void PathRegistry::FilesBackend::free(void* block) { memFree(block, kMemFiles); }

void* PathRegistry::VisitedBackend::allocate(size_t bytes, size_t alignment) {
    return memAllocate(bytes, alignment, kMemHashMap, 0, ENGINE_MEM_SITE);
}
void PathRegistry::VisitedBackend::free(void* block) { memFree(block, kMemHashMap); }

PathRegistry::PathRegistry() {
    // The dense tables need their empty key before the first insert and their deleted key before
    // the first erase, hence both are set here.
    liveLoadOperations_.set_empty_key(nullptr);
    liveLoadOperations_.set_deleted_key(deletedOperationKey());
    collectionsByScenePath_.set_empty_key(PathKey());
    collectionsByScenePath_.set_deleted_key(PathKey(kDeletedPathKey));
    collectionsBySceneName_.set_empty_key(PathKey());
    collectionsBySceneName_.set_deleted_key(PathKey(kDeletedPathKey));
}

PathRegistry::~PathRegistry() {
    freeSceneKeys(collectionsByScenePath_);
    freeSceneKeys(collectionsBySceneName_);
}

// Adds the key unless the map already has it; then the map stays as it is, and `existing`, if
// given, receives the collection that holds the key. On success `existing` is not written.
bool PathRegistry::insertSceneKey(SceneMap& map, std::string_view key, AssetCollection* collection,
                                  AssetCollection** existing) {
    const PathKey probe(key);
    auto found = map.find(probe);
    if (found != map.end()) {
        if (existing != nullptr) *existing = found->second;
        return false;
    }
    // The caller's view may end with the call, so the map gets its own terminated copy, freed by
    // eraseSceneKeyOf or freeSceneKeys.
    auto* copy = static_cast<char*>(memAllocate(key.size() + 1, 1, kMemFiles, 0, ENGINE_MEM_SITE));
    std::memcpy(copy, key.data(), key.size());
    copy[key.size()] = 0;
    map.insert({PathKey(copy, probe), collection});
    return true;
}

// Erases the key only while it still belongs to `collection`, so a collection whose registration
// was turned down cannot remove the entry of the one that was kept.
void PathRegistry::eraseSceneKeyOf(SceneMap& map, std::string_view key, const AssetCollection* collection) {
    auto found = map.find(PathKey(key));
    if (found == map.end() || found->second != collection) return;
    // The text pointer is taken before the erase, which invalidates the entry, and freed after it,
    // so the map never holds a key with freed text.
    char* owned = const_cast<char*>(found->first.text);
    map.erase(found);
    memFree(owned, kMemFiles);
}

void PathRegistry::freeSceneKeys(SceneMap& map) {
    // The keys dangle from here until the clear, so nothing may look anything up in between.
    for (auto& entry : map) memFree(const_cast<char*>(entry.first.text), kMemFiles);
    map.clear();
}

void PathRegistry::addCollection(AssetCollection* collection) {
    if (collection == nullptr) return;
    DynamicArray<StdString> paths(kMemFiles);
    collection->appendScenePaths(paths);
    WriteLockScope hold(lock_);
    // An assignment through the slot: a later collection of the same name replaces the earlier
    // one. Scene collections get no name entry and are found by their scenes only.
    if (!collection->isSceneCollection()) collectionSlotForName(collection->collectionName()) = collection;
    for (const StdString& path : paths) {
        // The empty key and the deleted marker are reserved; neither is a scene path.
        if (isReservedKey(path)) continue;
        AssetCollection* existing = nullptr;
        if (insertSceneKey(collectionsByScenePath_, path, collection, &existing)) {
            // A path ending in '/' has an empty scene name, which is no key.
            const StdString sceneName = fileNameWithoutExtension(path);
            // A scene name already taken by another path stays with its first collection, without
            // a warning; the full path remains registered either way.
            if (!isReservedKey(sceneName)) insertSceneKey(collectionsBySceneName_, sceneName, collection, nullptr);
            continue;
        }
        StdString text = formatString(
            "The scene '%s' of the asset collection '%s' is already registered by the asset collection '%s'; the "
            "first registration is kept",
            path.c_str(), collection->getName(), existing->getName());
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, collection->getInstanceId());
    }
}

void PathRegistry::removeCollection(AssetCollection* collection) {
    if (collection == nullptr) return;
    DynamicArray<StdString> paths(kMemFiles);
    // The paths are asked for again, not remembered from addCollection, so only keys the
    // collection still lists are erased.
    collection->appendScenePaths(paths);
    WriteLockScope hold(lock_);
    if (!collection->isSceneCollection()) {
        // Only this collection's entry goes: a later collection of the same
        // name has replaced it in the slot and stays registered.
        if (findCollectionByName(collection->collectionNameText()) == collection) {
            eraseCollectionName(collection->collectionNameText());
        }
    }
    for (const StdString& path : paths) {
        if (isReservedKey(path)) continue;
        eraseSceneKeyOf(collectionsByScenePath_, path, collection);
        const StdString sceneName = fileNameWithoutExtension(path);
        if (!isReservedKey(sceneName)) eraseSceneKeyOf(collectionsBySceneName_, sceneName, collection);
    }
}

// Takes no lock itself: the caller must hold lock_, as findSceneFile does. When nothing matches,
// both outputs keep their values, so callers set them beforehand. Either output may be null.
void PathRegistry::findCollectionForScene(std::string_view text, AssetCollection** outCollection,
                                          StdString* outPath) {
    // Text without a slash is looked up as a bare scene name, for example "Cave"; "Levels/Cave"
    // goes on to the path lookup.
    if (text.find('/') == std::string_view::npos) {
        if (isReservedKey(text)) return;
        auto found = collectionsBySceneName_.find(PathKey(text));
        if (found == collectionsBySceneName_.end()) return;
        // The name map stores no path, so it is searched for in the collection; without a match
        // the collection is still reported and outPath stays unchanged.
        if (const StdString* path = findPathWithBaseName(*found->second, text)) {
            if (outPath != nullptr) *outPath = *path;
        }
        if (outCollection != nullptr) *outCollection = found->second;
        return;
    }
    // A complete scene path comes back from scenePathFromName unchanged.
    const BuildConfigurationQueries* access = getBuildConfigurationQueries();
    // Declared outside the block because `text` views it until the lookup below.
    StdString completed;
    if (access != nullptr) {
        completed = access->completeScenePath(text);
        text = completed;
    }
    if (isReservedKey(text)) return;
    auto found = collectionsByScenePath_.find(PathKey(text));
    if (found == collectionsByScenePath_.end()) return;
    if (outPath != nullptr) outPath->assign(found->first.text, found->first.length);
    if (outCollection != nullptr) *outCollection = found->second;
}

// Builds the path of a scene's file inside its collection's archive. It fails when no collection
// has the scene or when the archive has no loaded, non-empty directory; outScenePath may already
// be written then, outFilePath is not.
bool PathRegistry::findSceneFile(std::string_view text, StdString* outScenePath, StdString* outFilePath) {
    StdString entryName;
    {
        ReadLockScope hold(lock_);
        AssetCollection* collection = nullptr;
        findCollectionForScene(text, &collection, outScenePath);
        if (collection == nullptr) return false;
        const containers::BlockCompressedReader* reader = collection->archiveReader();
        if (reader == nullptr || !reader->directoryLoaded() || reader->directory().empty()) return false;
        // Copied while the lock is held, so the path can be put together after its release.
        entryName.assign(reader->directory()[0].name.c_str());
    }
    StdString sceneFile(kSceneFilePrefix);
    // Uses the scene name of the text as passed in, so "Levels/Cave" and "Cave" both give the
    // prefix followed by "Cave".
    sceneFile += fileNameWithoutExtension(text);
    if (outFilePath != nullptr) *outFilePath = archiveEntryPath(entryName, sceneFile);
    return true;
}

void PathRegistry::registerLoadOperation(AssetCollectionLoadOperation* operation) {
    if (operation == nullptr || operation == deletedOperationKey()) return;
    WriteLockScope hold(lock_);
    liveLoadOperations_.insert(operation);
}

void PathRegistry::unregisterLoadOperation(AssetCollectionLoadOperation* operation) {
    if (operation == nullptr || operation == deletedOperationKey()) return;
    WriteLockScope hold(lock_);
    liveLoadOperations_.erase(operation);
}

// Appends the ids held by finished operations, both those they loaded and those they found loaded;
// unfinished ones add nothing. The set drops duplicates and sorts: {5, 3} and {3, 9} append 3, 5,
// 9.
void PathRegistry::collectIdsHeldByLoadOperations(DynamicArray<InstanceId>& out) {
    ReadLockScope hold(lock_);
    if (liveLoadOperations_.empty()) return;
    std::set<InstanceId, std::less<InstanceId>, LabelAllocator<InstanceId, kMemScratch>> held;
    for (AssetCollectionLoadOperation* operation : liveLoadOperations_) {
        if (!operation->isDone()) continue;
        for (InstanceId id : operation->idsToLoad()) held.insert(id);
        for (InstanceId id : operation->idsAlreadyLoaded()) held.insert(id);
    }
    for (InstanceId id : held) out.push_back(id);
}

// Finds the name's slot or inserts one holding null. The reference points into the vector, so it
// must be used before the next insert or erase.
AssetCollection*& PathRegistry::collectionSlotForName(const InternedString& name) {
    const char* text = nameText(name);
    auto position = std::lower_bound(collectionsByName_.begin(), collectionsByName_.end(), text, nameLess);
    if (position != collectionsByName_.end() && std::strcmp(nameText(position->first), text) == 0) {
        return position->second;
    }
    // Kept as an index because growing the vector invalidates `position`.
    const ptrdiff_t index = position - collectionsByName_.begin();
    collectionsByName_.emplace_back(name, nullptr);
    // Moves the new last entry to its sorted place: with "a", "c" and the new "b", the index is 1
    // and [a, c, b] becomes [a, b, c]. The binary searches depend on this order.
    std::rotate(collectionsByName_.begin() + index, collectionsByName_.end() - 1, collectionsByName_.end());
    return collectionsByName_[static_cast<size_t>(index)].second;
}

bool PathRegistry::eraseCollectionName(const char* name) {
    const char* text = name != nullptr ? name : "";
    auto position = std::lower_bound(collectionsByName_.begin(), collectionsByName_.end(), text, nameLess);
    if (position == collectionsByName_.end() || std::strcmp(nameText(position->first), text) != 0) return false;
    collectionsByName_.erase(position);
    return true;
}

AssetCollection* PathRegistry::findCollectionByName(const char* name) const {
    const char* text = name != nullptr ? name : "";
    auto position = std::lower_bound(collectionsByName_.begin(), collectionsByName_.end(), text, nameLess);
    if (position == collectionsByName_.end() || std::strcmp(nameText(position->first), text) != 0) return nullptr;
    return position->second;
}

void createPathRegistry() {
    if (gHolder.instance != nullptr) return;
    void* block = memAllocate(sizeof(PathRegistry), gHolder.alignment, gHolder.label, 0, ENGINE_MEM_SITE);
    gHolder.instance = new (block) PathRegistry();
    gHolder.created = true;
    installPathRegistryServices(gHolder.instance);
}

void destroyPathRegistry() {
    if (gHolder.instance == nullptr) return;
    // Uninstalled before destruction so the services never point to a dead registry; another
    // implementation installed meanwhile is left in place.
    if (getPathRegistryServices() == gHolder.instance) installPathRegistryServices(nullptr);
    // Built by placement new in a labelled block, so the destructor runs explicitly and the block
    // is freed under the same label.
    gHolder.instance->~PathRegistry();
    memFree(gHolder.instance, gHolder.label);
    gHolder.instance = nullptr;
    gHolder.created = false;
}

PathRegistry* getPathRegistry() { return gHolder.instance; }

// The pointers lead into the collection's own vector and hold only while it lives and its names do
// not change.
PathRegistry::NameRange dependencyNameRange(const AssetCollection* collection) {
    if (collection == nullptr || collection->dependencyNames().empty()) return {nullptr, nullptr};
    const InternedStringVector& names = collection->dependencyNames();
    return {names.data(), names.data() + names.size()};
}

}  // namespace engine
