#pragma once
// The object-file manager: the one registry of object files. It numbers every
// file path it hears of with a file index (never reused), opens files on
// demand into ObjectFileReaders, keeps per open file the translation between
// the file ids used inside it and the global file indexes, and owns the
// InstanceIdRemapper that gives every stored object its instance id. Its
// second half (ObjectLoading.cpp) turns stored objects into live ones:
// created, read, held as pending objects, then integrated.
//
// Two layers: ObjectFileManagerBase holds the file table, the locks, the
// remapper, the pending table and the aliases and calls the path registry
// through its virtual operations; ObjectFileRegistry adds the path registry.
//
// Threads: the main thread and the loading thread. Three recursive mutexes:
// main (files, readers, paths, aliases, maps, remapper, current read and target
// files), pending (the pending table), names (the explicitly opened names).
// Lock order, everywhere: main, then pending, then the object registry's lock;
// the names mutex only inside main. Operations marked "no lock of its own"
// expect the caller to hold the main mutex.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "core/containers/DynamicArray.h"
#include "core/containers/EngineString.h"
#include "core/sync/Mutex.h"
#include "objects/files/InstanceIdRemapper.h"
#include "objects/files/LoadProgress.h"
#include "objects/files/ObjectFileFormat.h"
#include "objects/files/ObjectFileReader.h"
#include "objects/model/InstanceIdMap.h"
#include "objects/model/ObjectFileManager.h"
#include "platform/Thread.h"

namespace engine {

class LoadIntegrationQueue;

struct ObjectFileEntry {
    ObjectFileReader* reader = nullptr;  // null while the file is not open
    int64_t highestPathId = 0;           // the largest path id seen at any open
    DynamicArray<int64_t>* exclusions = nullptr;  // kMemSerialization: not to be loaded again
    int32_t openResult = kObjectFileOpen;

    bool excludes(int64_t pathId) const { return exclusions != nullptr && isExcluded(pathId); }

private:
    bool isExcluded(int64_t pathId) const;
};

// An object created (and maybe read) but not yet integrated. Records sit in
// one flat array in creation order; a slot whose id is 0 was taken out.
struct PendingObjectRecord {
    InstanceId instanceId = 0;
    const SchemaTree* schemaTree = nullptr;  // not owned
    ReflectedObject* object = nullptr;       // owned until integration
    uint8_t readThroughSchema = 0;
    uint8_t ready = 0;      // its bytes have been read
    uint8_t requested = 0;  // a load asked for it; 0 = a placeholder not read yet
    uint8_t failed = 0;     // it could not be read, or its id was destroyed: it is never integrated
};

// The pending table's lock: the engine's recursive lock, and a count of the
// times a thread found it held by another. A batch read keeps the table across
// its objects while the count stands still, and lets it go around each object's
// read once the count moves; a thread blocked on it then takes it before the
// batch does again, and a try-lock finds it free during each read.
class PendingTableMutex {
public:
    void lock() {
        if (mutex_.tryLock()) return;
        contended_.fetch_add(1, std::memory_order_relaxed);
        waiting_.fetch_add(1, std::memory_order_relaxed);
        mutex_.lock();
        waiting_.fetch_sub(1, std::memory_order_relaxed);
    }
    void unlock() { mutex_.unlock(); }
    // True when the lock was taken without waiting.
    bool tryLock() {
        if (mutex_.tryLock()) return true;
        contended_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // Takes the lock back after letting it go, once the threads that were
    // blocked on it meanwhile have had it (their wake-up could otherwise lose
    // the race to this thread every time).
    void lockAfterWaiters() {
        while (waiting_.load(std::memory_order_relaxed) != 0) platform::yieldThread();
        lock();
    }
    uint32_t contendedCount() const { return contended_.load(std::memory_order_relaxed); }

private:
    Mutex mutex_;
    std::atomic<uint32_t> contended_{0};
    std::atomic<uint32_t> waiting_{0};  // threads inside lock() past a failed try
};

// Holds the pending table's lock for the lifetime of the scope.
using PendingTableLock = std::lock_guard<PendingTableMutex>;

// Where queuePendingIdsForIntegration hands the ids: a loading operation's ring.
class IntegrationIdSink {
public:
    virtual void pushIntegrationId(InstanceId id) = 0;

protected:
    ~IntegrationIdSink() = default;
};

class ObjectFileManagerBase : public ObjectFileManager {
public:
    // Room for this many records keeps a fresh pending index at 32 buckets.
    static constexpr size_t kPendingTableInitialSize = 15;
    // Taken-out slots are squeezed out once they pass this many and three times the live ones.
    static constexpr int32_t kPendingCompactMinimum = 4096;

    ObjectFileManagerBase();
    ObjectFileManagerBase(const ObjectFileManagerBase&) = delete;
    ObjectFileManagerBase& operator=(const ObjectFileManagerBase&) = delete;

    // The path registry; no lock of their own (callers hold the main mutex).
    virtual ~ObjectFileManagerBase();
    virtual int32_t fileIndexForExternal(const ExternalFileEntry& record, bool create) = 0;
    // -1 when absent and not created. Paths are case-folded (ASCII) for the look-up.
    virtual int32_t fileIndexForPath(const char* path, bool create) = 0;
    // The path as first registered; the empty text for an unknown index.
    virtual const char* pathForFileIndex(int32_t fileIndex) = 0;
    virtual ExternalFileEntry externalRecordForFileIndex(int32_t fileIndex) = 0;

    void lock() { mainMutex_.lock(); }
    void unlock() { mainMutex_.unlock(); }
    PendingTableMutex& pendingMutex() { return pendingMutex_; }

    // ---- Files ----
    // The entry, opening the file when it has no reader; null for an unknown
    // index. No lock of its own.
    ObjectFileEntry* openFile(int32_t fileIndex) {
        if (fileIndex < 0 || fileIndex >= files_.size()) return nullptr;
        if (files_[fileIndex].reader != nullptr) return &files_[fileIndex];
        return openClosedFile(fileIndex);
    }
    // Registers `name` and opens the object file in `actualPath` at the range.
    bool openFileAt(const char* name, const char* actualPath, uint32_t flags, uint32_t startOffset, uint32_t size);
    // Registers the path and opens on demand; no lock of its own.
    ObjectFileReader* readerForPath(const char* path);
    bool isFileOpen(const char* path);
    // Empty when the file opened; else a too-new or a cannot-open text naming
    // the path (an aliased path by the file it stands for). No lock of its own.
    EngineString describeOpenFailure(const char* path);
    // The file a registered path reads: its alias, else the path resolved
    // against the file system's base folder. No lock of its own.
    StdString actualPathFor(const char* path) const;
    void closeFile(const char* path, bool freeExclusions);
    void closeUnusedFiles();
    void setPathAlias(const char* from, const char* to);
    bool hasNameEntry(const char* path);

    // ---- Identities ----
    InstanceId instanceIdForFileObject(const char* path, int64_t pathId) override;
    bool fileAndLocalIdForInstance(InstanceId id, int32_t* fileIndex, int64_t* pathId) override;
    void collectFileIds(const char* path, InstanceIdSet& out);
    bool forgetFileIds(const char* path);
    void forgetInstance(InstanceId id, int32_t mode) override;
    const ClassDescriptor* classOfStoredObject(const char* path, int64_t pathId);
    const ClassDescriptor* classOfStoredInstance(InstanceId id) override;
    bool hasStoredData(InstanceId id) override;
    void listLoadableObjects(const char* path, DynamicArray<int64_t>& pathIds);
    void listObjectsWithClasses(const char* path, DynamicArray<int64_t>& pathIds,
                                DynamicArray<const ClassDescriptor*>& classes);
    // No lock of their own (called during reads).
    InstanceId resolveReference(int32_t fileIndex, const StoredObjectReference& reference);
    InstanceId resolveReferenceFromCurrentFile(const StoredObjectReference& reference) override;
    StoredObjectReference referenceForInstance(InstanceId id) override;
    // The file outgoing references are expressed for (-1: none); no lock of its own.
    void setCurrentTargetFile(int32_t fileIndex) { currentTargetFile_ = fileIndex; }
    int32_t currentReadFile() const { return currentReadFile_; }

    // ---- Loading (ObjectLoading.cpp) ----
    ReflectedObject* loadObjectById(InstanceId id) override;
    ReflectedObject* loadOrTakePendingById(InstanceId id);
    ReflectedObject* takePendingOrLoad(InstanceId id) override;
    void loadObjectsById(const InstanceId* ids, int32_t count, LoadProgress* progress);
    // The loading thread's entry points (loading/) over the calls above.
    void loadObjectsById(const InstanceId* ids, int32_t count, LoadProgress& progress) override {
        loadObjectsById(ids, count, &progress);
    }
    void integrateAllPending(LoadedDataRings& rings) override;
    bool tryLockPendingTable() override { return pendingMutex_.tryLock(); }
    // Count -1: every loadable object of the file. 1 when the file cannot be opened.
    int32_t loadFileObjects(const char* path, const int64_t* pathIds, InstanceId* instanceIds, int32_t count,
                            bool useRange, LoadProgress* progress);
    int32_t loadWholeFile(const char* path);
    bool reloadObject(ReflectedObject* object) override;
    ReflectedObject* pendingObject(InstanceId id);
    ReflectedObject* pendingObjectIfReady(InstanceId id) override;
    void queuePendingObjects(const InstanceId* ids, int32_t count, LoadIntegrationQueue& queue);
    // As queuePendingObjects, for the objects at these positions of the last
    // loadFileObjects batch (positions into its path-id list).
    void queueBatchObjects(const int32_t* positions, int32_t count, LoadIntegrationQueue& queue);
    void queuePendingIdsForIntegration(IntegrationIdSink& sink);
    // Called with the pending mutex held (a try-lock of the integration step); releases it.
    ReflectedObject* integratePendingObject(InstanceId id) override;
    void integrateAllPendingNow();

    void setCreateReferencedObjects(bool create) { createReferencedObjects_ = create ? 1 : 0; }
    // Checked by batch loads between objects; any thread may set it.
    void setStopLoading(bool stop) { stopLoading_.store(stop ? 1 : 0, std::memory_order_relaxed); }
    bool isStopLoading() const { return stopLoading_.load(std::memory_order_relaxed) != 0; }

    size_t pendingCount();
    InstanceIdRemapper& remapper() { return *remapper_; }
    int32_t fileCount() const { return files_.size(); }
    const ObjectFileEntry* fileEntry(int32_t fileIndex) const {
        return fileIndex >= 0 && fileIndex < files_.size() ? &files_[fileIndex] : nullptr;
    }

protected:
    // A new file index's empty entry and maps; the path registry calls it.
    void addFileEntry();
    // Releases every reader and exclusion list, empties the remapper and the pending table.
    void releaseAll();

private:
    struct SortedIdMap {
        DynamicArray<std::pair<int32_t, int32_t>> pairs{kMemSerialization};
        int32_t* find(int32_t key);
        int32_t& insert(int32_t key);
        void clear() { pairs.clear(); }
    };
    struct PendingHash {
        size_t operator()(InstanceId id) const { return hashInstanceId(id); }
    };
    struct PendingBackend {
        static void* allocate(size_t bytes, size_t alignment);
        static void free(void* block);
    };
    // Id -> slot in records_. Entries are never erased one by one: an entry
    // whose slot no longer holds its id is stale and overwritten on reuse; the
    // index is rebuilt when the records are squeezed and dropped when none is left.
    using PendingTable =
        platform::DenseHashMap<InstanceId, int32_t, PendingHash, std::equal_to<InstanceId>,
                               platform::HashMapAllocator<std::pair<const InstanceId, int32_t>, PendingBackend>>;
    // A batch position's id and the slot its record was made in (-1: none).
    struct BatchSlot {
        InstanceId id = 0;
        int32_t slot = -1;
    };
    using NameSet = std::set<StdString, std::less<>, LabelAllocator<StdString, kMemSerialization>>;
    using AliasList = std::vector<std::pair<StdString, StdString>,
                                  LabelAllocator<std::pair<StdString, StdString>, kMemSerialization>>;

    // openFile for an entry without a reader.
    ObjectFileEntry* openClosedFile(int32_t fileIndex);
    void registerFileReferences(int32_t fileIndex);
    const char* aliasFor(const char* path) const;
    void releaseReader(ObjectFileEntry& entry);
    // The reader holding the object of (file, path id) and not excluding it; null otherwise.
    ObjectFileReader* readerForStoredObject(int32_t fileIndex, int64_t pathId) {
        ObjectFileEntry* entry = openFile(fileIndex);
        if (entry == nullptr || entry->reader == nullptr) return nullptr;
        if (!entry->reader->hasObject(pathId) || entry->excludes(pathId)) return nullptr;
        return entry->reader;
    }

    // ObjectLoading.cpp
    ReflectedObject* createStoredObject(InstanceId id, int32_t fileIndex, int64_t pathId, ObjectFileReader* reader);
    // The record's slot, -1 when the object could not be made; the pending mutex is held.
    int32_t getOrCreatePending(InstanceId id, int32_t fileIndex, int64_t pathId, bool requested);
    void markReady(InstanceId id, int32_t slot, const SchemaTree* tree, bool readThroughSchema);
    // As markReady, with the pending mutex held.
    void markReadyLocked(InstanceId id, int32_t slot, const SchemaTree* tree, bool readThroughSchema);
    // The slot of the record read (-1 when nothing was read).
    int32_t readStoredObject(InstanceId id, int32_t fileIndex, int64_t pathId, bool persistent,
                             ReflectedObject** object);
    // The live record of the id (null when none); `slot` is tried first. The pending mutex is held.
    PendingObjectRecord* findPending(InstanceId id, int32_t slot = -1) {
        if (id != 0 && slot >= 0 && slot < records_.size() && records_[slot].instanceId == id) return &records_[slot];
        return findPendingById(id);
    }
    PendingObjectRecord* findPendingById(InstanceId id);
    void emptyPendingRecords();
    // Takes the record out; the last one out empties the records and the index.
    void removePending(PendingObjectRecord& record);
    // Squeezes taken-out slots out when they dominate; the pending mutex is held.
    void compactPending();
    // The position of the id in the batch range's slot list, -1 outside it.
    int32_t rangePosition(InstanceId id) const {
        if (rangeSlots_.empty() || id < rangeFirst_) return -1;
        const uint32_t offset = static_cast<uint32_t>(id) - static_cast<uint32_t>(rangeFirst_);
        if ((offset & 1u) != 0 || offset / 2 >= static_cast<uint32_t>(rangeSlots_.size())) return -1;
        return static_cast<int32_t>(offset / 2);
    }
    // A range batch's fresh ids (first + 2 x path id) find their records through a
    // list indexed by path id instead of the index; the records still pending from
    // the range before move into the index. The pending mutex is held.
    void startSlotRange(InstanceId first, int32_t count);
    // The record's object, taken out for a queue; null (and a report) when it was never read.
    ReflectedObject* takeForQueue(PendingObjectRecord* record);
    void readPlaceholders();
    void filterLoadedIds(InstanceId* ids, int32_t count);
    static void advanceProgress(LoadProgress* progress) {
        if (progress != nullptr) progress->advance();
    }
    static void callProgress(LoadProgress* progress, ReflectedObject* object) {
        if (progress != nullptr) progress->notifyLoaded(object);
    }
    void integrationPass();
    void resetPendingTable();
    // Marks the record failed with one report; the pending mutex is held.
    void failPending(PendingObjectRecord& record, const char* why);
    // Takes a failed record out of the table (the pending mutex is held). Its
    // object is never set up or registered; objects read beside it may still
    // point at it, so it is kept, unregistered, until the manager goes.
    void dropFailedPending(PendingObjectRecord& record);

    DynamicArray<ObjectFileEntry> files_{kMemSmallArray};
    std::vector<SortedIdMap, LabelAllocator<SortedIdMap, kMemSerialization>> globalToLocal_;
    std::vector<SortedIdMap, LabelAllocator<SortedIdMap, kMemSerialization>> localToGlobal_;
    InstanceIdRemapper* remapper_ = nullptr;
    AliasList aliases_;
    int32_t currentReadFile_ = -1;
    int32_t currentTargetFile_ = -1;
    NameSet explicitNames_;
    Mutex mainMutex_;
    PendingTableMutex pendingMutex_;
    Mutex namesMutex_;
    uint8_t createReferencedObjects_ = 0;
    PendingTable pending_;
    DynamicArray<PendingObjectRecord> records_{kMemSerialization};
    int32_t liveRecords_ = 0;
    DynamicArray<BatchSlot> lastBatch_{kMemSerialization};
    InstanceId rangeFirst_ = 0;
    DynamicArray<int32_t> rangeSlots_ = DynamicArray<int32_t>(kMemSerialization);  // by path id: slot in records_, -1: none
    DynamicArray<ReflectedObject*> unreadObjects_{kMemSerialization};
    std::atomic<uint8_t> stopLoading_{0};
};

// Adds the path registry: lower-cased path -> file index, and the paths as first registered.
class ObjectFileRegistry final : public ObjectFileManagerBase {
public:
    ObjectFileRegistry();
    ~ObjectFileRegistry() override;

    int32_t fileIndexForExternal(const ExternalFileEntry& record, bool create) override;
    int32_t fileIndexForPath(const char* path, bool create) override;
    const char* pathForFileIndex(int32_t fileIndex) override;
    ExternalFileEntry externalRecordForFileIndex(int32_t fileIndex) override;

private:
    std::map<StdString, int32_t, std::less<>, LabelAllocator<std::pair<const StdString, int32_t>, kMemSerialization>>
        pathToIndex_;
    std::vector<StdString, LabelAllocator<StdString, kMemSerialization>> indexToPath_;
};

// Allocates the manager (kMemInfrastructure), installs it as the object model's
// manager and returns it. A second call returns the existing one.
ObjectFileRegistry* createObjectFileManager();
// Null before creation and after destruction.
ObjectFileRegistry* getObjectFileRegistry();
// Destroys and frees the manager, clears the slot, then shuts the file-request service down.
void destroyObjectFileManager();

}  // namespace engine
