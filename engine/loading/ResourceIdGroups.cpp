/*
 * Walks a graph of asset dependencies, stored as groups sorted by instance id, either to list an
 * object's closure or to load it. Both walks find an id's group by binary search, so the groups
 * have to be in order first, and both keep a hash set of the ids already handled, which ends
 * cycles and spares repeated walks. Loading makes two walks, the first resolving script assets
 * alone and the second every dependency. The manager itself is fetched from its slot in the global
 * manager table.
 */
#include "loading/ResourceIdGroups.h"

#include <algorithm>

#include "core/text/StringUtils.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/InstanceIdMap.h"
#include "objects/model/ObjectFileManager.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/ReflectedObject.h"
#include "platform/HashMap.h"

namespace engine {

namespace {

ClassDescriptor gResourceIdGroupsDescriptor;

constexpr int32_t kResourceIdGroupsSlot = 12;

}  // namespace

ResourceIdGroups::ResourceIdGroups(MemoryLabel label, int32_t mode)
    : GlobalManagerBase(label, mode), dependencyGroups_(kMemManagers) {}

ResourceIdGroups::~ResourceIdGroups() = default;

ClassDescriptor* ResourceIdGroups::staticDescriptor() { return &gResourceIdGroupsDescriptor; }
const ClassDescriptor* ResourceIdGroups::classDescriptor() const { return &gResourceIdGroupsDescriptor; }

ResourceIdGroups::PathRange ResourceIdGroups::findByPath(const char* path) const {
    // A null path is looked up as the empty one. The key may go away on return, since the returned
    // iterators point into the map; without a match the two are equal.
    const StdString key = toLowerAscii(path != nullptr ? path : "");
    return resourcePaths_.equal_range(key);
}

const ResourceDependencyGroup* ResourceIdGroups::findGroup(InstanceId id) const {
    const ResourceDependencyGroup* at =
        std::lower_bound(dependencyGroups_.begin(), dependencyGroups_.end(), id,
                         [](const ResourceDependencyGroup& group, InstanceId key) { return group.object.instanceId < key; });
    // lower_bound stops at the first group whose id is not below the wanted one: among 10, 20, 30
    // a search for 25 lands on 30, and the equality test turns that into null. The search relies
    // on the order sortGroups makes.
    return at != dependencyGroups_.end() && at->object.instanceId == id ? at : nullptr;
}

void ResourceIdGroups::sortGroups() {
    std::sort(dependencyGroups_.begin(), dependencyGroups_.end(),
              [](const ResourceDependencyGroup& a, const ResourceDependencyGroup& b) {
                  return a.object.instanceId < b.object.instanceId;
              });
}

namespace {

using IdSet = platform::DenseHashSet<InstanceId, InstanceIdHash, std::equal_to<InstanceId>,
                                     platform::HashMapAllocator<InstanceId, InstanceIdMapBackend>>;

IdSet makeIdSet() {
    IdSet set;
    // A dense hash set marks its free buckets with this key, so it has to be set before the first
    // insert, and the key itself can't be a member.
    set.set_empty_key(kInstanceIdEmptyKey);
    return set;
}

// The set's reserved key names no object (the instance-id map reserves it too).
bool isWalkableId(InstanceId id) { return id != kInstanceIdEmptyKey; }

// One group of a walk and the next of its dependencies to look at: the walks
// keep their own stack, as deep as the data's chains may be.
struct WalkFrame {
    // Points into the manager's group array, so groups must not be added, removed or sorted while
    // a walk runs.
    const ResourceDependencyGroup* group;
    int32_t next;
};

}  // namespace

void ResourceIdGroups::collectWithDependencies(InstanceId id, DynamicArray<InstanceId>& idList) const {
    // The order is the depth-first one of a recursive walk: an id, then the
    // closure of each of its dependencies in turn. Ids the list already holds
    // are not entered again.
    IdSet listed = makeIdSet();
    // Ids from earlier calls count as listed, so one list can gather the closures of several
    // objects without duplicates.
    for (InstanceId held : idList) {
        if (isWalkableId(held)) listed.insert(held);
    }
    DynamicArray<WalkFrame> stack(kMemScratch);
    auto enter = [&](InstanceId entered) {
        if (!isWalkableId(entered) || !listed.insert(entered).second) return;
        idList.push_back(entered);
        if (const ResourceDependencyGroup* group = findGroup(entered)) stack.push_back(WalkFrame{group, 0});
    };
    enter(id);
    while (!stack.empty()) {
        WalkFrame& top = stack.back();
        if (top.next >= top.group->dependencies.size()) {
            stack.pop_back();
            continue;
        }
        // The id is read and next advanced before enter runs, because its push may move the frames
        // and leave top dangling. With 1 depending on 2 and 3, and 2 on 3, an empty list becomes
        // 1, 2, 3: the second 3 is already listed.
        enter(top.group->dependencies[top.next++].instanceId);
    }
}

void ResourceIdGroups::visitDependencies(InstanceId id, DynamicArray<InstanceId>& visited, bool scriptsOnly) const {
    // As a recursive walk would: each dependency is resolved, then walked
    // into when it has a group that was not walked yet. `visited` receives the
    // walked groups' ids in ascending order.
    IdSet walked = makeIdSet();
    for (InstanceId held : visited) {
        if (isWalkableId(held)) walked.insert(held);
    }
    DynamicArray<WalkFrame> stack(kMemScratch);
    auto walkInto = [&](InstanceId entered) {
        if (!isWalkableId(entered) || walked.find(entered) != walked.end()) return;
        const ResourceDependencyGroup* group = findGroup(entered);
        // An id without a group is not marked as walked, so visited gains only ids that have one.
        if (group == nullptr) return;
        walked.insert(entered);
        stack.push_back(WalkFrame{group, 0});
    };
    walkInto(id);
    while (!stack.empty()) {
        WalkFrame& top = stack.back();
        if (top.next >= top.group->dependencies.size()) {
            stack.pop_back();
            continue;
        }
        const InstanceId dependency = top.group->dependencies[top.next++].instanceId;
        // In the script pass other assets are not resolved but are still walked into below, which
        // finds the scripts deeper in the tree. The result is ignored, so a dependency that yields
        // no object does not end the walk.
        if (!scriptsOnly || isScriptAssetId(dependency)) resolveInstanceId(dependency);
        walkInto(dependency);
    }
    // The set was seeded with the ids passed in, so the list can be rebuilt from it. The sort
    // gives the ascending order that a hash set does not.
    visited.clear();
    visited.reserve(static_cast<uint32_t>(walked.size()));
    for (InstanceId held : walked) visited.push_back(held);
    std::sort(visited.begin(), visited.end());
}

void ResourceIdGroups::loadWithDependencies(InstanceId id) const {
    DynamicArray<InstanceId> visited(kMemScratch);
    visitDependencies(id, visited, true);
    // If the ids were kept, the second pass would find the first group already walked and end
    // before resolving anything.
    visited.clear();
    visitDependencies(id, visited, false);
}

ResourceIdGroups* getResourceIdGroups() {
    ReflectedObject* manager = getGlobalManager(kResourceIdGroupsSlot);
    // The class check makes the cast below valid whatever manager the slot holds; an empty slot
    // gives null too.
    if (manager == nullptr || !manager->isDerivedFrom(gResourceIdGroupsDescriptor)) return nullptr;
    return static_cast<ResourceIdGroups*>(manager);
}

bool isScriptAssetId(InstanceId id) {
    const ClassDescriptor* type = nullptr;
    if (ReflectedObject* live = findLiveObject(id)) type = live->classDescriptor();
    // For an object that is not live the stored record gives the class, so the question can be
    // answered without loading it. An id unknown to both is not a script.
    if (type == nullptr) {
        ObjectFileManager* manager = getObjectFileManager();
        if (manager != nullptr) type = manager->classOfStoredInstance(id);
    }
    return type != nullptr && type->classId == kClassIdScriptAsset;
}

void registerResourceIdGroupsClass() {
    // The descriptor registered here is the one classDescriptor returns and getResourceIdGroups
    // checks against.
    registerClassRecord(makeClassRegistration(&gResourceIdGroupsDescriptor, GlobalManagerBase::staticDescriptor(),
                                              &createObjectFactory<ResourceIdGroups>, kClassNameResourceIdGroups,
                                              kClassIdResourceIdGroups, sizeof(ResourceIdGroups), false));
}

}  // namespace engine
