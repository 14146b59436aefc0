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
            MutexLock pending(&pendingMutex_);
            auto found = pending_.find(scriptId);
            if (found != pending_.end()) asset = found->second.object;
        }
        if (asset == nullptr && scriptId != 0) asset = findLiveUnderLock(scriptId);
        if (ScriptRuntimeServices* scripts = getScriptRuntimeServices()) {
            scripts->bindLoadedScriptComponent(object, scriptId, asset);
        }
    }
    return object;
}

PendingObjectRecord* ObjectFileManagerBase::getOrCreatePending(InstanceId id, int32_t fileIndex, int64_t pathId,
                                                               bool requested) {
    MutexLock pending(&pendingMutex_);
    auto found = pending_.find(id);
    if (found != pending_.end()) {
        if (requested) found->second.requested = 1;
        return &found->second;
    }
    ReflectedObject* object = createStoredObject(id, fileIndex, pathId, files_[fileIndex].reader);
    if (object == nullptr) return nullptr;
    PendingObjectRecord record;
    record.instanceId = id;
    record.object = object;
    record.requested = requested ? 1 : 0;
    // Creating a script component may have added records: insert anew.
    auto inserted = pending_.insert(std::make_pair(id, record));
    return &inserted.first->second;
}

void ObjectFileManagerBase::markReady(InstanceId id, const SchemaTree* tree, bool readThroughSchema) {
    MutexLock pending(&pendingMutex_);
    auto found = pending_.find(id);
    if (found == pending_.end()) return;
    found->second.object->afterRead();
    // The hook may have loaded objects: find the record again.
    found = pending_.find(id);
    if (found == pending_.end()) return;
    found->second.schemaTree = tree;
    found->second.readThroughSchema = readThroughSchema ? 1 : 0;
    found->second.ready = 1;
}

bool ObjectFileManagerBase::readStoredObject(InstanceId id, int32_t fileIndex, int64_t pathId, bool persistent,
                                             ReflectedObject** object) {
    ObjectFileReader* reader = readerForStoredObject(fileIndex, pathId);
    if (reader == nullptr) return false;
    PendingObjectRecord* record = getOrCreatePending(id, fileIndex, pathId, true);
    if (record == nullptr) return false;
    ReflectedObject* made = record->object;
    const SchemaTree* tree = nullptr;
    bool throughSchema = false;
    {
        CurrentReadFile reading(&currentReadFile_, fileIndex);
        reader->readObject(pathId, persistent, &tree, &throughSchema, made);
    }
    markReady(id, tree, throughSchema);
    *object = made;
    return true;
}

ReflectedObject* ObjectFileManagerBase::loadObjectById(InstanceId id) {
    MutexLock main(&mainMutex_);
    MutexLock pending(&pendingMutex_);
    if (ReflectedObject* live = findLiveUnderLock(id)) return live;
    auto found = pending_.find(id);
    if (found != pending_.end()) return found->second.failed ? nullptr : found->second.object;
    int32_t fileIndex;
    int64_t pathId;
    if (!remapper_->lookup(id, &fileIndex, &pathId)) return nullptr;
    if (readerForStoredObject(fileIndex, pathId) == nullptr) return nullptr;
    PendingObjectRecord* record = getOrCreatePending(id, fileIndex, pathId, false);
    return record != nullptr ? record->object : nullptr;
}

ReflectedObject* ObjectFileManagerBase::loadOrTakePendingById(InstanceId id) {
    MutexLock main(&mainMutex_);
    {
        MutexLock pending(&pendingMutex_);
        auto found = pending_.find(id);
        if (found != pending_.end() && found->second.requested) {
            return found->second.failed ? nullptr : found->second.object;
        }
    }
    int32_t fileIndex;
    int64_t pathId;
    if (!remapper_->lookup(id, &fileIndex, &pathId)) return nullptr;
    ReflectedObject* object = nullptr;
    return readStoredObject(id, fileIndex, pathId, true, &object) ? object : nullptr;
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

void ObjectFileManagerBase::dropFailedPending(PendingTable::iterator record) {
    if (record->second.object != nullptr) unreadObjects_.push_back(record->second.object);
    pending_.erase(record);
}

ReflectedObject* ObjectFileManagerBase::integratePendingObject(InstanceId id) {
    auto found = pending_.find(id);
    if (found != pending_.end() && found->second.failed) {
        dropFailedPending(found);
        pendingMutex_.unlock();
        return nullptr;
    }
    if (found == pending_.end() || !found->second.ready) {
        pendingMutex_.unlock();
        return nullptr;
    }
    ReflectedObject* object = found->second.object;
    pending_.erase(found);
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
            MutexLock pending(&pendingMutex_);
            for (const auto& record : pending_) {
                if (!record.second.requested) ids.push_back(record.first);
            }
        }
        if (ids.empty()) return;
        for (InstanceId id : ids) {
            if (isStopLoading()) return;
            if (loadOrTakePendingById(id) != nullptr) continue;
            // A placeholder that no longer reads (its file went, it was
            // excluded, or its id was destroyed) is given up, so the passes end.
            MutexLock pending(&pendingMutex_);
            auto found = pending_.find(id);
            if (found != pending_.end()) {
                found->second.requested = 1;
                if (!found->second.failed) failPending(found->second, "it cannot be read");
            }
        }
    }
}

void ObjectFileManagerBase::integrationPass() {
    LoadIntegrationQueue queue;
    queue.initBuckets(kMemSerialization);
    for (const auto& record : pending_) {
        // Only what was read comes alive (a failed placeholder was reported when it failed).
        if (record.second.ready && !record.second.failed) {
            queue.add(record.second.object);
        } else if (record.second.object != nullptr) {
            if (!record.second.failed) {
                PendingObjectRecord unread = record.second;
                failPending(unread, "it was never read");
            }
            unreadObjects_.push_back(record.second.object);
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
    MutexLock pending(&pendingMutex_);
    while (!pending_.empty()) {
        readPlaceholders();
        integrationPass();
    }
}

void ObjectFileManagerBase::filterLoadedIds(InstanceId* ids, int32_t count) {
    DynamicArray<InstanceId> pendingIds(kMemSerialization);
    {
        MutexLock pending(&pendingMutex_);
        pendingIds.reserve(static_cast<uint32_t>(pending_.size()));
        for (const auto& record : pending_) pendingIds.push_back(record.first);
    }
    std::sort(pendingIds.begin(), pendingIds.end());
    for (int32_t i = 0; i < count; ++i) {
        if (std::binary_search(pendingIds.begin(), pendingIds.end(), ids[i])) ids[i] = 0;
    }
    MutexLock hold(&objectRegistryLock());
    removeRegisteredIds(ids, count);
}

void ObjectFileManagerBase::advanceProgress(LoadProgress* progress) {
    if (progress != nullptr) progress->advance();
}

void ObjectFileManagerBase::callProgress(LoadProgress* progress, ReflectedObject* object) {
    if (progress != nullptr) progress->notifyLoaded(object);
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
        if (!readStoredObject(id, fileIndex, pathId, true, &object)) continue;
        callProgress(progress, object);
    }
    readPlaceholders();
}

int32_t ObjectFileManagerBase::loadFileObjects(const char* path, const int64_t* pathIds, InstanceId* instanceIds,
                                               int32_t count, bool useRange, LoadProgress* progress) {
    MutexLock main(&mainMutex_);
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
    if (useRange) {
        const int64_t largest = list.empty() ? -1 : *std::max_element(list.begin(), list.end());
        InstanceId first = 0;
        InstanceId last = 0;
        useRange = remapper_->reserveRange(largest, fileIndex, &first, &last);
    }
    for (int32_t i = 0; i < count; ++i) instanceIds[i] = remapper_->getOrCreateId(fileIndex, list[i]);
    if (!useRange) filterLoadedIds(instanceIds, count);

    {
        // Room for the batch's records up front, so the table does not grow step by step.
        MutexLock pending(&pendingMutex_);
        pending_.resize(pending_.size() + static_cast<size_t>(count));
    }
    {
        // The whole batch reads this file: a load asked for meanwhile is refused.
        CurrentReadFile reading(&currentReadFile_, fileIndex);
        for (int32_t i = 0; i < count; ++i) {
            if (isStopLoading()) break;
            advanceProgress(progress);
            if (instanceIds[i] == 0) continue;
            ReflectedObject* object = nullptr;
            if (!readStoredObject(instanceIds[i], fileIndex, list[i], !useRange, &object)) continue;
            callProgress(progress, object);
        }
    }
    readPlaceholders();
    if (useRange) remapper_->clearRange();
    return 0;
}

int32_t ObjectFileManagerBase::loadWholeFile(const char* path) {
    MutexLock main(&mainMutex_);
    LoadProgress progress;
    const int32_t result = loadFileObjects(path, nullptr, nullptr, -1, false, &progress);
    MutexLock pending(&pendingMutex_);
    if (!pending_.empty()) integrationPass();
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
    MutexLock pending(&pendingMutex_);
    auto found = pending_.find(id);
    return found != pending_.end() && !found->second.failed ? found->second.object : nullptr;
}

ReflectedObject* ObjectFileManagerBase::pendingObjectIfReady(InstanceId id) {
    MutexLock pending(&pendingMutex_);
    auto found = pending_.find(id);
    return found != pending_.end() && found->second.ready && !found->second.failed ? found->second.object : nullptr;
}

void ObjectFileManagerBase::queuePendingObjects(const InstanceId* ids, int32_t count, LoadIntegrationQueue& queue) {
    MutexLock pending(&pendingMutex_);
    queue.reserve(static_cast<uint32_t>(count > 0 ? count : 0));
    for (int32_t i = 0; i < count; ++i) {
        auto found = pending_.find(ids[i]);
        if (found == pending_.end()) continue;
        if (found->second.failed || !found->second.ready) {
            if (!found->second.failed) failPending(found->second, "it was never read");
            dropFailedPending(found);
            continue;
        }
        if (found->second.object != nullptr) queue.add(found->second.object);
        pending_.erase(found);
    }
}

void ObjectFileManagerBase::queuePendingIdsForIntegration(IntegrationIdSink& sink) {
    MutexLock pending(&pendingMutex_);
    LoadIntegrationQueue queue;
    queue.initBuckets(kMemSerialization);
    for (const auto& record : pending_) queue.add(record.second.object);
    for (int32_t b = 0; b < kIntegrationBucketCount; ++b) {
        for (const LoadIntegrationQueue::Entry& entry : queue.bucket(b)) sink.pushIntegrationId(entry.instanceId);
    }
}

}  // namespace engine
