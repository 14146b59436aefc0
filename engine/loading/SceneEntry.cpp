/*
 * Keeps one scene's root transforms in a circular list and the ids of its per-scene managers, and
 * frees the scene when its last reference goes. The links live inside the transforms, so linking
 * allocates nothing; a new root goes in right after the head, and walks follow the previous links
 * to visit roots in the order they were linked. setUpPerSceneManagers has to run before
 * installPerSceneManagers, which puts the managers into the global slots. Managers are resolved
 * from their ids at each use, so one destroyed elsewhere is noticed.
 */
#include "loading/SceneEntry.h"

#include <cstring>
#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "core/text/PathUtils.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/ManagerBase.h"
#include "objects/entities/TransformLinks.h"
#include "objects/entities/UnreferencedObjectCollection.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/LoadIntegrationQueue.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/ReflectedObject.h"

namespace engine {

namespace {

SceneRootLink* linkOf(TransformComponent& transform) { return &transform.sceneLink(); }

}  // namespace

SceneEntry::SceneEntry() : rootHead_{nullptr, nullptr, nullptr} {
    // An empty list is the head pointing at itself, so linking and unlinking need no null checks
    // and a walk ends when it meets the head again.
    rootHead_.next = &rootHead_;
    rootHead_.previous = &rootHead_;
    // The id counter is shared with the object registry, so the handle is drawn under the
    // registry's lock.
    lockObjectRegistry();
    handle_ = nextInstanceId();
    unlockObjectRegistry();
}

// The transforms may outlive the scene, so they are unlinked first; otherwise they would keep
// links into the freed head.
SceneEntry::~SceneEntry() { unlinkAllRootTransforms(); }

SceneEntry* SceneEntry::create() {
    void* block = memAllocate(sizeof(SceneEntry), alignof(SceneEntry), kMemScenes, 0, ENGINE_MEM_SITE);
    return new (block) SceneEntry();
}

void SceneEntry::release() {
    // fetch_sub returns the count before the subtraction: with two holders, the first call sees 2
    // and returns, the second sees 1 and destroys the scene.
    if (referenceCount_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    this->~SceneEntry();
    memFree(this, kMemScenes);
}

void SceneEntry::setPath(const char* path) {
    path_ = path != nullptr ? path : "";
    // "Levels/Cave.scene" gives the name "Cave". This overwrites a name given earlier, so setName
    // has to come after setPath.
    name_ = deletePathExtension(lastPathComponent(path_));
}

// Out of line: inlined into a caller with a short literal, GCC 12 reports a
// false overlap (-Wrestrict) inside the string's copy.
void SceneEntry::setName(const char* name) { name_ = name != nullptr ? name : ""; }

void SceneEntry::setAssetPackagePath(const char* path) { assetPackagePath_ = path != nullptr ? path : ""; }

void SceneEntry::setSceneId(const uint8_t* id) {
    if (id != nullptr) {
        // A non-null id must point at 16 readable bytes.
        std::memcpy(sceneId_, id, kSceneIdSize);
    } else {
        std::memset(sceneId_, 0, kSceneIdSize);
    }
}

void SceneEntry::addRootTransform(TransformComponent& transform) {
    SceneRootLink* node = linkOf(transform);
    if (node->isLinked() || node == &rootHead_) return;
    // After linking A and then B, the head's next is B and its previous is A. The old next is
    // patched before the head's own link is overwritten, or it could no longer be reached.
    node->next = rootHead_.next;
    node->previous = &rootHead_;
    rootHead_.next->previous = node;
    rootHead_.next = node;
    transform.setOwnerScene(this);
}

void SceneEntry::removeRootTransform(TransformComponent& transform) {
    SceneRootLink* node = linkOf(transform);
    if (node->isLinked()) {
        // Only the neighbours are touched, so this works whichever scene's list holds the node.
        node->previous->next = node->next;
        node->next->previous = node->previous;
        node->next = nullptr;
        node->previous = nullptr;
    }
    transform.setOwnerScene(nullptr);
}

int32_t SceneEntry::countRootTransforms() const {
    int32_t count = 0;
    for (const SceneRootLink* node = rootHead_.previous; node != &rootHead_; node = node->previous) ++count;
    return count;
}

TransformComponent* SceneEntry::firstRootTransform() const {
    return rootHead_.previous != &rootHead_ ? rootHead_.previous->owner : nullptr;
}

void SceneEntry::collectRootTransforms(DynamicArray<TransformComponent*>& out) const {
    out.clear();
    for (const SceneRootLink* node = rootHead_.previous; node != &rootHead_; node = node->previous) {
        out.push_back(node->owner);
    }
}

void SceneEntry::unlinkAllRootTransforms() {
    while (TransformComponent* transform = firstRootTransform()) removeRootTransform(*transform);
}

void SceneEntry::destroyRootObjects() {
    // Each round starts again at the head, because destroying one entity may take other roots with
    // it and a saved link could dangle.
    while (TransformComponent* transform = firstRootTransform()) {
        GameEntity* entity = entityOfTransform(*transform);
        // A root without an entity cannot be destroyed through one; it only leaves the list.
        if (entity == nullptr) {
            removeRootTransform(*transform);
            continue;
        }
        destroyObjectChecked(entity, true);
        // Destruction unlinks the root; one that survived it must not stop the walk.
        if (firstRootTransform() == transform) removeRootTransform(*transform);
    }
}

void SceneEntry::moveRootTransformsTo(SceneEntry& target) {
    // The root is unlinked before it is added, since addRootTransform ignores a linked one. The
    // target must be another scene, or the list would never run empty.
    while (TransformComponent* transform = firstRootTransform()) {
        removeRootTransform(*transform);
        target.addRootTransform(*transform);
    }
}

void SceneEntry::setUpPerSceneManagers(const LoadIntegrationQueue* queue) {
    for (InstanceId& id : perSceneManagers_) id = 0;
    for (int32_t index = 0; index < kPerSceneManagerCount; ++index) {
        // Indexes 0 to 3 stand for the global slots 24 to 27.
        const ClassDescriptor* type = getGlobalManagerExpectedClass(kFirstPerSceneManagerSlot + index);
        if (type == nullptr || queue == nullptr) continue;
        for (const LoadIntegrationQueue::Entry& entry : queue->bucket(0)) {
            if (entry.type != type || entry.object == nullptr) continue;
            if (perSceneManagers_[index] != 0 && resolveInstanceId(perSceneManagers_[index]) != nullptr) {
                StdString text = formatString("The scene '%s' holds two '%s' managers; the first one is used",
                                              name_.c_str(), type->name);
                reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, entry.instanceId);
                continue;
            }
            // A manager that is not a per-scene one stores 0, which leaves the index for the
            // second pass to fill.
            perSceneManagers_[index] =
                entry.object->isDerivedFrom(*PerSceneManagerBase::staticDescriptor()) ? entry.instanceId : 0;
        }
    }
    for (int32_t index = 0; index < kPerSceneManagerCount; ++index) {
        // Without a queue the first pass adopts nothing, so each index with a known class gets a
        // new default manager here.
        if (perSceneManagers_[index] != 0 && resolveInstanceId(perSceneManagers_[index]) != nullptr) continue;
        perSceneManagers_[index] = 0;
        const ClassDescriptor* type = getGlobalManagerExpectedClass(kFirstPerSceneManagerSlot + index);
        if (type == nullptr) continue;
        ReflectedObject* manager = createObjectOfClass(type, 0, kMemObjectCreation, kCreateRegisterLocked);
        if (manager == nullptr) continue;
        manager->resetToDefaults();
        manager->finishSetup(kSetupAfterCreation);
        manager->setName(type->name);
        perSceneManagers_[index] = manager->getInstanceId();
    }
}

void SceneEntry::installPerSceneManagers() {
    for (int32_t index = 0; index < kPerSceneManagerCount; ++index) {
        // When the manager is gone, the global slot keeps what it held before.
        if (ReflectedObject* manager = resolveInstanceId(perSceneManagers_[index])) {
            setGlobalManager(kFirstPerSceneManagerSlot + index, manager);
        }
    }
}

void SceneEntry::destroyPerSceneManagers() {
    for (InstanceId& id : perSceneManagers_) {
        if (id != 0) destroyObjectChecked(resolveInstanceId(id), true);
        // With the id cleared, a repeated call destroys nothing twice.
        id = 0;
    }
}

void SceneEntry::markPerSceneManagersReachable(MarkingContext* context) {
    for (InstanceId id : perSceneManagers_) markObjectReachable(id, context);
}

}  // namespace engine
