/*
 * Takes down what scenes and asset collections leave in memory, and runs the steps that follow a
 * scene's activation. Replacing a scene destroys the unprotected entities, roots first, and then
 * has the scene list drop its scenes. Unloading a collection walks the directory of its container
 * twice, first to drop the objects or their ids and then to close the object files, before it lets
 * go of the container and its folder. Objects are mostly tracked by instance id, so that one
 * destroyed along the way is simply not found later.
 */
#include "loading/SceneUnloading.h"

#include "core/io/FileHelpers.h"
#include "core/log/CallbackHub.h"
#include "core/log/Report.h"
#include "core/services/HighResolutionClock.h"
#include "files/archives/ArchiveMountBackend.h"
#include "files/cache/FileCacheManager.h"
#include "files/containers/BlockCompressedReader.h"
#include "files/vfs/FileSystem.h"
#include "loading/ArchiveFolders.h"
#include "loading/AssetCollection.h"
#include "loading/LoadSceneOperation.h"
#include "loading/PathRegistry.h"
#include "loading/PreRenderUpdatesHook.h"
#include "loading/RenderTargetPool.h"
#include "loading/SceneActivationServices.h"
#include "loading/SceneList.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/ScheduledCallManager.h"
#include "objects/files/ObjectFileManagerBase.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/ScriptRuntimeServices.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/transform/TransformComponent.h"

namespace engine {

namespace {

constexpr uint32_t kCallbackListAfterSceneReplacedObjects = 3;
constexpr uint32_t kCallbackListAfterSceneActivated = 8;
constexpr uint32_t kActivationScheduledCallMask = 16;
constexpr double kNanosecondsPerMillisecond = 1.0e6;
bool isObjectFileEntry(const containers::DirectoryEntry& entry) {
    return (entry.flags & containers::kEntryObjectFile) != 0;
}

// An entity without a transform has no parent either, so it counts as a root.
bool isRoot(GameEntity& entity) {
    TransformComponent* transform = entity.getTransform();
    return transform == nullptr || transform->getParent() == nullptr;
}

}  // namespace

void collectUnprotectedEntityIds(DynamicArray<InstanceId>& out) {
    DynamicArray<ReflectedObject*> entities(kMemSmallArray);
    collectObjectsOfType(GameEntity::staticDescriptor(), entities, false);
    for (ReflectedObject* object : entities) {
        // Either bit alone is enough to keep an entity out of the list. Matching ids are appended
        // to whatever the array already holds.
        if ((object->getFlags() & (kObjectPersistentBit | kObjectProtectedBit)) == 0) {
            out.push_back(object->getInstanceId());
        }
    }
}

void unloadCurrentSceneObjects() {
    const int64_t start = getHighResolutionTicks();
    DynamicArray<InstanceId> ids(kMemSmallArray);
    collectUnprotectedEntityIds(ids);
    // Destroying one entity may take others with it, so every id is looked up again instead of
    // keeping pointers from the collection step.
    for (InstanceId id : ids) {
        ReflectedObject* object = findLiveObject(id);
        if (object == nullptr || !object->isDerivedFrom(*GameEntity::staticDescriptor())) continue;
        if (isRoot(*static_cast<GameEntity*>(object))) destroyObjectChecked(object, true);
    }
    // The second pass takes the entities that are still alive, such as children whose root was
    // protected and therefore not in the list.
    for (InstanceId id : ids) {
        if (ReflectedObject* object = findLiveObject(id)) destroyObjectChecked(object, true);
    }
    // The scenes go only after their entities, and the callbacks below run when both are done.
    if (SceneList* list = getSceneList()) list->unloadAll();
    getCallbackHub().list(kCallbackListAfterSceneReplacedObjects).invokeAllWithoutArgs();
    // 2,500,000 ns divided by 1.0e6 is logged as 2.50 ms.
    const double milliseconds =
        static_cast<double>(ticksToNanoseconds(getHighResolutionTicks() - start)) / kNanosecondsPerMillisecond;
    logMessagef("Unloaded the previous scenes' objects in %.2f ms\n", static_cast<float>(milliseconds));
}

// The activation callbacks run first, so the pool release and the script garbage collection come
// after whatever they let go of. The pool, script runtime, hook, setup manager and scheduled calls
// are optional, and each step is skipped when its service is absent.
void finishSceneActivation() {
    getCallbackHub().list(kCallbackListAfterSceneActivated).invokeAllWithoutArgs();
    SceneActivationServices* services = getSceneActivationServices();
    if (RenderTargetPool* pool = getRenderTargetPool()) pool->releaseUnused(0);
    services->notifyDeviceSceneActivated();
    clearReportOnce();
    if (ScriptRuntimeServices* scripts = getScriptRuntimeServices()) scripts->collectScriptGarbage();
    if (PreRenderUpdatesHook preRender = getPreRenderUpdatesHook()) preRender();
    if (ReflectedObject* manager = getGlobalManager(kSceneSetupManagerSlot)) manager->finishSetup(kSetupAfterCreation);
    if (ScheduledCallManager* calls = getScheduledCallManager()) calls->runDueCalls(kActivationScheduledCallMask);
    services->applyCurrentQualityLevel(-1, false);
}

void unloadObjectFileObjects(const char* path) {
    ObjectFileRegistry* files = getObjectFileRegistry();
    if (files == nullptr || path == nullptr) return;
    InstanceIdSet ids;
    // The ids must be gathered before forgetFileIds drops the file's entries. The registry lock is
    // taken once around the whole loop, which is why the loop uses the unlocked form of
    // destruction.
    files->collectFileIds(path, ids);
    lockObjectRegistry();
    for (InstanceId id : ids) destroyObjectUnlocked(findLiveObject(id));
    unlockObjectRegistry();
    files->forgetFileIds(path);
}

void unloadAssetCollection(AssetCollection* collection, bool destroyObjects) {
    if (collection == nullptr) return;
    // This comes before the reader check, so a collection refused below has already left the path
    // registry.
    if (PathRegistry* registry = getPathRegistry()) registry->removeCollection(collection);
    containers::BlockCompressedReader* reader = collection->archiveReader();
    if (reader == nullptr) {
        reportError("The asset collection was not loaded from a container and cannot be unloaded", 0, __FILE__,
                    __LINE__, kReportError, collection->getInstanceId());
        return;
    }
    // The collection is destroyed before its folder is dealt with, so everything needed from it
    // later is copied now.
    const StdString folder = collection->containerFolder();
    const bool cached = collection->folderIsCached();
    const bool temporary = collection->folderIsTemporary();
    const bool holdsMemoryUser = collection->holdsMemoryBackendUser();
    const containers::Directory& directory = reader->directory();
    // An empty directory or a null name gives an empty string. Otherwise the pointer refers to the
    // directory's own text and is valid only until the reader is released.
    const char* firstEntry = directory.empty() || directory[0].name.c_str() == nullptr ? "" : directory[0].name.c_str();
    ObjectFileRegistry* files = getObjectFileRegistry();
    // Joined as the path registry joins them, so the paths forgotten and
    // closed are the ones it opened.
    auto entryPath = [firstEntry](const containers::DirectoryEntry& entry) {
        return archiveEntryPath(firstEntry, entry.name.c_str() != nullptr ? entry.name.c_str() : "");
    };
    for (const containers::DirectoryEntry& entry : directory) {
        if (!isObjectFileEntry(entry)) continue;
        // The file's ids are forgotten either way; without destroyObjects the loaded objects
        // themselves stay alive.
        if (destroyObjects) {
            unloadObjectFileObjects(entryPath(entry).c_str());
        } else if (files != nullptr) {
            files->forgetFileIds(entryPath(entry).c_str());
        }
    }
    // Detached first, the reader outlives the collection object. Its directory is still walked
    // below, so its release has to follow the last use.
    collection->setArchiveReader(nullptr);
    destroyObjectByInstanceId(collection->getInstanceId());
    if (files != nullptr) {
        // A separate pass, so a file is closed only after the ids of all the container's files
        // were dropped and the collection is gone.
        for (const containers::DirectoryEntry& entry : directory) {
            if (isObjectFileEntry(entry)) files->closeFile(entryPath(entry).c_str(), true);
        }
    }
    // The mount is identified by the reader's address, so it is removed while the reader is still
    // held.
    if (archives::ArchiveMountBackend* mounts = archives::getArchiveMountBackend()) mounts->removeContainer(reader);
    reader->release();
    // A cached folder goes back to the download cache, which keeps it and
    // lets its lock go; the game's own container folder is never deleted.
    if (folder.empty()) return;
    // Cached is tested before temporary: a folder with both flags set is released to the cache and
    // not deleted.
    if (cached) {
        cache::getFileCacheManager()->releaseInUse(folder.c_str());
        return;
    }
    if (temporary) {
        // The container load operation marked its temporary folder in use.
        cache::getFileCacheManager()->releaseInUse(folder.c_str());
        deletePath(folder.c_str());
    }
    if (holdsMemoryUser) {
        if (vfs::FileSystem* fileSystem = vfs::getFileSystem()) fileSystem->releaseMemoryBackend();
    }
}

}  // namespace engine
