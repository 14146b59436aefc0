#include "loading/LoadSceneOperation.h"

#include "core/log/CallbackHub.h"
#include "core/log/Report.h"
#include "loading/GeneratedMaterialManager.h"
#include "loading/LoadedDataIntegration.h"
#include "loading/PathRegistry.h"
#include "loading/SceneActivationServices.h"
#include "loading/SceneList.h"
#include "loading/SceneManagementAsset.h"
#include "loading/SceneUnloading.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/MessageDescriptor.h"
#include "objects/files/LoadProgress.h"
#include "objects/files/ObjectFileManagerBase.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/ReflectedObject.h"
#include "objects/model/TypeRegistry.h"
#include "objects/serialize/ReferenceRemapper.h"

namespace engine {

namespace {

// The protection mark of objects that survive a scene switch (flags-word bit 15).
constexpr uint32_t kProtectedAuxBit = 0x8000u >> kObjectAuxFlagsShift;

// The queue's entries bucket by bucket, the objects of those a few ahead fetched meanwhile.
template <typename Visit>
void forEachQueued(LoadIntegrationQueue& queue, Visit&& visit) {
    for (int32_t bucket = 0; bucket < kIntegrationBucketCount; ++bucket) {
        const DynamicArray<LoadIntegrationQueue::Entry>& entries = queue.bucket(bucket);
        for (int32_t i = 0; i < entries.size(); ++i) {
            queue.fetchAhead(bucket, i);
            visit(entries[i]);
        }
    }
}

// Enters every queued object into the instance-id map under the id it was
// loaded with, which the queue's entries and every reference to it hold.
void registerAllInstances(LoadIntegrationQueue& queue) {
    lockObjectRegistry();
    forEachQueued(queue, [](const LoadIntegrationQueue::Entry& entry) {
        if (entry.object != nullptr) entry.object->registerWithInstanceIdUnlocked();
    });
    unlockObjectRegistry();
}

enum class SceneClassKind : uint8_t { globalManager, preloadedAsset, own };

// The kind of each class met, remembered in a small table; a class beyond its
// room is judged anew each time (only a scene of very many classes gets there).
class SceneClassKinds {
public:
    explicit SceneClassKinds(const ClassDescriptor* globalManager) : globalManager_(globalManager) {}

    SceneClassKind kindOf(const ClassDescriptor* type) {
        for (int32_t i = 0; i < count_; ++i) {
            if (types_[i] == type) return kinds_[i];
        }
        const SceneClassKind kind = judge(type);
        if (count_ < kRoom) {
            types_[count_] = type;
            kinds_[count_] = kind;
            ++count_;
        }
        return kind;
    }

private:
    static constexpr int32_t kRoom = 32;

    SceneClassKind judge(const ClassDescriptor* type) const {
        if (type != nullptr && globalManager_ != nullptr && type->isDerivedFrom(*globalManager_)) {
            return SceneClassKind::globalManager;
        }
        return LoadSceneOperation::isPreloadedAssetClass(type) ? SceneClassKind::preloadedAsset
                                                               : SceneClassKind::own;
    }

    const ClassDescriptor* globalManager_;
    const ClassDescriptor* types_[kRoom] = {};
    SceneClassKind kinds_[kRoom] = {};
    int32_t count_ = 0;
};

}  // namespace

LoadSceneOperation::LoadSceneOperation(MemoryLabel label, SceneEntry* scene, const char* sceneFilePath,
                                       int32_t mode, bool blocking)
    : AsyncLoadOperation(label), scene_(scene), sceneFilePath_(sceneFilePath != nullptr ? sceneFilePath : ""),
      mode_(mode), blocking_(blocking ? 1 : 0) {
    if (scene_ != nullptr) scene_->retain();
    queue_.initBuckets(kMemSerialization);
}

LoadSceneOperation::~LoadSceneOperation() {
    destroyQueuedObjects();
    if (scene_ != nullptr) scene_->release();
    queue_.freeBuckets();
}

void LoadSceneOperation::destroyQueuedObjects() {
    if (queueFinished_ != 0) return;
    queueFinished_ = 1;
    // Objects nothing set up are not in the instance-id map; freed with the queue they would leak.
    forEachQueued(queue_, [](const LoadIntegrationQueue::Entry& entry) {
        if (entry.object != nullptr) destroyObjectIgnoringFiles(entry.object);
    });
    queue_.freeBuckets();
}

bool LoadSceneOperation::isPreloadedAssetClass(const ClassDescriptor* type) {
    if (type == nullptr) return true;
    // Shaders are the third family: costly to set up, and the materials of the
    // same file must find them integrated (they integrate a bucket earlier).
    // Generator packages come with the materials too: a generated material's
    // set-up links its package, which must be integrated by then (it shares
    // the material's bucket and comes first by its lower id).
    for (ClassId family : {kClassIdMaterialAsset, kClassIdSpriteAsset, kClassIdShaderAsset, kClassIdTextureBase,
                           kClassIdMeshAsset, kClassIdGeneratorPackage}) {
        const ClassDescriptor* base = findClassById(family);
        if (base != nullptr && type->isDerivedFrom(*base)) return true;
    }
    return false;
}

void LoadSceneOperation::collectPreloadIds(DynamicArray<InstanceId>& out) {
    if (scene_ == nullptr || scene_->assetPackagePath().empty()) return;
    ObjectFileRegistry* files = getObjectFileRegistry();
    if (files == nullptr) return;
    const InstanceId id = files->instanceIdForFileObject(scene_->assetPackagePath().c_str(), 1);
    if (id == 0) return;
    ReflectedObject* object = findLiveObjectLocked(id);
    if (object == nullptr) object = files->loadOrTakePendingById(id);
    if (object == nullptr || !object->isDerivedFrom(*SceneManagementAsset::staticDescriptor())) return;
    const auto* asset = static_cast<const SceneManagementAsset*>(object);
    asset->appendPreloadIds(out);
    if (PathRegistry* registry = getPathRegistry()) {
        const InternedStringVector& names = asset->dependencyNames();
        const InternedString* first = names.empty() ? nullptr : names.data();
        registry->sortIntoLoadOrder(nullptr, {first, first != nullptr ? first + names.size() : nullptr}, false, out);
    }
}

void LoadSceneOperation::collectSceneObjects(DynamicArray<int64_t>& pathIds, DynamicArray<int32_t>& ownPositions) {
    ObjectFileRegistry* files = getObjectFileRegistry();
    if (files == nullptr) return;
    DynamicArray<int64_t> listed(kMemSerialization);
    DynamicArray<const ClassDescriptor*> classes(kMemSerialization);
    files->listObjectsWithClasses(sceneFilePath_.c_str(), listed, classes);
    const ClassDescriptor* globalManager = findClassById(kClassIdGlobalManagerBase);
    // A scene holds few classes, many objects of each: every class is judged once.
    SceneClassKinds kinds(globalManager);
    pathIds.reserve(static_cast<uint32_t>(pathIds.size() + listed.size()));
    ownPositions.reserve(static_cast<uint32_t>(ownPositions.size() + listed.size()));
    for (int32_t i = 0; i < listed.size(); ++i) {
        const ClassDescriptor* type = i < classes.size() ? classes[i] : nullptr;
        const SceneClassKind kind = kinds.kindOf(type);
        if (kind == SceneClassKind::globalManager) continue;
        if (kind == SceneClassKind::own) ownPositions.push_back(pathIds.size());
        pathIds.push_back(listed[i]);
    }
}

void LoadSceneOperation::executeOnLoadingThread() {
    if (GeneratedMaterialManager* materials = getGeneratedMaterialManager()) materials->incrementLoadCounter();
    ObjectFileRegistry* files = getObjectFileRegistry();
    if (files == nullptr) {
        reportError("A scene load found no object-file manager; the scene is empty", 0, __FILE__, __LINE__,
                    kReportError, 0);
        setProgress(kLoadedFraction);
        return;
    }
    DynamicArray<InstanceId> preload(kMemJobs);
    collectPreloadIds(preload);

    files->lock();
    EngineString problem = files->describeOpenFailure(sceneFilePath_.c_str());
    files->unlock();
    if (!problem.empty()) reportError(problem.c_str(), 0, __FILE__, __LINE__, kReportError, 0);

    DynamicArray<int64_t> pathIds(kMemSerialization);
    DynamicArray<int32_t> ownPositions(kMemSerialization);
    collectSceneObjects(pathIds, ownPositions);
    // Read by the main thread once the background part is done.
    fileOutcome_ = !problem.empty()  ? SceneEntry::FileOutcome::failed
                   : pathIds.empty() ? SceneEntry::FileOutcome::notAScene
                                     : SceneEntry::FileOutcome::loaded;

    LoadProgress progress;
    progress.target = &progress_;
    progress.scale = kLoadedFraction;
    progress.total = static_cast<float>(pathIds.size() + preload.size());
    progress.addCallback(&AsyncLoadOperation::onObjectLoaded, &rings());

    files->loadObjectsById(preload.data(), preload.size(), &progress);
    preload = DynamicArray<InstanceId>(kMemJobs);

    const StdString& packagePath = scene_->assetPackagePath();
    if (!packagePath.empty()) files->loadFileObjects(packagePath.c_str(), nullptr, nullptr, -1, false, &progress);
    files->integrateAllPending(rings());

    files->lock();
    DynamicArray<InstanceId> instanceIds(kMemSerialization);
    instanceIds.resize(pathIds.size());
    if (!pathIds.empty()) {
        // A range of ids of their own: the scene's objects are instances, not records of
        // the file (not persistent), so they join the scene's roots and a replacing load
        // destroys them.
        files->loadFileObjects(sceneFilePath_.c_str(), pathIds.data(), instanceIds.data(), pathIds.size(), true,
                               &progress);
    }
    if (!pathIds.empty()) files->queueBatchObjects(ownPositions.data(), ownPositions.size(), queue_);
    files->integrateAllPending(rings());
    files->closeFile(sceneFilePath_.c_str(), true);
    if (!packagePath.empty() && !files->hasNameEntry(packagePath.c_str())) files->closeFile(packagePath.c_str(), true);
    files->unlock();
    setProgress(kLoadedFraction);
}

bool LoadSceneOperation::integrateStep(int32_t budgetMilliseconds) {
    const bool done = AsyncLoadOperation::integrateStep(budgetMilliseconds);
    if (done && getState() == kAsyncOperationBackgroundDone && seenDone_ == 0) {
        seenDone_ = 1;
        return false;
    }
    return done;
}

void LoadSceneOperation::completeOnMainThread() {
    if (scene_ != nullptr) scene_->setFileOutcome(fileOutcome_);
    SceneList* list = getSceneList();
    if (list != nullptr) list->pushIntegrating(scene_);
    rings().release();
    switch (mode_) {
        case kSceneLoadReplace:
        case kSceneLoadReplaceQuiet:
            activateLoadedScene();
            if (mode_ == kSceneLoadReplaceQuiet) {
                if (ReflectedObject* manager = getGlobalManager(kSceneSetupManagerSlot)) {
                    manager->finishSetup(kSetupAfterCreation);
                }
            }
            break;
        case kSceneLoadAdd:
        case kSceneLoadAddSecond:
            registerAllInstances(queue_);
            finishLoadedObjects();
            break;
        default:
            // Modes 3 and 4 set nothing up: their objects go with the queue below.
            break;
    }
    if (list != nullptr) list->popIntegrating();
    if (scene_ != nullptr) {
        scene_->release();
        scene_ = nullptr;
    }
    destroyQueuedObjects();
    setProgress(kAsyncOperationFinalProgress);
}

void LoadSceneOperation::activateLoadedScene() {
    SceneList* list = getSceneList();
    DynamicArray<InstanceId> kept(kMemSmallArray);
    if (list != nullptr) list->collectKeptObjects(kept);
    DynamicArray<ReflectedObject*> marked(kMemSmallArray);
    for (InstanceId id : kept) {
        ReflectedObject* object = resolveInstanceId(id);
        if (object == nullptr || (object->getAuxFlags() & kProtectedAuxBit) != 0) continue;
        object->setAuxFlags(object->getAuxFlags() | kProtectedAuxBit);
        marked.push_back(object);
    }
    SceneActivationServices* services = getSceneActivationServices();
    services->notifyScenesReplaced();
    unloadCurrentSceneObjects();
    for (ReflectedObject* object : marked) object->setAuxFlags(object->getAuxFlags() & ~kProtectedAuxBit);

    registerAllInstances(queue_);
    finishLoadedObjects();
    finishSceneActivation();
    if (mode_ != kSceneLoadReplaceQuiet) {
        MessageArgument argument{messages::SceneLoadedMessage.argumentClass,
                                 static_cast<uintptr_t>(static_cast<uint32_t>(scene_->indexKey())), 0};
        broadcastMessageToActiveEntities(messages::SceneLoadedMessage, argument);
    }
    getCallbackHub().list(0).invokeAllWithoutArgs();
    services->markSceneLoaded();
}

void LoadSceneOperation::finishLoadedObjects() {
    scene_->setUpPerSceneManagers(&queue_);
    if (mode_ != kSceneLoadAdd && mode_ != kSceneLoadAddSecond) scene_->installPerSceneManagers();
    CallbackHub& hub = getCallbackHub();
    hub.asyncLoadFirst().invokeAll<int32_t, LoadIntegrationQueue*, int32_t>(scene_->handle(), &queue_, mode_);
    queue_.processSorted();
    hub.asyncLoadSecond().invokeAll<int32_t, LoadIntegrationQueue*, int32_t>(scene_->handle(), &queue_, mode_);
    // Set up and in the map: the queue no longer owns them.
    queueFinished_ = 1;
}

}  // namespace engine
