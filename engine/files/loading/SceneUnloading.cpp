/*
 * Takes down the objects of the current scenes and runs the steps that follow a scene's
 * activation. Unloading gathers entity ids first and destroys by id afterwards, so each object is
 * looked up again right before it goes. The scene list is emptied after the entities, and the
 * callbacks run last. Objects of a single object file take a separate path, through the file
 * registry's record of ids and under the object registry's lock.
 */
#include "files/loading/SceneUnloading.h"

#include "core/log/CallbackHub.h"
#include "core/log/Report.h"
#include "core/services/HighResolutionClock.h"
#include "files/loading/LoadSceneOperation.h"
#include "files/loading/SceneActivationServices.h"
#include "files/loading/SceneList.h"
#include "objects/files/ObjectFileManagerBase.h"
#include "objects/model/EntityOperations.h"
#include "objects/model/GameEntity.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/ScheduledCallManager.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/transform/TransformComponent.h"

namespace engine {

namespace {

constexpr uint32_t kCallbackListAfterSceneReplacedObjects = 3;
constexpr uint32_t kCallbackListAfterSceneActivated = 8;
constexpr uint32_t kActivationScheduledCallMask = 16;
constexpr double kNanosecondsPerMillisecond = 1.0e6;

// An entity without a transform has no parent to ask for, so it counts as a root.
bool isRoot(GameEntity& entity) {
    TransformComponent* transform = entity.getTransform();
    return transform == nullptr || transform->getParent() == nullptr;
}

}  // namespace

void collectUnprotectedEntityIds(DynamicArray<InstanceId>& out) {
    DynamicArray<ReflectedObject*> entities(kMemSmallArray);
    collectObjectsOfType(GameEntity::staticDescriptor(), entities, false);
    for (ReflectedObject* object : entities) {
        // Either bit alone is enough to keep an entity out of the list.
        if ((object->getFlags() & (kObjectPersistentBit | kObjectProtectedBit)) == 0) {
            out.push_back(object->getInstanceId());
        }
    }
}

void unloadCurrentSceneObjects() {
    const int64_t start = getHighResolutionTicks();
    DynamicArray<InstanceId> ids(kMemSmallArray);
    collectUnprotectedEntityIds(ids);
    for (InstanceId id : ids) {
        ReflectedObject* object = findLiveObject(id);
        // Destroying an earlier entity can end a later one in the list, so the id is resolved
        // again, and the type is checked before the cast.
        if (object == nullptr || !object->isDerivedFrom(*GameEntity::staticDescriptor())) continue;
        if (isRoot(*static_cast<GameEntity*>(object))) destroyObjectChecked(object, true);
    }
    // Takes what the root pass left, such as an unprotected child whose parent is persistent: it
    // is no root, so the first loop passes over it.
    for (InstanceId id : ids) {
        if (ReflectedObject* object = findLiveObject(id)) destroyObjectChecked(object, true);
    }
    if (SceneList* list = getSceneList()) list->unloadAll();
    getCallbackHub().list(kCallbackListAfterSceneReplacedObjects).invokeAllWithoutArgs();
    const double milliseconds =
        static_cast<double>(ticksToNanoseconds(getHighResolutionTicks() - start)) / kNanosecondsPerMillisecond;
    logMessagef("Unloaded the previous scenes' objects in %.2f ms", static_cast<float>(milliseconds));
}

// The activation services must be installed by now; the setup manager and the scheduled calls may
// be absent.
void finishSceneActivation() {
    getCallbackHub().list(kCallbackListAfterSceneActivated).invokeAllWithoutArgs();
    SceneActivationServices* services = getSceneActivationServices();
    services->releaseUnusedRenderTargets(0);
    services->notifyDeviceSceneActivated();
    clearReportOnce();
    services->collectScriptGarbage();
    services->runPreRenderUpdates();
    if (ReflectedObject* manager = getGlobalManager(kSceneSetupManagerSlot)) manager->finishSetup(kSetupAfterCreation);
    if (ScheduledCallManager* calls = getScheduledCallManager()) calls->runDueCalls(kActivationScheduledCallMask);
    services->applyCurrentQualityLevel(-1, false);
}

void unloadObjectFileObjects(const char* path) {
    ObjectFileRegistry* files = getObjectFileRegistry();
    if (files == nullptr || path == nullptr) return;
    InstanceIdSet ids;
    files->collectFileIds(path, ids);
    // One lock spans the whole loop, so each lookup and the destruction after it happen under the
    // same hold.
    lockObjectRegistry();
    for (InstanceId id : ids) destroyObjectUnlocked(findLiveObject(id));
    unlockObjectRegistry();
    // Comes last because the ids above were read from this same record.
    files->forgetFileIds(path);
}

}  // namespace engine
