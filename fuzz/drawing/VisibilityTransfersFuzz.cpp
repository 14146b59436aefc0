// Reads arbitrary bytes as the stored form of one of the four visibility
// classes (occlusion region, visibility gate, scene visibility settings,
// visibility data asset), natively or byte-swapped, then writes it again.
// Whatever the bytes, the read must end without a crash, an out-of-bounds
// access or an allocation the window could not pay for; an asset holds a
// handle only for data the service accepted, whose declared size is at most
// the stored blob.
//
// Input: one selector byte (bit 0: byte-swapped; bits 1-2: the class), then the stream.
// Seeds: the writer's streams of each class with every field set, the asset's
// with a blob from the visibility data writer.

#include <cstdint>
#include <vector>

#include "drawing/DrawingClasses.h"
#include "drawing/occlusion/OcclusionService.h"
#include "drawing/occlusion/VisibilityComponents.h"
#include "objects/StreamedReadFuzzing.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "occlusion/OcclusionDataWriter.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

enum Kind : uint8_t { kRegion, kGate, kSettings, kAsset };

void setUpOnce() {
    static bool done = [] {
        addDrawingClassRegistrations();
        addClassRegistrationFunction(&registerSceneVisibilitySettingsClass);
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        installOcclusionService();
        return true;
    }();
    (void)done;
}

ReflectedObject* createOf(Kind kind) {
    setUpOnce();
    const ClassDescriptor* type = kind == kRegion     ? OcclusionRegion::staticDescriptor()
                                  : kind == kGate     ? VisibilityGate::staticDescriptor()
                                  : kind == kSettings ? SceneVisibilitySettings::staticDescriptor()
                                                      : VisibilityDataAsset::staticDescriptor();
    ReflectedObject* object = createObjectOfClass(type, 0, kMemObjectCreation, kCreateRegisterLocked);
    object->resetToDefaults();
    return object;
}

}  // namespace

void writeFuzzSeeds() {
    auto* region = static_cast<OcclusionRegion*>(createOf(kRegion));
    region->regionSize = Vector3{2, 3, 4};
    region->regionFlag = 0;
    fuzz::addStreamSeeds("region", kRegion, region);
    auto* gate = static_cast<VisibilityGate*>(createOf(kGate));
    gate->open = 0;
    gate->gateCentre = Vector3{1, 2, 3};
    fuzz::addStreamSeeds("gate", kGate, gate);
    auto* settings = static_cast<SceneVisibilitySettings*>(createOf(kSettings));
    settings->sceneId.words[2] = 7;
    settings->visibilityData.instanceId = region->getInstanceId();
    settings->staticRenderers.push_back(ObjectReference{region->getInstanceId()});
    settings->gates.push_back(ObjectReference{gate->getInstanceId()});
    fuzz::addStreamSeeds("settings", kSettings, settings);
    auto* asset = static_cast<VisibilityDataAsset*>(createOf(kAsset));
    asset->setName("data");
    OcclusionDataDescription data;
    data.staticTable = {1, 0};
    data.gateTable = {2};
    const std::vector<uint8_t> blob = writeOcclusionData(data);
    asset->setData(blob.data(), static_cast<uint32_t>(blob.size()));
    SceneVisibilityRecord record;
    record.rendererCount = 2;
    record.gateCount = 1;
    asset->sceneRecords.push_back(record);
    fuzz::addStreamSeeds("asset", kAsset, asset);
    for (ReflectedObject* object : {static_cast<ReflectedObject*>(region), static_cast<ReflectedObject*>(gate),
                                    static_cast<ReflectedObject*>(settings), static_cast<ReflectedObject*>(asset)}) {
        destroyObjectIgnoringFiles(object);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool swapped = (data[0] & 1) != 0;
    const Kind kind = static_cast<Kind>((data[0] >> 1) & 3);
    DynamicArray<uint8_t> bytes = fuzz::inputBytes(data + 1, size - 1);
    ReflectedObject* object = createOf(kind);
    fuzz::readStreamedThenWrite(object, bytes, swapped);
    if (kind == kAsset) {
        auto* asset = static_cast<VisibilityDataAsset*>(object);
        if (asset->dataHandle != 0) ENGINE_FUZZ_CHECK(getOcclusionService()->getDataSize(asset->dataHandle) <= size);
    }
    destroyObjectIgnoringFiles(object);
    return 0;
}
