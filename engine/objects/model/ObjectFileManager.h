#pragma once
// The object-file manager as the layers below it see it: the one registry of
// object files, which gives stored objects their instance ids, loads them on
// demand and forgets the ids of destroyed objects. Declarations only, so the
// object registry and the transfers call it; the manager itself is in files/.
//
// The manager is a singleton created at start-up once the data folder is known;
// until it is installed getObjectFileManager() answers null and callers skip
// their calls (positive ids then resolve to nothing).
//
// Threads: every operation takes the manager's main mutex unless noted. Lock
// order: the main mutex before the object registry's lock, never inside it.

#include <cstdint>

#include "core/log/Report.h"
#include "objects/model/InstanceId.h"

namespace engine {

class LoadedDataRings;
struct ClassDescriptor;
class ReflectedObject;
struct LoadProgress;

// A reference as object files store it: the file (0 the file itself, k its
// k-th external file) and the object's path id inside that file.
struct StoredObjectReference {
    int32_t fileId = 0;
    int64_t pathId = 0;
};

class ObjectFileManager {
public:
    // Called when an object is destroyed. Mode 1 also excludes the object from its
    // file so it is not loaded again; mode 0 only drops the id's mapping. A live
    // object that is not persistent is left alone.
    virtual void forgetInstance(InstanceId id, int32_t mode) = 0;
    // The object is in its file, not excluded, and of a registered concrete class.
    virtual bool hasStoredData(InstanceId id) = 0;
    // The class the manager records for a stored object's id, without loading
    // it; null for ids it does not know. The body serves managers that record none.
    virtual const ClassDescriptor* classOfStoredInstance(InstanceId id) {
        (void)id;
        return nullptr;
    }
    // Reads a live object again from its file, then runs its set-up as after a
    // load; false, reported, when no file holds the object. The body serves
    // managers that read no files.
    virtual bool reloadObject(ReflectedObject* object) {
        (void)object;
        reportError("This object-file manager cannot reload objects", 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    // An object read already and waiting for integration is taken; otherwise the
    // object is loaded from its file. Null when neither is possible.
    virtual ReflectedObject* takePendingOrLoad(InstanceId id) = 0;
    // Looks in the instance-id map under the registry's lock; loads when missing.
    virtual ReflectedObject* loadObjectById(InstanceId id) = 0;
    // An object read but not yet integrated, without loading; null otherwise.
    virtual ReflectedObject* pendingObjectIfReady(InstanceId id) = 0;
    // The id of object `pathId` of the file at `path`; 0 when the path cannot be registered.
    virtual InstanceId instanceIdForFileObject(const char* path, int64_t pathId) = 0;
    // For the object-reference transfers, under the main mutex the reader or
    // writer holds (no lock of their own). The id a stored reference of the
    // file being read names; 0 when it names nothing.
    virtual InstanceId resolveReferenceFromCurrentFile(const StoredObjectReference& reference) {
        (void)reference;
        return 0;
    }
    // The stored form of an id for the file being written; {0, 0} for 0 and for ids it does not know.
    virtual StoredObjectReference referenceForInstance(InstanceId id) {
        (void)id;
        return {};
    }

    // Background loading (the loading thread, loading/). The bodies here
    // serve until the concrete manager overrides them: nothing is loaded and
    // nothing is pending.
    //
    // Loads each listed object that is not loaded yet; loaded objects stay
    // pending. After every id the progress advances (LoadProgress::advance) and
    // each loaded object goes to the progress record's callbacks.
    virtual void loadObjectsById(const InstanceId* ids, int32_t count, LoadProgress& progress) {
        (void)ids;
        (void)count;
        (void)progress;
        reportError("This object-file manager cannot load objects by instance id", 0, __FILE__, __LINE__,
                    kReportError, 0);
    }
    // Appends the id of every pending object to the rings' id ring, in set-up
    // bucket order; the pending table is not changed.
    virtual void integrateAllPending(LoadedDataRings& rings) { (void)rings; }
    // Main thread, without waiting: true when the pending-table mutex was taken.
    virtual bool tryLockPendingTable() { return true; }
    // Called with the pending-table mutex held (tryLockPendingTable), and
    // releases it. A pending, loaded object leaves the table and finishes its
    // set-up (kSetupAfterLoad); null when there was nothing to integrate.
    virtual ReflectedObject* integratePendingObject(InstanceId id) {
        (void)id;
        return nullptr;
    }
    // Frees the reader and read buffer of every object file whose reader is not in use.
    virtual void releaseIdleReaders() {}

    // Where a stored object lies, for the load-order sort: the index of its
    // file and its path id inside it; false, outputs untouched, for an id no
    // file gave out.
    virtual bool fileAndLocalIdForInstance(InstanceId id, int32_t* fileIndex, int64_t* pathId) {
        (void)id;
        (void)fileIndex;
        (void)pathId;
        return false;
    }

protected:
    ~ObjectFileManager() = default;
};

// Null before the manager is created and after it is destroyed.
ObjectFileManager* getObjectFileManager();
// Called by the manager as it is created (with itself) and destroyed (with null).
void installObjectFileManager(ObjectFileManager* manager);

}  // namespace engine
