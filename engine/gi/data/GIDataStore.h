#pragma once
// The GI data of the current scene: per GI system the six data assets the
// library needs and the runtime objects built from them, per probe set its two
// data assets, each keyed by its hash, and the sorted key sets that say which
// are registered and which are pending until the next merge.
//
// The store owns everything its entries point to. Main thread only; no lock.

#include <cstdint>
#include <map>

#include "core/hash/Hash128.h"
#include "core/memory/LabelAllocator.h"
#include "gi/data/GIDataFiles.h"
#include "gi/data/SortedKeySet.h"

namespace engine::gi {

struct Hash128Less {
    bool operator()(const Hash128& a, const Hash128& b) const { return hash128Less(a, b); }
};

class GISystemData {
public:
    GISystemData() = default;
    GISystemData(const GISystemData&) = delete;
    GISystemData& operator=(const GISystemData&) = delete;
    ~GISystemData();

    // The runtime fields: built on first use (buildSystemRuntime) when null;
    // null when the build failed.
    void* albedoInputBuffer();
    void* emissionInputBuffer();
    void* runtimeObject0();
    void* runtimeObject1();
    void* runtimeObject2();

    GIRecordV16* recordV16 = nullptr;
    void* sizedPayload = nullptr;
    GIRecordV37* recordV37 = nullptr;
    GIRecordV12* recordV12 = nullptr;
    GILibraryObject* libraryObject = nullptr;
    GICellGrid* cellGrid = nullptr;
    // Runtime part, see GISystemRuntime.h.
    void* albedoInput = nullptr;
    void* emissionInput = nullptr;
    void* runtimeObjects[3] = {nullptr, nullptr, nullptr};

private:
    void* field(void** slot);
};

struct GIProbeSetData {
    GIProbeSetData() = default;
    GIProbeSetData(const GIProbeSetData&) = delete;
    GIProbeSetData& operator=(const GIProbeSetData&) = delete;
    ~GIProbeSetData();

    GIRecordV30* recordV30 = nullptr;
    GIHashList* hashList = nullptr;
};

using GIKeySet = SortedKeySet<Hash128>;

class GIDataStore {
public:
    // Answers whether the GI manager still reports a system as live.
    using LivenessQuery = bool (*)(void* context, const Hash128& system);

    GIDataStore();
    GIDataStore(const GIDataStore&) = delete;
    GIDataStore& operator=(const GIDataStore&) = delete;
    ~GIDataStore();

    bool registerSystemRecordV16(const char* folder, const Hash128& hash);
    bool registerSystemSizedPayload(const char* folder, const Hash128& hash);
    bool registerSystemRecordV12(const char* folder, const Hash128& hash);
    // RecordV37, LibraryObject and CellGrid; the system becomes pending. A
    // failure removes the whole entry, kinds registered before included.
    bool registerSystemCore(const char* folder, const Hash128& hash);
    void unregisterSystem(const Hash128& hash);
    // RecordV30 and HashList; the probe set becomes pending, or is removed on failure.
    bool registerProbeSet(const char* folder, const Hash128& hash);
    void unregisterProbeSet(const Hash128& hash);

    GISystemData* findSystemData(const Hash128& hash);
    GIProbeSetData* findProbeSetData(const Hash128& hash);

    void mergePending();
    void dropSystemsNotIn(GIKeySet& wanted);
    void dropProbeSetsNotIn(GIKeySet& wanted);
    void purgeDeadSystems(LivenessQuery isLive, void* context);

    GIKeySet systemSet;
    GIKeySet pendingSystemSet;
    std::map<Hash128, GISystemData, Hash128Less, LabelAllocator<std::pair<const Hash128, GISystemData>, kMemProbeSets>>
        systemData;
    GIKeySet probeSetSet;
    GIKeySet pendingProbeSetSet;
    std::map<Hash128, GIProbeSetData, Hash128Less,
             LabelAllocator<std::pair<const Hash128, GIProbeSetData>, kMemProbeSets>>
        probeSetData;

private:
    bool registerSystemKind(GIDataKind kind, const char* folder, const Hash128& hash);
};

}  // namespace engine::gi
