// The manager's two input queues: systems whose albedo and emission must be
// rendered (pendingInputSystems, step 4 of the update) and systems whose new
// inputs must be handed to the library (uploadSystems, step 5). The rendering
// itself is the inputs' (GIInputServices).

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "gi/data/GISystemRuntime.h"
#include "gi/library/GIUpdateManager.h"
#include "gi/manager/GIManager.h"
#include "gi/workers/GICommands.h"
#include "renderers/RendererBase.h"

namespace engine::gi {
namespace {

// Shared by the whole process and empty until setGIInputServices is called. The functions below
// test a callback before calling it and treat a missing one as a failure.
GIInputServices gInputServices;

// Returns a pointer into the scene's settings, which own the record, or null when there are no
// settings.
SceneGIDescription* sceneDescription() {
    SceneTextureSettings* settings = getSceneTextureSettings();
    return settings ? &settings->embeddedRecord() : nullptr;
}

// The system entry whose object records hold the first record of this instance id.
const GISystemEntry* systemOfObject(const SceneGIDescription& description, int32_t instanceId,
                                    const GIObjectRecord** outRecord) {
    // Id 0 means no object; setRendererEmission passes it for a null renderer.
    if (instanceId == 0) return nullptr;
    for (const GISystemEntry& system : description.systems) {
        for (int32_t i = 0; i < system.placementCount; ++i) {
            const int32_t index = system.firstPlacement + i;
            // Ends only this system's range; the search goes on with the next system.
            if (index < 0 || index >= description.rendererPlacements.size()) break;
            const GIObjectRecord& record = description.rendererPlacements[index];
            if (objectKeyOf(record) != instanceId) continue;
            if (outRecord) *outRecord = &record;
            return &system;
        }
    }
    return nullptr;
}

// The key the library knows a renderer's instance by: the first word of its placement hash.
uint32_t rendererKeyOf(const GIObjectRecord& record) {
    uint32_t key = 0;
    // Copied bytewise, as the hash is stored as a byte array, so the key's value follows the
    // platform's byte order.
    std::memcpy(&key, record.placementHash.bytes, sizeof(key));
    return key;
}

}  // namespace

void setGIInputServices(const GIInputServices& services) { gInputServices = services; }
const GIInputServices& getGIInputServices() { return gInputServices; }

// Keeps the queues sorted and free of duplicates, so queuing a system twice still handles it once.
// The array must already be in hash128Less order, or the binary search may miss an existing key.
GISortedInsert insertSortedUnique(DynamicArray<Hash128>& keys, const Hash128& key) {
    const Hash128* found = std::lower_bound(keys.begin(), keys.end(), key, hash128Less);
    const int32_t position = static_cast<int32_t>(found - keys.begin());
    if (position < keys.size() && keys[position] == key) return {position, false};
    if (static_cast<uint32_t>(keys.size()) + 1 > keys.capacity()) {
        // Grows by half: a full array of 4 goes to 6. For capacities 0 and 1 half is 0, so the
        // maximum below supplies the one extra place.
        const uint32_t grown = keys.capacity() + keys.capacity() / 2;
        keys.reserve(std::max(grown, static_cast<uint32_t>(keys.size()) + 1));
    }
    // Uses the index and not `found`, because reserve may have moved the elements and left that
    // pointer dangling.
    keys.insert(keys.begin() + position, key);
    return {position, true};
}

bool GIManager::refreshObjectInputs(int32_t instanceId) {
    SceneGIDescription* description = sceneDescription();
    if (!description || instanceId == 0) return false;
    const GISystemEntry* system = systemOfObject(*description, instanceId, nullptr);
    if (!system) return false;
    // Only queues the system; the rendering happens in refreshPendingInputs. An object that
    // belongs to no system returns false above and leaves the queue as it was.
    insertSortedUnique(pendingInputSystems, systemHashOf(*system));
    return true;
}

bool GIManager::refreshRegionInputs(int32_t instanceId, const float* rectangle) {
    SceneGIDescription* description = sceneDescription();
    int32_t first = 0;
    int32_t columns = 0;
    int32_t rows = 0;
    // Without a rectangle, or for an object that is not split into a grid, the whole object is
    // refreshed instead.
    if (!description || !rectangle || !findSplitObject(*description, instanceId, &first, &columns, &rows)) {
        GINotificationInterface& slot = *this;
        return slot.refreshObjectInputs(instanceId);
    }
    auto range = [](float start, float size, int32_t count, int32_t* outBegin, int32_t* outEnd) {
        // The rectangle is x, y, width, height as fractions of the object. Rounding outwards takes
        // in partly covered cells: start 0.25 and size 0.5 over 10 columns give 2.5 and 7.5, so
        // columns 2 to 7.
        const float begin = std::floor(start * static_cast<float>(count));
        const float end = std::ceil((start + size) * static_cast<float>(count));
        // Clamped as floats first: a huge or NaN rectangle stays inside the grid.
        *outBegin = static_cast<int32_t>(std::clamp(begin, 0.0f, static_cast<float>(count)));
        *outEnd = static_cast<int32_t>(std::clamp(end, 0.0f, static_cast<float>(count)));
        if (std::isnan(begin) || std::isnan(end)) *outBegin = *outEnd = 0;
    };
    int32_t columnBegin = 0, columnEnd = 0, rowBegin = 0, rowEnd = 0;
    range(rectangle[0], rectangle[2], columns, &columnBegin, &columnEnd);
    range(rectangle[1], rectangle[3], rows, &rowBegin, &rowEnd);
    for (int32_t row = rowBegin; row < rowEnd; ++row) {
        for (int32_t column = columnBegin; column < columnEnd; ++column) {
            // The systems of a split object lie row by row from `first`: with first 10 and 4
            // columns, row 2 column 1 is 10 + 8 + 1 = 19. The sum is 64-bit so that it cannot wrap
            // before the range check.
            const int64_t index = static_cast<int64_t>(first) + static_cast<int64_t>(row) * columns + column;
            if (index < 0 || index >= description->systems.size()) continue;
            insertSortedUnique(pendingInputSystems, systemHashOf(description->systems[static_cast<int32_t>(index)]));
        }
    }
    // True even when the rectangle covers no cell and nothing was queued.
    return true;
}

void GIManager::refreshAllInputs() {
    for (auto& [id, system] : systemsById) insertSortedUnique(pendingInputSystems, id);
}

bool GIManager::setRendererEmission(void* renderer, const float* colour) {
    return setRendererEmissionById(renderer ? static_cast<RendererBase*>(renderer)->getInstanceId() : 0, colour);
}

bool GIManager::setRendererEmissionById(int32_t instanceId, const float* colour) {
    SceneGIDescription* description = sceneDescription();
    if (!description || !colour) return false;
    const GIObjectRecord* record = nullptr;
    const GISystemEntry* system = systemOfObject(*description, instanceId, &record);
    if (!system) return false;
    GISystemData* data = dataRegistry.findSystemData(dataHashOf(*system));
    if (!gInputServices.setSystemEmissionColor ||
        !gInputServices.setSystemEmissionColor(rendererKeyOf(*record), data, colour)) {
        return false;
    }
    // The colour goes straight to the system's data through the service, so the system skips the
    // render queue and only needs uploading.
    insertSortedUnique(uploadSystems, systemHashOf(*system));
    return true;
}

void GIManager::refreshPendingInputs() {
    const bool includeEmission = getSceneTextureSettings() && getSceneTextureSettings()->giSettings().realtimeGIEnabled;
    // Rendering may queue again (a material reporting its emission): walk a copy.
    DynamicArray<Hash128> pending(kMemProbeSets);
    // The swap empties the member, so systems queued during the loop wait for the next call. A
    // system whose rendering fails is not put back.
    pending.swap(pendingInputSystems);
    for (const Hash128& id : pending) {
        if (gInputServices.renderSystemInputs && gInputServices.renderSystemInputs(*this, id, includeEmission, false)) {
            insertSortedUnique(uploadSystems, id);
        }
    }
}

bool GIManager::uploadSystemInput(const Hash128& systemHash) {
    auto found = dataHashBySystem.find(systemHash);
    if (found == dataHashBySystem.end()) return false;
    GISystemData* data = dataRegistry.findSystemData(found->second);
    if (!data || !updateManager) return false;
    void* albedo = data->runtimeObject1();
    void* emission = data->runtimeObject2();
    void* state = data->runtimeObject0();
    // All four parts are needed below; a system lacking one is not sent.
    if (!albedo || !emission || !state || !data->recordV12) return false;
    // Both library calls must succeed before the command is posted, and the emission is combined
    // first because the command passes that same buffer on.
    if (!giLibraryPrepareInput() || !giLibraryCombineInput(state, data->recordV12, emission)) return false;
    GISetSystemInputCommand command(systemHash, &GISystem::setInput, albedo, emission);
    return postToUpdateThread(updateManager->updateThread(), command);
}

void GIManager::uploadPendingInputs() {
    if (uploadSystems.empty()) return;
    DynamicArray<Hash128> uploads(kMemProbeSets);
    // As with the render queue, the work is taken out first. A system that fails is reported and
    // dropped, so it has to be queued again to be retried.
    uploads.swap(uploadSystems);
    for (const Hash128& id : uploads) {
        if (uploadSystemInput(id)) continue;
        StdString text = formatString("GI: the new albedo and emission of system %s could not be handed to the library",
                                      hash128ToHexString(id).c_str());
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
    }
    // Counts batches, not systems: it rises by one for a non-empty queue, even if some uploads
    // failed.
    ++inputUpdateCount;
}

}  // namespace engine::gi
