/*
 * Fills the global manager slots from a settings file, then loads the objects of a resources file.
 * Both passes turn a slot into a local id, resolve that to an object and check its class before
 * the slot table is written. The core pass stops at the first slot that fails, while the later
 * pass clears such a slot and goes on. The hook has to be set before the later pass reaches its
 * resources step.
 */
#include "objects/files/SettingsManagers.h"

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "objects/files/ObjectFileManagerBase.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/ReflectedObject.h"
#include "objects/model/TypeRegistry.h"

namespace engine {

namespace {

// The name serves only the error text; the class check uses the descriptor registered for the
// slot.
struct CoreSlot {
    int32_t slot;
    const char* expectedClass;
};
// In the order they are loaded.
constexpr CoreSlot kCoreSlots[] = {
    {0, kClassNameApplicationSettings}, {1, kClassNameInputAxisManager},     {10, kClassNameBuildConfiguration},
    {6, kClassNameDefaultShaderTable},  {11, kClassNameQualityLevelManager}, {19, kClassNameSceneLoadMethodTable},
};
constexpr int32_t kStoredManagerSlots = 24;

SceneManagementIdsHook gSceneManagementIdsHook = nullptr;

EngineString toText(const StdString& text) { return EngineString(text.c_str(), text.size()); }

// Id 0 stands for no object, so null covers both an id that was not found and one that does not
// resolve.
ReflectedObject* resolveStored(ObjectFileManagerBase& manager, const char* path, int64_t localId) {
    const InstanceId id = manager.instanceIdForFileObject(path, localId);
    return id != 0 ? resolveInstanceId(id) : nullptr;
}

// A null descriptor gives false, so an unregistered class never lets an object through.
bool isOfClass(const ReflectedObject* object, const ClassDescriptor* expected) {
    return object != nullptr && expected != nullptr && object->isDerivedFrom(*expected);
}

}  // namespace

void setSceneManagementIdsHook(SceneManagementIdsHook hook) { gSceneManagementIdsHook = hook; }

EngineString loadCoreManagersFromSettingsFile(const char* path) {
    ObjectFileManagerBase* manager = getObjectFileRegistry();
    if (manager == nullptr) return EngineString("The settings cannot be loaded: there is no object-file manager");
    for (const CoreSlot& core : kCoreSlots) {
        ReflectedObject* object = resolveStored(*manager, path, core.slot + 1);
        const ClassDescriptor* expected = getGlobalManagerExpectedClass(core.slot);
        if (!isOfClass(object, expected)) {
            // Users cast what a slot holds to its class: a wrong object is never left in it.
            setGlobalManager(core.slot, nullptr);
            // The class is tested first: when both pointers are null, the text names the
            // unregistered class and not the object.
            const char* problem = expected == nullptr  ? "its class is not registered"
                                  : object == nullptr ? "the object is missing"
                                                      : "the object is of another class";
            return toText(formatString("The settings file '%s' has no %s for manager slot %d: %s", path,
                                       core.expectedClass, core.slot, problem));
        }
        setGlobalManager(core.slot, object);
    }
    return EngineString();
}

EngineString loadRemainingManagers(const char* path, const char* resourcesPath, uint32_t slotMask) {
    ObjectFileManagerBase* manager = getObjectFileRegistry();
    if (manager == nullptr) return EngineString("The settings cannot be loaded: there is no object-file manager");
    for (int32_t slot = 0; slot < kStoredManagerSlots; ++slot) {
        // With mask 0x12 only slots 1 and 4 pass, read from local ids 2 and 5. A bit set for a
        // core slot binds that slot again.
        if ((slotMask & (1u << slot)) == 0) continue;
        const ClassDescriptor* expected = getGlobalManagerExpectedClass(slot);
        // This skip leaves the slot as it was, whereas a missing object below sets it to null
        // without a report.
        if (expected == nullptr) continue;
        ReflectedObject* object = resolveStored(*manager, path, slot + 1);
        if (object != nullptr && !isOfClass(object, expected)) {
            StdString text = formatString("The settings file '%s' holds an object of class '%s' for manager slot %d, "
                                          "which expects '%s'; the slot stays empty",
                                          path, object->getClassName(), slot, expected->name);
            reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, object->getInstanceId());
            object = nullptr;
        }
        setGlobalManager(slot, object);
    }

    ReflectedObject* asset = resolveStored(*manager, resourcesPath, 1);
    const ClassDescriptor* assetClass = findClassById(kClassIdSceneManagementAsset);
    // The slots are already bound by now, so a failure from here on does not undo them.
    if (!isOfClass(asset, assetClass) || gSceneManagementIdsHook == nullptr) {
        return toText(formatString("The resources file '%s' lacks its scene management asset", resourcesPath));
    }
    DynamicArray<InstanceId> ids(kMemFrame);
    gSceneManagementIdsHook(asset, ids);
    {
        // The inner block ends the progress object's life before the whole-file load starts.
        LoadProgress progress;
        manager->loadObjectsById(ids.data(), ids.size(), &progress);
    }
    // Any nonzero result counts as failure.
    if (manager->loadWholeFile(resourcesPath) != 0) {
        return toText(formatString("The objects of the resources file '%s' could not be loaded", resourcesPath));
    }
    return EngineString();
}

}  // namespace engine
