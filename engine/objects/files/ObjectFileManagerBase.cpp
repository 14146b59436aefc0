/*
 * Keeps the table of object files, opens them on demand and translates between references stored
 * in a file and global instance ids. A path first becomes a file index; openFile turns that index
 * into a reader through openClosedFile, and registerFileReferences then fills the two per-file
 * maps that resolveReference and referenceForInstance use. A file index selects the same position
 * in the entry table, both map tables and the registry's path list, so these grow together through
 * addFileEntry. Registering a path can move those tables, so entry pointers must be fetched again
 * after it. Closing a file drops its reader and maps but keeps its index, and a later openFile
 * builds them anew.
 */
#include "objects/files/ObjectFileManagerBase.h"

#include <algorithm>
#include <new>

#include "core/io/FileHelpers.h"
#include "core/log/Log.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "core/text/StringUtils.h"
#include "files/AsyncFileRequest.h"
#include "objects/files/ObjectFileConstants.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/ReflectedObject.h"
#include "objects/serialize/FieldConverterRegistry.h"
#include "objects/serialize/FieldConverters.h"

namespace engine {

namespace {

// Set by createObjectFileManager and cleared by destroyObjectFileManager; being non-null is also
// what stops a second manager from being made. It is read and written without a lock.
ObjectFileRegistry* gObjectFileRegistry = nullptr;

// The comparison ignores case and covers the whole text, so a name with a folder in front of it
// does not match.
bool isBuiltinResourceName(const char* path) {
    for (const char* name : kBuiltinResourceFileNames) {
        if (compareIgnoreCase(path, name) == 0) return true;
    }
    return false;
}

// Takes the registry lock and lets it go before returning. forgetInstance calls this before it
// takes the main mutex, so the lock order (main, pending, registry) is not reversed.
ReflectedObject* findLiveLocked(InstanceId id) {
    MutexLock hold(&objectRegistryLock());
    if (gInstanceIdMap == nullptr) return nullptr;
    auto found = gInstanceIdMap->find(id);
    return found != gInstanceIdMap->end() ? found->second : nullptr;
}

}  // namespace

// Reads the list without a null check; excludes() makes that check first. The search is linear,
// since path ids are appended in the order they were excluded.
bool ObjectFileEntry::isExcluded(int64_t pathId) const {
    return std::find(exclusions->begin(), exclusions->end(), pathId) != exclusions->end();
}

// Binary search over pairs sorted by key. The returned pointer goes stale at the next insert into
// or clear of the same map.
int32_t* ObjectFileManagerBase::SortedIdMap::find(int32_t key) {
    auto found = std::lower_bound(pairs.begin(), pairs.end(), key,
                                  [](const std::pair<int32_t, int32_t>& pair, int32_t k) { return pair.first < k; });
    return found != pairs.end() && found->first == key ? &found->second : nullptr;
}

// Returns the value slot of the key, making one with value 0 if it is new, so callers write
// through the result at once. With keys 0 and 2 present, insert(1) places its pair between them,
// which keeps the order the binary searches depend on. The reference does not outlive the next
// insert.
int32_t& ObjectFileManagerBase::SortedIdMap::insert(int32_t key) {
    auto found = std::lower_bound(pairs.begin(), pairs.end(), key,
                                  [](const std::pair<int32_t, int32_t>& pair, int32_t k) { return pair.first < k; });
    if (found != pairs.end() && found->first == key) return found->second;
    return pairs.insert(found, std::make_pair(key, 0))->second;
}

// The label here must stay the same as the one in free below, because blocks are given back under
// the label they were taken with.
void* ObjectFileManagerBase::PendingBackend::allocate(size_t bytes, size_t alignment) {
    return memAllocate(bytes, alignment, kMemHashMap, 0, ENGINE_MEM_SITE);
}

void ObjectFileManagerBase::PendingBackend::free(void* block) { memFree(block, kMemHashMap); }

ObjectFileManagerBase::ObjectFileManagerBase() : pending_(kPendingTableInitialSize) {
    // The two reserved ids mark unused and erased buckets, so neither can serve as the id of a
    // pending object. They are set before the table is first used, and resetPendingTable repeats
    // this for its replacement table.
    pending_.set_empty_key(kInstanceIdEmptyKey);
    pending_.set_deleted_key(kInstanceIdDeletedKey);
    void* block = memAllocate(sizeof(InstanceIdRemapper), alignof(InstanceIdRemapper), kMemSerialization, 0,
                              ENGINE_MEM_SITE);
    remapper_ = block ? new (block) InstanceIdRemapper() : nullptr;
    registerFieldConverters();
    // Comes last, once the remapper and the field converters are in place. The derived path
    // registry is not constructed yet at this point, so the path operations cannot be called from
    // here.
    installObjectFileManager(this);
}

ObjectFileManagerBase::~ObjectFileManagerBase() {
    // When this destructor runs, the derived registry with its path maps is already destroyed.
    // Nothing called from here may use the virtual path operations; releaseAll works on the base
    // tables alone.
    releaseAll();
    for (ReflectedObject* object : unreadObjects_) object->deleteUnregisteredObject();
    unreadObjects_.clear();
    if (remapper_ != nullptr) {
        remapper_->~InstanceIdRemapper();
        memFree(remapper_, kMemSerialization);
        remapper_ = nullptr;
    }
    clearFieldConverters();
    // The slot is cleared only if it still names this manager, so another one installed meanwhile
    // stays.
    if (getObjectFileManager() == this) installObjectFileManager(nullptr);
}

// Empties the entries but does not remove them, so file indexes stay valid and a file could be
// opened again. The exclusion lists were built by placement new in labelled memory, hence the
// explicit destructor call followed by memFree with the same label.
void ObjectFileManagerBase::releaseAll() {
    MutexLock main(&mainMutex_);
    for (ObjectFileEntry& entry : files_) {
        releaseReader(entry);
        if (entry.exclusions != nullptr) {
            entry.exclusions->~DynamicArray<int64_t>();
            memFree(entry.exclusions, kMemSerialization);
            entry.exclusions = nullptr;
        }
    }
    if (remapper_ != nullptr) remapper_->clear();
    PendingTableLock pending(pendingMutex_);
    // Objects never integrated are still the records' own.
    for (PendingObjectRecord& record : records_) {
        // A slot with id 0 was taken out of the table and its object is no longer the record's, so
        // deleting it here would hit an object owned elsewhere.
        if (record.instanceId != 0 && record.object != nullptr) record.object->deleteUnregisteredObject();
    }
    resetPendingTable();
}

// Adds one element to each of the three tables, so that the new file index is valid in all of
// them. The growth can move existing entries and maps.
void ObjectFileManagerBase::addFileEntry() {
    files_.push_back(ObjectFileEntry{});
    globalToLocal_.emplace_back();
    localToGlobal_.emplace_back();
}

// Clearing the pointer is what marks the file as closed: the next openFile on this index sees null
// and opens it again.
void ObjectFileManagerBase::releaseReader(ObjectFileEntry& entry) {
    if (entry.reader == nullptr) return;
    entry.reader->release();
    entry.reader = nullptr;
}

// Depends on aliases_ being sorted without regard to case, which setPathAlias keeps up. The
// returned text belongs to the alias list and lasts only until the list changes.
const char* ObjectFileManagerBase::aliasFor(const char* path) const {
    auto found = std::lower_bound(aliases_.begin(), aliases_.end(), path,
                                  [](const std::pair<StdString, StdString>& alias, const char* key) {
                                      return compareIgnoreCase(alias.first.c_str(), key) < 0;
                                  });
    return found != aliases_.end() && compareIgnoreCase(found->first.c_str(), path) == 0 ? found->second.c_str()
                                                                                          : nullptr;
}

// Returns the entry even when opening fails, so callers must test entry->reader as well as the
// entry. Since a failure leaves the reader null, the next openFile tries again. openResult is
// written only once the reader has tried the file; a missing file leaves it as it was.
ObjectFileEntry* ObjectFileManagerBase::openClosedFile(int32_t fileIndex) {
    const StdString registered = pathForFileIndex(fileIndex);
    if (registered.empty()) return &files_[fileIndex];
    const StdString resolved = actualPathFor(registered.c_str());
    if (!isFile(resolved.c_str())) return &files_[fileIndex];

    // The name as registered decides this, not the resolved path, so a built-in resource file
    // keeps its flag when an alias sends it elsewhere.
    const uint32_t flags = isBuiltinResourceName(registered.c_str()) ? kReaderBuiltinResourceFile : 0;
    ObjectFileReader* reader = ObjectFileReader::create();
    if (reader == nullptr) return &files_[fileIndex];
    CompanionBlob* companions[kCompanionCount] = {nullptr, nullptr, nullptr};
    for (int32_t i = 0; i < kCompanionCount; ++i) {
        StdString companion = resolved;
        companion += kCompanionSeparator;
        companion += kCompanionSuffixes[i];
        // The third companion is streamed by its users, never held here.
        if (i < 2) companions[i] = loadCompanionBlob(companion.c_str());
    }
    const int32_t result = reader->open(resolved.c_str(), companions, kObjectFilePageSize, flags, 0,
                                        kObjectFileWholeSource);
    files_[fileIndex].openResult = result;
    if (result != kObjectFileOpen) {
        reader->release();
        return &files_[fileIndex];
    }
    // The reader must be stored before the next call, which reads it from the entry.
    files_[fileIndex].reader = reader;
    registerFileReferences(fileIndex);
    // Indexed afresh, because registering the references may have moved files_.
    return &files_[fileIndex];
}

// Fills both maps of a file that has just been opened. If file 5 lists one external that is
// registered as index 9, localToGlobal_[5] becomes {0: 5, 1: 9} and globalToLocal_[5] becomes {5:
// 0, 9: 1}.
void ObjectFileManagerBase::registerFileReferences(int32_t fileIndex) {
    ObjectFileReader* reader = files_[fileIndex].reader;
    // Taking the maximum keeps the value from falling across reopenings: 40 at the first open and
    // 35 at the next leaves 40.
    files_[fileIndex].highestPathId = std::max(files_[fileIndex].highestPathId, reader->lastPathId());
    for (int32_t fileId = 1; fileId <= reader->externalCount(); ++fileId) {
        // May register new files: the tables grow, so nothing is held across it.
        const int32_t global = fileIndexForExternal(reader->external(fileId), true);
        if (global < 0) continue;
        // Two externals naming the same file both resolve to it here, while in the reverse map the
        // later file id replaces the earlier one.
        localToGlobal_[fileIndex].insert(fileId) = global;
        globalToLocal_[fileIndex].insert(global) = fileId;
    }
    // File id 0 stands for the file itself. Written after the loop, it wins in the reverse map
    // even if the file lists itself as an external.
    localToGlobal_[fileIndex].insert(0) = fileIndex;
    globalToLocal_[fileIndex].insert(fileIndex) = 0;
}

// Opens without companion blobs, and reads the range given by startOffset and size. The name is
// registered before the checks, so it keeps its file index even when the call returns false.
bool ObjectFileManagerBase::openFileAt(const char* name, const char* actualPath, uint32_t flags,
                                       uint32_t startOffset, uint32_t size) {
    MutexLock main(&mainMutex_);
    const int32_t fileIndex = fileIndexForPath(name, true);
    if (fileIndex < 0) return false;
    // Replacing an open reader would drop it without a release and leave the maps describing the
    // old file, so a second open is reported and refused.
    if (files_[fileIndex].reader != nullptr) {
        StdString text = formatString("The object file '%s' is open already; it is not opened again from '%s'", name,
                                      actualPath);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    if (!isFile(actualPath)) return false;
    ObjectFileReader* reader = ObjectFileReader::create();
    if (reader == nullptr) return false;
    const int32_t result = reader->open(actualPath, nullptr, kObjectFilePageSize, flags, startOffset, size);
    files_[fileIndex].openResult = result;
    if (result != kObjectFileOpen) {
        reader->release();
        return false;
    }
    // closeUnusedFiles skips readers with this mark; such a file stays open until closeFile or
    // releaseAll.
    reader->openedExplicitly = 1;
    files_[fileIndex].reader = reader;
    registerFileReferences(fileIndex);
    MutexLock names(&namesMutex_);
    explicitNames_.insert(StdString(name));
    return true;
}

ObjectFileReader* ObjectFileManagerBase::readerForPath(const char* path) {
    ObjectFileEntry* entry = openFile(fileIndexForPath(path, true));
    return entry ? entry->reader : nullptr;
}

// Passes false for create, so asking about an unknown path neither registers nor opens it.
bool ObjectFileManagerBase::isFileOpen(const char* path) {
    MutexLock main(&mainMutex_);
    const int32_t fileIndex = fileIndexForPath(path, false);
    return fileIndex >= 0 && files_[fileIndex].reader != nullptr;
}

// Tries to open the file as a side effect and works out the reason only if there is still no
// reader. The path is registered if it was unknown.
EngineString ObjectFileManagerBase::describeOpenFailure(const char* path) {
    const int32_t fileIndex = fileIndexForPath(path, true);
    ObjectFileEntry* entry = openFile(fileIndex);
    if (entry != nullptr && entry->reader != nullptr) return EngineString();
    StdString text;
    const char* alias = aliasFor(path);
    const StdString resolved = actualPathFor(path);
    // An alias names the file it stands for: that is the file to mend.
    if (alias != nullptr) path = resolved.c_str();
    if (entry != nullptr && entry->openResult == kObjectFileTooNew) {
        text = formatString("The object file '%s' was written in a newer format than this runtime reads", path);
    } else {
        // Goes from the specific cause to the general one. The folder and length checks come
        // before the isFile check, which would otherwise report both cases as not found; what
        // passes all three exists but was refused by the reader.
        if (isDirectory(resolved.c_str())) {
            text = formatString("The object file '%s' cannot be read: it is a folder", path);
        } else if (resolved.size() > kMaxFilePathLength) {
            text = formatString("The object file '%s' cannot be opened: its path is longer than %u characters", path,
                                unsigned(kMaxFilePathLength));
        } else if (!isFile(resolved.c_str())) {
            text = formatString("The object file '%s' was not found", path);
        } else {
            text = formatString("The object file '%s' could not be opened: it is damaged or not an object file", path);
        }
    }
    return EngineString(text.c_str(), text.size());
}

StdString ObjectFileManagerBase::actualPathFor(const char* path) const {
    const char* alias = aliasFor(path);
    return alias != nullptr ? StdString(alias) : resolveFilePath(path);
}

// The file index and the instance ids given out for the file survive, so a later load by id opens
// the file again. With freeExclusions false the excluded objects stay excluded after that.
void ObjectFileManagerBase::closeFile(const char* path, bool freeExclusions) {
    MutexLock main(&mainMutex_);
    const int32_t fileIndex = fileIndexForPath(path, false);
    if (fileIndex < 0) return;
    ObjectFileEntry& entry = files_[fileIndex];
    releaseReader(entry);
    if (freeExclusions && entry.exclusions != nullptr) {
        entry.exclusions->~DynamicArray<int64_t>();
        memFree(entry.exclusions, kMemSerialization);
        entry.exclusions = nullptr;
    }
    // The maps describe the external list of the reader just released; the next open fills them
    // from the list it finds then.
    globalToLocal_[fileIndex].clear();
    localToGlobal_[fileIndex].clear();
    MutexLock names(&namesMutex_);
    auto found = explicitNames_.find(path);
    if (found != explicitNames_.end()) explicitNames_.erase(found);
}

void ObjectFileManagerBase::closeUnusedFiles() {
    MutexLock main(&mainMutex_);
    int32_t closed = 0;
    int32_t kept = 0;
    for (int32_t i = 0; i < files_.size(); ++i) {
        ObjectFileEntry& entry = files_[i];
        if (entry.reader == nullptr) continue;
        // An allocated but empty list does not count as exclusions; it is freed below together
        // with the reader.
        const bool hasExclusions = entry.exclusions != nullptr && !entry.exclusions->empty();
        if (entry.reader->pinned || entry.reader->openedExplicitly || hasExclusions) {
            ++kept;
            continue;
        }
        if (entry.exclusions != nullptr) {
            entry.exclusions->~DynamicArray<int64_t>();
            memFree(entry.exclusions, kMemSerialization);
            entry.exclusions = nullptr;
        }
        releaseReader(entry);
        globalToLocal_[i].clear();
        localToGlobal_[i].clear();
        ++closed;
    }
    logMessagef("Closed %d unused object files, %d stay open\n", closed, kept);
}

// A null or empty `to` removes the alias. Aliases are consulted when a file is opened, so changing
// one does not touch a reader that is already open.
void ObjectFileManagerBase::setPathAlias(const char* from, const char* to) {
    MutexLock main(&mainMutex_);
    // The lower bound is both where an existing alias would be found and where a new one must go
    // to keep the list sorted for aliasFor.
    auto at = std::lower_bound(aliases_.begin(), aliases_.end(), from,
                               [](const std::pair<StdString, StdString>& alias, const char* key) {
                                   return compareIgnoreCase(alias.first.c_str(), key) < 0;
                               });
    const bool present = at != aliases_.end() && compareIgnoreCase(at->first.c_str(), from) == 0;
    if (to == nullptr || to[0] == 0) {
        if (present) aliases_.erase(at);
        return;
    }
    if (!present) aliases_.insert(at, std::make_pair(StdString(from), StdString(to)));
}

bool ObjectFileManagerBase::hasNameEntry(const char* path) {
    MutexLock names(&namesMutex_);
    return explicitNames_.find(path) != explicitNames_.end();
}

// Registers the path but does not open the file, so an id can be given out for an object that the
// file turns out not to hold. The result is 0 when the path is null.
InstanceId ObjectFileManagerBase::instanceIdForFileObject(const char* path, int64_t pathId) {
    MutexLock main(&mainMutex_);
    const int32_t fileIndex = fileIndexForPath(path, true);
    return fileIndex >= 0 ? remapper_->getOrCreateId(fileIndex, pathId) : 0;
}

bool ObjectFileManagerBase::fileAndLocalIdForInstance(InstanceId id, int32_t* fileIndex, int64_t* pathId) {
    MutexLock main(&mainMutex_);
    return remapper_->lookup(id, fileIndex, pathId);
}

void ObjectFileManagerBase::collectFileIds(const char* path, InstanceIdSet& out) {
    MutexLock main(&mainMutex_);
    const int32_t fileIndex = fileIndexForPath(path, false);
    if (fileIndex >= 0) remapper_->collectFileIds(fileIndex, out);
}

// True means that the path is registered, not that any id was removed. The list of removed ids is
// needed only for the call.
bool ObjectFileManagerBase::forgetFileIds(const char* path) {
    MutexLock main(&mainMutex_);
    const int32_t fileIndex = fileIndexForPath(path, false);
    if (fileIndex < 0) return false;
    DynamicArray<InstanceId> removed(kMemSerialization);
    remapper_->removeFileIds(fileIndex, removed);
    return true;
}

// Cuts the tie between an id and its stored object. A live object that is not persistent has no
// such tie, so the call does nothing for it. Mode 1 also puts the path id on the file's exclusion
// list, so that it is no longer listed or found as loadable; other modes forget the id alone.
void ObjectFileManagerBase::forgetInstance(InstanceId id, int32_t mode) {
    ReflectedObject* object = findLiveLocked(id);
    if (object != nullptr && !object->isPersistent()) return;
    MutexLock main(&mainMutex_);
    if (mode == 1) {
        int32_t fileIndex;
        int64_t pathId;
        // Must come before remapper_->remove below, which discards the file and path id needed
        // here.
        if (remapper_->lookup(id, &fileIndex, &pathId)) {
            ObjectFileEntry* entry = openFile(fileIndex);
            if (entry != nullptr && entry->reader != nullptr) {
                // The list is made on first use, so a null list means that nothing was excluded.
                // If the allocation fails, the id is still forgotten but the exclusion is not
                // recorded.
                if (entry->exclusions == nullptr) {
                    void* block = memAllocate(sizeof(DynamicArray<int64_t>), alignof(DynamicArray<int64_t>),
                                              kMemSerialization, 0, ENGINE_MEM_SITE);
                    if (block != nullptr) entry->exclusions = new (block) DynamicArray<int64_t>(kMemSerialization);
                }
                if (entry->exclusions != nullptr && !entry->excludes(pathId)) entry->exclusions->push_back(pathId);
            }
        }
    }
    remapper_->remove(id);
    if (object != nullptr) {
        // A live object stays alive and merely stops being persistent. It has been integrated
        // already, so the pending table need not be searched.
        object->setPersistent(false);
        return;
    }
    // An object still waiting to be integrated under the id does not come alive.
    PendingTableLock pending(pendingMutex_);
    PendingObjectRecord* record = findPending(id);
    if (record != nullptr && !record->failed) failPending(*record, "its id was destroyed");
}

const ClassDescriptor* ObjectFileManagerBase::classOfStoredObject(const char* path, int64_t pathId) {
    MutexLock main(&mainMutex_);
    ObjectFileReader* reader = readerForPath(path);
    return reader != nullptr ? reader->classOfObject(pathId) : nullptr;
}

// Does not look at the exclusion list, unlike hasStoredData, so it can still name the class of an
// excluded object.
const ClassDescriptor* ObjectFileManagerBase::classOfStoredInstance(InstanceId id) {
    MutexLock main(&mainMutex_);
    int32_t fileIndex;
    int64_t pathId;
    if (!remapper_->lookup(id, &fileIndex, &pathId)) return nullptr;
    ObjectFileEntry* entry = openFile(fileIndex);
    return entry != nullptr && entry->reader != nullptr ? entry->reader->classOfObject(pathId) : nullptr;
}

// True only if the id is known, its file opens, the object is there and not excluded, and its
// class is known and not abstract.
bool ObjectFileManagerBase::hasStoredData(InstanceId id) {
    MutexLock main(&mainMutex_);
    int32_t fileIndex;
    int64_t pathId;
    if (!remapper_->lookup(id, &fileIndex, &pathId)) return false;
    ObjectFileReader* reader = readerForStoredObject(fileIndex, pathId);
    if (reader == nullptr) return false;
    const ClassDescriptor* descriptor = reader->classOfObject(pathId);
    return descriptor != nullptr && !descriptor->isAbstract;
}

// Appends to pathIds and filters only the part it added.
void ObjectFileManagerBase::listLoadableObjects(const char* path, DynamicArray<int64_t>& pathIds) {
    MutexLock main(&mainMutex_);
    const int32_t fileIndex = fileIndexForPath(path, true);
    ObjectFileEntry* entry = openFile(fileIndex);
    if (entry == nullptr || entry->reader == nullptr) return;
    const int32_t first = pathIds.size();
    entry->reader->listObjects(pathIds);
    if (entry->exclusions == nullptr) return;
    // Squeezes excluded ids out in place. If pathIds held [7] and the file adds 1, 2 and 3 with 2
    // excluded, first is 1 and the result is [7, 1, 3].
    int32_t kept = first;
    for (int32_t i = first; i < pathIds.size(); ++i) {
        if (!entry->excludes(pathIds[i])) pathIds[kept++] = pathIds[i];
    }
    pathIds.resize(kept);
}

void ObjectFileManagerBase::listObjectsWithClasses(const char* path, DynamicArray<int64_t>& pathIds,
                                                   DynamicArray<const ClassDescriptor*>& classes) {
    MutexLock main(&mainMutex_);
    const int32_t first = pathIds.size();
    // Takes the main mutex a second time, which its being recursive allows. Holding it across both
    // calls keeps the file from being closed between the listing and the class look-ups.
    listLoadableObjects(path, pathIds);
    ObjectFileReader* reader = readerForPath(path);
    if (reader == nullptr) return;
    // Adds one class for each path id just added, null included, so the new tails of both arrays
    // match position by position. If the file did not open, neither array has grown.
    for (int32_t i = first; i < pathIds.size(); ++i) classes.push_back(reader->classOfObject(pathIds[i]));
}

// Turns a reference stored in a file into an instance id, with 0 as the null reference. If file 5
// maps file id 1 to index 9, the reference {1, 42} gives the id of object 42 in file 9. An index
// out of range or a file id missing from the map also gives 0.
InstanceId ObjectFileManagerBase::resolveReference(int32_t fileIndex, const StoredObjectReference& reference) {
    if (reference.pathId == 0) return 0;
    if (fileIndex < 0 || fileIndex >= files_.size()) return 0;
    int32_t global = fileIndex;
    if (reference.fileId != 0) {
        const int32_t* found = localToGlobal_[fileIndex].find(reference.fileId);
        if (found == nullptr) return 0;
        global = *found;
    }
    const InstanceId id = remapper_->getOrCreateId(global, reference.pathId);
    // With the flag set, resolving loads the target at once, and reading that object may resolve
    // further references in turn.
    if (createReferencedObjects_ && id != 0) loadObjectById(id);
    return id;
}

// Outside a read currentReadFile_ can be -1, and the range check in resolveReference then yields
// 0.
InstanceId ObjectFileManagerBase::resolveReferenceFromCurrentFile(const StoredObjectReference& reference) {
    return resolveReference(currentReadFile_, reference);
}

// The reverse of resolveReference, expressed for the current target file. An id of 0, or one the
// remapper does not know, becomes {0, 0} silently; a target that is unset or cannot be opened is
// reported as well.
StoredObjectReference ObjectFileManagerBase::referenceForInstance(InstanceId id) {
    int32_t global;
    int64_t pathId;
    if (id == 0 || !remapper_->lookup(id, &global, &pathId)) return {0, 0};
    const int32_t target = currentTargetFile_;
    ObjectFileEntry* entry = openFile(target);
    if (entry == nullptr || entry->reader == nullptr) {
        StdString text = formatString("Instance id %d cannot be stored as a reference: %s", id,
                                      entry == nullptr ? "no target file is set" : "the target file is not open");
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, id);
        return {0, 0};
    }
    // Also covers objects in the target file itself, whose entry maps to file id 0.
    if (const int32_t* local = globalToLocal_[target].find(global)) return {*local, pathId};
    // The first reference to a file not yet listed adds it to the target's externals. Both maps
    // are updated straight away, so the next reference to that file reuses the file id and adds no
    // second external. Building the record registers no path, so entry is still valid here.
    const int32_t fileId = entry->reader->addExternal(externalRecordForFileIndex(global));
    globalToLocal_[target].insert(global) = fileId;
    localToGlobal_[target].insert(fileId) = global;
    return {fileId, pathId};
}

size_t ObjectFileManagerBase::pendingCount() {
    PendingTableLock pending(pendingMutex_);
    return static_cast<size_t>(liveRecords_);
}

// Expects the pending mutex to be held. After the swap `fresh` owns the old buckets and frees them
// at the end of the scope, so the index returns to its initial size. Objects still held by records
// must be dealt with beforehand, as releaseAll does.
void ObjectFileManagerBase::resetPendingTable() {
    PendingTable fresh(kPendingTableInitialSize);
    fresh.set_empty_key(kInstanceIdEmptyKey);
    fresh.set_deleted_key(kInstanceIdDeletedKey);
    pending_.swap(fresh);
    emptyPendingRecords();
    lastBatch_ = DynamicArray<BatchSlot>(kMemSerialization);
}

ObjectFileRegistry::ObjectFileRegistry() = default;

ObjectFileRegistry::~ObjectFileRegistry() = default;

// Only the path decides; the identifier and kind of the record play no part in finding the file.
int32_t ObjectFileRegistry::fileIndexForExternal(const ExternalFileEntry& record, bool create) {
    return fileIndexForPath(record.path.c_str(), create);
}

// The lower-cased path is the key and the original spelling is kept for display and opening. If
// "Data/A" is registered first as index 0, "data/a" also finds 0, and pathForFileIndex(0) still
// returns "Data/A".
int32_t ObjectFileRegistry::fileIndexForPath(const char* path, bool create) {
    if (path == nullptr) return -1;
    StdString lower = stringToLowerAscii(path);
    auto found = pathToIndex_.find(lower);
    if (found != pathToIndex_.end()) return found->second;
    if (!create) return -1;
    // Taken before the push, so the new index equals the position the path is about to get.
    // addFileEntry must follow in step, or the index would point past the base tables.
    const int32_t index = static_cast<int32_t>(indexToPath_.size());
    pathToIndex_.emplace(std::move(lower), index);
    indexToPath_.emplace_back(path);
    addFileEntry();
    return index;
}

// The pointer refers to a string inside the path list and may dangle once another path is
// registered; copy the text to keep it longer.
const char* ObjectFileRegistry::pathForFileIndex(int32_t fileIndex) {
    if (fileIndex < 0 || static_cast<size_t>(fileIndex) >= indexToPath_.size()) return "";
    return indexToPath_[static_cast<size_t>(fileIndex)].c_str();
}

// Fills in the path alone; the identifier and kind keep their defaults.
ExternalFileEntry ObjectFileRegistry::externalRecordForFileIndex(int32_t fileIndex) {
    ExternalFileEntry record;
    record.path = pathForFileIndex(fileIndex);
    return record;
}

// The base constructor installs the object as the object model's manager. If the allocation fails
// the result is null and nothing is remembered, so a later call tries again.
ObjectFileRegistry* createObjectFileManager() {
    if (gObjectFileRegistry != nullptr) return gObjectFileRegistry;
    void* block = memAllocate(sizeof(ObjectFileRegistry), alignof(ObjectFileRegistry), kMemInfrastructure, 0,
                              ENGINE_MEM_SITE);
    if (block == nullptr) return nullptr;
    gObjectFileRegistry = new (block) ObjectFileRegistry();
    return gObjectFileRegistry;
}

ObjectFileRegistry* getObjectFileRegistry() { return gObjectFileRegistry; }

void destroyObjectFileManager() {
    if (gObjectFileRegistry != nullptr) {
        ObjectFileRegistry* registry = gObjectFileRegistry;
        // Cleared before the destructor runs, so getObjectFileRegistry no longer returns a manager
        // that is being taken apart.
        gObjectFileRegistry = nullptr;
        registry->~ObjectFileRegistry();
        memFree(registry, kMemInfrastructure);
    }
    // Runs even when there was no manager, and otherwise only after the destructor has released
    // the readers.
    shutdownFileRequestService();
}

}  // namespace engine
