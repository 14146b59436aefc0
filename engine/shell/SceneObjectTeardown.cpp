// The destruction of every object at shut-down, in passes: scene roots that
// nobody protects, then every remaining root, then (under the object lock)
// plain objects that nobody protects, every plain object, the global
// managers from the last slot down to slot 1, and last whatever is left, the
// application settings among it; then the screenshot writer is joined.
//
// Destroying one object may destroy others, so each pass works on a fresh list
// of instance ids and resolves every id again just before it acts.

#include "capture/Screenshot.h"
#include "core/containers/DynamicArray.h"
#include "core/log/CallbackHub.h"
#include "core/services/ServiceSlots.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/textures/targets/GrabPasses.h"
#include "loading/RenderTargetPool.h"
#include "loading/SceneUnloading.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/ManagerBase.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectFileManager.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/transform/TransformComponent.h"
#include "shell/EngineEntry.h"
#include "shell/splash/SplashScreen.h"

namespace engine {

namespace {

// The callback hub's list fired between the third and the fourth pass.
constexpr uint32_t kAfterPlainObjectsDestroyedList = 16;
// Slot 0, the application settings, is left to the last pass.
constexpr int32_t kLastManagerSlot = kGlobalManagerSlotCount - 1;

bool isProtected(const ReflectedObject& object) { return (object.getFlags() & kObjectProtectedBit) != 0; }
bool isManager(const ReflectedObject& object) { return object.isDerivedFrom(*ManagerBase::staticDescriptor()); }

// Calls `act` for every object of the type that still resolves when its turn comes.
template <typename Act>
void forEachObjectOfType(const ClassDescriptor* type, Act&& act) {
    DynamicArray<InstanceId> ids(kMemSmallArray);
    collectInstanceIdsOfType(type, ids, false);
    for (InstanceId id : ids) {
        if (ReflectedObject* object = findLiveObject(id)) act(*object);
    }
}

// The object leaves the map and is destroyed and freed at once, without checks.
// The caller holds the object lock.
void deleteObjectImmediately(ReflectedObject& object) { destroyObjectUnlocked(&object); }

void destroyRootEntities(bool keepProtected) {
    forEachObjectOfType(GameEntity::staticDescriptor(), [keepProtected](ReflectedObject& object) {
        if (object.isPersistent()) return;
        auto& entity = static_cast<GameEntity&>(object);
        const TransformComponent* transform = entity.getTransform();
        const bool isRoot = transform == nullptr || transform->getParent() == nullptr;
        if (keepProtected ? isProtected(object) || !isRoot : transform == nullptr || !isRoot) return;
        destroyObjectChecked(&object, false);
    });
}

void deletePlainObjects(bool keepProtected) {
    forEachObjectOfType(ReflectedObject::staticDescriptor(), [keepProtected](ReflectedObject& object) {
        if (isManager(object) || (keepProtected && isProtected(object))) return;
        deleteObjectImmediately(object);
    });
}

void deleteGlobalManagers() {
    ObjectFileManager* files = getObjectFileManager();
    for (int32_t slot = kLastManagerSlot; slot >= 1; --slot) {
        ReflectedObject* manager = getGlobalManager(slot);
        if (manager == nullptr) continue;
        if (files != nullptr) files->forgetInstance(manager->getInstanceId(), 0);
        deleteObjectImmediately(*manager);
        setGlobalManager(slot, nullptr);
    }
}

}  // namespace

void destroyAllSceneObjects() {
    CallbackHub& hub = getCallbackHub();
    hub.destroyingSceneObjects().invokeAllWithoutArgs();
    // Pass A: roots nobody protects, and entities without a transform.
    destroyRootEntities(true);
    // Pass B: every root that is left, protected or not.
    destroyRootEntities(false);

    lockObjectRegistry();
    if (ShutdownHookInterface* teardown = getShutdownHookInterface()) teardown->onDestroyAllObjects();
    if (RenderTargetPool* pool = getRenderTargetPool()) pool->releaseAll();
    // The pool destroyed the grab textures with the rest.
    forgetGrabTextures();
    clearActiveShaderState();
    // Pass C: plain objects nobody protects.
    deletePlainObjects(true);
    hub.list(kAfterPlainObjectsDestroyedList).invokeAllWithoutArgs();
    // Pass D: every plain object.
    deletePlainObjects(false);
    deleteGlobalManagers();
    // Pass E: whatever is left, the application settings among it.
    const ReflectedObject* settings = getGlobalManager(0);
    forEachObjectOfType(ReflectedObject::staticDescriptor(), [settings](ReflectedObject& object) {
        if (&object == settings) setGlobalManager(0, nullptr);
        deleteObjectImmediately(object);
    });
    // A screenshot still being written finishes before the process goes on down.
    joinScreenshotWriter();
    // The splash's settings and material are gone: a later start begins it afresh.
    resetSplash();
    unlockObjectRegistry();
    // Materials that outlived the passes let go of their tables and recorded states.
    releaseAllMaterialGpuState();
}

}  // namespace engine
