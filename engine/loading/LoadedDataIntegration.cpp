/*
 * Spends a time slice on the rings in two passes, uploads and then plain ids, and each entry goes
 * through the manager's pending table. An entry is consumed only after its integration, so every
 * early return leaves it at the head of its ring for the next call.
 */
#include "loading/LoadedDataIntegration.h"

#include "files/LoadedDataRings.h"
#include "loading/LoadingClock.h"
#include "loading/PendingUploadQueries.h"
#include "objects/model/ObjectFileManager.h"

namespace engine {

namespace {

// Integrates one id under the manager's pending table; false when the table is busy.
bool integrateOne(ObjectFileManager* manager, InstanceId id) {
    if (manager == nullptr) return true;  // nothing can be pending without a manager
    if (!manager->tryLockPendingTable()) return false;
    manager->integratePendingObject(id);  // releases the table
    return true;
}

}  // namespace

bool integrateLoadedData(LoadedDataRings& rings, int32_t budgetMilliseconds) {
    if (rings.isEmpty()) return true;
    const int64_t start = loadingTicks();
    ObjectFileManager* manager = getObjectFileManager();
    PendingUploadQueries* uploads = getPendingUploadQueries();
    // Whole milliseconds are compared: with a budget of 5 an entry still starts at 4.9 ms, which
    // counts as 4, and the slice overruns by what that entry takes.
    auto timeLeft = [&] { return loadingMillisecondsSince(start) < budgetMilliseconds; };

    while (timeLeft()) {
        const UploadRingEntry* entry = rings.peekUpload();
        if (entry == nullptr) break;
        if (uploads != nullptr && !uploads->isOtherFence(entry->uploadRecord, entry->fenceValue)) return false;
        if (!integrateOne(manager, entry->instanceId)) return false;
        rings.consumeUpload();
    }
    while (timeLeft()) {
        const int32_t* id = rings.peekId();
        if (id == nullptr) break;
        if (!integrateOne(manager, *id)) return false;
        rings.consumeId();
    }
    return rings.isEmpty();
}

}  // namespace engine
