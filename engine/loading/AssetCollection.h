#pragma once
// An asset that lists other assets by path: for every path the asset object
// and the slice of the preload table (its dependencies, in load order) that
// must be loaded with it, plus a main asset with its own slice. Collections
// are found by name or by the scene paths they hold (PathRegistry.h), name the
// collections they depend on, and answer path look-ups.
//
// Main thread, except that the load-order sort reads a registered collection's
// preload look-up on the loading thread while the path registry's read lock is
// held (nothing changes a registered collection meanwhile).
// Memory: the object under its own label, the preload table under the
// small-array label, the look-up maps under the serialization label.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/memory/LabelAllocator.h"
#include "core/text/InternedString.h"
#include "objects/entities/NamedAsset.h"
#include "objects/serialize/AssetCollectionLookup.h"

namespace engine {

namespace containers {
class BlockCompressedReader;
}

class AssetCollection : public NamedAsset {
public:
    // The stored form's class version.
    static constexpr int32_t kClassVersion = 3;
    // The aux flags a collection starts with (flags-word bits 13 and 15-18).
    static constexpr uint32_t kInitialAuxFlags = 0x3d;

    AssetCollection(MemoryLabel label, int32_t mode);
    ~AssetCollection() override;

    static ClassDescriptor* staticDescriptor();
    const ClassDescriptor* classDescriptor() const override;

    // The path map (container), the preload table (its reference list), the
    // file-name map and the asset look-up. The indexes are rebuilt after
    // every transfer but the remap; callers that edit the maps call
    // lookup().rebuildIndexes() themselves.
    AssetCollectionLookup& lookup() { return lookup_; }
    const AssetCollectionLookup& lookup() const { return lookup_; }

    // 1 from construction; the stored value otherwise.
    int32_t getCollectionVersion() const { return collectionVersion_; }
    void setCollectionVersion(int32_t version) { collectionVersion_ = version; }
    const AssetCollectionEntry& mainAsset() const { return mainAsset_; }
    void setMainAsset(const AssetCollectionEntry& entry) { mainAsset_ = entry; }
    const InternedString& collectionName() const { return collectionName_; }
    // The empty text when none was given.
    const char* collectionNameText() const { return collectionName_.text() ? collectionName_.text() : ""; }
    void setCollectionName(const char* name) { collectionName_.assignText(name ? name : "", kMemString); }
    const InternedStringVector& dependencyNames() const { return dependencyNames_; }
    InternedStringVector& dependencyNames() { return dependencyNames_; }
    // Set for a collection whose entries are scenes.
    bool isSceneCollection() const { return sceneFlag_ != 0; }
    void setSceneCollection(bool scenes) { sceneFlag_ = scenes ? 1 : 0; }
    // The archive the collection came from; set by the collection loader, not owned.
    containers::BlockCompressedReader* archiveReader() const { return archiveReader_; }
    void setArchiveReader(containers::BlockCompressedReader* reader) { archiveReader_ = reader; }
    // Not stored, set by the container loaders: the folder that holds the
    // container's files (may be empty), whether it belongs to the download
    // cache, whether it is a temporary folder the collection owns, and whether
    // the collection holds a user of the memory backend. Unloading deletes only
    // an owned temporary folder and releases only a user it holds.
    const StdString& containerFolder() const { return containerFolder_; }
    void setContainerFolder(const char* folder, bool cached, bool temporary) {
        containerFolder_ = folder != nullptr ? folder : "";
        folderIsCached_ = cached ? 1 : 0;
        folderIsTemporary_ = temporary ? 1 : 0;
    }
    bool folderIsCached() const { return folderIsCached_ != 0; }
    bool folderIsTemporary() const { return folderIsTemporary_ != 0; }
    bool holdsMemoryBackendUser() const { return holdsMemoryBackendUser_ != 0; }
    void setHoldsMemoryBackendUser(bool holds) { holdsMemoryBackendUser_ = holds ? 1 : 0; }

    // Appends the instance ids of `count` preload-table entries from `first`;
    // a range reaching outside the table is reported and cut to it.
    void appendPreloadRange(int32_t first, int32_t count, DynamicArray<InstanceId>& out) const;
    // The preload look-up of the load-order sort: false when the collection
    // does not list the object; otherwise its preload range is appended.
    bool appendPreloadOfObject(InstanceId id, DynamicArray<InstanceId>& out) const;
    // Appends the main asset's range and returns the main asset's reference.
    ObjectReference appendMainAssetPreload(DynamicArray<InstanceId>& out) const;

    // Every entry path in map order, a path equal to the last string of `out`
    // skipped; nothing for a scene collection.
    void appendAssetNames(DynamicArray<StdString>& out) const;
    // Every entry path in map order; nothing unless this is a scene collection.
    void appendScenePaths(DynamicArray<StdString>& out) const;

    // Preload table, container, main asset, version, name, dependency names,
    // scene flag (loading/AssetCollectionTransfer.cpp). Version 1 stored
    // the container as path -> reference and the main asset as a reference;
    // versions 1 and 2 did not store the version field.
    void transferSafeRead(ConvertingReader& transfer) override;
    void transferSchema(SchemaTreeBuilder& transfer) override;
    void transferReadSwapped(ArchiveReader& transfer) override;
    void transferRead(ArchiveReader& transfer) override;
    void transferWrite(ArchiveWriter& transfer) override;
    void transferRemap(ReferenceRemapper& transfer) override;

private:
    template <typename Kind>
    void transferFields(Kind& kind);

    int32_t collectionVersion_ = 1;
    AssetCollectionEntry mainAsset_;
    AssetCollectionLookup lookup_;
    // Not stored.
    containers::BlockCompressedReader* archiveReader_ = nullptr;
    StdString containerFolder_;
    uint8_t folderIsCached_ = 0;
    uint8_t folderIsTemporary_ = 0;
    uint8_t holdsMemoryBackendUser_ = 0;
    InternedString collectionName_;
    InternedStringVector dependencyNames_;
    uint8_t sceneFlag_ = 0;
};

void registerAssetCollectionClass();

}  // namespace engine
