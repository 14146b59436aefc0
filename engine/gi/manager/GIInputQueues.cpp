// The GI manager's input queues: the systems whose albedo and emission must
// be drawn again (pendingInputSystems) and the systems whose new inputs must
// reach the library (uploadSystems), and the notification slot's operations
// that fill them. A renderer's emission colour goes straight into its
// system's encoded emission, so it needs no drawing, only an upload.

#include <algorithm>
#include <cstring>

#include "gi/data/GISystemRuntime.h"
#include "gi/library/GIUpdateManager.h"
#include "gi/manager/GIManager.h"
#include "math/ColorSpace.h"
#include "objects/model/ReflectedObject.h"

namespace engine::gi {

GISortedInsert insertSortedUnique(DynamicArray<Hash128>& keys, const Hash128& key) {
    const Hash128* found = std::lower_bound(keys.begin(), keys.end(), key, hash128Less);
    const int32_t position = static_cast<int32_t>(found - keys.begin());
    if (position < keys.size() && keys[position] == key) return {position, false};
    if (static_cast<uint32_t>(keys.size()) + 1 > keys.capacity()) {
        const uint32_t grown = keys.capacity() + keys.capacity() / 2;
        keys.reserve(std::max(grown, static_cast<uint32_t>(keys.size()) + 1));
    }
    keys.insert(keys.begin() + position, key);
    return {position, true};
}

namespace {

SceneGIDescription* inputDescription() {
    SceneTextureSettings* settings = getSceneTextureSettings();
    return settings ? &settings->embeddedRecord() : nullptr;
}

// The renderer key of an object record: the first word of its placement hash.
uint32_t rendererKeyOf(const GIObjectRecord& record) {
    uint32_t key = 0;
    std::memcpy(&key, record.placementHash.bytes, sizeof(key));
    return key;
}

// The object record of a renderer's instance id; null for 0 or an unknown id.
const GIObjectRecord* objectRecordById(const SceneGIDescription& description, int32_t instanceId) {
    if (instanceId == 0) return nullptr;
    for (const GIObjectRecord& record : description.rendererPlacements) {
        if (objectKeyOf(record) == instanceId) return &record;
    }
    return nullptr;
}

}  // namespace

bool setSystemEmissionColor(uint32_t rendererKey, GISystemData* data, const float* colour) {
    if (!data || !colour) return false;
    void* inputState = data->runtimeObject0();
    void* emission = data->emissionInputBuffer();
    void* encodedEmission = data->runtimeObject2();
    const GIRecordV12* layout = data->recordV12;
    if (!inputState || !emission || !encodedEmission || !layout) return false;
    const float linear[4] = {gammaToLinear(colour[0]), gammaToLinear(colour[1]), gammaToLinear(colour[2]), colour[3]};

    const size_t scratchBytes = giLibraryInstanceEmissionScratchSize(layout);
    void* scratch = giLibraryAllocate(scratchBytes, 16, __FILE__, __LINE__, "instance emission");
    if (!scratch) return false;
    const bool begun = giLibraryBeginInstanceEmission(inputState, layout, rendererKey, kGIInstanceEmissionVector,
                                                      kGIInstanceEmissionVector, scratch);
    const bool set = begun && giLibrarySetInstanceEmission(inputState, layout, rendererKey, kGIInstanceEmissionVector,
                                                           kGIInstanceEmissionVector, scratch, linear);
    giLibraryFree(scratch, __FILE__, __LINE__, "instance emission");
    int32_t width = 0;
    int32_t height = 0;
    if (!set || !giSystemAtlasSize(*data, &width, &height)) return false;
    const GIInputImage image{emission, width, height, width * 4};
    return giLibraryEncodeEmission(inputState, layout, image, kGIEmissionScale, 1, encodedEmission);
}

void GIManager::setRendererEmission(void* renderer, const float* colour) {
    setRendererEmissionById(renderer ? static_cast<ReflectedObject*>(renderer)->getInstanceId() : 0, colour);
}

bool GIManager::setRendererEmissionById(int32_t instanceId, const float* colour) {
    SceneGIDescription* description = inputDescription();
    if (!description) return false;
    const GIObjectRecord* record = objectRecordById(*description, instanceId);
    if (!record || record->systemIndex < 0 || record->systemIndex >= description->systems.size()) return false;
    const GISystemEntry& entry = description->systems[record->systemIndex];
    GISystemData* data = dataRegistry.findSystemData(dataHashOf(entry));
    if (!setSystemEmissionColor(rendererKeyOf(*record), data, colour)) return false;
    insertSortedUnique(uploadSystems, systemHashOf(entry));
    return true;
}

void GIManager::refreshObjectInputs(int32_t instanceId) { queueObjectInputs(instanceId); }

bool GIManager::queueObjectInputs(int32_t instanceId) {
    SceneGIDescription* description = inputDescription();
    if (!description || instanceId == 0) return false;
    const GIObjectRecord* record = objectRecordById(*description, instanceId);
    if (!record || record->systemIndex < 0 || record->systemIndex >= description->systems.size()) return false;
    insertSortedUnique(pendingInputSystems, systemHashOf(description->systems[record->systemIndex]));
    return true;
}

void GIManager::refreshAllInputs() {
    for (auto& [id, system] : systemsById) insertSortedUnique(pendingInputSystems, id);
}

}  // namespace engine::gi
