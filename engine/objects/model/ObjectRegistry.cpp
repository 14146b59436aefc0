#include "objects/model/ObjectRegistry.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <functional>
#include <new>

#include "core/log/Report.h"
#include "core/services/ModuleTable.h"
#include "core/text/Format.h"
#include "objects/model/InstanceIdIndex.h"
#include "objects/model/ObjectEventListener.h"
#include "objects/model/ObjectFileManager.h"
#include "objects/model/ReflectedObject.h"
#include "objects/model/TypeRegistry.h"

namespace engine {

namespace {

// Starts where the first id handed out is -4: -1 and -2 are the map's own keys.
constexpr InstanceId kInstanceIdCounterStart = -2;
constexpr int32_t kObjectRegistryModuleOrder = 0;

Mutex gObjectRegistryLock;
InstanceId gInstanceIdCounter = kInstanceIdCounterStart;
uint32_t gObjectRestrictionFlags = 0;
ObjectDestroyedHook gObjectDestroyedHook = nullptr;
thread_local uintptr_t tThreadLoadContext = 0;

void initObjectRegistryModule(uint32_t) { initObjectRegistry(); }
void shutdownObjectRegistryModule(uint32_t) { shutdownObjectRegistry(); }
ModuleRegistrar gObjectRegistryModule(&initObjectRegistryModule, &shutdownObjectRegistryModule,
                                      kObjectRegistryModuleOrder, 0);

// The caller holds the lock. An id that is already mapped keeps its object.
void insertIntoMap(ReflectedObject* object) {
    InstanceId id = object->getInstanceId();
    if (gInstanceIdMap == nullptr || id == 0 || id == kInstanceIdEmptyKey || id == kInstanceIdDeletedKey) {
        StdString text = formatString("Object of class '%s' cannot be registered under instance id %d%s",
                                      object->getClassName(), id,
                                      gInstanceIdMap == nullptr ? ": the object registry is not initialised" : "");
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, id);
        return;
    }
    // The map's insert makes room for one more entry before it places the
    // entry (it grows before it inserts, never during the insert): a separate
    // resize to size + 1 would only run the same check twice.
    auto inserted = gInstanceIdMap->insert(std::make_pair(id, object));
    if (inserted.second) gInstanceIdIndex.insert(id, object);
    if (!inserted.second && inserted.first->second != object) {
        StdString text = formatString("Instance id %d is already registered to an object of class '%s'; the object of "
                                      "class '%s' is not registered under it",
                                      id, inserted.first->second != nullptr ? inserted.first->second->getClassName() : "",
                                      object->getClassName());
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, id);
    }
}

ReflectedObject* findLive(InstanceId id) { return gInstanceIdIndex.find(id); }

// The common tail of every destruction.
void deleteObject(ReflectedObject* object) {
    MemoryLabel label = object->getMemoryLabel();
    object->~ReflectedObject();
    memFree(object, label);
}

// Every live object in the map's order. The objects lie scattered while the
// map's buckets are read in a row: each object is fetched this many live
// entries before it is visited, so that the fetches overlap.
constexpr uint32_t kVisitReadAhead = 16;

// While the map holds fewer entries than one per this many buckets, reading
// every bucket costs more than finding the entries through the index and
// putting them in the map's order.
constexpr size_t kSparseVisitBucketsPerEntry = 64;

// The entries of a sparse map, each looked up in the map and visited in the
// order of their buckets: the order of a walk over the map. False (nothing
// visited) when the map is not sparse or the index does not hold its every id.
template <typename Visit>
bool forEachLiveObjectOfSparseMap(Visit& visit) {
    const size_t count = gInstanceIdMap->size();
    if (count * kSparseVisitBucketsPerEntry > gInstanceIdMap->bucket_count() || gInstanceIdIndex.size() != count) {
        return false;
    }
    using Entry = InstanceIdMap::value_type;
    DynamicArray<const Entry*> entries(kMemSmallArray);
    entries.reserve(uint32_t(count));
    gInstanceIdIndex.forEachEntry([&](InstanceId id, ReflectedObject*) {
        auto found = gInstanceIdMap->find(id);
        if (found != gInstanceIdMap->end()) entries.push_back(&*found);
    });
    if (size_t(entries.size()) != count) return false;
    // The buckets lie in one array, in the order a walk visits them.
    std::sort(entries.begin(), entries.end(), std::less<const Entry*>());
    for (const Entry* entry : entries) {
        if (entry->second != nullptr) visit(*entry->second);
    }
    return true;
}

template <typename Visit>
void forEachLiveObject(Visit&& visit) {
    if (gInstanceIdMap == nullptr) return;
    if (forEachLiveObjectOfSparseMap(visit)) return;
    ReflectedObject* ahead[kVisitReadAhead];
    uint32_t count = 0;
    for (auto& entry : *gInstanceIdMap) {
        ReflectedObject* object = entry.second;
        if (object == nullptr) continue;
        __builtin_prefetch(object);
        ReflectedObject*& slot = ahead[count % kVisitReadAhead];
        if (count >= kVisitReadAhead) visit(*slot);
        slot = object;
        ++count;
    }
    for (uint32_t i = count > kVisitReadAhead ? count - kVisitReadAhead : 0; i < count; ++i) {
        visit(*ahead[i % kVisitReadAhead]);
    }
}

}  // namespace

InstanceIdMap* gInstanceIdMap = nullptr;

namespace {
std::atomic<uint32_t> gUnregistrationCount{0};
}  // namespace

uint32_t objectUnregistrationCount() { return gUnregistrationCount.load(std::memory_order_acquire); }

ReflectedObject* refindLiveObject(InstanceId id, const void* object) {
    if (id == 0) return nullptr;
    MutexLock hold(&gObjectRegistryLock);
    ReflectedObject* live = findLive(id);
    return live == object ? live : nullptr;
}

Mutex& objectRegistryLock() { return gObjectRegistryLock; }
void lockObjectRegistry() { gObjectRegistryLock.lock(); }
void unlockObjectRegistry() { gObjectRegistryLock.unlock(); }

InstanceId nextInstanceId() {
    gInstanceIdCounter -= 2;
    return gInstanceIdCounter;
}

InstanceId allocateInstanceId() {
    MutexLock hold(&gObjectRegistryLock);
    return nextInstanceId();
}

void ReflectedObject::registerInstanceUnlocked() {
    instanceId_ = nextInstanceId();
    setClassIndexFromDescriptor();
    insertIntoMap(this);
}

void ReflectedObject::registerInstance() {
    MutexLock hold(&gObjectRegistryLock);
    registerInstanceUnlocked();
}

void ReflectedObject::registerWithInstanceId() {
    MutexLock hold(&gObjectRegistryLock);
    insertIntoMap(this);
}

void ReflectedObject::registerWithInstanceIdUnlocked() {
    setClassIndexFromDescriptor();
    insertIntoMap(this);
}

void ReflectedObject::unregisterInstance() {
    if (eventListeners_ != nullptr) {
        raiseObjectEvent(kObjectEventDestroying);
        releaseEventListeners();
    }
    // Only this object's own entry goes: an id another object holds stays mapped.
    if (gInstanceIdMap != nullptr) {
        auto found = gInstanceIdMap->find(instanceId_);
        if (found != gInstanceIdMap->end() && found->second == this) {
            gInstanceIdMap->erase(found);
            gInstanceIdIndex.erase(instanceId_);
        }
    }
    gUnregistrationCount.fetch_add(1, std::memory_order_acq_rel);
    if (gObjectDestroyedHook != nullptr) gObjectDestroyedHook(instanceId_);
    prepareForDestruction();
    instanceId_ = 0;
    if (scriptObject_ != nullptr) setScriptObject(nullptr);
}

void ReflectedObject::deleteUnregisteredObject() { deleteObject(this); }

ReflectedObject* createObjectOfClass(const ClassDescriptor* descriptor, InstanceId id, MemoryLabel label,
                                     int32_t mode) {
    if (descriptor == nullptr || descriptor->factory == nullptr) return nullptr;
    ReflectedObject* object = descriptor->factory(label, mode);
    if (object == nullptr) return nullptr;
    if (id != 0) {
        object->setInstanceId(id);
        object->setClassIndexFromDescriptor();
        if (mode == kCreateRegisterLocked) {
            object->registerWithInstanceId();
        } else if (mode == kCreateRegisterUnlocked) {
            object->registerWithInstanceIdUnlocked();
        }
    } else if (mode == kCreateRegisterUnlocked) {
        object->registerInstanceUnlocked();
    } else {
        object->registerInstance();
    }
    return object;
}

void destroyObject(ReflectedObject* object) {
    if (object == nullptr) return;
    if (object->isPersistent()) {
        // The manager takes its own mutex, which comes before the registry's lock.
        if (ObjectFileManager* manager = getObjectFileManager()) manager->forgetInstance(object->getInstanceId(), 1);
    }
    MutexLock hold(&gObjectRegistryLock);
    object->unregisterInstance();
    deleteObject(object);
}

void destroyObjectIgnoringFiles(ReflectedObject* object) {
    if (object == nullptr) return;
    MutexLock hold(&gObjectRegistryLock);
    object->unregisterInstance();
    deleteObject(object);
}

void destroyObjectUnlocked(ReflectedObject* object) {
    if (object == nullptr) return;
    object->unregisterInstance();
    deleteObject(object);
}

void destroyObjectByInstanceId(InstanceId id) {
    if (ObjectFileManager* manager = getObjectFileManager()) manager->forgetInstance(id, 0);
    if (gInstanceIdMap == nullptr) return;
    MutexLock hold(&gObjectRegistryLock);
    ReflectedObject* object = findLive(id);
    if (object == nullptr) return;
    object->unregisterInstance();
    deleteObject(object);
}

ReflectedObject* loadObjectForInstanceId(InstanceId id) {
    if (id <= 0) return nullptr;
    ObjectFileManager* manager = getObjectFileManager();
    return manager != nullptr ? manager->takePendingOrLoad(id) : nullptr;
}

ReflectedObject* resolveInstanceIdSlowPath(InstanceId id, bool loadDirectly) {
    if (!loadDirectly) return loadObjectForInstanceId(id);
    if (ObjectFileManager* manager = getObjectFileManager()) return manager->loadObjectById(id);
    MutexLock hold(&gObjectRegistryLock);
    return findLive(id);
}

ReflectedObject* resolveInstanceIdLocked(InstanceId id, bool loadDirectly) {
    if (!loadDirectly) return resolveInstanceId(id, false);
    ReflectedObject* object;
    {
        MutexLock hold(&gObjectRegistryLock);
        object = findLive(id);
    }
    if (object != nullptr) return object;
    ObjectFileManager* manager = getObjectFileManager();
    return manager != nullptr ? manager->pendingObjectIfReady(id) : nullptr;
}

ReflectedObject* findLiveObject(InstanceId id) { return findLive(id); }

bool isObjectAvailable(InstanceId id) {
    if (findLive(id) != nullptr) return true;
    ObjectFileManager* manager = getObjectFileManager();
    return manager != nullptr && manager->hasStoredData(id);
}

void collectObjectsOfType(const ClassDescriptor* type, DynamicArray<ReflectedObject*>& out, bool sorted) {
    if (type == nullptr) return;
    int32_t first = out.size();
    forEachLiveObject([&](ReflectedObject& object) {
        if (object.isDerivedFrom(*type)) out.push_back(&object);
    });
    if (sorted) {
        std::sort(out.begin() + first, out.end(), [](const ReflectedObject* a, const ReflectedObject* b) {
            return a->getInstanceId() < b->getInstanceId();
        });
    }
}

void collectInstanceIdsOfType(const ClassDescriptor* type, DynamicArray<InstanceId>& out, bool sorted) {
    if (type == nullptr) return;
    int32_t first = out.size();
    forEachLiveObject([&](ReflectedObject& object) {
        if (object.isDerivedFrom(*type)) out.push_back(object.getInstanceId());
    });
    if (sorted) std::sort(out.begin() + first, out.end());
}

namespace {

// Each live object that matches one of the types from `first` up to the null
// that ends the list, once.
template <typename Visit>
void visitObjectsOfTypes(const ClassDescriptor* first, va_list rest, Visit&& visit) {
    if (first == nullptr) return;
    DynamicArray<const ClassDescriptor*> types(kMemScratch);
    types.push_back(first);
    while (const ClassDescriptor* next = va_arg(rest, const ClassDescriptor*)) types.push_back(next);
    forEachLiveObject([&](ReflectedObject& object) {
        for (const ClassDescriptor* candidate : types) {
            if (object.isDerivedFrom(*candidate)) {
                visit(object);
                break;
            }
        }
    });
}

}  // namespace

void collectInstanceIdsOfTypes(DynamicArray<InstanceId>& out, const ClassDescriptor* type, ...) {
    va_list rest;
    va_start(rest, type);
    visitObjectsOfTypes(type, rest, [&](ReflectedObject& object) { out.push_back(object.getInstanceId()); });
    va_end(rest);
}

void collectObjectsOfTypes(DynamicArray<ReflectedObject*>& out, const ClassDescriptor* type, ...) {
    va_list rest;
    va_start(rest, type);
    visitObjectsOfTypes(type, rest, [&](ReflectedObject& object) { out.push_back(&object); });
    va_end(rest);
}

void removeRegisteredIds(InstanceId* ids, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (gInstanceIdIndex.find(ids[i]) != nullptr) ids[i] = 0;
    }
}

uint32_t getObjectRestrictionFlags() { return gObjectRestrictionFlags; }

uint32_t setObjectRestrictionFlags(uint32_t flags) {
    uint32_t previous = gObjectRestrictionFlags;
    gObjectRestrictionFlags = flags;
    return previous;
}

void setObjectDestroyedHook(ObjectDestroyedHook hook) { gObjectDestroyedHook = hook; }

uintptr_t getThreadLoadContext() { return tThreadLoadContext; }
void setThreadLoadContext(uintptr_t value) { tThreadLoadContext = value; }

void callFinishSetupOutsideLoadContext(ReflectedObject* object, int32_t mode) {
    uintptr_t saved = tThreadLoadContext;
    if (saved != 0) tThreadLoadContext = 0;
    object->finishSetup(mode);
    if (saved != 0) tThreadLoadContext = saved;
}

void initObjectRegistry() {
    if (gInstanceIdMap != nullptr) return;
    createTypeRegistry();
    createObjectEventListenerPool();
    // The map takes its bucket table when its empty key is set, and has no way
    // to say that the table could not be had: that is asked first.
    const size_t tableBytes = kInstanceIdMapInitialBuckets * sizeof(InstanceIdMap::value_type);
    void* table = memAllocate(tableBytes, alignof(InstanceIdMap::value_type), kMemHashMap, kAllocQuiet, ENGINE_MEM_SITE);
    void* block =
        table != nullptr
            ? memAllocate(sizeof(InstanceIdMap), alignof(InstanceIdMap), kMemObjectCreation, kAllocQuiet, ENGINE_MEM_SITE)
            : nullptr;
    if (table != nullptr) memFree(table, kMemHashMap);
    if (block == nullptr) {
        failModuleInitialization("the instance-id map could not be allocated: the system gave too little memory");
        return;
    }
    // The table sizes itself so that this many entries stay below its load factor.
    gInstanceIdMap = new (block) InstanceIdMap(kInstanceIdMapInitialBuckets / 2 - 1);
    gInstanceIdMap->set_empty_key(kInstanceIdEmptyKey);
    gInstanceIdMap->set_deleted_key(kInstanceIdDeletedKey);
    registerReflectedObjectClass();
}

void shutdownObjectRegistry() {
    if (gInstanceIdMap != nullptr) {
        gInstanceIdMap->~InstanceIdMap();
        memFree(gInstanceIdMap, kMemObjectCreation);
        gInstanceIdMap = nullptr;
    }
    gInstanceIdIndex.clear();
    destroyTypeRegistry();
    destroyObjectEventListenerPool();
}

size_t instanceIdMapBucketCount() { return gInstanceIdMap != nullptr ? gInstanceIdMap->bucket_count() : 0; }
size_t instanceIdMapSize() { return gInstanceIdMap != nullptr ? gInstanceIdMap->size() : 0; }

}  // namespace engine
