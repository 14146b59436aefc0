#include "loading/ResourceIdGroups.h"

#include <algorithm>

#include "core/text/StringUtils.h"
#include "objects/model/ClassIds.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectFileManager.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/ReflectedObject.h"

namespace engine {

namespace {

ClassDescriptor gResourceIdGroupsDescriptor;

constexpr int32_t kResourceIdGroupsSlot = 12;

bool containsId(const DynamicArray<InstanceId>& ids, InstanceId id) {
    for (InstanceId held : ids) {
        if (held == id) return true;
    }
    return false;
}

}  // namespace

ResourceIdGroups::ResourceIdGroups(MemoryLabel label, int32_t mode)
    : GlobalManagerBase(label, mode), dependencyGroups_(kMemManagers) {}

ResourceIdGroups::~ResourceIdGroups() = default;

ClassDescriptor* ResourceIdGroups::staticDescriptor() { return &gResourceIdGroupsDescriptor; }
const ClassDescriptor* ResourceIdGroups::classDescriptor() const { return &gResourceIdGroupsDescriptor; }

ResourceIdGroups::PathRange ResourceIdGroups::findByPath(const char* path) const {
    const StdString key = toLowerAscii(path != nullptr ? path : "");
    return resourcePaths_.equal_range(key);
}

const ResourceDependencyGroup* ResourceIdGroups::findGroup(InstanceId id) const {
    const ResourceDependencyGroup* at =
        std::lower_bound(dependencyGroups_.begin(), dependencyGroups_.end(), id,
                         [](const ResourceDependencyGroup& group, InstanceId key) { return group.object.instanceId < key; });
    return at != dependencyGroups_.end() && at->object.instanceId == id ? at : nullptr;
}

void ResourceIdGroups::sortGroups() {
    std::sort(dependencyGroups_.begin(), dependencyGroups_.end(),
              [](const ResourceDependencyGroup& a, const ResourceDependencyGroup& b) {
                  return a.object.instanceId < b.object.instanceId;
              });
}

void ResourceIdGroups::collectWithDependencies(InstanceId id, DynamicArray<InstanceId>& idList) const {
    if (containsId(idList, id)) return;
    idList.push_back(id);
    const ResourceDependencyGroup* group = findGroup(id);
    if (group == nullptr) return;
    for (const ObjectReference& dependency : group->dependencies) collectWithDependencies(dependency.instanceId, idList);
}

void ResourceIdGroups::visitDependencies(InstanceId id, DynamicArray<InstanceId>& visited, bool scriptsOnly) const {
    InstanceId* at = std::lower_bound(visited.begin(), visited.end(), id);
    if (at != visited.end() && *at == id) return;
    const ResourceDependencyGroup* group = findGroup(id);
    if (group == nullptr) return;
    visited.insert(at, id);
    for (const ObjectReference& dependency : group->dependencies) {
        if (!scriptsOnly || isScriptAssetId(dependency.instanceId)) resolveInstanceId(dependency.instanceId);
        visitDependencies(dependency.instanceId, visited, scriptsOnly);
    }
}

void ResourceIdGroups::loadWithDependencies(InstanceId id) const {
    DynamicArray<InstanceId> visited(kMemScratch);
    visitDependencies(id, visited, true);
    visited.clear();
    visitDependencies(id, visited, false);
}

ResourceIdGroups* getResourceIdGroups() {
    ReflectedObject* manager = getGlobalManager(kResourceIdGroupsSlot);
    if (manager == nullptr || !manager->isDerivedFrom(gResourceIdGroupsDescriptor)) return nullptr;
    return static_cast<ResourceIdGroups*>(manager);
}

bool isScriptAssetId(InstanceId id) {
    const ClassDescriptor* type = nullptr;
    if (ReflectedObject* live = findLiveObject(id)) type = live->classDescriptor();
    if (type == nullptr) {
        ObjectFileManager* manager = getObjectFileManager();
        if (manager != nullptr) type = manager->classOfStoredInstance(id);
    }
    return type != nullptr && type->classId == kClassIdScriptAsset;
}

void registerResourceIdGroupsClass() {
    registerClassRecord(makeClassRegistration(&gResourceIdGroupsDescriptor, GlobalManagerBase::staticDescriptor(),
                                              &createObjectFactory<ResourceIdGroups>, kClassNameResourceIdGroups,
                                              kClassIdResourceIdGroups, sizeof(ResourceIdGroups), false));
}

}  // namespace engine
