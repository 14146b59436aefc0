// The object-file manager's second half: stored objects become live objects.
// Created with creation mode 1 (outside the instance-id map), read, held as
// pending records, then integrated: entered into the map and set up with mode 3.
//
// Lock order everywhere: main mutex, then pending mutex, then the object
// registry's lock. The main thread's integration step takes only the pending
// mutex (with a try-lock) and integratePendingObject releases it before set-up.

#include <algorithm>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "files/LoadedDataRings.h"
#include "objects/files/ObjectFileManagerBase.h"
#include "objects/files/ObjectFileReader.h"
#include "objects/model/ClassIds.h"
#include "objects/model/LoadIntegrationQueue.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/ReflectedObject.h"
#include "objects/model/ScriptRuntimeServices.h"
#include "objects/model/TypeRegistry.h"

namespace engine {

namespace {

// A placeholder pass collects at most this many ids before it reads them.
constexpr uint32_t kPlaceholderBatch = 100;

// Reads the map's index, which the registry keeps exact under the same lock.
ReflectedObject* findLiveUnderLock(InstanceId id) {
    MutexLock hold(&objectRegistryLock());
    return gInstanceIdIndex.find(id);
}

// Restores the current read file on every way out of a read.
class CurrentReadFile {
public:
    CurrentReadFile(int32_t* slot, int32_t fileIndex) : slot_(slot), previous_(*slot) { *slot = fileIndex; }
    ~CurrentReadFile() { *slot_ = previous_; }

private:
    int32_t* slot_;
    int32_t previous_;
};


// The read order of a batch of one file's objects (positions of `pathIds`):
// its script assets first, then the rest in the batch's order. A script
// component's read needs its script's class, and no object is loaded while
// its file is being read, so an asset stored after its component would leave
// the component's stored fields unread. Empty when the batch's order already
// has every asset before every other object.
DynamicArray<int32_t> scriptAssetsFirst(const ObjectFileReader& reader, const int64_t* pathIds, int32_t count) {
    DynamicArray<int32_t> order(kMemSerialization);
    DynamicArray<uint8_t> isAsset(kMemSerialization);
    isAsset.resizeZeroed(count, kMemSerialization);
    bool otherSeen = false;
    bool assetAfterOther = false;
    for (int32_t i = 0; i < count; ++i) {
        ClassId classId = 0;
        if (reader.objectTypeInfo(pathIds[i], &classId, nullptr, nullptr) && classId == kClassIdScriptAsset) {
            isAsset[i] = 1;
            assetAfterOther = assetAfterOther || otherSeen;
        } else {
            otherSeen = true;
        }
    }
    if (!assetAfterOther) return order;
    order.reserve(uint32_t(count));
    for (int32_t i = 0; i < count; ++i) {
        if (isAsset[i]) order.push_back(i);
    }
    for (int32_t i = 0; i < count; ++i) {
        if (!isAsset[i]) order.push_back(i);
    }
    return order;
}

}  // namespace

ReflectedObject* ObjectFileManagerBase::createStoredObject(InstanceId id, int32_t fileIndex, int64_t pathId,
                                                           ObjectFileReader* reader) {
    ClassId classId = -1;
    StoredObjectReference script;
    MemoryLabel label = kMemObjectCreation;
    if (!reader->objectTypeInfo(pathId, &classId, &script, &label)) return nullptr;
    const ClassDescriptor* descriptor = classId != -1 ? findClassById(classId) : nullptr;
    ReflectedObject* object = createObjectOfClass(descriptor, id, label, kCreateWithoutRegistering);
    if (object == nullptr) {
        const char* name = descriptor != nullptr ? descriptor->name : getClassNameForId(classId);
        StdString text = formatString("Could not create the stored object %lld of '%s': class '%s' (id %d) cannot "
                                      "make objects",
                                      static_cast<long long>(pathId), pathForFileIndex(fileIndex),
                                      name != nullptr ? name : "", classId);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, id);
        return nullptr;
    }
    if (classId == kScriptComponentClassId && script.pathId != 0) {
        const InstanceId scriptId = resolveReference(fileIndex, script);
        ReflectedObject* asset = nullptr;
        {
            PendingTableLock pending(pendingMutex_);
            if (PendingObjectRecord* record = findPending(scriptId)) asset = record->object;
        }
        if (asset == nullptr && scriptId != 0) asset = findLiveUnderLock(scriptId);
        if (ScriptRuntimeServices* scripts = getScriptRuntimeServices()) {
            scripts->bindLoadedScriptComponent(object, scriptId, asset);
        }
    }
    return object;
}

void ObjectFileManagerBase::startSlotRange(InstanceId first, int32_t count) {
    for (int32_t i = 0; i < records_.size(); ++i) {
        if (records_[i].instanceId != 0 && rangePosition(records_[i].instanceId) >= 0) {
            pending_[records_[i].instanceId] = i;
        }
    }
    rangeFirst_ = first;
    rangeSlots_.clear();
    rangeSlots_.resize(count);
    std::fill(rangeSlots_.begin(), rangeSlots_.end(), -1);
}

PendingObjectRecord* ObjectFileManagerBase::findPendingById(InstanceId id) {
    if (id == 0) return nullptr;
    int32_t at;
    const int32_t position = rangePosition(id);
    if (position >= 0) {
        at = rangeSlots_[position];
    } else {
        auto found = pending_.find(id);
        if (found == pending_.end()) return nullptr;
        at = found->second;
    }
    return at >= 0 && at < records_.size() && records_[at].instanceId == id ? &records_[at] : nullptr;
}

void ObjectFileManagerBase::removePending(PendingObjectRecord& record) {
    record.instanceId = 0;
    record.object = nullptr;
    if (--liveRecords_ == 0) emptyPendingRecords();
}

void ObjectFileManagerBase::emptyPendingRecords() {
    // Frees only: the index keeps its table (a fresh one would be allocated on
    // whichever thread took the last record out).
    pending_.clear_no_resize();
    records_ = DynamicArray<PendingObjectRecord>(kMemSerialization);
    rangeSlots_ = DynamicArray<int32_t>(kMemSerialization);
    rangeFirst_ = 0;
    liveRecords_ = 0;
}

void ObjectFileManagerBase::compactPending() {
    const int32_t removed = records_.size() - liveRecords_;
    if (removed < kPendingCompactMinimum || removed < 3 * liveRecords_) return;
    int32_t kept = 0;
    for (int32_t i = 0; i < records_.size(); ++i) {
        if (records_[i].instanceId != 0) records_[kept++] = records_[i];
    }
    records_.resize(kept);
    PendingTable fresh(static_cast<size_t>(kept) + kPendingTableInitialSize);
    fresh.set_empty_key(kInstanceIdEmptyKey);
    fresh.set_deleted_key(kInstanceIdDeletedKey);
    for (int32_t i = 0; i < kept; ++i) {
        const int32_t position = rangePosition(records_[i].instanceId);
        if (position >= 0) {
            rangeSlots_[position] = i;
        } else {
            fresh.insert(std::make_pair(records_[i].instanceId, i));
        }
    }
    pending_.swap(fresh);
}

int32_t ObjectFileManagerBase::getOrCreatePending(InstanceId id, int32_t fileIndex, int64_t pathId,
                                                  bool requested) {
    int32_t slot = records_.size();
    // One probe: the entry is either the live record's or stale and taken over.
    const int32_t position = rangePosition(id);
    int32_t* entry;
    if (position >= 0) {
        entry = &rangeSlots_[position];
    } else {
        entry = &pending_.insert(std::make_pair(id, -1)).first->second;
    }
    const int32_t at = *entry;
    if (at >= 0 && at < records_.size() && records_[at].instanceId == id) {
        if (requested) records_[at].requested = 1;
        return at;
    }
    *entry = slot;
    PendingObjectRecord record;
    record.instanceId = id;
    record.requested = requested ? 1 : 0;
    records_.push_back(record);
    ++liveRecords_;
    ReflectedObject* object = createStoredObject(id, fileIndex, pathId, files_[fileIndex].reader);
    // Creating a script component may have touched the records: find the slot again.
    PendingObjectRecord* made = findPending(id, slot);
    if (made == nullptr) {
        if (object != nullptr) unreadObjects_.push_back(object);
        return -1;
    }
    if (object == nullptr) {
        removePending(*made);
        return -1;
    }
    made->object = object;
    return static_cast<int32_t>(made - records_.data());
}

void ObjectFileManagerBase::markReady(InstanceId id, int32_t slot, const SchemaTree* tree, bool readThroughSchema) {
    PendingTableLock pending(pendingMutex_);
    markReadyLocked(id, slot, tree, readThroughSchema);
}

void ObjectFileManagerBase::markReadyLocked(InstanceId id, int32_t slot, const SchemaTree* tree,
                                            bool readThroughSchema) {
    PendingObjectRecord* record = findPending(id, slot);
    if (record == nullptr) return;
    record->object->afterRead();
    // The hook may have loaded objects: find the record again.
    record = findPending(id, slot);
    if (record == nullptr) return;
    record->schemaTree = tree;
    record->readThroughSchema = readThroughSchema ? 1 : 0;
    record->ready = 1;
}

int32_t ObjectFileManagerBase::readStoredObject(InstanceId id, int32_t fileIndex, int64_t pathId, bool persistent,
                                                ReflectedObject** object) {
    ObjectFileReader* reader = readerForStoredObject(fileIndex, pathId);
    if (reader == nullptr) return -1;
    ReflectedObject* made = nullptr;
    int32_t slot;
    {
        PendingTableLock pending(pendingMutex_);
        slot = getOrCreatePending(id, fileIndex, pathId, true);
        if (slot < 0) return -1;
        made = records_[slot].object;
    }
    const SchemaTree* tree = nullptr;
    bool throughSchema = false;
    {
        CurrentReadFile reading(&currentReadFile_, fileIndex);
        reader->readObject(pathId, persistent, &tree, &throughSchema, made);
    }
    markReady(id, slot, tree, throughSchema);
    *object = made;
    return slot;
}

ReflectedObject* ObjectFileManagerBase::loadObjectById(InstanceId id) {
    MutexLock main(&mainMutex_);
    PendingTableLock pending(pendingMutex_);
    // The ids of a range were fresh when a batch took them, and such an object
    // enters the map only after its record went: while its record waits, or
    // when it never had one, no live object has the id. The references within
    // a scene are all such ids.
    const int32_t position = rangePosition(id);
    const bool neverLive = position >= 0 && rangeSlots_[position] < 0;
    if (position >= 0) {
        if (PendingObjectRecord* record = findPending(id)) return record->failed ? nullptr : record->object;
    }
    if (!neverLive) {
        if (ReflectedObject* live = findLiveUnderLock(id)) return live;
        if (PendingObjectRecord* record = findPending(id)) return record->failed ? nullptr : record->object;
    }
    int32_t fileIndex;
    int64_t pathId;
    if (!remapper_->lookup(id, &fileIndex, &pathId)) return nullptr;
    if (readerForStoredObject(fileIndex, pathId) == nullptr) return nullptr;
    const int32_t slot = getOrCreatePending(id, fileIndex, pathId, false);
    return slot >= 0 ? records_[slot].object : nullptr;
}

ReflectedObject* ObjectFileManagerBase::loadOrTakePendingById(InstanceId id) {
    MutexLock main(&mainMutex_);
    {
        PendingTableLock pending(pendingMutex_);
        PendingObjectRecord* record = findPending(id);
        if (record != nullptr && record->requested) return record->failed ? nullptr : record->object;
    }
    int32_t fileIndex;
    int64_t pathId;
    if (!remapper_->lookup(id, &fileIndex, &pathId)) return nullptr;
    ReflectedObject* object = nullptr;
    return readStoredObject(id, fileIndex, pathId, true, &object) >= 0 ? object : nullptr;
}

ReflectedObject* ObjectFileManagerBase::takePendingOrLoad(InstanceId id) {
    pendingMutex_.lock();
    if (ReflectedObject* ready = integratePendingObject(id)) return ready;
    MutexLock main(&mainMutex_);
    if (currentReadFile_ != -1) {
        StdString text = formatString("Object %d was asked for while '%s' is being read; objects cannot be loaded "
                                      "during a read",
                                      id, pathForFileIndex(currentReadFile_));
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, id);
        return nullptr;
    }
    ReflectedObject* object = loadOrTakePendingById(id);
    if (object != nullptr) integrateAllPendingNow();
    return object;
}

void ObjectFileManagerBase::integrateAllPending(LoadedDataRings& rings) {
    // Hands the pending ids to the loaded-data id ring, in set-up bucket order.
    class RingSink final : public IntegrationIdSink {
    public:
        explicit RingSink(LoadedDataRings& target) : rings_(target) {}
        void pushIntegrationId(InstanceId id) override {
            if (!rings_.pushId(id)) {
                reportError("The loaded-data id ring refused an object; it stays pending", 0, __FILE__, __LINE__,
                            kReportError, id);
            }
        }

    private:
        LoadedDataRings& rings_;
    };
    RingSink sink(rings);
    queuePendingIdsForIntegration(sink);
}

void ObjectFileManagerBase::failPending(PendingObjectRecord& record, const char* why) {
    record.failed = 1;
    const char* className = record.object != nullptr ? record.object->getClassName() : "";
    StdString text = formatString("Stored object %d of class '%s' is not loaded: %s; references to it are null",
                                  record.instanceId, className, why);
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, record.instanceId);
}

void ObjectFileManagerBase::dropFailedPending(PendingObjectRecord& record) {
    if (record.object != nullptr) unreadObjects_.push_back(record.object);
    removePending(record);
}

ReflectedObject* ObjectFileManagerBase::integratePendingObject(InstanceId id) {
    PendingObjectRecord* record = findPending(id);
    if (record != nullptr && record->failed) {
        dropFailedPending(*record);
        compactPending();
        pendingMutex_.unlock();
        return nullptr;
    }
    if (record == nullptr || !record->ready) {
        pendingMutex_.unlock();
        return nullptr;
    }
    ReflectedObject* object = record->object;
    removePending(*record);
    compactPending();
    object->registerWithInstanceId();
    pendingMutex_.unlock();
    callFinishSetupOutsideLoadContext(object, kSetupAfterLoad);
    return object;
}

void ObjectFileManagerBase::readPlaceholders() {
    DynamicArray<InstanceId> ids(kMemSerialization);
    ids.reserve(kPlaceholderBatch);
    for (;;) {
        ids.clear();
        {
            PendingTableLock pending(pendingMutex_);
            for (const PendingObjectRecord& record : records_) {
                if (record.instanceId != 0 && !record.requested) ids.push_back(record.instanceId);
            }
        }
        if (ids.empty()) return;
        for (InstanceId id : ids) {
            if (isStopLoading()) return;
            if (loadOrTakePendingById(id) != nullptr) continue;
            // A placeholder that no longer reads (its file went, it was
            // excluded, or its id was destroyed) is given up, so the passes end.
            PendingTableLock pending(pendingMutex_);
            if (PendingObjectRecord* record = findPending(id)) {
                record->requested = 1;
                if (!record->failed) failPending(*record, "it cannot be read");
            }
        }
    }
}

void ObjectFileManagerBase::integrationPass() {
    LoadIntegrationQueue queue;
    queue.initBuckets(kMemSerialization);
    for (const PendingObjectRecord& record : records_) {
        if (record.instanceId == 0) continue;
        // Only what was read comes alive (a failed placeholder was reported when it failed).
        if (record.ready && !record.failed) {
            queue.add(record.object);
        } else if (record.object != nullptr) {
            if (!record.failed) {
                PendingObjectRecord unread = record;
                failPending(unread, "it was never read");
            }
            unreadObjects_.push_back(record.object);
        }
    }
    resetPendingTable();
    {
        MutexLock hold(&objectRegistryLock());
        for (int32_t b = 0; b < kIntegrationBucketCount; ++b) {
            for (const LoadIntegrationQueue::Entry& entry : queue.bucket(b)) entry.object->registerWithInstanceIdUnlocked();
        }
    }
    queue.processSorted();
    queue.freeBuckets();
}

void ObjectFileManagerBase::integrateAllPendingNow() {
    MutexLock main(&mainMutex_);
    PendingTableLock pending(pendingMutex_);
    while (liveRecords_ > 0) {
        readPlaceholders();
        integrationPass();
    }
}

void ObjectFileManagerBase::filterLoadedIds(InstanceId* ids, int32_t count) {
    DynamicArray<InstanceId> pendingIds(kMemSerialization);
    {
        PendingTableLock pending(pendingMutex_);
        pendingIds.reserve(static_cast<uint32_t>(liveRecords_));
        for (const PendingObjectRecord& record : records_) {
            if (record.instanceId != 0) pendingIds.push_back(record.instanceId);
        }
    }
    std::sort(pendingIds.begin(), pendingIds.end());
    for (int32_t i = 0; i < count; ++i) {
        if (std::binary_search(pendingIds.begin(), pendingIds.end(), ids[i])) ids[i] = 0;
    }
    MutexLock hold(&objectRegistryLock());
    removeRegisteredIds(ids, count);
}

void ObjectFileManagerBase::loadObjectsById(const InstanceId* ids, int32_t count, LoadProgress* progress) {
    if (count <= 0) return;
    MutexLock main(&mainMutex_);
    DynamicArray<InstanceId> list(kMemSerialization);
    list.resizeZeroed(count, kMemSerialization);
    std::copy(ids, ids + count, list.begin());
    filterLoadedIds(list.data(), count);
    for (InstanceId id : list) {
        if (isStopLoading()) break;
        advanceProgress(progress);
        if (id == 0) continue;
        int32_t fileIndex;
        int64_t pathId;
        if (!remapper_->lookup(id, &fileIndex, &pathId)) continue;
        ReflectedObject* object = nullptr;
        if (readStoredObject(id, fileIndex, pathId, true, &object) < 0) continue;
        callProgress(progress, object);
    }
    readPlaceholders();
}

int32_t ObjectFileManagerBase::loadFileObjects(const char* path, const int64_t* pathIds, InstanceId* instanceIds,
                                               int32_t count, bool useRange, LoadProgress* progress) {
    MutexLock main(&mainMutex_);
    lastBatch_ = DynamicArray<BatchSlot>(kMemSerialization);
    const int32_t fileIndex = fileIndexForPath(path, true);
    ObjectFileEntry* entry = openFile(fileIndex);
    if (entry == nullptr || entry->reader == nullptr) return 1;

    DynamicArray<int64_t> list(kMemSerialization);
    DynamicArray<InstanceId> madeIds(kMemSerialization);
    if (count == -1) {
        listLoadableObjects(path, list);
        count = list.size();
        if (progress != nullptr) progress->total += static_cast<float>(count);
        madeIds.resizeZeroed(count, kMemSerialization);
        instanceIds = madeIds.data();
    } else {
        list.resizeZeroed(count, kMemSerialization);
        if (count > 0) std::copy(pathIds, pathIds + count, list.begin());
        if (instanceIds == nullptr) {
            madeIds.resizeZeroed(count, kMemSerialization);
            instanceIds = madeIds.data();
        }
    }

    // A range only when every id of it fits; path ids outside 0 .. largest keep stored ids.
    InstanceId rangeFirst = 0;
    InstanceId rangeLast = 0;
    if (useRange) {
        const int64_t largest = list.empty() ? -1 : *std::max_element(list.begin(), list.end());
        useRange = remapper_->reserveRange(largest, fileIndex, &rangeFirst, &rangeLast);
    }
    for (int32_t i = 0; i < count; ++i) instanceIds[i] = remapper_->getOrCreateId(fileIndex, list[i]);
    if (!useRange) filterLoadedIds(instanceIds, count);

    {
        // Room for the batch's records up front, so nothing grows step by step.
        PendingTableLock pending(pendingMutex_);
        records_.reserve(static_cast<uint32_t>(records_.size() + count));
        // Fresh ids of a range keep their records by path id, when the path ids are not too sparse.
        const int64_t span = (int64_t(rangeLast) - rangeFirst) / 2 + 1;
        if (useRange && span < int64_t(4) * count + int64_t(kPendingTableInitialSize)) {
            startSlotRange(rangeFirst, static_cast<int32_t>(span));
        } else {
            pending_.resize(pending_.size() + static_cast<size_t>(count));
        }
    }
    // Each position's record slot, so the batch's objects are queued without a look-up.
    DynamicArray<BatchSlot> batch(kMemSerialization);
    batch.resize(count);
    for (int32_t i = 0; i < count; ++i) batch[i].id = instanceIds[i];
    {
        // The whole batch reads this file: a load asked for meanwhile is refused.
        CurrentReadFile reading(&currentReadFile_, fileIndex);
        // One hold of the table marks the object before ready and makes the
        // next one's record. The table is kept through the reads too while no
        // other thread asks for it (each let-go and re-take costs two atomic
        // operations that wait for the object's fresh stores); from the first
        // time one does, every read runs with the table let go, so the main
        // thread integrates what is ready meanwhile.
        const uint32_t askedBefore = pendingMutex_.contendedCount();
        struct ReadObject {
            int32_t position = -1;
            ReflectedObject* object = nullptr;
            const SchemaTree* tree = nullptr;
            bool throughSchema = false;
        } read;
        const DynamicArray<int32_t> order = scriptAssetsFirst(*entry->reader, list.data(), count);
        pendingMutex_.lock();
        for (int32_t k = 0;; ++k) {
            if (read.position >= 0) {
                const BatchSlot& at = batch[read.position];
                markReadyLocked(at.id, at.slot, read.tree, read.throughSchema);
                callProgress(progress, read.object);
                read.position = -1;
            }
            if (k == count || isStopLoading()) break;
            const int32_t i = order.empty() ? k : order[k];
            advanceProgress(progress);
            if (instanceIds[i] == 0) continue;
            ObjectFileReader* reader = readerForStoredObject(fileIndex, list[i]);
            if (reader == nullptr) continue;
            batch[i].slot = getOrCreatePending(instanceIds[i], fileIndex, list[i], true);
            if (batch[i].slot < 0) continue;
            ReflectedObject* object = records_[batch[i].slot].object;
            const bool letGo = pendingMutex_.contendedCount() != askedBefore;
            if (letGo) pendingMutex_.unlock();
            read = ReadObject{i, object, nullptr, false};
            reader->readObject(list[i], !useRange, &read.tree, &read.throughSchema, object);
            if (letGo) pendingMutex_.lockAfterWaiters();
        }
        pendingMutex_.unlock();
    }
    lastBatch_.swap(batch);
    readPlaceholders();
    if (useRange) remapper_->clearRange();
    return 0;
}

int32_t ObjectFileManagerBase::loadWholeFile(const char* path) {
    MutexLock main(&mainMutex_);
    LoadProgress progress;
    const int32_t result = loadFileObjects(path, nullptr, nullptr, -1, false, &progress);
    PendingTableLock pending(pendingMutex_);
    if (liveRecords_ > 0) integrationPass();
    return result;
}

bool ObjectFileManagerBase::reloadObject(ReflectedObject* object) {
    if (object == nullptr) return false;
    MutexLock main(&mainMutex_);
    int32_t fileIndex;
    int64_t pathId;
    const InstanceId id = object->getInstanceId();
    if (!remapper_->lookup(id, &fileIndex, &pathId)) {
        StdString text = formatString("Object %d of class '%s' cannot be reloaded: it is not a stored object", id,
                                      object->getClassName());
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, id);
        return false;
    }
    ObjectFileReader* reader = readerForStoredObject(fileIndex, pathId);
    if (reader == nullptr) {
        StdString text = formatString("Object %d of class '%s' cannot be reloaded: '%s' no longer holds it", id,
                                      object->getClassName(), pathForFileIndex(fileIndex));
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, id);
        return false;
    }
    const SchemaTree* tree = nullptr;
    bool throughSchema = false;
    {
        CurrentReadFile reading(&currentReadFile_, fileIndex);
        reader->readObject(pathId, true, &tree, &throughSchema, object);
        object->afterRead();
    }
    callFinishSetupOutsideLoadContext(object, kSetupAfterLoad);
    integrateAllPendingNow();
    return true;
}

ReflectedObject* ObjectFileManagerBase::pendingObject(InstanceId id) {
    PendingTableLock pending(pendingMutex_);
    PendingObjectRecord* record = findPending(id);
    return record != nullptr && !record->failed ? record->object : nullptr;
}

ReflectedObject* ObjectFileManagerBase::pendingObjectIfReady(InstanceId id) {
    PendingTableLock pending(pendingMutex_);
    PendingObjectRecord* record = findPending(id);
    return record != nullptr && record->ready && !record->failed ? record->object : nullptr;
}

ReflectedObject* ObjectFileManagerBase::takeForQueue(PendingObjectRecord* record) {
    if (record == nullptr) return nullptr;
    if (record->failed || !record->ready) {
        if (!record->failed) failPending(*record, "it was never read");
        dropFailedPending(*record);
        return nullptr;
    }
    ReflectedObject* object = record->object;
    removePending(*record);
    return object;
}

void ObjectFileManagerBase::queuePendingObjects(const InstanceId* ids, int32_t count, LoadIntegrationQueue& queue) {
    PendingTableLock pending(pendingMutex_);
    DynamicArray<ReflectedObject*> taken(kMemSerialization);
    taken.reserve(static_cast<uint32_t>(count > 0 ? count : 0));
    for (int32_t i = 0; i < count; ++i) taken.push_back(takeForQueue(findPending(ids[i])));
    queue.addAll(taken.data(), taken.size());
    compactPending();
}

void ObjectFileManagerBase::queueBatchObjects(const int32_t* positions, int32_t count, LoadIntegrationQueue& queue) {
    MutexLock main(&mainMutex_);
    PendingTableLock pending(pendingMutex_);
    DynamicArray<ReflectedObject*> taken(kMemSerialization);
    taken.reserve(static_cast<uint32_t>(count > 0 ? count : 0));
    for (int32_t i = 0; i < count; ++i) {
        if (positions[i] < 0 || positions[i] >= lastBatch_.size()) continue;
        const BatchSlot& at = lastBatch_[positions[i]];
        taken.push_back(takeForQueue(findPending(at.id, at.slot)));
    }
    queue.addAll(taken.data(), taken.size());
    // A batch is queued once: its positions go.
    lastBatch_ = DynamicArray<BatchSlot>(kMemSerialization);
    compactPending();
}

void ObjectFileManagerBase::queuePendingIdsForIntegration(IntegrationIdSink& sink) {
    PendingTableLock pending(pendingMutex_);
    LoadIntegrationQueue queue;
    queue.initBuckets(kMemSerialization);
    for (const PendingObjectRecord& record : records_) {
        if (record.instanceId != 0) queue.add(record.object);
    }
    // Within a set-up bucket by instance id, as the batch integration sorts them.
    DynamicArray<InstanceId> ids(kMemSerialization);
    for (int32_t b = 0; b < kIntegrationBucketCount; ++b) {
        ids.clear();
        for (const LoadIntegrationQueue::Entry& entry : queue.bucket(b)) ids.push_back(entry.instanceId);
        std::sort(ids.begin(), ids.end());
        for (InstanceId id : ids) sink.pushIntegrationId(id);
    }
}

}  // namespace engine
