/*
 * Creates and registers the asset collection class and answers its preload and path queries. The
 * preload queries pass list slices to the look-up, which appends instance ids to the caller's
 * array; the path queries walk the path map and check the scene flag first, so a collection
 * answers one of the two and leaves the other's output unchanged.
 */
#include "loading/AssetCollection.h"

#include "objects/model/ClassIds.h"

namespace engine {

namespace {

ClassDescriptor gAssetCollectionDescriptor;

}  // namespace

AssetCollection::AssetCollection(MemoryLabel label, int32_t mode) : NamedAsset(label, mode) {
    setAuxFlagsField(kInitialAuxFlags);
    // Replaced so that the preload table allocates under the small-array label.
    lookup_.referenceList = DynamicArray<ObjectReference>(kMemSmallArray);
    collectionName_.resetToEmpty();
}

AssetCollection::~AssetCollection() { collectionName_.release(); }

ClassDescriptor* AssetCollection::staticDescriptor() { return &gAssetCollectionDescriptor; }
const ClassDescriptor* AssetCollection::classDescriptor() const { return &gAssetCollectionDescriptor; }

void AssetCollection::appendPreloadRange(int32_t first, int32_t count, DynamicArray<InstanceId>& out) const {
    lookup_.appendListSlice(first, count, getInstanceId(), out);
}

bool AssetCollection::appendPreloadOfObject(InstanceId id, DynamicArray<InstanceId>& out) const {
    return lookup_.appendListedIds(id, out);
}

ObjectReference AssetCollection::appendMainAssetPreload(DynamicArray<InstanceId>& out) const {
    appendPreloadRange(mainAsset_.listStart, mainAsset_.listCount, out);
    return mainAsset_.asset;
}

void AssetCollection::appendAssetNames(DynamicArray<StdString>& out) const {
    if (isSceneCollection()) return;
    for (const auto& entry : lookup_.pathMap) {
        // Compares with the last string only, so equal paths must be neighbours: a, a, b appends
        // a, b. That string may also come from an earlier collection.
        if (!out.empty() && out.back() == entry.first) continue;
        out.push_back(entry.first);
    }
}

void AssetCollection::appendScenePaths(DynamicArray<StdString>& out) const {
    if (!isSceneCollection()) return;
    for (const auto& entry : lookup_.pathMap) out.push_back(entry.first);
}

void registerAssetCollectionClass() {
    ClassRegistration record = makeClassRegistration(
        &gAssetCollectionDescriptor, NamedAsset::staticDescriptor(), &createObjectFactory<AssetCollection>,
        kClassNameAssetCollection, kClassIdAssetCollection, sizeof(AssetCollection), false);
    registerClassRecord(record);
}

}  // namespace engine
