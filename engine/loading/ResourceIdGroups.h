#pragma once
// The project-wide index of the assets a game may load by path at run time:
// resource paths to the objects that carry them, and for each such object the
// objects it depends on, so a load by path brings in the whole tree. A global
// manager (slot 12) read from the settings files; read-only afterwards.
//
// Paths are stored in lower case; a lookup lower-cases the wanted path (ASCII)
// and compares exactly, so a stored key with upper-case letters is never
// found. Equal paths keep their stored order. The groups are sorted by the
// object's instance id (signed) after every read, since ids differ between runs.
//
// Main thread only; no lock.

#include <cstdint>
#include <map>
#include <utility>

#include "core/containers/DynamicArray.h"
#include "core/memory/LabelAllocator.h"
#include "objects/entities/ManagerBase.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

struct ResourceDependencyGroup {
    static constexpr const char* kTypeName = "ResourceDependencyGroup";
    // The object's reference and the dependency count.
    static constexpr uint32_t kMinimumStoredSize = 16;
    ObjectReference object;
    DynamicArray<ObjectReference> dependencies{kMemManagers};

    template <typename Kind>
    void transferFields(Kind& kind) {
        kind.field("object", object);
        kind.field("dependencies", dependencies);
    }
};

class ResourceIdGroups : public GlobalManagerBase {
public:
    using PathMap = std::multimap<StdString, ObjectReference, std::less<StdString>,
                                  LabelAllocator<std::pair<const StdString, ObjectReference>, kMemManagers>>;
    using PathRange = std::pair<PathMap::const_iterator, PathMap::const_iterator>;

    ResourceIdGroups(MemoryLabel label, int32_t mode);
    ~ResourceIdGroups() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    // The entries whose key equals the path lower-cased; [begin, end) of the
    // whole map is resourcePaths().
    PathRange findByPath(const char* path) const;
    // Appends id and, transitively, its dependencies, each once, in depth-first
    // order; an id the list holds already adds nothing, not even its missing
    // dependencies. Iterative, with a hash set of what is listed: a chain of a
    // million links costs linear time and no stack.
    void collectWithDependencies(InstanceId id, DynamicArray<InstanceId>& idList) const;
    // Loads what the object depends on, script assets anywhere in the tree
    // first; the object itself is never loaded here. Unloadable ones are skipped.
    void loadWithDependencies(InstanceId id) const;

    // Null when no group has the id.
    const ResourceDependencyGroup* findGroup(InstanceId id) const;
    const PathMap& resourcePaths() const { return resourcePaths_; }
    PathMap& resourcePaths() { return resourcePaths_; }
    DynamicArray<ResourceDependencyGroup>& dependencyGroups() { return dependencyGroups_; }
    void sortGroups();

    // The paths, then the groups (loading/ResourceIdGroupsTransfer.cpp).
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;

private:
    template <bool Swapped>
    void readStored(ArchiveReader& transfer);
    // Resolves each dependency, then walks into it, depth first; `visited`
    // (sorted) holds the groups already walked and receives the ones walked
    // here. Iterative, as collectWithDependencies.
    void visitDependencies(InstanceId id, DynamicArray<InstanceId>& visited, bool scriptsOnly) const;

    DynamicArray<ResourceDependencyGroup> dependencyGroups_;
    PathMap resourcePaths_;
};

// The manager in global slot 12; null before the settings are loaded.
ResourceIdGroups* getResourceIdGroups();
// True when the object with this id is of class ScriptAsset exactly: a live
// object's class, else the class the object-file manager records for the id.
bool isScriptAssetId(InstanceId id);

void registerResourceIdGroupsClass();

}  // namespace engine
