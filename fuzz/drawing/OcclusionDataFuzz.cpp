// Loads arbitrary bytes as visibility data through the occlusion service and,
// when they load, walks every table the header names: the static table, the
// gate bits built for a scene whose settings list two gates, gate changes at
// indices around the gate count, and the size the asset would write back.
// Whatever the bytes, a load must end without a crash or a read outside the
// copy; a loaded blob's tables lie inside its declared size, which is at most
// the bytes given.
//
// Input: one selector byte (bit 0: the gate set to change is closed, not
// opened), then the blob. The scene, its data asset and the gates are made
// once; each input becomes the asset's data.
// Seeds: the writer's blobs (plain, byte-swapped, with gates and cells, and
// the refused forms of the table checks).

#include <cstdint>
#include <string>
#include <vector>

#include "core/memory/Memory.h"
#include "drawing/DrawingClasses.h"
#include "drawing/occlusion/OcclusionData.h"
#include "drawing/occlusion/OcclusionService.h"
#include "drawing/occlusion/VisibilityComponents.h"
#include "loading/SceneEntry.h"
#include "loading/SceneList.h"
#include "objects/entities/EngineClasses.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "occlusion/OcclusionDataWriter.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

struct World {
    VisibilityDataAsset* asset = nullptr;
};

template <typename T>
T* make() {
    return static_cast<T*>(createObjectOfClass(T::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
}

World& world() {
    static World made = [] {
        World w;
        addDrawingClassRegistrations();
        addClassRegistrationFunction(&registerSceneVisibilitySettingsClass);
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        installOcclusionService();
        createSceneList();
        w.asset = make<VisibilityDataAsset>();
        SceneVisibilityRecord record;
        record.gateCount = 2;
        w.asset->sceneRecords.push_back(record);
        SceneEntry* scene = getSceneList()->createAndActivateEmptyScene();
        ReflectedObject* settings = resolveInstanceId(scene->perSceneManager(0));
        auto* visibility = static_cast<SceneVisibilitySettings*>(settings);
        visibility->visibilityData.instanceId = w.asset->getInstanceId();
        for (bool open : {true, false}) {
            auto* entity = make<GameEntity>();
            entity->setActiveFlag(true);
            auto* gate = make<VisibilityGate>();
            gate->open = open ? 1 : 0;
            entity->addComponent(gate);
            visibility->gates.push_back(ObjectReference{gate->getInstanceId()});
        }
        return w;
    }();
    return made;
}

void addBlobSeed(const char* name, const OcclusionDataDescription& data) {
    const std::vector<uint8_t> blob = writeOcclusionData(data);
    std::string seed(1, '\0');
    seed.append(reinterpret_cast<const char*>(blob.data()), blob.size());
    fuzz::addSeed(name, seed);
}

}  // namespace

void writeFuzzSeeds() {
    OcclusionDataDescription plain;
    plain.staticTable = {2, 0, 1};
    addBlobSeed("static-table", plain);
    OcclusionDataDescription gates = plain;
    gates.gateTable = {3, 4, 9, -1};
    gates.cellCount = 3;
    addBlobSeed("gates-and-cells", gates);
    OcclusionDataDescription swapped = gates;
    swapped.swapped = true;
    addBlobSeed("byte-swapped", swapped);
    OcclusionDataDescription noGateTable = gates;
    noGateTable.gateTableOffset = 0;
    addBlobSeed("gates-without-table", noGateTable);
    OcclusionDataDescription gatesPastEnd = gates;
    gatesPastEnd.gateCount = 0x10000000;
    addBlobSeed("gate-count-past-end", gatesPastEnd);
    OcclusionDataDescription newer = plain;
    newer.word0 = 0xD6000013u;
    addBlobSeed("newer-version", newer);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    World& w = world();
    OcclusionServiceInterface* service = getOcclusionService();
    w.asset->setData(data + 1, static_cast<uint32_t>(size - 1));
    const uintptr_t handle = w.asset->dataHandle;
    if (handle == 0) return 0;
    const uint32_t declared = service->getDataSize(handle);
    ENGINE_FUZZ_CHECK(declared <= size - 1);
    const int32_t statics = service->getStaticRendererCount(handle);
    int64_t sum = 0;
    for (int32_t i = 0; i < statics; ++i) sum += service->getStaticRendererTableIndex(handle, i);
    (void)sum;
    uint32_t* bits = service->buildGateStateBits(handle);
    const int32_t gates = getOcclusionGateCount(handle);
    for (int32_t index : {0, gates - 1, gates, -1}) {
        service->setGateState(handle, bits, index, (data[0] & 1) == 0);
    }
    if (bits != nullptr) memFree(bits, kMemOcclusion);
    w.asset->releaseData();
    return 0;
}
