#pragma once
// The asset stored as local object 1 of a scene's asset package: the objects
// to load before the scene (its preload list) and the asset collections those
// objects come from (the dependency names that the load-order sort expands).
//
// Main thread, except that a scene load reads a loaded asset's lists on the
// loading thread (nothing changes them meanwhile).
// Memory: the object under its own label, the preload list under the
// small-array label, the names under the serialization label.

#include "core/containers/DynamicArray.h"
#include "objects/entities/NamedAsset.h"
#include "objects/serialize/ContainerTransfers.h"
#include "objects/serialize/ObjectReference.h"

namespace engine {

class SceneManagementAsset : public NamedAsset {
public:
    SceneManagementAsset(MemoryLabel label, int32_t mode);
    ~SceneManagementAsset() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    DynamicArray<ObjectReference>& preloadList() { return preloadList_; }
    const DynamicArray<ObjectReference>& preloadList() const { return preloadList_; }
    InternedStringVector& dependencyNames() { return dependencyNames_; }
    const InternedStringVector& dependencyNames() const { return dependencyNames_; }
    // Appends the preload list's instance ids, in stored order.
    void appendPreloadIds(DynamicArray<InstanceId>& out) const;

    // The name, the preload list, the dependency names; the remap visits the preload list only.
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;

private:
    template <typename Kind>
    void transferFields(Kind& kind);

    DynamicArray<ObjectReference> preloadList_ = DynamicArray<ObjectReference>(kMemSmallArray);
    InternedStringVector dependencyNames_;
};

// Registers the class and hands the settings loader the asset's id list.
void registerSceneManagementAssetClass();

}  // namespace engine
