#pragma once
// The object registry: the map from instance id to live object under the
// global object lock, and the operations that create objects of a class,
// destroy them, resolve ids (loading stored objects through the object-file
// manager), list the objects of a class and its descendants.
//
// Threads: the lock guards the map and every registration and unregistration.
// Plain resolution, collection and isObjectAvailable read the map without it:
// use them where no other thread can change the map (the main thread while no
// loading thread registers objects) or with the lock held; the Locked forms
// take it themselves. Lock order: the object-file manager's mutexes first.
//
// Failures: null objects are ignored by every destruction; unknown ids resolve
// to null; an id that is already mapped to another object is reported and the
// map keeps its entry.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/sync/Mutex.h"
#include "objects/model/ClassDescriptor.h"
#include "objects/model/InstanceId.h"
#include "objects/model/InstanceIdIndex.h"
#include "objects/model/InstanceIdMap.h"

namespace engine {

class ReflectedObject;

Mutex& objectRegistryLock();
void lockObjectRegistry();
void unlockObjectRegistry();

// The counter minus 2. Call with the lock held, or before other threads exist.
InstanceId nextInstanceId();
// The same under the lock, for ids that name no object (scene handles).
InstanceId allocateInstanceId();

// A new object of the class, or null (null or abstract descriptor, no memory).
// With an id: stored in the object and registered by mode (kCreateRegisterLocked,
// kCreateRegisterUnlocked, kCreateWithoutRegistering); without one (0): always
// registered with a new id, under the lock unless the mode is kCreateRegisterUnlocked.
// finishSetup is not called: the caller calls it once the fields are in place.
ReflectedObject* createObjectOfClass(const ClassDescriptor* descriptor, InstanceId id, MemoryLabel label,
                                     int32_t mode);

// The ordinary way to destroy an object: a persistent one is first forgotten by
// the object-file manager (and excluded from its file), outside the lock.
void destroyObject(ReflectedObject* object);
// For callers that hold the lock.
void destroyObjectUnlocked(ReflectedObject* object);
// Does not tell the object-file manager.
void destroyObjectIgnoringFiles(ReflectedObject* object);
// The manager forgets the id's mapping first (the file keeps the object), then a
// live object under the id is destroyed.
void destroyObjectByInstanceId(InstanceId id);

// What resolveInstanceId does when the map has no live object for the id, and
// for loadDirectly.
ReflectedObject* resolveInstanceIdSlowPath(InstanceId id, bool loadDirectly);

// The live object of an id, else a stored one loaded through the object-file
// manager. With loadDirectly the manager resolves it under the lock. A live
// object costs one look-up in the map's index and no allocation.
inline ReflectedObject* resolveInstanceId(InstanceId id, bool loadDirectly = false) {
    if (!loadDirectly) {
        if (ReflectedObject* live = gInstanceIdIndex.find(id)) return live;
        // A run-time object that is not in the map is gone.
        if (id <= 0) return nullptr;
    }
    return resolveInstanceIdSlowPath(id, loadDirectly);
}
// Looks the id up under the lock; with loadDirectly a missing object is only
// taken from the manager's objects read and not yet integrated.
ReflectedObject* resolveInstanceIdLocked(InstanceId id, bool loadDirectly);
// Null for 0 and negative ids; a positive id asks the object-file manager.
ReflectedObject* loadObjectForInstanceId(InstanceId id);
bool isObjectAvailable(InstanceId id);
// The live object of an id, never loading; null when none. Reads the map as
// plain resolution does.
ReflectedObject* findLiveObject(InstanceId id);
// Counts every object that has left the instance-id map. Code that holds
// object pointers across calls which may destroy objects compares two readings:
// unchanged, every pointer it holds is still alive; changed, it finds its
// objects again by id. Any thread may read it.
uint32_t objectUnregistrationCount();
// After such a change: the object of `id` when it is still `object` (under the
// registry's lock; never loading), else null. `object` is not dereferenced.
ReflectedObject* refindLiveObject(InstanceId id, const void* object);

// Objects matching `type` (of it or a derived class), in bucket order or by
// ascending id when sorted.
void collectObjectsOfType(const ClassDescriptor* type, DynamicArray<ReflectedObject*>& out, bool sorted);
void collectInstanceIdsOfType(const ClassDescriptor* type, DynamicArray<InstanceId>& out, bool sorted);
// Ids of objects matching any of the types: at least one, the list ended by a
// null descriptor pointer. Each object is listed once; never sorted.
void collectInstanceIdsOfTypes(DynamicArray<InstanceId>& out, const ClassDescriptor* type, ...);
// The objects themselves, by the same rules.
void collectObjectsOfTypes(DynamicArray<ReflectedObject*>& out, const ClassDescriptor* type, ...);
// Sets each id that has a live object to 0, so that only ids of gone objects remain.
void removeRegisteredIds(InstanceId* ids, int32_t count);

// Bit 0: immediate destruction requests are refused. Bit 2: post-load
// integration is finishing a bucket. Plain words.
constexpr uint32_t kRestrictImmediateDestruction = 0x1;
constexpr uint32_t kRestrictIntegratingBucket = 0x4;
uint32_t getObjectRestrictionFlags();
// Returns the previous word.
uint32_t setObjectRestrictionFlags(uint32_t flags);

// Called with the id of every object being unregistered; an extension point for
// code outside the engine core. Null by default.
using ObjectDestroyedHook = void (*)(InstanceId id);
void setObjectDestroyedHook(ObjectDestroyedHook hook);

// The calling thread's transfer marker, 0 unless code outside the engine core
// sets it while it transfers an object.
uintptr_t getThreadLoadContext();
void setThreadLoadContext(uintptr_t value);
// finishSetup with the calling thread's load context cleared for the call.
void callFinishSetupOutsideLoadContext(ReflectedObject* object, int32_t mode);

// The registry's module initialiser and shutdown: the type registry with
// ReflectedObject registered, the map, the listener pool. Calling init again
// while it is initialised does nothing. Shutdown destroys no live object.
void initObjectRegistry();
void shutdownObjectRegistry();

// Diagnostics: the map's bucket count and entry count (0 without a map).
size_t instanceIdMapBucketCount();
size_t instanceIdMapSize();

}  // namespace engine
