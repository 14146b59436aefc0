/*
 * Loads GI data files by folder and hash into map entries that own them, and keeps sorted key sets
 * beside the maps. Once a system's core kinds or both probe set kinds are loaded, the hash goes
 * into a pending set. mergePending moves pending hashes into the registered sets, and the drop
 * calls compare only those with a wanted set, so a hash still pending is not seen by them. The two
 * unregister methods keep map and sets in step.
 */
#include "gi/data/GIDataStore.h"

#include "gi/data/GISystemRuntime.h"

namespace engine::gi {

GISystemData::~GISystemData() {
    destroyGIDataAsset(GIDataKind::RecordV16, recordV16);
    destroyGIDataAsset(GIDataKind::SizedPayload, sizedPayload);
    destroyGIDataAsset(GIDataKind::RecordV37, recordV37);
    destroyGIDataAsset(GIDataKind::RecordV12, recordV12);
    destroyGIDataAsset(GIDataKind::LibraryObject, libraryObject);
    destroyGIDataAsset(GIDataKind::CellGrid, cellGrid);
    releaseSystemRuntime(*this);
}

// A null slot starts a build of the whole runtime part, not just this field. That build can also
// replace both input buffers, so buffer pointers fetched earlier must be fetched again. The slot
// stays null when its part could not be made.
void* GISystemData::field(void** slot) {
    if (!*slot) buildSystemRuntime(*this);
    return *slot;
}

void* GISystemData::albedoInputBuffer() { return field(&albedoInput); }
void* GISystemData::emissionInputBuffer() { return field(&emissionInput); }
void* GISystemData::runtimeObject0() { return field(&runtimeObjects[0]); }
void* GISystemData::runtimeObject1() { return field(&runtimeObjects[1]); }
void* GISystemData::runtimeObject2() { return field(&runtimeObjects[2]); }

GIProbeSetData::~GIProbeSetData() {
    destroyGIDataAsset(GIDataKind::RecordV30, recordV30);
    destroyGIDataAsset(GIDataKind::HashList, hashList);
}

GIDataStore::GIDataStore()
    : systemSet(kMemBookkeeping),
      pendingSystemSet(kMemBookkeeping),
      probeSetSet(kMemBookkeeping),
      pendingProbeSetSet(kMemBookkeeping) {}

GIDataStore::~GIDataStore() = default;

bool GIDataStore::registerSystemKind(GIDataKind kind, const char* folder, const Hash128& hash) {
    void* record = nullptr;
    // Loading comes before the entry is created or touched, so a file that does not load leaves
    // the data registered earlier as it was.
    if (!loadGIDataAsset(kind, &record, folder, hash, -1, false)) return false;
    GISystemData& entry = systemData.try_emplace(hash).first->second;
    void** slot = nullptr;
    switch (kind) {
        case GIDataKind::RecordV16: slot = reinterpret_cast<void**>(&entry.recordV16); break;
        case GIDataKind::SizedPayload: slot = &entry.sizedPayload; break;
        case GIDataKind::RecordV12: slot = reinterpret_cast<void**>(&entry.recordV12); break;
        case GIDataKind::RecordV37: slot = reinterpret_cast<void**>(&entry.recordV37); break;
        case GIDataKind::LibraryObject: slot = reinterpret_cast<void**>(&entry.libraryObject); break;
        case GIDataKind::CellGrid: slot = reinterpret_cast<void**>(&entry.cellGrid); break;
        default: destroyGIDataAsset(kind, record); return false;
    }
    // A second registration of the same kind replaces the record it loaded before.
    destroyGIDataAsset(kind, *slot);
    *slot = record;
    return true;
}

bool GIDataStore::registerSystemRecordV16(const char* folder, const Hash128& hash) {
    return registerSystemKind(GIDataKind::RecordV16, folder, hash);
}
bool GIDataStore::registerSystemSizedPayload(const char* folder, const Hash128& hash) {
    return registerSystemKind(GIDataKind::SizedPayload, folder, hash);
}
bool GIDataStore::registerSystemRecordV12(const char* folder, const Hash128& hash) {
    return registerSystemKind(GIDataKind::RecordV12, folder, hash);
}

bool GIDataStore::registerSystemCore(const char* folder, const Hash128& hash) {
    if (!registerSystemKind(GIDataKind::RecordV37, folder, hash)) return false;
    bool ok = registerSystemKind(GIDataKind::LibraryObject, folder, hash) &&
              registerSystemKind(GIDataKind::CellGrid, folder, hash);
    if (ok) {
        // Pending only with all three kinds loaded. A hash appended twice ends up once, since the
        // set drops repeated keys when it sorts.
        pendingSystemSet.append(hash);
        return true;
    }
    unregisterSystem(hash);
    return false;
}

// Erasing the entry runs its destructor, which frees the records and runtime objects. The hash is
// read again after the erase, so it must not refer to the key stored in the map. A set without the
// key is left unchanged.
void GIDataStore::unregisterSystem(const Hash128& hash) {
    systemData.erase(hash);
    systemSet.remove(hash);
    pendingSystemSet.remove(hash);
}

bool GIDataStore::registerProbeSet(const char* folder, const Hash128& hash) {
    void* record = nullptr;
    if (!loadGIDataAsset(GIDataKind::RecordV30, &record, folder, hash, -1, false)) return false;
    GIProbeSetData& entry = probeSetData.try_emplace(hash).first->second;
    destroyGIDataAsset(GIDataKind::RecordV30, entry.recordV30);
    entry.recordV30 = static_cast<GIRecordV30*>(record);
    void* list = nullptr;
    if (!loadGIDataAsset(GIDataKind::HashList, &list, folder, hash, -1, false)) {
        // This destroys the entry, so the reference to it must not be used afterwards.
        unregisterProbeSet(hash);
        return false;
    }
    destroyGIDataAsset(GIDataKind::HashList, entry.hashList);
    entry.hashList = static_cast<GIHashList*>(list);
    pendingProbeSetSet.append(hash);
    return true;
}

void GIDataStore::unregisterProbeSet(const Hash128& hash) {
    probeSetData.erase(hash);
    probeSetSet.remove(hash);
    pendingProbeSetSet.remove(hash);
}

GISystemData* GIDataStore::findSystemData(const Hash128& hash) {
    auto at = systemData.find(hash);
    return at == systemData.end() ? nullptr : &at->second;
}

GIProbeSetData* GIDataStore::findProbeSetData(const Hash128& hash) {
    auto at = probeSetData.find(hash);
    return at == probeSetData.end() ? nullptr : &at->second;
}

void GIDataStore::mergePending() {
    systemSet.takeAll(pendingSystemSet);
    probeSetSet.takeAll(pendingProbeSetSet);
}

void GIDataStore::dropSystemsNotIn(GIKeySet& wanted) {
    DynamicArray<Hash128> removed(kMemScratch);
    // With systemSet {A, B, C} and wanted {B, C, D}, removed receives A; D is not listed because
    // the added array is null. The hashes are collected first because unregisterSystem changes the
    // set being compared.
    diffSortedKeySets(systemSet, wanted, static_cast<DynamicArray<Hash128>*>(nullptr), &removed);
    for (const Hash128& hash : removed) unregisterSystem(hash);
}

void GIDataStore::dropProbeSetsNotIn(GIKeySet& wanted) {
    DynamicArray<Hash128> removed(kMemScratch);
    diffSortedKeySets(probeSetSet, wanted, static_cast<DynamicArray<Hash128>*>(nullptr), &removed);
    for (const Hash128& hash : removed) unregisterProbeSet(hash);
}

void GIDataStore::purgeDeadSystems(LivenessQuery isLive, void* context) {
    DynamicArray<Hash128> dead(kMemScratch);
    // Walks the map rather than the key sets, so pending and partly registered systems are checked
    // too. Without a query every system counts as dead. Erasing inside this loop would invalidate
    // its iterator, hence the separate list.
    for (const auto& [hash, data] : systemData) {
        if (!isLive || !isLive(context, hash)) dead.push_back(hash);
    }
    for (const Hash128& hash : dead) unregisterSystem(hash);
}

}  // namespace engine::gi
